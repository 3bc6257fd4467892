#pragma once
// Cancels a message sent for later delivery (request 21) and marks its row cancelled.
#include <QDateTime>

#include "client/messaging/FrmSendMyDetails.h"

class FrmSendCancelMessage : public MSMS::DetailsRequestWindow {
    Q_OBJECT
public:
    FrmSendCancelMessage();

    // The row is found by lDbSentItemRecordNo when the caller gives one (above 0), else by
    // the message id LMsgID. A cancel that comes while another is under way follows it.
    void AAASendCancelMessage(bool bHideMessages, const QString& strMessage, qint32 LMsgID,
                              qint32 lDbSentItemRecordNo);

    // "Send Cancelled " and the time, e.g. "Send Cancelled 5/Mar/2024 02:07 PM".
    static QString CancelledStatus(const QDateTime& when);

protected:
    QString JobRequest() override { return request_; }
    void JobAnswer(const QString& answer) override;
    void Unloading() override;

private:
    qint32 msgId_ = 0;
    qint32 recordKey_ = 0;
    QString request_;
};
