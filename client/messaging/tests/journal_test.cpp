// What the service accepted or handed out is never lost when SMSLog.MDB cannot be written: it
// waits in the journal beside the database, and the next conversation writes it in.
#include <sqlite3.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <atomic>

#include "client/messaging/FrmRepliesGet.h"
#include "client/messaging/FrmSendMessageArray.h"
#include "client/messaging/outboxrun.h"
#include "client/messaging/replysound.h"
#include "client/records/smslogjournal.h"
#include "platform/testsupport/datahome.h"
#include "platform/testsupport/noticestold.h"
#include "platform/testsupport/smalldisk.h"
#include "requestpeer.h"
#include "writelock.h"

using namespace requesttest;
using testpeers::smsservice::AnswerRule;
using testpeers::smsservice::Reply;
namespace ui = platform::ui;

namespace {

enum class Fault { Locked, Damaged, AccessFile };

// SQLite waits for a lock by sleeping through its file layer: counting those sleeps tells
// whether a connection of this process waited, without a clock.
class LockWaits {
public:
    LockWaits() {
        base_ = sqlite3_vfs_find(nullptr);
        counting_ = *base_;
        counting_.zName = "counting-lock-waits";
        counting_.xSleep = [](sqlite3_vfs*, int us) {
            ++sleeps_;
            return base_->xSleep(base_, us);
        };
        sleeps_ = 0;
        sqlite3_vfs_register(&counting_, 1);
        platform::db::releaseIdleHandles();  // the next connections open through it
    }
    ~LockWaits() {
        platform::db::releaseIdleHandles();
        sqlite3_vfs_unregister(&counting_);
        sqlite3_vfs_register(base_, 1);
    }
    int sleeps() const { return sleeps_; }

private:
    static inline sqlite3_vfs* base_ = nullptr;
    static inline std::atomic<int> sleeps_ = 0;
    sqlite3_vfs counting_{};
};

struct FaultCase {
    const char* name;
    Fault fault;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

// A service on slot 1 and a database with its tables, as the program leaves it.
class WithDatabase : public PeerTest {
protected:
    WithDatabase() {
        MSound::SetBeeper([] {});
        openSlots(1);
        platform::db::Connection cn;
        cn.open(QStringLiteral("SMSLog.MDB"));
        cn.close();
        platform::db::releaseIdleHandles();
    }
    ~WithDatabase() override { MSound::SetBeeper(nullptr); }
    // Unasked, in the background, unless `shown` (asked for from the menu).
    void collect(bool shown = false) {
        requestWindow<FrmRepliesGet>()->AAAGetMyReplies(shown, 0, 1);
        ASSERT_TRUE(waitUnloaded<FrmRepliesGet>());
    }
};

class Journal : public WithDatabase, public ::testing::WithParamInterface<FaultCase> {
protected:
    // The usual wait for a lock, made longer than any run takes: a write that waited it out
    // would be told from one that gave up after its moment however slow the machine.
    static constexpr int kUsualLockWaitMs = 60000;
    const platform::db::ShortLockWait usualWait{kUsualLockWaitMs};
    ~Journal() override { repair(); }

