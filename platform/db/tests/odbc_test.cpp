// The ODBC backend, run for real through unixODBC and the SQLite ODBC driver, and the
// connection-string text it takes.
#include <gtest/gtest.h>

#include <QDate>
#include <functional>
#include <vector>

#include "platform/db/connection.h"
#include "platform/db/connectiontext.h"
#include "platform/db/tests/dbtestfiles.h"
#include "platform/testsupport/odbcsources.h"
#include "platform/testsupport/tempfolder.h"

namespace {

using namespace platform;
using namespace platform::db;

// Runs f and returns the number carried by the RuntimeError it throws, or 0 when f returns
// normally; any other exception passes through to the test.
long odbcErrorNumberOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const RuntimeError& e) {
        return e.number();
    }
    return 0;
}

// Each test gets its own temporary current folder holding clinic.db. SetUp fills the file before
// it registers the file as the data source ClinicTest, so the source names a database that already
// has its rows.
class Odbc : public ::testing::Test {
protected:
    void SetUp() override {
        file = folder.file(QStringLiteral("clinic.db"));
        // The four times sit on and around one day's bounds: 00:00 and 23:59 on the 5th, 09:15
        // between them, and 00:00 on the 6th. Row 2 has a NULL name.
        dbtest::runSql(file,
                       "CREATE TABLE Appoint (AppointmentID INTEGER, Name TEXT, "
                       "FirstAppointment DATETIME);"
                       "INSERT INTO Appoint VALUES (1, 'Ann', '2024-03-05 00:00:00');"
                       "INSERT INTO Appoint VALUES (2, NULL, '2024-03-05 09:15:00');"
                       "INSERT INTO Appoint VALUES (3, 'Cy', '2024-03-05 23:59:00');"
                       "INSERT INTO Appoint VALUES (4, 'Di', '2024-03-06 00:00:00');");
        sources.addSource(QStringLiteral("ClinicTest"), file);
    }

    testsupport::TempCurrentFolder folder;
    testsupport::TestOdbcSources sources;
    QString file;
};

// A day's rows through the driver: typed dates compare as dates against the stored text, both
// bounds exclusive, and a NULL reads as empty text.
TEST_F(Odbc, DataSourceReadsRowsWithTypedDateParameters) {
    // The same checks run for a named data source and for a driver named directly with the file,
    // so both forms of text must reach the same database.
    for (const QString& text : {QStringLiteral("DSN=ClinicTest"),
                                QStringLiteral("DRIVER={%1};Database=%2;")
                                    .arg(testsupport::TestOdbcSources::driverName(), file)}) {
        Connection c;
        c.open(text);
        ASSERT_TRUE(c.isOpen()) << text.toStdString();
        EXPECT_TRUE(c.isOdbc());
        EXPECT_EQ(c.connectionString(), text);
        const QDate day(2024, 3, 5);
        // Traced: `> 2024-03-05 00:00` drops row 1, and `< 2024-03-06 00:00` drops row 4. That
        // leaves rows 2 and 3, in ID order.
        RowSet rows = c.query(QStringLiteral("SELECT * FROM Appoint WHERE FirstAppointment > ? AND "
                                             "FirstAppointment < ? ORDER BY AppointmentID"),
                              {day.startOfDay(), day.addDays(1).startOfDay()});
        QList<qint64> ids;
        QStringList names;
        for (; !rows.eof(); rows.moveNext()) {
            // The column names are given in a case other than the schema's, so the lookup must
            // ignore case. The tableExists and columnExists calls below rely on the same rule.
            ids << rows.number(QStringLiteral("appointmentid"));
            names << rows.text(QStringLiteral("Name"));
        }
        EXPECT_EQ(ids, (QList<qint64>{2, 3}));
        // Row 2's NULL name is expected to compare equal to a null QString.
        EXPECT_EQ(names, (QStringList{QString(), QStringLiteral("Cy")}));
        EXPECT_TRUE(c.tableExists(QStringLiteral("appoint")));
        EXPECT_TRUE(c.columnExists(QStringLiteral("Appoint"), QStringLiteral("firstappointment")));
        EXPECT_FALSE(c.tableExists(QStringLiteral("Client")));
        c.close();
        EXPECT_FALSE(c.isOpen());
    }
}

