/*
 * Holds the rows of the history grids and shows them with 1-based row numbers and the captions as
 * row 0. HistoryModel keeps its rows in a vector that is either set whole or filled a page at a
 * time from a RowSource. Paging goes down through fetchMore and up through fetchBefore, the latter
 * when the list was opened partway down its order. refresh adds the rows that appeared at the top
 * and reads the held rows again by their key column. HistoryGrid sorts on heading clicks, records
 * the order rows were chosen in as persistent indices, and sends typed searches of a paged list to
 * the model's locate.
 */
#include "client/sendpane/historygrid.h"

#include <QApplication>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <algorithm>
#include <numeric>
#include <optional>

#include "client/sendpane/sendtext.h"
#include "platform/ui/grid.h"

namespace sendpane {

namespace {

// A cell's value for sorting: numbers and dates compare by value, the rest as text.
struct SortKey {
    // valued is set only when the cell parsed; value then holds the number, or a date as seconds
    // since the epoch, and otherwise text holds the cell.
    bool valued = false;
    double value = 0;
    QString text;
};

SortKey keyOf(const QString& cell, GridColumn::Kind kind) {
    SortKey k;
    bool ok = false;
    switch (kind) {
        case GridColumn::Kind::Number:
        case GridColumn::Kind::Flag:
            k.value = cell.toDouble(&ok);
            break;
        case GridColumn::Kind::Date: {
            QDateTime d;
            ok = ReadGridDate(cell, d);
            if (ok) k.value = static_cast<double>(d.toSecsSinceEpoch());
            break;
        }
        case GridColumn::Kind::Text:
            break;
    }
    k.valued = ok;
    if (!ok) k.text = cell;
    return k;
}

// TRUE and FALSE match after trimming, in any case, and an empty cell is off; any other text is on
// only when it reads as a non-zero number, so "1" and "-1" tick while "0" and "yes" do not.
bool flagOn(const QString& cell) {
    const QString t = cell.trimmed().toUpper();
    if (t == QLatin1String("TRUE")) return true;
    if (t == QLatin1String("FALSE") || t.isEmpty()) return false;
    return t.toDouble() != 0;
}

}  // namespace

HistoryModel::HistoryModel(std::vector<GridColumn> columns, int markColumn, QObject* parent)
    : QAbstractTableModel(parent), columns_(std::move(columns)), markColumn_(markColumn) {}

int HistoryModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int HistoryModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant HistoryModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    // A row may carry fewer cells than there are columns; a missing cell reads as empty.
    const GridRow& r = rows_[static_cast<std::size_t>(index.row())];
    const int c = index.column();
    const QString cell = c < r.cells.size() ? r.cells[c] : QString();
    const bool flag = columns_[static_cast<std::size_t>(c)].kind == GridColumn::Kind::Flag;
    switch (role) {
        case Qt::DisplayRole:
            // Flag columns show no text, only the check box given under CheckStateRole.
            return flag ? QVariant() : QVariant(cell);
        case Qt::CheckStateRole:
            if (flag) return flagOn(cell) ? Qt::Checked : Qt::Unchecked;
            return {};
        case Qt::AccessibleTextRole:
            // A tick is read by its column's name; whether it is ticked is its state.
            if (flag) return columns_[static_cast<std::size_t>(c)].caption;
            return {};
        case Qt::BackgroundRole:
            // Only the mark column paints the row's colour; a row whose mark is an invalid QColor
            // gets the view's default background.
            if (c == markColumn_ && r.mark.isValid()) return r.mark;
            return {};
        default:
            return {};
    }
}

Qt::ItemFlags HistoryModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    // A tick tells a screen reader it is one, and whether it is ticked; the grid is read-only
    // (setData takes nothing), so a click does not change it.
    if (index.isValid() &&
        columns_[static_cast<std::size_t>(index.column())].kind == GridColumn::Kind::Flag)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

// Only the horizontal display text comes from the captions; the vertical header and the other
// roles fall to the base class.
QVariant HistoryModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < static_cast<int>(columns_.size()))
        return columns_[static_cast<std::size_t>(section)].caption;
    return QAbstractTableModel::headerData(section, orientation, role);
}