    void breakDatabase(Fault fault) {
        platform::db::releaseIdleHandles();
        if (fault == Fault::Locked) return lock.take(folder.file(QStringLiteral("SMSLog.MDB")));
        QFile::remove(folder.file(QStringLiteral("SMSLog.MDB-wal")));
        QFile::remove(folder.file(QStringLiteral("SMSLog.MDB-shm")));
        QFile f(folder.file(QStringLiteral("SMSLog.MDB")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        if (fault == Fault::AccessFile)
            f.write(QByteArray("\x00\x01\x00\x00Standard Jet DB\x00", 20) + QByteArray(2000, '\0'));
        else
            f.write(QByteArray("These bytes were once a database. ").repeated(200));
    }
    // The lock released, or the broken file replaced by a fresh database.
    void repair() {
        if (lock.held()) return lock.release();
        if (GetParam().fault != Fault::Locked)
            QFile::remove(folder.file(QStringLiteral("SMSLog.MDB")));
    }

    QStringList sent() {
        return rows(QStringLiteral("SentSMSMessage"), {QStringLiteral("MsgID")},
                    QStringLiteral("SentItemRecordNo"));
    }
    QStringList replies() {
        return rows(QStringLiteral("SMSReply"), {QStringLiteral("MessageReply")},
                    QStringLiteral("ReplyID"));
    }
    void queueReplies(const QStringList& texts) {
        for (const QString& t : texts)
            peer.queueReply(Account, SubAccount,
                            Reply{QStringLiteral("0412000001"),
                                  QStringLiteral("Ann"),
                                  0,
                                  QDateTime(QDate(2024, 3, 5), QTime(14, 7)),
                                  t,
                                  {}});
    }

    WriteLock lock;
};

TEST_P(Journal, ABatchKeepsEveryAcceptedMessageAndTheNextBatchLogsThem) {
    breakDatabase(GetParam().fault);
    QElapsedTimer clock;
    clock.start();
    // The batch sender's own keeping: no outbox could keep this batch.
    sendLaidOut(BatchRecords(3, 101));
    ASSERT_TRUE(waitUnloaded<FrmSendMessageArray>(kUsualLockWaitMs));
    // No window stands still on the lock: a moment for the first message, none for the rest.
    EXPECT_LT(clock.elapsed(), kUsualLockWaitMs);
    EXPECT_EQ(peer.messages().size(), 3);
    EXPECT_EQ(records::JournalEntries(), 3);
    ASSERT_EQ(boxes.prompts().size(), 1) << boxes.prompts().join(u'|').toStdString();
    const QString told = boxes.prompts().first();
    EXPECT_TRUE(told.startsWith(
        QStringLiteral("SMS Send completed. 3 messages sent.\r\n3 of them could not be written")))
        << told.toStdString();
    EXPECT_TRUE(told.contains(QDir::toNativeSeparators(records::JournalPath())));

    repair();
    boxes.clear();
    sendBatch(BatchRecords(1, 201));
    ASSERT_TRUE(waitUnloaded<FrmSendMessageArray>());
    EXPECT_EQ(sent(), (QStringList{"101", "102", "103", "201"}));
    EXPECT_EQ(records::JournalEntries(), 0);
    EXPECT_FALSE(QFile::exists(records::JournalPath()));
    EXPECT_EQ(boxes.prompts(),
              QStringList{QStringLiteral("SMS Send completed. All messages sent.")});
}

// A batch of one message the log could not take is told of in the singular.
TEST_P(Journal, ABatchOfOneIsToldOfAsOne) {
    breakDatabase(GetParam().fault);
    sendLaidOut(BatchRecords(1, 151));
    ASSERT_TRUE(waitUnloaded<FrmSendMessageArray>(kUsualLockWaitMs));
    ASSERT_EQ(boxes.prompts().size(), 1) << boxes.prompts().join(u'|').toStdString();
    const QString told = boxes.prompts().first();
    EXPECT_TRUE(told.startsWith(
        QStringLiteral("SMS Send completed. 1 message sent.\r\nIt could not be written")))
        << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("It is kept in %1 and will be written into the log "
                                             "as soon as it can take it.")
                                  .arg(QDir::toNativeSeparators(records::JournalPath()))))
        << told.toStdString();
}

TEST_P(Journal, ACollectionKeepsTheReplyAndAsksForNoMoreUntilTheDatabaseTakesThem) {
    queueReplies({QStringLiteral("Yes"), QStringLiteral("No")});
    breakDatabase(GetParam().fault);
    QElapsedTimer clock;
    clock.start();
    collect();
    EXPECT_LT(clock.elapsed(), kUsualLockWaitMs);
    EXPECT_EQ(peer.waitingReplies(Account, SubAccount), 1);  // the second is still the service's
    EXPECT_EQ(peer.requestTexts(6).size(), 1);
    EXPECT_EQ(records::JournalEntries(), 1);
    // Unasked, it shows no box; the error log has the note, naming the file the reply is in.
    EXPECT_TRUE(boxes.prompts().isEmpty()) << boxes.prompts().join(u'|').toStdString();
    const QString errors = fileText(QStringLiteral("SMS_Error_Log.TXT"));
    EXPECT_TRUE(errors.contains(
        QStringLiteral("Reply kept in %1").arg(QDir::toNativeSeparators(records::JournalPath()))))
        << errors.toStdString();

    // Asked for, it tells once: a further collection while the database still refuses asks
    // nothing.
    for (int asked = 0; asked < 2; ++asked) {
        collect(true);
        EXPECT_EQ(peer.requestTexts(6).size(), 1);
        ASSERT_EQ(boxes.prompts().size(), 1);
        EXPECT_TRUE(boxes.prompts().first().startsWith(
            QStringLiteral("SMS Orlimar cannot write to its database")));
    }

    repair();
    collect();
    EXPECT_EQ(replies(), (QStringList{"Yes", "No"}));
    EXPECT_EQ(peer.waitingReplies(Account, SubAccount), 0);
    EXPECT_EQ(records::JournalEntries(), 0);
}

// A collection started while the database is locked and the journal holds replies (often a
// background one, on the window's thread) gives the lock the usual short wait, as a kept row
// does, then asks the service for nothing more; unasked, it shows no box.
class LockedReplay : public WithDatabase {
protected:
    WriteLock lock;
};

TEST_F(LockedReplay, TheReplayWaitsTheUsualMomentForTheLockAndShowsNoBoxUnasked) {
    peer.queueReply(Account, SubAccount,
                    Reply{QStringLiteral("0412000001"),
                          QStringLiteral("Ann"),
                          0,
                          QDateTime(QDate(2024, 3, 5), QTime(14, 7)),
                          QStringLiteral("Yes"),
                          {}});
    lock.take(folder.file(QStringLiteral("SMSLog.MDB")));
    collect();
    ASSERT_EQ(records::JournalEntries(), 1);

    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        const LockWaits waits;
        collect();
        EXPECT_GT(waits.sleeps(), 0);
        EXPECT_EQ(records::JournalEntries(), 1);
        EXPECT_EQ(peer.requestTexts(6).size(), 1);
        EXPECT_TRUE(boxes.prompts().isEmpty()) << boxes.prompts().join(u'|').toStdString();
    }

