// The journal beside SMSLog.MDB as its appender leaves it: a region whose unwritten part is zero
// bytes, lines a kill cut, and lines another writer appended after them all read right; a row
// line carries every character of the row; and the appender removes only a journal that holds
// nothing but its own lines.
#include "client/records/smslogjournal.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <vector>

#include "platform/db/connection.h"
#include "recordsfixture.h"

using namespace recordstest;

namespace journaltest {

clsSentItem row(int msgId, const QString& message = QStringLiteral("See you at 9:15.")) {
    clsSentItem s;
    s.MsgID(msgId);
    s.DateSent(QDateTime(QDate(2024, 7, 1), QTime(8, 30)));
    s.ToPhone(QStringLiteral("0413%1").arg(msgId, 6, 10, QLatin1Char('0')));
    s.ToName(QStringLiteral("Sam Patient"));
    s.AccountNo(1234567);
    s.SubAccountNo(3);
    s.MessageSent(message);
    s.ContactID(msgId + 7);
    s.ExternalID(QStringLiteral("ext-%1").arg(msgId));
    return s;
}

class JournalTest : public RecordsTest {
protected:
    JournalTest() {
        open(QStringLiteral("SMSLog.MDB"))->close();
        platform::db::releaseIdleHandles();
    }
    ~JournalTest() override { platform::db::releaseIdleHandles(); }

