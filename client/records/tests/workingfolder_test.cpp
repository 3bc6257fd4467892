#include "client/records/workingfolder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>

#include "client/records/foldernames.h"
#include "platform/testsupport/filemode.h"
#include "platform/testsupport/otheruser.h"
#include "platform/testsupport/tempfolder.h"

using namespace records;

namespace {
void touch(const QString& path) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}
}  // namespace

TEST(WorkingFolder, CurrentFolderHoldingTheLogDatabaseInAnyCaseIsKept) {
    QTemporaryDir current, home;
    touch(current.filePath(QStringLiteral("SMSLOG.MDB")));
    const QString data = home.filePath(QStringLiteral("SMSOrlimar"));
    const WorkingFolder chosen = chooseWorkingFolder(current.path(), data);
    EXPECT_EQ(chosen.path, current.path());
    EXPECT_FALSE(chosen.created);
    EXPECT_TRUE(chosen.problem.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(data));  // nothing made that is not needed
}

TEST(WorkingFolder, WithoutTheLogDatabaseTheDataFolderIsCreatedOnceAndUsed) {
    QTemporaryDir current, home;
    touch(current.filePath(QStringLiteral("Groups.MDB")));  // another database is not enough
    const QString data = home.filePath(QStringLiteral("share/SMSOrlimar"));
    const WorkingFolder first = chooseWorkingFolder(current.path(), data);
    EXPECT_EQ(first.path, data);
    EXPECT_TRUE(first.created);
    EXPECT_TRUE(QFileInfo(data).isDir());
    const WorkingFolder second = chooseWorkingFolder(current.path(), data);
    EXPECT_EQ(second.path, data);
    EXPECT_FALSE(second.created);
}

// The folder holds recipients' numbers and message text: nobody else may look inside, also
// when an earlier start made it open to all.
TEST(WorkingFolder, TheDataFolderIsOpenToItsUserAlone) {
    testsupport::UsualUmask umask;
    QTemporaryDir current, home;
    const QString made = home.filePath(QStringLiteral("share/SMSOrlimar"));
    EXPECT_EQ(chooseWorkingFolder(current.path(), made).path, made);
    EXPECT_EQ(testsupport::modeOf(made), 0700);

    const QString open = home.filePath(QStringLiteral("old/SMSOrlimar"));
    ASSERT_TRUE(QDir().mkpath(open));
    ASSERT_EQ(testsupport::modeOf(open), 0755);
    EXPECT_EQ(chooseWorkingFolder(current.path(), open).path, open);
    EXPECT_EQ(testsupport::modeOf(open), 0700);
}

TEST(WorkingFolder, DataFolderThatCannotBeMadeLeavesTheCurrentFolder) {
    QTemporaryDir current, home;
    touch(home.filePath(QStringLiteral("share")));  // a file where the folder should go
    const WorkingFolder chosen =
        chooseWorkingFolder(current.path(), home.filePath(QStringLiteral("share/SMSOrlimar")));
    EXPECT_EQ(chosen.path, current.path());
    EXPECT_FALSE(chosen.problem.isEmpty());
}

TEST(WorkingFolder, EnteringMakesTheUsersDataFolderCurrent) {
    testsupport::TempCurrentFolder current;
    QTemporaryDir dataHome;
    const QByteArray previous = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
    const WorkingFolder chosen = enterWorkingFolder();
    qputenv("XDG_DATA_HOME", previous);
    EXPECT_EQ(chosen.path, dataHome.filePath(QStringLiteral("SMSOrlimar")));
    EXPECT_EQ(QDir::currentPath(), chosen.path);
}

// Others may write the current folder: what stands at the log database's name (or another
// database's, or a side file's) makes it the working folder only when it is the user's own
// regular file with one name; otherwise the user's own folder is used and the reason names the
// file, its owner and the folder used instead.
struct StandingCase {
    const char* name;
    const char* file;  // in the current folder
    enum { OwnFile, Link, Fifo, HardLink, OthersFile } what;
    bool kept;  // the current folder stays the working folder
};

void PrintTo(const StandingCase& k, std::ostream* os) { *os << k.name; }

class WhatStandsAtTheLogDatabase : public ::testing::TestWithParam<StandingCase> {};

