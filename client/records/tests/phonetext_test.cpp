// One reading of a phone number for every source, as people in several countries write it and
// as spreadsheets and data libraries keep it: the number the writer meant, or a refusal that
// names the text as written, never digits run together.
#include "client/records/phonetext.h"

#include <gtest/gtest.h>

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
                      PhoneCase{"1", "1-800-FLOWERS", "", "", "holds \"F\""}),
    [](const auto& info) { return "Row" + std::to_string(info.index); });

// Without a country of the account only numbers with their country code can be read.
INSTANTIATE_TEST_SUITE_P(
    NoCountry, PhoneReadingTable,
    ::testing::Values(PhoneCase{"0", "+61 412 345 678", "61412345678", "+61412345678", ""},
                      PhoneCase{"0", "61412345678", "61412345678", "", ""},
                      PhoneCase{"0", "0061 412 345 678", "61412345678", "", ""},
                      PhoneCase{"0", "0412345678", "", "", "no country code"},
                      PhoneCase{"-1", "0412345678", "", "", "no country code"}),
    [](const auto& info) { return "Row" + std::to_string(info.index); });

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
