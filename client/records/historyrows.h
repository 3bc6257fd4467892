#pragma once
// A list of SMSLog.MDB's history (Sent Items, replies) as a grid's RowSource: one account's rows,
// read a page at a time in an order the table's indexes give, and searched there.
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <map>
#include <memory>

#include "platform/ui/rowsource.h"

namespace platform::db {
class RowSet;
}

namespace records {

using platform::ui::GridRow;
using platform::ui::RowSource;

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

    std::unique_ptr<RowSource> copy() const override {
        return std::make_unique<HistoryRows>(*this);
    }
    std::vector<GridRow> read(int first, int count) override;
    std::vector<GridRow> readNear(const GridRow& row, Side side, int count) override;
    std::vector<GridRow> reread(const QStringList& keys) override;
    bool orderBy(int column, Qt::SortOrder order) override;
    int orderColumn() const override { return q_.column; }
    std::optional<GridRow> find(const QString& text) override;

    // The statements a page next to a row is read with, in turn, until it is full.
    QStringList nearStatements(const GridRow& row, Side side) const;

private:
    QStringList terms() const;
    QString select() const;
    QString orderClause(const QStringList& terms, bool ascending) const;
    GridRow rowOf(const platform::db::RowSet& rs) const;
    struct Piece {
        QString sql;
        QVariantList params;
    };
    std::vector<Piece> pieces(const GridRow& row, Side side) const;
    HistoryQuery q_;
};

}  // namespace records
