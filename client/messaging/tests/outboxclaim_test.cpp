// The claim of a kept run while its batch goes: the owner bumps the run's counter (a synced write)
// once a second at most, and only reads its claim between those, yet a claim another copy took
// stops the batch before its next message, whenever in that second it was taken.
#include <QSet>
#include <utility>
#include <vector>

#include "client/messaging/outboxrun.h"
#include "client/records/keptoutbox.h"
#include "platform/testsupport/noticestold.h"
#include "requestpeer.h"

using namespace requesttest;
using records::KeptOutbox;

namespace {

class OutboxClaim : public PeerTest {
protected:
    OutboxClaim() {
        openSlots(1);
        // The claim's clock moves only when a case says a second passed.
        KeptOutbox::SetClaimClock([this] { return claimMs; });
        QObject::connect(&peer, &testpeers::smsservice::SmsServicePeer::requestReceived, &peer,
                         [this](const testpeers::smsservice::Request& r) {
                             if (!r.text.startsWith(QLatin1String("01"))) return;
                             ++linesIn;
                             if (onLine) onLine(linesIn);
                         });
    }
    ~OutboxClaim() override { KeptOutbox::SetClaimClock({}); }

    // The key of the batch's run, and its counter; an empty key while there is none.
    static std::pair<QString, qint64> run() {
        platform::db::Connection cn;
        cn.open(QStringLiteral("SMSLog.MDB"));
        if (!cn.tableExists(QStringLiteral("OutboxRun"))) return {};
        auto rs =
            cn.query(QStringLiteral("SELECT RunKey, Beats, (SELECT COUNT(*) FROM OutboxRun) "
                                    "AS Runs FROM OutboxRun"));
        if (rs.eof()) return {};
        EXPECT_EQ(rs.number(QStringLiteral("Runs")), 1);
        return {rs.text(QStringLiteral("RunKey")), rs.number(QStringLiteral("Beats"))};
    }
    // Waits until this copy has no run and no batch under way.
    bool settled(const QString& key) {
        return platform::waitUntil(
            [&] { return !MSMS::OutboxRun::Running(key) && !MSMS::BatchSends().busy(); }, 30000);
    }

    qint64 claimMs = 0;
    int linesIn = 0;  // message lines that reached the service
    std::function<void(int line)> onLine;
};

struct BeatCase {
    const char* name;
    int lines;
    std::vector<int> secondPassesAt;  // a second passes as these lines reach the service
    qint64 beats;                     // the run's counter at its end
};
void PrintTo(const BeatCase& c, std::ostream* os) { *os << c.name; }

class ClaimBeats : public OutboxClaim, public ::testing::WithParamInterface<BeatCase> {};

// The run bumps its counter when it takes up its messages, and then once each second it sends in,
// before the next message: never once a message.
TEST_P(ClaimBeats, TheCounterMovesOnOnceASecondNotOnceAMessage) {
    const BeatCase& c = GetParam();
    const QSet<int> passes(c.secondPassesAt.begin(), c.secondPassesAt.end());
    onLine = [&](int line) {
        if (passes.contains(line)) claimMs += 1000;
    };
    sendBatch(BatchRecords(c.lines, 101), false);
    ASSERT_TRUE(platform::waitUntil(
        [&] {
            return KeptOutbox::Unfinished(MSMS::BatchRunKind).isEmpty() &&
                   !MSMS::BatchSends().busy();
        },
        30000));
    EXPECT_EQ(peer.messages().size(), c.lines);
    EXPECT_EQ(run().second, c.beats);
}

INSTANTIATE_TEST_SUITE_P(
    Batches, ClaimBeats,
    ::testing::Values(BeatCase{"AClockThatStandsStill", 40, {}, 1},
                      BeatCase{"ASecondAtLines10And20And30", 40, {10, 20, 30}, 4},
                      BeatCase{"ASecondAtEveryLine", 12, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 12}),
    [](const auto& info) { return std::string(info.param.name); });

struct TakeOverCase {
    const char* name;
    int takenAt;             // the line on its way when the other copy takes the run
    bool secondPassedFirst;  // the owner's next look is a bump, not a read
    bool shown = false;      // her own batch, its window up
};
void PrintTo(const TakeOverCase& c, std::ostream* os) { *os << c.name; }

class TakenOver : public OutboxClaim, public ::testing::WithParamInterface<TakeOverCase> {};

// Another PC's copy takes the run over (as it does once the counter stood still long enough by
// its clock) while a message is on its way: that message is the last this copy sends, the rest
// are left to the other copy, to send, and the claim is its. Her own batch's window tells her so,
// never that the service could not be reached (as it did: she would send them again).
TEST_P(TakenOver, TheLineInFlightIsTheLastThisCopySends) {
    const TakeOverCase& c = GetParam();
    constexpr int count = 20;
    QString key;
    QString other;
    onLine = [&](int line) {
        if (line != c.takenAt) return;
        key = run().first;
        QStringList owner = KeptOutbox::ThisCopy().split(u'|');
        owner[0] = QStringLiteral("frontdesk-pc");
        owner[1] = QStringLiteral("its-boot");
        other = owner.join(u'|');
        platform::db::Connection cn;
        cn.open(QStringLiteral("SMSLog.MDB"));
        ASSERT_EQ(cn.execute(QStringLiteral("UPDATE OutboxRun SET Owner = ?, Beats = Beats + 1 "
                                            "WHERE RunKey = ? AND Owner = ?"),
                             {other, key, KeptOutbox::ThisCopy()}),
                  1);
        if (c.secondPassedFirst) claimMs += 1000;
    };
    sendBatch(BatchRecords(count, 101), c.shown);
    ASSERT_TRUE(platform::waitUntil([&] { return !key.isEmpty(); }, 30000));
    ASSERT_TRUE(settled(key));
    ASSERT_TRUE(testsupport::settled());
    EXPECT_EQ(peer.messages().size(), c.takenAt);
    EXPECT_EQ(KeptOutbox::Look(key).outcome, records::ClaimOutcome::HeldByOther);
    EXPECT_EQ(KeptOutbox::Look(key).owner, other);
    // The one that went is logged and marked; every later one waits for the other copy.
    EXPECT_EQ(
        rows(QStringLiteral("SentSMSMessage"), {QStringLiteral("MsgID")}, QStringLiteral("MsgID"))
            .size(),
        c.takenAt);
    EXPECT_EQ(KeptOutbox::Messages(key, records::outboxstate::ToSend).size(),
              static_cast<std::size_t>(count - c.takenAt));
    const QString told = boxes.prompts().join(u'|');
    EXPECT_FALSE(told.contains(QStringLiteral("could not be reached"))) << told.toStdString();
    if (c.shown)
        EXPECT_TRUE(told.contains(QStringLiteral("process %1 of user").arg(
                        KeptOutbox::ThisCopy().section(u'|', 2, 2))) &&
                    told.contains(QStringLiteral("frontdesk-pc")) &&
                    told.contains(QStringLiteral("%1 of %2 messages were sent").arg(c.takenAt).arg(count)))
            << told.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Batches, TakenOver,
                         ::testing::Values(TakeOverCase{"WithinTheSecondOfTheLastBump", 5, false},
                                           TakeOverCase{"AsASecondPassed", 5, true},
                                           TakeOverCase{"AtTheFirstLine", 1, false},
                                           TakeOverCase{"HerOwnBatchShown", 5, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
