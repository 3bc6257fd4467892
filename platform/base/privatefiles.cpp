#include "platform/base/privatefiles.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include "platform/base/safefile.h"

namespace platform::files {

bool createPrivateFile(const QString& nativePath) {
    QFile f(nativePath);
    if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly, kPrivateFile)) return true;
    return QFileInfo::exists(nativePath);
}

namespace {

QString errnoText() { return QString::fromLocal8Bit(::strerror(errno)); }

// What open() puts between a temporary file's target name and its random part, which is
// kRandomChars of base 32: 128 random bits, a name no person or other program would choose.
constexpr const char* kTemporaryMark = ".orlimar-partial-";
constexpr size_t kRandomChars = 26;

QByteArray temporaryName(const QByteArray& target) {
    static constexpr char digits[] = "abcdefghijklmnopqrstuvwxyz234567";
    QRandomGenerator* random = QRandomGenerator::system();
    quint64 bits[2] = {random->generate64(), random->generate64()};
    QByteArray name = '.' + target + kTemporaryMark;
    for (size_t i = 0; i < kRandomChars; ++i) {
        name += digits[bits[0] & 31];
        bits[0] = (bits[0] >> 5) | (bits[1] << 59);
        bits[1] >>= 5;
    }
    return name;
}

// Whether no other descriptor of the file is open, in this process or any other (a reader, a
// writer, a lock of any kind needs one): the kernel grants a write lease only then, and until
// it is dropped anyone who opens the file waits. A break of the lease is signalled with SIGURG,
// ignored unless handled, instead of SIGIO, which would end the program.
bool openNowhereElse(int fd) {
    return ::fcntl(fd, F_SETSIG, SIGURG) == 0 && ::fcntl(fd, F_SETLEASE, F_WRLCK) == 0;
}

// Whether the folder open as `fd` is this user's and holds nothing of another user's; it is
// made private first, so nothing can be added by others once it has been looked through.
bool cleanOwnFolder(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
    if ((st.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0) return false;
    const int listing = ::dup(fd);
    DIR* d = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!d) {
        if (listing >= 0) ::close(listing);
        return false;
    }
    bool clean = true;
    while (const dirent* e = ::readdir(d)) {
        if (::strcmp(e->d_name, ".") == 0 || ::strcmp(e->d_name, "..") == 0) continue;
        struct stat entry {};
        if (::fstatat(fd, e->d_name, &entry, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue;
            clean = false;
            break;
        }
        if (entry.st_uid != ::geteuid()) {
            clean = false;
            break;
        }
    }
    ::closedir(d);
    return clean;
}

// Why what stands under `name` in the folder open as `wd` was neither used nor moved aside (the
// rename just failed), naming whose it is and what to do.
QString cannotMoveAside(int wd, const QByteArray& name, const QString& shown,
                        const QString& shownParent) {
    const QString cause = errnoText();
    struct stat st {};
    const bool theirs =
        ::fstatat(wd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_uid != ::geteuid();
    if (theirs)
        return QStringLiteral(
                   "\"%1\" belongs to another user, %2, and \"%3\" does not let it be moved "
                   "aside (%4). Ask %2, or whoever looks after this computer, to move it out of "
                   "\"%3\".")
            .arg(shown, ownerText(st.st_uid), shownParent, cause);
    return QStringLiteral(
               "\"%1\" is not a folder of yours that only you can open, and it cannot be moved "
               "aside: %2. Move it out of \"%3\" or rename it.")
        .arg(shown, cause, shownParent);
}

}  // namespace

void UniqueFd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

PreparedFolder preparePrivateFolder(const QString& parent, const QString& name) {
    PreparedFolder result;
    const QString folder = QDir(parent).filePath(name);
    const QString shownParent = QDir::toNativeSeparators(QDir::cleanPath(parent));
    const QString shown = QDir::toNativeSeparators(folder);
    const UniqueFd wd(
        ::open(QFile::encodeName(parent).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (wd.get() < 0) {
        result.refusal =
            QStringLiteral("\"%1\" cannot be opened: %2.").arg(shownParent, errnoText());
        return result;
    }
    const QByteArray native = QFile::encodeName(name);
    // Everything is done by name within the parent held open, without following a link: another
    // user who may write the parent can swap what stands under the name at any moment, and then
    // the worst that happens is that their swap is moved aside too.
    for (int attempt = 0; attempt < 4; ++attempt) {
        UniqueFd fd(::openat(wd.get(), native.constData(),
                             O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (fd.get() < 0 && errno == ENOENT) {
            if (::mkdirat(wd.get(), native.constData(), 0700) != 0 && errno != EEXIST) {
                result.refusal =
                    QStringLiteral("\"%1\" cannot be made: %2.").arg(shown, errnoText());
                return result;
            }
            continue;
        }
        if (fd.get() >= 0 && cleanOwnFolder(fd.get())) {
            result.path = folder;
            result.folder = std::move(fd);
            return result;
        }
        // Anything else there, another user's folder that cannot be opened included, is moved
        // aside where the folder allows it; only a failure to look at the name itself stops.
        if (fd.get() < 0 && errno != ELOOP && errno != ENOTDIR && errno != EACCES &&
            errno != EPERM) {
            result.refusal = QStringLiteral("\"%1\" cannot be opened: %2.").arg(shown, errnoText());
            return result;
        }
        const QString stamp =
            QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        bool moved = false;
        for (int n = 1; n < 100 && !moved; ++n) {
            const QString aside = name + QStringLiteral(".moved-") + stamp +
                                  (n > 1 ? QStringLiteral("-%1").arg(n) : QString());
            moved = ::renameat2(wd.get(), native.constData(), wd.get(),
                                QFile::encodeName(aside).constData(), RENAME_NOREPLACE) == 0;
            if (moved) result.movedAside = QDir(parent).filePath(aside);
            if (!moved && errno == ENOENT) break;  // gone meanwhile: made afresh below
            if (!moved && errno != EEXIST) {
                result.refusal = cannotMoveAside(wd.get(), native, shown, shownParent);
                return result;
            }
        }
    }
    result.refusal = QStringLiteral(
                         "\"%1\" kept being replaced while it was made private. Other "
                         "users can change \"%2\": make it a folder only you can "
                         "write to.")
                         .arg(shown, shownParent);
    return result;
}

bool ReplacingFile::fail(QFileDevice::FileError error, const QString& text) {
    error_ = error;
    errorString_ = text;
    return false;
}

bool ReplacingFile::failErrno(QFileDevice::FileError error) {
    return fail(error, QStringLiteral("\"%1\" was not saved: %2.")
                           .arg(QDir::toNativeSeparators(target_), errnoText()));
}

ReplacingFile::ReplacingFile(int dirFd, const QString& name, const QString& shown)
    : target_(shown), held_(true), heldDir_(::fcntl(dirFd, F_DUPFD_CLOEXEC, 0)) {
    name_ = QFile::encodeName(name);
}

ReplacingFile::~ReplacingFile() {
    cancel();
    if (heldDir_ >= 0) ::close(heldDir_);
}

bool ReplacingFile::targetReplaceable() {
    struct stat st {};
    if (::fstatat(dir_, name_.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT || failErrno(QFileDevice::OpenError);
    // The one rule (safefile.h), but a second name of a file of the user's may be replaced: the
    // name is given to a new file, nothing is written through it.
    const FileFault fault = faultOf(st);
    if (fault == FileFault::None || fault == FileFault::ManyLinks) return true;
    const QFileInfo shown(target_);
    return fail(QFileDevice::PermissionsError,
                QStringLiteral("%1 was not replaced: %2. %3")
                    .arg(QDir::toNativeSeparators(target_), faultText(fault, st),
                         whatToDo(fault, st.st_uid, shown.fileName(), shown.path())));
}

bool ReplacingFile::open() {
    cancel();
    writeFailed_ = false;
    error_ = QFileDevice::NoError;
    errorString_.clear();
    const QFileInfo info(target_);
    if (held_ && heldDir_ < 0)
        return fail(QFileDevice::OpenError,
                    QStringLiteral("\"%1\" was not saved: its folder is not open.")
                        .arg(QDir::toNativeSeparators(target_)));
    dir_ = held_ ? ::fcntl(heldDir_, F_DUPFD_CLOEXEC, 0)
                 : ::open(QFile::encodeName(info.absolutePath()).constData(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC | (privateFolder_ ? O_NOFOLLOW : 0));
    if (dir_ < 0) return failErrno(QFileDevice::OpenError);
    // A folder held open can still be removed by someone who may write its parent (an empty
    // folder of another's can be renamed over it): nothing can be made in it then.
    struct stat heldFolder {};
    if (held_ && ::fstat(dir_, &heldFolder) == 0 && heldFolder.st_nlink == 0)
        return fail(QFileDevice::OpenError,
                    QStringLiteral("\"%1\" was not saved: its folder was removed or replaced "
                                   "while it was in use. Other users can change the folder "
                                   "above it: make that a folder only you can write to.")
                        .arg(QDir::toNativeSeparators(target_)));
    // Another user who may rename in the folder above could have put a folder of theirs (or a
    // link to one) in place of ours: what arrives goes only into a folder of this user's alone.
    struct stat folder {};
    if (privateFolder_ &&
        (::fstat(dir_, &folder) != 0 || folder.st_uid != ::geteuid() || (folder.st_mode & 077)))
        return fail(QFileDevice::PermissionsError,
                    QStringLiteral("The folder \"%1\" is not a private folder of yours, so "
                                   "nothing was saved in it.")
                        .arg(QDir::toNativeSeparators(info.absolutePath())));
    if (!held_) name_ = QFile::encodeName(info.fileName());
    if (!targetReplaceable()) return false;
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        tempName_ = temporaryName(name_);
        // A new name of our own: never a file or a link someone put there.
        fd_ = ::openat(dir_, tempName_.constData(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        if (fd_ < 0 && errno != EEXIST) {
            tempName_.clear();
            return failErrno(QFileDevice::OpenError);
        }
    }
    if (fd_ < 0) {
        tempName_.clear();
        return fail(QFileDevice::OpenError, QStringLiteral("No temporary name was free."));
    }
    buffer_ = std::make_unique<char[]>(kBuffer);
    buffered_ = 0;
    return true;
}

bool ReplacingFile::isTemporaryName(const char* name) {
    const size_t length = strlen(name);
    const size_t tail = strlen(kTemporaryMark) + kRandomChars;
    if (length < tail + 2 || name[0] != '.') return false;
    const char* mark = name + length - tail;
    if (strncmp(mark, kTemporaryMark, strlen(kTemporaryMark)) != 0) return false;
    for (const char* c = mark + strlen(kTemporaryMark); *c; ++c)
        if (!((*c >= 'a' && *c <= 'z') || (*c >= '2' && *c <= '7'))) return false;
    return true;
}

bool forEachEntry(int dir, const std::function<void(const char* name)>& take) {
    // A listing of its own: a duplicate would share the position of an earlier listing.
    const int listed = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* entries = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (!entries) {
        if (listed >= 0) ::close(listed);
        return false;
    }
    while (const dirent* e = ::readdir(entries))
        if (::strcmp(e->d_name, ".") != 0 && ::strcmp(e->d_name, "..") != 0) take(e->d_name);
    ::closedir(entries);
    return true;
}

void ReplacingFile::removeLeftovers(const QString& folder) {
    const UniqueFd dir(::open(QFile::encodeName(folder).constData(),
                              O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir) removeLeftovers(dir.get());
}

void ReplacingFile::removeLeftovers(int dirFd) {
    removeLeftoversIf(dirFd, [](const char*) { return true; });
}

void ReplacingFile::removeLeftoversOfTarget() const {
    if (dir_ < 0) return;
    const QByteArray prefix = '.' + name_ + kTemporaryMark;
    removeLeftoversIf(dir_, [&](const char* name) {
        return strncmp(name, prefix.constData(), static_cast<size_t>(prefix.size())) == 0 &&
               strlen(name) == static_cast<size_t>(prefix.size()) + kRandomChars &&
               tempName_ != name;
    });
}

void ReplacingFile::removeLeftoversIf(int dirFd, const std::function<bool(const char*)>& taken) {
    forEachEntry(dirFd, [dirFd, &taken](const char* name) {
        if (!isTemporaryName(name) || !taken(name)) return;
        const UniqueFd fd(::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!fd) return;
        struct stat opened {};
        struct stat named {};
        if (::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
            opened.st_uid != ::geteuid() || opened.st_nlink != 1 || !openNowhereElse(fd.get()))
            return;
        // Still the file under that name while the lease holds: nothing can open it meanwhile.
        if (::fstatat(dirFd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
            ::unlinkat(dirFd, name, 0);
        ::fcntl(fd.get(), F_SETLEASE, F_UNLCK);
    });
}

bool ReplacingFile::writeOut(const char* data, qint64 size) {
    while (size > 0) {
        const ssize_t n = ::write(fd_, data, static_cast<size_t>(size));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            writeFailed_ = true;
            return failErrno(QFileDevice::WriteError);
        }
        data += n;
        size -= n;
    }
    return true;
}

qint64 ReplacingFile::write(const char* data, qint64 size) {
    if (fd_ < 0) {
        fail(QFileDevice::WriteError, QStringLiteral("\"%1\" is not open for writing.")
                                          .arg(QDir::toNativeSeparators(target_)));
        return -1;
    }
    if (writeFailed_) return -1;
    if (buffered_ + size > kBuffer && !flush()) return -1;
    if (size >= kBuffer) return writeOut(data, size) ? size : -1;
    memcpy(buffer_.get() + buffered_, data, static_cast<size_t>(size));
    buffered_ += size;
    return size;
}

bool ReplacingFile::flush() {
    const bool ok = writeOut(buffer_.get(), buffered_);
    buffered_ = 0;
    return ok;
}

void ReplacingFile::cancel() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!tempName_.isEmpty()) ::unlinkat(dir_, tempName_.constData(), 0);
    tempName_.clear();
    if (dir_ >= 0) ::close(dir_);
    dir_ = -1;
    buffered_ = 0;
}

bool ReplacingFile::shareWithGroup(gid_t gid) {
    if (fd_ < 0) return false;
    if (::fchown(fd_, static_cast<uid_t>(-1), gid) != 0) return false;
    return ::fchmod(fd_, 0640) == 0;
}

bool ReplacingFile::commit() {
    if (fd_ < 0)
        return fail(QFileDevice::WriteError,
                    QStringLiteral("\"%1\" was not saved: nothing was written.")
                        .arg(QDir::toNativeSeparators(target_)));
    if (writeFailed_) {
        const QFileDevice::FileError error = error_;
        const QString why = errorString_;
        cancel();
        return fail(error, why);
    }
    // The bytes are on the disk before the name is given: a power cut cannot leave a short
    // file under the target's name.
    bool placed = flush() && (::fsync(fd_) == 0 || failErrno(QFileDevice::WriteError));
    ::close(fd_);
    fd_ = -1;
    // renameat() puts the new file in the name's place: a link that is there now is replaced,
    // not followed.
    placed = placed && targetReplaceable() &&
             (::renameat(dir_, tempName_.constData(), dir_, name_.constData()) == 0 ||
              failErrno(QFileDevice::RenameError));
    if (!placed) {
        cancel();
        return false;
    }
    tempName_.clear();
    // The new name is on the disk too; a file system that cannot sync a folder keeps it anyway.
    ::fsync(dir_);
    cancel();
    return true;
}

}  // namespace platform::files
