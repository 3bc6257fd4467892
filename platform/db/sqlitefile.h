#pragma once
// What the connection, the backup and the idle handles share about the files themselves:
// finding the file in a connection text, refusing files that are not ours, creating files,
// and turning SQLite's failures into the program's error numbers. Not part of the interface.
#include <QByteArray>
#include <QString>

#include "platform/base/error.h"

class QSqlDatabase;
struct sqlite3;

namespace platform::db::detail {

// Long enough to wait out another program's import transaction, short enough that a stuck
// file is reported rather than freezing the window for good.
constexpr int kBusyTimeoutMs = 5000;

// The file path inside "Provider=...; Data Source=<path>;", or the whole text as a bare path.
QString dataSource(const QString& connectionText);

// The tables a file of this name is created with (SetFileSchema); "" when it has none.
QByteArray schemaFor(const QString& nativePath);

// Throws unless the existing file is an SQLite database or empty; reads, never writes, and
// through SQLite, so no lock of another connection of the process is dropped.
void refuseForeignFile(const QString& nativePath);

// The program's own database files are those in the working folder (the current folder, which
// other users may be able to write) and those whose name has a schema, wherever they are. Files
// of other programs elsewhere are opened as named; a link may name them.
bool isOwnDatabase(const QString& nativePath);

// SQLite opens every file without following a link or blocking on a FIFO, and a file of ours
// (its -wal, -shm and -journal too) only when it is a regular file of this user with one name;
// done once, before the first open.
void guardFileOpens();
// Throws, naming the file, its owner and what to do, unless the file of ours at `nativePath` and
// its side files are such files, or missing; not for the files of other programs.
void refuseSharedFolderTricks(const QString& nativePath);
// Why SQLite's last open on this thread was refused by the guard; "" when it was not. Taken once.
QString takeOpenRefusal();
// Why SQLite's last open of a file for writing on this thread failed (an errno), 0 when none
// did since the last call. Taken once.
int takeWriteOpenError();
// An errno as the cause the user is told: an I/O error, a full disk, read-only media, ...
QString causeOf(int error);
// Throws, after the open, when SQLite reached the file through a link at its name (it resolves
// links before it opens).
void refuseLinkedOpen(sqlite3* handle, const QString& nativePath);

// A file that keeps a log (WAL), found on a share where it may not, has the log moved in and
// takes the share's journal, before anything else opens it.
void leaveLogOnShare(const QString& nativePath);

// Creates the file when missing (WAL journal on a local disk, else the share's); with a `schema`, adds every table of it the file
// lacks (another connection may have made them first).
void createDatabase(const QString& nativePath, const QByteArray& schema);
// Whether the open database lacks a table its schema makes (a making cut short, or tables made
// one by one by later code before the schema's were in).
bool lacksSchemaTables(const QSqlDatabase& db, const QByteArray& schema);

// SQLite's (extended) result code and message as the program's error.
RuntimeError sqliteError(int code, const QString& message, const QString& nativePath);
RuntimeError sqliteError(sqlite3* handle, const QString& nativePath);

// Whether a checkpoint of the file is still to come after a commit.
bool checkpointDue(const QString& nativePath);

// SQLite's own handle under a Qt connection (null when closed).
sqlite3* sqliteHandle(const QSqlDatabase& db);

}  // namespace platform::db::detail
