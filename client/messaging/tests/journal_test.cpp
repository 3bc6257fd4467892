// What the service accepted or handed out is never lost when SMSLog.MDB cannot be written: it
// waits in the journal beside the database, and the next conversation writes it in.
#include <sqlite3.h>

#include <QElapsedTimer>
#include <QProcess>
#include <atomic>

#include "client/messaging/FrmRepliesGet.h"
#include "client/messaging/FrmSendMessageArray.h"
#include "client/messaging/replysound.h"
#include "client/records/smslogjournal.h"
#include "platform/testsupport/datahome.h"
#include "platform/testsupport/smalldisk.h"
#include "requestpeer.h"
#include "writelock.h"

using namespace requesttest;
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
    sendBatch(BatchRecords(3, 101));
    ASSERT_TRUE(waitUnloaded<FrmSendMessageArray>());
    // No window stands still on the lock: a moment for the first message, none for the rest.
    EXPECT_LT(clock.elapsed(), 4000);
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

TEST_P(Journal, ACollectionKeepsTheReplyAndAsksForNoMoreUntilTheDatabaseTakesThem) {
    queueReplies({QStringLiteral("Yes"), QStringLiteral("No")});
    breakDatabase(GetParam().fault);
    QElapsedTimer clock;
    clock.start();
    collect();
    EXPECT_LT(clock.elapsed(), 4000);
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
    sendBatch(BatchRecords(2, 101));
    ASSERT_TRUE(waitUnloaded<FrmSendMessageArray>());
    // On the full disk the send log cannot take its lines either: that is told once, first.
    ASSERT_EQ(boxes.prompts().size(), 3) << boxes.prompts().join(u'|').toStdString();
    EXPECT_TRUE(
        boxes.prompts()[0].contains(QStringLiteral("Client Send Log.TXT cannot be written")))
        << boxes.prompts()[0].toStdString();
    const QString told = boxes.prompts()[1];
    EXPECT_TRUE(told.startsWith(
        QStringLiteral("Neither the Sent Items log nor %1 could take 2 sent messages")
            .arg(QDir::toNativeSeparators(records::JournalPath()))))
        << told.toStdString();
    // Both causes, and what became of the messages.
    EXPECT_TRUE(told.contains(QStringLiteral("not a database file"))) << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("is full"))) << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("so they were sent, but their record is lost")))
        << told.toStdString();
    EXPECT_EQ(boxes.prompts()[2], QStringLiteral("SMS Send completed. All messages sent."));
    EXPECT_EQ(rows(QStringLiteral("SentSMSMessage"), {QStringLiteral("MsgID")},
                   QStringLiteral("SentItemRecordNo")),
              (QStringList{"101", "102"}));
}

const FaultCase kFaults[] = {
    {"Locked", Fault::Locked},
    {"Damaged", Fault::Damaged},
    {"AccessFile", Fault::AccessFile},
};

INSTANTIATE_TEST_SUITE_P(Faults, Journal, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
