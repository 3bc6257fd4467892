#include "client/records/workingfolder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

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
