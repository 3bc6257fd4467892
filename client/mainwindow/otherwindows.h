#pragma once
// Everything the main window opens or fills that belongs to another part of the program: the
// windows of the group, message-builder, appointment, accounting and wizard work, and the
// contents of the Send, Replies, Sent Messages and Setup panes, which come with their own work.
// The default says plainly what is not built yet: a command the user gives shows one box (that
// does not hold the program up), a reload the program makes on its own goes to the program log
// once. The program installs the real windows here as they land.
#include <QDateTime>
#include <QString>

#include "client/shell/traywindows.h"

class frmSMSClient;

namespace mainwindow {

class OtherWindows {
public:
    virtual ~OtherWindows() = default;

    // ---- Windows of other subsystems, opened by commands ----
    virtual void ShowGroups();                  // FrmGroup
    virtual void ShowMessageBuilder();          // FrmSendList
    virtual void ShowSimpleList();              // FrmSendListSimple, then its AAABuildList
    virtual void ShowMonet();                   // FrmMonet
    virtual void ShowNetHalvic();               // FrmNetHalvic
    virtual void ShowMyob();                    // FrmMyob, modeless, no owner
    virtual void ShowFrontDesk();               // FrmFrontDesk
    virtual void ShowChooseQBContact();         // FrmChooseQBContact, modeless, no owner
    virtual void HearAidAptReminders();         // FrmHearAidBookings.AAAAptReminders
    virtual void OpenPracticeLoadList();        // FrmExternalContactChoose.AAOpenPracticeLoadList
    virtual void ExternalAptsShow(int source);  // FrmExternalApts.AAAShow
    virtual void AAAQuickSetup();               // FrmStartWizard.AAAQuickSetup
    virtual void ShowAddressBook();             // the address book
    virtual void BringViewForward(shell::LinkedView view);
    virtual void LoadReminderScheduler();  // the unattended reminder scheduler

    // ---- Work the main window's load and members hand on ----
    virtual void ImportVersion1();  // FrmV1Import.AAADoImport (built)
    // Pane contents of later work.
    virtual void VSFGAddressList_LoadGrid(frmSMSClient& w);
    virtual void VSFGSent_Load(frmSMSClient& w);
    virtual void VSFGReplies_LoadGrid(frmSMSClient& w, bool bNoShowTrayBubble);
    virtual void ReplyAdd2Recentlist(frmSMSClient& w, const QString& phone, const QString& name,
                                     qint32 replyId, const QDateTime& received, bool read,
                                     bool addToTop);
    virtual void AAAClearAfterSend(frmSMSClient& w, bool bSentSuccess);
    virtual void MnuContactListAddressBook(frmSMSClient& w);
    virtual void MnuContactListKiv(frmSMSClient& w);
    // The setup pane's controls take the settings just loaded (the window keeps them too).
    virtual void PlaceSettings(frmSMSClient& w);
    // The window's settings records from the setup pane's controls, before they are saved.
    virtual void BuildSettingsRecords(frmSMSClient& w);
    // The linked-program list and tab of the setup pane.
    virtual void LstLink_LoadList(frmSMSClient& w);
    virtual void ShowLinkedProgramTab(frmSMSClient& w);
    // The forward-to-handset box, toggled by the ribbon or the tray as a click would.
    virtual void ToggleForward2Mobile(frmSMSClient& w, bool checked);
    // The Send pane's recipient list, message and auto-sign texts.
    virtual void AAAAdd2Send2List(frmSMSClient& w, const QString& strB, qint32 contactId);
    virtual bool AAACheckSend2List4Duplicate(frmSMSClient& w, const QString& strA);
    virtual void CboSend2ListTitle(frmSMSClient& w);
    virtual bool AAAMessagePresentToSendTest(frmSMSClient& w);
    virtual QString RecipientListAutoSignText(frmSMSClient& w, qint32 contactId,
                                              const QString& strCurrentMessage);
    virtual void LoadSetupAddressbook(frmSMSClient& w);
    // The Replies and Sent Messages panes.
    virtual void AAAReply2Grid(frmSMSClient& w, const QString& strMessage);
    virtual qint32 AAACountUnreadReplies(frmSMSClient& w);
    virtual void SentItemsStatusCheck(frmSMSClient& w);
    // The Setup pane's reply settings and linked-program commands.
    virtual void CmdSaveReplySettings_Click(frmSMSClient& w);
    virtual void AAALinkedAppsControls(frmSMSClient& w, qint16 iApp, bool bAdd);
};

// Installs the windows (not owned); nullptr goes back to the default.
void SetOtherWindows(OtherWindows* windows);
OtherWindows& Others();

}  // namespace mainwindow
