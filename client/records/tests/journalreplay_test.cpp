// The replay of journals into SMSLog.MDB: a disk that fills at any moment of a replay costs at
// most the transaction under way, never a row; the rows of one run are written in their numbered
// order whichever of a copy's files holds them, whatever the files' times; and a row that cannot
// be kept names the real cause.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <utility>
#include <vector>

#include "client/records/clsReply.h"
#include "client/records/journalrows.h"
#include "client/records/keeprows.h"
#include "client/records/replayworker.h"
#include "client/records/sentlogwriter.h"
#include "client/records/smslogjournal.h"
#include "platform/base/events.h"
#include "platform/db/connection.h"
#include "platform/testsupport/smalldisk.h"
#include "recordsfixture.h"
#include "replyrows.h"

using namespace recordstest;

namespace replaytest {

const QString kDeadCopy = QStringLiteral("00000000000000ab");
const QString kRun = QStringLiteral("b00000000000000ab.0000000000000001");

QString deadJournal(const QString& suffix = QString()) {
    return QStringLiteral("SMSLog.%1.journal%2").arg(kDeadCopy, suffix);
}

QList<int> range(int from, int to) {
    QList<int> ids;
    for (int id = from; id <= to; ++id) ids << id;
    return ids;
}

// The rows numbered `from` to `to` of the dead copy's run, in a journal of their own.
void writeRows(const QString& path, int from, int to) {
    QByteArray bytes;
    for (int id = from; id <= to; ++id) bytes += records::JournalLine(journalRow(id), kRun, id);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::NewOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QList<int> loggedIds() {
    platform::db::Connection cn;
    cn.open(QStringLiteral("SMSLog.MDB"));
    platform::db::RowSet rs =
        cn.query(QStringLiteral("SELECT MsgID FROM SentSMSMessage ORDER BY SentItemRecordNo"));
    QList<int> ids;
    for (; !rs.eof(); rs.moveNext()) ids << rs.number(QStringLiteral("MsgID"));
    rs.close();
    cn.close();
    return ids;
}

qint64 markOf(const QString& run) {
    platform::db::Connection cn;
    cn.open(QStringLiteral("SMSLog.MDB"));
    const qint64 mark = records::LoggedUpTo(cn, run);
    cn.close();
    return mark;
}

// The working folder on a small disk of its own.
class OnSmallDisk : public RecordsTest {
protected:
    OnSmallDisk() {
        if (!disk.mounted()) return;
        platform::db::Connection cn;
        cn.open(disk.file(QStringLiteral("SMSLog.MDB")), true);
        cn.close();
        platform::db::releaseIdleHandles();
        // Held open, so the database's side files stay and the test reads it on a full disk.
        reader_.open(disk.file(QStringLiteral("SMSLog.MDB")));
        (void)reader_.tableExists(QStringLiteral("SentSMSMessage"));
    }
    ~OnSmallDisk() override {
        reader_.close();
        platform::db::releaseIdleHandles();
    }
    void SetUp() override {
        if (!disk.mounted()) GTEST_SKIP() << disk.whyNot().toStdString();
    }

    testsupport::SmallWorkingDisk disk{48 * 1024 * 1024};
    DataHomeIn dataHome{disk.path()};

private:
    platform::db::Connection reader_;
};

struct FillCase {
    const char* name;
    double freeForJournal;  // room left before the replay, for each byte of the journal
    qint64 atRow;           // > 0: the disk is filled once this many rows are written
};

void PrintTo(const FillCase& c, std::ostream* os) { *os << c.name; }

class FullDiskDuringReplay : public OnSmallDisk, public ::testing::WithParamInterface<FillCase> {};

// However far a replay got when the disk filled, the database holds the first rows of the run,
// once each, with a mark that says exactly that; every other row is still in the journal, and
// the user learns that the disk is full (a replay that fits writes everything). With room again,
// the next replay writes the rest once.
TEST_P(FullDiskDuringReplay, NoRowIsLostAndTheRestIsWrittenOnceThereIsRoom) {
    constexpr int kRows = 20000;
    const FillCase& c = GetParam();
    writeRows(disk.file(deadJournal()), 1, kRows);
    const qint64 journalBytes = QFileInfo(disk.file(deadJournal())).size();
    if (c.atRow == 0) {
        ASSERT_TRUE(disk.leaveFree(static_cast<qint64>(c.freeForJournal * journalBytes)));
    }

    records::ReplayOptions options;
    options.lockWaitMs = 0;
    bool filled = false;
    options.progress = [&](qint64 written, qint64 rows) {
        EXPECT_EQ(rows, kRows);
        if (c.atRow > 0 && !filled && written >= c.atRow) filled = disk.leaveFree(0);
    };
    const records::ReplayResult result = records::ReplayJournals(options);
    platform::db::releaseIdleHandles();

    const QList<int> written = loggedIds();
    const int k = static_cast<int>(written.size());
    EXPECT_EQ(written, range(1, k));
    EXPECT_EQ(markOf(kRun), k);
    EXPECT_EQ(result.left, kRows - k);
    if (k < kRows) {
        EXPECT_TRUE(result.why.contains(QStringLiteral("full"))) << result.why.toStdString();
        EXPECT_TRUE(QFile::exists(disk.file(deadJournal())));
    }

    disk.unfill();
    EXPECT_EQ(records::ReplayJournal(nullptr, nullptr, 0), 0);
    platform::db::releaseIdleHandles();
    EXPECT_EQ(loggedIds(), range(1, kRows));
    EXPECT_EQ(markOf(kRun), kRows);
    EXPECT_FALSE(QFile::exists(disk.file(deadJournal())));
}

const FillCase kFills[] = {
    {"NoRoomBeforeItBegins", 0.0, 0},    {"RoomForATwentiethOfIt", 0.05, 0},
    {"RoomForATenthOfIt", 0.1, 0},       {"RoomForAFifthOfIt", 0.2, 0},
    {"RoomForMoreThanHalfOfIt", 0.6, 0}, {"FilledInTheFirstPiece", 0, 1500},
    {"FilledAsAPieceEnds", 0, 8192},     {"FilledHalfWay", 0, 10500},
};

INSTANTIATE_TEST_SUITE_P(Moments, FullDiskDuringReplay, ::testing::ValuesIn(kFills),
                         [](const auto& info) { return std::string(info.param.name); });

struct SplitCase {
    const char* name;
    int setAsideFrom, setAsideTo;  // the rows in "<journal>.too-large"
    int journalFrom, journalTo;    // the rows in the journal
    bool setAsideNewer;            // the set-aside file's time is the later one
    qint64 markBefore;             // what the database held of the run before
    // Another copy holds the set-aside file (counting its rows, or replaying it) while the
    // first replay runs; a second replay follows once it lets go.
    bool setAsideBusyAtFirst = false;
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class SplitRun : public RecordsTest, public ::testing::WithParamInterface<SplitCase> {
protected:
    SplitRun() {
        open(QStringLiteral("SMSLog.MDB"), true)->close();
        platform::db::releaseIdleHandles();
    }
    ~SplitRun() override { platform::db::releaseIdleHandles(); }
};

// A run's rows out of their numbered order across a replay's transaction (journals restored or
// copied), and the replay ended between two transactions, as at the program's end or a kill
// after a commit: the rows written above the gap keep their identities, so the next replay
// writes none of them again.
TEST_F(SplitRun, AReplayEndedBetweenTransactionsLeavesNoRowToBeWrittenTwice) {
    constexpr int kRows = 9000;
    writeRows(folder.file(deadJournal()), 5001, kRows);
    QFile more(folder.file(deadJournal()));
    ASSERT_TRUE(more.open(QIODevice::Append));
    for (int id = 1; id <= 5000; ++id) more.write(records::JournalLine(journalRow(id), kRun, id));
    more.close();
    std::atomic<bool> stop{false};
    records::ReplayOptions options;
    options.stop = &stop;
    options.progress = [&stop](qint64 written, qint64) {
        if (written > 0) stop = true;
    };
    const records::ReplayResult cut = records::ReplayJournals(options);
    EXPECT_GT(cut.written, 0);
    EXPECT_EQ(cut.left, kRows - cut.written);
    EXPECT_EQ(records::ReplayJournal(), 0);
    QList<int> ids = loggedIds();
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, range(1, kRows));
}

// The working folder is looked in for journals an earlier version left there at a start and at
// each replay of dead journals, never for a row kept: names anyone adds there meanwhile cost a
// kept row nothing. This copy's journals are in the private folder, which every later copy of
// the user finds.
TEST_F(SplitRun, KeepingARowListsNoFolderAnyoneMayFill) {
    records::TidyJournals();
    writeRows(folder.file(deadJournal()), 1, 3);
    for (int i = 0; i < 2000; ++i)
        QFile(folder.file(QStringLiteral("SMSLog.%1.journal").arg(i + 0x1000, 16, 16, QChar(u'0'))))
            .open(QIODevice::WriteOnly);
    EXPECT_EQ(records::JournalEntries(), 0);
    clsSentItem row = journalRow(4);
    EXPECT_EQ(records::StoreSentItem(row), records::Stored::InDatabase);
    EXPECT_EQ(records::ReplayJournal(), 0);
    QList<int> ids = loggedIds();
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, range(1, 4));
    EXPECT_FALSE(QFile::exists(folder.file(deadJournal())));
    const QString own = records::JournalPath();
    EXPECT_FALSE(own.startsWith(folder.path()));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(own).absolutePath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700);
}

