// Private folders and replaced files against real files, links and a second user (uid 65534,
// when the test runs as root).
#include "platform/base/privatefiles.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstddef>

#include "platform/testsupport/forkedchild.h"
#include "platform/testsupport/otheruser.h"

namespace {

using platform::files::PreparedFolder;
using platform::files::preparePrivateFolder;
using platform::files::ReplacingFile;

constexpr uid_t kOther = 65534;

QByteArray contentOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

bool writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

bool giveTo(const QString& path, uid_t uid) {
    return ::lchown(QFile::encodeName(path).constData(), uid, uid) == 0;
}

struct stat lstatOf(const QString& path) {
    struct stat st {};
    st.st_mode = 0;
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

QStringList entries(const QString& folder) {
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// ---- Preparing a private folder ----------------------------------------------------------------

enum class Stands {
    Nothing,
    OwnFolder,
    OwnOpenFolder,
    OwnLink,
    OwnFile,
    OthersFolder,
    OthersEntry
};

struct PrepareCase {
    const char* name;
    Stands stands;
    bool kept;      // the folder that stood there is used as it is
    bool needRoot;  // needs files of another user
};

class PrivateFolderPreparation : public ::testing::TestWithParam<PrepareCase> {};

// What stands under the name is used only when it is a folder of the user's holding nothing of
// another user's; anything else is moved aside whole, its content untouched, and a fresh
// private folder made.
TEST_P(PrivateFolderPreparation, UsesOnlyAFolderOfTheUsersAndMovesAnythingElseAside) {
    const PrepareCase& c = GetParam();
    if (c.needRoot && ::geteuid() != 0)
        GTEST_SKIP() << "only root can make files of another user here";
    QTemporaryDir wd;
    const QString updates = wd.filePath(QStringLiteral("Updates"));
    const QString mine = wd.filePath(QStringLiteral("SMSLog.MDB"));
    ASSERT_TRUE(writeBytes(mine, "the user's database"));
    QStringList inside;  // what the standing folder held
    switch (c.stands) {
        case Stands::Nothing:
            break;
        case Stands::OwnFolder:
        case Stands::OwnOpenFolder:
        case Stands::OthersFolder:
        case Stands::OthersEntry:
            ASSERT_TRUE(QDir().mkpath(updates));
            ASSERT_TRUE(writeBytes(updates + QStringLiteral("/Update.inf"), "old"));
            inside << QStringLiteral("Update.inf");  // sorted as entries() gives them
            if (c.stands == Stands::OwnOpenFolder || c.stands == Stands::OthersEntry) {
                ASSERT_EQ(::chmod(QFile::encodeName(updates).constData(), 0777), 0);
            }
            if (c.stands == Stands::OthersEntry) {
                // A folder of theirs, with a link to the user's file in it.
                ASSERT_TRUE(QDir().mkpath(updates + QStringLiteral("/theirs")));
                ASSERT_TRUE(QFile::link(mine, updates + QStringLiteral("/theirs/x")));
                ASSERT_TRUE(giveTo(updates + QStringLiteral("/theirs/x"), kOther));
                ASSERT_TRUE(giveTo(updates + QStringLiteral("/theirs"), kOther));
                inside << QStringLiteral("theirs");
            }
            if (c.stands == Stands::OthersFolder) {
                ASSERT_TRUE(giveTo(updates + QStringLiteral("/Update.inf"), kOther));
                ASSERT_TRUE(giveTo(updates, kOther));
            }
            break;
        case Stands::OwnLink:
            ASSERT_TRUE(QFile::link(wd.path(), updates));
            break;
        case Stands::OwnFile:
            ASSERT_TRUE(writeBytes(updates, "a file"));
            break;
    }
    const struct stat before = lstatOf(updates);

    const PreparedFolder p = preparePrivateFolder(wd.path(), QStringLiteral("Updates"));
    ASSERT_EQ(p.path, updates) << p.refusal.toStdString();
    EXPECT_TRUE(p.refusal.isEmpty());
    const struct stat now = lstatOf(updates);
    EXPECT_TRUE(S_ISDIR(now.st_mode));
    EXPECT_EQ(now.st_uid, ::geteuid());
    EXPECT_EQ(now.st_mode & 07777, 0700u);
    // The folder checked is the one held: the name may stand for another by the time it is used.
    struct stat held {};
    ASSERT_EQ(::fstat(p.folder.get(), &held), 0);
    EXPECT_EQ(held.st_ino, now.st_ino);
    EXPECT_EQ(held.st_dev, now.st_dev);
    const bool movedAside = c.stands != Stands::Nothing && !c.kept;
    EXPECT_EQ(!p.movedAside.isEmpty(), movedAside) << p.movedAside.toStdString();
    if (c.kept) {
        EXPECT_EQ(now.st_ino, before.st_ino);
        EXPECT_EQ(entries(updates), inside);
    }
    if (movedAside) {
        EXPECT_TRUE(entries(updates).isEmpty());
        EXPECT_EQ(QFileInfo(p.movedAside).absolutePath(), wd.path());
        EXPECT_TRUE(QFileInfo(p.movedAside).fileName().startsWith(QStringLiteral("Updates.moved-")))
            << p.movedAside.toStdString();
        // Moved as it was, its content untouched; a folder of the user's was made private
        // before it was looked through.
        const struct stat aside = lstatOf(p.movedAside);
        EXPECT_EQ(aside.st_ino, before.st_ino);
        const bool own = S_ISDIR(before.st_mode) && before.st_uid == ::geteuid();
        EXPECT_EQ(aside.st_mode, own ? (before.st_mode & ~07777) | 0700 : before.st_mode);
        if (S_ISDIR(aside.st_mode)) {
            EXPECT_EQ(entries(p.movedAside), inside);
        }
    }
    EXPECT_EQ(contentOf(mine), QByteArray("the user's database"));
    if (c.stands == Stands::OthersEntry) {
        EXPECT_TRUE(QFileInfo(p.movedAside + QStringLiteral("/theirs/x")).isSymLink());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PrivateFolderPreparation,
    ::testing::Values(PrepareCase{"Missing", Stands::Nothing, false, false},
                      PrepareCase{"OwnFolder", Stands::OwnFolder, true, false},
                      PrepareCase{"OwnFolderOpenToOthers", Stands::OwnOpenFolder, true, false},
                      PrepareCase{"OwnLink", Stands::OwnLink, false, false},
                      PrepareCase{"OwnFile", Stands::OwnFile, false, false},
                      PrepareCase{"AnotherUsersFolder", Stands::OthersFolder, false, true},
                      PrepareCase{"HoldingAnotherUsersEntry", Stands::OthersEntry, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Another user's private folder under the name, in a folder both users may write: it cannot be
// opened, but it is moved aside where the folder allows the rename (open to all, or shared by
// group); in a sticky folder it cannot be, and the refusal names its owner and what to do.
TEST(PrivateFolderPreparationOthers, AnotherUsersClosedFolderIsMovedAsideOrItsOwnerNamed) {
    if (!testsupport::canActAsOtherUser()) GTEST_SKIP() << testsupport::whyNoOtherUser();
    struct Case {
        const char* what;
        mode_t mode;
        gid_t group;
        bool moved;
    };
    for (const Case& c : {Case{"open to all", 0777, 0, true},
                          Case{"shared by group", 02770, testsupport::kOtherUser, true},
                          Case{"sticky", 01777, 0, false}}) {
        SCOPED_TRACE(c.what);
        QTemporaryDir base;
        ASSERT_EQ(::chmod(QFile::encodeName(base.path()).constData(), 0755), 0);
        const QString parent = base.filePath(QStringLiteral("shared"));
        const QString updates = parent + QStringLiteral("/Updates");
        ASSERT_TRUE(QDir().mkpath(updates));
        ASSERT_EQ(::chown(QFile::encodeName(parent).constData(), 0, c.group), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(parent).constData(), c.mode), 0);
        ASSERT_TRUE(writeBytes(updates + QStringLiteral("/Update.inf"), "theirs"));
        ASSERT_EQ(::chmod(QFile::encodeName(updates).constData(), 0700), 0);
        const struct stat theirs = lstatOf(updates);

        PreparedFolder p;
        ASSERT_TRUE(testsupport::onThreadAsOtherUser(
            [&] { p = preparePrivateFolder(parent, QStringLiteral("Updates")); }));
        if (c.moved) {
            ASSERT_EQ(p.path, updates) << p.refusal.toStdString();
            const struct stat now = lstatOf(updates);
            EXPECT_EQ(now.st_uid, testsupport::kOtherUser);
            EXPECT_EQ(now.st_mode & 07777, 0700u);
            const struct stat aside = lstatOf(p.movedAside);
            EXPECT_EQ(aside.st_ino, theirs.st_ino);
            EXPECT_EQ(contentOf(p.movedAside + QStringLiteral("/Update.inf")),
                      QByteArray("theirs"));
        } else {
            EXPECT_TRUE(p.path.isEmpty());
            EXPECT_TRUE(p.refusal.contains(QStringLiteral("user id 0"))) << p.refusal.toStdString();
            EXPECT_TRUE(p.refusal.contains(QStringLiteral("Ask "))) << p.refusal.toStdString();
            EXPECT_EQ(lstatOf(updates).st_ino, theirs.st_ino);
        }
    }
}

TEST(PrivateFolderPreparationRefusal, NamesTheFolderWhenItCannotBeMade) {
    QTemporaryDir wd;
    const QString parent = wd.filePath(QStringLiteral("missing"));
    const PreparedFolder p = preparePrivateFolder(parent, QStringLiteral("Updates"));
    EXPECT_TRUE(p.path.isEmpty());
    EXPECT_TRUE(p.refusal.contains(parent)) << p.refusal.toStdString();
}

// A second user who once could open the download folder made a folder of theirs in it and
// keeps a descriptor of it: through that descriptor they swap, over and over, a folder and a
// link to a folder of the victim's while the victim prepares the download folder. The child
// is that user: dropped to uid 65534, it makes only system calls.
class SecondUser {
public:
    SecondUser(const QByteArray& updates, const QByteArray& victimFolder) {
        int down[2];
        int up[2];
        if (::pipe(down) != 0 || ::pipe(up) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(down[1]);
            ::close(up[0]);
            race(updates.constData(), victimFolder.constData(), down[0], up[1]);
        }
        ::close(down[0]);
        ::close(up[1]);
        stop_ = down[1];
        ready_ = up[0];
    }
    ~SecondUser() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(stop_);
        ::close(ready_);
    }
    // True once its folder is made and the swapping runs.
    bool racing() {
        char c = 0;
        return pid_ > 0 && ::read(ready_, &c, 1) == 1 && c == 'r';
    }
    // The number of swaps it made, once stopped; -1 when it failed.
    long stop() {
        char c = 's';
        if (::write(stop_, &c, 1) != 1) return -1;
        long swaps = -1;
        if (::read(ready_, &swaps, sizeof swaps) != sizeof swaps) return -1;
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return swaps;
    }

private:
    [[noreturn]] static void race(const char* updates, const char* victim, int stop, int report) {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(kOther, kOther, kOther) != 0 ||
            ::setresuid(kOther, kOther, kOther) != 0)
            ::_exit(1);
        const int u = ::open(updates, O_RDONLY | O_DIRECTORY);
        if (u < 0 || ::mkdirat(u, "theirs", 0777) != 0) ::_exit(1);
        const int theirs = ::openat(u, "theirs", O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
        ::close(u);
        if (theirs < 0) ::_exit(1);
        // Pairs of a folder and a link to the victim's folder, swapped by name.
        constexpr int kPairs = 8;
        for (int i = 0; i < kPairs; ++i) {
            char dir[8];
            char link[8];
            ::snprintf(dir, sizeof dir, "d%d", i);
            ::snprintf(link, sizeof link, "l%d", i);
            if (::mkdirat(theirs, dir, 0777) != 0 || ::symlinkat(victim, theirs, link) != 0)
                ::_exit(1);
            const int d = ::openat(theirs, dir, O_RDONLY | O_DIRECTORY);
            const int f = d < 0 ? -1 : ::openat(d, "f", O_WRONLY | O_CREAT, 0666);
            if (f < 0) ::_exit(1);
            ::close(f);
            ::close(d);
        }
        if (::write(report, "r", 1) != 1) ::_exit(1);
        long swaps = 0;
        pollfd p{stop, POLLIN, 0};
        while (::poll(&p, 1, 0) == 0) {
            for (int i = 0; i < kPairs; ++i) {
                char dir[8];
                char link[8];
                ::snprintf(dir, sizeof dir, "d%d", i);
                ::snprintf(link, sizeof link, "l%d", i);
                // A folder and a link trade names in one step, or by two renames.
                if (::syscall(SYS_renameat2, theirs, dir, theirs, link, RENAME_EXCHANGE) != 0) {
                    ::renameat(theirs, dir, theirs, "tmp");
                    ::renameat(theirs, link, theirs, dir);
                    ::renameat(theirs, "tmp", theirs, link);
                }
                ++swaps;
            }
        }
        if (::write(report, &swaps, sizeof swaps) != sizeof swaps) ::_exit(1);
        ::_exit(0);
    }

    pid_t pid_ = -1;
    int stop_ = -1;
    int ready_ = -1;
};

TEST(PrivateFolderPreparationRace, NothingOutsideTheFolderIsRemovedWhileAnotherUserSwapsLinks) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can play a second user here";
    QTemporaryDir wd;
    // The working folder is shared as a group's folder is: open to all, not sticky.
    ASSERT_EQ(::chmod(QFile::encodeName(wd.path()).constData(), 0777), 0);
    const QString victim = wd.filePath(QStringLiteral("victim"));
    const QString database = wd.filePath(QStringLiteral("SMSLog.MDB"));
    ASSERT_TRUE(writeBytes(database, "the user's database"));
    ASSERT_TRUE(QDir().mkpath(victim));
    const QStringList victimFiles{QStringLiteral("a.txt"), QStringLiteral("b.txt"),
                                  QStringLiteral("c.txt")};
    const QString updates = wd.filePath(QStringLiteral("Updates"));
    constexpr int kRounds = 60;
    long swaps = 0;
    for (int round = 0; round < kRounds; ++round) {
        for (const QString& f : victimFiles)
            ASSERT_TRUE(writeBytes(victim + QLatin1Char('/') + f, "the user's"));
        // The folder was open to others for a while.
        ASSERT_TRUE(QDir().mkpath(updates));
        ASSERT_EQ(::chmod(QFile::encodeName(updates).constData(), 0777), 0);
        SecondUser other(QFile::encodeName(updates), QFile::encodeName(victim));
        ASSERT_TRUE(other.racing()) << "round " << round;

        const PreparedFolder p = preparePrivateFolder(wd.path(), QStringLiteral("Updates"));
        const long made = other.stop();
        ASSERT_GE(made, 0) << "round " << round;
        swaps += made;
        EXPECT_EQ(p.path, updates) << p.refusal.toStdString();
        EXPECT_FALSE(p.movedAside.isEmpty()) << "round " << round;
        EXPECT_TRUE(entries(updates).isEmpty()) << "round " << round;
        for (const QString& f : victimFiles)
            ASSERT_EQ(contentOf(victim + QLatin1Char('/') + f), QByteArray("the user's"))
                << f.toStdString() << " in round " << round;
        ASSERT_EQ(contentOf(database), QByteArray("the user's database")) << "round " << round;
        // What was moved aside is the other user's business; the next round starts afresh.
        ASSERT_TRUE(QDir(updates).removeRecursively());
    }
    EXPECT_GT(swaps, kRounds);  // the swapping ran while the folder was prepared
}

// ---- Replacing a file --------------------------------------------------------------------------

// Makes every fsync() of this process fail with EIO, as a failing disk does.
bool failEverySync() {
#if defined(__x86_64__)
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fsync, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EIO & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
#else
    return false;
#endif
}

struct SyncCase {
    const char* name;
    bool syncFails;
};

class ReplacingFileSync : public ::testing::TestWithParam<SyncCase> {};

// The new bytes reach the disk before they take the target's name: when they cannot, the
// target keeps its old bytes and no temporary file stays.
TEST_P(ReplacingFileSync, GivesTheNameOnlyToBytesOnTheDisk) {
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("Update.inf"));
    ASSERT_TRUE(writeBytes(target, "old"));
    const bool syncFails = GetParam().syncFails;
    testsupport::ForkedChild child([&](testsupport::ForkedChild& self) {
        if (syncFails && !failEverySync()) self.dieHere('x');
        ReplacingFile f(target);
        const QByteArray bytes(100000, 'n');  // more than one buffer
        const bool committed =
            f.open() && f.write(bytes.constData(), bytes.size()) == bytes.size() && f.commit();
        self.tell(committed
                      ? 'c'
                      : (f.errorString().endsWith(QString::fromLocal8Bit(::strerror(EIO)) + u'.') &&
                                 f.errorString().contains(QStringLiteral("Update.inf"))
                             ? 'e'
                             : 'o'));
        ::_exit(0);
    });
    ASSERT_TRUE(child.started());
    const char said = child.hear();
    if (said == 'x') GTEST_SKIP() << "no system call filter here";
    EXPECT_EQ(said, syncFails ? 'e' : 'c');
    EXPECT_EQ(contentOf(target), syncFails ? QByteArray("old") : QByteArray(100000, 'n'));
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("Update.inf")});
}

// A write that failed leaves a hole in the file: nothing written after it makes the file whole
// again, so it is never given the target's name, and the error names the file.
TEST(ReplacingFileWrites, AFailedWriteIsNeverFollowedByACommit) {
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("Replies_log_26-12-14.csv"));
    ASSERT_TRUE(writeBytes(target, "old"));
    testsupport::ForkedChild child([&](testsupport::ForkedChild& self) {
        ::signal(SIGXFSZ, SIG_IGN);
        ReplacingFile f(target);
        if (!f.open()) self.dieHere('o');
        // The disk is full for the first write only, as a file system freed meanwhile is.
        rlimit small{1000, RLIM_INFINITY};
        ::setrlimit(RLIMIT_FSIZE, &small);
        const QByteArray big(70000, 'b');
        const bool bigWritten = f.write(big.constData(), big.size()) == big.size();
        rlimit none{RLIM_INFINITY, RLIM_INFINITY};
        ::setrlimit(RLIMIT_FSIZE, &none);
        const bool laterWritten = f.write("1004", 4) == 4;
        const bool committed = f.commit();
        self.tell(bigWritten                                                             ? 'B'
                  : laterWritten                                                         ? 'L'
                  : committed                                                            ? 'c'
                  : f.errorString().contains(QStringLiteral("Replies_log_26-12-14.csv")) ? 'n'
                                                                                         : 'x');
        ::_exit(0);
    });
    ASSERT_TRUE(child.started());
    EXPECT_EQ(child.hear(), 'n');
    EXPECT_EQ(contentOf(target), QByteArray("old"));
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("Replies_log_26-12-14.csv")});
}

