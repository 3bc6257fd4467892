#include "client/records/workingfolder.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "client/records/databasefiles.h"
#include "platform/base/paths.h"
#include "platform/base/safefile.h"
#include "platform/db/owndatabase.h"

namespace records {

QString userDataFolder() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("SMSOrlimar"));
}

namespace {

// The user's data folder (and any missing parents) made with only its owner let in; one that is
// there already is made private when it is the user's, and kept as it is, with the history it
// holds, otherwise.
bool makeDataFolder(const QString& path) {
    const QFileInfo info(path);
    if (info.isDir()) {
        if (info.ownerId() == ::geteuid())
            QFile::setPermissions(
                path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return true;
    }
    if (!QDir().mkpath(info.absolutePath())) return false;
    return ::mkdir(QFile::encodeName(info.absoluteFilePath()).constData(), 0700) == 0 ||
           QFileInfo(path).isDir();
}

// Every user may rename and remove the files of a folder open to all that is not sticky: another
// user could take the databases away or swap them for files of theirs while they are used. A
// folder only a group may write (a practice's shared folder) is its members' to share.
QString openToAllBecause(const QString& folder) {
    struct stat st {};
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0 || !(st.st_mode & S_IWOTH) ||
        (st.st_mode & S_ISVTX))
        return {};
    return QStringLiteral(
               "Every user may rename or remove the files in %1, as anyone may write it and it is "
               "not sticky, so another user could take SMSLog.MDB away or put a file of theirs "
               "in its place. Have it made writable by you or your group alone, or make it "
               "sticky (chmod +t).")
        .arg(QDir::toNativeSeparators(folder));
}

// Why the data folder is not the user's to keep her messages in: another user owns it, or may
// change it and it cannot be made hers alone. Empty when it is hers.
QString notOwnDataFolder(const QString& folder) {
    struct stat st {};
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0) return {};
    unsigned id = 0;
    const platform::files::OtherWriter writer =
        platform::files::otherWriterAt(QFile::encodeName(folder), st, &id);
    if (writer == platform::files::OtherWriter::None) return {};
    return platform::files::otherWriterText(writer, st, QDir::toNativeSeparators(folder), id) +
           (writer == platform::files::OtherWriter::Owner
                ? QStringLiteral(": remove it or have it made yours")
                : QStringLiteral(": let no one but you write it"));
}

}  // namespace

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
        if (passedOver.isEmpty()) passedOver = openToAllBecause(current);
        if (passedOver.isEmpty()) return {current, false, {}, {}};
    }

    const QString data = QDir(dataFolder).absolutePath();
    const bool existed = QFileInfo(data).isDir();
    if (!makeDataFolder(data))
        return {current, false, QStringLiteral("cannot create the folder %1").arg(data), {}};
    if (const QString notOwn = notOwnDataFolder(data); !notOwn.isEmpty())
        return {current, false, notOwn, {}};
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

QString unreadableFolderName(const QByteArray& currentFolder, const QByteArray& home,
                             const QByteArray& dataHome, const QByteArray& configHome) {
    const struct {
        const QByteArray& raw;
        const char* what;
        const char* remedy;
    } names[] = {
        {currentFolder, "the current folder", "start SMS Orlimar from a folder"},
        {home, "your home folder", "set HOME to a folder"},
        {dataHome, "the data home (XDG_DATA_HOME)", "set XDG_DATA_HOME to a folder"},
        {configHome, "the settings home (XDG_CONFIG_HOME)", "set XDG_CONFIG_HOME to a folder"},
    };
    for (const auto& name : names) {
        // Qt reads file names as UTF-8; bytes that are not become U+FFFD and never come back.
        if (name.raw.isEmpty() || QFile::encodeName(QFile::decodeName(name.raw)) == name.raw)
            continue;
        return QStringLiteral("The name of %1, %2, is not UTF-8 text, so SMS Orlimar could not "
                              "find its files under it again. Rename the folder, or %3 whose "
                              "whole name is UTF-8, and start SMS Orlimar again.")
            .arg(QLatin1String(name.what), QString::fromUtf8(name.raw),
                 QLatin1String(name.remedy));
    }
    return {};
}

QString unreadableFolderName() {
    char buffer[PATH_MAX];
    const QByteArray current = ::getcwd(buffer, sizeof buffer) ? QByteArray(buffer) : QByteArray();
    return unreadableFolderName(current, qgetenv("HOME"), qgetenv("XDG_DATA_HOME"),
                                qgetenv("XDG_CONFIG_HOME"));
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
