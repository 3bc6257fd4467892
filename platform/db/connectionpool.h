#pragma once
// Open connections kept for reuse between operations of one thread. A connection is in use
// by one operation at a time; one that comes back idle waits here for the next operation on
// the same file, so the per-operation open and close cost next to nothing (no new file
// handles, no new log handle with its folder sync, no checkpoint on close).
#include <sys/types.h>

#include <QString>
#include <memory>

class QSqlDatabase;
class QSqlQuery;

namespace platform::db::detail {

// An idle connection (its name) to the file, open and checked to still be that file; empty
// when there is none. `db` gets the connection; `source` is the data source text it is opened
// with now.
QString takeIdleConnection(const QString& nativePath, const QString& source, QSqlDatabase& db);
// The same for a connection opened with the data source text `source` (as the program wrote
// it), when the file that text names from the current folder is still the connection's file;
// `nativePath` gets its path. Only for texts the file system reads as the program would: see
// namesFileDirectly().
QString takeIdleConnectionNamed(const QString& source, QString& nativePath, QSqlDatabase& db);
bool namesFileDirectly(const QString& source);
// Records which file a newly opened connection is on, and the text it was opened with.
void connectionOpened(const QString& name, const QString& nativePath, const QString& source);
// An operation is done with the connection: it waits for the next one, or is closed and
// removed when it cannot be reused.
void giveBackConnection(const QString& name);
// Closes the connection now (an operation found its file replaced): without a checkpoint when
// its file was replaced.
void dropConnection(const QString& name);
// Prepared statements kept with a connection for the operations that reuse it, by statement
// text and number of parameters. Null when not kept yet.
std::shared_ptr<QSqlQuery> keptStatement(const QString& name, const QString& sql, qsizetype params);
void keepStatement(const QString& name, const QString& sql, qsizetype params,
                   std::shared_ptr<QSqlQuery> statement);
// Whether a connection of any thread has the file open.
bool heldByConnection(dev_t device, ino_t inode);
// Closes and removes the calling thread's idle connections.
void releaseIdleConnections();

}  // namespace platform::db::detail
