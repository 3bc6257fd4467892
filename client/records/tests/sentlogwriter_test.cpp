// The sent-messages rows of a batch, written by a thread of their own: in the order added,
// committed by the time finish() returns, rows the database refuses kept in the journal in
// their order, and nothing lost when the writer is stopped part-way.
#include "client/records/sentlogwriter.h"

#include <sqlite3.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "client/records/smslogjournal.h"
#include "platform/base/events.h"
#include "platform/testsupport/smalldisk.h"
#include "recordsfixture.h"

using namespace recordstest;

namespace {

clsSentItem sentRow(int msgId) {
    clsSentItem s;
    s.MsgID(msgId);
    s.DateSent(QDateTime(QDate(2024, 3, 5), QTime(14, 7)));
    s.ToPhone(QStringLiteral("0412%1").arg(msgId, 6, 10, QLatin1Char('0')));
    s.ToName(QStringLiteral("Jo Citizen"));
    s.MessageSent(QStringLiteral("Your appointment is tomorrow at 10:30."));
    return s;
}

QList<int> range(int first, int last) {
    QList<int> ids;
    for (int i = first; i <= last; ++i) ids << i;
    return ids;
}

// A raw SQLite handle of the test's own, as another program would hold one.
class RawHandle {
public:
    explicit RawHandle(const QString& path) {
        sqlite3_open_v2(path.toUtf8().constData(), &db_, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_busy_timeout(db_, 5000);
    }
    ~RawHandle() { sqlite3_close_v2(db_); }
    bool exec(const char* sql) {
        return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    QList<int> ints(const char* sql) {
        QList<int> out;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) != SQLITE_OK) return out;
        while (sqlite3_step(st) == SQLITE_ROW) out << sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
        return out;
    }

private:
    sqlite3* db_ = nullptr;
};

class SentLogWriterTest : public RecordsTest {
protected:
    SentLogWriterTest() {
        open(QStringLiteral("SMSLog.MDB"))->close();
        platform::db::releaseIdleHandles();
    }
    ~SentLogWriterTest() override { platform::db::releaseIdleHandles(); }

    QString logPath() const { return folder.file(QStringLiteral("SMSLog.MDB")); }
    // What another program sees: committed rows only.
    QList<int> committed() {
        return RawHandle(logPath()).ints(
            "SELECT MsgID FROM SentSMSMessage ORDER BY SentItemRecordNo");
    }
    // The rows waiting in the journal: those the log does not hold yet by its mark.
    QList<int> journaled() {
        QList<int> ids;
        QFile f(records::JournalPath());
        if (!f.open(QIODevice::ReadOnly)) return ids;
        for (const QByteArray& line : f.readAll().replace('\0', '\n').split('\n')) {
            if (line.isEmpty()) continue;
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            const QList<int> mark = RawHandle(logPath()).ints(
                QStringLiteral("SELECT Seq FROM SentLogMark WHERE Run = '%1'")
                    .arg(o.value(QStringLiteral("run")).toString())
                    .toUtf8()
                    .constData());
            if (!mark.isEmpty() && o.value(QStringLiteral("seq")).toInt() <= mark.first()) continue;
            ids << o.value(QStringLiteral("msgId")).toInt();
        }
        return ids;
    }
    // The log refuses the row of this message id, as a database that will not take one would.
    void refuse(int msgId) {
        RawHandle(logPath()).exec(
            QStringLiteral(
                "CREATE TRIGGER refuse BEFORE INSERT ON SentSMSMessage WHEN NEW.MsgID = %1 "
                "BEGIN SELECT RAISE(ABORT, 'row refused by a rule'); END")
                .arg(msgId)
                .toUtf8()
                .constData());
    }
};

}  // namespace

TEST_F(SentLogWriterTest, WritesEveryRowInTheOrderAddedWithTheSignedInAccount) {
    records::SentLogWriter writer;
    for (int id = 1; id <= 500; ++id) {
        writer.add(sentRow(id));
        if (id % 50 == 0) platform::doEvents();
    }
    const records::SentLogWriter::Outcome outcome = writer.finish();
    EXPECT_EQ(outcome.inDatabase, 500);
    EXPECT_EQ(outcome.inJournal, 0);
    EXPECT_TRUE(outcome.lost.empty());
    EXPECT_EQ(writer.unsettled(), 0);
    EXPECT_EQ(committed(), range(1, 500));
    EXPECT_FALSE(QFile::exists(records::JournalPath()));
    RawHandle raw(logPath());
    EXPECT_EQ(raw.ints("SELECT DISTINCT SenderAcNo FROM SentSMSMessage"), QList<int>{1234567});
    EXPECT_EQ(raw.ints("SELECT DISTINCT SenderSubAcNo FROM SentSMSMessage"), QList<int>{3});
}

