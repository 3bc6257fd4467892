// The SQL Server links' connection routines, with a fake driver in place of SQL Server: the
// strings they build, the saved string, the retry through the login dialog, cancel, the
// error box, and where the password goes.
#include "client/appointments/MExternaPrgmLinks.h"
#include "client/appointments/tests/appointmentsfixture.h"
#include "client/records/basGeneral.h"
#include "platform/db/connectiontext.h"

namespace {

using namespace MExternaPrgmLinks;
using platform::RuntimeError;
using platform::db::Connection;

struct StringCase {
    SqlLogin login;
    const char* expected;
};

TEST(SqlServerConnectionString, FreeTdsStringsOfALogin) {
    const std::vector<StringCase> cases = {
        {{QStringLiteral("(local)"), QStringLiteral("Thrane"), true, {}, {}},
         "DRIVER={FreeTDS};Server={localhost};Port={1433};Database={Thrane};TDS_Version={7.4};"
         "Trusted_Connection={Yes};"},
        {{QStringLiteral("db.clinic,1500"), QStringLiteral("FD"), false, QStringLiteral("sa"),
          QStringLiteral("p}w")},
         "DRIVER={FreeTDS};Server={db.clinic};Port={1500};Database={FD};TDS_Version={7.4};"
         "UID={sa};PWD={p}}w};"},
        {{QStringLiteral(".\\SQLEXPRESS"), QStringLiteral("Mt"), true, {}, {}},
         "DRIVER={FreeTDS};Server={localhost\\SQLEXPRESS};Database={Mt};TDS_Version={7.4};"
         "Trusted_Connection={Yes};"},
        {{QStringLiteral("a;b"), QStringLiteral("x;PWD=y"), true, {}, {}},
         "DRIVER={FreeTDS};Server={a;b};Port={1433};Database={x;PWD=y};TDS_Version={7.4};"
         "Trusted_Connection={Yes};"},
    };
    for (const StringCase& c : cases)
        EXPECT_EQ(SqlServerConnectionString(c.login).toStdString(), c.expected);
}

TEST(SqlServerConnectionString, SavedStringsGiveTheirServerAndDatabase) {
    const SqlLogin windows = LoginOfConnectionString(
        QStringLiteral("Provider=SQLOLEDB.1;Integrated Security=SSPI;Persist Security Info=False;"
                       "User ID=sa;Initial Catalog=FrontDesk;Data Source=CLINIC\\SQL"));
    EXPECT_EQ(windows.server, QStringLiteral("CLINIC\\SQL"));
    EXPECT_EQ(windows.database, QStringLiteral("FrontDesk"));
    EXPECT_TRUE(windows.windowsAuthentication);
    EXPECT_TRUE(windows.user.isEmpty());

    const SqlLogin ours = LoginOfConnectionString(
        SqlServerConnectionString({QStringLiteral("a;b,1500"), QStringLiteral("D"), false,
                                   QStringLiteral("u"), QStringLiteral("p")}));
    EXPECT_EQ(ours.server, QStringLiteral("a;b,1500"));
    EXPECT_EQ(ours.database, QStringLiteral("D"));
    EXPECT_FALSE(ours.windowsAuthentication);
    EXPECT_EQ(ours.user, QStringLiteral("u"));
}

// A driver that records every string it is given, refuses them as told, and otherwise opens a
// real database file so the connection is open.
class FakeDriver {
public:
    explicit FakeDriver(QString file) : file_(std::move(file)) {}
    std::vector<long> failures;  // error numbers for the next opens, in order
    QStringList opened;

