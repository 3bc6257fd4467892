#pragma once
// What a component library offers its loader: class factories, the count of live objects and
// locks that says whether it may be unloaded, and the four entry points every such library
// exports under C names.
#include <QString>
#include <QUuid>
#include <atomic>

#include "platform/com/dispatch.h"

class QObject;

namespace platform::com {

class ClassFactory {
public:
    virtual ~ClassFactory() = default;
    // Makes a new object. `container` is the window that sites it (may be null); a windowed
    // object becomes its child. The caller owns the object (a child widget also goes with its
    // window).
    virtual HResult createInstance(QObject* container, DispatchObject** object) = 0;
    // Keeps the library loaded while locked, without any object alive.
    virtual HResult lockServer(bool lock) = 0;
};

// Live objects and locks of one library.
class ModuleState {
public:
    void objectCreated() { ++objects_; }
    void objectDestroyed() { --objects_; }
    void lock() { ++locks_; }
    void unlock() { --locks_; }
    long objects() const { return objects_; }
    long locks() const { return locks_; }
    HResult canUnloadNow() const { return objects_ == 0 && locks_ == 0 ? hr::Ok : hr::False; }

    // Counts one object for as long as it lives.
    class ObjectToken {
    public:
        explicit ObjectToken(ModuleState& m) : m_(m) { m_.objectCreated(); }
        ~ObjectToken() { m_.objectDestroyed(); }
        ObjectToken(const ObjectToken&) = delete;
        ObjectToken& operator=(const ObjectToken&) = delete;

    private:
        ModuleState& m_;
    };

private:
    std::atomic<long> objects_{0};
    std::atomic<long> locks_{0};
};

// The entry points, looked up by these names in a loaded library.
using DllGetClassObjectFn = HResult (*)(const QUuid& clsid, ClassFactory** factory);
using DllCanUnloadNowFn = HResult (*)();
using DllRegisterServerFn = HResult (*)();
using DllUnregisterServerFn = HResult (*)();

// The full path of the shared library (or program) that holds `address`.
QString modulePathOf(const void* address);

}  // namespace platform::com
