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
#include "platform/base/storedforms.h"

namespace basGeneral {

namespace {

// The program's file name without extension, as shipped; the log names keep it whatever the
// executable is called here.
const QString ProgramName = QStringLiteral("SMSOrlimar");
constexpr qint64 ErrorLogLimit = 1000000;

// The program folder: its text, worked out once, and the folder itself, held by its
// descriptor from then on. When it is the working folder, the working folder's own object
// serves, so the log follows the folder entered at start and never its path again.
struct ProgramFolder {
    QString text;
    bool working = false;
    std::shared_ptr<const platform::files::SharedFolder> folder;  // when not the working folder
};

ProgramFolder& appPath() {
    static ProgramFolder folder;
    return folder;
}

void holdProgramFolder(ProgramFolder& p, const QString& dir) {
    p.text = platform::paths::withTrailingSeparator(dir);
    p.working = records::WorkingFolderFiles()->isFolderAt(dir);
    p.folder = p.working ? nullptr
                         : std::make_shared<const platform::files::SharedFolder>(
                               dir, records::WorkingFolderNames());
}

std::shared_ptr<const platform::files::SharedFolder> programFolderFiles() {
    (void)AppPathSlash();
    const ProgramFolder& p = appPath();
    return p.working ? records::WorkingFolderFiles() : p.folder;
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
    if (folder.isEmpty())
        appPath() = {};
    else
        holdProgramFolder(appPath(), folder);
}

QString AppPathSlash() {
    ProgramFolder& folder = appPath();
    if (folder.text.isEmpty()) {
        // Tests name a temporary folder of theirs, so that the programs they start, and they
        // themselves, never log into the build beside the executable.
        QString dir = qEnvironmentVariable("ORLIMAR_PROGRAM_FOLDER");
        if (dir.isEmpty()) dir = QCoreApplication::applicationDirPath();
        // An installed program's folder is not the user's to write: logs and databases then
        // live in the working folder that start-up made current.
        if (dir.isEmpty() || !QFileInfo(dir).isWritable()) dir = QDir::currentPath();
        holdProgramFolder(folder, dir);
    }
    return folder.text;
}

QString ProgramLogPath() { return AppPathSlash() + ProgramName + QStringLiteral(".LOG"); }

void WriteProgramLog(const QString& text, bool header) {
    const records::PlacedFile log{programFolderFiles(), ProgramName + QStringLiteral(".LOG")};
    QFile f;
    QString why;
    // Its callers go on whatever it does, so a refusal is told here, as for the other logs.
    if (!log.openToAppend(f, &why)) {
        records::NoteLogRefused(log.folder->shown(log.name), why);
        if (!log.folder->isOpen())
            throw platform::RuntimeError(platform::err::PathNotFound,
                                         QStringLiteral("Path not found"));
        throw platform::RuntimeError(platform::err::PermissionDenied, why);
    }
    QString line;
    if (header) {
        line = platform::StoredText(QDateTime::currentDateTime(),
                                    QStringLiteral("d-MMM-yyyy HH:mm:ss")) +
               QStringLiteral("\tThread:%1\tInst:%2\tVer:%3\t")
                   .arg(static_cast<qint64>(gettid()))
                   .arg(static_cast<qint64>(getpid()))
                   .arg(AppVersionText());
    }
    line += text + QStringLiteral("\r\n");
    if (!log.appendLog(f, line.toUtf8(), &why)) {
        records::NoteLogRefused(log.folder->shown(log.name), why);
        throw platform::RuntimeError(platform::err::Unspecified, why);
    }
}

void WriteErrorLog(long number, const QString& text, const QString& path) {
    // Nothing here may fail the caller: every step goes on whatever the one before did.
    QString name = path.trimmed();
    if (name.isEmpty()) name = ProgramName + QStringLiteral("_Err_Log.TXT");
    const records::PlacedFile log = records::PlaceFile(name);
    QFile f;
    (void)log.openLog(f);
    if (f.isOpen() && f.size() > ErrorLogLimit) {
        // Only the file just opened goes: one put under the name meanwhile stays.
        (void)log.folder->remove(log.name, nullptr, f.handle());
        f.close();
        platform::doEvents();
        (void)log.openLog(f);
    }
    if (!f.isOpen()) return;
    const QString line =
        QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("d-MMM-yyyy HH:mm:ss")) +
        QStringLiteral("\tError Code %1\t").arg(number) + text + QStringLiteral("\r\n");
    (void)log.appendLog(f, line.toUtf8());
}

}  // namespace basGeneral
