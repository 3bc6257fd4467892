/*
 * Defines the customer record by describing each property as a row in a static table and turning
 * the rows into typed field objects registered with the base list object. The constructor calls
 * DefineFields, which allocates most fields on the heap and keeps them alive in m_owned. The
 * billing address, credit limit and credit-card aggregate with its six children live in members,
 * so the class can reach them with their concrete types. Once every row is registered, the five
 * name fields are looked up by property and handed to m_names; ContactName and GetFieldByIndex
 * reach the same fields through Text.
 */
#include "acctlink/records/CQBCustomer.h"

#include <cstring>
#include <string>

#include "acctlink/base/resultcodes.h"

namespace acctlink {

namespace {

// Job status names handed to the enumeration field of the JobStatus row; the table starts with an
// empty entry.
const char* const kJobStatuses[] = {"",           "None",   "Pending",   "Awarded",
                                    "InProgress", "Closed", "NotAwarded"};

// One row of the field table: S string, D date, B boolean, I integer, E enumeration,
// R reference, A address, T raw text, G the credit-card aggregate, M the credit limit.
struct Row {
    // Public property name; Text and FieldByProperty look fields up by this string.
    const char* property;
    // Element name passed to Init next to the property name; for several rows it differs, such as
    // CustomerName and Name.
    const char* element;
    char kind;
    // add, mod and access go unchanged into each field's Init. max reaches only string and date
    // fields through InitMaxLength, and other kinds ignore it.
    int add, mod, access, max;
    // Passed as the first argument of SetVersions, with modMinVersion as the third; an empty
    // string leaves that bound unset in the row.
    const char* minVersion;
    const char* modMinVersion;
    // Handed to SetEditionMarker for every field; most rows pass an empty string.
    const char* marker;
    // Handed to SetOnlineUnsupported, so true rows are flagged for the online case.
    bool notOnline;
};

// Fields are registered through DefineField in this row order, so reordering rows changes the
// order of the registered table.
constexpr Row kRows[] = {
    {"Id", "ListID", 'S', 2, 0, 2, 0, "", "", "", false},
    {"TimeCreated", "TimeCreated", 'S', 2, 2, 0, 0, "", "", "", false},
    {"TimeModified", "TimeModified", 'S', 2, 2, 0, 0, "", "", "", false},
    {"EditSequence", "EditSequence", 'S', 2, 0, 2, 16, "", "", "", false},
    {"CustomerName", "Name", 'S', 0, 1, 2, 41, "", "", "", false},
    {"FullName", "FullName", 'S', 2, 2, 0, 209, "", "", "", false},
    {"IsActive", "IsActive", 'B', 1, 1, 2, 0, "", "3.0", "", true},
    {"Parent", "ParentRef", 'R', 1, 1, 2, 0, "", "3.0", "", false},
    {"Sublevel", "Sublevel", 'I', 2, 2, 0, 0, "", "", "", false},
    {"CompanyName", "CompanyName", 'S', 1, 1, 2, 41, "", "", "", false},
    {"Salutation", "Salutation", 'S', 1, 1, 2, 15, "", "", "", false},
    {"FirstName", "FirstName", 'S', 1, 1, 2, 25, "", "", "", false},
    {"MiddleInitial", "MiddleName", 'S', 1, 1, 2, 25, "", "", "", false},
    {"LastName", "LastName", 'S', 1, 1, 2, 25, "", "", "", false},
    {"BillingAddress", "BillAddress", 'A', 1, 1, 2, 0, "", "", "", false},
    {"ShippingAddress", "ShipAddress", 'A', 1, 1, 2, 0, "", "", "", false},
    {"Phone", "Phone", 'S', 1, 1, 2, 21, "", "", "", false},
    {"AltPhone", "AltPhone", 'S', 1, 1, 2, 21, "", "", "", false},
    {"Fax", "Fax", 'S', 1, 1, 2, 21, "", "", "", false},
    {"Email", "Email", 'S', 1, 1, 2, 99, "", "", "", false},
    {"SeparateContact", "Contact", 'S', 1, 1, 2, 41, "", "", "", true},
    {"AltContactName", "AltContact", 'S', 1, 1, 2, 41, "", "", "", true},
    {"CustomerType", "CustomerTypeRef", 'R', 1, 1, 2, 0, "", "3.0", "", true},
    {"Terms", "TermsRef", 'R', 1, 1, 2, 0, "", "3.0", "", false},
    {"SalesRep", "SalesRepRef", 'R', 1, 1, 2, 0, "", "3.0", "", true},
    {"NonInclusiveBalance", "Balance", 'T', 2, 2, 2, 0, "", "", "", false},
    {"OpeningBalance", "OpenBalance", 'T', 1, 2, 2, 0, "", "", "", false},
    {"OpeningBalanceDate", "OpenBalanceDate", 'D', 1, 2, 2, 0, "", "", "", false},
    {"Balance", "TotalBalance", 'T', 2, 2, 2, 0, "", "", "", false},
    {"TaxCode", "SalesTaxCodeRef", 'R', 1, 1, 2, 0, "", "3.0", "TaxCodeRef", true},
    {"TaxItem", "ItemSalesTaxRef", 'R', 1, 1, 2, 0, "", "3.0", "EXCLUDEOLD", true},
    {"SalesTaxCountry", "SalesTaxCountry", 'S', 1, 1, 2, 0, "6.0", "", "", true},
    {"ResaleNumber", "ResaleNumber", 'S', 1, 1, 2, 15, "", "3.0", "", false},
    {"AccountNumber", "AccountNumber", 'S', 1, 1, 2, 99, "", "", "", true},
    {"CreditLimit", "CreditLimit", 'M', 1, 2, 2, 0, "", "", "", true},
    {"PreferredPaymentMethod", "PreferredPaymentMethodRef", 'R', 1, 1, 2, 0, "3.0", "", "", true},
    {"CreditCardInfo", "CreditCardInfo", 'G', 1, 1, 2, 0, "3.0", "", "", true},
    {"JobStatus", "JobStatus", 'E', 1, 1, 2, 0, "", "3.0", "", true},
    {"JobStartDate", "JobStartDate", 'D', 1, 1, 2, 0, "", "3.0", "", true},
    {"JobProjectedEndDate", "JobProjectedEndDate", 'D', 1, 1, 2, 0, "", "3.0", "", true},
    {"JobEndDate", "JobEndDate", 'D', 1, 1, 2, 0, "", "3.0", "", true},
    {"JobDescription", "JobDesc", 'S', 1, 1, 2, 99, "", "3.0", "", true},
    {"JobType", "JobTypeRef", 'R', 1, 1, 2, 0, "", "3.0", "", true},
    {"Notes", "Notes", 'S', 1, 1, 2, 0, "3.0", "", "", true},
    {"PriceLevel", "PriceLevelRef", 'R', 1, 1, 2, 0, "4.0", "", "EXCLUDEOLD", true},
    {"ExternalGUID", "ExternalGUID", 'S', 1, 1, 2, 0, "8.0", "", "", true},
    {"Currency", "CurrencyRef", 'R', 1, 1, 2, 0, "8.0", "", "", true},
    {"ShippingAddressBlock", "ShipAddressBlock", 'A', 2, 2, 2, 0, "", "", "", false},
    {"BillingAddressBlock", "BillAddressBlock", 'A', 2, 2, 2, 0, "", "", "", false},
};

}  // namespace

// The field table is built during construction, so the object's fields can be looked up as soon as
// it exists.
CQBCustomer::CQBCustomer(CQBConnectionSeam* connection) : CQBListObject(connection) {
    DefineFields();
}

int CQBCustomer::DefineFields() {
    // The registered pointers are dropped before m_owned destroys the objects they point to, which
    // keeps DefineFields callable more than once.
    ClearFieldTable();
    m_owned.clear();
    for (const Row& row : kRows) {
        CQBField* field = nullptr;
        switch (row.kind) {
            case 'S':
            // Date rows share the string path, because CQBDateField must convert to a
            // CQBStringField pointer, and both get the max length from the row.
            case 'D': {
                std::unique_ptr<CQBStringField> f;
                if (row.kind == 'S') {
                    f = std::make_unique<CQBStringField>();
                } else {
                    f = std::make_unique<CQBDateField>();
                }
                f->Init(this, "", row.property, row.element, row.add, row.mod, row.access);
                f->InitMaxLength(row.max);
                field = f.get();
                m_owned.push_back(std::move(f));
                break;
            }
            case 'B': {
                auto f = std::make_unique<CQBBoolField>();
                // Boolean fields are the only kind given the property and element without a
                // leading default-value argument, and they pass a final true.
                f->Init(this, row.property, row.element, row.add, row.mod, row.access, true);
                field = f.get();
                m_owned.push_back(std::move(f));
                break;
            }
            case 'I': {
                auto f = std::make_unique<CQBIntField>();
                f->Init(this, 0, row.property, row.element, row.add, row.mod, row.access);
                // Integer fields start their number at 0.
                f->SetNumber(0);
                field = f.get();
                m_owned.push_back(std::move(f));
                break;
            }
            case 'E': {
                auto f = std::make_unique<CQBEnumField>();
                // The JobStatus row is the only 'E' row, so kJobStatuses serves every enumeration
                // field this table creates.
                f->Init(this, 0, row.property, row.element, row.add, row.mod, row.access, 6,
                        kJobStatuses);
                field = f.get();
                m_owned.push_back(std::move(f));
                break;
            }
            case 'R': {
                auto f = std::make_unique<CQBRefField>();
                f->Init(this, "", row.property, row.element, row.add, row.mod, row.access);
                field = f.get();
                m_owned.push_back(std::move(f));
                break;
            }
            case 'A': {
                // Only BillingAddress is kept in a member with its concrete type. ShippingAddress
                // and both address blocks are heap fields owned by m_owned.
                if (std::strcmp(row.property, "BillingAddress") == 0) {
                    m_billAddress.Init(this, row.property, row.element, row.add, row.mod,
                                       row.access);
                    field = &m_billAddress;
                    break;
                }
                auto f = std::make_unique<CQBAddressField>();
                f->Init(this, row.property, row.element, row.add, row.mod, row.access);
                field = f.get();
                m_owned.push_back(std::move(f));
                break;
            }
            case 'T': {
                auto f = std::make_unique<CQBTextField>();
                f->Init(this, "", row.property, row.element, row.add, row.mod, row.access);
                field = f.get();
                m_owned.push_back(std::move(f));
                break;
            }
            // The credit limit is a member, like the billing address, so no heap object is created
            // for it.
            case 'M':
                m_creditLimit.Init(this, "", row.property, row.element, row.add, row.mod,
                                   row.access);
                field = &m_creditLimit;
                break;
            // Any kind letter not matched above, not only 'G', builds the credit-card aggregate
            // here.
            default: {
                m_creditCard.Init(this, row.property, row.element, row.add, row.mod, row.access);
                // The child list is cleared first, so running DefineFields again does not add the
                // six children a second time.
                m_creditCard.ClearChildren();
                for (auto [f, name] : {std::pair{&m_cardNumber, "CreditCardNumber"},
                                       std::pair{&m_nameOnCard, "NameOnCard"},
                                       std::pair{&m_cardAddress, "CreditCardAddress"},
                                       std::pair{&m_cardPostalCode, "CreditCardPostalCode"}}) {
                    // Each card string field uses its name as both property and element, with the
                    // mode values 1, 1, 2.
                    f->Init(this, "", name, name, 1, 1, 2);
                }
                // Only the card number is marked confidential among the card children.
                m_cardNumber.SetConfidential(true);
                m_expirationMonth.Init(this, 0, "ExpirationMonth", "ExpirationMonth", 1, 1, 2);
                m_expirationMonth.SetNumber(0);
                m_expirationYear.Init(this, 0, "ExpirationYear", "ExpirationYear", 1, 1, 2);
                m_expirationYear.SetNumber(0);
                // Child order comes from this list, not from the order of Init calls above:
                // number, month, year, name, address, postal code.
                for (CQBField* child : std::initializer_list<CQBField*>{
                         &m_cardNumber, &m_expirationMonth, &m_expirationYear, &m_nameOnCard,
                         &m_cardAddress, &m_cardPostalCode}) {
                    m_creditCard.AddChild(child);
                }
                field = &m_creditCard;
                break;
            }
        }
        // These three settings apply to every field the switch produced, members and heap fields
        // alike, before it joins the table.
        field->SetVersions(row.minVersion, "", row.modMinVersion);
        field->SetEditionMarker(row.marker);
        field->SetOnlineUnsupported(row.notOnline);
        DefineField(field);
    }
    // This must run after the loop, because Text finds fields through FieldByProperty, which sees
    // only fields already passed to DefineField.
    m_names.Init(&Text("SeparateContact"), &Text("FirstName"), &Text("MiddleInitial"),
                 &Text("LastName"), &Text("Salutation"));
    return Result::NoError;
}

// The property must name a field created from an 'S' or 'D' row, because the result is cast to
// CQBStringField without a check.
CQBStringField& CQBCustomer::Text(const char* property) const {
    return *static_cast<CQBStringField*>(FieldByProperty(property));
}

// A non-empty SeparateContact wins outright. Otherwise each non-empty part is followed by one
// space and LastName goes last: Salutation "Dr", FirstName "Ann", empty MiddleInitial and LastName
// "Lee" give "Dr Ann Lee". If all five are empty, the result is an empty string.
std::string CQBCustomer::ContactName() const {
    std::string contact = Text("SeparateContact").GetValue();
    if (!contact.empty()) return contact;
    std::string name;
    for (const char* part : {"Salutation", "FirstName", "MiddleInitial"}) {
        std::string value = Text(part).GetValue();
        if (!value.empty()) name += value + " ";
    }
    return name + Text("LastName").GetValue();
}

int CQBCustomer::GetFieldByIndex(int index, int mode) {
    // Only -1 is accepted. Any other index returns the InvalidEmployeeField error with the index
    // in the message, and no inclusion mode is changed.
    if (index != -1) {
        return SetError(*this, Result::InvalidEmployeeField,
                        ("Invalid field index " + std::to_string(index)).c_str());
    }
    // Index -1 stands for the whole group of five name fields, the same fields passed to m_names,
    // and each gets the same inclusion mode.
    for (const char* p :
         {"SeparateContact", "FirstName", "MiddleInitial", "LastName", "Salutation"}) {
        Text(p).SetInclusionMode(mode);
    }
    return Result::NoError;
}

}  // namespace acctlink
