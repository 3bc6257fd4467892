#include "client/records/workingfolder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "platform/testsupport/filemode.h"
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
