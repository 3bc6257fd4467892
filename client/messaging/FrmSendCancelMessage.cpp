/*
 * Queues cancels of messages sent for later delivery so they run one after another, and records
 * each accepted cancel on its sent-item row. AAASendCancelMessage takes the window's request
 * context at call time and submits a factory to the shared ScheduledCancels queue. When its turn
 * comes, the ScheduledCancel sends the caller's request text and reads the answer. The window only
 * follows that queue, so a cancel runs whether or not the window is shown.
 */
#include "client/messaging/FrmSendCancelMessage.h"

#include <QPointer>

#include "client/messaging/hosts.h"
#include "client/records/clsSentItem.h"
#include "platform/base/storedforms.h"
#include "platform/ui/messagebox.h"

namespace ui = platform::ui;

namespace MSMS {

FrameProfile ScheduledCancel::Profile() {
    FrameProfile p = DetailsProfile();
    // The details profile with only the port offset changed.
    p.portOffset = 1;
    return p;
}

ScheduledCancel::ScheduledCancel(bool hide, QString request, qint32 msgId, qint32 recordKey,
                                 ConversationContext context, QObject* parent)
    : AccountRequest(Profile(), LoginAnswerRules{true}, hide, std::move(context), parent),
      request_(std::move(request)),
      msgId_(msgId),
      recordKey_(recordKey) {}

void ScheduledCancel::JobAnswer(const QString& answer) {
    QPointer<ScheduledCancel> self(this);
    if (AnswerOk(answer)) {
        clsSentItem item;
        // A zero or negative key is passed as 0, which is the case where the row is looked up by
        // msgId_; for example, a key of -5 becomes 0. When no row loads, nothing is saved, but the
        // caption and the sent-items notice still go out.
        if (item.LoadEntry(recordKey_ > 0 ? recordKey_ : 0, msgId_)) {
            // One clock reading feeds both the status text and the update date, so the two always
            // agree.
            const QDateTime now = context().clock();
            item.Status(FrmSendCancelMessage::CancelledStatus(now));
            item.StatusUpdateDate(now);
            item.Save();
        }
        SetCaption(QStringLiteral("Message Send Cancelled"));
        hosts().tell(&messaging::WindowNotices::sentItemsChanged);
        messaging::ServiceContacted() = true;
        // Pump can run events that delete this request, so the guard returns before touching
        // members that may be gone.
        if (!self || !Pump()) return;
    }
    // The service's words, all of them: shown once its answer has ended.
    EndAfterAnswer(Outcome::Done, [this](const QString& whole) {
        Box(AnswerRest(whole), ui::Exclamation, QString(), true);
    });
}

ConversationQueue& ScheduledCancels() {
    // Created once on first use and not deleted here, so every window and caller shares the same
    // queue.
    static auto* queue = new ConversationQueue(Reentry::Follow);
    return *queue;
}

}  // namespace MSMS

using namespace MSMS;

FrmSendCancelMessage::FrmSendCancelMessage()
    : RequestWindow(ScheduledCancel::Profile(), WatchOnly{}) {
    FollowQueue(ScheduledCancels());
}

QString FrmSendCancelMessage::CancelledStatus(const QDateTime& when) {
    return QStringLiteral("Send Cancelled ") +
           platform::StoredText(when, QStringLiteral("d/MMM/yyyy hh:mm AP"));
}

void FrmSendCancelMessage::AAASendCancelMessage(bool hide, const QString& strMessage, qint32 LMsgID,
                                                qint32 lDbSentItemRecordNo) {
    const ConversationContext context = requestContext();
    // The context is captured by value now, not when the cancel's turn comes.
    ScheduledCancels().submit([=]() -> Conversation* {
        return new ScheduledCancel(hide, strMessage, LMsgID, lDbSentItemRecordNo, context);
    });
}
