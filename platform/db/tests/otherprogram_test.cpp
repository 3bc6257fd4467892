// Another program on the machine (a database viewer, a backup tool, the sqlite3 shell) opening
// our databases read-write and closing them between the program's steps. Once it sees no other
// user of a file it checkpoints the log and deletes -wal and -shm; while any connection of ours
// holds the file it must see us, or our later rows go into deleted files.
#include "platform/testsupport/otherprogram.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <stdarg.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/base/events.h"
#include "platform/db/connection.h"
#include "platform/db/sqlitefile.h"
#include "platform/db/tests/dbtestfiles.h"
#include "platform/testsupport/forkedchild.h"
#include "platform/testsupport/tempfolder.h"

using namespace platform;
using namespace platform::db;

namespace {

class OtherProgram : public ::testing::Test {
protected:
    void TearDown() override { releaseIdleHandles(); }
    testsupport::TempCurrentFolder folder;
};

// Each step of ours that looks at a database file besides the connection that keeps it.
struct Step {
    const char* name;
    std::function<void(const QString& file)> run;
};

const Step kSteps[] = {
    {"a second connection opens the file",
     [](const QString& file) {
         Connection other;
         other.open(file);
         other.close();
         releaseIdleHandles();
     }},
    {"a backup to a path", [](const QString& file) { backupDatabase(file, file + ".BAK"); }},
    {"a second backup over the first",
     [](const QString& file) { backupDatabase(file, file + ".BAK"); }},
    {"a connection opened by another name of the file",
     [](const QString& file) {
         Connection other;
         other.open(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=.\\") + file +
                    QStringLiteral(";"));
         other.close();
         releaseIdleHandles();
     }},
};

TEST_F(OtherProgram, OpeningAndClosingBetweenOurStepsLosesNoRow) {
    for (const char* file : {"SMSLog.MDB", "Groups.MDB"}) {
        SCOPED_TRACE(file);
        const QString name = QString::fromLatin1(file);
        const QString path = folder.file(name);
        Connection live;
        live.open(name, true);
        live.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS Kept (Step TEXT, Row INTEGER)"));
        int kept = 0;
        const auto keepRows = [&](const char* step) {
            for (int i = 0; i < 5; ++i, ++kept)
                live.execute(QStringLiteral("INSERT INTO Kept VALUES (?, ?)"),
                             {QString::fromLatin1(step), kept});
        };
        keepRows("start");
        for (const Step& step : kSteps) {
            SCOPED_TRACE(step.name);
            step.run(name);
            const testsupport::OtherProgramRun looked =
                testsupport::runSqliteShell(path, QStringLiteral("SELECT count(*) FROM Kept;"));
            ASSERT_TRUE(looked.ran) << looked.output.toStdString();
            EXPECT_EQ(looked.output.toInt(), kept);
            // Rows kept after the other program left are in the file it, and anyone, reads.
            keepRows(step.name);
            EXPECT_EQ(testsupport::shellCount(path, QStringLiteral("SELECT count(*) FROM Kept;")),
                      kept);
        }
        live.close();
        releaseIdleHandles();
        EXPECT_EQ(testsupport::runSqliteShell(path, QStringLiteral("PRAGMA integrity_check;"))
                      .output.toStdString(),
                  "ok");
        EXPECT_EQ(testsupport::shellCount(path, QStringLiteral("SELECT count(*) FROM Kept;")),
                  kept);
    }
}

// A backup tool or a person copying the database file alone while the program runs: every row
// committed so far is in the copy, not only in the log beside it. The program's operations
// open and close their connections, whose handles then wait idle all day.
TEST_F(OtherProgram, ACopyOfTheFileAloneHoldsEveryCommittedRowWhileTheProgramRuns) {
    for (const char* file : {"SMSLog.MDB", "Groups.MDB"}) {
        SCOPED_TRACE(file);
        const QString name = QString::fromLatin1(file);
        const QString path = folder.file(name);
        const auto operation = [&](const QString& sql, const QVariantList& values = {}) {
            Connection c;
            c.open(name, true);
            c.execute(sql, values);
            c.close();
        };
        operation(QStringLiteral("CREATE TABLE IF NOT EXISTS Kept (Row INTEGER)"));
        int kept = 0;
        const auto copied = [&] {
            const QString copy = folder.file(QStringLiteral("copy-") + name);
            QFile::remove(copy);
            // Copied by another program: a descriptor of ours closed on the file would drop
            // SQLite's locks in this process.
            EXPECT_EQ(QProcess::execute(QStringLiteral("cp"), {path, copy}), 0);
            return testsupport::shellCount(copy, QStringLiteral("SELECT count(*) FROM Kept;"));
        };
        // Not at once (that would cost every insert), but soon, with nothing else happening.
        const auto copyHolds = [&](int rows) {
            int count = -1;
            platform::waitUntil([&] { return (count = copied()) == rows; }, 10000);
            return count;
        };
        for (int i = 0; i < 3; ++i)
            operation(QStringLiteral("INSERT INTO Kept VALUES (?)"), {kept++});
        EXPECT_EQ(copyHolds(kept), kept) << "inserts";
        operation(QStringLiteral("DELETE FROM Kept WHERE Row < 2"));
        kept -= 2;
        EXPECT_EQ(copyHolds(kept), kept) << "a delete";
        releaseIdleHandles();
    }
}

// The header check still refuses what is not ours, through SQLite's own reading of the file.
TEST_F(OtherProgram, TheHeaderCheckStillTellsFilesThatAreNotDatabases) {
    const struct {
        const char* name;
        QByteArray bytes;
        const char* says;  // "" when the file is opened
    } cases[] = {
        {"Jet.MDB", dbtest::accessFileBytes("Jet"), "is an Access database file"},
        {"Ace.MDB", dbtest::accessFileBytes("ACE"), "is an Access database file"},
        {"Text.MDB", QByteArray("Name,Phone\r\nAnn,0412 345 678\r\n"), "is not a database file"},
        {"Short.MDB", QByteArray("SQLite"), "is not a database file"},
        {"Empty.MDB", QByteArray(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dbtest::writeFile(folder.file(QString::fromLatin1(c.name)), c.bytes);
        Connection cn;
        const bool opened = cn.tryOpen(QString::fromLatin1(c.name));
        EXPECT_EQ(opened, !*c.says) << cn.lastError().description().toStdString();
        if (*c.says) {
            EXPECT_TRUE(cn.lastError().description().contains(QLatin1String(c.says)))
                << cn.lastError().description().toStdString();
        }
        cn.close();
        if (*c.says) {
            EXPECT_EQ(dbtest::readFile(folder.file(QString::fromLatin1(c.name))), c.bytes);
        }
    }
}

QStringList copyFolders(const QString& tmp) {
    return QDir(tmp).entryList({QStringLiteral("orlimar-backup-*")},
                               QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
}

// A backup killed half-way leaves its copy in the temporary folder; the next backup removes it,
// but never the copy of a backup another copy of the program is still making.
TEST_F(OtherProgram, ABackupRemovesTheCopyAKilledBackupLeft) {
    const QString tmp = folder.file(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(tmp));
    const QByteArray previousTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(tmp));
    // Locked in rollback journal mode, so a backup of it waits with its copy half made.
    const QString locked = folder.file(QStringLiteral("Locked.MDB"));
    dbtest::runSql(locked, "CREATE TABLE t (x TEXT)");
    dbtest::runSql(locked,
                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                   "INSERT INTO t SELECT printf('%0500d', i) FROM n");
    const QString free = folder.file(QStringLiteral("Free.MDB"));
    dbtest::runSql(free, "CREATE TABLE t (x TEXT); INSERT INTO t VALUES ('kept')");

    const auto backupThatWaits = [&] {
        return std::make_unique<testsupport::ForkedChild>([&](testsupport::ForkedChild&) {
            try {
                backupDatabase(locked, locked + QStringLiteral(".BAK"));
            } catch (...) {
            }
        });
    };
    auto lock = std::make_unique<testsupport::ShellWriteLock>();
    lock->take(locked);
    ASSERT_TRUE(lock->held());
    {
        auto killed = backupThatWaits();
        ASSERT_TRUE(killed->started());
        ASSERT_TRUE(waitUntil([&] { return copyFolders(tmp).size() == 1; }, 20000));
        killed->kill();
    }
    ASSERT_EQ(copyFolders(tmp).size(), 1);
    backupDatabase(free, free + QStringLiteral(".BAK"));
    EXPECT_EQ(dbtest::scalar(free + QStringLiteral(".BAK"), "SELECT count(*) FROM t"), 1);
    EXPECT_TRUE(copyFolders(tmp).isEmpty()) << copyFolders(tmp).join(u' ').toStdString();

    // Another copy's backup, still waiting for the lock, keeps its copy.
    auto running = backupThatWaits();
    ASSERT_TRUE(waitUntil([&] { return copyFolders(tmp).size() == 1; }, 20000));
    const QStringList held = copyFolders(tmp);
    backupDatabase(free, free + QStringLiteral(".BAK"));
    EXPECT_EQ(copyFolders(tmp), held);
    running->kill();
    lock.reset();
    backupDatabase(free, free + QStringLiteral(".BAK"));
    EXPECT_TRUE(copyFolders(tmp).isEmpty()) << copyFolders(tmp).join(u' ').toStdString();
    qputenv("TMPDIR", previousTmp);
}

// Backups started together by several copies of the program: each first clears what killed
// backups left, and must never take the copy folder of one that is only being made.
TEST_F(OtherProgram, BackupsRunningAtOnceNeverRemoveEachOthersCopy) {
    const QString tmp = folder.file(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(tmp));
    const QByteArray previousTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(tmp));
    constexpr int kCopies = 4;
    constexpr int kBackupsEach = 60;
    std::vector<std::unique_ptr<testsupport::ForkedChild>> copies;
    for (int c = 0; c < kCopies; ++c) {
        const QString db = folder.file(QStringLiteral("Copy%1.MDB").arg(c));
        dbtest::runSql(db, "CREATE TABLE t (x TEXT); INSERT INTO t VALUES ('kept')");
        copies.push_back(std::make_unique<testsupport::ForkedChild>(
            [db](testsupport::ForkedChild& self) {
                if (self.hear() != 'g') ::_exit(2);
                for (int i = 0; i < kBackupsEach; ++i) {
                    try {
                        backupDatabase(db, db + QStringLiteral(".BAK"));
                    } catch (const std::exception& e) {
                        std::fprintf(stderr, "backup %d failed: %s\n", i, e.what());
                        self.dieHere('f');
                    }
                }
                self.dieHere('k');
            }));
        ASSERT_TRUE(copies.back()->started());
    }
    for (auto& copy : copies) ASSERT_TRUE(copy->tell('g'));
    for (int c = 0; c < kCopies; ++c) EXPECT_EQ(copies[c]->hear(), 'k') << "copy " << c;
    copies.clear();
    EXPECT_TRUE(copyFolders(tmp).isEmpty()) << copyFolders(tmp).join(u' ').toStdString();
    qputenv("TMPDIR", previousTmp);
}

QStringList beside(const QString& dir) {
    QStringList names =
        QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

// A backup killed while it copies leaves its partial file (".<name>.orlimar-partial-<random>")
// beside the backup; the next backup into that name removes it, and only what is surely ours:
// a regular file of the user's, of this backup's name, that nothing holds open.
TEST_F(OtherProgram, ABackupRemovesThePartialFileAKilledBackupLeftBesideIt) {
    const QString tmp = folder.file(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(tmp));
    const QByteArray previousTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(tmp));
    const QString out = folder.file(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(out));
    const QString db = folder.file(QStringLiteral("SMSLog.MDB"));
    const QString bak = out + QStringLiteral("/SMSLog.BAK");
    dbtest::runSql(db, "CREATE TABLE t (x TEXT); INSERT INTO t VALUES ('kept')");
    {
        // Locked in rollback journal mode, the backup waits with its partial file made.
        testsupport::ShellWriteLock lock;
        lock.take(db);
        ASSERT_TRUE(lock.held());
        testsupport::ForkedChild killed([&](testsupport::ForkedChild&) {
            try {
                backupDatabase(db, bak);
            } catch (...) {
            }
        });
        ASSERT_TRUE(killed.started());
        ASSERT_TRUE(waitUntil([&] { return beside(out).size() == 1; }, 20000));
        killed.kill();
    }
    const QStringList left = beside(out);
    ASSERT_EQ(left.size(), 1);
    ASSERT_TRUE(left[0].startsWith(QLatin1String(".SMSLog.BAK.orlimar-partial-")))
        << left[0].toStdString();

    // What is not surely a partial file of this backup stays.
    const QString random(26, QLatin1Char('a'));
    const QString other = QStringLiteral(".Groups.BAK.orlimar-partial-") + random;
    const QString linked = QStringLiteral(".SMSLog.BAK.orlimar-partial-") + QString(26, u'b');
    const QString link = QStringLiteral(".SMSLog.BAK.orlimar-partial-") + QString(26, u'c');
    const QString held = QStringLiteral(".SMSLog.BAK.orlimar-partial-") + QString(26, u'd');
    const QString folderOfThatName =
        QStringLiteral(".SMSLog.BAK.orlimar-partial-") + QString(26, u'e');
    const QString users = QStringLiteral(".SMSLog.BAK.mine");
    for (const QString& name : {other, linked, held, users})
        dbtest::writeFile(out + u'/' + name, "the user's");
    ASSERT_EQ(::link(QFile::encodeName(out + u'/' + linked).constData(),
                     QFile::encodeName(out + QStringLiteral("/second name")).constData()),
              0);
    ASSERT_TRUE(QFile::link(out + u'/' + users, out + u'/' + link));
    ASSERT_TRUE(QDir().mkpath(out + u'/' + folderOfThatName));
    const int holder = ::open(QFile::encodeName(out + u'/' + held).constData(), O_RDONLY);
    ASSERT_GE(holder, 0);

    backupDatabase(db, bak);
    ::close(holder);
    EXPECT_EQ(dbtest::scalar(bak, "SELECT count(*) FROM t WHERE x = 'kept'"), 1);
    QStringList expected{QStringLiteral("SMSLog.BAK"),
                         QStringLiteral("second name"),
                         other,
                         linked,
                         link,
                         held,
                         folderOfThatName,
                         users};
    expected.sort();
    EXPECT_EQ(beside(out), expected) << beside(out).join(u' ').toStdString();
    qputenv("TMPDIR", previousTmp);
}

}  // namespace

namespace {

// The disk failing the next open of a file for writing whose name ends so, once, with the error;
// as the kernel would, under every layer of ours.
std::atomic<int> failingError{0};
const char* failingName = "";

int failedOpen(const char* path, int flags) {
    if (failingError.load() && (flags & O_ACCMODE) == O_RDWR &&
        QByteArray(path).endsWith(failingName)) {
        errno = failingError.exchange(0);
        return -1;
    }
    return 0;
}

class OpenFault {
public:
    OpenFault(const char* name, int error) {
        failingName = name;
        failingError = error;
    }
    ~OpenFault() { failingError = 0; }
};

// The disk returning nothing, once, for a read at `offset` of a file whose name ends so, as a
// failing disk or a network share may; under every layer of ours.
std::atomic<bool> readFailing{false};
const char* readFailingName = "";
off_t readFailingAt = 0;

bool failedRead(int fd, off_t offset) {
    if (!readFailing.load() || offset != readFailingAt) return false;
    char link[64];
    char target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n <= 0 || !QByteArray(target, n).endsWith(readFailingName)) return false;
    return readFailing.exchange(false);
}

class ReadFault {
public:
    ReadFault(const char* name, off_t at) {
        readFailingName = name;
        readFailingAt = at;
        readFailing = true;
    }
    ~ReadFault() { readFailing = false; }
};

// One failed open for writing is told as what it was, never as a read-only database; the next
// open writes.
TEST_F(OtherProgram, AFailedOpenForWritingIsToldByItsCause) {
    const struct {
        int error;
        const char* says;
    } cases[] = {
        {EIO, "I/O error"},
        {ENOSPC, "disk is full"},
        {ENOMEM, "memory"},
    };
    Connection make;
    make.open(QStringLiteral("Groups.MDB"), true);
    make.execute(QStringLiteral("CREATE TABLE Kept (x INTEGER)"));
    make.close();
    releaseIdleHandles();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        {
            const OpenFault fault("/Groups.MDB", c.error);
            Connection cn;
            QString said;
            if (cn.tryOpen(QStringLiteral("Groups.MDB"))) {
                try {
                    cn.execute(QStringLiteral("INSERT INTO Kept VALUES (1)"));
                } catch (const RuntimeError& e) {
                    said = e.description();
                }
            } else {
                said = cn.lastError().description();
            }
            EXPECT_TRUE(said.contains(QLatin1String(c.says), Qt::CaseInsensitive))
                << said.toStdString();
            EXPECT_FALSE(said.contains(QLatin1String("readonly"))) << said.toStdString();
            cn.close();
            releaseIdleHandles();
        }
        Connection again;
        again.open(QStringLiteral("Groups.MDB"));
        again.execute(QStringLiteral("INSERT INTO Kept VALUES (1)"));
        again.close();
        releaseIdleHandles();
    }
    EXPECT_EQ(
        dbtest::scalar(folder.file(QStringLiteral("Groups.MDB")), "SELECT count(*) FROM Kept"), 3);
}

