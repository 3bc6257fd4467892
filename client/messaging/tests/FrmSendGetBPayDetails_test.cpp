/*
 * Tests the window that fetches payment-reference details with request 58 and passes two fields to
 * the payment-details host. Dialog records each call as "first|second". The tests cover slot
 * choice, trimming, a short answer, a refused login, an overlapping request and no reachable slot.
 */
#include "client/messaging/FrmSendGetBPayDetails.h"

#include "accountpeer.h"

using namespace accounttest;
using testpeers::smsservice::AnswerRule;
namespace ui = platform::ui;

namespace {

struct Dialog : messaging::PaymentDetailsHost {
    void BPayDetails(const QString& b, const QString& r) override {
        shown << b + QLatin1Char('|') + r;
    }
    QStringList shown;
};

class PaymentReference : public AccountRequestTest {
protected:
    PaymentReference() { hosts.paymentDetails = &dialog; }
    void ask() {
        // The arguments are the ones the window takes for a plain request 58: an empty text, the
        // code, a false flag, then 1 and 0.
        requestWindow<FrmSendGetBPayDetails>()->AAASend(QString(), 58, false, 1, 0);
        ASSERT_TRUE(waitUnloaded<FrmSendGetBPayDetails>());
    }
    Dialog dialog;
};

// Slot 1's host "x" is unusable, so the header-only request of 37 characters goes to slot 2. The
// reference reaches the dialog with its spaces trimmed.
TEST_F(PaymentReference, HeaderAloneGoesToTheFirstUsableSlotAndTheDetailsReachTheDialog) {
    openSlots(2);
    servers[1].Host = QStringLiteral("x");
    peer.setPaymentReference(QStringLiteral("654321"), QStringLiteral("  REF 0042  "));
    ask();
    const auto requests = requestsOf(58);
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].slot, 2);
    EXPECT_TRUE(requests[0].secondPort);
    EXPECT_EQ(requests[0].text, MSMS::RequestHeader(58, account));
    EXPECT_EQ(requests[0].text.size(), 37);
    EXPECT_EQ(dialog.shown, QStringList{QStringLiteral("654321|REF 0042")});
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(PaymentReference, AnswerOfThirteenCharactersHasAnEmptyReference) {
    openSlots(1);
    // "58 123456    " is 13 characters, so the first field is read and the reference comes out
    // empty.
    peer.addRule(AnswerRule{.code = 58, .text = QStringLiteral("58 123456    ")});
    ask();
    EXPECT_EQ(dialog.shown, QStringList{QStringLiteral("123456|")});
}

TEST_F(PaymentReference, AnotherCodeHandsNothingOver) {
    openSlots(1);
    // A wrong password makes the answer some other code, and nothing reaches the dialog.
    account.Password = QStringLiteral("wrong");
    ask();
    EXPECT_TRUE(dialog.shown.isEmpty());
}

TEST_F(PaymentReference, ASecondRequestWhileTheFirstIsUnansweredGetsTheDetails) {
    // The card dialog opened again while its earlier request still waits for its answer.
    openSlots(1);
    peer.setPaymentReference(QStringLiteral("654321"), QStringLiteral("REF 7"));
    // The first request 58 gets no answer, and the second call goes to the same window instance.
    peer.addRule(AnswerRule{.code = 58, .uses = 1, .silent = true});
    auto* w = requestWindow<FrmSendGetBPayDetails>();
    w->AAASend(QString(), 58, false, 1, 0);
    ASSERT_TRUE(platform::waitUntil([&] { return requestsOf(58).size() == 1; }, 10000));
    ASSERT_EQ(ui::Forms::instance<FrmSendGetBPayDetails>(), w);
    w->AAASend(QString(), 58, false, 1, 0);
    ASSERT_TRUE(waitUnloaded<FrmSendGetBPayDetails>());
    // The dialog is filled once, from the second request's answer, and each of the two requests
    // reports a connection.
    EXPECT_EQ(dialog.shown, QStringList{QStringLiteral("654321|REF 7")});
    EXPECT_EQ(requestsOf(58).size(), 2);
    EXPECT_EQ(window.connectionStatus, (std::vector<bool>{true, true}));
}

TEST_F(PaymentReference, NoReachableSlotSetsNotLoggedInSilently) {
    openSlots(2);
    // With both slots refusing, the window only marks the main window not connected and shows no
    // box.
    peer.setRefusing(1, true);
    peer.setRefusing(2, true);
    ask();
    EXPECT_TRUE(dialog.shown.isEmpty());
    EXPECT_EQ(window.connectionStatus, std::vector<bool>{false});
    EXPECT_TRUE(boxes.shown().empty());
}

}  // namespace