    SqlOpener opener() {
        return [this](Connection& conn, const QString& text) {
            opened << text;
            // A name typed by the user can never have added an attribute.
            const auto attributes = platform::db::parseConnectionString(text);
            for (const auto& a : attributes)
                EXPECT_NE(a.key.compare(QLatin1String("b"), Qt::CaseInsensitive), 0)
                    << text.toStdString();
            EXPECT_EQ(conn.connectionTimeout(), SqlConnectTimeoutSeconds);
            if (!failures.empty()) {
                const long n = failures.front();
                failures.erase(failures.begin());
                throw RuntimeError(n, QStringLiteral("Login failed for this user."));
            }
            conn.open(file_, true);
        };
    }

private:
    QString file_;
};

class Connect : public apttest::SourcesTest {
protected:
    void SetUp() override {
        SourcesTest::SetUp();
        driver = std::make_unique<FakeDriver>(folder.file(QStringLiteral("server.db")));
        SetSqlOpener(driver->opener());
    }
    std::unique_ptr<FakeDriver> driver;
    const SqlLogin sqlLogin{QStringLiteral("a;b"), QStringLiteral("Desk"), false,
                            QStringLiteral("clerk"), QStringLiteral("s3cr;et")};
};

TEST_F(Connect, SavedStringIsUsedWithoutTheDialog) {
    set("Fd", "Kiv", QStringLiteral("DRIVER={FreeTDS};Server={s};Database={d};UID={u};"));
    set("Fd", "KivPwd", QStringLiteral("pw"));
    Connection conn;
    EXPECT_TRUE(ConnectFrontDesk(conn, true));  // a working string wins even over setup
    EXPECT_TRUE(conn.isOpen());
    EXPECT_EQ(prompts, 0);
    ASSERT_EQ(driver->opened.size(), 1);
    EXPECT_EQ(platform::db::attributeValue(platform::db::parseConnectionString(driver->opened[0]),
                                           QStringLiteral("PWD")),
              QStringLiteral("pw"));
}

// A refused login is tried once more through the dialog; what the user settled there is kept,
// the password only in the secret store, never in the settings file.
TEST_F(Connect, RefusedLoginIsRetriedOnceThroughTheDialogAndKeptWithoutItsPassword) {
    set("Fd", "DName", QStringLiteral("Desk"));
    driver->failures = {platform::err::AuthenticationFailed};
    logins = {sqlLogin};
    Connection conn;
    EXPECT_TRUE(ConnectFrontDesk(conn, false));
    EXPECT_TRUE(conn.isOpen());
    EXPECT_EQ(prompts, 1);
    EXPECT_TRUE(boxes.shown().empty());
    ASSERT_EQ(driver->opened.size(), 2);
    EXPECT_EQ(get("Fd", "SName"), QStringLiteral("a;b"));
    EXPECT_EQ(get("Fd", "DName"), QStringLiteral("Desk"));
    const QString kept = get("Fd", "Kiv");
    EXPECT_EQ(kept, SqlServerConnectionString(
                        {sqlLogin.server, sqlLogin.database, false, sqlLogin.user, QString()})
                        .replace(QStringLiteral("PWD={};"), QString()));
    EXPECT_EQ(get("Fd", "UName"), QStringLiteral("<missing>"));
    EXPECT_EQ(get("Fd", "PName"), QStringLiteral("<missing>"));
    EXPECT_FALSE(rawSettings().contains("s3cr"));
    EXPECT_EQ(get("Fd", "KivPwd"), QStringLiteral("s3cr;et"));
    EXPECT_TRUE(secrets->size() > 0);

    // The next call opens with the kept string and the secret password, without asking.
    Connection again;
    EXPECT_TRUE(ConnectFrontDesk(again, false));
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(driver->opened.last(), driver->opened[1]);
}

TEST_F(Connect, CancelledDialogLeavesTheSettingsUnchanged) {
    set("Mt", "SName", QStringLiteral("old"));
    const QByteArray before = rawSettings();
    Connection conn;
    EXPECT_FALSE(ConnectMonet(conn, false));  // no database name: the dialog, then Cancel
    EXPECT_EQ(prompts, 1);
    EXPECT_FALSE(conn.isOpen());
    EXPECT_TRUE(driver->opened.isEmpty());
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_EQ(rawSettings(), before);
}

struct BoxCase {
    int answer;
    bool result;
    bool open;
    int opens;
};

// A login refused again after the dialog shows the error box: Retry asks again, Ignore ends
// with the connection closed, Abort answers false.
TEST_F(Connect, SecondRefusalShowsTheErrorBox) {
    for (const BoxCase& c : {BoxCase{platform::ui::Retry, true, true, 3},
                             BoxCase{platform::ui::Ignore, true, false, 2},
                             BoxCase{platform::ui::Abort, false, false, 2}}) {
        driver->opened.clear();
        prompts = 0;
        set("Op", "DName", QStringLiteral("Legal"));
        set("Op", "Kiv", QString());
        driver->failures = {platform::err::AuthenticationFailed,
                            platform::err::AuthenticationFailed};
        logins = {sqlLogin, sqlLogin};
        platform::ui::MsgBoxScript script;
        script.answer(c.answer);
        Connection conn;
        EXPECT_EQ(ConnectOpenPractice(conn, false), c.result) << c.answer;
        EXPECT_EQ(conn.isOpen(), c.open) << c.answer;
        EXPECT_EQ(driver->opened.size(), c.opens) << c.answer;
        ASSERT_EQ(script.shown().size(), 1u) << c.answer;
        EXPECT_EQ(script.shown()[0].prompt,
                  QStringLiteral("Error \r\nLogin failed for this user."));
        EXPECT_EQ(script.shown()[0].flags & 7, platform::ui::AbortRetryIgnore);
        EXPECT_FALSE(rawSettings().contains("s3cr"));
        logins.clear();
    }
}

// The practice product's string is kept scrambled, without its password; setup always asks.
TEST_F(Connect, PracticeProductKeepsItsStringScrambledWithoutThePassword) {
    set("Halvic", "DName", QString());  // a stored empty name asks
    logins = {sqlLogin};
    Connection conn;
    EXPECT_TRUE(ConnectThraneSql(conn, false));
    EXPECT_EQ(prompts, 1);
    ASSERT_EQ(promptedWith.size(), 1u);
    EXPECT_EQ(promptedWith[0].server, QStringLiteral("(local)"));
    const QString kept = basGeneral::UnscrambleText(get("Halvic", "7"));
    EXPECT_TRUE(kept.contains(QStringLiteral("UID={clerk}"))) << kept.toStdString();
    EXPECT_FALSE(kept.contains(QStringLiteral("PWD"), Qt::CaseInsensitive));
    EXPECT_FALSE(rawSettings().contains("s3cr"));

    Connection reuse;
    EXPECT_TRUE(ConnectThraneSql(reuse, false));
    EXPECT_EQ(prompts, 1);
    EXPECT_TRUE(driver->opened.last().contains(QStringLiteral("PWD={s3cr;et}")));

    logins = {sqlLogin};
    Connection setup;
    EXPECT_TRUE(ConnectThraneSql(setup, true));
    EXPECT_EQ(prompts, 2);

    // Opened without the dialog: the scrambled empty text, so the next call builds afresh.
    set("Halvic", "7", QString());
    set("Halvic", "DName", QStringLiteral("Thrane"));
    Connection plain;
    EXPECT_TRUE(ConnectThraneSql(plain, false));
    EXPECT_EQ(prompts, 2);
    EXPECT_FALSE(get("Halvic", "7").isEmpty());
    EXPECT_TRUE(basGeneral::UnscrambleText(get("Halvic", "7")).isEmpty());
}

TEST_F(Connect, SavedWindowsStringIsReadForItsServerAndDatabase) {
    set("Mt", "Kiv",
        QStringLiteral("Provider=SQLOLEDB.1;Integrated Security=SSPI;User ID=x;"
                       "Password=old;Initial Catalog=Monet;Data Source=CLINIC"));
    Connection conn;
    EXPECT_TRUE(ConnectMonet(conn, false));
    ASSERT_EQ(driver->opened.size(), 1);
    EXPECT_EQ(driver->opened[0],
              SqlServerConnectionString(
                  {QStringLiteral("CLINIC"), QStringLiteral("Monet"), true, {}, {}}));
}

TEST_F(Connect, NetworkedEditionOpensTheFileOfItsSetting) {
    const QString path = fixture(QStringLiteral("harl/HARL.MDB"), "CREATE TABLE person (x);");
    set("NetXXXDataPath", "Data Folder", QStringLiteral("harl\\harl.mdb"));
    EXPECT_EQ(HarlDatabasePath(), QStringLiteral("harl\\harl.mdb"));
    Connection conn;
    EXPECT_TRUE(OpenHarlDatabase(conn, false));
    EXPECT_TRUE(conn.tableExists(QStringLiteral("person")));

    set("NetXXXDataPath", "Data Folder", QStringLiteral("missing\\HARL.MDB"));
    boxes.answer(platform::ui::Ignore);
    Connection none;
    EXPECT_FALSE(OpenHarlDatabase(none, false));
    EXPECT_EQ(boxes.shown().size(), 1u);
    (void)path;
}

}  // namespace
