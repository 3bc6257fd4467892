/*
 * Serves the control library as a component server, covering the date, integer and money boxes.
 * Three class-ID records, one static factory per control type and a table tie each control to its
 * display name, toolbox picture number and factory. DllRegisterServer and DllUnregisterServer walk
 * that table to write or remove one class entry per control, then the type library.
 * DllGetClassObject hands out the matching factory by class ID. The factories build controls under
 * the container's widget and pass server locks to the single module state, which DllCanUnloadNow
 * also asks.
 */
#include "mycontrols/tesmoor.h"

#include <QWidget>

#include "mycontrols/datectrlm.h"
#include "mycontrols/integerctrlm.h"
#include "mycontrols/moneyctrlm.h"
#include "platform/com/registry.h"

namespace tesmoor {

using namespace platform::com;

const ClassIds kDateCtrlM{
    QUuid::fromString(QStringLiteral("{DF70D80E-F856-43C8-8125-939039A236F1}")),
    QUuid::fromString(QStringLiteral("{0B4D1CB8-7D1F-4978-8081-DFAB3EF886B4}")),
    QUuid::fromString(QStringLiteral("{BF13C786-478A-4023-82EF-156173250D3E}")),
    "TesmoorCtrls.DateCtrlM"};
const ClassIds kIntegerCtrlM{
    QUuid::fromString(QStringLiteral("{35A12520-1752-4E46-BB0A-CBAB7D3047DA}")),
    QUuid::fromString(QStringLiteral("{FC38DE29-AB50-4C73-8AA5-FFDC54EFC913}")),
    QUuid::fromString(QStringLiteral("{1B002B23-7D8D-446D-BB42-88AD0380AB1F}")),
    "TesmoorCtrls.IntegerCtrlM"};
const ClassIds kMoneyCtrlM{
    QUuid::fromString(QStringLiteral("{56405B06-0351-4F7F-8251-E8FC60C15588}")),
    QUuid::fromString(QStringLiteral("{6933DB99-DE08-481E-9F89-E2895204FFFC}")),
    QUuid::fromString(QStringLiteral("{DCA1F559-182F-4A82-A631-EBB3CDBCCC03}")),
    "TesmoorCtrls.MoneyCtrlM"};

// The function-local static is built on the first call, not at load. This one instance is what
// lockServer changes and what DllCanUnloadNow asks.
ModuleState& moduleState() {
    static ModuleState state;
    return state;
}

namespace {

template <typename Control>
class ControlFactory : public ClassFactory {
public:
    // A null out-pointer returns hr::Pointer before anything is created. A container that is not a
    // widget, or no container, gives a control with no parent. InitProperties runs before the
    // pointer is handed back, so the control starts from its defaults and not from any stored
    // state.
    HResult createInstance(QObject* container, DispatchObject** object) override {
        if (!object) return hr::Pointer;
        QWidget* parent =
            container && container->isWidgetType() ? static_cast<QWidget*>(container) : nullptr;
        auto* c = new Control(parent);
        c->InitProperties();  // a newly placed control
        *object = c;
        return hr::Ok;
    }
    HResult lockServer(bool lock) override {
        // The factory keeps no count of its own; every lock and unlock goes to the one module
        // state.
        if (lock)
            moduleState().lock();
        else
            moduleState().unlock();
        return hr::Ok;
    }
};

// The IDs and the factory are held by reference, so DllGetClassObject always hands out the same
// global factory object for a class.
struct ClassInfo {
    const ClassIds& ids;
    const char* name;
    int picture;  // toolbox picture resource
    ClassFactory& factory;
};

ControlFactory<DateCtrlM> dateFactory;
ControlFactory<IntegerCtrlM> integerFactory;
ControlFactory<MoneyCtrlM> moneyFactory;

// The three class IDs are distinct, so a lookup by class ID matches at most one row.
const ClassInfo kClasses[] = {
    {kDateCtrlM, "DateCtrlM", 30000, dateFactory},
    {kIntegerCtrlM, "IntegerCtrlM", 30001, integerFactory},
    {kMoneyCtrlM, "MoneyCtrlM", 30002, moneyFactory},
};

// Something inside this library, to find its file.
void here() {}

// The toolbox bitmap is the library path and the picture number joined by ", ". A library at path
// P with picture 30001 gives "P, 30001". Each entry names the library's type library and class
// version 1.0.
ClassEntry entryOf(const ClassInfo& c, const QString& path) {
    ClassEntry e;
    e.clsid = c.ids.clsid;
    e.description = QString::fromLatin1(c.name);
    e.progId = QString::fromLatin1(c.ids.progId);
    e.libraryPath = path;
    e.control = true;
    e.toolboxBitmap = QStringLiteral("%1, %2").arg(path).arg(c.picture);
    e.typeLibrary = kLibraryId;
    e.version = QStringLiteral("1.0");
    return e;
}

}  // namespace

}  // namespace tesmoor

using namespace platform::com;
using namespace tesmoor;

extern "C" HResult DllRegisterServer() {
    // here() lies inside this library, so its address leads modulePathOf to the file the library
    // was loaded from. An empty path stops registration before anything is written.
    const QString path = modulePathOf(reinterpret_cast<const void*>(&here));
    if (path.isEmpty()) return hr::Fail;
    // Registration stops at the first class that fails, leaving the classes before it registered
    // and the type library not registered.
    for (const ClassInfo& c : kClasses) {
        const HResult h = ClassRegistry::registerClass(entryOf(c, path));
        if (failed(h)) return h;
    }
    return ClassRegistry::registerTypeLibrary(
        {kLibraryId, kLibraryName, kLibraryVersion, path, true});
}

extern "C" HResult DllUnregisterServer() {
    const QString path = modulePathOf(reinterpret_cast<const void*>(&here));
    // Unlike registration, every class is tried even after a failure. The last class failure is
    // kept, and a type-library failure is returned in its place.
    HResult result = hr::Ok;
    for (const ClassInfo& c : kClasses) {
        const HResult h = ClassRegistry::unregisterClass(entryOf(c, path));
        if (failed(h)) result = h;
    }
    const HResult h = ClassRegistry::unregisterTypeLibrary(kLibraryId, kLibraryVersion);
    return failed(h) ? h : result;
}

extern "C" HResult DllGetClassObject(const QUuid& clsid, ClassFactory** factory) {
    // The out-pointer is cleared first, so a caller holds null when no class matches.
    if (!factory) return hr::Pointer;
    *factory = nullptr;
    for (const ClassInfo& c : kClasses) {
        if (c.ids.clsid == clsid) {
            *factory = &c.factory;
            return hr::Ok;
        }
    }
    return hr::ClassNotAvailable;
}

extern "C" HResult DllCanUnloadNow() { return moduleState().canUnloadNow(); }
