#pragma once
// What the messaging client calls of the windows above it: the tray installs itself here when it
// loads, so this library does not depend on it; with nothing installed a call does nothing. The
// main window hears the client through its notices.
#include <QDateTime>
#include <QString>
#include <utility>

#include "client/messaging/windownotices.h"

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

class StartWizardHost;     // FrmSendGetAccount.h
class PaymentDetailsHost;  // FrmSendGetBPayDetails.h

// The windows a conversation may call, and the main window's flags. A conversation reads them
// from its context (ConversationContext::hosts); an unattended run or a test passes its own.
struct Hosts {
    TrayHost* tray = nullptr;
    WindowNotices* notices = nullptr;              // what the main window hears, when it is loaded
    StartWizardHost* startWizard = nullptr;        // takes a new account's number and password
    PaymentDetailsHost* paymentDetails = nullptr;  // shows a payment reference
    // The main window is loaded: its own updates stand in for a batch's summary box and the
    // tray's unread balloon.
    bool mainWindowLoaded = false;
    bool debugMode = false;  // extra error boxes

    // Tells the main window, when anything hears these notices.
    template <typename Signal, typename... Args>
    void tell(Signal signal, Args&&... args) const {
        if (notices) (notices->*signal)(std::forward<Args>(args)...);
    }
};

// The program's own hosts: what the windows install below, read live.
Hosts& InstalledHosts();

// Installed objects are not owned; nullptr removes one.
void SetTrayHost(TrayHost* tray);
TrayHost* Tray();

// Program-wide flags the main window keeps: true while it is loaded; true when its command
// line held "debug" (request windows then show their extra error boxes).
bool& MainWindowLoaded();
bool& DebugMode();

}  // namespace messaging
