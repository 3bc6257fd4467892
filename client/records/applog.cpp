// The program log, the error log and the program folder they live in.
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include "client/records/basGeneral.h"
#include "client/records/foldernames.h"
#include "platform/base/error.h"
#include "platform/base/events.h"
#include "platform/base/paths.h"

namespace basGeneral {

namespace {

// The program's file name without extension, as shipped; the log names keep it whatever the
// executable is called here.
const QString ProgramName = QStringLiteral("SMSOrlimar");
constexpr qint64 ErrorLogLimit = 1000000;

QString& appPath() {
    static QString folder;
    return folder;
}

}  // namespace

ProgramVersion AppVersion() {
    return {ORLIMAR_VERSION_MAJOR, ORLIMAR_VERSION_MINOR, ORLIMAR_VERSION_PATCH};
}

QString AppVersionText() {
    const ProgramVersion v = AppVersion();
    return QStringLiteral("%1.%2.%3").arg(v.major).arg(v.minor).arg(v.revision);
}

void SetProgramFolder(const QString& folder) {
    appPath() = folder.isEmpty() ? QString() : platform::paths::withTrailingSeparator(folder);
}

QString AppPathSlash() {
    QString& folder = appPath();
    if (folder.isEmpty()) {
        QString dir = QCoreApplication::applicationDirPath();
        // An installed program's folder is not the user's to write: logs and databases then
        // live in the working folder that start-up made current.
        if (dir.isEmpty() || !QFileInfo(dir).isWritable()) dir = QDir::currentPath();
        folder = platform::paths::withTrailingSeparator(dir);
    }
    return folder;
}

QString ProgramLogPath() { return AppPathSlash() + ProgramName + QStringLiteral(".LOG"); }

void WriteProgramLog(const QString& text, bool header) {
    const records::PlacedFile log = records::PlaceFile(ProgramLogPath());
    QFile f;
    QString why;
    if (!log.openToAppend(f, &why)) {
        if (!log.folder->isOpen())
            throw platform::RuntimeError(platform::err::PathNotFound,
                                         QStringLiteral("Path not found"));
        throw platform::RuntimeError(platform::err::PermissionDenied, why);
    }
    QString line;
    if (header) {
        line = QLocale::system().toString(QDateTime::currentDateTime(), QLocale::ShortFormat) +
               QStringLiteral("\tThread:%1\tInst:%2\tVer:%3\t")
                   .arg(static_cast<qint64>(gettid()))
                   .arg(static_cast<qint64>(getpid()))
                   .arg(AppVersionText());
    }
    line += text + QStringLiteral("\r\n");
    const QByteArray bytes = line.toUtf8();
    if (f.write(bytes) != bytes.size() || !f.flush())
        throw platform::RuntimeError(platform::err::Unspecified, f.errorString());
}

void WriteErrorLog(long number, const QString& text, const QString& path) {
    // Nothing here may fail the caller: every step goes on whatever the one before did.
    QString name = path.trimmed();
    if (name.isEmpty()) name = ProgramName + QStringLiteral("_Err_Log.TXT");
    const records::PlacedFile log = records::PlaceFile(name);
    QFile f;
    (void)log.openToAppend(f);
    if (f.isOpen() && f.size() > ErrorLogLimit) {
        // Only the file just opened goes: one put under the name meanwhile stays.
        (void)log.folder->remove(log.name, nullptr, f.handle());
        f.close();
        platform::doEvents();
        (void)log.openToAppend(f);
    }
    if (!f.isOpen()) return;
    const QString line =
        QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("d-MMM-yyyy HH:mm:ss")) +
        QStringLiteral("\tError Code %1\t").arg(number) + text + QStringLiteral("\r\n");
    (void)f.write(line.toUtf8());
    f.close();
}

}  // namespace basGeneral
