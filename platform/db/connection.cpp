#include "platform/db/connection.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>

#include "platform/base/paths.h"
#include "platform/db/connectionpool.h"
#include "platform/db/connectiontext.h"
#include "platform/db/heldfile.h"
#include "platform/db/lockerror.h"
#include "platform/db/odbcerror.h"
#include "platform/db/rowsetimpl.h"
#include "platform/db/sharedfile.h"
#include "platform/db/sqlitefile.h"

namespace platform::db {

namespace {

// Commits stay in the -wal file beside the database until a checkpoint moves them in, and
// SQLite checkpoints only every thousand pages or when the file's last handle closes, while
// idle handles wait all day: a backup tool or a person copying the database file alone would
// copy none of the day's work. A second after a commit (once, however many came meanwhile) a
// handle of its own moves what no reader holds back into the file; doing it at every commit
// would cost each insert several times over.
constexpr int kCheckpointDelayMs = 1000;
constexpr int kAutoCheckpointPages = 1000;  // SQLite's own point, which the hook below replaces

std::mutex checkpointsMutex;
QSet<QByteArray>& checkpointsDue() {
    static QSet<QByteArray> due;
    return due;
}

}  // namespace

bool detail::checkpointDue(const QString& nativePath) {
    const std::lock_guard<std::mutex> lock(checkpointsMutex);
    return checkpointsDue().contains(QFile::encodeName(nativePath));
}

namespace {

void checkpointFile(const QByteArray& path) {
    {
        const std::lock_guard<std::mutex> lock(checkpointsMutex);
        checkpointsDue().remove(path);
    }
    // Another file put at the name since the commit keeps its own pages: the log beside it is
    // the old file's.
    if (detail::heldFileReplaced(path, nullptr)) {
        detail::setAsideReplacedLog(path);
        return;
    }
    sqlite3* h = nullptr;
    // No create: a file gone since stays gone. No busy wait: a writer at work meanwhile brings
    // another checkpoint with its commit. A new handle knows the file keeps a log only once it
    // has read it.
    if (sqlite3_open_v2(path.constData(), &h, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW,
                        nullptr) == SQLITE_OK &&
        sqlite3_exec(h, "PRAGMA schema_version", nullptr, nullptr, nullptr) == SQLITE_OK) {
        if (detail::heldFileReplaced(path, h)) {
            detail::skipCheckpointOnClose(h);
            sqlite3_close(h);
            detail::setAsideReplacedLog(path);
            return;
        }
        sqlite3_wal_checkpoint_v2(h, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        detail::noteHeldFile(h, path);
    }
    sqlite3_close(h);
}

int walCommitted(void*, sqlite3* db, const char* dbName, int pages) {
    const char* file = sqlite3_db_filename(db, dbName);
    if (!file || !*file) return SQLITE_OK;
    const QByteArray path(file);
    detail::noteHeldFile(db, path);
    if (pages >= kAutoCheckpointPages) {
        if (!detail::heldFileReplaced(path, db)) {
            sqlite3_wal_checkpoint_v2(db, dbName, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
            detail::noteHeldFile(db, path);
        }
        return SQLITE_OK;
    }
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return SQLITE_OK;
    {
        const std::lock_guard<std::mutex> lock(checkpointsMutex);
        if (checkpointsDue().contains(path)) return SQLITE_OK;
        checkpointsDue().insert(path);
    }
    // Commits come from worker threads too; the timer runs in the application's loop.
    QMetaObject::invokeMethod(
        app,
        [path] {
            QTimer::singleShot(kCheckpointDelayMs, QCoreApplication::instance(),
                               [path] { checkpointFile(path); });
        },
        Qt::QueuedConnection);
    return SQLITE_OK;
}

// A file another program put in place of one this program's other work still holds (written
// over the same node, so the old and the new share the log's index until that work ends).
RuntimeError replacedWhileHeld(const QString& path) {
    return RuntimeError(err::Unspecified,
                        QStringLiteral("Another program replaced the database file %1 while this "
                                       "program has it open; it is used again once this "
                                       "program's other work on it ends.")
                            .arg(QDir::toNativeSeparators(path)));
}

QString nextConnectionName() {
    static std::atomic<quint64> counter{0};
    return QStringLiteral("orlimar-db-%1").arg(++counter);
}

// Values go into the file in the program's stored forms; only an invalid QVariant is NULL,
// so an empty text stays an empty text.
QVariant toStoredValue(const QVariant& v) {
    if (!v.isValid()) return {};
    switch (v.metaType().id()) {
        case QMetaType::QDateTime:
            return toStoredDate(v.toDateTime());
        case QMetaType::QDate:
            return toStoredDate(v.toDate().startOfDay());
        case QMetaType::Bool:
            return toStoredFlag(v.toBool());
        case QMetaType::QString:
            return v.toString().isNull() ? QVariant(QString(QLatin1String(""))) : v;
        default:
            return v;
    }
}

// A database behind ODBC that compares typed dates gets them typed. SQLite keeps dates as
// text, and its driver writes a typed one with fractions of a second, which would not compare
// equal to a stored "yyyy-MM-dd HH:mm:ss"; it gets the stored form.
QVariant toOdbcValue(const QVariant& v, bool datesAsText) {
    switch (v.metaType().id()) {
        case QMetaType::QString:
            return v.toString().isNull() ? QVariant(QString(QLatin1String(""))) : v;
        case QMetaType::QDateTime:
            return datesAsText ? QVariant(toStoredDate(v.toDateTime())) : v;
        case QMetaType::QDate:
            return datesAsText ? QVariant(toStoredDate(v.toDate().startOfDay()))
                               : QVariant(v.toDate().startOfDay());
        default:
            return v;
    }
}

// The name the database behind an open ODBC connection gives itself ("SQLite",
// "Microsoft SQL Server"...).
QString odbcDbmsName(const QSqlDatabase& db) {
    const QVariant h = db.driver() ? db.driver()->handle() : QVariant();
    if (!h.isValid() ||
        (qstrcmp(h.typeName(), "SQLHANDLE") != 0 && qstrcmp(h.typeName(), "void*") != 0))
        return QString();
    SQLHANDLE dbc = *static_cast<const SQLHANDLE*>(h.constData());
    SQLCHAR name[128] = {};
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLGetInfo(dbc, SQL_DBMS_NAME, name, sizeof name, &length)))
        return QString();
    return QString::fromUtf8(reinterpret_cast<const char*>(name));
}

// Qt's ODBC driver passes a text holding "DRIVER=" or "SERVER=" on whole, opens a name ending
// in ".dsn" as a file source and puts "DSN=" before anything else; the program's text is
// handed over so that the driver manager gets exactly it.
QString odbcDatabaseName(const QString& text) {
    if (text.contains(QLatin1String("DRIVER="), Qt::CaseInsensitive) ||
        text.contains(QLatin1String("SERVER="), Qt::CaseInsensitive))
        return text;
    const qsizetype eq = text.indexOf(QLatin1Char('='));
    const QString key = text.left(eq).trimmed();
    if (key.compare(QLatin1String("DSN"), Qt::CaseInsensitive) == 0 ||
        (key.compare(QLatin1String("FILEDSN"), Qt::CaseInsensitive) == 0 &&
         text.contains(QLatin1String(".dsn"), Qt::CaseInsensitive)))
        return text.mid(eq + 1).trimmed();
    return text;
}

// The driver a connection text leads to: its DRIVER attribute, or the driver of the data source
// it names as the driver manager lists it. Empty when neither is known.
QString odbcDriverOf(const QString& text) {
    QString source = text.contains(QLatin1Char('=')) ? QString() : text.trimmed();
    for (const QString& part : text.split(QLatin1Char(';'))) {
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        if (eq <= 0) continue;
        const QString key = part.left(eq).trimmed();
        QString value = part.mid(eq + 1).trimmed();
        if (key.compare(QLatin1String("DRIVER"), Qt::CaseInsensitive) == 0) return value;
        if (key.compare(QLatin1String("DSN"), Qt::CaseInsensitive) == 0) source = value;
    }
    if (source.isEmpty()) return {};
    SQLHENV env = SQL_NULL_HENV;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) return {};
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    QString driver;
    SQLCHAR name[SQL_MAX_DSN_LENGTH + 1] = {};
    SQLCHAR description[256] = {};
    SQLSMALLINT nameLength = 0, descriptionLength = 0;
    for (SQLUSMALLINT direction = SQL_FETCH_FIRST;
         SQL_SUCCEEDED(SQLDataSources(env, direction, name, sizeof name, &nameLength, description,
                                      sizeof description, &descriptionLength));
         direction = SQL_FETCH_NEXT) {
        if (QString::fromUtf8(reinterpret_cast<const char*>(name))
                .compare(source, Qt::CaseInsensitive) == 0) {
            driver = QString::fromUtf8(reinterpret_cast<const char*>(description));
            break;
        }
    }
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return driver;
}

// The data source or database file a connection text names, for telling the user; never
// anything else of the text, which may hold a password.
QString odbcSourceName(const QString& text) {
    for (const QString& part : text.split(QLatin1Char(';'))) {
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        const QString key = part.left(eq).trimmed();
        for (const char* named : {"DSN", "FILEDSN", "DATABASE"})
            if (eq > 0 && key.compare(QLatin1String(named), Qt::CaseInsensitive) == 0)
                return QStringLiteral("\"%1\"").arg(part.mid(eq + 1).trimmed());
    }
    return QStringLiteral("of the other program");
}

}  // namespace

