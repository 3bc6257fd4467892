// Another program puts another file in place of a database the program has open: a sync client
// renaming another device's copy over it, or a person restoring yesterday's copy with `cp`. The
// program's handles hold the old file and its log; nothing of that log may go into the new
// file, which is used as it is from then on, and the user is told.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include "platform/base/events.h"
#include "platform/db/connection.h"
#include "platform/db/sqlitefile.h"
#include "platform/testsupport/otherprogram.h"
#include "platform/testsupport/tempfolder.h"

using namespace platform;
using namespace platform::db;

namespace {

enum class Replace { Rename, Copy };

struct ReplacedCase {
    const char* file;
    Replace how;
    bool waitForCheckpoint;  // the delayed checkpoint comes before the next save
};

class ReplacedDatabase : public ::testing::TestWithParam<ReplacedCase> {
protected:
    void TearDown() override { releaseIdleHandles(); }
    testsupport::TempCurrentFolder folder;
};

// One save as the records make it: a connection opened for the operation and closed.
bool save(const QString& name, int row, QString* told) {
    try {
        Connection c;
        c.open(name, true);
        c.execute(QStringLiteral("INSERT INTO Kept VALUES (?)"), {row});
        c.close();
        return true;
    } catch (const RuntimeError& e) {
        *told = e.description();
        return false;
    }
}

TEST_P(ReplacedDatabase, NothingOfTheOldLogGoesIntoTheNewFileAndSheIsTold) {
    const ReplacedCase& c = GetParam();
    const QString name = QString::fromLatin1(c.file);
    const QString path = folder.file(name);
    {
        Connection first;
        first.open(name, true);
        first.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS Kept (Row INTEGER)"));
    }
    QString told;
    // Rows enough to span many pages, each a save of its own, all in the log yet.
    for (int row = 0; row < 40; ++row) ASSERT_TRUE(save(name, row, &told)) << told.toStdString();

    // The other device's file: rows of its own, made by another program.
    const QString other = folder.file(QStringLiteral("other device.db"));
    ASSERT_TRUE(testsupport::runSqliteShell(
                    other, QStringLiteral("PRAGMA journal_mode=WAL; CREATE TABLE Kept (Row "
                                          "INTEGER); WITH RECURSIVE n(i) AS (SELECT 1000 UNION "
                                          "ALL SELECT i + 1 FROM n WHERE i < 1024) INSERT INTO "
                                          "Kept SELECT i FROM n;"))
                    .ran);
    const QString tool = c.how == Replace::Rename ? QStringLiteral("mv") : QStringLiteral("cp");
    ASSERT_EQ(QProcess::execute(tool, {other, path}), 0);

    if (c.waitForCheckpoint) {
        ASSERT_TRUE(platform::waitUntil([&] { return !detail::checkpointDue(path); }, 10000));
    }

    // The next save: told once, then the new file takes the rows.
    int saved = 0;
    QStringList tolds;
    for (int row = 2000; row < 2010; ++row) {
        told.clear();
        if (save(name, row, &told))
            ++saved;
        else
            tolds << told;
    }
    ASSERT_EQ(tolds.size(), 1) << tolds.join(u'\n').toStdString();
    EXPECT_TRUE(tolds[0].contains(QLatin1String("another program replaced"), Qt::CaseInsensitive)) << tolds[0].toStdString();
    EXPECT_TRUE(tolds[0].contains(name)) << tolds[0].toStdString();
    ASSERT_TRUE(platform::waitUntil([&] { return !detail::checkpointDue(path); }, 10000));
    releaseIdleHandles();

    EXPECT_EQ(testsupport::runSqliteShell(path, QStringLiteral("PRAGMA integrity_check;"))
                  .output.toStdString(),
              "ok");
    EXPECT_EQ(testsupport::shellCount(path, QStringLiteral("SELECT count(*) FROM Kept;")),
              25 + saved);
    EXPECT_EQ(testsupport::shellCount(path, QStringLiteral("SELECT count(*) FROM Kept WHERE Row < 1000;")),
              0);
    // What the old log held is kept beside it under a name that says so.
    const QStringList copies =
        QDir(folder.path()).entryList({name + QStringLiteral("-wal*replaced*")}, QDir::Files);
    ASSERT_EQ(copies.size(), 1) << QDir(folder.path()).entryList().join(u' ').toStdString();
    EXPECT_GT(QFileInfo(folder.file(copies[0])).size(), 0);
    EXPECT_TRUE(tolds[0].contains(copies[0])) << tolds[0].toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    ByRenameAndByCopy, ReplacedDatabase,
    ::testing::Values(ReplacedCase{"Groups.MDB", Replace::Rename, false},
                      ReplacedCase{"Groups.MDB", Replace::Rename, true},
                      ReplacedCase{"Groups.MDB", Replace::Copy, false},
                      ReplacedCase{"Groups.MDB", Replace::Copy, true},
                      ReplacedCase{"SMSLog.MDB", Replace::Rename, false},
                      ReplacedCase{"SMSLog.MDB", Replace::Rename, true},
                      ReplacedCase{"SMSLog.MDB", Replace::Copy, false},
                      ReplacedCase{"SMSLog.MDB", Replace::Copy, true}),
    [](const auto& info) {
        return std::string(info.param.file[0] == 'G' ? "Groups" : "SMSLog") +
               (info.param.how == Replace::Rename ? "Renamed" : "Copied") +
               (info.param.waitForCheckpoint ? "AfterCheckpoint" : "BeforeCheckpoint");
    });

}  // namespace
