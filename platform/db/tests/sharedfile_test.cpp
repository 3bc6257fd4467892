// Two PCs writing one database at once through a network folder: through FUSE mounts, whose
// locks stay on their own host and whose cache keeps what it read, and on a local disk. Every
// row each wrote is there once, and the file checks sound.
#include "platform/db/sharedfile.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "platform/base/events.h"
#include "platform/base/filesystem.h"
#include "platform/db/connection.h"
#include "platform/db/lockerror.h"
#include "platform/db/sqlitefile.h"
#include "platform/db/tests/dbtestfiles.h"
#include "platform/testsupport/twopcs.h"

using namespace platform;
using testsupport::ShareKind;
using testsupport::TwoPcShare;

namespace {

QString writerProgram() {
    return QDir(QCoreApplication::applicationDirPath())
        .filePath(QStringLiteral("platform_db_sharewriter"));
}

int addRows(const QString& path, const QString& writer, int rows) {
    int added = 0;
    for (int i = 0; i < rows; ++i) {
        for (int attempt = 0;; ++attempt) {
            try {
                db::Connection c;
                c.open(path);
                c.beginTransaction();
                c.execute(QStringLiteral("INSERT INTO SentSMSMessage (ToName, MsgID, MessageSent) "
                                         "VALUES (?, ?, ?)"),
                          {writer, i, QString((i * 7) % 900, QLatin1Char('y'))});
                c.commit();
                ++added;
                break;
            } catch (const RuntimeError& e) {
                if (!db::IsLockError(e) || attempt >= 12) {
                    ADD_FAILURE() << e.description().toStdString();
                    return added;
                }
            }
        }
    }
    return added;
}

QString text(const QString& path, const char* sql) {
    QProcess shell;
    shell.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), path, QLatin1String(sql)});
    shell.waitForFinished(-1);
    return QString::fromUtf8(shell.readAllStandardOutput() + shell.readAllStandardError())
        .trimmed();
}

class TwoPcsOneDatabase : public ::testing::TestWithParam<ShareKind> {
protected:
    void TearDown() override { db::releaseIdleHandles(); }
};

TEST_P(TwoPcsOneDatabase, KeepsEveryRowOfBothOnceAndTheFileSound) {
    TwoPcShare share(GetParam());
    if (!share.whyNot().isEmpty()) GTEST_SKIP() << share.whyNot().toStdString();
    constexpr int kRows = 60;
    const QString a = share.pcA() + QStringLiteral("/SMSLog.MDB");
    const QString b = share.pcB() + QStringLiteral("/SMSLog.MDB");
    // The first PC makes the file; then both write at once, the other with its clock 4 minutes
    // ahead.
    ASSERT_EQ(addRows(a, QStringLiteral("A"), 1), 1);
    QProcess* other =
        share.startOtherPc(writerProgram(), {b, QStringLiteral("B"), QString::number(kRows)},
                           share.pcB(), QStringLiteral("pc-b"), QStringLiteral("+4m"));
    ASSERT_TRUE(other->waitForStarted(30000));
    EXPECT_EQ(addRows(a, QStringLiteral("A"), kRows), kRows);
    db::releaseIdleHandles();
    ASSERT_TRUE(other->waitForFinished(300000));
    EXPECT_EQ(other->exitCode(), 0);
    EXPECT_EQ(QString::fromLatin1(other->readAllStandardOutput()).trimmed(),
              QStringLiteral("added %1").arg(kRows));
    const QString onServer = share.server() + QStringLiteral("/SMSLog.MDB");
    EXPECT_EQ(text(onServer, "PRAGMA quick_check"), QStringLiteral("ok"));
    EXPECT_EQ(text(onServer,
                   "SELECT ToName || ':' || count(*) || ':' || count(DISTINCT MsgID) FROM "
                   "SentSMSMessage GROUP BY ToName ORDER BY ToName"),
              QStringLiteral("A:%1:%2\nB:%2:%2").arg(kRows + 1).arg(kRows));
    // Nothing beside it was taken for another program's file and set aside.
    EXPECT_EQ(QDir(share.server()).entryList({QStringLiteral("*.replaced-*")}, QDir::Files),
              QStringList());
    if (GetParam() != ShareKind::LocalDisk)
        EXPECT_EQ(text(onServer, "PRAGMA journal_mode"), QStringLiteral("delete"));
}

INSTANTIATE_TEST_SUITE_P(Shares, TwoPcsOneDatabase,
                         ::testing::Values(ShareKind::LocalDisk, ShareKind::Bindfs,
                                           ShareKind::Sshfs),
                         [](const auto& info) { return shareKindName(info.param); });

