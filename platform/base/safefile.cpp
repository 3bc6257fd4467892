/*
 * Opens files by name in folders that other users may write to, and explains each refusal.
 * openAt() never follows a link and creates a missing file only exclusively. Through faultOf() it
 * turns down anything but a regular, singly named file of the user's, or of anyone when anyOwner
 * is set. The OpenedFile it returns carries the descriptor, or a fault, a message and the owner.
 * otherWriterOf() and otherWriterAt() decide from mode bits, group members and the access ACL
 * whether anyone besides the user or root may write. nameFromBytes() and bytesOfName() carry
 * non-UTF-8 names through QString without loss.
 */
#include "platform/base/safefile.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QtEndian>
#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

namespace platform::files {
namespace {

OpenedFile refused(FileFault fault, const QString& path, const QString& what) {
    OpenedFile f;
    f.fault = fault;
    f.why = QStringLiteral("%1 was not opened: %2.").arg(QDir::toNativeSeparators(path), what);
    return f;
}

// ENOENT becomes Missing, so an absent file can be told from other errors; errno is set back to
// the open's error after the message is built.
OpenedFile failed(const QString& path, int error) {
    OpenedFile f = refused(error == ENOENT ? FileFault::Missing : FileFault::Failed, path,
                           QString::fromLocal8Bit(::strerror(error)));
    f.error = error;
    errno = error;
    return f;
}

}  // namespace

OpenedFile openInSharedFolder(const QString& path, int flags, bool anyOwner) {
    return openAt(AT_FDCWD, bytesOfName(path), path, flags, anyOwner);
}

// The checks run in this order, and the first that applies wins: another user's file with two
// names is OtherOwner, and a folder is NotRegular whoever owns it.
FileFault faultOf(const struct stat& st, bool anyOwner) {
    if (S_ISLNK(st.st_mode)) return FileFault::Link;
    if (!S_ISREG(st.st_mode)) return FileFault::NotRegular;
    if (!anyOwner && st.st_uid != ::geteuid()) return FileFault::OtherOwner;
    if (st.st_nlink != 1) return FileFault::ManyLinks;
    return FileFault::None;
}

QString faultText(FileFault fault, const struct stat& st) {
    switch (fault) {
        case FileFault::Link:
            return QStringLiteral("it is a link (made by %1)").arg(ownerText(st.st_uid));
        case FileFault::NotRegular:
            return S_ISDIR(st.st_mode)
                       ? QStringLiteral("it is a folder")
                       : QStringLiteral(
                             "it is not a file but a special file (a FIFO, socket or "
                             "device) of %1")
                             .arg(ownerText(st.st_uid));
        case FileFault::OtherOwner:
            return QStringLiteral("it belongs to another user, %1").arg(ownerText(st.st_uid));
        case FileFault::ManyLinks:
            return QStringLiteral(
                       "it has %1 names (hard links), so it may be another file of yours")
                .arg(st.st_nlink);
        default:
            return QString();
    }
}

// ManyLinks is answered before ownership. A foreign owner's faulty entry sends the user to that
// owner. Otherwise, fault None with a foreign owner included, the folder's writers decide the
// advice.
QString whatToDo(FileFault fault, uid_t owner, const QString& name, const QString& folder) {
    const QString where = QDir::toNativeSeparators(folder);
    // Its other name is elsewhere (a snapshot made with hard links, say): that name is what goes.
    if (fault == FileFault::ManyLinks)
        return QStringLiteral(
                   "\"%1\" in %2 is a file of %3 with another name elsewhere, which another "
                   "program may change behind this one's back. Remove the other name (a copy "
                   "or snapshot made with hard links), or ask whoever looks after this computer "
                   "to.")
            .arg(name, where, ownerText(owner));
    if (owner != ::geteuid() && fault != FileFault::None)
        return QStringLiteral(
                   "Ask %1, or whoever looks after this computer, to move \"%2\" out of %3.")
            .arg(ownerText(owner), name, where);
    // Her own name in a folder no one else may write: nobody else put it there.
    struct stat dir {};
    unsigned writer = 0;
    // A folder that cannot be stat'ed gets the message about other users.
    if (::stat(QFile::encodeName(folder).constData(), &dir) == 0 &&
        otherWriterAt(QFile::encodeName(folder), dir, &writer) == OtherWriter::None) {
        if (fault == FileFault::NotRegular)
            return QStringLiteral(
                       "\"%1\" in %2 is not a regular file (a folder, FIFO, socket or device), "
                       "so it is not used: move \"%1\" out of %2.")
                .arg(name, where);
        if (fault == FileFault::Link)
            return QStringLiteral(
                       "\"%1\" in %2 is a link, which is not followed: move \"%1\" out of %2, "
                       "or put the file itself there.")
                .arg(name, where);
        // The markers are numbered, so name fills %1 and where fills %2, although %2 comes first
        // in the text.
        return QStringLiteral("Only you can put files in %2: move \"%1\" out of it.")
            .arg(name, where);
    }
    return QStringLiteral(
               "Other users can put files in %1: move \"%2\" out of it, or ask whoever looks "
               "after this computer to.")
        .arg(where, name);
}

QString ownerText(uid_t uid) {
    // getpwuid_r: the lookup may run on a worker thread.
    struct passwd pw {};
    struct passwd* found = nullptr;
    char buffer[1024];
    // A record too large for the 1024-byte buffer makes getpwuid_r fail, and the bare id is shown.
    if (::getpwuid_r(uid, &pw, buffer, sizeof buffer, &found) == 0 && found && found->pw_name)
        return QStringLiteral("%1 (user id %2)")
            .arg(QString::fromLocal8Bit(found->pw_name))
            .arg(uid);
    return QStringLiteral("user id %1").arg(uid);
}

namespace {

// Whether anyone but this user is in the group `gid`: listed as a member, or with it as their
// own group. A group of the user's alone (the private group many systems give each user, with
// an umask that lets the group write) lets no one else in.
bool othersInGroup(gid_t gid) {
    std::vector<char> buffer(16384);
    struct passwd me {};
    struct passwd* self = nullptr;
    // Any failed lookup counts as other members being present.
    if (::getpwuid_r(::geteuid(), &me, buffer.data(), buffer.size(), &self) != 0 || !self)
        return true;
    const QByteArray myName(self->pw_name);
    struct group gr {};
    struct group* found = nullptr;
    std::vector<char> groupBuffer(65536);
    if (::getgrgid_r(gid, &gr, groupBuffer.data(), groupBuffer.size(), &found) != 0 || !found)
        return true;
    for (char** m = found->gr_mem; m && *m; ++m)
        if (myName != *m) return true;
    // The user database is walked with one shared cursor.
    static std::mutex walk;
    const std::lock_guard<std::mutex> hold(walk);
    bool other = false;
    ::setpwent();
    struct passwd pw {};
    struct passwd* next = nullptr;
    // A user whose primary group is gid belongs to it without being listed, so every account is
    // checked until the first other one.
    while (!other && ::getpwent_r(&pw, buffer.data(), buffer.size(), &next) == 0 && next)
        other = next->pw_gid == gid && next->pw_uid != ::geteuid();
    ::endpwent();
    return other;
}

}  // namespace

namespace {

// Reads the access ACL as the kernel keeps it: a version word, then entries of a tag, a
// permission set and an id, each little-endian.
AclWriters aclWritersFrom(const std::function<ssize_t(char*, size_t)>& get) {
    AclWriters writers;
    std::vector<char> bytes(256);
    // On ERANGE the size is asked for with a null buffer, and the read is repeated once at that
    // size.
    ssize_t n = get(bytes.data(), bytes.size());
    if (n < 0 && errno == ERANGE) {
        n = get(nullptr, 0);
        if (n > 0) {
            bytes.resize(static_cast<size_t>(n));
            n = get(bytes.data(), bytes.size());
        }
    }
    constexpr size_t kHead = 4, kEntry = 8;
    // No ACL (n < 0), a version word other than 2 or a partial entry gives an empty result with
    // any false.
    if (n < static_cast<ssize_t>(kHead) || (static_cast<size_t>(n) - kHead) % kEntry != 0 ||
        qFromLittleEndian<quint32>(bytes.data()) != 2)
        return writers;
    constexpr quint16 kUser = 0x02, kGroupObj = 0x04, kGroup = 0x08, kMask = 0x10, kWrite = 0x02;
    quint16 mask = 0x07;
    bool fileGroup = false;
    std::vector<std::pair<quint16, quint32>> named;
    for (size_t at = kHead; at < static_cast<size_t>(n); at += kEntry) {
        const quint16 tag = qFromLittleEndian<quint16>(bytes.data() + at);
        const quint16 perm = qFromLittleEndian<quint16>(bytes.data() + at + 2);
        const quint32 id = qFromLittleEndian<quint32>(bytes.data() + at + 4);
        if (tag == kMask)
            mask = perm;
        else if (tag == kGroupObj)
            fileGroup = perm & kWrite;
        else if ((tag == kUser || tag == kGroup) && (perm & kWrite))
            named.emplace_back(tag, id);
    }
    // any is set for every parsed ACL, even one whose mask removes write; callers then go by the
    // ACL and not by the mode's group bits, and a mask without write reports no group or named
    // writers.
    writers.any = true;
    if (!(mask & kWrite)) return writers;
    writers.fileGroup = fileGroup;
    for (const auto& [tag, id] : named) {
        if (tag == kUser)
            writers.users.push_back(id);
        else
            writers.groups.push_back(id);
    }
    return writers;
}

constexpr const char* kAccessAcl = "system.posix_acl_access";

}  // namespace

AclWriters aclWritersOf(int fd) {
    return aclWritersFrom(
        [fd](char* to, size_t size) { return ::fgetxattr(fd, kAccessAcl, to, size); });
}

AclWriters aclWritersAt(const QByteArray& path) {
    return aclWritersFrom([&path](char* to, size_t size) {
        // lgetxattr reads a link itself, not its target.
        return ::lgetxattr(path.constData(), kAccessAcl, to, size);
    });
}

// An owner that is root is not another writer. Group write counts only when the group has someone
// besides the user. No ACL is read here.
OtherWriter otherWriterOf(const struct stat& st) {
    if (st.st_uid != ::geteuid() && st.st_uid != 0) return OtherWriter::Owner;
    if (st.st_mode & S_IWOTH) return OtherWriter::Everyone;
    if ((st.st_mode & S_IWGRP) && othersInGroup(st.st_gid)) return OtherWriter::Group;
    return OtherWriter::None;
}

namespace {

// *id names the writer reported: the file's group by default, or the ACL user or group that was
// found. The first hit wins, checked in this order: owner, world bit, named users (root and the
// user skipped), file group, named groups.
OtherWriter otherWriterWith(const struct stat& st, const std::function<AclWriters()>& aclOf,
                            unsigned* id) {
    *id = st.st_gid;
    if (st.st_uid != ::geteuid() && st.st_uid != 0) return OtherWriter::Owner;
    if (st.st_mode & S_IWOTH) return OtherWriter::Everyone;
    // Under an ACL the mode's group bits are its mask: what the file's group may do is its entry.
    const AclWriters acl = aclOf();
    for (const uid_t user : acl.users)
        if (user != ::geteuid() && user != 0) {
            *id = user;
            return OtherWriter::User;
        }
    // Example: mode 0664 with ACL group entry r-- and mask rw-. The mode's group bits are the
    // mask, but acl.fileGroup is false, so the file's group is not reported.
    if ((acl.any ? acl.fileGroup : (st.st_mode & S_IWGRP) != 0) && othersInGroup(st.st_gid))
        return OtherWriter::Group;
    for (const gid_t group : acl.groups)
        if (othersInGroup(group)) {
            *id = group;
            return OtherWriter::Group;
        }
    return OtherWriter::None;
}

}  // namespace

OtherWriter otherWriterOf(const struct stat& st, int fd, unsigned* id) {
    return otherWriterWith(
        st, [fd] { return aclWritersOf(fd); }, id);
}

OtherWriter otherWriterAt(const QByteArray& path, const struct stat& st, unsigned* id) {
    return otherWriterWith(
        st,
        [&path] {
            return aclWritersFrom([&path](char* to, size_t size) {
                // getxattr follows a link at path to its target.
                return ::getxattr(path.constData(), kAccessAcl, to, size);
            });
        },
        id);
}

QString otherWriterText(OtherWriter writer, const struct stat& st, const QString& shown) {
    return otherWriterText(writer, st, shown, st.st_gid);
}

QString otherWriterText(OtherWriter writer, const struct stat& st, const QString& shown,
                        unsigned id) {
    switch (writer) {
        case OtherWriter::None:
            return {};
        case OtherWriter::Owner:
            return QStringLiteral("%1 belongs to %2, not to you").arg(shown, ownerText(st.st_uid));
        case OtherWriter::Everyone:
            return QStringLiteral("anyone may change %1").arg(shown);
        case OtherWriter::User:
            return QStringLiteral("the user %1 may change %2").arg(ownerText(id), shown);
        case OtherWriter::Group: {
            struct group gr {};
            struct group* found = nullptr;
            std::vector<char> buffer(65536);
            const QString name =
                ::getgrgid_r(id, &gr, buffer.data(), buffer.size(), &found) == 0 && found
                    ? QString::fromLocal8Bit(found->gr_name)
                    : QStringLiteral("with id %1").arg(id);
            return QStringLiteral("the group %1, which has other members, may change %2")
                .arg(name, shown);
        }
    }
    return {};
}

// The limit is checked on each chunk read, so a file that grows while it is read is caught too.
// Example: with maxSize 100000 and a 131072-byte file, the second 65536-byte chunk would make
// 131072, so the bytes are dropped and errno is EFBIG.
bool readAtMost(int fd, qint64 maxSize, QByteArray* bytes) {
    bytes->clear();
    char chunk[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        if (bytes->size() + n > maxSize) {
            bytes->clear();
            errno = EFBIG;
            return false;
        }
        bytes->append(chunk, n);
    }
}

bool readWhole(const QFileDevice& f, qint64 maxSize, QByteArray* bytes, QString* why) {
    const int fd = f.handle();
    if (fd < 0) errno = EBADF;
    if (fd >= 0 && readAtMost(fd, maxSize, bytes)) return true;
    const int error = errno;
    bytes->clear();
    if (why)
        *why = error == EFBIG ? QStringLiteral("it holds more than %1 bytes").arg(maxSize)
                              : QString::fromLocal8Bit(::strerror(error));
    return false;
}

OpenedFile openAt(int dirFd, const QByteArray& name, const QString& path, int flags, bool anyOwner,
                  qint64 maxSize) {
    // Creation and truncation are held back: O_CREAT and O_EXCL go only into the exclusive create
    // below, and O_TRUNC waits until the file has passed its checks. O_NONBLOCK keeps an open of a
    // FIFO from blocking and is cleared once the file is known to be regular.
    const int base = (flags & ~(O_CREAT | O_EXCL | O_TRUNC)) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int fd = -1;
    // A file that is there is taken as it is; a missing one is made new, never through a name
    // someone put there in between.
    for (int attempt = 0; fd < 0 && attempt < 3; ++attempt) {
        // Without O_EXCL, a plain open that fails with ENOENT is followed by an exclusive create.
        // If that fails with EEXIST, the next attempt opens whatever appeared, and after three
        // attempts the last error stands.
        if (!(flags & O_EXCL)) fd = ::openat(dirFd, name.constData(), base);
        if (fd >= 0 || !(flags & O_CREAT) || ((flags & O_EXCL) == 0 && errno != ENOENT)) break;
        fd = ::openat(dirFd, name.constData(), base | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);
        if (fd < 0 && (errno != EEXIST || (flags & O_EXCL))) break;
    }
    if (fd < 0) {
        const int error = errno;
        // A link, a folder opened for writing (EISDIR) or a FIFO nobody reads (ENXIO).
        struct stat there {};
        if ((error == ELOOP || error == EISDIR || error == ENXIO) &&
            ::fstatat(dirFd, name.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0) {
            // An entry that passes after all is reported with the plain open error.
            if (const FileFault fault = faultOf(there, anyOwner); fault != FileFault::None) {
                OpenedFile f = refused(fault, path, faultText(fault, there));
                f.owner = there.st_uid;
                return f;
            }
        }
        return failed(path, error);
    }
    struct stat st {};
    const auto refuse = [&](FileFault fault, const QString& what) {
        ::close(fd);
        OpenedFile f = refused(fault, path, what);
        f.owner = st.st_uid;
        return f;
    };
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        return failed(path, error);
    }
    // The checks run on the opened descriptor, so what is used is what was checked.
    if (const FileFault fault = faultOf(st, anyOwner); fault != FileFault::None)
        return refuse(fault, faultText(fault, st));
    // A maxSize of 0 or less sets no limit.
    if (maxSize > 0 && st.st_size > maxSize)
        return refuse(FileFault::TooLarge,
                      QStringLiteral("it holds %1 bytes, more than the %2 read from it")
                          .arg(st.st_size)
                          .arg(maxSize));
    if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 ||
        ((flags & O_TRUNC) && ::ftruncate(fd, 0) != 0)) {
        const int error = errno;
        ::close(fd);
        return failed(path, error);
    }
    OpenedFile f;
    f.fd = fd;
    return f;
}

