/*
 * A table model over rows of strings, shown through a QTableView in TextGrid. Each row holds its
 * shown cells in its first columnCount entries and may hold a cell's whole text at columnCount
 * plus its column. The tick column keeps "-1" for ticked and "0" otherwise. Edits from the view go
 * through setData and are told by the edited signal, while the program's changes through setText,
 * setColumn or setRows emit only the model's own signals. Sorting reorders whole rows stably and
 * moves persistent indexes with them; TextGrid counts rows from 1, its row 0 being the headings.
 */
#include "platform/ui/textgrid.h"

#include <algorithm>
#include <numeric>


namespace platform::ui {

namespace {

const QString& Ticked() {
    static const QString text = QStringLiteral("-1");
    return text;
}
const QString& Unticked() {
    static const QString text = QStringLiteral("0");
    return text;
}

// A cell's place in a sort, read once per row rather than at every comparison.
// Words are folded once, so a comparison is a plain one.
struct SortKey {
    bool number = false;
    double value = 0;
    QString folded;
};

// A strict order for stable_sort: numbers by value, then words by case-folded text; "fig" and
// "Fig" fold alike, so neither comes before the other and they keep their order.
bool Before(const SortKey& a, const SortKey& b) {
    if (a.number && b.number) return a.value < b.value;
    if (a.number != b.number) return a.number;  // numbers before words
    return a.folded < b.folded;
}

}  // namespace

int TextRows::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TextRows::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(headings_.size());
}

const QString& TextRows::text(int row, int column) const {
    static const QString none;
    // Out-of-range cells read as a static empty string, so a reference can always be returned.
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) return none;
    return rows_[static_cast<std::size_t>(row)][column];
}

QVariant TextRows::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const QString& t = text(index.row(), index.column());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: return t;
    case Qt::CheckStateRole:
        if (index.column() == tickColumn_) return t == Ticked() ? Qt::Checked : Qt::Unchecked;
        return {};
    case WholeTextRole: {
        const QStringList& row = rows_[static_cast<std::size_t>(index.row())];
        // With 4 columns, column 2's whole text sits at entry 6; a short row or a null entry gives
        // no value.
        const qsizetype at = columnCount() + index.column();
        return at < row.size() && !row[at].isNull() ? QVariant(row[at]) : QVariant();
    }
    case Qt::AccessibleTextRole:
        // A tick is read by its column's name, not by the "-1" kept behind it.
        if (index.column() == tickColumn_) return headings_[index.column()];
        return {};
    default: return {};
    }
}

bool TextRows::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || !(flags(index) & Qt::ItemIsEnabled)) return false;
    QString t;
    // Qt::Checked writes "-1" and any other state "0"; a check state outside the tick column, or a
    // typed text in a read-only column, is refused.
    if (role == Qt::CheckStateRole && index.column() == tickColumn_)
        t = value.toInt() == Qt::Checked ? Ticked() : Unticked();
    else if (role == Qt::EditRole && !readOnly_[static_cast<std::size_t>(index.column())])
        t = value.toString();
    else
        return false;
    setText(index.row(), index.column(), t);
    // Only here is edited emitted, so changes made by the program are not told as edits.
    emit edited(index.row(), index.column());
    return true;
}

QVariant TextRows::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
    if (role == Qt::DisplayRole) return headings_[section];
    return {};
}

Qt::ItemFlags TextRows::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (!readOnly_[static_cast<std::size_t>(index.column())]) f |= Qt::ItemIsEditable;
    if (index.column() == tickColumn_) f |= Qt::ItemIsUserCheckable;
    return f;
}

void TextRows::setColumns(int count) {
    count = std::max(0, count);
    beginResetModel();
    headings_.resize(count);
    readOnly_.resize(static_cast<std::size_t>(count), false);
    for (QStringList& row : rows_) row.resize(count);  // whole texts kept beside go too
    endResetModel();
}

void TextRows::setHeading(int column, const QString& text) {
    if (column < 0 || column >= columnCount()) return;
    headings_[column] = text;
    emit headerDataChanged(Qt::Horizontal, column, column);
}

void TextRows::setReadOnlyColumn(int column, bool readOnly) {
    if (column >= 0 && column < columnCount())
        readOnly_[static_cast<std::size_t>(column)] = readOnly;
}

