// The MYOB setup and contact chooser. The driver list and the connection test go through the
// real driver manager with a test odbcinst.ini (the SQLite ODBC driver standing in under MYOB
// names); the card queries, whose SQL only the MYOB driver understands, run against a seam
// that plays the driver with rows of the test's own.
#include <QAccessible>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include "accountingtest.h"
#include "chooserrows.h"
#include "client/accounting/FrmMyob.h"
#include "client/accounting/frmMYOBSetup.h"
#include "client/accounting/myobodbc.h"
#include "client/accounting/phonetrim.h"
#include "platform/db/connectiontext.h"
#include "platform/db/tests/dbtestfiles.h"
#include "platform/testsupport/accessible.h"
#include "platform/testsupport/odbcsources.h"
#include "platform/testsupport/shownwindow.h"
#include "platform/ui/grid.h"

namespace {

using accttest::AccountingTest;

// An odbcinst.ini of the test's own naming drivers that all load the SQLite ODBC driver. The
// driver manager keeps the folder it first read for the life of the process, so the folder is
// one for the whole program and only the file changes.
class TestDrivers {
public:
    explicit TestDrivers(const QStringList& names) {
        // The folder is static, so every TestDrivers in the process writes into the same
        // directory, and it is removed only when the program exits.
        static QTemporaryDir dir;
        QString ini;
        // Each name becomes one section, e.g. "MYOB ODBC Test" gives "[MYOB ODBC Test]",
        // "Description=MYOB ODBC Test" and "Driver=" followed by the SQLite driver's path. With an
        // empty list the file is empty and the driver manager knows no drivers at all.
        for (const QString& n : names)
            ini += QStringLiteral("[%1]\nDescription=%1\nDriver=%2\n\n")
                       .arg(n, testsupport::TestOdbcSources::driverPath());
        QFile f(dir.filePath(QStringLiteral("odbcinst.ini")));
        // Truncate drops the sections of an earlier case, so a case that installs only "SQLite3
        // Test" does not still see the MYOB names of the one before it.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(ini.toUtf8());
        f.close();
        // Opened only so that an odbc.ini exists beside odbcinst.ini; nothing is written to it, so
        // it names no data sources.
        QFile(dir.filePath(QStringLiteral("odbc.ini"))).open(QIODevice::WriteOnly);
        // These two variables point the driver manager at the folder for drivers and for data
        // sources; they must be set before anything asks it for its driver list.
        qputenv("ODBCSYSINI", dir.path().toUtf8());
        qputenv("ODBCINI", dir.filePath(QStringLiteral("odbc.ini")).toUtf8());
    }
};

// A MYOB company file as the SQLite driver reads it.
QString companyFile(const QString& path) {
    // Three cards are inserted. Card 1 has no address rows. Card 2 is a supplier with a quoted
    // apostrophe and a NULL first name. Card 3 has two locations: location 1 holds a mobile and a
    // landline, and location 2 holds a NULL, a mobile and a nine-digit number. Their last and
    // first names let "Order By LastName, FirstName" give Amy, Zoe, then O'Brien.
    dbtest::runSql(path,
                   "CREATE TABLE Cards (CardRecordID INTEGER, Name TEXT, CardIdentification TEXT,"
                   " CardTypeID TEXT, LastName TEXT, FirstName TEXT);"
                   "INSERT INTO Cards VALUES (1, 'Zoe Adams', '*None', 'C', 'Adams', 'Zoe');"
                   "INSERT INTO Cards VALUES (2, 'O''Brien Plumbing', 'CUS0002', 'S', "
                   "'O''Brien', NULL);"
                   "INSERT INTO Cards VALUES (3, 'Amy Adams', 'CUS0003', 'C', 'Adams', 'Amy');"
                   "CREATE TABLE Address (CardRecordID INTEGER, Location INTEGER, Phone1 TEXT,"
                   " Phone2 TEXT, Phone3 TEXT, ContactName TEXT, Salutation TEXT);"
                   "INSERT INTO Address VALUES (3, 1, '0412 345 678', '(02) 9876 5432', NULL,"
                   " 'Amy', 'Dear Amy');"
                   "INSERT INTO Address VALUES (3, 2, NULL, '0400-111-222', '0411 222 33', "
                   "NULL, NULL);");
    // Returning the path lets a caller create the file and use its name in one expression.
    return path;
}

class MyobSetupTest : public AccountingTest {
protected:
    // The setup form is fetched through the form registry rather than constructed, which is the
    // way the program itself opens it.
    frmMYOBSetup* open() { return platform::ui::Forms::instance<frmMYOBSetup>(); }
};

// The first case shows that matching is case-sensitive ("myob lower case" is left out), that
// "MYOAB Second" passes because only the first three letters count, and that the installed order
// is kept. With no drivers at all, the box is empty but its editable text reads "None detected".
// With only a non-MYOB driver installed, the text is empty.
TEST_F(MyobSetupTest, TheDriverBoxOffersOnlyDriversWhoseNameBeginsMYO) {
    const struct {
        QStringList installed;
        QStringList offered;
        QString shown;
    } cases[] = {
        {{QStringLiteral("SQLite3 Test"), QStringLiteral("MYOB ODBC Test"),
          QStringLiteral("myob lower case"), QStringLiteral("MYOAB Second")},
         {QStringLiteral("MYOB ODBC Test"), QStringLiteral("MYOAB Second")},
         QStringLiteral("MYOB ODBC Test")},
        {{QStringLiteral("SQLite3 Test")}, {}, QString()},
        {{}, {}, QStringLiteral("None detected")},
    };
    for (const auto& c : cases) {
        // The joined driver names label any failure with the case it came from.
        SCOPED_TRACE(c.installed.join(u',').toStdString());
        // The ini is rewritten before the form is opened, because the form reads the driver list
        // when it is created.
        TestDrivers drivers(c.installed);
        frmMYOBSetup* w = open();
        QStringList offered;
        for (int i = 0; i < w->cboDriverName()->count(); ++i)
            offered.append(w->cboDriverName()->itemText(i));
        EXPECT_EQ(offered, c.offered);
        EXPECT_EQ(w->cboDriverName()->currentText(), c.shown);
        // The time-out choices do not depend on the drivers: six entries, with 15 shown by
        // default.
        EXPECT_EQ(w->cboTimeout()->currentText(), QStringLiteral("15"));
        EXPECT_EQ(w->cboTimeout()->count(), 6);
        EXPECT_FALSE(w->cmdDisconnect()->isEnabled());
        // Each case ends with forget() before the next case rewrites the drivers and opens the
        // form again.
        forget();
    }
}

TEST_F(MyobSetupTest, AScreenReaderNamesEachBoxByTheLabelBesideIt) {
    frmMYOBSetup* w = open();
    w->show();
    // Returns the accessible name, or a marker text when Qt has no accessible interface for the
    // widget, so a missing interface fails with a readable value instead of a null dereference.
    const auto spoken = [](QWidget* box) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(box);
        return a ? a->text(QAccessible::Name) : QStringLiteral("<no interface>");
    };
    // Each input is paired with the label text a screen reader should announce for it.
    const std::pair<QWidget*, const char*> boxes[] = {
        {w->txtUserName(), "User Name"},
        {w->txtPassword(), "Password"},
        {w->txtDatabase(), "Database"},
        // An editable list is read as the box inside it, which takes the focus.
        {w->cboDriverName()->lineEdit(), "ODBC Driver Name"},
        {w->cboTimeout()->lineEdit(), "Logon Time-Out"},
        {w->txtResult(), "Connection Test Result"},
    };
    // The object name is streamed on failure so the message says which box was misnamed.
    for (const auto& [box, name] : boxes)
        EXPECT_EQ(spoken(box), QString::fromLatin1(name)) << box->objectName().toStdString();
    // After the six boxes checked above, the helper is run over the whole window.
    testsupport::expectNamedControls(w);
}