// Example: WriteOnly gives O_WRONLY, O_CREAT and O_TRUNC. ReadWrite gives O_RDWR and O_CREAT
// without truncation. ReadOnly gives O_RDONLY alone and never creates.
bool openInSharedFolder(QFile& f, QIODevice::OpenMode mode, QString* why, bool anyOwner) {
    int flags = 0;
    if ((mode & QIODevice::ReadWrite) == QIODevice::ReadWrite)
        flags = O_RDWR;
    else if (mode & QIODevice::WriteOnly)
        flags = O_WRONLY;
    if (mode & QIODevice::WriteOnly) {
        if (!(mode & QIODevice::ExistingOnly)) flags |= O_CREAT;
        if (mode & QIODevice::NewOnly) flags |= O_CREAT | O_EXCL;
        if (mode & QIODevice::Append)
            flags |= O_APPEND;
        else if (mode & QIODevice::Truncate || !(mode & QIODevice::ReadOnly))
            flags |= O_TRUNC;
    }
    OpenedFile opened = openInSharedFolder(f.fileName(), flags, anyOwner);
    if (!opened) {
        if (why) *why = opened.why;
        return false;
    }
    // On success QFile closes the descriptor when it closes; on failure it is closed here.
    if (!f.open(opened.fd, mode, QFileDevice::AutoCloseHandle)) {
        ::close(opened.fd);
        if (why) *why = f.errorString();
        return false;
    }
    return true;
}

