#include "client/records/workingfolder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "client/records/databasefiles.h"
#include "platform/base/paths.h"
#include "platform/base/privatefiles.h"

namespace records {

QString userDataFolder() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("SMSOrlimar"));
}

WorkingFolder chooseWorkingFolder(const QString& currentFolder, const QString& dataFolder) {
    const QString current = QDir(currentFolder).absolutePath();
    if (platform::paths::fileExists(QDir(current).filePath(records::SmsLogFile)))
        return {current, false, {}};

    const QString data = QDir(dataFolder).absolutePath();
    const bool existed = QFileInfo(data).isDir();
    if (!platform::files::makePrivateFolder(data))
        return {current, false, QStringLiteral("cannot create the folder %1").arg(data)};
    if (!QFileInfo(data).isWritable())
        return {current, false, QStringLiteral("the folder %1 is not writable").arg(data)};
    return {data, !existed, {}};
}

WorkingFolder enterWorkingFolder() {
    WorkingFolder chosen = chooseWorkingFolder(QDir::currentPath(), userDataFolder());
    if (!QDir::setCurrent(chosen.path)) {
        chosen.problem = QStringLiteral("cannot enter the folder %1").arg(chosen.path);
        chosen.path = QDir::currentPath();
    }
    return chosen;
}

}  // namespace records