    QString journalPath() const { return folder.file(records::SmsLogJournalFile); }
    QByteArray journalBytes() const {
        QFile f(journalPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Another writer's bytes at the journal's end, as another copy of the program adds them.
    void appendRaw(const QByteArray& bytes) const {
        QFile f(journalPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Append));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    std::vector<clsSentItem> logged() {
        auto cn = open(QStringLiteral("SMSLog.MDB"));
        platform::db::RowSet rs =
            cn->query(QStringLiteral("SELECT MsgID FROM SentSMSMessage ORDER BY SentItemRecordNo"));
        std::vector<qint32> ids;
        for (; !rs.eof(); rs.moveNext()) ids.push_back(rs.number(QStringLiteral("MsgID")));
        rs.close();
        cn->close();
        std::vector<clsSentItem> rows;
        for (const qint32 id : ids) {
            clsSentItem s;
            EXPECT_TRUE(s.LoadEntry(0, id));
            rows.push_back(s);
        }
        return rows;
    }
    QList<int> loggedIds() {
        QList<int> ids;
        for (const clsSentItem& s : logged()) ids << s.MsgID();
        return ids;
    }
};

// A program appending rows of `run` numbered from `first`, killed (SIGKILL, from outside) once
// they are appended, before its appender can end.
void appendAndBeKilled(const QString& path, const QString& run, int first, int count) {
    std::vector<QByteArray> lines;
    for (int i = 0; i < count; ++i)
        lines.push_back(records::JournalLine(row(first + i), run, i + 1));
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        auto* appender = new records::JournalAppender(path);
        bool ok = true;
        for (const QByteArray& line : lines) ok = appender->append(line) && ok;
        const char done = ok ? 'y' : 'n';
        if (::write(ready[1], &done, 1) != 1) ::_exit(2);
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char done = 0;
    ASSERT_EQ(::read(ready[0], &done, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(done, 'y');
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
}

struct Piece {
    enum Kind {
        Killed,  // rows of an appender killed in the middle of its region
        Cut,     // the start of a row's line, the rest never written
        Zeros,   // zero bytes, as a region's unwritten part
        Other,   // whole rows appended by another writer
    } kind;
    int first;
    int count;
};

struct ReaderCase {
    const char* name;
    std::vector<Piece> pieces;
    QList<int> rows;  // the rows the journal holds, in their order
};

void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }

class JournalReader : public JournalTest, public ::testing::WithParamInterface<ReaderCase> {};

TEST_P(JournalReader, ReadsEveryWholeRowOnceAndNothingElse) {
    int runs = 0;
    int cut = 0;
    for (const Piece& p : GetParam().pieces) {
        const QString run = QStringLiteral("r%1").arg(++runs);
        switch (p.kind) {
            case Piece::Killed:
                appendAndBeKilled(journalPath(), run, p.first, p.count);
                break;
            case Piece::Cut:
                appendRaw(records::JournalLine(row(p.first), run, 1).left(60));
                ++cut;
                break;
            case Piece::Zeros:
                appendRaw(QByteArray(p.count, '\0'));
                break;
            case Piece::Other:
                for (int i = 0; i < p.count; ++i)
                    appendRaw(records::JournalLine(row(p.first + i), run, i + 1));
                break;
        }
        if (HasFatalFailure()) return;
    }
    EXPECT_EQ(records::JournalEntries(), GetParam().rows.size() + cut);
    EXPECT_EQ(records::ReplayJournal(), 0);
    EXPECT_EQ(loggedIds(), GetParam().rows);
    EXPECT_FALSE(QFile::exists(journalPath()));
    // Replayed again (a kill after the commit, before the journal went): nothing twice.
    EXPECT_EQ(records::ReplayJournal(), 0);
    EXPECT_EQ(loggedIds(), GetParam().rows);
}

const ReaderCase kReaderCases[] = {
    {"KilledMidRegion", {{Piece::Killed, 1, 5}}, {1, 2, 3, 4, 5}},
    {"ZeroTailThenAnotherWriter", {{Piece::Killed, 1, 3}, {Piece::Other, 4, 2}}, {1, 2, 3, 4, 5}},
    {"CutLineZerosThenAnotherWriter",
     {{Piece::Other, 1, 2}, {Piece::Cut, 3, 0}, {Piece::Zeros, 0, 300}, {Piece::Other, 4, 2}},
     {1, 2, 4, 5}},
    {"CutLineThenAnAppender",
     {{Piece::Killed, 1, 2}, {Piece::Cut, 3, 0}, {Piece::Killed, 4, 3}},
     {1, 2, 4, 5, 6}},
    {"TwoKilledAppenders", {{Piece::Killed, 1, 3}, {Piece::Killed, 4, 3}}, {1, 2, 3, 4, 5, 6}},
};

INSTANTIATE_TEST_SUITE_P(Journals, JournalReader, ::testing::ValuesIn(kReaderCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(JournalTest, ARowLineCarriesEveryCharacterOfTheRow) {
    struct Case {
        const char* name;
        QString message;
    };
    const Case cases[] = {
        {"quotes, backslashes, line ends, tab and nul", awkwardText() + QStringLiteral("\\ \\\\")},
        {"control characters",
         QStringLiteral("a") + QChar(1) + QChar(0x1f) + QChar(0x7f) + QStringLiteral("b")},
        {"beyond ASCII", QStringLiteral("Zoë’s café ✓ ") + QString::fromUtf8("\xF0\x9F\x98\x80")},
        {"empty", QString()},
        {"braces", QStringLiteral("{\"kind\":\"sent\",\"msgId\":99}\n")},
    };
    int id = 0;
    for (const Case& c : cases) {
        ++id;
        appendRaw(records::JournalLine(row(id, c.message), QStringLiteral("c"), id));
    }
    EXPECT_EQ(records::ReplayJournal(), 0);
    const std::vector<clsSentItem> rows = logged();
    ASSERT_EQ(rows.size(), std::size(cases));
    id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const clsSentItem want = row(++id, c.message);
        const clsSentItem& got = rows[static_cast<std::size_t>(id - 1)];
        EXPECT_EQ(got.MsgID(), want.MsgID());
        EXPECT_EQ(got.MessageSent(), want.MessageSent());
        EXPECT_EQ(got.ToPhone(), want.ToPhone());
        EXPECT_EQ(got.ToName(), want.ToName());
        EXPECT_EQ(got.DateSent(), want.DateSent());
        EXPECT_EQ(got.AccountNo(), want.AccountNo());
        EXPECT_EQ(got.SubAccountNo(), want.SubAccountNo());
        EXPECT_EQ(got.ContactID(), want.ContactID());
        EXPECT_EQ(got.ExternalID(), want.ExternalID());
    }
}

TEST_F(JournalTest, OnlyAJournalOfNothingButTheAppendersOwnLinesIsRemoved) {
    struct Case {
        const char* name;
        int otherAfter;  // own lines before another writer's row; -1: no other writer
        QList<int> rows;
    };
    const Case cases[] = {
        {"own lines only", -1, {}},
        {"before its first line", 0, {90, 1, 2, 3}},
        // The second line, longer than a region, takes a region after the other writer's row.
        {"between its regions", 1, {1, 90, 2, 3}},
        {"after its last line", 3, {1, 2, 3, 90}},
    };
    const QString longText(300 * 1024, u'x');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(journalPath());
        {
            records::JournalAppender appender(journalPath());
            for (int id = 1; id <= 3; ++id) {
                if (c.otherAfter == id - 1)
                    appendRaw(records::JournalLine(row(90), QStringLiteral("other"), 1));
                ASSERT_TRUE(appender.append(records::JournalLine(
                    id == 2 ? row(id, longText) : row(id), QStringLiteral("own"), id)));
            }
            if (c.otherAfter == 3)
                appendRaw(records::JournalLine(row(90), QStringLiteral("other"), 1));
            const bool removed = records::RemoveJournalOf(appender);
            EXPECT_EQ(removed, c.otherAfter < 0);
            EXPECT_EQ(QFile::exists(journalPath()), !removed);
        }
        // Ended, the appender took nothing of the other writer's row.
        EXPECT_EQ(records::ReplayJournal(), 0);
        EXPECT_EQ(loggedIds(), c.rows);
        auto cn = open(QStringLiteral("SMSLog.MDB"));
        cn->execute(QStringLiteral("DELETE FROM SentSMSMessage"));
        cn->execute(QStringLiteral("DROP TABLE IF EXISTS SentLogMark"));
        cn->close();
        platform::db::releaseIdleHandles();
    }
}

TEST_F(JournalTest, AnAppenderEndingCleanlyLeavesNoZeroBytesUnlessAnotherWriterFollowedIt) {
    for (const bool followed : {false, true}) {
        SCOPED_TRACE(followed ? "followed" : "alone");
        QFile::remove(journalPath());
        QByteArray expected;
        {
            records::JournalAppender appender(journalPath());
            for (int id = 1; id <= 3; ++id) {
                const QByteArray line = records::JournalLine(row(id), QStringLiteral("own"), id);
                ASSERT_TRUE(appender.append(line));
                expected += line;
            }
            if (followed) appendRaw(records::JournalLine(row(90), QStringLiteral("other"), 1));
        }
        const QByteArray bytes = journalBytes();
        if (!followed) {
            EXPECT_EQ(bytes, expected);
        } else {
            EXPECT_TRUE(bytes.startsWith(expected));
            EXPECT_TRUE(bytes.endsWith(records::JournalLine(row(90), QStringLiteral("other"), 1)));
        }
    }
}

TEST_F(JournalTest, WithoutRoomForARegionEachLineIsWrittenAndNoneIsLost) {
    QByteArray expected;
    for (int id = 1; id <= 3; ++id)
        expected += records::JournalLine(row(id), QStringLiteral("own"), id);
    // A program whose files may not grow past 64 KB, as on a nearly full disk: the region does
    // not fit, the lines do.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{64 * 1024, 64 * 1024};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(2);
        bool ok = true;
        {
            records::JournalAppender appender(journalPath());
            for (int id = 1; id <= 3; ++id)
                ok =
                    appender.append(records::JournalLine(row(id), QStringLiteral("own"), id)) && ok;
        }
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(journalBytes(), expected);
    EXPECT_EQ(records::ReplayJournal(), 0);
    EXPECT_EQ(loggedIds(), (QList<int>{1, 2, 3}));
}

}  // namespace journaltest
