#pragma once
// After how many minutes the service forwards an uncollected reply by e-mail, SMS or fax, and
// where to; and after how many minutes the tray announces an unread reply again. Shown
// modally; every opening starts from the stored settings of the signed-in account.
#include <QDialog>

#include "mycontrols/integerctrlm.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

class FrmSetupReplyForward : public QDialog {
    Q_OBJECT
public:
    explicit FrmSetupReplyForward(QWidget* parent = nullptr);

    // The limits a wait is held to when its box is left.
    static constexpr qint32 MinimumWait = 15;
    static constexpr qint32 MaximumWait = 1440;

    QGroupBox* FraReplies = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label7 = nullptr;
    QLabel* Label4[3] = {};
    QLabel* Label3[4] = {};
    // 0 e-mail, 1 SMS, 2 fax, 3 reminder.
    tesmoor::IntegerCtrlM* IntegerCtrlM2[4] = {};
    QLabel* Label13 = nullptr;
    QLineEdit* TxtReplyEmail = nullptr;
    QLabel* Label19 = nullptr;
    QLineEdit* TxtSMSPhone = nullptr;
    QLabel* Label16 = nullptr;
    QLineEdit* TxtFaxPhone = nullptr;
    QLabel* Label6 = nullptr;
    QGroupBox* Frame1 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Image1 = nullptr;
    QPushButton* CmdSaveReplySettings = nullptr;

    bool changed() const { return changed_; }

public slots:
    // Escape does nothing: the window has no cancel button.
    void reject() override {}

protected:
    // The close box: asks about unsaved changes, then unloads the window.
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildForwardingFrame();
    void buildReminderFrame();
    void connectCommands();
    void Form_Load();
    void IntegerCtrlM2_LostFocus(int index);
    // False when the settings could not be stored (the user has been told).
    bool CmdSaveReplySettings_Click();

    bool changed_ = false;
};