INSTANTIATE_TEST_SUITE_P(Table, ReplacingFileSync,
                         ::testing::Values(SyncCase{"Synced", false}, SyncCase{"SyncFails", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A name planted in the folder is replaced, never opened: not a link, a folder or a FIFO (which
// would hang an open), and a folder renamed while the file is written does not take it along.
TEST(ReplacingFileNames, RefusesWhatIsNotAFileOfTheUsersAndStaysInItsFolder) {
    QTemporaryDir dir;
    const QString mine = dir.filePath(QStringLiteral("mine"));
    ASSERT_TRUE(writeBytes(mine, "the user's"));
    struct Planted {
        const char* name;
        const char* kind;
    };
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0666), 0);
    ASSERT_TRUE(QFile::link(mine, dir.filePath(QStringLiteral("link"))));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("folder"))));
    for (const Planted& p : {Planted{"fifo", "it is not a file but a special file"},
                             Planted{"link", "it is a link"}, Planted{"folder", "it is a folder"}}) {
        ReplacingFile f(dir.filePath(QLatin1String(p.name)));
        EXPECT_FALSE(f.open()) << p.name;
        // What it is, and what a person can do about it.
        EXPECT_TRUE(f.errorString().startsWith(
            QStringLiteral("%1 was not replaced: %2")
                .arg(dir.filePath(QLatin1String(p.name)), QLatin1String(p.kind))))
            << f.errorString().toStdString();
        EXPECT_TRUE(f.errorString().contains(
            QStringLiteral("move \"%1\" out of").arg(QLatin1String(p.name))))
            << f.errorString().toStdString();
    }
    EXPECT_EQ(contentOf(mine), QByteArray("the user's"));

    // Planted between open and commit.
    const QString sub = dir.filePath(QStringLiteral("Updates"));
    ASSERT_TRUE(QDir().mkpath(sub));
    ReplacingFile late(sub + QStringLiteral("/Setup.bin"));
    ASSERT_TRUE(late.open());
    ASSERT_EQ(late.write("new", 3), 3);
    ASSERT_TRUE(QFile::link(mine, sub + QStringLiteral("/Setup.bin")));
    EXPECT_FALSE(late.commit());
    EXPECT_TRUE(late.errorString().contains(QStringLiteral("was not replaced: it is a link")))
        << late.errorString().toStdString();
    EXPECT_EQ(contentOf(mine), QByteArray("the user's"));
    ASSERT_TRUE(QFile::remove(sub + QStringLiteral("/Setup.bin")));

    // The folder renamed away and another put in its place: the file lands in the first.
    ReplacingFile moved(sub + QStringLiteral("/Setup.bin"));
    ASSERT_TRUE(moved.open());
    ASSERT_EQ(moved.write("new", 3), 3);
    ASSERT_EQ(::rename(QFile::encodeName(sub).constData(),
                       QFile::encodeName(dir.filePath(QStringLiteral("away"))).constData()),
              0);
    ASSERT_TRUE(QDir().mkpath(sub));
    ASSERT_TRUE(moved.commit()) << moved.errorString().toStdString();
    EXPECT_EQ(contentOf(dir.filePath(QStringLiteral("away/Setup.bin"))), QByteArray("new"));
    EXPECT_TRUE(entries(sub).isEmpty());
}

