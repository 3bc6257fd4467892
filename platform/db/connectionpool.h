#pragma once
// Open connections kept for reuse between operations of one thread. A connection is in use
// by one operation at a time; one that comes back idle waits here for the next operation on
// the same file, so the per-operation open and close cost next to nothing (no new file
// handles, no new log handle with its folder sync, no checkpoint on close).
#include <QString>
#include <memory>

class QSqlQuery;

namespace platform::db::detail {

// An idle connection (its name) to the file, open and checked to still be that file; empty
// when there is none.
QString takeIdleConnection(const QString& nativePath);
// Records which file a newly opened connection is on.
void connectionOpened(const QString& name, const QString& nativePath);
// An operation is done with the connection: it waits for the next one, or is closed and
// removed when it cannot be reused.
void giveBackConnection(const QString& name);
// Prepared statements kept with a connection for the operations that reuse it; `key` names
// the statement text and its number of parameters. Null when not kept yet.
std::shared_ptr<QSqlQuery> keptStatement(const QString& name, const QString& key);
void keepStatement(const QString& name, const QString& key, std::shared_ptr<QSqlQuery> statement);
// Closes and removes the calling thread's idle connections.
void releaseIdleConnections();

}  // namespace platform::db::detail
