// The kept outbox: the claim a second copy sees, its take-over once the owner stopped, and the
// sent mark that travels with a Sent Items row, also through the journal.
#include "client/records/keptoutbox.h"

#include <unistd.h>

#include "client/records/journalrows.h"
#include "client/records/keeprows.h"
#include "recordsfixture.h"

using recordstest::RecordsTest;

namespace {

using records::Claim;
using records::ClaimOutcome;
using records::KeptMessage;
using records::KeptOutbox;
namespace outboxstate = records::outboxstate;
namespace journal = records::journal;

class KeptOutboxTest : public RecordsTest {
protected:
    static std::vector<KeptMessage> two() {
        std::vector<KeptMessage> m(2);
        for (int i = 0; i < 2; ++i) {
            m[i].sourceKind = QStringLiteral("appointment");
            m[i].sourceKey = QString::number(i + 1);
            m[i].message.toPhone = QStringLiteral("0412 00000%1").arg(i);
            m[i].message.msgId = 100 + i;
        }
        return m;
    }
    void setOwner(const QString& owner, int beatAgeSeconds) {
        auto cn = open(QStringLiteral("SMSLog.MDB"));
        cn->execute(QStringLiteral("UPDATE OutboxRun SET Owner = ?, Beat = ?"),
                    {owner, QDateTime::currentDateTimeUtc()
                                .addSecs(-beatAgeSeconds)
                                .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))});
    }
};

// Whose the run is, as another copy sees it: a copy on another machine by its heartbeat, one on
// this machine by whether its process still runs.
TEST_F(KeptOutboxTest, ASecondCopyTakesTheClaimOnlyOnceItsOwnerStopped) {
    std::vector<KeptMessage> m = two();
    ASSERT_EQ(KeptOutbox::Open(QStringLiteral("day"), QStringLiteral("reminders"), m).outcome,
              ClaimOutcome::Taken);
    // The same copy again finds its own run and keeps no second set of messages.
    std::vector<KeptMessage> again = two();
    EXPECT_EQ(KeptOutbox::Open(QStringLiteral("day"), QStringLiteral("reminders"), again).outcome,
              ClaimOutcome::TakenOver);
    EXPECT_EQ(KeptOutbox::Messages(QStringLiteral("day"), outboxstate::ToSend).size(), 2u);

    QStringList mine = KeptOutbox::ThisCopy().split(u'|');
    QStringList otherMachine = mine;
    otherMachine[0] = QStringLiteral("frontdesk-pc");
    otherMachine[1] = QStringLiteral("another-boot");
    const QString running = KeptOutbox::CopyOnThisMachine(::getppid());
    QStringList gone = running.split(u'|');
    gone[3] = QStringLiteral("1");  // the number's process started at another moment
    // This machine before it started again (a power cut): the same process number may run now.
    QStringList earlierBoot = running.split(u'|');
    earlierBoot[1] = QStringLiteral("an-earlier-boot");
    const int stale = KeptOutbox::StaleAfterSeconds();
    struct Case {
        const char* name;
        QString owner;
        int beatAge;
        ClaimOutcome seen;
    };
    const std::vector<Case> cases{
        {"another machine, beating", otherMachine.join(u'|'), 10, ClaimOutcome::HeldByOther},
        {"another machine, silent for minutes", otherMachine.join(u'|'), stale + 60,
         ClaimOutcome::TakenOver},
        {"this machine, still running, silent", running, stale + 600, ClaimOutcome::HeldByOther},
        {"this machine, process gone, beating", gone.join(u'|'), 0, ClaimOutcome::TakenOver},
        {"this machine, an earlier boot, beating", earlierBoot.join(u'|'), 0,
         ClaimOutcome::TakenOver},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setOwner(c.owner, c.beatAge);
        const Claim look = KeptOutbox::Look(QStringLiteral("day"));
        EXPECT_EQ(look.outcome, c.seen);
        EXPECT_EQ(look.owner, c.owner);
        EXPECT_EQ(KeptOutbox::Resume(QStringLiteral("day")).outcome, c.seen);
        EXPECT_EQ(KeptOutbox::Beat(QStringLiteral("day")), c.seen == ClaimOutcome::TakenOver);
    }
    EXPECT_EQ(KeptOutbox::Unfinished(QStringLiteral("reminders")), QStringList{"day"});
}

