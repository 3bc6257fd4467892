#pragma once
// The accounting-link components the QuickBooks windows make by program id, and their entry in
// the user's class registry. The install step registers them; the program registers again at
// start any that is missing or whose library has gone, from the copies it ships with.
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

// Registers every component that is not, from the first folder that holds its library.
// Returns one line for each that could not be registered (empty when all are usable).
QStringList RegisterMissingComponents(const QStringList& folders = ComponentFolders());

}  // namespace accounting
