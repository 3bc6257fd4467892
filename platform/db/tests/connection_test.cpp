/*
 * Tests the database layer's Connection and RowSet against real SQLite files in a temporary
 * current folder. They cover opening by connection text or bare path, creating files from a
 * schema, error numbers and SQL states, refusing foreign and planted files, stored values,
 * concurrency, transactions and handle reuse. Files are seeded and checked through the dbtest
 * helpers, which reach SQLite directly, so what a test reads back does not depend on the layer
 * under test. Because the layer keeps idle handles after a close, each fixture releases them in
 * TearDown, so no test inherits a handle on another test's files.
 */
#include "platform/db/connection.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <atomic>
#include <cctype>
#include <cstring>
#include <iostream>
#include <thread>
#include <vector>

#include "platform/db/tests/dbtestfiles.h"
#include "platform/db/tests/tablecolumns.h"
#include "platform/testsupport/filemode.h"
#include "platform/testsupport/forkedchild.h"
#include "platform/testsupport/otheruser.h"
#include "platform/testsupport/tempfolder.h"

using namespace platform;
using namespace platform::db;

namespace {

// Jet-style text naming the log database by a relative path. The name has a schema, so the first
// open in an empty folder makes SMSLog.MDB with SentSMSMessage and ReplyFowardSetting, which most
// tests below rely on.
const QString kLogText =
    QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0; Data Source=SMSLog.MDB;");

class Database : public ::testing::Test {
protected:
    // Closed connections leave their handles idle, still holding the file and its -wal. Without
    // this release, they would outlive the temporary folder and could be picked up by the next
    // test.
    void TearDown() override { releaseIdleHandles(); }

    // A plain database "Groups.MDB" with one list table and one row.
    QString makeGroups() {
        // Groups.MDB has no schema of its own, so it is written here through SQLite directly. That
        // makes it a file made elsewhere: the open test expects the layer to switch it to the WAL
        // journal.
        const QString path = folder.file(QStringLiteral("Groups.MDB"));
        dbtest::runSql(path,
                       "CREATE TABLE L1 (EntryNo INTEGER PRIMARY KEY, Description TEXT NOT NULL);"
                       "CREATE INDEX L1Description ON L1 (Description);"
                       "INSERT INTO L1 (Description) VALUES ('first');");
        return path;
    }

    // Returns lastInsertId(), the SentItemRecordNo the new row was given. For msgId 7 the phone is
    // "0400 000 7", and DateSent goes in as a QDateTime the layer stores as text.
    qint64 insertSent(Connection& c, int msgId) {
        c.execute(QStringLiteral(
                      "INSERT INTO SentSMSMessage (MsgID, ToPhone, DateSent) VALUES (?, ?, ?)"),
                  {msgId, QStringLiteral("0400 000 %1").arg(msgId),
                   QDateTime(QDate(2024, 3, 5), QTime(14, 7))});
        return c.lastInsertId();
    }

    testsupport::TempCurrentFolder folder;
};

// Runs one step and returns the program error number of the RuntimeError it throws, or 0 when it
// throws nothing. Every caught error must also carry a description, and exceptions of other types
// pass through.
long errorNumberOf(const std::function<void()>& step) {
    try {
        step();
    } catch (const RuntimeError& e) {
        EXPECT_FALSE(e.description().isEmpty());
        return e.number();
    }
    return 0;
}

TEST_F(Database, OpensFromConnectionTextOrBarePathWhateverTheCase) {
    const QString path = makeGroups();
    // The absolute path, spelled with backslashes and a different case ("GROUPS.mdb"), as a
    // Windows user would write it. It must still resolve to the Groups.MDB made above.
    const QString absoluteBackslashed =
        QDir::toNativeSeparators(folder.path()).replace(QLatin1Char('/'), QLatin1Char('\\')) +
        QStringLiteral("\\GROUPS.mdb");
    for (const QString& text :
         {QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0; Data Source=Groups.MDB;"),
          QStringLiteral("provider=Microsoft.Jet.OLEDB.4.0;data source=.\\groups.mdb"),
          QStringLiteral("groups.MDB"), QStringLiteral(".\\GROUPS.MDB"), absoluteBackslashed}) {
        SCOPED_TRACE(text.toStdString());
        Connection c;
        EXPECT_EQ(c.state(), State::Closed);
        c.open(text);
        ASSERT_EQ(c.state(), State::Open);
        // Compared as canonical paths because filePath() may keep the spelling that was asked for
        // rather than the one on disk.
        EXPECT_EQ(QFileInfo(c.filePath()).canonicalFilePath(), QFileInfo(path).canonicalFilePath());
        RowSet rows = c.query(QStringLiteral("SELECT * FROM L1"));
        ASSERT_FALSE(rows.eof());
        EXPECT_EQ(rows.text(QStringLiteral("description")), QStringLiteral("first"));
        EXPECT_EQ(
            c.query(QStringLiteral("PRAGMA journal_mode")).text(QStringLiteral("journal_mode")),
            QStringLiteral("wal"))
            << "a file made elsewhere switches to the log journal";
        c.close();
        EXPECT_EQ(c.state(), State::Closed);
    }
    // Every spelling found the existing file, so no lower-case twin may appear beside it.
    EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("groups.mdb"))))
        << "no second file was made for another spelling";
}

