/*
 * Reads the practice product's data without changing it, and reads and writes its one-line
 * reminder template file. It finds the data folder from a stored setting, falling back to a fixed
 * default. The main database is opened either as an Access file under that folder or through the
 * SQL Server link, as the Options setting chooses. Staff and patient look-ups run on that main
 * connection. Column staff and time-template look-ups run on a connection the caller opened on a
 * month's appointment file. A template's Times text holds one time label per line, and PickLine
 * chooses the label for a diary row.
 */
#include "client/appointments/practicedata.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>

#include "client/appointments/MExternaPrgmLinks.h"
#include "client/records/MPracticeOrlimar.h"
#include "client/records/basGeneral.h"
#include "client/records/settingsapp.h"
#include "platform/base/paths.h"
#include "platform/base/text.h"
#include "platform/db/connection.h"
#include "platform/settings/settings.h"
#include "platform/ui/messagebox.h"

namespace MPracticeOrlimar {

namespace {

using platform::db::Connection;
using platform::db::RowSet;

// Used whenever no folder was saved, both by PracticeDataFolder(false) and by AppointmentFilePath.
const QString DefaultFolder = QStringLiteral("C:\\Program Files\\Halvic2000");

// Kept under the delivered program's file name, which is the client's settings name too, so
// a renamed or differently started executable still finds it.
const QString DataFolderApp = QStringLiteral("SMSOrlimar");
const QString DataFolderSection = QStringLiteral("ThraneDataPath");
const QString DataFolderKey = QStringLiteral("Data Folder");

// An empty text means the folder was never saved; the callers below treat that as unset.
QString storedDataFolder() {
    return platform::settings::GetSetting(DataFolderApp, DataFolderSection, DataFolderKey,
                                          QString());
}

// Adds a backslash only when it is missing, so "D:\x" and "D:\x\" both give "D:\x\"; the sub-paths
// below are appended without a leading separator.
QString withBackslash(const QString& folder) {
    return folder.endsWith(QLatin1Char('\\')) ? folder : folder + QLatin1Char('\\');
}

// The one query that finds a column's time template: the type-10 entry of the day with the
// greatest column not beyond it.
int templateOn(Connection& diary, const QDate& day, int column) {
    // Rows come ordered by column and the loop keeps the last one, which is the nearest at or
    // before `column`; with templates at columns 1 and 4, column 6 gets column 4's Entry Ref No.
    RowSet rows = diary.query(
        QStringLiteral(
            "SELECT [Column],[Entry Ref No] FROM Appointments WHERE Date = ? and Row = 0 "
            "and [Column] <= ? and [Entry Type] = 10  order by [Column]"),
        {day, column});
    // Stays 0 when the day has no type-10 entry at or before the column.
    int templateNo = 0;
    for (; !rows.eof(); rows.moveNext())
        templateNo = static_cast<int>(rows.number(QStringLiteral("Entry Ref No")));
    return templateNo;
}

// The labels without the blank DiaryTimes puts after them, which would otherwise end the last
// label.
QString timesText(const QString& diaryTimes) {
    // Drops exactly one trailing blank, the one DiaryTimes appends; the lone " " of a missing
    // template becomes empty.
    return diaryTimes.endsWith(QLatin1Char(' ')) ? diaryTimes.chopped(1) : diaryTimes;
}

}  // namespace

bool DataOnSqlServer() {
    // Built once and reused; it takes an optional sign and digits after any leading spaces, so "
    // 2x" gives true, while "-0", "abc" and an empty value give false.
    static const QRegularExpression leading(QStringLiteral("^\\s*([+-]?\\d+)"));
    const QString v =
        platform::settings::GetSetting(MSMS::SettingsApp, QStringLiteral("Options"),
                                       QStringLiteral("KivEnteprise"), QStringLiteral("0"));
    const QRegularExpressionMatch m = leading.match(v);
    return m.hasMatch() && m.captured(1).toLongLong() != 0;
}

void SaveDataFolder(const QString& folder) {
    platform::settings::SaveSetting(DataFolderApp, DataFolderSection, DataFolderKey, folder);
}

// emptyIfUnset lets a caller tell an unset folder from the default one.
QString PracticeDataFolder(bool emptyIfUnset) {
    const QString folder = storedDataFolder();
    if (!folder.isEmpty()) return withBackslash(folder);
    return emptyIfUnset ? QString() : withBackslash(DefaultFolder);
}

QString AppointmentFilePath(const QDate& day) {
    QString folder = storedDataFolder();
    if (folder.isEmpty()) folder = DefaultFolder;
    // The two-digit year and month in the name give each month its own diary file.
    return withBackslash(folder) + QStringLiteral("DATA\\Appointments\\") +
           day.toString(QStringLiteral("yy-MM")) + QStringLiteral("APT.MDB");
}

bool OpenMainDatabase(Connection& conn) {
    // The setting is read on every open, so a change takes effect at the next open. The connect
    // call's result is not used; conn.isOpen() decides.
    if (DataOnSqlServer())
        MExternaPrgmLinks::ConnectThraneSql(conn, false);
    else
        OpenJetDatabase(PracticeDataFolder(false) + QStringLiteral("Data\\ThraneData.MDB"), conn);
    return conn.isOpen();
}

QString StaffName(Connection& mainDb, qint64 staffNo) {
    RowSet rows =
        mainDb.query(QStringLiteral("Select * from Staff where [Staff No] = ?"), {staffNo});
    // No matching row gives an empty text; of all the selected columns, only Name is read.
    return rows.eof() ? QString() : rows.text(QStringLiteral("Name")).trimmed();
}

QString StaffName(qint64 staffNo) {
    Connection conn;
    return OpenMainDatabase(conn) ? StaffName(conn, staffNo) : QString();
}

bool PatientByClientNo(Connection& mainDb, qint64 clientNo, QString& firstName, QString& surname,
                       QString& mobile) {
    RowSet rows =
        mainDb.query(QStringLiteral("Select * from Patients where [Client No] = ?"), {clientNo});
    if (rows.eof()) return false;
    surname = rows.text(QStringLiteral("Surname"));
    firstName = rows.text(QStringLiteral("Firstname"));
    // A Null mobile leaves whatever the caller passed in.
    if (!rows.isNull(QStringLiteral("Phone Mobile")))
        mobile = rows.text(QStringLiteral("Phone Mobile")).trimmed();
    return true;
}

bool PatientByClientNo(qint64 clientNo, QString& firstName, QString& surname, QString& mobile) {
    Connection conn;
    // The && means no look-up is tried when the open fails.
    return OpenMainDatabase(conn) && PatientByClientNo(conn, clientNo, firstName, surname, mobile);
}

qint64 StaffForColumn(Connection& diary, int column, const QDate& day) {
    RowSet rows = diary.query(QStringLiteral("Select [Entry Ref No] as StaffNo from Appointments "
                                             "where [Entry Type] = 4 and Row = 0 and [Column] = ? "
                                             "and [Date] = ?"),
                              {column, day});
    // The column's type-4 row-0 entry carries the staff number in Entry Ref No; no such entry
    // gives 0.
    return rows.eof() ? 0 : rows.number(QStringLiteral("StaffNo"));
}

int TimeTemplateForColumn(Connection& diary, const QDate& day, int column) {
    if (!diary.isOpen()) return 0;
    // Query failures give 0, the same result as a day with no template.
    try {
        return templateOn(diary, day, column);
    } catch (const platform::RuntimeError&) {
        return 0;
    }
}

QString TimeForSlot(Connection& diary, const QDate& day, int column, int row) {
    if (!diary.isOpen()) return QString();
    int templateNo = 0;
    try {
        templateNo = templateOn(diary, day, column);
    } catch (const platform::RuntimeError&) {
        return QString();
    }
    // Template 0 is still looked up in Diary Times; rows are counted from 1, as PickLine counts
    // lines.
    return PickLine(timesText(DiaryTimes(diary, templateNo)), row);
}

QString DiaryTimes(Connection& conn, int templateNo) {
    try {
        RowSet rows = conn.query(QStringLiteral("Select * from [Diary Times] where [iList] = ?"),
                                 {templateNo});
        // A template with no row gives the single blank, which timesText turns into an empty text.
        if (rows.eof()) return QStringLiteral(" ");
        return rows.text(QStringLiteral("Times")) + QLatin1Char(' ');
    } catch (const platform::RuntimeError& e) {
        // Unlike the template look-ups above, a failure here shows a box before giving the blank.
        platform::ui::MsgBox(e.description());
        return QStringLiteral(" ");
    }
}

QString DiaryTimes(int templateNo) {
    Connection conn;
    OpenMainDatabase(conn);
    return DiaryTimes(conn, templateNo);
}

QString DiaryTimeLine(int templateNo, int line) {
    return PickLine(timesText(DiaryTimes(templateNo)), line);
}

QString ReferenceTimeLine(int templateNo, int line) {
    QString path = PracticeDataFolder(false) + QStringLiteral("Data\\referenc\\times");
    // A template number of 0 or less reads the plain "times" file; 3 reads "times3".
    if (templateNo > 0) path += QString::number(templateNo);
    // A missing file gives an empty text before any read is tried.
    if (!platform::paths::fileExists(path)) return QString();
    return PickLine(basGeneral::ReadTextFile(platform::paths::resolve(path)), line);
}

QString PickLine(const QString& text, int n) {
    QString picked;
    int at = 0;
    // The counter rises before each comparison, so n counts from 1; an n of 0 or less, or past the
    // last line, never matches and leaves the result empty.
    platform::text::forEachLine(QStringView(text), [&](QStringView line) {
        if (++at == n) picked = line.toString();
    });
    return picked;
}

QString FirstWord(const QString& text) {
    const QString t = text.trimmed();
    const qsizetype blank = t.indexOf(QLatin1Char(' '));
    // Cuts only when at least two characters come before the first blank, so "  Jo Ann " gives
    // "Jo" but "J Ann" stays whole; text with no blank comes back trimmed.
    return blank >= 2 ? t.left(blank) : t;
}

QString ReadKivTemplate(const QString& path) {
    QString p = path.trimmed();
    // The default is a relative name, which paths::resolve turns into a full path.
    if (p.isEmpty()) p = QStringLiteral("KivMsgTemplate.TXT");
    try {
        // Missing, it throws 53 and there is no template; anything else there is told.
        const QString text = basGeneral::ReadTextFile(platform::paths::resolve(p));
        // An unquoted file gives the text before the first comma or line break: "Hi,there" gives
        // "Hi".
        if (!text.startsWith(QLatin1Char('"'))) {
            const qsizetype end = text.indexOf(QRegularExpression(QStringLiteral("[,\r\n]")));
            return end < 0 ? text : text.left(end);
        }
        // A quoted file gives the text between the opening quote and the next one, commas
        // included; with no closing quote it gives everything after the opening quote.
        const qsizetype close = text.indexOf(QLatin1Char('"'), 1);
        return close < 0 ? text.mid(1) : text.mid(1, close - 1);
    } catch (const platform::RuntimeError& e) {
        // A file refused for what it is (another user's, a link, too large) is not the
        // template: the user hears which file and why.
        if (e.number() == platform::err::PermissionDenied)
            platform::ui::MsgBox(e.description(), platform::ui::OKOnly | platform::ui::Exclamation);
        // Every failure gives an empty text; only a refused file also shows a box.
        return QString();
    }
}

void WriteKivTemplate(const QString& path, const QString& text) {
    QString p = path.trimmed();
    if (p.isEmpty()) p = QStringLiteral("KivMsgTemplate.TXT");
    // Writes the quoted form, so a comma in the text survives ReadKivTemplate.
    basGeneral::WriteTextFile(platform::paths::resolve(p),
                              QLatin1Char('"') + text + QStringLiteral("\"\r\n"));
}

}  // namespace MPracticeOrlimar
