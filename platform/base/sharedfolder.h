#pragma once
// A folder other users may write (the working folder, the exchange folder), opened once and held
// by its descriptor, with a table of every name the program keeps there and what each is. Every
// open, create, replace, rename and removal of such a name goes through it, relative to the
// descriptor and with the checks of safefile.h, so a name cannot be handled by a path of its own
// and a new name cannot be missed: it is a row of the table or it is refused.
#include <sys/stat.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/base/privatefiles.h"
#include "platform/base/safefile.h"

namespace platform::files {

enum class NameKind {
    Own,     // the user's own file: read, written and replaced by this program alone (0600)
    Drop,    // a file another program drops there: any owner, but a regular file of one name
    Folder,  // a folder
};

struct FolderName {
    QString
        pattern;  // an exact name or a wildcard pattern ("Sent_Msg_log_*.csv"), ASCII case aside
    NameKind kind = NameKind::Own;
    qint64 readLimit = 0;  // the largest file read of it (bytes); 0 when it is not read whole
};

// What reading a whole file came to.
struct FileBytes {
    QByteArray bytes;
    FileFault fault = FileFault::None;
    QString why;  // names the file, whose it is when another user's, and what to do
    explicit operator bool() const { return fault == FileFault::None; }
};

// A name the folder holds, as one look at it found it (not followed).
struct FolderEntry {
    QString name;
    uid_t owner = 0;
    bool ownFile = false;  // a regular file of this user with one name
};

class SharedFolder {
public:
    SharedFolder(const QString& path, std::vector<FolderName> names);
    // The current folder, held from now on whatever it is renamed to; `path` is what messages
    // call it.
    static std::unique_ptr<SharedFolder> current(const QString& path,
                                                 std::vector<FolderName> names);
    // The same folder (the same descriptor, not its path again) with another table.
    SharedFolder(const SharedFolder& same, std::vector<FolderName> names);
    ~SharedFolder();
    SharedFolder(const SharedFolder&) = delete;
    SharedFolder& operator=(const SharedFolder&) = delete;

    const QString& path() const { return path_; }
    bool isOpen() const { return fd_ >= 0; }
    // Whether the folder has been removed since it was opened (it takes no new names then).
    bool removed() const;
    // Whether `path` (followed) is this folder itself, whatever either is called now.
    bool isFolderAt(const QString& path) const;
    // The folder row `name` opened within this one (a link there is not followed), with
    // `names` its table; not open (isOpen() false) when it is not a folder there.
    std::unique_ptr<SharedFolder> folder(const QString& name, std::vector<FolderName> names) const;
    // Whether `sub` (opened by folder()) is still what stands here under `name`, no link
    // followed: false once it was renamed aside, replaced, or a link put in its place.
    bool stillHolds(const QString& name, const SharedFolder& sub) const;
    // What the folder holds under the names of `row` (a row's pattern), from one look at it.
    std::vector<FolderEntry> entries(const QString& pattern) const;
    const std::vector<FolderName>& names() const { return names_; }

    // The row for `name`; nullptr when the table has none (a programming error when used).
    const FolderName* row(const QString& name) const;
    // How `name` is spelled in the folder: the names are matched without regard to the case of
    // ASCII letters, as the program has always written them (paths::sameName). `name` itself
    // when nothing is there.
    QString spelled(const QString& name) const;
    // The file's full path, as messages show it.
    QString shown(const QString& name) const;
    // Whether something (not followed) is there under the name, in any case.
    bool exists(const QString& name) const;
    // Those of `names` that something is there under, in any case, from one look at the folder
    // at most: a start that asks after several names lists the folder once, not once for each.
    QStringList present(const QStringList& names) const;
    // Whether a folder (not a link to one) is there under the name, in any case.
    bool isFolder(const QString& name) const;

    // Opens `name` with open(2) flags (safefile.h); a Drop may be any user's, and a file larger
    // than the row's read limit is refused.
    OpenedFile open(const QString& name, int flags) const;
    // Opens `name` into `f` to append to it (a log), creating it private (0600) when missing; a
    // file that is there keeps its mode. Refused as open() refuses, with `why` set.
    bool openToAppend(const QString& name, QFile& f, QString* why = nullptr) const;
    // The whole file, at most its row's read limit.
    FileBytes read(const QString& name) const;
    // The last `maxBytes` bytes of the file (a log's newest lines), whatever its size.
    FileBytes readTail(const QString& name, qint64 maxBytes) const;
    // A private file that takes the name once whole (privatefiles.h); open() it to start.
    std::unique_ptr<ReplacingFile> replace(const QString& name) const;
    // Replaces `name` with `bytes`; false with `why` set when it was not saved.
    bool write(const QString& name, const QByteArray& bytes, QString* why) const;
    // The same, readable also by the folder's group where the folder is a group's shared
    // folder (its group may read and search it, and the user is in that group), as the files
    // the group's programs leave there are; private otherwise.
    bool writeForFolderGroup(const QString& name, const QByteArray& bytes, QString* why) const;
    // The folder's group, when its group may read and search it and the user is in that group.
    std::optional<gid_t> sharingGroup() const;
    // Gives `from` the new name `to` (both in the table); nothing already under `to` is
    // replaced unless `replace`.
    bool rename(const QString& from, const QString& to, QString* why, bool replace = false) const;
    // Removes the name; with `openFd` only while the name is still the file open on it.
    bool remove(const QString& name, QString* why, int openFd = -1) const;
    // Whether the name (not followed) is the file open on `fd`.
    bool isFileAt(int fd, const QString& name) const;

    // Gives `visit` each name in the folder that is a row of the table, with what is there
    // (not followed), from one listing of the folder.
    void list(const std::function<void(const QString& name, const struct stat& st)>& visit) const;
    // Every name in the folder, rows of the table or not, from one listing: for names that are
    // only looked for (another program's lock file beside a drop), never opened.
    QStringList everyName() const;
    // The folder itself (not followed); false when it is not open.
    bool statFolder(struct stat* st) const;
    // Bytes this user may still write on the folder's file system; -1 when unknown.
    qint64 freeSpace() const;
    // A new descriptor of the folder itself, for a lock on it; -1 when it is not open. The
    // caller closes it.
    int reopenFolder() const;
    // Puts the folder's own entries (a file's name made in it) on the disk; false, with errno,
    // when the disk did not confirm it.
    bool syncEntries() const;

    // The message for a file refused by a check: names the file, its owner when another
    // user's, and what to do.
    QString refusal(const QString& name, const OpenedFile& opened) const;

private:
    SharedFolder(int fd, const QString& path, std::vector<FolderName> names, int openError);
    bool known(const QString& name, QString* why) const;
    int renameWithoutReplacing(const QByteArray& source, const QByteArray& target) const;
    bool writeAs(const QString& name, const QByteArray& bytes, QString* why,
                 std::optional<gid_t> group) const;
    // Opens `name` to read it; a refusal is put in `out`.
    OpenedFile openToRead(const QString& name, FileBytes& out) const;

    QString path_;
    int fd_ = -1;
    QString openError_;
    int openErrno_ = 0;
    std::vector<FolderName> names_;
};

}  // namespace platform::files
