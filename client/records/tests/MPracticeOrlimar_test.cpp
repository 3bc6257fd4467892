/*
 * Tests opening a database file with MPracticeOrlimar::OpenJetDatabase and building its connection
 * text. Each test runs in a temporary current folder and makes a real database with
 * platform::db::Connection. MsgBoxScript supplies the message box answers, so the retry loop runs
 * without a user. The tests cover four cases: an existing file opens with no box, Retry keeps
 * trying until the file appears, Abort or Ignore gives up with the connection closed and nothing
 * created, and the connection text keeps its exact spacing.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "client/records/MPracticeOrlimar.h"
#include "platform/db/connection.h"
#include "platform/testsupport/tempfolder.h"
#include "platform/ui/messagebox.h"

namespace {

using namespace platform::ui;

// A real database file made through the layer.
void makeDatabase(const QString& path) {
    platform::db::Connection cn;
    cn.open(path, /*createIfMissing=*/true);
    cn.execute(QStringLiteral("CREATE TABLE t (a INTEGER)"));
    cn.close();
}

TEST(OpenJetDatabase, OpensAnExistingFileWithoutABox) {
    testsupport::TempCurrentFolder dir;
    makeDatabase(dir.file(QStringLiteral("Groups.MDB")));
    MsgBoxScript script;
    platform::db::Connection cn;
    // The file is made as Groups.MDB but named here as ".\\groups.mdb", so the open must accept a
    // leading ".\\" and a different letter case.
    EXPECT_TRUE(MPracticeOrlimar::OpenJetDatabase(QStringLiteral(".\\groups.mdb"), cn));
    EXPECT_TRUE(cn.isOpen());
    EXPECT_TRUE(script.shown().empty());
}

TEST(OpenJetDatabase, RetryAfterTheFileIsPutInPlaceOpensIt) {
    testsupport::TempCurrentFolder dir;
    makeDatabase(dir.file(QStringLiteral("ready.db")));
    MsgBoxScript script;
    // Two Retry answers are queued. At the first box the file is still missing. The rename made
    // while the second box is up lets the retry after it succeed.
    script.answer(Retry).answer(Retry);
    // The user puts the file in place while the second box is up.
    script.onShow([&](const ShownBox&) {
        if (script.shown().size() == 2) {
            QDir(dir.path()).mkdir(QStringLiteral("late"));
            QFile::rename(dir.file(QStringLiteral("ready.db")), dir.file(QStringLiteral("late/Groups.MDB")));
        }
    });
    platform::db::Connection cn;
    EXPECT_TRUE(MPracticeOrlimar::OpenJetDatabase(QStringLiteral("late\\Groups.MDB"), cn));
    EXPECT_TRUE(cn.isOpen());
    ASSERT_EQ(script.shown().size(), 2u);
    const ShownBox& box = script.shown().front();
    // Only the first box is checked. Its prompt begins with "Error " and CR LF, which is eight
    // characters, so a size above 8 means some description follows.
    EXPECT_TRUE(box.prompt.startsWith(QStringLiteral("Error \r\n"))) << box.prompt.toStdString();
    EXPECT_GT(box.prompt.size(), 8);  // the description follows
    EXPECT_EQ(box.flags, AbortRetryIgnore);
    EXPECT_EQ(box.title, QStringLiteral("SMS Orlimar"));
}

TEST(OpenJetDatabase, AbortAndIgnoreBothGiveUpWithTheConnectionClosed) {
    for (int answer : {Abort, Ignore}) {
        testsupport::TempCurrentFolder dir;
        MsgBoxScript script;
        script.answer(answer);
        platform::db::Connection cn;
        EXPECT_FALSE(MPracticeOrlimar::OpenJetDatabase(QStringLiteral("Groups.MDB"), cn)) << answer;
        EXPECT_FALSE(cn.isOpen());
        EXPECT_EQ(script.shown().size(), 1u);
        // An unused count of 0 shows the one queued answer was taken by the one box shown.
        EXPECT_EQ(script.unusedAnswers(), 0u);
        // Opening is not creating: a missing file stays missing.
        EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
    }
}

TEST(OpenJetDatabase, ConnectionTextKeepsTheBlankAfterTheProvider) {
    EXPECT_EQ(MPracticeOrlimar::JetConnectionText(QStringLiteral("SMSLog.MDB")),
              QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0; Data Source=SMSLog.MDB;"));
}

}  // namespace
