#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "platform/db/connection.h"
#include "platform/db/tests/dbtestfiles.h"
#include "platform/testsupport/tempfolder.h"

using namespace platform;
using namespace platform::db;

namespace {

class Backup : public ::testing::Test {
protected:
    void TearDown() override { releaseIdleHandles(); }

    // A live log database with `rows` sent messages, still open on `live`.
    void fill(Connection& live, int rows) {
        live.open(QStringLiteral("SMSLog.MDB"));
        for (int i = 0; i < rows; ++i)
            live.execute(QStringLiteral("INSERT INTO SentSMSMessage (MsgID, MessageSent) VALUES (?, ?)"),
                         {i, QString(200, QLatin1Char('x'))});
    }

    QStringList leftovers() const {
        return QDir(folder.path()).entryList({QStringLiteral("*.tmp*")}, QDir::Files);
    }

    testsupport::TempCurrentFolder folder;
};

TEST_F(Backup, CopiesALiveDatabaseIncludingWhatIsStillInItsLog) {
    Connection live;
    fill(live, 500);
    ASSERT_TRUE(QFileInfo::exists(folder.file(QStringLiteral("SMSLog.MDB-wal"))));
    const QString target = folder.file(QStringLiteral("SMSLog backup.MDB"));

    backupDatabase(QStringLiteral(".\\smslog.mdb"), target);
    EXPECT_EQ(dbtest::scalar(target, "SELECT count(*) FROM SentSMSMessage"), 500);

    // A second backup replaces the first one.
    live.execute(QStringLiteral("DELETE FROM SentSMSMessage WHERE MsgID >= 100"));
    backupDatabase(QStringLiteral("SMSLog.MDB"), target);
    EXPECT_EQ(dbtest::scalar(target, "SELECT count(*) FROM SentSMSMessage"), 100);
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(QLatin1Char(' ')).toStdString();
}

TEST_F(Backup, AFailedBackupLeavesThePreviousOneIntact) {
    Connection live;
    fill(live, 20);
    const QString target = folder.file(QStringLiteral("Backup.MDB"));
    backupDatabase(QStringLiteral("SMSLog.MDB"), target);
    const QByteArray previous = dbtest::readFile(target);
    ASSERT_FALSE(previous.isEmpty());

    // A file that claims to be a database but is damaged behind its first bytes fails while
    // the copy is being written.
    QByteArray damaged("SQLite format 3\0", 16);
    damaged += QByteArray(8192, '\xA5');
    dbtest::writeFile(folder.file(QStringLiteral("Damaged.MDB")), damaged);
    dbtest::writeFile(folder.file(QStringLiteral("Access.MDB")), dbtest::accessFileBytes("Jet"));

    struct Case {
        const char* source;
        const char* target;  // empty: the previous backup
    };
    const Case cases[] = {
        {"Damaged.MDB", ""},
        {"Access.MDB", ""},
        {"Missing.MDB", ""},
        {"SMSLog.MDB", "no such folder/Backup.MDB"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.source);
        const QString to = *k.target ? folder.file(QLatin1String(k.target)) : target;
        try {
            backupDatabase(QLatin1String(k.source), to);
            ADD_FAILURE() << "the backup did not fail";
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.number(), err::Unspecified);
            EXPECT_FALSE(e.description().isEmpty());
        }
        EXPECT_EQ(dbtest::readFile(target), previous);
        EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(QLatin1Char(' ')).toStdString();
    }
    EXPECT_EQ(dbtest::scalar(target, "SELECT count(*) FROM SentSMSMessage"), 20);
}

}  // namespace
