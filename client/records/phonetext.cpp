#include "client/records/phonetext.h"

#include <phonenumbers/phonenumber.pb.h>
#include <phonenumbers/phonenumberutil.h>

#include <QLocale>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <optional>
#include <set>
#include <string>

#include "client/records/signedinaccount.h"

namespace records {

namespace {

using i18n::phonenumbers::PhoneNumber;
using i18n::phonenumbers::PhoneNumberUtil;

const PhoneNumberUtil& library() { return *PhoneNumberUtil::GetInstance(); }

// The library reads at most 250 characters; no phone number people write comes near this.
constexpr qsizetype LongestNumberText = 80;

bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

QString asciiDigits(QStringView text) {
    QString d;
    for (const QChar c : text)
        if (isAsciiDigit(c)) d.append(c);
    return d;
}

QString notANumber(const QString& text, const QString& why) {
    return QStringLiteral("\"%1\" is not one phone number: %2.").arg(text, why);
}

// Blanks of every kind people and spreadsheets put between groups of digits.
bool isBlank(QChar c) { return c == u' ' || c == u'\t' || c == QChar(0xA0) || c == QChar(0x202F); }

// Marks that part two numbers or a number and its other ending ("0412 345 602 / 603"), and
// that are also written between a number's own groups ("089/123456", "0412-345-678").
bool isSoftSeparator(QChar c) {
    return c == u'/' || c == u'-' || c == QChar(0x2010) || c == QChar(0x2011) || c == QChar(0x2013);
}

bool isNumberMark(QChar c) {
    return isAsciiDigit(c) || isBlank(c) || isSoftSeparator(c) || c == u'.' || c == u'(' ||
           c == u')';
}

// The region the library reads national numbers in: the one of the calling code `zone`
// ("ZZ", none, when it names no country).
std::string regionOfZone(const QString& zone) {
    const double code = LeadingNumber(zone);
    std::string region = "ZZ";
    if (code >= 1.0 && code < 1000.0) library().GetRegionCodeForCountryCode(int(code), &region);
    return region;
}

std::optional<PhoneNumber> validIn(const QString& text, const std::string& region) {
    PhoneNumber number;
    if (library().Parse(text.toStdString(), region, &number) != PhoneNumberUtil::NO_PARSING_ERROR ||
        !library().IsValidNumber(number))
        return std::nullopt;
    return number;
}

// The number the text holds whole, in the order a writer means it: as written in the zone's
// country; after "00", the international prefix of most of the world, where the zone's country
// has another; and as digits that start with their country code.
std::optional<PhoneNumber> readWhole(const QString& text, const std::string& region) {
    if (auto number = validIn(text, region)) return number;
    if (text.startsWith(u'+')) return std::nullopt;
    const QString digits = asciiDigits(text);
    if (digits.startsWith(QLatin1String("00")))
        return validIn(u'+' + digits.mid(2), std::string("ZZ"));
    if (digits.startsWith(u'0')) return std::nullopt;
    // With no country of the site, digits without "+" may be a phone of any country: a US
    // "363 555 1234" read as +36 would reach a stranger in Hungary.
    if (region == "ZZ") return std::nullopt;
    std::optional<PhoneNumber> abroad = validIn(u'+' + digits, std::string("ZZ"));
    // Without a "+", leading digits are another country's code only where the text cannot be
    // a phone or mobile number of the site's own country: one of that length which the library
    // does not know (a new area code) read as another country's would reach a stranger.
    if (abroad && region != "ZZ" &&
        abroad->country_code() != library().GetCountryCodeForRegion(region)) {
        PhoneNumber national;
        if (library().Parse(digits.toStdString(), region, &national) ==
                PhoneNumberUtil::NO_PARSING_ERROR &&
            national.country_code() == library().GetCountryCodeForRegion(region) &&
            (library().IsPossibleNumberForType(national, PhoneNumberUtil::MOBILE) ||
             library().IsPossibleNumberForType(national, PhoneNumberUtil::FIXED_LINE)))
            return std::nullopt;
    }
    return abroad;
}

QString countryName(int callingCode) {
    std::string region;
    library().GetRegionCodeForCountryCode(callingCode, &region);
    const QLocale::Territory territory = QLocale::codeToTerritory(QString::fromStdString(region));
    if (territory == QLocale::AnyTerritory) return QStringLiteral("+%1").arg(callingCode);
    return QLocale::territoryToString(territory);
}

QString international(const PhoneNumber& number) {
    std::string text;
    library().Format(number, PhoneNumberUtil::INTERNATIONAL, &text);
    return QString::fromStdString(text);
}

// The two ways a text that starts with "00" can be dialled where the zone's country has an exit
// code of its own that also starts with "00" (Singapore's 000-019, Australia's 0011 and 0019):
// through that code, and through the "00" of most of the world. Each is empty where it reads as
// no number; where both read, the writer's meaning cannot be known.
struct ExitCodeReadings {
    bool applies = false;
    std::optional<PhoneNumber> zone, general;
    QString zonePrefix;  // the zone's exit code as the text holds it
    bool inDoubt() const { return applies && zone && general; }
};

ExitCodeReadings exitCodeReadings(const QString& text, const std::string& region) {
    ExitCodeReadings out;
    const QString digits = asciiDigits(text);
    if (region == "ZZ" || text.startsWith(u'+') || !digits.startsWith(QLatin1String("00")))
        return out;
    PhoneNumber parsed;
    if (library().ParseAndKeepRawInput(text.toStdString(), region, &parsed) !=
            PhoneNumberUtil::NO_PARSING_ERROR ||
        parsed.country_code_source() != PhoneNumber::FROM_NUMBER_WITH_IDD)
        return out;
    // The exit code is what stands before the country code.
    const QString code = QString::number(parsed.country_code());
    qsizetype prefixLength = 2;
    while (prefixLength < digits.size() && !digits.mid(prefixLength).startsWith(code))
        ++prefixLength;
    if (prefixLength == 2) return out;  // the zone's exit code is "00" itself
    out.applies = true;
    out.zonePrefix = digits.left(prefixLength);
    if (library().IsValidNumber(parsed)) out.zone = parsed;
    out.general = validIn(u'+' + digits.mid(2), std::string("ZZ"));
    if (out.zone && out.general && out.zone->country_code() == out.general->country_code() &&
        out.zone->national_number() == out.general->national_number())
        out.applies = false;
    return out;
}

QString zoneName(const std::string& region) {
    const QLocale::Territory territory = QLocale::codeToTerritory(QString::fromStdString(region));
    return territory == QLocale::AnyTerritory ? QString::fromStdString(region)
                                              : QLocale::territoryToString(territory);
}

// The refusal of a text whose reading depends on which exit code its "00" begins.
QString exitCodeDoubt(const QString& written, const ExitCodeReadings& r,
                      const std::string& region) {
    const QString country = zoneName(region);
    if (r.inDoubt())
        return QStringLiteral(
                   "\"%1\" may be %2 (after %3, an exit code of %4) or %5 (after 00, "
                   "the exit code of most countries): write it with + and its country "
                   "code.")
            .arg(written, international(*r.zone), r.zonePrefix, country, international(*r.general));
    return QStringLiteral(
               "\"%1\" is not a valid phone number after %2 (an exit code of %3) nor "
               "after 00 (the exit code of most countries).")
        .arg(written, r.zonePrefix, country);
}

// Why a text of digits and marks holds no number the library calls valid, naming the country
// it was judged in.
QString notValid(const QString& written, const QString& number, const std::string& region) {
    const QString digits = asciiDigits(number);
    if (region == "ZZ" && !number.startsWith(u'+') && !digits.startsWith(QLatin1String("00")))
        return (digits.startsWith(u'0')
                    ? QStringLiteral("\"%1\" has no country code, and the account's country "
                                     "code is not set.")
                    : QStringLiteral("\"%1\" has no + before a country code, and the account's "
                                     "country code is not set: write it with + and its country "
                                     "code, or set the country in Setup."))
            .arg(written);
    if (const ExitCodeReadings doubt = exitCodeReadings(number, region); doubt.applies)
        return exitCodeDoubt(written, doubt, region);
    PhoneNumber parsed;
    if (library().ParseAndKeepRawInput(number.toStdString(), region, &parsed) ==
        PhoneNumberUtil::NO_PARSING_ERROR)
        return QStringLiteral("\"%1\" is not a valid phone number in %2.")
            .arg(written, parsed.country_code_source() == PhoneNumber::FROM_DEFAULT_COUNTRY
                              ? zoneName(region)
                              : countryName(parsed.country_code()));
    return QStringLiteral("\"%1\" is not a valid phone number.").arg(written);
}

bool isMobileType(const PhoneNumber& number) {
    const PhoneNumberUtil::PhoneNumberType type = library().GetNumberType(number);
    return type == PhoneNumberUtil::MOBILE || type == PhoneNumberUtil::FIXED_LINE_OR_MOBILE;
}

}  // namespace

QString WesternDigits(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == 0x200E || u == 0x200F || u == 0x061C || (u >= 0x202A && u <= 0x202E) ||
            (u >= 0x2066 && u <= 0x2069))
            continue;
        if (c.isDigit() && c.digitValue() >= 0 && c.digitValue() <= 9)
            out.append(QChar(u'0' + c.digitValue()));
        else if (u >= 0xFF01 && u <= 0xFF5E)
            out.append(QChar(char16_t(u - 0xFEE0)));
        else if (u == 0x3000)
            out.append(u' ');
        else
            out.append(c);
    }
    return out;
}

