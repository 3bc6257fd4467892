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
#include <QJsonDocument>
#include <QJsonObject>
#include <memory>
#include <vector>

#include "platform/db/connection.h"
#include "platform/testsupport/forkedchild.h"
#include "recordsfixture.h"

using namespace recordstest;

namespace journaltest {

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
        lines.push_back(records::JournalLine(journalRow(first + i), run, i + 1));
    testsupport::ForkedChild child([&](testsupport::ForkedChild& me) {
        auto* appender = new records::JournalAppender(path);
        bool ok = true;
        for (const QByteArray& line : lines) ok = appender->append(line) && ok;
        me.dieHere(ok ? 'y' : 'n');
    });
    ASSERT_TRUE(child.started());
    EXPECT_EQ(child.hear(), 'y');
    ASSERT_TRUE(WIFSIGNALED(child.kill()));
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
                appendRaw(records::JournalLine(journalRow(p.first), run, 1).left(60));
                ++cut;
                break;
            case Piece::Zeros:
                appendRaw(QByteArray(p.count, '\0'));
                break;
            case Piece::Other:
                for (int i = 0; i < p.count; ++i)
                    appendRaw(records::JournalLine(journalRow(p.first + i), run, i + 1));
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
        appendRaw(records::JournalLine(journalRow(id, c.message), QStringLiteral("c"), id));
    }
    EXPECT_EQ(records::ReplayJournal(), 0);
    const std::vector<clsSentItem> rows = logged();
    ASSERT_EQ(rows.size(), std::size(cases));
    id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const clsSentItem want = journalRow(++id, c.message);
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

// Another copy of the program journaling in the same folder, alive until the test kills it: it
// appends `count` rows numbered from `first` to its own journal, says whether all went in, and
// appends the next `count` whenever it is told to.
std::unique_ptr<testsupport::ForkedChild> otherCopy(const QString& path, const QString& run,
                                                    int first, int count) {
    return std::make_unique<testsupport::ForkedChild>([=](testsupport::ForkedChild& me) {
        auto* appender = new records::JournalAppender(path);
        for (int seq = 0;;) {
            bool ok = true;
            for (int i = 0; i < count; ++i, ++seq)
                ok =
                    appender->append(records::JournalLine(journalRow(first + seq), run, seq + 1)) &&
                    ok;
            if (!me.tell(ok ? 'y' : 'n') || me.hear() != 'a') me.dieHere('x');
        }
    });
}

