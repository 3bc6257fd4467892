#include "platform/base/privatefiles.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>

#include "platform/base/safefile.h"

namespace platform::files {

bool openToAppend(QFile& f) {
    return openInSharedFolder(f, QIODevice::WriteOnly | QIODevice::Append);
}

bool createPrivateFile(const QString& nativePath) {
    QFile f(nativePath);
    if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly, kPrivateFile)) return true;
    return QFileInfo::exists(nativePath);
}

bool makePrivateFolder(const QString& path) {
    const QFileInfo info(path);
    if (info.isDir()) {
        if (info.ownerId() == ::geteuid()) QFile::setPermissions(path, kPrivateFolder);
        return true;
    }
    const QString absolute = info.absoluteFilePath();
    if (!QDir().mkpath(QFileInfo(absolute).absolutePath())) return false;
    return QDir().mkdir(absolute, kPrivateFolder) || QFileInfo(absolute).isDir();
}

bool removeOthersEntries(const QString& folder, QString* left) {
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden |
                                                             QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& e : entries) {
        const QString path = e.filePath();
        const QByteArray native = QFile::encodeName(path);
        struct stat st {};
        if (::lstat(native.constData(), &st) != 0 || st.st_uid == ::geteuid()) continue;
        const bool removed = S_ISDIR(st.st_mode) ? QDir(path).removeRecursively()
                                                 : ::unlink(native.constData()) == 0;
        if (!removed) {
            if (left) *left = path;
            return false;
        }
    }
    return true;
}

bool ReplacingFile::fail(QFileDevice::FileError error, const QString& text) {
    error_ = error;
    errorString_ = text;
    return false;
}

bool ReplacingFile::targetReplaceable() {
    struct stat st {};
    if (::lstat(QFile::encodeName(target_).constData(), &st) != 0) {
        if (errno == ENOENT) return true;
        return fail(QFileDevice::OpenError, QString::fromLocal8Bit(::strerror(errno)));
    }
    if (S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) return true;
    return fail(QFileDevice::PermissionsError,
                QStringLiteral("\"%1\" is not a file of yours but %2, so it was not replaced.")
                    .arg(QDir::toNativeSeparators(target_),
                         S_ISLNK(st.st_mode)   ? QStringLiteral("a link")
                         : S_ISDIR(st.st_mode) ? QStringLiteral("a folder")
                         : S_ISREG(st.st_mode) ? QStringLiteral("another user's file")
                                               : QStringLiteral("a special file")));
}

bool ReplacingFile::open() {
    if (!targetReplaceable()) return false;
    const QFileInfo info(target_);
    temp_.setFileTemplate(info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                          QStringLiteral(".XXXXXX"));
    if (!temp_.open()) return fail(temp_.error(), temp_.errorString());
    return true;
}

void ReplacingFile::cancel() {
    if (temp_.isOpen() || temp_.exists()) temp_.remove();
}

bool ReplacingFile::commit() {
    if (!temp_.isOpen())
        return fail(QFileDevice::WriteError, QStringLiteral("Nothing was written."));
    const bool written = temp_.flush() && temp_.error() == QFileDevice::NoError;
    if (!written) fail(QFileDevice::WriteError, temp_.errorString());
    temp_.close();
    // rename() puts the new file in the name's place: a link that is there now is replaced, not
    // followed.
    const bool placed = written && targetReplaceable() &&
                        (::rename(QFile::encodeName(temp_.fileName()).constData(),
                                  QFile::encodeName(target_).constData()) == 0 ||
                         fail(QFileDevice::RenameError, QString::fromLocal8Bit(::strerror(errno))));
    if (!placed) {
        cancel();
        return false;
    }
    temp_.setAutoRemove(false);
    return true;
}

}  // namespace platform::files
