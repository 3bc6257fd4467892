// Open Practice: a day of its diary with each entry's client.
#include "client/appointments/MExternaPrgmLinks.h"
#include "client/appointments/clsOpenPracticeClient.h"
#include "client/appointments/loadercommon.h"

namespace MExternaPrgmLinks {

int LoadOpenPracticeDiary(const QDate& day, AptDayArray& apts) {
    // One connection serves the diary and every client look-up.
    platform::db::Connection conn;
    // Passing false means no setup: a saved connection string is tried quietly first, and the
    // login dialog appears only when that fails outside an unattended load.
    if (!ConnectOpenPractice(conn, false) || !conn.isOpen())
        return detail::NotReached(QStringLiteral("The practice's database"));

    platform::db::RowSet rows;
    const auto readDay = [&] {
        rows = conn.query(QStringLiteral("Select PERSON_CODE, APPOINT_DATE, APPOINT_HOUR, "
                                         "APPOINT_MINUTE, MATTER_NO from SysDiary where "
                                         "APPOINT_DATE = ?"),
                          {day});
    };
    // readDay only fills rows, so a failed step returns 0 before apts is touched.
    if (!detail::LoadStep(readDay)) return 0;

    // Rows collect in a separate table, so apts keeps the earlier day if reading stops partway;
    // takeRowsFrom then replaces it whole, and with no rows it leaves it as it was.
    AptDayArray filled(AptDayArray::Layout::Standard);
    const auto readRow = [&] {
        clsOpenPracticeClient client;
        client.setClientID(QString());
        // Each client is looked up by the entry's matter number on the diary's own connection.
        client.LoadRecordExistingConn(rows.text(QStringLiteral("MATTER_NO")), conn);
        const QString mobile = detail::MobileFromField(client.MobilePhoneNo());
        // Entries lacking a given name or a usable mobile are skipped, so the returned count
        // covers only rows that have both.
        if (client.ChristanNames().trimmed().isEmpty() || mobile.isEmpty()) return;
        const QTime time =
            detail::ReadTimeOfDay(rows.text(QStringLiteral("Appoint_hour")) + QLatin1Char(':') +
                                  rows.text(QStringLiteral("Appoint_minute")));
        const QString person = rows.text(QStringLiteral("PERSON_CODE"));
        filled.appendRow({detail::TimeText(time), client.SimpleName(), person, mobile});
    };
    if (!detail::LoadRows(rows, readRow)) return 0;
    return apts.takeRowsFrom(filled);
}

}  // namespace MExternaPrgmLinks