    lock.release();
    collect();
    EXPECT_EQ(rows(QStringLiteral("SMSReply"), {QStringLiteral("MessageReply")},
                   QStringLiteral("ReplyID")),
              QStringList{QStringLiteral("Yes")});
    EXPECT_EQ(records::JournalEntries(), 0);
}

// A reply the locked database cannot take is the collection's last: nothing follows it to tell
// where its text ends. What the service wrote of it after a pause is its text too, and a reset
// behind it is told, as when the database takes it at once.
TEST_F(LockedReplay, AReplyKeptForLaterHasItsWholeTextAndItsNote) {
    const QString text = QStringLiteral("Yes I will come at ten, but please tell Dr Lee I am late");
    const Reply reply{QStringLiteral("0412000001"),
                      QStringLiteral("Ann"),
                      0,
                      QDateTime(QDate(2024, 3, 5), QTime(14, 7)),
                      text,
                      {}};
    const int half = static_cast<int>(testpeers::smsservice::replyAnswer(reply).size()) - 20;
    const QString resetNote =
        QStringLiteral("Cut: the connection was reset behind this reply, so its text may be "
                       "incomplete.");
    struct Row {
        const char* name;
        AnswerRule rule;
        QString info;
    };
    const Row table[] = {
        {"its text in two pieces", AnswerRule{.code = 6, .uses = 1, .splitAt = half,
                                              .splitGapMs = 300},
         QString()},
        {"a reset right behind it", AnswerRule{.code = 6, .uses = 1, .resetAfterMs = 0},
         resetNote},
        {"its text in two pieces, then a reset",
         AnswerRule{.code = 6, .uses = 1, .splitAt = half, .splitGapMs = 300, .resetAfterMs = 0},
         resetNote},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        peer.queueReply(Account, SubAccount, reply);
        peer.addRule(row.rule);
        lock.take(folder.file(QStringLiteral("SMSLog.MDB")));
        collect();
        EXPECT_EQ(records::JournalEntries(), 1);
        lock.release();
        collect();
        EXPECT_EQ(records::JournalEntries(), 0);
        EXPECT_EQ(rows(QStringLiteral("SMSReply"),
                       {QStringLiteral("MessageReply"), QStringLiteral("Info")},
                       QStringLiteral("ReplyID")),
                  QStringList{text + u'|' + row.info});
        platform::db::Connection cn;
        cn.open(QStringLiteral("SMSLog.MDB"));
        cn.execute(QStringLiteral("DELETE FROM SMSReply"));
        cn.close();
    }
}

// One row the log will not take, while the file itself works.
class SentLogRefusal : public PeerTest {
protected:
    SentLogRefusal() {
        openSlots(1);
        platform::db::Connection cn;
        cn.open(QStringLiteral("SMSLog.MDB"));
        cn.execute(QStringLiteral(
            "CREATE TRIGGER refuse BEFORE INSERT ON SentSMSMessage WHEN NEW.MsgID = 102 "
            "BEGIN SELECT RAISE(ABORT, 'refused by a rule'); END"));
        cn.close();
        platform::db::releaseIdleHandles();
    }
    QStringList sent() {
        return rows(QStringLiteral("SentSMSMessage"), {QStringLiteral("MsgID")},
                    QStringLiteral("SentItemRecordNo"));
    }
};

TEST_F(SentLogRefusal, TheRefusedMessageAndThoseAfterItWaitInTheJournalAndTheUserIsTold) {
    sendBatch(BatchRecords(3, 101));
    ASSERT_TRUE(waitUnloaded<FrmSendMessageArray>());
    EXPECT_EQ(peer.messages().size(), 3);
    EXPECT_EQ(sent(), QStringList{"101"});
    EXPECT_EQ(records::JournalEntries(), 2);
    ASSERT_EQ(boxes.prompts().size(), 1) << boxes.prompts().join(u'|').toStdString();
    const QString told = boxes.prompts().first();
    EXPECT_TRUE(told.startsWith(QStringLiteral(
        "SMS Send completed. 3 messages sent.\r\n2 of them could not be written to the Sent "
        "Items log (")))
        << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("refused by a rule"))) << told.toStdString();

    // Once the log takes them, the next batch writes them first, in their order.
    {
        platform::db::Connection cn;
        cn.open(QStringLiteral("SMSLog.MDB"));
        cn.execute(QStringLiteral("DROP TRIGGER refuse"));
    }
    boxes.clear();
    sendBatch(BatchRecords(1, 201));
    ASSERT_TRUE(waitUnloaded<FrmSendMessageArray>());
    EXPECT_EQ(sent(), (QStringList{"101", "102", "103", "201"}));
    EXPECT_EQ(records::JournalEntries(), 0);
}

