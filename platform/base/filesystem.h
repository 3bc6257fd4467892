#pragma once
// What kind of file system a file lies on, and so how two PCs that open it through the same
// share can be kept apart: a local disk's locks and shared memory are one host's, a network
// file system's are only as good as what it carries to the server.
#include <QString>

namespace platform::files {

enum class Sharing {
    Local,        // a disk of this host: its locks and shared memory hold
    ServerLocks,  // a share that passes byte-range locks to its server (NFS, SMB)
    DotFile,      // a share whose byte-range locks stay on this host, but whose server makes a
                  // folder once (a FUSE mount such as sshfs or bindfs, an NFS mount without locks)
    Untrusted,    // a share on which nothing this program can do keeps two PCs apart
};

struct FileSystemPlace {
    QString type;  // as the system names it: "ext4", "nfs4", "cifs", "fuse.sshfs"...
    QString mountPoint;
    Sharing sharing = Sharing::Local;
    bool isShare() const { return sharing != Sharing::Local; }
};

// The file system that holds `path` (a file, or the folder a missing file would be made in), as
// the kernel tells it (statfs) and the mount table names it. Locks a share does not carry are
// told by its mount options (NFS "nolock"/"local_lock", SMB "nobrl"); a share that keeps no
// folder made once (a folder made twice is not refused) cannot be locked by a lock folder either.
FileSystemPlace fileSystemOf(const QString& path);

// The same from what statfs and the mount table say: the file system's number, its type and
// its mount options.
Sharing sharingOf(unsigned long magic, const QString& type, const QStringList& options);

// "an NFS share (nfs4)", "a FUSE mount (fuse.sshfs)": the words a message names it with.
QString describeFileSystem(const FileSystemPlace& place);

// Why two PCs cannot both work in the folder `folder` on `place`, in words that name its file
// system; "" where they can.
QString whyOnePcAtATime(const FileSystemPlace& place, const QString& folder);

// Whether `error` (an errno) says the file system can no longer be reached: a network share
// whose connection ended, its server gone.
bool isLostConnection(int error);

// Whether `error` says the disk, or this user's space on it, is full.
bool isNoRoom(int error);

// What keeps this PC from writing in the folder `folder`, for the file system's `error`, and what
// she can do about it: a clause and a sentence, without the last full stop, the error's own words
// in brackets. "" for an errno of no such cause, which the caller words itself.
QString folderWriteFault(int error, const QString& folder);

}  // namespace platform::files