// The file name has spaces and parentheses, and the password holds ';', '}', '=', '{' and a space:
// every character that means something inside an ODBC connection string.
TEST_F(MyobSetupTest, ASuccessfulConnectIsKeptOnYesWithThePasswordInTheSecretStore) {
    TestDrivers drivers({QStringLiteral("MYOB ODBC Test")});
    const QString file = companyFile(folder.file(QStringLiteral("Clinic Books (1).myo")));
    frmMYOBSetup* w = open();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("MYOB Connection Settings"));
    w->txtDatabase()->setText(file);
    w->txtUserName()->setText(QStringLiteral("Administrator"));
    const QString password = QStringLiteral("p;w}d=1 {x");
    w->txtPassword()->setText(password);
    w->cboTimeout()->setCurrentText(QStringLiteral("30"));

    // Every value stays one value, whatever it holds.
    const auto attributes = platform::db::parseConnectionString(w->ConnectionText());
    // The parsed attributes are rebuilt as key=value texts so they can be compared in order as one
    // list.
    QStringList pairs;
    for (const auto& a : attributes) pairs.append(a.key + u'=' + a.value);
    // The order is fixed: Driver, Database, TYPE, UID, PWD, an empty KEY, ACCESS_TYPE,
    // DRIVER_COMPLETION, and SQL_LOGIN_TIMEOUT taken from the time-out box (30 here).
    EXPECT_EQ(pairs,
              (QStringList{QStringLiteral("Driver=MYOB ODBC Test"),
                           QStringLiteral("Database=") + file, QStringLiteral("TYPE=MYOB"),
                           QStringLiteral("UID=Administrator"), QStringLiteral("PWD=") + password,
                           QStringLiteral("KEY="), QStringLiteral("ACCESS_TYPE=READ"),
                           QStringLiteral("DRIVER_COMPLETION=DRIVER_PROMPT"),
                           QStringLiteral("SQL_LOGIN_TIMEOUT=30")}));

    w->cmdConnect_Click();
    // A successful connect raises no box; if one appears, its texts are printed.
    EXPECT_TRUE(boxes.prompts().isEmpty()) << boxes.prompts().join(u'\n').toStdString();
    EXPECT_EQ(w->txtResult()->text(), QStringLiteral("Success"));
    // While the test connection is open, the connection settings are locked: Connect, Browse and
    // the frame are disabled, and only Disconnect is enabled.
    EXPECT_TRUE(w->testConnectionOpen());
    EXPECT_TRUE(w->cmdDisconnect()->isEnabled());
    EXPECT_FALSE(w->cmdConnect()->isEnabled());
    EXPECT_FALSE(w->cmdBrowseDataBase()->isEnabled());
    EXPECT_FALSE(w->FramesConn()->isEnabled());
    const QString tested = w->testedConnection();
    // Only the password is braced, and its '}' is doubled: "p;w}d=1 {x" becomes "{p;w}}d=1 {x}".
    // The database path with spaces and parentheses goes in bare. Every attribute, including the
    // last, ends with ';'.
    EXPECT_EQ(tested, QStringLiteral("Driver=MYOB ODBC Test;Database=") + file +
                          QStringLiteral(";TYPE=MYOB;UID=Administrator;PWD={p;w}}d=1 {x};KEY=;"
                                         "ACCESS_TYPE=READ;DRIVER_COMPLETION=DRIVER_PROMPT;"
                                         "SQL_LOGIN_TIMEOUT=30;"));

    // Disconnect keeps the tested text, so closing still offers it.
    w->cmdDisconnect_Click();
    // Disconnect reverses the locking from the connect: Connect and the frame are enabled again.
    EXPECT_FALSE(w->testConnectionOpen());
    EXPECT_TRUE(w->cmdConnect()->isEnabled());
    EXPECT_TRUE(w->FramesConn()->isEnabled());
    // The Yes answer is queued before close() so that the closing question receives it.
    boxes.answer(platform::ui::Yes);
    w->close();
    // Closing asks exactly one question, with "\r\n" inside the text.
    ASSERT_EQ(boxes.prompts().size(), 1);
    EXPECT_EQ(boxes.prompts()[0],
              QStringLiteral("Use the last successful connection\r\nas your MYOB connection."));
    // What is stored is exactly the tested text, password included, as read back.
    EXPECT_EQ(accounting::MyobConnectionString(), tested);
    // The password fragment never reaches the plain settings, while the user name does. The secret
    // store holds one entry, which is where the password went.
    EXPECT_FALSE(rawSettings().contains("p;w"));
    EXPECT_TRUE(rawSettings().contains("Administrator"));
    EXPECT_EQ(secrets->size(), 1);

    // The stored text opens the company file again.
    const accounting::OdbcRows rows = accounting::QueryOnce(
        accounting::MyobConnectionString(), QStringLiteral("Select count(*) as n from Cards"));
    // A count of 3 matches the three cards that companyFile inserted, proving that the stored text
    // reopens the same file.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].text(QStringLiteral("n")), QStringLiteral("3"));
}

