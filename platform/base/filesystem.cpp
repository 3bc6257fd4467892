/*
 * Finds which file system holds a path and how far its locks reach across PCs, then puts that and
 * write errors into words for messages. fileSystemOf stats the path (or, failing that, its folder)
 * and looks up the mount with the same device number in the process's mount table. sharingOf then
 * judges from the kernel's file-system number, the mount's type name and its options.
 * describeFileSystem and whyOnePcAtATime word the result. folderWriteFault, isNoRoom and
 * isLostConnection sort an errno into a cause the user can act on.
 */
#include "platform/base/filesystem.h"

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cerrno>
#include <cstring>

namespace platform::files {

namespace {

// The kernel's numbers for the network file systems (linux/magic.h and the file systems' own).
constexpr unsigned long kNfs = 0x6969;
constexpr unsigned long kSmb = 0x517B;
constexpr unsigned long kCifs = 0xFF534D42;
constexpr unsigned long kSmb2 = 0xFE534D42;
constexpr unsigned long kFuse = 0x65735546;
constexpr unsigned long kNinePee = 0x01021997;
constexpr unsigned long kAfs = 0x5346414F;
constexpr unsigned long kKafs = 0x6B414653;
constexpr unsigned long kCoda = 0x73757245;
constexpr unsigned long kCeph = 0x00C36400;

// Mounts of object stores: a folder there is a name prefix, made again without complaint, so a
// lock folder keeps no one out, and their byte-range locks are this host's.
bool keepsNoFolders(const QString& type) {
    // Matched against the mount table's type as a whole, so a FUSE type not listed here falls
    // through to the check by number in sharingOf.
    static const QStringList stores = {
        QStringLiteral("fuse.s3fs"),     QStringLiteral("fuse.rclone"),
        QStringLiteral("fuse.gcsfuse"),  QStringLiteral("fuse.goofys"),
        QStringLiteral("fuse.blobfuse"), QStringLiteral("fuse.blobfuse2"),
        QStringLiteral("davfs"),         QStringLiteral("fuse.davfs2"),
    };
    return stores.contains(type);
}

// A mount table field with its octal escapes ("\040" for a space) read back.
QString unescaped(const QByteArray& field) {
    QByteArray out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        // A backslash needs three characters after it. For "a\040b", the backslash at 1 reads
        // "040" as octal 32, a space, and skips to 'b', giving "a b".
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int code = field.mid(i + 1, 3).toInt(&ok, 8);
            // A code above 255, or digits that do not parse as octal, leaves the backslash as it
            // stands.
            if (ok && code < 256) {
                out += char(code);
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    // Turns the bytes back into a name by the same encoding Qt uses for file names.
    return QFile::decodeName(out);
}

struct MountRow {
    QString type;
    QString mountPoint;
    QStringList options;  // the mount's and the file system's own
};

// The mount whose device is `device`: the last such row, the one mounted on top.
MountRow mountOf(dev_t device) {
    // Stays empty when the table cannot be read or no row matches; fileSystemOf then falls back to
    // the hex number for the type, and sharingOf gets no type and no options.
    MountRow found;
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly)) return found;
    const QByteArray wanted =
        QByteArray::number(major(device)) + ':' + QByteArray::number(minor(device));
    // Every matching row overwrites the one before, so the last row in the table wins. A blank
    // trailing line has too few fields and is passed over.
    for (const QByteArray& line : table.readAll().split('\n')) {
        // id parent major:minor root mount-point options [optional...] - type source super-options
        const QList<QByteArray> f = line.split(' ');
        if (f.size() < 10 || f[2] != wanted) continue;
        // The optional fields between the options and the "-" vary in number, so the separator is
        // searched for from index 6 rather than taken at a fixed place.
        const qsizetype dash = f.indexOf("-", 6);
        // The type, source and file system's options must all follow the separator.
        if (dash < 0 || dash + 3 >= f.size()) continue;
        found.mountPoint = unescaped(f[4]);
        found.type = QString::fromLatin1(f[dash + 1]);
        // The mount's options (field 5) and the file system's own are joined into one list, so
        // "nolock" or "nobrl" is found wherever it is written.
        found.options = QString::fromLatin1(f[5] + ',' + f[dash + 3]).split(QLatin1Char(','));
    }
    return found;
}

}  // namespace

Sharing sharingOf(unsigned long magic, const QString& type, const QStringList& options) {
    // Checked before the number: these mounts would otherwise fall under the cases below and be
    // judged by their number alone.
    if (keepsNoFolders(type)) return Sharing::Untrusted;
    switch (magic) {
        case kNfs:
            // Without the lock protocol, or with locks kept on the client, NFS locks are this
            // host's alone.
            if (options.contains(QStringLiteral("nolock")) ||
                options.contains(QStringLiteral("local_lock=all")) ||
                options.contains(QStringLiteral("local_lock=posix")))
                return Sharing::DotFile;
            return Sharing::ServerLocks;
        case kSmb:
        case kCifs:
        case kSmb2:
            // "nobrl": byte-range locks are not sent to the server.
            return options.contains(QStringLiteral("nobrl")) ? Sharing::DotFile
                                                             : Sharing::ServerLocks;
        case kCeph:
            return Sharing::ServerLocks;
        case kFuse:
        case kNinePee:
        case kAfs:
        case kKafs:
        case kCoda:
            return Sharing::DotFile;
        // Any number not listed counts as a disk of this host.
        default:
            return Sharing::Local;
    }
}