// Other.MDB has no schema, so it is only created when the caller asks. Without that it is an error
// with SQL state 08001, and no empty file is left behind.
TEST_F(Database, MissingFileIsAnErrorUnlessCreationIsAsked) {
    Connection c;
    EXPECT_EQ(errorNumberOf([&] { c.open(QStringLiteral("Other.MDB")); }), err::Unspecified);
    EXPECT_EQ(c.lastError().number(), err::Unspecified);
    EXPECT_EQ(c.lastError().sqlState(), QStringLiteral("08001"));  // no connection was made
    EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("Other.MDB"))));
    // tryOpen reports the same failure by returning false, and the description names the missing
    // file. A text with no Data Source at all also fails.
    EXPECT_FALSE(c.tryOpen(QStringLiteral("Data Source=Other.MDB;")));
    EXPECT_TRUE(c.lastError().description().contains(QStringLiteral("Other.MDB")));
    EXPECT_FALSE(c.tryOpen(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;")));

    // With creation asked for, the file is made but gets no tables, since its name has no schema.
    // The error state is cleared back to 0.
    ASSERT_TRUE(c.tryOpen(
        QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0; Data Source=Other.MDB;"), true));
    EXPECT_TRUE(QFileInfo::exists(folder.file(QStringLiteral("Other.MDB"))));
    EXPECT_FALSE(c.tableExists(QStringLiteral("SentSMSMessage")));
    EXPECT_EQ(c.lastError().number(), 0);
}

TEST_F(Database, AFileWithAHandedSchemaIsCreatedWithItsTablesWhenMissing) {
    struct Table {
        const char* name;
        QStringList columns;
    };
    const Table tables[] = {
        {"SentSMSMessage",
         {"SentItemRecordNo", "MsgID", "DateSent", "ToPhone", "ToName", "SenderAcNo", "MessageSent",
          "MessageStatus", "ContactID", "ExternalID"}},
        {"ReplyFowardSetting", {"ClientNo", "ClientSubAcNo", "EmailWait"}},
    };
    // Created under the spelling asked for; an empty file of that name counts as missing.
    for (const QString& name : {QStringLiteral("smslog.mdb"), QStringLiteral("SMSLog.MDB")}) {
        SCOPED_TRACE(name.toStdString());
        // The second pass puts an empty file at the name first. It must be treated like a missing
        // file and given every table of the schema.
        if (name == QStringLiteral("SMSLog.MDB")) dbtest::writeFile(folder.file(name), {});
        Connection c;
        c.open(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0; Data Source=%1;").arg(name));
        EXPECT_TRUE(QFileInfo::exists(folder.file(name)));
        for (const Table& t : tables) {
            const QString table = QString::fromLatin1(t.name);
            EXPECT_TRUE(c.tableExists(table)) << t.name;
            EXPECT_EQ(dbtest::columnsOf(c, table), t.columns) << t.name;
        }
        RowSet mode = c.query(QStringLiteral("PRAGMA journal_mode"));
        EXPECT_EQ(mode.text(QStringLiteral("journal_mode")), QStringLiteral("wal"));
        c.close();
        // Released before the remove, so the next pass cannot reuse a handle on a file that is no
        // longer there.
        releaseIdleHandles();
        QFile::remove(folder.file(name));
    }
}

// A program killed while it makes the log database, first before the tables are written (the
// file is an empty database of one page) and then before they are committed: the next open gives
// the file its tables, and rows go in.
void killedWhileMaking(const QString& connectionText, const char* killAtStatement) {
    // The callbacks handed to SQLite are captureless function pointers, so they can reach the
    // child and the statement prefix only through statics. statement is set before the fork, so
    // the child sees it.
    static testsupport::ForkedChild* self = nullptr;
    static const char* statement = nullptr;
    statement = killAtStatement;
    testsupport::ForkedChild child([&](testsupport::ForkedChild& me) {
        self = &me;
        // Every SQLite connection the child opens dies at that point.
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(
            +[](sqlite3* db, char**, const sqlite3_api_routines*) -> int {
                if (statement) {
                    sqlite3_trace_v2(
                        db, SQLITE_TRACE_STMT,
                        [](unsigned, void*, void*, void* sql) -> int {
                            const char* text = static_cast<const char*>(sql);
                            if (std::strncmp(text, statement, std::strlen(statement)) == 0)
                                self->dieHere('k');
                            return 0;
                        },
                        nullptr);
                } else {
                    sqlite3_commit_hook(
                        db, [](void*) -> int { self->dieHere('k'); }, nullptr);
                }
                return SQLITE_OK;
            }));
        Connection c;
        // Never expected to return: the child stops inside this open, and the parent then hears
        // 'k' from it.
        c.open(connectionText);  // made whole: the point was never reached
    });
    ASSERT_TRUE(child.started());
    ASSERT_EQ(child.hear(), 'k');
    const int status = child.kill();
    // The child must have ended by the parent's kill signal, not by exiting, so that the open
    // really was cut short.
    ASSERT_TRUE(WIFSIGNALED(status));
}

TEST_F(Database, ALogDatabaseWhoseMakingWasKilledGetsItsTablesAtTheNextOpen) {
    struct Case {
        const char* name;
        // "BEGIN IMMEDIATE" stops the child when the transaction that writes the tables starts,
        // leaving a file with no tables. A null value lets the tables be written but stops the
        // child at the commit, so that write is never committed.
        const char* killAt;  // the statement at whose start the program dies; null: at the commit
    };
    const Case cases[] = {
        {"an empty database of one page", "BEGIN IMMEDIATE"},
        {"tables written, not committed", nullptr},
    };
    const QString path = folder.file(QStringLiteral("SMSLog.MDB"));
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        killedWhileMaking(kLogText, k.killAt);
        // An ASSERT inside killedWhileMaking only returns from the helper, so the test checks for
        // a fatal failure itself and stops.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(QFileInfo::exists(path));
        // Zero tables confirms that the killed open left its file unfinished before the layer
        // opens it again.
        EXPECT_EQ(dbtest::scalar(path, "SELECT count(*) FROM sqlite_master WHERE type = 'table'"),
                  0);
        {
            Connection c;
            c.open(kLogText);
            EXPECT_TRUE(c.tableExists(QStringLiteral("SentSMSMessage")));
            EXPECT_TRUE(c.tableExists(QStringLiteral("ReplyFowardSetting")));
            EXPECT_GT(insertSent(c, 7), 0);
        }
        releaseIdleHandles();
        EXPECT_EQ(dbtest::scalar(path, "SELECT count(*) FROM SentSMSMessage"), 1);
        // The file and its side files are removed, so the next case starts from nothing again.
        for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(path + QLatin1String(suffix));
    }
}

// The databases hold recipients' numbers and message text; SQLite's journal files take the
// database file's mode.
TEST_F(Database, DatabasesItCreatesAreReadableByTheUserAlone) {
    // With a usual umask in place, the 0600 expected below is not simply what a strict umask would
    // give.
    testsupport::UsualUmask umask;
    for (const QString& name : {QStringLiteral("SMSLog.MDB"), QStringLiteral("Groups.MDB")}) {
        Connection c;
        c.open(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0; Data Source=%1;").arg(name), true);
        // IF NOT EXISTS, because T may already be there. Once a row is written, the WAL side files
        // exist and are checked too.
        c.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS T (Text TEXT)"));
        c.execute(QStringLiteral("INSERT INTO T (Text) VALUES ('0412 345 678')"));
        for (const char* suffix : {"", "-wal", "-shm"}) {
            const QString file = folder.file(name + QLatin1String(suffix));
            ASSERT_TRUE(QFileInfo::exists(file)) << file.toStdString();
            EXPECT_EQ(testsupport::modeOf(file), 0600) << file.toStdString();
        }
        c.close();
        releaseIdleHandles();
    }
}

// The schema is registered under "Log2.MDB" but opened as "log2.mdb", so looking a name's schema
// up ignores letter case.
TEST_F(Database, ASchemaTakenBackLeavesItsFileToBeCreatedOnlyWhenAsked) {
    platform::db::SetFileSchema(QStringLiteral("Log2.MDB"),
                                QString::fromLatin1(dbtest::kTestLogSchema));
    {
        Connection c;
        c.open(QStringLiteral("log2.mdb"));
        EXPECT_TRUE(c.tableExists(QStringLiteral("SentSMSMessage")));
    }
    releaseIdleHandles();
    // An empty schema takes the entry back. After that, the missing file is an error again and is
    // not created.
    platform::db::SetFileSchema(QStringLiteral("Log2.MDB"), QString());
    ASSERT_TRUE(QFile::remove(folder.file(QStringLiteral("log2.mdb"))));
    Connection c;
    EXPECT_EQ(errorNumberOf([&] { c.open(QStringLiteral("Log2.MDB")); }), err::Unspecified);
    EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("Log2.MDB"))));
}

