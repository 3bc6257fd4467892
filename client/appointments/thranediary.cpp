// The practice product's diary: a day of appointments with each client's first name and
// mobile, the column's clinician and the row's time label.
#include <vector>

#include "client/appointments/MExternaPrgmLinks.h"
#include "client/appointments/loadercommon.h"
#include "client/appointments/practicedata.h"
#include "client/messaging/phonenumbers.h"
#include "client/records/MPracticeOrlimar.h"
#include "platform/base/paths.h"
#include "platform/ui/messagebox.h"

namespace MExternaPrgmLinks {

namespace {

struct DiaryCandidate {
    QString time;
    QString firstName;
    QString clinician;
    QString mobile;
};

}  // namespace

int LoadThraneDiary(const QDate& day, AptDayArray& apts, bool) {
    using namespace MPracticeOrlimar;
    if (!day.isValid() || day < QDate(1899, 12, 31)) return 0;
    const bool sql = DataOnSqlServer();

    // One connection to the diary and one to the main database serve the whole load; on SQL
    // Server both are the same database.
    platform::db::Connection diary;
    platform::db::Connection mainFile;
    if (sql) {
        if (!ConnectThraneSql(diary, false))
            return detail::NotReached(QStringLiteral("The practice's database"));
    } else {
        const QString path = AppointmentFilePath(day);
        if (!platform::paths::fileExists(path)) {
            if (detail::UnattendedLoad::active())
                throw platform::RuntimeError(
                    platform::err::FileNotFound,
                    QStringLiteral("The appointment diary file is not at %1").arg(path));
            platform::ui::MsgBox(QStringLiteral("Unable to find the Appointment Diary file at the "
                                                "indicated location. \r\n") +
                                     path,
                                 platform::ui::OKOnly | platform::ui::Critical);
            return 0;
        }
        OpenJetDatabase(path, diary);
    }
    if (!diary.isOpen()) return detail::NotReached(QStringLiteral("The appointment diary"));
    platform::db::Connection& mainDb = sql ? diary : mainFile;
    if (!sql && !OpenMainDatabase(mainFile))
        return detail::NotReached(QStringLiteral("The practice's main database"));

    // Errors other than a missing row end the load and reach the caller, as they always did;
    // the table is untouched until the whole day has been read.
    std::vector<DiaryCandidate> candidates;
    platform::db::RowSet rows = diary.query(
        QStringLiteral("Select * from Appointments where [Entry Type] = 1 and Date = ?") +
            (sql ? QStringLiteral(" order by [Column], [Row]") : QString()),
        {day});
    for (; !rows.eof(); rows.moveNext()) {
        const int column = static_cast<int>(rows.number(QStringLiteral("Column")));
        const int row = static_cast<int>(rows.number(QStringLiteral("Row")));
        const qint64 clientNo = rows.number(QStringLiteral("Entry Ref No"));
        QString clinician = StaffName(mainDb, StaffForColumn(diary, column, day));
        if (clinician.isEmpty()) clinician = QStringLiteral("(Blank)");
        QString firstName;
        QString surname;
        QString mobile;
        // A mobile in its own country, kept as the practice wrote it.
        if (!PatientByClientNo(mainDb, clientNo, firstName, surname, mobile) ||
            (!MSMS::ReachesAMobile(mobile) && !MSMS::IsRefusedNumber(mobile)))
            continue;
        const QString time =
            sql ? TimeForSlot(diary, day, column, row)
                : ReferenceTimeLine(TimeTemplateForColumn(diary, day, column), row);
        candidates.push_back({time, firstName, clinician, mobile.trimmed()});
    }
    rows.close();
    diary.close();
    mainFile.close();

    AptDayArray filled(AptDayArray::Layout::Standard);
    for (const DiaryCandidate& c : candidates) {
        if (c.firstName.trimmed().isEmpty()) continue;
        filled.appendRow({c.time, c.firstName, c.clinician, c.mobile});
    }
    return apts.takeRowsFrom(filled);
}

}  // namespace MExternaPrgmLinks
