#pragma once
// Text read as a date the way the date box's users write one: day before month, then the
// year, separated by "/", "-", "." or blanks, the month also as an English name, an optional
// time of day; or the ISO order "yyyy-mm-dd". One- and two-digit years fall in 1930-2029.
// Read in one pass; text longer than any date is written is no date.
#include <QDateTime>
#include <QString>

namespace tesmoor {

class DateText {
public:
    static constexpr qsizetype kLongestText = 64;

    // True and the date (with any time of day) when `text` is a date.
    static bool parse(const QString& text, QDateTime* when);
};

}  // namespace tesmoor