FileSystemPlace fileSystemOf(const QString& path) {
    FileSystemPlace place;
    // A file yet to be made is placed by its folder.
    QByteArray at = QFile::encodeName(path);
    struct statfs fs {};
    struct stat st {};
    // A missing file fails here and is placed by its folder instead. If the folder fails too, the
    // place stays empty, with Local sharing.
    if (::statfs(at.constData(), &fs) != 0 || ::stat(at.constData(), &st) != 0) {
        at = QFile::encodeName(QFileInfo(path).absolutePath());
        if (::statfs(at.constData(), &fs) != 0 || ::stat(at.constData(), &st) != 0) return place;
    }
    const MountRow mount = mountOf(st.st_dev);
    // With no mount row the kernel's number is shown instead; a row-less NFS mount reads "0x6969".
    place.type = mount.type.isEmpty() ? QStringLiteral("0x%1").arg(qulonglong(fs.f_type), 0, 16)
                                      : mount.type;
    place.mountPoint = mount.mountPoint;
    place.sharing = sharingOf(static_cast<unsigned long>(fs.f_type), mount.type, mount.options);
    return place;
}

QString describeFileSystem(const FileSystemPlace& place) {
    const QString type = place.type;
    QString kind;
    // The checks run in order, so a type is named by its own prefix before sharing is looked at.
    // "fuse.sshfs" gives "a FUSE mount (fuse.sshfs)", and an unlisted type on a share gives "a
    // network file system (...)".
    if (type.startsWith(QLatin1String("nfs")))
        kind = QStringLiteral("an NFS share");
    else if (type == QLatin1String("cifs") || type.startsWith(QLatin1String("smb")))
        kind = QStringLiteral("an SMB (Windows) share");
    else if (type.startsWith(QLatin1String("fuse")) || type == QLatin1String("davfs"))
        kind = QStringLiteral("a FUSE mount");
    else if (place.isShare())
        kind = QStringLiteral("a network file system");
    else
        kind = QStringLiteral("a local disk");
    return QStringLiteral("%1 (%2)").arg(kind, type);
}

QString whyOnePcAtATime(const FileSystemPlace& place, const QString& folder) {
    // Only an Untrusted place gets a reason; ServerLocks and DotFile places return "".
    if (place.sharing != Sharing::Untrusted) return {};
    return QStringLiteral(
               "The folder %1 is on %2, which keeps no lock that another PC would see. Two PCs "
               "working in it at once would lose messages and damage the database files, so "
               "only one PC may work in it at a time. To share it between PCs, keep it on an SMB "
               "(Windows) or NFS share.")
        .arg(QDir::toNativeSeparators(folder), describeFileSystem(place));
}

bool isNoRoom(int error) { return error == ENOSPC || error == EDQUOT; }

QString folderWriteFault(int error, const QString& folder) {
    // Each cause's words; %1 the folder, %2 the error's own words.
    const char* words = nullptr;
    // The first cause that matches wins. Each text takes the folder as %1 and strerror's words as
    // %2.
    if (isNoRoom(error))
        words = "the disk or share holding the folder %1 is full, or this user's space on it is "
                "used up (%2). Make room there, or ask whoever looks after it for more";
    else if (isLostConnection(error))
        words = "the folder %1 cannot be reached from this PC: the connection to the shared "
                "folder's server ended (%2). Connect the shared folder again, or ask whoever "
                "looks after the network";
    else if (error == EIO)
        words = "the disk or share holding the folder %1 reported a fault when it was written "
                "(%2). Check the disk, or ask whoever looks after the share";
    else if (error == EROFS)
        words = "the folder %1 is read-only on this PC (%2). Ask whoever set up this PC's "
                "connection to the folder to connect it for writing";
    else if (error == EACCES || error == EPERM)
        words = "SMS Orlimar may not write in the folder %1: this PC's user may only read there "
                "(%2). Ask whoever looks after the folder to give this user leave to change "
                "files in it";
    else if (error == ENOLCK)
        words = "the file system holding the folder %1 refused a lock (%2). On a network share "
                "its server keeps no locks for this PC; ask whoever looks after the share to "
                "turn file locking on";
    else if (error == ENOENT)
        words = "the folder %1 is no longer there (%2): it was removed, or the share it was on "
                "is no longer connected";
    // An errno none of the causes above names gives "", so the caller supplies its own words.
    if (!words) return {};
    return QString::fromLatin1(words).arg(QDir::toNativeSeparators(folder),
                                          QString::fromLocal8Bit(::strerror(error)));
}

bool isLostConnection(int error) {
    // Both connection errors and stale-handle or missing-device errors count, since a share whose
    // server is gone can report any of them.
    switch (error) {
        case ENOTCONN:
        case ESTALE:
        case ENODEV:
        case ENXIO:
        case EHOSTDOWN:
        case EHOSTUNREACH:
        case ENETDOWN:
        case ENETUNREACH:
        case ECONNABORTED:
        case ECONNRESET:
        case ECONNREFUSED:
        case ETIMEDOUT:
            return true;
        default:
            return false;
    }
}

}  // namespace platform::files