// Keys count up by one, and deleting the newest row does not hand its number out again: the next
// insert gets second + 1.
TEST_F(Database, KeysNumberThemselvesAndAreNotReused) {
    Connection c;
    c.open(kLogText);
    const qint64 first = insertSent(c, 1);
    const qint64 second = insertSent(c, 2);
    EXPECT_GT(first, 0);
    EXPECT_EQ(second, first + 1);
    c.execute(QStringLiteral("DELETE FROM SentSMSMessage WHERE SentItemRecordNo = ?"), {second});
    EXPECT_EQ(insertSent(c, 3), second + 1);
    c.execute(
        QStringLiteral("INSERT INTO ReplyFowardSetting (ClientNo, ClientSubAcNo) VALUES (7, 1)"));
    // The pair ClientNo 7, ClientSubAcNo 1 is already there, and the test expects a second insert
    // of it to throw.
    EXPECT_ANY_THROW(c.execute(
        QStringLiteral("INSERT INTO ReplyFowardSetting (ClientNo, ClientSubAcNo) VALUES (7, 1)")));
}

TEST_F(Database, SqliteFailuresCarryTheProgramsErrorNumbers) {
    makeGroups();
    struct Case {
        const char* sql;
        long number;
        const char* named;  // the name the description must mention
        const char* state;  // the standard SQL state that goes with it
    };
    // Each SQLite failure maps to a program error number, a standard SQL state and a description
    // that names the object involved. A plain syntax error falls back to Unspecified with state
    // HY000.
    const Case cases[] = {
        {"SELECT * FROM G17", err::TableMissing, "G17", "42S02"},
        {"SELECT Firstname FROM L1", err::ColumnMissing, "Firstname", "42S22"},
        {"INSERT INTO L1 (Description, Surname) VALUES ('x', 'y')", err::ColumnMissing, "Surname",
         "42S22"},
        {"UPDATE L1 SET Notes = 'x'", err::ColumnMissing, "Notes", "42S22"},
        {"CREATE TABLE L1 (x INTEGER)", err::TableExists, "L1", "42S01"},
        {"ALTER TABLE L1 ADD COLUMN Description TEXT", err::ColumnExists, "Description", "42S21"},
        {"CREATE INDEX L1Description ON L1 (EntryNo)", err::IndexExists, "L1Description", "42S11"},
        {"INSERT INTO L1 (Description) VALUES (NULL)", err::InvalidUseOfNull, "Description",
         "23000"},
        {"SELEC 1", err::Unspecified, "SELEC", "HY000"},
    };
    Connection c;
    c.open(QStringLiteral("Groups.MDB"));
    for (const Case& k : cases) {
        SCOPED_TRACE(k.sql);
        try {
            c.execute(QString::fromLatin1(k.sql));
            ADD_FAILURE() << "no error";
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.number(), k.number);
            EXPECT_TRUE(e.description().contains(QLatin1String(k.named)))
                << e.description().toStdString();
            EXPECT_EQ(c.lastError().number(), k.number);
            EXPECT_EQ(e.sqlState(), QLatin1String(k.state));
            ASSERT_EQ(e.diagnostics().size(), 1);
            // Exactly one diagnostic is expected, and it carries SQLite's own nonzero result code
            // besides the program's number.
            EXPECT_NE(e.diagnostics()[0].nativeError, 0);  // SQLite's own code
        }
    }
    // The failed statements leave the connection open, and an update of the one row still works
    // afterwards.
    EXPECT_TRUE(c.isOpen()) << "a failed statement leaves the connection usable";
    EXPECT_EQ(c.execute(QStringLiteral("UPDATE L1 SET Description = 'again'")), 1);
}

