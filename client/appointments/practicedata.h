#pragma once
// The maker's practice product's data, read only: its clients, staff, the diary's staff and
// time templates and the time labels of the diary's rows, from its Access files under one data
// folder or from its SQL Server database, as the setting "KivEnteprise" says. Also the
// one-line reminder template file of the practice-product link.
#include <QDate>
#include <QString>

namespace platform::db {
class Connection;
}

namespace MPracticeOrlimar {

// "KivEnteprise" of "Options", read afresh: SQL Server when its leading number is not 0.
bool DataOnSqlServer();

// The data folder ("Data Folder" of "ThraneDataPath" under "SMSOrlimar") with a trailing
// backslash; when unset, an empty text or "C:\Program Files\Halvic2000\".
QString PracticeDataFolder(bool emptyIfUnset);
// Keeps the folder the user chose where PracticeDataFolder reads it.
void SaveDataFolder(const QString& folder);
// The month's diary file: <folder>DATA\Appointments\<yy-mm>APT.MDB.
QString AppointmentFilePath(const QDate& day);

// Opens the main database (the Access file ThraneData.MDB or the SQL Server database); the
// opener shows its own box. True when `conn` is open afterwards.
bool OpenMainDatabase(platform::db::Connection& conn);

// The trimmed Name of the staff member, or an empty text. Without a connection, one of its own.
QString StaffName(qint64 staffNo);
QString StaffName(platform::db::Connection& mainDb, qint64 staffNo);
// True when the client exists: first name and surname as stored (Null reads as empty), the
// mobile trimmed when it is not Null (else left as it was).
bool PatientByClientNo(qint64 clientNo, QString& firstName, QString& surname, QString& mobile);
bool PatientByClientNo(platform::db::Connection& mainDb, qint64 clientNo, QString& firstName,
                       QString& surname, QString& mobile);

// On the caller's open diary connection.
qint64 StaffForColumn(platform::db::Connection& diary, int column, const QDate& day);
int TimeTemplateForColumn(platform::db::Connection& diary, const QDate& day, int column);
QString TimeForSlot(platform::db::Connection& diary, const QDate& day, int column, int row);

// The template's Times text followed by one blank, or one blank. Without a connection, one of
// its own; failures show a box and give the one blank.
QString DiaryTimes(int templateNo);
QString DiaryTimes(platform::db::Connection& conn, int templateNo);
QString DiaryTimeLine(int templateNo, int line);
// Line `line` of the "times" file of the template, or an empty text.
QString ReferenceTimeLine(int templateNo, int line);

// Line n (from 1) of a text whose lines end in CR LF, CR or LF; the last line counts without a
// final line break; an empty text for a line that is not there.
QString PickLine(const QString& text, int n);

// "Mary Ann" gives "Mary", "Jo Ann" "Jo", "J Ann" stays whole.
QString FirstWord(const QString& text);
// The template text of the file (default "KivMsgTemplate.TXT"), or an empty text.
QString ReadKivTemplate(const QString& path);
void WriteKivTemplate(const QString& path, const QString& text);

}  // namespace MPracticeOrlimar
