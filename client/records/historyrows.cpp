#include "client/records/historyrows.h"

#include <algorithm>

#include "client/records/recordfields.h"
#include "platform/db/connection.h"

namespace records {

namespace {

// Reads with no box of its own: the list asks as the view scrolls, and a log that cannot be
// read gives no rows (the pane's load said so already).
template <class F>
void withLog(F&& f) {
    try {
        platform::db::Connection cn;
        if (!cn.tryOpen(records::detail::SmsLogConnectionText())) return;
        f(cn);
    } catch (const platform::RuntimeError&) {
        // No rows.
    }
}

QString placeName(int i) { return QStringLiteral("place") + QString::number(i); }

}  // namespace

QStringList HistoryRows::terms() const {
    const auto at = q_.orderBy.find(q_.column);
    QStringList t = at != q_.orderBy.end() ? at->second : QStringList();
    t << q_.key;
    return t;
}

QString HistoryRows::orderClause(const QStringList& terms, bool ascending) const {
    const QString dir = ascending ? QStringLiteral(" ASC") : QStringLiteral(" DESC");
    QStringList by;
    for (const QString& t : terms) by << t + dir;
    return QStringLiteral(" ORDER BY ") + by.join(QStringLiteral(", "));
}

// The row's fields, and the values of the order's terms that place it.
QString HistoryRows::select() const {
    QString sql = QStringLiteral("SELECT ") + q_.fields;
    const QStringList t = terms();
    for (int i = 0; i < t.size(); ++i)
        sql += QStringLiteral(", ") + t[i] + QStringLiteral(" AS ") + placeName(i);
    return sql + QStringLiteral(" FROM ") + q_.table + QStringLiteral(" WHERE ") + q_.where;
}

GridRow HistoryRows::rowOf(const platform::db::RowSet& rs) const {
    GridRow r = q_.row(rs);
    const int n = static_cast<int>(terms().size());
    for (int i = 0; i < n; ++i) r.place << rs.field(placeName(i));
    return r;
}

std::vector<GridRow> HistoryRows::read(int first, int count) {
    std::vector<GridRow> rows;
    if (count <= 0) return rows;
    withLog([&](platform::db::Connection& cn) {
        QVariantList params = q_.params;
        QString sql = select() + orderClause(terms(), q_.order == Qt::AscendingOrder) +
                      QStringLiteral(" LIMIT ?");
        params << count;
        if (first > 0) {
            sql += QStringLiteral(" OFFSET ?");
            params << first;
        }
        for (platform::db::RowSet rs = cn.query(sql, params); !rs.eof(); rs.moveNext())
            rows.push_back(rowOf(rs));
    });
    return rows;
}

// The rows beyond a row in one direction, as pieces each read along an index from where it
// starts: those level with it in every term but the last and beyond it in that one, then level
// in one term fewer, and so on. A NULL sorts first going up and last going down.
std::vector<HistoryRows::Piece> HistoryRows::pieces(const GridRow& row, Side side) const {
    std::vector<Piece> out;
    const QStringList t = terms();
    if (row.place.size() != t.size()) return out;
    const bool listUp = q_.order == Qt::AscendingOrder;
    const bool up = side == Side::Before ? !listUp : listUp;
    for (int level = static_cast<int>(t.size()) - 1; level >= 0; --level) {
        QString where;
        QVariantList params = q_.params;
        for (int i = 0; i < level; ++i) {
            where += QStringLiteral(" AND ") + t[i] + QStringLiteral(" IS ?");
            params << row.place[i];
        }
        const QVariant v = row.place[level];
        const QString order = orderClause(t.mid(level), up);
        const bool from = side == Side::From && level == t.size() - 1;
        const auto add = [&](const QString& cond, const QVariantList& extra) {
            out.push_back({select() + where + QStringLiteral(" AND ") + cond + order +
                               QStringLiteral(" LIMIT ?"),
                           params + extra});
        };
        if (v.isNull()) {
            if (from) add(t[level] + QStringLiteral(" IS NULL"), {});
            if (up) add(t[level] + QStringLiteral(" IS NOT NULL"), {});
            continue;
        }
        const QString cmp = up ? (from ? QStringLiteral(" >= ?") : QStringLiteral(" > ?"))
                               : (from ? QStringLiteral(" <= ?") : QStringLiteral(" < ?"));
        add(t[level] + cmp, {v});
        if (!up) add(t[level] + QStringLiteral(" IS NULL"), {});
    }
    return out;
}

QStringList HistoryRows::nearStatements(const GridRow& row, Side side) const {
    QStringList sql;
    for (const Piece& p : pieces(row, side)) sql << p.sql;
    return sql;
}

std::vector<GridRow> HistoryRows::readNear(const GridRow& row, Side side, int count) {
    std::vector<GridRow> rows;
    if (count <= 0) return rows;
    const std::vector<Piece> all = pieces(row, side);
    withLog([&](platform::db::Connection& cn) {
        for (const Piece& p : all) {
            const int want = count - static_cast<int>(rows.size());
            if (want <= 0) break;
            for (platform::db::RowSet rs = cn.query(p.sql, p.params + QVariantList{want});
                 !rs.eof(); rs.moveNext())
                rows.push_back(rowOf(rs));
        }
    });
    // Read going away from the row: the nearest comes first, the list wants it last.
    if (side == Side::Before) std::reverse(rows.begin(), rows.end());
    return rows;
}

std::vector<GridRow> HistoryRows::reread(const QStringList& keys) {
    std::vector<GridRow> rows;
    if (keys.isEmpty()) return rows;
    withLog([&](platform::db::Connection& cn) {
        QVariantList params = q_.params;
        QStringList marks;
        for (const QString& k : keys) {
            params << k.toLongLong();
            marks << QStringLiteral("?");
        }
        QString sql = select();
        // By their keys, not along the account's index through all its rows.
        sql.replace(QStringLiteral(" FROM ") + q_.table + QStringLiteral(" WHERE "),
                    QStringLiteral(" FROM ") + q_.table + QStringLiteral(" NOT INDEXED WHERE "));
        for (platform::db::RowSet rs = cn.query(sql + QStringLiteral(" AND ") + q_.key +
                                                    QStringLiteral(" IN (") + marks.join(u',') +
                                                    u')',
                                                params);
             !rs.eof(); rs.moveNext())
            rows.push_back(rowOf(rs));
    });
    return rows;
}

bool HistoryRows::orderBy(int column, Qt::SortOrder order) {
    if (!q_.orderBy.contains(column)) return false;
    q_.column = column;
    q_.order = order;
    return true;
}

std::optional<GridRow> HistoryRows::find(const QString& text) {
    if (text.isEmpty() ||
        std::find(q_.searchable.begin(), q_.searchable.end(), q_.column) == q_.searchable.end())
        return std::nullopt;
    const QString column = q_.orderBy.at(q_.column).front();
    std::optional<GridRow> found;
    withLog([&](platform::db::Connection& cn) {
        // The first that begins with the text: going up the first from it on, going down the
        // first below everything that begins with it. Along the column's index.
        const bool up = q_.order == Qt::AscendingOrder;
        QVariantList params = q_.params;
        params << (up ? text : text + QChar(0xFFFF));
        platform::db::RowSet rs = cn.query(
            select() + QStringLiteral(" AND ") + column +
                (up ? QStringLiteral(" >= ?") : QStringLiteral(" <= ?")) +
                orderClause(terms(), up) + QStringLiteral(" LIMIT 1"),
            params);
        if (!rs.eof()) found = rowOf(rs);
    });
    if (!found || !found->cells.value(q_.column).startsWith(text, Qt::CaseInsensitive))
        return std::nullopt;
    return found;
}

}  // namespace records
