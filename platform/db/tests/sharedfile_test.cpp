// Two PCs writing one database at once through a network folder: through FUSE mounts, whose
// locks stay on their own host and whose cache keeps what it read, and on a local disk. Every
// row each wrote is there once, and the file checks sound.
#include "platform/db/sharedfile.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QStandardPaths>

#include "platform/base/filesystem.h"
#include "platform/db/connection.h"
#include "platform/db/lockerror.h"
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
        {"this PC before a restart", thisHost() + "\nb5f0c7c2-0000-4000-8000-000000000002\n",
         true, ""},
    };
    for (const HeldFolderCase& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        db::detail::treatFolderAs(dir.path(), files::Sharing::Untrusted);
        const QString path = dir.filePath(QStringLiteral("SMSLog.MDB"));
        if (!c.standing.isEmpty())
            dbtest::writeFile(path + QStringLiteral(".inuse"), c.standing);
        try {
            db::Connection cn;
            cn.open(path);
            cn.execute(QStringLiteral("INSERT INTO SentSMSMessage (ToName) VALUES ('x')"));
            EXPECT_TRUE(c.opens);
            EXPECT_TRUE(dbtest::readFile(path + QStringLiteral(".inuse")).startsWith(thisHost() + '\n'));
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
    EXPECT_EQ(text(share.server() + QStringLiteral("/SMSLog.MDB"),
                   "SELECT count(*) FROM SentSMSMessage"),
              QStringLiteral("3"));
}

}  // namespace
