/*
 * Checks two SQL text helpers against tables of inputs and expected results. SqlQuote doubles
 * apostrophes and closes the quoted text around each control character so it can be joined in as
 * CHR(n). SqlDateLiteral writes a date-time as a quoted literal. The date cases run with a German
 * default locale set in SetUp, so the output must not follow the locale.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QLocale>

#include "client/records/basGeneral.h"
#include "client/records/sqltext.h"

namespace {

struct QuoteCase {
    const char* name;
    QString in;
    QString out;
};

TEST(SqlQuote, DoublesApostrophesBeforeClosingOutControlCharacters) {
    // CR directly followed by LF shares one splice. A lone CR, or an LF followed by CR, each gets
    // its own splice, which leaves an empty '' between them.
    const std::vector<QuoteCase> cases = {
        {"empty", QString(), QString()},
        {"apostrophe", QStringLiteral("it's"), QStringLiteral("it''s")},
        {"crlf", QStringLiteral("a\r\nb"), QStringLiteral("a' + CHR(13) + CHR(10) + 'b")},
        {"lf", QStringLiteral("a\nb"), QStringLiteral("a' + CHR(10) + 'b")},
        {"cr then crlf", QStringLiteral("a\r\r\n"),
         QStringLiteral("a' + CHR(13) + '' + CHR(13) + CHR(10) + '")},
        {"apostrophe next to crlf", QStringLiteral("x'\r\n"),
         QStringLiteral("x''' + CHR(13) + CHR(10) + '")},
        {"tab", QStringLiteral("a\tb"), QStringLiteral("a' + CHR(9) + 'b")},
        {"nul", QString(QStringLiteral("a")) + QChar(u'\0') + QStringLiteral("b"),
         QStringLiteral("a' + CHR(0) + 'b")},
        {"lf then cr", QStringLiteral("\n\r"), QStringLiteral("' + CHR(10) + '' + CHR(13) + '")},
    };
    for (const auto& c : cases) EXPECT_EQ(basGeneral::SqlQuote(c.in), c.out) << c.name;
}

class SqlDateLiteralTest : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    // Restores the C locale so that later tests do not run under German.
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
};

TEST_F(SqlDateLiteralTest, EnglishMonthsAndFixedSeparatorsWithoutSecondsUnderAnotherLocale) {
    struct Case {
        QDateTime in;
        const char* out;
    };
    // Seconds and milliseconds are cut, not rounded: 23:59:59.999 still gives 23:59.
    const std::vector<Case> cases = {
        {QDateTime(QDate(2024, 3, 5), QTime(14, 7, 59)), "'05/Mar/2024 14:07'"},
        {QDateTime(QDate(1899, 12, 30), QTime(0, 0)), "'30/Dec/1899 00:00'"},
        {QDateTime(QDate(2023, 10, 1), QTime(9, 5, 0)), "'01/Oct/2023 09:05'"},
        {QDateTime(QDate(2025, 5, 31), QTime(23, 59, 59, 999)), "'31/May/2025 23:59'"},
    };
    for (const auto& c : cases) EXPECT_EQ(MSMS::SqlDateLiteral(c.in), QLatin1String(c.out));
}

}  // namespace
