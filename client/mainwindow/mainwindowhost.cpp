/*
 * Puts the main window behind the tray's shell::TrayWindows calls. Some calls act only on a window
 * that ui::Forms already holds loaded (window()); others first load one through loaded(), which
 * runs Form_Load. The MainWindowWindows object lives for the run in InstallMainWindow's static,
 * while the frmSMSClient it reaches may be unloaded and loaded again between calls.
 */
#include "client/mainwindow/mainwindowhost.h"

#include "client/mainwindow/frmSMSClient.h"
#include "client/mainwindow/otherparts.h"
#include "client/messaging/batchsend.h"
#include "client/messaging/hosts.h"
#include "client/setuppane/setuppane.h"
#include "platform/settings/settings.h"
#include "platform/ui/forms.h"
#include "platform/ui/messagebox.h"

namespace mainwindow {

namespace ui = platform::ui;

frmSMSClient* MainWindowWindows::window() { return ui::Forms::loadedOrNull<frmSMSClient>(); }

frmSMSClient* MainWindowWindows::loaded() {
    if (frmSMSClient* w = window()) return w;
    frmSMSClient* w = ui::Forms::instance<frmSMSClient>();
    w->Form_Load();
    // Form_Load's result is not read; the window counts as loaded only if Forms still holds this
    // same instance after the load steps, so a load that ended in an unload gives null.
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

// Answered by the messaging part's own flag, not by whether window() finds a form.
bool MainWindowWindows::MainWindowLoaded() const { return messaging::MainWindowLoaded(); }

void MainWindowWindows::MyBBar_Click(int paneIndex) {
    if (frmSMSClient* w = loaded()) w->MyBBar_Click(paneIndex);
}

void MainWindowWindows::SetMainWindowIcon(const QIcon& icon) {
    if (frmSMSClient* w = window()) w->setWindowIcon(icon);
}

// Goes through loaded(), so the window is loaded first when needed and its setup pane exists to
// take the change.
void MainWindowWindows::SetForwardToHandset(bool checked) {
    if (frmSMSClient* w = loaded()) w->setupPane->ToggleForward2Mobile(checked);
}

void MainWindowWindows::ShowAddressBook() { mainwindow::ShowAddressBook(); }
void MainWindowWindows::BringViewForward(shell::LinkedView view) {
    mainwindow::BringViewForward(view);
}
void MainWindowWindows::BuildSimpleList() { mainwindow::BuildSimpleList(); }
void MainWindowWindows::LoadReminderScheduler() { mainwindow::LoadReminderScheduler(); }

bool MainWindowWindows::MayEnd() {
    // A send on its way keeps the pane's text until its answer comes: the question is about
    // the send then, not about a message left unsent.
    QString question;
    // A send in progress is asked about before any written text, so at most one question is shown.
    if (MSMS::BatchSends().busy())
        question = QStringLiteral(
            "A message is being sent and the SMS service has not answered yet.\r\n\r\n"
            "Exit SMS Orlimar without waiting for its answer? The message may or may not "
            "reach the service.");
    else if (!frmSMSClient::MessageBeingWritten().trimmed().isEmpty())
        question = QStringLiteral(
            "The message you are writing has not been sent.\r\n\r\n"
            "Exit SMS Orlimar and lose it?");
    else
        return true;
    // DefaultButton2 makes No the default answer.
    if (ui::MsgBox(question, ui::YesNo | ui::Question | ui::DefaultButton2, ui::AppTitle) ==
        ui::Yes)
        return true;
    // On No the window is shown on pane 0 and the end is refused.
    ShowMainWindow();
    MyBBar_Click(0);
    return false;
}

void InstallMainWindow() {
    static MainWindowWindows windows;
    shell::SetTrayWindows(&windows);
    // A settings file that cannot be read is no file of defaults: the user hears of it.
    platform::settings::setUnreadHandler(
        [](const QString& why) { ui::MsgBox(why, ui::OKOnly | ui::Exclamation); });
}

}  // namespace mainwindow