// A reply kept in the journal while another program held the database is written back with
// every field, its note too (a text that may be cut says so); a reply's line of an earlier
// version, which had no note, is written back with none.
TEST_F(SplitRun, AReplyKeptInTheJournalIsWrittenBackWithItsNote) {
    const auto reply = [](int id, const QString& note) {
        clsReply r = replyRow(id);
        r.Info(note);
        return r;
    };
    const QString note = QStringLiteral("Cut: its text may be incomplete");
    {
        const HeldLock lock(folder.file(QStringLiteral("SMSLog.MDB")));
        ASSERT_TRUE(lock.held());
        for (int id : {1, 2}) {
            clsReply r = reply(id, id == 1 ? note : QString());
            ASSERT_EQ(records::StoreReply(r), records::Stored::InJournal);
        }
    }
    QByteArray earlier = records::journal::LineOf(reply(3, QString()), kRun, 1);
    earlier.replace(",\"info\":\"\"", "");  // an earlier version wrote no note
    QFile dead(folder.file(deadJournal()));
    ASSERT_TRUE(dead.open(QIODevice::WriteOnly));
    dead.write(earlier);
    dead.close();
    EXPECT_EQ(records::ReplayJournal(), 0);
    auto cn = open(QStringLiteral("SMSLog.MDB"));
    platform::db::RowSet rs = cn->query(
        QStringLiteral("SELECT RepliedToMsgID, MessageReply, Info FROM SMSReply ORDER BY RepliedToMsgID"));
    QStringList rows;
    for (; !rs.eof(); rs.moveNext())
        rows << QStringLiteral("%1|%2|%3")
                    .arg(rs.number(QStringLiteral("RepliedToMsgID")))
                    .arg(rs.text(QStringLiteral("MessageReply")), rs.text(QStringLiteral("Info")));
    rs.close();
    cn->close();
    EXPECT_EQ(rows.join(u'\n').toStdString(),
              (QStringList{QStringLiteral("1|Yes 1|") + note, QStringLiteral("2|Yes 2|"),
                           QStringLiteral("3|Yes 3|")})
                  .join(u'\n')
                  .toStdString());
}

