#pragma once
// The grid the program's windows use: row 0 is the fixed heading row, data rows follow from 1;
// column 0 is an ordinary column a window may hide to keep a row's key. Columns may carry a key
// so code finds them by name. Cell text is always plain text.
#include <QPersistentModelIndex>
#include <QStringList>
#include <QTableWidget>
#include <functional>
#include <initializer_list>
#include <vector>

#include "platform/ui/namesearch.h"

namespace platform::ui {

// The selection a one-at-a-time view makes, less the Ctrl+click that would unchoose the
// chosen row while it stays current: there a click always chooses.
QItemSelectionModel::SelectionFlags KeepSingleChoice(QAbstractItemView::SelectionMode mode,
                                                     QItemSelectionModel::SelectionFlags flags);

// Keeps the rows chosen on `view` and its current row across a reload that replaces every row:
// while it lives it holds the records by the text of their `keyColumn`, and as it ends it
// chooses the rows that show those records again, in the order they were chosen. Rows that
// share a key are matched by rank: the k-th chosen row of a key is the k-th row holding it. A
// record the reload no longer holds is not replaced by whatever row took its place, so a
// command never acts on a record the user did not choose.
class KeepChoice {
public:
    KeepChoice(QAbstractItemView* view, int keyColumn);
    ~KeepChoice();
    KeepChoice(const KeepChoice&) = delete;
    KeepChoice& operator=(const KeepChoice&) = delete;
    // The reload was overtaken by another that keeps its own: this one chooses nothing.
    void drop() {
        chosen_.clear();
        current_.clear();
    }

private:
    QAbstractItemView* view_;
    int keyColumn_;
    QStringList chosen_;
    QString current_;
    int currentRank_ = 0;  // which of the rows holding current_'s key it was
};

// Widens each shown column of `view` to its heading, and the columns listed in `whole` to the
// longest text of the rows in view as well; never narrows one.
void WidenColumnsToFit(QTableView* view, std::initializer_list<int> whole = {});

// What every grid of rows does alike, for the grids' own overrides.
// Rows chosen whole, one at a time; no editing on a click or a key; one Tab stop; no row
// headings.
void SetUpRowsView(QTableView* view);
// Home and End (with Ctrl or without) of a view that chooses rows whole: the first (or the
// last) shown row in the cursor's column, rather than across to a column out of view.
QModelIndex FirstOrLastRow(const QTableView* view, bool last);
// A resize that makes `view` lower keeps a current row that was in view in view; `resize` is
// the view's own resize.
void ResizeKeepingCurrentRow(QTableView* view, const QResizeEvent* event,
                             const std::function<void()>& resize);
// A heading that sorts on a click, and shows by which column and how.
void ShowSortMark(QTableView* view, bool on);

// What Grid and TextGrid do alike, over the table view each is made of: row 0 is the heading
// and data rows follow from 1; a click on a heading sorts; one Tab stop; Home and End in the
// cursor's column; a current row in view kept in view as the grid gets lower.
template <class View>
class RowsGrid : public View {
public:
    explicit RowsGrid(QWidget* parent = nullptr);

    // Counts include the heading row.
    int Rows() const { return this->model()->rowCount() + 1; }
    int Cols() const { return this->model()->columnCount(); }

    // The current data row, -1 when there is none.
    int Row() const;
    void setRow(int row);
    // Makes `row` the current row after a reload, leaving the rows chosen as they are (the
    // reload kept them by who they are); only when none is chosen does `row` become the one.
    void GoToRow(int row);

    bool ColHidden(int col) const { return this->isColumnHidden(col); }
    void setColHidden(int col, bool hidden) { this->setColumnHidden(col, hidden); }

    // Typing a text's first letters goes to the next row whose cell in `col` begins so, whatever
    // column the cursor is in; -1 (the default) searches the cursor's column.
    void setSearchColumn(int col) { searchColumn_ = col; }
    void keyboardSearch(const QString& search) override;
    NameSearch& nameSearch() { return names_; }

    // A click on a heading sorts by that column, a second click reverses the order. Numbers
    // sort as numbers; the row's cells move together, hidden columns included. Unsorted, no
    // heading carries the mark.
    void setSortByHeader(bool on);
    void Sort(int col, bool ascending);
    // Puts reloaded rows back in the order the user last sorted them by, if any.
    void Resort();

protected:
    // Orders the rows by `col`, as the grid holds them.
    virtual void sortRows(int col, Qt::SortOrder order) = 0;
    // Headings are measured in the font and style the grid is shown with.
    void showEvent(QShowEvent* event) override;
    // A current row in view stays in view when the grid gets lower (its window made smaller
    // after End); one the user scrolled away from is left where it is.
    void resizeEvent(QResizeEvent* event) override;
    // With one row at a time, a Ctrl+click does not unchoose the chosen row, which would stay
    // the current row while no longer chosen.
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event) const override;
    // Rows are chosen whole: Home and End, with Ctrl or without, go to the first and the last
    // row in the column the cursor is in, rather than across to a column scrolled out of view.
    QModelIndex moveCursor(typename View::CursorAction action,
                           Qt::KeyboardModifiers modifiers) override;

private:
    int searchColumn_ = -1;
    NameSearch names_;
    bool sortByHeader_ = false;
    int sortColumn_ = -1;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
};

extern template class RowsGrid<QTableView>;
extern template class RowsGrid<QTableWidget>;

class Grid : public RowsGrid<QTableWidget> {
    Q_OBJECT
public:
    explicit Grid(QWidget* parent = nullptr);

    void setRows(int rows);
    void setCols(int cols);

    // Row 0 is the heading. Reading outside the grid gives "".
    QString TextMatrix(int row, int col) const;
    void setTextMatrix(int row, int col, const QString& text);

    QString ColKey(int col) const;
    void setColKey(int col, const QString& key);
    // The column with this key (case-insensitive), -1 when none has it.
    int ColIndex(const QString& key) const;

    // Several rows may be chosen with Ctrl and Shift; SelectedRows lists them in the order the
    // user chose them, which is the order the callers act on them.
    void setMultiSelect(bool on);
    std::vector<int> SelectedRows() const;

signals:
    // The current row changed (to -1 when none).
    void RowColChange();

protected:
    void sortRows(int col, Qt::SortOrder order) override;

private:
    void trackSelection();
    void ensureItem(int r, int c);

    std::vector<QPersistentModelIndex> chosen_;  // chosen rows, in click order
    QStringList keys_;
};

}  // namespace platform::ui