namespace {

PhoneReading readPhoneNumber(const QString& text, const QString& zone) {
    PhoneReading out;
    QString s = text.trimmed();
    if (s.isEmpty()) return out;
    const auto refuse = [&](const QString& why) {
        out.refusal = why;
        return out;
    };
    if (s.size() > LongestNumberText)
        return refuse(notANumber(s.left(LongestNumberText) + QStringLiteral("..."),
                                 QStringLiteral("it is too long")));
    // A spreadsheet cell of a number that became a floating-point value: "412000001.0".
    static const QRegularExpression floatForm(QStringLiteral(R"(^\+?\d+\.0+$)"));
    static const QRegularExpression exponentForm(QStringLiteral(R"(^\+?\d+(\.\d+)?[eE][+-]?\d+$)"));
    if (exponentForm.match(s).hasMatch())
        return refuse(notANumber(
            s, QStringLiteral("it was written as a number in exponent form, which lost digits")));
    QString number = s;
    if (floatForm.match(number).hasMatch()) number.truncate(number.indexOf(u'.'));
    // A tel: URI, as vCards of version 4 write a number.
    if (number.startsWith(QLatin1String("tel:"), Qt::CaseInsensitive)) number.remove(0, 4);
    const std::string region = regionOfZone(zone);
    // An extension in any form the library knows: "x12", "#2", "ext. 3", ";ext=99".
    {
        PhoneNumber parsed;
        const std::string asRead = number.toStdString();
        if ((library().Parse(asRead, region, &parsed) == PhoneNumberUtil::NO_PARSING_ERROR ||
             library().Parse(asRead, "US", &parsed) == PhoneNumberUtil::NO_PARSING_ERROR) &&
            parsed.has_extension())
            return refuse(notANumber(s, QStringLiteral("it holds an extension, which a text "
                                                       "message cannot reach")));
    }
    // Two numbers in one cell: "0412 000 004, 0298765432", "0412 000 004 or 02 9876 5432", a
    // contacts export's values "0412 000 004 ::: 02 9876 5432".
    static const QRegularExpression parts(
        QStringLiteral(R"(\s*(?:[,;&|\n\r]|:::|\b(?:or|ou|oder|o|of)\b)\s*)"),
        QRegularExpression::CaseInsensitiveOption);
    int withDigits = 0;
    for (const QString& piece : number.split(parts, Qt::SkipEmptyParts)) {
        withDigits += !asciiDigits(piece).isEmpty();
        for (qsizetype i = 0; i < piece.size(); ++i) {
            const QChar c = piece.at(i);
            if (!isNumberMark(c) && !(c == u'+' && i == 0))
                return refuse(notANumber(s, QStringLiteral("it holds \"%1\"").arg(c)));
        }
    }
    if (withDigits >= 2)
        return refuse(notANumber(s, QStringLiteral("it holds %1 numbers").arg(withDigits)));
    const QString digits = asciiDigits(number);
    if (digits.isEmpty()) return refuse(notANumber(s, QStringLiteral("it holds no digits")));
    const std::optional<PhoneNumber> whole = readWhole(number, region);
    // A whole number and another ending or number after it: "0412 345 602 / 603",
    // "02 9876 5401 / 02", "0412 345 603 - 04". A dash tight between digits is a number's own
    // grouping ("030 123456-78") where the whole is a number; a slash after a whole number
    // never is ("089/123456" parts an area code, which is no number alone).
    for (qsizetype i = 1; i + 1 < number.size(); ++i) {
        const QChar c = number.at(i);
        if (!isSoftSeparator(c)) continue;
        const bool spaced = isBlank(number.at(i - 1)) || isBlank(number.at(i + 1));
        if (whole && c != u'/' && !spaced) continue;
        if (asciiDigits(number.mid(i)).isEmpty() || !readWhole(number.left(i).trimmed(), region))
            continue;
        if (readWhole(number.mid(i + 1).trimmed(), region))
            return refuse(notANumber(s, QStringLiteral("it holds 2 numbers")));
        return refuse(notANumber(
            s, QStringLiteral("it holds a second number or another ending after \"%1\"").arg(c)));
    }
    if (!whole) {
        // Two whole numbers with nothing but blanks between them, which are also the blanks
        // between a number's own groups: "0412 345 601 02 9876 5401".
        for (qsizetype i = 1; i + 1 < number.size(); ++i)
            if (isBlank(number.at(i)) && !isBlank(number.at(i - 1)) &&
                readWhole(number.left(i), region) && readWhole(number.mid(i).trimmed(), region))
                return refuse(notANumber(s, QStringLiteral("it holds 2 numbers")));
        const qsizetype internationalDigits =
            !number.startsWith(u'+') && digits.startsWith(QLatin1String("00")) ? digits.size() - 2
                                                                               : digits.size();
        if (internationalDigits > MostInternationalDigits)
            return refuse(QStringLiteral("\"%1\" has %2 digits; a phone number has at most %3 "
                                         "with its country code.")
                              .arg(s)
                              .arg(internationalDigits)
                              .arg(MostInternationalDigits));
        return refuse(notValid(s, number, region));
    }
    if (const ExitCodeReadings doubt = exitCodeReadings(number, region); doubt.inDoubt())
        return refuse(exitCodeDoubt(s, doubt, region));
    std::string e164;
    library().Format(*whole, PhoneNumberUtil::E164, &e164);
    out.mobile = isMobileType(*whole);
    out.digits = QString::fromStdString(e164).mid(1);
    if (region != "ZZ" && library().GetCountryCodeForRegion(region) == whole->country_code()) {
        std::string national;
        library().Format(*whole, PhoneNumberUtil::NATIONAL, &national);
        out.local = asciiDigits(QString::fromStdString(national));
    } else {
        out.local = u'+' + out.digits;
    }
    return out;
}

}  // namespace

