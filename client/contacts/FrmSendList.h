#pragma once
// The message builder: messages typed or merged from a template, two pick lists, a name and a
// date, sent one at a time or collected in a send list and sent as one batch, now or later.
#include <QDateTime>
#include <QWidget>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace messaging {
class SentRows;
}
namespace platform::ui {
class Grid;
}
namespace tesmoor {
class DateCtrlM;
}

class FrmSendList : public QWidget {
    Q_OBJECT
public:
    explicit FrmSendList(QWidget* parent = nullptr);

    void AAABuildMessage();
    void AAASupplyDetails(const QString& strToPhone, const QString& strToName);
    // Text dropped on To Phone or To Name.
    void DropContact(const QString& text);

    void CmdTemplate_Click();
    void CmdSetup_Click(int list);  // 1 or 2
    void ChangeListTitle(int list);
    void PickList_Click(int list);
    void CmdPaste_Click();
    void CmdPicker_Click();
    void CmdAddToList_Click();
    void CmdSendNow_Click();
    void VSFlexGrid1_Click(int row);
    void CmdDeleteEntry_Click();
    void CmdDeleteAll_Click();
    void CmdSendMessages_Click();
    void CmdSendDelayed_Click();

    QTabWidget* SSTab1 = nullptr;
    QLineEdit* TxtToPhone = nullptr;
    QPushButton* CmdPaste = nullptr;
    QLineEdit* TxtToName = nullptr;
    QPlainTextEdit* TxtMessage = nullptr;
    QCheckBox* ChkDontClear = nullptr;
    QPushButton* CmdSendNow = nullptr;
    QPushButton* CmdAddToList = nullptr;
    QPushButton* CmdPicker = nullptr;
    QPlainTextEdit* TxtTemplate = nullptr;
    QPushButton* CmdTemplate = nullptr;
    QLabel* LblTitle[2] = {nullptr, nullptr};
    QListWidget* LstPick[2] = {nullptr, nullptr};
    QPushButton* CmdSetup[2] = {nullptr, nullptr};
    tesmoor::DateCtrlM* DateField = nullptr;
    QCheckBox* ChkClearSelection = nullptr;
    platform::ui::Grid* VSFlexGrid1 = nullptr;
    QPlainTextEdit* TxtEditor = nullptr;
    QPushButton* CmdSendMessages = nullptr;
    QPushButton* CmdSendDelayed = nullptr;
    QPushButton* CmdDeleteEntry = nullptr;
    QPushButton* CmdDeleteAll = nullptr;

    int SelectedRow = 0;
    bool MessageChanged = false;
    QDateTime DeliveryDate;
    int PickMode = 0;

    static constexpr int MessageLimit = 450;
    static inline const QString ChangedQuestion =
        QStringLiteral("You have changed the message.\r\nSave this change?");

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QFrame* buildMessagesTab(QWidget* build);
    void buildSendListTab(QWidget* list);
    void connectCommands();
    bool checkEntry();
    void clearAfterAdd();
    void askToSaveEdit();
    bool settingEditor_ = false;
    // After a send broken part-way, the rows the service took and those its kept run sends on
    // its own leave the list: a second press sends neither again.
    messaging::SentRows* sentRows_ = nullptr;
};