TEST_F(SentLogWriterTest, CommitsAsRowsComeWithoutWaitingForTheEnd) {
    records::SentLogWriter writer;
    writer.add(sentRow(1));
    EXPECT_TRUE(platform::waitUntil([&] { return committed() == QList<int>{1}; }, 5000));
    writer.add(sentRow(2));
    writer.add(sentRow(3));
    EXPECT_TRUE(platform::waitUntil([&] { return committed() == range(1, 3); }, 5000));
    EXPECT_EQ(writer.finish().inDatabase, 3);
}

TEST_F(SentLogWriterTest, ARefusedRowAndEveryRowAfterItWaitInTheJournalInTheirOrder) {
    refuse(5);
    records::SentLogWriter writer;
    for (int id = 1; id <= 10; ++id) writer.add(sentRow(id));
    const records::SentLogWriter::Outcome outcome = writer.finish();
    EXPECT_EQ(outcome.inDatabase, 4);
    EXPECT_EQ(outcome.inJournal, 6);
    EXPECT_TRUE(outcome.why.contains(QStringLiteral("row refused by a rule")))
        << outcome.why.toStdString();
    EXPECT_EQ(committed(), range(1, 4));
    EXPECT_EQ(journaled(), range(5, 10));

    // Rows added later keep their place behind those waiting.
    writer.add(sentRow(11));
    EXPECT_EQ(writer.finish().inJournal, 7);
    EXPECT_EQ(journaled(), range(5, 11));

    RawHandle(logPath()).exec("DROP TRIGGER refuse");
    EXPECT_EQ(records::ReplayJournal(), 0);
    EXPECT_EQ(committed(), range(1, 11));
}

// Locked by another program part-way through a batch: the lock wait runs out before any
// transaction begins, and the rows already committed are still counted as in the log.
TEST_F(SentLogWriterTest, ALockPartWayCountsOnlyTheRowsAfterItAsJournaled) {
    records::SentLogWriter writer;
    for (int id = 1; id <= 5; ++id) writer.add(sentRow(id));
    ASSERT_EQ(writer.finish().inDatabase, 5);
    RawHandle other(logPath());
    ASSERT_TRUE(other.exec("BEGIN EXCLUSIVE"));
    for (int id = 6; id <= 10; ++id) writer.add(sentRow(id));
    const records::SentLogWriter::Outcome outcome = writer.finish();
    EXPECT_EQ(outcome.inDatabase, 5);
    EXPECT_EQ(outcome.inJournal, 5);
    EXPECT_TRUE(outcome.lost.empty());
    EXPECT_TRUE(outcome.why.contains(QStringLiteral("locked"))) << outcome.why.toStdString();
    ASSERT_TRUE(other.exec("ROLLBACK"));
    EXPECT_EQ(journaled(), range(6, 10));
    EXPECT_EQ(records::ReplayJournal(), 0);
    EXPECT_EQ(committed(), range(1, 10));
}

// A refusal that undoes the group's whole transaction, as a full disk may, leaves no mark of
// the rows inserted before it: a mark committed on its own would say they are in the log, and
// the next replay would pass them over. They wait in the journal with the rest, and are written
// once the log takes them.
TEST_F(SentLogWriterTest, ARefusalThatUndoesTheTransactionCommitsNoMarkOnItsOwn) {
    RawHandle(logPath()).exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON SentSMSMessage WHEN NEW.MsgID = 5 "
        "BEGIN SELECT RAISE(ROLLBACK, 'row refused by a rule'); END");
    records::SentLogWriter writer;
    {
        // Held by another program while they come, the rows reach the log in one group.
        RawHandle other(logPath());
        ASSERT_TRUE(other.exec("BEGIN EXCLUSIVE"));
        for (int id = 1; id <= 10; ++id) writer.add(sentRow(id));
        ASSERT_EQ(writer.finish().inJournal, 10);
        ASSERT_TRUE(other.exec("ROLLBACK"));
    }
    writer.add(sentRow(11));
    const records::SentLogWriter::Outcome outcome = writer.finish();
    EXPECT_EQ(outcome.inDatabase, 0);
    EXPECT_EQ(outcome.inJournal, 11);
    EXPECT_TRUE(committed().isEmpty());
    EXPECT_TRUE(RawHandle(logPath()).ints("SELECT Seq FROM SentLogMark").isEmpty());
    EXPECT_EQ(journaled(), range(1, 11));

    RawHandle(logPath()).exec("DROP TRIGGER refuse");
    EXPECT_EQ(records::ReplayJournal(), 0);
    EXPECT_EQ(committed(), range(1, 11));
}