qint64 counterAt(const QString& path) {
    db::Connection c;
    c.open(path);
    return c.query(QStringLiteral("SELECT MsgID FROM SentSMSMessage WHERE ToName = 'beat'"))
        .number(QStringLiteral("MsgID"));
}

void setCounter(const QString& path, qint64 value) {
    db::Connection c;
    c.open(path);
    c.execute(QStringLiteral("UPDATE SentSMSMessage SET MsgID = ? WHERE ToName = 'beat'"), {value});
}

// A change that leaves the file's size as it was (a claim's counter moving on) is seen by the
// other PC at its next read, each way, however soon: a PC that reads an old value takes a live
// claim for a dead one.
TEST_P(TwoPcsOneDatabase, EachPcReadsTheOthersLastChangeAtOnce) {
    TwoPcShare share(GetParam());
    if (!share.whyNot().isEmpty()) GTEST_SKIP() << share.whyNot().toStdString();
    const QString a = share.pcA() + QStringLiteral("/SMSLog.MDB");
    const QString b = share.pcB() + QStringLiteral("/SMSLog.MDB");
    ASSERT_EQ(addRows(a, QStringLiteral("beat"), 1), 1);
    const qint64 sizeBefore = QFileInfo(share.server() + QStringLiteral("/SMSLog.MDB")).size();
    struct Step {
        const QString& writer;
        const QString& reader;
    };
    const Step steps[] = {{b, a}, {a, b}};
    for (qint64 value = 1; value <= 12; ++value) {
        const Step& s = steps[value % 2];
        // Read first, so the reader has the page as it was in its cache.
        ASSERT_EQ(counterAt(s.reader), value - 1);
        setCounter(s.writer, value);
        EXPECT_EQ(counterAt(s.reader), value) << "read through " << s.reader.toStdString();
    }
    db::releaseIdleHandles();
    EXPECT_EQ(QFileInfo(share.server() + QStringLiteral("/SMSLog.MDB")).size(), sizeBefore);
}

// One PC finds the file locked by the other mid-transaction (its mount now remembers the lock);
// once the other commits, the first gets the lock within its usual wait, each way. Wrong before
// on sshfs: the mount answered for about 20 s that the lock still stood after the other PC had
// let it go, so every write of the first PC in that while failed as "stayed locked".
TEST_P(TwoPcsOneDatabase, ALockTheOtherPcLetGoIsFreeAtOnce) {
    TwoPcShare share(GetParam());
    if (!share.whyNot().isEmpty()) GTEST_SKIP() << share.whyNot().toStdString();
    const QString a = share.pcA() + QStringLiteral("/SMSLog.MDB");
    const QString b = share.pcB() + QStringLiteral("/SMSLog.MDB");
    ASSERT_EQ(addRows(a, QStringLiteral("beat"), 1), 1);
    const QString* pcs[] = {&a, &b};
    for (qint64 value = 1; value <= 4; ++value) {
        const QString& holder = *pcs[value % 2];
        const QString& waiter = *pcs[1 - value % 2];
        {
            db::Connection held;
            held.open(holder);
            held.beginTransaction();
            held.execute(
                QStringLiteral("UPDATE SentSMSMessage SET MsgID = ? WHERE ToName = 'beat'"),
                {value});
            if (GetParam() != ShareKind::LocalDisk) {
                const db::ShortLockWait brief(50);
                EXPECT_THROW(setCounter(waiter, -1), RuntimeError);
            }
            held.commit();
        }
        db::releaseIdleHandles();
        setCounter(waiter, value * 10);
        EXPECT_EQ(counterAt(holder), value * 10) << "written through " << waiter.toStdString();
    }
}

