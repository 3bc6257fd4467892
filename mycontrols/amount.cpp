/*
 * Reads a signed decimal number from the start of a text into exact digits, then rounds those
 * digits as a string to give display text or a currency value. read fills negative_, digits_ (no
 * leading or trailing zeros, empty for zero) and exponent_. formatted and toCurrency each call
 * checkRange first and then rounded: formatted to two decimals rounding half away from zero,
 * toCurrency to four decimals rounding half to even.
 */
#include "mycontrols/amount.h"

#include <QLocale>
#include <algorithm>

#include "platform/com/hresult.h"

namespace tesmoor {

Amount Amount::read(const QString& text, const QLocale& locale) {
    Amount a;
    int i = 0;
    const int n = static_cast<int>(text.size());
    while (i < n && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\n')) ++i;
    if (i < n && (text[i] == u'+' || text[i] == u'-' || text[i] == QChar(0x2212)))
        a.negative_ = text[i++] != u'+';
    const QString localPoint = locale.decimalPoint();
    // The locale's point counts only when it is not "." and appears somewhere after the sign. In
    // de_DE, "1.234,50" reads with "," as the point and "." as the group separator, while "3.456"
    // holds no "," and so reads with "." as the point.
    const bool localForm = localPoint != u"." && text.indexOf(localPoint, i) >= 0;
    const QString point = localForm ? localPoint : QStringLiteral(".");
    // A group separator that is also a point of the other form never groups.
    QString group = locale.groupSeparator();
    // With "." as the point, a "." group separator would swallow the point, so grouping is turned
    // off.
    if (group == u"." && !localForm) group.clear();
    std::string digits;
    long exponent = 0;
    bool pointSeen = false;
    bool any = false;
    while (i < n) {
        const QChar c = text[i];
        // The desktop's own digits ("١٢") are the digits she types.
        const int d = c.digitValue();
        if (d >= 0 && d <= 9) {
            digits += static_cast<char>('0' + d);
            // Each digit after the point lowers the exponent, so "12.50" gives digits "1250" and
            // exponent -2.
            if (pointSeen) --exponent;
            any = true;
            ++i;
        } else if (!pointSeen && QStringView(text).sliced(i).startsWith(point)) {
            pointSeen = true;
            i += static_cast<int>(point.size());
        } else if (!pointSeen && any && !group.isEmpty() &&
                   QStringView(text).sliced(i).startsWith(group) && i + group.size() < n &&
                   text[i + group.size()].digitValue() >= 0) {
            i += static_cast<int>(group.size());
        } else {
            break;
        }
    }
    // With no digit read, the result is a plain zero and any sign is dropped.
    if (!any) return Amount{};
    // An exponent letter with no digits after it leaves the exponent unchanged, and reading ends
    // there.
    if (i < n && (text[i] == u'e' || text[i] == u'E' || text[i] == u'd' || text[i] == u'D')) {
        int j = i + 1;
        bool neg = false;
        if (j < n && (text[j] == u'+' || text[j] == u'-')) neg = text[j++] == u'-';
        long e = 0;
        bool expDigits = false;
        for (; j < n && text[j] >= u'0' && text[j] <= u'9'; ++j) {
            // The clamp keeps e * 10 from overflowing a long.
            e = std::min(e * 10 + (text[j].unicode() - u'0'), 100000L);  // far beyond any double
            expDigits = true;
        }
        if (expDigits) exponent += neg ? -e : e;
    }
    // Normalise: no leading zeros, no trailing zeros.
    const auto first = digits.find_first_not_of('0');
    // All zeros give the default Amount, so "-0" is never negative.
    if (first == std::string::npos) return Amount{};
    digits.erase(0, first);
    // Trailing zeros move into the exponent: "1250", -2 becomes "125", -1.
    while (!digits.empty() && digits.back() == '0') {
        digits.pop_back();
        ++exponent;
    }
    a.digits_ = digits;
    a.exponent_ = exponent;
    return a;
}

void Amount::checkRange() const {
    // Beyond about 1.8e308 the reading overflows.
    if (!digits_.empty() && static_cast<long>(digits_.size()) + exponent_ > 309)
        throw platform::com::errors::overflow();
}

std::string Amount::rounded(int decimals, bool toEven) const {
    if (digits_.empty()) return "0";
    std::string units = digits_;
    // With digits "125" and exponent -1 (12.5), two decimals give a shift of 1 and the result
    // "1250" hundredths.
    const long shift = exponent_ + decimals;  // units = digits * 10^shift
    if (shift >= 0) {
        units.append(static_cast<size_t>(shift), '0');
        return units;
    }
    // With digits "12345" and exponent -4 (1.2345), two decimals drop 2 digits: kept is "123",
    // rest is "45", and the value is not rounded up.
    const long drop = -shift;
    if (drop > static_cast<long>(units.size())) return "0";  // far below half a unit
    const std::string kept = units.substr(0, units.size() - static_cast<size_t>(drop));
    const std::string rest = units.substr(units.size() - static_cast<size_t>(drop));
    bool up = false;
    if (rest[0] > '5') {
        up = true;
    } else if (rest[0] == '5') {
        // An exact half rounds to even: with kept "2" and rest "5", the value stays at 2. An empty
        // kept counts as even.
        const bool exactHalf = rest.find_first_not_of('0', 1) == std::string::npos;
        if (!exactHalf || !toEven)
            up = true;
        else
            up = !kept.empty() && ((kept.back() - '0') % 2 == 1);
    }
    std::string r = kept.empty() ? "0" : kept;
    if (up) {
        // The carry runs through the nines, so "999" becomes "1000".
        int k = static_cast<int>(r.size()) - 1;
        while (k >= 0 && r[static_cast<size_t>(k)] == '9') r[static_cast<size_t>(k--)] = '0';
        if (k < 0)
            r.insert(r.begin(), '1');
        else
            ++r[static_cast<size_t>(k)];
    }
    const auto nz = r.find_first_not_of('0');
    return nz == std::string::npos ? "0" : r.substr(nz);
}

QString Amount::formatted(const QLocale& locale) const {
    checkRange();
    std::string cents = rounded(2, false);
    // Padding to three digits makes "5" hundredths show as "0.05".
    if (cents.size() < 3) cents.insert(0, 3 - cents.size(), '0');
    const bool zero = cents.find_first_not_of('0') == std::string::npos;
    QString r = QString::fromLatin1(cents.substr(0, cents.size() - 2)) + locale.decimalPoint() +
                QString::fromLatin1(cents.substr(cents.size() - 2));
    // The sign is shown only when the rounded cents are non-zero, so -0.001 shows as "0.00".
    return negative_ && !zero ? QLatin1Char('-') + r : r;
}

platform::com::Currency Amount::toCurrency() const {
    checkRange();
    const std::string units = rounded(4, true);
    static const std::string maxUnits = "9223372036854775807";
    // With no leading zeros, a longer string is larger, and strings of the same length compare as
    // numbers. This check keeps stoll below from overflowing.
    if (units.size() > maxUnits.size() || (units.size() == maxUnits.size() && units > maxUnits))
        throw platform::com::errors::overflow();
    const std::int64_t v = std::stoll(units);
    // The value counts ten-thousandths, because it was rounded to four decimals: 1.5 becomes
    // 15000.
    return platform::com::Currency{negative_ ? -v : v};
}

}  // namespace tesmoor
