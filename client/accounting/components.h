#pragma once
// The accounting-link components the QuickBooks windows make by program id, and their entry in
// the user's class registry. The install step registers them; at start the program registers
// again any that is missing, gone, or served by another copy than its own: a component from
// another install would load that install's component layer beside the program's.
#include <QList>
#include <QString>
#include <QStringList>

namespace accounting {

struct ComponentLibrary {
    QString progId;    // "Ledra.ObjSearch"
    QString fileName;  // "libseekgate.so"
};

// The four components, in the order they are registered.
const QList<ComponentLibrary>& ComponentLibraries();

// Where the program's own copies lie: beside the program, then in its library folder.
QStringList ComponentFolders();

// True when the program id names a class whose library file is there.
bool ComponentRegistered(const QString& progId);

// Registers each component from the first folder that holds its library, unless that copy is
// already the registered one; without a copy in the folders a usable entry is left as it is.
// Returns one line for each component left unusable (empty when all are usable).
QStringList RegisterComponents(const QStringList& folders = ComponentFolders());

// The chooser's search host: the program's own copy beside it, never one found on the path or
// in the current folder. Tests name the build's copy.
QString SearchHostProgram();
void SetSearchHostProgram(const QString& path);
// The search host's real path when neither it nor its folder may be changed by another user;
// otherwise empty, with `why` a sentence saying so.
QString TrustedSearchHost(QString* why);

}  // namespace accounting