// A PC that opens the file while the other PC holds it for longer than it waits cannot set its
// journal (the setting reads the file) and goes on with SQLite's default one, which is removed
// at each commit: the other PC's mount, still remembering the name, could not make it again
// ("unable to open database file"). On a share the journal's name stays whatever the connection's
// setting, and both PCs write on.
TEST_P(TwoPcsOneDatabase, AnOpenWhileTheOtherPcHoldsTheFileLeavesTheJournalInPlace) {
    TwoPcShare share(GetParam());
    if (!share.whyNot().isEmpty()) GTEST_SKIP() << share.whyNot().toStdString();
    const QString a = share.pcA() + QStringLiteral("/SMSLog.MDB");
    const QString b = share.pcB() + QStringLiteral("/SMSLog.MDB");
    const QString journal = share.server() + QStringLiteral("/SMSLog.MDB-journal");
    const QString insert =
        QStringLiteral("INSERT INTO SentSMSMessage (ToName, MsgID) VALUES (?, ?)");
    ASSERT_EQ(addRows(a, QStringLiteral("A"), 1), 1);
    db::releaseIdleHandles();
    for (int round = 1; round <= 3; ++round) {
        db::Connection holder;
        holder.open(b);
        holder.beginTransaction();
        holder.execute(insert, {QStringLiteral("B"), round});
        // The other PC lets go while this one's open still waits, after its first statements
        // gave up: a slower machine only makes the open come later.
        QString refused;
        bool wrote = false;
        std::thread opening([&] {
            try {
                db::Connection opened;
                {
                    const db::ShortLockWait brief(100);
                    opened.open(a);
                }
                opened.execute(insert, {QStringLiteral("A"), round});
                wrote = true;
            } catch (const RuntimeError& e) {
                if (!db::IsLockError(e)) refused = e.description();
            }
            db::releaseIdleHandles();
        });
        QElapsedTimer held;
        held.start();
        platform::waitUntil([&] { return held.elapsed() >= 1500; }, 3000);
        holder.commit();
        opening.join();
        EXPECT_EQ(refused, QString());
        if (!wrote) ASSERT_EQ(addRows(a, QStringLiteral("A"), 1), 1);
        if (GetParam() != ShareKind::LocalDisk)
            EXPECT_TRUE(QFileInfo::exists(journal)) << "round " << round;
        EXPECT_NO_THROW(holder.execute(insert, {QStringLiteral("B"), -round})) << "round " << round;
        holder.close();
        db::releaseIdleHandles();
    }
    EXPECT_EQ(text(share.server() + QStringLiteral("/SMSLog.MDB"),
                   "SELECT ToName || ':' || count(*) FROM SentSMSMessage GROUP BY ToName"),
              QStringLiteral("A:4\nB:6"));
}

// A file that kept a log (made on a local disk, or by a copy before this one) found on a share
// has the log moved in and takes a rollback journal; nothing of it is lost.
TEST(SharedDatabaseFile, LeavesTheLogOfAFileFoundOnAShare) {
    TwoPcShare share(ShareKind::Bindfs);
    if (!share.whyNot().isEmpty()) GTEST_SKIP() << share.whyNot().toStdString();
    const QString onServer = share.server() + QStringLiteral("/SMSLog.MDB");
    dbtest::runSql(onServer, dbtest::kTestLogSchema);
    dbtest::runSql(onServer,
                   "PRAGMA journal_mode=WAL; INSERT INTO SentSMSMessage (ToName) "
                   "VALUES ('before');");
    ASSERT_EQ(text(onServer, "PRAGMA journal_mode"), QStringLiteral("wal"));
    ASSERT_EQ(addRows(share.pcA() + QStringLiteral("/SMSLog.MDB"), QStringLiteral("A"), 3), 3);
    db::releaseIdleHandles();
    EXPECT_EQ(text(onServer, "PRAGMA journal_mode"), QStringLiteral("delete"));
    EXPECT_EQ(text(onServer, "SELECT count(*) FROM SentSMSMessage"), QStringLiteral("4"));
}

struct SharingCase {
    unsigned long magic;
    const char* type;
    const char* options;
    files::Sharing sharing;
};

TEST(FileSystemSharing, TellsHowEachFileSystemKeepsTwoPcsApart) {
    const SharingCase cases[] = {
        {0xEF53, "ext4", "rw,relatime", files::Sharing::Local},
        {0x01021994, "tmpfs", "rw", files::Sharing::Local},
        {0x6969, "nfs4", "rw,vers=4.2,local_lock=none", files::Sharing::ServerLocks},
        {0x6969, "nfs", "rw,nolock", files::Sharing::DotFile},
        {0x6969, "nfs", "rw,local_lock=all", files::Sharing::DotFile},
        {0xFF534D42, "cifs", "rw,vers=3.1.1", files::Sharing::ServerLocks},
        {0xFE534D42, "smb3", "rw", files::Sharing::ServerLocks},
        {0xFF534D42, "cifs", "rw,nobrl", files::Sharing::DotFile},
        {0x65735546, "fuse.sshfs", "rw,user_id=0", files::Sharing::DotFile},
        {0x65735546, "fuse", "rw,allow_other", files::Sharing::DotFile},
        {0x01021997, "9p", "rw,trans=virtio", files::Sharing::DotFile},
        {0x65735546, "fuse.s3fs", "rw", files::Sharing::Untrusted},
        {0x65735546, "fuse.rclone", "rw", files::Sharing::Untrusted},
    };
    for (const SharingCase& c : cases)
        EXPECT_EQ(files::sharingOf(c.magic, QLatin1String(c.type),
                                   QString::fromLatin1(c.options).split(QLatin1Char(','))),
                  c.sharing)
            << c.type << " " << c.options;
}

