#include "platform/base/privatefiles.h"

#include <unistd.h>

#include <QDir>
#include <QFileInfo>

namespace platform::files {

bool openToAppend(QFile& f) {
    return f.open(QIODevice::WriteOnly | QIODevice::Append, kPrivateFile);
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

}  // namespace platform::files