// Whoever names the files in a folder she browses must not choose the driver's settings: a
// value the driver could read as attributes of its own (the SQLite ODBC driver honours no
// braces) is refused with a box naming it, and the driver never sees it.
TEST_F(MyobSetupTest, AValueTheDriverCouldReadAsMoreAttributesIsRefusedAndNamed) {
    // The trace file is never created by the test itself, so its presence afterwards could only
    // mean the driver read a Tracefile attribute.
    TestDrivers drivers({QStringLiteral("MYOB ODBC Test")});
    const QString trace = folder.file(QStringLiteral("TRACE.txt"));
    const struct {
        const char* name;
        QString database;
        QString user;
        QString named;  // in the box; empty: the connect succeeds
    } cases[] = {
        {"a path naming a trace file",
         folder.file(QStringLiteral("Co;Tracefile=")) + trace + QStringLiteral(";X=.myo"), {},
         QStringLiteral("Co;Tracefile=")},
        {"a user naming one", QString(), QStringLiteral("me;Tracefile=") + trace,
         QStringLiteral("UID \"me;Tracefile=")},
        {"a plain path and user", folder.file(QStringLiteral("Clinic (2).myo")),
         QStringLiteral("Administrator"), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The user-name case has no path of its own, so it connects to a plain file; the refusal
        // must then come from the user name alone.
        const QString database =
            c.database.isEmpty() ? folder.file(QStringLiteral("Plain.myo")) : c.database;
        // The folders named by the path are created first, so companyFile can make the file inside
        // them.
        QDir().mkpath(QFileInfo(database).absolutePath());
        companyFile(database);
        frmMYOBSetup* w = open();
        // A script local to each case records only the boxes that this case raises.
        platform::ui::MsgBoxScript script;
        w->txtDatabase()->setText(database);
        w->txtUserName()->setText(c.user);
        w->cmdConnect_Click();
        if (c.named.isEmpty()) {
            EXPECT_TRUE(script.prompts().isEmpty()) << script.prompts().join(u'\n').toStdString();
            EXPECT_FALSE(w->testedConnection().isEmpty());
        } else {
            ASSERT_EQ(script.prompts().size(), 1);
            // The box quotes the offending start of the value: the path piece or, for the user,
            // UID with a quote before "me;Tracefile=".
            EXPECT_TRUE(script.prompts()[0].contains(c.named)) << script.prompts()[0].toStdString();
            // The box also names the ";" character in quotes, as the reason the value was refused.
            EXPECT_TRUE(script.prompts()[0].contains(QStringLiteral("\";\"")));
            // A refused value leaves no tested text and leaves Connect enabled, exactly as if no
            // connect had been tried.
            EXPECT_TRUE(w->testedConnection().isEmpty());
            EXPECT_TRUE(w->cmdConnect()->isEnabled());
        }
        // Checked in every case, including the plain one, so no case lets the driver see an extra
        // attribute.
        EXPECT_FALSE(QFileInfo::exists(trace));
        w->close();
        forget();
    }
}

TEST_F(MyobSetupTest, NothingIsStoredAfterAFailedConnectOrWhenTheUserSaysNo) {
    TestDrivers drivers({QStringLiteral("MYOB ODBC Test")});
    // A previous connection is saved first, so "nothing stored" can be told apart from "stored
    // empty".
    accounting::SaveMyobConnectionString(QStringLiteral("Driver={Old};PWD={old};"));
    // The stored text is compared with what is read back, not with the literal, so any change made
    // by the save and read does not matter.
    const QString before = accounting::MyobConnectionString();
    const struct {
        const char* name;
        bool emptyFile;
        bool badDriver;
        // answer is 0 when closing should ask nothing; otherwise it is the reply to queue for the
        // one question.
        int answer;
    } cases[] = {
        {"empty company file", true, false, 0},
        {"driver the manager does not know", false, true, 0},
        {"success, then No", false, false, platform::ui::No},
    };
    // One company file serves every case; only the empty-file case leaves the database box empty.
    const QString file = companyFile(folder.file(QStringLiteral("Shop.myo")));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        frmMYOBSetup* w = open();
        platform::ui::MsgBoxScript script;
        w->txtDatabase()->setText(c.emptyFile ? QString() : file);
        // The box is editable, so a driver name absent from odbcinst.ini can be set; the driver
        // manager then refuses the connect.
        if (c.badDriver) w->cboDriverName()->setCurrentText(QStringLiteral("MYOB Not Installed"));
        w->cmdConnect_Click();
        if (c.emptyFile) {
            EXPECT_EQ(script.prompts(),
                      QStringList{QStringLiteral("No MYOB Database has been selected")});
        } else if (c.badDriver) {
            // The driver manager's own words.
            ASSERT_EQ(script.prompts().size(), 1);
            // The text belongs to the driver manager, so only its presence and count are checked,
            // not its words.
            EXPECT_FALSE(script.prompts()[0].isEmpty());
            EXPECT_TRUE(w->cmdConnect()->isEnabled());
            EXPECT_FALSE(w->cmdDisconnect()->isEnabled());
        }
        // Only the successful case, the one answered No, leaves tested text behind.
        EXPECT_EQ(w->testedConnection().isEmpty(), c.answer == 0);
        // Boxes from the connect are cleared, so the count below measures only what closing asks.
        script.clear();
        // An answer is queued only where a question is expected, and the count check then proves
        // that no other box appeared.
        if (c.answer) script.answer(c.answer);
        w->close();
        EXPECT_EQ(script.prompts().size(), c.answer ? 1 : 0);
        // After a refused connect, a failed connect or a No, the earlier stored text is unchanged.
        EXPECT_EQ(accounting::MyobConnectionString(), before);
        forget();
    }
}

TEST_F(MyobSetupTest, TheDriversErrorNumbersAreLookedUpInTheCompanyFile) {
    TestDrivers drivers({QStringLiteral("MYOB ODBC Test")});
    const QString file = companyFile(folder.file(QStringLiteral("Errors.myo")));
    // Three lookup tables are added to the company file, each with a single row for the cases
    // below to find.
    dbtest::runSql(file,
                   "CREATE TABLE ImportErrors (ImportErrorID INTEGER, Description TEXT);"
                   "INSERT INTO ImportErrors VALUES (42, 'Card not found');"
                   "CREATE TABLE ImportWarnings (ImportWarningID INTEGER, Description TEXT);"
                   "INSERT INTO ImportWarnings VALUES (7, 'Name cut');"
                   "CREATE TABLE InternalODBCErrors (NativeErrorNumber TEXT, Description TEXT);"
                   "INSERT INTO InternalODBCErrors VALUES ('25001', 'File locked');");
    frmMYOBSetup* w = open();
    w->txtDatabase()->setText(file);
    w->cmdConnect_Click();
    // The lookups are made over the test connection, so the cases are pointless if it did not
    // open.
    ASSERT_TRUE(w->testConnectionOpen());
    using accounting::OdbcDiagnostic;
    const struct {
        QList<OdbcDiagnostic> errors;
        const char* text;
    } cases[] = {
        {{{QStringLiteral("[unixODBC] other"), 10042},
          {QStringLiteral("[MYOB ODBC] import failed"), 10042}},
         "Error: 10042 - Card not found"},
        {{{QStringLiteral("[MYOB ODBC] warning"), 7}}, "Warning: 7 - Name cut"},
        {{{QStringLiteral("[MYOB ODBC] internal"), 25001}}, "25001 - File locked"},
        {{{QStringLiteral("[Other] no MYOB text"), 10042}}, "handled"},
        {{}, ""},
    };
    for (const auto& c : cases) {
        // Every case wraps its diagnostics in a failure whose code is 1 and whose message is
        // "handled", the fallback text expected above.
        const accounting::OdbcFailure failure(1, QStringLiteral("handled"), c.errors);
        EXPECT_EQ(w->DriverErrorText(failure), QLatin1String(c.text));
    }
}