// A folder on a file system that keeps no lock across PCs is refused in words that name it.
TEST(FileSystemSharing, NamesTheFileSystemThatCannotBeShared) {
    files::FileSystemPlace place;
    place.type = QStringLiteral("fuse.s3fs");
    place.sharing = files::Sharing::Untrusted;
    const QString why = files::whyOnePcAtATime(place, QStringLiteral("/mnt/clinic"));
    EXPECT_TRUE(why.contains(QLatin1String("a FUSE mount (fuse.s3fs)"))) << why.toStdString();
    EXPECT_TRUE(why.contains(QLatin1String("/mnt/clinic"))) << why.toStdString();
    place.type = QStringLiteral("fuse.sshfs");
    place.sharing = files::Sharing::DotFile;
    EXPECT_EQ(files::whyOnePcAtATime(place, QStringLiteral("/mnt/clinic")), QString());
}

TEST(FileSystemSharing, FindsTheMountsOfTheTestShares) {
    for (const ShareKind kind : {ShareKind::Bindfs, ShareKind::Sshfs}) {
        TwoPcShare share(kind);
        if (!share.whyNot().isEmpty()) {
            std::printf("skipped %s: %s\n", shareKindName(kind), qPrintable(share.whyNot()));
            continue;
        }
        const files::FileSystemPlace place =
            files::fileSystemOf(share.pcA() + QStringLiteral("/SMSLog.MDB"));
        EXPECT_EQ(place.sharing, files::Sharing::DotFile) << shareKindName(kind);
        EXPECT_TRUE(place.type.startsWith(QLatin1String("fuse"))) << place.type.toStdString();
        EXPECT_EQ(place.mountPoint, share.pcA());
    }
    EXPECT_EQ(files::fileSystemOf(QDir::tempPath()).sharing, files::Sharing::Local);
}

}  // namespace

namespace {

QByteArray thisHost() {
    QFile f(QStringLiteral("/proc/sys/kernel/hostname"));
    return f.open(QIODevice::ReadOnly) ? f.readLine().trimmed() : QByteArray();
}

struct HeldFolderCase {
    const char* name;
    QByteArray standing;  // what holds the folder before this PC opens it; "" for nothing
    bool opens;
    const char* told;  // in what she is told when it does not
};

// A folder on a share that keeps no lock (an object store's mount) is worked in by one PC at a
// time: the first to open it holds it by a file beside the database naming that PC; another PC
// is refused in words naming the file system and the PC that has it; this PC's own file from
// before a restart is taken over.
TEST(UntrustedShare, OnePcWorksInTheFolderAtATime) {
    const HeldFolderCase cases[] = {
        {"nothing stands", "", true, ""},
        {"another PC has it", "front-desk-2\nb5f0c7c2-0000-4000-8000-000000000001\n", false,
         "It is in use on the PC front-desk-2 now"},
        {"this PC before a restart", thisHost() + "\nb5f0c7c2-0000-4000-8000-000000000002\n", true,
         ""},
    };
    for (const HeldFolderCase& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        db::detail::treatFolderAs(dir.path(), files::Sharing::Untrusted);
        const QString path = dir.filePath(QStringLiteral("SMSLog.MDB"));
        if (!c.standing.isEmpty()) dbtest::writeFile(path + QStringLiteral(".inuse"), c.standing);
        try {
            db::Connection cn;
            cn.open(path);
            cn.execute(QStringLiteral("INSERT INTO SentSMSMessage (ToName) VALUES ('x')"));
            EXPECT_TRUE(c.opens);
            EXPECT_TRUE(
                dbtest::readFile(path + QStringLiteral(".inuse")).startsWith(thisHost() + '\n'));
        } catch (const RuntimeError& e) {
            EXPECT_FALSE(c.opens) << e.description().toStdString();
            EXPECT_TRUE(e.description().contains(QLatin1String(c.told)))
                << e.description().toStdString();
            EXPECT_TRUE(e.description().contains(QLatin1String("keeps no lock")))
                << e.description().toStdString();
            EXPECT_FALSE(QFileInfo::exists(path)) << "the database was made all the same";
        }
        db::releaseIdleHandles();
    }
}

}  // namespace

