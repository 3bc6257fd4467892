#include "client/appointments/AptDayArray.h"

#include <gtest/gtest.h>

namespace {

AptDayArray tableOf(int rows, const QString& tag) {
    AptDayArray t;
    for (int r = 0; r < rows; ++r) {
        const int row = t.addRow();
        for (int c = 0; c < t.columnCount(); ++c) t.setCell(c, row, tag + QString::number(r));
    }
    return t;
}

// A day with 3 rows after a day with 10 leaves exactly its 3 rows, with nothing of the earlier
// day in any cell; a day with none leaves the earlier rows, and its 0 says they are not its.
TEST(AptDayArray, NewRowsReplaceTheEarlierDayWholeAndNoRowsLeaveIt) {
    AptDayArray window;
    EXPECT_TRUE(window.isEmpty());
    AptDayArray none;
    EXPECT_EQ(window.takeRowsFrom(none), 0);
    EXPECT_TRUE(window.isEmpty());

    AptDayArray ten = tableOf(10, QStringLiteral("old"));
    EXPECT_EQ(window.takeRowsFrom(ten), 10);
    AptDayArray three;
    for (int r = 0; r < 3; ++r) three.setCell(1, three.addRow(), QStringLiteral("new"));
    EXPECT_EQ(window.takeRowsFrom(three), 3);
    EXPECT_EQ(window.rowCount(), 3);
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(window.cell(1, r), QStringLiteral("new"));
        EXPECT_EQ(window.cell(0, r), QString()) << "no cell of the earlier day survives";
        EXPECT_EQ(window.cell(4, r), QString());
    }
    EXPECT_EQ(window.takeRowsFrom(none), 0);
    EXPECT_EQ(window.rowCount(), 3);
}

TEST(AptDayArray, LayoutsNameTheirColumnsAndKeyColumn) {
    AptDayArray standard;
    AptDayArray hearing(AptDayArray::Layout::HearingAid);
    EXPECT_EQ(standard.columnCount(), 5);
    EXPECT_EQ(standard.keyColumn(), 2);
    EXPECT_EQ(hearing.columnCount(), 6);
    EXPECT_EQ(hearing.keyColumn(), 3);
    const int row = hearing.addRow();
    hearing.setCell(6, row, QStringLiteral("x"));  // outside: ignored
    hearing.setCell(5, row + 1, QStringLiteral("x"));
    EXPECT_EQ(hearing.cell(5, row), QString());
    EXPECT_EQ(hearing.cell(0, 7), QString());
    EXPECT_EQ(hearing.rowCount(), 1);
}

}  // namespace
