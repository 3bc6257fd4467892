/*
 * Stores class and type-library entries as INI groups under CLSID/, ProgID/ and TypeLib/ keys.
 * Each call opens the file afresh through open() and commits through finish(), which syncs it and
 * restricts it to the user. Program ids are matched without regard to case but stored in the
 * spelling last registered. Loaded libraries sit in a process-wide map keyed by absolute path and
 * guarded by one mutex: loadLibrary adds to it, and dropIfFresh and freeUnusedLibraries take from
 * it. createObject loads nothing while untrustedBecause reports another writer; otherwise it
 * resolves the name to a class id, the class id to a library, and that library's DllGetClassObject
 * to a factory.
 */
#include "platform/com/registry.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QSettings>
#include <QStandardPaths>
#include <map>

#include "platform/base/safefile.h"

namespace platform::com {

namespace {

const QString kClsid = QStringLiteral("CLSID/");
const QString kProgId = QStringLiteral("ProgID/");
const QString kTypeLib = QStringLiteral("TypeLib/");

// Braced upper-case text gives one key per class id whatever the QUuid's origin; isRegistered
// still compares without regard to case.
QString braced(const QUuid& id) { return id.toString(QUuid::WithBraces).toUpper(); }

// Creates the folder's parent with the default mode, then the folder itself with mode 0700; mkdir
// on a folder that already exists fails and leaves its mode as it was.
std::unique_ptr<QSettings> open() {
    const QString path = ClassRegistry::filePath();
    const QString folder = QFileInfo(path).absolutePath();
    // The user's alone, whatever the umask: code is loaded through it.
    QDir().mkpath(QFileInfo(folder).absolutePath());
    ::mkdir(QFile::encodeName(folder).constData(), 0700);
    return std::make_unique<QSettings>(path, QSettings::IniFormat);
}

// Writes pending changes, narrows the file to mode 0600, and turns any access or format error of
// the settings object into RegistryWriteFailed.
HResult finish(QSettings& s) {
    s.sync();
    ::chmod(QFile::encodeName(s.fileName()).constData(), 0600);
    return s.status() == QSettings::NoError ? hr::Ok : hr::RegistryWriteFailed;
}

// The stored spelling of a program id, found without regard to case.
QString storedProgId(QSettings& s, const QString& progId) {
    // Reads the child names of the ProgID group and ends the group before matching, so the
    // caller's settings object is back at the top level.
    s.beginGroup(QStringLiteral("ProgID"));
    const QStringList names = s.childGroups();
    s.endGroup();
    for (const QString& n : names)
        if (n.compare(progId, Qt::CaseInsensitive) == 0) return n;
    return {};
}

QStringList progIdsOf(const ClassEntry& e) {
    QStringList r;
    // Versioned id first, then the version-independent one, then the others; empty names are
    // skipped and a name already present in another case is kept once, e.g. "A.B.1", "a.b.1", ""
    // gives just "A.B.1".
    for (const QString& p : QStringList{e.progId, e.versionIndependentProgId} + e.otherProgIds)
        if (!p.isEmpty() && !r.contains(p, Qt::CaseInsensitive)) r << p;
    return r;
}

// Held in the map by value; a null handle marks an entry that operator[] has just created and that
// is not yet loaded.
struct LoadedLibrary {
    void* handle = nullptr;
};

QMutex& libraryLock() {
    static QMutex m;
    return m;
}

// Built on first use; every access in this file is made while libraryLock is held.
std::map<QString, LoadedLibrary>& libraries() {
    static std::map<QString, LoadedLibrary> m;
    return m;
}

// Leaves the text as this thread's error information with a fixed source and returns h, so a
// caller can fail in one return statement.
HResult failWith(HResult h, const QString& text) {
    setErrorInfo({text, QStringLiteral("platform.com"), {}, 0});
    return h;
}

}  // namespace

// Under the generic config location, so every component of the user shares one file.
QString ClassRegistry::filePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/orlimar/com-classes.ini");
}

