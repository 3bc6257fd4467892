#include "platform/ui/pagedtable.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QTableWidget>
#include <algorithm>

#include "platform/ui/grid.h"

namespace platform::ui {

namespace {

// Where a held row stands in the source's order, kept on its first cell.
constexpr int PlaceRole = Qt::UserRole + 0x70;

// Sets the flag while the table is filled: the scrolling and sorting it causes read nothing.
class Filling {
public:
    explicit Filling(bool& flag) : flag_(flag), was_(flag) { flag_ = true; }
    ~Filling() { flag_ = was_; }
    Filling(const Filling&) = delete;
    Filling& operator=(const Filling&) = delete;

private:
    bool& flag_;
    bool was_;
};

}  // namespace

PagedTable::PagedTable(QTableWidget* table, int keyColumn)
    : QObject(table), table_(table), keyColumn_(keyColumn) {
    connect(table_->verticalScrollBar(), &QScrollBar::valueChanged, this, &PagedTable::scrolled);
    connect(table_->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this,
            &PagedTable::ordered);
}

void PagedTable::setSource(std::unique_ptr<RowSource> source) {
    source_ = std::move(source);
    // The heading the user last clicked keeps its order.
    if (orderedBy_ >= 0) source_->orderBy(orderedBy_, orderedHow_);
    readFromTop();
}

GridRow PagedTable::heldRow(int r) const {
    GridRow row;
    for (int c = 0; c < table_->columnCount(); ++c) {
        const QTableWidgetItem* item = table_->item(r, c);
        row.cells << (item ? item->text() : QString());
    }
    if (const QTableWidgetItem* first = table_->item(r, 0))
        row.place = first->data(PlaceRole).toList();
    return row;
}

int PagedTable::rowOfKey(const QString& key) const {
    for (int r = 0; r < table_->rowCount(); ++r)
        if (const QTableWidgetItem* item = table_->item(r, keyColumn_); item && item->text() == key)
            return r;
    return -1;
}

void PagedTable::put(std::vector<GridRow> rows, int at) {
    if (rows.empty()) return;
    const Filling f(filling_);
    // A sorting table would move a row as soon as its first cell is set.
    const bool sorting = table_->isSortingEnabled();
    table_->setSortingEnabled(false);
    const int n = static_cast<int>(rows.size());
    if (at >= table_->rowCount()) {
        at = table_->rowCount();
        table_->setRowCount(at + n);
    } else {
        for (int i = 0; i < n; ++i) table_->insertRow(at);
    }
    for (int i = 0; i < n; ++i) {
        GridRow& row = rows[static_cast<std::size_t>(i)];
        for (int c = 0; c < table_->columnCount(); ++c) {
            auto* item = new QTableWidgetItem(row.cells.value(c));
            item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
            if (c == 0) item->setData(PlaceRole, row.place);
            table_->setItem(at + i, c, item);
        }
    }
    table_->setSortingEnabled(sorting);
}

void PagedTable::show(std::vector<GridRow> rows, bool above, bool more) {
    const Filling f(filling_);
    table_->setRowCount(0);
    above_ = above;
    more_ = more;
    put(std::move(rows), 0);
    // The view's scrolling is laid out later: left as it was, a list read anew would open
    // where the old one had been scrolled to.
    table_->verticalScrollBar()->setValue(0);
}

void PagedTable::readFromTop() {
    if (!source_) return;
    std::vector<GridRow> rows = source_->read(0, PageRows);
    const bool full = static_cast<int>(rows.size()) == PageRows;
    show(std::move(rows), false, full);
}

void PagedTable::openAt(const GridRow& row) {
    std::vector<GridRow> rows = source_->readNear(row, RowSource::Side::From, PageRows);
    const bool full = static_cast<int>(rows.size()) == PageRows;
    show(std::move(rows), true, full);
}

bool PagedTable::fetchMore() {
    if (!source_ || !more_) return false;
    // On from the last held row by the order's own values, however deep it stands.
    const int held = table_->rowCount();
    const GridRow last = held > 0 ? heldRow(held - 1) : GridRow{};
    std::vector<GridRow> page = last.place.isEmpty()
                                    ? source_->read(held, PageRows)
                                    : source_->readNear(last, RowSource::Side::After, PageRows);
    more_ = static_cast<int>(page.size()) == PageRows;
    const bool any = !page.empty();
    put(std::move(page), held);
    return any;
}

int PagedTable::fetchBefore() {
    if (!source_ || !above_) return 0;
    if (table_->rowCount() == 0 || heldRow(0).place.isEmpty()) {
        readFromTop();
        return table_->rowCount();
    }
    std::vector<GridRow> page =
        source_->readNear(heldRow(0), RowSource::Side::Before, PageRows);
    const int n = static_cast<int>(page.size());
    // A short page is the top of the order.
    if (n < PageRows) above_ = false;
    if (n == 0) return 0;
    // The rows in view stay in view as the new ones come above them.
    const int top = std::max(0, table_->rowAt(0));
    put(std::move(page), 0);
    const Filling f(filling_);
    table_->scrollToItem(table_->item(top + n, 0), QAbstractItemView::PositionAtTop);
    return n;
}

void PagedTable::reload() {
    if (!source_) return;
    const KeepChoice keep(table_, keyColumn_);
    const int held = table_->rowCount();
    const int count = std::max(PageRows, held);
    const int scrolledTo = table_->verticalScrollBar()->value();
    std::vector<GridRow> rows;
    const bool fromFirst = above_ && held > 0 && !heldRow(0).place.isEmpty();
    if (fromFirst)
        rows = source_->readNear(heldRow(0), RowSource::Side::From, count);
    else
        rows = source_->read(0, count);
    const bool full = static_cast<int>(rows.size()) == count;
    show(std::move(rows), fromFirst, full);
    const Filling f(filling_);
    table_->verticalScrollBar()->setValue(scrolledTo);
}

bool PagedTable::find(const QString& text, int column) {
    if (!source_ || text.isEmpty() || source_->orderColumn() != column) return false;
    const std::optional<GridRow> found = source_->find(text);
    if (!found) return false;
    int r = rowOfKey(found->cells.value(keyColumn_));
    if (r < 0) {
        openAt(*found);
        r = 0;
    }
    const QModelIndex at = table_->model()->index(r, column);
    table_->setCurrentIndex(at);
    table_->scrollTo(at);
    return true;
}

int PagedTable::bringKey(const QString& key) {
    int r = rowOfKey(key);
    if (r >= 0 || !source_) return r;
    const std::vector<GridRow> now = source_->reread({key});
    if (now.empty()) return -1;
    openAt(now.front());
    return rowOfKey(key);
}

void PagedTable::scrolled(int value) {
    if (filling_) return;
    const QScrollBar* bar = table_->verticalScrollBar();
    if (value >= bar->maximum() && more_)
        fetchMore();
    else if (value <= bar->minimum() && above_)
        fetchBefore();
}

void PagedTable::ordered(int column, Qt::SortOrder order) {
    if (filling_) return;
    orderedBy_ = column;
    orderedHow_ = order;
    if (!source_) return;
    // Ordered in the source, along its index: the top of the new order is read.
    if (source_->orderBy(column, order)) readFromTop();
}

}  // namespace platform::ui
