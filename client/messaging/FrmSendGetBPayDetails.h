#pragma once
// Asks the service for the BPay biller code and the account's payment reference (request 58)
// and hands them to the card payment dialog.
#include <QString>

#include "client/messaging/conversationqueue.h"
#include "client/messaging/requestframe.h"

namespace messaging {

// The card payment dialog, which shows the two values. It installs itself while it is loaded;
// an answer that arrives when none is installed is dropped.
class PaymentDetailsHost {
public:
    virtual ~PaymentDetailsHost() = default;
    virtual void BPayDetails(const QString& strBillerCode, const QString& strRefNo) = 0;
};
void SetPaymentDetailsHost(PaymentDetailsHost* host);
PaymentDetailsHost* PaymentDetails();

}  // namespace messaging

namespace MSMS {

// The header of its code followed by the caller's payload, sent as soon as a slot connects
// (no login: the header carries the account).
class PaymentReferenceRequest : public Conversation {
    Q_OBJECT
public:
    // iServerToUse below 1: every slot; n: server n only.
    PaymentReferenceRequest(QString request, bool show, qint16 iPortPromote, qint16 iServerToUse,
                            ConversationContext context, QObject* parent = nullptr);
    static FrameProfile Profile();

protected:
    void Connected() override;
    void JobAnswer(const QString& answer) override;
    void HandlerFailed(const char* where, long number, const QString& description) override;

private:
    QString request_;
};

// A request made while one is under way starts again from the first slot: the caller now
// waiting expects the details, and the slots the earlier one used up must not leave it with
// none to ask.
ConversationQueue& PaymentReferenceRequests();

}  // namespace MSMS

class FrmSendGetBPayDetails : public MSMS::RequestWindow {
    Q_OBJECT
public:
    FrmSendGetBPayDetails();

    // The header of lMessageType followed by strMessage, sent as soon as a slot connects.
    // iServerToUse below 1: every slot; n: server n only. Always false.
    bool AAASend(const QString& strMessage, qint32 lMessageType, bool bShowForm,
                 qint16 iPortPromote, qint16 iServerToUse);
};
