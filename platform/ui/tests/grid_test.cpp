#include "platform/ui/grid.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <functional>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using platform::ui::Grid;

namespace {

// A shown grid of three columns: a hidden key column, a name and a number.
class GridTest : public ::testing::Test {
protected:
    void SetUp() override {
        grid.setCols(3);
        grid.setRows(1);
        grid.setColHidden(0, true);
        grid.setColKey(0, QStringLiteral("ID"));
        grid.setColKey(1, QStringLiteral("Name"));
        grid.setColKey(2, QStringLiteral("Count"));
        grid.setTextMatrix(0, 1, QStringLiteral("Name"));
        grid.setTextMatrix(0, 2, QStringLiteral("Count"));
        const struct {
            const char* id;
            const char* name;
            const char* count;
        } rows[] = {{"11", "pear", "10"}, {"12", "Apple", "9"}, {"13", "fig", "100"}};
        for (const auto& r : rows) {
            const int n = grid.Rows();
            grid.setRows(n + 1);
            grid.setTextMatrix(n, 0, QString::fromLatin1(r.id));
            grid.setTextMatrix(n, 1, QString::fromLatin1(r.name));
            grid.setTextMatrix(n, 2, QString::fromLatin1(r.count));
        }
        grid.resize(400, 300);
        grid.show();
    }
    QStringList column(int c) const {
        QStringList l;
        for (int r = 1; r < grid.Rows(); ++r) l << grid.TextMatrix(r, c);
        return l;
    }
    void click(int row, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        const QRect rect = grid.visualRect(grid.model()->index(row - 1, 1));
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, mods, rect.center());
    }
    Grid grid;
};

TEST_F(GridTest, HeadingRowIsRowZeroAndCellsOutsideTheGridReadEmpty) {
    EXPECT_EQ(grid.Rows(), 4);
    EXPECT_EQ(grid.Cols(), 3);
    EXPECT_EQ(grid.TextMatrix(0, 2), QStringLiteral("Count"));
    EXPECT_EQ(grid.TextMatrix(2, 0), QStringLiteral("12"));
    EXPECT_EQ(grid.TextMatrix(4, 1), QString());
    EXPECT_EQ(grid.TextMatrix(1, 3), QString());
    EXPECT_TRUE(grid.ColHidden(0));
    grid.setRows(2);
    EXPECT_EQ(column(1), QStringList{QStringLiteral("pear")});
}

TEST_F(GridTest, ColumnsAreFoundByKeyInAnyCase) {
    EXPECT_EQ(grid.ColIndex(QStringLiteral("count")), 2);
    EXPECT_EQ(grid.ColIndex(QStringLiteral("ID")), 0);
    EXPECT_EQ(grid.ColIndex(QStringLiteral("Missing")), -1);
    EXPECT_EQ(grid.ColIndex(QString()), -1);
    EXPECT_EQ(grid.ColKey(1), QStringLiteral("Name"));
}

TEST_F(GridTest, CellTextIsShownAsPlainText) {
    grid.setTextMatrix(1, 1, QStringLiteral("<b>bold</b>"));
    EXPECT_EQ(grid.TextMatrix(1, 1), QStringLiteral("<b>bold</b>"));
    EXPECT_EQ(grid.model()->index(0, 1).data(Qt::DisplayRole).toString(),
              QStringLiteral("<b>bold</b>"));
}

TEST_F(GridTest, CurrentRowFollowsClicksAndTellsOfEachChange) {
    QSignalSpy changes(&grid, &Grid::RowColChange);
    EXPECT_EQ(grid.Row(), -1);
    click(2);
    EXPECT_EQ(grid.Row(), 2);
    grid.setRow(3);
    EXPECT_EQ(grid.Row(), 3);
    grid.setRow(0);
    EXPECT_EQ(grid.Row(), -1);
    EXPECT_EQ(changes.count(), 3);
}

TEST_F(GridTest, MultiSelectListsRowsInTheOrderTheyWereChosen) {
    grid.setMultiSelect(true);
    click(3);
    click(1, Qt::ControlModifier);
    click(2, Qt::ControlModifier);
    EXPECT_EQ(grid.SelectedRows(), (std::vector<int>{3, 1, 2}));
    click(1, Qt::ControlModifier);  // unchosen
    EXPECT_EQ(grid.SelectedRows(), (std::vector<int>{3, 2}));
    click(2);  // a plain click starts again
    EXPECT_EQ(grid.SelectedRows(), (std::vector<int>{2}));
}

