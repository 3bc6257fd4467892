#pragma once
// The main window as the tray and the command channel see it. The window
// itself comes and goes (closing unloads it); this object stays for the run and loads it again
// when asked to show it.
#include "client/shell/traywindows.h"

class frmSMSClient;

namespace mainwindow {

class MainWindowWindows : public shell::TrayWindows {
public:
    // shell::TrayWindows
    void LoadMainWindow() override;
    void ShowMainWindow() override;
    void UnloadMainWindow() override;
    bool MainWindowLoaded() const override;
    void MyBBar_Click(int paneIndex) override;
    void SetMainWindowIcon(const QIcon& icon) override;
    void SetForwardToHandset(bool checked) override;
    void ShowAddressBook() override;
    void BringViewForward(shell::LinkedView view) override;
    void BuildSimpleList() override;
    void LoadReminderScheduler() override;
    // A message being written (in the window, or kept while it is closed to the tray) is lost
    // when the program ends: the user is asked first, and on No is shown it.
    bool MayEnd() override;

    // The loaded window, or null.
    static frmSMSClient* window();
    // The window, loaded (its load steps run) when it is not.
    static frmSMSClient* loaded();
};

// Installs the main window for the tray, and the box for a settings file that cannot be read;
// for the whole run.
void InstallMainWindow();

}  // namespace mainwindow
