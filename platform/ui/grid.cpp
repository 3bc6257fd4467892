/*
 * Gives table views a row-centred behaviour, counting rows from 1 with row 0 as the header. Grid
 * keeps text per cell in GridItems that sort numbers before words, and keeps its chosen rows in a
 * list fed by FollowSelection. KeepChoice reads the chosen and current rows by the text of a key
 * column when made, and puts them back on the same keys of the model when destroyed, so a caller
 * holds one across a reload. RowsGrid adds sorting by header clicks, Home and End by row, a typed
 * search bound to a column, and keeping the current row in view through a resize, to both
 * QTableView and QTableWidget.
 */
#include "platform/ui/grid.h"

#include <QHash>
#include <QHeaderView>
#include <QResizeEvent>
#include <algorithm>

#include "platform/ui/selectionorder.h"

namespace platform::ui {

namespace {

// Items compare as numbers when both texts are numbers, else as text without regard to case.
class GridItem : public QTableWidgetItem {
public:
    GridItem() : QTableWidgetItem(UserType) {}
    QTableWidgetItem* clone() const override { return new GridItem(*this); }
    bool operator<(const QTableWidgetItem& other) const override {
        bool a = false, b = false;
        const double x = text().trimmed().toDouble(&a);
        const double y = other.text().trimmed().toDouble(&b);
        if (a && b) return x < y;
        if (a != b) return a;  // numbers before words
        return text().compare(other.text(), Qt::CaseInsensitive) < 0;
    }
};

}  // namespace

KeepChoice::KeepChoice(QAbstractItemView* view, int keyColumn)
    : view_(view), keyColumn_(keyColumn) {
    const QAbstractItemModel* model = view->model();
    const QItemSelectionModel* selection = view->selectionModel();
    // A view without a model or selection model keeps nothing: both lists stay empty and the
    // destructor restores nothing.
    if (!model || !selection) return;
    const auto keyOf = [&](int row) {
        return model->index(row, keyColumn_).data(Qt::DisplayRole).toString();
    };
    // The order the user chose them in, where the view keeps one.
    std::vector<int> rows;
    // Grid reports rows counted from 1, hence r - 1. Selected rows missing from its order are
    // appended after it.
    if (auto* grid = qobject_cast<Grid*>(view))
        for (int r : grid->SelectedRows()) rows.push_back(r - 1);
    for (const QModelIndex& i : selection->selectedRows())
        if (std::find(rows.begin(), rows.end(), i.row()) == rows.end()) rows.push_back(i.row());
    for (int r : rows) chosen_ << keyOf(r);
    const QModelIndex current = selection->currentIndex();
    if (!current.isValid()) return;
    current_ = keyOf(current.row());
    // Rows alike in their key are told apart by rank alone: a chosen current row takes its
    // rank among the chosen rows of its key, so it comes back on one of them; another takes
    // its rank among all the rows of its key.
    const auto at = std::find(rows.begin(), rows.end(), current.row());
    if (at != rows.end()) {
        // For example chosen keys A, B, A with the current row being the third chosen: one A comes
        // before it, so it returns on the second chosen row of key A.
        currentRank_ = static_cast<int>(
            std::count(chosen_.cbegin(), chosen_.cbegin() + (at - rows.begin()), current_));
    } else {
        // Counts the earlier rows that share the current row's key.
        for (int r = 0; r < current.row(); ++r)
            if (keyOf(r) == current_) ++currentRank_;
    }
}

KeepChoice::~KeepChoice() {
    QAbstractItemModel* model = view_->model();
    QItemSelectionModel* selection = view_->selectionModel();
    // With nothing taken, the selection the reload left stays as it is.
    if (!model || !selection || (chosen_.isEmpty() && current_.isEmpty())) return;
    // Every row of a key, in order: two records alike in their key (one patient booked twice
    // into one slot) both come back chosen, the k-th chosen of a key on its k-th row.
    QHash<QString, std::vector<int>> rowsOf;
    for (int r = 0; r < model->rowCount(); ++r)
        rowsOf[model->index(r, keyColumn_).data(Qt::DisplayRole).toString()].push_back(r);
    const auto* table = qobject_cast<const QTableView*>(view_);
    // The first column not hidden, so the restored cells are visible; a view that is no table
    // counts every column as shown.
    const int shown = [&] {
        for (int c = 0; c < model->columnCount(); ++c)
            if (!table || !table->isColumnHidden(c)) return c;
        return 0;
    }();
    // Cleared first so the reload's own selection does not mix with the restored one.
    selection->clearSelection();
    if (const auto it = rowsOf.constFind(current_); !current_.isEmpty() && it != rowsOf.cend()) {
        // A rank the reload no longer reaches falls back on the last row of the key.
        const std::vector<int>& rows = it.value();
        const QModelIndex at =
            model->index(rows[std::min<std::size_t>(currentRank_, rows.size() - 1)], shown);
        // NoUpdate moves the cursor without selecting, so the current row is chosen again only if
        // it was among chosen_.
        selection->setCurrentIndex(at, QItemSelectionModel::NoUpdate);
        view_->scrollTo(at);
    }
    QHash<QString, std::size_t> taken;
    for (const QString& key : chosen_) {
        const auto it = rowsOf.constFind(key);
        // Empty keys are skipped, so rows whose key column is empty never come back chosen.
        if (key.isEmpty() || it == rowsOf.cend()) continue;
        // The k-th time a key appears among chosen_ picks its k-th row. For example A chosen twice
        // with one row of A left selects that row once.
        const std::size_t k = taken[key]++;
        if (k < it.value().size())
            selection->select(model->index(it.value()[k], shown),
                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

void WidenColumnsToFit(QTableView* view, std::initializer_list<int> whole) {
    QHeaderView* header = view->horizontalHeader();
    const QAbstractItemView* asView = view;  // the content hint is public on the base
    // The rows in view only: a list of thousands is not measured through on the window's
    // thread (a table view measures up to a thousand rows past the view).
    const int rowHeight = std::max(1, view->verticalHeader()->defaultSectionSize());
    const int precision = header->resizeContentsPrecision();
    // For example a viewport 300 pixels high with rows 26 pixels high measures 300 / 26 + 1 = 12
    // rows.
    header->setResizeContentsPrecision(std::max(1, view->viewport()->height() / rowHeight + 1));
    for (int c = 0; c < header->count(); ++c) {
        if (view->isColumnHidden(c)) continue;
        // Starts from the header's own hint; only columns listed in whole are measured by their
        // content as well.
        int needs = header->sectionSizeHint(c);
        if (std::find(whole.begin(), whole.end(), c) != whole.end())
            needs = std::max(needs, asView->sizeHintForColumn(c));
        // Columns only grow: a column wider than it needs stays as it is.
        if (header->sectionSize(c) < needs) header->resizeSection(c, needs);
    }
    // The header's own precision comes back for any later sizing to contents.
    header->setResizeContentsPrecision(precision);
}

void SetUpRowsView(QTableView* view) {
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setWordWrap(false);
    // One stop in the Tab order: Tab leads on to the next control, the arrows move inside.
    view->setTabKeyNavigation(false);
    view->verticalHeader()->hide();
    // The font's height plus 6 pixels, the row height WidenColumnsToFit divides the viewport by.
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 6);
    view->horizontalHeader()->setHighlightSections(false);
}

template <class View>
RowsGrid<View>::RowsGrid(QWidget* parent) : View(parent) {
    QObject::connect(this->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int col) {
        if (!sortByHeader_) return;
        // A click on the column sorted ascending sorts it descending. Any other click sorts
        // ascending.
        Sort(col, !(col == sortColumn_ && sortOrder_ == Qt::AscendingOrder));
    });
    // Headers start unclickable; setSortByHeader switches clicks and the sort mark on together
    // through ShowSortMark.
    this->horizontalHeader()->setSectionsClickable(false);
}

template <class View>
void RowsGrid<View>::showEvent(QShowEvent* event) {
    // Columns are widened to the rows in view each time the grid is shown, before the base class
    // shows it.
    WidenColumnsToFit(this);
    View::showEvent(event);
}

template <class View>
void RowsGrid<View>::resizeEvent(QResizeEvent* event) {
    // The base resize runs inside ResizeKeepingCurrentRow, which scrolls back to the current row
    // if a shrink hid it.
    ResizeKeepingCurrentRow(this, event, [&] { View::resizeEvent(event); });
}

template <class View>
int RowsGrid<View>::Row() const {
    const QModelIndex at = this->currentIndex();
    // Model row 0 is Row 1; -1 means no current cell.
    return at.isValid() ? at.row() + 1 : -1;
}

template <class View>
void RowsGrid<View>::setRow(int row) {
    QItemSelectionModel* selection = this->selectionModel();
    // Row 0 (the header), a negative row or one at or past Rows() clears both the cursor and the
    // selection.
    if (row < 1 || row >= Rows()) {
        selection->clearCurrentIndex();
        this->clearSelection();
        return;
    }
    // Keeps the cursor's column, or the first column when there is no cursor.
    const int col = std::max(this->currentIndex().column(), 0);
    selection->setCurrentIndex(this->model()->index(row - 1, col),
                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

template <class View>
void RowsGrid<View>::GoToRow(int row) {
    if (row < 1 || row >= Rows()) return;
    // With nothing selected the move selects the row as setRow does. With a selection it moves the
    // cursor alone and leaves the chosen rows untouched.
    if (!this->selectionModel()->hasSelection()) {
        setRow(row);
        return;
    }
    const int col = std::max(this->currentIndex().column(), 0);
    this->selectionModel()->setCurrentIndex(this->model()->index(row - 1, col),
                                            QItemSelectionModel::NoUpdate);
}

template <class View>
QModelIndex RowsGrid<View>::moveCursor(typename View::CursorAction action,
                                       Qt::KeyboardModifiers modifiers) {
    // Only Home and End under row selection are changed; every other move is the base class's.
    if ((action != View::MoveHome && action != View::MoveEnd) ||
        this->selectionBehavior() != View::SelectRows)
        return View::moveCursor(action, modifiers);
    // Home and End jump to the first or last visible row in the cursor's column.
    return FirstOrLastRow(this, action == View::MoveEnd);
}

template <class View>
void RowsGrid<View>::keyboardSearch(const QString& search) {
    // The search runs from the cursor and in its column: the cursor moves to the searched
    // column of its row first, leaving the chosen rows as they are.
    const QModelIndex at = this->currentIndex();
    if (searchColumn_ >= 0 && searchColumn_ < Cols() && at.isValid() &&
        at.column() != searchColumn_)
        this->selectionModel()->setCurrentIndex(this->model()->index(at.row(), searchColumn_),
                                                QItemSelectionModel::NoUpdate);
    names_.search(this, search);
}

template <class View>
QItemSelectionModel::SelectionFlags RowsGrid<View>::selectionCommand(const QModelIndex& index,
                                                                     const QEvent* event) const {
    // In single selection a click or key cannot deselect the chosen row; see KeepSingleChoice.
    return KeepSingleChoice(this->selectionMode(), View::selectionCommand(index, event));
}

template <class View>
void RowsGrid<View>::setSortByHeader(bool on) {
    sortByHeader_ = on;
    ShowSortMark(this, on);
    // Unsorted, no heading carries the mark (a table view's header starts with it on the first).
    if (sortColumn_ < 0) this->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
}

template <class View>
void RowsGrid<View>::Sort(int col, bool ascending) {
    // An out-of-range column is ignored and the previous sort stays.
    if (col < 0 || col >= Cols()) return;
    sortColumn_ = col;
    sortOrder_ = ascending ? Qt::AscendingOrder : Qt::DescendingOrder;
    if (sortByHeader_) this->horizontalHeader()->setSortIndicator(col, sortOrder_);
    sortRows(col, sortOrder_);
}

template <class View>
void RowsGrid<View>::Resort() {
    // Reapplies the last sort; with no sort yet it does nothing.
    if (sortColumn_ >= 0) Sort(sortColumn_, sortOrder_ == Qt::AscendingOrder);
}

// The members are defined in this file, so only these two views can be used.
template class RowsGrid<QTableView>;
template class RowsGrid<QTableWidget>;

Grid::Grid(QWidget* parent) : RowsGrid<QTableWidget>(parent) {
    // Items the table creates from its prototype compare as GridItem does.
    setItemPrototype(new GridItem);
    SetUpRowsView(this);
    connect(this, &QTableWidget::currentCellChanged, this,
            [this](int row, int, int previousRow, int) {
                // RowColChange fires only when the row changes, not on moves between the columns
                // of one row.
                if (row != previousRow) emit RowColChange();
            });
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &Grid::trackSelection);
}

void Grid::sortRows(int col, Qt::SortOrder order) {
    // Every data cell of the column gets an item before sorting.
    for (int r = 1; r < Rows(); ++r) ensureItem(r, col);
    sortItems(col, order);
}


void ResizeKeepingCurrentRow(QTableView* view, const QResizeEvent* event,
                             const std::function<void()>& resize) {
    // The viewport has its new size already; the row is judged against the old height.
    const QModelIndex current = view->currentIndex();
    const int row = current.isValid() ? current.row() : -1;
    // The amount the height shrank. For example 400 to 300 gives 100, and the row is tested
    // against 300 + 100, the old viewport height.
    const int lower = event->oldSize().isValid()
                          ? event->oldSize().height() - event->size().height()
                          : 0;
    const auto inView = [&](int height) {
        const int y = view->rowViewportPosition(row);
        return row >= 0 && y >= 0 && y + view->rowHeight(row) <= height;
    };
    // Only a shrink counts, and only a row that was wholly in view before is followed.
    const bool wasInView = lower > 0 && inView(view->viewport()->height() + lower);
    resize();
    if (wasInView && !inView(view->viewport()->height()))
        view->scrollTo(view->model()->index(row, std::max(0, view->columnAt(0))));
}


// The count includes the header row. For example setRows(5) makes 4 data rows, and setRows(1) or
// less makes none.
void Grid::setRows(int rows) { setRowCount(std::max(0, rows - 1)); }

void Grid::setCols(int cols) {
    setColumnCount(std::max(0, cols));
    // keys_ is resized to the new column count.
    keys_.resize(columnCount());
}

void Grid::ensureItem(int r, int c) {
    if (r == 0) {
        // Row 0 is the header item; any other row r is model row r - 1.
        if (!horizontalHeaderItem(c)) setHorizontalHeaderItem(c, new GridItem);
    } else if (!item(r - 1, c)) {
        setItem(r - 1, c, new GridItem);
    }
}

QString Grid::TextMatrix(int row, int col) const {
    // An out-of-range cell reads as empty text.
    if (row < 0 || row >= Rows() || col < 0 || col >= Cols()) return QString();
    const QTableWidgetItem* it = row == 0 ? horizontalHeaderItem(col) : item(row - 1, col);
    return it ? it->text() : QString();
}

void Grid::setTextMatrix(int row, int col, const QString& text) {
    // A write to an out-of-range cell is dropped.
    if (row < 0 || row >= Rows() || col < 0 || col >= Cols()) return;
    ensureItem(row, col);
    QTableWidgetItem* it = row == 0 ? horizontalHeaderItem(col) : item(row - 1, col);
    it->setText(text);
}




QString Grid::ColKey(int col) const {
    return col >= 0 && col < keys_.size() ? keys_[col] : QString();
}

void Grid::setColKey(int col, const QString& key) {
    if (col >= 0 && col < keys_.size()) keys_[col] = key;
}

int Grid::ColIndex(const QString& key) const {
    for (int c = 0; c < keys_.size(); ++c)
        if (!key.isEmpty() && keys_[c].compare(key, Qt::CaseInsensitive) == 0) return c;
    return -1;
}

QItemSelectionModel::SelectionFlags KeepSingleChoice(QAbstractItemView::SelectionMode mode,
                                                     QItemSelectionModel::SelectionFlags flags) {
    // Any command that would deselect becomes NoUpdate, so a click or key cannot leave a
    // single-selection view with its chosen row unchosen.
    if (mode == QAbstractItemView::SingleSelection && (flags & QItemSelectionModel::Deselect))
        return QItemSelectionModel::NoUpdate;
    return flags;
}

QModelIndex FirstOrLastRow(const QTableView* view, bool last) {
    const QAbstractItemModel* model = view->model();
    const QModelIndex current = view->currentIndex();
    int column = current.isValid() ? current.column() : 0;
    while (column < model->columnCount() && view->isColumnHidden(column)) ++column;
    const int rows = model->rowCount();
    const int step = last ? -1 : 1;
    for (int r = last ? rows - 1 : 0; r >= 0 && r < rows; r += step)
        if (!view->isRowHidden(r) && column < model->columnCount()) return model->index(r, column);
    // No visible row or column: the cursor stays where it is.
    return current;
}




void Grid::setMultiSelect(bool on) { setSelectionMode(on ? ExtendedSelection : SingleSelection); }

// Each selection change updates chosen_ through FollowSelection.
void Grid::trackSelection() { FollowSelection(chosen_, selectionModel()->selectedRows()); }

std::vector<int> Grid::SelectedRows() const {
    std::vector<int> rows;
    for (const QPersistentModelIndex& i : chosen_)
        if (i.isValid()) rows.push_back(i.row() + 1);
    return rows;
}

void ShowSortMark(QTableView* view, bool on) {
    // Clickable headers and the sort mark are switched together.
    view->horizontalHeader()->setSectionsClickable(on);
    view->horizontalHeader()->setSortIndicatorShown(on);
}




}  // namespace platform::ui
