#pragma once
// How a database file is opened where it lies: on a local disk with a log (WAL) and SQLite's own
// locks; on a network share with a rollback journal (WAL needs one host's shared memory) and a
// lock the share carries to its server. Not part of the interface.
#include <QString>

#include "platform/base/filesystem.h"

namespace platform::db::detail {

struct FilePlacing {
    files::FileSystemPlace place;
    const char* vfs = nullptr;  // SQLite's file layer to open it with; null for the default
    const char* journalMode = "WAL";
};

// Worked out once for each folder on its mount. On a share that can keep no two PCs apart the
// folder is held for this PC (a file beside the database names it); held by another PC, it
// throws, saying so in words that name the file system and that PC.
FilePlacing placingOf(const QString& nativePath);

// The URI parameter that opens the file with `placing`'s file layer ("" for the default).
QString vfsParameter(const FilePlacing& placing);

// A lock folder that stands unchanged, with the file and its journal unchanged, for this long
// as this PC sees it was left by a PC that was cut off mid-transaction, and is taken down.
void setStaleLockAfterMs(int ms);

// Takes the lock folder `lockPath` down only while it is the one judged stale, the one holding
// `token` ("" for one without a token, as SQLite's own layer leaves): moved aside under a name of
// this PC's own and looked into there; another PC's, made since, is put back.
void takeDownLockFolder(const QByteArray& lockPath, const QByteArray& token);

// Why this thread's last lock of a file on a share failed for a cause of this PC's own rather
// than another PC's lock (no leave to write in the folder, a read-only or full share, the share's
// connection gone): an errno, 0 when none did since the last call. Taken once.
int takeShareLockFault();

// For the tests: the folder taken as lying on a file system that shares as `sharing` says (no
// mount of an object store can be made here).
void treatFolderAs(const QString& folder, files::Sharing sharing);

}  // namespace platform::db::detail
