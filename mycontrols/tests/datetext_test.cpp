#include "mycontrols/datetext.h"

#include <gtest/gtest.h>

using tesmoor::DateText;

namespace {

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
    };
    for (const auto& c : cases) {
        QDateTime got;
        const bool ok = DateText::parse(QString::fromLatin1(c.text), &got);
        EXPECT_EQ(ok, c.expected.isValid()) << c.text;
        if (ok) {
            EXPECT_EQ(got, c.expected) << c.text;
        }
    }
}

}  // namespace