// A download goes only into a private folder of the user's: not one others may open, nor a link
// put in place of the folder by someone who may rename beside it.
TEST(ReplacingFileNames, APrivateFolderTargetRefusesAFolderOpenToOthersOrALinkToOne) {
    QTemporaryDir dir;
    const QString open = dir.filePath(QStringLiteral("open"));
    const QString mine = dir.filePath(QStringLiteral("mine"));
    ASSERT_TRUE(QDir().mkpath(open));
    ASSERT_TRUE(QDir().mkpath(mine));
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(mine).constData(), 0700), 0);
    ASSERT_TRUE(QFile::link(mine, dir.filePath(QStringLiteral("link"))));
    for (const char* folder : {"open", "link"}) {
        ReplacingFile f(dir.filePath(QLatin1String(folder)) + QStringLiteral("/Setup.bin"), true);
        EXPECT_FALSE(f.open()) << folder;
        ReplacingFile anyFolder(dir.filePath(QLatin1String(folder)) + QStringLiteral("/x.txt"));
        EXPECT_TRUE(anyFolder.open()) << folder;
    }
    EXPECT_TRUE(entries(mine).isEmpty());
    ReplacingFile ok(mine + QStringLiteral("/Setup.bin"), true);
    ASSERT_TRUE(ok.open()) << ok.errorString().toStdString();
    ASSERT_EQ(ok.write("new", 3), 3);
    EXPECT_TRUE(ok.commit());
    EXPECT_EQ(contentOf(mine + QStringLiteral("/Setup.bin")), QByteArray("new"));
}

}  // namespace