// Checks the folder before the file; a path that cannot be stat'ed is skipped, so a registry not
// yet created passes. The first path another user can write yields the message, its first letter
// raised to upper case, with advice chosen by whether that other user is the path's owner.
QString ClassRegistry::untrustedBecause() {
    const QString file = filePath();
    for (const QString& path : {QFileInfo(file).absolutePath(), file}) {
        struct stat st {};
        if (::stat(QFile::encodeName(path).constData(), &st) != 0) continue;
        unsigned id = 0;
        const platform::files::OtherWriter writer =
            platform::files::otherWriterAt(QFile::encodeName(path), st, &id);
        if (writer == platform::files::OtherWriter::None) continue;
        QString why =
            platform::files::otherWriterText(writer, st, QDir::toNativeSeparators(path), id);
        why[0] = why[0].toUpper();
        return why + QStringLiteral(", so no component is loaded through it. ") +
               (writer == platform::files::OtherWriter::Owner
                    ? QStringLiteral("Remove it, or have it made yours.")
                    : QStringLiteral("Let no one but you write it."));
    }
    return {};
}

HResult ClassRegistry::registerClass(const ClassEntry& e) {
    // A class needs both a class id and a program id; without either, nothing is written.
    if (e.clsid.isNull() || e.progId.isEmpty()) return hr::InvalidArg;
    auto s = open();
    const QString key = kClsid + braced(e.clsid);
    s->remove(key);  // a class key is replaced whole
    s->beginGroup(key);
    s->setValue(QStringLiteral("Description"), e.description);
    s->setValue(QStringLiteral("ProgID"), e.progId);
    if (!e.versionIndependentProgId.isEmpty())
        s->setValue(QStringLiteral("VersionIndependentProgID"), e.versionIndependentProgId);
    s->setValue(QStringLiteral("InprocServer32"), e.libraryPath);
    s->setValue(QStringLiteral("ThreadingModel"), e.threadingModel);
    s->setValue(QStringLiteral("Programmable"), true);
    if (e.control) s->setValue(QStringLiteral("Control"), true);
    if (!e.toolboxBitmap.isEmpty()) s->setValue(QStringLiteral("ToolboxBitmap32"), e.toolboxBitmap);
    if (!e.miscStatus.isEmpty()) s->setValue(QStringLiteral("MiscStatus"), e.miscStatus);
    if (!e.typeLibrary.isNull()) s->setValue(QStringLiteral("TypeLib"), braced(e.typeLibrary));
    if (!e.version.isEmpty()) s->setValue(QStringLiteral("Version"), e.version);
    s->endGroup();
    // Each program id's earlier entry, in whatever case, is removed before the new spelling is
    // written, so re-registering in another case replaces rather than adds; each alias names the
    // class and the versioned id as CurVer.
    for (const QString& p : progIdsOf(e)) {
        const QString old = storedProgId(*s, p);
        if (!old.isEmpty()) s->remove(kProgId + old);
        s->beginGroup(kProgId + p);
        s->setValue(QStringLiteral("Description"), e.description);
        s->setValue(QStringLiteral("CLSID"), braced(e.clsid));
        s->setValue(QStringLiteral("CurVer"), e.progId);
        s->endGroup();
    }
    return finish(*s);
}

HResult ClassRegistry::unregisterClass(const ClassEntry& e) {
    auto s = open();
    s->remove(kClsid + braced(e.clsid));
    for (const QString& p : progIdsOf(e)) {
        // A program id not stored in any case is skipped.
        const QString stored = storedProgId(*s, p);
        if (stored.isEmpty()) continue;
        // A program id taken over by another class stays with it.
        if (QUuid::fromString(s->value(kProgId + stored + QStringLiteral("/CLSID")).toString()) ==
            e.clsid)
            s->remove(kProgId + stored);
    }
    return finish(*s);
}

HResult ClassRegistry::registerTypeLibrary(const TypeLibraryEntry& e) {
    if (e.libid.isNull()) return hr::InvalidArg;
    auto s = open();
    // Each version is a subgroup of its library id, e.g. TypeLib/{LIBID}/1.0, so several versions
    // of one library can be registered side by side.
    const QString key = kTypeLib + braced(e.libid) + u'/' + e.version;
    s->remove(key);
    s->beginGroup(key);
    s->setValue(QStringLiteral("Name"), e.name);
    s->setValue(QStringLiteral("Path"), e.libraryPath);
    if (e.controlLibrary) s->setValue(QStringLiteral("Control"), true);
    s->endGroup();
    return finish(*s);
}

