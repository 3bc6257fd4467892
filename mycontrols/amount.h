#pragma once
// An amount read from the start of a text the way the money box reads it: blanks, tabs and
// line feeds skipped, an optional sign, digits with at most one decimal point, an optional
// exponent; reading stops at the first character that does not fit, and a text with no number
// reads as 0. The box shows its amount in the desktop's forms and reads what it shows: the
// locale's decimal point ("," in de_DE) is the point wherever the text holds one, with the
// locale's group separators before it skipped ("1.234,50"); a text without it takes "." as
// the point, as a host writes it ("3.456"). Kept as exact decimal digits so rounding to cents
// or ten-thousandths is done on the digits typed, not on a binary approximation.
#include <QLocale>
#include <QString>
#include <string>

#include "platform/com/variant.h"

namespace tesmoor {

class Amount {
public:
    static Amount read(const QString& text, const QLocale& locale = QLocale());

    bool isZero() const { return digits_.empty(); }
    // "0.00" with the locale's decimal point; throws RuntimeError 6 beyond the range of a
    // double, as the number reading itself would.
    QString formatted(const QLocale& locale = QLocale()) const;
    // Rounded to four decimals; throws RuntimeError 6 outside the currency range.
    platform::com::Currency toCurrency() const;

private:
    // Digits rounded to `decimals` places (half away from zero when `toEven` is false, else
    // half to even), as a whole number of 10^-decimals units.
    std::string rounded(int decimals, bool toEven) const;
    void checkRange() const;

    bool negative_ = false;
    std::string digits_;  // no leading zeros; empty means zero
    long exponent_ = 0;   // value = digits_ * 10^exponent_
};

}  // namespace tesmoor