TEST_F(SentLogWriterTest, ALockedLogSendsTheRowsToTheJournalAfterAMoment) {
    RawHandle other(logPath());
    ASSERT_TRUE(other.exec("BEGIN EXCLUSIVE"));
    ASSERT_TRUE(other.exec("INSERT INTO SentSMSMessage (MsgID) VALUES (99)"));
    records::SentLogWriter writer;
    for (int id = 1; id <= 3; ++id) writer.add(sentRow(id));
    const records::SentLogWriter::Outcome outcome = writer.finish();
    EXPECT_EQ(outcome.inDatabase, 0);
    EXPECT_EQ(outcome.inJournal, 3);
    EXPECT_TRUE(outcome.why.contains(QStringLiteral("locked"))) << outcome.why.toStdString();
    EXPECT_EQ(journaled(), range(1, 3));
    ASSERT_TRUE(other.exec("COMMIT"));
    EXPECT_EQ(records::ReplayJournal(), 0);
    EXPECT_EQ(committed(), (QList<int>{99, 1, 2, 3}));
}

TEST_F(SentLogWriterTest, RowsNeitherTheLogNorTheJournalTakeAreHandedBack) {
    // A log that refuses every row, on a disk with no room left for a journal.
    testsupport::SmallWorkingDisk disk(4 * 1024 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << disk.whyNot().toStdString();
    const DataHomeIn dataHome(disk.path());
    const QString log = disk.file(QStringLiteral("SMSLog.MDB"));
    {
        platform::db::Connection cn;
        cn.open(log, true);
    }
    platform::db::releaseIdleHandles();
    RawHandle(log).exec(
        "CREATE TRIGGER refuseAll BEFORE INSERT ON SentSMSMessage "
        "BEGIN SELECT RAISE(ABORT, 'row refused by a rule'); END");
    ASSERT_TRUE(disk.leaveFree(0));
    {
        records::SentLogWriter writer;
        for (int id = 1; id <= 3; ++id) writer.add(sentRow(id));
        const records::SentLogWriter::Outcome outcome = writer.finish();
        EXPECT_EQ(outcome.inDatabase, 0);
        EXPECT_EQ(outcome.inJournal, 0);
        ASSERT_EQ(outcome.lost.size(), 3u);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(outcome.lost[static_cast<std::size_t>(i)].MsgID(), i + 1);
        EXPECT_FALSE(outcome.why.isEmpty());
        EXPECT_TRUE(outcome.journalWhy.contains(QStringLiteral("is full")))
            << outcome.journalWhy.toStdString();
    }
    EXPECT_TRUE(RawHandle(log).ints("SELECT MsgID FROM SentSMSMessage").isEmpty());
    platform::db::releaseIdleHandles();
}

TEST_F(SentLogWriterTest, StoppedPartWayItWritesEveryRowAddedAndEnds) {
    struct Case {
        const char* name;
        int refusedId;  // 0: the log takes every row
    };
    for (const Case& c : {Case{"log takes all", 0}, Case{"log refuses one", 700}}) {
        SCOPED_TRACE(c.name);
        RawHandle(logPath()).exec("DELETE FROM SentSMSMessage");
        QFile::remove(records::JournalPath());
        if (c.refusedId) refuse(c.refusedId);
        {
            records::SentLogWriter writer;
            for (int id = 1; id <= 2000; ++id) writer.add(sentRow(id));
            // Gone without finish(): as when the window goes in the middle of a batch.
        }
        QList<int> kept = committed();
        kept += journaled();
        EXPECT_EQ(kept, range(1, 2000));
        if (c.refusedId) {
            EXPECT_EQ(committed(), range(1, c.refusedId - 1));
            RawHandle(logPath()).exec("DROP TRIGGER refuse");
        }
    }
}
