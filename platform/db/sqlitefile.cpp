#include "platform/db/sqlitefile.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlQuery>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/base/privatefiles.h"
#include "platform/base/safefile.h"
#include "platform/db/connection.h"
#include "platform/db/connectionpool.h"
#include "platform/db/owndatabase.h"
#include "platform/db/sharedfile.h"

namespace platform::db::detail {

namespace {

QString shownName(const QString& nativePath) { return QDir::toNativeSeparators(nativePath); }

// Closes a raw handle on every path out of a function.
struct HandleGuard {
    sqlite3* h = nullptr;
    ~HandleGuard() { sqlite3_close_v2(h); }
};

void exec(sqlite3* h, const char* sql, const QString& path) {
    if (sqlite3_exec(h, sql, nullptr, nullptr, nullptr) != SQLITE_OK) throw sqliteError(h, path);
}

}  // namespace

QString dataSource(const QString& connectionText) {
    static const QRegularExpression source(
        QStringLiteral(R"((?:^|;)\s*Data\s+Source\s*=\s*("[^"]*"|'[^']*'|[^;]*))"),
        QRegularExpression::CaseInsensitiveOption);
    QString path;
    const QRegularExpressionMatch m = source.match(connectionText);
    if (m.hasMatch()) {
        path = m.captured(1).trimmed();
        if (path.size() >= 2 &&
            (path.front() == QLatin1Char('"') || path.front() == QLatin1Char('\'')))
            path = path.mid(1, path.size() - 2);
    } else if (!connectionText.contains(QLatin1Char('='))) {
        path = connectionText.trimmed();
    }
    if (path.isEmpty())
        throw RuntimeError(err::Unspecified,
                           QStringLiteral("The connection text names no database file: \"%1\".")
                               .arg(connectionText));
    return path;
}

namespace {

struct Schemas {
    std::mutex lock;
    QHash<QString, QByteArray> byName;  // lower-case file name
};
Schemas& schemas() {
    static Schemas s;
    return s;
}

}  // namespace

QByteArray schemaFor(const QString& nativePath) {
    Schemas& s = schemas();
    const std::lock_guard<std::mutex> hold(s.lock);
    return s.byName.value(QFileInfo(nativePath).fileName().toLower());
}

namespace {

// A name of a database file is its folder and its name in it.
QByteArray folderOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0) return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

// Whether the folder of `path` is the current folder, which is the working folder.
bool inCurrentFolder(const QByteArray& path) {
    struct stat here {};
    struct stat there {};
    return ::stat(".", &here) == 0 && ::stat(folderOf(path).constData(), &there) == 0 &&
           here.st_dev == there.st_dev && here.st_ino == there.st_ino;
}

// Why what `st` describes, found at `path` (a database file of ours or one of its side files),
// is not used, and what to do about it; "" when it is a regular file of this user with one name.
QString faultOf(const QString& path, const struct stat& st) {
    const files::FileFault fault = files::faultOf(st);
    if (fault == files::FileFault::None) return {};
    const QFileInfo info(path);
    return QStringLiteral("%1 was not opened: %2. ")
               .arg(shownName(path), files::faultText(fault, st)) +
           files::whatToDo(fault, st.st_uid, info.fileName(), info.absolutePath());
}

// What SQLite's open refused last on this thread, for the error that follows it.
thread_local QString lastRefusal;
// Why SQLite's last open for writing on this thread failed (errno), 0 when none did. SQLite
// then opens the file read-only and says only "readonly database" at the first write.
thread_local int lastWriteOpenError = 0;

}  // namespace

bool isOwnDatabase(const QString& nativePath) {
    return !schemaFor(nativePath).isEmpty() || inCurrentFolder(QFile::encodeName(nativePath));
}

namespace {

QString folderFaultText(int error, const QString& nativePath);
int folderFault(const QString& nativePath);

// The file's first bytes, read through a connection of SQLite's own that runs no statement. A
// descriptor of ours, once closed, would drop every POSIX lock the process holds on the file,
// SQLite's among them, and another program could then delete the log under our connections;
// SQLite keeps the descriptor of a closed connection open while others of the process hold
// locks.
QByteArray headOf(const QString& nativePath) {
    (void)takeOpenRefusal();
    HandleGuard g;
    const int rc = sqlite3_open_v2(nativePath.toUtf8().constData(), &g.h, SQLITE_OPEN_READONLY,
                                   placingOf(nativePath).vfs);
    const auto unreadable = [&](int error) {
        const QString refusal = takeOpenRefusal();
        if (!refusal.isEmpty()) return RuntimeError(err::PermissionDenied, refusal);
        if (const int gone = folderFault(nativePath))
            if (QString told = folderFaultText(gone, nativePath); !told.isEmpty())
                return RuntimeError(err::Unspecified, told);
        return RuntimeError(
            err::Unspecified,
            QStringLiteral("The database file %1 cannot be read: %2.")
                .arg(shownName(nativePath), error ? QString::fromLocal8Bit(::strerror(error))
                                                  : QString::fromUtf8(sqlite3_errstr(rc))));
    };
    if (rc != SQLITE_OK) throw unreadable(g.h ? sqlite3_system_errno(g.h) : 0);
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(g.h, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file ||
        !file->pMethods)
        throw unreadable(0);
    sqlite3_int64 size = 0;
    if (file->pMethods->xFileSize(file, &size) != SQLITE_OK)
        throw unreadable(sqlite3_system_errno(g.h));
    char bytes[100] = {};
    const int read = file->pMethods->xRead(file, bytes, sizeof bytes, 0);
    if (read != SQLITE_OK && read != SQLITE_IOERR_SHORT_READ)
        throw unreadable(sqlite3_system_errno(g.h));
    return QByteArray(bytes, static_cast<qsizetype>(qMin<sqlite3_int64>(size, sizeof bytes)));
}

}  // namespace

void refuseForeignFile(const QString& nativePath) {
    const QByteArray head = headOf(nativePath);
    if (head.isEmpty() || head.startsWith(QByteArray("SQLite format 3\0", 16))) return;
    const QByteArray tag = head.mid(4, 15);
    if (tag == "Standard Jet DB" || tag == "Standard ACE DB")
        throw RuntimeError(
            err::Unspecified,
            QStringLiteral("%1 is an Access database file; this program uses its own database "
                           "format and cannot open it. The file was left unchanged.")
                .arg(shownName(nativePath)));
    throw RuntimeError(err::Unspecified,
                       QStringLiteral("%1 is not a database file of this program, so it cannot be "
                                      "opened. The file was left unchanged.")
                           .arg(shownName(nativePath)));
}

void leaveLogOnShare(const QString& nativePath) {
    const FilePlacing placing = placingOf(nativePath);
    if (qstrcmp(placing.journalMode, "WAL") == 0) return;
    // Bytes 18 and 19 of the header are 2 in a file that keeps a log.
    const QByteArray head = headOf(nativePath);
    if (head.size() < 20 || (head[18] != 2 && head[19] != 2)) return;
    HandleGuard g;
    if (sqlite3_open_v2(nativePath.toUtf8().constData(), &g.h, SQLITE_OPEN_READWRITE,
                        placing.vfs) != SQLITE_OK)
        throw sqliteError(g.h, nativePath);
    sqlite3_busy_timeout(g.h, kBusyTimeoutMs);
    // Without shared memory a log is read only by a handle that holds the file alone; moving
    // its pages in and starting the journal needs that once.
    exec(g.h, "PRAGMA locking_mode=EXCLUSIVE", nativePath);
    exec(g.h, (QByteArrayLiteral("PRAGMA journal_mode=") + placing.journalMode).constData(),
         nativePath);
}

namespace {

// Descriptors of files our connections hold, kept open for the rest of the run.
void parkDescriptor(int fd) {
    static std::mutex lock;
    static std::vector<int> parked;
    const std::lock_guard<std::mutex> hold(lock);
    parked.push_back(fd);
}

// A file of this user with more than one name, in a folder that lets no other user in (its
// owner's alone, written by no one else): the other name (a snapshot made with hard links) is
// the user's own doing, and no one else can have put it there.
bool otherNameHarmless(const char* path, const struct stat& st) {
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink < 2) return false;
    QByteArray folder(path);
    const qsizetype slash = folder.lastIndexOf('/');
    folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : folder.left(slash);
    struct stat f {};
    return ::stat(folder.constData(), &f) == 0 && f.st_uid == ::geteuid() &&
           !(f.st_mode & (S_IWGRP | S_IWOTH));
}

// SQLite's own open(2), through which it opens every file: none through a link or blocking on a
// FIFO, and in the working folder (or of a file with a schema) only a regular file of this user
// with one name. The side files (-wal, -shm, -journal) lie beside their database.
int guardedOpen(const char* path, int flags, int mode) {
    const int fd = ::open(path, flags | O_NOFOLLOW | O_NONBLOCK, mode);
    if (fd < 0 && (flags & O_ACCMODE) == O_RDWR) lastWriteOpenError = errno;
    if (fd < 0) {
        // A link, or a FIFO opened for writing with no reader.
        if (errno == ELOOP || errno == ENXIO) {
            const int error = errno;
            struct stat st {};
            if (::lstat(path, &st) == 0) lastRefusal = faultOf(QFile::decodeName(path), st);
            errno = error;
        }
        return fd;
    }
    struct stat st {};
    bool refused = ::fstat(fd, &st) != 0 || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) ||
                   S_ISBLK(st.st_mode);
    if (!refused && S_ISREG(st.st_mode) && (st.st_uid != ::geteuid() || st.st_nlink != 1) &&
        !otherNameHarmless(path, st)) {
        QByteArray name(path);
        for (const char* suffix : {"-wal", "-shm", "-journal"})
            if (name.endsWith(suffix)) name.chop(static_cast<qsizetype>(std::strlen(suffix)));
        refused = isOwnDatabase(QFile::decodeName(name));
    }
    if (refused) lastRefusal = faultOf(QFile::decodeName(path), st);
    if (refused ||
        (!(flags & O_NONBLOCK) && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)) {
        // A file our connections hold (given a second name meanwhile, say) keeps the descriptor:
        // closing it would drop their locks.
        if (S_ISREG(st.st_mode) && heldByConnection(st.st_dev, st.st_ino))
            parkDescriptor(fd);
        else
            ::close(fd);
        errno = EACCES;
        return -1;
    }
    return fd;
}