void setModified(const QString& path, time_t when) {
    const timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// One run in two files of a dead copy (what a restore or a copy leaves of a journal an earlier
// version set aside as too large): every row not in the database before is written, in the
// run's numbered order, once; both files go.
TEST_P(SplitRun, RowsOfOneRunAreWrittenInTheirNumberedOrderWhicheverFileHoldsThem) {
    const SplitCase& c = GetParam();
    writeRows(folder.file(deadJournal(QStringLiteral(".too-large"))), c.setAsideFrom, c.setAsideTo);
    writeRows(folder.file(deadJournal()), c.journalFrom, c.journalTo);
    setModified(folder.file(deadJournal(QStringLiteral(".too-large"))),
                c.setAsideNewer ? 2000000000 : 1000000000);
    setModified(folder.file(deadJournal()), c.setAsideNewer ? 1000000000 : 2000000000);
    if (c.markBefore > 0) {
        auto cn = open(QStringLiteral("SMSLog.MDB"));
        cn->beginTransaction();
        records::SetLoggedUpTo(*cn, kRun, c.markBefore);
        cn->commit();
        cn->close();
    }
    const int last = std::max(c.setAsideTo, c.journalTo);
    if (c.setAsideBusyAtFirst) {
        const int busy = ::open(
            QFile::encodeName(folder.file(deadJournal(QStringLiteral(".too-large")))).constData(),
            O_RDONLY);
        ASSERT_GE(busy, 0);
        ASSERT_EQ(::flock(busy, LOCK_EX | LOCK_NB), 0);
        records::ReplayJournal();
        ::close(busy);
        platform::db::releaseIdleHandles();
    }

    std::vector<std::pair<qint64, qint64>> told;
    records::ReplayOptions options;
    options.progress = [&](qint64 written, qint64 rows) { told.emplace_back(written, rows); };
    EXPECT_EQ(records::ReplayJournals(options).left, 0);
    platform::db::releaseIdleHandles();
    EXPECT_EQ(loggedIds(), range(static_cast<int>(c.markBefore) + 1, last));
    EXPECT_EQ(markOf(kRun), last);
    // What the user is told of the replay ends at the whole of what it had to write.
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back().first, told.back().second);
    EXPECT_FALSE(QFile::exists(folder.file(deadJournal())));
    EXPECT_FALSE(QFile::exists(folder.file(deadJournal(QStringLiteral(".too-large")))));
}