namespace {
thread_local int lockWaitMs = detail::kBusyTimeoutMs;
}

bool IsLockError(const RuntimeError& e) {
    for (const DriverDiagnostic& d : e.diagnostics()) {
        if (d.sqlState == QLatin1String("HYT00")) return true;
        const long code = d.nativeError & 0xff;
        if ((code == 5 || code == 6) &&
            d.description.contains(QLatin1String("locked"), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

ShortLockWait::ShortLockWait(int ms) : previous_(lockWaitMs) { lockWaitMs = ms; }
ShortLockWait::~ShortLockWait() { lockWaitMs = previous_; }

Connection::Connection() : db_(std::make_unique<QSqlDatabase>()) {}

Connection::~Connection() { close(); }

void Connection::fail(const RuntimeError& e) {
    lastError_ = e;
    throw e;
}

RuntimeError Connection::errorOf(const QSqlError& e, const QSqlQuery* query) const {
    if (odbc_) {
        RuntimeError error = detail::odbcError(e, query);
        if (!IsLockError(error)) return error;
        // The driver's words ("database is locked") do not say which database, nor that the
        // wait was given up on purpose.
        RuntimeError named(
            error.number(),
            QStringLiteral("The database %1 is in use by another program, which kept it locked "
                           "for as long as this program waits (a few seconds).")
                .arg(odbcSourceName(connectionText_)));
        named.setDiagnostics(error.diagnostics());
        return named;
    }
    return detail::sqliteError(e.nativeErrorCode().toInt(),
                               e.databaseText().isEmpty() ? e.driverText() : e.databaseText(),
                               path_);
}

namespace {

// The records open the same connection text for every operation; what it says is worked out
// once per thread.
struct TextMeaning {
    QString text;
    bool odbc = false;
    QString source;  // the file of a database file text, empty when it names none
};

const TextMeaning& meaningOf(const QString& connectionText) {
    thread_local TextMeaning last;
    if (last.text != connectionText || last.text.isNull()) {
        last.text = connectionText;
        last.odbc = isOdbcConnectionText(connectionText);
        last.source.clear();
        if (!last.odbc) {
            try {
                last.source = detail::dataSource(connectionText);
            } catch (const RuntimeError&) {
            }
        }
    }
    return last;
}

}  // namespace

void Connection::open(const QString& connectionText, bool createIfMissing) {
    close();
    lastError_ = RuntimeError(0, {});
    lastInsertId_ = 0;
    connectionText_ = connectionText;
    odbc_ = meaningOf(connectionText).odbc;
    try {
        if (odbc_)
            openOdbc(connectionText);
        else
            openFile(connectionText, createIfMissing);
    } catch (const RuntimeError& e) {
        close();
        if (!e.diagnostics().isEmpty()) fail(e);
        // A failure of our own before the database answered: the connection was not made.
        RuntimeError described = e;
        described.setDiagnostics({{e.description(), 0, QStringLiteral("08001")}});
        fail(described);
    }
}

void Connection::openOdbc(const QString& connectionText) {
    path_.clear();
    name_ = nextConnectionName();
    *db_ = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), name_);
    QString text = odbcDatabaseName(connectionText);
    // SQLite's driver waits 100 s for a lock another program holds, at the connection's start
    // and at every statement; its Timeout attribute (in the connection text, which overrides the
    // data source's) bounds the wait as our own files are bounded. A text that names its own
    // wait keeps it.
    static const QRegularExpression namesTimeout(QStringLiteral("(^|;)\\s*Timeout\\s*="),
                                                 QRegularExpression::CaseInsensitiveOption);
    if (odbcDriverOf(connectionText).contains(QLatin1String("SQLite"), Qt::CaseInsensitive) &&
        !connectionText.contains(namesTimeout)) {
        text = text.trimmed();
        while (text.endsWith(QLatin1Char(';'))) text.chop(1);
        text += QStringLiteral(";Timeout=%1").arg(lockWaitMs);
    }
    db_->setDatabaseName(text);
    if (connectionTimeout_ > 0)
        db_->setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1").arg(connectionTimeout_));
    if (!db_->open()) throw detail::odbcError(db_->lastError());
    datesAsText_ = odbcDbmsName(*db_).contains(QLatin1String("SQLite"), Qt::CaseInsensitive);
}

void Connection::openFile(const QString& connectionText, bool createIfMissing) {
    {
        const QString source = meaningOf(connectionText).source;
        if (source.isEmpty()) detail::dataSource(connectionText);  // throws its message
        // A handle kept from an earlier operation is on this very file, checked when opened:
        // first by the text it was opened with, which costs one look at the file.
        if (detail::namesFileDirectly(source)) {
            name_ = detail::takeIdleConnectionNamed(source, path_, *db_);
            if (!name_.isEmpty()) {
                if (!tellReplaced()) return openAgain(connectionText, createIfMissing);
                sqlite3_busy_timeout(detail::sqliteHandle(*db_), openLockWaitMs_ = lockWaitMs);
                return;
            }
        }
        path_ = paths::resolve(source);
        name_ = detail::takeIdleConnection(path_, source, *db_);
        if (!name_.isEmpty()) {
            if (!tellReplaced()) return openAgain(connectionText, createIfMissing);
            sqlite3_busy_timeout(detail::sqliteHandle(*db_), openLockWaitMs_ = lockWaitMs);
            return;
        }
        detail::guardFileOpens();
        (void)detail::takeOpenRefusal();  // an earlier open's, told already or of no use now
        detail::refuseSharedFolderTricks(path_);
        const QFileInfo file(path_);
        const QByteArray schema = detail::schemaFor(path_);
        if (file.isDir()) {
            throw RuntimeError(err::Unspecified,
                               QStringLiteral("%1 is a folder, not a database file.")
                                   .arg(QDir::toNativeSeparators(path_)));
        } else if (file.exists()) {
            detail::refuseForeignFile(path_);
            if (!schema.isEmpty() && file.size() == 0) detail::createDatabase(path_, schema);
            detail::leaveLogOnShare(path_);
        } else if (!schema.isEmpty() || createIfMissing) {
            detail::createDatabase(path_, schema);
        } else {
            throw RuntimeError(err::Unspecified,
                               QStringLiteral("Could not find the database file %1.")
                                   .arg(QDir::toNativeSeparators(path_)));
        }
        name_ = nextConnectionName();
        *db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        const detail::FilePlacing placing = detail::placingOf(path_);
        // mode=rw: a file removed since the checks above is reported, not silently recreated.
        const QString vfs = detail::vfsParameter(placing);
        db_->setDatabaseName(QUrl::fromLocalFile(path_).toString(QUrl::FullyEncoded) +
                             QStringLiteral("?mode=rw") +
                             (vfs.isEmpty() ? QString() : QLatin1Char('&') + vfs));
        db_->setConnectOptions(
            QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(detail::kBusyTimeoutMs));
        (void)detail::takeWriteOpenError();
        if (!db_->open()) throw errorOf(db_->lastError());
        detail::refuseLinkedOpen(detail::sqliteHandle(*db_), path_);
        // SQLite opens the file read-only when opening it for writing failed, whatever the
        // reason; a file that failed for another reason than its being read-only is not taken
        // as one, or an I/O error would be told as "readonly database" at the first write.
        if (const int error = detail::takeWriteOpenError();
            error && error != EACCES && error != EPERM && error != EROFS &&
            sqlite3_db_readonly(detail::sqliteHandle(*db_), "main") == 1)
            throw RuntimeError(err::Unspecified,
                               QStringLiteral("The database file %1 could not be opened for "
                                              "writing: %2.")
                                   .arg(QDir::toNativeSeparators(path_), detail::causeOf(error)));
        // Before the new handle reads anything: a file another program put at the name has the
        // old file's log beside it, which must not be read as its own.
        {
            sqlite3* h = detail::sqliteHandle(*db_);
            const QByteArray key(sqlite3_db_filename(h, "main"));
            if (detail::heldFileReplaced(key, nullptr) && !detail::setAsideReplacedLog(key)) {
                detail::skipCheckpointOnClose(h);
                throw replacedWhileHeld(path_);
            }
        }
        detail::connectionOpened(name_, path_, source);
        sqlite3_busy_timeout(detail::sqliteHandle(*db_), openLockWaitMs_ = lockWaitMs);
        // Files made by other programs switch to the place's journal on first use here.
        QSqlQuery(QStringLiteral("PRAGMA journal_mode=") + QLatin1String(placing.journalMode),
                  *db_)
            .finish();
        if (!tellReplaced()) return openAgain(connectionText, createIfMissing);
        sqlite3_wal_hook(detail::sqliteHandle(*db_), walCommitted, nullptr);
        // A file whose making was cut short (killed, or its disk full, before its tables were
        // in) gets every table it lacks now rather than refusing those rows for good.
        if (!schema.isEmpty() && detail::lacksSchemaTables(*db_, schema))
            detail::createDatabase(path_, schema);
    }
}

// Tells, once, that another program replaced the file (found by this operation or earlier, by
// a checkpoint): this operation does nothing, and she makes her change again.
bool Connection::tellReplaced() {
    sqlite3* h = detail::sqliteHandle(*db_);
    const QByteArray key(h ? sqlite3_db_filename(h, "main") : nullptr);
    if (key.isEmpty()) return true;
    bool kept = true;
    if (detail::heldFileReplaced(key, h)) {
        // This handle is on the old file.
        const QString name = name_;
        *db_ = QSqlDatabase();
        name_.clear();
        detail::dropConnection(name);
        if (!detail::setAsideReplacedLog(key))
            throw replacedWhileHeld(path_);
        kept = false;
    }
    const QString notice = detail::takeReplacedNotice(key);
    if (!notice.isEmpty()) throw RuntimeError(err::Unspecified, notice);
    return kept;
}

void Connection::openAgain(const QString& connectionText, bool createIfMissing) {
    // The file was replaced again while it was being opened: a few tries, then it is told.
    thread_local int depth = 0;
    if (depth >= 3) throw replacedWhileHeld(path_);
    ++depth;
    const auto back = qScopeGuard([] { --depth; });
    openFile(connectionText, createIfMissing);
}

bool Connection::tryOpen(const QString& connectionText, bool createIfMissing) {
    try {
        open(connectionText, createIfMissing);
        return true;
    } catch (const RuntimeError&) {
        return false;
    }
}

State Connection::state() const { return db_->isOpen() ? State::Open : State::Closed; }

void Connection::close() {
    for (const auto& w : rowSets_)
        if (const auto q = w.lock()) *q = QSqlQuery();
    rowSets_.clear();
    // ODBC connections belong to their server: nothing is kept for the next operation.
    const bool reusable = db_->isOpen() && !odbc_;
    *db_ = QSqlDatabase();
    if (!name_.isEmpty()) {
        if (reusable) {
            detail::giveBackConnection(name_);
        } else {
            QSqlDatabase::database(name_, false).close();
            QSqlDatabase::removeDatabase(name_);
        }
        name_.clear();
    }
}

std::shared_ptr<QSqlQuery> Connection::run(const QString& sql, const QVariantList& params,
                                           bool forwardOnly) {
    if (!isOpen())
        fail(RuntimeError(
            err::Unspecified,
            QStringLiteral("The operation is not allowed when the connection is closed.")));
    auto q = std::make_shared<QSqlQuery>(*db_);
    q->setForwardOnly(forwardOnly);
    if (!q->prepare(sql)) fail(errorOf(q->lastError(), q.get()));
    for (const QVariant& p : params)
        q->addBindValue(odbc_ ? toOdbcValue(p, datesAsText_) : toStoredValue(p));
    if (!q->exec()) fail(errorOf(q->lastError(), q.get()));
    return q;
}

int Connection::execute(const QString& sql, const QVariantList& params) {
    if (odbc_) {
        auto q = run(sql, params, true);
        const int changed = q->numRowsAffected();
        q->finish();
        return changed;
    }
    // The same statement comes back with every operation of a record; preparing it once per
    // handle keeps the per-operation cost down.
    sqlite3* h = detail::sqliteHandle(*db_);
    const qint64 keyBefore = h ? sqlite3_last_insert_rowid(h) : 0;
    auto q = isOpen() ? detail::keptStatement(name_, sql, params.size()) : nullptr;
    if (q) {
        for (const QVariant& p : params) q->addBindValue(toStoredValue(p));
        if (!q->exec()) {
            const RuntimeError e = errorOf(q->lastError());
            q->finish();
            fail(e);
        }
    } else {
        q = run(sql, params, true);
        detail::keepStatement(name_, sql, params.size(), q);
    }
    const int changed = q->numRowsAffected();
    // The handle may come from an earlier operation: only a row added by this statement counts.
    const qint64 keyAfter = h ? sqlite3_last_insert_rowid(h) : 0;
    if (keyAfter != keyBefore ||
        (changed > 0 && sql.trimmed().startsWith(QLatin1String("INSERT"), Qt::CaseInsensitive)))
        lastInsertId_ = keyAfter;
    q->finish();
    return changed;
}

qint64 Connection::lastInsertId() const { return lastInsertId_; }

RowSet Connection::query(const QString& sql, const QVariantList& params) {
    auto q = run(sql, params, true);
    std::erase_if(rowSets_, [](const std::weak_ptr<QSqlQuery>& w) { return w.expired(); });
    rowSets_.push_back(q);
    RowSet rows;
    try {
        rows.d_ = std::make_unique<RowSet::Impl>(std::move(q), path_, odbc_);
    } catch (const RuntimeError& e) {
        fail(e);
    }
    return rows;
}

bool Connection::tableExists(const QString& table) {
    if (odbc_) {
        if (!isOpen()) return false;
        const QStringList tables = db_->tables(QSql::AllTables);
        return tables.contains(table, Qt::CaseInsensitive);
    }
    return !query(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type IN ('table', 'view') "
                                 "AND name = ? COLLATE NOCASE"),
                  {table})
                .eof();
}

bool Connection::columnExists(const QString& table, const QString& column) {
    if (odbc_) return isOpen() && db_->record(table).indexOf(column) >= 0;
    return !query(
                QStringLiteral("SELECT 1 FROM pragma_table_info(?) WHERE name = ? COLLATE NOCASE"),
                {table, column})
                .eof();
}

void Connection::beginTransaction() {
    if (!odbc_) return void(execute(QStringLiteral("BEGIN IMMEDIATE")));
    if (!db_->transaction()) fail(errorOf(db_->lastError()));
}

void Connection::commit() {
    if (!odbc_) return void(execute(QStringLiteral("COMMIT")));
    if (!db_->commit()) fail(errorOf(db_->lastError()));
}

int Connection::waitForLocks(int ms) {
    if (!isOpen() || odbc_) return ms;
    const int before = openLockWaitMs_;
    openLockWaitMs_ = ms;
    sqlite3_busy_timeout(detail::sqliteHandle(*db_), ms);
    return before;
}

bool Connection::inTransaction() const {
    if (!isOpen()) return false;
    if (!odbc_) {
        sqlite3* h = detail::sqliteHandle(*db_);
        return h && sqlite3_get_autocommit(h) == 0;
    }
    return true;  // the servers behind ODBC keep a transaction until told to end it
}

void Connection::rollback() {
    if (!odbc_) return void(execute(QStringLiteral("ROLLBACK")));
    if (!db_->rollback()) fail(errorOf(db_->lastError()));
}

void releaseIdleHandles() { detail::releaseIdleConnections(); }

files::FileSystemPlace placeOfFile(const QString& path) {
    const QString native = QFileInfo(paths::resolve(path)).absoluteFilePath();
    try {
        return detail::placingOf(native).place;
    } catch (const RuntimeError&) {
        files::FileSystemPlace held = files::fileSystemOf(native);
        if (!held.isShare()) held.sharing = files::Sharing::Untrusted;
        return held;
    }
}

}  // namespace platform::db
