#pragma once
// A list of SMSLog.MDB's history (Sent Items, replies) as a grid's RowSource: one account's rows,
// read a page at a time in an order the table's indexes give, and searched there.
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <map>

#include "client/sendpane/historygrid.h"

namespace platform::db {
class RowSet;
}

namespace sendpane {

struct HistoryQuery {
    QString table;
    QString key;     // the record's key column, the last word of every order
    QString fields;  // what a row's cells are made of
    QString where;   // the account's rows, with "?" for `params`
    QVariantList params;
    // The grid columns the list can be ordered by, with the table's column for each (or the
    // terms of its order, each taking the direction).
    std::map<int, QStringList> orderBy;
    // Those of them a typed text is looked up in (text columns).
    std::vector<int> searchable;
    int column = -1;
    Qt::SortOrder order = Qt::DescendingOrder;
    std::function<GridRow(const platform::db::RowSet&)> row;
};

class HistoryRows : public RowSource {
public:
    explicit HistoryRows(HistoryQuery query) : q_(std::move(query)) {}

    std::vector<GridRow> read(int first, int count) override;
    std::vector<GridRow> reread(const QStringList& keys) override;
    bool orderBy(int column, Qt::SortOrder order) override;
    int orderColumn() const override { return q_.column; }
    std::optional<int> positionOf(const QString& text) override;

    // The statement a page is read with in the current order, and its parameters.
    QString readStatement() const;
    QVariantList readParameters(int first, int count) const;

private:
    QString orderClause() const;
    HistoryQuery q_;
};

}  // namespace sendpane
