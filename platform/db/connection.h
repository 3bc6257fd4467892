#pragma once
// A small ADO-like layer: a connection opened from the program's connection text (or a path),
// statements with bound parameters, forward-only read-only row sets. Two backends stand behind
// it, chosen by the connection text: database files (SQLite) and ODBC data sources or drivers
// ("DSN=..." / "DRIVER=..."). Callers do not know which. Failures throw platform::RuntimeError
// with the numbers in platform::err.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <memory>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/filesystem.h"

class QSqlDatabase;
class QSqlError;
class QSqlQuery;

namespace platform::files {
class SharedFolder;
}

namespace platform::db {

enum class State { Closed = 0, Open = 1 };

class RowSet;

class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Accepts "Provider=...; Data Source=<path>;" or a bare path; the path goes through
    // platform::paths::resolve. A file whose name has a schema (SetFileSchema) is created with
    // its tables when missing or empty; other missing files are created empty only when
    // `createIfMissing` is set, else an error.
    // A file that is not an SQLite database (a real Access file) is refused untouched.
    // "DSN=...", "DRIVER=..." or "FILEDSN=..." opens through ODBC instead; a login the server
    // refuses is err::AuthenticationFailed, any other failure err::Unspecified.
    void open(const QString& connectionText, bool createIfMissing = false);
    // Same as open(), but reports failure as false and keeps the error in lastError().
    bool tryOpen(const QString& connectionText, bool createIfMissing = false);

    // Seconds an ODBC login may take before it fails (0: the driver's own limit). Set before
    // open(); database files ignore it.
    void setConnectionTimeout(int seconds) { connectionTimeout_ = seconds; }
    int connectionTimeout() const { return connectionTimeout_; }

    State state() const;
    bool isOdbc() const { return odbc_; }
    // The text the connection was last opened (or last tried) with.
    QString connectionString() const { return connectionText_; }
    bool isOpen() const { return state() == State::Open; }
    // Also ends the row sets still open on this connection (they then read as at their end)
    // and rolls back a transaction left open.
    void close();

    // Runs a statement; returns the number of rows it changed. Parameters bind to "?" in
    // order: a QDateTime is stored as "yyyy-MM-dd HH:mm:ss" text, a bool as -1 / 0, an
    // invalid QVariant as NULL.
    int execute(const QString& sql, const QVariantList& params = {});
    // Opens a forward-only row set on a SELECT, positioned on its first row. On ODBC a
    // QDate/QDateTime parameter is bound typed, so the server compares it as a date (as the
    // stored text where the database keeps dates as text).
    RowSet query(const QString& sql, const QVariantList& params = {});
    // The key of the row the last INSERT on this connection added (other connections'
    // inserts do not change it).
    qint64 lastInsertId() const;

    bool tableExists(const QString& table);
    bool columnExists(const QString& table, const QString& column);

    // Takes the write lock at once, so a transaction never fails half-way because another
    // connection wrote after it began reading.
    void beginTransaction();
    void commit();
    void rollback();
    // Whether a transaction is still open: a database that ran out of room or memory ends it
    // itself, and what follows would then be committed statement by statement.
    bool inTransaction() const;
    // How long, from now on, this open connection waits for a lock another writer holds (as
    // ShortLockWait sets it for those opened meanwhile); the wait it had before. ODBC: none.
    int waitForLocks(int ms);

    const RuntimeError& lastError() const { return lastError_; }
    QString filePath() const { return path_; }

private:
    [[noreturn]] void fail(const RuntimeError& e);
    // False when the handle was on a file since replaced and was let go: the caller opens again.
    bool tellReplaced();
    void openAgain(const QString& connectionText, bool createIfMissing);
    void openFile(const QString& connectionText, bool createIfMissing);
    void openOdbc(const QString& connectionText);
    RuntimeError errorOf(const QSqlError& e, const QSqlQuery* query = nullptr) const;
    std::shared_ptr<QSqlQuery> run(const QString& sql, const QVariantList& params,
                                   bool forwardOnly);

    QString name_;
    QString path_;
    RuntimeError lastError_{0, {}};
    qint64 lastInsertId_ = 0;
    QString connectionText_;
    int connectionTimeout_ = 0;
    int openLockWaitMs_ = 0;  // the lock wait the open handle has
    bool odbc_ = false;
    bool datesAsText_ = false;
    std::unique_ptr<QSqlDatabase> db_;
    std::vector<std::weak_ptr<QSqlQuery>> rowSets_;
};

// Forward-only, read-only. Fields are read by column name (case-insensitive); a NULL reads
// as an invalid QVariant, which callers convert as the program expects ("" / 0 / date 0).
class RowSet {
public:
    RowSet();
    RowSet(RowSet&&) noexcept;
    RowSet& operator=(RowSet&&) noexcept;
    ~RowSet();

    bool eof() const;
    void moveNext();
    QVariant field(const QString& column) const;
    bool isNull(const QString& column) const;
    QString text(const QString& column) const;        // NULL -> ""
    qint64 number(const QString& column) const;       // NULL -> 0
    double real(const QString& column) const;         // NULL -> 0
    bool flag(const QString& column) const;           // non-zero -> true
    QDateTime dateTime(const QString& column) const;  // NULL -> the date 0
    QStringList columns() const;
    void close();

private:
    friend class Connection;
    struct Impl;
    std::unique_ptr<Impl> d_;
};

// Dates are stored as "yyyy-MM-dd HH:mm:ss" text; the date 0 is 1899-12-30 00:00:00.
QDateTime dateZero();
QString toStoredDate(const QDateTime& dt);
QDateTime fromStoredDate(const QVariant& v);
// True is stored as -1, as the Access files held it.
inline int toStoredFlag(bool b) { return b ? -1 : 0; }

// The tables a database file of this name (compared without regard to case) is created with
// when it is missing or empty. The program that owns the file hands them over before it first
// opens it; an empty `sql` takes the name back.
void SetFileSchema(const QString& fileName, const QString& sql);

// Online backup of a live database to `target`: written to a temporary file beside it and
// renamed into place when complete, so a failed backup never destroys the previous one. Called
// on the window's thread, the work runs on a thread of its own while the window takes its events.
void backupDatabase(const QString& sourceProgramPath, const QString& targetPath);
// The same into `name` of a folder others may write, through its object: a link, another
// user's file or anything but a file of the user's under the name is refused, naming it (and
// its owner), and left as it is.
void backupDatabase(const QString& sourceProgramPath, const files::SharedFolder& folder,
                    const QString& name);

// Where the database file at `path` (a program path, as open() takes it) lies, as the db layer
// opens it: a folder the tests treat as another file system counts as that one. A folder whose
// file system keeps no two PCs apart, held by another PC, counts as a share.
files::FileSystemPlace placeOfFile(const QString& path);

// A closed Connection's database handle waits, idle, for the next operation of the same
// thread on the same file, which keeps the per-operation open and close cheap; it is never
// in use by two operations at once, and a file replaced meanwhile gets a new one. This closes
// the calling thread's idle handles (the last one to a file folds its log into it). Call it
// before the program itself replaces, moves or deletes a database file; it also runs at exit.
void releaseIdleHandles();

// While one lives, connections opened on the calling thread wait at most `ms` for a lock that
// another writer holds, instead of the usual few seconds: for writes that have somewhere else
// to go when the file stays locked.
class ShortLockWait {
public:
    explicit ShortLockWait(int ms);
    ~ShortLockWait();
    ShortLockWait(const ShortLockWait&) = delete;
    ShortLockWait& operator=(const ShortLockWait&) = delete;

private:
    int previous_;
};

}  // namespace platform::db
