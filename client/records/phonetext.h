#pragma once
// Values of other programs' files as the program that wrote them meant them: a phone number as
// people type it or as a spreadsheet wrote it, and the marks tools write for a missing value.
// Every source of numbers (files, groups, contacts, practice databases) reads them here.
#include <QString>

namespace records {

// The most digits a number has in its international form (country code included).
inline constexpr int MostInternationalDigits = 15;

struct PhoneReading {
    // The number's digits, in order; "" when it was refused or there was none.
    QString digits;
    // Why the text is not one phone number, as a sentence; "" when it is (or is empty).
    QString refusal;
    // Whether the number was written in its international form ("+61...", "0061...").
    bool international = false;
    // Whether it was written as a floating-point value, which holds no leading 0 or "+": only
    // the reader of the account's country can tell whether it is whole.
    bool fromFloat = false;
};

// Reads one phone number: digits with blanks, dashes, dots, slashes and brackets between them
// and a leading "+"; a trunk "(0)" after the country code ("+61 (0)412 ...") is dropped, as is
// the ".0" of a number a program wrote as a floating-point value ("412000001.0"). Two numbers
// ("0412 000 004 / 02 9876 5432"), an extension ("#2", "x12", "ext. 3"), letters, a number in
// exponent form ("4.12E+08") and more than MostInternationalDigits digits in the international
// form are refused, and the refusal names the text.
PhoneReading ReadPhoneNumber(const QString& text);

// The digits of the number as they go to the service: the reading's digits (the text's digits
// when it was refused), a national number (leading single 0, more than two digits) with the
// country code `zone` in place of its 0. A country code that reads as 0 or less (see
// LeadingNumber) turns the conversion off.
QString ServicePhoneDigits(const QString& phone, const QString& zone);

// Whether the text, blanks aside, is the mark R ("NA") or a database tool ("\N", NULL as
// MySQL writes it) puts where a value is missing. Only an unquoted field can be such a mark.
bool IsMissingValueMark(const QString& text);

}  // namespace records