// Neither the log nor the journal can take a row: a damaged SMSLog.MDB, on a disk with no room
// left for a journal.
class SentLogUnwritable : public PeerTest {
protected:
    SentLogUnwritable() {
        if (!disk.mounted()) return;
        openSlots(1);
        QFile f(disk.file(QStringLiteral("SMSLog.MDB")));
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray("These bytes were once a database. ").repeated(200));
        f.close();
        disk.leaveFree(0);
    }
    ~SentLogUnwritable() override { platform::db::releaseIdleHandles(); }
    void SetUp() override {
        if (!disk.mounted()) GTEST_SKIP() << disk.whyNot().toStdString();
    }

    testsupport::SmallWorkingDisk disk{4 * 1024 * 1024};
    testsupport::DataHomeIn dataHome{disk.path()};
};

TEST_F(SentLogUnwritable, TheBatchOffersItsRowsAgainAndRetryWritesThemOnceTheLogTakesThem) {
    boxes.answer(ui::Retry).onShow([this](const ui::ShownBox& box) {
        if (!box.prompt.startsWith(QStringLiteral("Neither"))) return;
        // The user puts things right while the box is up.
        QFile::remove(disk.file(QStringLiteral("SMSLog.MDB")));
        disk.unfill();
    });
    // The batch sender's own keeping: no outbox could keep this batch.
    sendLaidOut(BatchRecords(2, 101));
    ASSERT_TRUE(waitUnloaded<FrmSendMessageArray>());
    // On the full disk the send log cannot take its lines either, nor the error log the note of
    // the batch's stop: each is told once, first.
    ASSERT_EQ(boxes.prompts().size(), 4) << boxes.prompts().join(u'|').toStdString();
    EXPECT_TRUE(
        boxes.prompts()[0].contains(QStringLiteral("Client Send Log.TXT cannot be written")))
        << boxes.prompts()[0].toStdString();
    EXPECT_TRUE(boxes.prompts()[1].contains(QStringLiteral("SMS_Error_Log.TXT cannot be written")))
        << boxes.prompts()[1].toStdString();
    // The first message's row could be kept nowhere: the second did not go.
    const QString told = boxes.prompts()[2];
    EXPECT_TRUE(told.startsWith(
        QStringLiteral("Neither the Sent Items log nor %1 could take 1 sent message:")
            .arg(QDir::toNativeSeparators(records::JournalPath()))))
        << told.toStdString();
    // Both causes, and what became of the messages.
    EXPECT_TRUE(told.contains(QStringLiteral("not a database file"))) << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("is full"))) << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("so it was sent, but its record is lost")))
        << told.toStdString();
    EXPECT_EQ(boxes.prompts()[3],
              QStringLiteral("The batch was not completed: 1 of 2 messages were sent; the other "
                             "one was not sent."));
    EXPECT_EQ(peer.messages().size(), 1);
    EXPECT_EQ(rows(QStringLiteral("SentSMSMessage"), {QStringLiteral("MsgID")},
                   QStringLiteral("SentItemRecordNo")),
              (QStringList{"101"}));
}

