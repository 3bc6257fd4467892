#pragma once
// Cancels a message sent for later delivery (request 21) and marks its row cancelled.
#include <QDateTime>

#include "client/messaging/accountrequest.h"
#include "client/messaging/conversationqueue.h"
#include "client/messaging/requestframe.h"

namespace MSMS {

class ScheduledCancel : public AccountRequest {
    Q_OBJECT
public:
    // The row is found by `recordKey` when above 0, else by the message id `msgId`.
    ScheduledCancel(bool hide, QString request, qint32 msgId, qint32 recordKey,
                    ConversationContext context, QObject* parent = nullptr);
    static FrameProfile Profile();

protected:
    QString JobRequest() override { return request_; }
    void JobAnswer(const QString& answer) override;

private:
    QString request_;
    qint32 msgId_ = 0;
    qint32 recordKey_ = 0;
};

// A cancel made while another is under way follows it: taking over would drop the cancel under
// way, whose answer may already be on its way, and its row would never show the cancellation.
ConversationQueue& ScheduledCancels();

}  // namespace MSMS

class FrmSendCancelMessage : public MSMS::RequestWindow {
    Q_OBJECT
public:
    FrmSendCancelMessage();

    // The row is found by lDbSentItemRecordNo when the caller gives one (above 0), else by
    // the message id LMsgID. A cancel that comes while another is under way follows it.
    void AAASendCancelMessage(bool bHideMessages, const QString& strMessage, qint32 LMsgID,
                              qint32 lDbSentItemRecordNo);

    // "Send Cancelled " and the time, e.g. "Send Cancelled 5/Mar/2024 02:07 PM".
    static QString CancelledStatus(const QDateTime& when);
};
