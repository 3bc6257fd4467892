#pragma once
// Asks the service for the BPay biller code and the account's payment reference (request 58)
// and hands them to the card payment dialog.
#include <QString>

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

class FrmSendGetBPayDetails : public MSMS::RequestWindow {
    Q_OBJECT
public:
    FrmSendGetBPayDetails();

    // The header of lMessageType followed by strMessage, sent as soon as a slot connects.
    // iServerToUse below 1: every slot from where the counter stands; n: server n only.
    // Always false.
    bool AAASend(const QString& strMessage, qint32 lMessageType, bool bShowForm,
                 qint16 iPortPromote, qint16 iServerToUse);

protected:
    void Connected() override;
    void JobAnswer(const QString& answer) override;
    void HandlerFailed(const char* where, long number, const QString& description) override;

private:
    QString request_;
};