bool isFileAt(int fd, const QString& path) {
    return isFileAt(fd, AT_FDCWD, bytesOfName(path));
}

// A missing name, or a name that now stands for another file, gives false.
bool isFileAt(int fd, int dirFd, const QByteArray& name) {
    struct stat open {};
    struct stat at {};
    return ::fstat(fd, &open) == 0 &&
           ::fstatat(dirFd, name.constData(), &at, AT_SYMLINK_NOFOLLOW) == 0 &&
           open.st_dev == at.st_dev && open.st_ino == at.st_ino;
}

// Every byte that is not part of a valid sequence becomes 0xDC00 plus the byte. Such bytes are
// 0x80 or above, so they land in 0xDC80 to 0xDCFF, which bytesOfName turns back into bytes.
// Example: 'a' followed by 0xFF gives "a" and U+DCFF.
QString nameFromBytes(const QByteArray& bytes) {
    QString name;
    name.reserve(bytes.size());
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const unsigned char c = b[i];
        int length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3
                                  : (c & 0xF8) == 0xF0 ? 4 : 0;
        char32_t cp = length == 1 ? c : length == 2 ? c & 0x1F : length == 3 ? c & 0x0F : c & 0x07;
        bool whole = length > 0 && i + length <= n;
        for (int k = 1; whole && k < length; ++k) {
            whole = (b[i + k] & 0xC0) == 0x80;
            cp = (cp << 6) | (b[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and code points past Unicode are not characters.
        static constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        // Example: C0 AF decodes to 0x2F, below least[2], so C0 becomes U+DCC0 and AF, taken next
        // on its own, becomes U+DCAF.
        if (whole && (cp < least[length] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF))
            whole = false;
        if (!whole) {
            // Only the lead byte is escaped, so a valid sequence right after a broken one is still
            // decoded.
            name += QChar(char16_t(0xDC00 + c));
            ++i;
            continue;
        }
        name += QString::fromUcs4(&cp, 1);
        i += length;
    }
    return name;
}

QByteArray bytesOfName(const QString& name) {
    QByteArray bytes;
    bytes.reserve(name.size());
    QString run;
    const auto flush = [&] {
        bytes += run.toUtf8();
        run.clear();
    };
    // Ordinary characters go through toUtf8 in whole runs, so a surrogate pair inside a run is
    // encoded as one character.
    for (const QChar ch : name) {
        if (ch.unicode() >= 0xDC80 && ch.unicode() <= 0xDCFF) {
            flush();
            bytes += char(ch.unicode() - 0xDC00);
        } else {
            run += ch;
        }
    }
    flush();
    return bytes;
}

QString shownName(const QString& name) {
    QString shown;
    for (const QChar ch : name) {
        if (ch.unicode() >= 0xDC80 && ch.unicode() <= 0xDCFF)
            shown += QStringLiteral("\\x") +
                     QString::number(ch.unicode() - 0xDC00, 16).toUpper().rightJustified(2, u'0');
        else
            shown += ch;
    }
    return shown;
}

}  // namespace platform::files
