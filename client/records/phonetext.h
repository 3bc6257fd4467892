#pragma once
// Values of other programs' files as the program that wrote them meant them: a phone number as
// people type it or as a spreadsheet wrote it, and the marks tools write for a missing value.
// Every source of numbers (files, groups, contacts, practice databases) reads them here.
#include <QString>

namespace records {

// The most digits a number has in its international form (country code included).
inline constexpr int MostInternationalDigits = 15;

struct PhoneReading {
    // The number in its international form without the "+" (E.164's digits), as the request
    // line carries it; "" when it was refused or there was none.
    QString digits;
    // The number as it is kept and shown: a number of the account's country in its national
    // form ("0412345678"), any other with "+" and its country code.
    QString local;
    // Why the text is not one phone number, as a sentence that names the text; "" when it is
    // (or is empty).
    QString refusal;
};

// Reads one phone number through the phone-number library, with the country of the calling
// code `zone` (the account's "61") for numbers written without one; a zone that reads as 0 or
// less (see LeadingNumber) leaves only numbers with a country code readable.
// Each country's trunk prefix and lengths are the library's: "+61 0412 345 601" is
// +61 412 345 601, a number a spreadsheet kept as a whole number ("412000001", or the float
// "412000001.0") is read as a national number of the zone's country. An international "00"
// prefix is read wherever the zone's own prefix is another. Digits without "+" or a leading 0
// that no number of the zone's country has are read as an international number with its
// country code, as the request line has always carried them.
// A number the library does not call valid, two numbers ("0412 345 602 / 603"), an extension
// ("x12", "#2", ";ext=99"), letters and a number in exponent form are refused, and the refusal
// names the text as written.
PhoneReading ReadPhoneNumber(const QString& text, const QString& zone);

// The digits of the number as they go to the service: the reading's digits, or the text's
// ASCII digits when it was refused (the gate names those before anything is sent).
QString ServicePhoneDigits(const QString& phone, const QString& zone);

// Whether the text, blanks aside, is the mark R ("NA") or a database tool ("\N", NULL as
// MySQL writes it) puts where a value is missing. Only an unquoted field can be such a mark.
bool IsMissingValueMark(const QString& text);

}  // namespace records