TEST_F(GridTest, SingleSelectKeepsOneRow) {
    click(3);
    click(1, Qt::ControlModifier);
    EXPECT_EQ(grid.SelectedRows(), (std::vector<int>{1}));
    // A Ctrl+click on the chosen row keeps it chosen, as it stays the current row.
    click(1, Qt::ControlModifier);
    EXPECT_EQ(grid.SelectedRows(), (std::vector<int>{1}));
    EXPECT_EQ(grid.Row(), 1);
}

TEST_F(GridTest, HeaderClicksSortNumbersAsNumbersAndReverseOnTheSecondClick) {
    grid.setSortByHeader(true);
    // Not sorted yet: no heading shows a mark, which would say the rows are ordered by it.
    EXPECT_EQ(grid.horizontalHeader()->sortIndicatorSection(), -1);
    auto clickHeader = [&](int col) {
        const int x = grid.horizontalHeader()->sectionViewportPosition(col) + 5;
        QTest::mouseClick(grid.horizontalHeader()->viewport(), Qt::LeftButton, {},
                          QPoint(x, grid.horizontalHeader()->height() / 2));
    };
    clickHeader(2);
    EXPECT_EQ(grid.horizontalHeader()->sortIndicatorSection(), 2);
    EXPECT_EQ(column(2), (QStringList{"9", "10", "100"}));
    EXPECT_EQ(column(0), (QStringList{"12", "11", "13"}));  // the key moves with its row
    clickHeader(2);
    EXPECT_EQ(column(2), (QStringList{"100", "10", "9"}));
    clickHeader(1);
    EXPECT_EQ(column(1), (QStringList{"Apple", "fig", "pear"}));
}

TEST_F(GridTest, HeaderClicksDoNothingUnlessSortingIsOn) {
    const int x = grid.horizontalHeader()->sectionViewportPosition(2) + 5;
    QTest::mouseClick(grid.horizontalHeader()->viewport(), Qt::LeftButton, {}, QPoint(x, 5));
    EXPECT_EQ(column(2), (QStringList{"10", "9", "100"}));
}

TEST_F(GridTest, ChosenOrderSurvivesASort) {
    grid.setMultiSelect(true);
    click(1);                       // pear
    click(3, Qt::ControlModifier);  // fig
    grid.Sort(1, true);             // Apple, fig, pear
    EXPECT_EQ(grid.SelectedRows(), (std::vector<int>{3, 2}));
}

}  // namespace