// The driver's own numbers and states come through the driver manager and the database layer:
// a connection that cannot be made shows the first error's words, and a statement the driver
// refuses with a "[MYOB ODBC]" text is looked up by its native number.
TEST_F(MyobSetupTest, TheRealDriversNativeNumbersAndStatesReachTheLookup) {
    TestDrivers drivers({QStringLiteral("MYOB ODBC Test")});
    const QString file = companyFile(folder.file(QStringLiteral("Native.myo")));
    // The trigger makes any insert into Guard fail with a message carrying the MYOB text, so the
    // real driver reports it with its own native number and state.
    dbtest::runSql(file,
                   "CREATE TABLE ImportWarnings (ImportWarningID INTEGER, Description TEXT);"
                   "INSERT INTO ImportWarnings VALUES (19, 'The card is locked');"
                   "CREATE TABLE Guard (a INTEGER);"
                   "CREATE TRIGGER NoWrites BEFORE INSERT ON Guard BEGIN"
                   " SELECT RAISE(ABORT, '[MYOB ODBC] card locked'); END;");
    frmMYOBSetup* w = open();

    // No company file where the box says: the driver cannot connect.
    {
        // The script is scoped to this block, so its one box is not counted with the later
        // connect.
        platform::ui::MsgBoxScript script;
        w->txtDatabase()->setText(folder.file(QStringLiteral("no such folder/Shop.myo")));
        w->cmdConnect_Click();
        ASSERT_EQ(script.prompts().size(), 1);
        try {
            // The same connection text is opened directly to capture the failure the form saw, so
            // the box can be compared with that failure's first diagnostic.
            accounting::Odbc().connect(w->ConnectionText(), 0);
            ADD_FAILURE() << "the connection opened";
        } catch (const accounting::OdbcFailure& e) {
            ASSERT_FALSE(e.errors().isEmpty());
            EXPECT_EQ(script.prompts()[0], e.errors().constFirst().description);
            EXPECT_EQ(e.errors().constFirst().nativeError, 14);  // SQLite's "cannot open"
            EXPECT_EQ(e.errors().constFirst().sqlState, QStringLiteral("08001"));
        }
    }

    w->txtDatabase()->setText(file);
    w->cmdConnect_Click();
    ASSERT_TRUE(w->testConnectionOpen());
    std::unique_ptr<accounting::OdbcLink> link =
        accounting::Odbc().connect(w->testedConnection(), 0);
    try {
        // The insert goes through select(); the trigger aborts it before any row is written.
        link->select(QStringLiteral("INSERT INTO Guard VALUES (1)"));
        ADD_FAILURE() << "the driver took the row";
    } catch (const accounting::OdbcFailure& e) {
        ASSERT_FALSE(e.errors().isEmpty());
        const accounting::OdbcDiagnostic& first = e.errors().constFirst();
        EXPECT_TRUE(first.description.contains(QLatin1String("[MYOB ODBC] card locked")))
            << first.description.toStdString();
        EXPECT_EQ(first.nativeError, 19);  // SQLite's constraint failure
        EXPECT_EQ(first.sqlState.size(), 5) << first.sqlState.toStdString();
        // Native 19 has a row in ImportWarnings, so the real failure is looked up the same way as
        // the made-up failures in the earlier test.
        EXPECT_EQ(w->DriverErrorText(e), QStringLiteral("Warning: 19 - The card is locked"));
    }
    // The extra link is closed here; the form's connection is left to the form.
    link->close();
}

// ---- The chooser over a scripted driver -----------------------------------------------------

class FakeMyob : public accounting::OdbcSource {
public:
    struct Card {
        // The id is text, because it is compared with the card number taken from the words of the
        // SQL.
        QString id, name, cardId, lastName;
    };
    struct Address {
        QString card, location, phone1, phone2, phone3, contact, salutation;
    };
    std::vector<Card> cards;
    std::vector<Address> addresses;
    // Every statement and its bound values are recorded in call order, one params entry per
    // statement.
    QStringList statements;
    QList<QVariantList> params;
    // The text of every connect attempt is recorded, including the ones made to fail.
    QStringList connections;
    int failConnects = 0;  // connects still to fail
    QString connectFailure = QStringLiteral("[MYOB ODBC] The company file is in use.");

    class Link : public accounting::OdbcLink {
    public:
        explicit Link(FakeMyob& f) : f_(f) {}
        bool isOpen() const override { return open_; }
        void close() override { open_ = false; }
        // The fake answers by the start of the SQL. The card query returns every card in vector
        // order whatever its where clause or parameters say, so the tests check filtering only
        // through the recorded statements.
        accounting::OdbcRows select(const QString& sql, const QVariantList& p) override {
            f_.statements.append(sql);
            f_.params.append(p);
            accounting::OdbcRows rows;
            if (sql.startsWith(QLatin1String("Select Name,CardIdentification"))) {
                for (const Card& c : f_.cards) {
                    accounting::OdbcRow r;
                    r.set(QStringLiteral("Name"), c.name);
                    r.set(QStringLiteral("CardID"), c.cardId);
                    r.set(QStringLiteral("CardRecordID"), c.id.toInt());
                    rows.push_back(r);
                }
            } else if (sql.startsWith(QLatin1String("Select Location as No"))) {
                // The card number is the last space-separated word of the statement, so this query
                // must end with the bare id.
                const QString card = sql.section(u' ', -1);
                for (const Address& a : f_.addresses) {
                    if (a.card != card) continue;
                    accounting::OdbcRow r;
                    r.set(QStringLiteral("No"), a.location.toInt());
                    // A null Phone1 reaches the form as an invalid QVariant, like a database NULL;
                    // the other columns always arrive as string variants.
                    r.set(QStringLiteral("Phone1"),
                          a.phone1.isNull() ? QVariant() : QVariant(a.phone1));
                    r.set(QStringLiteral("Phone2"), a.phone2);
                    r.set(QStringLiteral("Phone3"), a.phone3);
                    r.set(QStringLiteral("ContactName"), a.contact);
                    r.set(QStringLiteral("Salutation"), a.salutation);
                    rows.push_back(r);
                }
            } else if (sql.startsWith(QLatin1String("Select * from Address"))) {
                const QStringList words = sql.split(u' ');
                // The card is the word two places after "CardRecordID" (one past "="), and the
                // location is the last word. For example, "... CardRecordID = 3 and Location = 2"
                // gives card "3" and location "2".
                const QString card = words.value(words.indexOf(QStringLiteral("CardRecordID")) + 2);
                for (const Address& a : f_.addresses) {
                    if (a.card != card || a.location != words.last()) continue;
                    accounting::OdbcRow r;
                    r.set(QStringLiteral("Phone1"), a.phone1);
                    r.set(QStringLiteral("Phone2"), a.phone2);
                    r.set(QStringLiteral("Phone3"), a.phone3);
                    r.set(QStringLiteral("ContactName"), a.contact);
                    r.set(QStringLiteral("Salutation"), a.salutation);
                    rows.push_back(r);
                }
            }
            // Any other statement gets no rows, but it is still recorded.
            return rows;
        }

    private:
        FakeMyob& f_;
        bool open_ = true;
    };

