#include "client/mainwindow/otherwindows.h"

#include <QSet>

#include "client/records/basGeneral.h"
#include "client/shell/FrmV1Import.h"

namespace mainwindow {

namespace {

// A reload the program makes by itself would say so at every start: once a run is enough.
void logNotBuilt(const QString& what) {
    static QSet<QString> said;
    if (said.contains(what)) return;
    said.insert(what);
    try {
        basGeneral::WriteProgramLog(what + QStringLiteral(" is not built yet."));
    } catch (...) {
        // The log is a courtesy here.
    }
}

OtherWindows*& installed() {
    static OtherWindows* w = nullptr;
    return w;
}

}  // namespace

void OtherWindows::ShowGroups() { shell::SayNotBuilt(QStringLiteral("The Groups window")); }
void OtherWindows::ShowMessageBuilder() {
    shell::SayNotBuilt(QStringLiteral("The Message Builder window"));
}
void OtherWindows::ShowSimpleList() {
    shell::SayNotBuilt(QStringLiteral("The simple message list"));
}
void OtherWindows::ShowMonet() { shell::SayNotBuilt(QStringLiteral("The Monet appointment list")); }
void OtherWindows::ShowNetHalvic() {
    shell::SayNotBuilt(QStringLiteral("The networked edition's appointment list"));
}
void OtherWindows::ShowMyob() { shell::SayNotBuilt(QStringLiteral("The MYOB contact list")); }
void OtherWindows::ShowFrontDesk() {
    shell::SayNotBuilt(QStringLiteral("The Front Desk appointment list"));
}
void OtherWindows::ShowChooseQBContact() {
    shell::SayNotBuilt(QStringLiteral("The QuickBooks contact list"));
}
void OtherWindows::HearAidAptReminders() {
    shell::SayNotBuilt(QStringLiteral("The hearing-aid bookings list"));
}
void OtherWindows::OpenPracticeLoadList() {
    shell::SayNotBuilt(QStringLiteral("The Open Practice client list"));
}
void OtherWindows::ExternalAptsShow(int) {
    shell::SayNotBuilt(QStringLiteral("The Open Practice appointment reminders"));
}
void OtherWindows::AAAQuickSetup() {
    shell::SayNotBuilt(QStringLiteral("The Getting Started wizard"));
}
void OtherWindows::ShowAddressBook() { shell::SayNotBuilt(QStringLiteral("The address book")); }
void OtherWindows::BringViewForward(shell::LinkedView view) {
    shell::NotBuiltWindows().BringViewForward(view);
}
void OtherWindows::LoadReminderScheduler() { shell::NotBuiltWindows().LoadReminderScheduler(); }

void OtherWindows::ImportVersion1() { FrmV1Import::AAADoImport(); }

void OtherWindows::VSFGAddressList_LoadGrid(frmSMSClient&) {
    logNotBuilt(QStringLiteral("The Send pane's address-book list"));
}
void OtherWindows::VSFGSent_Load(frmSMSClient&) {
    logNotBuilt(QStringLiteral("The Sent Messages grid"));
}
void OtherWindows::VSFGReplies_LoadGrid(frmSMSClient&, bool) {
    logNotBuilt(QStringLiteral("The Replies grid"));
}
void OtherWindows::ReplyAdd2Recentlist(frmSMSClient&, const QString&, const QString&, qint32,
                                       const QDateTime&, bool, bool) {
    logNotBuilt(QStringLiteral("The recent-replies list"));
}
void OtherWindows::AAAClearAfterSend(frmSMSClient&, bool) {
    logNotBuilt(QStringLiteral("The Send pane's recipient list"));
}
void OtherWindows::MnuContactListAddressBook(frmSMSClient&) {
    logNotBuilt(QStringLiteral("The Send pane's side lists"));
}
void OtherWindows::MnuContactListKiv(frmSMSClient&) {
    shell::SayNotBuilt(QStringLiteral("The Kiv client list of the Send pane"));
}
void OtherWindows::PlaceSettings(frmSMSClient&) {
    logNotBuilt(QStringLiteral("The Setup pane's account and reply controls"));
}
void OtherWindows::BuildSettingsRecords(frmSMSClient&) {
    logNotBuilt(QStringLiteral("The Setup pane's account and reply controls"));
}
void OtherWindows::LstLink_LoadList(frmSMSClient&) {
    logNotBuilt(QStringLiteral("The Setup pane's linked-program list"));
}
void OtherWindows::ShowLinkedProgramTab(frmSMSClient&) {
    logNotBuilt(QStringLiteral("The ribbon's linked-program command"));
}
void OtherWindows::ToggleForward2Mobile(frmSMSClient&, bool) {
    shell::SayNotBuilt(QStringLiteral("The Setup pane, which forwards replies to the handset,"));
}

void OtherWindows::AAAAdd2Send2List(frmSMSClient&, const QString&, qint32) {
    shell::SayNotBuilt(QStringLiteral("The Send pane's recipient list"));
}
bool OtherWindows::AAACheckSend2List4Duplicate(frmSMSClient&, const QString&) {
    logNotBuilt(QStringLiteral("The Send pane's recipient list"));
    return false;
}
void OtherWindows::CboSend2ListTitle(frmSMSClient&) {
    logNotBuilt(QStringLiteral("The Send pane's recipient list"));
}
bool OtherWindows::AAAMessagePresentToSendTest(frmSMSClient&) {
    logNotBuilt(QStringLiteral("The Send pane's message editor"));
    return false;
}
QString OtherWindows::RecipientListAutoSignText(frmSMSClient&, qint32, const QString& message) {
    logNotBuilt(QStringLiteral("The Send pane's auto-sign texts"));
    return message;
}
void OtherWindows::LoadSetupAddressbook(frmSMSClient&) {
    logNotBuilt(QStringLiteral("The Send pane's side lists"));
}
void OtherWindows::AAAReply2Grid(frmSMSClient&, const QString&) {
    logNotBuilt(QStringLiteral("The Replies grid"));
}
qint32 OtherWindows::AAACountUnreadReplies(frmSMSClient&) {
    logNotBuilt(QStringLiteral("The Replies grid"));
    return 0;
}
void OtherWindows::SentItemsStatusCheck(frmSMSClient&) {
    shell::SayNotBuilt(QStringLiteral("The Sent Messages pane's status check"));
}
void OtherWindows::CmdSaveReplySettings_Click(frmSMSClient&) {
    shell::SayNotBuilt(QStringLiteral("The Setup pane's reply settings"));
}
void OtherWindows::AAALinkedAppsControls(frmSMSClient&, qint16, bool) {
    logNotBuilt(QStringLiteral("The ribbon's linked-program commands"));
}

void SetOtherWindows(OtherWindows* windows) { installed() = windows; }

OtherWindows& Others() {
    static OtherWindows defaults;
    return installed() ? *installed() : defaults;
}

}  // namespace mainwindow
