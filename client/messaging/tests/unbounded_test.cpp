// Answers without bounds: one that goes on a byte at a time ends at the request's limit from
// the moment it went, one longer than its layout gives ends at once; neither is used.
#include <QElapsedTimer>

#include "accountpeer.h"
#include "client/messaging/clientlogs.h"
#include "client/messaging/FrmCurrentBalance.h"
#include "client/messaging/FrmRepliesGet.h"

using namespace accounttest;
using testpeers::smsservice::AnswerRule;

namespace {

// How long a dripping answer would go on: far beyond the request's limit, so that a read that
// waited for its end is told from one that stopped at the limit however slow the machine.
constexpr int kDripsForMs = 60000;

class Unbounded : public AccountRequestTest {
protected:
    Unbounded() { limits.answerMs = 2000; }
    // The answer in pieces: `head` at once, then each further character `gapMs` later.
    static AnswerRule dripping(int code, const QString& head, int more, int gapMs) {
        AnswerRule r{.code = code, .text = head + QString(more, u'2')};
        for (int i = 0; i < more; ++i) r.pieces.append({static_cast<int>(head.size()) + i, gapMs});
        return r;
    }
};

TEST_F(Unbounded, ABalanceThatNeverEndsOrRunsPastItsLayoutIsNotShown) {
    struct Case {
        const char* name;
        AnswerRule rule;
        const char* told;
    };
    const QString head = QStringLiteral("10 Ok          2");
    const std::vector<Case> cases{
        {"a byte every 300 ms", dripping(10, head, kDripsForMs / 300, 300),
         "was still sending its answer 5.5 seconds after the request"},
        {"a byte every 1.5 s", dripping(10, head, kDripsForMs / 1500, 1500),
         "was still sending its answer 5.5 seconds after the request"},
        {"100,000 characters at once", AnswerRule{.code = 10, .text = head + QString(100000, u'2')},
         "answered with more than 255 characters"},
    };
    openSlots(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        peer.clearFaults();
        peer.addRule(c.rule);
        boxes.clear();
        window.balances.clear();
        QElapsedTimer clock;
        clock.start();
        requestWindow<FrmCurrentBalance>()->AAACurrentBalance(true);
        ASSERT_TRUE(waitUnloaded<FrmCurrentBalance>(kDripsForMs));
        EXPECT_LT(clock.elapsed(), kDripsForMs);
        const QString said = boxes.prompts().join(QStringLiteral("\n"));
        EXPECT_TRUE(said.contains(QStringLiteral("Server 1 (127.0.0.1:%1) ").arg(peer.port(1) + 1) +
                                  QLatin1String(c.told)))
            << said.toStdString();
        EXPECT_TRUE(said.contains(QStringLiteral("10 Ok          22"))) << said.toStdString();
        EXPECT_FALSE(said.contains(QStringLiteral("Overflow")));
        EXPECT_TRUE(window.balances.isEmpty());
    }
}

TEST_F(Unbounded, AReplyLongerThanTheServiceCanCarryIsNotStored) {
    openSlots(1);
    peer.queueReply(requesttest::Account, requesttest::SubAccount,
                    testpeers::smsservice::Reply{QStringLiteral("0412000001"), QStringLiteral("Ann"), 0,
                                                 QDateTime(QDate(2024, 3, 5), QTime(14, 7)),
                                                 QString(1000000, u'x'), {}});
    requestWindow<FrmRepliesGet>()->AAAGetMyReplies(false, 0, 1);
    ASSERT_TRUE(waitUnloaded<FrmRepliesGet>());
    EXPECT_TRUE(rows(QStringLiteral("SMSReply"), {QStringLiteral("MessageReply")},
                     QStringLiteral("ReplyID"))
                    .isEmpty());
    EXPECT_TRUE(fileText(MSMS::SendErrorLogFile)
                    .contains(QStringLiteral("answered with more than 2000 characters")));
}

}  // namespace