// Whether SQLite is to see the rollback journal at `journal` (to play it back, or to be refused
// for it). Beside an existing file of ours, a journal that is not a regular file of this user with
// one name (another user's, planted in a shared folder) is none this program wrote: SQLite would
// take it for a hot journal it cannot open and refuse the file for as long as it stands, so it is
// not there for SQLite. Beside a file being made, it is refused as any planted side file is.
bool journalStands(const QByteArray& journal) {
    struct stat st {};
    if (::lstat(journal.constData(), &st) != 0) return false;
    if (S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1) return true;
    const QByteArray database = journal.chopped(8);
    struct stat db {};
    return !isOwnDatabase(QFile::decodeName(database)) ||
           ::lstat(database.constData(), &db) != 0 || !S_ISREG(db.st_mode) || db.st_size == 0;
}

// SQLite's own access(2) and stat(2), by which it asks whether a journal stands.
int guardedAccess(const char* path, int mode) {
    const int result = ::access(path, mode);
    if (result != 0 || !QByteArray(path).endsWith("-journal") || journalStands(path)) return result;
    errno = ENOENT;
    return -1;
}

int guardedStat(const char* path, struct stat* st) {
    const int result = ::stat(path, st);
    if (result != 0 || !QByteArray(path).endsWith("-journal") || journalStands(path)) return result;
    errno = ENOENT;
    return -1;
}

}  // namespace

