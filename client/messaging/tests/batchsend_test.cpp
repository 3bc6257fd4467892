// The batch send as the unattended senders run it: no window, its own context, and the window,
// when there is one, only showing it.
#include "client/messaging/batchsend.h"

#include <optional>

#include "client/messaging/FrmSendMessageArray.h"
#include "client/messaging/outbox.h"
#include "requestpeer.h"

using namespace requesttest;
using testpeers::smsservice::AnswerRule;
namespace ui = platform::ui;

namespace {

class UnattendedBatch : public PeerTest {
protected:
    UnattendedBatch() {
        // The program's own tables point nowhere: whatever reaches the peer went by the context.
        for (int s = 1; s <= MSMS::ServerTableSlots::Count; ++s)
            MSMS::ServerTable()[s] = {QStringLiteral("0.0.0.0"), 0};
        MSMS::CurrentAccount() = MSMS::CurrentAccountValues();
        context.clock = [this] { return now; };
    }

    // Records of `count` messages, ids from `firstId`, each with its line.
    static std::vector<MSMS::MessageRecord> records(int count, int firstId) {
        return BatchRecords(count, firstId);
    }
    bool waitIdle(int ms = 15000) {
        return platform::waitUntil([] { return !MSMS::BatchSends().busy(); }, ms);
    }
    QStringList logged() {
        return rows(
            QStringLiteral("SentSMSMessage"),
            {QStringLiteral("MsgID"), QStringLiteral("DateSent"), QStringLiteral("SenderAcNo")},
            QStringLiteral("SentItemRecordNo"));
    }

    QDateTime now{QDate(2031, 7, 4), QTime(10, 15, 42)};
};

TEST_F(UnattendedBatch, AHiddenBatchIsSentAndLoggedWithNoWindow) {
    openSlots(1);
    bool windowSeen = false;
    QObject watcher;
    QObject::connect(&MSMS::BatchSends(), &MSMS::ConversationQueue::started, &watcher, [&] {
        windowSeen = windowSeen || ui::Forms::isLoaded<FrmSendMessageArray>();
    });
    MSMS::SendBatch(records(3, 701), MSMS::BatchOptions{3, true, false, true}, context);
    ASSERT_TRUE(waitIdle());
    EXPECT_FALSE(windowSeen);
    EXPECT_FALSE(ui::Forms::isLoaded<FrmSendMessageArray>());
    EXPECT_TRUE(boxes.shown().empty());
    // Each row at the minute of the context's clock, under the records' own account.
    const QString row = QStringLiteral("%1|2031-07-04 10:15:00|%2");
    EXPECT_EQ(logged(), (QStringList{row.arg(701).arg(Account), row.arg(702).arg(Account),
                                     row.arg(703).arg(Account)}));
    EXPECT_EQ(MSMS::GetAppSetting(QStringLiteral("ServerUsed"), QStringLiteral("1")),
              QStringLiteral("04/07/2031"));
    // The login went with the context's account and sub-account password.
    const QStringList logins = peer.requestTexts(2);
    ASSERT_EQ(logins.size(), 1);
    EXPECT_EQ(logins[0].mid(27, 10), QStringLiteral("subpw     "));
}

// What a hidden batch still has to say reaches the user with nobody listening: the refusal box
// and, for a batch not from the main window, the messages left unsent.
TEST_F(UnattendedBatch, AHiddenBatchStillTellsWhatMustBeTold) {
    struct Case {
        const char* name;
        std::optional<AnswerRule> rule;
        QStringList prompts;
        int logged;
    };
    const std::vector<Case> cases{
        {"refused second line",
         AnswerRule{.code = 1, .skip = 1, .uses = 1, .text = QStringLiteral("01 Bad number")},
         {"1 Sent IMPORTANT : Bad number"},
         1},
        {"every line taken", std::nullopt, {}, 3},
    };
    openSlots(1);
    int id = 801;
    int total = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui::MsgBoxScript script;
        peer.clearFaults();
        if (c.rule) peer.addRule(*c.rule);
        MSMS::SendBatch(records(3, id), MSMS::BatchOptions{3, true, false, true}, context);
        ASSERT_TRUE(waitIdle());
        EXPECT_EQ(script.prompts(), c.prompts);
        total += c.logged;
        EXPECT_EQ(logged().size(), total);
        id += 3;
    }
}

TEST_F(UnattendedBatch, BatchesHandedOverTogetherGoOneAfterTheOtherInTheirOrder) {
    openSlots(1);
    peer.addRule(AnswerRule{.code = 1, .delayMs = 20});
    MSMS::SendBatch(records(2, 901), MSMS::BatchOptions{}, context);
    MSMS::SendBatch(records(2, 911), MSMS::BatchOptions{}, context);
    MSMS::SendBatch(records(1, 921), MSMS::BatchOptions{}, context);
    EXPECT_EQ(MSMS::BatchSends().waiting(), 2u);
    ASSERT_TRUE(waitIdle());
    QList<int> ids;
    for (const QString& t : peer.requestTexts(1))
        ids << testpeers::smsservice::parseRequestLine(t).msgId;
    EXPECT_EQ(ids, (QList<int>{901, 902, 911, 912, 921}));
    EXPECT_EQ(peer.requestTexts(2).size(), 3);  // each batch logs in on its own connection
    EXPECT_EQ(logged().size(), 5);
}

// A shown batch of many messages: the window follows it without repainting for each message,
// and the last value of the work shows once the service keeps it waiting.
TEST_F(UnattendedBatch, TheWindowShowsTheLatestCaptionWithoutOneRepaintPerMessage) {
    constexpr int count = 200;
    openSlots(1);
    peer.addRule(AnswerRule{.code = 1, .skip = count - 1, .uses = 1, .delayMs = 1500});
    auto* w = ui::Forms::instance<FrmSendMessageArray>();
    w->UseContext(context);
    int changesWhileSending = 0;
    QObject::connect(w, &QWidget::windowTitleChanged, w, [&] {
        if (w->batch() && w->batch()->state() == MSMS::ConversationState::Working)
            ++changesWhileSending;
    });
    MSMS::SendMessages(records(count, 1001), MSMS::BatchOptions{3, true, true, true}, context,
                       MSMS::OnRefusedLine::SendNothing);
    ASSERT_TRUE(platform::waitUntil(
        [&] { return w->windowTitle() == QStringLiteral("Sending message %1").arg(count); },
        10000));
    EXPECT_LT(changesWhileSending, count);
    ASSERT_TRUE(waitUnloaded<FrmSendMessageArray>());
    EXPECT_EQ(boxes.prompts(), QStringList{"SMS Send completed. All messages sent."});
    EXPECT_EQ(logged().size(), count);
}

}  // namespace
