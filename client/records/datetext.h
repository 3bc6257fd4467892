#pragma once
// Dates as text the way the computer's regional settings write and read them: the reply time
// in the service's reply text, the reception time handed to the reply export.
#include <QDateTime>
#include <QString>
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
bool ReadDateText(const QString& text, QDateTime& out, DateWriter writer = DateWriter::Own);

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