PhoneReading ReadPhoneNumber(const QString& written, const QString& zone) {
    const QString text = WesternDigits(written);
    PhoneReading out = readPhoneNumber(text, zone);
    // A refusal names the text as she wrote it.
    if (text != written && !out.refusal.isEmpty())
        out.refusal.replace(u'"' + text.trimmed() + u'"', u'"' + written.trimmed() + u'"');
    return out;
}

QString ServicePhoneDigits(const QString& phone, const QString& zone) {
    const PhoneReading reading = ReadPhoneNumber(phone, zone);
    return reading.refusal.isEmpty() ? reading.digits : asciiDigits(WesternDigits(phone));
}

bool ReachesAMobile(const QString& phone, const QString& zone) {
    const PhoneReading reading = ReadPhoneNumber(phone, zone);
    if (reading.refusal.isEmpty()) return reading.mobile;
    const QString text = WesternDigits(phone).trimmed().left(LongestNumberText);
    const std::string region = regionOfZone(zone);
    // A number whose exit code is in doubt reaches a mobile if either reading does.
    if (const ExitCodeReadings doubt = exitCodeReadings(text, region); doubt.inDoubt())
        return (doubt.zone && isMobileType(*doubt.zone)) ||
               (doubt.general && isMobileType(*doubt.general));
    // The longest beginning of the text that is one number.
    for (qsizetype end = text.size(); end > 0; --end) {
        if (isAsciiDigit(text.at(end - 1)) && (end == text.size() || !isAsciiDigit(text.at(end))))
            if (const auto number = readWhole(text.left(end), region)) return isMobileType(*number);
    }
    return false;
}

