#pragma once
// The main window as the tray, the command channel and the messaging client see it. The window
// itself comes and goes (closing unloads it); this object stays for the run and loads it again
// when asked to show it.
#include "client/messaging/hosts.h"
#include "client/shell/traywindows.h"

class frmSMSClient;

namespace mainwindow {

class MainWindowWindows : public shell::TrayWindows, public messaging::MainWindowHost {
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

    // messaging::MainWindowHost: each reaches the window only while it is loaded.
    void LoadUserSettings() override;
    void AAAReloadSettingsTrigger() override;
    void AAASaveUserSettings() override;
    void AADoUpdateConectionStatus(bool bConnected) override;
    void AADoUpdateBalance(const QString& strBalance) override;
    void VSFGSent_Load() override;
    void VSFGReplies_LoadGrid(bool bNoShowTrayBubble) override;
    void ReplyAdd2Recentlist(const QString& phone, const QString& name, qint32 id,
                             const QDateTime& received, bool read, bool addToTop) override;
    void AAAClearAfterSend(bool bSentSuccess) override;
    void AAALogSend(const QString& line) override;

    // The loaded window, or null.
    static frmSMSClient* window();
    // The window, loaded (its load steps run) when it is not.
    static frmSMSClient* loaded();
};

// Installs the main window for the tray and the messaging client; for the whole run.
void InstallMainWindow();

}  // namespace mainwindow
