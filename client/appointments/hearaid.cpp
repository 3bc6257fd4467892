// HearAid: a day of bookings through the ODBC data source "HearAidSMS", with the built-in
// query or the site's own query file.
#include <QFileInfo>

#include "client/appointments/MExternaPrgmLinks.h"
#include "client/appointments/loadercommon.h"
#include "client/messaging/phonenumbers.h"
#include "client/records/basGeneral.h"
#include "platform/base/paths.h"
#include "platform/db/lockerror.h"
#include "platform/ui/messagebox.h"

namespace MExternaPrgmLinks {

namespace {

const QString QueryFileName = QStringLiteral("SQLQuery.TXT");

}  // namespace

QString ReadSqlQueryFile() {
    // Only ever the working folder's file: the name is fixed, never taken from outside input.
    // It is run through the user's own data source, so only a file of the user's own is used.
    QString text;
    try {
        text = basGeneral::ReadTextFile(QueryFileName).trimmed();
    } catch (const platform::RuntimeError& e) {
        if (e.number() == platform::err::FileNotFound) return QString();
        throw;
    }
    return text.size() > 5 ? text : QString();
}

int LoadHearAidBookings(const QDate& day, AptDayArray& apts) {
    using detail::LoadStep;
    QList<QDate> dates;
    QVariantList params;

    const auto dsnHelp = [](const platform::RuntimeError& e) {
        // A database another program holds locked was reached: no set-up help for that.
        return e.number() == platform::err::Unspecified && !platform::db::IsLockError(e)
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

    // A query file refused (another user's, a link, too large) stops the load with its reason.
    QString fileQuery;
    if (!step([&] { fileQuery = ReadSqlQueryFile(); })) return 0;
    const QString query = HearAidQuery(fileQuery, day, dates);
    for (const QDate& d : dates) params << d.startOfDay();

    platform::db::Connection conn;
    if (!step([&] { conn.open(QStringLiteral("DSN=HearAidSMS")); })) return 0;
    if (!conn.isOpen()) return detail::NotReached(QStringLiteral("The DSN HearAidSMS"));
    platform::db::RowSet rows;
    if (!step([&] { rows = conn.query(query, params); })) return 0;

    AptDayArray filled(AptDayArray::Layout::HearingAid);
    QVariant lastKey;
    QString caption;
    // A site's query names the booking's phone PHONE; the built-in one gives both numbers.
    QStringList phoneColumns{QStringLiteral("PHONE_1"), QStringLiteral("PHONE_2")};
    for (const QString& column : rows.columns())
        if (column.compare(QStringLiteral("Phone"), Qt::CaseInsensitive) == 0)
            phoneColumns = QStringList{column};
    const auto readRow = [&] {
        const QString given = rows.text(QStringLiteral("GIVEN_NAME")).trimmed();
        const QString family = rows.text(QStringLiteral("FAMILY_NAME")).trimmed();
        // The first mobile of the patient's numbers; else the first that is no number, to be
        // named when the reminders go.
        QString phone, refused;
        for (const QString& column : phoneColumns) {
            const QString field = rows.text(column);
            if (phone.isEmpty() && MSMS::ReachesAMobile(field))
                phone = detail::MobileFromField(field);
            if (refused.isEmpty() && MSMS::IsRefusedNumber(field)) refused = field.trimmed();
        }
        if (phone.isEmpty()) phone = refused;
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
