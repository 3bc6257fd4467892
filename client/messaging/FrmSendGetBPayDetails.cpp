#include "client/messaging/FrmSendGetBPayDetails.h"

#include "client/messaging/clientlogs.h"
#include "client/messaging/hosts.h"
#include "client/messaging/messagerecord.h"
#include "platform/net/clientsocket.h"
#include "platform/ui/messagebox.h"

using namespace MSMS;
namespace ui = platform::ui;
using platform::net::ClientSocket;

namespace {

messaging::PaymentDetailsHost*& paymentHost() {
    static messaging::PaymentDetailsHost* host = nullptr;
    return host;
}

FrameProfile bpayProfile() {
    FrameProfile p = FrameProfile::Frame();
    p.colour = false;
    p.login = FrameProfile::Login::None;
    p.onClosed = FrameProfile::OnClosed::UnloadAlways;
    // The socket reports a broken connection by its error alone; this window ends on a closed
    // connection, so it ends there too.
    p.other = {ErrorRule::Unload, {}, {}, {}, 0, false};
    return p;
}

}  // namespace

void messaging::SetPaymentDetailsHost(PaymentDetailsHost* host) { paymentHost() = host; }
messaging::PaymentDetailsHost* messaging::PaymentDetails() { return paymentHost(); }

FrmSendGetBPayDetails::FrmSendGetBPayDetails() : RequestWindow(bpayProfile()) {}

bool FrmSendGetBPayDetails::AAASend(const QString& strMessage, qint32 lMessageType, bool bShow,
                                    qint16 iPortPromote, qint16 iServerToUse) {
    conv().showBoxes = bShow;
    if (iServerToUse < 1) {
        conv().lastSlot = 10;
        // A request still under way starts again from the first slot: the caller now waiting
        // expects the details, and the slots the earlier conversation used up must not leave
        // it with none to ask.
        if (state() != ConversationState::Idle) conv().slotCounter = 0;
    } else {
        conv().lastSlot = iServerToUse;
        conv().slotCounter = static_cast<qint16>(iServerToUse - 1);
        conv().allSlotsWanted = false;
    }
    if (bShow) {
        EnsureLoaded();
        show();
    }
    try {
        request_ = BuildRequestHeader(lMessageType) + strMessage;
    } catch (const platform::RuntimeError& e) {
        HandlerFailed("AAAConnectMe", e.number(), e.description());
        return false;
    }
    conv().portOffset = iPortPromote;
    AAAConnectMe();
    return false;
}

void FrmSendGetBPayDetails::Connected() {
    // No login: the request carries the account itself.
    conv().job = 3;
    setState(ConversationState::Working);
    SendAwaited(request_);
}

void FrmSendGetBPayDetails::JobAnswer(const QString& answer) {
    SetCaption(QStringLiteral("Response received."));
    if (!Pump()) return;
    if (ResponseCode(answer) != 58) {
        if (Tcp1->state() == ClientSocket::Connected) Tcp1->close();
        return;  // the closed state unloads the window
    }
    const QString billerCode = answer.mid(3, 10).trimmed();
    const QString reference = answer.mid(13).trimmed();
    if (auto* host = messaging::PaymentDetails()) host->BPayDetails(billerCode, reference);
    hide();
    Unload();
}

void FrmSendGetBPayDetails::HandlerFailed(const char* where, long number,
                                          const QString& description) {
    if (qstrcmp(where, "AAAConnectMe") == 0) {
        if (messaging::DebugMode())
            ui::MsgBox(QStringLiteral("%1  No. %2").arg(description).arg(number), ui::OKOnly,
                       QStringLiteral("Debug"));
        LogSendItem(SendErrorLogFile, 5, description);
        Unload();
        return;
    }
    RequestWindow::HandlerFailed(where, number, description);
}