    std::unique_ptr<accounting::OdbcLink> connect(const QString& text, int) override {
        connections.append(text);
        // While the failure count is positive, each connect uses up one failure and throws; once
        // it reaches 0, connects succeed again.
        if (failConnects > 0) {
            --failConnects;
            // The failure carries a single diagnostic with native number 20011 and the same text
            // as its message.
            throw accounting::OdbcFailure(-2147467259, connectFailure, {{connectFailure, 20011}});
        }
        return std::make_unique<Link>(*this);
    }
};

class MyobChooserTest : public AccountingTest {
protected:
    void SetUp() override {
        AccountingTest::SetUp();
        // The fake is installed before the connection is saved, so every chooser in these tests
        // talks only to it. TearDown removes it before the base teardown runs.
        accounting::SetOdbcSource(&myob);
        // A connection is saved so the chooser opens straight away instead of sending the user to
        // setup first.
        accounting::SaveMyobConnectionString(QStringLiteral("Driver={MYOB};Database={C:\\a.myo};"));
        // Card 3 comes before card 1, so the grid order seen below is the driver's order and not a
        // sort by the test. Card 3's 36-character name is long enough to show the 25-character
        // cut.
        myob.cards = {{QStringLiteral("3"), QStringLiteral("Amy Adams-Worthington-Smythe Pty Ltd"),
                       QStringLiteral("CUS0003"), QStringLiteral("Adams")},
                      {QStringLiteral("1"), QStringLiteral("Zoe Adams"), QStringLiteral("*None"),
                       QStringLiteral("Adams")}};
        // Location 1 has a padded contact " Amy " and a landline as Phone2. Location 2 has no
        // contact, a mobile written with dashes, and a nine-digit Phone3.
        myob.addresses = {
            {QStringLiteral("3"), QStringLiteral("1"), QStringLiteral("0412 345 678"),
             QStringLiteral("(02) 9876 5432"), QString(), QStringLiteral(" Amy "),
             QStringLiteral("Dear Amy")},
            {QStringLiteral("3"), QStringLiteral("2"), QString(), QStringLiteral("0400-111-222"),
             QStringLiteral("0411 222 33"), QString(), QString()},
        };
    }
    void TearDown() override {
        accounting::SetOdbcSource(nullptr);
        AccountingTest::TearDown();
    }
    FrmMyob* openModeless() {
        accounting::OpenLinkedProgramChooser(accounting::LinkModeMyob);
        // Null if the chooser did not open, which callers check with ASSERT_NE.
        return platform::ui::Forms::loadedOrNull<FrmMyob>();
    }
    // The row is selected and the click handler is then run, as a user's click on the type list
    // would do.
    static void chooseType(FrmMyob* w, int index) {
        w->List1()->setCurrentRow(index);
        w->List1_Click();
    }
    FakeMyob myob;
};

TEST_F(MyobChooserTest, TheNameColumnTakesTheGridWidthLessTheOtherColumns) {
    FrmMyob* w = openModeless();
    ASSERT_NE(w, nullptr);
    platform::ui::Grid* g = w->VSFlexGrid1();
    EXPECT_GT(g->width(), 200);
    // The name column gets what is left of the grid's width after the CardID column and three
    // times column 0's width. The first check makes sure that remainder is measured on a grid of
    // real size.
    EXPECT_EQ(g->columnWidth(1), g->width() - (g->columnWidth(2) + 3 * g->columnWidth(0)));
    EXPECT_GT(g->columnWidth(1), g->columnWidth(2));
}