// With a source, ordering is left to the source and the held rows are swapped for the top page of
// the new order; without one, the held rows are sorted here.
void HistoryModel::sort(int column, Qt::SortOrder order) {
    if (column < 0 || column >= static_cast<int>(columns_.size())) return;
    if (source_) {
        // Sorted where the rows are, by the column's index: the top of the new order is read.
        if (source_->orderBy(column, order)) readFromTop();
        return;
    }
    const auto kind = columns_[static_cast<std::size_t>(column)].kind;
    std::vector<SortKey> keys;
    keys.reserve(rows_.size());
    // Each key is worked out once per row rather than in every comparison; a cell the row lacks
    // gives "", which does not parse and so sorts as text.
    for (const GridRow& r : rows_) keys.push_back(keyOf(r.cells.value(column), kind));
    std::vector<int> perm(rows_.size());
    std::iota(perm.begin(), perm.end(), 0);
    const auto less = [&](int a, int b) {
        const SortKey& x = keys[static_cast<std::size_t>(a)];
        const SortKey& y = keys[static_cast<std::size_t>(b)];
        // Example in a Number column holding "10", "9", "abc" and "": ascending gives 9, 10, "",
        // "abc"; descending swaps the arguments of less, giving "abc", "", 10, 9, with the texts
        // first.
        if (x.valued != y.valued) return x.valued;  // values before texts
        if (x.valued) return x.value < y.value;
        return QString::compare(x.text, y.text, Qt::CaseInsensitive) < 0;
    };
    // A stable sort leaves equal keys in their current order, so sorting by one column and then by
    // another keeps the first order within ties.
    std::stable_sort(perm.begin(), perm.end(), [&](int a, int b) {
        return order == Qt::AscendingOrder ? less(a, b) : less(b, a);
    });
    // The layout signals have to enclose both the move and the remapping of persistent indices, so
    // the current row, the selection and HistoryGrid's chosen_ all follow their rows.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // newRowOf inverts perm, where perm[i] is the old row placed at i: perm {2,0,1} gives newRowOf
    // {1,2,0}, so old row 0 moves to row 1.
    std::vector<int> newRowOf(rows_.size());
    for (std::size_t i = 0; i < perm.size(); ++i)
        newRowOf[static_cast<std::size_t>(perm[i])] = static_cast<int>(i);
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& i : before)
        after << index(newRowOf[static_cast<std::size_t>(i.row())], i.column());
    std::vector<GridRow> sorted;
    sorted.reserve(rows_.size());
    for (int p : perm) sorted.push_back(std::move(rows_[static_cast<std::size_t>(p)]));
    rows_ = std::move(sorted);
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void HistoryModel::setRows(std::vector<GridRow> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

// A row or column outside the model is ignored; a short row is padded with empty cells first, so
// setting c = 5 on a 3-cell row leaves 6 cells.
void HistoryModel::setCell(int r, int c, const QString& text) {
    if (r < 0 || r >= rowCount() || c < 0 || c >= columnCount()) return;
    QStringList& cells = rows_[static_cast<std::size_t>(r)].cells;
    while (cells.size() <= c) cells << QString();
    cells[c] = text;
    emit dataChanged(index(r, c), index(r, c));
}

void HistoryModel::setMark(int r, const QColor& colour) {
    // With no mark column (markColumn_ below 0), nothing is stored.
    if (r < 0 || r >= rowCount() || markColumn_ < 0) return;
    rows_[static_cast<std::size_t>(r)].mark = colour;
    emit dataChanged(index(r, markColumn_), index(r, markColumn_));
}

void HistoryModel::insertGridRow(int r, GridRow row) {
    // The position is clamped, so -5 inserts at the top and any row past the end appends.
    r = std::clamp(r, 0, rowCount());
    beginInsertRows({}, r, r);
    rows_.insert(rows_.begin() + r, std::move(row));
    endInsertRows();
}

void HistoryModel::removeGridRow(int r) {
    if (r < 0 || r >= rowCount()) return;
    beginRemoveRows({}, r, r);
    rows_.erase(rows_.begin() + r);
    endRemoveRows();
}

// The held rows are thrown away and the first page of the new source is read; keyColumn is the
// column refresh matches rows by.
void HistoryModel::setSource(std::unique_ptr<RowSource> source, int keyColumn) {
    source_ = std::move(source);
    keyColumn_ = keyColumn;
    readFromTop();
}

void HistoryModel::readFromTop() {
    beginResetModel();
    above_ = false;
    rows_ = source_->read(0, PageRows);
    counted(rows_);
    // A full page sets more_ even when the order ends exactly there; the following fetchMore then
    // reads an empty page and clears it.
    more_ = static_cast<int>(rows_.size()) == PageRows;
    endResetModel();
}

// A row with an empty place was put in by hand and cannot anchor a read. The pointer returned
// points into rows_ and is left dangling by any change to rows_.
const GridRow* HistoryModel::placedEnd(bool first) const {
    // Rows put in by hand (a reply pushed to the top) have no place in the source's order.
    if (first) {
        for (const GridRow& r : rows_)
            if (!r.place.isEmpty()) return &r;
    } else {
        for (auto r = rows_.rbegin(); r != rows_.rend(); ++r)
            if (!r->place.isEmpty()) return &*r;
    }
    return nullptr;
}

void HistoryModel::openAt(const GridRow& row) {
    beginResetModel();
    above_ = true;
    // Reads the given row and those after it; above_ stays set because rows of the order may come
    // before it.
    rows_ = source_->readNear(row, RowSource::Side::From, PageRows);
    counted(rows_);
    more_ = static_cast<int>(rows_.size()) == PageRows;
    endResetModel();
}

// Only the top level fetches, and only from a source: a list set through setRows already holds all
// its rows.
bool HistoryModel::canFetchMore(const QModelIndex& parent) const {
    return !parent.isValid() && source_ && more_;
}

void HistoryModel::fetchMore(const QModelIndex& parent) {
    if (!canFetchMore(parent)) return;
    // On from the last held row by the order's own values: as quick a thousand pages down.
    const GridRow* last = placedEnd(false);
    // Reads on from the last placed row by its order values; when no held row has a place, it
    // reads by offset, starting at the number of rows held.
    std::vector<GridRow> page =
        last ? source_->readNear(*last, RowSource::Side::After, PageRows)
             : source_->read(rowCount(), PageRows);
    counted(page);
    more_ = static_cast<int>(page.size()) == PageRows;
    // An empty page still clears more_ above; insertion stops here because an empty range cannot
    // be announced.
    if (page.empty()) return;
    const int at = rowCount();
    beginInsertRows({}, at, at + static_cast<int>(page.size()) - 1);
    for (GridRow& r : page) rows_.push_back(std::move(r));
    endInsertRows();
}

// Returns the number of rows put at the top, which the view uses to shift its scroll bar; with no
// placed row to read back from, it rereads the top and returns the whole count.
int HistoryModel::fetchBefore() {
    if (!canFetchBefore()) return 0;
    const GridRow* first = placedEnd(true);
    if (!first) {
        readFromTop();
        return rowCount();
    }
    std::vector<GridRow> page = source_->readNear(*first, RowSource::Side::Before, PageRows);
    counted(page);
    const int n = static_cast<int>(page.size());
    // A short page is the top of the order.
    if (n < PageRows) above_ = false;
    if (n == 0) return 0;
    // Inserting above moves every held row, and every persistent index, down by n.
    beginInsertRows({}, 0, n - 1);
    rows_.insert(rows_.begin(), std::make_move_iterator(page.begin()),
                 std::make_move_iterator(page.end()));
    endInsertRows();
    return n;
}

// Takes one of three paths: an empty list reads the top; a list opened partway down reopens at its
// first placed row; a list read from the top picks up the new rows and rereads the held ones.
void HistoryModel::refresh() {
    if (!source_) return;
    if (rows_.empty()) {
        readFromTop();
        return;
    }
    if (above_) {
        // A list opened further down: read again from its first held row on.
        if (const GridRow* first = placedEnd(true)) {
            // Copied because openAt replaces rows_, which is where the pointer points.
            const GridRow at = *first;
            openAt(at);
        } else {
            readFromTop();
        }
        return;
    }
    // New rows come before the first held one: read from the top until it shows up.
    const QString first = rows_.front().cells.value(keyColumn_);
    std::vector<GridRow> before;
    bool found = false;
    // At most 20 pages of 200, that is 4000 rows, are scanned for the old first row; when it is
    // not found by then, or the order ends first, the list is read again from the top.
    constexpr int MostNew = 20 * PageRows;
    std::vector<GridRow> page = source_->read(0, PageRows);
    for (int at = 0; !found && at < MostNew; at += PageRows) {
        counted(page);
        const bool full = static_cast<int>(page.size()) == PageRows;
        // Taken before the page's rows are moved into before, so the next read can continue from
        // it; a short page ends the loop and needs no anchor.
        const GridRow last = full ? page.back() : GridRow{};
        for (GridRow& r : page) {
            // The rows ahead of the old first row are new. From the match on, the page is dropped,
            // since the held rows are reread below. Example: three new rows and then the old first
            // row give before three rows, which go in at rows 0 to 2.
            if (r.cells.value(keyColumn_) == first) {
                found = true;
                break;
            }
            before.push_back(std::move(r));
        }
        if (!full || found) break;
        page = source_->readNear(last, RowSource::Side::After, PageRows);
    }
    if (!found) {
        readFromTop();
        return;
    }
    if (!before.empty()) {
        beginInsertRows({}, 0, static_cast<int>(before.size()) - 1);
        rows_.insert(rows_.begin(), std::make_move_iterator(before.begin()),
                     std::make_move_iterator(before.end()));
        endInsertRows();
    }
    // The held rows as they stand now; one whose record is gone goes too.
    QStringList keys;
    // If two held rows share a key, rowOf keeps the later one; the earlier is never marked still
    // and is removed below.
    QHash<QString, int> rowOf;
    for (int r = static_cast<int>(before.size()); r < rowCount(); ++r) {
        const QString key = rows_[static_cast<std::size_t>(r)].cells.value(keyColumn_);
        keys << key;
        rowOf.insert(key, r);
    }
    // Only the newly inserted rows start out kept; a held row stays only when reread returns its
    // key.
    std::vector<bool> still(rows_.size(), false);
    std::fill(still.begin(), still.begin() + static_cast<std::ptrdiff_t>(before.size()), true);
    // Keys are asked for in batches, so 1200 held rows take three rereads of 500, 500 and 200.
    constexpr int KeysAQuery = 500;
    for (qsizetype k = 0; k < keys.size(); k += KeysAQuery) {
        std::vector<GridRow> now = source_->reread(keys.mid(k, KeysAQuery));
        counted(now);
        for (GridRow& r : now) {
            const auto at = rowOf.constFind(r.cells.value(keyColumn_));
            if (at == rowOf.cend()) continue;
            rows_[static_cast<std::size_t>(*at)] = std::move(r);
            still[static_cast<std::size_t>(*at)] = true;
        }
    }
    // Removing from the bottom up keeps the numbers of the rows still to be checked. Each removal
    // emits its own rowsAboutToBeRemoved, which HistoryGrid::refresh watches for the current row.
    for (int r = rowCount() - 1; r >= 0; --r)
        if (!still[static_cast<std::size_t>(r)]) removeGridRow(r);
    // A single dataChanged covers the whole table, since any held row may have been replaced.
    if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

int HistoryModel::locate(const QString& text) {
    if (!source_ || text.isEmpty()) return -1;
    // The search runs on the column the source is ordered by, as a case-insensitive prefix match.
    const int column = source_->orderColumn();
    // Among the held rows first, as the view's own search would look.
    for (int r = 0; r < rowCount(); ++r)
        if (rows_[static_cast<std::size_t>(r)].cells.value(column).startsWith(text,
                                                                              Qt::CaseInsensitive))
            return r;
    const std::optional<GridRow> found = source_->find(text);
    if (!found) return -1;
    // Opened at it, with a page of the rows above: the rest come as the view scrolls up.
    openAt(*found);
    if (rows_.empty()) return -1;
    // After openAt the found row is row 0. fetchBefore puts n rows above it, so the value returned
    // is its new index: 200 when a full page came.
    return fetchBefore();
}

// ---- The view ----------------------------------------------------------------------------------

HistoryGrid::HistoryGrid(std::vector<GridColumn> columns, int markColumn, QWidget* parent)
    : QTableView(parent), model_(new HistoryModel(std::move(columns), markColumn, this)) {
    // The view holds the model as its child and keeps it for its whole life.
    setModel(model_);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(true);
    // One stop in the Tab order: Tab leads on to the next control, the arrows move inside.
    setTabKeyNavigation(false);
    verticalHeader()->hide();
    // The row height is the font height plus 6 pixels.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    // Rows of one height: the view then never measures a hundred thousand of them.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setSortIndicatorShown(true);
    // A section of -1 shows no column as sorted at the start.
    horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    // Widths in twips at 96 dots an inch, widened where this font needs more for a heading
    // or a whole date.
    const int dateWidth =
        fontMetrics().horizontalAdvance(QStringLiteral("00/00/0000 00:00 AM")) + 12;
    for (int c = 0; c < model_->columnCount(); ++c) {
        const GridColumn& col = model_->columns()[static_cast<std::size_t>(c)];
        // There are 1440 twips to an inch and 96 dots to an inch, so dividing by 15 gives pixels;
        // the default 960 twips gives 64 pixels.
        int width = col.widthTwips / 15;
        if (col.kind == GridColumn::Kind::Date) width = std::max(width, dateWidth);
        setColumnWidth(c, width);
        setColumnHidden(c, col.hidden);
    }
    platform::ui::WidenColumnsToFit(this);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int c) {
        // Clicking the sorted ascending column again sorts it descending; any other click sorts
        // ascending, so a third click on one column goes back to ascending.
        sortOrder_ = (c == sortColumn_ && sortOrder_ == Qt::AscendingOrder) ? Qt::DescendingOrder
                                                                            : Qt::AscendingOrder;
        sortColumn_ = c;
        horizontalHeader()->setSortIndicator(c, sortOrder_);
        model_->sort(c, sortOrder_);
        // Keeps the current row in view after the rows have moved.
        if (currentIndex().isValid()) scrollTo(currentIndex());
    });
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &HistoryGrid::onSelection);
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { emit RowColChange(); });
    connect(this, &QAbstractItemView::doubleClicked, this, [this] { emit openRequested(); });
    // A reset makes every persistent index invalid, so the list of choices is emptied with it.
    connect(model_, &QAbstractItemModel::modelReset, this, [this] { chosen_.clear(); });
    // A paged list opened further down reads the rows above as the view reaches its top.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        // Runs only at the top of the scroll range and only while rows of the order lie above.
        if (value != verticalScrollBar()->minimum() || !model_->canFetchBefore()) return;
        const int n = model_->fetchBefore();
        // Moving the scroll bar down by n keeps the same rows on screen. The new value is above
        // the minimum, so this slot does not fetch again when it fires.
        if (n > 0) verticalScrollBar()->setValue(value + n);
    });
}

