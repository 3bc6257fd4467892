#pragma once
// The per-user class registry: which library serves a class, found by class id or program id,
// kept in one settings file under the user's config folder (XDG_CONFIG_HOME). Objects are made
// by loading that library and asking its DllGetClassObject for the class factory.
#include <QString>
#include <QStringList>
#include <QUuid>

#include "platform/com/server.h"

class QObject;

namespace platform::com {

struct ClassEntry {
    QUuid clsid;
    QString description;
    QString progId;                    // the versioned or only program id
    QString versionIndependentProgId;  // may be empty
    QStringList otherProgIds;          // further names for the same class
    QString libraryPath;
    QString threadingModel = QStringLiteral("Apartment");
    bool control = false;
    QString toolboxBitmap;  // "<library>, <resource>"
    QString miscStatus;
    QUuid typeLibrary;
    QString version;
};

struct TypeLibraryEntry {
    QUuid libid;
    QString name;
    QString version;  // "major.minor"
    QString libraryPath;
    bool controlLibrary = false;
};

class ClassRegistry {
public:
    // The registry file of this user.
    static QString filePath();
    // Why no code may be loaded through the registry: it, or its folder, is another user's or
    // another user may write it, and could point a class at a library of theirs; "" when both
    // are the user's alone (or not there yet).
    static QString untrustedBecause();

    // Enters a class, replacing whatever was registered under its class id and program ids.
    static HResult registerClass(const ClassEntry& entry);
    // Removes the class id's entry and those of its program ids that still name it.
    static HResult unregisterClass(const ClassEntry& entry);
    static HResult registerTypeLibrary(const TypeLibraryEntry& entry);
    static HResult unregisterTypeLibrary(const QUuid& libid, const QString& version);

    // The class id a program id names (without regard to case); null when unknown.
    static QUuid classIdOf(const QString& progId);
    // The library that serves a class; empty when the class is not registered.
    static QString libraryOf(const QUuid& clsid);
    static QString progIdOf(const QUuid& clsid);
    static bool isRegistered(const QUuid& clsid);
    static bool typeLibraryRegistered(const QUuid& libid, const QString& version);
};

// Loads a component library and has it enter its classes in this user's registry
// (DllRegisterServer) or remove them (DllUnregisterServer), as the system's registration tool
// does. The library stays loaded, like those createObject loads.
HResult registerServer(const QString& libraryPath);
HResult unregisterServer(const QString& libraryPath);

// Makes an object of the class named by a program id or a class id in braces.
HResult createObject(const QString& progIdOrClsid, QObject* container, DispatchObject** object);
// Asks every library loaded by createObject whether it may go, and unloads those that agree.
void freeUnusedLibraries();
// How many libraries createObject has loaded and not yet unloaded.
int loadedLibraryCount();

}  // namespace platform::com
