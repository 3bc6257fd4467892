// Front Desk: a day of the "Appoint" table with each client, practitioner and mobile.
#include <vector>

#include "client/appointments/MExternaPrgmLinks.h"
#include "client/appointments/loadercommon.h"
#include "platform/base/events.h"

namespace MExternaPrgmLinks {

namespace {

// Each appointment is filled in over several passes: the day read sets the ids and start, the
// client pass sets the name and mobile, the detail pass sets the practitioner, and the last pass
// sets the practitioner's name.
struct FrontDeskWork {
    qint64 appointment = 0;
    qint64 client = 0;
    QDateTime start;
    QString name;
    qint64 practitioner = 0;
    QString practitionerName;
    QString mobile;
};

}  // namespace

// All queries run on one connection, each under LoadStep. An Abort at any pass returns 0 before
// apts is touched. A connection that cannot be opened goes through NotReached instead.
int LoadFrontDeskAppointments(const QDate& day, AptDayArray& apts, bool onlyTicked) {
    using detail::LoadStep;
    using platform::db::RowSet;
    platform::db::Connection conn;
    if (!ConnectFrontDesk(conn, false) || !conn.isOpen())
        return detail::NotReached(QStringLiteral("The practice's database"));

    std::vector<FrontDeskWork> work;
    // The lambda clears work first, so a Retry after a partial read does not append the same
    // appointments twice.
    const auto readDay = [&] {
        work.clear();
        // Both bounds exclusive: an appointment at midnight starting the day is not the day's.
        RowSet rows = conn.query(QStringLiteral("Select * from Appoint where FirstAppointment > ? "
                                                "and FirstAppointment < ?"),
                                 {day.startOfDay(), day.addDays(1).startOfDay()});
        for (; !rows.eof(); rows.moveNext())
            work.push_back({rows.number(QStringLiteral("AppointmentID")),
                            rows.number(QStringLiteral("ClientID")),
                            rows.dateTime(QStringLiteral("FirstAppointment")),
                            {},
                            0,
                            {},
                            {}});
    };
    if (!LoadStep(readDay)) return 0;

    for (FrontDeskWork& w : work) {
        const auto readClient = [&] {
            RowSet rows =
                conn.query(QStringLiteral("Select * from Client where ClientID = ?"), {w.client});
            // With no Client row, the name and mobile stay empty, and the appointment is dropped
            // when the rows are built.
            if (rows.eof()) return;
            QString name = rows.text(QStringLiteral("PreferredName")).trimmed();
            // PreferredName is used when it has text; otherwise Name is used.
            if (name.isEmpty()) name = rows.text(QStringLiteral("Name")).trimmed();
            w.name = name;
            w.mobile = rows.text(QStringLiteral("Mobile")).trimmed();
            // A Null tick is no refusal.
            if (onlyTicked && !rows.isNull(QStringLiteral("SMSReminder")) &&
                !rows.flag(QStringLiteral("SMSReminder")))
                w.mobile.clear();
        };
        if (!LoadStep(readClient)) return 0;
        platform::doEvents();
    }

    for (FrontDeskWork& w : work) {
        // An appointment id of 0 or less skips the detail query, so its practitioner stays 0.
        if (w.appointment <= 0) continue;
        const auto readDetail = [&] {
            RowSet rows = conn.query(
                QStringLiteral("Select * from AppDetail where AppointmentID = ?"), {w.appointment});
            // Only the first AppDetail row is read. A Null PractitionerID leaves the practitioner
            // at 0.
            if (!rows.eof() && !rows.isNull(QStringLiteral("PractitionerID")))
                w.practitioner = rows.number(QStringLiteral("PractitionerID"));
        };
        if (!LoadStep(readDetail)) return 0;
        platform::doEvents();
    }

    // Consecutive records of one practitioner share one look-up.
    qint64 rememberedNumber = 0;
    // rememberedNumber starts at 0, so records with practitioner 0 take the empty name without a
    // query. With practitioners 5, 5, 7, 5 in that order, three look-ups run: 5, 7 and then 5
    // again.
    QString rememberedName;
    for (FrontDeskWork& w : work) {
        if (w.practitioner == rememberedNumber) {
            w.practitionerName = rememberedName;
            continue;
        }
        const auto readPractitioner = [&] {
            RowSet rows = conn.query(QStringLiteral("Select * from Practice where PracID = ?"),
                                     {w.practitioner});
            // A missing row or a Null name leaves the remembered pair unchanged and this record's
            // name empty, so the next record of the same practitioner queries again.
            if (rows.eof() || rows.isNull(QStringLiteral("Name"))) return;
            rememberedNumber = rows.number(QStringLiteral("PracID"));
            rememberedName = rows.text(QStringLiteral("Name")).trimmed();
            w.practitionerName = rememberedName;
        };
        if (!LoadStep(readPractitioner)) return 0;
    }
    // The connection is closed here because every value the table needs is already in work.
    conn.close();

    AptDayArray filled(AptDayArray::Layout::Standard);
    for (const FrontDeskWork& w : work) {
        const QString mobile = detail::MobileFromField(w.mobile);
        // A record without a name, or whose mobile field does not pass MobileFromField, gives no
        // row.
        if (w.name.trimmed().isEmpty() || mobile.isEmpty()) continue;
        const int row =
            filled.appendRow({detail::TimeText(w.start.time()), w.name, w.practitionerName, mobile});
        // The row key is set only from a positive appointment id.
        if (w.appointment > 0) filled.setRowKey(row, QString::number(w.appointment));
    }
    return apts.takeRowsFrom(filled);
}

}  // namespace MExternaPrgmLinks
