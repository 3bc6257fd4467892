/*
 * Builds the customer control by binding each dispatch id to a getter and setter over one customer
 * record. Most go through the base class's string, address, reference and boolean helpers; credit
 * card, contact name and credit limit reach the record's nested fields through lambdas. The
 * saved-property list follows, with transforms for the card number and connection string, and
 * Construct runs last.
 */
#include "acctlink/controls/customer.h"

namespace acctlink::controls {

// Aggregate initialization, so the class name, type library name, the four ids and the three
// numbers bind to ControlIdentity's members by position; reordering them changes what gets
// registered.
const ControlIdentity kCustomerIdentity{
    "Customer",
    "CUSTOMERLib",
    QUuid::fromString(QStringLiteral("{A41F6C28-2E9B-4D75-8B13-F7C05D2E9A63}")),
    QUuid::fromString(QStringLiteral("{1C8B3E7D-6A42-49F0-B3D5-8E2F4A1C7B09}")),
    QUuid::fromString(QStringLiteral("{E6D2A9F4-3B18-4C5E-A7F2-0B9D8C3E6A15}")),
    QUuid::fromString(QStringLiteral("{47B9E3C1-D8A6-4F2B-9E05-3C7A1D6B8F42}")),
    23600,
    43600,
    33600};

// Base classes are built before members, so m_link already exists when m_customer is given its
// pointer; the record is attached before any property is declared.
Customer::Customer(QObject* container, platform::com::ModuleState* module)
    : CQBRecordControl(kCustomerIdentity, container, module), m_customer(m_link.get()) {
    AttachRecord(&m_customer);
    CQBCustomer& c = m_customer;
    // Card properties read and write children of the credit card info; the child names are string
    // literals, so capturing their pointers keeps them valid for the control's life.
    auto card = [this, &c](const char* name, DispId id, const char* child) {
        Text(
            name, id,
            [&c, child](std::string& out) {
                out = c.CreditCardInfo().GetChildValue(child);
                return 0;
            },
            [&c, child](const std::string& t) {
                // Writes go through StoreValue on the child taken as a string field, and its
                // result becomes the put's result.
                auto* f = static_cast<CQBStringField*>(c.CreditCardInfo().Child(child));
                return f->StoreValue(t.c_str());
            });
    };
    auto expiry = [this, &c](const char* name, DispId id, const char* child) {
        Number(
            name, id, [&c, child] { return c.CreditCardInfo().GetChildNumber(child); },
            [&c, child](long n) {
                // The host's long is narrowed to int before it reaches the field.
                return c.CreditCardInfo().SetChildNumber(child, static_cast<int>(n));
            });
    };
    StringProperty("AccountNumber", 1, "AccountNumber", true);
    StringProperty("AltContactName", 2, "AltContactName", true);
    StringProperty("AltPhone", 3, "AltPhone", true);
    // No setter and ReadOnly: the balance can only be read, through the base class's GetString.
    Text(
        "Balance", 4, [this](std::string& out) { return GetString("Balance", out); }, {}, ReadOnly);
    AddressProperty("BillingAddress", 5, "BillingAddress");
    StringProperty("CompanyName", 6, "CompanyName", true);
    Text(
        "ContactName", 7,
        [&c](std::string& out) {
            out = c.ContactName();
            return 0;
        },
        [&c](const std::string& t) { return c.SetContactName(t.c_str()); });
    card("CreditCardAddress", 8, "CreditCardAddress");
    expiry("CreditCardExpMonth", 9, "ExpirationMonth");
    expiry("CreditCardExpYear", 10, "ExpirationYear");
    card("CreditCardNameOnCard", 11, "NameOnCard");
    card("CreditCardNumber", 12, "CreditCardNumber");
    card("CreditCardPostalCode", 13, "CreditCardPostalCode");
    Text(
        "CreditLimit", 14,
        [&c](std::string& out) {
            out = c.CreditLimit().GetValue();
            return 0;
        },
        [&c](const std::string& t) { return c.CreditLimit().PutAmount(t.c_str()); });
    StringProperty("CustomerName", 15, "CustomerName", true);
    ReferenceProperties("CustomerTypeId", 16, "CustomerTypeName", 17, "CustomerType");
    StringProperty("Email", 18, "Email", true);
    StringProperty("Fax", 19, "Fax", true);
    BoolProperty("IsActive", 20, "IsActive");
    StringProperty("Notes", 21, "Notes", false);
    ReferenceProperties("ParentId", 22, "ParentName", 23, "Parent");
    StringProperty("Phone", 24, "Phone", true);
    // Six dispatch ids for the base class's connection properties; 40 sits apart from 25 to 29.
    ConnectionProperties({25, 26, 27, 28, 29, 40});
    StringProperty("ResaleNumber", 30, "ResaleNumber", true);
    ReferenceProperties("SalesRepId", 31, "SalesRepName", 32, "SalesRep");
    AddressProperty("ShippingAddress", 33, "ShippingAddress");
    ReferenceProperties("TaxCodeId", 34, "TaxCodeName", 35, "TaxCode");
    ReferenceProperties("TaxItemId", 36, "TaxItemName", 37, "TaxItem");
    ReferenceProperties("TermsId", 38, "TermsName", 39, "Terms");

    // Balance is left out of the saved list, as it cannot be put back.
    std::vector<Persisted> saved;
    for (const char* n : {"AccountNumber",
                          "AltContactName",
                          "AltPhone",
                          "BillingAddress",
                          "CompanyName",
                          "ContactName",
                          "CreditCardAddress",
                          "CreditCardExpMonth",
                          "CreditCardExpYear",
                          "CreditCardNameOnCard",
                          "CreditCardNumber",
                          "CreditCardPostalCode",
                          "CreditLimit",
                          "CustomerName",
                          "CustomerTypeId",
                          "CustomerTypeName",
                          "Email",
                          "Fax",
                          "IsActive",
                          "Notes",
                          "ParentId",
                          "ParentName",
                          "Phone",
                          "QBConnectionString",
                          "QBResponseAggregate",
                          "ResaleNumber",
                          "SalesRepId",
                          "SalesRepName",
                          "ShippingAddress",
                          "TaxCodeId",
                          "TaxCodeName",
                          "TaxItemId",
                          "TaxItemName",
                          "TermsId",
                          "TermsName"}) {
        const QString name = QString::fromLatin1(n);
        // The card number is saved through SavedEmpty and the connection string through
        // SavedConnectionString rather than as they stand; every other name gets an empty
        // transform.
        if (name == QLatin1String("CreditCardNumber"))
            saved.push_back({name, &CQBControl::SavedEmpty});
        else if (name == QLatin1String("QBConnectionString"))
            saved.push_back({name, [this](const Variant& v) { return SavedConnectionString(v); }});
        else
            saved.push_back({name, {}});
    }
    SetPersisted(std::move(saved));
    Construct();
}

// Defaults follow the saved list rather than a list of their own, so a name added to the saved
// list also gets a default here.
int Customer::ApplyDefaults() {
    // First: putting the response aggregate resets the record.
    PutInitial("QBResponseAggregate", Variant(QString()));
    for (const QString& name : PersistedProperties()) {
        if (name == QLatin1String("QBResponseAggregate")) continue;
        const QByteArray n = name.toLatin1();
        // The expiry month starts at 1 and the year at 0, both as 16-bit integers, the credit
        // limit as the text "0" and IsActive as true; every other name, the card number and
        // connection string included, gets an empty string.
        if (name == QLatin1String("CreditCardExpMonth"))
            PutInitial(n.constData(), Variant(std::int16_t(1)));
        else if (name == QLatin1String("CreditCardExpYear"))
            PutInitial(n.constData(), Variant(std::int16_t(0)));
        else if (name == QLatin1String("CreditLimit"))
            PutInitial(n.constData(), Variant(QStringLiteral("0")));
        else if (name == QLatin1String("IsActive"))
            PutInitial(n.constData(), Variant(true));
        else
            PutInitial(n.constData(), Variant(QString()));
    }
    return 0;
}

}  // namespace acctlink::controls