namespace {

// A PC cut off mid-transaction leaves its lock folder on the share for good: once it has stood
// with nothing changing under it for longer than any transaction takes, as this PC counts, it is
// taken down and the work goes on; a lock that is in use is waited for.
TEST(SharedDatabaseFile, ALockFolderLeftByACutOffPcIsTakenDown) {
    TwoPcShare share(ShareKind::Bindfs);
    if (!share.whyNot().isEmpty()) GTEST_SKIP() << share.whyNot().toStdString();
    const QString a = share.pcA() + QStringLiteral("/SMSLog.MDB");
    ASSERT_EQ(addRows(a, QStringLiteral("A"), 1), 1);
    db::releaseIdleHandles();
    ASSERT_TRUE(QDir(share.server()).mkdir(QStringLiteral("SMSLog.MDB.lock")));
    db::detail::setStaleLockAfterMs(300);
    EXPECT_EQ(addRows(a, QStringLiteral("A"), 2), 2);
    db::detail::setStaleLockAfterMs(30000);
    db::releaseIdleHandles();
    EXPECT_FALSE(QFileInfo::exists(share.server() + QStringLiteral("/SMSLog.MDB.lock")));
    EXPECT_EQ(
        text(share.server() + QStringLiteral("/SMSLog.MDB"), "SELECT count(*) FROM SentSMSMessage"),
        QStringLiteral("3"));
}

// Two PCs that judged one lock folder stale at once: the first takes it down and makes its own;
// the second, a moment late, must take down only the folder it judged, never the new one. Each
// lock folder holds its maker's token, and the folder is moved aside and looked into before it
// is removed; another's is put back.
TEST(SharedDatabaseFile, ALockFolderIsTakenDownOnlyWhileItIsTheOneJudgedStale) {
    TwoPcShare share(ShareKind::Bindfs);
    if (!share.whyNot().isEmpty()) GTEST_SKIP() << share.whyNot().toStdString();
    struct Case {
        const char* name;
        const char* standing;  // the token in the folder now; null: no folder, "": an empty one
        const char* judged;    // the token it had when judged stale
        bool stays;
    };
    const Case cases[] = {
        {"the one judged", "1111", "1111", false},
        {"another PC's, made since", "2222", "1111", true},
        {"one without a token, judged so", "", "", false},
        {"one without a token, judged with one", "", "1111", true},
        {"already gone", nullptr, "1111", false},
        {"a link planted at its name", "link", "", false},
    };
    const QString server = share.server();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString lock = server + QStringLiteral("/SMSLog.MDB.lock");
        // Another user's folder, with a file of the token's name in it.
        const QString elsewhere = share.scratch() + QStringLiteral("/elsewhere");
        ASSERT_TRUE(QDir().mkpath(elsewhere));
        QFile kept(elsewhere + QStringLiteral("/owner"));
        ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
        kept.close();
        if (c.standing && QByteArray(c.standing) == "link") {
            ASSERT_TRUE(QFile::link(elsewhere, lock));
        } else if (c.standing) {
            ASSERT_TRUE(QDir().mkpath(lock));
            if (*c.standing) {
                QFile token(lock + QStringLiteral("/owner"));
                ASSERT_TRUE(token.open(QIODevice::WriteOnly));
                token.write(c.standing);
            }
        }
        db::detail::takeDownLockFolder(QFile::encodeName(share.pcA()) + "/SMSLog.MDB.lock",
                                       QByteArray(c.judged));
        EXPECT_EQ(QFileInfo(lock).isDir(), c.stays);
        EXPECT_TRUE(QFileInfo::exists(elsewhere + QStringLiteral("/owner")));
        if (c.stays && *c.standing) {
            QFile token(lock + QStringLiteral("/owner"));
            ASSERT_TRUE(token.open(QIODevice::ReadOnly));
            EXPECT_EQ(token.readAll(), QByteArray(c.standing));
        }
        // Nothing left aside but a planted link.
        const QStringList aside = QDir(server).entryList({QStringLiteral("SMSLog.MDB.lock-*")},
                                                         QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& name : aside)
            EXPECT_TRUE(QFileInfo(server + u'/' + name).isSymLink()) << name.toStdString();
        for (const QString& name : aside) QFile::remove(server + u'/' + name);
        QDir(lock).removeRecursively();
    }
}

}  // namespace

