// What each control library does as a component server: its class factory, its registration
// under the control's program ids and class id, and the object and lock counts that decide
// whether it may be unloaded.
#pragma once

#include "acctlink/controls/qbcontrol.h"
#include "platform/com/registry.h"

namespace acctlink::controls {

// Shared by registration and unregistration, so both handle the same class id, program ids and
// description.
platform::com::ClassEntry ClassEntryOf(const ControlIdentity& identity, const QString& path);
// Called by the exported DllRegisterServer with the path of the library that holds the macro's
// code.
platform::com::HResult RegisterControl(const ControlIdentity& identity, const QString& path);
// Called by DllUnregisterServer; the path only fills the rebuilt entry, so unlike registration an
// empty path is not rejected.
platform::com::HResult UnregisterControl(const ControlIdentity& identity, const QString& path);
// Starts and stops the socket layer with the library.
void ModuleAttach();
// The macro runs ModuleAttach from the library's load hook and this from its unload hook, so the
// socket layer lives as long as the loaded library.
void ModuleDetach();

// Hands out new Control objects for one library; the macro keeps a single function-local static
// instance and returns its address, so callers never own or delete the factory.
template <typename Control>
class ControlFactory : public platform::com::ClassFactory {
public:
    // The module state is held by reference, so it must outlive the factory; the macro passes its
    // own function-local static state.
    explicit ControlFactory(platform::com::ModuleState& module) : m_module(module) {}
    // The new control goes to the caller together with the factory's module state and is not
    // deleted here; the container is passed on as given, null included.
    platform::com::HResult createInstance(QObject* container,
                                          platform::com::DispatchObject** object) override {
        // A null out pointer fails before anything is allocated.
        if (!object) return platform::com::hr::Pointer;
        *object = new Control(container, &m_module);
        return platform::com::hr::Ok;
    }
    // Each true adds a server lock and each false removes one on the shared module state, which
    // DllCanUnloadNow asks whether the library may go.
    platform::com::HResult lockServer(bool lock) override {
        lock ? m_module.lock() : m_module.unlock();
        return platform::com::hr::Ok;
    }

private:
    // The same state DllCanUnloadNow reads, shared with every control this factory creates.
    platform::com::ModuleState& m_module;
};

}  // namespace acctlink::controls

// The four entry points of one control library, each of them exported under its C name.
#define ACCTLINK_CONTROL_MODULE(ControlClass, identity)                                          \
    namespace {                                                                                  \
    platform::com::ModuleState& ModuleStateOf() {                                                \
        static platform::com::ModuleState state;                                                 \
        return state;                                                                            \
    }                                                                                            \
    void Here() {}                                                                               \
    QString ModulePath() {                                                                       \
        return platform::com::modulePathOf(reinterpret_cast<const void*>(&Here));                \
    }                                                                                            \
    __attribute__((constructor)) void Attach() { acctlink::controls::ModuleAttach(); }           \
    __attribute__((destructor)) void Detach() { acctlink::controls::ModuleDetach(); }            \
    }                                                                                            \
    extern "C" platform::com::HResult DllRegisterServer() {                                      \
        return acctlink::controls::RegisterControl(identity, ModulePath());                      \
    }                                                                                            \
    extern "C" platform::com::HResult DllUnregisterServer() {                                    \
        return acctlink::controls::UnregisterControl(identity, ModulePath());                    \
    }                                                                                            \
    extern "C" platform::com::HResult DllGetClassObject(const QUuid& clsid,                      \
                                                        platform::com::ClassFactory** factory) { \
        static acctlink::controls::ControlFactory<ControlClass> instance(ModuleStateOf());       \
        if (!factory) return platform::com::hr::Pointer;                                         \
        *factory = nullptr;                                                                      \
        if (clsid != identity.clsid) return platform::com::hr::ClassNotAvailable;                \
        *factory = &instance;                                                                    \
        return platform::com::hr::Ok;                                                            \
    }                                                                                            \
    extern "C" platform::com::HResult DllCanUnloadNow() { return ModuleStateOf().canUnloadNow(); }
