#pragma once
// The grid of the Sent Messages and Replies panes: a table model over the rows one query read,
// shown by a table view, so years of history load in one pass and draw only what is on screen.
// It keeps the program's grid habits: row 0 is the heading and data rows count from 1, columns
// are found by key, several rows are chosen with Ctrl and Shift and listed in the order they
// were chosen, a click on a heading sorts (numbers as numbers, dates as dates).
#include <QAbstractTableModel>
#include <QColor>
#include <QPersistentModelIndex>
#include <QStringList>
#include <QTableView>
#include <vector>

namespace sendpane {

struct GridColumn {
    enum class Kind { Text, Number, Date, Flag };
    QString key;
    QString caption;
    int widthTwips = 960;
    Kind kind = Kind::Text;
    bool hidden = false;
};

// One data row: its cells (one per column) and the background of the marked column, if any.
struct GridRow {
    QStringList cells;
    QColor mark;
};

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

private:
    std::vector<GridColumn> columns_;
    int markColumn_;
    std::vector<GridRow> rows_;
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
};

}  // namespace sendpane
