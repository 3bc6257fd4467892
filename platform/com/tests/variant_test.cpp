/*
 * Checks Variant's conversions and comparisons and NumberText's parsing against the automation
 * rules. Whole numbers round halves to even, out-of-range values raise 6 and non-numbers 13, and
 * True is -1. Currency keeps four decimals, and dates count from 30 December 1899 within the range
 * 100 to 9999. Each case is a row in a table run by a loop or by a parameterized suite.
 */
#include "platform/com/variant.h"

#include <gtest/gtest.h>

#include <limits>

#include "platform/base/error.h"

using namespace platform;
using namespace platform::com;

namespace {

// One input and the int32 it must convert to; the ToInt32 suite runs once per row.
struct IntCase {
    Variant in;
    std::int32_t expected;
};

class ToInt32 : public ::testing::TestWithParam<IntCase> {};

TEST_P(ToInt32, RoundsHalvesToEven) { EXPECT_EQ(GetParam().in.toInt32(), GetParam().expected); }

// 12.5 gives 12 and 13.5 gives 14, so a half goes to the even neighbour; -2.5 gives -2 below zero
// too. True gives -1, text is trimmed, Currency{25000} is 2.5 and rounds to 2, and Empty gives 0.
INSTANTIATE_TEST_SUITE_P(Values, ToInt32,
                         ::testing::Values(IntCase{Variant(12.5), 12}, IntCase{Variant(13.5), 14},
                                           IntCase{Variant(-2.5), -2}, IntCase{Variant(true), -1},
                                           IntCase{Variant(QStringLiteral(" 42 ")), 42},
                                           IntCase{Variant(std::int16_t(7)), 7},
                                           IntCase{Variant(Currency{25000}), 2},
                                           IntCase{Variant(), 0}));

// 2147483648 is one past int32's maximum and 32768 one past int16's, so both overflow. "12a" is no
// number and a font has no numeric value, so both are type mismatches.
TEST(VariantConversion, OutOfRangeIsAnOverflowErrorAndTextThatIsNoNumberATypeMismatch) {
    const struct {
        Variant in;
        long error;
        bool sixteen;
    } cases[] = {
        {Variant(2147483648.0), 6, false}, {Variant(QStringLiteral("99999999999")), 6, false},
        {Variant(32768), 6, true},         {Variant(QStringLiteral("12a")), 13, false},
        {Variant(FontDesc{}), 13, false},
    };
    for (const auto& c : cases) {
        try {
            if (c.sixteen)
                (void)c.in.toInt16();
            else
                (void)c.in.toInt32();
            ADD_FAILURE() << "no error for " << c.in.toString().toStdString();
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.number(), c.error);
        }
    }
}

TEST(VariantConversion, BooleansAreMinusOneAndZeroAndReadBackFromText) {
    EXPECT_EQ(Variant(true).toInt16(), -1);
    EXPECT_EQ(Variant(false).toInt16(), 0);
    EXPECT_EQ(Variant(true).toString(), QStringLiteral("True"));
    // Text "true" is read in any case as -1, so toBool is true; "0" parses to zero.
    EXPECT_TRUE(Variant(QStringLiteral("true")).toBool());
    EXPECT_FALSE(Variant(QStringLiteral("0")).toBool());
}

// 12.34567 times 10000 is 123456.7, which rounds to 123457 units, and 125 units is 0.0125. 1e15
// times 10000 is 1e19, past the int64 range, so it overflows.
TEST(VariantConversion, CurrencyKeepsFourDecimalsAndOverflowsBeyondItsRange) {
    EXPECT_EQ(Variant(12.34567).toCurrency().units, 123457);
    EXPECT_EQ(Variant(Currency{125}).toDouble(), 0.0125);
    EXPECT_THROW((void)Variant(1e15).toCurrency(), RuntimeError);
}

