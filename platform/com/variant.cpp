/*
 * Implements Variant's conversions, its loose comparison and its date encoding, plus the
 * NumberText parser. Almost every conversion goes through numeric(), which returns a double for
 * numeric, Boolean, currency and date variants and parses text. The result is then narrowed with
 * range checks, so a conversion fails either as a type mismatch (no number) or as an overflow (out
 * of range). A date is a double counting days from oleEpoch, with the time of day as its fraction.
 * toOleDate and wallOf convert between that and a wall-clock day and time with no zone, and
 * inDateRange bounds the conversions from a number to a date.
 */
#include "platform/com/variant.h"

#include <QLocale>
#include <cmath>
#include <limits>

#include "platform/base/localmoment.h"
#include "platform/com/hresult.h"

namespace platform::com {

namespace {

// Day 0 of the date encoding; positive values count days after it.
const QDate oleEpoch(1899, 12, 30);

// The automation date range: 1 January 100 to 31 December 9999.
constexpr double kFirstDate = -657434.0;
// An exclusive limit: the first value past the end of 31 December 9999.
constexpr double kPastLastDate = 2958466.0;

// isfinite comes first, so NaN and infinities are simply out of range.
bool inDateRange(double d) { return std::isfinite(d) && d >= kFirstDate && d < kPastLastDate; }

template <typename T>
T roundToInteger(double d) {
    if (std::isnan(d)) throw errors::overflow();
    const double r = std::nearbyint(d);  // the default rounding mode: halves to even
    if (r < static_cast<double>(std::numeric_limits<T>::min()) ||
        r > static_cast<double>(std::numeric_limits<T>::max()))
        throw errors::overflow();
    return static_cast<T>(r);
}

}  // namespace

// Days are counted from the date alone, and frac is the time over 86,400,000 ms. 25 December 2010
// at 18:00 gives 40537 + 0.75. 29 December 1899 at 06:00 gives days -1 and frac 0.25, so -1.25.
double Variant::toOleDate(const QDateTime& when) {
    // The wall-clock date and time are what the value means; no zone shifts them.
    const qint64 days = oleEpoch.daysTo(when.date());
    const double frac = when.time().msecsSinceStartOfDay() / 86400000.0;
    // Before the epoch the fraction still counts forward from midnight: -1.25 is 29 Dec 06:00.
    return days >= 0 ? days + frac : days - frac;
}

namespace {

// The wall-clock day and time of day a date value holds.
struct WallClock {
    QDate day;
    QTime time;
};

// Splits a date value into whole days and the absolute fraction, since a negative value still
// counts its time forward from midnight: -1.25 gives day -1 and 0.25 of a day, which is 6:00. The
// fraction is rounded to whole milliseconds.
WallClock wallOf(double d) {
    const double whole = std::trunc(d);
    double frac = std::fabs(d - whole);
    qint64 ms = std::llround(frac * 86400000.0);
    qint64 days = static_cast<qint64>(whole);
    // A fraction within half a millisecond of a whole day rounds to 86400000, which is no valid
    // time. It becomes 0:00, and the day count moves one further from zero.
    if (ms >= 86400000) {  // rounding reached the next day
        ms -= 86400000;
        days += d >= 0 ? 1 : -1;
    }
    return {oleEpoch.addDays(days), QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms))};
}

}  // namespace

// A value out of range or not finite gives a null QDateTime here; toDateTime gets its thrown
// overflow from toDate first.
QDateTime Variant::fromOleDate(double d) {
    if (!inDateRange(d)) return QDateTime();
    const WallClock w = wallOf(d);
    return platform::LocalMoment(w.day, w.time);
}

// Goes through toOleDate, so only the wall-clock date and time are kept.
Variant Variant::date(const QDateTime& when) { return date(toOleDate(when)); }

bool Variant::isNumeric() const {
    switch (type_) {
        case VarType::Int16:
        case VarType::Int32:
        case VarType::Single:
        case VarType::Double:
        case VarType::Bool:
        case VarType::Currency:
        case VarType::Date:
            return true;
        default:
            return false;
    }
}

