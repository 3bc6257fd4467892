/*
 * Builds the vendor record's field table and the rules tied to the 1099 flag: when the flag holds
 * true, a US-edition address must be complete with a valid postal code, and the address and tax
 * identity fields report their usage from the flag. The address and tax identity are the two
 * fields registered as special, and ReportSpecialUsage finds them by their position in the table.
 * The name group is tied to the contact field rather than the vendor name.
 */
#include "acctlink/records/CQBVendor.h"

#include <string>

#include "acctlink/base/resultcodes.h"

namespace acctlink {

namespace {

// Positions of m_address and m_taxIdentity in DefineField order, counting from 0; adding or moving
// a field before them needs these changed.
constexpr int kAddressIndex = 11;
constexpr int kTaxIdentityIndex = 24;

// Accepts 5 or 9 digits, or 10 characters with a dash at index 5: 12345, 123456789 and 12345-6789
// pass, while 1234-56789 and 12345 6789 fail.
bool IsZip(const std::string& zip) {
    auto digitsExcept = [&](size_t dash) {
        for (size_t i = 0; i < zip.size(); ++i) {
            if (i == dash ? zip[i] != '-' : (zip[i] < '0' || zip[i] > '9')) return false;
        }
        return true;
    };
    // No index equals npos, so here every character must be a digit.
    if (zip.size() == 5 || zip.size() == 9) return digitsExcept(std::string::npos);
    return zip.size() == 10 && digitsExcept(5);
}

}  // namespace

CQBVendor::CQBVendor(CQBConnectionSeam* connection) : CQBListObject(connection) { DefineFields(); }

int CQBVendor::DefineFields() {
    ClearFieldTable();
    auto text = [this](CQBStringField& f, const char* property, const char* element, int add,
                       int mod, int access, int max) {
        f.Init(this, "", property, element, add, mod, access);
        f.InitMaxLength(max);
        return DefineField(&f);
    };
    text(m_id, "Id", "ListID", 2, 0, 2, 0);
    text(m_timeCreated, "TimeCreated", "TimeCreated", 2, 2, 0, 0);
    text(m_timeModified, "TimeModified", "TimeModified", 2, 2, 0, 0);
    text(m_editSequence, "EditSequence", "EditSequence", 2, 0, 2, 16);
    text(m_vendorName, "VendorName", "Name", 0, 1, 2, 41);
    m_isActive.Init(this, "IsActive", "IsActive", 1, 1, 2, true);
    m_isActive.SetVersions("", "", "3.0");
    DefineField(&m_isActive);
    text(m_companyName, "CompanyName", "CompanyName", 1, 1, 2, 41);
    text(m_salutation, "Salutation", "Salutation", 1, 1, 2, 15);
    text(m_firstName, "FirstName", "FirstName", 1, 1, 2, 25);
    text(m_middleInitial, "MiddleInitial", "MiddleName", 1, 1, 2, 5);
    text(m_lastName, "LastName", "LastName", 1, 1, 2, 25);
    m_address.Init(this, "Address", "VendorAddress", Usage::Special, 1, 2);
    DefineField(&m_address);
    text(m_phone, "Phone", "Phone", 1, 1, 2, 21);
    text(m_altPhone, "AltPhone", "AltPhone", 1, 1, 2, 21);
    text(m_fax, "Fax", "Fax", 1, 1, 2, 21);
    text(m_email, "Email", "Email", 1, 1, 2, 99);
    text(m_contact, "SeparateContact", "Contact", 1, 1, 2, 41);
    text(m_altContact, "AltContactName", "AltContact", 1, 1, 2, 41);
    text(m_nameOnCheck, "NameOnCheck", "NameOnCheck", 1, 1, 2, 41);
    text(m_accountNumber, "AccountNumber", "AccountNumber", 1, 1, 2, 99);
    text(m_notes, "Notes", "Notes", 1, 1, 2, 0);
    for (auto [field, property, element] :
         {std::tuple{&m_vendorType, "VendorType", "VendorTypeRef"},
          std::tuple{&m_terms, "Terms", "TermsRef"}}) {
        field->Init(this, "", property, element, 1, 1, 2);
        field->SetVersions("", "", "3.0");
        DefineField(field);
    }
    m_creditLimit.Init(this, "", "CreditLimit", "CreditLimit", 1, 1, 2);
    m_creditLimit.SetVersions("", "", "3.0");
    DefineField(&m_creditLimit);
    text(m_taxIdentity, "TaxIdentity", "VendorTaxIdent", Usage::Special, 1, 2, 0);
    m_taxIdentity.SetVersions("", "", "3.0");
    m_taxIdentity.SetConfidential(true);
    // A reset keeps the 1099 flag's value; only the host's set mark goes.
    bool eligible = m_eligibleFor1099.Value();
    // The value is put back only when one was held, so a field that had none stays without one.
    bool eligibleValued = m_eligibleFor1099.HasValue();
    m_eligibleFor1099.Init(this, "EligibleFor1099", "IsVendorEligibleFor1099", 1, 1, 2, eligible);
    if (eligibleValued) m_eligibleFor1099.SetValue(eligible ? "1" : "0");
    m_eligibleFor1099.SetVersions("", "", "3.0");
    m_eligibleFor1099.SetEditionMarker("IsVendorEligibleForT4A");
    DefineField(&m_eligibleFor1099);
    m_balance.Init(this, "", "Balance", "Balance", 2, 2, 2);
    DefineField(&m_balance);
    m_openingBalance.Init(this, "", "OpeningBalance", "OpenBalance", 1, 2, 2);
    DefineField(&m_openingBalance);
    text(m_openingBalanceDate, "OpeningBalanceDate", "OpenBalanceDate", 1, 2, 2, 0);
    // The group uses the contact field, so SetContactName fills SeparateContact and the name
    // parts, not VendorName.
    m_names.Init(&m_contact, &m_firstName, &m_middleInitial, &m_lastName, &m_salutation);
    return Result::NoError;
}

void CQBVendor::PutEligibleFor1099(bool value) {
    m_eligibleFor1099.SetValue(value ? "1" : "0");
    m_eligibleFor1099.SetIsSet(true);
}

bool CQBVendor::AddressIsValid() const {
    // Non-US editions skip the check. Otherwise one of the three lines, the city and the state
    // must be non-empty, each tested by its first character, and the postal code must pass IsZip.
    if (IsNonUSEdition()) return true;
    using P = CQBAddressField;
    const CQBAddressField& a = m_address;
    bool line = *a.PartValue(P::Addr1) || *a.PartValue(P::Addr2) || *a.PartValue(P::Addr3);
    return line && *a.PartValue(P::City) && *a.PartValue(P::State) &&
           IsZip(a.PartValue(P::PostalCode));
}

int CQBVendor::CheckKeyField(int) {
    // The operation is ignored, so the address check applies to every operation while the flag
    // holds true.
    if (m_eligibleFor1099.Value() && !AddressIsValid())
        return SetErrorCode(*this, Result::Invalid1099Address);
    return Result::NoError;
}

int CQBVendor::ReportSpecialUsage(int index, int) {
    bool eligible = m_eligibleFor1099.Value();
    // The address is required whenever the flag is true; the tax identity only when it is true in
    // a non-US edition.
    if (index == kAddressIndex) return eligible ? Usage::Required : Usage::Optional;
    if (index == kTaxIdentityIndex)
        return eligible && IsNonUSEdition() ? Usage::Required : Usage::Optional;
    // Any other index records the error and returns -1 rather than a usage.
    SetError(*this, Result::SpecialUsageUndecided,
             ("Internal error: Unknown usage for field " + std::to_string(index)).c_str());
    return -1;
}

int CQBVendor::GetFieldByIndex(int index, int mode) {
    if (index != -1) {
        return SetError(*this, Result::InvalidEmployeeField,
                        ("Invalid field index " + std::to_string(index)).c_str());
    }
    for (CQBStringField* f :
         {&m_contact, &m_firstName, &m_middleInitial, &m_lastName, &m_salutation}) {
        f->SetInclusionMode(mode);
    }
    return Result::NoError;
}

}  // namespace acctlink