HResult ClassRegistry::unregisterTypeLibrary(const QUuid& libid, const QString& version) {
    auto s = open();
    const QString lib = kTypeLib + braced(libid);
    s->remove(lib + u'/' + version);
    s->beginGroup(lib);
    // Once the removed version was the last one, the library group holds neither subgroups nor
    // keys and is removed as well.
    const bool empty = s->childGroups().isEmpty() && s->childKeys().isEmpty();
    s->endGroup();
    if (empty) s->remove(lib);
    return finish(*s);
}

// Null when the program id is unknown or its stored CLSID value does not parse.
QUuid ClassRegistry::classIdOf(const QString& progId) {
    auto s = open();
    const QString stored = storedProgId(*s, progId);
    if (stored.isEmpty()) return {};
    return QUuid::fromString(s->value(kProgId + stored + QStringLiteral("/CLSID")).toString());
}

// A missing key reads as an empty string, which createObject reports as ClassNotRegistered.
QString ClassRegistry::libraryOf(const QUuid& clsid) {
    return open()->value(kClsid + braced(clsid) + QStringLiteral("/InprocServer32")).toString();
}

QString ClassRegistry::progIdOf(const QUuid& clsid) {
    return open()->value(kClsid + braced(clsid) + QStringLiteral("/ProgID")).toString();
}

// Looks for the class id among the CLSID subgroups without regard to case, so a key written in
// other case still counts.
bool ClassRegistry::isRegistered(const QUuid& clsid) {
    auto s = open();
    s->beginGroup(QStringLiteral("CLSID"));
    const bool found = s->childGroups().contains(braced(clsid), Qt::CaseInsensitive);
    s->endGroup();
    return found;
}

// A version counts as registered only when its Path value exists.
bool ClassRegistry::typeLibraryRegistered(const QUuid& libid, const QString& version) {
    return open()->contains(kTypeLib + braced(libid) + u'/' + version + QStringLiteral("/Path"));
}

namespace {

// The library at `path`, loaded once for the process; null with the error info set. `fresh`
// tells whether this call loaded it.
void* loadLibrary(const QString& path, HResult* failure, bool* fresh) {
    // operator[] inserts an empty entry for a new path; a failed load erases it again, so the map
    // keeps only loaded handles.
    LoadedLibrary& lib = libraries()[path];
    *fresh = !lib.handle;
    if (!lib.handle) {
        // RTLD_NOW resolves every symbol at load, so a missing one fails here rather than at first
        // call; RTLD_LOCAL keeps the library's symbols out of lookups for libraries loaded later.
        lib.handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!lib.handle) {
            const QString why = QString::fromLocal8Bit(dlerror());
            libraries().erase(path);
            *failure =
                failWith(hr::LibraryNotFound, QStringLiteral("Cannot load %1: %2").arg(path, why));
            return nullptr;
        }
    }
    return lib.handle;
}

// A library just loaded that turns out to offer no entry we need is no component: nothing of
// it can be in use, and nothing would ever unload it later (it cannot be asked), so it goes now.
void dropIfFresh(const QString& path, bool fresh) {
    // Only a library this very call loaded is closed; one loaded earlier may already serve
    // objects.
    if (!fresh) return;
    const auto it = libraries().find(path);
    if (it == libraries().end()) return;
    dlclose(it->second.handle);
    libraries().erase(it);
}

