/*
 * Checks three helpers against fixed tables. The first pulls the digits out of a phone number
 * written in any script. The second puts a number into the service's form for the account's
 * country zone. The last pair writes and reads the tab-separated text used to move contacts.
 */
#include "client/messaging/phonenumbers.h"

#include <gtest/gtest.h>

#include <QStringList>

#include "client/messaging/servicesettings.h"
#include "platform/base/error.h"

using namespace MSMS;

TEST(DigitsOnly, KeepsTheDigitsOfEveryScriptInOrderAsAscii) {
    // The extension's digits are kept as well, so all twelve digits come back. The expected text
    // is only split across two literals.
    EXPECT_EQ(DigitsOnly("(02) 9876-5432 ext 12"),
              "02987654321"
              "2");
    EXPECT_EQ(DigitsOnly("+61 412 345 678"), "61412345678");
    EXPECT_EQ(DigitsOnly("no digits"), "");
    // Another script's digits are the same digits: dropping them would leave another number.
    EXPECT_EQ(DigitsOnly(QString::fromUtf8("١٢3")), "123");
    // Full-width brackets are dropped like any other non-digit, and full-width digits become
    // ASCII.
    EXPECT_EQ(DigitsOnly(QString::fromUtf8("（０４）１２")), "0412");
    // A full-width plus is kept as an ASCII "+", the same as an ordinary one.
    EXPECT_EQ(DigitsKeepingPlus(QString::fromUtf8("＋６１ ４１２")), "+61412");
    EXPECT_EQ(DigitsKeepingPlus(QString::fromUtf8("+٦١ ٤١٢")), "+61412");
}

struct PhoneCase {
    const char* zone;
    const char* phone;
    const char* expected;
};

class NormalisePhone : public ::testing::TestWithParam<PhoneCase> {};

TEST_P(NormalisePhone, GivesTheServiceForm) {
    // `CountryZone` lives in the shared current account. Saving it first and restoring it after
    // the check keeps each table row from leaking its zone into later tests.
    const CurrentAccountValues saved = CurrentAccount();
    CurrentAccount().CountryZone = GetParam().zone;
    EXPECT_EQ(NormalisePhoneNumber(GetParam().phone), GetParam().expected);
    CurrentAccount() = saved;
}

// With zone 61, "0412345678" loses its leading 0 and gains 61. "0061…" and "+61…" come out the
// same. "02" and "012" are left unchanged. Zones "-1" and "0" pass the number through untouched.
INSTANTIATE_TEST_SUITE_P(Table, NormalisePhone,
                         ::testing::Values(PhoneCase{"61", "0412345678", "61412345678"},
                                           PhoneCase{"61", "0412 345-678", "61412345678"},
                                           PhoneCase{"64", "021 123 4567", "64211234567"},
                                           PhoneCase{"+61", "0412345678", "61412345678"},
                                           PhoneCase{"61", "0061412345678", "61412345678"},
                                           PhoneCase{"61", "+61 412 345 678", "61412345678"},
                                           PhoneCase{"61", "02", "02"},
                                           PhoneCase{"61", "012", "012"},
                                           PhoneCase{"61", "412345678", "61412345678"},
                                           PhoneCase{"1", "(650) 253-0000", "16502530000"},
                                           PhoneCase{"-1", "0412345678", "0412345678"},
                                           PhoneCase{"0", "0412345678", "0412345678"},
                                           PhoneCase{"61", "", ""}));

TEST(ContactTransferText, JoinAndSplitRoundTrip) {
    const QString line = JoinTabFields("", "", "Ann Lee", "0412345678");
    // The four fields are joined by tabs and the line ends in "\r". That is why the split below
    // first drops the last character with `chopped(1)`.
    EXPECT_EQ(line, "\t\tAnn Lee\t0412345678\r");
    QString a, b, c, d;
    SplitTabFields(line.chopped(1), a, b, c, d);
    EXPECT_EQ(a, "");
    EXPECT_EQ(b, "");
    EXPECT_EQ(c, "Ann Lee");
    EXPECT_EQ(d, "0412345678");
}

TEST(ContactTransferText, SplitEdgeCases) {
    struct Case {
        QString line;
        QStringList expected;
        bool fails;  // fewer than four fields: filled as far as they go, then an error
    };
    const std::vector<Case> cases = {
        {"", {"", "", "", "'"}, false},
        {"s\tf\tn\tp\textra", {"s", "f", "n", "p"}, false},
        {"plain text from elsewhere", {"plain text from elsewhere", "", "", ""}, true},
        {"s\tf", {"s", "f", "", ""}, true},
    };
    for (const auto& c : cases) {
        // Every output starts as "x", so the expected lists show which outputs are overwritten,
        // including on a failing line.
        QString a = "x", b = "x", cc = "x", d = "x";
        bool failed = false;
        try {
            SplitTabFields(c.line, a, b, cc, d);
        } catch (const platform::RuntimeError& e) {
            failed = true;
            // A line with too few fields throws error number 9.
            EXPECT_EQ(e.number(), 9);
        }
        EXPECT_EQ(failed, c.fails) << c.line.toStdString();
        EXPECT_EQ((QStringList{a, b, cc, d}), c.expected) << c.line.toStdString();
    }
}
