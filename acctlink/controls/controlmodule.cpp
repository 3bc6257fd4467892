/*
 * Turns a control's identity and library path into registration entries, and ties library load and
 * unload to the socket layer. Registration writes the class first and the type library only after
 * that succeeds. Unregistration rebuilds the same entry from the same identity, so what is removed
 * matches what was written.
 */
#include "acctlink/controls/controlmodule.h"

#include "acctlink/transport/netcomponent.h"

namespace acctlink::controls {

using namespace platform::com;

ClassEntry ClassEntryOf(const ControlIdentity& identity, const QString& path) {
    ClassEntry e;
    e.clsid = identity.clsid;
    e.description = QStringLiteral("Accounting link %1 Control").arg(identity.className);
    e.progId = identity.ProgId();
    e.versionIndependentProgId = identity.VersionIndependentProgId();
    e.otherProgIds = {identity.SuiteProgId()};
    e.libraryPath = path;
    e.threadingModel = QStringLiteral("Apartment");
    e.control = true;
    e.toolboxBitmap = path + QStringLiteral(", 101");
    e.miscStatus = QStringLiteral("132497");
    e.typeLibrary = identity.libraryId;
    e.version = QStringLiteral("1.0");
    return e;
}

// An empty path fails at once with nothing written; a failed class registration is returned before
// the type library is tried.
HResult RegisterControl(const ControlIdentity& identity, const QString& path) {
    if (path.isEmpty()) return hr::Fail;
    const HResult h = ClassRegistry::registerClass(ClassEntryOf(identity, path));
    if (failed(h)) return h;
    return ClassRegistry::registerTypeLibrary({identity.libraryId,
                                               QString::fromLatin1(identity.typeLibrary),
                                               QStringLiteral("1.0"), path, true});
}

// Both removals are always attempted; the class result is returned when it failed, else the type
// library result.
HResult UnregisterControl(const ControlIdentity& identity, const QString& path) {
    const HResult h = ClassRegistry::unregisterClass(ClassEntryOf(identity, path));
    const HResult t =
        ClassRegistry::unregisterTypeLibrary(identity.libraryId, QStringLiteral("1.0"));
    return failed(h) ? h : t;
}

void ModuleAttach() { InitSocketLayer(); }
void ModuleDetach() { TermSocketLayer(); }

}  // namespace acctlink::controls
