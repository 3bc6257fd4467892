#pragma once
// The grid of the Sent Messages and Replies panes: a table model shown by a table view. Years
// of history are never held: the model reads its rows from a RowSource a page at a time, as the
// view scrolls to them, and the source sorts and searches in the database.
// It keeps the program's grid habits: row 0 is the heading and data rows count from 1, columns
// are found by key, several rows are chosen with Ctrl and Shift and listed in the order they
// were chosen, a click on a heading sorts (numbers as numbers, dates as dates).
#include <QAbstractTableModel>
#include <QColor>
#include <QElapsedTimer>
#include <QPersistentModelIndex>
#include <QStringList>
#include <QTableView>
#include <QVariantList>
#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/rowsource.h"

namespace sendpane {

struct GridColumn {
    enum class Kind { Text, Number, Date, Flag };
    QString key;
    QString caption;
    int widthTwips = 960;
    Kind kind = Kind::Text;
    bool hidden = false;
};

using platform::ui::GridRow;
using platform::ui::RowSource;

class HistoryModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit HistoryModel(std::vector<GridColumn> columns, int markColumn = -1,
                          QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    void sort(int column, Qt::SortOrder order) override;

    const std::vector<GridColumn>& columns() const { return columns_; }
    // Replaces every row.
    void setRows(std::vector<GridRow> rows);
    const GridRow& row(int r) const { return rows_[static_cast<std::size_t>(r)]; }
    void setCell(int r, int c, const QString& text);
    void setMark(int r, const QColor& colour);
    void insertGridRow(int r, GridRow row);
    void removeGridRow(int r);

    // Reads the rows from `source` a page at a time, from the top of its order, instead of
    // holding them all; `keyColumn` names each row's record.
    void setSource(std::unique_ptr<RowSource> source, int keyColumn);
    bool paged() const { return source_ != nullptr; }
    RowSource* source() const { return source_.get(); }
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    // Rows of the order before the first held one (the list was opened further down).
    bool canFetchBefore() const { return source_ && above_; }
    // Reads a page of them; gives how many came.
    int fetchBefore();
    // Picks up the rows that came before the first held one since it was read (a batch's new
    // messages), and reads the held rows again (a status answer changed one): the rows stay
    // where they are and keep their choice. Reads the top again when the first row is gone.
    void refresh();
    // The model row of the first row whose ordering column begins with `text`: the held rows
    // move there when it is not among them. -1 when no row begins so.
    int locate(const QString& text);
    // Rows read from the source so far, all told.
    qint64 rowsRead() const { return rowsRead_; }
    static constexpr int PageRows = 200;

private:
    void counted(const std::vector<GridRow>& rows) {
        rowsRead_ += static_cast<qint64>(rows.size());
    }
    void readFromTop();
    // The first (or last) held row that has its place in the source's order.
    const GridRow* placedEnd(bool first) const;
    // The list opened at a row: it and the rows after it; those above come as asked for.
    void openAt(const GridRow& row);
    std::vector<GridColumn> columns_;
    int markColumn_;
    std::vector<GridRow> rows_;
    std::unique_ptr<RowSource> source_;
    int keyColumn_ = -1;
    bool above_ = false;  // rows of the order may stand before the first held one
    bool more_ = false;
    qint64 rowsRead_ = 0;
};

class HistoryGrid : public QTableView {
    Q_OBJECT
public:
    HistoryGrid(std::vector<GridColumn> columns, int markColumn, QWidget* parent = nullptr);

    HistoryModel* gridModel() const { return model_; }
    // Counts include the heading row.
    int Rows() const { return model_->rowCount() + 1; }
    // Row 0 is the heading; outside the grid "".
    QString TextMatrix(int row, int col) const;
    void setTextMatrix(int row, int col, const QString& text);
    void setMark(int row, const QColor& colour);
    // The current data row, 0 when none.
    int Row() const;
    // Makes a data row current (and in view), choosing it alone.
    void setRow(int row);
    int ColIndex(const QString& key) const;
    // The chosen rows in the order they were chosen.
    std::vector<int> SelectedRows() const;
    void clearSelectionOrder();

    // The column that names each row's record. A reload (setRows) then keeps the rows the user
    // chose by their records, and every reload keeps the order the user sorted by.
    void setKeyColumn(int column) { keyColumn_ = column; }
    void setRows(std::vector<GridRow> rows);
    void insertRow(int row, GridRow cells);
    void removeRow(int row);

    // The model's refresh; when the current row's record is gone, no row is current after it.
    void refresh();
    // For the commands that go through every row: reads a further page of a paged list into
    // the grid; false when every row is held.
    bool fetchFurther();
    void keyboardSearch(const QString& search) override;

signals:
    void RowColChange();
    void openRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void onSelection(const QItemSelection& selected, const QItemSelection& deselected);
    HistoryModel* model_;
    std::vector<QPersistentModelIndex> chosen_;
    int sortColumn_ = -1;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    int keyColumn_ = -1;
    QString typed_;
    QElapsedTimer typing_;
};

}  // namespace sendpane
