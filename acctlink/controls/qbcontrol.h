// The control frame every accounting-link control shares: the dispatch surface served from a
// member table, design-mode and range checks, the conversion of result codes into errors with
// help contexts, the event part that turns the component's events into host events, and the
// saved property set.
#pragma once

#include <QString>
#include <QStringList>
#include <QUuid>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "acctlink/base/eventsink.h"
#include "acctlink/controls/comboundary.h"
#include "acctlink/core/qbstatus.h"
#include "platform/com/events.h"
#include "platform/com/propertybag.h"
#include "platform/com/server.h"

namespace acctlink {
class CConfigObject;
}

namespace acctlink::controls {

using platform::com::Args;
using platform::com::DispId;
using platform::com::Variant;

// Who a control is: its class, interfaces, type library, program ids and help-context bases.
struct ControlIdentity {
    const char* className;    // "Employee"
    const char* typeLibrary;  // "EMPLOYEELib"
    QUuid clsid, interfaceId, eventsId, libraryId;
    std::uint32_t putBase, methodBase, certificateBase;

    QString VersionIndependentProgId() const;  // "Ledra.Employee"
    QString ProgId() const;                    // "Ledra.Employee.1"
    QString SuiteProgId() const;               // "Ledra5.Employee"
};

namespace event {
constexpr DispId Error = 1;
constexpr DispId SSLServerAuthentication = 2;
constexpr DispId SSLStatus = 3;
constexpr DispId Status = 4;
constexpr DispId Warning = 5;
}  // namespace event

constexpr DispId kOnStartPage = 0x60020067;
constexpr DispId kOnEndPage = 0x60020068;

class CQBControl : public platform::com::DispatchObject,
                   private CEventSink,
                   private CQBWarningSink {
public:
    CQBControl(const ControlIdentity& identity, QObject* container,
               platform::com::ModuleState* module);
    ~CQBControl() override;
    CQBControl(const CQBControl&) = delete;
    CQBControl& operator=(const CQBControl&) = delete;

    platform::com::HResult invoke(DispId id, platform::com::InvokeKind kind, Args& args,
                                  Variant* result) override;
    DispId idOfName(const QString& name) const override;
    platform::com::ConnectionPoint* events() override { return &m_events; }
    platform::com::HResult interfaceSupportsErrorInfo(const QUuid& iid) const override;

    const ControlIdentity& Identity() const { return m_identity; }
    // True when the container says it is being designed (ambient UserMode false).
    bool IsDesignMode() const;

    // The saved property set, written and read in its fixed order through the properties'
    // own get and put. Secrets are saved empty; the connection string without its secrets.
    platform::com::HResult Save(platform::com::PropertyBag& bag);
    platform::com::HResult Load(const platform::com::PropertyBag& bag);
    QStringList PersistedProperties() const;
    bool IsDirty() const { return m_dirty; }

protected:
    enum Flags : unsigned {
        RuntimeOnly = 1,  // the get refuses to run at design time
        ReadOnly = 2,     // every put is refused
        Indexed = 4,      // one index argument before the value
        Wide = 8,         // a number: 32 bits rather than 16 (counts that pass 32,767)
    };
    using TextGet = std::function<int(std::string& out)>;
    using TextPut = std::function<int(const std::string& text)>;
    using NumberGet = std::function<long()>;
    using NumberPut = std::function<int(long value)>;
    using IndexedGet = std::function<int(int index, std::string& out)>;
    using IndexedPut = std::function<int(int index, const std::string& text)>;

    // The embedded component: error state, code page and event sink.
    virtual CConfigObject& Component() = 0;
    // Connects the component's events and warnings to this control's event part.
    void ConnectEvents(CConfigObject& component);
    CQBWarningSink* WarningSink() { return this; }

    void Text(const char* name, DispId id, TextGet get, TextPut put, unsigned flags = 0);
    // A 16-bit number (maximum < 0; 32-bit with Wide) or an enumeration of 0..maximum.
    void Number(const char* name, DispId id, NumberGet get, NumberPut put, long maximum = -1,
                unsigned flags = 0);
    void Bool(const char* name, DispId id, std::function<bool()> get, std::function<int(bool)> put,
              unsigned flags = 0);
    // An indexed text: the index is refused below 0 or not below count() on reads only.
    void IndexedText(const char* name, DispId id, std::function<int()> count, IndexedGet get,
                     IndexedPut put, unsigned flags = 0);
    void CertificateProperty(DispId id);
    using MethodBody = std::function<Variant(Args& args)>;
    void Method(const char* name, DispId id, MethodBody body);
    void PageHooks();

    // Fixes the saved set: names in order; `scrub` makes the saved form of a secret value.
    struct Persisted {
        QString name;
        std::function<Variant(const Variant&)> scrub;
    };
    void SetPersisted(std::vector<Persisted> properties) { m_persisted = std::move(properties); }
    static Variant SavedEmpty(const Variant&) { return Variant(QString()); }

    // Throws the error of a nonzero code, described by the component's error text.
    void Raise(int code, std::uint32_t helpContext);
    [[noreturn]] void RaiseRuntimeOnly(std::uint32_t helpContext);
    [[noreturn]] void RaiseInvalidIndex(std::uint32_t helpContext);
    [[noreturn]] void RaiseReadOnly(std::uint32_t helpContext);
    [[noreturn]] void RaiseOutOfRange(std::uint32_t helpContext);
    std::uint32_t PutContext(DispId id) const { return m_identity.putBase + id; }
    // The method's position in the interface's alphabetical list is its id less 501.
    std::uint32_t MethodContext(DispId id) const { return m_identity.methodBase + id - 501; }

    std::string In(const Variant& v);
    QString Out(const std::string& text);
    QString Out(const char* text);
    Variant Call(DispId id, Args args);
    // Gives a property its construction value through its own put; true when it took it.
    bool PutInitial(const char* name, const Variant& value);

private:
    struct Member {
        QString name;
        DispId id;
        std::function<Variant(const Args&)> get;
        std::function<void(const Args&, const Variant&)> put;
        MethodBody call;
    };
    const Member* Find(DispId id) const;
    Variant GetMember(const Member& m, const Args& args);

    // Event part.
    void SetContext(int codePage) override { m_eventCodePage = codePage; }
    int Error(int* code, const char** text) override;
    int SSLServerAuthentication(const char** certificate, int* count, const char** subject,
                                const char** issuer, const char** status, int* accept) override;
    int SSLStatus(const char** text) override;
    int Status(const char** text) override;
    int Warning(int* code, const char** text) override;
    void FireWarning(int code, const char* text) override;
    QString EventText(const char* text, int length = -1) const;

    const ControlIdentity& m_identity;
    QObject* m_container;
    std::unique_ptr<platform::com::ModuleState::ObjectToken> m_token;
    std::vector<Member> m_members;
    std::vector<Persisted> m_persisted;
    platform::com::ConnectionPoint m_events;
    int m_eventCodePage = 0;
    const char* m_certificate = nullptr;
    int m_certificateCount = 0;
    bool m_dirty = true;
};

}  // namespace acctlink::controls