TEST_F(MyobChooserTest, CardSearchesBindTheNameAndPutTheTypeLetter) {
    FrmMyob* w = openModeless();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("MYOB Contacts"));
    EXPECT_EQ(w->tabs()->currentIndex(), 0);
    EXPECT_EQ(w->tabs()->tabText(0), QStringLiteral("Identified Nos"));
    const QString columns =
        QStringLiteral("Select Name,CardIdentification as CardID, CardRecordID from ");
    const QString order = QStringLiteral(" Order By LastName, FirstName");
    const struct {
        int type;
        const char* name;
        QString sql;
        QVariantList params;
    } cases[] = {
        {0, "", columns + QStringLiteral("Cards") + order, {}},
        {0,
         "  Sm ",
         columns + QStringLiteral("Cards where  left(lower(Name), 2) = ?") + order,
         {QStringLiteral("sm")}},
        {1,
         "O'Br",
         columns + QStringLiteral(" Cards where CardTypeID = 'C'  and  left(lower(Name), 4) = ?") +
             order,
         {QStringLiteral("o'br")}},
        {2, "", columns + QStringLiteral(" Cards where CardTypeID = 'S' ") + order, {}},
        {3, "", columns + QStringLiteral(" Cards where CardTypeID = 'P' ") + order, {}},
        {4,
         "x",
         columns + QStringLiteral(" Cards where CardTypeID = 'E'  and  left(lower(Name), 1) = ?") +
             order,
         {QStringLiteral("x")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        myob.statements.clear();
        myob.params.clear();
        // The name is set before the type is chosen, because choosing the type is what runs the
        // search.
        w->TxtMYOBName()->setText(QString::fromUtf8(c.name));
        chooseType(w, c.type);
        // Only the first statement is the card search; the ones after it are address queries for
        // the selected card.
        ASSERT_FALSE(myob.statements.isEmpty());
        EXPECT_EQ(myob.statements[0], c.sql);
        EXPECT_EQ(myob.params[0], c.params);
    }
    // The first connect used the saved connection text unchanged.
    EXPECT_EQ(myob.connections.value(0), accounting::MyobConnectionString());
    // The grid lists the cards in the driver's order, the record id hidden.
    platform::ui::Grid* g = w->VSFlexGrid1();
    // Three rows are the header plus the two cards. Row 1 is card 3, as the fake listed it first.
    ASSERT_EQ(g->Rows(), 3);
    EXPECT_EQ(g->TextMatrix(1, g->ColIndex(QStringLiteral("Name"))),
              QStringLiteral("Amy Adams-Worthington-Smythe Pty Ltd"));
    EXPECT_EQ(g->TextMatrix(2, g->ColIndex(QStringLiteral("CardID"))), QStringLiteral("*None"));
    EXPECT_TRUE(g->ColHidden(g->ColIndex(QStringLiteral("CardRecordID"))));
}

TEST_F(MyobChooserTest, TheChosenCardsMobilesAreListedWithTheirContacts) {
    FrmMyob* w = openModeless();
    chooseType(w, 0);
    // Choosing a type selects the first card, which is card 3 here.
    ASSERT_EQ(w->VSFlexGrid1()->Row(), 1);
    // A number too short for a mobile is listed as written, for the pick to name it.
    ASSERT_EQ(w->phoneRows(), 3);
    EXPECT_EQ(w->phoneCell(2, 0), QStringLiteral(" 0411 222 33"));
    EXPECT_EQ(w->phoneCell(2, 1), QStringLiteral("(From Address 2)"));
    // The listed numbers keep a leading space and lose their spaces and dashes. The contact is
    // shown trimmed ("Amy"), and column 2 holds the location. A location with no contact shows
    // "(From Address 2)".
    EXPECT_EQ(w->phoneCell(0, 0), QStringLiteral(" 0412345678"));
    EXPECT_EQ(w->phoneCell(0, 1), QStringLiteral("Amy"));
    EXPECT_EQ(w->phoneCell(0, 2), QStringLiteral("1"));
    EXPECT_EQ(w->phoneCell(1, 0), QStringLiteral(" 0400111222"));
    EXPECT_EQ(w->phoneCell(1, 1), QStringLiteral("(From Address 2)"));
    // Row 0 is picked up at once, with its location's boxes.
    EXPECT_EQ(w->TxtToName()->text(), QStringLiteral("Amy"));
    EXPECT_EQ(w->TxtToPhone()->text(), QStringLiteral(" 0412345678"));
    EXPECT_EQ(w->CboLocation()->currentIndex(), 0);
    // The location's three phone boxes show only mobiles as digits. The Phone2 landline leaves its
    // box empty.
    EXPECT_EQ(w->Text1(0)->text(), QStringLiteral("0412345678"));
    EXPECT_EQ(w->Text1(1)->text(), QString());  // not a mobile
    // The contact box keeps the spaces that the list trimmed away.
    EXPECT_EQ(w->TxtContact()->text(), QStringLiteral(" Amy "));
    EXPECT_EQ(w->TxtSalutation()->text(), QStringLiteral("Dear Amy"));

    // An address without a contact gives the card's name, cut to 25 characters.
    w->VSFlexGrid2()->setRow(2);
    EXPECT_EQ(w->TxtToName()->text(), QStringLiteral("Amy Adams-Worthington-Smy"));
    EXPECT_EQ(w->TxtToPhone()->text(), QStringLiteral(" 0400111222"));
    EXPECT_EQ(w->CboLocation()->currentIndex(), 1);
    EXPECT_EQ(w->Text1(1)->text(), QStringLiteral("0400111222"));
    EXPECT_EQ(w->Text1(2)->text(), QStringLiteral("0411 222 33"));  // nine digits

    // A phone box click takes its digits and the contact or the card's name.
    w->TxtToName()->clear();
    w->Text1_Click(1);
    EXPECT_EQ(w->TxtToPhone()->text(), QStringLiteral("0400111222"));
    EXPECT_EQ(w->TxtToName()->text(), QStringLiteral("Amy Adams-Worthington-Smy"));
    // Picked, the short number is named, not handed on.
    w->Text1_Click(2);
    EXPECT_EQ(w->TxtToPhone()->text(), QStringLiteral("0411 222 33"));
    // Sending a number too short for a mobile hands nothing on. Instead, one box quotes the number
    // and names Australia.
    w->Command1_Click();
    EXPECT_EQ(client.sendList, QStringList());
    ASSERT_EQ(boxes.prompts().size(), 1);
    EXPECT_TRUE(boxes.prompts()[0].contains(QLatin1String("\"0411 222 33\"")))
        << boxes.prompts()[0].toStdString();
    EXPECT_TRUE(boxes.prompts()[0].contains(QLatin1String("Australia")))
        << boxes.prompts()[0].toStdString();
    w->Text1(2)->clear();
    w->Text1_Click(2);  // an empty box changes nothing
    EXPECT_EQ(w->TxtToPhone()->text(), QStringLiteral("0411 222 33"));

    // A card without mobiles empties the list but leaves the Send To boxes.
    w->VSFlexGrid1()->setRow(2);
    EXPECT_EQ(w->phoneRows(), 0);
    EXPECT_EQ(w->TxtToPhone()->text(), QStringLiteral("0411 222 33"));
}

TEST_F(MyobChooserTest, EachPickModeReachesItsWindow) {
    FrmMyob* w = openModeless();
    // The plain chooser opens in RecipientList mode.
    EXPECT_EQ(w->pickMode(), accounting::PickMode::RecipientList);
    chooseType(w, 0);
    w->Command1_Click();
    w->TxtToName()->setText(QStringLiteral("   "));
    w->TxtToPhone()->setText(QStringLiteral("0412 999 888"));
    // A blank name leaves the entry as bare digits; spaces in the typed phone are dropped.
    w->VSFlexGrid2_DblClick();
    w->TxtToPhone()->setText(QStringLiteral("none"));
    w->Command1_Click();  // no digits: nothing happens
    EXPECT_EQ(
        client.sendList,
        (QStringList{accounting::SendListEntry(QStringLiteral("0412345678"), QStringLiteral("Amy")),
                     QStringLiteral("0412999888")}));
    w->close();
    // Deferred deletions are flushed, so the closed form is gone before the next mode looks one
    // up.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    accounting::ChooseForMessageBuilder(accounting::LinkModeMyob);
    w = platform::ui::Forms::loadedOrNull<FrmMyob>();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->pickMode(), accounting::PickMode::MessageBuilder);
    chooseType(w, 0);
    w->Command1_Click();
    // In MessageBuilder mode the pick goes to the message builder as a digits and name pair, not
    // to the send list.
    ASSERT_EQ(client.supplied.size(), 1);
    EXPECT_EQ(client.supplied[0], qMakePair(QStringLiteral("0412345678"), QStringLiteral("Amy")));
    w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // The group's table must exist before its members are added.
    MListsGeneral::CreateGroupTable(9);
    bool modal = false;
    // The callback runs when the chooser is shown modally: it picks the first card and closes the
    // window.
    accttest::whenModal<FrmMyob>([&](FrmMyob* g) {
        modal = true;
        EXPECT_EQ(g->pickMode(), accounting::PickMode::Group);
        chooseType(g, 0);
        g->Command1_Click();
        g->close();
    });
    // Yes is queued for the question asked while adding the members.
    boxes.answer(platform::ui::Yes);
    accounting::AddGroupMembersFromLinkedProgram(accounting::LinkModeMyob, 9);
    EXPECT_TRUE(modal);
    // The group row is compared as a whole text; its fields come from the pick.
    EXPECT_EQ(groupMembers(9), QStringList{QStringLiteral("Amy|0412345678|QB Contact||||")});
    EXPECT_EQ(client.refreshes, 2);
    // After the modal pick, no chooser is left loaded.
    EXPECT_FALSE(platform::ui::Forms::isLoaded<FrmMyob>());

    // The linked-program pane opens MYOB.
    EXPECT_TRUE(accounting::OpenLinkedProgramPane(accounting::LinkModeMyob));
    EXPECT_TRUE(platform::ui::Forms::isLoaded<FrmMyob>());
}

TEST_F(MyobChooserTest, WithoutAConnectionEvenAfterSetupNoWindowOpens) {
    // No drivers are installed, so the setup window that opens has nothing to connect with.
    TestDrivers drivers({});
    accounting::SaveMyobConnectionString(QString());
    bool setupShown = false;
    // Setup is shown modally and closed without saving, so there is still no connection
    // afterwards.
    accttest::whenModal<frmMYOBSetup>([&](frmMYOBSetup* s) {
        setupShown = true;
        s->close();
    });
    accounting::OpenLinkedProgramChooser(accounting::LinkModeMyob);
    EXPECT_TRUE(setupShown);
    // The only box is the one saying no connection is set, and neither the chooser nor a connect
    // follows.
    EXPECT_EQ(boxes.prompts(), QStringList{QStringLiteral("No MYOB connection set.")});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(platform::ui::Forms::isLoaded<FrmMyob>());
    EXPECT_TRUE(myob.connections.isEmpty());
}