namespace {

// What stands in the folder before the leftovers are removed, and whether it stays.
struct LeftoverCase {
    const char* name;
    const char* entry;  // its name in the folder
    enum Kind { File, Folder, Link } kind;
    bool stays;
};

class ReplacingFileLeftovers : public ::testing::TestWithParam<LeftoverCase> {};

// A temporary file that an earlier run left (it was killed while writing) goes; a name that is
// not a temporary file's, a folder or a link stays, and so does what a link points at.
TEST_P(ReplacingFileLeftovers, RemovesOnlyTemporaryFilesLeftBehind) {
    const LeftoverCase& c = GetParam();
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("outside.bin"));
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("the user's");
    }
    const QString entry = dir.filePath(QLatin1String(c.entry));
    switch (c.kind) {
        case LeftoverCase::File: {
            QFile f(entry);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("partial");
            break;
        }
        case LeftoverCase::Folder:
            ASSERT_TRUE(QDir().mkpath(entry));
            break;
        case LeftoverCase::Link:
            ASSERT_TRUE(QFile::link(target, entry));
            break;
    }
    ReplacingFile::removeLeftovers(dir.path());
    EXPECT_EQ(QFileInfo(entry).exists() || QFileInfo(entry).isSymLink(), c.stays);
    QFile outside(target);
    ASSERT_TRUE(outside.open(QIODevice::ReadOnly));
    EXPECT_EQ(outside.readAll(), QByteArray("the user's"));
}