bool IsRefusedNumber(const QString& phone, const QString& zone) {
    const QString text = WesternDigits(phone).trimmed();
    if (text.isEmpty() || text.size() > LongestNumberText || asciiDigits(text).isEmpty())
        return false;
    for (qsizetype i = 0; i < text.size(); ++i)
        if (!isNumberMark(text.at(i)) && !(i == 0 && text.at(i) == u'+')) return false;
    return !ReadPhoneNumber(text, zone).refusal.isEmpty();
}

QString ZoneCountry(const QString& zone) {
    const std::string region = regionOfZone(zone);
    return region == "ZZ" ? QString() : zoneName(region);
}

const std::vector<PhoneCountry>& PhoneCountries() {
    static const std::vector<PhoneCountry> countries = [] {
        std::set<std::string> regions;
        library().GetSupportedRegions(&regions);
        std::vector<PhoneCountry> out;
        for (const std::string& region : regions) {
            const QLocale::Territory territory =
                QLocale::codeToTerritory(QString::fromStdString(region));
            if (territory == QLocale::AnyTerritory) continue;
            out.push_back({QLocale::territoryToString(territory),
                           QString::number(library().GetCountryCodeForRegion(region))});
        }
        std::sort(out.begin(), out.end(), [](const PhoneCountry& a, const PhoneCountry& b) {
            return QString::localeAwareCompare(a.name, b.name) < 0;
        });
        return out;
    }();
    return countries;
}

QString ZoneOfTerritory(QLocale::Territory territory) {
    if (territory == QLocale::AnyTerritory) return QString();
    const int code =
        library().GetCountryCodeForRegion(QLocale::territoryToCode(territory).toStdString());
    return code > 0 ? QString::number(code) : QString();
}

QString OfferedZone(QLocale::Territory timeZoneTerritory, QLocale::Territory localeTerritory) {
    const QString byTimeZone = ZoneOfTerritory(timeZoneTerritory);
    return byTimeZone.isEmpty() ? ZoneOfTerritory(localeTerritory) : byTimeZone;
}

bool IsMissingValueMark(const QString& text) {
    const QString t = text.trimmed();
    return t == QLatin1String("NA") || t == QLatin1String("\\N");
}

}  // namespace records
