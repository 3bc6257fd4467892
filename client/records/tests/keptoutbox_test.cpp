// The kept outbox: the claim a second copy sees, its take-over once the owner stopped, and the
// sent mark that travels with a Sent Items row, also through the journal.
#include "client/records/keptoutbox.h"

#include <sqlite3.h>
#include <unistd.h>

#include <QElapsedTimer>

#include "client/records/journalrows.h"
#include "client/records/keeprows.h"
#include "platform/base/events.h"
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
    // The run's owner, its heartbeat's time as its own clock wrote it (`beatAgeSeconds` behind
    // this clock) and its counter.
    void setOwner(const QString& owner, int beatAgeSeconds, qint64 beats = 0) {
        auto cn = open(QStringLiteral("SMSLog.MDB"));
        cn->execute(QStringLiteral("UPDATE OutboxRun SET Owner = ?, Beat = ?, Beats = ?"),
                    {owner,
                     QDateTime::currentDateTimeUtc()
                         .addSecs(-beatAgeSeconds)
                         .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                     beats});
    }
};

// Whose the run is, as another copy sees it: a copy on this machine by whether its process
// still runs; one on another machine by whether the counter it bumps moved within the stale
// time as this copy's own clock measures it, whatever time that machine's clock wrote.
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
    const QString running = KeptOutbox::CopyOnThisMachine(::getppid());
    QStringList gone = running.split(u'|');
    gone[3] = QStringLiteral("1");  // the number's process started at another moment
    // This machine before it started again (a power cut): the same process number may run now.
    QStringList earlierBoot = running.split(u'|');
    earlierBoot[1] = QStringLiteral("an-earlier-boot");
    const int stale = KeptOutbox::StaleAfterSeconds();
    KeptOutbox::SetStaleAfterSeconds(1);
    struct Case {
        const char* name;
        QString owner;
        int beatAge;        // how old its heartbeat's time reads on this clock
        bool counting;      // its counter moves between looks
        ClaimOutcome seen;  // once the stale time went by on this clock
    };
    int machine = 0;
    const auto otherMachine = [&] {
        QStringList o = mine;
        o[0] = QStringLiteral("frontdesk-pc%1").arg(++machine);
        o[1] = QStringLiteral("another-boot");
        return o.join(u'|');
    };
    const std::vector<Case> cases{
        {"another machine, counting, its clock 400 s behind", otherMachine(), 400, true,
         ClaimOutcome::HeldByOther},
        {"another machine, counting, its clock 400 s ahead", otherMachine(), -400, true,
         ClaimOutcome::HeldByOther},
        {"another machine, stood still, its clock 400 s ahead", otherMachine(), -400, false,
         ClaimOutcome::TakenOver},
        {"this machine, still running, silent", running, stale + 600, false,
         ClaimOutcome::HeldByOther},
        {"this machine, process gone, beating", gone.join(u'|'), 0, true, ClaimOutcome::TakenOver},
        {"this machine, an earlier boot, beating", earlierBoot.join(u'|'), 0, true,
         ClaimOutcome::TakenOver},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qint64 beats = 7;
        setOwner(c.owner, c.beatAge, beats);
        // At the first look its heartbeat's time says nothing: a copy elsewhere is never judged
        // by the time its clock wrote.
        const Claim first = KeptOutbox::Look(QStringLiteral("day"));
        EXPECT_EQ(first.owner, c.owner);
        if (c.owner != gone.join(u'|') && c.owner != earlierBoot.join(u'|')) {
            EXPECT_EQ(first.outcome, ClaimOutcome::HeldByOther);
        }
        QElapsedTimer t;
        t.start();
        Claim look;
        // Looks again over more than the stale time, the owner's counter moving or not, and once
        // more after it, however long a pause between two looks took.
        for (bool last = false; !last;) {
            last = t.elapsed() >= 1600;
            if (c.counting) setOwner(c.owner, c.beatAge, ++beats);
            look = KeptOutbox::Look(QStringLiteral("day"));
            if (look.outcome == ClaimOutcome::TakenOver) break;
            if (!last) platform::pumpFor(100);
        }
        EXPECT_EQ(look.outcome, c.seen);
        EXPECT_EQ(KeptOutbox::Resume(QStringLiteral("day")).outcome, c.seen);
        EXPECT_EQ(KeptOutbox::Beat(QStringLiteral("day")), c.seen == ClaimOutcome::TakenOver);
    }
    KeptOutbox::SetStaleAfterSeconds(stale);
    EXPECT_EQ(KeptOutbox::Unfinished(QStringLiteral("reminders")), QStringList{"day"});
}

