#pragma once
#include <sys/types.h>
// The working folder, its databases, logs and traces hold recipients' numbers and message
// text: what the program creates there is readable by the user alone.
#include <string.h>

#include <QFile>
#include <QString>
#include <functional>
#include <memory>
#include <utility>

namespace platform::files {

constexpr QFileDevice::Permissions kPrivateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions kPrivateFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// Creates `nativePath` as an empty private file unless something is there already. False
// only when it is missing and cannot be created.
bool createPrivateFile(const QString& nativePath);

// A descriptor that is closed when the object goes.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(std::exchange(other.fd_, -1));
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// What preparing a private folder came to.
struct PreparedFolder {
    QString path;        // the folder, ready for use; "" when it could not be made so
    QString movedAside;  // where what stood under its name was moved to; "" when nothing was
    QString refusal;     // why it could not be made ready
    // The folder that was checked, held open: `path` may name another folder by the time it is
    // used (someone who may rename in the parent can swap it), this descriptor cannot.
    UniqueFd folder;
};

// Calls `take` with the name of each entry of the folder open as `dir`, "." and ".." left out;
// `dir` stays open and where it was. False when the folder cannot be listed.
bool forEachEntry(int dir, const std::function<void(const char* name)>& take);

// Makes `name` in `parent` a folder of this user's that no one else can open and that holds
// nothing of another user's: made when missing, made private when it is the user's. Anything
// else standing under the name (another user's folder, one holding what others left in it, a
// link, a file) is renamed aside within `parent` under a new name, never entered nor removed,
// and a fresh folder is made.
PreparedFolder preparePrivateFolder(const QString& parent, const QString& name);

// A private file written under a temporary name beside its target and given the target's name
// only once it is whole and on the disk. The name is replaced, never written through: a link
// there is not followed, and a target that is anything but a regular file of the user's own (a
// link, a folder, another user's file) is refused, both when opening and when committing. The
// folder is opened once and every name is taken in it, so a folder renamed meanwhile does not
// move the file elsewhere.
class ReplacingFile {
public:
    // With `privateFolder` the target's folder must be a folder of this user's that no one else
    // may open (as the download folder is), not a link to one.
    explicit ReplacingFile(const QString& target, bool privateFolder = false)
        : target_(target), privateFolder_(privateFolder) {}
    // `name` in the folder open as `dirFd` (which is duplicated, so it may be closed after);
    // `shown` is what messages call the file.
    ReplacingFile(int dirFd, const QString& name, const QString& shown);
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    bool open();
    // Removes from `folder` the temporary files that replacing files of an earlier run left
    // there when it ended before they were done (a crash, a kill): only a name made the way
    // open() makes them (".<name>.orlimar-partial-" and 128 random bits), a regular file of the
    // user's with one name, that no process at all has open. Nothing else is touched, and no
    // link is followed.
    static void removeLeftovers(const QString& folder);
    // The same in the folder open as `dirFd`.
    static void removeLeftovers(int dirFd);
    // Once open: the same for the temporary files of this target alone, in its folder (a kill
    // while a large file is written leaves one as large).
    void removeLeftoversOfTarget() const;
    // Whether `name` is one that open() makes for its temporary file.
    static bool isTemporaryName(const char* name);
    // Appends to a buffer and writes it out when full: transfers hand over small chunks. After
    // a failed write every later write fails too and nothing is committed: a hole in the
    // middle of the file is never published.
    qint64 write(const char* data, qint64 size);
    // Drops what was written; the target stays as it was.
    void cancel();
    // Once open: the file gets group `gid` and its group may read it (0640), for a folder
    // shared by a group; false when the group cannot be given (the user is not in it).
    bool shareWithGroup(gid_t gid);
    bool commit();
    QFileDevice::FileError error() const { return error_; }
    const QString& errorString() const { return errorString_; }

private:
    static constexpr qint64 kBuffer = 64 * 1024;

    static void removeLeftoversIf(int dirFd, const std::function<bool(const char*)>& taken);
    bool targetReplaceable();
    bool flush();
    bool writeOut(const char* data, qint64 size);
    bool fail(QFileDevice::FileError error, const QString& text);
    bool failErrno(QFileDevice::FileError error);

    QString target_;
    bool privateFolder_ = false;
    bool held_ = false;  // the folder was given by descriptor, not by the target's path
    int heldDir_ = -1;
    bool writeFailed_ = false;
    QByteArray name_;      // the target's name in its folder
    QByteArray tempName_;  // "" when no temporary file exists
    int dir_ = -1;
    int fd_ = -1;
    std::unique_ptr<char[]> buffer_;
    qint64 buffered_ = 0;
    QFileDevice::FileError error_ = QFileDevice::NoError;
    QString errorString_;
};

}  // namespace platform::files
