#include "platform/db/connection.h"

#include <sqlite3.h>

#include <QDir>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <algorithm>
#include <atomic>

#include "platform/base/paths.h"
#include "platform/db/connectionpool.h"
#include "platform/db/rowsetimpl.h"
#include "platform/db/sqlitefile.h"

namespace platform::db {

namespace {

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

RuntimeError errorOf(const QSqlError& e, const QString& path) {
    return detail::sqliteError(e.nativeErrorCode().toInt(),
                               e.databaseText().isEmpty() ? e.driverText() : e.databaseText(), path);
}

}  // namespace

namespace {
thread_local int lockWaitMs = detail::kBusyTimeoutMs;
}

ShortLockWait::ShortLockWait(int ms) : previous_(lockWaitMs) { lockWaitMs = ms; }
ShortLockWait::~ShortLockWait() { lockWaitMs = previous_; }

Connection::Connection() = default;

Connection::~Connection() { close(); }

void Connection::fail(const RuntimeError& e) {
    lastError_ = e;
    throw e;
}

void Connection::open(const QString& connectionText, bool createIfMissing) {
    close();
    lastError_ = RuntimeError(0, {});
    lastInsertId_ = 0;
    try {
        path_ = paths::resolve(detail::dataSource(connectionText));
        // A handle kept from an earlier operation is on this very file, checked when opened.
        name_ = detail::takeIdleConnection(path_);
        if (!name_.isEmpty()) {
            db_ = QSqlDatabase::database(name_, false);
            sqlite3_busy_timeout(detail::sqliteHandle(db_), lockWaitMs);
            return;
        }
        const QFileInfo file(path_);
        const bool logDatabase = detail::isLogDatabase(path_);
        if (file.isDir()) {
            throw RuntimeError(err::Unspecified, QStringLiteral("%1 is a folder, not a database file.")
                                                     .arg(QDir::toNativeSeparators(path_)));
        } else if (file.exists()) {
            detail::refuseForeignFile(path_);
            if (logDatabase && file.size() == 0) detail::createDatabase(path_, true);
        } else if (logDatabase || createIfMissing) {
            detail::createDatabase(path_, logDatabase);
        } else {
            throw RuntimeError(err::Unspecified, QStringLiteral("Could not find the database file %1.")
                                                     .arg(QDir::toNativeSeparators(path_)));
        }
        name_ = nextConnectionName();
        db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        // mode=rw: a file removed since the checks above is reported, not silently recreated.
        db_.setDatabaseName(QUrl::fromLocalFile(path_).toString(QUrl::FullyEncoded) +
                            QStringLiteral("?mode=rw"));
        db_.setConnectOptions(
            QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(detail::kBusyTimeoutMs));
        if (!db_.open()) {
            const RuntimeError e = errorOf(db_.lastError(), path_);
            close();
            throw e;
        }
        detail::connectionOpened(name_, path_);
        sqlite3_busy_timeout(detail::sqliteHandle(db_), lockWaitMs);
        // Files made by other programs switch to the shared log journal on first use here.
        QSqlQuery(QStringLiteral("PRAGMA journal_mode=WAL"), db_).finish();
    } catch (const RuntimeError& e) {
        close();
        fail(e);
    }
}

bool Connection::tryOpen(const QString& connectionText, bool createIfMissing) {
    try {
        open(connectionText, createIfMissing);
        return true;
    } catch (const RuntimeError&) {
        return false;
    }
}

State Connection::state() const { return db_.isOpen() ? State::Open : State::Closed; }

void Connection::close() {
    for (const auto& w : rowSets_)
        if (const auto q = w.lock()) *q = QSqlQuery();
    rowSets_.clear();
    const bool reusable = db_.isOpen();
    db_ = QSqlDatabase();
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

QSqlDatabase& Connection::handle() { return db_; }

std::shared_ptr<QSqlQuery> Connection::run(const QString& sql, const QVariantList& params,
                                           bool forwardOnly) {
    if (!isOpen())
        fail(RuntimeError(err::Unspecified,
                          QStringLiteral("The operation is not allowed when the connection is closed.")));
    auto q = std::make_shared<QSqlQuery>(db_);
    q->setForwardOnly(forwardOnly);
    if (!q->prepare(sql)) fail(errorOf(q->lastError(), path_));
    for (const QVariant& p : params) q->addBindValue(toStoredValue(p));
    if (!q->exec()) fail(errorOf(q->lastError(), path_));
    return q;
}

int Connection::execute(const QString& sql, const QVariantList& params) {
    // The same statement comes back with every operation of a record; preparing it once per
    // handle keeps the per-operation cost down.
    const QString key = sql + QLatin1Char('\x1f') + QString::number(params.size());
    sqlite3* h = detail::sqliteHandle(db_);
    const qint64 keyBefore = h ? sqlite3_last_insert_rowid(h) : 0;
    auto q = isOpen() ? detail::keptStatement(name_, key) : nullptr;
    if (q) {
        for (const QVariant& p : params) q->addBindValue(toStoredValue(p));
        if (!q->exec()) {
            const RuntimeError e = errorOf(q->lastError(), path_);
            q->finish();
            fail(e);
        }
    } else {
        q = run(sql, params, true);
        detail::keepStatement(name_, key, q);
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
        rows.d_ = std::make_unique<RowSet::Impl>(std::move(q), path_);
    } catch (const RuntimeError& e) {
        fail(e);
    }
    return rows;
}

bool Connection::tableExists(const QString& table) {
    return !query(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type IN ('table', 'view') "
                                 "AND name = ? COLLATE NOCASE"),
                  {table})
                .eof();
}

bool Connection::columnExists(const QString& table, const QString& column) {
    return !query(QStringLiteral(
                      "SELECT 1 FROM pragma_table_info(?) WHERE name = ? COLLATE NOCASE"),
                  {table, column})
                .eof();
}

void Connection::beginTransaction() { execute(QStringLiteral("BEGIN IMMEDIATE")); }

void Connection::commit() { execute(QStringLiteral("COMMIT")); }

void Connection::rollback() { execute(QStringLiteral("ROLLBACK")); }

void releaseIdleHandles() { detail::releaseIdleConnections(); }

}  // namespace platform::db