// A message another copy took over and logged (it asked the service, which had it) gets no
// second Sent Items row when the first owner's acknowledgement comes in after all.
TEST_F(KeptOutboxTest, AMessageLoggedByTheCopyThatTookItOverIsNotLoggedTwice) {
    std::vector<KeptMessage> m = two();
    ASSERT_EQ(KeptOutbox::Open(QStringLiteral("day"), QStringLiteral("reminders"), m).outcome,
              ClaimOutcome::Taken);
    for (int copy = 0; copy < 2; ++copy) {
        clsSentItem row;
        row.ToPhone(m[0].message.toPhone);
        row.MsgID(m[0].message.msgId);
        row.OutboxID(m[0].id);
        ASSERT_TRUE(row.TrySaveOn(*open(QStringLiteral("SMSLog.MDB"))));
    }
    auto cn = open(QStringLiteral("SMSLog.MDB"));
    auto rs = cn->query(QStringLiteral("SELECT COUNT(*) AS n FROM SentSMSMessage"));
    EXPECT_EQ(rs.number(QStringLiteral("n")), 1);
}

// A first log made on a nearly full disk by an earlier version: the file came, its tables did
// not, and the first run kept in it made the outbox's own, as that version laid them out (one
// message of it still to send). Opening it makes every table it lacks, Sent Items' too, and
// gives the outbox's tables the columns added since, so the old run goes on and a new one is
// kept rather than refused for good.
TEST_F(KeptOutboxTest, ALogWithOnlyTheOutboxsTablesGetsEveryTableItLacksOnOpen) {
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(folder.file(QStringLiteral("SMSLog.MDB")).toUtf8().constData(), &db),
                  SQLITE_OK);
        ASSERT_EQ(
            sqlite3_exec(
                db,
                "PRAGMA journal_mode=WAL; CREATE TABLE OutboxRun (RunKey TEXT PRIMARY KEY, Kind "
                "TEXT NOT NULL, Owner TEXT NOT NULL, Beat TEXT NOT NULL, State TEXT NOT NULL, Made "
                "TEXT NOT NULL); CREATE TABLE OutboxMessage (ID INTEGER PRIMARY KEY AUTOINCREMENT, "
                "RunKey TEXT NOT NULL, SourceKind TEXT NOT NULL, SourceKey TEXT NOT NULL, ToPhone "
                "TEXT, ToName TEXT, Message TEXT, DeliverAt TEXT, TimeZone INTEGER, ExternalID "
                "TEXT, MsgID INTEGER, State TEXT NOT NULL, Why TEXT, SentAt TEXT, UNIQUE (RunKey, "
                "SourceKind, SourceKey)); INSERT INTO OutboxRun VALUES ('old', 'reminders', "
                "'gone|boot|1|1|ann', '2026-12-10 08:00:00', 'open', '2026-12-10 08:00:00'); "
                "INSERT INTO OutboxMessage (RunKey, SourceKind, SourceKey, ToPhone, Message, "
                "MsgID, "
                "State) VALUES ('old', 'appointment', '1', '0412000001', 'see you', 77, 'to send')",
                nullptr, nullptr, nullptr),
            SQLITE_OK);
        sqlite3_close(db);
    }
    std::vector<KeptMessage> m = two();
    ASSERT_EQ(KeptOutbox::Open(QStringLiteral("day"), QStringLiteral("reminders"), m).outcome,
              ClaimOutcome::Taken);
    clsSentItem row;
    row.ToPhone(m[0].message.toPhone);
    row.MsgID(m[0].message.msgId);
    row.OutboxID(m[0].id);
    QString why;
    EXPECT_EQ(records::KeepSentItem(row, &why), records::Kept::InDatabase) << why.toStdString();
    auto cn = open(QStringLiteral("SMSLog.MDB"));
    for (const char* table : {"SentSMSMessage", "SMSReply", "Contact", "ReplyFowardSetting"})
        EXPECT_TRUE(cn->tableExists(QLatin1String(table))) << table;
    EXPECT_EQ(KeptOutbox::Messages(QStringLiteral("day"), outboxstate::Sent).size(), 1u);
    // The earlier version's message goes as that version sent it: a plain message, no expiry.
    const std::vector<KeptMessage> old =
        KeptOutbox::Messages(QStringLiteral("old"), outboxstate::ToSend);
    ASSERT_EQ(old.size(), 1u);
    EXPECT_EQ(old[0].message.msgType, 2);
    EXPECT_FALSE(old[0].message.subPassword);
    EXPECT_FALSE(old[0].expiresAt.isValid());
    EXPECT_EQ(KeptOutbox::Look(QStringLiteral("old")).owner, QStringLiteral("gone|boot|1|1|ann"));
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
    for (const char* side : {"SMSLog.MDB-wal", "SMSLog.MDB-shm"})
        QFile::remove(QLatin1String(side));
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
