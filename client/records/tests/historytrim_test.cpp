// The log's history is found through its indexes, whatever it holds, and what the program keeps
// of its own settled work is trimmed.
#include "client/records/historytrim.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QStringList>

#include "client/records/MPracticeOrlimar.h"
#include "client/records/clsSentItem.h"
#include "client/records/databasefiles.h"
#include "client/records/tests/recordsfixture.h"
#include "platform/db/connection.h"
#include "platform/testsupport/tempfolder.h"

using platform::db::Connection;

namespace {

// The plan's lines of a statement, its "?" bound to 1.
QStringList planOf(Connection& cn, const QString& sql) {
    QVariantList params;
    for (qsizetype i = 0; i < sql.count(u'?'); ++i) params << 1;
    QStringList lines;
    for (auto rs = cn.query(QStringLiteral("EXPLAIN QUERY PLAN ") + sql, params); !rs.eof();
         rs.moveNext())
        lines << rs.text(QStringLiteral("detail"));
    return lines;
}

// What the program looks up one message or reply by, the counts the background cycle makes and
// a page of a list: each a search of an index, never a pass over the table; only the few rows
// found by a message's id are sorted, never all of them.
struct Lookup {
    const char* sql;
    bool sortsFound;
};
const Lookup Lookups[] = {
    // A reply naming its message: the newest sent of that MsgID of the reply's account.
    {"SELECT * FROM SentSMSMessage WHERE MsgID = ? AND SenderAcNo = ? AND SenderSubAcNo = ? "
     "ORDER BY DateSent DESC, SentItemRecordNo DESC",
     false},
    {"SELECT * FROM SentSMSMessage WHERE MsgID = ? ORDER BY SentItemRecordNo", true},
    {"select * from SMSReply where RepliedToMsgID = ? order by DateReceived", true},
    {"SELECT count(ReplyID) AS aItemCount FROM SMSReply WHERE ReplyRead = 0 AND DateReceived < ? "
     "AND SMSAcNo = ? AND SMSSubAcNo = ?",
     false},
    {"SELECT ReplyID FROM SMSReply WHERE SMSAcNo = ? AND SMSSubAcNo = ? AND DateReceived > ? "
     "ORDER BY DateReceived DESC, ReplyID DESC",
     false},
    {"SELECT * FROM SentSMSMessage WHERE SenderAcNo = ? AND SenderSubAcNo = ? ORDER BY DateSent "
     "DESC, SentItemRecordNo DESC LIMIT 200",
     false},
    // The address book.
    {"SELECT * FROM Contact WHERE SubAccountNo = ? ORDER BY Name", false},
};

void expectIndexed(Connection& cn) {
    for (const Lookup& l : Lookups) {
        SCOPED_TRACE(l.sql);
        const QStringList plan = planOf(cn, QLatin1String(l.sql));
        ASSERT_FALSE(plan.isEmpty());
        EXPECT_TRUE(plan.front().startsWith(QLatin1String("SEARCH")) &&
                    plan.front().contains(QLatin1String("INDEX")))
            << plan.join(u'/').toStdString();
        for (const QString& line : plan.mid(1))
            EXPECT_TRUE(l.sortsFound && line == QLatin1String("USE TEMP B-TREE FOR ORDER BY"))
                << plan.join(u'/').toStdString();
    }
}

TEST(HistoryIndexes, ANewLogFindsMessagesAndRepliesThroughItsIndexes) {
    testsupport::TempCurrentFolder folder;
    records::RegisterDatabaseSchemas();
    Connection cn;
    cn.open(MPracticeOrlimar::JetConnectionText(records::SmsLogFile));
    expectIndexed(cn);
}

// A log an earlier version made, with its tables and no index, gets them with the program's
// own tables at the upkeep after a start.
TEST(HistoryIndexes, AnEarlierVersionsLogGetsThemAtTheUpkeep) {
    testsupport::TempCurrentFolder folder;
    records::RegisterDatabaseSchemas();
    {
        Connection cn;
        cn.open(MPracticeOrlimar::JetConnectionText(records::SmsLogFile));
        QStringList indexes;
        for (auto rs = cn.query(QStringLiteral(
                 "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL"));
             !rs.eof(); rs.moveNext())
            indexes << rs.text(QStringLiteral("name"));
        ASSERT_FALSE(indexes.isEmpty());
        for (const QString& name : indexes) cn.execute(QStringLiteral("DROP INDEX ") + name);
    }
    records::LogUpkeep();
    Connection cn;
    cn.open(MPracticeOrlimar::JetConnectionText(records::SmsLogFile));
    expectIndexed(cn);
}

class Trimming : public recordstest::RecordsTest {
protected:
    Trimming() {
        cn.open(MPracticeOrlimar::JetConnectionText(records::SmsLogFile));
        records::EnsureOwnTables(cn);
    }
    void run(const QString& key, const QString& state, const QDateTime& beat, int messages,
             const QString& messageState = QStringLiteral("sent")) {
        const QString at = beat.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        cn.execute(QStringLiteral("INSERT INTO OutboxRun (RunKey, Kind, Owner, Beat, State, Made) "
                                  "VALUES (?, 'reminders', 'me', ?, ?, ?)"),
                   {key, at, state, at});
        for (int i = 0; i < messages; ++i)
            cn.execute(QStringLiteral("INSERT INTO OutboxMessage (RunKey, SourceKind, SourceKey, "
                                      "ToPhone, Message, State) VALUES (?, 'appointment', ?, "
                                      "'0411000000', 'See you', ?)"),
                       {key, QString::number(i), messageState});
    }
    int messagesOf(const QString& key) {
        auto rs = cn.query(
            QStringLiteral("SELECT COUNT(*) AS n FROM OutboxMessage WHERE RunKey = ?"), {key});
        return static_cast<int>(rs.number(QStringLiteral("n")));
    }
    Connection cn;
};

// A run's messages go once it finished and its days of questions are past; its row stays, so
// the day's run is never made again.
TEST_F(Trimming, AFinishedRunsMessagesGoOnceItsDaysOfQuestionsArePast) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QDateTime limit = now.addDays(-records::SettledRunDays);
    const struct {
        const char* key;
        const char* state;
        QDateTime beat;
        int left;  // messages left after the trim
    } runs[] = {
        {"finished long ago", "finished", limit.addDays(-30), 0},
        {"finished just before", "finished", limit.addSecs(-60), 0},
        {"finished lately", "finished", limit.addDays(3), 4},
        {"open long ago", "open", limit.addDays(-30), 4},
    };
    for (const auto& r : runs) run(QLatin1String(r.key), QLatin1String(r.state), r.beat, 4);
    EXPECT_EQ(records::TrimSettledRuns(cn, limit), 8);
    for (const auto& r : runs) {
        SCOPED_TRACE(r.key);
        EXPECT_EQ(messagesOf(QLatin1String(r.key)), r.left);
    }
    auto rs = cn.query(QStringLiteral("SELECT COUNT(*) AS n FROM OutboxRun"));
    EXPECT_EQ(rs.number(QStringLiteral("n")), 4);
}

