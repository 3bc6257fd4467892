// libFuzzer target of the date box's text reader: any bytes, read as UTF-8, must give an answer
// without fault, and short texts must be read as the same rules written as regular expressions
// read them.
#include <QRegularExpression>
#include <cstddef>
#include <cstdint>

#include "mycontrols/datetext.h"

namespace {

// Returns 1 to 12 for the first month whose full lower-case name starts with the given text, so
// "Sep" or "sept" give 9. A text matching no name, such as "septembers", gives 0, and the date
// check later rejects it.
int monthOf(const QString& name) {
    static const char* const names[] = {"january",   "february", "march",    "april",
                                        "may",       "june",     "july",     "august",
                                        "september", "october",  "november", "december"};
    for (int i = 0; i < 12; ++i)
        if (QString::fromLatin1(names[i]).startsWith(name.toLower())) return i + 1;
    return 0;
}

// Fills when only when both the date and the optional time are valid; otherwise it leaves when
// untouched and returns false.
bool reference(const QString& text, QDateTime* when) {
    // Shared time tail: groups 4 to 7 are the hour, the minutes, the optional seconds and AM/PM.
    // Both date patterns have exactly three groups before it, so these numbers hold whichever
    // pattern matched.
    static const QString time =
        QStringLiteral(R"((?:(?:\s+|\s*T)(\d{1,2}):(\d{2})(?::(\d{2}))?\s*([AaPp][Mm])?)?\s*$)");
    static const QRegularExpression dmy(
        QStringLiteral(
            R"(^\s*(\d{1,2})\s*(?:[/.\-]|\s)\s*(\d{1,2}|[A-Za-z]{3,9})\s*(?:[/.\-]|\s)\s*(\d{1,4}))") +
        time);
    static const QRegularExpression iso(QStringLiteral(R"(^\s*(\d{4})-(\d{1,2})-(\d{1,2}))") +
                                        time);
    int day = 0, month = 0, year = 0;
    QRegularExpressionMatch m = iso.match(text);
    if (m.hasMatch()) {
        year = m.captured(1).toInt();
        month = m.captured(2).toInt();
        day = m.captured(3).toInt();
    } else {
        m = dmy.match(text);
        if (!m.hasMatch()) return false;
        day = m.captured(1).toInt();
        const QString mon = m.captured(2);
        month = mon.front().isDigit() ? mon.toInt() : monthOf(mon);
        year = m.captured(3).toInt();
        // A year of one or two digits is moved into a century, so "5" gives 2005 and "45" gives
        // 1945. Three digits such as "045" stay 45 and fail the range check below.
        if (m.captured(3).size() <= 2) year += year < 30 ? 2000 : 1900;
    }
    if (year < 100 || year > 9999) return false;
    const QDate d(year, month, day);
    if (!d.isValid()) return false;
    QTime t(0, 0);
    if (!m.captured(4).isEmpty()) {
        int h = m.captured(4).toInt();
        const QString ampm = m.captured(7).toUpper();
        if (!ampm.isEmpty()) {
            // With AM/PM the hour must be 1 to 12, so 12 AM becomes 0 and 3 PM becomes 15. Without
            // AM/PM, only QTime limits the hour, to 0 to 23.
            if (h < 1 || h > 12) return false;
            if (ampm == QLatin1String("AM") && h == 12) h = 0;
            if (ampm == QLatin1String("PM") && h != 12) h += 12;
        }
        t = QTime(h, m.captured(5).toInt(), m.captured(6).toInt());
        if (!t.isValid()) return false;
    }
    *when = QDateTime(d, t);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QDateTime got;
    const bool ok = tesmoor::DateText::parse(text, &got);
    // Texts over the limit must be refused. Shorter texts must agree with the reference on both
    // the answer and the value.
    if (text.size() > tesmoor::DateText::kLongestText) {
        if (ok) __builtin_trap();
        return 0;
    }
    QDateTime expected;
    if (ok != reference(text, &expected) || (ok && got != expected)) __builtin_trap();
    return 0;
}
