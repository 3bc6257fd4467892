/*
 * Checks a card payment entry, builds the payment text and sends it as request 57 through a queue
 * where payments follow one another. CheckCardEntry runs before anything is queued.
 * AAASendCreditCard submits a factory that wraps the text in a CardPaymentRequest. That request
 * holds the text only until JobRequest builds the outgoing line, and blanks it again when it ends
 * or is destroyed. Answers that carry another code are waited past rather than treated as
 * failures.
 */
#include "client/messaging/FrmSendCreditCard.h"

#include <QPointer>

#include "client/messaging/answerframing.h"
#include "client/messaging/numbertext.h"
#include "platform/ui/forms.h"
#include "platform/ui/messagebox.h"

using namespace MSMS;
namespace ui = platform::ui;

namespace {

// The width is a minimum: 5 gives "05", while 150 stays "150".
QString twoDigits(int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

}  // namespace

FrameProfile CardPaymentRequest::Profile() {
    FrameProfile p = DetailsProfile();
    p.unloadLog = QStringLiteral("FrmSendDetails UnLoad");
    p.portOffset = 1;
    return p;
}

CardPaymentRequest::CardPaymentRequest(bool hide, QString paymentText, ConversationContext context,
                                       QObject* parent)
    : AccountRequest(Profile(), LoginAnswerRules{true}, hide, std::move(context), parent),
      card_(std::move(paymentText)) {}

CardPaymentRequest::~CardPaymentRequest() { forgetCard(); }

ConversationQueue& MSMS::CardPayments() {
    static auto* queue = new ConversationQueue(Reentry::Follow);
    return *queue;
}

FrmSendCreditCard::FrmSendCreditCard() : RequestWindow(CardPaymentRequest::Profile(), WatchOnly{}) {
    FollowQueue(CardPayments());
}

QString FrmSendCreditCard::CheckCardEntry(const CardEntry& e, const QDate& today,
                                          QString& paymentText) {
    paymentText.clear();
    // A full mask is 16 digits plus 3 dashes. Removing "_" shortens any incomplete number:
    // "1234-5678-____-____" leaves 11 characters and fails.
    if (QString(e.cardNumber).remove(QLatin1Char('_')).size() != 19)
        return QStringLiteral("Error in Credit Card number.");
    const QString expiry = e.expiry.trimmed().remove(QLatin1Char('_'));
    const qsizetype slash = expiry.indexOf(QLatin1Char('/'));
    // slash is -1 when there is no "/" and 0 when nothing precedes it. A "/" in the last place
    // leaves no year.
    if (slash <= 0 || slash == expiry.size() - 1) return QStringLiteral("Expiry Date Error");
    const double month = LeadingNumber(expiry.left(slash));
    if (month < 1 || month > 12) return QStringLiteral("Expiry date error");
    const double year = LeadingNumber(expiry.mid(slash + 1));
    // In 2024, firstYear is 24, so years 24 to 44 pass. In 2085 the range 85 to 105 is capped at
    // 99 by the last test.
    const int firstYear = today.year() % 100;
    if (year < firstYear || year > firstYear + 20 || year > 99)
        return QStringLiteral("Expiry date error");
    const int mm = ToInt16(month);
    const int yy = ToInt16(year);
    // The card counts as expired from the first day of its month. On 15 Mar 2024, "03/24" gives 1
    // Mar 2024 and fails, while "04/24" passes.
    if (QDate(today.year() - firstYear + yy, mm, 1) <= today)
        return QStringLiteral("Expiry Date has passed.");
    // The parts are joined by single spaces, e.g. "1234-5678-9012-3456 1 04/24 05 " followed by
    // the trimmed name.
    paymentText = e.cardNumber + QLatin1Char(' ') + (e.visa ? QLatin1Char('1') : QLatin1Char('0')) +
                  QLatin1Char(' ') + twoDigits(mm) + QLatin1Char('/') + twoDigits(yy) +
                  QLatin1Char(' ') + twoDigits(e.amount) + QLatin1Char(' ') + e.name.trimmed();
    return {};
}

qint16 FrmSendCreditCard::AAASendCreditCard(bool hide, const QString& strMessage) {
    const ConversationContext context = requestContext();
    CardPayments().submit(
        [=]() -> Conversation* { return new CardPaymentRequest(hide, strMessage, context); });
    return 0;
}

QString CardPaymentRequest::JobRequest() {
    const QString request = QStringLiteral("57 ") + card_;
    forgetCard();  // it is on its way; no copy stays with the request
    return request;
}

void CardPaymentRequest::JobAnswer(const QString& answer) {
    QPointer<CardPaymentRequest> self(this);
    if (ResponseCode(answer) != 57) {
        AwaitAnswer();  // not the payment's answer: keep waiting, within the limit
        return;
    }
    if (AnswerOk(answer)) {
        SetCaption(QStringLiteral("Submission Successful"));
        messaging::ServiceContacted() = true;
        // When Pump returns false, the request stops here without closing or ending.
        if (!Pump()) return;
        CloseIfConnected();
        Box(QStringLiteral("Credit Card payment request has been logged.\r\n") +
                AnswerValue(answer, u"57"),
            ui::Information, QString(), true);
    } else {
        CloseIfConnected();
        Box(answer, ui::Exclamation, QString(), true);
    }
    // End runs only if the boxes above left this request alive.
    if (self) End(Outcome::Done);
}

void CardPaymentRequest::forgetCard() {
    // The text is overwritten with blanks before it is cleared, rather than only cleared.
    card_.fill(QLatin1Char(' '));
    card_.clear();
}

void CardPaymentRequest::Ending() { forgetCard(); }
