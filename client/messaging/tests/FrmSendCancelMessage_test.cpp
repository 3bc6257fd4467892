/*
 * Tests the cancel-message window against a peer that plays the SMS service. Each fixture test
 * opens a slot, gives the peer an answer rule for request code 21, adds a sent-items row, drives
 * the window with a built cancel line and waits for it to unload. It then checks the row's status,
 * the boxes shown, the main-window calls and the requests the peer received. A standalone test
 * pins the cancelled-status text under a fixed locale.
 */
#include "client/messaging/FrmSendCancelMessage.h"

#include <QLocale>

#include "accountpeer.h"
#include "client/records/clsSentItem.h"

using namespace accounttest;
using testpeers::smsservice::AnswerRule;
namespace ui = platform::ui;

namespace {

class CancelRequest : public AccountRequestTest {
protected:
    // Loads the sent-items row by its key and returns its status text; the expectation flags a key
    // that no longer loads rather than ending the test.
    static QString status(qint32 key) {
        clsSentItem item;
        EXPECT_TRUE(item.LoadEntry(key, 0));
        return item.Status();
    }
    // Builds the cancel request line for the shared test account through the same request builder
    // the client uses, so the window gets a line in the real layout.
    static QString lineOf(qint32 msgId) {
        MSMS::MessageRecord r;
        r.MsgType = 3;
        r.AcNo = requesttest::Account;
        r.SubAcNo = requesttest::SubAccount;
        r.Password = QStringLiteral("secret");
        r.MsgID = msgId;
        r.ProgramCode = MSMS::ProgramCode;
        QString line;
        EXPECT_TRUE(MSMS::BuildRequestRecord(21, r, line));
        return line;
    }
    // A key of 0 leaves the window to find the row by message id, while a non-zero key names the
    // row outright.
    void cancel(qint32 msgId, qint32 key) {
        requestWindow<FrmSendCancelMessage>()->AAASendCancelMessage(false, lineOf(msgId), msgId,
                                                                    key);
        ASSERT_TRUE(waitUnloaded<FrmSendCancelMessage>());
    }
};

// The answer's leading "21 " code is dropped from the box, and the row's update time must fall no
// earlier than a minute before the send.
TEST_F(CancelRequest, OkMarksTheRowCancelledAndShowsTheAnswer) {
    openSlots(1);
    peer.addRule(AnswerRule{.code = 21, .text = QStringLiteral("21 Ok Message 900 cancelled")});
    const qint32 key = sentRow(900);
    const QDateTime before = QDateTime::currentDateTime().addSecs(-60);
    cancel(900, 0);
    EXPECT_TRUE(status(key).startsWith(QStringLiteral("Send Cancelled ")));
    clsSentItem item;
    item.LoadEntry(key, 0);
    EXPECT_GE(item.StatusUpdateDate(), before);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].prompt, QStringLiteral("Ok Message 900 cancelled"));
    EXPECT_EQ(boxes.shown()[0].flags, ui::Exclamation);
    EXPECT_EQ(window.sentGridLoads, 1);
    // One connection report, marked connected, and the request went out on the second port.
    EXPECT_EQ(window.connectionStatus, std::vector<bool>{true});
    EXPECT_TRUE(messaging::ServiceContacted());
    ASSERT_EQ(requestsOf(21).size(), 1);
    EXPECT_TRUE(requestsOf(21)[0].secondPort);
}

// Only the exact "Ok" spelling confirms: "OK" leaves the row unchanged and the service
// uncontacted, though the answer text is still shown.
TEST_F(CancelRequest, CapitalOKIsNoConfirmation) {
    openSlots(1);
    peer.addRule(AnswerRule{.code = 21, .text = QStringLiteral("21 OK Message cancelled")});
    const qint32 key = sentRow(901);
    cancel(901, 0);
    EXPECT_EQ(status(key), QStringLiteral("Not checked"));
    EXPECT_EQ(boxes.prompts(), QStringList{QStringLiteral("OK Message cancelled")});
    EXPECT_FALSE(messaging::ServiceContacted());
}

// Two rows share message id 902, and the second row's key confines the update to that row.
TEST_F(CancelRequest, RowKeyGivenPicksThatRowAmongRowsOfTheSameMessageId) {
    openSlots(1);
    peer.addRule(AnswerRule{.code = 21, .text = QStringLiteral("21 Ok")});
    const qint32 first = sentRow(902);
    const qint32 second = sentRow(902);
    cancel(902, second);
    EXPECT_EQ(status(first), QStringLiteral("Not checked"));
    EXPECT_TRUE(status(second).startsWith(QStringLiteral("Send Cancelled ")));
}

// The first rule is used once and delayed 400 ms, and the second skips one request so it answers
// only the later cancel.
TEST_F(CancelRequest, ASecondCancelWhileTheFirstIsAwaitedFollowsIt) {
    openSlots(1);
    // The first answer is slow, so the second cancel arrives while it is awaited.
    peer.addRule(
        AnswerRule{.code = 21, .uses = 1, .text = QStringLiteral("21 Ok first"), .delayMs = 400});
    peer.addRule(AnswerRule{.code = 21, .skip = 1, .text = QStringLiteral("21 Ok second")});
    const qint32 first = sentRow(910);
    const qint32 second = sentRow(911);
    requestWindow<FrmSendCancelMessage>()->AAASendCancelMessage(false, lineOf(910), 910, 0);
    // Waiting for the first request to reach the peer ensures the second call lands while the
    // first answer is still outstanding.
    ASSERT_TRUE(platform::waitUntil([&] { return requestsOf(21).size() == 1; }, 10000));
    requestWindow<FrmSendCancelMessage>()->AAASendCancelMessage(false, lineOf(911), 911, 0);
    // Both answers must be shown, in order, before the window unloads, and the sent grid is
    // reloaded once per cancel.
    ASSERT_TRUE(platform::waitUntil([&] { return boxes.shown().size() == 2; }, 15000));
    ASSERT_TRUE(waitUnloaded<FrmSendCancelMessage>());
    EXPECT_EQ(boxes.prompts(),
              (QStringList{QStringLiteral("Ok first"), QStringLiteral("Ok second")}));
    EXPECT_TRUE(status(first).startsWith(QStringLiteral("Send Cancelled ")));
    EXPECT_TRUE(status(second).startsWith(QStringLiteral("Send Cancelled ")));
    EXPECT_EQ(window.sentGridLoads, 2);
}

// The Australian English locale fixes the month name and the AM/PM marker. 14:07 becomes "02:07
// PM", and the day stays unpadded as "5".
TEST(CancelledStatus, DayMonthNameYearAndTwelveHourClock) {
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::Australia));
    EXPECT_EQ(FrmSendCancelMessage::CancelledStatus(QDateTime(QDate(2024, 3, 5), QTime(14, 7))),
              QStringLiteral("Send Cancelled 5/Mar/2024 02:07 PM"));
    EXPECT_EQ(FrmSendCancelMessage::CancelledStatus(QDateTime(QDate(2024, 3, 5), QTime(9, 5))),
              QStringLiteral("Send Cancelled 5/Mar/2024 09:05 AM"));
    // Restores the saved default locale so later tests see the same locale as before.
    QLocale::setDefault(saved);
}

}  // namespace