TEST_F(Database, ForeignFilesAreRefusedAndLeftUntouched) {
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* says;
    };
    // Two Access headers (Jet and ACE) and a plain text file. Each must be refused with its own
    // message, both with and without creation asked for.
    const Case cases[] = {
        {"Groups.MDB", dbtest::accessFileBytes("Jet"), "is an Access database file"},
        {"SMSLog.MDB", dbtest::accessFileBytes("ACE"), "is an Access database file"},
        {"notes.mdb", QByteArray("just some text\r\n"), "is not a database file"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const QString path = folder.file(QString::fromLatin1(k.name));
        dbtest::writeFile(path, k.bytes);
        const QDateTime modified = QFileInfo(path).lastModified();
        for (const bool create : {false, true}) {
            Connection c;
            // Opened under the lower-case name and with create both false and true. Neither may
            // overwrite the file nor leave the connection open.
            EXPECT_FALSE(
                c.tryOpen(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0; Data Source=%1;")
                              .arg(QString::fromLatin1(k.name).toLower()),
                          create));
            EXPECT_EQ(c.state(), State::Closed);
            EXPECT_TRUE(c.lastError().description().contains(QLatin1String(k.says)))
                << c.lastError().description().toStdString();
        }
        // The file's bytes and its modification time are unchanged, and no -wal, -shm or -journal
        // was made beside it.
        EXPECT_EQ(dbtest::readFile(path), k.bytes);
        EXPECT_EQ(QFileInfo(path).lastModified(), modified);
        for (const char* companion : {"-wal", "-shm", "-journal"})
            EXPECT_FALSE(QFileInfo::exists(path + QLatin1String(companion))) << companion;
    }
}

// The working folder may be shared with other users. What one of them put at the name of any
// database file the program keeps there, or of its side files, is not opened, written or waited
// on, whether or not the file's tables are known to the layer; the refusal names the file put
// there, its owner where it is another user's, and what to do.
enum class Planted { Link, Fifo, OthersFile, HardLink };
// One planted case: which database, which of its files (at), and what was put there.
struct PlantCase {
    const char* database;
    const char* at;  // what of it: "" the file itself, or a side file's suffix
    Planted planted;
};