// A program on this PC that opens the file with SQLite's own locks (the sqlite3 tool, a report
// writer) while a transaction has pages in the file and its journal beside it: it must see the
// transaction's locks, not take the journal for one a crash left and roll it back.
TEST_P(TwoPcsOneDatabase, AProgramOnThisPcNeverRollsBackATransactionUnderWay) {
    TwoPcShare share(GetParam());
    if (!share.whyNot().isEmpty()) GTEST_SKIP() << share.whyNot().toStdString();
    const QString a = share.pcA() + QStringLiteral("/SMSLog.MDB");
    ASSERT_EQ(addRows(a, QStringLiteral("A"), 1), 1);
    db::releaseIdleHandles();
    {
        db::Connection holder;
        holder.open(a);
        // A cache of two pages spills the transaction's pages into the file before it commits.
        holder.query(QStringLiteral("PRAGMA cache_size = 2"));
        holder.beginTransaction();
        for (int i = 0; i < 200; ++i)
            holder.execute(QStringLiteral("INSERT INTO SentSMSMessage (ToName, MsgID, MessageSent) "
                                          "VALUES (?, ?, ?)"),
                           {QStringLiteral("B"), i, QString(900, QLatin1Char('z'))});
        const QString seen = text(a, "SELECT count(*) FROM SentSMSMessage");
        EXPECT_TRUE(seen == QStringLiteral("1") || seen.contains(QStringLiteral("locked")))
            << seen.toStdString();
        holder.commit();
        holder.close();
    }
    db::releaseIdleHandles();
    EXPECT_EQ(text(share.server() + QStringLiteral("/SMSLog.MDB"),
                   "SELECT ToName || ':' || count(*) FROM SentSMSMessage GROUP BY ToName; "
                   "PRAGMA quick_check"),
              QStringLiteral("A:1\nB:200\nok"))
        << "what the file holds after the transaction";
}

