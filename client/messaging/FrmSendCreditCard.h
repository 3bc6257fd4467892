#pragma once
// A card payment for message credit (request 57), sent after the login, and the checks the
// card payment dialog makes before it hands an entry over.
#include <QDate>
#include <QString>

#include "client/messaging/accountrequest.h"
#include "client/messaging/conversationqueue.h"
#include "client/messaging/requestframe.h"

// What the user typed into the card payment dialog.
struct CardEntry {
    QString cardNumber;  // the masked box's text, "####-####-####-####" with "_" for a gap
    QString expiry;      // the masked box's text, "##/##"
    bool visa = true;    // false: MasterCard
    qint32 amount = 0;   // whole dollars
    QString name;
};

namespace MSMS {

class CardPaymentRequest : public AccountRequest {
    Q_OBJECT
public:
    // `paymentText` is kept only until it has been sent.
    CardPaymentRequest(bool hide, QString paymentText, ConversationContext context,
                       QObject* parent = nullptr);
    ~CardPaymentRequest() override;
    static FrameProfile Profile();

protected:
    QString JobRequest() override;
    void JobAnswer(const QString& answer) override;
    void Ending() override;

private:
    void forgetCard();
    QString card_;
};

// A payment made while another is under way follows it: taking over would drop the payment
// under way, whose outcome the user would then never be told.
ConversationQueue& CardPayments();

}  // namespace MSMS

class FrmSendCreditCard : public MSMS::RequestWindow {
    Q_OBJECT
public:
    FrmSendCreditCard();

    // Always 0. The card payment text is kept only until it has been sent. A payment that
    // comes while another is under way follows it.
    qint16 AAASendCreditCard(bool bHideMessages, const QString& strMessage);

    // The box text of the first check the entry fails, or "" and the card payment text in
    // `paymentText`. The expiry year may run from this year to 20 years on.
    static QString CheckCardEntry(const CardEntry& entry, const QDate& today, QString& paymentText);
};