// Int16, Int32 and Bool hold an int64, with Bool as -1 or 0. Currency holds units and is divided
// by 10000, so 25000 gives 2.5. Single, Double and Date hold a double. Text is trimmed and takes
// True or False in any case as -1 or 0; otherwise it must parse as a number or it is a type
// mismatch.
double Variant::numeric() const {
    switch (type_) {
        case VarType::Empty:
            return 0;
        case VarType::Int16:
        case VarType::Int32:
        case VarType::Bool:
            return static_cast<double>(std::get<std::int64_t>(v_));
        case VarType::Currency:
            return static_cast<double>(std::get<std::int64_t>(v_)) / Currency::scale;
        case VarType::Single:
        case VarType::Double:
        case VarType::Date:
            return std::get<double>(v_);
        case VarType::String: {
            const QString s = std::get<QString>(v_).trimmed();
            if (s.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) return -1;
            if (s.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) return 0;
            double d = 0;
            if (!NumberText::parse(s, &d)) throw errors::typeMismatch();
            return d;
        }
        // Font and Bytes leave the switch and reach the type-mismatch throw below.
        case VarType::Font:
        case VarType::Bytes:
            break;
    }
    throw errors::typeMismatch();
}

std::int16_t Variant::toInt16() const {
    // An Int16 is returned as it is; every other type is rounded and range-checked, so Int32 40000
    // overflows.
    if (type_ == VarType::Int16) return static_cast<std::int16_t>(std::get<std::int64_t>(v_));
    return roundToInteger<std::int16_t>(numeric());
}

std::int32_t Variant::toInt32() const {
    // Int16 and Int32 already fit; wider or fractional values go through roundToInteger.
    if (type_ == VarType::Int16 || type_ == VarType::Int32)
        return static_cast<std::int32_t>(std::get<std::int64_t>(v_));
    return roundToInteger<std::int32_t>(numeric());
}

// Only finite values above float's largest magnitude are refused; infinities and NaN pass through
// as float infinities and NaN.
float Variant::toSingle() const {
    const double d = numeric();
    if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max())
        throw errors::overflow();
    return static_cast<float>(d);
}

double Variant::toDouble() const { return numeric(); }

// Any nonzero value is true, so 0.5 is true; text that is neither a number nor True or False is a
// type mismatch.
bool Variant::toBool() const { return numeric() != 0; }

// Scaling before rounding keeps four decimals: 12.34567 becomes 123456.7 and then 123457 units.
// The limit is 2^63, so a scaled value that would not fit int64 throws overflow before the cast.
Currency Variant::toCurrency() const {
    if (type_ == VarType::Currency) return Currency{std::get<std::int64_t>(v_)};
    const double scaled = numeric() * Currency::scale;
    if (std::isnan(scaled) || std::fabs(scaled) >= 9.2233720368547758e18) throw errors::overflow();
    return Currency{static_cast<std::int64_t>(std::nearbyint(scaled))};
}

// Text is tried against each pattern in order, and the first valid parse is converted; no match is
// a type mismatch. Any other type goes through numeric() and must fall in the date range, so 1e19
// is an overflow rather than some made-up day.
double Variant::toDate() const {
    if (type_ == VarType::String) {
        const QString s = std::get<QString>(v_).trimmed();
        for (const QString& f :
             {QStringLiteral("dd/MM/yyyy HH:mm:ss"), QStringLiteral("dd/MM/yyyy HH:mm"),
              QStringLiteral("d/M/yyyy"), QStringLiteral("yyyy-MM-dd HH:mm:ss"),
              QStringLiteral("yyyy-MM-dd")}) {
            // A date value is a wall clock: a day whose midnight the clock skips is still
            // that day at 0:00.
            const QDateTime t = platform::ReadWallClock(s, f);
            if (t.isValid()) return toOleDate(t);
        }
        throw errors::typeMismatch();
    }
    const double d = numeric();
    if (!inDateRange(d)) throw errors::overflow();
    return d;
}

QString Variant::toString() const {
    switch (type_) {
        case VarType::Empty:
            return {};
        case VarType::String:
            return std::get<QString>(v_);
        case VarType::Bool:
            return std::get<std::int64_t>(v_) ? QStringLiteral("True") : QStringLiteral("False");
        case VarType::Int16:
        case VarType::Int32:
            return QString::number(std::get<std::int64_t>(v_));
        case VarType::Currency:
        case VarType::Single:
        case VarType::Double:
            // Single uses 7 significant digits, while Double and Currency use 15, so Currency{125}
            // prints 0.0125.
            return QString::number(numeric(), 'g', type_ == VarType::Single ? 7 : 15);
        case VarType::Date: {
            // The value's own wall clock: a day whose midnight the clock skips still shows
            // as that day alone.
            const WallClock w = wallOf(toDate());
            const QString day = w.day.toString(QStringLiteral("dd/MM/yyyy"));
            return w.time == QTime(0, 0) ? day : day + w.time.toString(QStringLiteral(" HH:mm:ss"));
        }
        case VarType::Font:
            return std::get<FontDesc>(v_).name;
        case VarType::Bytes:
            break;
    }
    throw errors::typeMismatch();
}