void HistoryGrid::refresh() {
    // A persistent index follows the current row as rows are inserted above it.
    const QPersistentModelIndex current = currentIndex();
    bool currentGone = false;
    // Only rows removed one at a time are caught; a full reread resets the model instead of
    // removing rows.
    const QMetaObject::Connection watch =
        connect(model_, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                [&](const QModelIndex&, int first, int last) {
                    if (current.isValid() && current.row() >= first && current.row() <= last)
                        currentGone = true;
                });
    model_->refresh();
    disconnect(watch);
    if (currentGone) {
        selectionModel()->clearCurrentIndex();
        clearSelectionOrder();
    }
}

// Reads rows above first, then rows below; returns true only when the grid gained rows.
bool HistoryGrid::fetchFurther() {
    if (model_->canFetchBefore()) return model_->fetchBefore() > 0;
    if (!model_->canFetchMore({})) return false;
    const int before = model_->rowCount();
    model_->fetchMore({});
    return model_->rowCount() > before;
}

void HistoryGrid::keyboardSearch(const QString& search) {
    if (!model_->paged()) {
        QTableView::keyboardSearch(search);
        return;
    }
    // The view's own search would go through every row: a paged list asks its source, in the
    // column it is ordered by. Keys typed in quick succession make one text.
    if (!typing_.isValid() || typing_.elapsed() > QApplication::keyboardInputInterval())
        typed_.clear();
    typing_.start();
    typed_ += search;
    const int r = model_->locate(typed_);
    // locate gives a model row, and grid rows count from 1.
    if (r >= 0) setRow(r + 1);
}