void guardFileOpens() {
    static std::once_flag once;
    std::call_once(once, [] {
        sqlite3_vfs* unix = sqlite3_vfs_find("unix");
        if (unix && unix->xSetSystemCall) {
            unix->xSetSystemCall(unix, "open", reinterpret_cast<sqlite3_syscall_ptr>(&guardedOpen));
            unix->xSetSystemCall(unix, "access",
                                 reinterpret_cast<sqlite3_syscall_ptr>(&guardedAccess));
            unix->xSetSystemCall(unix, "stat", reinterpret_cast<sqlite3_syscall_ptr>(&guardedStat));
        }
    });
}

namespace {

// A file system fault that keeps this PC from the folder where the file lies, in words that say
// what happened and who can mend it: this PC's rights on a share, a share connected read-only or
// full, its connection gone. "" for a fault of another kind.
// Whether the working folder still has a path: one that was deleted, or whose disk was pulled,
// has none (getcwd: ENOENT), though files opened in it may still be read.
bool workingFolderAnswers() {
    char buf[4096];
    return ::getcwd(buf, sizeof buf) != nullptr || errno != ENOENT;
}

// The folder a file lies in, as she knows it. A working folder whose disk was pulled or that was
// deleted has no path any more (getcwd fails): the name it had is the one told.
QString folderShown(const QString& nativePath) {
    if (QFileInfo(nativePath).isAbsolute() || workingFolderAnswers())
        return QDir::toNativeSeparators(QFileInfo(nativePath).absolutePath());
    QString was = QFile::symLinkTarget(QStringLiteral("/proc/self/cwd"));
    if (was.endsWith(QLatin1String(" (deleted)"))) was.chop(10);
    const QString within = QFileInfo(nativePath).path();
    return QDir::toNativeSeparators(
        within == QLatin1String(".") ? was : QDir::cleanPath(was + u'/' + within));
}

QString folderFaultText(int error, const QString& nativePath) {
    const QString file = shownName(nativePath);
    const QString folder = folderShown(nativePath);
    const QString cause = QString::fromLocal8Bit(::strerror(error));
    switch (error) {
        case EACCES:
        case EPERM:
            return QStringLiteral(
                       "SMS Orlimar may not write in the folder %1, where the database file %2 "
                       "lies: this PC's user may only read there, and the file cannot be used "
                       "without writing its lock beside it (%3). Ask whoever looks after the "
                       "shared folder (the server's administrator) to give this user leave to "
                       "change files in it.")
                .arg(folder, file, cause);
        case EROFS:
            return QStringLiteral(
                       "The folder %1, where the database file %2 lies, is read-only on this PC "
                       "(%3), so the file can be neither locked nor written. Ask whoever set up "
                       "this PC's connection to the shared folder to connect it for writing.")
                .arg(folder, file, cause);
        case ENOSPC:
        case EDQUOT:
            return QStringLiteral(
                       "The disk or share holding the database file %1 is full, or this user's "
                       "space on it is used up (%2), so the file can be neither locked nor "
                       "written. Make room there, or ask whoever looks after it for more.")
                .arg(file, cause);
        case ENOENT:
            return QStringLiteral("The folder %1, where the database file %2 lies, is no longer "
                                  "there (%3): it was removed, or the share it was on is no "
                                  "longer connected.")
                .arg(folder, file, cause);
        default:
            if (!files::isLostConnection(error)) return {};
            return QStringLiteral(
                       "The folder %1, where the database file %2 lies, cannot be reached from "
                       "this PC: the connection to the shared folder's server ended (%3). "
                       "Connect the shared folder again, or ask whoever looks after the network.")
                .arg(folder, file, cause);
    }
}

// The folder's own fault, as its file system answers now: its connection gone, or the folder
// gone. 0 while the folder answers.
int folderFault(const QString& nativePath) {
    if (nativePath.isEmpty()) return 0;
    if (!QFileInfo(nativePath).isAbsolute() && !workingFolderAnswers()) return ENOENT;
    struct stat st {};
    const QByteArray folder = QFile::encodeName(QFileInfo(nativePath).absolutePath());
    if (::stat(folder.constData(), &st) == 0) return 0;
    return errno == ENOENT || files::isLostConnection(errno) ? errno : 0;
}

bool onShare(const QString& nativePath) {
    return !nativePath.isEmpty() && files::fileSystemOf(nativePath).isShare();
}

// Why the file of ours at `nativePath` or one of the side files SQLite would take with it is not
// used, looked at where they stand; "" when each is a regular file of this user with one name,
// or missing. `side` tells whether it is a side file.
QString sharedFolderFault(const QString& nativePath, bool* side = nullptr) {
    for (const QLatin1String suffix : {QLatin1String(""), QLatin1String("-wal"),
                                       QLatin1String("-shm"), QLatin1String("-journal")}) {
        const QString path = nativePath + suffix;
        if (side) *side = !suffix.isEmpty();
        if (suffix == QLatin1String("-journal") && !journalStands(QFile::encodeName(path)))
            continue;
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
            if (errno == ENOENT) continue;
            if (const QString gone = folderFaultText(errno, nativePath); !gone.isEmpty())
                return gone;
            return QStringLiteral("%1 cannot be looked at: %2.")
                .arg(shownName(path), QString::fromLocal8Bit(::strerror(errno)));
        }
        if (otherNameHarmless(QFile::encodeName(path).constData(), st)) continue;
        const QString fault = faultOf(path, st);
        if (!fault.isEmpty()) return fault;
    }
    return {};
}

}  // namespace

