#pragma once
// A plain table that shows a long list a page at a time: the rows come from a RowSource as the
// view scrolls to them (after the last held row, or before the first when the list was opened
// further down), a change of the heading's sort mark orders them in the source, and a typed
// name the held rows do not have is looked up there. The table keeps its own items, so the windows' commands read
// and choose rows as in any table; only the rows read so far are held.
#include <QObject>
#include <QString>
#include <memory>

#include "platform/ui/rowsource.h"

class QTableWidget;

namespace platform::ui {

class PagedTable : public QObject {
    Q_OBJECT
public:
    // `keyColumn` names each row's record.
    PagedTable(QTableWidget* table, int keyColumn);

    // Shows `source`'s rows from the top of its order.
    void setSource(std::unique_ptr<RowSource> source);
    RowSource* source() const { return source_.get(); }
    // The rows again where the list stands, as many as were held: an edit shows, a record
    // gone goes, a new one comes in its place, and the rows chosen stay chosen.
    void reload();
    // A page after the last held row; false when there was none.
    bool fetchMore();
    // A page before the first held row; how many came.
    int fetchBefore();
    // Every row of the source is held.
    bool complete() const { return !above_ && !more_; }
    // Makes the first row (in the source's order) whose `column` begins with `text` the
    // current one, reading the list from it when it is not held. False when the source cannot
    // be searched in that column or no row begins so.
    bool find(const QString& text, int column);
    // The held row of a record, reading the list from it when it is not held; -1 when the
    // record is not in the list.
    int bringKey(const QString& key);
    // The held row of a record, -1 when it is not held.
    int rowOfKey(const QString& key) const;
    static constexpr int PageRows = 200;

private:
    GridRow heldRow(int r) const;
    void put(std::vector<GridRow> rows, int at);
    void show(std::vector<GridRow> rows, bool above, bool more);
    void readFromTop();
    void openAt(const GridRow& row);
    void scrolled(int value);
    void ordered(int column, Qt::SortOrder order);
    QTableWidget* table_;
    int keyColumn_;
    std::unique_ptr<RowSource> source_;
    bool above_ = false;  // rows of the order may stand before the first held one
    bool more_ = false;   // and after the last
    bool filling_ = false;
    int orderedBy_ = -1;  // the heading last clicked
    Qt::SortOrder orderedHow_ = Qt::AscendingOrder;
};

}  // namespace platform::ui