// Neither store can keep a reply: SMSLog.MDB held by another program, and no room on the disk
// that holds the journal. No reply is asked for, so the service keeps every one; the user is told
// once, however often the background asks; once there is room they are all collected.
class NoRoomForReplies : public WithDatabase {
protected:
    void SetUp() override {
        if (!disk.mounted()) GTEST_SKIP() << disk.whyNot().toStdString();
    }
    ~NoRoomForReplies() override { lock.release(); }
    testpeers::smsservice::Reply reply(const QString& text) {
        return {QStringLiteral("0412000001"),
                QStringLiteral("Ann"),
                0,
                QDateTime(QDate(2024, 3, 5), QTime(14, 7)),
                text,
                {}};
    }
    testsupport::SmallDisk disk{4 * 1024 * 1024};
    testsupport::DataHomeIn dataHome{disk.path()};
    WriteLock lock;
};

TEST_F(NoRoomForReplies, NoReplyIsAskedForUntilAStoreCanKeepIt) {
    for (const QString& t : {QStringLiteral("first"), QStringLiteral("second")})
        peer.queueReply(Account, SubAccount, reply(t));
    lock.take(folder.file(QStringLiteral("SMSLog.MDB")));
    ASSERT_TRUE(disk.leaveFree(0));
    for (int poll = 0; poll < 3; ++poll) collect(false);
    collect(true);
    ASSERT_TRUE(testsupport::noticesTold());
    EXPECT_EQ(peer.waitingReplies(Account, SubAccount), 2);
    const QStringList told = boxes.prompts().filter(QStringLiteral("no room to keep replies"));
    ASSERT_EQ(told.size(), 1) << boxes.prompts().join(u'|').toStdString();
    EXPECT_TRUE(told.first().contains(QStringLiteral("is full"))) << told.first().toStdString();

    lock.release();
    disk.unfill();
    collect(false);
    EXPECT_EQ(peer.waitingReplies(Account, SubAccount), 0);
    EXPECT_EQ(rows(QStringLiteral("SMSReply"), {QStringLiteral("MessageReply")},
                   QStringLiteral("ReplyID")),
              (QStringList{"first", "second"}));
}