// A file that could be opened only for reading (made writable later), or whose write failed for a
// reason that passes, is opened afresh by the next operation: its handle is not kept for reuse,
// so the write after the fault is put right goes in without a restart.
TEST_F(OtherProgram, AHandleThatFailedForAPassingReasonIsNotReused) {
    Connection make;
    make.open(QStringLiteral("Groups.MDB"), true);
    make.execute(QStringLiteral("CREATE TABLE Kept (x INTEGER)"));
    make.close();
    releaseIdleHandles();
    for (const int error : {EACCES, EROFS}) {
        SCOPED_TRACE(error);
        {
            const OpenFault fault("/Groups.MDB", error);
            Connection cn;
            cn.open(QStringLiteral("Groups.MDB"));
            EXPECT_THROW(cn.execute(QStringLiteral("INSERT INTO Kept VALUES (1)")), RuntimeError);
            cn.close();  // given back as any operation's handle is, with no release after it
        }
        Connection again;
        again.open(QStringLiteral("Groups.MDB"));
        EXPECT_NO_THROW(again.execute(QStringLiteral("INSERT INTO Kept VALUES (1)")));
        again.close();
        // The next fault must meet a fresh open, not the sound handle kept from this round.
        releaseIdleHandles();
    }
    EXPECT_EQ(
        dbtest::scalar(folder.file(QStringLiteral("Groups.MDB")), "SELECT count(*) FROM Kept"), 2);
}

