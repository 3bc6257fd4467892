#pragma once
// A grid with the habits of Grid (row 0 the heading, data rows from 1, a click on a heading
// sorts, one Tab stop) over a model of its own that holds each row's texts once, with no item
// per cell: a list of tens of thousands of rows opens, sorts and is ticked without building an
// object for every cell. A tick column shows a tick where its text is "-1"; the text stays the
// cell's value, so commands read and write it as text.
#include <QAbstractTableModel>
#include <QPersistentModelIndex>
#include <QStringList>
#include <algorithm>
#include <functional>
#include <vector>

#include "platform/ui/grid.h"

namespace platform::ui {

class TextRows : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Numbers as numbers, before words; words without regard to case. Rows alike keep their
    // order, and chosen rows follow their records.
    void sort(int column, Qt::SortOrder order) override;

    void setColumns(int count);
    void setHeading(int column, const QString& text);
    void setTickColumn(int column) { tickColumn_ = column; }
    void setReadOnlyColumn(int column, bool readOnly);
    // A cell shown cut may keep its whole text beside it, read by this role: a row given with
    // twice the columns holds, after the shown texts, each cell's whole text (null where the
    // shown one is whole).
    static constexpr int WholeTextRole = Qt::UserRole + 1;
    // Replaces every row; each row is cut or padded to the columns.
    void setRows(std::vector<QStringList> rows);
    // Adds rows after the last, as setRows takes them.
    void appendRows(std::vector<QStringList> rows);
    void resizeRows(int count);
    const QString& text(int row, int column) const;
    void setText(int row, int column, const QString& text);
    // Sets one column of every row at once: `next` gives a row's new text from its old.
    void setColumn(int column, const std::function<QString(const QString&)>& next);

signals:
    // A cell changed through the view (typed, or its tick pressed): row 0 is the first row.
    void edited(int row, int column);

private:
    std::vector<QStringList> rows_;
    QStringList headings_;
    std::vector<bool> readOnly_;
    int tickColumn_ = -1;
};

class TextGrid : public RowsGrid<QTableView> {
    Q_OBJECT
public:
    explicit TextGrid(QWidget* parent = nullptr);

    TextRows* rows() const { return rows_; }
    void setRows(int rows) { rows_->resizeRows(std::max(0, rows - 1)); }
    void setCols(int cols) { rows_->setColumns(cols); }
    // Row 0 is the heading. Reading outside the grid gives "".
    QString TextMatrix(int row, int col) const;
    void setTextMatrix(int row, int col, const QString& text);

signals:
    // The current row changed (to -1 when none).
    void RowColChange();

protected:
    void sortRows(int col, Qt::SortOrder order) override { rows_->sort(col, order); }

private:
    TextRows* rows_;
};

}  // namespace platform::ui