// Going to a row after a reload keeps the rows the user chose; with none chosen the row becomes
// the chosen one, as a click would make it.
TEST_F(GridTest, GoingToARowKeepsTheRowsChosen) {
    grid.setMultiSelect(true);
    const struct {
        const char* what;
        std::vector<int> chosen;  // in this order, by Ctrl+click
        int goTo;
        std::vector<int> chosenAfter;
    } cases[] = {
        {"others chosen", {1, 3}, 2, {1, 3}},
        {"the row itself among them", {3, 2}, 2, {3, 2}},
        {"none chosen", {}, 2, {2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        grid.setRow(0);
        for (int r : c.chosen) click(r, Qt::ControlModifier);
        grid.GoToRow(c.goTo);
        EXPECT_EQ(grid.Row(), c.goTo);
        EXPECT_EQ(grid.SelectedRows(), c.chosenAfter);
    }
}

// A reload keeps the rows chosen by their key; rows alike in their key (one patient booked
// twice into one slot) are told apart by rank, so each chosen one comes back while the reload
// still holds one like it, and none comes back for a row the reload dropped.
TEST_F(GridTest, AReloadKeepsEachChosenRowOfARepeatedKey) {
    grid.setMultiSelect(true);
    const struct {
        const char* what;
        QStringList before;
        std::vector<int> chosen;  // in this order, by Ctrl+click; the last is the current row
        QStringList after;
        std::vector<int> chosenAfter;
        int currentAfter;
    } cases[] = {
        {"both of two alike", {"A", "A", "B"}, {1, 2}, {"A", "A", "B"}, {1, 2}, 2},
        {"alike rows moved", {"A", "B", "A"}, {3, 1}, {"B", "A", "A"}, {2, 3}, 3},
        {"one of two alike dropped", {"A", "A", "B"}, {1, 2}, {"B", "A"}, {2}, 2},
        {"the second alone", {"A", "A", "B"}, {2}, {"A", "A", "B"}, {1}, 1},
        {"with a unique key", {"A", "B", "A"}, {2, 3}, {"A", "A", "B"}, {3, 1}, 1},
    };
    const auto fill = [&](const QStringList& keys) {
        grid.setRows(1);
        for (const QString& key : keys) {
            const int n = grid.Rows();
            grid.setRows(n + 1);
            grid.setTextMatrix(n, 0, key);
            grid.setTextMatrix(n, 1, key.toLower());
        }
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fill(c.before);
        grid.setRow(0);
        for (int r : c.chosen) click(r, Qt::ControlModifier);
        {
            const platform::ui::KeepChoice keep(&grid, 0);
            fill(c.after);
        }
        EXPECT_EQ(grid.SelectedRows(), c.chosenAfter);
        EXPECT_EQ(grid.Row(), c.currentAfter);
    }
}

// A grid wider than its view: Home and End, with Ctrl or without, go to the first and the last
// row and keep the column in view, rather than moving across to the last column.
TEST_F(GridTest, HomeAndEndGoToTheFirstAndLastRowInTheSameColumn) {
    grid.setCols(12);
    for (int c = 3; c < 12; ++c) grid.setColumnWidth(c, 200);
    grid.setRows(60);
    grid.resize(300, 200);
    grid.setCurrentCell(0, 1);
    grid.setFocus();
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        int row;
    } cases[] = {{Qt::Key_End, Qt::NoModifier, 58},
                 {Qt::Key_Home, Qt::NoModifier, 0},
                 {Qt::Key_End, Qt::ControlModifier, 58},
                 {Qt::Key_Home, Qt::ControlModifier, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.key << " " << int(c.mods));
        QTest::keyClick(&grid, c.key, c.mods);
        EXPECT_EQ(grid.currentIndex().row(), c.row);
        EXPECT_EQ(grid.currentIndex().column(), 1);
        EXPECT_EQ(grid.horizontalScrollBar()->value(), 0);
    }
}

// A grid made lower (its window shrunk) keeps the current row in view when it was in view; a
// row the user scrolled away from stays out of view, her scroll kept.
TEST_F(GridTest, AGridMadeLowerKeepsTheCurrentRowInView) {
    const auto inView = [this](int row) {
        const QRect cell = grid.visualRect(grid.model()->index(row, 1));
        return grid.viewport()->rect().contains(cell);
    };
    const struct {
        const char* name;
        std::function<void()> move;
        int row;
        bool keptInView;
    } cases[] = {
        {"End", [this] { QTest::keyClick(&grid, Qt::Key_End); }, 58, true},
        {"a row in the middle",
         [this] {
             grid.setCurrentCell(30, 1);
             grid.scrollTo(grid.model()->index(30, 1), QAbstractItemView::PositionAtBottom);
         },
         30, true},
        {"scrolled away from",
         [this] {
             grid.setCurrentCell(0, 1);
             grid.verticalScrollBar()->setValue(grid.verticalScrollBar()->maximum());
         },
         0, false},
    };
    grid.setRows(60);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        grid.resize(400, 500);
        QApplication::processEvents();
        grid.setFocus();
        c.move();
        ASSERT_EQ(grid.currentRow(), c.row);
        ASSERT_EQ(inView(c.row), c.keptInView);
        const int scrolled = grid.verticalScrollBar()->value();
        grid.resize(400, 150);
        QApplication::processEvents();
        EXPECT_EQ(inView(c.row), c.keptInView);
        if (!c.keptInView) {
            EXPECT_EQ(grid.verticalScrollBar()->value(), scrolled);
        }
    }
}