void refuseSharedFolderTricks(const QString& nativePath) {
    if (!isOwnDatabase(nativePath)) return;
    bool side = false;
    const QString fault = sharedFolderFault(nativePath, &side);
    if (fault.isEmpty()) return;
    throw RuntimeError(err::PermissionDenied,
                       fault + (side ? QStringLiteral(" %1 was not opened with it.")
                                           .arg(QFileInfo(nativePath).fileName())
                                     : QString()));
}

int takeWriteOpenError() { return std::exchange(lastWriteOpenError, 0); }

QString causeOf(int error) {
    switch (error) {
        case EIO:
            return QStringLiteral("the disk reported an I/O error");
        case ENOSPC:
        case EDQUOT:
            return QStringLiteral("the disk is full");
        case EROFS:
            return QStringLiteral("it is on read-only media");
        case EACCES:
        case EPERM:
            return QStringLiteral("you may not write to it");
        default:
            return QString::fromLocal8Bit(::strerror(error));
    }
}

QString takeOpenRefusal() {
    QString why;
    why.swap(lastRefusal);
    return why;
}

void refuseLinkedOpen(sqlite3* handle, const QString& nativePath) {
    if (!handle || !isOwnDatabase(nativePath)) return;
    const QFileInfo info(nativePath);
    const QString expected =
        QFileInfo(info.absolutePath()).canonicalFilePath() + QLatin1Char('/') + info.fileName();
    const char* opened = sqlite3_db_filename(handle, "main");
    if (opened && QString::fromUtf8(opened) == expected) return;
    struct stat st {};
    const QString fault = ::lstat(QFile::encodeName(nativePath).constData(), &st) == 0
                              ? faultOf(nativePath, st)
                              : QString();
    throw RuntimeError(
        err::PermissionDenied,
        fault.isEmpty()
            ? QStringLiteral("%1 was not opened: it is a link.").arg(shownName(nativePath))
            : fault);
}

