/*
 * Keeps the table of accounting-link components, finds the program's own copies of their
 * libraries, and points the class registry at those copies. RegisterComponents goes through
 * ComponentLibraries in order, looks for each file in the folders from ComponentFolders, and
 * checks ComponentRegistered before and after it asks the registry to register a library. The
 * search host path lives in one function-local static: SetSearchHostProgram writes it and
 * SearchHostProgram reads it. TrustedSearchHost resolves that path and checks the file and its
 * folder for other writers before it returns the real path.
 */
#include "client/accounting/components.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "client/accounting/sitedcontrol.h"
#include "platform/base/safefile.h"
#include "platform/com/registry.h"

namespace accounting {

using platform::com::ClassRegistry;

const QList<ComponentLibrary>& ComponentLibraries() {
    // Built once on the first call, so the returned reference stays valid for the program's life;
    // this order is the order RegisterComponents works in.
    static const QList<ComponentLibrary> libraries{
        {SearchProgId, QStringLiteral("libseekgate.so")},
        {CustomerProgId, QStringLiteral("libclientgate.so")},
        {VendorProgId, QStringLiteral("libsuppliergate.so")},
        {EmployeeProgId, QStringLiteral("libstaffgate.so")},
    };
    return libraries;
}

QStringList ComponentFolders() {
    const QString program = QCoreApplication::applicationDirPath();
    // cleanPath folds the "..": a program in /opt/x/bin gives /opt/x/lib/smsorlimar as the second
    // folder.
    return {program, QDir::cleanPath(program + QStringLiteral("/../lib/smsorlimar"))};
}

namespace {
QString& searchHost() {
    // Empty means there is no override; a function-local static is set up on first use, whatever
    // order static initialisation takes.
    static QString path;
    return path;
}
}  // namespace

QString SearchHostProgram() {
    // An empty override falls back to the copy beside the program, so setting an empty path undoes
    // an earlier one.
    if (!searchHost().isEmpty()) return searchHost();
    return QCoreApplication::applicationDirPath() + QStringLiteral("/orlimar-seekhost");
}

void SetSearchHostProgram(const QString& path) { searchHost() = path; }

QString TrustedSearchHost(QString* why) {
    const QString asked = SearchHostProgram();
    // canonicalFilePath resolves links and is empty for a path that does not exist, which the next
    // test treats as missing.
    const QString real = QFileInfo(asked).canonicalFilePath();
    struct stat file {};
    struct stat folder {};
    // Any failure here gives the same message, quoting the path as asked rather than as resolved.
    if (real.isEmpty() || ::stat(QFile::encodeName(real).constData(), &file) != 0 ||
        !S_ISREG(file.st_mode) ||
        ::stat(QFile::encodeName(QFileInfo(real).absolutePath()).constData(), &folder) != 0) {
        *why = QStringLiteral("the search program %1 is missing.").arg(asked);
        return {};
    }
    using platform::files::OtherWriter;
    // The file is checked first, then its folder; the first one that another writer could change
    // ends the check, and the reason quotes the resolved path.
    for (const auto& [st, shown] : {std::pair{&file, real},
                                    std::pair{&folder, QFileInfo(real).absolutePath()}}) {
        unsigned id = 0;
        const OtherWriter writer =
            platform::files::otherWriterAt(QFile::encodeName(shown), *st, &id);
        if (writer != OtherWriter::None) {
            *why = QStringLiteral("the search program %1 was not started, since %2.")
                       .arg(real, platform::files::otherWriterText(writer, *st, shown, id));
            return {};
        }
    }
    return real;
}

bool ComponentRegistered(const QString& progId) {
    const QUuid clsid = ClassRegistry::classIdOf(progId);
    // A program id without a class id is unregistered, and so is a class whose library entry names
    // no existing file.
    if (clsid.isNull()) return false;
    const QString library = ClassRegistry::libraryOf(clsid);
    return !library.isEmpty() && QFileInfo(library).isFile();
}

QStringList RegisterComponents(const QStringList& folders) {
    QStringList problems;
    for (const ComponentLibrary& c : ComponentLibraries()) {
        QString library;
        // The first folder that holds the file wins, so the copy beside the program comes before
        // the library folder.
        for (const QString& folder : folders) {
            const QFileInfo candidate(QDir(folder).filePath(c.fileName));
            if (candidate.isFile()) {
                library = candidate.canonicalFilePath();
                break;
            }
        }
        const bool usable = ComponentRegistered(c.progId);
        // With no copy in any folder, an entry that already works is kept; only an unusable one is
        // reported.
        if (library.isEmpty()) {
            if (!usable)
                problems << QStringLiteral("%1: %2 is not in %3")
                                .arg(c.progId, c.fileName, folders.join(QStringLiteral(", ")));
            continue;
        }
        const QString registered = ClassRegistry::libraryOf(ClassRegistry::classIdOf(c.progId));
        // Both sides are compared as canonical paths, so an entry that reaches the same file
        // through a link is not registered again.
        if (usable && QFileInfo(registered).canonicalFilePath() == library) continue;
        const platform::com::HResult h = platform::com::registerServer(library);
        if (platform::com::failed(h)) {
            problems << QStringLiteral("%1: cannot register %2: %3")
                            .arg(c.progId, library, platform::com::errorInfo().description);
        } else if (!ComponentRegistered(c.progId)) {
            problems << QStringLiteral("%1: %2 did not register it").arg(c.progId, library);
        }
    }
    return problems;
}

}  // namespace accounting
