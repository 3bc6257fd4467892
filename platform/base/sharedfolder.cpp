/*
 * Keeps one folder open as a descriptor and does every lookup, open, listing, rename and remove
 * relative to it, never following a link at the name. A name is only handled when it matches a row
 * of the folder's table. The row's kind decides whose files are accepted and whether advice is
 * added, and its limit caps reads. A name that is not there as written is looked up once more
 * through a listing, by paths::sameName. A folder that failed to open keeps its descriptor at -1
 * and its errno. Every method then refuses or finds nothing, and known() reports the folder's
 * error.
 */
#include "platform/base/sharedfolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <functional>
#include <vector>

#include "platform/base/paths.h"

namespace platform::files {
namespace {

// The system's text for an errno, decoded in the local 8-bit encoding, for the messages.
QString errnoText(int error) { return QString::fromLocal8Bit(::strerror(error)); }

// An OpenedFile with fd -1 that carries only the fault, the message and an errno, for a name
// refused before anything was opened.
OpenedFile refusedName(FileFault fault, const QString& why, int error = 0) {
    OpenedFile f;
    f.fault = fault;
    f.why = why;
    f.error = error;
    return f;
}

// Lists the folder open as `fd` from its start until `visit` returns false.
void eachEntry(int fd, const std::function<bool(const QString&)>& visit) {
    // The descriptor is duplicated because closedir closes the one fdopendir takes, and fd_ must
    // stay open. The duplicate shares its read position with fd_, so rewinddir below makes each
    // listing start from the first entry.
    const int listing = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    DIR* d = listing >= 0 ? ::fdopendir(listing) : nullptr;
    // When the duplicate or fdopendir fails, nothing is visited, so callers see an empty folder.
    if (!d) {
        if (listing >= 0) ::close(listing);
        return;
    }
    ::rewinddir(d);
    // "." and ".." come through as well; row() refuses both, and everyName skips them.
    while (const dirent* e = ::readdir(d))
        if (!visit(nameFromBytes(e->d_name))) break;
    ::closedir(d);
}

}  // namespace

// On a failed open fd_ stays -1, and the errno and its text are kept for the messages known()
// gives later.
SharedFolder::SharedFolder(const QString& path, std::vector<FolderName> names)
    : path_(QDir(path).absolutePath()), names_(std::move(names)) {
    fd_ = ::open(bytesOfName(path_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
        openErrno_ = errno;
        openError_ = errnoText(openErrno_);
    }
}

// Takes over `fd`; `openError` is used only when `fd` is negative.
SharedFolder::SharedFolder(int fd, const QString& path, std::vector<FolderName> names,
                           int openError)
    : path_(path), fd_(fd), names_(std::move(names)) {
    if (fd_ < 0) {
        openErrno_ = openError;
        openError_ = errnoText(openError);
    }
}

// Opens "." so the folder is the one the process stands in now, while `path` is only what messages
// show. errno is read at once, before anything else can change it.
std::unique_ptr<SharedFolder> SharedFolder::current(const QString& path,
                                                    std::vector<FolderName> names) {
    const int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int error = errno;
    return std::unique_ptr<SharedFolder>(
        new SharedFolder(fd, QDir(path).absolutePath(), std::move(names), error));
}

// A second object for the same folder with another name table. It holds its own duplicated
// descriptor, which its destructor closes. When `same` has none, its errno is carried over; when
// the duplicate fails, that failure's errno is kept.
SharedFolder::SharedFolder(const SharedFolder& same, std::vector<FolderName> names)
    : path_(same.path_), names_(std::move(names)) {
    fd_ = same.fd_ >= 0 ? ::fcntl(same.fd_, F_DUPFD_CLOEXEC, 0) : -1;
    if (fd_ < 0) {
        openErrno_ = same.fd_ >= 0 ? errno : same.openErrno_;
        openError_ = errnoText(openErrno_);
    }
}

// An open folder that was removed has a link count of 0. The result is false when fd_ is -1 or
// fstat fails.
bool SharedFolder::removed() const {
    struct stat st {};
    return fd_ >= 0 && ::fstat(fd_, &st) == 0 && st.st_nlink == 0;
}

// Compares the device and inode of the open folder with what `path` names now, following links as
// stat does.
bool SharedFolder::isFolderAt(const QString& path) const {
    struct stat here {};
    struct stat there {};
    return fd_ >= 0 && ::fstat(fd_, &here) == 0 &&
           ::stat(bytesOfName(path).constData(), &there) == 0 &&
           here.st_dev == there.st_dev && here.st_ino == there.st_ino;
}

// The subfolder must be a Folder row of this table. Otherwise the result has no descriptor, with
// EBADF when this folder is not open and ENOENT when it is.
std::unique_ptr<SharedFolder> SharedFolder::folder(const QString& name,
                                                   std::vector<FolderName> names) const {
    const FolderName* r = row(name);
    const QString real = spelled(name);
    const QString shownPath = QDir(path_).filePath(real);
    if (!r || r->kind != NameKind::Folder || fd_ < 0)
        return std::unique_ptr<SharedFolder>(
            new SharedFolder(-1, shownPath, std::move(names), fd_ < 0 ? EBADF : ENOENT));
    // O_NOFOLLOW refuses a link standing in place of the folder, and O_NONBLOCK keeps a FIFO there
    // from blocking the open.
    const int fd = ::openat(fd_, bytesOfName(real).constData(),
                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // A link makes openat fail with ELOOP, and this reports it as ENOTDIR. The errno is used only
    // when fd is -1.
    const int error = errno == ELOOP ? ENOTDIR : errno;
    return std::unique_ptr<SharedFolder>(new SharedFolder(fd, shownPath, std::move(names), error));
}

// True only when the name, not followed, is still a folder with the very device and inode `sub`
// has open. Either descriptor missing, or any failed stat, gives false.
bool SharedFolder::stillHolds(const QString& name, const SharedFolder& sub) const {
    struct stat held {};
    struct stat standing {};
    return fd_ >= 0 && sub.fd_ >= 0 && ::fstat(sub.fd_, &held) == 0 &&
           ::fstatat(fd_, bytesOfName(spelled(name)).constData(), &standing,
                     AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISDIR(standing.st_mode) && held.st_dev == standing.st_dev &&
           held.st_ino == standing.st_ino;
}

std::vector<FolderEntry> SharedFolder::entries(const QString& pattern) const {
    std::vector<FolderEntry> found;
    list([&](const QString& entry, const struct stat& st) {
        if (!paths::matchesName(pattern, entry)) return;
        // The flag is the test faultOf applies without anyOwner: a regular file of this user with
        // one link.
        found.push_back({entry, st.st_uid,
                         S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1});
    });
    return found;
}

SharedFolder::~SharedFolder() {
    if (fd_ >= 0) ::close(fd_);
}

// A name with a slash, an empty name, "." or ".." matches no row, so no name reaches outside the
// folder. Otherwise the first matching pattern wins, so the order of names_ decides a name's kind.
const FolderName* SharedFolder::row(const QString& name) const {
    if (name.contains(u'/') || name.isEmpty() || name == u'.' || name == QLatin1String(".."))
        return nullptr;
    for (const FolderName& n : names_)
        if (paths::matchesName(n.pattern, name)) return &n;
    return nullptr;
}

bool SharedFolder::known(const QString& name, QString* why) const {
    if (!row(name)) {
        // Every name kept in the folder is a row of its table, so its checks cannot be missed.
        Q_ASSERT_X(false, "SharedFolder", "not a name of the folder's table");
        // Q_ASSERT_X stops only a debug build; elsewhere the caller gets this message.
        if (why)
            *why = QStringLiteral(
                       "%1 was not opened: it is not a name this program keeps in "
                       "the folder.")
                       .arg(shown(name));
        return false;
    }
    if (fd_ < 0) {
        if (why)
            *why = QStringLiteral("%1 was not opened: the folder %2 cannot be opened (%3).")
                       .arg(shown(name), QDir::toNativeSeparators(path_), openError_);
        return false;
    }
    return true;
}

// Returns the name as written when the folder is not open, when the name exists, or when fstatat
// fails for any reason but ENOENT. Only a missing name costs a listing.
QString SharedFolder::spelled(const QString& name) const {
    if (fd_ < 0) return name;
    struct stat st {};
    if (::fstatat(fd_, bytesOfName(name).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 ||
        errno != ENOENT)
        return name;
    // One look through the folder, only when the name is not there as written. Of several
    // spellings the user's own file is taken: another user's in other case does not hide it.
    QString found = name;
    bool foundOwn = false;
    eachEntry(fd_, [&](const QString& entry) {
        if (!paths::sameName(entry, name)) return true;
        struct stat at {};
        const bool own =
            ::fstatat(fd_, bytesOfName(entry).constData(), &at, AT_SYMLINK_NOFOLLOW) == 0 &&
            faultOf(at) == FileFault::None;
        // Example: the listing gives another user's "Log.txt" and then the user's own "LOG.TXT".
        // The first sets found and leaves foundOwn false. The second is own, so it replaces the
        // first and the loop stops. With no own match, the first match stays.
        if (found == name || (own && !foundOwn)) {
            found = entry;
            foundOwn = own;
        }
        return !foundOwn;
    });
    return found;
}

// The full path as messages show it, with native separators and non-UTF-8 bytes escaped.
QString SharedFolder::shown(const QString& name) const {
    return shownName(QDir::toNativeSeparators(QDir(path_).filePath(name)));
}

// Any entry counts, a link or a FIFO included, since the name is not followed.
bool SharedFolder::exists(const QString& name) const {
    if (fd_ < 0 || !row(name)) return false;
    struct stat st {};
    return ::fstatat(fd_, bytesOfName(spelled(name)).constData(), &st, AT_SYMLINK_NOFOLLOW) ==
           0;
}

// Returns the names that exist: first those present as written, then those one listing matches by
// sameName. Every returned name is the caller's spelling. A name whose fstatat fails other than
// with ENOENT is neither returned nor looked for.
QStringList SharedFolder::present(const QStringList& names) const {
    QStringList found;
    QStringList missing;
    if (fd_ < 0) return found;
    for (const QString& name : names) {
        if (!row(name)) continue;
        struct stat st {};
        if (::fstatat(fd_, bytesOfName(name).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            found += name;
        else if (errno == ENOENT)
            missing += name;
    }
    if (missing.isEmpty()) return found;
    eachEntry(fd_, [&](const QString& entry) {
        for (qsizetype i = 0; i < missing.size(); ++i)
            if (paths::sameName(entry, missing[i])) found += missing.takeAt(i--);
        return !missing.isEmpty();
    });
    return found;
}

bool SharedFolder::isFolder(const QString& name) const {
    if (fd_ < 0 || !row(name)) return false;
    struct stat st {};
    // A link to a folder is not a folder here, since the name is not followed.
    return ::fstatat(fd_, bytesOfName(spelled(name)).constData(), &st, AT_SYMLINK_NOFOLLOW) ==
               0 &&
           S_ISDIR(st.st_mode);
}

QString SharedFolder::refusal(const QString& name, const OpenedFile& opened) const {
    const FolderName* r = row(name);
    switch (opened.fault) {
        case FileFault::Link:
        case FileFault::NotRegular:
        case FileFault::OtherOwner:
        case FileFault::ManyLinks:
            // Only an Own row gets advice on whom to ask and what to move. Under other kinds,
            // other users' files are expected there, so the message stands alone.
            if (r && r->kind == NameKind::Own)
                return opened.why + u' ' +
                       whatToDo(opened.fault, opened.owner, spelled(name), path_);
            return opened.why;
        case FileFault::TooLarge:
            return opened.why + QStringLiteral(" Make it smaller or move it out of %1.")
                                    .arg(QDir::toNativeSeparators(path_));
        default:
            return opened.why;
    }
}

OpenedFile SharedFolder::open(const QString& name, int flags) const {
    QString why;
    // A name outside the table or an unopened folder gives Failed. Only the latter carries the
    // folder's errno.
    if (!known(name, &why)) return refusedName(FileFault::Failed, why, fd_ < 0 ? openErrno_ : 0);
    const FolderName* r = row(name);
    const QString real = spelled(name);
    // Drop rows accept a file of any owner. The row's readLimit caps only a read-only open; a
    // write has no size cap.
    OpenedFile f =
        openAt(fd_, bytesOfName(real), shown(real), flags, r->kind == NameKind::Drop,
               (flags & O_ACCMODE) == O_RDONLY ? r->readLimit : 0);
    if (!f) f.why = refusal(name, f);
    return f;
}

FileBytes SharedFolder::readTail(const QString& name, qint64 maxBytes) const {
    FileBytes out;
    const OpenedFile f = openToRead(name, out);
    if (!f) return out;
    struct stat st {};
    const qint64 size = ::fstat(f.fd, &st) == 0 ? st.st_size : 0;
    // The tail is taken from the size at this fstat. Example: a size of 10000 and maxBytes of 4096
    // give from = 5904 and 4096 bytes. With a size of 1000, everything is read from 0.
    const qint64 from = std::max<qint64>(0, size - maxBytes);
    // What a log gains meanwhile is left for the next reading.
    out.bytes.resize(std::min(size, maxBytes));
    qint64 got = 0;
    while (got < out.bytes.size()) {
        // pread uses explicit offsets, so the descriptor's position does not matter. A 0 read
        // means the file shrank, and what was got so far is kept.
        const ssize_t n = ::pread(f.fd, out.bytes.data() + got, out.bytes.size() - got, from + got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            out.fault = FileFault::Failed;
            out.why =
                QStringLiteral("%1 was not read: %2.").arg(shown(spelled(name)), errnoText(errno));
            break;
        }
        if (n == 0) break;
        got += n;
    }
    // After a failed read no bytes are returned, not even a partial tail.
    out.bytes.truncate(out.fault == FileFault::None ? got : 0);
    ::close(f.fd);
    return out;
}

bool SharedFolder::openToAppend(const QString& name, QFile& f, QString* why) const {
    // Per openAt, a missing file is created with O_EXCL and mode 0600, and an existing one must
    // pass the row's checks.
    const OpenedFile opened = open(name, O_WRONLY | O_APPEND | O_CREAT);
    if (!opened) {
        if (why) *why = opened.why;
        return false;
    }
    // With AutoCloseHandle the QFile owns the descriptor from here on; if QFile refuses it, the
    // descriptor is closed here instead.
    if (!f.open(opened.fd, QIODevice::WriteOnly | QIODevice::Append,
                QFileDevice::AutoCloseHandle)) {
        ::close(opened.fd);
        if (why) *why = QStringLiteral("%1 was not opened: %2.").arg(shown(name), f.errorString());
        return false;
    }
    return true;
}

// Copies a refusal into `out` so read and readTail can return it unchanged. On success the caller
// must close f.fd.
OpenedFile SharedFolder::openToRead(const QString& name, FileBytes& out) const {
    OpenedFile f = open(name, O_RDONLY);
    if (!f) {
        out.fault = f.fault;
        out.why = f.why;
    }
    return f;
}

FileBytes SharedFolder::read(const QString& name) const {
    FileBytes out;
    const OpenedFile f = openToRead(name, out);
    if (!f) return out;
    const FolderName* r = row(name);
    // A file that grows after the check is still read only to its cap.
    const qint64 cap = r->readLimit > 0 ? r->readLimit : qint64(64) * 1024 * 1024;
    if (!readAtMost(f.fd, cap, &out.bytes)) {
        const int error = errno;
        // An EFBIG from readAtMost is taken as the file holding more than the cap; any other errno
        // is a failed read.
        out.fault = error == EFBIG ? FileFault::TooLarge : FileFault::Failed;
        out.why = error == EFBIG ? QStringLiteral(
                                       "%1 was not read: it holds more than the %2 bytes read "
                                       "from it.")
                                       .arg(shown(spelled(name)))
                                       .arg(cap)
                                 : QStringLiteral("%1 was not read: %2.")
                                       .arg(shown(spelled(name)), errnoText(error));
        // Partial bytes are dropped on either failure.
        out.bytes.clear();
    }
    ::close(f.fd);
    return out;
}

std::unique_ptr<ReplacingFile> SharedFolder::replace(const QString& name) const {
    QString why;
    const bool ok = known(name, &why);
    // `why` is dropped here. The ReplacingFile gets the folder's descriptor only for a known name
    // in an open folder.
    const QString real = ok ? spelled(name) : name;
    // A name not in the table gets no folder, so its open() fails.
    return std::make_unique<ReplacingFile>(ok ? fd_ : -1, real, shown(real));
}

bool SharedFolder::write(const QString& name, const QByteArray& bytes, QString* why) const {
    return writeAs(name, bytes, why, std::nullopt);
}

bool SharedFolder::writeForFolderGroup(const QString& name, const QByteArray& bytes,
                                       QString* why) const {
    return writeAs(name, bytes, why, sharingGroup());
}

// Gives the folder's group only when that group may read and enter the folder and this process
// belongs to it. Membership counts as the effective group or a supplementary one.
std::optional<gid_t> SharedFolder::sharingGroup() const {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return std::nullopt;
    if ((st.st_mode & (S_IRGRP | S_IXGRP)) != (S_IRGRP | S_IXGRP)) return std::nullopt;
    if (st.st_gid == ::getegid()) return st.st_gid;
    // getgroups(0) asks only for the count. A failure (-1) leaves the list empty, so no group is
    // given.
    const int n = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(std::size_t(std::max(n, 0)));
    const int got = n > 0 ? ::getgroups(n, groups.data()) : 0;
    for (int i = 0; i < got; ++i)
        if (groups[std::size_t(i)] == st.st_gid) return st.st_gid;
    return std::nullopt;
}

bool SharedFolder::writeAs(const QString& name, const QByteArray& bytes, QString* why,
                           std::optional<gid_t> group) const {
    if (!known(name, why)) return false;
    const std::unique_ptr<ReplacingFile> f = replace(name);
    // The bytes take the name only at commit(). A failed open, a short write or a failed commit is
    // reported through errorString().
    const bool opened = f->open();
    // A group that cannot be given leaves the file private.
    if (opened && group) f->shareWithGroup(*group);
    if (opened && f->write(bytes.constData(), bytes.size()) == bytes.size() && f->commit())
        return true;
    // A refusal of what stands under the name already says what it is and what to do.
    if (why) *why = f->errorString();
    return false;
}

// A network share may know no rename that refuses to replace (FUSE mounts answer EINVAL): the
// target made first with an exclusive create, refused where it stands, is ours to rename over;
// where no file can be made there, a second name made with link() is refused as well when the
// target stands (a mount that keeps a name for a file still open shows it with two names then).
// Either way two PCs that claim one file at once cannot both have it. 0 or -1 with errno.
int SharedFolder::renameWithoutReplacing(const QByteArray& source, const QByteArray& target) const {
    struct stat st {};
    // The source is checked first so that a missing source leaves no placeholder behind.
    if (::fstatat(fd_, source.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) return -1;
    const int placeholder = ::openat(fd_, target.constData(),
                                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (placeholder >= 0) {
        ::close(placeholder);
        // The rename replaces the empty placeholder. If it fails, the placeholder is removed and
        // the rename's errno restored.
        if (::renameat(fd_, source.constData(), fd_, target.constData()) == 0) return 0;
        const int error = errno;
        ::unlinkat(fd_, target.constData(), 0);
        errno = error;
        return -1;
    }
    // EEXIST means the target stands, which is the refusal the caller wants.
    if (errno == EEXIST) return -1;
    // linkat fails with EEXIST when the target stands. If the source then cannot be unlinked, the
    // new name is taken away again and the unlink's errno restored.
    if (::linkat(fd_, source.constData(), fd_, target.constData(), 0) != 0) return -1;
    if (::unlinkat(fd_, source.constData(), 0) == 0) return 0;
    const int error = errno;
    ::unlinkat(fd_, target.constData(), 0);
    errno = error;
    return -1;
}

bool SharedFolder::rename(const QString& from, const QString& to, QString* why,
                          bool replace) const {
    // With replace, the target is taken as it is spelled in the folder, so an existing file in
    // other case is replaced. Without replace, the name is used as written.
    if (!known(from, why) || !known(to, why)) return false;
    const QByteArray source = bytesOfName(spelled(from));
    const QByteArray target = bytesOfName(replace ? spelled(to) : to);
    if (replace) {
        // Only a file of the user's own is replaced; a link there is replaced, not followed.
        struct stat st {};
        // A second name of a file of the user's is replaced as a name, never written through.
        if (const FileFault fault =
                ::fstatat(fd_, target.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? faultOf(st)
                                                                                  : FileFault::None;
            fault != FileFault::None && fault != FileFault::ManyLinks) {
            if (why)
                *why = QStringLiteral("%1 was not replaced: %2. %3")
                           .arg(shown(nameFromBytes(target)), faultText(fault, st),
                                whatToDo(fault, st.st_uid, nameFromBytes(target), path_));
            return false;
        }
    }
    // RENAME_NOREPLACE makes renameat2 fail with EEXIST when the target exists. EINVAL, ENOSYS or
    // EOPNOTSUPP instead lead to renameWithoutReplacing.
    int r = replace
                ? ::renameat(fd_, source.constData(), fd_, target.constData())
                : ::renameat2(fd_, source.constData(), fd_, target.constData(), RENAME_NOREPLACE);
    if (r != 0 && !replace && (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP))
        r = renameWithoutReplacing(source, target);
    if (r == 0) return true;
    if (why)
        *why =
            QStringLiteral("%1 was not renamed %2: %3.")
                .arg(shown(nameFromBytes(source)), nameFromBytes(target), errnoText(errno));
    return false;
}

bool SharedFolder::remove(const QString& name, QString* why, int openFd) const {
    if (!known(name, why)) return false;
    const QByteArray real = bytesOfName(spelled(name));
    // When the caller has the file open, the name must still be that file, so a file put under the
    // name after the caller opened it is kept.
    if (openFd >= 0 && !platform::files::isFileAt(openFd, fd_, real)) {
        if (why) *why = QStringLiteral("%1 was replaced meanwhile.").arg(shown(name));
        return false;
    }
    struct stat st {};
    if (::fstatat(fd_, real.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        // Another user's file under one of the user's names is theirs to remove; a folder is
        // never removed.
        const FileFault fault = faultOf(st, row(name)->kind != NameKind::Own);
        if (S_ISDIR(st.st_mode) || fault == FileFault::OtherOwner) {
            if (why)
                *why = QStringLiteral("%1 was not removed: %2.")
                           .arg(shown(name), faultText(fault, st));
            return false;
        }
    }
    // A name that is already gone counts as removed.
    if (::unlinkat(fd_, real.constData(), 0) == 0 || errno == ENOENT) return true;
    if (why) *why = QStringLiteral("%1 was not removed: %2.").arg(shown(name), errnoText(errno));
    return false;
}

bool SharedFolder::isFileAt(int fd, const QString& name) const {
    return fd_ >= 0 && platform::files::isFileAt(fd, fd_, bytesOfName(spelled(name)));
}

void SharedFolder::list(
    const std::function<void(const QString& name, const struct stat& st)>& visit) const {
    // Only names of the table are visited, each with its status not followed. An entry whose
    // fstatat fails is skipped.
    if (fd_ < 0) return;
    eachEntry(fd_, [&](const QString& entry) {
        if (!row(entry)) return true;
        struct stat st {};
        if (::fstatat(fd_, bytesOfName(entry).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            visit(entry, st);
        return true;
    });
}

// Every entry of the folder except "." and "..", whether the table names it or not.
QStringList SharedFolder::everyName() const {
    QStringList names;
    if (fd_ >= 0)
        eachEntry(fd_, [&](const QString& entry) {
            if (entry != QLatin1String(".") && entry != QLatin1String("..")) names << entry;
            return true;
        });
    return names;
}

bool SharedFolder::statFolder(struct stat* st) const { return fd_ >= 0 && ::fstat(fd_, st) == 0; }

qint64 SharedFolder::freeSpace() const {
    struct statvfs vfs {};
    if (fd_ < 0 || ::fstatvfs(fd_, &vfs) != 0) return -1;
    // Blocks free to an unprivileged user times the fragment size; -1 when the folder is not open
    // or fstatvfs fails.
    return static_cast<qint64>(vfs.f_bavail) * static_cast<qint64>(vfs.f_frsize);
}

int SharedFolder::reopenFolder() const {
    // Opening "." in the held folder gives a new descriptor of the same folder even if its path
    // changed; the caller owns it.
    return fd_ < 0 ? -1 : ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

bool SharedFolder::syncEntries() const {
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    // fsync on the folder's descriptor writes out the entries, so a rename or create made in it
    // lasts.
    return ::fsync(fd_) == 0;
}

}  // namespace platform::files