namespace {

// The names of the tables a schema makes, folded.
QStringList schemaTables(const QByteArray& schema) {
    static const QRegularExpression table(
        QStringLiteral(R"(CREATE\s+TABLE\s+(?:IF\s+NOT\s+EXISTS\s+)?[\["]?(\w+))"),
        QRegularExpression::CaseInsensitiveOption);
    QStringList names;
    for (auto it = table.globalMatch(QString::fromUtf8(schema)); it.hasNext();)
        names << it.next().captured(1).toCaseFolded();
    return names;
}

// The schema made to add only what a file lacks, whatever it holds already.
QByteArray ifMissing(const QByteArray& schema) {
    static const QRegularExpression create(
        QStringLiteral(R"(\b(CREATE\s+(?:UNIQUE\s+)?(?:TABLE|INDEX))\s+(?!IF\s))"),
        QRegularExpression::CaseInsensitiveOption);
    return QString::fromUtf8(schema).replace(create, QStringLiteral("\\1 IF NOT EXISTS ")).toUtf8();
}

}  // namespace

bool lacksSchemaTables(const QSqlDatabase& db, const QByteArray& schema) {
    QSqlQuery tables(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"), db);
    QStringList present;
    while (tables.next()) present << tables.value(0).toString().toCaseFolded();
    for (const QString& t : schemaTables(schema))
        if (!present.contains(t)) return true;
    return false;
}

void createDatabase(const QString& nativePath, const QByteArray& schema) {
    // One creator at a time in this process; other processes are held off by the write lock.
    static std::mutex creating;
    const std::lock_guard<std::mutex> lock(creating);
    if (!QFileInfo(nativePath).dir().exists())
        throw RuntimeError(err::Unspecified, folderFaultText(ENOENT, nativePath));
    guardFileOpens();
    // A share that keeps another PC out only by a file of its own is held before anything is made.
    const FilePlacing placing = placingOf(nativePath);
    // Made private before SQLite writes a byte; its journal files take the database's mode.
    platform::files::createPrivateFile(nativePath);
    refuseSharedFolderTricks(nativePath);
    HandleGuard g;
    if (sqlite3_open_v2(nativePath.toUtf8().constData(), &g.h,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, placing.vfs) != SQLITE_OK)
        throw sqliteError(g.h, nativePath);
    refuseLinkedOpen(g.h, nativePath);
    sqlite3_busy_timeout(g.h, kBusyTimeoutMs);
    // A schema's settings of the file itself (auto_vacuum) hold only before its first page is
    // written, which the journal mode already does.
    for (const QByteArray& line : schema.split('\n'))
        if (line.trimmed().startsWith("PRAGMA ")) exec(g.h, line.constData(), nativePath);
    exec(g.h, (QByteArrayLiteral("PRAGMA journal_mode=") + placing.journalMode).constData(),
         nativePath);
    if (schema.isEmpty()) return;
    exec(g.h, "BEGIN IMMEDIATE", nativePath);
    try {
        // Every table it lacks, not only when it has none: code that makes a table of its own
        // (the outbox's) may have run on a file whose making was cut short.
        exec(g.h, ifMissing(schema).constData(), nativePath);
        exec(g.h, "COMMIT", nativePath);
    } catch (...) {
        sqlite3_exec(g.h, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

sqlite3* sqliteHandle(const QSqlDatabase& db) {
    const QVariant h = db.isOpen() && db.driver() ? db.driver()->handle() : QVariant();
    if (!h.isValid() || qstrcmp(h.typeName(), "sqlite3*") != 0) return nullptr;
    return *static_cast<sqlite3* const*>(h.constData());
}

RuntimeError sqliteError(sqlite3* handle, const QString& nativePath) {
    if (!handle)
        return RuntimeError(err::Unspecified,
                            QStringLiteral("Not enough memory to open the database file %1.")
                                .arg(shownName(nativePath)));
    return sqliteError(sqlite3_extended_errcode(handle), QString::fromUtf8(sqlite3_errmsg(handle)),
                       nativePath);
}

namespace {

// The standard state of a failure, as an ODBC driver would report it.
QString sqlStateOf(long number, int code) {
    switch (number) {
        case err::TableMissing:
            return QStringLiteral("42S02");
        case err::ColumnMissing:
            return QStringLiteral("42S22");
        case err::TableExists:
            return QStringLiteral("42S01");
        case err::ColumnExists:
            return QStringLiteral("42S21");
        case err::IndexExists:
            return QStringLiteral("42S11");
        case err::InvalidUseOfNull:
            return QStringLiteral("23000");
        default:
            break;
    }
    switch (code & 0xff) {
        case SQLITE_CANTOPEN:
        case SQLITE_NOTADB:
        case SQLITE_PERM:
        case SQLITE_AUTH:
            return QStringLiteral("08001");
        case SQLITE_CONSTRAINT:
            return QStringLiteral("23000");
        default:
            return QStringLiteral("HY000");
    }
}

RuntimeError withDiagnostic(RuntimeError e, int code, const QString& message) {
    e.setDiagnostics({{message, code, sqlStateOf(e.number(), code)}});
    return e;
}

// Whether the file checks sound when read afresh: a page the disk failed to read (a read cut
// short is filled with zeros) looks damaged to the statement that read it, though the file is
// whole.
bool checksSound(const QString& nativePath) {
    if (nativePath.isEmpty()) return false;
    HandleGuard g;
    const int rc = sqlite3_open_v2(nativePath.toUtf8().constData(), &g.h, SQLITE_OPEN_READONLY,
                                   placingOf(nativePath).vfs);
    (void)takeOpenRefusal();
    if (rc != SQLITE_OK) return false;
    sqlite3_busy_timeout(g.h, 2000);
    sqlite3_stmt* check = nullptr;
    if (sqlite3_prepare_v2(g.h, "PRAGMA quick_check", -1, &check, nullptr) != SQLITE_OK)
        return false;
    const bool sound =
        sqlite3_step(check) == SQLITE_ROW &&
        qstrcmp(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok") == 0 &&
        sqlite3_step(check) == SQLITE_DONE;
    sqlite3_finalize(check);
    return sound;
}

}  // namespace

RuntimeError sqliteError(int code, const QString& message, const QString& nativePath) {
    struct Pattern {
        const char* expression;
        long number;
        const char* description;  // %1: the name SQLite gave
    };
    static const Pattern patterns[] = {
        {"^no such table: (.+)$", err::TableMissing, "The table or query '%1' does not exist."},
        {"^no such column: (.+)$", err::ColumnMissing, "The column '%1' does not exist."},
        {"^table \\S+ has no column named (.+)$", err::ColumnMissing,
         "The column '%1' does not exist."},
        {"^table (.+) already exists$", err::TableExists, "The table '%1' already exists."},
        {"^there is already a table named (.+)$", err::TableExists,
         "The table '%1' already exists."},
        {"^duplicate column name: (.+)$", err::ColumnExists, "The column '%1' already exists."},
        {"^index (.+) already exists$", err::IndexExists, "The index '%1' already exists."},
        {"^there is already an index named (.+)$", err::IndexExists,
         "The index '%1' already exists."},
        {"^NOT NULL constraint failed: (.+)$", err::InvalidUseOfNull,
         "Invalid use of Null: the field %1 requires a value."},
    };
    for (const Pattern& p : patterns) {
        const QRegularExpression re(QLatin1String(p.expression));
        const QRegularExpressionMatch m = re.match(message);
        if (m.hasMatch())
            return withDiagnostic(
                RuntimeError(p.number, QString::fromLatin1(p.description).arg(m.captured(1))), code,
                message);
    }
    const QString file = shownName(nativePath);
    // A lock on a share refused for this PC's own cause, or a folder this PC can no longer reach:
    // said as such, not as SQLite's "disk I/O error" or "unable to open".
    const int lockFault = takeShareLockFault();
    const int primary = code & 0xff;
    int fault = primary == SQLITE_IOERR && lockFault ? lockFault
                : primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN ||
                        primary == SQLITE_READONLY || primary == SQLITE_FULL
                    ? folderFault(nativePath)
                    : 0;
    // A file that could not be made or opened for writing on a read-only mount, or on a share
    // that refuses this PC's user.
    if (const int writeOpen = primary == SQLITE_CANTOPEN ? takeWriteOpenError() : 0;
        !fault && (writeOpen == EROFS || files::isLostConnection(writeOpen) ||
                   ((writeOpen == EACCES || writeOpen == EPERM) && onShare(nativePath))))
        fault = writeOpen;
    QString told = fault ? folderFaultText(fault, nativePath) : QString();
    if (told.isEmpty() && primary == SQLITE_IOERR && lockFault)
        told = QStringLiteral("The shared folder holding the database file %1 refused this "
                              "program's lock on it (%2).")
                   .arg(file, QString::fromLocal8Bit(::strerror(lockFault)));
    if (told.isEmpty() && (code == SQLITE_IOERR_LOCK || code == SQLITE_IOERR_RDLOCK ||
                           code == SQLITE_IOERR_CHECKRESERVEDLOCK || code == SQLITE_IOERR_UNLOCK))
        told = QStringLiteral("The database file %1 could not be locked: the file system holding "
                              "it refused the lock. On a network share its server keeps no locks "
                              "for this PC; ask whoever looks after the share to turn file "
                              "locking on.")
                   .arg(file);
    if (!told.isEmpty()) return withDiagnostic(RuntimeError(err::Unspecified, told), code, message);
    QString text;
    switch (primary) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            // On a share the holder may be the program on another PC.
            text = (onShare(nativePath)
                        ? QStringLiteral("The database file %1 is in use by another PC or program "
                                         "working in the shared folder and stayed locked")
                        : QStringLiteral("The database file %1 is in use by another program and "
                                         "stayed locked"))
                       .arg(file);
            break;
        case SQLITE_READONLY: {
            // Why it is read-only, when the file says: read-only media or no leave to write.
            struct statvfs fs {};
            const QByteArray native = QFile::encodeName(nativePath);
            const int why = ::statvfs(native.constData(), &fs) == 0 && (fs.f_flag & ST_RDONLY)
                                ? EROFS
                            : ::access(native.constData(), W_OK) != 0 && errno == EACCES ? EACCES
                                                                                         : 0;
            text = QStringLiteral("The database file %1 cannot be written to").arg(file);
            if (why) text += QStringLiteral(": ") + causeOf(why);
            break;
        }
        case SQLITE_CANTOPEN: {
            // A file of another user's, a link or a FIFO that SQLite's open met says so itself.
            const QString refusal = takeOpenRefusal();
            if (!refusal.isEmpty())
                return withDiagnostic(RuntimeError(err::PermissionDenied, refusal), code, message);
            text = QStringLiteral("The database file %1 cannot be opened").arg(file);
            break;
        }
        case SQLITE_FULL:
            text = QStringLiteral("The disk holding %1 is full").arg(file);
            break;
        case SQLITE_CORRUPT:
            // Not "malformed" either: the diagnostics keep SQLite's own words.
            if (checksSound(nativePath))
                return withDiagnostic(
                    RuntimeError(err::Unspecified,
                                 QStringLiteral("The database file %1 could not be read: the "
                                                "disk failed a read (an I/O error); the file "
                                                "itself checks sound.")
                                     .arg(file)),
                    code, message);
            [[fallthrough]];
        case SQLITE_NOTADB:
            text = QStringLiteral("The database file %1 is damaged").arg(file);
            break;
        case SQLITE_IOERR:
            text = (code == SQLITE_IOERR_NOMEM
                        ? QStringLiteral("The database file %1 could not be read or written")
                        : QStringLiteral("The database file %1 could not be read or written: "
                                         "the disk reported an I/O error"))
                       .arg(file);
            break;
        case SQLITE_PERM:
        case SQLITE_AUTH:
            text = QStringLiteral("Access to the database file %1 was refused").arg(file);
            break;
        default:
            text = QStringLiteral("The database reported an error");
            break;
    }
    if (!message.isEmpty()) text += QStringLiteral(" (%1)").arg(message);
    if (!text.endsWith(QLatin1Char('.'))) text += QLatin1Char('.');
    return withDiagnostic(RuntimeError(err::Unspecified, text), code, message);
}

}  // namespace platform::db::detail

QString platform::db::WhyNotOwnDatabase(const QString& nativePath) {
    return detail::sharedFolderFault(nativePath);
}

void platform::db::RefuseOpenDatabase(const QString& nativePath) {
    if (!IsOpenDatabase(nativePath)) return;
    throw RuntimeError(err::PermissionDenied,
                       QStringLiteral("%1 is a database file this program has open; it is read "
                                      "only by the program's database, so it was not opened here.")
                           .arg(detail::shownName(nativePath)));
}

void platform::db::SetFileSchema(const QString& fileName, const QString& sql) {
    detail::Schemas& s = detail::schemas();
    const std::lock_guard<std::mutex> hold(s.lock);
    const QString key = QFileInfo(fileName).fileName().toLower();
    if (sql.isEmpty())
        s.byName.remove(key);
    else
        s.byName.insert(key, sql.toUtf8());
}
