/*
 * Lets script-style callers reach native objects by name or id: a DispatchTable maps each member
 * id to a getter, putter or method, and its invoke dispatches by call kind. invoke turns a thrown
 * RuntimeError or bad_alloc into an HResult and records the text in the calling thread's error
 * info. The free getProperty, putProperty and callMethod helpers do the reverse: they clear that
 * info, invoke, and on failure throw a RuntimeError built from it. Ambient properties live as
 * dynamic properties on a QObject container, one per id.
 */
#include "platform/com/dispatch.h"

#include <QObject>
#include <QVariant>

namespace platform::com {

namespace {
// One record per thread, so the invoke that fills it and the raiseFailure that reads it must run
// on the same thread.
thread_local ErrorInfo t_errorInfo;

// With no description, the text is the code as eight zero-padded lowercase hex digits, e.g. 0x5
// gives "Automation error 0x00000005".
void raiseFailure(HResult h) {
    const ErrorInfo info = errorInfo();
    QString text = info.description;
    if (text.isEmpty())
        text = QStringLiteral("Automation error 0x%1")
                   .arg(static_cast<std::uint32_t>(h), 8, 16, QLatin1Char('0'));
    throw RuntimeError(toErrorNumber(h), text);
}

void check(HResult h) {
    if (failed(h)) raiseFailure(h);
}

// A failure must not carry the text of an older one.
HResult fresh(DispatchObject& object, DispId id, InvokeKind kind, Args& args, Variant* result) {
    clearErrorInfo();
    return object.invoke(id, kind, args, result);
}

// An unknown name throws error 438, except "Value", whose dispid::Unknown is passed on to invoke
// unchanged.
DispId idFor(DispatchObject& object, const QString& name) {
    const DispId id = object.idOfName(name);
    if (id == dispid::Unknown && name.compare(QLatin1String("Value"), Qt::CaseInsensitive) != 0) {
        setErrorInfo({QStringLiteral("Object doesn't support this property or method"), {}, {}, 0});
        raiseFailure(fromErrorNumber(438));
    }
    return id;
}
}  // namespace

void setErrorInfo(const ErrorInfo& info) { t_errorInfo = info; }

namespace {
// A fixed prefix plus the decimal id, e.g. id 7 ends in ".7", so each id has its own dynamic
// property.
QByteArray ambientKey(DispId id) { return "orlimar.ambient." + QByteArray::number(id); }
}  // namespace

// Empty stores an invalid QVariant, which removes the dynamic property, so ambientProperty then
// returns false. Int16 widens to int, Single to double, and any other type is kept only as its
// text, so it comes back as a string.
void setAmbientProperty(QObject* container, DispId id, const Variant& value) {
    if (!container) return;
    QVariant v;
    switch (value.type()) {
        case VarType::Empty:
            break;
        case VarType::Bool:
            v = value.toBool();
            break;
        case VarType::Int16:
        case VarType::Int32:
            v = value.toInt32();
            break;
        case VarType::Single:
        case VarType::Double:
            v = value.toDouble();
            break;
        default:
            v = value.toString();
            break;
    }
    container->setProperty(ambientKey(id).constData(), v);
}

// Returns true when the property is set even if `value` is null, so it also works as a presence
// test.
bool ambientProperty(const QObject* container, DispId id, Variant* value) {
    if (!container) return false;
    const QVariant v = container->property(ambientKey(id).constData());
    if (!v.isValid()) return false;
    if (!value) return true;
    switch (v.typeId()) {
        case QMetaType::Bool:
            *value = Variant(v.toBool());
            break;
        case QMetaType::Int:
            *value = Variant(static_cast<std::int32_t>(v.toInt()));
            break;
        case QMetaType::Double:
            *value = Variant(v.toDouble());
            break;
        default:
            *value = Variant(v.toString());
            break;
    }
    return true;
}
ErrorInfo errorInfo() { return t_errorInfo; }
void clearErrorInfo() { t_errorInfo = ErrorInfo{}; }

// Members are kept in registration order; find and idOfName return the first match, so a later
// duplicate id or name is never reached.
void DispatchTable::property(const QString& name, DispId id, Getter get, Putter put, QString help) {
    members_.push_back(
        Member{name, id, std::move(get), std::move(put), false, {}, std::move(help)});
}

void DispatchTable::referenceProperty(const QString& name, DispId id, Getter get, Putter put,
                                      QString help) {
    members_.push_back(Member{name, id, std::move(get), std::move(put), true, {}, std::move(help)});
}

void DispatchTable::method(const QString& name, DispId id, Method call, QString help) {
    members_.push_back(Member{name, id, {}, {}, false, std::move(call), std::move(help)});
}

const DispatchTable::Member* DispatchTable::find(DispId id) const {
    for (const Member& m : members_)
        if (m.id == id) return &m;
    return nullptr;
}

DispId DispatchTable::idOfName(const QString& name) const {
    for (const Member& m : members_)
        if (m.name.compare(name, Qt::CaseInsensitive) == 0) return m.id;
    return dispid::Unknown;
}

// Get on a method calls it with the given arguments; Get on a property needs none. Put and PutRef
// both go to the same putter and need exactly one argument. Method on a member without a call acts
// as a get with no arguments. `result` is written only when non-null, and exceptions other than
// RuntimeError and bad_alloc are not caught here.
HResult DispatchTable::invoke(DispId id, InvokeKind kind, Args& args, Variant* result) const {
    const Member* m = find(id);
    if (!m) return hr::MemberNotFound;
    try {
        switch (kind) {
            case InvokeKind::Get:
                if (m->call) {  // a method may be called with the get flag, as hosts do
                    Variant r = m->call(args);
                    if (result) *result = r;
                    return hr::Ok;
                }
                if (!m->get) return hr::MemberNotFound;
                if (!args.empty()) return hr::BadParamCount;
                if (result) *result = m->get();
                return hr::Ok;
            case InvokeKind::Put:
            case InvokeKind::PutRef:
                if (!m->put) return hr::MemberNotFound;
                if (args.size() != 1) return hr::BadParamCount;
                m->put(args.front());
                return hr::Ok;
            case InvokeKind::Method:
                if (!m->call) {
                    if (!m->get || !args.empty()) return hr::MemberNotFound;
                    if (result) *result = m->get();
                    return hr::Ok;
                }
                {
                    Variant r = m->call(args);
                    if (result) *result = r;
                }
                return hr::Ok;
        }
    } catch (const RuntimeError& e) {
        setErrorInfo({e.description(), source_, {}, 0});
        return fromErrorNumber(e.number());
    } catch (const std::bad_alloc&) {
        setErrorInfo({QStringLiteral("Out of memory"), source_, {}, 0});
        return hr::OutOfMemory;
    }
    // Reached only for a kind outside the handled values.
    return hr::MemberNotFound;
}

// Throws RuntimeError on any failed HResult instead of returning it.
Variant getProperty(DispatchObject& object, DispId id) {
    Args none;
    Variant r;
    check(fresh(object, id, InvokeKind::Get, none, &r));
    return r;
}

void putProperty(DispatchObject& object, DispId id, const Variant& value) {
    Args a{value};
    check(fresh(object, id, InvokeKind::Put, a, nullptr));
}

void putPropertyRef(DispatchObject& object, DispId id, const Variant& value) {
    Args a{value};
    check(fresh(object, id, InvokeKind::PutRef, a, nullptr));
}

Variant callMethod(DispatchObject& object, DispId id, Args args) {
    Variant r;
    check(fresh(object, id, InvokeKind::Method, args, &r));
    return r;
}

// The name is looked up again on every call; no id is cached.
Variant getProperty(DispatchObject& object, const QString& name) {
    return getProperty(object, idFor(object, name));
}

void putProperty(DispatchObject& object, const QString& name, const Variant& value) {
    putProperty(object, idFor(object, name), value);
}

}  // namespace platform::com
