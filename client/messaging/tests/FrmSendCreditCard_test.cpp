/*
 * Tests the credit-card payment window in two layers. CheckCardEntry is a pure check: from the
 * card fields and a given today it returns the box text, which is empty when accepted, and fills
 * the payment text. The window sends that text as request 57 to the peer, and the tests check the
 * payments the peer recorded, the boxes, the log files, and what happens when payments overlap, a
 * login is refused or the connection is reset.
 */
#include "client/messaging/FrmSendCreditCard.h"

#include "accountpeer.h"
#include "client/messaging/sockettrace.h"

using namespace accounttest;
namespace ui = platform::ui;

namespace {

// A fixed today of 12 December 2026 makes every expiry case relative to a known month.
TEST(CardEntry, ChecksInOrderRelativeToToday) {
    const QDate today(2026, 12, 12);
    struct Case {
        const char* card;
        const char* expiry;
        const char* box;
    };
    const char* const full = "4111-1111-1111-1111";
    // Placeholder underscores in the card give the card error. A missing month or year gives
    // "Expiry Date Error". A month outside 1–12, or a year before this one or more than 20 years
    // on, gives "Expiry date error". The current month already counts as passed.
    for (const Case c : {
             Case{"4111-1111-1111-111_", "01/27", "Error in Credit Card number."},
             Case{"____-____-____-____", "01/27", "Error in Credit Card number."},
             Case{full, "__/__", "Expiry Date Error"},
             Case{full, "/27", "Expiry Date Error"},
             Case{full, "01/", "Expiry Date Error"},
             Case{full, "13/27", "Expiry date error"},
             Case{full, "00/27", "Expiry date error"},
             Case{full, "06/25", "Expiry date error"},  // last year
             Case{full, "01/47", "Expiry date error"},  // 21 years on
             Case{full, "12/26", "Expiry Date has passed."},
             Case{full, "11/26", "Expiry Date has passed."},
             Case{full, "01/27", ""},
             Case{full, "12/46", ""},  // 20 years on
             Case{full, "07/20", "Expiry date error"},
         }) {
        QString text;
        EXPECT_EQ(FrmSendCreditCard::CheckCardEntry(
                      {QString::fromLatin1(c.card), QString::fromLatin1(c.expiry), true, 5,
                       QStringLiteral("Jo")},
                      today, text),
                  QString::fromLatin1(c.box))
            << c.card << " " << c.expiry;
        // The payment text is left empty exactly when a box text is returned.
        EXPECT_EQ(text.isEmpty(), *c.box != '\0');
    }
}

// The layout is the card number, 1 or 0 for the flag, the expiry with its month padded (" 3/28"
// becomes "03/28"), a two-digit amount, and the trimmed name.
TEST(CardEntry, PaymentTextLayout) {
    QString text;
    ASSERT_EQ(FrmSendCreditCard::CheckCardEntry(
                  {QStringLiteral("5500-0000-0000-0004"), QStringLiteral(" 3/28"), false, 5,
                   QStringLiteral("  Jo Smith  ")},
                  QDate(2026, 12, 12), text),
              QString());
    EXPECT_EQ(text, QStringLiteral("5500-0000-0000-0004 0 03/28 05 Jo Smith"));
    // With the "57 " prefix, the fixed part is 3 + 19 + 1 + 1 + 1 + 5 + 1 + 2 + 1 = 34 characters,
    // plus 8 for "Jo Smith".
    EXPECT_EQ((QStringLiteral("57 ") + text).size(), 34 + 8);
    ASSERT_EQ(FrmSendCreditCard::CheckCardEntry(
                  {QStringLiteral("4111-1111-1111-1111"), QStringLiteral("01/27"), true, 0, {}},
                  QDate(2026, 12, 12), text),
              QString());
    // An empty name still leaves the trailing separator space, and an amount of 0 is written as
    // "00".
    EXPECT_EQ(text, QStringLiteral("4111-1111-1111-1111 1 01/27 00 "));
}

class CardPayment : public AccountRequestTest {
protected:
    // An expiry three months ahead of the real date stays valid whenever the test runs.
    QString entry(int amount) {
        const QDate later = QDate::currentDate().addMonths(3);
        QString text;
        EXPECT_EQ(FrmSendCreditCard::CheckCardEntry({QStringLiteral("4111-1111-1111-1111"),
                                                     later.toString(QStringLiteral("MM/yy")), true,
                                                     amount, QStringLiteral("Jo Smith")},
                                                    QDate::currentDate(), text),
                  QString());
        return text;
    }
    void pay(const QString& text) {
        requestWindow<FrmSendCreditCard>()->AAASendCreditCard(false, text);
        ASSERT_TRUE(waitUnloaded<FrmSendCreditCard>());
    }
};

// Tracing is on for the send, and the request must be "57 " plus the checked text, go on the
// second port, and give one payment of 5 with its receipt in an Information box.
TEST_F(CardPayment, AcceptedPaymentIsLoggedByTheServiceAndNeverByUs) {
    openSlots(1);
    MSMS::ReadTraceSwitch(QStringLiteral("TRACE=ON"));
    const QString text = entry(5);
    pay(text);
    // Tracing is switched back off right after the send, before any assertion can end the test.
    MSMS::ReadTraceSwitch(QString());
    const auto requests = requestsOf(57);
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].text, QStringLiteral("57 ") + text);
    EXPECT_TRUE(requests[0].secondPort);
    ASSERT_EQ(peer.payments().size(), 1);
    EXPECT_EQ(peer.payments()[0].amount, 5);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].prompt,
              QStringLiteral("Credit Card payment request has been logged.\r\nPayment of $5 "
                             "accepted. Receipt 700001"));
    EXPECT_EQ(boxes.shown()[0].flags, ui::Information);
    EXPECT_TRUE(messaging::ServiceContacted());
    EXPECT_EQ(window.connectionStatus, std::vector<bool>{true});
    const QString trace = fileText(QStringLiteral("Activity.log"));
    EXPECT_TRUE(trace.contains(QStringLiteral("57")));
    // None of the trace or client log files may hold the card number or the cardholder's name.
    for (const QString& log : {trace, fileText(QStringLiteral("Client Send Log.TXT")),
                               fileText(QStringLiteral("SMS_Error_Log.TXT")),
                               fileText(QStringLiteral("Client Send Errors.Txt"))}) {
        EXPECT_FALSE(log.contains(QStringLiteral("4111"))) << log.toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("Jo Smith"))) << log.toStdString();
    }
    // The send log still records the window's unload even though the card details are kept out of
    // it.
    EXPECT_TRUE(fileText(QStringLiteral("Client Send Log.TXT"))
                    .contains(QStringLiteral("FrmSendDetails UnLoad")));
}