const SplitCase kSplits[] = {
    {"SetAsideFileNewerByTime", 1, 300, 301, 450, true, 0},
    {"SetAsideFileOlderByTime", 1, 300, 301, 450, false, 0},
    {"LowerNumbersInTheJournal", 151, 300, 1, 150, true, 0},
    {"PartWrittenBefore", 1, 300, 301, 450, true, 120},
    {"SetAsideFileHeldByAnotherCopyAtFirst", 1, 300, 301, 450, false, 0, true},
    {"JournalWithLowerNumbersHeldAtFirst", 151, 300, 1, 150, true, 0, true},
};

INSTANTIATE_TEST_SUITE_P(Files, SplitRun, ::testing::ValuesIn(kSplits),
                         [](const auto& info) { return std::string(info.param.name); });

// A row of a dead copy's file: its run (the batch run, or the copy's single rows) and number.
struct Numbered {
    bool single;
    int seq;
};

struct OrderCase {
    const char* name;
    std::vector<Numbered> setAside;  // "<journal>.too-large", in file order
    std::vector<Numbered> journal;   // the journal, in file order
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

const QString kSingleRun = QStringLiteral("p00000000000000ab");

// A row's message id tells its run and number apart.
int idOf(const Numbered& n) { return (n.single ? 100000 : 0) + n.seq; }

void writeNumbered(const QString& path, const std::vector<Numbered>& rows) {
    if (rows.empty()) return;
    QByteArray bytes;
    for (const Numbered& n : rows)
        bytes += records::JournalLine(journalRow(idOf(n)), n.single ? kSingleRun : kRun, n.seq);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::NewOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

class RowOrder : public RecordsTest, public ::testing::WithParamInterface<OrderCase> {
protected:
    RowOrder() {
        open(QStringLiteral("SMSLog.MDB"), true)->close();
        platform::db::releaseIdleHandles();
    }
    ~RowOrder() override { platform::db::releaseIdleHandles(); }
};

// Whatever order a dead copy's files hold its rows in, and however its runs interleave across
// them, each row the database did not hold when the replay began is written once.
TEST_P(RowOrder, EveryRowIsWrittenOnceWhateverOrderTheFilesHoldThemIn) {
    const OrderCase& c = GetParam();
    writeNumbered(folder.file(deadJournal(QStringLiteral(".too-large"))), c.setAside);
    writeNumbered(folder.file(deadJournal()), c.journal);
    QList<int> expected;
    for (const auto* rows : {&c.setAside, &c.journal})
        for (const Numbered& n : *rows)
            if (!expected.contains(idOf(n))) expected << idOf(n);
    std::sort(expected.begin(), expected.end());

    EXPECT_EQ(records::ReplayJournal(), 0);
    platform::db::releaseIdleHandles();
    QList<int> ids = loggedIds();
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, expected);
    EXPECT_FALSE(QFile::exists(folder.file(deadJournal())));
    EXPECT_FALSE(QFile::exists(folder.file(deadJournal(QStringLiteral(".too-large")))));
}

const OrderCase kOrders[] = {
    {"RowsOutOfOrderInOneFile", {}, {{false, 2}, {false, 1}, {false, 3}}},
    {"DuplicatedRowsOutOfOrder", {}, {{false, 1}, {false, 3}, {false, 1}, {false, 2}}},
    {"TwoRunsInterleavedAcrossTheFiles",
     {{false, 4}, {false, 5}, {true, 2}},
     {{true, 1}, {false, 1}, {false, 2}, {false, 3}}},
    {"TwoRunsEachLowerInADifferentFile",
     {{false, 1}, {false, 2}, {true, 3}, {true, 4}},
     {{false, 3}, {false, 4}, {true, 1}, {true, 2}}},
    {"OverlappingPiecesOfOneRun", {{false, 1}, {false, 2}, {false, 3}}, {{false, 2}, {false, 4}}},
};

INSTANTIATE_TEST_SUITE_P(Files, RowOrder, ::testing::ValuesIn(kOrders),
                         [](const auto& info) { return std::string(info.param.name); });

struct CauseCase {
    const char* name;
    bool anotherCopyReplays;  // another copy of the program holds the folder as a replay does
    bool diskFull;
    records::Stored kept;
    std::vector<const char*> told;     // in the reason given
    std::vector<const char*> notTold;  // not in it
};

void PrintTo(const CauseCase& c, std::ostream* os) { *os << c.name; }

class RefusalCause : public OnSmallDisk, public ::testing::WithParamInterface<CauseCase> {};

// SMSLog.MDB locked, and a row kept: the reason names what holds the database, and a disk too
// full for the journal as well.
TEST_P(RefusalCause, TheReasonNamesTheRealCause) {
    const CauseCase& c = GetParam();
    const HeldLock lock(disk.file(QStringLiteral("SMSLog.MDB")));
    ASSERT_TRUE(lock.held());
    int replaying = -1;
    if (c.anotherCopyReplays) {
        replaying = records::JournalFolderFiles()->reopenFolder();
        ASSERT_EQ(::flock(replaying, LOCK_EX | LOCK_NB), 0);
    }
    if (c.diskFull) {
        ASSERT_TRUE(disk.leaveFree(0));
    }
    clsSentItem row = journalRow(5);
    QString why;
    EXPECT_EQ(records::StoreSentItem(row, &why), c.kept) << why.toStdString();
    for (const char* text : c.told)
        EXPECT_TRUE(why.contains(QLatin1String(text))) << text << " | " << why.toStdString();
    for (const char* text : c.notTold)
        EXPECT_FALSE(why.contains(QLatin1String(text))) << text << " | " << why.toStdString();
    if (replaying >= 0) ::close(replaying);
    disk.unfill();
}

const CauseCase kCauses[] = {
    {"AnotherProgramsLock",
     false,
     false,
     records::Stored::InJournal,
     {"in use by another program"},
     {"another copy", "full"}},
    {"AnotherCopyWritingEarlierRows",
     true,
     false,
     records::Stored::InJournal,
     {"another copy of SMS Orlimar", "writing earlier messages"},
     {"another program"}},
    {"DiskFullWhileLocked",
     false,
     true,
     records::Stored::Lost,
     {"in use by another program", "is full"},
     {"another copy"}},
};

INSTANTIATE_TEST_SUITE_P(Causes, RefusalCause, ::testing::ValuesIn(kCauses),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace replaytest

namespace replaytest {

class OnTheirOwnThread : public RecordsTest {
protected:
    OnTheirOwnThread() {
        open(QStringLiteral("SMSLog.MDB"), true)->close();
        platform::db::releaseIdleHandles();
    }
    ~OnTheirOwnThread() override {
        records::EarlierRowsReplay::instance().stop();
        platform::db::releaseIdleHandles();
    }
};

// A window's thread that replays hands the dead copy's journal to the worker: the window's own
// rows go in at once, the worker writes the dead copy's rows on a thread of its own with its own
// connection, telling how far it got, while the window's event loop goes on; nothing is lost or
// written twice.
TEST_F(OnTheirOwnThread, ADeadCopysJournalIsWrittenByTheWorkerWhileTheWindowAnswers) {
    constexpr int kRows = 12000;
    writeRows(folder.file(deadJournal()), 1, kRows);
    {
        const HeldLock lock(folder.file(QStringLiteral("SMSLog.MDB")));
        ASSERT_TRUE(lock.held());
        clsSentItem own = journalRow(kRows + 1);
        ASSERT_EQ(records::StoreSentItem(own), records::Stored::InJournal);
    }
    records::EarlierRowsReplay& replay = records::EarlierRowsReplay::instance();
    QThread* const window = QThread::currentThread();
    std::atomic<bool> elsewhere{true};
    std::vector<std::pair<qint64, qint64>> told;
    bool ended = false;
    int left = -1;
    QObject context;
    QObject::connect(
        &replay, &records::EarlierRowsReplay::progress, &context,
        [&](qint64, qint64) {
            if (QThread::currentThread() == window) elsewhere = false;
        },
        Qt::DirectConnection);
    QObject::connect(&replay, &records::EarlierRowsReplay::progress, &context,
                     [&](qint64 done, qint64 rows) { told.emplace_back(done, rows); });
    QObject::connect(&replay, &records::EarlierRowsReplay::finished, &context,
                     [&](qint64, int l, const QString&) {
                         ended = true;
                         left = l;
                     });
    int turns = 0;  // of the window's event loop while the worker writes
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++turns; });
    ticker.start(0);

    // The window's own row goes in now, or once the worker lets the database go.
    QString why;
    if (records::ReplayOwnJournal(nullptr, &why) != 0) {
        EXPECT_TRUE(why.contains(QStringLiteral("SMS Orlimar is writing earlier messages")))
            << why.toStdString();
    }
    EXPECT_TRUE(platform::waitUntil([&] { return ended; }, 120000));
    ticker.stop();
    EXPECT_EQ(records::ReplayOwnJournal(), 0);
    EXPECT_TRUE(elsewhere);
    EXPECT_EQ(left, 0);
    EXPECT_GT(turns, 0);
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.front(), std::make_pair(qint64(0), qint64(kRows)));
    EXPECT_EQ(told.back(), std::make_pair(qint64(kRows), qint64(kRows)));
    EXPECT_EQ(records::EarlierRowsText(told.front().first, told.front().second),
              QStringLiteral("Writing 12,000 earlier messages into the Sent Items log"));
    platform::db::releaseIdleHandles();
    QList<int> ids = loggedIds();
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, range(1, kRows + 1));
    EXPECT_FALSE(QFile::exists(folder.file(deadJournal())));
}

}  // namespace replaytest

