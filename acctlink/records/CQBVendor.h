// The vendor record: its field table, the 1099 rules and the tax identity.
#pragma once

#include "acctlink/core/qbcomposite.h"
#include "acctlink/core/qbobject.h"
#include "acctlink/core/qbformattedfields.h"

namespace acctlink {

class CQBVendor : public CQBListObject {
public:
    explicit CQBVendor(CQBConnectionSeam* connection);

    const char* GetObjectName() const override { return "Vendor"; }
    int DefineFields() override;
    int CheckKeyField(int operation) override;
    int ReportSpecialUsage(int index, int operation) override;
    // -1 is the only key index, named ContactName, matching GetFieldByIndex.
    const char* GetKeyFieldName(int index) const { return index == -1 ? "ContactName" : "Unknown"; }
    int GetFieldByIndex(int index, int mode);
    // The text goes to the name group over the contact and name-part fields; its result is
    // returned.
    int SetContactName(const char* text) { return m_names.SetFullName(text); }
    // The 1099 flag as the control puts it: stored, marked set and holding a value.
    void PutEligibleFor1099(bool value);

    CQBStringField& VendorName() { return m_vendorName; }
    CQBAddressField& Address() { return m_address; }
    // Confidential, and required only when the vendor is eligible for 1099 in a non-US edition.
    CQBTaxIdField& TaxIdentity() { return m_taxIdentity; }
    CQBMoneyField& CreditLimit() { return m_creditLimit; }
    // Its value decides whether the address is checked and required; it keeps its value across
    // DefineFields.
    CQBBoolField& EligibleFor1099() { return m_eligibleFor1099; }

private:
    // Used by CheckKeyField only while the 1099 flag is true.
    bool AddressIsValid() const;

    CQBStringField m_id, m_timeCreated, m_timeModified, m_editSequence, m_vendorName;
    CQBBoolField m_isActive;
    CQBStringField m_companyName, m_salutation, m_firstName, m_middleInitial, m_lastName;
    // Registered with special usage, so ReportSpecialUsage decides whether it is required.
    CQBAddressField m_address;
    CQBStringField m_phone, m_altPhone, m_fax, m_email, m_contact, m_altContact, m_nameOnCheck,
        m_accountNumber, m_notes;
    CQBRefField m_vendorType, m_terms;
    CQBMoneyField m_creditLimit;
    CQBTaxIdField m_taxIdentity;
    CQBBoolField m_eligibleFor1099;
    CQBTextField m_balance, m_openingBalance;
    CQBDateField m_openingBalanceDate;
    CQBNameGroup m_names;
};

}  // namespace acctlink