TEST_F(Odbc, StatementsChangeRowsAndErrorsAreReported) {
    Connection c;
    c.open(QStringLiteral("DSN=ClinicTest"));
    // execute returns the number of rows changed, here one. The apostrophe travels as a bound
    // parameter and must read back unchanged.
    EXPECT_EQ(c.execute(QStringLiteral("UPDATE Appoint SET Name = ? WHERE AppointmentID = ?"),
                        {QStringLiteral("O'Brien"), 2}),
              1);
    RowSet rows = c.query(QStringLiteral("SELECT Name FROM Appoint WHERE AppointmentID = 2"));
    EXPECT_EQ(rows.text(QStringLiteral("Name")), QStringLiteral("O'Brien"));
    // After the query throws, the connection still keeps the failure, so lastError has a
    // description.
    EXPECT_EQ(odbcErrorNumberOf([&] { c.query(QStringLiteral("SELECT * FROM Missing")); }),
              err::Unspecified);
    EXPECT_FALSE(c.lastError().description().isEmpty());
}

// Each failure carries the driver's own records: its native number and SQL state as the driver
// reported them, whichever step failed.
TEST_F(Odbc, FailuresCarryTheDriversNativeNumbersAndStates) {
    dbtest::runSql(file,
                   "CREATE TABLE Guard (a INTEGER);"
                   "CREATE TRIGGER NoWrites BEFORE INSERT ON Guard BEGIN"
                   " SELECT RAISE(ABORT, 'guarded'); END;");
    struct Case {
        const char* name;
        std::function<void(Connection&)> step;
        long native;
        const char* words;
    };
    // The first case fails when the statement is prepared. The second prepares cleanly and fails
    // only when the trigger's RAISE fires during the insert.
    const std::vector<Case> cases{
        {"a statement the driver cannot prepare",
         [](Connection& c) { c.query(QStringLiteral("SELECT * FROM Missing")); }, 1,
         "no such table: Missing"},
        {"a statement refused while it runs",
         [](Connection& c) { c.execute(QStringLiteral("INSERT INTO Guard VALUES (?)"), {1}); }, 19,
         "guarded"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Connection c;
        c.open(QStringLiteral("DSN=ClinicTest"));
        try {
            k.step(c);
            // Reached only when the step did not throw. The case is marked failed and the loop
            // goes on to the next case.
            ADD_FAILURE() << "the statement ran";
        } catch (const RuntimeError& e) {
            ASSERT_FALSE(e.diagnostics().isEmpty());
            const DriverDiagnostic& first = e.diagnostics().constFirst();
            EXPECT_EQ(first.nativeError, k.native);
            EXPECT_TRUE(first.description.contains(QLatin1String(k.words)))
                << first.description.toStdString();
            // The driver's state, as it gave it.
            EXPECT_EQ(first.sqlState.size(), 5);
            // "00000" is the SQL state that means success, so a failure must never carry it.
            EXPECT_NE(first.sqlState, QStringLiteral("00000"));
            EXPECT_EQ(e.sqlState(), first.sqlState);
            // lastError must hold as many driver records as the exception that was thrown.
            EXPECT_EQ(c.lastError().diagnostics().size(), e.diagnostics().size());
        }
    }
    // A connection that cannot be made: the driver's number and the state of no connection.
    Connection c;
    // The database's folder does not exist, so the driver cannot create the file. tryOpen reports
    // this by returning false rather than by throwing.
    EXPECT_FALSE(c.tryOpen(QStringLiteral("DRIVER={%1};Database=%2;")
                               .arg(testsupport::TestOdbcSources::driverName(),
                                    folder.file(QStringLiteral("no folder/x.db")))));
    ASSERT_EQ(c.lastError().diagnostics().size(), 1);
    EXPECT_EQ(c.lastError().diagnostics()[0].nativeError, 14);
    EXPECT_EQ(c.lastError().sqlState(), QStringLiteral("08001"));
}

// open throws for an unknown data source and leaves the connection closed. tryOpen turns an
// unknown driver into false, with the reason kept in lastError.
TEST_F(Odbc, MissingDataSourceFailsAndLeavesTheConnectionClosed) {
    Connection c;
    EXPECT_EQ(odbcErrorNumberOf([&] { c.open(QStringLiteral("DSN=NoSuchSource")); }),
              err::Unspecified);
    EXPECT_FALSE(c.isOpen());
    EXPECT_FALSE(c.tryOpen(QStringLiteral("DRIVER={No Such Driver};Database=x;")));
    EXPECT_FALSE(c.lastError().description().isEmpty());
}

// An input text and the key/value pairs expected from it, in order.
struct ParseCase {
    const char* text;
    std::vector<std::pair<const char*, const char*>> pairs;
};

// Worked rules from the cases: spaces around keys and values are trimmed, while spaces inside
// braces stay. Braces protect ';' and '='. Inside braces "}}" stands for one '}', so "{x}}y}"
// gives "x}y". An unclosed brace takes the rest of the text. Empty segments are skipped, a key
// without '=' gets an empty value, and a segment with an empty key is dropped.
TEST(ConnectionText, ParsesPairsAndBracedValues) {
    const std::vector<ParseCase> cases = {
        {"DSN=HearAidSMS", {{"DSN", "HearAidSMS"}}},
        {" Server = a ; Port=1433;", {{"Server", "a"}, {"Port", "1433"}}},
        {"Server={a;b};Database={x}}y}", {{"Server", "a;b"}, {"Database", "x}y"}}},
        {"PWD={ p=w; };UID=u", {{"PWD", " p=w; "}, {"UID", "u"}}},
        {"Server={open", {{"Server", "open"}}},
        {";;Trusted_Connection;=x;", {{"Trusted_Connection", ""}}},
        {"", {}},
    };
    for (const ParseCase& c : cases) {
        const QList<ConnectionAttribute> got = parseConnectionString(QString::fromUtf8(c.text));
        // ASSERT stops this test on a size mismatch, before got[i] could be read past its end.
        ASSERT_EQ(got.size(), qsizetype(c.pairs.size())) << c.text;
        for (std::size_t i = 0; i < c.pairs.size(); ++i) {
            EXPECT_EQ(got[i].key, QString::fromUtf8(c.pairs[i].first)) << c.text;
            EXPECT_EQ(got[i].value, QString::fromUtf8(c.pairs[i].second)) << c.text;
        }
    }
}

// A value typed by a user cannot add an attribute, whatever it holds.
TEST(ConnectionText, JoinedValuesCannotAddAttributes) {
    // Each value holds ';', '=' or braces. The joined text must quote it so that parsing gives
    // back exactly the two attributes, with the server value unchanged. The lookups by key ignore
    // case.
    for (const QString& server : {QStringLiteral("a;b"), QStringLiteral("a;PWD=x"),
                                  QStringLiteral("a};UID={sa"), QStringLiteral("{x}")}) {
        const QString text =
            joinConnectionString({{QStringLiteral("DRIVER"), QStringLiteral("FreeTDS")},
                                  {QStringLiteral("Server"), server}});
        const QList<ConnectionAttribute> back = parseConnectionString(text);
        ASSERT_EQ(back.size(), 2) << text.toStdString();
        EXPECT_EQ(attributeValue(back, QStringLiteral("server")), server);
        EXPECT_FALSE(hasAttribute(back, QStringLiteral("PWD")));
    }
}

// Text counts as ODBC when it begins with a DSN, DRIVER or FILEDSN key, in any case and after
// leading spaces. Provider text and file paths do not count, even a path that contains "DSN=".
TEST(ConnectionText, OdbcTextIsToldFromFilePaths) {
    const std::vector<std::pair<const char*, bool>> cases = {
        {"DSN=HearAidSMS", true},
        {"driver={FreeTDS};Server=x", true},
        {" FILEDSN=/x.dsn", true},
        {"Provider=Microsoft.Jet.OLEDB.4.0; Data Source=SMSLog.MDB;", false},
        {"SMSLog.MDB", false},
        {"/tmp/DSN=x.db", false},
    };
    for (const auto& [text, odbc] : cases)
        EXPECT_EQ(isOdbcConnectionText(QString::fromUtf8(text)), odbc) << text;
}

}  // namespace