void HistoryGrid::onSelection(const QItemSelection& selected, const QItemSelection& deselected) {
    // Rows are compared by what the selection holds now: a removed row's neighbours take its
    // number, so the row numbers of the change cannot tell them apart.
    if (!deselected.isEmpty())
        std::erase_if(chosen_, [&](const QPersistentModelIndex& p) {
            return !p.isValid() || !selectionModel()->isRowSelected(p.row(), {});
        });
    std::vector<int> added;
    // With whole rows selected, the column-0 index stands for its row once.
    for (const QModelIndex& i : selected.indexes())
        if (i.column() == 0) added.push_back(i.row());
    // Rows chosen together, such as a Shift range, are listed top to bottom.
    std::sort(added.begin(), added.end());
    for (int r : added) {
        // A row already listed keeps its first place instead of being added a second time.
        const bool known = std::any_of(chosen_.begin(), chosen_.end(),
                                       [&](const auto& p) { return p.isValid() && p.row() == r; });
        if (!known) chosen_.emplace_back(model_->index(r, 0));
    }
}

QString HistoryGrid::TextMatrix(int row, int col) const {
    if (col < 0 || col >= model_->columnCount()) return {};
    // Row 0 gives the caption; a column outside the model gives "" for any row.
    if (row == 0) return model_->columns()[static_cast<std::size_t>(col)].caption;
    if (row < 1 || row > model_->rowCount()) return {};
    return model_->row(row - 1).cells.value(col);
}

