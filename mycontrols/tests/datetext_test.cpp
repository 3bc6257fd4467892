/*
 * Checks DateText::parse, the reader behind the date box. It reads the day before the month, the
 * month as a number or an English name, two- or four-digit years, an ISO form, and an optional
 * time in 24-hour or AM/PM form. Partial or impossible input returns false. A second test checks
 * that any text longer than DateText::kLongestText is refused, whatever it holds.
 */
#include "mycontrols/datetext.h"

#include <gtest/gtest.h>

using tesmoor::DateText;

namespace {

// Two-digit years split by value: "10" reads as 2010 but "45" as 1945, and year 0050 is refused.
// Parts may be separated by /, -, ., blanks, tabs or newlines, with blanks around the separator. A
// month name must be whole or the three-letter form: "Dec" passes, "Decembers" and "December1"
// fail. Blanks may follow a time, but a letter right after the year fails. "12:00 am" is midnight,
// and "13:00 PM" is refused.
TEST(DateText, ReadsDayBeforeMonthWithAnOptionalTime) {
    const struct {
        const char* text;
        QDateTime expected;  // invalid: no date
    } cases[] = {
        {"25/12/2010", QDateTime(QDate(2010, 12, 25), QTime(0, 0))},
        {"1 /2 /2010", QDateTime(QDate(2010, 2, 1), QTime(0, 0))},
        {"25-12-10", QDateTime(QDate(2010, 12, 25), QTime(0, 0))},
        {"25.12.45", QDateTime(QDate(1945, 12, 25), QTime(0, 0))},
        {"25 December 2010", QDateTime(QDate(2010, 12, 25), QTime(0, 0))},
        {"25/12/2010 10:30", QDateTime(QDate(2010, 12, 25), QTime(10, 30))},
        {"25/12/2010 1:05:09 PM", QDateTime(QDate(2010, 12, 25), QTime(13, 5, 9))},
        {"25/12/2010 12:00 am", QDateTime(QDate(2010, 12, 25), QTime(0, 0))},
        {"2010-12-25T08:00", QDateTime(QDate(2010, 12, 25), QTime(8, 0))},
        {"31/02/2010", QDateTime()},
        {"29/02/2012", QDateTime(QDate(2012, 2, 29), QTime(0, 0))},
        {"  /  /    ", QDateTime()},
        {"25/12/    ", QDateTime()},
        {"25/12/2010 25:00", QDateTime()},
        {"25/12/2010 13:00 PM", QDateTime()},
        {"25/Foo/2010", QDateTime()},
        {"abc", QDateTime()},
        {"", QDateTime()},
        {"25 Dec 2010", QDateTime(QDate(2010, 12, 25), QTime(0, 0))},
        {"25/Decembers/2010", QDateTime()},
        {"25/December1/2010", QDateTime()},
        {"123/4/2010", QDateTime()},
        {"25/123/2010", QDateTime()},
        {"25/12/20101", QDateTime()},
        {"25/12/2010x", QDateTime()},
        {"25/12/2010T08:00", QDateTime(QDate(2010, 12, 25), QTime(8, 0))},
        {"25/12/2010 8:00PM ", QDateTime(QDate(2010, 12, 25), QTime(20, 0))},
        {"25/12/2010 10:30:5", QDateTime()},
        {"25/12/2010 10:30 P", QDateTime()},
        {"25/12/2010 100:30", QDateTime()},
        {"2010-12-25 T08:00", QDateTime(QDate(2010, 12, 25), QTime(8, 0))},
        {"2010-2-31", QDateTime()},
        {"25/12/0050", QDateTime()},
        {"1\t/\n2 - 2010", QDateTime(QDate(2010, 2, 1), QTime(0, 0))},
    };
    for (const auto& c : cases) {
        QDateTime got;
        // The result is compared only when parse accepts, since an invalid expected value stands
        // only for false.
        const bool ok = DateText::parse(QString::fromLatin1(c.text), &got);
        EXPECT_EQ(ok, c.expected.isValid()) << c.text;
        if (ok) {
            EXPECT_EQ(got, c.expected) << c.text;
        }
    }
}

// Text pasted or stored may be of any length. Runs of blanks between the parts used to make
// the reader try every way of splitting them, which took seconds; text longer than any date
// is written is no date.
TEST(DateText, RefusesTextLongerThanAnyDateAtOnce) {
    // 8192 blanks is far past kLongestText, so each case here is over the limit except the first.
    const QString blanks(8192, u' ');
    const QString date = QStringLiteral("25/12/2010");
    const struct {
        QString text;
        bool isDate;
    } cases[] = {
        {date + QString(DateText::kLongestText - date.size(), u' '), true},
        {date + QString(DateText::kLongestText - date.size() + 1, u' '), false},
        {blanks + date, false},
        {date + blanks, false},
        {QStringLiteral("1") + blanks + QStringLiteral("x"), false},
        {QStringLiteral("25/12/2010") + blanks + QStringLiteral("10:30"), false},
        {blanks, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DateText::parse(c.text, nullptr), c.isDate) << c.text.size();
}

}  // namespace
