#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryFile>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>

#include "platform/base/offthread.h"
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

// Copies the live file page by page. A writer that commits between two steps makes SQLite start
// the copy over; on a share, where a read holds every other PC's writers off, steps let them in,
// but after a few such restarts the copy keeps its snapshot to the end. On a local disk the
// snapshot is kept from the start (a log lets writers go on meanwhile), so the file is copied
// once.
void copyPages(const QString& source, const QString& temp) {
    Handles h;
    const detail::FilePlacing placing = detail::placingOf(source);
    if (sqlite3_open_v2(source.toUtf8().constData(), &h.source, SQLITE_OPEN_READONLY,
                        placing.vfs) != SQLITE_OK)
        throw detail::sqliteError(h.source, source);
    sqlite3_busy_timeout(h.source, detail::kBusyTimeoutMs);
    if (sqlite3_open_v2(temp.toUtf8().constData(), &h.target, SQLITE_OPEN_READWRITE, nullptr) !=
        SQLITE_OK)
        throw detail::sqliteError(h.target, temp);
    const auto holdSnapshot = [&] {
        if (sqlite3_get_autocommit(h.source) == 0) return true;
        return sqlite3_exec(h.source, "BEGIN; SELECT count(*) FROM sqlite_master", nullptr, nullptr,
                            nullptr) == SQLITE_OK;
    };
    const bool onShare = qstrcmp(placing.journalMode, "WAL") != 0;
    if (!onShare && !holdSnapshot()) throw detail::sqliteError(h.source, source);
    sqlite3_backup* b = sqlite3_backup_init(h.target, "main", h.source, "main");
    if (!b) throw detail::sqliteError(h.target, temp);
    constexpr int kRestartsBeforeHolding = 3;
    int restarts = 0;
    int remaining = -1;
    QElapsedTimer waiting;
    int rc;
    do {
        rc = sqlite3_backup_step(b, 256);
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
            if (!waiting.isValid()) waiting.start();
            if (waiting.elapsed() > detail::kBusyTimeoutMs) break;
            sqlite3_sleep(10);
            continue;
        }
        waiting.invalidate();
        const int left = sqlite3_backup_remaining(b);
        if (remaining >= 0 && left > remaining && ++restarts >= kRestartsBeforeHolding)
            holdSnapshot();
        remaining = left;
    } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
    const int finished = sqlite3_backup_finish(b);
    if (sqlite3_get_autocommit(h.source) == 0)
        sqlite3_exec(h.source, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_DONE)
        throw detail::sqliteError(rc, QString::fromUtf8(sqlite3_errstr(rc)), source);
    if (finished != SQLITE_OK) throw detail::sqliteError(h.target, temp);
    if (sqlite3_close(h.target) != SQLITE_OK) throw detail::sqliteError(h.target, temp);
    h.target = nullptr;
}

// What SQLite's quick check finds wrong with the copy: "" when it checks sound.
QString checkFailure(const QString& copy) {
    sqlite3* h = nullptr;
    QString found;
    if (sqlite3_open_v2(copy.toUtf8().constData(), &h, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
        found = QString::fromUtf8(h ? sqlite3_errmsg(h) : "out of memory");
    } else {
        sqlite3_stmt* check = nullptr;
        if (sqlite3_prepare_v2(h, "PRAGMA quick_check", -1, &check, nullptr) != SQLITE_OK) {
            found = QString::fromUtf8(sqlite3_errmsg(h));
        } else {
            int rc;
            while ((rc = sqlite3_step(check)) == SQLITE_ROW) {
                const QString line =
                    QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)));
                if (line != QLatin1String("ok") && found.isEmpty()) found = line;
            }
            if (rc != SQLITE_DONE && found.isEmpty()) found = QString::fromUtf8(sqlite3_errmsg(h));
        }
        sqlite3_finalize(check);
    }
    sqlite3_close(h);
    return found;
}

constexpr char kCopyFolderPrefix[] = "orlimar-backup-";
// Where a copy folder is made, under a name the removal of leftovers never looks at: it takes
// its findable name only once its backup holds its lock.
constexpr char kNewFolderPrefix[] = ".orlimar-backup-new-";

QByteArray randomLetters(int count) {
    static constexpr char kLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray out(count, '\0');
    for (char& c : out) c = kLetters[QRandomGenerator::system()->bounded(int(sizeof kLetters - 1))];
    return out;
}

// The temporary folder as the user's TMPDIR names it, byte for byte: a name that is not UTF-8
// does not come back the same from a QString.
QByteArray temporaryFolder() {
    QByteArray tmp = qgetenv("TMPDIR");
    while (tmp.size() > 1 && tmp.endsWith('/')) tmp.chop(1);
    return tmp.isEmpty() ? QByteArrayLiteral("/tmp") : tmp;
}

