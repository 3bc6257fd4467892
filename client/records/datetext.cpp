#include "client/records/datetext.h"

#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <utility>

#include "platform/base/localmoment.h"
#include "platform/db/connection.h"

namespace records {

namespace {

// Two-digit years read as 1930-2029, as the regional settings did.
int fullYear(const QString& digits) {
    const int y = digits.toInt();
    if (digits.size() > 2) return y;
    return y < 30 ? 2000 + y : 1900 + y;
}

// A year as an outside program wrote it. Programs on a Thai desktop write the Buddhist era's
// year, 543 ahead of the Gregorian: four digits past 2400 are no year anyone sends a message in,
// so they are that era's wherever they come from; two digits are the year of whichever era lies
// nearer today where the writer counts in that era (`buddhist`: its file or its digits say so)
// or the file is read on a Thai desktop.
int outsideYear(const QString& digits, bool buddhist) {
    const int year = fullYear(digits);
    if (digits.size() > 2) return year >= 2400 ? year - 543 : year;
    if (!buddhist && QLocale().language() != QLocale::Thai) return year;
    const int inEra = 2500 + digits.toInt() - 543;
    const int now = QDate::currentDate().year();
    return std::abs(inEra - now) < std::abs(year - now) ? inEra : year;
}

// The languages whose spreadsheets write month and day names in the dates they save, and the
// computer's own.
QList<QLocale> nameLocales() {
    QList<QLocale> out;
    for (const QLocale::Language l : {QLocale::English, QLocale::French, QLocale::German,
                                      QLocale::Spanish, QLocale::Italian, QLocale::Dutch})
        out << QLocale(l);
    out << QLocale::system();
    return out;
}

// A name as it is looked up: lower case, without the period of an abbreviation.
QString nameKey(QString name) {
    name = name.toLower();
    while (name.endsWith(u'.')) name.chop(1);
    return name;
}

struct Names {
    QHash<QString, int> months;    // every form of each month's name, to its number
    QHash<QString, int> weekdays;  // every form of each weekday's name, to its number
};

const Names& names() {
    static const Names table = [] {
        Names n;
        for (const QLocale& l : nameLocales()) {
            for (int m = 1; m <= 12; ++m)
                for (const auto form : {QLocale::LongFormat, QLocale::ShortFormat})
                    for (const QString& name :
                         {l.monthName(m, form), l.standaloneMonthName(m, form)})
                        if (const QString key = nameKey(name); !key.isEmpty())
                            n.months.insert(key, m);
            for (int d = 1; d <= 7; ++d)
                for (const auto form : {QLocale::LongFormat, QLocale::ShortFormat})
                    for (const QString& name : {l.dayName(d, form), l.standaloneDayName(d, form)})
                        if (const QString key = nameKey(name); !key.isEmpty())
                            n.weekdays.insert(key, d);
        }
        // Abbreviations spreadsheets write that the tables above lack.
        for (const auto& [name, m] : std::initializer_list<std::pair<const char*, int>>{
                 {"sept", 9}, {"mrt", 3}, {"mär", 3}, {"mae", 3}, {"dic", 12}, {"gen", 1}})
            n.months.insert(QString::fromUtf8(name), m);
        return n;
    }();
    return table;
}

// The moment a wall clock's date and time show, in local time: this computer's clock, or
// another zone's.
using WallClock = std::function<QDateTime(const QDate&, const QTime&)>;

// The moment of an ISO 8601 text's offset ("Z", "+11:00", "-0500") in local time; without one,
// the wall clock's.
bool withOffset(const QDate& date, const QTime& time, const QString& offset, const WallClock& clock,
                QDateTime& out) {
    if (offset.isEmpty()) {
        out = clock(date, time);
        return out.isValid();
    }
    int seconds = 0;
    if (offset != u"Z" && offset != u"z") {
        const QString digits = QString(offset).remove(u':');
        const int hours = digits.mid(1, 2).toInt();
        const int minutes = digits.size() > 3 ? digits.mid(3, 2).toInt() : 0;
        if (hours > 14 || minutes > 59) return false;
        seconds = (hours * 3600 + minutes * 60) * (offset.startsWith(u'-') ? -1 : 1);
    }
    const QDateTime there(date, time, Qt::OffsetFromUTC, seconds);
    if (!there.isValid()) return false;
    out = there.toLocalTime();
    return true;
}

QTime timeOf(const QString& h, const QString& m, const QString& sec, const QString& fraction) {
    const int ms = fraction.isEmpty() ? 0 : (fraction + QStringLiteral("00")).left(3).toInt();
    return QTime(h.toInt(), m.isEmpty() ? 0 : m.toInt(), sec.isEmpty() ? 0 : sec.toInt(), ms);
}

// ISO 8601, extended ("2026-12-15T09:30:00.0000000+11:00", a blank in place of the T) or basic
// ("20261215T093000Z"), with fractional seconds of any length and an offset or Z.
bool readIso(const QString& s, const WallClock& clock, QDateTime& out) {
    static const QRegularExpression extended(
        QStringLiteral(
            R"(^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d{1,9}))?)?)?)"
            R"(\s*(Z|[+-]\d{2}(?::?\d{2})?)?$)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression basic(
        QStringLiteral(R"(^(\d{4})(\d{2})(\d{2})(?:T(\d{2})(\d{2})(?:(\d{2})(?:[.,](\d{1,9}))?)?)?)"
                       R"((Z|[+-]\d{2}(?:\d{2})?)?$)"),
        QRegularExpression::CaseInsensitiveOption);
    QRegularExpressionMatch m = extended.match(s);
    if (!m.hasMatch()) m = basic.match(s);
    if (!m.hasMatch()) return false;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time = m.captured(4).isEmpty()
                           ? QTime(0, 0)
                           : timeOf(m.captured(4), m.captured(5), m.captured(6), m.captured(7));
    if (!date.isValid() || !time.isValid()) return false;
    // An offset with a date alone tells nothing: the date is the writer's.
    return withOffset(date, time, m.captured(4).isEmpty() ? QString() : m.captured(8), clock, out);
}

// A time of day at the text's end: "9:30", "21:30:00.000", "9:30 AM", "9:30am", "9:30 a.m.",
// "9 pm". The time's text is taken off `s`; false when none is there or it is no time.
bool takeTime(QString& s, QTime& time) {
    static const QRegularExpression form(
        QStringLiteral(R"((?:^|[\s,T]+)(\d{1,2})(?::(\d{2})(?::(\d{2})(?:[.,](\d{1,9}))?)?)?)"
                       R"(\s*(?:([ap])\.?\s*m\.?)?$)"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = form.match(s);
    // A number alone is no time: only one with minutes or AM/PM is.
    if (!m.hasMatch() || (m.captured(2).isEmpty() && m.captured(5).isEmpty())) return false;
    int hour = m.captured(1).toInt();
    if (!m.captured(5).isEmpty()) {
        if (hour < 1 || hour > 12) return false;
        hour = hour % 12 + (m.captured(5).toLower() == u"p" ? 12 : 0);
    }
    time = timeOf(QString::number(hour), m.captured(2), m.captured(3), m.captured(4));
    if (!time.isValid()) return false;
    s.truncate(m.capturedStart(0));
    return true;
}

// A date without a weekday's name (see readDate).
// How a writer writes a date's digits: which comes first of day and month, and its years.
struct DateOrder {
    bool monthFirst = false;
    bool outside = false;   // an outside program's years (outsideYear)
    bool buddhist = false;  // its writer counts years in the Buddhist era
    // The writer's order is not known: a date that reads as two days is no date.
    bool refuseTwoWays = false;
    int year(const QString& digits) const {
        return outside ? outsideYear(digits, buddhist) : fullYear(digits);
    }
};

bool readDateOnly(const QString& s, QDate& date, const DateOrder& order) {
    static const QRegularExpression dayFirst(
        QStringLiteral(R"(^(\d{1,2})([/.-])(\d{1,2})\2(\d{4}|\d{2})$)"));
    static const QRegularExpression yearFirst(
        QStringLiteral(R"(^(\d{4})([/.-])(\d{1,2})\2(\d{1,2})$)"));
    static const QRegularExpression dayName(
        QStringLiteral(
            R"(^(\d{1,2})\.?(?:\s*[/.-]\s*|\s+)([^\W\d_]+)\.?(?:\s*[/.-]\s*|\s+)(\d{4}|\d{2})$)"),
        QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression nameDay(
        QStringLiteral(R"(^([^\W\d_]+)\.?\s+(\d{1,2}),?\s+(\d{4})$)"),
        QRegularExpression::UseUnicodePropertiesOption);
    if (const auto m = dayFirst.match(s); m.hasMatch()) {
        const int first = m.captured(1).toInt(), second = m.captured(3).toInt();
        const int year = order.year(m.captured(4));
        if (order.refuseTwoWays) {
            const QDate dayMonth(year, second, first), monthDay(year, first, second);
            if (dayMonth.isValid() && monthDay.isValid() && dayMonth != monthDay) return false;
            date = dayMonth.isValid() ? dayMonth : monthDay;
            return date.isValid();
        }
        date = order.monthFirst ? QDate(year, first, second) : QDate(year, second, first);
    } else if (const auto m = yearFirst.match(s); m.hasMatch()) {
        date = QDate(order.year(m.captured(1)), m.captured(3).toInt(), m.captured(4).toInt());
    } else if (const auto m = dayName.match(s); m.hasMatch()) {
        const int month = names().months.value(nameKey(m.captured(2)));
        if (month == 0) return false;
        date = QDate(order.year(m.captured(3)), month, m.captured(1).toInt());
    } else if (const auto m = nameDay.match(s); m.hasMatch()) {
        const int month = names().months.value(nameKey(m.captured(1)));
        if (month == 0) return false;
        date = QDate(order.year(m.captured(3)), month, m.captured(2).toInt());
    } else {
        return false;
    }
    return date.isValid();
}

// A date written day first with digits ("15/12/2026", "15-12-26", "15.12.2026"), year first
// ("2026/12/15"), or with a month's name in any of the languages ("15-déc.-26", "15. Dez 2026",
// "mardi 15 décembre 2026", "Dienstag, 15. Dezember 2026", "Dec 15, 2026").
bool readDate(QString s, QDate& date, const DateOrder& order) {
    s = s.trimmed();
    if (readDateOnly(s, date, order)) return true;
    // A weekday's name first must be the date's.
    static const QRegularExpression firstWord(QStringLiteral(R"(^([^\W\d_]+)\.?,?\s+)"),
                                              QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch w = firstWord.match(s);
    if (!w.hasMatch()) return false;
    const int weekday = names().weekdays.value(nameKey(w.captured(1)));
    return weekday > 0 && readDateOnly(s.mid(w.capturedLength(0)), date, order) &&
           date.dayOfWeek() == weekday;
}

}  // namespace

QString PlainDateText(const QString& text) {
    QString s;
    s.reserve(text.size());
    for (const QChar c : text) {
        if (c == QChar(0x200E) || c == QChar(0x200F) || c == QChar(0x061C)) continue;
        const int digit = c.digitValue();
        s.append(c.isDigit() && digit >= 0 && digit <= 9 ? QChar(u'0' + digit) : c);
    }
    // The desktop's words for the halves of the day, before or after the time or on its own.
    const QLocale here;
    QString half;
    QStringList words = s.simplified().split(u' ', Qt::SkipEmptyParts);
    for (QString& w : words) {
        for (const auto& [word, english] : {std::pair{here.amText(), QStringLiteral("AM")},
                                            std::pair{here.pmText(), QStringLiteral("PM")}}) {
            if (word.isEmpty() || word.compare(english, Qt::CaseInsensitive) == 0) continue;
            const qsizetype n = word.size();
            if (w.compare(word, Qt::CaseInsensitive) == 0) {
                half = english;
                w.clear();
            } else if (w.size() > n && w.startsWith(word, Qt::CaseInsensitive) && w[n].isDigit()) {
                half = english;
                w.remove(0, n);
            } else if (w.size() > n && w.endsWith(word, Qt::CaseInsensitive) &&
                       w[w.size() - n - 1].isDigit()) {
                half = english;
                w.chop(n);
            }
        }
    }
    words.removeAll(QString());
    if (!half.isEmpty()) words << half;
    return words.join(u' ');
}

namespace {

// How the desktops whose own digits are those of the script of `zero` write a date's digits
// with the year last: day first when each of them does.
DateOrderSeen orderOfScript(QChar zero) {
    static const QHash<QChar, DateOrderSeen> orders = [] {
        QHash<QChar, DateOrderSeen> out;
        for (const QLocale& l : QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript,
                                                         QLocale::AnyTerritory)) {
            const QString z = l.zeroDigit();
            if (z.size() != 1 || z == u"0") continue;
            const QString f = l.dateFormat(QLocale::ShortFormat);
            const qsizetype day = f.indexOf(u'd'), month = f.indexOf(u'M'), year = f.indexOf(u'y');
            if (day < 0 || month < 0 || (year >= 0 && year < day && year < month)) continue;
            const DateOrderSeen o = day < month ? DateOrderSeen::DayFirst : DateOrderSeen::MonthFirst;
            const auto known = out.constFind(z.at(0));
            out.insert(z.at(0), known == out.constEnd() || *known == o ? o : DateOrderSeen::Both);
        }
        return out;
    }();
    return orders.value(zero, DateOrderSeen::Nothing);
}

// What the text's own digits' script tells of its order (Nothing for ASCII and full-width
// digits, which desktops of either order type).
DateOrderSeen scriptOrder(const QString& text) {
    for (const QChar c : text) {
        const int digit = c.digitValue();
        if (!c.isDigit() || digit < 0 || digit > 9 || c.unicode() < 0x80) continue;
        const DateOrderSeen o = orderOfScript(QChar(c.unicode() - digit));
        return o == DateOrderSeen::Both ? DateOrderSeen::Nothing : o;
    }
    return DateOrderSeen::Nothing;
}

DateOrderSeen joined(DateOrderSeen a, DateOrderSeen b) {
    if (a == DateOrderSeen::Nothing || a == b) return b;
    if (b == DateOrderSeen::Nothing) return a;
    return DateOrderSeen::Both;
}

// What a date text in digits that tell nothing of their order (ASCII, full-width) shows of its
// writer's: a day above 12 in one of the two places. A text whose script tells its own order
// tells nothing of the others' (a file may hold both).
DateOrderSeen orderShownBy(const QString& text) {
    if (scriptOrder(text) != DateOrderSeen::Nothing) return DateOrderSeen::Nothing;
    static const QRegularExpression digits(
        QStringLiteral(R"((?:^|[^\d])(\d{1,2})([/.-])(\d{1,2})\2(?:\d{4}|\d{2})(?!\d))"));
    const QRegularExpressionMatch m = digits.match(PlainDateText(text));
    if (!m.hasMatch()) return DateOrderSeen::Nothing;
    const int first = m.captured(1).toInt(), second = m.captured(3).toInt();
    if (first > 12 && first <= 31 && second >= 1 && second <= 12) return DateOrderSeen::DayFirst;
    if (second > 12 && second <= 31 && first >= 1 && first <= 12) return DateOrderSeen::MonthFirst;
    return DateOrderSeen::Nothing;
}

}  // namespace

DateOrderSeen DateOrderOfTexts(const QStringList& texts) {
    DateOrderSeen seen = DateOrderSeen::Nothing;
    for (const QString& t : texts) seen = joined(seen, orderShownBy(t));
    return seen;
}

namespace {

// Whether a date text's writer counts years in the Buddhist era: Thai digits (a Thai desktop's
// own), or a year from 2400 up.
bool buddhistShownBy(const QString& text) {
    for (const QChar c : text)
        if (c.unicode() >= 0x0E50 && c.unicode() <= 0x0E59) return true;
    static const QRegularExpression year(QStringLiteral(R"((?<!\d)2[4-6]\d\d(?!\d))"));
    return year.match(PlainDateText(text)).hasMatch();
}

}  // namespace

DatesSeen DatesOfTexts(const QStringList& texts) {
    return {DateOrderOfTexts(texts), std::any_of(texts.begin(), texts.end(), buddhistShownBy)};
}

bool LocaleWritesMonthFirst() {
    const QString f = QLocale().dateFormat(QLocale::ShortFormat);
    const qsizetype day = f.indexOf(u'd'), month = f.indexOf(u'M'), year = f.indexOf(u'y');
    return month >= 0 && day > month && year > day;
}

namespace {

// The order an outside date is read in: its own script's, else the file's, else the regional
// settings'.
DateOrder outsideOrder(const QString& text, const DatesSeen& file) {
    DateOrder order;
    order.outside = true;
    order.buddhist = file.buddhistYears || buddhistShownBy(text);
    DateOrderSeen seen = scriptOrder(text);
    if (seen == DateOrderSeen::Nothing) seen = joined(file.order, orderShownBy(text));
    switch (seen) {
        case DateOrderSeen::DayFirst: order.monthFirst = false; break;
        case DateOrderSeen::MonthFirst: order.monthFirst = true; break;
        case DateOrderSeen::Both: order.refuseTwoWays = true; break;
        case DateOrderSeen::Nothing: order.monthFirst = LocaleWritesMonthFirst(); break;
    }
    return order;
}

// ReadDateText on the wall clock `clock`.
bool readDateText(const QString& text, QDateTime& out, DateWriter writer, const WallClock& clock,
                  const DatesSeen& file = {}) {
    const QString s = PlainDateText(text);
    if (s.isEmpty()) return false;
    // A Buddhist year in ISO's order ("2569-12-18 14:30", a Thai desktop's program) is no ISO
    // date: read with the year first below, in the Gregorian year it stands for.
    if (!(writer == DateWriter::Outside && buddhistShownBy(text)) && readIso(s, clock, out))
        return true;
    // Excel and LibreOffice write a date cell in one of their styles, with the day first in a
    // day-month-year locale and the names of their language: "15/12/2026 9:30", "15-Dec-26",
    // "15-déc.-26", "Dienstag, 15. Dezember 2026", "15-Dec-2026 9:30:00 AM".
    QString rest = s;
    QTime time(0, 0);
    const bool timed = takeTime(rest, time);
    rest = rest.trimmed();
    while (rest.endsWith(u',')) rest.chop(1);
    if (timed && rest.isEmpty()) {
        out = clock(platform::db::dateZero().date(), time);
        return true;
    }
    DateOrder order;
    if (writer == DateWriter::Outside) order = outsideOrder(text, file);
    if (QDate date; readDate(rest, date, order)) {
        out = clock(date, time);
        return out.isValid();
    }
    // A date in doubt is not read by the desktop's own forms either: they would take its order.
    if (order.refuseTwoWays) return false;
    // The desktop's own forms, as it writes them.
    const QString written = text.simplified();
    const QLocale sys;
    for (auto format : {QLocale::ShortFormat, QLocale::LongFormat}) {
        const QString f = sys.dateTimeFormat(format);
        // The date and time as a wall clock first: read as this computer's, one in its skipped
        // hour would be no date, or an hour off on another zone's clock.
        if (const QDateTime wall = platform::ReadWallClock(written, f, sys); wall.isValid()) {
            out = clock(wall.date(), wall.time());
            if (out.isValid()) return true;
            continue;
        }
        // The format's own zone field.
        const QDateTime read = sys.toDateTime(written, f);
        if (read.isValid() && read.timeSpec() != Qt::LocalTime) {
            out = read;
            return true;
        }
    }
    return false;
}

}  // namespace

bool ReadDateText(const QString& text, QDateTime& out, DateWriter writer, DatesSeen file) {
    return readDateText(text, out, writer, platform::LocalMoment, file);
}

bool DateOrderInDoubt(const QString& text, DatesSeen file) {
    if (file.order != DateOrderSeen::Both || scriptOrder(text) != DateOrderSeen::Nothing)
        return false;
    QDateTime either;
    return !ReadDateText(text, either, DateWriter::Outside, file) &&
           ReadDateText(text, either, DateWriter::Outside,
                        {DateOrderSeen::DayFirst, file.buddhistYears}) &&
           ReadDateText(text, either, DateWriter::Outside,
                        {DateOrderSeen::MonthFirst, file.buddhistYears});
}

bool ReadDateTextIn(const QString& text, const QTimeZone& zone, QDateTime& out) {
    if (!zone.isValid()) return false;
    return readDateText(text, out, DateWriter::Own, [&zone](const QDate& day, const QTime& time) {
        return platform::ZoneMoment(day, time, zone);
    });
}

bool LooksLikeDateText(const QString& written) {
    const QString text = PlainDateText(written);
    static const QRegularExpression numbers(QStringLiteral(R"(\d\s*[/.:-]\s*\d)"));
    if (numbers.match(text).hasMatch()) return true;
    // An hour on the 12-hour clock is a time however it is written: "9 AM", "9am", "11 p.m.".
    static const QRegularExpression hour(QStringLiteral(R"((?<![\d.:])\d{1,2}\s*[ap]\.?\s*m\b)"),
                                         QRegularExpression::CaseInsensitiveOption);
    if (hour.match(text).hasMatch()) return true;
    // ISO 8601's basic form: "20261215", "20261215T0930".
    static const QRegularExpression basic(QStringLiteral(R"(^\s*\d{8}(T\d+.*)?\s*$)"),
                                          QRegularExpression::CaseInsensitiveOption);
    if (basic.match(text).hasMatch()) return true;
    // A month's name as a word of its own in any of the languages, an abbreviation's period
    // included ("déc.", "Dez.").
    static const QRegularExpression word(QStringLiteral(R"((?<![\w])[^\W\d_]+(?![\w]))"),
                                         QRegularExpression::UseUnicodePropertiesOption);
    for (auto it = word.globalMatch(text); it.hasNext();)
        if (names().months.contains(nameKey(it.next().captured(0)))) return true;
    return false;
}

QString GeneralDateText(const QDateTime& value) {
    if (value.time() == QTime(0, 0)) return value.toString(QStringLiteral("dd/MM/yyyy"));
    return value.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
}

QString DeliveryConfirmationText(const QDateTime& when) {
    const QLocale locale;
    const QTime t = when.time();
    return QStringLiteral("  %1 %2 at %3:%4 %5  ")
        .arg(locale.toString(when.date(), QStringLiteral("ddd")),
             when.toString(QStringLiteral("dd/MM/yyyy")))
        .arg((t.hour() + 11) % 12 + 1, 2, 10, QLatin1Char('0'))
        .arg(t.minute(), 2, 10, QLatin1Char('0'))
        .arg(t.hour() < 12 ? locale.amText() : locale.pmText());
}

}  // namespace records