namespace replaytest {

struct KeptWholeCase {
    const char* name;
    const char* journal;  // the dead journal, with more lines that are no rows than are held
    const char* before;   // a file of that journal's set-aside name, there from before
};

void PrintTo(const KeptWholeCase& c, std::ostream* os) { *os << c.name; }

class KeptWhole : public RecordsTest, public ::testing::WithParamInterface<KeptWholeCase> {
protected:
    KeptWhole() {
        open(QStringLiteral("SMSLog.MDB"), true)->close();
        platform::db::releaseIdleHandles();
    }
    ~KeptWhole() override { platform::db::releaseIdleHandles(); }
};

// A journal whose lines that are no rows are too many to set aside one by one is kept whole
// under another name once its rows are written, even where a file of an earlier replay has
// that name: it then counts no rows, and what was there before stays as it was.
TEST_P(KeptWhole, AJournalOfJunkGoesOutOfTheWayOnceItsRowsAreWritten) {
    const KeptWholeCase& c = GetParam();
    QByteArray bytes;
    for (int seq = 1; seq <= 50; ++seq)
        bytes += records::JournalLine(journalRow(seq), kSingleRun, seq);
    const QByteArray junk = QByteArray(1000, 'x') + '\n';
    for (int i = 0; i < 6000; ++i) bytes += junk;
    for (int seq = 51; seq <= 100; ++seq)
        bytes += records::JournalLine(journalRow(seq), kSingleRun, seq);
    QFile f(folder.file(QLatin1String(c.journal)));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::NewOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
    f.close();
    const QByteArray earlier = "a line set aside by an earlier replay\n";
    QFile before(folder.file(QLatin1String(c.before)));
    ASSERT_TRUE(before.open(QIODevice::WriteOnly | QIODevice::NewOnly));
    ASSERT_EQ(before.write(earlier), earlier.size());
    before.close();

    EXPECT_EQ(records::ReplayJournal(nullptr, nullptr, 0), 0);
    platform::db::releaseIdleHandles();
    EXPECT_EQ(loggedIds(), range(1, 100));
    EXPECT_FALSE(QFile::exists(folder.file(QLatin1String(c.journal))));
    EXPECT_EQ(records::JournalEntries(), 0);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    EXPECT_TRUE(before.readAll().startsWith(earlier));
}

const KeptWholeCase kKeptWhole[] = {
    {"ACopysJournalWhoseAsideNameIsTaken", "SMSLog.00000000000000ab.journal",
     "SMSLog.00000000000000ab.journal.rejected"},
    {"TheSharedJournalAfterLinesWereSetAside", "SMSLog.journal", "SMSLog.journal.rejected"},
};

INSTANTIATE_TEST_SUITE_P(Names, KeptWhole, ::testing::ValuesIn(kKeptWhole),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace replaytest

namespace replaytest {

// Bytes this process has read so far, from any file (/proc/self/io's rchar).
qint64 bytesReadSoFar() {
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("rchar:")) return line.mid(6).trimmed().toLongLong();
    return -1;
}

struct LockedCase {
    const char* name;
    // One replay of the dead copy's journal, as a collection of replies starts it; the rows
    // it leaves.
    int (*replay)();
};

void PrintTo(const LockedCase& c, std::ostream* os) { *os << c.name; }

int replayAtOnce() { return records::ReplayJournal(nullptr, nullptr, 0); }

int replayOnTheWorker() {
    records::EarlierRowsReplay& worker = records::EarlierRowsReplay::instance();
    QObject context;
    bool ended = false;
    int left = -1;
    QObject::connect(&worker, &records::EarlierRowsReplay::finished, &context,
                     [&](qint64, int l, const QString&) {
                         ended = true;
                         left = l;
                     });
    worker.start();
    EXPECT_TRUE(platform::waitUntil([&] { return ended; }, 120000));
    return left;
}

// A database of the folder's, and the worker stopped at the end, as for the worker's test.
class LockedDatabase : public OnTheirOwnThread, public ::testing::WithParamInterface<LockedCase> {};

// SMSLog.MDB held by another program, and a large journal of a copy that is gone: a replay
// finds the refusal before it reads the journal's rows, and while the file stays the same its
// rows are counted once, so replays again and again (one at each collection of replies) read
// next to nothing of it. The journal stays whole, and is written once the lock is gone.
TEST_P(LockedDatabase, RepeatedReplaysWhileItIsLockedDoNotReadTheJournalAgain) {
    constexpr int kRows = 20000;
    constexpr int kReplays = 10;
    const LockedCase& c = GetParam();
    writeRows(folder.file(deadJournal()), 1, kRows);
    const QByteArray journal = [&] {
        QFile f(folder.file(deadJournal()));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    const qint64 journalBytes = journal.size();
    ASSERT_GT(journalBytes, 4 * 1024 * 1024);
    ASSERT_GE(bytesReadSoFar(), 0);
    {
        const HeldLock lock(folder.file(QStringLiteral("SMSLog.MDB")));
        ASSERT_TRUE(lock.held());
        // The first refusal counts the rows, reading the journal once: never also as rows.
        qint64 before = bytesReadSoFar();
        EXPECT_EQ(c.replay(), kRows);
        const qint64 first = bytesReadSoFar() - before;
        EXPECT_LT(first, journalBytes + journalBytes / 4) << first << " of " << journalBytes;

        before = bytesReadSoFar();
        for (int i = 0; i < kReplays; ++i) EXPECT_EQ(c.replay(), kRows);
        const qint64 again = bytesReadSoFar() - before;
        EXPECT_LT(again, journalBytes / 4)
            << again << " in " << kReplays << " replays of a " << journalBytes << " byte journal";
    }
    QFile f(folder.file(deadJournal()));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll() == journal);
    f.close();

    EXPECT_EQ(c.replay(), 0);
    platform::db::releaseIdleHandles();
    EXPECT_EQ(loggedIds(), range(1, kRows));
    EXPECT_EQ(markOf(kRun), kRows);
    EXPECT_FALSE(QFile::exists(folder.file(deadJournal())));
}

const LockedCase kLockedCases[] = {
    {"ReplayedAtOnce", replayAtOnce},
    {"ReplayedOnTheWorker", replayOnTheWorker},
};

INSTANTIATE_TEST_SUITE_P(Paths, LockedDatabase, ::testing::ValuesIn(kLockedCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace replaytest

namespace replaytest {

// How often SMSLog.MDB holds each reply, by the message it answers.
QMap<int, int> loggedReplies() {
    platform::db::Connection cn;
    cn.open(QStringLiteral("SMSLog.MDB"));
    platform::db::RowSet rs = cn.query(QStringLiteral(
        "SELECT RepliedToMsgID AS Id, COUNT(*) AS Times FROM SMSReply GROUP BY RepliedToMsgID"));
    QMap<int, int> times;
    for (; !rs.eof(); rs.moveNext())
        times.insert(rs.number(QStringLiteral("Id")), rs.number(QStringLiteral("Times")));
    rs.close();
    cn.close();
    return times;
}

// The numbers of `run` whose identities SMSLog.MDB keeps.
QList<int> identitiesOf(const QString& run) {
    platform::db::Connection cn;
    cn.open(QStringLiteral("SMSLog.MDB"));
    QList<int> seqs;
    if (cn.tableExists(QStringLiteral("SentLogRow"))) {
        platform::db::RowSet rs = cn.query(
            QStringLiteral("SELECT Seq FROM SentLogRow WHERE Run = ? ORDER BY Seq"), {run});
        for (; !rs.eof(); rs.moveNext()) seqs << rs.number(QStringLiteral("Seq"));
        rs.close();
    }
    cn.close();
    return seqs;
}

struct WaitingReplyCase {
    const char* name;
    // The reply's commit reported a failure that the file kept all the same.
    bool keptAfterAll;
    // The replies after it went through the journal (the database still held), whose replay
    // moves the run's mark past the one waiting.
    bool laterThroughJournal;
};

void PrintTo(const WaitingReplyCase& c, std::ostream* os) { *os << c.name; }

class IdentitiesTrimmed : public OnSmallDisk,
                          public ::testing::WithParamInterface<WaitingReplyCase> {};

// A reply that neither the database nor the journal took waits in memory with its number while
// later replies are kept and their identities trimmed: tried again, it is logged once, whether
// or not its first commit was kept after all; and once it is in, no identity of the run is left.
TEST_P(IdentitiesTrimmed, AReplyWaitingForItsRetryIsLoggedOnce) {
    const WaitingReplyCase& c = GetParam();
    for (int id : {1, 2}) {
        clsReply r = replyRow(id);
        ASSERT_EQ(records::StoreReply(r), records::Stored::InDatabase);
    }
    const QString run = QLatin1Char('p') + records::ownJournal(false)->id();
    clsReply waiting = replyRow(3);
    {
        const HeldLock lock(disk.file(QStringLiteral("SMSLog.MDB")));
        ASSERT_TRUE(lock.held());
        ASSERT_TRUE(disk.leaveFree(0));
        QString why;
        ASSERT_EQ(records::StoreReply(waiting, &why), records::Stored::Lost) << why.toStdString();
    }
    disk.unfill();
    if (c.keptAfterAll) {
        // What a commit leaves that the disk took while its report failed.
        platform::db::Connection cn;
        cn.open(QStringLiteral("SMSLog.MDB"));
        cn.beginTransaction();
        ASSERT_TRUE(records::ClaimRow(cn, run, 3));
        clsReply copy = replyRow(3);
        ASSERT_TRUE(copy.TrySaveOn(cn));
        cn.commit();
        cn.close();
    }
    if (c.laterThroughJournal) {
        {
            const HeldLock lock(disk.file(QStringLiteral("SMSLog.MDB")));
            ASSERT_TRUE(lock.held());
            for (int id : {4, 5}) {
                clsReply r = replyRow(id);
                ASSERT_EQ(records::StoreReply(r), records::Stored::InJournal);
            }
        }
        ASSERT_EQ(records::ReplayOwnJournal(), 0);
        EXPECT_GE(markOf(run), 5) << "the mark passes the reply waiting";
    } else {
        for (int id : {4, 5}) {
            clsReply r = replyRow(id);
            ASSERT_EQ(records::StoreReply(r), records::Stored::InDatabase);
        }
    }
    records::ReleaseReplyRoom();  // the collection's end
    EXPECT_EQ(identitiesOf(run), c.keptAfterAll ? QList<int>{3} : QList<int>{});
    ASSERT_EQ(records::StoreReply(waiting), records::Stored::InDatabase);
    EXPECT_EQ(loggedReplies(), (QMap<int, int>{{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}}));
    records::ReleaseReplyRoom();  // the collection's end
    EXPECT_EQ(identitiesOf(run), QList<int>{});
}

const WaitingReplyCase kWaitingReplies[] = {
    {"NotKept", false, false},
    {"KeptAfterAll", true, false},
    {"NotKeptLaterRowsReplayed", false, true},
    {"KeptAfterAllLaterRowsReplayed", true, true},
};

INSTANTIATE_TEST_SUITE_P(Retries, IdentitiesTrimmed, ::testing::ValuesIn(kWaitingReplies),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace replaytest

namespace replaytest {

int batchIdentities() {
    platform::db::Connection cn;
    cn.open(QStringLiteral("SMSLog.MDB"));
    int n = 0;
    if (cn.tableExists(QStringLiteral("SentLogRow"))) {
        platform::db::RowSet rs = cn.query(QStringLiteral(
            "SELECT COUNT(*) AS N FROM SentLogRow WHERE Run LIKE 'b%' AND Run <> ?"), {kRun});
        n = rs.number(QStringLiteral("N"));
        rs.close();
    }
    cn.close();
    return n;
}

class BatchIdentities : public RecordsTest {
protected:
    BatchIdentities() {
        open(QStringLiteral("SMSLog.MDB"), true)->close();
        platform::db::releaseIdleHandles();
    }
    ~BatchIdentities() override { platform::db::releaseIdleHandles(); }
};

// A batch's identities go once its journal is gone: at once when the database took every row,
// after the replay that writes them when it was held through the batch; each row once. Those of
// a copy that is gone stay: what else of it may still come is not known here.
TEST_F(BatchIdentities, ABatchsIdentitiesGoOnceItsJournalIsGoneAndAnotherCopysStay) {
    writeRows(folder.file(deadJournal()), 1, 3);
    ASSERT_EQ(records::ReplayJournal(), 0);
    EXPECT_EQ(identitiesOf(kRun), range(1, 3));
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "held through the batch" : "free");
        const int first = held ? 200 : 100;
        {
            std::unique_ptr<HeldLock> lock;
            if (held) lock = std::make_unique<HeldLock>(folder.file(QStringLiteral("SMSLog.MDB")));
            records::SentLogWriter writer;
            for (int id = first; id < first + 5; ++id) ASSERT_TRUE(writer.add(journalRow(id)));
            const records::SentLogWriter::Outcome out = writer.finish();
            EXPECT_EQ(out.inDatabase, held ? 0 : 5);
        }
        if (held) {
            EXPECT_EQ(batchIdentities(), 0);
            ASSERT_EQ(records::ReplayOwnJournal(), 0);
        }
        EXPECT_EQ(batchIdentities(), 0);
    }
    QList<int> expected = range(1, 3) + range(100, 104) + range(200, 204);
    QList<int> ids = loggedIds();
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, expected);
    EXPECT_EQ(identitiesOf(kRun), range(1, 3));
}

}  // namespace replaytest