// Builds a test name gtest accepts. For example "SMSLog.MDB" + "-wal" + "_Link" becomes
// "SMSLog_MDB_wal_Link" once every character that is not a letter or digit is turned into '_'.
std::string plantName(const PlantCase& k) {
    static const char* const what[] = {"Link", "Fifo", "OthersFile", "HardLink"};
    std::string name = std::string(k.database) + k.at + "_" + what[int(k.planted)];
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

// gtest prints a parameter through this, so failures show the same readable name.
void PrintTo(const PlantCase& k, std::ostream* os) { *os << plantName(k); }

std::vector<PlantCase> plantCases() {
    std::vector<PlantCase> cases;
    for (const char* database : {"SMSLog.MDB", "Groups.MDB"})
        for (const char* at : {"", "-wal", "-shm", "-journal"})
            for (const Planted p :
                 {Planted::Link, Planted::Fifo, Planted::OthersFile, Planted::HardLink})
                cases.push_back({database, at, p});
    return cases;
}

class PlantedInWorkingFolder : public ::testing::TestWithParam<PlantCase> {
protected:
    // The test moves into a shared folder, so the current folder is restored here; previous_ was
    // taken when the fixture was made.
    void TearDown() override {
        releaseIdleHandles();
        QDir::setCurrent(previous_);
    }
    QString previous_ = QDir::currentPath();
};

TEST_P(PlantedInWorkingFolder, IsRefusedNamingTheFileItsOwnerAndWhatToDo) {
    const PlantCase& k = GetParam();
    if (k.planted == Planted::OthersFile && !testsupport::canActAsOtherUser())
        GTEST_SKIP() << testsupport::whyNoOtherUser();
    QTemporaryDir mine;  // the user's own files, elsewhere
    testsupport::SharedFolder shared;
    ASSERT_TRUE(QDir::setCurrent(shared.path()));
    const QString database = QString::fromLatin1(k.database);
    const QString path = shared.file(database);
    const QString planted = path + QLatin1String(k.at);
    const QString target = mine.filePath(QStringLiteral("mine.db"));
    // The user's own database elsewhere. Links and hard links point at it, and its bytes must be
    // the same afterwards, proving nothing was written through the plant.
    dbtest::runSql(target, "CREATE TABLE Mine (Secret TEXT); INSERT INTO Mine VALUES ('x');");
    const QByteArray before = dbtest::readFile(target);
    // For a side-file case the user's database is made first, then closed and released. That
    // leaves no side file of its own, so the planted one is the only one at that name.
    if (*k.at) {  // the user's own database is there, its side file is planted
        Connection made;
        made.open(database, true);
        made.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS Lists (Entry TEXT)"));
        made.close();
        releaseIdleHandles();
        ASSERT_FALSE(QFileInfo::exists(planted));
    }
    const QByteArray at = QFile::encodeName(planted);
    const QByteArray to = QFile::encodeName(target);
    switch (k.planted) {
        case Planted::Link:
            ASSERT_EQ(::symlink(to.constData(), at.constData()), 0);
            break;
        case Planted::Fifo:
            ASSERT_EQ(::mkfifo(at.constData(), 0666), 0);
            break;
        case Planted::HardLink:
            ASSERT_EQ(::link(to.constData(), at.constData()), 0);
            break;
        case Planted::OthersFile:
            ASSERT_TRUE(testsupport::asOtherUser([&] {
                // The other user's file is writable by anyone. fchmod is used because the umask
                // may clear bits from open's mode.
                const int fd = ::open(at.constData(), O_WRONLY | O_CREAT | O_EXCL, 0666);
                const bool ok = fd >= 0 && ::fchmod(fd, 0666) == 0;
                ::close(fd);
                return ok;
            }));
            break;
    }
    ::alarm(60);  // a FIFO opened for reading would hold the test for good
    bool written = false;
    QString refusal;
    try {
        Connection c;
        c.open(database, true);
        c.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS Lists (Entry TEXT)"));
        c.execute(QStringLiteral("INSERT INTO Lists (Entry) VALUES ('the user''s entry')"));
        written = true;
    } catch (const RuntimeError& e) {
        refusal = e.description();
    }
    ::alarm(0);
    releaseIdleHandles();
    // Neither the target nor a -wal beside it may have been touched, so nothing was written
    // through a link or hard link.
    EXPECT_EQ(dbtest::readFile(target), before);
    EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral("-wal")));
    // A rollback journal beside a log database of the user's is none this program wrote: it
    // is passed over, never played back nor opened, and the database works on beside it.
    if (QLatin1String(k.at) == QLatin1String("-journal")) {
        EXPECT_TRUE(written) << refusal.toStdString();
        return;
    }
    // Every other case must be refused before any write. The message names the planted path in
    // native separators.
    EXPECT_FALSE(written);
    EXPECT_TRUE(refusal.contains(QDir::toNativeSeparators(planted))) << refusal.toStdString();
    if (k.planted == Planted::OthersFile) {
        EXPECT_TRUE(refusal.contains(QStringLiteral("belongs to another user")) &&
                    refusal.contains(QStringLiteral("user id %1").arg(testsupport::kOtherUser)))
            << refusal.toStdString();
    }
    // What a person can act on: who to ask and what to move out of the folder.
    EXPECT_TRUE(refusal.contains(QStringLiteral("whoever looks after this computer")))
        << refusal.toStdString();
    // The message must not tell the user to start the program, which would not help with a file
    // left in the folder.
    EXPECT_FALSE(refusal.contains(QStringLiteral("start the program"))) << refusal.toStdString();
}

// ValuesIn makes one test for each of the 32 cases, each named by plantName.
INSTANTIATE_TEST_SUITE_P(EveryDatabaseAndSideFile, PlantedInWorkingFolder,
                         ::testing::ValuesIn(plantCases()),
                         [](const auto& info) { return plantName(info.param); });