// A read the disk gave up on (it returned nothing of a page) reaches SQLite as a page of zeros,
// which the statement takes for damage: the file is looked at afresh before it is called
// damaged, and a sound one is told as the disk's failed read; the next statement reads it. A
// file that is damaged is still told so.
TEST_F(OtherProgram, AReadTheDiskFailedIsToldAsSuchNotAsADamagedFile) {
    const struct {
        const char* name;
        bool damage;  // the table's first page overwritten, rather than one read failed
        const char* says;
        const char* never;
    } cases[] = {
        {"a read that returned nothing", false, "the disk failed a read", "damaged"},
        {"a damaged page", true, "is damaged", "disk failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = folder.file(QStringLiteral("Groups.MDB"));
        QFile::remove(file);
        {
            Connection make;
            make.open(QStringLiteral("Groups.MDB"), true);
            make.execute(QStringLiteral("CREATE TABLE Kept (x BLOB)"));
            for (int i = 0; i < 40; ++i)
                make.execute(QStringLiteral("INSERT INTO Kept VALUES (zeroblob(1000))"));
            make.close();
            releaseIdleHandles();
        }
        const qint64 pageSize = dbtest::scalar(file, "PRAGMA page_size");
        const qint64 tablePage = dbtest::scalar(file, "SELECT rootpage FROM sqlite_schema");
        ASSERT_GT(tablePage, 1);
        if (c.damage) {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            ASSERT_TRUE(f.seek((tablePage - 1) * pageSize));
            f.write(QByteArray(16, '\xff'));
            f.close();
        }
        QString said;
        {
            Connection cn;
            cn.open(QStringLiteral("Groups.MDB"));
            std::optional<ReadFault> fault;
            if (!c.damage) fault.emplace("/Groups.MDB", (tablePage - 1) * pageSize);
            try {
                RowSet rs = cn.query(QStringLiteral("SELECT sum(length(x)) AS n FROM Kept"));
                said = QString::number(rs.number(QStringLiteral("n")));
            } catch (const RuntimeError& e) {
                said = e.description();
            }
            cn.close();
        }
        EXPECT_TRUE(said.contains(QLatin1String(c.says))) << said.toStdString();
        EXPECT_TRUE(said.contains(QLatin1String("Groups.MDB"))) << said.toStdString();
        EXPECT_FALSE(said.contains(QLatin1String(c.never))) << said.toStdString();
        if (!c.damage) {
            Connection again;
            again.open(QStringLiteral("Groups.MDB"));
            RowSet rs = again.query(QStringLiteral("SELECT sum(length(x)) AS n FROM Kept"));
            EXPECT_EQ(rs.number(QStringLiteral("n")), 40000);
            rs.close();
            again.close();
        }
        releaseIdleHandles();
    }
}

}  // namespace

namespace {

int openUnlessFailed(const char* path, int flags, va_list args) {
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(args, mode_t) : 0;
    if (failedOpen(path, flags) < 0) return -1;
    return static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

}  // namespace

// Every open of the process passes here first, the database layer's own included.
extern "C" int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const int fd = openUnlessFailed(path, flags, args);
    va_end(args);
    return fd;
}

extern "C" int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const int fd = openUnlessFailed(path, flags, args);
    va_end(args);
    return fd;
}

extern "C" ssize_t pread64(int fd, void* buffer, size_t count, off_t offset) {
    if (failedRead(fd, offset)) return 0;
    return static_cast<ssize_t>(::syscall(SYS_pread64, fd, buffer, count, offset));
}

extern "C" ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
    return pread64(fd, buffer, count, offset);
}
