// The kept outbox: the claim a second copy sees, its take-over once the owner stopped, and the
// sent mark that travels with a Sent Items row, also through the journal.
#include "client/records/keptoutbox.h"

#include <sqlite3.h>
#include <unistd.h>

#include <QRegularExpression>
#include <chrono>

#include "client/records/journalrows.h"
#include "client/records/keeprows.h"
#include "platform/base/localmoment.h"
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
    qint64 now = std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now().time_since_epoch())
                     .count();
    KeptOutbox::SetClaimClock([&now] { return now; });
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
        // This log lies on this machine's own disk: the other machine never wrote it, its run
        // came with a copy of its folder and may still go from there.
        {"another machine, stood still, its clock 400 s ahead", otherMachine(), -400, false,
         ClaimOutcome::CopiedFromOtherPc},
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
        Claim look;
        // Looks again a tenth of the stale time apart by this copy's clock, which the test moves
        // on, over more than the stale time, the owner's counter moving or not.
        for (int step = 0; step <= 16; ++step) {
            now += 100;
            if (c.counting) setOwner(c.owner, c.beatAge, ++beats);
            look = KeptOutbox::Look(QStringLiteral("day"));
            if (look.outcome == ClaimOutcome::TakenOver) break;
        }
        EXPECT_EQ(look.outcome, c.seen);
        EXPECT_EQ(KeptOutbox::Resume(QStringLiteral("day")).outcome, c.seen);
        EXPECT_EQ(KeptOutbox::Beat(QStringLiteral("day")), c.seen == ClaimOutcome::TakenOver);
    }
    KeptOutbox::SetClaimClock({});
    KeptOutbox::SetStaleAfterSeconds(stale);
    EXPECT_EQ(KeptOutbox::Unfinished(QStringLiteral("reminders")), QStringList{"day"});
}