// The message is sent in the transaction of its Sent Items row, whether the row goes straight
// in or comes back from the journal; the run is finished once nothing waits, and a finished
// run is never made again.
TEST_F(KeptOutboxTest, ASentItemsRowMarksItsMessageSentAndTheRunEnds) {
    std::vector<KeptMessage> m = two();
    ASSERT_EQ(KeptOutbox::Open(QStringLiteral("day"), QStringLiteral("reminders"), m).outcome,
              ClaimOutcome::Taken);
    EXPECT_FALSE(KeptOutbox::FinishIfDone(QStringLiteral("day")));
    for (const KeptMessage& k : m) {
        clsSentItem row;
        row.ToPhone(k.message.toPhone);
        row.MsgID(k.message.msgId);
        row.OutboxID(k.id);
        // The journal's line carries the mark's key, and its row read back saves it.
        const auto line = journal::RowOf(journal::LineOf(row, QStringLiteral("r"), 1));
        ASSERT_TRUE(line.has_value());
        clsSentItem back = journal::SentOf(*line);
        EXPECT_EQ(back.OutboxID(), k.id);
        ASSERT_EQ(records::KeepSentItem(back), records::Kept::InDatabase);
    }
    EXPECT_TRUE(KeptOutbox::Messages(QStringLiteral("day"), outboxstate::ToSend).empty());
    EXPECT_EQ(KeptOutbox::Messages(QStringLiteral("day"), outboxstate::Sent).size(), 2u);
    EXPECT_TRUE(KeptOutbox::FinishIfDone(QStringLiteral("day")));
    std::vector<KeptMessage> later = two();
    EXPECT_EQ(KeptOutbox::Open(QStringLiteral("day"), QStringLiteral("reminders"), later).outcome,
              ClaimOutcome::Finished);
    EXPECT_TRUE(KeptOutbox::Unfinished(QStringLiteral("reminders")).isEmpty());

    // A row replayed from another file (its key here, another id) marks nothing.
    std::vector<KeptMessage> other = two();
    ASSERT_EQ(KeptOutbox::Open(QStringLiteral("other"), QStringLiteral("reminders"), other).outcome,
              ClaimOutcome::Taken);
    clsSentItem wrongId;
    wrongId.MsgID(999);
    wrongId.OutboxID(other[0].id);
    ASSERT_EQ(records::KeepSentItem(wrongId), records::Kept::InDatabase);
    EXPECT_EQ(KeptOutbox::Messages(QStringLiteral("other"), outboxstate::ToSend).size(), 2u);
}

}  // namespace

namespace {

// A key no run was kept under is told apart from a log that cannot be read: only the first says
// the run was never made.
TEST_F(KeptOutboxTest, NoRunIsToldApartFromALogThatCannotBeRead) {
    EXPECT_EQ(KeptOutbox::Look(QStringLiteral("day")).outcome, ClaimOutcome::NoRun);
    std::vector<KeptMessage> m = two();
    ASSERT_EQ(KeptOutbox::Open(QStringLiteral("day"), QStringLiteral("reminders"), m).outcome,
              ClaimOutcome::Taken);
    EXPECT_EQ(KeptOutbox::Look(QStringLiteral("other day")).outcome, ClaimOutcome::NoRun);

    platform::db::releaseIdleHandles();
    for (const char* side : {"SMSLog.MDB-wal", "SMSLog.MDB-shm"}) QFile::remove(QLatin1String(side));
    QFile log(QStringLiteral("SMSLog.MDB"));
    ASSERT_TRUE(log.open(QIODevice::WriteOnly | QIODevice::Truncate));
    log.write(QByteArray("These bytes were once a database. ").repeated(200));
    log.close();
    const Claim look = KeptOutbox::Look(QStringLiteral("day"));
    EXPECT_EQ(look.outcome, ClaimOutcome::Failed);
    EXPECT_FALSE(look.why.isEmpty());
    QFile::remove(QStringLiteral("SMSLog.MDB"));
}

}  // namespace
