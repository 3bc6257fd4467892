/*
 * Defines the vendor control's identity and wires each of its dispatch properties to the CQBVendor
 * record that the control owns. The constructor attaches the record and registers every property
 * by name and dispatch id. Most properties go through generic string, bool, address, reference and
 * connection helpers, and four go through lambdas over the record. It then lists which properties
 * are persisted before Construct runs. ApplyDefaults puts an initial value into every property.
 */
#include "acctlink/controls/vendor.h"

namespace acctlink::controls {

// The registration test reads this object's class id and library id back from the registry, so the
// ids written here are the ones registration records.
const ControlIdentity kVendorIdentity{
    "Vendor",
    "VENDORLib",
    QUuid::fromString(QStringLiteral("{C5E8B1D4-7A39-4F26-9D0C-2B6E8A4F1C73}")),
    QUuid::fromString(QStringLiteral("{2D7F9A3E-B4C1-4E58-8A62-D1F0C9B3E7A4}")),
    QUuid::fromString(QStringLiteral("{F9A1C6E2-5D84-4B37-A0E9-7C2B4D8F6A13}")),
    QUuid::fromString(QStringLiteral("{6E3B0D9A-C2F7-4A81-B6D4-9F1E5A2C8B07}")),
    24000,
    44000,
    34000};

Vendor::Vendor(QObject* container, platform::com::ModuleState* module)
    : CQBRecordControl(kVendorIdentity, container, module), m_vendor(m_link.get()) {
    AttachRecord(&m_vendor);
    // The lambdas below capture this reference, so they are valid only while the control that owns
    // m_vendor lives.
    CQBVendor& v = m_vendor;
    StringProperty("AccountNumber", 1, "AccountNumber", true);
    AddressProperty("Address", 2, "Address");
    StringProperty("AltContactName", 3, "AltContactName", true);
    StringProperty("AltPhone", 4, "AltPhone", true);
    // Read-only: no setter is given, and the getter looks the field up by property name on each
    // read and always reports success.
    Text(
        "Balance", 5,
        [&v](std::string& out) {
            out = v.FieldByProperty("Balance")->GetValue();
            return 0;
        },
        {}, ReadOnly);
    StringProperty("CompanyName", 6, "CompanyName", true);
    // The getter builds the text from the record's separate contact parts through JoinedName, not
    // from one stored field; the setter returns the record's result code.
    Text(
        "ContactName", 7,
        [this](std::string& out) {
            out = JoinedName("SeparateContact");
            return 0;
        },
        [&v](const std::string& t) { return v.SetContactName(t.c_str()); });
    // Both directions go through the record's credit limit field, and the setter returns
    // PutAmount's code, so a refused amount reaches the caller as an error.
    Text(
        "CreditLimit", 8,
        [&v](std::string& out) {
            out = v.CreditLimit().GetValue();
            return 0;
        },
        [&v](const std::string& t) { return v.CreditLimit().PutAmount(t.c_str()); });
    Bool(
        "EligibleFor1099", 9, [&v] { return v.EligibleFor1099().Value(); },
        [&v](bool on) {
            v.PutEligibleFor1099(on);
            return 0;
        });
    StringProperty("Email", 10, "Email", true);
    StringProperty("Fax", 11, "Fax", true);
    BoolProperty("IsActive", 12, "IsActive");
    StringProperty("NameOnCheck", 13, "NameOnCheck", true);
    StringProperty("Notes", 14, "Notes", false);
    StringProperty("Phone", 15, "Phone", true);
    // Ids 16 to 20 and 27 go to the connection properties, so the record's own ids continue at 21.
    ConnectionProperties({16, 17, 18, 19, 20, 27});
    StringProperty("TaxIdentity", 21, "TaxIdentity", true);
    ReferenceProperties("TermsId", 22, "TermsName", 23, "Terms");
    StringProperty("VendorName", 24, "VendorName", true);
    ReferenceProperties("VendorTypeId", 25, "VendorTypeName", 26, "VendorType");

    // Most names get no save rule. TaxIdentity gets SavedEmpty, and the connection string goes
    // through SavedConnectionString. Balance is not listed, so the read-only value is not
    // persisted.
    std::vector<Persisted> saved;
    for (const char* n :
         {"AccountNumber", "Address",       "AltContactName",     "AltPhone",
          "CompanyName",   "ContactName",   "CreditLimit",        "EligibleFor1099",
          "Email",         "Fax",           "IsActive",           "NameOnCheck",
          "Notes",         "Phone",         "QBConnectionString", "QBResponseAggregate",
          "TaxIdentity",   "TermsId",       "TermsName",          "VendorName",
          "VendorTypeId",  "VendorTypeName"}) {
        const QString name = QString::fromLatin1(n);
        if (name == QLatin1String("TaxIdentity"))
            saved.push_back({name, &CQBControl::SavedEmpty});
        else if (name == QLatin1String("QBConnectionString"))
            saved.push_back({name, [this](const Variant& x) { return SavedConnectionString(x); }});
        else
            saved.push_back({name, {}});
    }
    // The persisted list is handed over before Construct, so it is already in place when Construct
    // runs.
    SetPersisted(std::move(saved));
    Construct();
}

// String properties start empty, CreditLimit starts as the text 0, EligibleFor1099 as false and
// IsActive as true. The results of the PutInitial calls are not checked, and the method always
// returns 0.
int Vendor::ApplyDefaults() {
    // First: putting the response aggregate resets the record.
    PutInitial("QBResponseAggregate", Variant(QString()));
    for (const char* n :
         {"AccountNumber", "AltContactName", "AltPhone", "CompanyName", "Email", "Fax",
          "NameOnCheck", "Phone", "TaxIdentity", "VendorName", "Address", "ContactName", "Notes",
          "QBConnectionString", "TermsId", "TermsName", "VendorTypeId", "VendorTypeName"})
        PutInitial(n, Variant(QString()));
    PutInitial("CreditLimit", Variant(QStringLiteral("0")));
    PutInitial("EligibleFor1099", Variant(false));
    PutInitial("IsActive", Variant(true));
    return 0;
}

}  // namespace acctlink::controls
