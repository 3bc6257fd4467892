// A control that embeds one record object: the connection it sends over, the sixteen record
// methods and the connection properties every record control has.
#pragma once

#include <memory>

#include "acctlink/controls/qbconnectionlink.h"
#include "acctlink/controls/qbcontrol.h"

namespace acctlink::controls {

class CQBRecordControl : public CQBControl {
public:
    CQBListObject& Record() { return *m_record; }
    CQBConnectionLink& Connection() { return *m_link; }

protected:
    CQBRecordControl(const ControlIdentity& identity, QObject* container,
                     platform::com::ModuleState* module);
    // Called by the control once its record exists: connects the record to the connection and
    // the event part, and enters the methods (dispatch ids 502 to 517) and page hooks.
    void AttachRecord(CQBListObject* record);
    CConfigObject& Component() override { return *m_record; }

    // The properties every record control has, at the control's own dispatch ids.
    struct ConnectionIds {
        DispId connectionString, requestId, responseAggregate, version, refId, certificate;
    };
    void ConnectionProperties(const ConnectionIds& ids);
    // Resets the record, gives the connection its defaults and the persisted properties their
    // construction values; what a newly placed control does.
    virtual int ApplyDefaults() = 0;
    void Construct();

    CQBStringField& StringField(const char* property) const;
    int PutString(const char* property, const std::string& text) const;
    int GetString(const char* property, std::string& out) const;

    // Members over fields found by property name.
    void StringProperty(const char* name, DispId id, const char* field, bool markSet);
    void ReferenceProperties(const char* idName, DispId id, const char* nameName, DispId nameId,
                             const char* field);
    void AddressProperty(const char* name, DispId id, const char* field);
    void BoolProperty(const char* name, DispId id, const char* field);
    // The name group's full name: the name slot when set, else the joined name parts.
    std::string JoinedName(const char* nameSlot);
    // The connection string without its secrets, for the saved property set.
    Variant SavedConnectionString(const Variant& v) { return Variant(Out(WithoutSecrets(In(v)))); }

    std::unique_ptr<CQBConnectionLink> m_link;

private:
    int Config(const std::string& text, const char** answer);
    CQBListObject* m_record = nullptr;
};

}  // namespace acctlink::controls