TEST_P(WhatStandsAtTheLogDatabase, DecidesTheWorkingFolder) {
    const StandingCase& k = GetParam();
    if (k.what == StandingCase::OthersFile && !testsupport::canActAsOtherUser())
        GTEST_SKIP() << testsupport::whyNoOtherUser();
    testsupport::SharedFolder current;
    // Others may put names in it, but not rename or remove hers: a folder that can be worked in.
    ASSERT_EQ(::chmod(QFile::encodeName(current.path()).constData(), 01777), 0);
    QTemporaryDir home;
    const QString mine = home.filePath(QStringLiteral("mine.db"));
    touch(mine);
    const QString log = current.file(QStringLiteral("SMSLog.MDB"));
    if (QLatin1String(k.file) != QLatin1String("SMSLog.MDB")) touch(log);
    const QByteArray at = QFile::encodeName(current.file(QString::fromLatin1(k.file)));
    switch (k.what) {
        case StandingCase::OwnFile:
            touch(current.file(QString::fromLatin1(k.file)));
            break;
        case StandingCase::Link:
            ASSERT_EQ(::symlink(QFile::encodeName(mine).constData(), at.constData()), 0);
            break;
        case StandingCase::Fifo:
            ASSERT_EQ(::mkfifo(at.constData(), 0666), 0);
            break;
        case StandingCase::HardLink:
            ASSERT_EQ(::link(QFile::encodeName(mine).constData(), at.constData()), 0);
            break;
        case StandingCase::OthersFile:
            ASSERT_TRUE(testsupport::asOtherUser([&] {
                const int fd = ::open(at.constData(), O_WRONLY | O_CREAT | O_EXCL, 0666);
                ::close(fd);
                return fd >= 0;
            }));
            break;
    }
    const QString data = home.filePath(QStringLiteral("SMSOrlimar"));
    const WorkingFolder chosen = chooseWorkingFolder(current.path(), data);
    if (k.kept) {
        EXPECT_EQ(chosen.path, current.path());
        EXPECT_TRUE(chosen.passedOver.isEmpty()) << chosen.passedOver.toStdString();
        return;
    }
    EXPECT_EQ(chosen.path, data);
    const std::string why = chosen.passedOver.toStdString();
    EXPECT_TRUE(chosen.passedOver.contains(QString::fromUtf8(at))) << why;
    EXPECT_TRUE(chosen.passedOver.contains(data)) << why;
    if (k.what == StandingCase::OthersFile) {
        EXPECT_TRUE(chosen.passedOver.contains(QStringLiteral("belongs to another user"))) << why;
        EXPECT_TRUE(
            chosen.passedOver.contains(QStringLiteral("user id %1").arg(testsupport::kOtherUser)))
            << why;
    }
}

const StandingCase kStanding[] = {
    {"OwnFile", "SMSLog.MDB", StandingCase::OwnFile, true},
    {"OwnFileAnyCase", "smslog.mdb", StandingCase::OwnFile, true},
    {"Link", "SMSLog.MDB", StandingCase::Link, false},
    {"Fifo", "SMSLog.MDB", StandingCase::Fifo, false},
    {"HardLink", "SMSLog.MDB", StandingCase::HardLink, false},
    {"OthersFile", "SMSLog.MDB", StandingCase::OthersFile, false},
    {"OthersLogOfTheLog", "SMSLog.MDB-wal", StandingCase::OthersFile, false},
    {"OthersGroupsDatabase", "Groups.MDB", StandingCase::OthersFile, false},
    {"LinkAtTheGroupsDatabase", "Groups.MDB", StandingCase::Link, false},
};

INSTANTIATE_TEST_SUITE_P(Planted, WhatStandsAtTheLogDatabase, ::testing::ValuesIn(kStanding),
                         [](const auto& info) { return std::string(info.param.name); });