// Another program's database, outside the working folder, is opened as it is named: through a
// link, and whoever's it is.
TEST_F(Database, AnotherProgramsDatabaseElsewhereIsOpenedThroughALink) {
    // The database lies outside the working folder and its name has no schema, so the layer opens
    // it as named, through the link.
    QTemporaryDir practice;
    const QString real = practice.filePath(QStringLiteral("practice.sqlite"));
    dbtest::runSql(real, "CREATE TABLE Patients (Name TEXT); INSERT INTO Patients VALUES ('a');");
    const QString link = practice.filePath(QStringLiteral("current.sqlite"));
    ASSERT_TRUE(QFile::link(real, link));
    Connection c;
    c.open(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0; Data Source=%1;").arg(link));
    RowSet rows = c.query(QStringLiteral("SELECT Name FROM Patients"));
    ASSERT_FALSE(rows.eof());
    EXPECT_EQ(rows.text(QStringLiteral("Name")), QStringLiteral("a"));
}

TEST_F(Database, NullsAndStoredValuesReadAsTheProgramExpects) {
    Connection c;
    c.open(kLogText);
    // Row 41 sets only MsgID, so every other column reads as NULL.
    c.execute(QStringLiteral("INSERT INTO SentSMSMessage (MsgID) VALUES (?)"), {41});
    // Row 42 sends an empty QString, which is stored as empty text, and an invalid QVariant, which
    // is stored as NULL. The date is stored as text, and true is stored as -1.
    c.execute(QStringLiteral("INSERT INTO SentSMSMessage (MsgID, ToName, ExternalID, DateSent, "
                             "SenderAcNo) VALUES (?, ?, ?, ?, ?)"),
              {42, QString(), QVariant(), QDateTime(QDate(2024, 3, 5), QTime(14, 7, 59)), true});

    RowSet rows = c.query(QStringLiteral("SELECT * FROM SentSMSMessage ORDER BY MsgID"));
    ASSERT_FALSE(rows.eof());
    // A NULL read through the typed getters gives the program's defaults: an empty non-null
    // string, 0, 0.0, false and the date 0.
    EXPECT_TRUE(rows.isNull(QStringLiteral("ToName")));
    EXPECT_FALSE(rows.field(QStringLiteral("ToName")).isValid());
    EXPECT_EQ(rows.text(QStringLiteral("ToName")), QString(QLatin1String("")));
    EXPECT_FALSE(rows.text(QStringLiteral("ToName")).isNull());
    EXPECT_EQ(rows.number(QStringLiteral("ContactID")), 0);
    EXPECT_EQ(rows.real(QStringLiteral("ContactID")), 0.0);
    EXPECT_FALSE(rows.flag(QStringLiteral("SenderAcNo")));
    EXPECT_EQ(rows.dateTime(QStringLiteral("DateSent")), dateZero());
    // Field names are matched regardless of case ("msgid" finds MsgID).
    EXPECT_EQ(rows.number(QStringLiteral("msgid")), 41);

    rows.moveNext();
    ASSERT_FALSE(rows.eof());
    EXPECT_FALSE(rows.isNull(QStringLiteral("ToName")))
        << "an empty text is stored as empty, not NULL";
    EXPECT_TRUE(rows.isNull(QStringLiteral("ExternalID")));
    EXPECT_EQ(rows.field(QStringLiteral("DateSent")).toString(),
              QStringLiteral("2024-03-05 14:07:59"));
    EXPECT_EQ(rows.dateTime(QStringLiteral("DateSent")),
              QDateTime(QDate(2024, 3, 5), QTime(14, 7, 59)));
    EXPECT_EQ(rows.number(QStringLiteral("SenderAcNo")), -1);
    EXPECT_TRUE(rows.flag(QStringLiteral("SenderAcNo")));
    // Asking for an unknown column gives ColumnMissing.
    EXPECT_EQ(errorNumberOf([&] { rows.field(QStringLiteral("NoSuchColumn")); }),
              err::ColumnMissing);

    rows.moveNext();
    EXPECT_TRUE(rows.eof());
    // Past the last row, reading a field or moving on again gives Unspecified rather than a value.
    EXPECT_EQ(errorNumberOf([&] { rows.text(QStringLiteral("ToName")); }), err::Unspecified);
    EXPECT_EQ(errorNumberOf([&] { rows.moveNext(); }), err::Unspecified);
}

TEST(StoredDates, RoundTripAndDateZero) {
    // Both the date 0 and an invalid QDateTime are written as 1899-12-30 at midnight, so a field
    // that was never set reads back as the date 0.
    EXPECT_EQ(toStoredDate(dateZero()), QStringLiteral("1899-12-30 00:00:00"));
    EXPECT_EQ(toStoredDate(QDateTime()), QStringLiteral("1899-12-30 00:00:00"));
    const QDateTime t(QDate(2024, 12, 31), QTime(23, 59, 1));
    EXPECT_EQ(fromStoredDate(toStoredDate(t)), t);
    // The year 987 is padded to the four digits the field-by-field formatting always writes.
    EXPECT_EQ(toStoredDate(QDateTime(QDate(987, 1, 2), QTime(3, 4, 5))),
              QStringLiteral("0987-01-02 03:04:05"));
    // A stored value without seconds is still read, through the "yyyy-MM-dd HH:mm" format.
    EXPECT_EQ(fromStoredDate(QStringLiteral("2024-03-05 14:07")),
              QDateTime(QDate(2024, 3, 5), QTime(14, 7)));
    EXPECT_EQ(fromStoredDate(QVariant()), dateZero());
    EXPECT_EQ(fromStoredDate(QStringLiteral("not a date")), dateZero());
    // Flags are stored as -1 for true and 0 for false.
    EXPECT_EQ(toStoredFlag(true), -1);
    EXPECT_EQ(toStoredFlag(false), 0);
}

TEST_F(Database, LastInsertIdIsTheRowThisConnectionAdded) {
    Connection a;
    Connection b;
    a.open(kLogText);
    b.open(QStringLiteral("smslog.mdb"));
    const qint64 mine = insertSent(a, 1);
    const qint64 theirs = insertSent(b, 2);
    // a's update afterwards does not change the id a last inserted, and each connection keeps only
    // its own insert.
    a.execute(QStringLiteral("UPDATE SentSMSMessage SET MessageStatus = 'Not checked'"));
    EXPECT_NE(mine, theirs);
    EXPECT_EQ(a.lastInsertId(), mine);
    EXPECT_EQ(b.lastInsertId(), theirs);
    RowSet row = a.query(
        QStringLiteral("SELECT MsgID FROM SentSMSMessage WHERE SentItemRecordNo = ?"), {mine});
    EXPECT_EQ(row.number(QStringLiteral("MsgID")), 1);
}

TEST_F(Database, TwoThreadsInsertingIntoOneFileBothSucceed) {
    {
        // Opened once first, so the log file and its tables exist before the two threads race.
        Connection c;
        c.open(kLogText);
    }
    constexpr int kEach = 150;
    std::atomic<int> ready{0};
    std::atomic<int> failures{0};
    auto worker = [&](int base) {
        // Each thread spins until both are ready, so their inserts overlap as much as possible.
        ++ready;
        while (ready < 2) std::this_thread::yield();
        for (int i = 0; i < kEach; ++i) {
            try {
                // Each insert opens its own connection, so busy locks are met at open and at
                // write. The test expects all 300 rows with no failure.
                Connection c;  // one connection per operation, as the records work
                c.open(kLogText);
                c.execute(QStringLiteral("INSERT INTO SentSMSMessage (MsgID) VALUES (?)"),
                          {base + i});
            } catch (const RuntimeError& e) {
                ++failures;
                ADD_FAILURE() << e.description().toStdString();
            }
        }
    };
    std::thread one(worker, 1000);
    std::thread two(worker, 2000);
    one.join();
    two.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(dbtest::scalar(folder.file(QStringLiteral("SMSLog.MDB")),
                             "SELECT count(*) FROM SentSMSMessage"),
              2 * kEach);
}

TEST_F(Database, AnotherProgramWritingTheFileMeanwhileDoesNotFailOurs) {
    const QString sqlite = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (sqlite.isEmpty()) GTEST_SKIP() << "the sqlite3 program is not installed";
    {
        Connection c;
        c.open(kLogText);
    }
    constexpr int kEach = 150;
    // .timeout makes the sqlite3 program wait on a lock as well, and -bail makes any failure stop
    // it with a nonzero exit code.
    QByteArray script(".timeout 5000\n");
    for (int i = 0; i < kEach; ++i)
        script +=
            "INSERT INTO SentSMSMessage (MsgID) VALUES (" + QByteArray::number(5000 + i) + ");\n";
    QProcess other;
    other.start(sqlite, {QStringLiteral("-bail"), folder.file(QStringLiteral("SMSLog.MDB"))});
    ASSERT_TRUE(other.waitForStarted(5000));
    other.write(script);
    other.closeWriteChannel();
    // This loop runs while the other program writes, and together the two must leave exactly 300
    // rows.
    for (int i = 0; i < kEach; ++i) {
        Connection c;
        c.open(kLogText);
        insertSent(c, i);
    }
    ASSERT_TRUE(other.waitForFinished(-1));
    EXPECT_EQ(other.exitCode(), 0) << other.readAllStandardError().toStdString();
    EXPECT_EQ(dbtest::scalar(folder.file(QStringLiteral("SMSLog.MDB")),
                             "SELECT count(*) FROM SentSMSMessage"),
              2 * kEach);
}

TEST_F(Database, TransactionsCommitOrRollBack) {
    Connection c;
    c.open(kLogText);
    c.beginTransaction();
    insertSent(c, 1);
    // Row 1 is rolled back and row 2 is committed, so only MsgID 2 remains.
    c.rollback();
    c.beginTransaction();
    insertSent(c, 2);
    c.commit();
    RowSet rows = c.query(QStringLiteral("SELECT MsgID FROM SentSMSMessage"));
    ASSERT_FALSE(rows.eof());
    EXPECT_EQ(rows.number(QStringLiteral("MsgID")), 2);
    rows.moveNext();
    EXPECT_TRUE(rows.eof());
}

TEST_F(Database, ClosingTheConnectionEndsItsRowSets) {
    RowSet rows;
    {
        Connection c;
        c.open(kLogText);
        insertSent(c, 1);
        rows = c.query(QStringLiteral("SELECT * FROM SentSMSMessage"));
        ASSERT_FALSE(rows.eof());
    }
    // The row set outlived its connection, and it reads as ended rather than keeping the data it
    // had.
    EXPECT_TRUE(rows.eof());
    Connection closed;
    // A connection that was never opened refuses to execute with Unspecified.
    EXPECT_EQ(errorNumberOf([&] { closed.execute(QStringLiteral("SELECT 1")); }), err::Unspecified);
}

// Handles are reused from one operation to the next, but never by two live connections, and
// nothing one operation left undone reaches the next.
TEST_F(Database, ReusedHandlesAreNeverSharedAndStartClean) {
    // The layer hands out no handle: which handle an operation got shows in the names that
    // appear among Qt's connections.
    const auto newName = [](const QStringList& before) {
        // The first connection name that was not in before, or empty when none appeared because an
        // idle handle was reused.
        for (const QString& n : QSqlDatabase::connectionNames())
            if (!before.contains(n)) return n;
        return QString();
    };
    Connection a;
    Connection b;
    QStringList before = QSqlDatabase::connectionNames();
    a.open(kLogText);
    const QString nameA = newName(before);
    before = QSqlDatabase::connectionNames();
    b.open(kLogText);
    const QString nameB = newName(before);
    ASSERT_FALSE(nameA.isEmpty());
    ASSERT_FALSE(nameB.isEmpty());
    EXPECT_NE(nameA, nameB);
    a.beginTransaction();
    insertSent(a, 1);
    // Closed with the transaction still open, so its row 1 must never reach the next operation.
    a.close();  // without commit

    Connection c;
    before = QSqlDatabase::connectionNames();
    c.open(kLogText);  // a new handle, or a's idle one: b's is in use
    // When no new name appeared, c took a's idle handle, since b's is still in use.
    const QString nameC = newName(before).isEmpty() ? nameA : newName(before);
    EXPECT_NE(nameC, nameB);
    EXPECT_TRUE(c.query(QStringLiteral("SELECT * FROM SentSMSMessage")).eof())
        << "the unfinished transaction was rolled back";
    // This begin would fail if a's transaction had been left open on the reused handle.
    c.beginTransaction();  // a transaction left open would make this fail
    insertSent(c, 2);
    c.commit();
    c.close();

    Connection d;  // on the handle c used
    d.open(kLogText);
    d.execute(QStringLiteral("UPDATE SentSMSMessage SET MessageStatus = 'Delivered'"));
    // The update inserts nothing, so d must not report c's row as its own last insert.
    EXPECT_EQ(d.lastInsertId(), 0) << "the previous operation's insert is not this one's";
    // A query run straight on c's handle and left mid-step. This handle goes idle still holding a
    // read of the table, which a later user of the handle must not be stuck with.
    QSqlQuery unfinished(
        QSqlDatabase::database(nameC, false));  // run on it directly, left stepping
    ASSERT_TRUE(unfinished.exec(QStringLiteral("SELECT * FROM SentSMSMessage")));
    ASSERT_TRUE(unfinished.next());
    d.close();
    insertSent(b, 3);
    Connection e;
    e.open(kLogText);
    RowSet count = e.query(QStringLiteral("SELECT count(*) AS n FROM SentSMSMessage"));
    // Count 2: c's row 2 and b's row 3, with a's row rolled back. This holds even if e reuses the
    // handle that was left mid-step.
    EXPECT_EQ(count.number(QStringLiteral("n")), 2) << "the next operation sees the latest rows";
    e.close();
    b.close();

    releaseIdleHandles();
    // Releasing removes the idle handles from Qt's list of connections.
    EXPECT_FALSE(QSqlDatabase::contains(nameA));
    EXPECT_FALSE(QSqlDatabase::contains(nameB));
}

// A database file deleted and made again gets a new handle: nothing may be written into the
// file that is gone.
TEST_F(Database, ReplacedFileIsNotWrittenThroughAnOldHandle) {
    const QString path = folder.file(QStringLiteral("SMSLog.MDB"));
    {
        Connection c;
        c.open(kLogText);
        insertSent(c, 1);
    }
    // The idle handle from the block above is still open on the file deleted here.
    for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(path + QLatin1String(suffix));
    {
        Connection c;
        c.open(kLogText);
        insertSent(c, 2);
    }
    // One row, MsgID 2, shows the new file got only the new insert and the old handle wrote
    // nothing into it.
    EXPECT_EQ(dbtest::scalar(path, "SELECT count(*) FROM SentSMSMessage"), 1);
    EXPECT_EQ(dbtest::scalar(path, "SELECT MsgID FROM SentSMSMessage"), 2);
}

// The same relative connection text names another file once the current folder changes, and
// a name that matches only in its letter case still finds the file.
TEST_F(Database, TheSameTextInAnotherFolderOpensThatFoldersFile) {
    // The folder made here becomes current; the test switches back to folder first.
    testsupport::TempCurrentFolder other;  // the current folder from here on
    QDir::setCurrent(folder.path());
    {
        Connection c;
        c.open(kLogText);
        insertSent(c, 1);
    }
    QDir::setCurrent(other.path());
    {
        Connection c;
        c.open(kLogText);
        insertSent(c, 20);
    }
    // Released before the rename, so no handle keeps the file open under the old name.
    releaseIdleHandles();
    ASSERT_TRUE(QFile::rename(other.file(QStringLiteral("SMSLog.MDB")),
                              other.file(QStringLiteral("smslog.mdb"))));
    {
        Connection c;
        c.open(kLogText);
        insertSent(c, 300);
    }
    QDir::setCurrent(folder.path());
    {
        Connection c;
        c.open(kLogText);
        insertSent(c, 4000);
    }
    releaseIdleHandles();
    // folder holds 1 + 4000 = 4001. other holds 20 + 300 = 320, so after the rename the same text
    // found smslog.mdb by case instead of making a new SMSLog.MDB.
    EXPECT_EQ(dbtest::scalar(folder.file(QStringLiteral("SMSLog.MDB")),
                             "SELECT sum(MsgID) FROM SentSMSMessage"),
              4001);
    EXPECT_EQ(dbtest::scalar(other.file(QStringLiteral("smslog.mdb")),
                             "SELECT sum(MsgID) FROM SentSMSMessage"),
              320);
}

// The per-operation close leaves the log to the idle handle; releasing it folds the log into
// the file, and nothing is lost on the way.
TEST_F(Database, IdleHandleDefersTheCheckpointUntilReleased) {
    const QString path = folder.file(QStringLiteral("SMSLog.MDB"));
    for (int i = 0; i < 3; ++i) {
        Connection c;
        c.open(kLogText);
        insertSent(c, i);
    }
    // Each per-operation close left the log in place, because the idle handle still holds the
    // file.
    EXPECT_TRUE(QFileInfo::exists(path + QStringLiteral("-wal")));
    releaseIdleHandles();
    // Releasing the last handle folds the log into the file and removes it, while all three rows
    // remain.
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("-wal")));
    EXPECT_EQ(dbtest::scalar(path, "SELECT count(*) FROM SentSMSMessage"), 3);
}