FontDesc Variant::toFont() const {
    if (type_ != VarType::Font) throw errors::typeMismatch();
    return std::get<FontDesc>(v_);
}

QByteArray Variant::toBytes() const {
    // Empty reads as an empty byte array, and any other non-byte type is a type mismatch.
    if (type_ == VarType::Empty) return {};
    if (type_ != VarType::Bytes) throw errors::typeMismatch();
    return std::get<QByteArray>(v_);
}

// Exact equality is tried first. With text on either side, Empty matches only empty text, and two
// texts that were not equal stay unequal, so case matters. Text against a number compares as
// numbers only when the other side is numeric and the text parses, with no True or False words.
// Otherwise both sides must be numeric or Empty and compare as doubles, Empty being 0. Fonts and
// bytes match only through ==.
bool Variant::sameValueAs(const Variant& o) const {
    if (*this == o) return true;
    const bool textLike = type_ == VarType::String || o.type_ == VarType::String;
    if (textLike) {
        if (type_ == VarType::Empty || o.type_ == VarType::Empty)
            return toString().isEmpty() && o.toString().isEmpty();
        if (type_ == VarType::String && o.type_ == VarType::String) return false;
        // A number against a text: compare as numbers when the text is one.
        double a = 0;
        double b = 0;
        const QString& s =
            type_ == VarType::String ? std::get<QString>(v_) : std::get<QString>(o.v_);
        const Variant& n = type_ == VarType::String ? o : *this;
        if (!n.isNumeric() || !NumberText::parse(s, &a)) return false;
        b = n.numeric();
        return a == b;
    }
    const bool aNum = isNumeric() || isEmpty();
    const bool bNum = o.isNumeric() || o.isEmpty();
    if (aNum && bNum) {
        // A single-precision value compares as the single it is (8.25f against 8.25).
        return numeric() == o.numeric();
    }
    return false;
}

// Builds a C-form copy in plain from the trimmed text. That copy takes an optional sign, ASCII
// digits and the locale's decimal point once, written as '.'. Group separators are skipped, but
// only after a digit and before the point. An optional exponent must have digits. No digits, text
// left over, or a result that is not finite all fail. With '.' and ',', "1,000" becomes "1000",
// while "1.2.3" stops at the second point and fails because text is left.
bool NumberText::parse(const QString& text, double* value) {
    const QLocale locale;
    const QString point = locale.decimalPoint();
    const QString group = locale.groupSeparator();
    const QString s = text.trimmed();
    QString plain;  // the number in C form
    int i = 0;
    const int n = static_cast<int>(s.size());
    if (i < n && (s[i] == u'+' || s[i] == u'-')) plain += s[i++];
    bool digits = false;
    bool seenPoint = false;
    while (i < n) {
        const QChar c = s[i];
        // Only ASCII digits go into plain, so it holds nothing but characters of the C form.
        if (c.isDigit() && c.unicode() < 128) {
            plain += c;
            digits = true;
            ++i;
        } else if (!seenPoint && s.mid(i, point.size()) == point) {
            plain += u'.';
            seenPoint = true;
            i += static_cast<int>(point.size());
        } else if (!seenPoint && digits && !group.isEmpty() && s.mid(i, group.size()) == group) {
            i += static_cast<int>(group.size());
        } else {
            break;
        }
    }
    if (!digits) return false;
    if (i < n && (s[i] == u'e' || s[i] == u'E')) {
        plain += u'e';
        ++i;
        if (i < n && (s[i] == u'+' || s[i] == u'-')) plain += s[i++];
        bool expDigits = false;
        while (i < n && s[i].isDigit() && s[i].unicode() < 128) {
            plain += s[i++];
            expDigits = true;
        }
        if (!expDigits) return false;
    }
    if (i != n) return false;
    bool ok = false;
    const double d = plain.toDouble(&ok);
    if (!ok || !std::isfinite(d)) return false;
    // value is written only on success and may be null when only the text is being tested.
    if (value) *value = d;
    return true;
}

}  // namespace platform::com
