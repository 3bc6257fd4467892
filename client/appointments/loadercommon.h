#pragma once
// What the appointment loaders share: the "Load apts" error box, the mobile test and the time
// texts of the day table.
#include <QDateTime>
#include <QString>
#include <functional>

#include "platform/base/error.h"

namespace platform::db {
class RowSet;
}

namespace MExternaPrgmLinks::detail {

// The text of the error box; empty gives "Load apts" followed at once by the description.
using LoadErrorText = std::function<QString(const platform::RuntimeError&)>;

// While it lives, loads run unattended (the daily reminders, with nobody to answer a box): a step
// that fails throws its error instead of asking, and a practice database that cannot be reached
// is an error too, never a day without bookings.
class UnattendedLoad {
public:
    UnattendedLoad();
    ~UnattendedLoad();
    UnattendedLoad(const UnattendedLoad&) = delete;
    UnattendedLoad& operator=(const UnattendedLoad&) = delete;
    static bool active();
};

// The practice database `what` could not be opened: thrown in an unattended load; else no rows.
int NotReached(const QString& what);

// Runs one step of a load under the Abort/Retry/Ignore box (Retry repeats the step, Ignore
// goes on). False when the user chose Abort.
bool LoadStep(const std::function<void()>& step, const LoadErrorText& text = {});

// Runs `eachRow` on every row under LoadStep. A move to the next row that fails and is ignored
// ends the walk (it would fail again). False when the user chose Abort.
bool LoadRows(platform::db::RowSet& rows, const std::function<void()>& eachRow,
              const LoadErrorText& text = {});

// At least 10 characters, beginning "04" or "61".
bool IsMobile(const QString& number);
// The number when it passes IsMobile, else an empty text.
QString MobileOrEmpty(const QString& number);
// A practice database's phone field as a mobile number: MSMS::ReadAccountPhone's kept form when
// they pass IsMobile; a text the reading refuses (two numbers, an extension) whose digits would
// pass stays as written, so the gate names it rather than the row being dropped; else "".
QString MobileFromField(const QString& field);

// "h:mm AM" with the locale's AM and PM marks; an invalid time gives an empty text.
QString TimeText(const QTime& time);
// A time of day written "9:15", "09:15:00", "14:5", "2:05 PM" or as a date and time; an
// invalid time when the text holds none.
QTime ReadTimeOfDay(const QString& text);

}  // namespace MExternaPrgmLinks::detail