// Deleting a sent message deletes the kept outbox's copy of its number, name and text; a
// message still to send keeps its own.
TEST_F(Trimming, DeletingASentMessageForgetsTheKeptCopyOfIt) {
    cn.execute(
        QStringLiteral("INSERT INTO SentSMSMessage (MsgID, ToPhone, ToName, MessageSent, "
                       "SenderAcNo, SenderSubAcNo) VALUES (77, '0411000000', 'Ann', "
                       "'See you', 1234567, 3)"));
    const qint32 key = static_cast<qint32>(cn.lastInsertId());
    cn.execute(QStringLiteral(
        "INSERT INTO OutboxMessage (RunKey, SourceKind, SourceKey, ToPhone, ToName, Message, "
        "MsgID, State) VALUES ('r', 'a', '1', '0411000000', 'Ann', 'See you', 77, 'sent'), ('r', "
        "'a', '2', '0411000000', 'Ann', 'Again', 77, 'to send')"));
    clsSentItem item;
    item.SentItemRecordNo(key);
    item.Delete();
    QStringList left;
    for (auto rs = cn.query(QStringLiteral(
             "SELECT IFNULL(ToPhone, '-') || IFNULL(ToName, '-') || IFNULL(Message, '-') AS t "
             "FROM OutboxMessage ORDER BY ID"));
         !rs.eof(); rs.moveNext())
        left << rs.text(QStringLiteral("t"));
    EXPECT_EQ(left, (QStringList{"---", "0411000000AnnAgain"}));
}

// A new log gives the pages its trims free back, at the upkeep.
TEST_F(Trimming, TheUpkeepGivesFreedPagesBack) {
    for (int r = 0; r < 40; ++r)
        run(QStringLiteral("old %1").arg(r), QStringLiteral("finished"),
            QDateTime::currentDateTimeUtc().addDays(-60), 50);
    cn.close();
    const auto pages = [] {
        Connection c;
        c.open(MPracticeOrlimar::JetConnectionText(records::SmsLogFile));
        auto rs = c.query(QStringLiteral("PRAGMA page_count"));
        return rs.number(QStringLiteral("page_count"));
    };
    const qint64 before = pages();
    records::LogUpkeep();
    EXPECT_LT(pages(), before);
}

}  // namespace
