// The SQL Server links' connection routines and the networked edition's database file.
#include "client/appointments/FrmSqlLogin.h"
#include "client/appointments/MExternaPrgmLinks.h"
#include "client/appointments/loadercommon.h"
#include "client/records/MPracticeOrlimar.h"
#include "client/records/basGeneral.h"
#include "client/records/settingsapp.h"
#include "platform/base/paths.h"
#include "platform/db/connectiontext.h"
#include "platform/settings/settings.h"
#include "platform/ui/messagebox.h"
#include "platform/base/offthread.h"

namespace MExternaPrgmLinks {

namespace {

using platform::RuntimeError;
using platform::db::ConnectionAttribute;
using platform::settings::GetSetting;
using platform::settings::SaveSetting;

// The password of a saved connection string is kept apart from it, as a secret setting.
struct SqlSection {
    // The settings section that holds the link's server, database, connection string and password.
    QString section;
    // Key of the connection string, kept without its PWD.
    QString wholeKey;
    // Key of the password, which markSecrets registers as secret.
    QString passwordKey;
    bool scrambled;  // the practice product keeps its whole string scrambled
};

// The first three links share key names and differ only by section. The scrambled one also changes
// connectSql: its setup never tries the saved string, its server and database have fixed defaults,
// and its string is kept only after the dialog.
const SqlSection OpenPractice{QStringLiteral("Op"), QStringLiteral("Kiv"), QStringLiteral("KivPwd"),
                              false};
const SqlSection FrontDesk{QStringLiteral("Fd"), QStringLiteral("Kiv"), QStringLiteral("KivPwd"),
                           false};
const SqlSection Monet{QStringLiteral("Mt"), QStringLiteral("Kiv"), QStringLiteral("KivPwd"),
                       false};
const SqlSection Thrane{QStringLiteral("Halvic"), QStringLiteral("7"), QStringLiteral("7Pwd"),
                        true};

void markSecrets() {
    // A static local is initialised once, even across threads, so the secrets are marked only on
    // the first connect.
    static const bool marked = [] {
        for (const SqlSection* s : {&OpenPractice, &FrontDesk, &Monet, &Thrane})
            platform::settings::markSecret(s->section, s->passwordKey);
        return true;
    }();
    (void)marked;
}

SqlLoginPrompt& loginPrompt() {
    // Both hooks are function-local statics, so they exist at first use; they start empty.
    static SqlLoginPrompt prompt;
    return prompt;
}

SqlOpener& opener() {
    static SqlOpener open;
    return open;
}

bool askLogin(SqlLogin& login) {
    // A prompt set through SetSqlLoginPrompt replaces the dialog entirely.
    if (loginPrompt()) return loginPrompt()(login);
    // A load runs off the window's thread; the dialog is the window's.
    bool answered = false;
    platform::ui::OnWindowThread([&] { answered = FrmSqlLogin::AskLogin(login); });
    return answered;
}

void openWith(platform::db::Connection& conn, const QString& text) {
    // The timeout is set before either path, so a hooked opener gets it too.
    conn.setConnectionTimeout(SqlConnectTimeoutSeconds);
    if (opener())
        opener()(conn, text);
    else
        conn.open(text);
}

bool isThisMachine(const QString& host) {
    // An empty host, "." and "(local)" in any case all mean this machine, and
    // SqlServerConnectionString maps them to localhost.
    return host.isEmpty() || host == QLatin1String(".") ||
           host.compare(QLatin1String("(local)"), Qt::CaseInsensitive) == 0;
}

bool isWindowsConnectionString(const QList<ConnectionAttribute>& a) {
    using platform::db::hasAttribute;
    // Any one of these keys marks the other string form, which is read back through
    // LoginOfConnectionString and rebuilt in the driver form.
    return hasAttribute(a, QStringLiteral("Provider")) ||
           hasAttribute(a, QStringLiteral("Data Source")) ||
           hasAttribute(a, QStringLiteral("Initial Catalog"));
}

// The saved whole string with its password put back, or an empty text.
QString savedConnectionString(const SqlSection& s) {
    QString whole = GetSetting(MSMS::SettingsApp, s.section, s.wholeKey, QString());
    // Unscrambled before parsing, so the parse sees the plain string.
    if (s.scrambled) whole = basGeneral::UnscrambleText(whole);
    if (whole.trimmed().isEmpty()) return QString();
    QList<ConnectionAttribute> a = platform::db::parseConnectionString(whole);
    // Only server and database are carried over from that form.
    if (isWindowsConnectionString(a))
        return SqlServerConnectionString(LoginOfConnectionString(whole));
    const QString password = GetSetting(MSMS::SettingsApp, s.section, s.passwordKey, QString());
    // The password is put back only when the string has a UID, a password is stored and no PWD is
    // already present; otherwise the string comes back as saved.
    if (!platform::db::hasAttribute(a, QStringLiteral("UID")) || password.isEmpty() ||
        platform::db::hasAttribute(a, QStringLiteral("PWD")))
        return whole;
    a.append({QStringLiteral("PWD"), password});
    return platform::db::joinConnectionString(a);
}

// Keeps the whole string without its password, and the password as a secret (or none).
void saveConnectionString(const SqlSection& s, const QString& text) {
    const QList<ConnectionAttribute> a = platform::db::parseConnectionString(text);
    // With no PWD in the text the password is empty, so saving clears any earlier secret.
    const QString password = platform::db::attributeValue(a, QStringLiteral("PWD"));
    // An empty text saves empty values under both keys, erasing the saved login.
    const QString whole = text.isEmpty()
                              ? QString()
                              : platform::db::joinConnectionString(
                                    platform::db::withoutAttribute(a, QStringLiteral("PWD")));
    SaveSetting(MSMS::SettingsApp, s.section, s.wholeKey,
                s.scrambled ? basGeneral::ScrambleText(whole) : whole);
    SaveSetting(MSMS::SettingsApp, s.section, s.passwordKey, password);
}

bool connectSql(const SqlSection& s, platform::db::Connection& conn, bool bSetup) {
    markSecrets();
    bool prompt = false;
    // A saved string is tried quietly first; the practice product's setup always asks.
    QString quietWhy;
    // When the quiet open fails, its reason is kept for the unattended error below.
    if (!(s.scrambled && bSetup)) {
        const QString saved = savedConnectionString(s);
        if (!saved.isEmpty()) {
            try {
                openWith(conn, saved);
            } catch (const RuntimeError& e) {
                quietWhy = e.description();
            }
            if (conn.isOpen()) return true;
        }
    }
    // Nobody is there to log in: the server is not reached now, and the run tries again later.
    if (!bSetup && detail::UnattendedLoad::active())
        throw RuntimeError(platform::err::Unspecified,
                           quietWhy.isEmpty()
                               ? QStringLiteral("The practice's database server has no saved login")
                               : QStringLiteral("The practice's database server cannot be reached: ") +
                                     quietWhy);
    // Setup always prompts, even when no saved string was tried.
    if (bSetup) prompt = true;

    SqlLogin login;
    if (s.scrambled) {
        // Other sections fall back to "(local)" even when an empty server was stored, and they
        // have no database default, so an unset database forces the dialog.
        login.server = GetSetting(MSMS::SettingsApp, s.section, QStringLiteral("SName"),
                                  QStringLiteral("(local)"));
        login.database = GetSetting(MSMS::SettingsApp, s.section, QStringLiteral("DName"),
                                    QStringLiteral("Thrane"));
    } else {
        login.server = GetSetting(MSMS::SettingsApp, s.section, QStringLiteral("SName"), QString());
        if (login.server.isEmpty()) login.server = QStringLiteral("(local)");
        login.database =
            GetSetting(MSMS::SettingsApp, s.section, QStringLiteral("DName"), QString());
    }
    if (login.database.isEmpty()) prompt = true;
    // The dialog offers the user of the last string that worked; never its password.
    const SqlLogin last = LoginOfConnectionString(savedConnectionString(s));
    if (!last.windowsAuthentication) {
        login.windowsAuthentication = false;
        login.user = last.user;
    }

    QString text;
    // Each pass builds a new string from `login`, which the dialog may just have changed.
    for (;;) {
        if (prompt && !askLogin(login)) return false;  // cancelled: nothing stored
        text = SqlServerConnectionString(login);
        try {
            openWith(conn, text);
            break;
        } catch (const RuntimeError& e) {
            const bool loginProblem = e.number() == platform::err::Unspecified ||
                                      e.number() == platform::err::AuthenticationFailed;
            // A login-type failure without a dialog so far gets exactly one more try through the
            // dialog, since prompt then stays true.
            if (loginProblem && !prompt) {
                prompt = true;  // once more, through the dialog
                continue;
            }
            // A cancelled open ends quietly, without the error box.
            if (e.number() == platform::err::Cancelled) return false;
            const int answer = platform::ui::MsgBox(QStringLiteral("Error \r\n") + e.description(),
                                                    platform::ui::AbortRetryIgnore);
            // Retry reopens the dialog, Ignore leaves the loop with the connection as it is and
            // still returns true, and Abort returns false.
            if (answer == platform::ui::Retry) {
                prompt = true;
                continue;
            }
            if (answer == platform::ui::Ignore) break;
            return false;
        }
    }
    // Server and database are saved only after a dialog pass whose open succeeded.
    const bool throughDialog = conn.isOpen() && prompt;
    if (throughDialog) {
        SaveSetting(MSMS::SettingsApp, s.section, QStringLiteral("SName"), login.server);
        SaveSetting(MSMS::SettingsApp, s.section, QStringLiteral("DName"), login.database);
    }
    // The practice product keeps a string only when the user settled it in the dialog.
    saveConnectionString(s, s.scrambled && !throughDialog ? QString() : text);
    return true;
}

}  // namespace

// Reads "host\instance,port" and splits at the last comma: " clinic\SQLX , 1500 " gives
// Server=clinic\SQLX and Port=1500, "." gives Server=localhost with Port=1433, and "clinic\SQLX"
// gives no Port.
QString SqlServerConnectionString(const SqlLogin& login) {
    QString host = login.server.trimmed();
    QString port = QStringLiteral("1433");
    const qsizetype comma = host.lastIndexOf(QLatin1Char(','));
    if (comma >= 0) {
        port = host.mid(comma + 1).trimmed();
        host = host.left(comma).trimmed();
    }
    QString instance;
    const qsizetype slash = host.indexOf(QLatin1Char('\\'));
    if (slash >= 0) {
        instance = host.mid(slash);
        host = host.left(slash);
        if (comma < 0) port.clear();  // the server's browser service names the instance's port
    }
    // The instance stays after the mapping, so "(local)\SQLX" becomes "localhost\SQLX".
    if (isThisMachine(host)) host = QStringLiteral("localhost");
    QList<ConnectionAttribute> a{{QStringLiteral("DRIVER"), QStringLiteral("FreeTDS")},
                                 {QStringLiteral("Server"), host + instance}};
    if (!port.isEmpty()) a.append({QStringLiteral("Port"), port});
    a.append({QStringLiteral("Database"), login.database.trimmed()});
    a.append({QStringLiteral("TDS_Version"), QStringLiteral("7.4")});
    // Windows authentication sends no UID and no PWD.
    if (login.windowsAuthentication) {
        a.append({QStringLiteral("Trusted_Connection"), QStringLiteral("Yes")});
    } else {
        a.append({QStringLiteral("UID"), login.user});
        a.append({QStringLiteral("PWD"), login.password});
    }
    return platform::db::joinConnectionString(a);
}

// The reverse of SqlServerConnectionString, except for the password, which is never read back.
// Port 1433 is left off the server, so Server=clinic;Port=1500 gives "clinic,1500", and a string
// with no UID counts as Windows authentication.
SqlLogin LoginOfConnectionString(const QString& text) {
    using platform::db::attributeValue;
    const QList<ConnectionAttribute> a = platform::db::parseConnectionString(text);
    SqlLogin login;
    if (isWindowsConnectionString(a)) {
        login.server = attributeValue(a, QStringLiteral("Data Source"));
        login.database = attributeValue(a, QStringLiteral("Initial Catalog"));
        return login;
    }
    login.server = attributeValue(a, QStringLiteral("Server"));
    const QString port = attributeValue(a, QStringLiteral("Port"));
    if (!port.isEmpty() && port != QLatin1String("1433")) login.server += QLatin1Char(',') + port;
    login.database = attributeValue(a, QStringLiteral("Database"));
    login.user = attributeValue(a, QStringLiteral("UID"));
    login.windowsAuthentication = login.user.isEmpty();
    return login;
}

// The four public connects differ only in the section they pass.
bool ConnectOpenPractice(platform::db::Connection& conn, bool bSetup) {
    return connectSql(OpenPractice, conn, bSetup);
}
bool ConnectFrontDesk(platform::db::Connection& conn, bool bSetup) {
    return connectSql(FrontDesk, conn, bSetup);
}
bool ConnectMonet(platform::db::Connection& conn, bool bSetup) {
    return connectSql(Monet, conn, bSetup);
}
bool ConnectThraneSql(platform::db::Connection& conn, bool bSetup) {
    return connectSql(Thrane, conn, bSetup);
}

QString HarlDatabasePath() {
    // The default applies only when nothing is stored, so an empty path comes back only from an
    // explicitly saved empty value.
    return GetSetting(MSMS::SettingsApp, QStringLiteral("NetXXXDataPath"),
                      QStringLiteral("Data Folder"),
                      QStringLiteral("C:\\Program Files\\harl\\Database\\HARL.MDB"));
}

bool OpenHarlDatabase(platform::db::Connection& conn, bool) {
    const QString path = HarlDatabasePath();
    if (path.isEmpty()) return false;
    // Nobody is there to read the box the opening shows for a file that is not there.
    if (detail::UnattendedLoad::active() && !platform::paths::fileExists(path))
        throw RuntimeError(platform::err::FileNotFound,
                           QStringLiteral("Could not find the database file %1").arg(path));
    return MPracticeOrlimar::OpenJetDatabase(path, conn) && conn.isOpen();
}

// Passing an empty function restores the dialog or the plain open, as the test fixture does in
// TearDown.
void SetSqlLoginPrompt(SqlLoginPrompt prompt) { loginPrompt() = std::move(prompt); }
void SetSqlOpener(SqlOpener open) { opener() = std::move(open); }

}  // namespace MExternaPrgmLinks
