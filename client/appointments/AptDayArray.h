#pragma once
// One day's appointments as a loader hands them to its appointment-list window: a table of
// texts addressed by column and row. The standard layout has the columns time, client name,
// clinician (the key column), mobile and first name; the hearing-aid layout has time, family
// name, given name, resource (the key column), phone and one column never written.
#include <QString>
#include <QStringList>
#include <vector>

class AptDayArray {
public:
    enum class Layout { Standard, HearingAid };

    explicit AptDayArray(Layout layout = Layout::Standard) : layout_(layout) {}

    Layout layout() const { return layout_; }
    int columnCount() const { return layout_ == Layout::HearingAid ? 6 : 5; }
    // The column the windows sort and group by: the clinician or the resource.
    int keyColumn() const { return 2 + (layout_ == Layout::HearingAid ? 1 : 0); }
    int rowCount() const { return static_cast<int>(rows_.size()); }
    bool isEmpty() const { return rows_.empty(); }

    // An empty text outside the table or where nothing was written.
    QString cell(int column, int row) const;
    // Appends a row of empty cells and returns its index.
    int addRow();
    void setCell(int column, int row, const QString& text);
    // Appends a row holding `cells` from column 0 on (the rest empty); returns its index.
    int appendRow(const QStringList& cells);

    // What the practice program knows a row's booking by (its appointment's number); "" where
    // it gives none.
    QString rowKey(int row) const;
    void setRowKey(int row, const QString& key);

    // Takes the rows of a freshly filled table when it kept any; otherwise leaves this table as
    // it was. Loaders fill a table of their own and hand it over this way, so no row or cell of
    // an earlier day survives beside a new day's rows.
    int takeRowsFrom(AptDayArray& filled);

private:
    Layout layout_;
    std::vector<QStringList> rows_;
    std::vector<QString> keys_;  // one per row
};
