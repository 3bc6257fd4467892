#pragma once
// Shortcuts to the program for the current user: on the desktop, in the programs started at
// log-on, and in the program menu, as desktop entries.
#include <QString>

namespace MWinMenusPaths {

// For each flag set, in the order desktop, log-on (Startup), program menu: an entry named
// `linkName` that starts `linkPath` with `args` (blank-separated, quoted as a shell would).
// True when every one was written (also when none was asked for); false at the first failure.
bool CreateShortcuts(QString linkPath, QString args, QString linkName, bool bDesktop, bool bStartup,
                     bool bPrograms);

}  // namespace MWinMenusPaths