TEST_F(MyobChooserTest, SearchErrorsOfferAbortRetryIgnore) {
    FrmMyob* w = openModeless();
    myob.failConnects = 1;
    // Retry is queued; the second attempt finds the failure count used up and succeeds.
    boxes.answer(platform::ui::Retry);
    chooseType(w, 0);
    ASSERT_EQ(boxes.prompts().size(), 1);
    // The box shows the failure's code, two spaces, then its message.
    EXPECT_EQ(boxes.prompts()[0],
              QStringLiteral("-2147467259  [MYOB ODBC] The company file is in use."));
    // The low three bits of the flags hold the button set.
    EXPECT_EQ(boxes.shown()[0].flags & 7, platform::ui::AbortRetryIgnore);
    // After the retry the grid shows the header and both cards.
    EXPECT_EQ(w->VSFlexGrid1()->Rows(), 3);

    // Abort: the grid keeps what it showed.
    myob.failConnects = 1;
    boxes.clear();
    boxes.answer(platform::ui::Abort);
    chooseType(w, 2);
    EXPECT_EQ(boxes.prompts().size(), 1);
    // After Abort the grid still holds the three rows from the last good search, and the window
    // stays open.
    EXPECT_EQ(w->VSFlexGrid1()->Rows(), 3);
    EXPECT_TRUE(w->isVisible());
}

// A company file whose card, contact and salutation are a megabyte long, and a driver error as
// long: the lists and boxes show them cut with "..." at the field's length, the box a few lines;
// the phone is whole.
TEST_F(MyobChooserTest, AMegabyteNameOrErrorIsCutInTheListsAndTheBox) {
    // 1 << 20 is 1,048,576 characters.
    const QString huge(1 << 20, QLatin1Char('N'));
    myob.cards = {{QStringLiteral("3"), huge, huge, QStringLiteral("N")}};
    myob.addresses = {{QStringLiteral("3"), QStringLiteral("1"), QStringLiteral("0412 345 678"),
                       QString(), QString(), huge, huge}};
    FrmMyob* w = openModeless();
    ASSERT_NE(w, nullptr);
    chooseType(w, 0);
    platform::ui::Grid* g = w->VSFlexGrid1();
    ASSERT_EQ(g->Rows(), 2);
    const struct {
        const char* what;
        QString shown;
        int length;
    } cut[] = {
        {"card name", g->TextMatrix(1, g->ColIndex(QStringLiteral("Name"))), 52},
        {"card id", g->TextMatrix(1, g->ColIndex(QStringLiteral("CardID"))), 15},
        {"contact in the list", w->phoneCell(0, 1), 25},
        {"Send To name", w->TxtToName()->text(), 25},
        {"contact box", w->TxtContact()->text(), 25},
        {"salutation box", w->TxtSalutation()->text(), 15},
    };
    for (const auto& c : cut) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.shown, QString(c.length, QLatin1Char('N')) + QStringLiteral("..."));
    }
    // The phone is not cut: it is the number's digits with the leading space.
    EXPECT_EQ(w->TxtToPhone()->text(), QStringLiteral(" 0412345678"));

    myob.failConnects = 1;
    // Ignore is queued for the error box that follows.
    boxes.answer(platform::ui::Ignore);
    // The name is cleared so the next search is a plain type-0 search.
    w->TxtMYOBName()->clear();
    // The driver's own words, a megabyte of them.
    myob.connectFailure = QStringLiteral("[MYOB ODBC] ") + huge;
    chooseType(w, 0);
    ASSERT_EQ(boxes.prompts().size(), 1);
    // A megabyte of driver text reaches the box as at most 500 characters, keeping the code and
    // the start of the text and ending in "...".
    EXPECT_LE(boxes.prompts()[0].size(), 500);
    EXPECT_TRUE(boxes.prompts()[0].startsWith(QStringLiteral("-2147467259  [MYOB ODBC] NNN")));
    EXPECT_TRUE(boxes.prompts()[0].endsWith(QStringLiteral("...")));
}

// ---- The chooser over the real driver -------------------------------------------------------

TEST_F(AccountingTest, MyobChooserListsEveryCardAndItsMobilesThroughTheDriver) {
    TestDrivers drivers({QStringLiteral("MYOB ODBC Test")});
    const QString file = companyFile(folder.file(QStringLiteral("Real.myo")));
    // The password is braced with its '}' doubled, so "{s;e}}c}" stands for "s;e}c". The real
    // driver must receive the whole text.
    accounting::SaveMyobConnectionString(QStringLiteral("Driver={MYOB ODBC Test};Database={") +
                                         file + QStringLiteral("};UID={a};PWD={s;e}}c};"));
    accounting::OpenLinkedProgramChooser(accounting::LinkModeMyob);
    FrmMyob* w = platform::ui::Forms::loadedOrNull<FrmMyob>();
    ASSERT_NE(w, nullptr);
    w->List1()->setCurrentRow(0);
    w->List1_Click();
    EXPECT_TRUE(boxes.prompts().isEmpty()) << boxes.prompts().join(u'\n').toStdString();
    platform::ui::Grid* g = w->VSFlexGrid1();
    QStringList names;
    for (int r = 1; r < g->Rows(); ++r) names.append(g->TextMatrix(r, 1));
    // The real driver sorts by last name, then first name. The two Adams cards come first (Amy
    // before Zoe), then O'Brien. The fake kept the insertion order instead.
    EXPECT_EQ(names, (QStringList{QStringLiteral("Amy Adams"), QStringLiteral("Zoe Adams"),
                                  QStringLiteral("O'Brien Plumbing")}));
    // Card 3, Amy Adams, is selected first, so its two locations give the three phone rows.
    EXPECT_EQ(g->Row(), 1);
    ASSERT_EQ(w->phoneRows(), 3);
    EXPECT_EQ(w->phoneCell(1, 1), QStringLiteral("(From Address 2)"));
    EXPECT_EQ(w->Text1(0)->text(), QStringLiteral("0412345678"));
    EXPECT_EQ(w->TxtSalutation()->text(), QStringLiteral("Dear Amy"));
}