// A column fitted to its texts is measured on the rows in view: a long name in view widens it;
// one hundreds of rows below, out of view, does not (a list of thousands is never measured
// through). The table view alone would measure the first thousand rows.
TEST(GridFit, AColumnIsFittedToTheRowsInView) {
    const QString longName = QStringLiteral("Bartholomew-Fitzwilliam Montgomery-Smythe");
    for (const int at : {2, 400}) {
        SCOPED_TRACE(at);
        Grid grid;
        grid.setCols(2);
        grid.setRows(1000);
        for (int r = 1; r < grid.Rows(); ++r) grid.setTextMatrix(r, 0, QStringLiteral("Ann"));
        grid.setTextMatrix(at, 0, longName);
        grid.resize(300, 200);
        grid.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
        grid.setColumnWidth(0, 10);
        platform::ui::WidenColumnsToFit(&grid, {0});
        const int wide = grid.fontMetrics().horizontalAdvance(longName);
        if (at == 2)
            EXPECT_GE(grid.columnWidth(0), wide);
        else
            EXPECT_LT(grid.columnWidth(0), wide);
    }
}

// A grid is one stop in the Tab order: Tab and Shift+Tab leave it for the controls beside it,
// Ctrl+Tab does not walk its cells, and the arrows move inside it.
TEST(GridKeys, TabLeavesTheGridAndTheArrowsMoveInside) {
    QWidget window;
    auto* before = new QLineEdit(&window);
    auto* grid = new Grid(&window);
    auto* after = new QLineEdit(&window);
    auto* column = new QVBoxLayout(&window);
    for (QWidget* w :
         {static_cast<QWidget*>(before), static_cast<QWidget*>(grid), static_cast<QWidget*>(after)})
        column->addWidget(w);
    grid->setCols(3);
    grid->setRows(4);
    for (int r = 1; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            grid->setTextMatrix(r, c, QStringLiteral("%1.%2").arg(r).arg(c));
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    grid->setFocus();
    grid->setCurrentCell(0, 0);
    QTest::keyClick(grid, Qt::Key_Down);
    EXPECT_EQ(grid->currentRow(), 1);
    QTest::keyClick(grid, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(grid->currentIndex(), grid->model()->index(1, 0));
    QTest::keyClick(grid, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), after);
    QTest::keyClick(after, Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), grid);
    QTest::keyClick(grid, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), before);
}

namespace {

// Typing a name's first letters finds it as its own language pairs capitals: "ip" finds
// "İpek", "ır" finds "Irmak", in the grid and in a plain table alike.
TEST(NameTypeAhead, FindsNamesAsTheirLanguageFoldsCase) {
    const int interval = QApplication::keyboardInputInterval();
    // Keys typed at once make one text, however slow the machine.
    QApplication::setKeyboardInputInterval(60000);
    const QStringList names{QStringLiteral("Ana"),  QStringLiteral("Eren"), QStringLiteral("Irmak"),
                            QStringLiteral("İpek"), QStringLiteral("Işık"), QStringLiteral("Ivo")};
    const struct {
        const char* typed;
        int row;
    } cases[] = {{"ip", 3},
                 {"İP", 3},
                 {"ır", 2},
                 {"IRM", 2},
                 {"ışı", 4},
                 {"ere", 1},
                 {"iv", 5},
                 // No name goes on so: the cursor stays where the first letter took it.
                 {"ix", 2},
                 // One key again: the next name with that letter.
                 {"iii", 4}};
    for (const auto& c : cases) {
        platform::ui::Grid grid;
        grid.setCols(2);
        grid.setRows(static_cast<int>(names.size()) + 1);
        for (int i = 0; i < names.size(); ++i) {
            grid.setTextMatrix(i + 1, 0, QStringLiteral("%1").arg(i));
            grid.setTextMatrix(i + 1, 1, names[i]);
        }
        grid.setSearchColumn(1);
        grid.setCurrentCell(0, 0);
        platform::ui::NameSearchTable table(static_cast<int>(names.size()), 1);
        for (int i = 0; i < names.size(); ++i) table.setItem(i, 0, new QTableWidgetItem(names[i]));
        table.setCurrentCell(0, 0);
        const QString typed = QString::fromUtf8(c.typed);
        for (const QChar ch : typed) {
            grid.keyboardSearch(QString(ch));
            table.keyboardSearch(QString(ch));
        }
        EXPECT_EQ(grid.currentRow(), c.row) << c.typed;
        EXPECT_EQ(table.currentRow(), c.row) << c.typed;
    }
    QApplication::setKeyboardInputInterval(interval);
}

}  // namespace
