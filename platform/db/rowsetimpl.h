#pragma once
// The state behind a RowSet, shared with the connection that opened it so that closing the
// connection can end the statement while the row set object still exists.
#include <QSqlQuery>
#include <QSqlRecord>
#include <memory>

#include "platform/db/connection.h"

namespace platform::db {

struct RowSet::Impl {
    Impl(std::shared_ptr<QSqlQuery> q, QString path, bool odbc);
    void advance();

    std::shared_ptr<QSqlQuery> query;
    QSqlRecord record;
    QString path;
    bool odbc = false;
    bool atEnd = true;
};

}  // namespace platform::db
