#pragma once
// Mobile numbers as people of six countries type them, each under the site's country of every
// one of them and as shipped (no country chosen): what a person dialling from that site reaches
// with it, or that it must be named and not sent. Every source of numbers is driven with these
// rows and judged by what the service received.
#include <QString>
#include <QStringList>
#include <vector>

namespace numberforms {

enum class Verdict {
    Reaches,  // sent to the person meant
    Named,    // sent to nobody, and the text named with the country it was judged in
    Either,   // one of the two: a "00" whose exit code may be meant another way
};

struct Row {
    QString country;  // the number's own ("NZ")
    QString zone;     // the site's country code; "" as shipped
    QString form;     // how it is written ("national, dashes")
    QString typed;
    QString meant;  // the number's international digits
    Verdict verdict;
    QString label() const {
        return country + QStringLiteral(" ") + form + QStringLiteral(" \"") + typed +
               QStringLiteral("\" under ") + (zone.isEmpty() ? QStringLiteral("no country") : zone);
    }
};

struct Country {
    const char* name;
    const char* zone;
    const char* exitCode;  // what the site's people dial before a country code
    const char* meant;
    std::vector<const char*> national;  // as written at home
    const char* sheetForm;              // the national digits a spreadsheet kept as a number
    const char* shortForm;
    const char* longForm;
    std::vector<const char*> plus;  // with "+" and the country code
    const char* subscriber;         // the digits after the country code, written as people do
};

inline const std::vector<Country>& Countries() {
    static const std::vector<Country> all = {
        {"AU",
         "61",
         "0011",
         "61412345678",
         {"0412 345 678", "0412-345-678", "(0412) 345 678", "04 1234 5678", "0412345678"},
         "412345678",
         "0412 345 67",
         "0412 345 6789",
         {"+61 412 345 678", "+61 (0)412 345 678", "+61412345678"},
         "412 345 678"},
        {"NZ",
         "64",
         "00",
         "64211234567",
         {"021 123 4567", "021-123-4567", "(021) 123 4567", "0211234567"},
         "211234567",
         "021 123",
         "021 123 4567 89",
         {"+64 21 123 4567", "+64 (0)21 123 4567"},
         "21 123 4567"},
        {"UK",
         "44",
         "00",
         "447911123456",
         {"07911 123456", "07911-123-456", "(07911) 123456", "07911123456"},
         "7911123456",
         "07911 1234",
         "07911 1234567",
         {"+44 7911 123456", "+44 (0)7911 123456"},
         "7911 123456"},
        {"IE",
         "353",
         "00",
         "353871234567",
         {"087 123 4567", "087-123-4567", "(087) 123 4567", "0871234567"},
         "871234567",
         "087 123 45",
         "087 123 45678",
         {"+353 87 123 4567", "+353 (0)87 123 4567"},
         "87 123 4567"},
        {"SG",
         "65",
         "001",
         "6581234567",
         {"8123 4567", "8123-4567", "81234567"},
         nullptr,
         "8123 456",
         "8123 45678",
         {"+65 8123 4567", "+6581234567"},
         "8123 4567"},
        {"US",
         "1",
         "011",
         "16502530000",
         {"(650) 253-0000", "650-253-0000", "650.253.0000", "1 650 253 0000", "1-650-253-0000",
          "6502530000"},
         nullptr,
         "650 253 000",
         "650 253 00000",
         {"+1 650 253 0000", "+1 (650) 253-0000"},
         "650 253 0000"},
    };
    return all;
}

// A number as a keyboard of another script types it: full-width digits and marks (an East
// Asian input method), or Arabic-Indic digits (an Arabic keyboard).
inline QString FullWidth(const char* typed) {
    QString out;
    for (const QChar c : QLatin1String(typed))
        out.append(c == u' '                                  ? QChar(0x3000)
                   : c.unicode() > 0x20 && c.unicode() < 0x7F ? QChar(c.unicode() + 0xFEE0)
                                                              : c);
    return out;
}
inline QString ArabicIndic(const char* typed) {
    QString out;
    for (const QChar c : QLatin1String(typed))
        out.append(c.isDigit() ? QChar(0x0660 + c.digitValue()) : c);
    return out;
}

// Every zone a site may have, and none.
inline QStringList Zones() {
    QStringList zones;
    for (const Country& c : Countries()) zones << QLatin1String(c.zone);
    zones << QString();
    return zones;
}

inline QString ZoneName(const QString& zone) {
    for (const Country& c : Countries())
        if (zone == QLatin1String(c.zone)) return QLatin1String(c.name);
    return QString();
}

// The whole table: each country's number in each form, under each zone.
inline std::vector<Row> Rows() {
    std::vector<Row> rows;
    for (const Country& c : Countries()) {
        const QString meant = QLatin1String(c.meant);
        const QString code = QLatin1String(c.zone);
        const QString subscriber = QLatin1String(c.subscriber);
        for (const QString& zone : Zones()) {
            const bool home = zone == code;
            const auto add = [&](const char* form, const QString& typed, Verdict v) {
                rows.push_back({QLatin1String(c.name), zone, QLatin1String(form), typed, meant, v});
            };
            // At home a national form is the person's; elsewhere it is another country's number.
            if (home || zone.isEmpty()) {
                const Verdict own = home ? Verdict::Reaches : Verdict::Named;
                for (const char* n : c.national) add("national", QLatin1String(n), own);
                add("national in full-width digits", FullWidth(c.national.front()), own);
                if (c.sheetForm) {
                    add("kept by a spreadsheet as a number", QLatin1String(c.sheetForm), own);
                    add("kept by a spreadsheet as a decimal number",
                        QLatin1String(c.sheetForm) + QStringLiteral(".0"), own);
                }
                add("too short", QLatin1String(c.shortForm), Verdict::Named);
                add("too long", QLatin1String(c.longForm), Verdict::Named);
            }
            for (const char* p : c.plus)
                add("+ and its country code", QLatin1String(p), Verdict::Reaches);
            add("+ and its country code in Arabic-Indic digits", ArabicIndic(c.plus.front()),
                Verdict::Reaches);
            if (zone.isEmpty()) {
                add("00 and its country code", QStringLiteral("00") + code + u' ' + subscriber,
                    Verdict::Either);
                continue;
            }
            QString exitCode;
            for (const Country& site : Countries())
                if (zone == QLatin1String(site.zone)) exitCode = QLatin1String(site.exitCode);
            add("the site's exit code and its country code",
                exitCode + u' ' + code + u' ' + subscriber, Verdict::Reaches);
            // "00" is most countries' exit code; where the site's own is another that begins
            // with "00", what follows may be read two ways.
            const bool doubtful =
                exitCode != QLatin1String("00") && exitCode.startsWith(QLatin1String("00"));
            if (exitCode != QLatin1String("00"))
                add("00 and its country code", QStringLiteral("00") + code + u' ' + subscriber,
                    doubtful ? Verdict::Either : Verdict::Reaches);
        }
    }
    return rows;
}

}  // namespace numberforms
