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

// A practice database's phone field as a mobile number: MSMS::ReadAccountPhone's kept form of
// a number the phone-number library calls a mobile in its own country (the account's, or the
// one its country code names); a text the reading refuses whose first number is a mobile (two
// numbers, an extension, an exit code in doubt), or that is written as a number but is none of
// the country's (too short, too long), stays as written, so the gate names it rather than the
// row being dropped; else "".
QString MobileFromField(const QString& field);

// "h:mm AM" with the locale's AM and PM marks; an invalid time gives an empty text.
QString TimeText(const QTime& time);
// A time of day written "9:15", "09:15:00", "14:5", "2:05 PM" or as a date and time; an
// invalid time when the text holds none.
QTime ReadTimeOfDay(const QString& text);

}  // namespace MExternaPrgmLinks::detail
