/*
 * Drives FrmCurrentBalance's balance request (code 10) against a peer service. Each test opens
 * server slots and sets the peer's balance or answer rules. It then calls AAACurrentBalance with
 * the window shown or hidden. Afterwards it checks the boxes, the balances and connection states
 * reported to the main window, and the request lines the peer received. A separate table test
 * traces ReadBalance and BalanceText from answer text to shown amount.
 */
#include "client/messaging/FrmCurrentBalance.h"

#include "accountpeer.h"

using namespace accounttest;
using testpeers::smsservice::AnswerRule;
namespace ui = platform::ui;

namespace {

class Balance : public AccountRequestTest {
protected:
    // Waiting for the window to unload makes each call one whole conversation before the test
    // inspects its results.
    void ask(bool show) {
        requestWindow<FrmCurrentBalance>()->AAACurrentBalance(show);
        ASSERT_TRUE(waitUnloaded<FrmCurrentBalance>());
    }
};

TEST_F(Balance, ShownRequestTellsTheAmountInABoxAndTheStatusBar) {
    openSlots(1);
    peer.setBalance(requesttest::Account, QStringLiteral("25.5"));
    ask(true);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].prompt, QStringLiteral("Available Credit $25.50"));
    EXPECT_EQ(boxes.shown()[0].flags, ui::Information);
    EXPECT_EQ(window.balances, QStringList{QStringLiteral("$25.50")});
    EXPECT_EQ(window.connectionStatus, std::vector<bool>{true});
    const auto requests = requestsOf(10);
    ASSERT_EQ(requests.size(), 1);
    // The balance request went to the slot's second port, not its first.
    EXPECT_TRUE(requests[0].secondPort);
    // Request 10 carries the account, sub-account and password, no sub-account password.
    const auto line = testpeers::smsservice::parseRequestLine(requests[0].text);
    EXPECT_EQ(line.header.account, requesttest::Account);
    EXPECT_EQ(line.header.subAccount, requesttest::SubAccount);
    EXPECT_EQ(line.header.password, QStringLiteral("secret"));
    // The header's sub-account password column stays empty for request 10.
    EXPECT_TRUE(line.header.subPassword.isEmpty());
    EXPECT_TRUE(fileText(QStringLiteral("Client Send Log.TXT"))
                    .contains(QStringLiteral("FrmCurrentBalance UnLoad")));
}

TEST_F(Balance, AnAmountBeyondTheCurrencyEndsTheRequestWithABox) {
    openSlots(1);
    // Twenty nines lie beyond what the currency amount holds, so the shown request ends with an
    // "Overflow" box and reports no balance.
    peer.setBalance(requesttest::Account, QStringLiteral("99999999999999999999"));
    ask(true);
    EXPECT_EQ(boxes.prompts(), QStringList{QStringLiteral("Overflow")});
    EXPECT_TRUE(window.balances.isEmpty());
    // The next request is a conversation of its own and gets its answer.
    peer.setBalance(requesttest::Account, QStringLiteral("3"));
    boxes.clear();
    // The hidden check that follows still gets "$3.00", which shows the overflow left nothing
    // behind for the next request.
    ask(false);
    EXPECT_EQ(window.balances, QStringList{QStringLiteral("$3.00")});
    EXPECT_EQ(requestsOf(10).size(), 2);
}

TEST_F(Balance, BackgroundCheckOfAnAmountThatIsNoNumberShowsNoCreditWithoutABox) {
    openSlots(1);
    // "$12.00" does not read as a number, so the hidden check reports "$0.00" and shows no box.
    peer.addRule(AnswerRule{.code = 10, .text = QStringLiteral("10 Ok Balance: $12.00")});
    ask(false);
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_EQ(window.balances, QStringList{QStringLiteral("$0.00")});
}

TEST_F(Balance, RefusedFirstSlotMovesToTheSecondOnItsSecondPort) {
    openSlots(2);
    // Slot 1 refuses connections, so the single request reaches slot 2.
    peer.setRefusing(1, true);
    peer.setBalance(requesttest::Account, QStringLiteral("3"));
    ask(false);
    const auto requests = requestsOf(10);
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].slot, 2);
    EXPECT_EQ(window.balances, QStringList{QStringLiteral("$3.00")});
}

TEST_F(Balance, NoReachableSlotWhenHiddenSetsNotLoggedIn) {
    openSlots(1);
    peer.setRefusing(1, true);
    // When hidden, a failure to connect shows no box and reports only a false connection status.
    ask(false);
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_EQ(window.connectionStatus, std::vector<bool>{false});
    EXPECT_TRUE(window.balances.isEmpty());
}

TEST_F(Balance, AnswerWithAnotherCodeReportsAndCloses) {
    openSlots(1);
    // An answer coded 11 to request 10 ends the request with "Communication Error".
    peer.addRule(AnswerRule{.code = 10, .text = QStringLiteral("11 Ok 5")});
    ask(true);
    EXPECT_EQ(boxes.prompts(), QStringList{QStringLiteral("Communication Error")});
    EXPECT_TRUE(window.balances.isEmpty());
}

TEST_F(Balance, ARequestReachingAWindowLeftByAnUnexpectedLoginAnswerGetsItsBalance) {
    openSlots(1);
    peer.setBalance(requesttest::Account, QStringLiteral("25.5"));
    // Only the first login answer is replaced, with code 05. The window stays loaded, and the
    // second call completes normally.
    peer.addRule(AnswerRule{.code = 2, .uses = 1, .text = QStringLiteral("05 Ok")});
    auto* w = requestWindow<FrmCurrentBalance>();
    w->AAACurrentBalance(false);
    // The window stays after that answer, waiting; the next background check reaches it.
    ASSERT_TRUE(platform::waitUntil(
        [&] { return w->windowTitle() == QStringLiteral("Authenticate Response received."); },
        10000));
    ASSERT_EQ(ui::Forms::instance<FrmCurrentBalance>(), w);
    w->AAACurrentBalance(false);
    ASSERT_TRUE(platform::waitUntil([&] { return !window.balances.isEmpty(); }, 5000));
    EXPECT_EQ(window.balances, QStringList{QStringLiteral("$25.50")});
    ASSERT_TRUE(waitUnloaded<FrmCurrentBalance>());
}

TEST(BalanceText, TwoDecimalsDollarSignAndMinusInFront) {
    struct Case {
        const char* answer;
        const char* shown;
    };
    // Traced cases: "-1.5" puts the minus before the dollar sign, "1,000" reads only up to the
    // comma, giving $1.00, "7.005" after two blanks rounds to $7.01, and a missing amount shows
    // $0.00.
    for (const Case c :
         {Case{"10 Ok Balance: 25.5", "$25.50"}, Case{"10 Ok Balance: 0", "$0.00"},
          Case{"10 Ok Balance: -1.5", "-$1.50"}, Case{"10 Ok Balance: 1234567.891", "$1234567.89"},
          Case{"10 Ok Balance: 1,000", "$1.00"}, Case{"10 Ok Balance: ", "$0.00"},
          Case{"10 Ok", "$0.00"}, Case{"10 Ok Balance:  7.005", "$7.01"}}) {
        EXPECT_EQ(FrmCurrentBalance::BalanceText(
                      FrmCurrentBalance::ReadBalance(QString::fromLatin1(c.answer))),
                  QString::fromLatin1(c.shown))
            << c.answer;
    }
}

}  // namespace
