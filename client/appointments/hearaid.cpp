// HearAid: a day of bookings through the ODBC data source "HearAidSMS", with the built-in
// query or the site's own query file.
#include <QFileInfo>
#include <QRegularExpression>

#include "client/appointments/MExternaPrgmLinks.h"
#include "client/appointments/loadercommon.h"
#include "client/messaging/phonenumbers.h"
#include "client/records/basGeneral.h"
#include "platform/base/paths.h"
#include "platform/ui/messagebox.h"

namespace MExternaPrgmLinks {

namespace {

const QString QueryFileName = QStringLiteral("SQLQuery.TXT");

// Only the first of the two numbers that starts with 04 is the booking's phone.
const QString BuiltInQuery = QStringLiteral(
    "SELECT  CALENDAR.EVENT_START, CALENDAR.RESOURCE_PK,  CLIENTS.FAMILY_NAME, CLIENTS.GIVEN_NAME, "
    " CASE WHEN CLIENTS.PHONE_1 STARTS WITH '04' THEN CLIENTS.PHONE_1  WHEN CLIENTS.PHONE_2 STARTS "
    "WITH '04' THEN CLIENTS.PHONE_2 END PHONE"
    " From Calendar  JOIN CLIENTS ON CLIENTS.CLIENT_PK = CALENDAR.CLIENT_PK "
    " Where (CALENDAR.EVENT_START > <<StartDate>> and CALENDAR.EVENT_START < <<EndDate>>"
    ") AND ((CLIENTS.PHONE_1 STARTS WITH '04') OR (CLIENTS.PHONE_2 STARTS WITH '04')) order by "
    "CALENDAR.RESOURCE_PK, CALENDAR.EVENT_START");

}  // namespace

QString ReadSqlQueryFile() {
    // Only ever the working folder's file: the name is fixed, never taken from outside input.
    const QString path = platform::paths::resolve(QueryFileName);
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile()) return QString();
    const QString text = basGeneral::ReadTextFile(path).trimmed();
    return text.size() > 5 ? text : QString();
}

QString HearAidQuery(const QString& fileQuery, const QDate& day, QList<QDate>& dates) {
    static const QRegularExpression placeholder(QStringLiteral("<<(StartDate|EndDate)>>"),
                                                QRegularExpression::CaseInsensitiveOption);
    QString q = fileQuery.size() >= 6 ? fileQuery : BuiltInQuery;
    if (fileQuery.size() >= 6) {
        q.replace(QLatin1Char('\r'), QLatin1Char(' '));
        q.replace(QLatin1Char('\n'), QLatin1Char(' '));
        q.replace(QLatin1String("  "), QLatin1String(" "));
        q.replace(QLatin1String("  "), QLatin1String(" "));
    }
    // Each placeholder becomes a parameter, bound as a date in the order they stand.
    dates.clear();
    QString out;
    qsizetype from = 0;
    for (auto it = placeholder.globalMatch(q); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += q.mid(from, m.capturedStart() - from) + QLatin1Char('?');
        const bool start =
            m.captured(1).compare(QLatin1String("StartDate"), Qt::CaseInsensitive) == 0;
        dates.append(start ? day : day.addDays(1));
        from = m.capturedEnd();
    }
    return out + q.mid(from);
}

int LoadHearAidBookings(const QDate& day, AptDayArray& apts) {
    using detail::LoadStep;
    QList<QDate> dates;
    const QString query = HearAidQuery(ReadSqlQueryFile(), day, dates);
    QVariantList params;
    for (const QDate& d : dates) params << d.startOfDay();

    const auto dsnHelp = [](const platform::RuntimeError& e) {
        return e.number() == platform::err::Unspecified
                   ? QStringLiteral(
                         "\r\n\r\nUnable to connect to DSN HearAidSMS.\r\nPlease Check that "
                         "that the DSN  'HarAidSMS' is correctly set up. See also SMS "
                         "Orlimar help under HearAid.")
                   : QString();
    };
    const detail::LoadErrorText text = [&](const platform::RuntimeError& e) {
        return QStringLiteral("Load apts ") + e.description() + dsnHelp(e);
    };
    const auto step = [&](const std::function<void()>& f) { return LoadStep(f, text); };

    platform::db::Connection conn;
    if (!step([&] { conn.open(QStringLiteral("DSN=HearAidSMS")); })) return 0;
    if (!conn.isOpen()) return 0;
    platform::db::RowSet rows;
    if (!step([&] { rows = conn.query(query, params); })) return 0;

    AptDayArray filled(AptDayArray::Layout::HearingAid);
    QVariant lastKey;
    QString caption;
    const auto readRow = [&] {
        const QString given = rows.text(QStringLiteral("GIVEN_NAME")).trimmed();
        const QString family = rows.text(QStringLiteral("FAMILY_NAME")).trimmed();
        const QString phone =
            detail::MobileOrEmpty(MSMS::DigitsOnly(rows.text(QStringLiteral("Phone"))));
        if (given.isEmpty() || phone.isEmpty()) return;
        const QTime time = rows.dateTime(QStringLiteral("EVENT_START")).time();
        const QVariant key = rows.field(QStringLiteral("RESOURCE_PK"));
        // A resource's caption is looked up once for each run of its bookings.
        if (!lastKey.isValid() || key.toString() != lastKey.toString()) {
            caption.clear();
            platform::db::RowSet r = conn.query(
                QStringLiteral("Select * from CALENDAR_RESOURCES where RESOURCE_PK = ?"), {key});
            if (!r.eof()) caption = r.text(QStringLiteral("Caption")).trimmed();
            lastKey = key.isValid() ? key : QVariant(QString());
        }
        filled.appendRow(
            {detail::TimeText(QTime(time.hour(), time.minute())), family, given, caption, phone});
    };
    if (!detail::LoadRows(rows, readRow, text)) return 0;
    return apts.takeRowsFrom(filled);
}

}  // namespace MExternaPrgmLinks
