#pragma once
// Late-bound calls by dispatch identifier: the one entry every component object offers, the
// member table that serves it, and the error information a failed call leaves behind.
#include <QString>
#include <QUuid>
#include <functional>
#include <vector>

#include "platform/com/hresult.h"
#include "platform/com/variant.h"

class QObject;

namespace platform::com {

using DispId = std::int32_t;

namespace dispid {
constexpr DispId Unknown = -1;
constexpr DispId Value = 0;
constexpr DispId Font = -512;
constexpr DispId AmbientUserMode = -709;  // false while the container is being designed
}  // namespace dispid

enum class InvokeKind { Get, Put, PutRef, Method };

// What a failed call leaves for its caller, per thread (the last failure wins).
struct ErrorInfo {
    QString description;
    QString source;
    QString helpFile;
    std::uint32_t helpContext = 0;
};
void setErrorInfo(const ErrorInfo& info);
ErrorInfo errorInfo();
void clearErrorInfo();

class ConnectionPoint;

// A component object as its host sees it.
class DispatchObject {
public:
    virtual ~DispatchObject() = default;
    // Gets, puts or calls the member `id`. `args` are in declaration order; a callee may change
    // them in place. On failure the error information is set and a failing code returned.
    virtual HResult invoke(DispId id, InvokeKind kind, Args& args, Variant* result) = 0;
    virtual DispId idOfName(const QString& name) const = 0;
    // The object's outgoing events; none when it raises no events.
    virtual ConnectionPoint* events() { return nullptr; }
    // The object as a QObject, for hosts that site it on a window; none for windowless objects.
    virtual QObject* qobject() { return nullptr; }
    // Ok when failures of the interface `iid` leave error information to read, else False.
    virtual HResult interfaceSupportsErrorInfo(const QUuid& /*iid*/) const { return hr::False; }
};

// Ambient properties: what a container tells the objects it sites about itself (whether it is
// being designed, its font...). An object asks the container it was created in.
void setAmbientProperty(QObject* container, DispId id, const Variant& value);
// False when the container offers no such property (or there is no container).
bool ambientProperty(const QObject* container, DispId id, Variant* value);

// The members of one interface and the calls that serve them.
class DispatchTable {
public:
    using Getter = std::function<Variant()>;
    using Putter = std::function<void(const Variant&)>;
    using Method = std::function<Variant(Args&)>;

    struct Member {
        QString name;
        DispId id = dispid::Unknown;
        Getter get;
        Putter put;
        bool putByReference = false;  // a font or object property is assigned by reference
        Method call;
        QString help;
    };

    explicit DispatchTable(QString source = {}) : source_(std::move(source)) {}

    void property(const QString& name, DispId id, Getter get, Putter put = {}, QString help = {});
    void referenceProperty(const QString& name, DispId id, Getter get, Putter put,
                           QString help = {});
    void method(const QString& name, DispId id, Method call, QString help = {});

    // Runs the member; a platform::RuntimeError it throws becomes the error information
    // (its description, this table's source) and the matching result code.
    HResult invoke(DispId id, InvokeKind kind, Args& args, Variant* result) const;
    DispId idOfName(const QString& name) const;  // without regard to case
    const Member* find(DispId id) const;
    const std::vector<Member>& members() const { return members_; }
    const QString& source() const { return source_; }

private:
    QString source_;
    std::vector<Member> members_;
};

// Calls for hosts written in C++: each throws platform::RuntimeError with the callee's error
// number and description when the call fails.
Variant getProperty(DispatchObject& object, DispId id);
void putProperty(DispatchObject& object, DispId id, const Variant& value);
void putPropertyRef(DispatchObject& object, DispId id, const Variant& value);
Variant callMethod(DispatchObject& object, DispId id, Args args = {});
// The same by member name.
Variant getProperty(DispatchObject& object, const QString& name);
void putProperty(DispatchObject& object, const QString& name, const Variant& value);

}  // namespace platform::com