TEST_F(JournalTest, AnotherCopysJournalIsLeftAloneWhileItLivesAndTakenWholeOnceItIsGone) {
    const QString other = folder.file(QStringLiteral("SMSLog.0123456789abcdef.journal"));
    const auto copy = otherCopy(other, QStringLiteral("b-other"), 1, 3);
    ASSERT_EQ(copy->hear(), 'y');
    for (int replay = 0; replay < 2; ++replay) {
        SCOPED_TRACE(replay);
        EXPECT_EQ(records::JournalEntries(), 0);
        EXPECT_EQ(records::ReplayJournal(), 0);
        EXPECT_TRUE(loggedIds().isEmpty());
        EXPECT_TRUE(QFile::exists(other));
        // It writes on into the file it holds.
        ASSERT_TRUE(copy->tell('a'));
        ASSERT_EQ(copy->hear(), 'y');
    }
    copy->kill();
    EXPECT_EQ(records::JournalEntries(), 9);
    EXPECT_EQ(records::ReplayJournal(), 0);
    EXPECT_EQ(loggedIds(), (QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_FALSE(QFile::exists(other));
    EXPECT_EQ(records::JournalEntries(), 0);
}

// A journal of an earlier version numbers no rows: replayed again after a kill between the
// commit and its removal, it still writes each row once.
TEST_F(JournalTest, RowsOfAnEarlierVersionAreWrittenOnceHoweverOftenTheirJournalIsReplayed) {
    QByteArray journal;
    for (int id = 1; id <= 3; ++id) {
        QJsonObject o =
            QJsonDocument::fromJson(records::JournalLine(journalRow(id), QStringLiteral("x"), id))
                .object();
        o.remove(QStringLiteral("run"));
        o.remove(QStringLiteral("seq"));
        journal += QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
        if (id == 2) journal += QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
    }
    for (int replay = 0; replay < 2; ++replay) {
        appendRaw(journal);
        EXPECT_EQ(records::ReplayJournal(), 0);
        EXPECT_FALSE(QFile::exists(journalPath()));
    }
    // The row that came twice is a message the earlier version logged twice.
    EXPECT_EQ(loggedIds(), (QList<int>{1, 2, 2, 3}));
}

// Lines that parse but are no row of the log, and lines that do not parse, are written nowhere:
// they are set aside beside the journal and the send log says so.
TEST_F(JournalTest, OnlyWholeValidRowsAreReplayedTheRestIsSetAsideAndLogged) {
    const auto without = [](const QString& key) {
        QJsonObject o =
            QJsonDocument::fromJson(records::JournalLine(journalRow(7), QStringLiteral("r"), 1))
                .object();
        o.remove(key);
        return QJsonDocument(o).toJson(QJsonDocument::Compact);
    };
    const auto with = [](const QString& key, const QJsonValue& value) {
        QJsonObject o =
            QJsonDocument::fromJson(records::JournalLine(journalRow(7), QStringLiteral("r"), 1))
                .object();
        o.insert(key, value);
        return QJsonDocument(o).toJson(QJsonDocument::Compact);
    };
    clsSentItem anonymous = journalRow(0);
    anonymous.ToPhone(QString());
    const QList<QByteArray> bad = {
        R"({"kind":"sent"})",
        R"({"kind":"sent","run":"r","seq":1})",
        without(QStringLiteral("msgId")),
        without(QStringLiteral("toPhone")),
        without(QStringLiteral("message")),
        with(QStringLiteral("msgId"), QStringLiteral("7")),
        with(QStringLiteral("msgId"), 7.5),
        with(QStringLiteral("msgId"), 4294967296.0),
        with(QStringLiteral("dateSent"), QStringLiteral("tomorrow")),
        with(QStringLiteral("seq"), 0),
        with(QStringLiteral("run"), QString()),
        without(QStringLiteral("seq")),
        with(QStringLiteral("kind"), QStringLiteral("note")),
        records::JournalLine(anonymous, QStringLiteral("r"), 1).trimmed(),
        R"({"kind":"reply","run":"r","seq":2})",
        R"(["sent",7])",
        "not a row at all",
    };
    appendRaw(records::JournalLine(journalRow(1), QStringLiteral("good"), 1));
    for (const QByteArray& line : bad) appendRaw(line + '\n');
    appendRaw(records::JournalLine(journalRow(2), QStringLiteral("good"), 2));

    EXPECT_EQ(records::ReplayJournal(), 0);
    EXPECT_EQ(loggedIds(), (QList<int>{1, 2}));
    EXPECT_FALSE(QFile::exists(journalPath()));
    QFile aside(folder.file(QStringLiteral("SMSLog.journal.rejected")));
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll().split('\n').mid(0, bad.size()), bad);
    QFile sendLog(folder.file(QStringLiteral("Client Send Log.TXT")));
    ASSERT_TRUE(sendLog.open(QIODevice::ReadOnly));
    EXPECT_TRUE(sendLog.readAll().contains(
        QStringLiteral("%1 lines of SMSLog.journal are not rows").arg(bad.size()).toUtf8()));
}

TEST_F(JournalTest, AnAppenderEndingCleanlyLeavesNoZeroBytesUnlessAnotherWriterFollowedIt) {
    for (const bool followed : {false, true}) {
        SCOPED_TRACE(followed ? "followed" : "alone");
        QFile::remove(journalPath());
        QByteArray expected;
        {
            records::JournalAppender appender(journalPath());
            for (int id = 1; id <= 3; ++id) {
                const QByteArray line =
                    records::JournalLine(journalRow(id), QStringLiteral("own"), id);
                ASSERT_TRUE(appender.append(line));
                expected += line;
            }
            if (followed)
                appendRaw(records::JournalLine(journalRow(90), QStringLiteral("other"), 1));
        }
        const QByteArray bytes = journalBytes();
        if (!followed) {
            EXPECT_EQ(bytes, expected);
        } else {
            EXPECT_TRUE(bytes.startsWith(expected));
            EXPECT_TRUE(
                bytes.endsWith(records::JournalLine(journalRow(90), QStringLiteral("other"), 1)));
        }
    }
}

TEST_F(JournalTest, WithoutRoomForARegionEachLineIsWrittenAndNoneIsLost) {
    QByteArray expected;
    for (int id = 1; id <= 3; ++id)
        expected += records::JournalLine(journalRow(id), QStringLiteral("own"), id);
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
                ok = appender.append(
                         records::JournalLine(journalRow(id), QStringLiteral("own"), id)) &&
                     ok;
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