// Each number of the table as a card's phone in a MYOB company file (read through the driver),
// under each country of the site and none, picked for the recipient list, the message builder
// and a group: what reaches those windows is the person meant, or the pick is refused by name;
// a number is never left out of the list without a word.
TEST_F(AccountingTest, MyobChooserPicksEachCountrysNumbersAsThePersonMeantOrNamesThem) {
    TestDrivers drivers({QStringLiteral("MYOB ODBC Test")});
    const std::vector<chooserrows::Row> all = chooserrows::Rows();
    QStringList faults;
    // Group tables start after 40 and go up by one per zone, so every zone has a table of its own.
    int groupNo = 40;
    int fileNo = 0;
    for (const QString& zone : numberforms::Zones()) {
        // Each zone has its own company file, holding only the table rows for that zone.
        const std::vector<const chooserrows::Row*> rows = chooserrows::RowsOf(all, zone);
        MSMS::CurrentAccount().CountryZone = zone;
        const QString file = folder.file(QStringLiteral("Zone%1.myo").arg(++fileNo));
        QString sql = QStringLiteral(
            "CREATE TABLE Cards (CardRecordID INTEGER, Name TEXT, CardIdentification TEXT,"
            " CardTypeID TEXT, LastName TEXT, FirstName TEXT);"
            "CREATE TABLE Address (CardRecordID INTEGER, Location INTEGER, Phone1 TEXT,"
            " Phone2 TEXT, Phone3 TEXT, ContactName TEXT, Salutation TEXT);");
        for (size_t i = 0; i < rows.size(); ++i) {
            // Card i is named "R<i>", and its last name is i zero-padded to four digits, e.g. 7
            // gives "0007" and 12 gives "0012". The text sort by LastName then keeps the rows in
            // table order. Phone1 is the number as the table gives it.
            sql += QStringLiteral("INSERT INTO Cards VALUES (%1, 'R%1', '*None', 'C', '%2', '');"
                                  "INSERT INTO Address VALUES (%1, 1, '%3', NULL, NULL, 'R%1', '');")
                       .arg(i)
                       .arg(i, 4, 10, QLatin1Char('0'))
                       .arg(rows[i]->typed);
        }
        dbtest::runSql(file, sql.toUtf8().constData());
        accounting::SaveMyobConnectionString(QStringLiteral("Driver={MYOB ODBC Test};Database={") +
                                             file + QStringLiteral("};"));
        for (const accounting::PickMode mode :
             {accounting::PickMode::RecipientList, accounting::PickMode::MessageBuilder,
              accounting::PickMode::Group}) {
            std::vector<chooserrows::Pick> picks(rows.size());
            const auto pickAll = [&](FrmMyob* w) {
                // Every card is type 'C', so the Customers search lists them all.
                w->List1()->setCurrentRow(1);  // "Customers"
                w->List1_Click();
                // Rows counts the header, so a full list is one more than the number of table
                // rows. A short list is recorded as a fault, and the picks are skipped.
                if (w->VSFlexGrid1()->Rows() != static_cast<int>(rows.size()) + 1) {
                    faults << QStringLiteral("zone %1: %2 cards listed of %3")
                                  .arg(zone)
                                  .arg(w->VSFlexGrid1()->Rows() - 1)
                                  .arg(rows.size());
                    return;
                }
                for (size_t i = 0; i < rows.size(); ++i) {
                    // Selecting a card loads its phones. A card with no listed phone is only
                    // marked, and it is judged later as left out.
                    w->VSFlexGrid1()->setRow(static_cast<int>(i) + 1);
                    chooserrows::Pick& p = picks[i];
                    p.listed = w->phoneRows() > 0;
                    if (!p.listed) continue;
                    // The box count before the pick marks where this card's boxes begin, so each
                    // pick keeps only the boxes it raised.
                    const qsizetype told = boxes.prompts().size();
                    w->Command1_Click();
                    p.told = boxes.prompts().mid(told);
                }
            };
            // The outputs are cleared before each mode, so the handed entries belong to this mode
            // alone.
            client.sendList.clear();
            client.supplied.clear();
            QStringList members;
            if (mode == accounting::PickMode::RecipientList) {
                accounting::OpenLinkedProgramChooser(accounting::LinkModeMyob);
                pickAll(platform::ui::Forms::loadedOrNull<FrmMyob>());
            } else if (mode == accounting::PickMode::MessageBuilder) {
                accounting::ChooseForMessageBuilder(accounting::LinkModeMyob);
                pickAll(platform::ui::Forms::loadedOrNull<FrmMyob>());
            } else {
                MListsGeneral::CreateGroupTable(++groupNo);
                // In Group mode the chooser is modal, so the picks run inside the callback, before
                // AddGroupMembersFromLinkedProgram returns.
                accttest::whenModal<FrmMyob>([&](FrmMyob* g) {
                    pickAll(g);
                    g->close();
                });
                boxes.answer(platform::ui::Yes);
                accounting::AddGroupMembersFromLinkedProgram(accounting::LinkModeMyob, groupNo);
                // The boxes raised while adding the members are cleared.
                boxes.clear();
                members = groupMembers(groupNo);
            }
            forget();
            // What each window received is matched to the picks, and every row is then judged.
            // Faults are gathered across zones and modes, so one failure does not hide the others.
            chooserrows::TakeHanded(picks, client.sendList, client.supplied, members);
            chooserrows::JudgeAll(rows, picks, QStringLiteral("mode %1 ").arg(static_cast<int>(mode)),
                                  faults);
        }
    }
    EXPECT_EQ(faults, QStringList()) << faults.join(u'\n').toStdString();
}

}  // namespace

namespace {

TEST_F(MyobChooserTest, WindowsShowEveryControlWhole) {
    TestDrivers drivers({QStringLiteral("MYOB ODBC Test")});
    // The setup window is checked as created, with the test driver installed.
    testsupport::expectControlsShown(platform::ui::Forms::instance<frmMYOBSetup>());
    FrmMyob* w = openModeless();
    ASSERT_NE(w, nullptr);
    // The chooser is checked after a search, so its grids and boxes hold data.
    chooseType(w, 0);
    testsupport::expectControlsShown(w);
}

}  // namespace

namespace {

TEST_F(MyobChooserTest, TheSetupButtonRereadsTheConnectionAndSearchesAgain) {
    FrmMyob* w = openModeless();
    // The Customers search is run first, so the search after setup can be checked for the same
    // type.
    chooseType(w, 1);
    const qsizetype before = myob.statements.size();
    // In the callback the setup window saves a new connection and closes.
    accttest::whenModal<frmMYOBSetup>([&](frmMYOBSetup* s) {
        // The setup window follows the Classic appearance of the main window.
        EXPECT_EQ(s->palette().color(QPalette::Window), QColor(182, 209, 245));
        accounting::SaveMyobConnectionString(QStringLiteral("Driver=MYOB;Database=/b.myo;"));
        s->close();
    });
    w->Command2_Click();
    // Command2 runs setup modally, then searches again with the type still chosen, over the
    // connection text it reads afresh.
    ASSERT_GT(myob.statements.size(), before);
    EXPECT_TRUE(myob.statements[before].contains(QLatin1String("CardTypeID = 'C'")));
    EXPECT_EQ(myob.connections.last(), QStringLiteral("Driver=MYOB;Database=/b.myo;"));

    // With the Classic appearance off, a newly made setup window takes a different window colour.
    client.classic = false;
    frmMYOBSetup skinned;
    EXPECT_NE(skinned.palette().color(QPalette::Window), QColor(182, 209, 245));
}

}  // namespace