TEST_F(CardPayment, ASecondPaymentWhileTheFirstIsAwaitedFollowsIt) {
    openSlots(1);
    // The first answer is slow, so the second payment comes while it is awaited.
    peer.addRule(testpeers::smsservice::AnswerRule{.code = 57, .uses = 1, .delayMs = 400});
    requestWindow<FrmSendCreditCard>()->AAASendCreditCard(false, entry(5));
    ASSERT_TRUE(platform::waitUntil([&] { return requestsOf(57).size() == 1; }, 10000));
    requestWindow<FrmSendCreditCard>()->AAASendCreditCard(false, entry(7));
    ASSERT_TRUE(platform::waitUntil([&] { return boxes.shown().size() == 2; }, 15000));
    ASSERT_TRUE(waitUnloaded<FrmSendCreditCard>());
    // The peer records both payments in the order they were made, 5 then 7.
    ASSERT_EQ(peer.payments().size(), 2);
    EXPECT_EQ(peer.payments()[0].amount, 5);
    EXPECT_EQ(peer.payments()[1].amount, 7);
    for (const auto& box : boxes.shown())
        EXPECT_TRUE(box.prompt.startsWith(
            QStringLiteral("Credit Card payment request has been logged.\r\n")))
            << box.prompt.toStdString();
}

// An amount of 0 is declined by the peer. The whole answer, code included, is shown as an
// exclamation, and the service does not count as contacted.
TEST_F(CardPayment, DeclinedPaymentShowsTheWholeAnswer) {
    openSlots(1);
    pay(entry(0));
    EXPECT_EQ(boxes.prompts(), QStringList{QStringLiteral("57 Error Payment declined: No amount")});
    EXPECT_EQ(boxes.shown()[0].flags, ui::Exclamation);
    EXPECT_FALSE(messaging::ServiceContacted());
}

// A wrong password stops the exchange at login, so no request 57 is sent and the connection is
// reported as down.
TEST_F(CardPayment, RejectedLoginSendsNoCard) {
    openSlots(1);
    account.Password = QStringLiteral("wrong");
    pay(entry(5));
    EXPECT_TRUE(requestsOf(57).isEmpty());
    EXPECT_EQ(window.connectionStatus, std::vector<bool>{false});
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_TRUE(boxes.shown()[0].prompt.startsWith(
        QStringLiteral("Connection established BUT User credentials rejected.")));
}

// With two slots, slot 1 is reset after its first answer. Request 57 is written once and not
// repeated on slot 2, and no box is shown.
TEST_F(CardPayment, ResetWhileTheAnswerIsAwaitedEndsTheWindowWithoutSendingAgain) {
    openSlots(2);
    peer.addDrop(testpeers::smsservice::DropRule{.afterAnswers = 1, .reset = true, .slot = 1});
    pay(entry(5));
    EXPECT_EQ(requestsOf(57).size(), 1);
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_FALSE(messaging::ServiceContacted());
}

}  // namespace
