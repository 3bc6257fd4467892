// One reading of a phone number for every source, as people in several countries write it and
// as spreadsheets and data libraries keep it: the number the writer meant, or a refusal that
// names the text as written, never digits run together.
#include "client/records/phonetext.h"

#include <gtest/gtest.h>

#include "client/records/tests/numberforms.h"

namespace {

struct PhoneCase {
    const char* zone;     // the account's country code
    const char* written;  // the cell as its writer left it
    const char* digits;   // what the request line carries; "" when refused
    const char* kept;     // the form kept and shown; "" when refused or the same as written
    const char* refusal;  // a part of the refusal
};

void PrintTo(const PhoneCase& c, std::ostream* os) { *os << c.zone << " " << c.written; }

class PhoneReadingTable : public ::testing::TestWithParam<PhoneCase> {};

TEST_P(PhoneReadingTable, ReadsTheNumberItsWriterMeantOrNamesTheCell) {
    const PhoneCase& c = GetParam();
    const records::PhoneReading r =
        records::ReadPhoneNumber(QString::fromUtf8(c.written), QString::fromUtf8(c.zone));
    if (*c.digits) {
        EXPECT_EQ(r.refusal.toStdString(), "");
        EXPECT_EQ(r.digits.toStdString(), c.digits);
        if (*c.kept) {
            EXPECT_EQ(r.local.toStdString(), c.kept);
        }
        // What is kept reads back as the same number.
        EXPECT_EQ(records::ReadPhoneNumber(r.local, QString::fromUtf8(c.zone)).digits, r.digits);
    } else {
        EXPECT_EQ(r.digits, QString());
        EXPECT_NE(r.refusal.indexOf(QString::fromUtf8(c.refusal)), -1) << r.refusal.toStdString();
        EXPECT_NE(r.refusal.indexOf(QString::fromUtf8(c.written).trimmed()), -1)
            << r.refusal.toStdString();
    }
}

const char* const NotValid = "is not a valid phone number";
const char* const TwoEndings = "holds a second number or another ending";
const char* const Extension = "holds an extension";

INSTANTIATE_TEST_SUITE_P(
    Australia, PhoneReadingTable,
    ::testing::Values(
        PhoneCase{"61", "0412 345 601", "61412345601", "0412345601", ""},
        PhoneCase{"61", "(02) 9876 5403", "61298765403", "0298765403", ""},
        // A phone column a spreadsheet or pandas kept as whole numbers lost its trunk 0.
        PhoneCase{"61", "412000001", "61412000001", "0412000001", ""},
        PhoneCase{"61", "298765403", "61298765403", "0298765403", ""},
        PhoneCase{"61", "412000001.0", "61412000001", "0412000001", ""},
        PhoneCase{"61", "61412000003.0", "61412000003", "", ""},
        // The country code in front of the number as people know it, trunk 0 and all.
        PhoneCase{"61", "+61 0412 345 601", "61412345601", "0412345601", ""},
        PhoneCase{"61", "61 0412 345 603", "61412345603", "", ""},
        PhoneCase{"61", "+61 (04) 1234 5602", "61412345602", "", ""},
        PhoneCase{"61", "+61 (0)412 345 602", "61412345602", "", ""},
        PhoneCase{"61", "0061 (0) 412 000 001", "61412000001", "", ""},
        PhoneCase{"61", "0011 61 412 345 626", "61412345626", "", ""},
        PhoneCase{"61", "+44 07911 123 456", "447911123456", "+447911123456", ""},
        PhoneCase{"61", "0044 07911 123 456", "447911123456", "+447911123456", ""},
        PhoneCase{"61", "447911123456", "447911123456", "+447911123456", ""},
        PhoneCase{"61", "tel:+61-412-345-601", "61412345601", "", ""},
        // The range kept for drama is no one's number.
        PhoneCase{"61", "+44 07700 900 004", "", "", "not a valid phone number in United Kingdom"},
        PhoneCase{"61", "0044 07700 900 005", "", "", NotValid},
        // An alternative ending in the same cell, and the North American way out.
        PhoneCase{"61", "02 9876 5401 / 02", "", "", TwoEndings},
        PhoneCase{"61", "0412 345 602 / 603", "", "", TwoEndings},
        PhoneCase{"61", "0412 345 603 - 04", "", "", TwoEndings},
        PhoneCase{"61", "011 61 412 345 626", "", "", "not a valid phone number in Australia"},
        PhoneCase{"61", "0412 000 004 / 02 9876 5432", "", "", "holds 2 numbers"},
        PhoneCase{"61", "0412000004, 0298765432", "", "", "holds 2 numbers"},
        PhoneCase{"61", "0412 000 004 or 02 9876 5432", "", "", "holds 2 numbers"},
        // A contacts export's cell of several values.
        PhoneCase{"61", "+61 412 000 004 ::: +61 2 9876 5432", "", "", "holds 2 numbers"},
        // Digits of other scripts are the same digits; a refusal names them as written.
        PhoneCase{"61", "٠٤١٢ ٣٤٥ ٦٠١", "61412345601", "0412345601", ""},
        PhoneCase{"61", "（０２）　９８７６　５４０３", "61298765403", "0298765403", ""},
        PhoneCase{"61", "٠٤١٢ ٣٤٥", "", "", NotValid},
        // Only blanks between them: the blanks between a number's groups are no separator.
        PhoneCase{"61", "0412 345 601 0412 345 602", "", "", "holds 2 numbers"},
        PhoneCase{"61", "0412345601\u00a0 (02) 9876 5401", "", "", "holds 2 numbers"},
        PhoneCase{"61", "0412 345 601 0412 345", "", "", "has 17 digits"},
        PhoneCase{"61", "0412 000 007 #2", "", "", Extension},
        PhoneCase{"61", "02 9876 5432 x12", "", "", Extension},
        PhoneCase{"61", "02 9876 5432 ext. 3", "", "", Extension},
        PhoneCase{"61", "+61412345678;ext=99", "", "", Extension},
        PhoneCase{"61", "0412 000 001 (mobile)", "", "", "holds \"m\""},
        PhoneCase{"61", "0412", "", "", NotValid},
        PhoneCase{"61", "6.1412E+10", "", "", "exponent form"},
        PhoneCase{"61", "+6141200000000001", "", "", "at most 15"}),
    [](const auto& info) { return "Row" + std::to_string(info.index); });

INSTANTIATE_TEST_SUITE_P(
    UnitedKingdom, PhoneReadingTable,
    ::testing::Values(PhoneCase{"44", "07911 123456", "447911123456", "07911123456", ""},
                      PhoneCase{"44", "7911123456", "447911123456", "07911123456", ""},
                      PhoneCase{"44", "7911123456.0", "447911123456", "", ""},
                      PhoneCase{"44", "+44 (0)7911 123456", "447911123456", "", ""},
                      PhoneCase{"44", "+44 07911 123456", "447911123456", "", ""},
                      PhoneCase{"44", "0044 07911 123456", "447911123456", "", ""},
                      PhoneCase{"44", "020 7123 4567", "442071234567", "", ""},
                      PhoneCase{"44", "00 1 650 253 0000", "16502530000", "+16502530000", ""},
                      PhoneCase{"44", "+61 0412 345 601", "61412345601", "+61412345601", ""},
                      PhoneCase{"44", "07911 123456 / 57", "", "", TwoEndings},
                      PhoneCase{"44", "07911 123456 - 7", "", "", TwoEndings},
                      PhoneCase{"44", "07911 123456 020 7123 4567", "", "", "holds 2 numbers"},
                      PhoneCase{"44", "07700 900004", "", "", NotValid}),
    [](const auto& info) { return "Row" + std::to_string(info.index); });

INSTANTIATE_TEST_SUITE_P(
    NewZealand, PhoneReadingTable,
    ::testing::Values(PhoneCase{"64", "021 123 4567", "64211234567", "0211234567", ""},
                      PhoneCase{"64", "211234567", "64211234567", "", ""},
                      PhoneCase{"64", "+64 021 123 4567", "64211234567", "", ""},
                      PhoneCase{"64", "0064 21 123 4567", "64211234567", "", ""},
                      PhoneCase{"64", "021 123 4567 / 68", "", "", TwoEndings},
                      PhoneCase{"64", "021 123 4567, 021 765 4321", "", "", "holds 2 numbers"}),
    [](const auto& info) { return "Row" + std::to_string(info.index); });

INSTANTIATE_TEST_SUITE_P(
    Germany, PhoneReadingTable,
    ::testing::Values(PhoneCase{"49", "0171 1234567", "491711234567", "01711234567", ""},
                      PhoneCase{"49", "1711234567", "491711234567", "", ""},
                      PhoneCase{"49", "+49 0171 1234567", "491711234567", "", ""},
                      PhoneCase{"49", "0049 (0)171 1234567", "491711234567", "", ""},
                      // A slash between the area code and the rest is no second number, nor
                      // is a direct-dial ending tight after its dash.
                      PhoneCase{"49", "089/123456", "4989123456", "", ""},
                      PhoneCase{"49", "030 123456-78", "493012345678", "", ""},
                      // Glued, these would be another valid number.
                      PhoneCase{"49", "0171 1234567 / 8", "", "", TwoEndings},
                      PhoneCase{"49", "0171 1234567/8", "", "", TwoEndings},
                      PhoneCase{"49", "0171 1234567 / 68", "", "", TwoEndings}),
    [](const auto& info) { return "Row" + std::to_string(info.index); });

INSTANTIATE_TEST_SUITE_P(
    UnitedStates, PhoneReadingTable,
    ::testing::Values(PhoneCase{"1", "(650) 253-0000", "16502530000", "6502530000", ""},
                      PhoneCase{"1", "6502530000", "16502530000", "", ""},
                      PhoneCase{"1", "1 650 253 0000", "16502530000", "", ""},
                      PhoneCase{"1", "+1 (650) 253-0000", "16502530000", "", ""},
                      PhoneCase{"1", "011 61 412 345 626", "61412345626", "+61412345626", ""},
                      PhoneCase{"1", "650-253-0000 / 01", "", "", TwoEndings},
                      PhoneCase{"1", "650 253 0000 x12", "", "", Extension},
                      PhoneCase{"1", "1-800-FLOWERS", "", "", "holds \"F\""},
                      // An area code newer than the library's tables: its digits would read as
                      // Hungary's +36 355 51234. A number of the site's own length is named,
                      // never sent abroad; a longer one starts with its country code.
                      PhoneCase{"1", "(363) 555-1234", "", "",
                                "not a valid phone number in United States"},
                      PhoneCase{"1", "447911123456", "447911123456", "+447911123456", ""}),
    [](const auto& info) { return "Row" + std::to_string(info.index); });

// Singapore's exit codes are 000-019: a "00" a writer from most of the world typed may be one.
INSTANTIATE_TEST_SUITE_P(
    Singapore, PhoneReadingTable,
    ::testing::Values(PhoneCase{"65", "8123 4567", "6581234567", "81234567", ""},
                      PhoneCase{"65", "+65 9123 4567", "6591234567", "91234567", ""},
                      PhoneCase{"65", "+91 81234 56789", "918123456789", "+918123456789", ""},
                      PhoneCase{"65", "001 1 650 253 0000", "16502530000", "+16502530000", ""},
                      PhoneCase{"65", "0091 81234 56789", "", "", "+91 81234 56789"},
                      PhoneCase{"65", "0091 81234 56789", "", "", "+1 812-345-6789"},
                      PhoneCase{"65", "00 44 121 234 5678", "", "", "+44 121 234 5678"},
                      PhoneCase{"65", "0063 905 123 4567", "", "", "an exit code of Singapore"},
                      PhoneCase{"65", "0049 1512 3456789", "", "", "an exit code of Singapore"},
                      PhoneCase{"65", "0091 812345", "", "", "nor after 00"},
                      PhoneCase{"65", "8123 456", "", "", "not a valid phone number in Singapore"},
                      PhoneCase{"65", "3635 5512", "", "", "not a valid phone number in Singapore"},
                      PhoneCase{"65", "447911123456", "447911123456", "+447911123456", ""}),
    [](const auto& info) { return "Row" + std::to_string(info.index); });

// Australia's exit codes 0011 and 0019 begin like "00" then a country code.
INSTANTIATE_TEST_SUITE_P(
    AustraliaExitCodes, PhoneReadingTable,
    ::testing::Values(PhoneCase{"61", "001 949 555 1234", "", "", "+1 949-555-1234"},
                      PhoneCase{"61", "001 949 555 1234", "", "", "an exit code of Australia"},
                      PhoneCase{"61", "0011 1 949 555 1234", "19495551234", "+19495551234", ""},
                      PhoneCase{"61", "0412 34", "", "", "not a valid phone number in Australia"}),
    [](const auto& info) { return "Row" + std::to_string(info.index); });

INSTANTIATE_TEST_SUITE_P(
    Ireland, PhoneReadingTable,
    ::testing::Values(PhoneCase{"353", "087 123 4567", "353871234567", "0871234567", ""},
                      PhoneCase{"353", "+353 87 123 4567", "353871234567", "", ""},
                      PhoneCase{"353", "00353 87 123 4567", "353871234567", "", ""}),
    [](const auto& info) { return "Row" + std::to_string(info.index); });

// Without a country of the account only numbers with + or 00 before their country code can be
// read: bare digits may be any country's phone.
INSTANTIATE_TEST_SUITE_P(
    NoCountry, PhoneReadingTable,
    ::testing::Values(PhoneCase{"0", "+61 412 345 678", "61412345678", "+61412345678", ""},
                      PhoneCase{"0", "61412345678", "", "", "no + before a country code"},
                      PhoneCase{"", "3635551234", "", "", "no + before a country code"},
                      PhoneCase{"", "(363) 555-1234", "", "", "no + before a country code"},
                      PhoneCase{"", "447911123456", "", "", "no + before a country code"},
                      PhoneCase{"", "+1 650 253 0000", "16502530000", "+16502530000", ""},
                      PhoneCase{"0", "0061 412 345 678", "61412345678", "", ""},
                      PhoneCase{"0", "0412345678", "", "", "no country code"},
                      PhoneCase{"-1", "0412345678", "", "", "no country code"},
                      PhoneCase{"", "021 123 4567", "", "", "no country code"},
                      PhoneCase{"", "087 123 4567", "", "", "no country code"}),
    [](const auto& info) { return "Row" + std::to_string(info.index); });

struct MobileCase {
    const char* zone;
    const char* written;
    bool mobile;
};

void PrintTo(const MobileCase& c, std::ostream* os) { *os << c.zone << " " << c.written; }

class MobileTable : public ::testing::TestWithParam<MobileCase> {};

// Every country's mobiles as that country's numbering has them, the patients' of other
// countries included; a cell the reading refuses counts by its first number.
TEST_P(MobileTable, AMobileIsOneTheLibraryCallsSoInItsOwnCountry) {
    const MobileCase& c = GetParam();
    EXPECT_EQ(records::ReachesAMobile(QString::fromUtf8(c.written), QString::fromUtf8(c.zone)),
              c.mobile);
}

INSTANTIATE_TEST_SUITE_P(
    Zones, MobileTable,
    ::testing::Values(
        MobileCase{"61", "0412 345 601", true}, MobileCase{"61", "02 9876 5403", false},
        MobileCase{"61", "+64 21 123 4567", true}, MobileCase{"61", "+44 7911 123456", true},
        MobileCase{"61", "+44 20 7946 0000", false}, MobileCase{"61", "0412 345 602 / 603", true},
        MobileCase{"61", "02 9876 5432 x12", false}, MobileCase{"64", "021 123 4567", true},
        MobileCase{"64", "09 309 1234", false}, MobileCase{"44", "07911 123456", true},
        MobileCase{"353", "087 123 4567", true}, MobileCase{"353", "01 234 5678", false},
        MobileCase{"65", "8123 4567", true}, MobileCase{"65", "6123 4567", false},
        MobileCase{"65", "0091 81234 56789", true}, MobileCase{"1", "(650) 253-0000", true},
        MobileCase{"", "0412 345 601", false}, MobileCase{"", "+61 412 345 601", true},
        MobileCase{"61", "", false}),
    [](const auto& info) { return "Row" + std::to_string(info.index); });

TEST(PhoneReading, TheZoneIsNamedByItsCountry) {
    EXPECT_EQ(records::ZoneCountry("65"), QStringLiteral("Singapore"));
    EXPECT_EQ(records::ZoneCountry(" 353 "), QStringLiteral("Ireland"));
    EXPECT_EQ(records::ZoneCountry(""), QString());
    EXPECT_EQ(records::ZoneCountry("999"), QString());
}

// The country offered at the first start: where the system's clock says it is, else the
// country of its language, else none.
TEST(PhoneReading, TheOfferedCountryComesFromTheTimeZoneThenTheLocale) {
    EXPECT_EQ(records::OfferedZone(QLocale::Australia, QLocale::UnitedStates),
              QStringLiteral("61"));
    EXPECT_EQ(records::OfferedZone(QLocale::AnyTerritory, QLocale::NewZealand),
              QStringLiteral("64"));
    EXPECT_EQ(records::OfferedZone(QLocale::Singapore, QLocale::AnyTerritory),
              QStringLiteral("65"));
    EXPECT_EQ(records::OfferedZone(QLocale::AnyTerritory, QLocale::AnyTerritory), QString());
    EXPECT_EQ(records::OfferedZone(QLocale::Antarctica, QLocale::Ireland), QStringLiteral("353"));
    bool ireland = false;
    for (const records::PhoneCountry& c : records::PhoneCountries())
        ireland = ireland || (c.name == QLatin1String("Ireland") && c.zone == QLatin1String("353"));
    EXPECT_TRUE(ireland);
}

// A mobile of each country as its people type it, read under each site's country and as shipped
// (no country chosen): every reading reaches the person meant, or the text is named.
TEST(PhoneReading, EachCountrysNumbersAsItsPeopleTypeThemReachThePersonMeantOrAreNamed) {
    const struct Country {
        const char* zone;
        const char* exitCode;  // how its people dial out
        const char* national;  // a mobile as its people write it at home
        const char* code;      // the country code
        const char* rest;      // the number after the country code
    } countries[] = {
        {"61", "0011", "0412 345 678", "61", "412 345 678"},
        {"64", "00", "021 123 4567", "64", "21 123 4567"},
        {"44", "00", "07911 123456", "44", "7911 123456"},
        {"353", "00", "087 123 4567", "353", "87 123 4567"},
        {"65", "001", "8123 4567", "65", "8123 4567"},
        {"1", "011", "(650) 253-0000", "1", "650 253 0000"},
    };
    const QStringList sites{"61", "64", "44", "353", "65", "1", ""};
    int named = 0, reached = 0;
    for (const Country& person : countries) {
        const QString meant = QString::fromLatin1(person.code) +
                              records::ReadPhoneNumber(QString::fromLatin1(person.rest),
                                                       QString::fromLatin1(person.zone))
                                  .digits.mid(int(qstrlen(person.code)));
        ASSERT_FALSE(meant.isEmpty());
        for (const QString& site : sites) {
            struct Typed {
                QString text;
                bool mustReach;  // an unambiguous form: read, never named
            };
            std::vector<Typed> typed{
                {QStringLiteral("+%1 %2").arg(QLatin1String(person.code),
                                              QLatin1String(person.rest)),
                 true},
                {QStringLiteral("00%1 %2").arg(QLatin1String(person.code),
                                               QLatin1String(person.rest)),
                 false},
                {QStringLiteral("00 %1 %2")
                     .arg(QLatin1String(person.code), QLatin1String(person.rest)),
                 false},
            };
            if (site == QLatin1String(person.zone))
                typed.push_back({QString::fromLatin1(person.national), true});
            if (site.isEmpty()) typed.push_back({QString::fromLatin1(person.national), false});
            for (const Country& where : countries)
                if (site == QLatin1String(where.zone))
                    typed.push_back(
                        {QStringLiteral("%1 %2 %3")
                             .arg(QLatin1String(where.exitCode), QLatin1String(person.code),
                                  QLatin1String(person.rest)),
                         true});
            for (const Typed& t : typed) {
                SCOPED_TRACE((site + QStringLiteral(" / ") + t.text).toStdString());
                const records::PhoneReading r = records::ReadPhoneNumber(t.text, site);
                if (r.refusal.isEmpty()) {
                    EXPECT_EQ(r.digits, meant);
                    EXPECT_TRUE(r.mobile);
                    ++reached;
                } else {
                    EXPECT_FALSE(t.mustReach) << r.refusal.toStdString();
                    EXPECT_TRUE(r.refusal.contains(t.text)) << r.refusal.toStdString();
                    ++named;
                }
            }
        }
    }
    // Most forms reach the person: the table is no list of refusals.
    EXPECT_GT(reached, 4 * named);
}

// The table every source is driven with: the reading of each row is its verdict, a refusal
// names the text and the country it was judged in, and what is read is a mobile.
TEST(PhoneReading, TheSourcesTableOfNumbersReadsAsEachRowSays) {
    for (const numberforms::Row& row : numberforms::Rows()) {
        SCOPED_TRACE(row.label().toStdString());
        const records::PhoneReading r = records::ReadPhoneNumber(row.typed, row.zone);
        if (row.verdict == numberforms::Verdict::Reaches) {
            EXPECT_EQ(r.digits, row.meant) << r.refusal.toStdString();
            EXPECT_TRUE(r.mobile);
        } else if (row.verdict == numberforms::Verdict::Named) {
            EXPECT_EQ(r.digits, QString());
            EXPECT_TRUE(r.refusal.contains(row.typed)) << r.refusal.toStdString();
            if (row.zone.isEmpty())
                EXPECT_TRUE(r.refusal.contains(QStringLiteral("country code is not set")))
                    << r.refusal.toStdString();
            else
                EXPECT_TRUE(r.refusal.contains(records::ZoneCountry(row.zone)))
                    << r.refusal.toStdString();
        } else if (r.refusal.isEmpty()) {
            EXPECT_EQ(r.digits, row.meant);
        }
    }
}

TEST(PhoneReading, NothingWrittenIsNoNumberAndNoRefusal) {
    for (const char* blank : {"", "   ", "\t"}) {
        const records::PhoneReading r = records::ReadPhoneNumber(QString::fromUtf8(blank), "61");
        EXPECT_EQ(r.digits, QString());
        EXPECT_EQ(r.refusal, QString());
    }
}

TEST(PhoneReading, ALongTextIsRefusedWithoutBeingRead) {
    const QString text = QString(5000, u'4') + QStringLiteral(" / ") + QString(5000, u'1');
    const records::PhoneReading r = records::ReadPhoneNumber(text, "61");
    EXPECT_EQ(r.digits, QString());
    EXPECT_TRUE(r.refusal.contains(QStringLiteral("too long"))) << r.refusal.toStdString();
    EXPECT_LT(r.refusal.size(), 200);
}

}  // namespace
