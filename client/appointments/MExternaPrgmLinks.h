#pragma once
// Connections to the outside programs' databases, and the loaders that read one day of their
// appointments into an AptDayArray.
//
// The SQL Server links (Open Practice, Front Desk, Monet and the practice product) go through
// unixODBC and FreeTDS. Each remembers how to reconnect in its settings section: the whole
// connection string that last worked (without its password, which is a secret setting), and
// the server and database chosen in the SQL login dialog.
#include <QDate>
#include <QString>
#include <functional>

#include "client/appointments/AptDayArray.h"
#include "platform/db/connection.h"

namespace MExternaPrgmLinks {

// ---- SQL Server connections ------------------------------------------------------------------

// What the SQL login dialog asks for.
struct SqlLogin {
    QString server;
    QString database;
    bool windowsAuthentication = true;
    QString user;
    QString password;
};

// The FreeTDS connection string of a login: server ("(local)" or "." is this machine; "host,port"
// and "host\instance" are understood), port 1433 unless an instance or a port is named,
// database, TDS version 7.4, and either a trusted login or the user and password. Every value
// is braced, so no name can add an attribute.
QString SqlServerConnectionString(const SqlLogin& login);
// The server and database of a connection string: ours, or one the program kept on Windows
// ("Provider=SQLOLEDB...;Data Source=...;Initial Catalog=...").
SqlLogin LoginOfConnectionString(const QString& text);
// The login dialog's seconds: the open of a SQL Server connection gives up after this.
constexpr int SqlConnectTimeoutSeconds = 10;

// Each answers True when it came to its end, normally with `conn` open (Ignore in the error box
// ends it with `conn` closed). `bSetup` asks for the login dialog.
bool ConnectOpenPractice(platform::db::Connection& conn, bool bSetup);
bool ConnectFrontDesk(platform::db::Connection& conn, bool bSetup);
bool ConnectMonet(platform::db::Connection& conn, bool bSetup);
bool ConnectThraneSql(platform::db::Connection& conn, bool bSetup);

// The networked edition's database file (setting "Data Folder" of "NetXXXDataPath").
QString HarlDatabasePath();
// True only when `conn` is open on it afterwards; the file opener shows its own box.
bool OpenHarlDatabase(platform::db::Connection& conn, bool bSetup);

// Seams for tests. The prompt shows the SQL login dialog preset with `login` and answers
// false when the user cancels; the opener opens `conn` with a connection text and throws
// platform::RuntimeError when it cannot. Empty functions restore the dialog and the real open.
using SqlLoginPrompt = std::function<bool(SqlLogin& login)>;
using SqlOpener = std::function<void(platform::db::Connection& conn, const QString& text)>;
void SetSqlLoginPrompt(SqlLoginPrompt prompt);
void SetSqlOpener(SqlOpener opener);

// ---- Appointment loaders ---------------------------------------------------------------------
// Each reads the day into a table of its own and hands it to `apts` only when it kept rows
// (AptDayArray::takeRowsFrom); it returns the number of rows kept, 0 leaving `apts` as it was.
// Failures show "Load apts" and the description in an Abort/Retry/Ignore box; Abort returns 0.

int LoadFrontDeskAppointments(const QDate& day, AptDayArray& apts, bool onlyTicked);
int LoadMonetAppointments(const QDate& day, AptDayArray& apts);
// Shows no "Load apts" box: a failing query or look-up reaches the caller as
// platform::RuntimeError, with `apts` untouched. `onlyTicked` has no effect.
int LoadThraneDiary(const QDate& day, AptDayArray& apts, bool onlyTicked);
int LoadNetAppointments(const QDate& day, AptDayArray& apts);
int LoadOpenPracticeDiary(const QDate& day, AptDayArray& apts);
// Fills the hearing-aid layout from the data source "HearAidSMS". Its box reads "Load apts ",
// the description and, for a data source that cannot be reached, how to set it up. A query
// file that cannot be read reaches the caller as platform::RuntimeError.
int LoadHearAidBookings(const QDate& day, AptDayArray& apts);

// Monet's stored procedure "SMS_appointment" for the day, as a row set with the columns
// PatientName, MobileNumber, Appt_Time and Cliniciian. Tests, which have no SQL Server, put
// a reader of a table of the same columns in its place; an empty function restores the call.
using MonetProcedure =
    std::function<platform::db::RowSet(platform::db::Connection& conn, const QDate& day)>;
void SetMonetProcedure(MonetProcedure procedure);

// The lookups of the networked edition on an open connection.
QString NetPersonName(platform::db::Connection& conn, qint64 personId, QString& firstName);
QString NetContactMobile(platform::db::Connection& conn, qint64 personId);
QString NetEmployeeName(platform::db::Connection& conn, qint64 employeeId);

// The hearing-aid query file "SQLQuery.TXT" of the working folder: its text trimmed when that
// is longer than 5 characters, else an empty text (also when there is none). A file that is not
// the user's own (or a link, a FIFO, too large) throws platform::RuntimeError 70 naming it.
QString ReadSqlQueryFile();
// The query the hearing-aid loader runs: the file's, or the built-in one; "<<StartDate>>" and
// "<<EndDate>>" (any case) become parameters, given in order in `dates`.
QString HearAidQuery(const QString& fileQuery, const QDate& day, QList<QDate>& dates);

}  // namespace MExternaPrgmLinks
