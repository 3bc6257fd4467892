/*
 * Builds the dispatch members of a control over one record object and its connection link. The
 * constructor makes the link, but m_record starts null, so AttachRecord must run before any member
 * is used. AttachRecord points the link, the event part and the warning sink at the record, then
 * enters methods 502–517 and the page hooks. ConnectionProperties and the field helpers enter
 * properties that look up their record field by property name on every call. Config sends a
 * setting to the record first and to the link when the record does not know it.
 */
#include "acctlink/controls/recordcontrol.h"

#include "acctlink/base/resultcodes.h"
#include "acctlink/core/qbcomposite.h"

namespace acctlink::controls {

CQBRecordControl::CQBRecordControl(const ControlIdentity& identity, QObject* container,
                                   platform::com::ModuleState* module)
    : CQBControl(identity, container, module), m_link(MakeConnection()) {}

// Throws ControlError with hr::Fail when the property names no field or a field that is not a
// string field. A wrong name therefore becomes a dispatch error.
CQBStringField& CQBRecordControl::StringField(const char* property) const {
    auto* f = dynamic_cast<CQBStringField*>(m_record->FieldByProperty(property));
    if (!f) throw ControlError{platform::com::hr::Fail, QStringLiteral("No field ") + property, 0};
    return *f;
}

int CQBRecordControl::PutString(const char* property, const std::string& text) const {
    return StringField(property).Put(text.c_str());
}

int CQBRecordControl::GetString(const char* property, std::string& out) const {
    out = StringField(property).GetValue();
    return 0;
}

// Error text and code are cleared after ApplyDefaults, so failures recorded while applying
// defaults do not show once construction is done.
void CQBRecordControl::Construct() {
    m_record->ResetRecord();
    ApplyDefaults();
    m_record->ErrorText().Clear();
    m_record->SetErrorCodeValue(0);
}

// A successful CodePage put also goes to the link, whose answer is discarded, and the record's
// success is returned. Any code other than UnknownSetting is returned as it is.
int CQBRecordControl::Config(const std::string& text, const char** answer) {
    int r = m_record->ConfigText(text.c_str(), answer);
    CConfigItem item;
    const bool parsed = item.Parse(text.c_str()) == 0;
    if (r == 0 && parsed && item.NameIs("CodePage") && !item.IsQuery()) {
        // The connection reads the answers the record is loaded from: into the same code page.
        const char* ignored = nullptr;
        m_link->Config(item, &ignored);
        return 0;
    }
    if (r != Result::UnknownSetting) return r;
    // The record's chain ends in the connection's settings.
    if (!parsed) return r;
    // Cleared so the check below can tell whether the link recorded its own message before the
    // generic one is set.
    m_record->ErrorText().Clear();
    r = m_link->Config(item, answer);
    if (r == Result::UnknownSetting && m_record->ErrorText().GetLength() == 0)
        SetError(*m_record, r, "Unknown config setting.");
    return r;
}

void CQBRecordControl::AttachRecord(CQBListObject* record) {
    m_record = record;
    m_link->Attach(record);
    ConnectEvents(*record);
    record->SetWarningSink(WarningSink());

    // Methods with no checked arguments and no result. A nonzero code is thrown by Raise with the
    // method's help context; for example, Add at 502 gets methodBase + 502 − 501 = methodBase + 1.
    auto simple = [this](const char* name, DispId id, std::function<int()> body) {
        Method(name, id, [this, id, body](Args&) {
            Raise(body(), MethodContext(id));
            return Variant();
        });
    };
    // Methods with exactly one argument, converted with In. Any other count throws BadParamCount
    // before the body runs.
    auto withText = [this](const char* name, DispId id,
                           std::function<int(const std::string&)> body) {
        Method(name, id, [this, id, body](Args& a) {
            if (a.size() != 1) throw ControlError{platform::com::hr::BadParamCount, {}, 0};
            Raise(body(In(a[0])), MethodContext(id));
            return Variant();
        });
    };
    simple("Add", 502, [this] { return m_record->Add(); });
    // Raise runs before the result is built, so a failing code throws and no status text is
    // returned.
    Method("CheckRequestStatus", 503, [this](Args& a) {
        if (a.size() != 1) throw ControlError{platform::com::hr::BadParamCount, {}, 0};
        std::string status;
        Raise(m_record->CheckRequestStatus(In(a[0]).c_str(), status), MethodContext(503));
        return Variant(Out(status));
    });
    simple("CloseQBConnection", 504, [this] { return m_link->ClosePersistentConnection(); });
    // Routed through this class's Config rather than the record's, so settings the record does not
    // know reach the connection.
    Method("Config", 505, [this](Args& a) {
        if (a.size() != 1) throw ControlError{platform::com::hr::BadParamCount, {}, 0};
        const char* answer = "";
        Raise(Config(In(a[0]), &answer), MethodContext(505));
        return Variant(Out(answer));
    });
    simple("Delete", 506, [this] { return m_record->DeleteRecord(); });
    withText("Get", 507, [this](const std::string& id) { return m_record->Get(id.c_str()); });
    withText("GetByName", 508,
             [this](const std::string& name) { return m_record->GetByName(name.c_str()); });
    Method("GetCustomField", 509, [this](Args& a) {
        if (a.size() != 1) throw ControlError{platform::com::hr::BadParamCount, {}, 0};
        const char* value = "";
        Raise(m_record->GetCustomFieldValue(In(a[0]).c_str(), &value), MethodContext(509));
        return Variant(Out(value));
    });
    // One body for both aggregates. A null text from the record is returned as an empty string.
    auto aggregate = [this](const char* name, DispId id, bool add) {
        Method(name, id, [this, id, add](Args&) {
            const char* text = "";
            const int r = add ? m_record->GetAddRequestAggregate(&text)
                              : m_record->GetUpdateRequestAggregate(&text);
            Raise(r, MethodContext(id));
            return Variant(Out(text ? text : ""));
        });
    };
    aggregate("GetQBAddRequestAggregate", 510, true);
    aggregate("GetQBUpdateRequestAggregate", 511, false);
    simple("OpenQBConnection", 512, [this] { return m_link->OpenConnection(); });
    // Only resets the record; unlike Construct, it neither reapplies defaults nor clears error
    // state, and it always returns 0.
    simple("Reset", 513, [this] {
        m_record->ResetRecord();
        return 0;
    });
    // Arguments are taken in order: name first, then value.
    Method("SetCustomField", 514, [this](Args& a) {
        if (a.size() != 2) throw ControlError{platform::com::hr::BadParamCount, {}, 0};
        const std::string name = In(a[0]), value = In(a[1]);
        Raise(m_record->SetCustomField(name.c_str(), value.c_str()), MethodContext(514));
        return Variant();
    });
    simple("Update", 515, [this] { return m_record->Update(); });
    Method("XMLExport", 516, [this](Args&) {
        const char* document = "";
        Raise(m_record->WriteExport(&document), MethodContext(516));
        return Variant(Out(document ? document : ""));
    });
    withText("XMLImport", 517,
             [this](const std::string& text) { return m_record->ReadImport(text.c_str()); });
    PageHooks();
}

// The ids come from the caller, so each control places these shared properties at its own dispatch
// ids.
void CQBRecordControl::ConnectionProperties(const ConnectionIds& ids) {
    Text(
        "QBConnectionString", ids.connectionString,
        [this](std::string& out) {
            out = m_link->ConnectionString();
            return 0;
        },
        [this](const std::string& t) { return m_link->SetConnectionString(t.c_str()); });
    Text(
        "QBRequestId", ids.requestId,
        [this](std::string& out) {
            out = m_record->RequestId();
            return 0;
        },
        [this](const std::string& t) {
            // Written into the request envelope escaped, so any text is safe to keep.
            m_record->SetRequestId(t.c_str());
            return 0;
        },
        RuntimeOnly);
    Text(
        "QBResponseAggregate", ids.responseAggregate,
        [this](std::string& out) {
            out = m_record->QBResponseAggregate().GetBuffer();
            return 0;
        },
        [this](const std::string& t) { return m_record->SetResponseAggregate(t.c_str()); });
    Text(
        "QBXMLVersion", ids.version,
        [this](std::string& out) {
            out = m_record->QBXMLVersion();
            return 0;
        },
        // Checked here: the version is written into the envelope's processing instruction.
        [this](const std::string& t) { return m_record->SetQBXMLVersion(t.c_str()); }, RuntimeOnly);
    // Reads the record's Id field. It has no put and is ReadOnly, so every write is refused.
    Text(
        "RefId", ids.refId,
        [this](std::string& out) {
            out = StringField("Id").GetValue();
            return 0;
        },
        {}, RuntimeOnly | ReadOnly);
    CertificateProperty(ids.certificate);
}

// markSet chooses the field's Put or its StoreValue for writes. Reads always go through GetString.
void CQBRecordControl::StringProperty(const char* name, DispId id, const char* field,
                                      bool markSet) {
    Text(
        name, id, [this, field](std::string& out) { return GetString(field, out); },
        [this, field, markSet](const std::string& t) {
            CQBStringField& f = StringField(field);
            return markSet ? f.Put(t.c_str()) : f.StoreValue(t.c_str());
        });
}

// The id and name properties share one reference field, found again on each call. The static_cast
// makes no type check, so `field` must name a CQBRefField.
void CQBRecordControl::ReferenceProperties(const char* idName, DispId id, const char* nameName,
                                           DispId nameId, const char* field) {
    auto ref = [this, field]() -> CQBRefField& {
        return *static_cast<CQBRefField*>(m_record->FieldByProperty(field));
    };
    Text(
        idName, id,
        [ref](std::string& out) {
            out = ref().ListID();
            return 0;
        },
        [ref](const std::string& t) { return ref().SetId(t.c_str()); });
    Text(
        nameName, nameId,
        [ref](std::string& out) {
            out = ref().FullName();
            return 0;
        },
        [ref](const std::string& t) { return ref().SetName(t.c_str()); });
}

// The get copies whatever text GetText produced even when it returns a nonzero code. The field
// must be a CQBAddressField.
void CQBRecordControl::AddressProperty(const char* name, DispId id, const char* field) {
    auto address = [this, field]() -> CQBAddressField& {
        return *static_cast<CQBAddressField*>(m_record->FieldByProperty(field));
    };
    Text(
        name, id,
        [address](std::string& out) {
            CDynString text;
            const int r = address().GetText(text);
            out = text.GetBuffer();
            return r;
        },
        [address](const std::string& t) { return address().SetValue(t.c_str()); });
}

// The put marks the field set and stores "1" or "0". The get reads the typed value through a
// CQBBoolField cast.
void CQBRecordControl::BoolProperty(const char* name, DispId id, const char* field) {
    Bool(
        name, id,
        [this, field] {
            return static_cast<CQBBoolField*>(m_record->FieldByProperty(field))->Value();
        },
        [this, field](bool on) {
            CQBField* f = m_record->FieldByProperty(field);
            f->SetIsSet(true);
            f->SetValue(on ? "1" : "0");
            return 0;
        });
}

// With an empty name slot, Salutation "Dr", FirstName "Jo", an empty MiddleInitial and LastName
// "Smith", the result is "Dr Jo Smith". Each present part is followed by one space, so an empty
// LastName leaves a trailing space.
std::string CQBRecordControl::JoinedName(const char* nameSlot) {
    const std::string name = StringField(nameSlot).GetValue();
    if (!name.empty()) return name;
    std::string joined;
    for (const char* p : {"Salutation", "FirstName", "MiddleInitial"}) {
        const std::string part = StringField(p).GetValue();
        if (!part.empty()) joined += part + " ";
    }
    return joined + StringField("LastName").GetValue();
}

}  // namespace acctlink::controls
