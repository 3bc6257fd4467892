#include "client/sendpane/historyrows.h"

#include <algorithm>

#include "client/records/recordfields.h"
#include "platform/db/connection.h"

namespace sendpane {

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

}  // namespace

QString HistoryRows::orderClause() const {
    const QString dir =
        q_.order == Qt::AscendingOrder ? QStringLiteral(" ASC") : QStringLiteral(" DESC");
    const auto at = q_.orderBy.find(q_.column);
    QString clause = QStringLiteral(" ORDER BY ");
    // A long text is ordered by its beginning (indexed) and then whole.
    if (at != q_.orderBy.end())
        for (const QString& term : at->second) clause += term + dir + QStringLiteral(", ");
    return clause + q_.key + dir;
}

QString HistoryRows::readStatement() const {
    return QStringLiteral("SELECT ") + q_.fields + QStringLiteral(" FROM ") + q_.table +
           QStringLiteral(" WHERE ") + q_.where + orderClause() +
           QStringLiteral(" LIMIT ? OFFSET ?");
}

QVariantList HistoryRows::readParameters(int first, int count) const {
    QVariantList params = q_.params;
    params << count << std::max(0, first);
    return params;
}

std::vector<GridRow> HistoryRows::read(int first, int count) {
    std::vector<GridRow> rows;
    if (count <= 0) return rows;
    withLog([&](platform::db::Connection& cn) {
        for (platform::db::RowSet rs = cn.query(readStatement(), readParameters(first, count));
             !rs.eof(); rs.moveNext())
            rows.push_back(q_.row(rs));
    });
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
        for (platform::db::RowSet rs = cn.query(
                 // By their keys, not along the account's index through all its rows.
                 QStringLiteral("SELECT ") + q_.fields + QStringLiteral(" FROM ") + q_.table +
                     QStringLiteral(" NOT INDEXED WHERE ") + q_.where + QStringLiteral(" AND ") +
                     q_.key + QStringLiteral(" IN (") + marks.join(u',') + u')',
                 params);
             !rs.eof(); rs.moveNext())
            rows.push_back(q_.row(rs));
    });
    return rows;
}

bool HistoryRows::orderBy(int column, Qt::SortOrder order) {
    if (!q_.orderBy.contains(column)) return false;
    q_.column = column;
    q_.order = order;
    return true;
}

std::optional<int> HistoryRows::positionOf(const QString& text) {
    if (text.isEmpty() ||
        std::find(q_.searchable.begin(), q_.searchable.end(), q_.column) == q_.searchable.end())
        return std::nullopt;
    const QString column = q_.orderBy.at(q_.column).front();
    std::optional<int> position;
    withLog([&](platform::db::Connection& cn) {
        // The rows before the first that begins with the text: those below it going up, those
        // above everything that begins with it going down. Counted along the column's index.
        const bool up = q_.order == Qt::AscendingOrder;
        QVariantList params = q_.params;
        params << (up ? text : text + QChar(0xFFFF));
        platform::db::RowSet rs =
            cn.query(QStringLiteral("SELECT COUNT(*) AS N FROM ") + q_.table +
                         QStringLiteral(" WHERE ") + q_.where + QStringLiteral(" AND ") + column +
                         (up ? QStringLiteral(" < ?") : QStringLiteral(" > ?")),
                     params);
        position = static_cast<int>(rs.number(QStringLiteral("N")));
    });
    if (!position) return std::nullopt;
    const std::vector<GridRow> at = read(*position, 1);
    if (at.empty() || !at.front().cells.value(q_.column).startsWith(text, Qt::CaseInsensitive))
        return std::nullopt;
    return position;
}

}  // namespace sendpane
