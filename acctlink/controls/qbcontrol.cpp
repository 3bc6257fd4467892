/*
 * Base class of the controls. It keeps a table of named members (properties with a getter and
 * setter, or methods) and dispatches host calls to them by id. Subclasses fill the table in their
 * constructors through Text, Number, Bool, IndexedText and Method, and each accessor converts text
 * between host strings and the component's code page. Accessors throw ControlError, which invoke
 * catches and turns into error info and an HRESULT. The class also saves and loads the listed
 * properties and turns the component's callbacks into host events.
 */
#include "acctlink/controls/qbcontrol.h"

#include "acctlink/base/configobject.h"
#include "acctlink/base/resultcodes.h"
#include "platform/base/error.h"

namespace acctlink::controls {

using namespace platform::com;

namespace {
const QString kHelpFile = QStringLiteral("ledra.chm");
}

QString ControlIdentity::VersionIndependentProgId() const {
    return QStringLiteral("Ledra.") + QLatin1String(className);
}
QString ControlIdentity::ProgId() const {
    return VersionIndependentProgId() + QStringLiteral(".1");
}
QString ControlIdentity::SuiteProgId() const {
    return QStringLiteral("Ledra5.") + QLatin1String(className);
}

CQBControl::CQBControl(const ControlIdentity& identity, QObject* container, ModuleState* module)
    : m_identity(identity), m_container(container) {
    // A module token is held only when a module is given, and it lives as long as the control.
    if (module) m_token = std::make_unique<ModuleState::ObjectToken>(*module);
}

CQBControl::~CQBControl() = default;

// Design mode means the container reports user mode as false. A missing ambient or an
// unconvertible value counts as run mode, so runtime-only checks do not fire.
bool CQBControl::IsDesignMode() const {
    Variant userMode;
    if (!ambientProperty(m_container, dispid::AmbientUserMode, &userMode)) return false;
    try {
        return !userMode.toBool();
    } catch (const platform::RuntimeError&) {
        return false;
    }
}

// Only the control's own dispatch interface reports rich error info.
HResult CQBControl::interfaceSupportsErrorInfo(const QUuid& iid) const {
    return iid == m_identity.interfaceId ? hr::Ok : hr::False;
}

void CQBControl::ConnectEvents(CConfigObject& component) {
    component.SetEventSink(static_cast<CEventSink*>(this));
}

// ---- errors --------------------------------------------------------------------------------

void CQBControl::Raise(int code, std::uint32_t helpContext) {
    // Zero means success. Otherwise the message comes from the component, and an out-of-memory
    // code is raised without a help context.
    if (code == 0) return;
    const QString text = DescribeCode(Component(), code);
    throw ControlError{HResultOfCode(code), text, code == Result::OutOfMemory ? 0u : helpContext};
}

void CQBControl::RaiseRuntimeOnly(std::uint32_t helpContext) {
    throw ControlError{static_cast<HResult>(0x800A018Au),
                       QStringLiteral("Property is runtime only (no supported in design time)."),
                       helpContext};
}

void CQBControl::RaiseInvalidIndex(std::uint32_t helpContext) {
    throw ControlError{static_cast<HResult>(0x800A017Du), QStringLiteral("Invalid array index."),
                       helpContext};
}

void CQBControl::RaiseReadOnly(std::uint32_t helpContext) {
    throw ControlError{static_cast<HResult>(0x800A017Fu), QStringLiteral("Property is read-only."),
                       helpContext};
}

void CQBControl::RaiseOutOfRange(std::uint32_t helpContext) {
    throw ControlError{static_cast<HResult>(0x800A017Cu), QStringLiteral("Value is out of range."),
                       helpContext};
}

std::string CQBControl::In(const Variant& v) {
    // An empty variant becomes an empty string instead of being converted.
    return StringToAnsi(v.isEmpty() ? QString() : v.toString(), Component().CodePage());
}

QString CQBControl::Out(const std::string& text) {
    return AnsiToString(text, Component().CodePage());
}

QString CQBControl::Out(const char* text) { return AnsiToString(text, Component().CodePage()); }

// ---- members -------------------------------------------------------------------------------

void CQBControl::Text(const char* name, DispId id, TextGet get, TextPut put, unsigned flags) {
    Member m{QString::fromLatin1(name), id, {}, {}, {}};
    // Reads raise with help context 0 after clearing the component's error code. Writes use the
    // property's put context.
    m.get = [this, id, flags, get](const Args&) -> Variant {
        if ((flags & RuntimeOnly) && IsDesignMode()) RaiseRuntimeOnly(PutContext(id));
        Component().SetErrorCodeValue(0);
        std::string value;
        Raise(get(value), 0);
        return Variant(Out(value));
    };
    m.put = [this, id, flags, put](const Args&, const Variant& v) {
        // A ReadOnly flag and a missing setter both answer as read-only.
        if ((flags & ReadOnly) || !put) RaiseReadOnly(PutContext(id));
        const std::string text = In(v);
        Raise(put(text), PutContext(id));
    };
    m_members.push_back(std::move(m));
}

void CQBControl::Number(const char* name, DispId id, NumberGet get, NumberPut put, long maximum,
                        unsigned flags) {
    Member m{QString::fromLatin1(name), id, {}, {}, {}};
    m.get = [this, id, flags, get, maximum](const Args&) -> Variant {
        if ((flags & RuntimeOnly) && IsDesignMode()) RaiseRuntimeOnly(PutContext(id));
        Component().SetErrorCodeValue(0);
        const long n = get();
        // A property with a range or the Wide flag travels as a 32-bit value both ways; any other
        // is read and written as 16-bit.
        if (maximum >= 0 || (flags & Wide)) return Variant(static_cast<std::int32_t>(n));
        return Variant(static_cast<std::int16_t>(n));
    };
    m.put = [this, id, flags, put, maximum](const Args&, const Variant& v) {
        if ((flags & ReadOnly) || !put) RaiseReadOnly(PutContext(id));
        const long n = maximum >= 0 || (flags & Wide) ? v.toInt32() : v.toInt16();
        // For example, with maximum 3, the values 0 to 3 reach the setter, while -1 or 4 raise out
        // of range first.
        if (maximum >= 0 && (n < 0 || n > maximum)) RaiseOutOfRange(PutContext(id));
        Raise(put(n), PutContext(id));
    };
    m_members.push_back(std::move(m));
}

void CQBControl::Bool(const char* name, DispId id, std::function<bool()> get,
                      std::function<int(bool)> put, unsigned flags) {
    Member m{QString::fromLatin1(name), id, {}, {}, {}};
    m.get = [this, id, flags, get](const Args&) -> Variant {
        if ((flags & RuntimeOnly) && IsDesignMode()) RaiseRuntimeOnly(PutContext(id));
        return Variant(get());
    };
    m.put = [this, id, flags, put](const Args&, const Variant& v) {
        if ((flags & ReadOnly) || !put) RaiseReadOnly(PutContext(id));
        Raise(put(v.toBool()), PutContext(id));
    };
    m_members.push_back(std::move(m));
}

void CQBControl::IndexedText(const char* name, DispId id, std::function<int()> count,
                             IndexedGet get, IndexedPut put, unsigned flags) {
    Member m{QString::fromLatin1(name), id, {}, {}, {}};
    m.get = [this, id, flags, count, get](const Args& args) -> Variant {
        if ((flags & RuntimeOnly) && IsDesignMode()) RaiseRuntimeOnly(PutContext(id));
        // Exactly one index is required, and it is checked against count() on every read. An index
        // at or past the count raises invalid index.
        if (args.size() != 1) throw ControlError{hr::BadParamCount, QString(), 0};
        const int index = args[0].toInt32();
        if (index < 0 || index >= count()) RaiseInvalidIndex(PutContext(id));
        Component().SetErrorCodeValue(0);
        std::string value;
        Raise(get(index, value), 0);
        return Variant(Out(value));
    };
    m.put = [this, id, flags, put](const Args& args, const Variant& v) {
        if ((flags & ReadOnly) || !put) RaiseReadOnly(PutContext(id));
        if (args.size() != 1) throw ControlError{hr::BadParamCount, QString(), 0};
        const int index = args[0].toInt32();
        const std::string text = In(v);
        Raise(put(index, text), PutContext(id));
    };
    m_members.push_back(std::move(m));
}

void CQBControl::CertificateProperty(DispId id) {
    // Reads the certificate SSLServerAuthentication stores while its event fires; at other times
    // the pointer is null and the count is 0. Puts are always refused, and in design mode
    // runtime-only is raised first.
    Member m{QStringLiteral("SSLServerAuthenticationCertEncodedB"), id, {}, {}, {}};
    m.get = [this](const Args&) -> Variant {
        if (IsDesignMode()) RaiseRuntimeOnly(m_identity.certificateBase);
        return BytesToVariant(m_certificate, m_certificateCount);
    };
    m.put = [this](const Args&, const Variant&) {
        if (IsDesignMode()) RaiseRuntimeOnly(m_identity.certificateBase);
        RaiseReadOnly(m_identity.certificateBase);
    };
    m_members.push_back(std::move(m));
}

void CQBControl::Method(const char* name, DispId id, MethodBody body) {
    m_members.push_back(Member{QString::fromLatin1(name), id, {}, {}, std::move(body)});
}

void CQBControl::PageHooks() {
    // Page hooks accept any arguments and do nothing.
    Method("OnStartPage", kOnStartPage, [](Args&) { return Variant(); });
    Method("OnEndPage", kOnEndPage, [](Args&) { return Variant(); });
}

const CQBControl::Member* CQBControl::Find(DispId id) const {
    // A linear scan; if two members share an id, the first one registered wins.
    for (const Member& m : m_members)
        if (m.id == id) return &m;
    return nullptr;
}

DispId CQBControl::idOfName(const QString& name) const {
    // Names match without regard to case. An unknown name yields dispid::Unknown.
    for (const Member& m : m_members)
        if (m.name.compare(name, Qt::CaseInsensitive) == 0) return m.id;
    return dispid::Unknown;
}

Variant CQBControl::GetMember(const Member& m, const Args& args) { return m.get(args); }

// Runs a method through invoke and rethrows any failure with the error info invoke recorded.
Variant CQBControl::Call(DispId id, Args args) {
    Variant r;
    const HResult h = invoke(id, InvokeKind::Method, args, &r);
    if (failed(h)) throw ControlError{h, errorInfo().description, errorInfo().helpContext};
    return r;
}

// Goes through the same put path a host uses, so range checks and rules apply and the control is
// marked dirty.
bool CQBControl::PutInitial(const char* name, const Variant& value) {
    Args args{value};
    return succeeded(invoke(idOfName(QString::fromLatin1(name)), InvokeKind::Put, args, nullptr));
}

HResult CQBControl::invoke(DispId id, InvokeKind kind, Args& args, Variant* result) {
    const Member* m = Find(id);
    if (!m) return hr::MemberNotFound;
    try {
        switch (kind) {
            case InvokeKind::Get:
            case InvokeKind::Method:
                // Methods and property reads share one path: a member with a body is called,
                // otherwise its getter is used.
                if (m->call) {
                    Variant r = m->call(args);
                    if (result) *result = r;
                    return hr::Ok;
                }
                if (!m->get) return hr::MemberNotFound;
                if (result)
                    *result = GetMember(*m, args);
                else
                    GetMember(*m, args);
                return hr::Ok;
            case InvokeKind::Put:
            case InvokeKind::PutRef: {
                if (!m->put) return hr::MemberNotFound;
                if (args.empty()) return hr::BadParamCount;
                // The last argument is the new value and the earlier ones are indices. For
                // example, the arguments {2, "x"} give indices {2} and the value "x".
                const Args indices(args.begin(), args.end() - 1);
                m->put(indices, args.back());
                m_dirty = true;
                return hr::Ok;
            }
        }
    } catch (const ControlError& e) {
        ErrorInfo info;
        info.description = e.description;
        info.source = m_identity.ProgId();
        // The help file is attached only when the error carries a nonzero help context.
        if (e.helpContext != 0) {
            info.helpFile = kHelpFile;
            info.helpContext = e.helpContext;
        }
        setErrorInfo(info);
        return e.hr;
    } catch (const platform::RuntimeError& e) {
        // Platform errors map their number to an HRESULT and carry no help file.
        setErrorInfo({e.description(), m_identity.ProgId(), {}, 0});
        return fromErrorNumber(e.number());
    } catch (const std::bad_alloc&) {
        setErrorInfo({QStringLiteral("Out of memory."), m_identity.ProgId(), {}, 0});
        return HResultOfCode(Result::OutOfMemory);
    }
    return hr::MemberNotFound;
}

// ---- saved property set ---------------------------------------------------------------------

QStringList CQBControl::PersistedProperties() const {
    QStringList names;
    for (const Persisted& p : m_persisted) names << p.name;
    return names;
}

// Each listed property is read through invoke, so runtime-only checks apply and the scrub runs
// before storing. The first failure stops the save with its code and leaves the dirty flag set.
HResult CQBControl::Save(PropertyBag& bag) {
    for (const Persisted& p : m_persisted) {
        const DispId id = idOfName(p.name);
        Args none;
        Variant value;
        const HResult h = invoke(id, InvokeKind::Get, none, &value);
        if (failed(h)) return h;
        bag.set(p.name, p.scrub ? p.scrub(value) : value);
    }
    m_dirty = false;
    return hr::Ok;
}

HResult CQBControl::Load(const PropertyBag& bag) {
    HResult first = hr::Ok;
    for (const Persisted& p : m_persisted) {
        // Names missing from the bag are skipped, so those properties keep their current values.
        if (!bag.contains(p.name)) continue;
        Args value{bag.read(p.name, Variant())};
        // Putting an empty response aggregate resets the record, which would lose every
        // property loaded before it; a new control has none to load anyway.
        if (p.name == QLatin1String("QBResponseAggregate") && value[0].toString().isEmpty())
            continue;
        const HResult h = invoke(idOfName(p.name), InvokeKind::Put, value, nullptr);
        // Loading goes on past failures and returns the first failure's code.
        if (failed(h) && first == hr::Ok) first = h;  // the rest of the form still loads
    }
    m_dirty = false;
    return first;
}

// ---- event part ----------------------------------------------------------------------------

QString CQBControl::EventText(const char* text, int length) const {
    return AnsiToString(text, m_eventCodePage, length);
}

int CQBControl::Error(int* code, const char** text) {
    // Only the low 16 bits of the code are passed, as a signed 16-bit value.
    Args args{Variant(static_cast<std::int16_t>(*code & 0xFFFF)), Variant(EventText(*text))};
    m_events.fire(event::Error, args);
    return 0;
}

int CQBControl::Warning(int* code, const char** text) {
    Args args{Variant(static_cast<std::int16_t>(*code & 0xFFFF)), Variant(EventText(*text))};
    m_events.fire(event::Warning, args);
    return 0;
}

int CQBControl::Status(const char** text) {
    Args args{Variant(EventText(*text))};
    m_events.fire(event::Status, args);
    return 0;
}

int CQBControl::SSLStatus(const char** text) {
    Args args{Variant(EventText(*text))};
    m_events.fire(event::SSLStatus, args);
    return 0;
}

int CQBControl::SSLServerAuthentication(const char** certificate, int* count, const char** subject,
                                        const char** issuer, const char** status, int* accept) {
    // A null certificate is converted with length 0; otherwise count gives the length.
    Args args{Variant(EventText(*certificate, *certificate ? *count : 0)),
              Variant(EventText(*subject)), Variant(EventText(*issuer)),
              Variant(EventText(*status)), Variant(*accept != 0)};
    // Stored only while the event fires, so the certificate property can read it from inside a
    // handler.
    m_certificate = *certificate;
    m_certificateCount = *count;
    m_events.fire(event::SSLServerAuthentication, args);
    bool accepted = *accept != 0;
    try {
        // The verdict is read back from the fifth argument after the event, so a handler that
        // changes it accepts or rejects the certificate.
        accepted = args[4].toBool();
    } catch (const platform::RuntimeError&) {
        // A host that left something unreadable keeps the component's verdict.
    }
    *accept = accepted ? 1 : 0;
    // Cleared so that reads after the event return nothing.
    m_certificate = nullptr;
    m_certificateCount = 0;
    return 0;
}

void CQBControl::FireWarning(int code, const char* text) {
    acctlink::FireWarning(Component(), code, text);
}

}  // namespace acctlink::controls
