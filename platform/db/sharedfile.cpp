#include "platform/db/sharedfile.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "platform/base/error.h"

namespace platform::db::detail {

namespace {

// A lock folder "<file>.lock" stands while any lock on the file is held, as with SQLite's own
// lock-folder layer, but made and let go by this layer over SQLite's lockless one ("unix-none"),
// and the file read afresh from the server whenever a lock is taken: a FUSE mount keeps the pages
// and the size it read last in this host's cache, and another PC's commit would be read as it was
// before, and written over.
//
// The folder is made under a name of its own, with a token naming its maker inside, then renamed
// into place: the server alone says whether the name was free. A mount may answer from its cache
// for many seconds that a lock folder another PC removed still stands (sshfs: 20 s), and would
// refuse to make the name again in that while; a rename goes to the server. A folder with a token
// is never empty, so a rename never replaces another PC's lock.
constexpr char kShareVfs[] = "orlimar-share-dotfile";
constexpr char kTokenName[] = "owner";

std::atomic<int> staleLockAfterMs{30000};

struct ShareFile {
    sqlite3_file base;
    int fd;          // our own descriptor on the file, to refresh what the host caches of it
    int lock;        // the lock level held
    char* path;      // the file's name, for its lock folder
    char token[40];  // this lock's token while held
    bool hostLocks;  // this host's lock bytes can be taken on the file
    sqlite3_file* real;
};

// SQLite's lock bytes, as every program on this host that opens the file with SQLite's own
// layer tests them. The lock folder keeps PCs apart; these keep out a program on this PC that
// knows nothing of the folder (the sqlite3 tool would take a live journal for a crashed one and
// roll it back under a batch). Locks of the open file itself, so that closing another
// descriptor on the file does not drop them.
constexpr off_t kPendingByte = 0x40000000;
constexpr off_t kReservedByte = kPendingByte + 1;
constexpr off_t kSharedFirst = kPendingByte + 2;
constexpr off_t kSharedSize = 510;

// 0 taken, 1 another program holds it, -1 this mount takes no locks (then the folder alone).
int hostRange(int fd, short type, off_t start, off_t length) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = length;
    if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return 0;
    return errno == EAGAIN || errno == EACCES ? 1 : -1;
}

// Mirrors `level` in the host's lock bytes; SQLITE_BUSY while another program on this host holds
// what it needs.
int hostLock(ShareFile* s, int level) {
    if (!s->hostLocks || s->fd < 0) return SQLITE_OK;
    int got = 0;
    if (level == SQLITE_LOCK_SHARED) {
        // A writer waiting for its exclusive lock holds the pending byte: no new reader meanwhile.
        got = hostRange(s->fd, F_RDLCK, kPendingByte, 1);
        if (got == 0) {
            got = hostRange(s->fd, F_RDLCK, kSharedFirst, kSharedSize);
            if (hostRange(s->fd, F_UNLCK, kPendingByte, 1) < 0 && got == 0) got = -1;
        }
    } else if (level == SQLITE_LOCK_RESERVED) {
        got = hostRange(s->fd, F_WRLCK, kReservedByte, 1);
    } else if (level >= SQLITE_LOCK_PENDING) {
        got = hostRange(s->fd, F_WRLCK, kPendingByte, 1);
        if (got == 0 && level == SQLITE_LOCK_EXCLUSIVE)
            got = hostRange(s->fd, F_WRLCK, kSharedFirst, kSharedSize);
    }
    if (got < 0) {
        s->hostLocks = false;
        (void)hostRange(s->fd, F_UNLCK, 0, 0);
        return SQLITE_OK;
    }
    return got == 0 ? SQLITE_OK : SQLITE_BUSY;
}

void hostUnlock(ShareFile* s, int level) {
    if (!s->hostLocks || s->fd < 0) return;
    if (level == SQLITE_LOCK_NONE) {
        (void)hostRange(s->fd, F_UNLCK, 0, 0);
        return;
    }
    (void)hostRange(s->fd, F_RDLCK, kSharedFirst, kSharedSize);
    (void)hostRange(s->fd, F_UNLCK, kPendingByte, 2);
}

bool hostReserved(const ShareFile* s) {
    if (!s->hostLocks || s->fd < 0) return false;
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kReservedByte;
    fl.l_len = 1;
    return ::fcntl(s->fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
}

sqlite3_vfs* realVfs() { return sqlite3_vfs_find("unix-none"); }

ShareFile* share(sqlite3_file* f) { return reinterpret_cast<ShareFile*>(f); }

// Drops what this host cached of the file: its size and times, then its pages. Some mounts
// (sshfs) answer a size from a cache of their own for many seconds, and the kernel reads no
// further than that size; a change of the file's mode (to the mode it has) makes them ask the
// server again.
void refresh(int fd) {
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) == 0) (void)::fchmod(fd, st.st_mode & 07777);
    struct statx sx {};
    (void)::statx(fd, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_SIZE | STATX_MTIME, &sx);
    (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
}

void refresh(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return;
    refresh(fd);
    ::close(fd);
}

// The token inside a lock folder, as the server has it; "" where the folder or its token is
// missing (a lock folder of SQLite's own layer has none).
QByteArray tokenIn(const QByteArray& folder) {
    // Never through a link planted at the name: the folder itself, then its token.
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) return {};
    const int fd = ::openat(dir, kTokenName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    ::close(dir);
    if (fd < 0) return {};
    char buf[64];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    return n > 0 ? QByteArray(buf, int(n)) : QByteArray();
}

// Takes a lock folder down that is known to be `token`'s: the token first, then the folder. One
// without a token has nothing to remove inside (a mount that goes by names may follow a link
// planted at the folder's name on the server, whatever this host saw there).
void removeLockFolder(const QByteArray& folder, const QByteArray& token) {
    const int dir = token.isEmpty() ? -1
                                    : ::open(folder.constData(),
                                             O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir >= 0) {
        (void)::unlinkat(dir, kTokenName, 0);
        ::close(dir);
    }
    (void)::rmdir(folder.constData());
}

QByteArray freshToken() {
    unsigned char bytes[16];
    sqlite3_randomness(int(sizeof bytes), bytes);
    return QByteArray(reinterpret_cast<const char*>(bytes), int(sizeof bytes)).toHex();
}

// A plain rename: a rename that must not replace is refused by the kernel wherever the mount
// remembers the target, however long ago another PC removed it; a lock folder of ours is never
// empty, so a rename does not replace one.
bool renameLock(const QByteArray& from, const QByteArray& to) {
    return ::rename(from.constData(), to.constData()) == 0;
}

thread_local int shareLockFault = 0;

// A lock this PC cannot make for a cause of its own: kept for the words of the failure, which is
// not another PC's lock and is not waited out.
int lockFault(int error) {
    shareLockFault = error ? error : EIO;
    return SQLITE_IOERR_LOCK;
}

// A folder `<lock>-<token>` with the token inside, renamed to `lock`. SQLITE_BUSY where the lock
// stands.
int makeLockFolder(const QByteArray& lock, const QByteArray& token) {
    const QByteArray made = lock + '-' + token;
    // The name is this lock's own: refused, it is the folder or the share that refuses.
    if (::mkdir(made.constData(), 0777) != 0)
        return errno == EEXIST ? SQLITE_BUSY : lockFault(errno);
    const int fd = ::open((made + '/' + kTokenName).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    errno = 0;
    const bool written =
        fd >= 0 && ::write(fd, token.constData(), size_t(token.size())) == ssize_t(token.size());
    const int unwritten = errno;
    if (fd >= 0) ::close(fd);
    if (written && renameLock(made, lock)) return SQLITE_OK;
    const int why = written ? errno : unwritten;
    removeLockFolder(made, token);
    if (!written) return lockFault(why);
    // A rename over another PC's lock folder is refused in the share's own words (sshfs: EPERM).
    return why == EXDEV || why == ENOSYS || why == EINVAL || why == EIO || why == EROFS ||
                   why == ENOSPC || why == EDQUOT || files::isLostConnection(why)
               ? lockFault(why)
               : SQLITE_BUSY;
}

// What this PC sees of a name: enough to tell it did not change, never compared with a clock.
struct Stamp {
    bool present = false;
    ino_t inode = 0;
    off_t size = 0;
    timespec changed{};
    bool operator==(const Stamp& o) const {
        return present == o.present && inode == o.inode && size == o.size &&
               changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
    }
};

// The time of the last change of its bytes: the mode other PCs set to refresh their view of a
// file changes its status time, not this.
Stamp stampOf(const QByteArray& path) {
    Stamp s;
    struct statx sx {};
    if (::statx(AT_FDCWD, path.constData(), AT_SYMLINK_NOFOLLOW | AT_STATX_FORCE_SYNC,
                STATX_INO | STATX_SIZE | STATX_MTIME, &sx) != 0)
        return s;
    s.present = true;
    s.inode = sx.stx_ino;
    s.size = off_t(sx.stx_size);
    s.changed = {sx.stx_mtime.tv_sec, long(sx.stx_mtime.tv_nsec)};
    return s;
}

// The lock folder's token, the file and its journal as seen when a lock was first refused, and
// since when (this PC's own steady clock).
struct Waiting {
    QByteArray token;
    Stamp file, journal;
    std::chrono::steady_clock::time_point since;
};

std::mutex waitingMutex;
std::map<QByteArray, Waiting>& waiting() {
    static std::map<QByteArray, Waiting> w;
    return w;
}

}  // namespace

int takeShareLockFault() { return std::exchange(shareLockFault, 0); }

void takeDownLockFolder(const QByteArray& lockPath, const QByteArray& token) {
    if (tokenIn(lockPath) != token) return;
    const QByteArray aside = lockPath + "-gone-" + freshToken();
    if (!renameLock(lockPath, aside)) return;
    if (tokenIn(aside) == token) {
        removeLockFolder(aside, token);
        return;
    }
    // Another PC's live lock: back where it was. Should one made in this very instant stand
    // there now, that one keeps the place.
    if (!renameLock(aside, lockPath)) removeLockFolder(aside, tokenIn(aside));
}

namespace {

// A PC cut off while it held the lock leaves the lock folder for good, and every other PC would
// find the file locked forever. A lock that stands with the same token, nothing changing under
// it, for far longer than any of this program's transactions takes is taken down; the journal
// the cut-off PC left is then rolled back by the next PC that reads the file.
void takeDownIfStale(const QByteArray& path) {
    const QByteArray lockPath = path + ".lock";
    const Waiting now{tokenIn(lockPath), stampOf(path), stampOf(path + "-journal"),
                      std::chrono::steady_clock::now()};
    {
        const std::lock_guard<std::mutex> hold(waitingMutex);
        auto& w = waiting();
        const auto it = w.find(path);
        if (it == w.end() || it->second.token != now.token || !(it->second.file == now.file) ||
            !(it->second.journal == now.journal)) {
            w[path] = now;
            return;
        }
        if (now.since - it->second.since < std::chrono::milliseconds(staleLockAfterMs.load()))
            return;
        w.erase(it);
    }
    takeDownLockFolder(lockPath, now.token);
}

int xUnlock(sqlite3_file* f, int level);
int xClose(sqlite3_file* f) {
    ShareFile* s = share(f);
    if (s->lock > SQLITE_LOCK_NONE) xUnlock(f, SQLITE_LOCK_NONE);
    const int rc = s->real->pMethods ? s->real->pMethods->xClose(s->real) : SQLITE_OK;
    if (s->fd >= 0) ::close(s->fd);
    sqlite3_free(s->path);
    s->fd = -1;
    s->path = nullptr;
    return rc;
}
int xRead(sqlite3_file* f, void* out, int n, sqlite3_int64 at) {
    return share(f)->real->pMethods->xRead(share(f)->real, out, n, at);
}
int xWrite(sqlite3_file* f, const void* in, int n, sqlite3_int64 at) {
    return share(f)->real->pMethods->xWrite(share(f)->real, in, n, at);
}
int xTruncate(sqlite3_file* f, sqlite3_int64 size) {
    return share(f)->real->pMethods->xTruncate(share(f)->real, size);
}
int xSync(sqlite3_file* f, int flags) {
    return share(f)->real->pMethods->xSync(share(f)->real, flags);
}
int xFileSize(sqlite3_file* f, sqlite3_int64* size) {
    return share(f)->real->pMethods->xFileSize(share(f)->real, size);
}
int xLock(sqlite3_file* f, int level) {
    ShareFile* s = share(f);
    if (s->lock > SQLITE_LOCK_NONE || !s->path) {
        const int host = hostLock(s, level);
        if (host != SQLITE_OK) return host;
        s->lock = level;
        return SQLITE_OK;
    }
    const QByteArray path(s->path);
    const QByteArray token = freshToken();
    shareLockFault = 0;
    int rc = makeLockFolder(path + ".lock", token);
    if (rc == SQLITE_OK && hostLock(s, level) != SQLITE_OK) {
        removeLockFolder(path + ".lock", token);
        return SQLITE_BUSY;
    }
    if (rc == SQLITE_OK) {
        std::memcpy(s->token, token.constData(), size_t(token.size()) + 1);
        refresh(s->fd);
        s->lock = level;
        const std::lock_guard<std::mutex> hold(waitingMutex);
        waiting().erase(path);
    } else if (rc == SQLITE_BUSY) {
        takeDownIfStale(path);
    }
    return rc;
}
int xUnlock(sqlite3_file* f, int level) {
    ShareFile* s = share(f);
    if (level == SQLITE_LOCK_NONE && s->lock > SQLITE_LOCK_NONE && s->path) {
        // Only this lock's folder: one another PC made after taking this one down stays.
        const QByteArray lock = QByteArray(s->path) + ".lock";
        const QByteArray mine(s->token);
        if (tokenIn(lock) == mine) removeLockFolder(lock, mine);
        s->token[0] = '\0';
    }
    if (s->lock > level) hostUnlock(s, level);
    s->lock = level;
    return SQLITE_OK;
}
// A lock here is held by no one else while this one holds any: with none held here, the lock
// folder tells. A journal beside the file while no other PC holds a lock is a cut-off PC's, to be
// rolled back.
int xCheckReservedLock(sqlite3_file* f, int* out) {
    ShareFile* s = share(f);
    *out = (s->lock == SQLITE_LOCK_NONE && s->path &&
            ::access((QByteArray(s->path) + ".lock").constData(), F_OK) == 0) ||
           hostReserved(s);
    return SQLITE_OK;
}
int xFileControl(sqlite3_file* f, int op, void* arg) {
    return share(f)->real->pMethods->xFileControl(share(f)->real, op, arg);
}
int xSectorSize(sqlite3_file* f) { return share(f)->real->pMethods->xSectorSize(share(f)->real); }
int xDeviceCharacteristics(sqlite3_file* f) {
    return share(f)->real->pMethods->xDeviceCharacteristics(share(f)->real);
}

// Version 1: no shared memory and no mapping, so no log (WAL) can be started on a share.
const sqlite3_io_methods shareMethods = {
    1,
    xClose,
    xRead,
    xWrite,
    xTruncate,
    xSync,
    xFileSize,
    xLock,
    xUnlock,
    xCheckReservedLock,
    xFileControl,
    xSectorSize,
    xDeviceCharacteristics,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

int xOpen(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
    sqlite3_vfs* real = static_cast<sqlite3_vfs*>(vfs->pAppData);
    ShareFile* s = share(f);
    s->fd = -1;
    s->lock = SQLITE_LOCK_NONE;
    s->path = nullptr;
    s->token[0] = '\0';
    s->hostLocks = true;
    s->real = reinterpret_cast<sqlite3_file*>(s + 1);
    s->base.pMethods = nullptr;
    // A journal left by a PC cut off mid-transaction is read whole to put the file back.
    if ((flags & SQLITE_OPEN_MAIN_JOURNAL) && name) refresh(name);
    const int rc = real->xOpen(real, name, s->real, flags, outFlags);
    if (rc != SQLITE_OK) {
        if (s->real->pMethods) s->real->pMethods->xClose(s->real);
        return rc;
    }
    if ((flags & SQLITE_OPEN_MAIN_DB) && name) {
        // Writable where the file is, so that a writer's lock bytes can be taken on it.
        s->fd = ::open(name, O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (s->fd < 0) s->fd = ::open(name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        s->path = sqlite3_mprintf("%s", name);
    }
    s->base.pMethods = &shareMethods;
    return SQLITE_OK;
}

int xDelete(sqlite3_vfs* v, const char* name, int sync) {
    sqlite3_vfs* r = static_cast<sqlite3_vfs*>(v->pAppData);
    // The journal's name is never removed: another PC's mount remembers a name for a while
    // after it goes, and could not make the journal again under it ("unable to open database
    // file"). A connection whose journal was left at SQLite's default (its setting refused while
    // another PC held the file) would remove it at every commit. Emptied, it is no journal to
    // play back.
    const std::size_t length = name ? std::strlen(name) : 0;
    if (length > 8 && std::strcmp(name + length - 8, "-journal") == 0) {
        const int fd = ::open(name, O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) return errno == ENOENT ? SQLITE_IOERR_DELETE_NOENT : SQLITE_IOERR_DELETE;
        const bool emptied = ::ftruncate(fd, 0) == 0 && ::fsync(fd) == 0;
        ::close(fd);
        (void)sync;
        return emptied ? SQLITE_OK : SQLITE_IOERR_DELETE;
    }
    return r->xDelete(r, name, sync);
}
int xAccess(sqlite3_vfs* v, const char* name, int flags, int* out) {
    sqlite3_vfs* r = static_cast<sqlite3_vfs*>(v->pAppData);
    const int rc = r->xAccess(r, name, flags, out);
    // The mount remembers a name for a while after another PC removed it (a journal that PC
    // has just finished with): SQLite would take the journal for one left by a crash, fail to
    // open it and call the file unopenable. Opening asks the server.
    if (rc == SQLITE_OK && *out && flags == SQLITE_ACCESS_EXISTS) {
        const int fd = ::open(name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
        else if (errno == ENOENT)
            *out = 0;
    }
    return rc;
}
int xFullPathname(sqlite3_vfs* v, const char* name, int n, char* out) {
    sqlite3_vfs* r = static_cast<sqlite3_vfs*>(v->pAppData);
    return r->xFullPathname(r, name, n, out);
}
void* xDlOpen(sqlite3_vfs* v, const char* name) {
    sqlite3_vfs* r = static_cast<sqlite3_vfs*>(v->pAppData);
    return r->xDlOpen(r, name);
}
void xDlError(sqlite3_vfs* v, int n, char* out) {
    sqlite3_vfs* r = static_cast<sqlite3_vfs*>(v->pAppData);
    r->xDlError(r, n, out);
}
void (*xDlSym(sqlite3_vfs* v, void* h, const char* name))(void) {
    sqlite3_vfs* r = static_cast<sqlite3_vfs*>(v->pAppData);
    return r->xDlSym(r, h, name);
}
void xDlClose(sqlite3_vfs* v, void* h) {
    sqlite3_vfs* r = static_cast<sqlite3_vfs*>(v->pAppData);
    r->xDlClose(r, h);
}
int xRandomness(sqlite3_vfs* v, int n, char* out) {
    sqlite3_vfs* r = static_cast<sqlite3_vfs*>(v->pAppData);
    return r->xRandomness(r, n, out);
}
int xSleep(sqlite3_vfs* v, int us) {
    sqlite3_vfs* r = static_cast<sqlite3_vfs*>(v->pAppData);
    return r->xSleep(r, us);
}
int xCurrentTime(sqlite3_vfs* v, double* out) {
    sqlite3_vfs* r = static_cast<sqlite3_vfs*>(v->pAppData);
    return r->xCurrentTime(r, out);
}
int xGetLastError(sqlite3_vfs* v, int n, char* out) {
    sqlite3_vfs* r = static_cast<sqlite3_vfs*>(v->pAppData);
    return r->xGetLastError ? r->xGetLastError(r, n, out) : 0;
}
int xCurrentTimeInt64(sqlite3_vfs* v, sqlite3_int64* out) {
    sqlite3_vfs* r = static_cast<sqlite3_vfs*>(v->pAppData);
    return r->xCurrentTimeInt64(r, out);
}

void registerShareVfs() {
    static std::once_flag once;
    std::call_once(once, [] {
        sqlite3_vfs* real = realVfs();
        if (!real) return;
        static sqlite3_vfs vfs{};
        vfs.iVersion = 2;
        vfs.szOsFile = int(sizeof(ShareFile)) + real->szOsFile;
        vfs.mxPathname = real->mxPathname;
        vfs.zName = kShareVfs;
        vfs.pAppData = real;
        vfs.xOpen = xOpen;
        vfs.xDelete = xDelete;
        vfs.xAccess = xAccess;
        vfs.xFullPathname = xFullPathname;
        vfs.xDlOpen = xDlOpen;
        vfs.xDlError = xDlError;
        vfs.xDlSym = xDlSym;
        vfs.xDlClose = xDlClose;
        vfs.xRandomness = xRandomness;
        vfs.xSleep = xSleep;
        vfs.xCurrentTime = xCurrentTime;
        vfs.xGetLastError = xGetLastError;
        vfs.xCurrentTimeInt64 = xCurrentTimeInt64;
        sqlite3_vfs_register(&vfs, 0);
    });
}

struct Known {
    dev_t device = 0;
    FilePlacing placing;
};

QString firstLine(const char* path) {
    QFile f(QString::fromLatin1(path));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readLine()).trimmed() : QString();
}

// This PC as the file that holds a folder for it names it: its host name and this boot.
QByteArray thisPc() {
    return firstLine("/proc/sys/kernel/hostname").toUtf8() + '\n' +
           firstLine("/proc/sys/kernel/random/boot_id").toUtf8() + '\n';
}

// The files made to hold a folder for this PC, removed as the program ends.
struct PcClaims {
    std::mutex lock;
    std::map<QByteArray, bool> made;
    ~PcClaims() {
        for (const auto& [path, _] : made) ::unlink(path.constData());
    }
};
PcClaims& pcClaims() {
    static PcClaims c;
    return c;
}

// On a share that keeps no lock, one PC works in the folder at a time: the first makes a file
// beside the database naming it (made only where none stands), which the program removes as it
// ends. A file naming this PC at an earlier start (it stopped without removing it) is taken over.
void takeForThisPc(const QString& nativePath, const QString& folder, const FilePlacing& placing) {
    const QByteArray claim = QFile::encodeName(nativePath) + ".inuse";
    const QByteArray me = thisPc();
    PcClaims& claims = pcClaims();
    const std::lock_guard<std::mutex> hold(claims.lock);
    if (claims.made.count(claim)) return;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd =
            ::open(claim.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            const bool written = ::write(fd, me.constData(), size_t(me.size())) == me.size();
            ::close(fd);
            if (written) {
                claims.made[claim] = true;
                return;
            }
            ::unlink(claim.constData());
            break;
        }
        if (errno != EEXIST) break;
        QFile held(QFile::decodeName(claim));
        const QByteArray holder = held.open(QIODevice::ReadOnly) ? held.read(4096) : QByteArray();
        held.close();
        const QList<QByteArray> them = holder.split('\n');
        const QList<QByteArray> us = me.split('\n');
        if (them.value(0) != us.value(0)) {
            throw RuntimeError(
                err::Unspecified,
                files::whyOnePcAtATime(placing.place, folder) +
                    QStringLiteral(" It is in use on the PC %1 now. Should SMS Orlimar not be "
                                   "running there, remove the file %2 and start again.")
                        .arg(QString::fromUtf8(them.value(0)),
                             QDir::toNativeSeparators(QFile::decodeName(claim))));
        }
        if (them.value(1) == us.value(1)) return;  // another program of this PC, this boot
        ::unlink(claim.constData());               // this PC's, from before it was started again
    }
    throw RuntimeError(err::Unspecified,
                       files::whyOnePcAtATime(placing.place, folder) +
                           QStringLiteral(" The file %1 that holds it for this PC could not be "
                                          "made: %2.")
                               .arg(QDir::toNativeSeparators(QFile::decodeName(claim)),
                                    QString::fromLocal8Bit(::strerror(errno))));
}

std::map<QString, files::Sharing>& sharingSetByTests() {
    static std::map<QString, files::Sharing> set;
    return set;
}

}  // namespace

void treatFolderAs(const QString& folder, files::Sharing sharing) {
    sharingSetByTests()[QFileInfo(folder).absoluteFilePath()] = sharing;
}

FilePlacing placingOf(const QString& nativePath) {
    static std::mutex lock;
    static std::map<QString, Known> folders;
    const QString folder = QFileInfo(nativePath).absolutePath();
    struct stat st {};
    const bool seen = ::stat(QFile::encodeName(folder).constData(), &st) == 0;
    FilePlacing placing;
    {
        const std::lock_guard<std::mutex> hold(lock);
        const auto it = folders.find(folder);
        if (seen && it != folders.end() && it->second.device == st.st_dev) {
            placing = it->second.placing;
        } else {
            placing.place = files::fileSystemOf(nativePath);
            if (const auto set = sharingSetByTests().find(folder); set != sharingSetByTests().end())
                placing.place.sharing = set->second;
            switch (placing.place.sharing) {
                case files::Sharing::Local:
                    break;
                case files::Sharing::ServerLocks:
                    placing.journalMode = "DELETE";
                    break;
                case files::Sharing::DotFile:
                    registerShareVfs();
                    placing.vfs = kShareVfs;
                    // The journal stays, emptied at each commit: a mount remembers a removed
                    // name for a while, and would refuse to make the journal again under it.
                    placing.journalMode = "PERSIST";
                    break;
                case files::Sharing::Untrusted:
                    placing.journalMode = "DELETE";
                    break;
            }
            if (seen) folders[folder] = Known{st.st_dev, placing};
        }
    }
    if (placing.place.sharing == files::Sharing::Untrusted)
        takeForThisPc(nativePath, folder, placing);
    return placing;
}

QString vfsParameter(const FilePlacing& placing) {
    return placing.vfs ? QStringLiteral("vfs=") + QLatin1String(placing.vfs) : QString();
}

void setStaleLockAfterMs(int ms) { staleLockAfterMs = ms; }

}  // namespace platform::db::detail
