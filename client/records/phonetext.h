#pragma once
// Values of other programs' files as the program that wrote them meant them: a phone number as
// people type it or as a spreadsheet wrote it, and the marks tools write for a missing value.
// Every source of numbers (files, groups, contacts, practice databases) reads them here.
#include <QLocale>
#include <QString>
#include <vector>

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
    // The library calls the number a mobile one, or one that may be (North America's).
    bool mobile = false;
};

// Reads one phone number through the phone-number library, with the country of the calling
// code `zone` (the account's country code) for numbers written without one; a zone that names
// no country (empty, 0, see LeadingNumber) leaves only numbers with a country code readable.
// Each country's trunk prefix and lengths are the library's: "+61 0412 345 601" is
// +61 412 345 601, a number a spreadsheet kept as a whole number ("412000001", or the float
// "412000001.0") is read as a national number of the zone's country. An international "00"
// prefix is read wherever the zone's own prefix is another, unless the zone's prefix also
// begins with "00" and reads the text as another valid number (Singapore's "009" in "0091 ..."):
// such a text is refused, naming both numbers. Digits without "+" or a leading 0
// that no number of the zone's country has are read as an international number with its
// country code, as the request line has always carried them.
// A number the library does not call valid, two numbers ("0412 345 602 / 603"), an extension
// ("x12", "#2", ";ext=99"), letters and a number in exponent form are refused, and the refusal
// names the text as written and the country it was judged in.
PhoneReading ReadPhoneNumber(const QString& text, const QString& zone);

// The text with the digits of every script as ASCII digits ("٠٤١٢", a full-width "０４１２" from an
// East Asian input method), the other full-width marks ("＋", "（", "－", the ideographic blank)
// as their ASCII forms, and without the direction marks of right-to-left text: a number as
// its writer meant it, whatever keyboard typed it.
QString WesternDigits(const QString& text);

// The digits of the number as they go to the service: the reading's digits, or the text's
// ASCII digits when it was refused (the gate names those before anything is sent).
QString ServicePhoneDigits(const QString& phone, const QString& zone);

// Whether a phone as the sources keep it reaches a mobile: one the reading calls mobile, or a
// text it refuses (two numbers, an extension) whose first number does, kept so that the gate
// names it rather than the row being dropped.
bool ReachesAMobile(const QString& phone, const QString& zone);

// Whether the text is written as one phone number (digits and the marks people put between
// their groups, a "+" first) that the reading refuses: too short, too long, or with no country
// to read it in. Sources that keep only mobiles keep such a text too, so that the gate names it
// rather than the patient going unreminded without a word.
bool IsRefusedNumber(const QString& phone, const QString& zone);

// The name of the country of the calling code `zone` ("Singapore" for "65"); "" when it names
// none.
QString ZoneCountry(const QString& zone);

// A country whose numbers the phone-number library knows, as the site chooses its own.
struct PhoneCountry {
    QString name;  // "Singapore"
    QString zone;  // its calling code, "65"
};
// Every such country, by name.
const std::vector<PhoneCountry>& PhoneCountries();
// The calling code of the territory, "" when the library knows no numbers of it.
QString ZoneOfTerritory(QLocale::Territory territory);
// The country the site most likely is in, from the system's time zone (where people are) and
// else its locale (a default language often names another country): "" when neither tells.
QString OfferedZone(QLocale::Territory timeZoneTerritory, QLocale::Territory localeTerritory);

// Whether the text, blanks aside, is the mark R ("NA") or a database tool ("\N", NULL as
// MySQL writes it) puts where a value is missing. Only an unquoted field can be such a mark.
bool IsMissingValueMark(const QString& text);

}  // namespace records
