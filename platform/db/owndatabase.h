#pragma once
// Whether a database file may be taken as the user's own before anything opens it.
#include <QString>

namespace platform::db {

// Why the database file at `nativePath`, or one of its side files (-wal, -shm, -journal), is not
// one this user may take as their own: a sentence naming the file and what it is (a link, a
// special file, another user's file with its owner, a file with a second name); "" when each is
// a regular file of the user's with one name, or missing. Looks at the names, opens nothing.
QString WhyNotOwnDatabase(const QString& nativePath);

// Whether a connection of this process has the database file at `nativePath` open. Such a file
// is read only through the database layer: closing a descriptor of our own on it would drop the
// connection's locks, and another program could then delete its log under it.
bool IsOpenDatabase(const QString& nativePath);

// Throws, naming the file, when IsOpenDatabase: for readers of outside files a user can point
// at one of the program's databases.
void RefuseOpenDatabase(const QString& nativePath);

}  // namespace platform::db
