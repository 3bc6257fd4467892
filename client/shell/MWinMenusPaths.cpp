/*
 * Writes the program's shortcuts: each requested place is paired with the folder the platform
 * reports for it, and a desktop entry is written there, stopping at the first place that fails.
 */
#include "client/shell/MWinMenusPaths.h"

#include <QProcess>

#include "platform/shell/desktop.h"

namespace MWinMenusPaths {

bool CreateShortcuts(QString linkPath, QString args, QString linkName, bool bDesktop, bool bStartup,
                     bool bPrograms) {
    linkPath = linkPath.trimmed();
    args = args.trimmed();
    linkName = linkName.trimmed();
    // Split once before the loop, so every entry gets the same argument list; an empty `args`
    // gives no arguments.
    const QStringList arguments = QProcess::splitCommand(args);
    const std::pair<bool, QString> places[] = {
        {bDesktop, platform::shell::desktopFolder()},
        {bStartup, platform::shell::autostartFolder()},
        {bPrograms, platform::shell::applicationsFolder()},
    };
    for (const auto& [wanted, folder] : places) {
        if (!wanted) continue;
        // An empty folder counts as a failure, and entries already written for earlier places stay
        // written.
        if (folder.isEmpty() || !platform::shell::writeDesktopEntry(folder, linkName, linkName,
                                                                    linkPath, arguments, nullptr))
            return false;
    }
    return true;
}

}  // namespace MWinMenusPaths
