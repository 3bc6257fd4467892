// The practice product's networked edition: a day of its shared Access database.
#include "client/appointments/MExternaPrgmLinks.h"
#include "client/appointments/loadercommon.h"

namespace MExternaPrgmLinks {

// Returns the trimmed surname and writes the first name into firstName only when the column is not
// Null; otherwise the caller's value is kept. A closed connection, an id of 0 or less, or no
// person row returns an empty text without touching firstName.
QString NetPersonName(platform::db::Connection& conn, qint64 personId, QString& firstName) {
    if (!conn.isOpen() || personId <= 0) return QString();
    platform::db::RowSet rows = conn.query(
        QStringLiteral("Select surname, first_name from person where person_id = ?"), {personId});
    if (rows.eof()) return QString();
    if (!rows.isNull(QStringLiteral("first_name")))
        firstName = rows.text(QStringLiteral("first_name")).trimmed();
    return rows.text(QStringLiteral("surname")).trimmed();
}

QString NetContactMobile(platform::db::Connection& conn, qint64 personId) {
    if (!conn.isOpen() || personId <= 0) return QString();
    // Only the contact row with contactcode 1 is read, and only its first row is used.
    platform::db::RowSet rows = conn.query(
        QStringLiteral(
            "Select contact_mobile from contact where person_id = ? and contactcode = 1"),
        {personId});
    return rows.eof() ? QString() : rows.text(QStringLiteral("contact_mobile"));
}

// First the person is found through Employee, then that person's row is read. The result is "first
// surname", or only the surname when first_name is Null. An unknown employee or a person id of 0
// or less gives an empty text.
QString NetEmployeeName(platform::db::Connection& conn, qint64 employeeId) {
    if (!conn.isOpen()) return QString();
    qint64 personId = 0;
    {
        platform::db::RowSet rows = conn.query(
            QStringLiteral("Select  person_id from Employee where Employee_id = ?"), {employeeId});
        if (!rows.eof()) personId = rows.number(QStringLiteral("person_id"));
    }
    if (personId <= 0) return QString();
    platform::db::RowSet rows =
        conn.query(QStringLiteral("Select * from person where person_id = ?"), {personId});
    if (rows.eof()) return QString();
    QString name;
    if (!rows.isNull(QStringLiteral("first_name")))
        name = rows.text(QStringLiteral("first_name")) + QLatin1Char(' ');
    return name + rows.text(QStringLiteral("surname"));
}

int LoadNetAppointments(const QDate& day, AptDayArray& apts) {
    platform::db::Connection conn;
    if (!OpenHarlDatabase(conn, false) || !conn.isOpen())
        return detail::NotReached(QStringLiteral("The practice's database"));

    platform::db::RowSet rows;
    const auto readDay = [&] {
        // The ordering by employee and then time is what lets consecutive slots of one client be
        // recognised in readRow.
        rows = conn.query(QStringLiteral("Select employee_id, person_id, appointment_time, "
                                         "appointment_id from appointment where appointment_time "
                                         "> ? and appointment_time < ? order by employee_id, "
                                         "appointment_time"),
                          {day.startOfDay(), day.addDays(1).startOfDay()});
    };
    if (!detail::LoadStep(readDay)) return 0;

    AptDayArray filled(AptDayArray::Layout::Standard);
    qint64 rememberedPerson = 0;
    qint64 rememberedEmployee = 0;
    QString employeeName;
    const auto readRow = [&] {
        const qint64 employee = rows.number(QStringLiteral("employee_id"));
        const qint64 person = rows.number(QStringLiteral("person_id"));
        // One client booked into consecutive slots of one employee gives one row.
        if (employee == rememberedEmployee && person == rememberedPerson) return;
        rememberedPerson = person;
        QString firstName;
        const QString surname = NetPersonName(conn, person, firstName);
        const QString mobile = detail::MobileFromField(NetContactMobile(conn, person));
        if (surname.trimmed().isEmpty() || mobile.isEmpty()) return;
        const QTime time = rows.dateTime(QStringLiteral("appointment_time")).time();
        // The employee's name is queried only when the employee differs from that of the last kept
        // row.
        if (employee != rememberedEmployee) employeeName = NetEmployeeName(conn, employee);
        rememberedEmployee = employee;
        const int row = filled.appendRow({detail::TimeText(QTime(time.hour(), time.minute())),
                                           surname, employeeName, mobile, firstName});
        // The key is the appointment_id of the first slot of a run.
        filled.setRowKey(row, rows.text(QStringLiteral("appointment_id")));
    };
    if (!detail::LoadRows(rows, readRow)) return 0;
    return apts.takeRowsFrom(filled);
}

}  // namespace MExternaPrgmLinks
