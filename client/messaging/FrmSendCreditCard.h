#pragma once
// A card payment for message credit (request 57), sent after the login, and the checks the
// card payment dialog makes before it hands an entry over.
#include <QDate>
#include <QString>

#include "client/messaging/FrmSendMyDetails.h"

// What the user typed into the card payment dialog.
struct CardEntry {
    QString cardNumber;  // the masked box's text, "####-####-####-####" with "_" for a gap
    QString expiry;      // the masked box's text, "##/##"
    bool visa = true;    // false: MasterCard
    qint32 amount = 0;   // whole dollars
    QString name;
};

class FrmSendCreditCard : public MSMS::DetailsRequestWindow {
    Q_OBJECT
public:
    FrmSendCreditCard();

    // Always 0. The card payment text is kept only until it has been sent. A payment that
    // comes while another is under way follows it.
    qint16 AAASendCreditCard(bool bHideMessages, const QString& strMessage);

    // The box text of the first check the entry fails, or "" and the card payment text in
    // `paymentText`. The expiry year may run from this year to 20 years on.
    static QString CheckCardEntry(const CardEntry& entry, const QDate& today, QString& paymentText);

protected:
    QString JobRequest() override;
    void JobAnswer(const QString& answer) override;
    void Unloading() override;

private:
    void forgetCard();
    QString card_;
};