// A run held as copied from another PC goes where she says, only while that PC still holds it:
// taken up by this copy, or left to that PC with every message not gone dropped and named.
TEST_F(KeptOutboxTest, ACopiedRunIsTakenOrLeftOnlyWhileItsPcHoldsIt) {
    QStringList o = KeptOutbox::ThisCopy().split(u'|');
    o[0] = QStringLiteral("frontdesk-old");
    o[1] = QStringLiteral("its-boot");
    const QString old = o.join(u'|');
    o[0] = QStringLiteral("frontdesk-new");
    const QString since = o.join(u'|');
    struct Case {
        const char* name;
        bool takeUp;
        QString holder;  // who holds the run when her answer comes
        ClaimOutcome after;
        const char* stateAfter;
    };
    const std::vector<Case> cases{
        {"this PC sends", true, old, ClaimOutcome::TakenOver, "to send"},
        {"this PC sends, another took it meanwhile", true, since, ClaimOutcome::HeldByOther,
         "to send"},
        {"the old PC sends", false, old, ClaimOutcome::Finished, "left to another PC"},
        {"the old PC sends, another took it meanwhile", false, since, ClaimOutcome::HeldByOther,
         "to send"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString key = QStringLiteral("copied-%1").arg(++n);
        std::vector<KeptMessage> m = two();
        for (KeptMessage& k : m) k.sourceKey = key + u'/' + k.sourceKey;
        ASSERT_EQ(KeptOutbox::Open(key, QStringLiteral("reminders"), m).outcome,
                  ClaimOutcome::Taken);
        auto cn = open(QStringLiteral("SMSLog.MDB"));
        cn->execute(QStringLiteral("UPDATE OutboxRun SET Owner = ? WHERE RunKey = ?"),
                    {c.holder, key});
        if (c.takeUp) {
            EXPECT_EQ(KeptOutbox::TakeUpCopied(key, old).outcome, c.after);
        } else {
            EXPECT_EQ(KeptOutbox::LeaveToOtherPc(key, old, QStringLiteral("left to it")),
                      c.after == ClaimOutcome::Finished);
            if (c.after == ClaimOutcome::Finished)
                EXPECT_EQ(KeptOutbox::Look(key).outcome, ClaimOutcome::Finished);
        }
        EXPECT_EQ(KeptOutbox::Look(key).owner, c.takeUp && c.after == ClaimOutcome::TakenOver
                                                   ? KeptOutbox::ThisCopy()
                                                   : c.holder);
        EXPECT_EQ(KeptOutbox::Messages(key, QLatin1String(c.stateAfter)).size(), 2u);
        // Whichever PC sends it, another run of this copy does not remind that booking again.
        KeptMessage booking = m.front();
        booking.onceAcrossRuns = true;
        EXPECT_TRUE(KeptOutbox::KeptByAnotherRun(QStringLiteral("another rule"), booking));
    }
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
    EXPECT_EQ(records::StoreSentItem(row, &why), records::Stored::InDatabase) << why.toStdString();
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
        ASSERT_EQ(records::StoreSentItem(back), records::Stored::InDatabase);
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
    ASSERT_EQ(records::StoreSentItem(wrongId), records::Stored::InDatabase);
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

namespace {

// A booking of a kept run as its source gives it, laid out.
KeptMessage booking(const QString& key, const QString& phone, const QString& text,
                    const QTime& at = QTime(10, 0)) {
    KeptMessage m;
    m.sourceKind = QStringLiteral("booking");
    m.sourceKey = key;
    m.onceAcrossRuns = true;
    m.message.toPhone = phone;
    m.message.toName = QStringLiteral("P ") + key;
    m.message.message = text;
    m.message.msgId = 500;
    m.expiresAt = QDateTime(QDate(2027, 1, 8), at).toUTC();
    return m;
}

std::map<QString, QString> statesOf(const QString& run) {
    std::map<QString, QString> out;
    for (const QString& state : {outboxstate::ToSend, outboxstate::Sent, outboxstate::Refused,
                                 outboxstate::Dropped, outboxstate::InDoubt})
        for (const KeptMessage& k : KeptOutbox::Messages(run, state))
            out[k.sourceKey + u'|' + k.message.toPhone] = state;
    return out;
}

// A waiting run laid out again from its source: each change of its source comes to the message
// its key names and no other; what is new in the source is made, what the gate refuses is
// refused, what is gone is withdrawn, each in the one transaction of the relay.
TEST_F(KeptOutboxTest, ARelayActsOnTheMessageItsSourceKeyNamesOnly) {
    struct Case {
        const char* name;
        std::vector<KeptMessage> fresh;             // the source now
        std::map<QString, QString> states;          // key|phone -> state
        std::size_t gone, refused, changed, made;   // what the relay says
    };
    const KeptMessage a = booking(QStringLiteral("a"), QStringLiteral("0412000001"),
                                  QStringLiteral("Hi A"));
    const KeptMessage b = booking(QStringLiteral("b"), QStringLiteral("0412000002"),
                                  QStringLiteral("Hi B"));
    KeptMessage bPhone = b;
    bPhone.message.toPhone = QStringLiteral("0412000022");
    KeptMessage bRefused = b;
    bRefused.message.toPhone = QStringLiteral("04122000770412200078");
    bRefused.state = outboxstate::Refused;
    bRefused.why = QStringLiteral("two numbers in one");
    KeptMessage second = booking(QStringLiteral("c"), QStringLiteral("0412000001"),
                                 QStringLiteral("Hi A again"), QTime(15, 0));
    KeptMessage over = booking(QStringLiteral("d"), QStringLiteral("0412000004"),
                               QStringLiteral("Hi D"), QTime(8, 0));
    const QString A = QStringLiteral("a|0412000001"), B = QStringLiteral("b|0412000002");
    const std::vector<Case> cases{
        {"nothing changed", {a, b}, {{A, outboxstate::ToSend}, {B, outboxstate::ToSend}}, 0, 0,
         0, 0},
        {"b cancelled", {a}, {{A, outboxstate::ToSend}, {B, outboxstate::Dropped}}, 1, 0, 0, 0},
        {"b's phone changed",
         {a, bPhone},
         {{A, outboxstate::ToSend}, {QStringLiteral("b|0412000022"), outboxstate::ToSend}},
         0, 0, 1, 0},
        {"b's phone now two numbers",
         {a, bRefused},
         {{A, outboxstate::ToSend}, {B, outboxstate::Refused}},
         0, 1, 0, 0},
        {"a second booking of a's patient, one already over",
         {second, a, b, over},
         {{A, outboxstate::ToSend},
          {B, outboxstate::ToSend},
          {QStringLiteral("c|0412000001"), outboxstate::ToSend}},
         0, 0, 0, 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString run = QStringLiteral("run %1").arg(++n);
        std::vector<KeptMessage> kept{a, b};
        for (KeptMessage& k : kept) k.sourceKey += run;  // each run its own bookings
        ASSERT_EQ(KeptOutbox::Open(run, QStringLiteral("reminders"), kept).outcome,
                  ClaimOutcome::Taken);
        std::vector<KeptMessage> fresh = c.fresh;
        for (KeptMessage& k : fresh) k.sourceKey += run;
        records::Relaid relaid;
        ASSERT_TRUE(KeptOutbox::Relay(run, QStringLiteral("booking"), fresh,
                                      QDateTime(QDate(2027, 1, 8), QTime(9, 0)), &relaid));
        std::map<QString, QString> expected;
        for (const auto& [k, v] : c.states) {
            const qsizetype bar = k.indexOf(u'|');
            expected[k.left(bar) + run + k.mid(bar)] = v;
        }
        EXPECT_EQ(statesOf(run), expected);
        EXPECT_EQ(relaid.gone.size(), c.gone);
        EXPECT_EQ(relaid.refused.size(), c.refused);
        EXPECT_EQ(relaid.changed.size(), c.changed);
        EXPECT_EQ(relaid.made.size(), c.made);
        if (!relaid.refused.empty()) {
            EXPECT_EQ(relaid.refused[0].why, QStringLiteral("two numbers in one"));
        }
    }
}

// A booking whose message went comes back from its source under a new key (its source names
// bookings by what they hold): with the same number and moment it is that booking, its name
// corrected, and nothing is made; another number in the freed slot, or the same number at
// another moment, is a booking of its own and is made.
TEST_F(KeptOutboxTest, AMessageThatWentStandsForItsBookingUnderACorrectedName) {
    struct Case {
        const char* name;
        KeptMessage now;  // booking a as the source gives it now
        std::size_t reached, made;
    };
    const std::vector<Case> cases{
        {"its name corrected",
         booking(QStringLiteral("a-renamed"), QStringLiteral("0412000001"),
                 QStringLiteral("Hi Al")),
         1, 0},
        {"another patient in its slot",
         booking(QStringLiteral("a-other"), QStringLiteral("0412000009"), QStringLiteral("Hi Z")),
         0, 1},
        {"moved to another time",
         booking(QStringLiteral("a-moved"), QStringLiteral("0412000001"), QStringLiteral("Hi A"),
                 QTime(11, 0)),
         0, 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString run = QStringLiteral("went %1").arg(++n);
        std::vector<KeptMessage> kept{
            booking(QStringLiteral("a"), QStringLiteral("0412000001"), QStringLiteral("Hi A")),
            booking(QStringLiteral("b"), QStringLiteral("0412000002"), QStringLiteral("Hi B"))};
        for (KeptMessage& k : kept) k.sourceKey += run;
        ASSERT_EQ(KeptOutbox::Open(run, QStringLiteral("reminders"), kept).outcome,
                  ClaimOutcome::Taken);
        clsSentItem row;
        row.ToPhone(kept[0].message.toPhone);
        row.MsgID(kept[0].message.msgId);
        row.OutboxID(kept[0].id);
        ASSERT_EQ(records::StoreSentItem(row), records::Stored::InDatabase);
        std::vector<KeptMessage> fresh{c.now, kept[1]};
        fresh[0].sourceKey += run;
        records::Relaid relaid;
        ASSERT_TRUE(KeptOutbox::Relay(run, QStringLiteral("booking"), fresh,
                                      QDateTime(QDate(2027, 1, 8), QTime(9, 0)), &relaid));
        EXPECT_EQ(relaid.reached.size(), c.reached);
        EXPECT_EQ(relaid.made.size(), c.made);
        EXPECT_EQ(KeptOutbox::Messages(run, outboxstate::ToSend).size(), 1 + c.made);
        // Asked again, the source's same answer comes to the same.
        records::Relaid again;
        ASSERT_TRUE(KeptOutbox::Relay(run, QStringLiteral("booking"), fresh,
                                      QDateTime(QDate(2027, 1, 8), QTime(9, 0)), &again));
        EXPECT_EQ(again.made.size(), 0u);
        EXPECT_EQ(KeptOutbox::Messages(run, outboxstate::ToSend).size(), 1 + c.made);
    }
}

// Two runs reaching one booking (two rules, one day) keep it once; a run she had made again
// (set aside) keeps nothing for the next.
TEST_F(KeptOutboxTest, ABookingIsKeptByTheFirstRunThatReachesItOnly) {
    const KeptMessage a = booking(QStringLiteral("1|2027-01-11|at|ann|9:00 AM|Dr B"),
                                  QStringLiteral("0412000001"), QStringLiteral("Hi A"));
    std::vector<KeptMessage> first{a};
    ASSERT_EQ(KeptOutbox::Open(QStringLiteral("reminders|2027-01-08|1|2027-01-11"),
                               QStringLiteral("reminders"), first)
                  .outcome,
              ClaimOutcome::Taken);
    std::vector<KeptMessage> second{a};
    ASSERT_EQ(KeptOutbox::Open(QStringLiteral("reminders|2027-01-09|1|2027-01-11"),
                               QStringLiteral("reminders"), second)
                  .outcome,
              ClaimOutcome::Taken);
    EXPECT_TRUE(second.empty());
    EXPECT_TRUE(
        KeptOutbox::Messages(QStringLiteral("reminders|2027-01-09|1|2027-01-11"), outboxstate::ToSend)
            .empty());
    // Her own batches are no bookings: the same keys in two runs are two messages.
    KeptMessage own = a;
    own.onceAcrossRuns = false;
    own.sourceKey = QStringLiteral("1");
    for (const char* run : {"batch 1", "batch 2"}) {
        std::vector<KeptMessage> m{own};
        ASSERT_EQ(KeptOutbox::Open(QLatin1String(run), QStringLiteral("batch"), m).outcome,
                  ClaimOutcome::Taken);
        EXPECT_EQ(m.size(), 1u);
    }
    // She asked for the day once more: the first run is set aside, and the next keeps it.
    ASSERT_TRUE(KeptOutbox::Withdraw({first[0].id}, QStringLiteral("test")));
    ASSERT_TRUE(KeptOutbox::FinishIfDone(QStringLiteral("reminders|2027-01-08|1|2027-01-11")));
    KeptOutbox::SetAsideFinished(QStringLiteral("reminders|2027-01-08|"));
    std::vector<KeptMessage> again{a};
    ASSERT_EQ(KeptOutbox::Open(QStringLiteral("reminders|2027-01-08|1|2027-01-11"),
                               QStringLiteral("reminders"), again)
                  .outcome,
              ClaimOutcome::Taken);
    EXPECT_EQ(again.size(), 1u);
}

// What the service says of a message whose row was written changes the row and the message in
// one transaction: not had, the row goes and the message is to send again; not known, both say
// "in doubt" and the run is not finished; had after all, the row stands as sent.
TEST_F(KeptOutboxTest, TheServicesWordOnASentMessageChangesItsRowAndItsStateTogether) {
    std::vector<KeptMessage> m = two();
    ASSERT_EQ(KeptOutbox::Open(QStringLiteral("day"), QStringLiteral("reminders"), m).outcome,
              ClaimOutcome::Taken);
    for (const KeptMessage& k : m) {
        clsSentItem row;
        row.ToPhone(k.message.toPhone);
        row.MsgID(k.message.msgId);
        row.OutboxID(k.id);
        row.AccountNo(7);
        row.SubAccountNo(9);
        ASSERT_EQ(records::StoreSentItem(row), records::Stored::InDatabase);
    }
    const auto rows = [&] {
        std::map<qint64, QString> out;
        auto cn = open(QStringLiteral("SMSLog.MDB"));
        for (auto rs = cn->query(QStringLiteral("SELECT MsgID, MessageStatus FROM SentSMSMessage"));
             !rs.eof(); rs.moveNext())
            out[rs.number(QStringLiteral("MsgID"))] = rs.text(QStringLiteral("MessageStatus"));
        return out;
    };
    ASSERT_TRUE(KeptOutbox::TakeBack(m[0].id, m[0].message.msgId, 7, 9));
    ASSERT_TRUE(KeptOutbox::MarkInDoubt(m[1].id, m[1].message.msgId, 7, 9));
    EXPECT_EQ(rows(), (std::map<qint64, QString>{{101, outboxstate::InDoubt}}));
    EXPECT_EQ(KeptOutbox::Messages(QStringLiteral("day"), outboxstate::ToSend).size(), 1u);
    EXPECT_EQ(KeptOutbox::Messages(QStringLiteral("day"), outboxstate::InDoubt).size(), 1u);
    ASSERT_TRUE(KeptOutbox::Withdraw({m[0].id}, QStringLiteral("test")));
    EXPECT_FALSE(KeptOutbox::FinishIfDone(QStringLiteral("day")));
    ASSERT_TRUE(KeptOutbox::SettleTaken(m[1].id, m[1].message.msgId, 7, 9));
    EXPECT_EQ(rows(), (std::map<qint64, QString>{{101, QStringLiteral("Not checked")}}));
    EXPECT_EQ(KeptOutbox::Messages(QStringLiteral("day"), outboxstate::Sent).size(), 1u);
    EXPECT_TRUE(KeptOutbox::FinishIfDone(QStringLiteral("day")));
}

// A message in doubt that she deletes from Sent Items keeps its number, name and text in the
// kept outbox: the service may answer that it never had it, and then it goes again as it was.
// A message that went forgets them with its row.
TEST_F(KeptOutboxTest, DeletingARowInDoubtKeepsWhatItsMessageNeedsToGoAgain) {
    for (const bool all : {false, true}) {
        SCOPED_TRACE(all ? "Delete All" : "Delete");
        const QString day = all ? QStringLiteral("day all") : QStringLiteral("day one");
        std::vector<KeptMessage> m = two();
        for (int i = 0; i < 2; ++i) {
            m[i].message.toName = QStringLiteral("Ann %1").arg(i);
            m[i].message.message = QStringLiteral("See you at %1").arg(i + 9);
            m[i].message.msgId = (all ? 300 : 200) + i;
        }
        ASSERT_EQ(KeptOutbox::Open(day, QStringLiteral("reminders"), m).outcome,
                  ClaimOutcome::Taken);
        std::vector<qint32> keys;
        for (const KeptMessage& k : m) {
            clsSentItem row;
            row.ToPhone(k.message.toPhone);
            row.ToName(k.message.toName);
            row.MessageSent(k.message.message);
            row.MsgID(k.message.msgId);
            row.OutboxID(k.id);
            row.AccountNo(7);
            row.SubAccountNo(9);
            ASSERT_EQ(records::StoreSentItem(row), records::Stored::InDatabase);
            auto cn = open(QStringLiteral("SMSLog.MDB"));
            auto rs = cn->query(
                QStringLiteral("SELECT SentItemRecordNo FROM SentSMSMessage WHERE MsgID = ?"),
                {k.message.msgId});
            keys.push_back(rs.number(QStringLiteral("SentItemRecordNo")));
        }
        ASSERT_TRUE(KeptOutbox::MarkInDoubt(m[1].id, m[1].message.msgId, 7, 9));
        if (all) {
            ASSERT_TRUE(clsSentItem::DeleteAll(keys));
        } else {
            for (const qint32 key : keys) {
                clsSentItem item;
                item.SentItemRecordNo(key);
                item.Delete();
            }
        }
        const std::vector<KeptMessage> sent = KeptOutbox::Messages(day, outboxstate::Sent);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_TRUE(sent[0].message.toPhone.isEmpty() && sent[0].message.toName.isEmpty() &&
                    sent[0].message.message.isEmpty());
        // The service never had it.
        ASSERT_TRUE(KeptOutbox::TakeBack(m[1].id, m[1].message.msgId, 7, 9));
        const std::vector<KeptMessage> again = KeptOutbox::Messages(day, outboxstate::ToSend);
        ASSERT_EQ(again.size(), 1u);
        EXPECT_EQ(again[0].message.toPhone, m[1].message.toPhone);
        EXPECT_EQ(again[0].message.toName, m[1].message.toName);
        EXPECT_EQ(again[0].message.message, m[1].message.message);
    }
}

}  // namespace

namespace {

// A delayed delivery is kept with its offset: the moment she chose, whatever the computer's zone
// or its rules are when the run goes on.
TEST_F(KeptOutboxTest, ADeliveryMomentIsKeptWithItsOffset) {
    std::vector<KeptMessage> m = two();
    const QDateTime at = platform::LocalMoment(QDate(2027, 4, 4), QTime(18, 0));
    m[0].message.deliverAt = at;
    ASSERT_EQ(KeptOutbox::Open(QStringLiteral("day"), QStringLiteral("batch"), m).outcome,
              ClaimOutcome::Taken);
    auto cn = open(QStringLiteral("SMSLog.MDB"));
    auto rs = cn->query(QStringLiteral("SELECT DeliverAt FROM OutboxMessage WHERE ID = ?"),
                        {m[0].id});
    const QString stored = rs.text(QStringLiteral("DeliverAt"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^2027-04-04T\\d\\d:00:00([+-]\\d\\d:\\d\\d|Z)$"))
                    .match(stored)
                    .hasMatch())
        << stored.toStdString();
    const auto kept = KeptOutbox::Messages(QStringLiteral("day"), outboxstate::ToSend);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].message.deliverAt.toMSecsSinceEpoch(), at.toMSecsSinceEpoch());
}

// The log's own tables are made once for each file opened; a file put in its place (a restore of
// one an earlier version made) is another, and gets them again.
TEST_F(KeptOutboxTest, ALogPutInThePlaceOfAnotherGetsItsOwnTablesAgain) {
    std::vector<KeptMessage> m = two();
    ASSERT_EQ(KeptOutbox::Open(QStringLiteral("day"), QStringLiteral("reminders"), m).outcome,
              ClaimOutcome::Taken);
    platform::db::releaseIdleHandles();
    for (const char* side : {"SMSLog.MDB", "SMSLog.MDB-wal", "SMSLog.MDB-shm"})
        QFile::remove(QLatin1String(side));
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(folder.file(QStringLiteral("SMSLog.MDB")).toUtf8().constData(), &db),
                  SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db,
                               "CREATE TABLE OutboxRun (RunKey TEXT PRIMARY KEY, Kind TEXT NOT "
                               "NULL, Owner TEXT NOT NULL, Beat TEXT NOT NULL, State TEXT NOT "
                               "NULL, Made TEXT NOT NULL)",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    std::vector<KeptMessage> again = two();
    const Claim c = KeptOutbox::Open(QStringLiteral("day 2"), QStringLiteral("reminders"), again);
    EXPECT_EQ(c.outcome, ClaimOutcome::Taken) << c.why.toStdString();
    EXPECT_EQ(KeptOutbox::Messages(QStringLiteral("day 2"), outboxstate::ToSend).size(), 2u);
}

}  // namespace
