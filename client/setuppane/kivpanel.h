#pragma once
// The practice product's side panel of the Send pane: its database link (a folder of files or
// SQL Server), the client chooser and the reminder windows. The side-list menu of the Send pane
// shows it and keeps its database label up to date.
#include <QWidget>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;

namespace setuppane {

class SetupPane;

class KivPanel : public QWidget {
    Q_OBJECT
public:
    explicit KivPanel(SetupPane& pane);

    void ChkKivEnterprise_Click();
    void BtnKivDatabase_Click();
    void btnChooseKivClient_Click();
    void BtnKivAptReminders_Click();
    void BtnAutoReminder_Click();

    QPushButton* BtnKivAptReminders;
    QPushButton* btnChooseKivClient;
    QPushButton* BtnAutoReminder;
    QGroupBox* FraKivLink;
    QLabel* LblKivDatabase;
    QPushButton* BtnKivDatabase;
    QCheckBox* ChkKivEnterprise;

signals:
    void kivListWanted();
    void recipientChosen(const QString& entry, qint32 contactId);

private:
    SetupPane& pane_;
};

}  // namespace setuppane
