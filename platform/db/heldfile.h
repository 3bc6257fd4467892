#pragma once
// The database files the program's handles hold, by identity. Another program may put another
// file at a database's name while the program has it open: a sync client renames another
// device's copy over it, a person restores yesterday's copy with cp. The log (-wal) and its
// index (-shm) beside the name are still the old file's; a checkpoint, or a new handle reading
// them, would write the old file's pages into the new one. So before a checkpoint or a new
// handle the file at the name is checked against what our handles noted of it. Not part of the
// interface.
#include <sys/types.h>

#include <QByteArray>
#include <QString>

struct sqlite3;

namespace platform::db::detail {

// Notes what `h` (a handle of ours that has just committed or checkpointed) sees of its file at
// `path`: its device and node, its size and last change, and where its log stands.
void noteHeldFile(sqlite3* h, const QByteArray& path);

// Whether another program put another file at `path` since our handles noted it: another node
// there, or the same node written over (changed while its log shows no checkpoint). `h` is a
// handle of ours on the file that has read it (for the second), or null. A file our handles no
// longer hold is forgotten, never called replaced.
bool heldFileReplaced(const QByteArray& path, sqlite3* h);

// Counts the times the file at `path` was found replaced: a handle opened before the last time
// is on the old file, and is closed without a checkpoint.
int heldFileGeneration(const QByteArray& path);

// Once the file at `path` was found replaced and no handle of ours holds the old one where the
// new one is (a copy written over the same node), the old log, when it is ours, is kept under a
// name that says so and its index removed, so the new file opens as it is. False while that
// cannot be done yet.
bool setAsideReplacedLog(const QByteArray& path);
// What the user is told of a file found replaced; taken once, by the next operation on it.
QString takeReplacedNotice(const QByteArray& path);

// Has `h` close without the checkpoint SQLite makes when a file's last handle closes.
void skipCheckpointOnClose(sqlite3* h);

}  // namespace platform::db::detail
