/*
 * Sends code-31 status requests through FrmSendStatusRequest and checks what reaches the
 * sent-items rows. ask() builds each window itself rather than through requestWindow, so several
 * requests run at once, and keeps a guarded pointer to each; allDone() waits up to 15 seconds for
 * all of them to unload, and status() reloads a row to read what was stored.
 */
#include "client/messaging/FrmSendStatusRequest.h"

#include "accountpeer.h"
#include "client/records/clsSentItem.h"
#include "platform/net/winsock.h"

using namespace accounttest;
using testpeers::smsservice::AnswerRule;
namespace ui = platform::ui;

namespace {

class StatusRequest : public AccountRequestTest {
protected:
    static QString line(qint32 msgId) { return requesttest::MessageRequestLine(31, msgId); }
    static QString status(qint32 key) {
        clsSentItem item;
        EXPECT_TRUE(item.LoadEntry(key, 0));
        return item.Status();
    }
    FrmSendStatusRequest* ask(qint32 key, qint32 msgId) {
        auto* w = new FrmSendStatusRequest();
        w->UseContext(context);
        windows << w;
        w->AAASendStatusRequest(false, line(msgId), key, 0, QStringLiteral("0412 Name"));
        return w;
    }
    bool allDone() {
        return platform::waitUntil(
            [&] {
                // A window already deleted reads as null through QPointer and counts as done.
                for (const auto& w : windows)
                    if (w && !w->isUnloaded()) return false;
                return true;
            },
            15000);
    }
    QList<QPointer<FrmSendStatusRequest>> windows;
};

TEST_F(StatusRequest, ThreeRequestsSideBySideEachUpdateTheirOwnRow) {
    openSlots(1);
    const qint32 keys[] = {sentRow(501), sentRow(502), sentRow(503)};
    peer.setStatus(501, QStringLiteral("Delivered"));
    peer.setStatus(502, QStringLiteral("Pending"));
    peer.setStatus(503, QStringLiteral("Failed"));
    for (int i = 0; i < 3; ++i) ask(keys[i], 501 + i);
    // All three windows are loaded together and each logs in on its own, giving three logins and
    // three sent-grid reloads.
    EXPECT_EQ(ui::Forms::loaded().size(), 3u);
    ASSERT_TRUE(allDone());
    // Column 6 on: the blank after "OK" stays in front.
    EXPECT_EQ(status(keys[0]), QStringLiteral(" Delivered"));
    EXPECT_EQ(status(keys[1]), QStringLiteral(" Pending"));
    EXPECT_EQ(status(keys[2]), QStringLiteral(" Failed"));
    EXPECT_EQ(requestsOf(31).size(), 3);
    for (const auto& r : requestsOf(31)) EXPECT_TRUE(r.secondPort);
    EXPECT_EQ(loginSlots().size(), 3);
    EXPECT_EQ(window.sentGridLoads, 3);
    EXPECT_TRUE(messaging::ServiceContacted());
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(StatusRequest, StatusTextIsTheAnswerFromColumnSixWithoutTheLabel) {
    struct Case {
        const char* answer;
        const char* stored;
    };
    // StatusText takes the answer from its sixth character on and removes each exact "STATUS
    // reported as :": the second case leaves " " + " Sent " + "x", a bare "31 OK" leaves nothing,
    // and the lower-case label is kept.
    for (const Case c :
         {Case{"31 OK STATUS reported as :Delivered", " Delivered"},
          Case{"31 ok STATUS reported as : Sent STATUS reported as :x", "  Sent x"},
          Case{"31 OK", ""}, Case{"31 OK status reported as :y", " status reported as :y"}}) {
        EXPECT_EQ(FrmSendStatusRequest::StatusText(QString::fromLatin1(c.answer)),
                  QString::fromLatin1(c.stored))
            << c.answer;
    }
}

TEST_F(StatusRequest, AnswerCaseAndCodeDecideWhetherTheRowChanges) {
    struct Case {
        const char* answer;
        bool stored;
    };
    openSlots(1);
    // The "OK" matches in any case and the answer's own code is not checked against 31; an Error
    // answer leaves the row at "Not checked".
    for (const Case c : {Case{"31 oK Delivered", true}, Case{"07 OK Delivered", true},
                         Case{"31 Error Message not found", false}}) {
        // Each case saves a fresh row and clears the previous case's answer rule.
        const qint32 key = sentRow(600);
        peer.clearFaults();
        peer.addRule(AnswerRule{.code = 31, .text = QString::fromLatin1(c.answer)});
        ask(key, 600);
        ASSERT_TRUE(allDone());
        EXPECT_EQ(status(key),
                  c.stored ? QStringLiteral(" Delivered") : QStringLiteral("Not checked"))
            << c.answer;
    }
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(StatusRequest, UnusableFirstSlotIsPassedOver) {
    openSlots(3);
    // Slot 1's host has three parts, so it is passed over without a box and only slot 2 logs in.
    servers[1].Host = QStringLiteral("1.2.3");
    ask(sentRow(700), 700);
    ASSERT_TRUE(allDone());
    EXPECT_EQ(loginSlots(), QList<int>{2});
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(StatusRequest, RejectedLoginTellsTheUserAndLeavesTheRow) {
    openSlots(1);
    account.Password = QStringLiteral("wrong");
    const qint32 key = sentRow(800);
    ask(key, 800);
    ASSERT_TRUE(allDone());
    EXPECT_EQ(boxes.prompts(),
              QStringList{QStringLiteral("Connection established BUT User credentials rejected.\r\n"
                                         "Response was :- 02 Error Invalid account or password")});
    EXPECT_EQ(window.connectionStatus, std::vector<bool>{false});
    EXPECT_EQ(status(key), QStringLiteral("Not checked"));
    EXPECT_FALSE(messaging::ServiceContacted());
}

TEST_F(StatusRequest, TimeOutsTellTheFirstTwoSlotsAndTheLastOneEndsTheRequest) {
    openSlots(3);
    // No slot answers within the 300 ms connect limit: slots 1 and 2 each show the 10060 box and
    // move on, while slot 3 ends the request with no box and the row unchanged.
    limits.connectMs = 300;
    for (int s = 1; s <= 3; ++s) peer.setUnresponsive(s, true);
    const qint32 key = sentRow(900);
    ask(key, 900);
    ASSERT_TRUE(allDone());
    const QString timedOut =
        QStringLiteral("Error No. 10060\r\n") + platform::net::wsa::errorText(10060);
    EXPECT_EQ(boxes.prompts(), (QStringList{timedOut, timedOut}));
    EXPECT_EQ(status(key), QStringLiteral("Not checked"));
}

}  // namespace