// A temporary name as ReplacingFile makes them: 26 characters of base 32 after the mark.
#define PARTIAL ".orlimar-partial-"
#define RANDOM26 "q3k7xzab7qz2mm2n4p5r6s7tuv"

INSTANTIATE_TEST_SUITE_P(
    Table, ReplacingFileLeftovers,
    ::testing::Values(
        LeftoverCase{"LeftTemporary", ".Setup.bin" PARTIAL "abcdefghijklmnopqrstuvwxyz",
                     LeftoverCase::File, false},
        LeftoverCase{"LeftTemporaryOfAnotherName",
                     ".Update.inf" PARTIAL "22334455667777aabbccddeeff", LeftoverCase::File, false},
        // A user's own hidden files, whatever they look like, are theirs.
        LeftoverCase{"UsersBackup", ".notes.txt.backup2024", LeftoverCase::File, true},
        LeftoverCase{"LikeAnOldTemporary", ".Setup.bin.3k9x0ab7qz1", LeftoverCase::File, true},
        LeftoverCase{"NoLeadingDot", "Setup.bin" PARTIAL "abcdefghijklmnopqrstuvwxyz",
                     LeftoverCase::File, true},
        LeftoverCase{"ShortRandom", ".Setup.bin" PARTIAL "abcdefghijklmnopqrstuvwxy",
                     LeftoverCase::File, true},
        LeftoverCase{"LongRandom", ".Setup.bin" PARTIAL "abcdefghijklmnopqrstuvwxyz2",
                     LeftoverCase::File, true},
        LeftoverCase{"NotBase32", ".Setup.bin" PARTIAL "abcdefghijklmnopqrstuvwxy0",
                     LeftoverCase::File, true},
        LeftoverCase{"Capitals", ".Setup.bin" PARTIAL "ABCDEFGHIJKLMNOPQRSTUVWXYZ",
                     LeftoverCase::File, true},
        LeftoverCase{"NoNameBeforeMark", PARTIAL "abcdefghijklmnopqrstuvwxyz", LeftoverCase::File,
                     true},
        LeftoverCase{"Folder", ".Setup.bin" PARTIAL RANDOM26, LeftoverCase::Folder, true},
        LeftoverCase{"Link", ".Setup.bin" PARTIAL RANDOM26, LeftoverCase::Link, true}),
    [](const auto& info) { return std::string(info.param.name); });

