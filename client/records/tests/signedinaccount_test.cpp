/*
 * Tests the numeric and account helpers: LeadingNumber reads a text's leading number, ToLong
 * rounds to 32 bits or throws, and with no account source both account numbers are zero.
 */
#include <gtest/gtest.h>

#include "client/records/signedinaccount.h"
#include "platform/base/error.h"

namespace {

TEST(LeadingNumber, ReadsTheNumberAtTheStartOfAText) {
    const struct {
        const char* text;
        double value;
    } cases[] = {{"1234567", 1234567}, {" 12 34x", 1234}, {"-5.5kg", -5.5}, {"+7", 7},
                 {"1.2.3", 1.2},       {"abc", 0},        {"", 0},          {"   ", 0}};
    // Spaces between digits are skipped (" 12 34x" gives 1234), a second point ends the number,
    // and no leading number gives 0.
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(records::LeadingNumber(QString::fromUtf8(c.text)), c.value) << c.text;
}

TEST(ToLong, RoundsHalfToEvenAndRefusesWhatDoesNotFit) {
    EXPECT_EQ(records::ToLong(2.5), 2);
    EXPECT_EQ(records::ToLong(3.5), 4);
    EXPECT_EQ(records::ToLong(-2147483648.0), INT32_MIN);
    EXPECT_EQ(records::ToLong(2147483647.0), INT32_MAX);
    try {
        // One past INT32_MAX must throw Overflow; FAIL() runs only if it returns.
        records::ToLong(2147483648.0);
        FAIL();
    } catch (const platform::RuntimeError& e) {
        EXPECT_EQ(e.number(), platform::err::Overflow);
    }
}

TEST(CurrentAccount, NoSourceMeansNoAccount) {
    records::setCurrentAccountSource(nullptr);
    EXPECT_EQ(records::CurrentAcNo(), 0);
    EXPECT_EQ(records::CurrentSubAcNo(), 0);
}

}  // namespace
