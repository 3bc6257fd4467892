#pragma once
// Dates as text the way the computer's regional settings write and read them: the reply time
// in the service's reply text, the reception time handed to the reply export.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTimeZone>

namespace records {

// Reads a date, a date and time, or a time of day (on the date 0) written with digits, day
// first ("05/03/2024 14:07", "5/3/24 2:07 PM"), as ISO ("2024-03-05 14:07:00"), with a month's
// name, or in the locale's own forms. False when the text is no date. A time the clock skips
// that day is the first moment after the skip ("02:30" on the morning the clocks go forward is
// 03:00); one the clock shows twice is its first occurrence.
// `writer`: this program's own dates and the service's are written day first; an outside
// program writes them as the computer's regional settings do, so digits alone ("12/01/2027")
// are read month first where those settings put the month first.
enum class DateWriter { Own, Outside };

// What the dates of one outside file show of the order their writer put day and month in: a
// first number above 12 ("18/12/2026") or a second one above 12 ("12/18/2026"). A date in the
// digits of a script whose desktops all write the day first ("٤/١/٢٠٢٧", from an Arabic
// desktop) is read so by its own script and tells nothing of the file's other dates.
enum class DateOrderSeen { Nothing, DayFirst, MonthFirst, Both };
DateOrderSeen DateOrderOfTexts(const QStringList& texts);

// What the dates of one outside file show of their writer: the order of day and month, and
// whether the writer counts years in the Buddhist era (a Thai desktop's programs do): a year
// from 2400 up, or Thai digits, in any of its dates. Its two-digit years are then read in
// whichever era lies nearer today, as on a Thai desktop, wherever the file is read.
struct DatesSeen {
    DatesSeen(DateOrderSeen seen = DateOrderSeen::Nothing, bool buddhist = false)
        : order(seen), buddhistYears(buddhist) {}
    DateOrderSeen order;
    bool buddhistYears;
};
DatesSeen DatesOfTexts(const QStringList& texts);

// With `file` (DateOrderOfTexts of every date of the file the text is from), an outside date
// written with digits alone is read in the order the file shows; a text whose own digits' script
// tells its order is read in that order. Only where nothing tells are the regional settings'
// order taken. A date that reads as two days where the file holds dates written both ways is no
// date (false): its writer cannot be told.
bool ReadDateText(const QString& text, QDateTime& out, DateWriter writer = DateWriter::Own,
                  DatesSeen file = {});
// Whether the text, read as an outside date in a file of `file`, is one that could be either of
// two days and that the file does not decide.
bool DateOrderInDoubt(const QString& text, DatesSeen file);

// ReadDateText of a text written by the clock of `zone` rather than this computer's (the
// service's): the moment in local time. A time `zone` skips or shows twice is read by its
// rule; this computer's own skipped hours play no part. False for an invalid zone.
bool ReadDateTextIn(const QString& text, const QTimeZone& zone, QDateTime& out);

// A date text as the readers read it: digits of any script as ASCII digits (Arabic and Thai
// desktops write their own), without the direction marks of right-to-left desktops, and the
// desktop's words for before and after noon as "AM" and "PM" after the time.
QString PlainDateText(const QString& text);

// Whether the regional settings write a date's month first, its day next and its year last
// ("M/d/yy").
bool LocaleWritesMonthFirst();

// Whether the text has a date's or a time's look: digits with a date or time separator between
// them ("12/15/2026", "9:30"), an hour with AM or PM ("9 AM", "4pm", "11 p.m."), or a month's
// name as a word.
bool LooksLikeDateText(const QString& text);

// The general date-and-time text of a value: "dd/MM/yyyy HH:mm:ss", and the date alone when
// the time is midnight.
QString GeneralDateText(const QDateTime& value);

// A chosen delivery moment as the delayed-send confirmations show it: two blanks, the short
// weekday name, "dd/MM/yyyy", "at", the hour on the 12-hour clock and the minutes in two digits
// each, the AM or PM designator, two blanks ("  Fri 04/07/2031 at 03:07 PM  "). The weekday
// and the designator are the current locale's.
QString DeliveryConfirmationText(const QDateTime& when);

}  // namespace records