// A database file replaced on disk while this process still keeps a handle on the old one:
// letting that handle go must leave the new file's log alone.
TEST_F(Database, ReplacedFileKeepsItsOwnLog) {
    const QString path = folder.file(QStringLiteral("SMSLog.MDB"));
    {
        Connection c;
        c.open(kLogText);
        insertSent(c, 1);
    }
    for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(path + QLatin1String(suffix));

    // Another program's connection stays open on the new file, in WAL mode, with its own log.
    sqlite3* other = nullptr;  // another program's connection to the new file, kept open
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other,
                           "PRAGMA journal_mode=WAL; CREATE TABLE T (x INTEGER);"
                           "INSERT INTO T VALUES (1); INSERT INTO T VALUES (2);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    ASSERT_TRUE(QFileInfo::exists(path + QStringLiteral("-wal")));

    // This releases the idle handle on the deleted file. The new file's log must survive it, along
    // with both rows, before and after the other program closes.
    releaseIdleHandles();
    EXPECT_TRUE(QFileInfo::exists(path + QStringLiteral("-wal")));
    EXPECT_EQ(dbtest::scalar(path, "SELECT count(*) FROM T"), 2);
    sqlite3_close(other);
    EXPECT_EQ(dbtest::scalar(path, "SELECT count(*) FROM T"), 2);
}

}  // namespace
