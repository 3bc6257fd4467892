#pragma once
// The delivery status of one sent message (request 31), stored with its row. The main window
// makes a window of its own for each selected row, so several run side by side.
#include "client/messaging/accountrequest.h"
#include "client/messaging/requestframe.h"

namespace MSMS {

class DeliveryStatusCheck : public AccountRequest {
    Q_OBJECT
public:
    // `recordNo` is the row key (SentItemRecordNo) of the message.
    DeliveryStatusCheck(bool hide, QString request, qint32 recordNo, ConversationContext context,
                        QObject* parent = nullptr);
    static FrameProfile Profile();

protected:
    QString JobRequest() override { return request_; }
    void JobAnswer(const QString& answer) override;
    void AnswerContinued(const QString& answer, const QString& rest) override;

private:
    // Stores the status in its row, shows it and tells the windows.
    void StoreStatus(const QString& answer);

    QString request_;
    qint32 recordNo_ = 0;
    bool stored_ = false;  // the status answer was stored
};

}  // namespace MSMS

class FrmSendStatusRequest : public MSMS::RequestWindow {
    Q_OBJECT
public:
    // A new window, tracked so the program's end unloads it.
    FrmSendStatusRequest();

    // LMsgID is the row key (SentItemRecordNo) of the message; lDbSentItemRecordNo and
    // strToName are accepted and not used.
    void AAASendStatusRequest(bool bHideMessages, const QString& strMessage, qint32 LMsgID,
                              qint32 lDbSentItemRecordNo, const QString& strToName);

    // The status the answer reports: from column 6 on, every "STATUS reported as :" removed.
    static QString StatusText(const QString& answer);
};
