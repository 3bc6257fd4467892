#pragma once
// The one-shot request: connects, sends one request header with its payload and closes at
// once. No login, no answer awaited. Runs with or without a window (FrmSendQuick shows it).
#include "client/messaging/conversation.h"
#include "client/messaging/conversationqueue.h"

namespace MSMS {

class QuickSend : public Conversation {
    Q_OBJECT
public:
    // iServerToUse 1 to 3: that slot only; below 1: every slot.
    QuickSend(QString request, int portPromote, qint16 iServerToUse, bool show,
              ConversationContext context, QObject* parent = nullptr);
    static FrameProfile Profile();
    const QString& request() const { return request_; }

protected:
    void Connected() override;
    void Ending() override;

private:
    QString request_;
};

// One at a time; a request made meanwhile goes after the one under way (Reentry::Queue, every
// request kept).
ConversationQueue& QuickSends();

// Sends header `lMessageType` of the context's account followed by `strMessage`, with no window.
// The header is built when the request's turn comes, from the account as it is then; a header
// that cannot be built is logged and the request dropped.
void SendQuick(const QString& strMessage, qint32 lMessageType, bool bShowForm, qint16 iPortPromote,
               qint16 iServerToUse,
               const ConversationContext& context = ConversationContext::Program());

}  // namespace MSMS
