#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <cstring>

#include "platform/base/paths.h"
#include "platform/base/privatefiles.h"
#include "platform/base/sharedfolder.h"
#include "platform/db/connection.h"
#include "platform/db/sharedfile.h"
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
    if (sqlite3_open_v2(source.toUtf8().constData(), &h.source, SQLITE_OPEN_READONLY,
                        detail::placingOf(source).vfs) != SQLITE_OK)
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

constexpr char kCopyFolderPrefix[] = "orlimar-backup-";

// A backup's private folder in the temporary folder, locked for as long as the backup runs: a
// folder nobody holds is one a killed backup left, with a copy as large as the database in it.
class CopyFolder {
public:
    CopyFolder()
        : folder_(QDir(QDir::tempPath())
                      .filePath(QLatin1String(kCopyFolderPrefix) + QStringLiteral("XXXXXX"))) {
        if (folder_.isValid())
            fd_ = ::open(QFile::encodeName(folder_.path()).constData(),
                         O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd_ >= 0) ::flock(fd_, LOCK_EX);
    }
    ~CopyFolder() {
        if (fd_ >= 0) ::close(fd_);
    }
    CopyFolder(const CopyFolder&) = delete;
    CopyFolder& operator=(const CopyFolder&) = delete;
    bool isValid() const { return folder_.isValid() && fd_ >= 0; }
    QString errorString() const {
        return folder_.isValid() ? QString::fromLocal8Bit(::strerror(EBADF))
                                 : folder_.errorString();
    }
    QString filePath(const QString& name) const { return folder_.filePath(name); }

    // Removes the folders of backups that ended before they were done (killed, or the power
    // went): each of this user's that no running backup holds, with the files of this user's in
    // it. Nothing else is touched, and no link is followed.
    static void removeLeftovers() {
        const int tmp = ::open(QFile::encodeName(QDir::tempPath()).constData(),
                               O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (tmp < 0) return;
        files::forEachEntry(tmp, [tmp](const char* name) {
            if (::strncmp(name, kCopyFolderPrefix, sizeof kCopyFolderPrefix - 1) != 0) return;
            const int dir = ::openat(tmp, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (dir < 0) return;
            struct stat st {};
            if (::fstat(dir, &st) == 0 && st.st_uid == ::geteuid() &&
                ::flock(dir, LOCK_EX | LOCK_NB) == 0) {
                // What SQLite and the backup put there: the copy and its journal.
                files::forEachEntry(dir, [dir](const char* file) {
                    struct stat f {};
                    if (::fstatat(dir, file, &f, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(f.st_mode) &&
                        f.st_uid == ::geteuid())
                        ::unlinkat(dir, file, 0);
                });
                ::unlinkat(tmp, name, AT_REMOVEDIR);
            }
            ::close(dir);
        });
        ::close(tmp);
    }

private:
    QTemporaryDir folder_;
    int fd_ = -1;
};

}  // namespace

namespace {

// The source checked as the program's own database, copied page by page into a private
// temporary file away from the folder the backup goes to, and written into `target` whole: the
// backup's name is given only to a finished copy, and nothing is written in the target's folder
// but through `target`.
void backupInto(const QString& sourceProgramPath, files::ReplacingFile& target,
                const QString& shownTarget) {
    const QString source = paths::resolve(sourceProgramPath);
    if (!QFileInfo(source).isFile())
        throw RuntimeError(err::Unspecified, QStringLiteral("Could not find the database file %1.")
                                                 .arg(QDir::toNativeSeparators(source)));
    detail::guardFileOpens();
    detail::refuseSharedFolderTricks(source);
    detail::refuseForeignFile(source);
    const auto fail = [&](const QString& why) {
        return RuntimeError(
            err::Unspecified,
            QStringLiteral("The backup %1 was not written: %2").arg(shownTarget, why));
    };
    // Opened first, so a name that cannot be replaced is told before any copying; what stands
    // under it and is not the user's is refused as such.
    if (!target.open()) {
        RuntimeError e = fail(target.errorString());
        if (target.error() == QFileDevice::PermissionsError)
            throw RuntimeError(err::PermissionDenied, e.description());
        throw e;
    }
    // A backup killed while it wrote left its partial copy beside the backup, as large as it.
    target.removeLeftoversOfTarget();
    // In a folder of the user's alone (mkdtemp's 0700), by a name no one can guess: the copy and
    // the journal SQLite puts beside it are never in the shared temporary folder itself.
    CopyFolder::removeLeftovers();
    CopyFolder privateFolder;
    if (!privateFolder.isValid()) throw fail(privateFolder.errorString());
    QTemporaryFile temp(privateFolder.filePath(QStringLiteral("copy-XXXXXX")));
    temp.setAutoRemove(false);
    if (!temp.open()) throw fail(temp.errorString());
    const QString tempPath = temp.fileName();
    temp.close();
    try {
        copyPages(source, tempPath);
        QFile copy(tempPath);
        if (!copy.open(QIODevice::ReadOnly)) throw fail(copy.errorString());
        QByteArray chunk;
        while (!(chunk = copy.read(256 * 1024)).isEmpty())
            if (target.write(chunk.constData(), chunk.size()) != chunk.size())
                throw fail(target.errorString());
        if (copy.error() != QFileDevice::NoError) throw fail(copy.errorString());
        if (!target.commit()) throw fail(target.errorString());
    } catch (...) {
        target.cancel();
        removeWithCompanions(tempPath);
        throw;
    }
    removeWithCompanions(tempPath);
}

}  // namespace

void backupDatabase(const QString& sourceProgramPath, const QString& targetPath) {
    const QString target = paths::resolve(targetPath);
    files::ReplacingFile out(target);
    backupInto(sourceProgramPath, out, QDir::toNativeSeparators(target));
}

void backupDatabase(const QString& sourceProgramPath, const files::SharedFolder& folder,
                    const QString& name) {
    const std::unique_ptr<files::ReplacingFile> out = folder.replace(name);
    backupInto(sourceProgramPath, *out, folder.shown(folder.spelled(name)));
}

}  // namespace platform::db
