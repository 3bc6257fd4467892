#pragma once
// The working folder, its databases, logs and traces hold recipients' numbers and message
// text: what the program creates there is readable by the user alone.
#include <QFile>
#include <QString>
#include <QTemporaryFile>

namespace platform::files {

constexpr QFileDevice::Permissions kPrivateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions kPrivateFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// Opens `f` to append to it, creating it private when it is missing; a file that exists keeps
// its mode. A link, a special file or another user's file at its name is refused (safefile.h).
bool openToAppend(QFile& f);

// Creates `nativePath` as an empty private file unless something is there already. False
// only when it is missing and cannot be created.
bool createPrivateFile(const QString& nativePath);

// Creates the folder (and any missing parents, as usual) with only its owner let in; a folder
// that is there already is made private when it belongs to this user. False when it cannot be
// created.
bool makePrivateFolder(const QString& path);

// Removes from a folder of the user's what other users left in it (files, links, folders and
// what is in them). False, with the first name that could not be removed in `left`, when
// something of theirs stays.
bool removeOthersEntries(const QString& folder, QString* left = nullptr);

// A private file written under a temporary name beside its target and given the target's name
// only once it is whole. The name is replaced, never written through: a link there is not
// followed, and a target that is anything but a regular file of the user's own (a link, a
// folder, another user's file) is refused, both when opening and when committing.
class ReplacingFile {
public:
    explicit ReplacingFile(const QString& target) : target_(target) {}
    ~ReplacingFile() { cancel(); }
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    bool open();
    qint64 write(const char* data, qint64 size) {
        const qint64 written = temp_.write(data, size);
        if (written != size) fail(temp_.error(), temp_.errorString());
        return written;
    }
    // Drops what was written; the target stays as it was.
    void cancel();
    bool commit();
    QFileDevice::FileError error() const { return error_; }
    const QString& errorString() const { return errorString_; }

private:
    bool targetReplaceable();
    bool fail(QFileDevice::FileError error, const QString& text);

    QString target_;
    QTemporaryFile temp_;
    QFileDevice::FileError error_ = QFileDevice::NoError;
    QString errorString_;
};

}  // namespace platform::files
