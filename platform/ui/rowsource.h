#pragma once
// A long list's rows as a source hands them out: a page at a time in an order it keeps, each row
// carrying its place in that order so the rows next to it can be read however deep it stands.
#include <QColor>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <memory>
#include <optional>
#include <vector>

namespace platform::ui {

// One data row: its cells (one per column) and the background of the marked column, if any.
struct GridRow {
    QStringList cells;
    QColor mark;
    // Where the row stands in its source's order (the source's own values): the rows next to
    // it are read from there, however deep in the list it is.
    QVariantList place;
};

// Where a long list's rows come from: a table read a page at a time in the order last asked for.
class RowSource {
public:
    enum class Side { After, Before, From };
    virtual ~RowSource() = default;
    // A source of its own over the same rows in the same order, for another thread.
    virtual std::unique_ptr<RowSource> copy() const = 0;
    // Up to `count` rows from position `first` (0 the first) of the current order.
    virtual std::vector<GridRow> read(int first, int count) = 0;
    // Up to `count` rows next to a row this source gave, in the current order: those after it,
    // those before it (the nearest last), or it and those after it. The row need not be there
    // any more.
    virtual std::vector<GridRow> readNear(const GridRow& row, Side side, int count) = 0;
    // The rows of these keys as they stand now; a key no longer there is left out.
    virtual std::vector<GridRow> reread(const QStringList& keys) = 0;
    // Orders the rows by a grid column; false when the list cannot be ordered by it.
    virtual bool orderBy(int column, Qt::SortOrder order) = 0;
    // The column the rows are ordered by now.
    virtual int orderColumn() const = 0;
    // The first row, in the current order, whose ordering column begins with `text` (case
    // aside); none when no row does or the column cannot be searched.
    virtual std::optional<GridRow> find(const QString& text) = 0;
};

}  // namespace platform::ui
