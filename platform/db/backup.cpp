#include <sqlite3.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cstdio>

#include "platform/base/paths.h"
#include "platform/db/connection.h"
#include "platform/db/sqlitefile.h"

namespace platform::db {

namespace {

struct Handles {
    sqlite3* source = nullptr;
    sqlite3* target = nullptr;
    ~Handles() {
        sqlite3_close_v2(target);
        sqlite3_close_v2(source);
    }
};

void removeWithCompanions(const QString& path) {
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
}

void copyPages(const QString& source, const QString& temp) {
    Handles h;
    if (sqlite3_open_v2(source.toUtf8().constData(), &h.source, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK)
        throw detail::sqliteError(h.source, source);
    sqlite3_busy_timeout(h.source, detail::kBusyTimeoutMs);
    if (sqlite3_open_v2(temp.toUtf8().constData(), &h.target, SQLITE_OPEN_READWRITE, nullptr) !=
        SQLITE_OK)
        throw detail::sqliteError(h.target, temp);
    sqlite3_backup* b = sqlite3_backup_init(h.target, "main", h.source, "main");
    if (!b) throw detail::sqliteError(h.target, temp);
    // Copies in slices so writers of the live file are held up only briefly; a writer that
    // changes the file meanwhile makes the copy start over, which SQLite handles itself.
    QElapsedTimer waiting;
    int rc;
    do {
        rc = sqlite3_backup_step(b, 256);
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
            if (!waiting.isValid()) waiting.start();
            if (waiting.elapsed() > detail::kBusyTimeoutMs) break;
            sqlite3_sleep(10);
        } else {
            waiting.invalidate();
        }
    } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
    const int finished = sqlite3_backup_finish(b);
    if (rc != SQLITE_DONE)
        throw detail::sqliteError(rc, QString::fromUtf8(sqlite3_errstr(rc)), source);
    if (finished != SQLITE_OK) throw detail::sqliteError(h.target, temp);
    if (sqlite3_close(h.target) != SQLITE_OK) throw detail::sqliteError(h.target, temp);
    h.target = nullptr;
}

}  // namespace

void backupDatabase(const QString& sourceProgramPath, const QString& targetPath) {
    const QString source = paths::resolve(sourceProgramPath);
    const QString target = paths::resolve(targetPath);
    if (!QFileInfo(source).isFile())
        throw RuntimeError(err::Unspecified, QStringLiteral("Could not find the database file %1.")
                                                 .arg(QDir::toNativeSeparators(source)));
    detail::guardFileOpens();
    detail::refuseSharedFolderTricks(source);
    detail::refuseForeignFile(source);
    const QFileInfo t(target);
    if (t.isDir())
        throw RuntimeError(err::Unspecified, QStringLiteral("%1 is a folder, not a backup file.")
                                                 .arg(QDir::toNativeSeparators(target)));

    QTemporaryFile temp(t.dir().filePath(t.fileName() + QStringLiteral(".XXXXXX.tmp")));
    temp.setAutoRemove(false);
    if (!temp.open())
        throw RuntimeError(err::Unspecified,
                           QStringLiteral("The backup %1 cannot be written: %2.")
                               .arg(QDir::toNativeSeparators(target), temp.errorString()));
    const QString tempPath = temp.fileName();
    temp.close();
    try {
        copyPages(source, tempPath);
        if (std::rename(QFile::encodeName(tempPath).constData(),
                        QFile::encodeName(target).constData()) != 0)
            throw RuntimeError(
                err::Unspecified,
                QStringLiteral("The finished backup could not be put in place as %1.")
                    .arg(QDir::toNativeSeparators(target)));
    } catch (...) {
        removeWithCompanions(tempPath);
        throw;
    }
}

}  // namespace platform::db
