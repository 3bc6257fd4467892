#pragma once
// The control library as a component server: its identifiers, the module's object and lock
// counts, and the four entry points it exports.
#include <QUuid>

#include "platform/com/server.h"

namespace tesmoor {

inline const QUuid kLibraryId =
    QUuid::fromString(QStringLiteral("{ECEA264D-CC80-4BA0-88D9-2A082B2313F4}"));
inline const QString kLibraryName = QStringLiteral("TesmoorCtrls");
inline const QString kLibraryVersion = QStringLiteral("8.0");

struct ClassIds {
    QUuid clsid;
    QUuid interfaceId;
    QUuid eventsId;
    const char* progId;
};

extern const ClassIds kDateCtrlM;
extern const ClassIds kIntegerCtrlM;
extern const ClassIds kMoneyCtrlM;

platform::com::ModuleState& moduleState();

}  // namespace tesmoor

extern "C" {
platform::com::HResult DllRegisterServer();
platform::com::HResult DllUnregisterServer();
platform::com::HResult DllGetClassObject(const QUuid& clsid, platform::com::ClassFactory** factory);
platform::com::HResult DllCanUnloadNow();
}
