#pragma once
// What the messaging client calls of the windows above it: the tray, the main window and the
// message-file pickup window. Those windows install themselves here when they load, so this
// library does not depend on them; with nothing installed a call does nothing.
#include <QDateTime>
#include <QString>

namespace messaging {

// The tray icon of the start-up form.
class TrayHost {
public:
    virtual ~TrayHost() = default;
    // A balloon on the tray icon (icon type 1 = information); the timeout is not used.
    virtual void BalloonTipShow(int enIconType, const QString& sPrompt, const QString& sTitle,
                                int timeout) = 0;
    // Enables the flash timer: the icon alternates its two pictures until stopped elsewhere.
    virtual void StartFlashing() = 0;
};

// The main window, called only while MainWindowLoaded() is true.
class MainWindowHost {
public:
    virtual ~MainWindowHost() = default;
    virtual void LoadUserSettings() = 0;
    virtual void AAAReloadSettingsTrigger() = 0;
    virtual void AAASaveUserSettings() = 0;
    virtual void AADoUpdateConectionStatus(bool bConnected) = 0;
    virtual void AADoUpdateBalance(const QString& strBalance) = 0;
    virtual void VSFGSent_Load() = 0;
    virtual void VSFGReplies_LoadGrid(bool bNoShowTrayBubble) = 0;
    virtual void ReplyAdd2Recentlist(const QString& RepliedFromPhoneNo,
                                     const QString& RepliedFromName, qint32 ReplyID,
                                     const QDateTime& dWhenReceived, bool bRead, bool bAdd2Top) = 0;
    virtual void AAAClearAfterSend(bool bSentSuccess) = 0;
    virtual void AAALogSend(const QString& line) = 0;
};

// Hands a message file to a newly created pickup window.
class PickupHost {
public:
    virtual ~PickupHost() = default;
    virtual void AAALoad_CSV(const QString& strCSVFileName, bool bShowMe) = 0;
};

class StartWizardHost;     // FrmSendGetAccount.h
class PaymentDetailsHost;  // FrmSendGetBPayDetails.h

// The windows a conversation may call, and the main window's flags. A conversation reads them
// from its context (ConversationContext::hosts); an unattended run or a test passes its own.
struct Hosts {
    TrayHost* tray = nullptr;
    MainWindowHost* mainWindow = nullptr;
    PickupHost* pickup = nullptr;
    StartWizardHost* startWizard = nullptr;        // takes a new account's number and password
    PaymentDetailsHost* paymentDetails = nullptr;  // shows a payment reference
    bool mainWindowLoaded = false;  // the main window is called only while this is true
    bool debugMode = false;         // extra error boxes

    // The main window while it is loaded, else nullptr.
    MainWindowHost* loadedMainWindow() const { return mainWindowLoaded ? mainWindow : nullptr; }
};

// The program's own hosts: what the windows install below, read live.
Hosts& InstalledHosts();

// Installed objects are not owned; nullptr removes one.
void SetTrayHost(TrayHost* tray);
TrayHost* Tray();
void SetMainWindowHost(MainWindowHost* window);
MainWindowHost* MainWindow();
void SetPickupHost(PickupHost* pickup);
PickupHost* Pickup();

// Program-wide flags the main window keeps: true while it is loaded; true when its command
// line held "debug" (request windows then show their extra error boxes).
bool& MainWindowLoaded();
bool& DebugMode();

}  // namespace messaging