// How a leftover-named file is held while the leftovers are removed.
struct HeldLeftoverCase {
    const char* name;
    enum Hold {
        Nothing,
        OpenElsewhere,
        PosixLockElsewhere,
        OpenHereToo,
        SecondName,
        OtherUser
    } hold;
    bool stays;
};

class HeldLeftover : public ::testing::TestWithParam<HeldLeftoverCase> {};

// Only a file no process has open, of this user and with one name, is a leftover: another
// program reading it, a lock of any kind on it, a second name or another owner keep it.
TEST_P(HeldLeftover, StaysWhileAnythingHoldsIt) {
    const HeldLeftoverCase& c = GetParam();
    if (c.hold == HeldLeftoverCase::OtherUser && ::geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user takes root";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral(".Setup.bin" PARTIAL RANDOM26));
    ASSERT_TRUE(writeBytes(path, "partial"));
    const QByteArray native = QFile::encodeName(path);
    std::unique_ptr<testsupport::ForkedChild> holder;
    int here = -1;
    switch (c.hold) {
        case HeldLeftoverCase::OpenElsewhere:
        case HeldLeftoverCase::PosixLockElsewhere: {
            const bool lock = c.hold == HeldLeftoverCase::PosixLockElsewhere;
            holder = std::make_unique<testsupport::ForkedChild>([&](testsupport::ForkedChild& me) {
                const int fd = ::open(native.constData(), lock ? O_RDWR : O_RDONLY);
                struct flock fl {};
                fl.l_type = F_WRLCK;
                fl.l_whence = SEEK_SET;
                if (fd < 0 || (lock && ::fcntl(fd, F_SETLK, &fl) != 0)) ::_exit(1);
                me.dieHere('h');
            });
            ASSERT_EQ(holder->hear(), 'h');
            break;
        }
        case HeldLeftoverCase::OpenHereToo:
            here = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(here, 0);
            break;
        case HeldLeftoverCase::SecondName:
            ASSERT_EQ(::link(native.constData(),
                             QFile::encodeName(dir.filePath(QStringLiteral("kept"))).constData()),
                      0);
            break;
        case HeldLeftoverCase::OtherUser:
            ASSERT_TRUE(giveTo(path, kOther));
            break;
        case HeldLeftoverCase::Nothing:
            break;
    }
    ReplacingFile::removeLeftovers(dir.path());
    EXPECT_EQ(QFileInfo::exists(path), c.stays);
    if (here >= 0) ::close(here);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HeldLeftover,
    ::testing::Values(
        HeldLeftoverCase{"NothingHoldsIt", HeldLeftoverCase::Nothing, false},
        HeldLeftoverCase{"OpenInAnotherProcess", HeldLeftoverCase::OpenElsewhere, true},
        HeldLeftoverCase{"PosixLockedInAnotherProcess", HeldLeftoverCase::PosixLockElsewhere, true},
        HeldLeftoverCase{"OpenInThisProcess", HeldLeftoverCase::OpenHereToo, true},
        HeldLeftoverCase{"SecondName", HeldLeftoverCase::SecondName, true},
        HeldLeftoverCase{"AnotherUsers", HeldLeftoverCase::OtherUser, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The folder a preparation holds is looked through afresh, however far the preparation's own
// look through it went.
TEST(ReplacingFileLeftovers, AreFoundThroughThePreparedFoldersDescriptor) {
    QTemporaryDir wd;
    const QString updates = wd.filePath(QStringLiteral("Updates"));
    ASSERT_TRUE(QDir().mkpath(updates));
    ASSERT_TRUE(QFile::setPermissions(updates, platform::files::kPrivateFolder));
    const QString left = updates + QStringLiteral("/.Setup.bin" PARTIAL RANDOM26);
    ASSERT_TRUE(writeBytes(left, "partial"));
    ASSERT_TRUE(writeBytes(updates + QStringLiteral("/Setup.bin"), "kept"));
    const PreparedFolder p = preparePrivateFolder(wd.path(), QStringLiteral("Updates"));
    ASSERT_TRUE(p.folder) << p.refusal.toStdString();
    ReplacingFile::removeLeftovers(p.folder.get());
    EXPECT_FALSE(QFileInfo::exists(left));
    EXPECT_TRUE(QFileInfo::exists(updates + QStringLiteral("/Setup.bin")));
}

// A folder held open that was removed meanwhile (another user renamed an empty folder of theirs
// over it) takes nothing, and says why.
TEST(ReplacingFileHeld, AFolderRemovedWhileHeldIsNamed) {
    QTemporaryDir wd;
    const QString updates = wd.filePath(QStringLiteral("Updates"));
    ASSERT_TRUE(QDir().mkpath(updates));
    const int fd = ::open(QFile::encodeName(updates).constData(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(QDir().mkpath(wd.filePath(QStringLiteral("theirs"))));
    ASSERT_EQ(::rename(QFile::encodeName(wd.filePath(QStringLiteral("theirs"))).constData(),
                       QFile::encodeName(updates).constData()),
              0);
    ReplacingFile out(fd, QStringLiteral("Setup.bin"), updates + QStringLiteral("/Setup.bin"));
    ::close(fd);
    EXPECT_FALSE(out.open());
    EXPECT_TRUE(out.errorString().contains(QStringLiteral("its folder was removed or replaced")))
        << out.errorString().toStdString();
    EXPECT_TRUE(entries(updates).isEmpty());
}

// Whatever the name of its target, a replacing file's temporary name is one removeLeftovers
// knows, and a name that only looks like one is not.
TEST(ReplacingFileLeftovers, TemporaryNamesAreRecognisedAsMade) {
    QTemporaryDir dir;
    for (const QString& target : {QStringLiteral("Setup.bin"), QStringLiteral("a"),
                                  QStringLiteral("x.orlimar-partial-abc"), QString(200, 'n')}) {
        ReplacingFile out(dir.filePath(target));
        ASSERT_TRUE(out.open()) << out.errorString().toStdString();
        const QStringList hidden =
            QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
        ASSERT_EQ(hidden.size(), 1);
        EXPECT_TRUE(ReplacingFile::isTemporaryName(QFile::encodeName(hidden[0]).constData()))
            << hidden[0].toStdString();
        EXPECT_TRUE(hidden[0].startsWith(QLatin1Char('.') + target));
        out.cancel();
    }
}

// The temporary file of a replacing file still being written is not a leftover.
TEST(ReplacingFileLeftovers, AFileStillBeingWrittenStays) {
    QTemporaryDir dir;
    ReplacingFile out(dir.filePath(QStringLiteral("Setup.bin")));
    ASSERT_TRUE(out.open());
    ASSERT_EQ(out.write("abc", 3), 3);
    ReplacingFile::removeLeftovers(dir.path());
    EXPECT_TRUE(out.commit()) << out.errorString().toStdString();
    QFile f(dir.filePath(QStringLiteral("Setup.bin")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("abc"));
}

}  // namespace