// The journal's disk full, and the log held by another program after a few messages: the batch
// goes no further than the first message whose row neither could keep, and the box names it. The
// rest wait in the outbox, which asks the service about the one the box named and sends the rest
// once a store takes their rows: each message sent once and logged once.
class RowsKeptNowhere : public WithDatabase {
protected:
    RowsKeptNowhere() { MSMS::OutboxRun::SetRetryDelays(50, 400); }
    ~RowsKeptNowhere() override {
        lock.release();
        MSMS::OutboxRun::SetRetryDelays(5000, 120000);
    }
    void SetUp() override {
        if (!disk.mounted()) GTEST_SKIP() << disk.whyNot().toStdString();
    }
    // The log is held by another program once the service has taken `n` messages.
    void holdLogAfter(qsizetype n) {
        QObject::connect(&peer, &testpeers::smsservice::SmsServicePeer::requestReceived, &peer,
                         [this, n](const testpeers::smsservice::Request&) {
                             if (peer.messages().size() == n && !lock.held())
                                 lock.take(folder.file(QStringLiteral("SMSLog.MDB")));
                         });
    }
    // Once both stores take rows again: every message of ids 101.. sent once and logged once.
    void expectEachSentAndLoggedOnce(int count) {
        lock.release();
        disk.unfill();
        ASSERT_TRUE(platform::waitUntil(
            [&] {
                return records::KeptOutbox::Unfinished(MSMS::BatchRunKind).isEmpty() &&
                       !MSMS::BatchSends().busy();
            },
            90000));
        QSet<qint32> ids;
        for (const auto& m : peer.messages()) ids.insert(m.line.msgId);
        EXPECT_EQ(peer.messages().size(), count);
        EXPECT_EQ(ids.size(), count);
        QStringList expected;
        for (int id = 101; id < 101 + count; ++id) expected << QString::number(id);
        EXPECT_EQ(rows(QStringLiteral("SentSMSMessage"), {QStringLiteral("MsgID")},
                       QStringLiteral("MsgID")),
                  expected);
    }
    testsupport::SmallDisk disk{4 * 1024 * 1024};
    testsupport::DataHomeIn dataHome{disk.path()};
    WriteLock lock;
};

TEST_F(RowsKeptNowhere, TheBatchStopsAtTheFirstRowNeitherStoreKeeps) {
    constexpr int count = 20;
    ASSERT_TRUE(disk.leaveFree(0));
    holdLogAfter(5);
    qsizetype takenAtBox = -1;
    qsizetype loggedAtBox = -1;
    QString named;
    boxes.onShow([&](const ui::ShownBox& box) {
        if (!box.prompt.startsWith(QStringLiteral("Neither")) || takenAtBox >= 0) return;
        takenAtBox = peer.messages().size();
        loggedAtBox = rows(QStringLiteral("SentSMSMessage"), {QStringLiteral("MsgID")},
                           QStringLiteral("SentItemRecordNo"))
                          .size();
        named = box.prompt;
    });
    boxes.answer(ui::Abort);
    sendBatch(BatchRecords(count, 101));
    ASSERT_TRUE(platform::waitUntil([&] { return takenAtBox >= 0; }, 60000))
        << boxes.prompts().join(u'|').toStdString();
    // One message went that is kept nowhere, and none after it.
    EXPECT_EQ(takenAtBox, loggedAtBox + 1) << named.toStdString();
    EXPECT_LT(takenAtBox, count);
    EXPECT_TRUE(named.contains(QStringLiteral("could take 1 sent message:")))
        << named.toStdString();
    // Its record is not lost: the batch's run asks the service about it and writes it.
    EXPECT_TRUE(named.contains(QStringLiteral("the outbox holds it"))) << named.toStdString();
    EXPECT_FALSE(named.contains(QStringLiteral("lost"))) << named.toStdString();
    expectEachSentAndLoggedOnce(count);
}