// Her messages go only where no other user can take them away or swap them: a current folder
// every user may write that is not sticky is passed over for her own, a data folder of another
// user is not used, and her journals (rows not yet kept anywhere else) are not kept in a folder
// another user may change. A sticky folder and a folder her group shares stay usable. Wrong
// before: such folders were used, and another user could swap or remove what was kept there.
TEST(WorkingFolder, AFolderAnotherUserMayChangeIsNotWhereHerMessagesAreKept) {
    const bool root = testsupport::canActAsOtherUser();
    const auto mode = [](const QString& path, mode_t m) {
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), m), 0);
    };
    const auto theirs = [](const QString& path) {
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), testsupport::kOtherUser,
                          testsupport::kOtherUser),
                  0);
    };
    struct Outcome {
        QString used;  // the folder her messages (or journals) are kept in
        QString told;  // why the one she would have had is not used
    };
    struct Folders {
        QString current;  // holds her SMSLog.MDB
        QString data;     // her data folder, made
    };
    const auto passedOver = [](const Folders& f) {
        const WorkingFolder w = chooseWorkingFolder(f.current, f.data);
        return Outcome{w.path, w.passedOver};
    };
    const auto dataFolderProblem = [](const Folders& f) {
        const WorkingFolder w = chooseWorkingFolder(f.current, f.data);
        return Outcome{w.path, w.problem};
    };
    const struct {
        const char* what;
        bool needsOtherUser;
        std::function<void(const Folders&)> make;
        std::function<Outcome(const Folders&)> choose;
        bool currentUsed;   // else her data folder (or for journals, their private folder)
        const char* named;  // in `told`; nullptr when nothing is told
    } cases[] = {
        {"a current folder open to all and not sticky, where another user swaps SMSLog.MDB",
         true,
         [](const Folders& f) {
             // What anyone may do there: exchange her database with a file of theirs.
             const QByteArray log = QFile::encodeName(f.current + QStringLiteral("/SMSLog.MDB"));
             const QByteArray other = QFile::encodeName(f.current + QStringLiteral("/theirs"));
             ASSERT_TRUE(testsupport::asOtherUser([&] {
                 const int fd = ::open(other.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
                 ::close(fd);
                 return fd >= 0 &&
                        ::renameat2(AT_FDCWD, other.constData(), AT_FDCWD, log.constData(),
                                    RENAME_EXCHANGE) == 0 &&
                        ::renameat2(AT_FDCWD, other.constData(), AT_FDCWD, log.constData(),
                                    RENAME_EXCHANGE) == 0;
             }));
         },
         passedOver,
         false, "not sticky"},
        {"a sticky current folder open to all", false,
         [&](const Folders& f) { mode(f.current, 01777); },
         passedOver,
         true, nullptr},
        {"a current folder her group shares", false,
         [&](const Folders& f) { mode(f.current, 02770); },
         passedOver,
         true, nullptr},
        {"a data folder of another user", true,
         [&](const Folders& f) {
             ASSERT_TRUE(QFile::remove(f.current + QStringLiteral("/SMSLog.MDB")));
             theirs(f.data);
             mode(f.data, 0755);
         },
         dataFolderProblem,
         true, "nobody"},
        {"a data folder of hers that anyone may write, made hers alone", false,
         [&](const Folders& f) {
             ASSERT_TRUE(QFile::remove(f.current + QStringLiteral("/SMSLog.MDB")));
             mode(f.data, 0777);
         },
         [&](const Folders& f) {
             const Outcome got = dataFolderProblem(f);
             EXPECT_EQ(testsupport::modeOf(f.data), 0700);
             return got;
         },
         false, nullptr},
        {"the journals' data folder of another user", true,
         [&](const Folders& f) {
             theirs(f.data);
             mode(f.data, 0777);
         },
         [](const Folders& f) {
             const QString previous = QDir::currentPath();
             QDir::setCurrent(f.current);
             const QString used = JournalFolderFiles()->path();
             const QString told = JournalFolderProblem();
             QDir::setCurrent(previous);
             return Outcome{used, told};
         },
         true, "nobody"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsOtherUser && !root) continue;
        testsupport::SharedFolder current;
        QTemporaryDir home;
        mode(home.path(), 0755);
        const QByteArray previousData = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
        const Folders f{current.path(), userDataFolder()};
        touch(current.file(QStringLiteral("SMSLog.MDB")));
        ASSERT_TRUE(QDir().mkpath(f.data));
        mode(f.data, 0700);
        c.make(f);
        const Outcome got = c.choose(f);
        qputenv("XDG_DATA_HOME", previousData);
        ::chown(QFile::encodeName(f.data).constData(), ::geteuid(), ::getegid());
        if (c.currentUsed)
            EXPECT_EQ(got.used, f.current);
        else
            EXPECT_NE(got.used, f.current);
        if (c.named) {
            EXPECT_TRUE(got.told.contains(QLatin1String(c.named))) << got.told.toStdString();
            EXPECT_TRUE(got.told.contains(QString(c.named) == QLatin1String("nobody") ? f.data
                                                                                       : f.current))
                << got.told.toStdString();
        } else {
            EXPECT_TRUE(got.told.isEmpty()) << got.told.toStdString();
        }
    }
}
