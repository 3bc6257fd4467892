#include "client/mainwindow/mainwindowhost.h"

#include "client/mainwindow/frmSMSClient.h"
#include "client/mainwindow/otherwindows.h"
#include "client/setuppane/setuppane.h"
#include "platform/ui/forms.h"

namespace mainwindow {

namespace ui = platform::ui;

frmSMSClient* MainWindowWindows::window() { return ui::Forms::loadedOrNull<frmSMSClient>(); }

frmSMSClient* MainWindowWindows::loaded() {
    if (frmSMSClient* w = window()) return w;
    frmSMSClient* w = ui::Forms::instance<frmSMSClient>();
    w->Form_Load();
    return ui::Forms::loadedOrNull<frmSMSClient>() == w ? w : nullptr;
}

void MainWindowWindows::LoadMainWindow() { loaded(); }

void MainWindowWindows::ShowMainWindow() {
    frmSMSClient* w = loaded();
    if (!w) return;
    w->setWindowState(Qt::WindowActive);  // normal: neither minimised nor maximised
    w->show();
    w->raise();
    w->activateWindow();
}

void MainWindowWindows::UnloadMainWindow() {
    if (frmSMSClient* w = window()) w->Form_Unload();
}

bool MainWindowWindows::MainWindowLoaded() const { return messaging::MainWindowLoaded(); }

void MainWindowWindows::MyBBar_Click(int paneIndex) {
    if (frmSMSClient* w = loaded()) w->MyBBar_Click(paneIndex);
}

void MainWindowWindows::SetMainWindowIcon(const QIcon& icon) {
    if (frmSMSClient* w = window()) w->setWindowIcon(icon);
}

void MainWindowWindows::SetForwardToHandset(bool checked) {
    if (frmSMSClient* w = loaded()) w->setupPane->ToggleForward2Mobile(checked);
}

void MainWindowWindows::ShowAddressBook() { Others().ShowAddressBook(); }
void MainWindowWindows::BringViewForward(shell::LinkedView view) {
    Others().BringViewForward(view);
}
void MainWindowWindows::BuildSimpleList() { Others().ShowSimpleList(); }
void MainWindowWindows::LoadReminderScheduler() { Others().LoadReminderScheduler(); }

void MainWindowWindows::LoadUserSettings() {
    if (frmSMSClient* w = window()) w->LoadUserSettings();
}
void MainWindowWindows::AAAReloadSettingsTrigger() {
    if (frmSMSClient* w = window()) w->AAAReloadSettingsTrigger();
}
void MainWindowWindows::AAASaveUserSettings() {
    if (frmSMSClient* w = window()) w->AAASaveUserSettings();
}
void MainWindowWindows::AADoUpdateConectionStatus(bool b) {
    if (frmSMSClient* w = window()) w->AADoUpdateConectionStatus(b);
}
void MainWindowWindows::AADoUpdateBalance(const QString& s) {
    if (frmSMSClient* w = window()) w->AADoUpdateBalance(s);
}
void MainWindowWindows::VSFGSent_Load() {
    if (frmSMSClient* w = window()) w->VSFGSent_Load();
}
void MainWindowWindows::VSFGReplies_LoadGrid(bool b) {
    if (frmSMSClient* w = window()) w->VSFGReplies_LoadGrid(b);
}
void MainWindowWindows::ReplyAdd2Recentlist(const QString& phone, const QString& name, qint32 id,
                                            const QDateTime& received, bool read, bool addToTop) {
    if (frmSMSClient* w = window())
        w->ReplyAdd2Recentlist(phone, name, id, received, read, addToTop);
}
void MainWindowWindows::AAAClearAfterSend(bool ok) {
    if (frmSMSClient* w = window()) w->AAAClearAfterSend(ok);
}
void MainWindowWindows::AAALogSend(const QString& line) {
    if (frmSMSClient* w = window()) w->AAALogSend(line);
}

void InstallMainWindow() {
    static MainWindowWindows windows;
    shell::SetTrayWindows(&windows);
    messaging::SetMainWindowHost(&windows);
}

}  // namespace mainwindow