void HistoryGrid::setTextMatrix(int row, int col, const QString& text) {
    // Grid row 0 maps to model row -1, which setCell ignores, so the captions cannot be set
    // through here.
    model_->setCell(row - 1, col, text);
}

void HistoryGrid::setMark(int row, const QColor& colour) { model_->setMark(row - 1, colour); }

int HistoryGrid::Row() const {
    const QModelIndex i = currentIndex();
    return i.isValid() ? i.row() + 1 : 0;
}

void HistoryGrid::setRow(int row) {
    if (row < 1 || row > model_->rowCount()) return;
    // The current cell goes to column 1 when the model has one, otherwise to column 0.
    const QModelIndex i = model_->index(row - 1, 1 < model_->columnCount() ? 1 : 0);
    selectionModel()->setCurrentIndex(
        i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(i);
}

int HistoryGrid::ColIndex(const QString& key) const {
    const auto& cols = model_->columns();
    for (std::size_t c = 0; c < cols.size(); ++c)
        if (!cols[c].key.isEmpty() && cols[c].key.compare(key, Qt::CaseInsensitive) == 0)
            return static_cast<int>(c);
    return -1;
}

std::vector<int> HistoryGrid::SelectedRows() const {
    std::vector<int> rows;
    // Only chosen rows that are still selected are listed, numbered from 1.
    for (const QPersistentModelIndex& p : chosen_)
        if (p.isValid() && selectionModel()->isRowSelected(p.row(), {}))
            rows.push_back(p.row() + 1);
    return rows;
}

void HistoryGrid::clearSelectionOrder() {
    selectionModel()->clearSelection();
    chosen_.clear();
}

void HistoryGrid::setRows(std::vector<GridRow> rows) {
    std::optional<platform::ui::KeepChoice> keep;
    // The KeepChoice exists only when a key column is set, and it lives through both the reload
    // and the re-sort.
    if (keyColumn_ >= 0) keep.emplace(this, keyColumn_);
    model_->setRows(std::move(rows));
    // Applies the order of the last heading click again to the new rows.
    if (sortColumn_ >= 0) model_->sort(sortColumn_, sortOrder_);
}

void HistoryGrid::insertRow(int row, GridRow cells) {
    // Grid row 1 inserts at the top of the model.
    model_->insertGridRow(row - 1, std::move(cells));
}

void HistoryGrid::removeRow(int row) { model_->removeGridRow(row - 1); }

void HistoryGrid::keyPressEvent(QKeyEvent* event) {
    // Return, Enter and Space act as a double click does, and the view never sees them, so Space
    // does not change the selection.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
        event->key() == Qt::Key_Space) {
        emit openRequested();
        return;
    }
    QTableView::keyPressEvent(event);
}

}  // namespace sendpane