HResult callServerEntry(const QString& libraryPath, const char* entry) {
    // Earlier error information is cleared, so a description set by a failing entry point is the
    // one kept.
    clearErrorInfo();
    if (libraryPath.isEmpty()) return hr::InvalidArg;
    // The library records the path it was loaded from, so it must not depend on the folder.
    const QString path = QFileInfo(libraryPath).absoluteFilePath();
    // The lock covers lookup and loading only and is released before the entry point runs, so an
    // entry point that calls back into this file can take it again.
    QMutexLocker lock(&libraryLock());
    HResult h = hr::Ok;
    bool fresh = false;
    void* handle = loadLibrary(path, &h, &fresh);
    if (!handle) return h;
    auto fn = reinterpret_cast<DllRegisterServerFn>(dlsym(handle, entry));
    if (!fn) {
        dropIfFresh(path, fresh);
        return failWith(hr::ErrorInLibrary,
                        QStringLiteral("%1 offers no %2").arg(path, QLatin1String(entry)));
    }
    lock.unlock();
    h = fn();
    // A failing entry point that left no description gets a generic one naming entry and library;
    // the code returned is still the entry point's own.
    if (failed(h) && errorInfo().description.isEmpty())
        failWith(h, QStringLiteral("%1 of %2 failed").arg(QLatin1String(entry), path));
    return h;
}

}  // namespace

HResult registerServer(const QString& libraryPath) {
    return callServerEntry(libraryPath, "DllRegisterServer");
}

HResult unregisterServer(const QString& libraryPath) {
    return callServerEntry(libraryPath, "DllUnregisterServer");
}

// The out pointer is cleared first, so every failure before the factory runs leaves it null.
HResult createObject(const QString& name, QObject* container, DispatchObject** object) {
    if (!object) return hr::Pointer;
    *object = nullptr;
    clearErrorInfo();
    if (const QString why = ClassRegistry::untrustedBecause(); !why.isEmpty())
        return failWith(hr::AccessDenied, why);
    QUuid clsid;
    // A name starting with a brace is taken as a class id and any other as a program id; a failure
    // in either is reported as InvalidClassString.
    if (name.startsWith(u'{')) {
        clsid = QUuid::fromString(name);
        if (clsid.isNull())
            return failWith(hr::InvalidClassString,
                            QStringLiteral("Invalid class string: ") + name);
    } else {
        clsid = ClassRegistry::classIdOf(name);
        if (clsid.isNull())
            return failWith(hr::InvalidClassString,
                            QStringLiteral("No class is registered as ") + name);
    }
    const QString path = ClassRegistry::libraryOf(clsid);
    if (path.isEmpty())
        return failWith(hr::ClassNotRegistered,
                        QStringLiteral("Class not registered: ") + braced(clsid));

    QMutexLocker lock(&libraryLock());
    HResult loadFailure = hr::Ok;
    bool fresh = false;
    void* handle = loadLibrary(path, &loadFailure, &fresh);
    if (!handle) return loadFailure;
    auto getClassObject = reinterpret_cast<DllGetClassObjectFn>(dlsym(handle, "DllGetClassObject"));
    if (!getClassObject) {
        dropIfFresh(path, fresh);
        return failWith(hr::ErrorInLibrary, path + QStringLiteral(" offers no class factory"));
    }
    ClassFactory* factory = nullptr;
    HResult h = getClassObject(clsid, &factory);
    // A call that succeeds but hands back no factory is reported as ClassNotAvailable.
    if (failed(h) || !factory)
        return failWith(failed(h) ? h : hr::ClassNotAvailable,
                        QStringLiteral("Class not available: ") + braced(clsid));
    lock.unlock();  // creating a control may run code that loads further classes
    // The library stays in the map whether or not the object is made, until freeUnusedLibraries
    // finds it idle.
    return factory->createInstance(container, object);
}

// Asks each loaded library through DllCanUnloadNow; one without that entry, or answering anything
// but Ok (False included), stays loaded. Erasing through the returned iterator keeps the loop
// valid.
void freeUnusedLibraries() {
    QMutexLocker lock(&libraryLock());
    auto& libs = libraries();
    for (auto it = libs.begin(); it != libs.end();) {
        auto canUnload =
            reinterpret_cast<DllCanUnloadNowFn>(dlsym(it->second.handle, "DllCanUnloadNow"));
        if (canUnload && canUnload() == hr::Ok) {
            dlclose(it->second.handle);
            it = libs.erase(it);
        } else {
            ++it;
        }
    }
}

// Counts map entries, which include libraries loaded for registration; a failed load leaves no
// entry.
int loadedLibraryCount() {
    QMutexLocker lock(&libraryLock());
    return static_cast<int>(libraries().size());
}

}  // namespace platform::com