namespace {
// A row longer than the columns keeps room for whole texts: with 4 columns a row of 5 to 8 entries
// becomes 8, one of 4 or fewer becomes 4, and one over 8 is cut to 8.
void FitRow(QStringList& row, int columns) {
    row.resize(row.size() > columns ? 2 * columns : columns);
}
}  // namespace

void TextRows::setRows(std::vector<QStringList> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    for (QStringList& row : rows_) FitRow(row, columnCount());
    endResetModel();
}

void TextRows::appendRows(std::vector<QStringList> rows) {
    if (rows.empty()) return;
    const int first = rowCount();
    beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
    // Grown as the vector grows itself: a room made to measure at each append would move every
    // row held at each block of a long list.
    for (QStringList& row : rows) {
        FitRow(row, columnCount());
        rows_.push_back(std::move(row));
    }
    endInsertRows();
}

void TextRows::resizeRows(int count) {
    const int now = rowCount();
    if (count > now) {
        beginInsertRows({}, now, count - 1);
        // New rows are filled to the column count with null cells.
        rows_.resize(static_cast<std::size_t>(count), QStringList(columnCount()));
        endInsertRows();
    } else if (count < now) {
        beginRemoveRows({}, count, now - 1);
        rows_.resize(static_cast<std::size_t>(count));
        endRemoveRows();
    }
}

void TextRows::setText(int row, int column, const QString& text) {
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) return;
    QStringList& cells = rows_[static_cast<std::size_t>(row)];
    cells[column] = text;
    // A text set anew is whole.
    if (columnCount() + column < cells.size()) cells[columnCount() + column] = QString();
    const QModelIndex at = index(row, column);
    emit dataChanged(at, at);
}

void TextRows::setColumn(int column, const std::function<QString(const QString&)>& next) {
    // With no rows, rowCount() - 1 would name no row, so nothing is done.
    if (column < 0 || column >= columnCount() || rows_.empty()) return;
    for (QStringList& row : rows_) row[column] = next(row[column]);
    emit dataChanged(index(0, column), index(rowCount() - 1, column));
}

void TextRows::sort(int column, Qt::SortOrder order) {
    if (column < 0 || column >= columnCount()) return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const std::size_t n = rows_.size();
    std::vector<SortKey> keys(n);
    for (std::size_t r = 0; r < n; ++r) {
        const QString& t = rows_[r][column];
        // Blanks around a number are ignored, so " 10" sorts as 10; "x" is no number and sorts
        // after every number.
        keys[r].value = t.trimmed().toDouble(&keys[r].number);
        if (!keys[r].number) keys[r].folded = t.toCaseFolded();
    }
    std::vector<std::size_t> order_(n);
    std::iota(order_.begin(), order_.end(), std::size_t{0});
    // Descending swaps the arguments rather than reversing the result, so rows that compare alike
    // keep their order either way.
    std::stable_sort(order_.begin(), order_.end(), [&](std::size_t a, std::size_t b) {
        return order == Qt::AscendingOrder ? Before(keys[a], keys[b]) : Before(keys[b], keys[a]);
    });
    std::vector<int> placed(n);
    std::vector<QStringList> sorted;
    sorted.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        // placed maps each old row to its new one: if old row 2 sorts first, placed[2] is 0.
        placed[order_[i]] = static_cast<int>(i);
        sorted.push_back(std::move(rows_[order_[i]]));
    }
    rows_ = std::move(sorted);
    // The current and chosen rows go with their records.
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    // Each persistent index keeps its column and moves to its record's new row, so the current row
    // stays on the same record.
    for (const QModelIndex& i : from)
        to << index(placed[static_cast<std::size_t>(i.row())], i.column());
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

TextGrid::TextGrid(QWidget* parent) : RowsGrid<QTableView>(parent), rows_(new TextRows(this)) {
    setModel(rows_);
    SetUpRowsView(this);
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { emit RowColChange(); });
}

QString TextGrid::TextMatrix(int row, int col) const {
    // Row 0 is the heading row; row r above it reads data row r - 1.
    if (row == 0) return rows_->headerData(col, Qt::Horizontal, Qt::DisplayRole).toString();
    return rows_->text(row - 1, col);
}

void TextGrid::setTextMatrix(int row, int col, const QString& text) {
    if (row == 0)
        rows_->setHeading(col, text);
    else
        rows_->setText(row - 1, col, text);
}

}  // namespace platform::ui
