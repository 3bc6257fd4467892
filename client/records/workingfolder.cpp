#include "client/records/workingfolder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "client/records/databasefiles.h"
#include "platform/base/paths.h"
#include "platform/base/privatefiles.h"
#include "platform/db/owndatabase.h"

namespace records {

QString userDataFolder() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("SMSOrlimar"));
}

WorkingFolder chooseWorkingFolder(const QString& currentFolder, const QString& dataFolder) {
    const QString current = QDir(currentFolder).absolutePath();
    // Whatever stands at the log database's name makes the folder a candidate; only files of the
    // user's own make it the working folder: others may write a shared folder.
    const QString log = platform::paths::resolve(QDir(current).filePath(records::SmsLogFile));
    QString passedOver;
    if (QFileInfo(log).exists() || QFileInfo(log).isSymLink()) {
        for (const QString& name : {records::SmsLogFile, records::GroupsFile}) {
            passedOver = platform::db::WhyNotOwnDatabase(
                name == records::SmsLogFile
                    ? log
                    : platform::paths::resolve(QDir(current).filePath(name)));
            if (!passedOver.isEmpty()) break;
        }
        if (passedOver.isEmpty()) return {current, false, {}, {}};
    }

    const QString data = QDir(dataFolder).absolutePath();
    const bool existed = QFileInfo(data).isDir();
    // Made the user's alone; anything else under its name is moved aside, never entered.
    const QFileInfo dataInfo(data);
    if (!QDir().mkpath(dataInfo.absolutePath()) ||
        platform::files::preparePrivateFolder(dataInfo.absolutePath(), dataInfo.fileName())
            .path.isEmpty())
        return {current, false, QStringLiteral("cannot create the folder %1").arg(data), {}};
    if (!QFileInfo(data).isWritable())
        return {current, false, QStringLiteral("the folder %1 is not writable").arg(data), {}};
    if (!passedOver.isEmpty())
        passedOver =
            QStringLiteral(
                "%1 Until then the folder %2 is not used as the working folder: the messages you "
                "send are kept in your own folder %3, which no other user can open. The Sent "
                "Items and Replies history in %2 stays there, unchanged, and is not shown while "
                "%2 is passed over.")
                .arg(passedOver, QDir::toNativeSeparators(current), QDir::toNativeSeparators(data));
    return {data, !existed, {}, passedOver};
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
