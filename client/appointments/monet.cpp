// Monet: a day through its stored procedure "SMS_appointment".
#include "client/appointments/MExternaPrgmLinks.h"
#include "client/appointments/loadercommon.h"

namespace MExternaPrgmLinks {

namespace {

MonetProcedure& procedure() {
    static MonetProcedure p;
    return p;
}

platform::db::RowSet callProcedure(platform::db::Connection& conn, const QDate& day) {
    if (procedure()) return procedure()(conn, day);
    // The day goes typed; the server hands the procedure a date, whatever its language.
    return conn.query(QStringLiteral("EXEC SMS_appointment @appointmentdate = ?"), {day});
}

// "10:30:00" loses its seconds, "14:00" stays whole.
QString withoutZeroSeconds(QString t) {
    t = t.trimmed();
    if (t.size() > 5 && t.endsWith(QLatin1String(":00"))) t.chop(3);
    return t;
}

}  // namespace

void SetMonetProcedure(MonetProcedure p) { procedure() = std::move(p); }

int LoadMonetAppointments(const QDate& day, AptDayArray& apts) {
    using detail::LoadStep;
    platform::db::Connection conn;
    if (!ConnectMonet(conn, false) || !conn.isOpen())
        return detail::NotReached(QStringLiteral("The practice's database"));

    AptDayArray filled(AptDayArray::Layout::Standard);
    platform::db::RowSet rows;
    if (!LoadStep([&] { rows = callProcedure(conn, day); })) return 0;
    const auto readRow = [&] {
        const QString name = rows.text(QStringLiteral("PatientName"));
        const QString mobile = detail::MobileFromField(rows.text(QStringLiteral("MobileNumber")));
        if (name.trimmed().isEmpty() || mobile.isEmpty()) return;
        // A time that cannot be read leaves the cell empty rather than stopping each row.
        const QTime time =
            detail::ReadTimeOfDay(withoutZeroSeconds(rows.text(QStringLiteral("Appt_Time"))));
        const QString clinician = rows.text(QStringLiteral("Cliniciian"));
        filled.appendRow({detail::TimeText(time), name, clinician, mobile});
    };
    if (!detail::LoadRows(rows, readRow)) return 0;
    return apts.takeRowsFrom(filled);
}

}  // namespace MExternaPrgmLinks
