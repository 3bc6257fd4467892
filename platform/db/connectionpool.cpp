#include "platform/db/connectionpool.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>
#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <set>

#include "platform/db/heldfile.h"
#include "platform/db/owndatabase.h"
#include "platform/db/sqlitefile.h"

namespace platform::db::detail {

namespace {

// Enough for the client's two files and a few nested operations; the oldest goes first.
constexpr std::size_t kMaxIdle = 8;
// The records use a handful of statements each; more than this are not worth keeping.
constexpr std::size_t kMaxStatements = 32;

struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool valid = false;
    bool operator==(const FileId&) const = default;
};

FileId identify(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
    return {st.st_dev, st.st_ino, true};
}

// The files every thread's connections have open, for IsOpenDatabase.
struct OpenFiles {
    std::mutex lock;
    std::multiset<std::pair<dev_t, ino_t>> ids;
    void add(const FileId& id) {
        if (!id.valid) return;
        const std::lock_guard<std::mutex> hold(lock);
        ids.insert({id.device, id.inode});
    }
    void remove(const FileId& id) {
        if (!id.valid) return;
        const std::lock_guard<std::mutex> hold(lock);
        const auto it = ids.find({id.device, id.inode});
        if (it != ids.end()) ids.erase(it);
    }
    bool holds(const FileId& id) {
        const std::lock_guard<std::mutex> hold(lock);
        return id.valid && ids.count({id.device, id.inode}) > 0;
    }
};
OpenFiles& openFiles() {
    static OpenFiles files;
    return files;
}

// A statement still stepping (a query run on the handle directly and not finished) holds a
// read snapshot that the next operation would silently share.
bool hasStatementRunning(sqlite3* h) {
    for (sqlite3_stmt* st = sqlite3_next_stmt(h, nullptr); st; st = sqlite3_next_stmt(h, st))
        if (sqlite3_stmt_busy(st)) return true;
    return false;
}

void closeAndRemove(const QString& name, bool checkpoint = true) {
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (!checkpoint) skipCheckpointOnClose(sqliteHandle(db));
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

using StatementKey = std::pair<QString, qsizetype>;

// A file opened read-only, a disk that was full or failed, a file that could not be read: each
// may be put right while the program runs.
bool passingFault(int code) {
    switch (code & 0xff) {
        case SQLITE_READONLY:
        case SQLITE_IOERR:
        case SQLITE_FULL:
        case SQLITE_CANTOPEN:
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
        case SQLITE_PERM:
            return true;
        default:
            return false;
    }
}

// Qt's connections belong to the thread that made them, so each thread keeps its own.
class Pool {
public:
    ~Pool() { releaseAll(); }

    QString take(const QString& path, const QString& source, QSqlDatabase& db) {
        const FileId now = identify(path);
        for (auto it = idle_.begin(); it != idle_.end(); ++it) {
            const auto file = files_.find(*it);
            if (file == files_.end() || file->second.path != path) continue;
            const QString name = *it;
            idle_.erase(it);
            // A file deleted or replaced since must not be written through the old handle.
            if (now.valid && file->second.id == now && current(file->second)) {
                db = file->second.db;
                file->second.source = source;  // the next operation most likely uses it again
                return name;
            }
            discard(name);
            return take(path, source, db);
        }
        return {};
    }

    // The newest idle connection opened with this text; a different file now at that name
    // leaves it idle for the lookup by full path.
    QString takeNamed(const QString& source, QString& path, QSqlDatabase& db) {
        for (auto it = idle_.rbegin(); it != idle_.rend(); ++it) {
            const auto file = files_.find(*it);
            if (file == files_.end() || file->second.source != source) continue;
            if (identify(source) != file->second.id || !current(file->second)) return {};
            const QString name = *it;
            idle_.erase(std::next(it).base());
            path = file->second.path;
            db = file->second.db;
            return name;
        }
        return {};
    }

    void opened(const QString& name, const QString& path, const QString& source) {
        File& file = files_[name] =
            File{path, source, identify(path), QSqlDatabase::database(name, false), {}, {}, 0};
        if (sqlite3* h = sqliteHandle(file.db)) {
            file.key = QByteArray(sqlite3_db_filename(h, "main"));
            file.generation = heldFileGeneration(file.key);
        }
        openFiles().add(file.id);
        if (!postRoutineAdded_ && QCoreApplication::instance() &&
            QThread::currentThread() == QCoreApplication::instance()->thread()) {
            // The connections must go while Qt's database registry and plugins still exist.
            qAddPostRoutine(releaseIdleConnections);
            postRoutineAdded_ = true;
        }
    }

    void giveBack(const QString& name) {
        const auto file = files_.find(name);
        sqlite3* h = file == files_.end() ? nullptr : sqliteHandle(file->second.db);
        // A handle that failed for a reason that passes is not kept: the next operation opens
        // the file afresh and sees it as it is then.
        const bool failed = h && passingFault(sqlite3_errcode(h));
        // An operation that left a transaction open does not pass it on to the next one.
        if (h && !sqlite3_get_autocommit(h)) sqlite3_exec(h, "ROLLBACK", nullptr, nullptr, nullptr);
        if (!h || failed || sqlite3_db_readonly(h, "main") == 1 || !sqlite3_get_autocommit(h) ||
            hasStatementRunning(h) || !files_.count(name)) {
            discard(name);
            return;
        }
        if (idle_.size() >= kMaxIdle) {
            const QString oldest = idle_.front();
            idle_.pop_front();
            discard(oldest);
        }
        idle_.push_back(name);
    }

    std::shared_ptr<QSqlQuery> statement(const QString& name, const StatementKey& key) {
        const auto file = files_.find(name);
        if (file == files_.end()) return {};
        const auto it = file->second.statements.find(key);
        return it == file->second.statements.end() ? nullptr : it->second;
    }

    void keep(const QString& name, const StatementKey& key, std::shared_ptr<QSqlQuery> q) {
        const auto file = files_.find(name);
        if (file == files_.end()) return;
        auto& statements = file->second.statements;
        if (statements.size() >= kMaxStatements) statements.clear();
        statements[key] = std::move(q);
    }

    void drop(const QString& name) {
        idle_.erase(std::remove(idle_.begin(), idle_.end(), name), idle_.end());
        discard(name);
    }

    void releaseAll() {
        while (!idle_.empty()) {
            const QString name = idle_.front();
            idle_.pop_front();
            discard(name);
        }
    }

private:
    struct File {
        QString path;
        QString source;  // the data source text it was opened with
        FileId id;
        QSqlDatabase db;  // a copy: taking it back needs no lookup in Qt's locked registry
        std::map<StatementKey, std::shared_ptr<QSqlQuery>> statements;
        QByteArray key;      // the file as SQLite names it
        int generation = 0;  // of the file at the name when it was opened
    };

    // Whether the handle is still on the file at its name as our handles know it: once another
    // program put another file there, it is on the old one.
    static bool current(const File& file) {
        return file.key.isEmpty() || (file.generation == heldFileGeneration(file.key) &&
                                      !heldFileReplaced(file.key, sqliteHandle(file.db)));
    }

    // A handle on a file another program replaced is closed without a checkpoint, which would
    // move the old file's log into the new one; the old log is then set aside.
    void discard(const QString& name) {
        QByteArray key;
        bool replaced = false;
        if (const auto file = files_.find(name); file != files_.end()) {
            key = file->second.key;
            replaced = !key.isEmpty() &&
                       (file->second.generation != heldFileGeneration(key) ||
                        heldFileReplaced(key, sqliteHandle(file->second.db)));
            openFiles().remove(file->second.id);
        }
        files_.erase(name);  // the kept statements end before their connection closes
        closeAndRemove(name, !replaced);
        if (replaced) setAsideReplacedLog(key);
    }

    std::deque<QString> idle_;
    std::map<QString, File> files_;
    bool postRoutineAdded_ = false;
};

Pool& pool() {
    thread_local Pool p;
    return p;
}

}  // namespace

QString takeIdleConnection(const QString& nativePath, const QString& source, QSqlDatabase& db) {
    return pool().take(nativePath, source, db);
}

QString takeIdleConnectionNamed(const QString& source, QString& nativePath, QSqlDatabase& db) {
    return pool().takeNamed(source, nativePath, db);
}

// The program's own path rules (backslashes, drive letters, letter case, "..") differ from the
// file system's only for texts with those; any other text names the same file either way.
bool namesFileDirectly(const QString& source) {
    if (source.isEmpty() || source.contains(QLatin1Char('\\')) ||
        (source.size() >= 2 && source[1] == QLatin1Char(':')))
        return false;
    for (const QStringView part : QStringView(source).split(QLatin1Char('/')))
        if (part == QLatin1String("..")) return false;
    return true;
}

void connectionOpened(const QString& name, const QString& nativePath, const QString& source) {
    pool().opened(name, nativePath, source);
}

void giveBackConnection(const QString& name) { pool().giveBack(name); }

void dropConnection(const QString& name) { pool().drop(name); }

std::shared_ptr<QSqlQuery> keptStatement(const QString& name, const QString& sql,
                                         qsizetype params) {
    return pool().statement(name, {sql, params});
}

void keepStatement(const QString& name, const QString& sql, qsizetype params,
                   std::shared_ptr<QSqlQuery> statement) {
    pool().keep(name, {sql, params}, std::move(statement));
}

void releaseIdleConnections() { pool().releaseAll(); }

bool heldByConnection(dev_t device, ino_t inode) {
    return openFiles().holds({device, inode, true});
}

}  // namespace platform::db::detail

bool platform::db::IsOpenDatabase(const QString& nativePath) {
    return detail::openFiles().holds(detail::identify(nativePath));
}
