/*
 * Sends one request on a Conversation with no login and no answer. The constructor pins a slot,
 * Connected sends the request unanswered and ends at once, and Ending closes a still-connected
 * socket. SendQuick hands a factory to the QuickSends queue, so the header is built from the
 * account only when the request's turn comes.
 */
#include "client/messaging/quicksend.h"

#include "client/messaging/clientlogs.h"
#include "client/messaging/messagerecord.h"
#include "platform/base/error.h"

namespace MSMS {

FrameProfile QuickSend::Profile() {
    FrameProfile p = FrameProfile::Frame();
    p.colour = false;
    p.show = FrameProfile::Show::Never;
    p.login = FrameProfile::Login::None;
    p.onClosed = FrameProfile::OnClosed::UnloadAlways;
    p.other = ErrorRule{};  // stays and waits for the close or the limit
    return p;
}

QuickSend::QuickSend(QString request, int portPromote, qint16 iServerToUse, bool show,
                     ConversationContext context, QObject* parent)
    : Conversation(Profile(), std::move(context), parent), request_(std::move(request)) {
    showBoxes = show;
    portOffset = portPromote;
    // A slot of 1 or more pins the conversation to that slot alone. slotCounter starts one below
    // it and lastSlot stops there: 2 gives slotCounter 1 and lastSlot 2. Below 1, the slot fields
    // are left as the base set them.
    if (iServerToUse >= 1) {
        lastSlot = iServerToUse;
        slotCounter = static_cast<qint16>(iServerToUse - 1);
    }
}

void QuickSend::Connected() {
    RaiseProgress(2);
    SetCaption(QStringLiteral("Connected"));
    // Nothing is awaited after the send, so the conversation ends straight after it.
    SendUnanswered(request_);
    End(Outcome::Done);
}

void QuickSend::Ending() {
    // A graceful close: the text already handed over is still delivered.
    if (socket()->state() == platform::net::ClientSocket::Connected) socket()->close();
}

ConversationQueue& QuickSends() {
    static auto* queue = new ConversationQueue(Reentry::Follow);
    return *queue;
}

void SendQuick(const QString& strMessage, qint32 lMessageType, bool bShowForm, qint16 iPortPromote,
               qint16 iServerToUse, const ConversationContext& context) {
    // The lambda captures its arguments, context included, by value, because it runs later when
    // the queue reaches it.
    QuickSends().submit([=]() -> Conversation* {
        try {
            return new QuickSend(RequestHeader(lMessageType, *context.account) + strMessage,
                                 iPortPromote, iServerToUse, bShowForm, context);
        } catch (const platform::RuntimeError& e) {
            // A header that cannot be built would put the payload in the wrong columns.
            LogBatchError(QString(), 201, e.description());
            return nullptr;
        }
    });
}

}  // namespace MSMS