// Renames the folder `from` to `to` in `dir`; fails with EEXIST when `to` is taken.
int renameFolderWithoutReplacing(int dir, const char* from, const char* to) {
    if (::renameat2(dir, from, dir, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return -1;
    // A file system without it: an empty folder made first is one a folder's rename replaces.
    if (::mkdirat(dir, to, 0700) != 0) return -1;
    return ::renameat(dir, from, dir, to);
}

// A backup's private folder in the temporary folder, locked for as long as the backup runs: a
// folder under the findable name that nobody holds is one a killed backup left, with a copy as
// large as the database in it.
class CopyFolder {
public:
    CopyFolder() {
        const QByteArray tmp = temporaryFolder();
        shownFolder_ = QDir::toNativeSeparators(QFile::decodeName(tmp));
        tmp_ = ::open(tmp.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (tmp_ < 0) {
            fail();
            return;
        }
        QByteArray made = tmp + '/' + kNewFolderPrefix + "XXXXXX";
        if (!::mkdtemp(made.data())) {
            fail();
            return;
        }
        const QByteArray madeName = made.mid(tmp.size() + 1);
        fd_ = ::openat(tmp_, madeName.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd_ >= 0 && ::flock(fd_, LOCK_EX) == 0) {
            for (int tries = 0; tries < 16; ++tries) {
                const QByteArray name = kCopyFolderPrefix + randomLetters(12);
                if (renameFolderWithoutReplacing(tmp_, madeName.constData(), name.constData()) ==
                    0) {
                    // A name QString cannot carry is reached through the folder's descriptor.
                    const QString base =
                        QFile::encodeName(QFile::decodeName(tmp)) == tmp
                            ? QFile::decodeName(tmp)
                            : QStringLiteral("/proc/self/fd/%1").arg(tmp_);
                    path_ = base + u'/' + QFile::decodeName(name);
                    name_ = name;
                    return;
                }
                if (errno != EEXIST) break;
            }
        }
        const int error = errno;
        ::unlinkat(tmp_, madeName.constData(), AT_REMOVEDIR);
        errno = error;
        fail();
    }
    // Emptied and removed while still locked, so no other backup ever takes it for a leftover.
    ~CopyFolder() {
        if (fd_ >= 0) {
            files::forEachEntry(fd_, [this](const char* file) { ::unlinkat(fd_, file, 0); });
            ::unlinkat(tmp_, name_.constData(), AT_REMOVEDIR);
            ::close(fd_);
        }
        if (tmp_ >= 0) ::close(tmp_);
    }
    CopyFolder(const CopyFolder&) = delete;
    CopyFolder& operator=(const CopyFolder&) = delete;
    bool isValid() const { return fd_ >= 0; }
    QString errorString() const {
        return QStringLiteral("the temporary folder %1 could not hold its private copy: %2")
            .arg(shownFolder_, QString::fromLocal8Bit(::strerror(error_)));
    }
    QString filePath(const QString& name) const { return path_ + u'/' + name; }

    // Removes the folders of backups that ended before they were done (killed, or the power
    // went): each of this user's that no running backup holds, with the files of this user's in
    // it. Nothing else is touched, and no link is followed.
    static void removeLeftovers() {
        const int tmp = ::open(temporaryFolder().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (tmp < 0) return;
        files::forEachEntry(tmp, [tmp](const char* name) {
            if (::strncmp(name, kCopyFolderPrefix, sizeof kCopyFolderPrefix - 1) != 0) return;
            const int dir = ::openat(tmp, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (dir < 0) return;
            struct stat st {};
            struct stat named {};
            // Still the folder under that name once locked: another removal may have taken it
            // while this one waited.
            if (::fstat(dir, &st) == 0 && st.st_uid == ::geteuid() &&
                ::flock(dir, LOCK_EX | LOCK_NB) == 0 &&
                ::fstatat(tmp, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                named.st_dev == st.st_dev && named.st_ino == st.st_ino) {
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
    void fail() {
        error_ = errno;
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    int tmp_ = -1;
    int fd_ = -1;
    int error_ = 0;
    QByteArray name_;
    QString path_;
    QString shownFolder_;
};

}  // namespace

namespace {

// Where the backup goes, and where a copy that fails its check is kept beside it.
struct BackupPlace {
    files::ReplacingFile& target;
    QString shownTarget;
    // A file of that name beside the backup, and what messages call it.
    std::function<std::unique_ptr<files::ReplacingFile>(const QString& name)> beside;
    std::function<QString(const QString& name)> shownBeside;
    QString targetName;
};

void writeCopy(const QString& copyPath, files::ReplacingFile& out,
               const std::function<RuntimeError(const QString&)>& fail) {
    QFile copy(copyPath);
    if (!copy.open(QIODevice::ReadOnly)) throw fail(copy.errorString());
    QByteArray chunk;
    while (!(chunk = copy.read(256 * 1024)).isEmpty())
        if (out.write(chunk.constData(), chunk.size()) != chunk.size())
            throw fail(out.errorString());
    if (copy.error() != QFileDevice::NoError) throw fail(copy.errorString());
    if (!out.commit()) throw fail(out.errorString());
}

// The source checked as the program's own database, copied page by page into a private
// temporary file away from the folder the backup goes to, checked, and written into the target
// whole: the backup's name is given only to a finished copy that checks sound. A copy that does
// not is kept beside the backup under a name of its own, and the last good backup stays.
void copyCheckAndReplace(const QString& sourceProgramPath, const BackupPlace& place) {
    files::ReplacingFile& target = place.target;
    const QString source = paths::resolve(sourceProgramPath);
    if (!QFileInfo(source).isFile())
        throw RuntimeError(err::Unspecified, QStringLiteral("Could not find the database file %1.")
                                                 .arg(QDir::toNativeSeparators(source)));
    detail::guardFileOpens();
    detail::refuseSharedFolderTricks(source);
    detail::refuseForeignFile(source);
    detail::leaveLogOnShare(source);
    const auto fail = [&](const QString& why) {
        return RuntimeError(
            err::Unspecified,
            QStringLiteral("The backup %1 was not written: %2").arg(place.shownTarget, why));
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
        const QString damage = checkFailure(tempPath);
        if (!damage.isEmpty()) {
            target.cancel();
            const QString keptName =
                place.targetName + QStringLiteral(".damaged-") +
                QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
            const std::unique_ptr<files::ReplacingFile> kept = place.beside(keptName);
            QString keptAs;
            QString notKept;
            try {
                if (kept && kept->open()) {
                    writeCopy(tempPath, *kept, fail);
                    keptAs = place.shownBeside(keptName);
                } else if (kept) {
                    notKept = kept->errorString();
                }
            } catch (const RuntimeError& e) {
                if (kept) kept->cancel();
                notKept = e.description();
            }
            throw RuntimeError(
                err::Unspecified,
                QStringLiteral("The database file %1 is damaged: its check found \"%2\". The "
                               "backup %3 was not replaced and still holds the last good copy.")
                        .arg(QDir::toNativeSeparators(source), damage, place.shownTarget) +
                    (keptAs.isEmpty()
                         ? QStringLiteral(" Today's copy could not be kept beside it: %1")
                               .arg(notKept.isEmpty() ? place.shownBeside(keptName) : notKept)
                         : QStringLiteral(" Today's copy of the damaged file is kept as %1.")
                               .arg(keptAs)));
        }
        writeCopy(tempPath, target, fail);
    } catch (...) {
        target.cancel();
        removeWithCompanions(tempPath);
        throw;
    }
    removeWithCompanions(tempPath);
}

// Copying and checking take as long as the history is large (minutes at years of it): the
// window's thread only waits, taking its events, whoever asked for the backup.
void backupInto(const QString& sourceProgramPath, const BackupPlace& place) {
    ui::RunOffWindowThread([&] { copyCheckAndReplace(sourceProgramPath, place); });
}

}  // namespace

void backupDatabase(const QString& sourceProgramPath, const QString& targetPath) {
    const QString target = paths::resolve(targetPath);
    files::ReplacingFile out(target);
    const QString folder = QFileInfo(target).absolutePath();
    backupInto(sourceProgramPath,
               {out, QDir::toNativeSeparators(target),
                [folder](const QString& name) {
                    return std::make_unique<files::ReplacingFile>(QDir(folder).filePath(name));
                },
                [folder](const QString& name) {
                    return QDir::toNativeSeparators(QDir(folder).filePath(name));
                },
                QFileInfo(target).fileName()});
}

void backupDatabase(const QString& sourceProgramPath, const files::SharedFolder& folder,
                    const QString& name) {
    const std::unique_ptr<files::ReplacingFile> out = folder.replace(name);
    const QString spelled = folder.spelled(name);
    backupInto(sourceProgramPath,
               {*out, folder.shown(spelled),
                [&folder](const QString& kept) { return folder.replace(kept); },
                [&folder](const QString& kept) { return folder.shown(kept); }, spelled});
}

}  // namespace platform::db
