#pragma once
// Files in a folder that other users may write (a shared working or exchange folder): a name
// there may be a link, a FIFO, a hard link or another user's file planted under it. A file is
// opened without following a link and without blocking on a FIFO, and is then checked on the
// descriptor itself, so nothing is read or written before the check.
#include <sys/stat.h>
#include <sys/types.h>

#include <QFile>
#include <QString>
#include <vector>

namespace platform::files {

// What a name held in place of a file of the user's own.
enum class FileFault {
    None,
    Missing,     // nothing there (ENOENT)
    Link,        // a symbolic link
    NotRegular,  // a folder, FIFO, socket or device
    OtherOwner,  // another user's file
    ManyLinks,   // a file with more than one name
    TooLarge,    // larger than the caller reads
    Failed,      // the open failed otherwise (errno kept)
};

struct OpenedFile {
    int fd = -1;  // -1 unless the file passed every check
    FileFault fault = FileFault::None;
    QString why;      // a sentence naming the file and what was wrong
    uid_t owner = 0;  // whose the name was, when it was refused for what it is
    int error = 0;    // the errno of a failed open (FileFault::Failed), naming its cause
    explicit operator bool() const { return fd >= 0; }
};

// A file's name is bytes: where they are not UTF-8 (a name written in Latin-1, say), each byte
// that is not part of a character is held as the code point U+DC80 + byte, so the name turns
// back into the very same bytes. Every name the folder objects list, open, rename or remove goes
// through these two.
QString nameFromBytes(const QByteArray& bytes);
QByteArray bytesOfName(const QString& name);
// A name (or a path) as messages show it: the bytes that are not UTF-8 as "\xE9".
QString shownName(const QString& name);

// Opens `path` with the usual O_ flags (O_RDONLY, O_WRONLY, O_RDWR, O_APPEND, O_CREAT, O_EXCL,
// O_TRUNC); a descriptor is returned only for a regular file with one name, owned by this user
// unless `anyOwner`. O_CREAT makes a missing file with O_EXCL, mode 0600; O_TRUNC is applied only
// after the checks. The descriptor is blocking and closed on exec.
OpenedFile openInSharedFolder(const QString& path, int flags, bool anyOwner = false);

// The same, for a QFile that takes the descriptor (and closes it); the file keeps no name then,
// so it is given its name again before it is opened anew.
bool openInSharedFolder(QFile& f, QIODevice::OpenMode mode, QString* why = nullptr,
                        bool anyOwner = false);

// The same within the folder open as `dirFd` (AT_FDCWD for the current one): `name` is a name
// in it, `shown` what messages call the file. With `maxSize` > 0 a larger file is refused.
OpenedFile openAt(int dirFd, const QByteArray& name, const QString& shown, int flags,
                  bool anyOwner = false, qint64 maxSize = 0);

// Whether the name `path` (not followed) is the file open on `fd`.
bool isFileAt(int fd, const QString& path);
bool isFileAt(int fd, int dirFd, const QByteArray& name);

// "nobody (user id 65534)": who a file belongs to, for messages.
QString ownerText(uid_t uid);

// Who a file's access ACL lets write it besides its owner, through the ACL's mask. With an ACL
// the mode's group bits show the mask, not what the file's group may do, so a check of the bits
// alone would miss a user or group the ACL names. A file without one (or on a file system that
// keeps none) has `any` false: its mode bits tell.
struct AclWriters {
    bool any = false;
    bool fileGroup = false;     // the file's own group may write it
    std::vector<uid_t> users;   // named users who may write it
    std::vector<gid_t> groups;  // named groups that may write it
};
AclWriters aclWritersOf(int fd);
// The same for the name `path`, not followed.
AclWriters aclWritersAt(const QByteArray& path);

// Who besides this user and root may change a file or folder the program takes code or
// settings from, judged on its status `st` (of a descriptor, so it is what is read).
enum class OtherWriter {
    None,      // the user's (or root's), written by no one else
    Owner,     // another user's
    Group,     // its group may write it, and someone else is in that group
    Everyone,  // anyone may write it
    User,      // its ACL lets another user write it
};
// By the mode bits of `st` alone, which do not show an ACL: for a file, one of the two below.
OtherWriter otherWriterOf(const struct stat& st);
// The same for the file open at `fd`, its ACL read too; `id` is set to the user or group that
// may write it (of User or Group).
OtherWriter otherWriterOf(const struct stat& st, int fd, unsigned* id);
// The same for `path`, followed as stat(2) follows it (`st` its status).
OtherWriter otherWriterAt(const QByteArray& path, const struct stat& st, unsigned* id);
// Why another user may change `shown`, a clause to follow "so ...": "<shown> belongs to nobody
// (user id 65534), not to you", "anyone may change <shown>", "the group staff, which has
// other members, may change <shown>", "the user nobody (user id 65534) may change <shown>".
// Empty for None. `id` the user or group otherWriterOf gave; without it, the file's group.
QString otherWriterText(OtherWriter writer, const struct stat& st, const QString& shown);
QString otherWriterText(OtherWriter writer, const struct stat& st, const QString& shown,
                        unsigned id);

// The one rule for a name in a folder others may write: a regular file of this user with one
// name (of any user with `anyOwner`). What `st` (the name, not followed) is instead, or None.
FileFault faultOf(const struct stat& st, bool anyOwner = false);
// Why such a name is not used, to follow "<file> was not opened: ": "it is a link (made by
// nobody (user id 65534))", "it belongs to another user, nobody (user id 65534)"...
QString faultText(FileFault fault, const struct stat& st);
// What a person can do about `name` in `folder`, which others may write: who to ask and what
// to move. Nothing there is the program's to remove.
QString whatToDo(FileFault fault, uid_t owner, const QString& name, const QString& folder);

// Reads what is left of `fd` but no more than `maxSize` bytes: false when there is more (the
// file grew past its cap after it was opened) or a read failed.
bool readAtMost(int fd, qint64 maxSize, QByteArray* bytes);
// The whole of `f` (just opened for reading, nothing read through it yet), at most `maxSize`
// bytes, read through its descriptor: QFile takes a read that fails after it got some bytes for
// the end of the file, and hands on half of it without an error. False, with why (the
// system's words), when a read failed or there was more.
bool readWhole(const QFileDevice& f, qint64 maxSize, QByteArray* bytes, QString* why);

}  // namespace platform::files
