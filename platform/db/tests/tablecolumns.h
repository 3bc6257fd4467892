#pragma once
// The column names of a table, in their order, as the database reports them.
#include <QString>
#include <QStringList>

#include "platform/db/connection.h"

namespace dbtest {

inline QStringList columnsOf(platform::db::Connection& c, const QString& table) {
    platform::db::RowSet info =
        c.query(QStringLiteral("SELECT name FROM pragma_table_info(?)"), {table});
    QStringList found;
    for (; !info.eof(); info.moveNext()) found << info.text(QStringLiteral("name"));
    return found;
}

}  // namespace dbtest
