#include "client/messaging/FrmSendGetBPayDetails.h"

#include "client/messaging/clientlogs.h"
#include "client/messaging/hosts.h"
#include "client/messaging/messagerecord.h"
#include "platform/net/clientsocket.h"
#include "platform/ui/messagebox.h"

using namespace MSMS;
namespace ui = platform::ui;
using platform::net::ClientSocket;

FrameProfile PaymentReferenceRequest::Profile() {
    FrameProfile p = FrameProfile::Frame();
    p.colour = false;
    p.login = FrameProfile::Login::None;
    p.onClosed = FrameProfile::OnClosed::UnloadAlways;
    // The socket reports a broken connection by its error alone; this window ends on a closed
    // connection, so it ends there too.
    p.other = {ErrorRule::Unload, {}, {}, {}, 0, false};
    return p;
}

void messaging::SetPaymentDetailsHost(PaymentDetailsHost* host) {
    InstalledHosts().paymentDetails = host;
}
messaging::PaymentDetailsHost* messaging::PaymentDetails() {
    return InstalledHosts().paymentDetails;
}

namespace {

// The connect step's failure, as the window reported it: a debug box, the error log.
void ReportConnectFailure(bool debugMode, long number, const QString& description) {
    if (debugMode)
        ui::MsgBox(QStringLiteral("%1  No. %2").arg(description).arg(number), ui::OKOnly,
                   QStringLiteral("Debug"));
    LogSendItem(SendErrorLogFile, 5, description);
}

}  // namespace

PaymentReferenceRequest::PaymentReferenceRequest(QString request, bool show, qint16 iPortPromote,
                                                 qint16 iServerToUse, ConversationContext context,
                                                 QObject* parent)
    : Conversation(Profile(), std::move(context), parent), request_(std::move(request)) {
    showBoxes = show;
    portOffset = iPortPromote;
    if (iServerToUse < 1) {
        lastSlot = 10;
    } else {
        lastSlot = iServerToUse;
        slotCounter = static_cast<qint16>(iServerToUse - 1);
        allSlotsWanted = false;
    }
}

ConversationQueue& MSMS::PaymentReferenceRequests() {
    static auto* queue = new ConversationQueue(Reentry::Restart);
    return *queue;
}

FrmSendGetBPayDetails::FrmSendGetBPayDetails()
    : RequestWindow(PaymentReferenceRequest::Profile(), WatchOnly{}) {
    FollowQueue(PaymentReferenceRequests());
}

bool FrmSendGetBPayDetails::AAASend(const QString& strMessage, qint32 lMessageType, bool bShow,
                                    qint16 iPortPromote, qint16 iServerToUse) {
    const ConversationContext context = requestContext();
    PaymentReferenceRequests().submit([=]() -> Conversation* {
        try {
            // The header is built when the request's turn comes, from the account as it is then.
            return new PaymentReferenceRequest(
                RequestHeader(lMessageType, *context.account) + strMessage, bShow, iPortPromote,
                iServerToUse, context);
        } catch (const platform::RuntimeError& e) {
            ReportConnectFailure(context.hostsOrProgram().debugMode, e.number(), e.description());
            return nullptr;
        }
    });
    return false;
}

void PaymentReferenceRequest::Connected() {
    // No login: the request carries the account itself.
    job = 3;
    setState(ConversationState::Working);
    SendAwaited(request_);
}

void PaymentReferenceRequest::JobAnswer(const QString& answer) {
    SetCaption(QStringLiteral("Response received."));
    if (!Pump()) return;
    if (ResponseCode(answer) != 58) {
        if (socket()->state() == ClientSocket::Connected) socket()->close();
        return;  // the closed state ends it
    }
    // The reference may still be coming: it is handed on once its answer has ended.
    EndAfterAnswer(Outcome::Done, [this](const QString& whole) {
        const QString billerCode = AnswerValue(whole, u"58", 0);
        const QString reference = AnswerValue(whole, u"58", 1);
        if (auto* host = hosts().paymentDetails) host->BPayDetails(billerCode, reference);
        emit hideRequested();
    });
}

void PaymentReferenceRequest::HandlerFailed(const char* where, long number,
                                            const QString& description) {
    if (qstrcmp(where, "AAAConnectMe") == 0) {
        ReportConnectFailure(hosts().debugMode, number, description);
        End(Outcome::Failed);
        return;
    }
    Conversation::HandlerFailed(where, number, description);
}