namespace {

// A mount of the test's own beside the two PCs' (a share connected read-only, a full one, the
// fuse control folder), taken down at the end.
struct ExtraMount {
    QString at;
    bool fuse = true;
    ExtraMount(const QString& where, const QStringList& command) : at(where) {
        QDir().mkpath(at);
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(command.front(), command.mid(1) << at);
        made = p.waitForFinished(30000) && p.exitCode() == 0;
        why = QString::fromLocal8Bit(p.readAll());
        fuse = command.front() != QLatin1String("mount");
    }
    ~ExtraMount() {
        if (!made) return;
        if (fuse) QProcess::execute(QStringLiteral("fusermount3"), {QStringLiteral("-u"), at});
        ::umount2(QFile::encodeName(at).constData(), MNT_DETACH);
    }
    bool made = false;
    QString why;
};

// What one write of a row through `path` is refused with, and whether as another's lock.
struct Refusal {
    QString told;
    bool lockError = false;
};
Refusal refusalOfAWrite(const QString& path) {
    Refusal r;
    try {
        db::Connection cn;
        cn.open(path);
        cn.execute(QStringLiteral("INSERT INTO SentSMSMessage (ToName) VALUES ('B')"));
    } catch (const RuntimeError& e) {
        r.told = e.description();
        r.lockError = db::IsLockError(e);
    }
    db::releaseIdleHandles();
    return r;
}

// The one row the file had before the fault, and the file sound.
QString rowsAndCheck(const QString& onServer) {
    return text(onServer, "SELECT count(*) FROM SentSMSMessage; PRAGMA quick_check");
}

struct ShareFaultCase {
    const char* name;
    // Makes the fault after the file holds one row; the path this PC then writes through.
    std::function<QString(TwoPcShare&, std::vector<std::unique_ptr<ExtraMount>>&)> arrange;
    bool withoutRootsRights;  // written by the other PC's writer, as a user bound by file rights
    std::vector<const char*> told;
};

// What a PC on a share is told when the share, not another PC, keeps it from the file: each
// cause a real fault of the file system, told as it is and never as a lock another program
// holds (which is waited out and tried again); the file keeps what it had.
TEST(ShareFaults, EachCauseIsToldAsItIs) {
    using Mounts = std::vector<std::unique_ptr<ExtraMount>>;
    const ShareFaultCase cases[] = {
        {"this PC's user may only read in the folder",
         [](TwoPcShare& s, Mounts&) {
             ::chmod(QFile::encodeName(s.server()).constData(), 0555);
             return s.pcB() + QStringLiteral("/SMSLog.MDB");
         },
         true,
         {"may not write in the folder", "Ask whoever looks after the shared folder"}},
        {"the share connected read-only",
         [](TwoPcShare& s, Mounts& m) {
             m.push_back(std::make_unique<ExtraMount>(
                 s.scratch() + QStringLiteral("/read-only"),
                 QStringList{QStringLiteral("bindfs"), QStringLiteral("-r"), s.server()}));
             return m.back()->made ? m.back()->at + QStringLiteral("/SMSLog.MDB") : QString();
         },
         false,
         {"is read-only on this PC", "connect it for writing"}},
        {"the share connected read-only, the file not made yet",
         [](TwoPcShare& s, Mounts& m) {
             QDir(s.server()).mkpath(QStringLiteral("empty"));
             m.push_back(std::make_unique<ExtraMount>(
                 s.scratch() + QStringLiteral("/read-only"),
                 QStringList{QStringLiteral("bindfs"), QStringLiteral("-r"), s.server()}));
             return m.back()->made ? m.back()->at + QStringLiteral("/empty/SMSLog.MDB")
                                   : QString();
         },
         false,
         {"is read-only on this PC", "connect it for writing"}},
        {"the share's connection gone",
         [](TwoPcShare& s, Mounts&) {
             return s.endConnection(s.pcB()) ? s.pcB() + QStringLiteral("/SMSLog.MDB")
                                             : QString();
         },
         false,
         {"cannot be reached from this PC", "connection to the shared folder's server ended"}},
    };
    for (const ShareFaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        TwoPcShare share(ShareKind::Bindfs);
        if (!share.whyNot().isEmpty()) GTEST_SKIP() << share.whyNot().toStdString();
        ASSERT_EQ(addRows(share.pcA() + QStringLiteral("/SMSLog.MDB"), QStringLiteral("A"), 1), 1);
        db::releaseIdleHandles();
        Mounts mounts;
        const QString path = c.arrange(share, mounts);
        ASSERT_FALSE(path.isEmpty()) << "the fault could not be made here";
        Refusal refused;
        if (c.withoutRootsRights) {
            QProcess writer;
            writer.start(QStringLiteral("setpriv"),
                         {QStringLiteral("--bounding-set=-all"), QStringLiteral("--inh-caps=-all"),
                          writerProgram(), path, QStringLiteral("B"), QStringLiteral("1")});
            ASSERT_TRUE(writer.waitForFinished(120000));
            EXPECT_EQ(QString::fromLatin1(writer.readAllStandardOutput()).trimmed(),
                      QStringLiteral("added 0"));
            refused.told = QString::fromLocal8Bit(writer.readAllStandardError());
        } else {
            refused = refusalOfAWrite(path);
        }
        const QString& told = refused.told;
        for (const char* words : c.told)
            EXPECT_TRUE(told.contains(QLatin1String(words))) << told.toStdString();
        EXPECT_FALSE(told.contains(QLatin1String("stayed locked"))) << told.toStdString();
        EXPECT_FALSE(told.contains(QLatin1String("in use by another"))) << told.toStdString();
        EXPECT_FALSE(told.contains(QLatin1String("I/O error"))) << told.toStdString();
        EXPECT_FALSE(refused.lockError);
        ::chmod(QFile::encodeName(share.server()).constData(), 0755);
        EXPECT_EQ(rowsAndCheck(share.server() + QStringLiteral("/SMSLog.MDB")),
                  QStringLiteral("1\nok"));
    }
}

// A share that is full: its lock cannot be made, and she is told the share is full.
TEST(ShareFaults, AFullShareIsToldAsFull) {
    TwoPcShare share(ShareKind::Bindfs);
    if (!share.whyNot().isEmpty()) GTEST_SKIP() << share.whyNot().toStdString();
    // A server folder of a few names: a folder, the file and its journal, then it is full.
    const ExtraMount small(share.scratch() + QStringLiteral("/small"),
                           {QStringLiteral("mount"), QStringLiteral("-t"), QStringLiteral("tmpfs"),
                            QStringLiteral("-o"), QStringLiteral("size=4m,nr_inodes=16"),
                            QStringLiteral("none")});
    ASSERT_TRUE(small.made) << small.why.toStdString();
    const ExtraMount pc(share.scratch() + QStringLiteral("/small-pc"),
                        {QStringLiteral("bindfs"), small.at});
    ASSERT_TRUE(pc.made) << pc.why.toStdString();
    const QString path = pc.at + QStringLiteral("/SMSLog.MDB");
    ASSERT_EQ(addRows(path, QStringLiteral("A"), 1), 1);
    db::releaseIdleHandles();
    for (int i = 0; i < 64; ++i) {
        QFile f(small.at + QStringLiteral("/filler%1").arg(i));
        if (!f.open(QIODevice::WriteOnly)) break;
    }
    const Refusal refused = refusalOfAWrite(path);
    EXPECT_FALSE(refused.lockError);
    EXPECT_TRUE(refused.told.contains(QLatin1String("is full"))) << refused.told.toStdString();
    EXPECT_FALSE(refused.told.contains(QLatin1String("stayed locked")))
        << refused.told.toStdString();
    EXPECT_EQ(rowsAndCheck(small.at + QStringLiteral("/SMSLog.MDB")), QStringLiteral("1\nok"));
}

// The other PC's lock is still told as a lock, naming the other PCs of the share, and waited out.
TEST(ShareFaults, TheOtherPcsLockIsToldAsTheOtherPcs) {
    TwoPcShare share(ShareKind::Bindfs);
    if (!share.whyNot().isEmpty()) GTEST_SKIP() << share.whyNot().toStdString();
    const QString a = share.pcA() + QStringLiteral("/SMSLog.MDB");
    ASSERT_EQ(addRows(a, QStringLiteral("A"), 1), 1);
    db::Connection held;
    held.open(share.pcB() + QStringLiteral("/SMSLog.MDB"));
    held.beginTransaction();
    held.execute(QStringLiteral("INSERT INTO SentSMSMessage (ToName) VALUES ('B')"));
    Refusal refused;
    {
        const db::ShortLockWait brief(50);
        refused = refusalOfAWrite(a);
    }
    held.commit();
    held.close();
    db::releaseIdleHandles();
    const QString& told = refused.told;
    EXPECT_TRUE(refused.lockError) << told.toStdString();
    EXPECT_TRUE(told.contains(QLatin1String("in use by another PC or program working in the "
                                            "shared folder and stayed locked")))
        << told.toStdString();
}

// The disk holding the working folder taken away while the program works in it (a stick pulled,
// a folder deleted under it): a read or a write of the file says the folder is no longer there,
// whether the file is named from the working folder or by its full path.
TEST(FolderGone, AReadOrWriteOfAFileWhoseFolderWentSaysTheFolderIsGone) {
    struct Case {
        const char* name;
        bool pulled;    // the disk unmounted, else the folder deleted
        bool relative;  // named from the working folder (the folder itself, as the program does)
        bool write;
    };
    const Case cases[] = {
        {"pulled, named from the working folder, read", true, true, false},
        {"pulled, named from the working folder, write", true, true, true},
        {"pulled, full path, read", true, false, false},
        {"pulled, full path, write", true, false, true},
        {"deleted, named from the working folder, read", false, true, false},
        {"deleted, full path, write", false, false, true},
    };
    const QString previous = QDir::currentPath();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir scratch;
        const QString stick = scratch.filePath(QStringLiteral("stick"));
        ExtraMount disk(stick, {QStringLiteral("mount"), QStringLiteral("-t"),
                                QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                QStringLiteral("size=4m"), QStringLiteral("none")});
        if (!disk.made) GTEST_SKIP() << "a tmpfs mount was refused: " << disk.why.toStdString();
        const QString folder = stick + QStringLiteral("/SMSOrlimar");
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString full = folder + QStringLiteral("/SMSLog.MDB");
        ASSERT_EQ(addRows(full, QStringLiteral("A"), 1), 1);
        db::releaseIdleHandles();
        ASSERT_TRUE(QDir::setCurrent(folder));
        if (c.pulled) {
            ASSERT_EQ(::umount2(QFile::encodeName(stick).constData(), MNT_DETACH), 0);
            disk.made = false;
        } else {
            ASSERT_TRUE(QDir(folder).removeRecursively());
        }
        const QString path = c.relative ? QStringLiteral("SMSLog.MDB") : full;
        QString told;
        try {
            db::Connection cn;
            cn.open(path);
            if (c.write)
                cn.execute(QStringLiteral("INSERT INTO SentSMSMessage (ToName) VALUES ('B')"));
            else
                (void)cn.query(QStringLiteral("SELECT count(*) AS n FROM SentSMSMessage"));
        } catch (const RuntimeError& e) {
            told = e.description();
        }
        db::releaseIdleHandles();
        QDir::setCurrent(previous);
        EXPECT_TRUE(told.contains(QLatin1String("is no longer there"))) << told.toStdString();
        EXPECT_TRUE(told.contains(QLatin1String("SMSOrlimar"))) << told.toStdString();
        EXPECT_FALSE(told.contains(QLatin1String("cannot be read"))) << told.toStdString();
        EXPECT_FALSE(told.contains(QLatin1String("stayed locked"))) << told.toStdString();
    }
}

// A lock the file system itself refuses (a share whose server keeps no locks) is not "disk I/O
// error" but a refused lock, with who can turn locking on.
TEST(ShareFaults, ALockTheFileSystemRefusesIsToldAsRefused) {
    const RuntimeError e = db::detail::sqliteError(SQLITE_IOERR_LOCK, QStringLiteral("disk I/O error"),
                                                   QDir::tempPath() + QStringLiteral("/SMSLog.MDB"));
    EXPECT_TRUE(e.description().contains(QLatin1String("could not be locked: the file system "
                                                       "holding it refused the lock")))
        << e.description().toStdString();
    EXPECT_TRUE(e.description().contains(QLatin1String("turn file locking on")));
    EXPECT_FALSE(db::IsLockError(e));
}

}  // namespace