// 25 December 2010 is 40537 days after the epoch, and 18:00 adds 0.75. Before the epoch, -1.25 is
// day -1 with 6:00 counted forward from midnight. Each row is converted both ways.
TEST(OleDate, CountsDaysFromTheEndOf1899WithTheTimeAsFraction) {
    const struct {
        QDateTime when;
        double ole;
    } cases[] = {
        {QDateTime(QDate(1899, 12, 30), QTime(0, 0)), 0.0},
        {QDateTime(QDate(2010, 12, 25), QTime(0, 0)), 40537.0},
        {QDateTime(QDate(2010, 12, 25), QTime(18, 0)), 40537.75},
        {QDateTime(QDate(1899, 12, 29), QTime(6, 0)), -1.25},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(Variant::toOleDate(c.when), c.ole);
        const QDateTime back = Variant::fromOleDate(c.ole);
        EXPECT_EQ(back.date(), c.when.date());
        EXPECT_EQ(back.time(), c.when.time());
    }
    // A date at midnight prints as dd/MM/yyyy with no time.
    EXPECT_EQ(Variant::date(40537.0).toString(), QStringLiteral("25/12/2010"));
}

// A date beyond the range, however far, is an overflow and never a day made up from it.
TEST(OleDate, OutsideTheDateRangeIsAnOverflow) {
    // -657435 is one day before 1 January 100, and 2958466 is the first value past 31 December
    // 9999. The other values are far outside the range or not finite.
    const double outside[] = {-657435.0,
                              2958466.0,
                              1e19,
                              -1e19,
                              1e300,
                              std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::quiet_NaN()};
    for (double d : outside) {
        EXPECT_FALSE(Variant::fromOleDate(d).isValid()) << d;
        EXPECT_THROW((void)Variant::date(d).toString(), RuntimeError) << d;
        EXPECT_THROW((void)Variant::date(d).toDateTime(), RuntimeError) << d;
        EXPECT_THROW((void)Variant(d).toDate(), RuntimeError) << d;
    }
    // The limits themselves still convert: the first day at midnight and the last day at noon.
    EXPECT_EQ(Variant::fromOleDate(-657434.0).date(), QDate(100, 1, 1));
    EXPECT_EQ(Variant::fromOleDate(2958465.5).date(), QDate(9999, 12, 31));
}

// 8.25f is exact as a single, so it equals 8.25, and int16 8 equals 8.0f. Text compares
// case-sensitively, and Empty equals both "" and 0.
TEST(VariantComparison, DefaultsCompareByValueWhateverTheNumericWidth) {
    EXPECT_TRUE(Variant(8.25f).sameValueAs(Variant(8.25)));
    EXPECT_TRUE(Variant(std::int16_t(8)).sameValueAs(Variant(8.0f)));
    EXPECT_FALSE(Variant(8.25f).sameValueAs(Variant(std::int16_t(8))));
    EXPECT_TRUE(Variant(true).sameValueAs(Variant(std::int16_t(-1))));
    EXPECT_TRUE(Variant().sameValueAs(Variant(QString())));
    EXPECT_TRUE(Variant().sameValueAs(Variant(0)));
    EXPECT_FALSE(Variant(QStringLiteral("Text1")).sameValueAs(Variant(QStringLiteral("text1"))));
    EXPECT_FALSE(Variant(QStringLiteral("MS Sans Serif")).sameValueAs(Variant(QString())));
    EXPECT_TRUE(Variant(FontDesc{"A", 8, true}).sameValueAs(Variant(FontDesc{"A", 8, true})));
    EXPECT_FALSE(Variant(FontDesc{"A", 8, true}).sameValueAs(Variant(FontDesc{"A", 8, false})));
}

// These rows hold where the locale writes '.' as the point and ',' as the group separator. "1,000"
// drops the separator. "1.2.3", a lone ".", a bare "1e" and the non-finite "1e400" all fail.
TEST(NumberText, AcceptsTheLocaleWritingOfANumberOnly) {
    const struct {
        const char* text;
        bool ok;
        double value;
    } cases[] = {{" 42 ", true, 42},  {"-7", true, -7}, {"12.5", true, 12.5}, {"1,000", true, 1000},
                 {"1e3", true, 1000}, {"", false, 0},   {"12a", false, 0},    {"1.2.3", false, 0},
                 {".", false, 0},     {"1e", false, 0}, {"1e400", false, 0}};
    for (const auto& c : cases) {
        double v = -1;
        EXPECT_EQ(NumberText::parse(QString::fromLatin1(c.text), &v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(v, c.value) << c.text;
        }
    }
}

}  // namespace