// The same batch unattended, her Abort on its Retry box: the run's own box gives the stop's
// cause. Wrong before: it said the connection to the service ended.
TEST_F(RowsKeptNowhere, AnUnattendedRunSaysWhyItStopped) {
    constexpr int count = 12;
    ASSERT_TRUE(disk.leaveFree(0));
    holdLogAfter(5);
    boxes.answer(ui::Abort);
    sendBatch(BatchRecords(count, 101), false);
    const auto runBox = [&] {
        for (const QString& p : boxes.prompts())
            if (p.contains(QLatin1String("not been sent yet"))) return p;
        return QString();
    };
    ASSERT_TRUE(platform::waitUntil([&] { return !runBox().isEmpty(); }, 60000))
        << boxes.prompts().join(u'|').toStdString();
    EXPECT_TRUE(runBox().contains(QRegularExpression(QStringLiteral(
        "^\\d+ messages have not been sent yet: the service took the message to 04120001\\d\\d, "
        "but neither the Sent Items database nor the journal could keep its record, so nothing "
        "after it went\\."))))
        << runBox().toStdString();
    EXPECT_FALSE(runBox().contains(QLatin1String("connection"))) << runBox().toStdString();
    // They wait for the stores, not for the service, which took every one it was given.
    EXPECT_TRUE(runBox().contains(QLatin1String(
        "They are kept, and the program sends them on its own as soon as the Sent Items "
        "database (SMSLog.MDB) can be written again")))
        << runBox().toStdString();
    EXPECT_FALSE(runBox().contains(QLatin1String("SMS service"))) << runBox().toStdString();
    expectEachSentAndLoggedOnce(count);
}

// Another program takes SMSLog.MDB's write lock in the middle of a run nobody watches, on a disk
// with room: the run's claim cannot be bumped, but it is not lost, so the batch goes on with its
// rows in the journal, and the run ends once they are in the log. Wrong before: the first bump
// that failed stopped the batch as if another copy held the run, and nothing took it up again.
TEST_F(WithDatabase, AnUnattendedRunGoesOnWhileAnotherProgramHoldsTheLog) {
    constexpr int count = 6;
    WriteLock lock;
    QObject::connect(&peer, &testpeers::smsservice::SmsServicePeer::requestReceived, &peer,
                     [&](const testpeers::smsservice::Request&) {
                         if (peer.messages().size() == 3 && !lock.held())
                             lock.take(folder.file(QStringLiteral("SMSLog.MDB")));
                     });
    MSMS::OutboxRun::SetRetryDelays(50, 400);
    sendBatch(BatchRecords(count, 101), false);
    EXPECT_TRUE(platform::waitUntil([&] { return peer.messages().size() == count; }, 90000))
        << peer.messages().size() << " of " << count;
    lock.release();
    EXPECT_TRUE(platform::waitUntil(
        [&] {
            return records::KeptOutbox::Unfinished(MSMS::BatchRunKind).isEmpty() &&
                   !MSMS::BatchSends().busy();
        },
        60000));
    MSMS::OutboxRun::SetRetryDelays(5000, 120000);
    QSet<qint32> ids;
    for (const auto& m : peer.messages()) ids.insert(m.line.msgId);
    EXPECT_EQ(ids.size(), count);
    EXPECT_EQ(peer.messages().size(), count);
    QStringList expected;
    for (int id = 101; id < 101 + count; ++id) expected << QString::number(id);
    EXPECT_EQ(
        rows(QStringLiteral("SentSMSMessage"), {QStringLiteral("MsgID")}, QStringLiteral("MsgID")),
        expected);
}

const FaultCase kFaults[] = {
    {"Locked", Fault::Locked},
    {"Damaged", Fault::Damaged},
    {"AccessFile", Fault::AccessFile},
};

INSTANTIATE_TEST_SUITE_P(Faults, Journal, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
