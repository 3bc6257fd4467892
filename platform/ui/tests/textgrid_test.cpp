#include "platform/ui/textgrid.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QSignalSpy>
#include <QTest>

using platform::ui::TextGrid;
using platform::ui::TextRows;

namespace {

// A shown grid of a hidden key, a tick, a name and a number.
class TextGridTest : public ::testing::Test {
protected:
    void SetUp() override {
        grid.setCols(4);
        grid.setColHidden(0, true);
        grid.rows()->setTickColumn(1);
        grid.rows()->setReadOnlyColumn(0, true);
        for (int c = 1; c < 4; ++c)
            grid.setTextMatrix(0, c, QStringList{"", "Include", "Name", "Count"}[c]);
        grid.rows()->setRows({{"11", "-1", "pear", "10"},
                              {"12", "0", "Apple", "9"},
                              {"13", "-1", "fig", "100"},
                              {"14", "-1", "Fig", "x"}});
        grid.setSortByHeader(true);
        grid.resize(400, 300);
        grid.show();
    }
    QStringList column(int c) const {
        QStringList l;
        for (int r = 1; r < grid.Rows(); ++r) l << grid.TextMatrix(r, c);
        return l;
    }
    void clickHeader(int col) {
        QHeaderView* h = grid.horizontalHeader();
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                          QPoint(h->sectionViewportPosition(col) + 5, h->height() / 2));
    }
    TextGrid grid;
};

// Numbers sort as numbers and before words, words without regard to case, rows alike keep
// their order; every cell of a row moves with it, and the current row stays on its record.
TEST_F(TextGridTest, HeaderClicksSortWholeRowsAndTheCurrentRowFollowsItsRecord) {
    grid.setRow(3);  // "fig"
    const struct {
        int col;
        QStringList sorted;  // the clicked column
        QStringList keys;
    } clicks[] = {
        {3, {"9", "10", "100", "x"}, {"12", "11", "13", "14"}},
        {3, {"x", "100", "10", "9"}, {"14", "13", "11", "12"}},
        // "fig" and "Fig" are alike: they stay in the order the last sort left them.
        {2, {"Apple", "Fig", "fig", "pear"}, {"12", "14", "13", "11"}},
        {2, {"pear", "Fig", "fig", "Apple"}, {"11", "14", "13", "12"}},
    };
    for (const auto& c : clicks) {
        SCOPED_TRACE(c.sorted.join(u',').toStdString());
        clickHeader(c.col);
        EXPECT_EQ(column(c.col), c.sorted);
        EXPECT_EQ(column(0), c.keys);
        EXPECT_EQ(grid.TextMatrix(grid.Row(), 0), QStringLiteral("13"));
        EXPECT_EQ(grid.horizontalHeader()->sortIndicatorSection(), c.col);
    }
}

// The tick column's text is its value: "-1" shows a tick, any other text none; a tick pressed
// writes "-1" or "0" and is told as an edit, as is a typed text; a read-only column takes none.
TEST_F(TextGridTest, TheTickIsTheCellsTextAndEditsAreTold) {
    QSignalSpy edits(grid.rows(), &TextRows::edited);
    QAbstractItemModel* m = grid.model();
    const auto tick = [&](int r) { return m->index(r, 1).data(Qt::CheckStateRole).toInt(); };
    EXPECT_EQ(tick(0), Qt::Checked);
    EXPECT_EQ(tick(1), Qt::Unchecked);
    EXPECT_TRUE(m->flags(m->index(0, 1)) & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(m->flags(m->index(0, 2)) & Qt::ItemIsUserCheckable);
    EXPECT_EQ(m->index(0, 2).data(Qt::CheckStateRole), QVariant());

    grid.setFocus();
    grid.selectionModel()->setCurrentIndex(m->index(1, 1), QItemSelectionModel::ClearAndSelect);
    QTest::keyClick(&grid, Qt::Key_Space);
    EXPECT_EQ(grid.TextMatrix(2, 1), QStringLiteral("-1"));
    EXPECT_TRUE(m->setData(m->index(0, 1), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_EQ(grid.TextMatrix(1, 1), QStringLiteral("0"));
    EXPECT_TRUE(m->setData(m->index(2, 1), QStringLiteral("1")));
    EXPECT_EQ(tick(2), Qt::Unchecked);
    EXPECT_TRUE(m->setData(m->index(3, 2), QStringLiteral("plum")));
    EXPECT_FALSE(m->setData(m->index(3, 0), QStringLiteral("99")));
    EXPECT_EQ(grid.TextMatrix(4, 0), QStringLiteral("14"));
    ASSERT_EQ(edits.count(), 4);
    const QList<QPair<int, int>> told{{1, 1}, {0, 1}, {2, 1}, {3, 2}};
    for (int i = 0; i < edits.count(); ++i)
        EXPECT_EQ(qMakePair(edits[i][0].toInt(), edits[i][1].toInt()), told[i]);
    // The window's own changes are not edits.
    grid.setTextMatrix(1, 2, QStringLiteral("quince"));
    grid.rows()->setColumn(1, [](const QString&) { return QStringLiteral("-1"); });
    EXPECT_EQ(edits.count(), 4);
    EXPECT_EQ(column(1), (QStringList{"-1", "-1", "-1", "-1"}));
}

// A row may carry its cells' whole texts beside those shown cut; they follow their row through
// a sort, and a text set anew is whole.
TEST_F(TextGridTest, WholeTextsKeptBesideCutOnesFollowTheirRows) {
    QStringList cut{"15", "0", "Long…", "1"};
    cut.resize(8);
    cut[4 + 2] = QStringLiteral("Long name in full");
    grid.rows()->appendRows({cut, {"16", "0", "Aaron", "2"}});
    const auto whole = [&](int row) {
        return grid.model()->index(row - 1, 2).data(TextRows::WholeTextRole);
    };
    ASSERT_EQ(grid.Rows(), 7);
    EXPECT_EQ(whole(5), QVariant(QStringLiteral("Long name in full")));
    EXPECT_EQ(whole(6), QVariant());
    grid.Sort(2, true);
    ASSERT_EQ(column(2), (QStringList{"Aaron", "Apple", "fig", "Fig", "Long…", "pear"}));
    EXPECT_EQ(whole(5), QVariant(QStringLiteral("Long name in full")));
    EXPECT_EQ(whole(1), QVariant());
    grid.setTextMatrix(5, 2, QStringLiteral("Short"));
    EXPECT_EQ(whole(5), QVariant());
}

}  // namespace
