/*
 * Builds qbXML query requests from search criteria, sends them through the connection and reads
 * the answers into a list of results. A table indexed by QueryType gives each kind its element
 * stem and its body shape: list, transaction, time tracking or special. The table also holds an
 * optional minimum version with its message, and whether linked transactions may be requested.
 * Item searches take their stem from ItemType instead. BuildSearchRequest writes the head, the
 * query element, the body for that shape, an optional OwnerID and the closing tags. ReadResponse
 * stores the results, the iterator id and the remaining count, which GetNextResults needs to
 * continue.
 */
#include "acctlink/search/qbobjsearch.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "acctlink/base/bytetext.h"
#include "acctlink/base/resultcodes.h"
#include "acctlink/core/qbenvelope.h"
#include "acctlink/core/qbfield.h"
#include "acctlink/search/searchreader.h"
#include "acctlink/xml/xmlescape.h"

namespace acctlink {

namespace {

// The letters name the body shapes that BuildSearchRequest and GetNextResults choose between.
enum Body : char { kList = 'L', kTxn = 'T', kTime = 'M', kSpecial = 'S' };

// One row of kKinds. Either minimum and message are both set or both are null. linkedTxns marks
// the kinds that may send IncludeLinkedTxns.
struct Kind {
    const char* stem;  // nullptr: SpecialQueryType (or by ItemType for kind 18)
    Body body;
    const char* minimum;
    const char* message;
    bool linkedTxns;
};

constexpr const char* kNeeds11 = "QBXMLVersion must be 1.1 or greater for this QueryType.";
constexpr const char* kNeeds20 = "QBXMLVersion must be 2.0 or greater for this QueryType.";

// The row index is the QueryType, so QueryType 14 reads the SalesOrder row with minimum "2.1".
// Where a row's stem is null, GetQueryStem falls back to SpecialQueryType, or to ItemType for item
// searches.
constexpr Kind kKinds[] = {
    {nullptr, kSpecial, nullptr, nullptr, false},        // 0
    {"Vendor", kList, nullptr, nullptr, false},          // 1
    {"Employee", kList, nullptr, nullptr, false},        // 2
    {"Bill", kTxn, nullptr, nullptr, true},              // 3
    {"Invoice", kTxn, nullptr, nullptr, true},           // 4
    {"CreditMemo", kTxn, nullptr, nullptr, true},        // 5
    {"VendorCredit", kTxn, nullptr, nullptr, true},      // 6
    {"SalesReceipt", kTxn, nullptr, nullptr, false},     // 7
    {"PurchaseOrder", kTxn, nullptr, nullptr, true},     // 8
    {"Check", kTxn, nullptr, nullptr, true},             // 9
    {"CreditCardCredit", kTxn, nullptr, nullptr, true},  // 10
    {"CreditCardCharge", kTxn, nullptr, nullptr, true},  // 11
    {"Customer", kList, nullptr, nullptr, false},        // 12
    {"Estimate", kTxn, nullptr, nullptr, true},          // 13
    {"SalesOrder", kTxn, "2.1", "QBXMLVersion must be 2.1 or greater for a Sales Order search.",
     true},                                                 // 14
    {"TimeTracking", kTime, nullptr, nullptr, false},       // 15
    {"ReceivePayment", kTxn, "1.1", kNeeds11, false},       // 16
    {"JournalEntry", kTxn, nullptr, nullptr, false},        // 17
    {nullptr, kList, nullptr, nullptr, false},              // 18
    {"Account", kList, nullptr, nullptr, false},            // 19
    {"Deposit", kTxn, "2.0", kNeeds20, false},              // 20
    {"InventoryAdjustment", kTxn, "2.0", kNeeds20, false},  // 21
    {"PriceLevel", kList, "4.0", "QBXMLVersion must be 4.0 or greater for a Price Level search.",
     false},                                              // 22
    {"Class", kList, nullptr, nullptr, false},            // 23
    {"CustomerType", kList, nullptr, nullptr, false},     // 24
    {"JobType", kList, nullptr, nullptr, false},          // 25
    {"PaymentMethod", kList, nullptr, nullptr, false},    // 26
    {"PayrollItemWage", kList, nullptr, nullptr, false},  // 27
    {"SalesTaxCode", kList, nullptr, nullptr, false},     // 28
    {"ShipMethod", kList, nullptr, nullptr, false},       // 29
    {"SalesRep", kList, nullptr, nullptr, false},         // 30
    {"VendorType", kList, nullptr, nullptr, false},       // 31
    {"BillToPay", kSpecial, "2.0", kNeeds20, false},      // 32
    {"ItemAssembliesCanBuild", kSpecial, "5.0",
     "QBXMLVersion must be 5.0 or greater for this QueryType.", false},  // 33
    {"ListDeleted", kSpecial, "2.0", kNeeds20, false},                   // 34
    {"Preferences", kSpecial, "1.1", kNeeds11, false},                   // 35
    {"ReceivePaymentToDeposit", kSpecial, "2.0", kNeeds20, false},       // 36
    {"SalesTaxPaymentCheck", kTxn, "2.0", kNeeds20, false},              // 37
    {"TxnDeleted", kSpecial, "2.0", kNeeds20, false},                    // 38
    {"ItemReceipt", kTxn, "3.0", "QBXMLVersion must be 3.0 or greater for this QueryType.",
     true},                                                   // 39
    {"BillPaymentCheck", kTxn, "2.0", kNeeds20, false},       // 40
    {"BillPaymentCreditCard", kTxn, "2.0", kNeeds20, false},  // 41
};
// QueryType values from this count up to 255 have no row. CheckQueryVersion does not check them,
// GetQueryStem uses SpecialQueryType for them, and BodyOf gives them a special body unless they
// are one of the two "other" kinds.
constexpr int kKindCount = sizeof kKinds / sizeof kKinds[0];

// Indexed by ItemType 0 to 12. For example, ItemType 2 gives "ItemInventory", so the request
// element is ItemInventoryQueryRq. Any other ItemType falls back to SpecialQueryType.
constexpr const char* kItemStems[] = {"Item",
                                      "ItemService",
                                      "ItemInventory",
                                      "ItemNonInventory",
                                      "ItemPayment",
                                      "ItemDiscount",
                                      "ItemSalesTax",
                                      "ItemSubtotal",
                                      "ItemOtherCharge",
                                      "ItemInventoryAssembly",
                                      "ItemGroup",
                                      "ItemSalesTaxGroup",
                                      "ItemFixedAsset"};

// Indexed by AccountType. Entry 0 is blank and is never written, because WriteListBody needs a
// value of 1 to 16.
constexpr const char* kAccountTypes[] = {"",
                                         "AccountsPayable",
                                         "AccountsReceivable",
                                         "Bank",
                                         "CostOfGoodsSold",
                                         "CreditCard",
                                         "Equity",
                                         "Expense",
                                         "FixedAsset",
                                         "Income",
                                         "LongTermLiability",
                                         "OtherAsset",
                                         "OtherCurrentAsset",
                                         "OtherCurrentLiability",
                                         "OtherExpense",
                                         "OtherIncome",
                                         "NonPosting"};

Body BodyOf(int kind) {
    // The two "other" kinds are tested before the table, so they get a transaction or list body
    // whatever their value is.
    if (kind == qtOtherTransactionSearch) return kTxn;
    if (kind == qtOtherListSearch) return kList;
    if (kind >= 0 && kind < kKindCount) return kKinds[kind].body;
    return kSpecial;
}

bool AllowsLinkedTxns(int kind) {
    if (kind == qtOtherTransactionSearch) return true;
    return kind >= 0 && kind < kKindCount && kKinds[kind].linkedTxns;
}

// QueryType 15 (TimeTracking), 22 through 36, 38, 100 and 101 never get an OwnerID.
// BuildSearchRequest adds the version, online and names-only conditions on top of this.
bool WritesOwnerId(int kind) {
    return !(kind == 15 || (kind >= 22 && kind <= 36) || kind == 38 || kind == 100 || kind == 101);
}

// An element name as qbXML writes them: a letter or "_" first, then letters, digits, "_",
// "-" or ".".
bool IsElementName(const char* text) {
    // Null or empty text is not a name, so BuildSearchRequest rejects an empty stem.
    if (!text || !*text) return false;
    if (!std::isalpha(static_cast<unsigned char>(*text)) && *text != '_') return false;
    for (const char* p = text; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (!std::isalnum(c) && c != '_' && c != '-' && c != '.') return false;
    }
    return true;
}

// Checks that count characters starting at from are all digits. A position past the end fails, so
// a short string never passes.
bool IsDigits(const std::string& s, size_t from, size_t count) {
    for (size_t i = from; i < from + count; ++i)
        if (i >= s.size() || !std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    return true;
}

}  // namespace

// Starts with no criteria, no kind and no iterator.
CQBObjSearch::CQBObjSearch() { Reset(); }

// m_results itself is left in place. With m_resultCount at zero, ResultAt and GetResultFields
// reach none of its entries.
void CQBObjSearch::Reset() {
    ResetCriteria();
    m_resultCount = 0;
    m_remainingResults = 0;
    m_iteratorId.clear();
    m_searchAggregate.clear();
}

// Clears only the search inputs, so the result count, the results and the iterator id survive it.
void CQBObjSearch::ResetCriteria() {
    m_criteria = CQBSearchCriteria{};
    m_queryType = 0;
    m_specialQueryType.clear();
    m_maxResults = 0;
    m_modifiedDateStart.clear();
    m_modifiedDateEnd.clear();
    m_balanceMinimum.clear();
    m_balanceMaximum.clear();
    m_txnDateStart.clear();
    m_txnDateEnd.clear();
    m_entityName.clear();
    m_entityId.clear();
    m_deletionType.clear();
    m_date.clear();
}

// ---- criteria -------------------------------------------------------------------------------

int CQBObjSearch::SetQueryType(int kind) {
    // Zero is accepted here but means that no kind is chosen; CheckQueryVersion refuses it at
    // search time.
    if (kind < 0 || kind > 255)
        return SetError(*this, Result::BadStringFormat, "QueryType must lie between 0 and 255.");
    m_queryType = kind;
    return 0;
}

int CQBObjSearch::SetSpecialQueryType(const char* stem) {
    // The text becomes an element name of the request.
    if (stem && *stem && !IsElementName(stem)) {
        return SetError(*this, Result::BadStringFormat,
                        "SpecialQueryType must be an element name (letters, digits, _ - .).");
    }
    // Null clears the stem. An empty stem makes any stemless kind fail the element-name check in
    // BuildSearchRequest.
    m_specialQueryType = stem ? stem : "";
    return 0;
}

int CQBObjSearch::SetDeletionType(const char* text) {
    // The deletion type is written into ListDelType or TxnDelType without escaping, so it must
    // pass the element-name check. Empty text or null clears it.
    if (text && *text && !IsElementName(text)) {
        return SetError(*this, Result::BadStringFormat,
                        "DeletionType must be a list or transaction type name.");
    }
    m_deletionType = text ? text : "";
    return 0;
}

void CQBObjSearch::SetEntityName(const char* text) {
    // The name and the id exclude each other, so WriteTransactionBody writes at most one
    // EntityFilter through these setters.
    m_entityName = text ? text : "";
    m_entityId.clear();
}

void CQBObjSearch::SetEntityId(const char* text) {
    m_entityId = text ? text : "";
    m_entityName.clear();
}

// Accepts either a 19-character date and time, checked character by character and stored as
// written, or any other text passed to the date rule. A 19-character text with 'T' at index 10 but
// a letter in a digit place fails here with InvalidDate and never reaches the date rule.
int CQBObjSearch::SetModifiedDate(std::string& member, const char* text) {
    std::string given = text ? text : "";
    if (given.size() == 19 && given[10] == 'T') {
        // A date and time goes in as written, so it must be one.
        bool valid = IsDigits(given, 0, 4) && given[4] == '-' && IsDigits(given, 5, 2) &&
                     given[7] == '-' && IsDigits(given, 8, 2) && IsDigits(given, 11, 2) &&
                     given[13] == ':' && IsDigits(given, 14, 2) && given[16] == ':' &&
                     IsDigits(given, 17, 2);
        if (!valid) {
            return SetError(*this, Result::InvalidDate,
                            "Bad date format. Dates may be YYYY-MM-DD or YYYY-MM-DDThh:mm:ss.");
        }
        member = given;
        return 0;
    }
    return SetDateRule(member, text);
}

// Parses through a temporary date field, so search dates follow the same rule as record fields and
// are stored in the field's form. On failure the field's result is returned and member is left
// unchanged.
int CQBObjSearch::SetDateRule(std::string& member, const char* text) {
    CQBDateField date;
    date.Init(this, "", "Date", "Date", 1, 1, 2);
    if (int r = date.SetValue(text ? text : "")) return r;
    member = date.GetValue();
    return 0;
}

// Allows one leading sign, then digits and at most one point, and needs at least one digit. The
// text is stored as given, without padding. For example, "-12.5" is kept, while ".", "1.2.3" and
// "1,000" fail. Empty text is accepted and clears the bound.
int CQBObjSearch::SetAmount(std::string& member, const char* text) {
    std::string given = text ? text : "";
    size_t i = given.empty() || (given[0] != '-' && given[0] != '+') ? 0 : 1;
    size_t digits = 0, points = 0;
    bool valid = true;
    for (; i < given.size(); ++i) {
        if (std::isdigit(static_cast<unsigned char>(given[i]))) {
            ++digits;
        } else if (given[i] == '.' && points == 0) {
            ++points;
        } else {
            valid = false;
        }
    }
    if (!given.empty() && (!valid || digits == 0)) {
        return SetError(*this, Result::BadStringFormat,
                        ("Invalid amount for a balance filter: " + given).c_str());
    }
    member = given;
    return 0;
}

// ---- requests -------------------------------------------------------------------------------

int CQBObjSearch::CheckQueryVersion() {
    // QueryType 0 means no kind has been chosen.
    if (m_queryType == 0)
        return SetError(*this, Result::RequiredFieldUnspecified,
                        "QueryType must be specified prior to search.");
    // Only rows with a minimum are checked. For example, QueryType 22 with a version below 4.0
    // fails with the Price Level message.
    if (m_queryType < kKindCount && kKinds[m_queryType].minimum &&
        !VersionAtLeast(m_version.c_str(), kKinds[m_queryType].minimum)) {
        return SetError(*this, Result::CustomFieldsNeedVersion3, kKinds[m_queryType].message);
    }
    return 0;
}

std::string CQBObjSearch::GetQueryStem() const {
    // ItemType 0 to 12 picks the item stem; any other value leaves the stem to SpecialQueryType.
    if (m_queryType == qtItemSearch) {
        if (m_criteria.ItemType >= 0 && m_criteria.ItemType <= 12)
            return kItemStems[m_criteria.ItemType];
        return m_specialQueryType;
    }
    if (m_queryType > 0 && m_queryType < kKindCount && kKinds[m_queryType].stem)
        return kKinds[m_queryType].stem;
    return m_specialQueryType;
}

// Writes the bare name, such as "CustomerQueryRq". Callers add the brackets, the "/" and the
// attributes, so the same call serves the opening and the closing tag.
int CQBObjSearch::WriteQueryElement(CDynString& out) {
    if (int r = out.AppendText(GetQueryStem().c_str())) return r;
    return out.AppendText("QueryRq");
}

// Writes <name>value</name>, or nothing when the value is empty, so unset criteria cost nothing.
// Escaping is applied in the code page when asked, and it is turned off only for numbers, fixed
// words and dates. The first failing append returns its result and leaves out partly written.
int CQBObjSearch::Element(CDynString& out, const char* name, const std::string& value,
                          bool escaped) {
    if (value.empty()) return 0;
    if (int r = out.AppendChar('<')) return r;
    if (int r = out.AppendText(name)) return r;
    if (int r = out.AppendChar('>')) return r;
    int r = escaped
                ? AppendXmlEscaped(value.c_str(), static_cast<int>(value.size()), CodePage(), out)
                : out.AppendText(value.c_str());
    if (r) return r;
    if (int r2 = out.AppendText("</")) return r2;
    if (int r2 = out.AppendText(name)) return r2;
    return out.AppendChar('>');
}

// Writes ListID then FullName, each only when set, and escapes both. With neither set, an optional
// reference writes nothing, and a required one fails with a message naming the element.
int CQBObjSearch::Reference(CDynString& out, const char* name, const std::string& id,
                            const std::string& fullName, bool required) {
    if (id.empty() && fullName.empty()) {
        if (!required) return 0;
        return SetError(*this, Result::RequiredFieldUnspecified,
                        (std::string(name) + " must be specified for this transaction.").c_str());
    }
    std::string open = std::string("<") + name + ">";
    if (int r = out.AppendText(open.c_str())) return r;
    if (int r = Element(out, "ListID", id, true)) return r;
    if (int r = Element(out, "FullName", fullName, true)) return r;
    return out.AppendText((std::string("</") + name + ">").c_str());
}

// Online requests also carry the signon ticket. The message set is opened with the stopOnError
// choice, and callers close it with "></QBXMLMsgsRq></QBXML>".
int CQBObjSearch::WriteHead(CDynString& out) {
    bool online = IsOnline();
    if (int r = WriteQbxmlDeclaration(out, *this, m_version, online)) return r;
    if (online) {
        if (int r = WriteSignonTicket(out, *this, m_finalSessionTicket, m_applicationId)) return r;
    }
    return WriteMessageSetStart(out, *this, "", online, m_stopOnError);
}

// The wrapper is written only when at least one bound is set, and an empty bound is left out
// inside it.
int CQBObjSearch::Range(CDynString& out, const char* filter, const char* from,
                        const std::string& start, const char* to, const std::string& end,
                        bool escaped) {
    if (start.empty() && end.empty()) return 0;
    if (int r = out.AppendText((std::string("<") + filter + ">").c_str())) return r;
    if (int r = Element(out, from, start, escaped)) return r;
    if (int r = Element(out, to, end, escaped)) return r;
    return out.AppendText((std::string("</") + filter + ">").c_str());
}

// Dates are written without escaping.
int CQBObjSearch::DateRange(CDynString& out, const char* filter, const char* from,
                            const std::string& start, const char* to, const std::string& end) {
    return Range(out, filter, from, start, to, end, false);
}

// Exactly one match criterion wins, in the order Contains, StartsWith, EndsWith. The range is
// written only when all three are empty. For example, NameContains "ab" together with
// NameRangeStart "a" gives NameFilter with MatchCriterion Contains and Name ab, and no range.
int CQBObjSearch::MatchOrRange(CDynString& out, const char* filter, const char* element,
                               const std::string& contains, const std::string& startsWith,
                               const std::string& endsWith, const char* rangeFilter,
                               const char* from, const std::string& start, const char* to,
                               const std::string& end) {
    const char* criterion = !contains.empty()     ? "Contains"
                            : !startsWith.empty() ? "StartsWith"
                            : !endsWith.empty()   ? "EndsWith"
                                                  : nullptr;
    if (!criterion) return Range(out, rangeFilter, from, start, to, end, true);
    const std::string& text = !contains.empty()     ? contains
                              : !startsWith.empty() ? startsWith
                                                    : endsWith;
    if (int r = out.AppendText((std::string("<") + filter + ">").c_str())) return r;
    if (int r = Element(out, "MatchCriterion", criterion, false)) return r;
    if (int r = Element(out, element, text, true)) return r;
    return out.AppendText((std::string("</") + filter + ">").c_str());
}

// Each element is appended in this fixed order and left out when its criterion is unset.
// MaxReturned 0 means no limit.
int CQBObjSearch::WriteListBody(CDynString& out) {
    const CQBSearchCriteria& c = m_criteria;
    if (m_maxResults != 0) {
        if (int r = Element(out, "MaxReturned", std::to_string(m_maxResults), false)) return r;
    }
    static const char* active[] = {"", "ActiveOnly", "InactiveOnly", "All"};
    // Only ActiveStatus values 1 to 3 write an element; any other value, 0 included, writes none.
    if (c.ActiveStatus >= 1 && c.ActiveStatus <= 3) {
        if (int r = Element(out, "ActiveStatus", active[c.ActiveStatus], false)) return r;
    }
    if (int r = Element(out, "FromModifiedDate", m_modifiedDateStart, false)) return r;
    if (int r = Element(out, "ToModifiedDate", m_modifiedDateEnd, false)) return r;
    if (int r = MatchOrRange(out, "NameFilter", "Name", c.NameContains, c.NameStartsWith,
                             c.NameEndsWith, "NameRangeFilter", "FromName", c.NameRangeStart,
                             "ToName", c.NameRangeEnd))
        return r;
    // Only Account searches with an AccountType of 1 to 16 write the account type.
    if (m_queryType == qtAccountSearch && c.AccountType >= 1 && c.AccountType <= 16) {
        if (int r = Element(out, "AccountType", kAccountTypes[c.AccountType], false)) return r;
    }
    // The currency filter is written only from version 8.0, and only when a currency id or name is
    // set.
    if (VersionAtLeast(m_version.c_str(), "8.0")) {
        if (int r = Reference(out, "CurrencyFilter", c.CurrencyId, c.CurrencyName, false)) return r;
    }
    if (m_queryType == qtCustomerSearch || m_queryType == qtVendorSearch) {
        // Only one balance bound may be used. For example, a minimum of "100" gives Operator
        // GreaterThanEqual with Amount 100, and a maximum gives LessThanEqual.
        if (!m_balanceMinimum.empty() && !m_balanceMaximum.empty()) {
            return SetError(*this, Result::BalanceBounds,
                            "Only one of m_TotalBalanceMinimum and m_TotalBalanceMaximum may be "
                            "specified");
        }
        if (!m_balanceMinimum.empty() || !m_balanceMaximum.empty()) {
            bool minimum = !m_balanceMinimum.empty();
            if (int r = out.AppendText("<TotalBalanceFilter>")) return r;
            if (int r =
                    Element(out, "Operator", minimum ? "GreaterThanEqual" : "LessThanEqual", false))
                return r;
            if (int r =
                    Element(out, "Amount", minimum ? m_balanceMinimum : m_balanceMaximum, false))
                return r;
            if (int r = out.AppendText("</TotalBalanceFilter>")) return r;
        }
    }
    // From 4.0 on, names-only searches ask for just ListID, FullName and Name. Below 4.0 the flag
    // writes nothing here, but it still keeps OwnerID out in BuildSearchRequest.
    if (c.RetrieveNamesOnly && VersionAtLeast(m_version.c_str(), "4.0")) {
        if (int r = out.AppendText("<IncludeRetElement>ListID</IncludeRetElement>"
                                   "<IncludeRetElement>FullName</IncludeRetElement>"
                                   "<IncludeRetElement>Name</IncludeRetElement>"))
            return r;
    }
    return 0;
}

int CQBObjSearch::WriteTransactionBody(CDynString& out) {
    const CQBSearchCriteria& c = m_criteria;
    bool online = IsOnline();
    // Shared by both exits. IncludeLineItems is written only offline, as true or false.
    // IncludeLinkedTxns is written only when requested and allowed for the kind.
    auto lineAndLinked = [&]() -> int {
        if (!online) {
            if (int r =
                    Element(out, "IncludeLineItems", c.IncludeLineItems ? "true" : "false", false))
                return r;
        }
        if (c.IncludeLinkedTxns && AllowsLinkedTxns(m_queryType))
            return out.AppendText("<IncludeLinkedTxns>true</IncludeLinkedTxns>");
        return 0;
    };
    // A RefNumber on its own decides the body. MaxReturned, the date ranges, the entity, the
    // account, the ref-number match or range and PaidStatus are all skipped.
    if (!c.RefNumber.empty()) {
        if (c.RefNumberCaseSensitive) {
            // Case-sensitive reference numbers need version 4.0.
            if (!VersionAtLeast(m_version.c_str(), "4.0")) {
                return SetError(*this, Result::CustomFieldsNeedVersion3,
                                "QBXMLVersion must be 4.0 or greater to use case-sensitive "
                                "reference numbers.");
            }
            if (int r = Element(out, "RefNumberCaseSensitive", c.RefNumber, true)) return r;
        } else {
            if (int r = Element(out, "RefNumber", c.RefNumber, true)) return r;
        }
        return lineAndLinked();
    }
    if (m_maxResults != 0) {
        if (int r = Element(out, "MaxReturned", std::to_string(m_maxResults), false)) return r;
    }
    if (int r = DateRange(out, "ModifiedDateRangeFilter", "FromModifiedDate", m_modifiedDateStart,
                          "ToModifiedDate", m_modifiedDateEnd))
        return r;
    if (int r = DateRange(out, "TxnDateRangeFilter", "FromTxnDate", m_txnDateStart, "ToTxnDate",
                          m_txnDateEnd))
        return r;
    if (!m_entityName.empty()) {
        if (int r = out.AppendText("<EntityFilter>")) return r;
        if (int r = Element(out, c.FindWithChildren ? "FullNameWithChildren" : "FullName",
                            m_entityName, true))
            return r;
        if (int r = out.AppendText("</EntityFilter>")) return r;
    }
    if (!m_entityId.empty()) {
        // Searching by entity id needs version 2.0; searching by entity name has no such check.
        if (!VersionAtLeast(m_version.c_str(), "2.0")) {
            return SetError(*this, Result::CustomFieldsNeedVersion3,
                            "QBXMLVersion must be 2.0 or greater to search by EntityId.");
        }
        if (int r = out.AppendText("<EntityFilter>")) return r;
        if (int r = Element(out, c.FindWithChildren ? "ListIDWithChildren" : "ListID", m_entityId,
                            true))
            return r;
        if (int r = out.AppendText("</EntityFilter>")) return r;
    }
    if (int r = Reference(out, "AccountFilter", c.AccountId, c.AccountName, false)) return r;
    if (int r = MatchOrRange(out, "RefNumberFilter", "RefNumber", c.RefNumberContains,
                             c.RefNumberStartsWith, c.RefNumberEndsWith, "RefNumberRangeFilter",
                             "FromRefNumber", c.RefNumberRangeStart, "ToRefNumber",
                             c.RefNumberRangeEnd))
        return r;
    if (m_queryType == qtInvoiceSearch || m_queryType == qtBillSearch) {
        // PaidStatus 2 gives PaidOnly and 3 gives NotPaidOnly. Any other value gives the empty
        // string, which Element leaves out.
        const char* paid = c.PaidStatus == 2 ? "PaidOnly" : c.PaidStatus == 3 ? "NotPaidOnly" : "";
        if (int r = Element(out, "PaidStatus", paid, false)) return r;
    }
    return lineAndLinked();
}

int CQBObjSearch::WriteTimeTrackingBody(CDynString& out) {
    if (m_maxResults != 0) {
        if (int r = Element(out, "MaxReturned", std::to_string(m_maxResults), false)) return r;
    }
    if (int r = DateRange(out, "ModifiedDateRangeFilter", "FromModifiedDate", m_modifiedDateStart,
                          "ToModifiedDate", m_modifiedDateEnd))
        return r;
    if (int r = DateRange(out, "TxnDateRangeFilter", "FromTxnDate", m_txnDateStart, "ToTxnDate",
                          m_txnDateEnd))
        return r;
    // The entity filter is a reference built from the entity id and name, and it is optional here.
    return Reference(out, "TimeTrackingEntityFilter", m_entityId, m_entityName, false);
}

// Each handled kind writes its own elements. Any kind without a case here writes an empty body.
int CQBObjSearch::WriteSpecialBody(CDynString& out) {
    const CQBSearchCriteria& c = m_criteria;
    switch (m_queryType) {
        case qtBillToPayQuery:
            // The payee is required, the AP account is optional, and DueDate comes from the Date
            // setting when one is set.
            if (int r = Reference(out, "PayeeEntityRef", m_entityId, m_entityName, true)) return r;
            if (int r = Reference(out, "APAccountRef", c.AccountId, c.AccountName, false)) return r;
            return Element(out, "DueDate", m_date, false);
        case qtItemAssembliesCanBuildQuery:
            if (int r = Reference(out, "ItemInventoryAssemblyRef", m_entityId, m_entityName, true))
                return r;
            // Unlike BillToPay, this kind refuses an empty Date.
            if (m_date.empty()) {
                return SetError(*this, Result::RequiredFieldUnspecified,
                                "Date is required for ItemAssembliesCanBuild queries.");
            }
            return Element(out, "TxnDate", m_date, false);
        case qtListDeletedQuery:
        case qtTxnDeletedQuery: {
            bool list = m_queryType == qtListDeletedQuery;
            if (m_deletionType.empty()) {
                return SetError(*this, Result::RequiredFieldUnspecified,
                                list ? "DeletionType is required for ListDeleted queries."
                                     : "DeletionType is required for TxnDeleted queries.");
            }
            if (int r = Element(out, list ? "ListDelType" : "TxnDelType", m_deletionType, false))
                return r;
            // The deleted-date range reuses the transaction date members as its bounds.
            return DateRange(out, "DeletedDateRangeFilter", "FromDeletedDate", m_txnDateStart,
                             "ToDeletedDate", m_txnDateEnd);
        }
        default:
            return 0;
    }
}

int CQBObjSearch::BuildSearchRequest(CDynString& out) {
    // The exchange parses the string again; the version it names decides the whole request.
    if (int r = ParseConnectionString()) return r;
    // The version check must follow ParseConnectionString, because that call decides which version
    // is checked.
    if (int r = CheckQueryVersion()) return r;
    // Cleared before anything is written, so even a request that fails to build leaves
    // GetNextResults nothing to continue.
    m_iteratorId.clear();
    m_remainingResults = 0;
    // The stem is an element name; one the host set in SpecialQueryType was checked there.
    std::string stem = GetQueryStem();
    // Catches an empty stem, for example an item search with ItemType 13 and no SpecialQueryType.
    if (!IsElementName(stem.c_str())) {
        return SetError(*this, Result::BadStringFormat,
                        "SpecialQueryType must be an element name (letters, digits, _ - .).");
    }
    if (int r = WriteHead(out)) return r;
    if (int r = out.AppendChar('<')) return r;
    if (int r = WriteQueryElement(out)) return r;
    // A request starts an iterator only from 5.0, with IterateResults set and a positive
    // MaxReturned.
    if (VersionAtLeast(m_version.c_str(), "5.0") && m_criteria.IterateResults && m_maxResults > 0) {
        if (int r = out.AppendText(" iterator=\"Start\"")) return r;
    }
    if (int r = out.AppendChar('>')) return r;
    int r = 0;
    // Time tracking is tested first because its kTime shape matches neither kList nor kTxn and
    // would otherwise get the special body.
    if (m_queryType == qtTimeTrackingSearch) {
        r = WriteTimeTrackingBody(out);
    } else if (BodyOf(m_queryType) == kList) {
        r = WriteListBody(out);
    } else if (BodyOf(m_queryType) == kTxn) {
        r = WriteTransactionBody(out);
    } else {
        r = WriteSpecialBody(out);
    }
    if (r) return r;
    // OwnerID 0 is added only from 2.0, offline, outside names-only searches and for kinds that
    // WritesOwnerId allows.
    if (VersionAtLeast(m_version.c_str(), "2.0") && !IsOnline() && !m_criteria.RetrieveNamesOnly &&
        WritesOwnerId(m_queryType)) {
        if (int r2 = out.AppendText("<OwnerID>0</OwnerID>")) return r2;
    }
    if (int r2 = out.AppendText("</")) return r2;
    if (int r2 = WriteQueryElement(out)) return r2;
    // Closes the query element, the message set and the root that WriteHead opened.
    return out.AppendText("></QBXMLMsgsRq></QBXML>");
}

int CQBObjSearch::Search() {
    CDynString request;
    if (int r = BuildSearchRequest(request)) return r;
    CDynString response;
    int r = SendRequest(response, request.GetBuffer(), Interaction::Request);
    // The request id is renewed after every send, whether it failed or not, before the result is
    // looked at.
    RenewRequestId(m_requestId);
    if (r) return r;
    Status("Parsing XML Response.");
    return ReadResponse(response.GetBuffer());
}

// Continues the iterator of the last answer. The checks run in order: a session or URL, remaining
// results, version 5.0, IterateResults, a kind, and a kind that supports iterators. The result of
// ParseConnectionString is ignored here.
int CQBObjSearch::GetNextResults() {
    ParseConnectionString();
    if (!HasPersistentSession() && m_url.empty()) {
        return SetError(*this, Result::InternalError,
                        "You must open a persistant connection before calling this method.");
    }
    if (m_remainingResults <= 0)
        return SetError(*this, Result::RequiredFieldUnspecified, "No results left to retrieve.");
    if (!VersionAtLeast(m_version.c_str(), "5.0")) {
        return SetError(*this, Result::CustomFieldsNeedVersion3,
                        "QBXMLVersion must be at least 5.0 to use this feature.");
    }
    if (!m_criteria.IterateResults) {
        return SetError(*this, Result::RequiredFieldUnspecified,
                        "You must set the IterateResults configuration setting to True to use "
                        "this feature.");
    }
    if (m_queryType == 0) {
        return SetError(*this, Result::RequiredFieldUnspecified,
                        "QueryType must be specified prior to search.");
    }
    // QueryType 2, 10, 19 and 22 through 31 are refused for continuation.
    if (m_queryType == 2 || m_queryType == 10 || m_queryType == 19 ||
        (m_queryType >= 22 && m_queryType <= 31)) {
        return SetError(*this, Result::RequiredFieldUnspecified,
                        "This QueryType does not support Iterator Queries.");
    }
    CDynString out;
    if (int r = WriteHead(out)) return r;
    if (int r = out.AppendChar('<')) return r;
    if (int r = WriteQueryElement(out)) return r;
    // The iterator id comes from the answer, so it is escaped before being written into the
    // attribute.
    if (int r = out.AppendText(" iterator=\"Continue\" iteratorID=\"")) return r;
    if (int r = AppendXmlEscaped(m_iteratorId.c_str(), static_cast<int>(m_iteratorId.size()),
                                 CodePage(), out))
        return r;
    if (int r = out.AppendText("\"><MaxReturned>")) return r;
    if (int r = out.AppendText(std::to_string(m_maxResults).c_str())) return r;
    if (int r = out.AppendText("</MaxReturned>")) return r;
    // Only transaction kinds carry these flags. Unlike the first request, IncludeLineItems is
    // written only when it is true.
    if (BodyOf(m_queryType) == kTxn && m_queryType != qtTimeTrackingSearch) {
        if (!IsOnline() && m_criteria.IncludeLineItems) {
            if (int r = out.AppendText("<IncludeLineItems>true</IncludeLineItems>")) return r;
        }
        if (m_criteria.IncludeLinkedTxns && AllowsLinkedTxns(m_queryType)) {
            if (int r = out.AppendText("<IncludeLinkedTxns>true</IncludeLinkedTxns>")) return r;
        }
    }
    // Continuation requests always carry OwnerID, whatever the version or kind.
    if (int r = out.AppendText("<OwnerID>0</OwnerID></")) return r;
    if (int r = WriteQueryElement(out)) return r;
    if (int r = out.AppendText("></QBXMLMsgsRq></QBXML>")) return r;
    CDynString response;
    int r = SendRequest(response, out.GetBuffer(), Interaction::Request);
    RenewRequestId(m_requestId);
    if (r) return r;
    Status("Parsing XML Response.");
    return ReadResponse(response.GetBuffer());
}

// ---- answers --------------------------------------------------------------------------------

int CQBObjSearch::ReadResponse(const char* text) {
    // Item searches accept any Item...Ret element through the "Item*Ret" pattern; other kinds
    // expect the stem plus "Ret", such as "CustomerRet".
    std::string expected = m_queryType == qtItemSearch ? "Item*Ret" : GetQueryStem() + "Ret";
    CQBSearchReader reader(expected, CodePage());
    std::string message;
    // A nonzero status skips parsing and goes to HandleStatusCode with that status and its
    // message.
    int result = CQBSearchReader::CheckStatus(text, IsOnline(), message);
    if (result == 0) {
        if (int parsed = reader.Parse(text)) {
            // When Parse returns the value the reader holds in error, that value is treated as a
            // status with the reader's message. Any other nonzero value fails as an XML parse
            // error.
            if (parsed != reader.error) {
                // A broken answer is a failure, never an empty success.
                return SetError(*this, Result::XmlParseFailure,
                                ("Error in XML Parser: " + std::to_string(parsed) + " (" +
                                 xmlpimpl::ErrorText(parsed) + ")")
                                    .c_str());
            }
            result = parsed;
            message = reader.message;
        }
    }
    // Status 1 is stored like success and reported to HandleStatusCode as 0. The reader's results,
    // iterator id and remaining count replace the earlier ones.
    if (result == 0 || result == 1) {
        m_results = std::move(reader.results);
        m_resultCount = static_cast<int>(m_results.Count());
        m_iteratorId = reader.iteratorId;
        m_remainingResults = reader.remaining;
        return HandleStatusCode(*this, 0, "", StatusOptions());
    }
    return HandleStatusCode(*this, result, message.c_str(), StatusOptions());
}

// The index must be below both m_resultCount and the stored count. Out of range, it sets
// ArrayIndexOutOfBounds naming the accessor and returns "" rather than null.
const char* CQBObjSearch::ResultAt(const char* (CSearchResults::*text)(size_t) const, int i,
                                   const char* accessor) {
    if (i < 0 || i >= m_resultCount || static_cast<size_t>(i) >= m_results.Count()) {
        SetError(*this, Result::ArrayIndexOutOfBounds,
                 (std::string("Array index out of bounds in ") + accessor).c_str());
        return "";
    }
    return (m_results.*text)(static_cast<size_t>(i));
}

const char* CQBObjSearch::GetResultAggregate(int i) {
    return ResultAt(&CSearchResults::Aggregate, i, "GetResultAggregate");
}
const char* CQBObjSearch::GetResultId(int i) {
    return ResultAt(&CSearchResults::Id, i, "GetResultId");
}
const char* CQBObjSearch::GetResultName(int i) {
    return ResultAt(&CSearchResults::Name, i, "GetResultName");
}

namespace {

// Only the first "/" splits a path, so "ParentRef/ListID" gives parent ParentRef and child ListID.
struct FieldPath {
    std::string parent;  // empty: a child of the result itself
    std::string child;
};

// Paths are split on single spaces. Runs of spaces give no empty paths, and null reads as an empty
// list.
std::vector<FieldPath> SplitPaths(const char* paths) {
    std::vector<FieldPath> out;
    std::string one;
    for (const char* p = paths ? paths : "";; ++p) {
        if (*p && *p != ' ') {
            one += *p;
            continue;
        }
        if (!one.empty()) {
            const size_t slash = one.find('/');
            out.push_back(slash == std::string::npos
                              ? FieldPath{{}, one}
                              : FieldPath{one.substr(0, slash), one.substr(slash + 1)});
            one.clear();
        }
        // The terminating NUL is handled in the same pass, so the last path is stored before the
        // loop ends.
        if (!*p) break;
    }
    return out;
}

// A text as the result's copy holds it (escaped, every character beyond ASCII a reference, so
// that any code page reads it alike), with the bytes that split the table as references too.
void AppendFieldText(std::string& out, const char* from, size_t n) {
    // Only tab, LF and CR are replaced, so "a\tb" becomes "a&#9;b". This keeps each result on one
    // row and the columns aligned.
    for (const char* p = from; p < from + n; ++p) {
        switch (*p) {
            case '\t':
                out += "&#9;";
                break;
            case '\n':
                out += "&#10;";
                break;
            case '\r':
                out += "&#13;";
                break;
            default:
                out += *p;
        }
    }
}

}  // namespace

// Writes one row per result, with tab-separated columns in path order, and a column is empty when
// its path is not found. The scan counts depth from tags: the result element is depth 1, its
// children depth 2 and their children depth 3. The first matching element wins for each path, and
// its raw text up to the closing tag at the same depth becomes the column. With no results, out
// stays empty. The result is always 0.
int CQBObjSearch::GetResultFields(const char* pathList, std::string& out) {
    out.clear();
    const std::vector<FieldPath> paths = SplitPaths(pathList);
    std::vector<std::pair<const char*, size_t>> found(paths.size());
    for (size_t i = 0; i < m_results.Count() && static_cast<int>(i) < m_resultCount; ++i) {
        // The copy holds start and end tags without attributes and escaped texts only.
        std::fill(found.begin(), found.end(), std::pair<const char*, size_t>{nullptr, 0});
        const char* p = m_results.Aggregate(i);
        int depth = 0;
        std::string openChild;  // the result's child element open now
        size_t collecting = paths.size();
        int collectDepth = 0;
        const char* textStart = nullptr;
        while (*p) {
            if (*p != '<') {
                ++p;
                continue;
            }
            const char* close = std::strchr(p, '>');
            // A '<' without a following '>' ends the scan of this result.
            if (!close) break;
            if (p[1] == '/') {
                // A closing tag at the depth where collection began ends the span, which runs from
                // just after the opening tag to this '<'.
                if (collecting < paths.size() && depth == collectDepth) {
                    found[collecting] = {textStart, static_cast<size_t>(p - textStart)};
                    collecting = paths.size();
                }
                --depth;
            } else {
                ++depth;
                const std::string_view name(p + 1, static_cast<size_t>(close - p - 1));
                // Remembers the open child of the result so that depth-3 tags can be matched
                // against a path's parent.
                if (depth == 2) openChild.assign(name);
                if (collecting == paths.size() && (depth == 2 || depth == 3)) {
                    for (size_t k = 0; k < paths.size(); ++k) {
                        const FieldPath& f = paths[k];
                        if (found[k].first || f.child != name) continue;
                        // At depth 2 only a path without a parent can match; at depth 3 the parent
                        // must equal the open child. For example, <ListID> inside <ParentRef>
                        // fills "ParentRef/ListID", while the result's own <ListID> fills only a
                        // plain "ListID".
                        if (depth == 2 ? !f.parent.empty() : f.parent != openChild) continue;
                        collecting = k;
                        collectDepth = depth;
                        textStart = close + 1;
                        break;
                    }
                }
            }
            p = close + 1;
        }
        for (size_t k = 0; k < paths.size(); ++k) {
            if (k) out += '\t';
            if (found[k].first) AppendFieldText(out, found[k].first, found[k].second);
        }
        out += '\n';
    }
    return 0;
}

// ---- settings -------------------------------------------------------------------------------

int CQBObjSearch::Flag(CConfigItem& item, const char** answer, bool& flag) {
    // A query answers 1 or 0; an assignment takes the item's boolean value.
    if (item.IsQuery()) return IntToResult(answer, flag ? 1 : 0);
    flag = item.BoolValue();
    return 0;
}

// The search settings are matched by name first, and any other name is passed to
// CQBConnection::Config.
int CQBObjSearch::Config(CConfigItem& item, const char** answer) {
    auto text = [&](const std::string& value) { return TextToResult(answer, value.c_str()); };
    const char* value = item.Value().GetBuffer();
    if (item.NameIs("RefNumberCaseSensitive"))
        return Flag(item, answer, m_criteria.RefNumberCaseSensitive);
    if (item.NameIs("EntityId")) {
        if (item.IsQuery()) return text(m_entityId);
        SetEntityId(value);
        return 0;
    }
    if (item.NameIs("IterateResults")) return Flag(item, answer, m_criteria.IterateResults);
    if (item.NameIs("IteratorId")) {
        if (item.IsQuery()) return text(m_iteratorId);
        m_iteratorId = value;
        return 0;
    }
    // SearchAggregate can only be queried. It builds the request without sending it, and the text
    // answered is the copy held in m_searchAggregate.
    if (item.IsQuery() && item.NameIs("SearchAggregate")) {
        CDynString request;
        if (int r = BuildSearchRequest(request)) return r;
        m_searchAggregate = request.GetBuffer();
        return text(m_searchAggregate);
    }
    if (item.NameIs("ParseResponse")) {
        // An assignment reads the given text as an answer, and a query parses empty text. Either
        // way the answer is "" and the result of ReadResponse is returned.
        int r = ReadResponse(item.IsQuery() ? "" : value);
        if (answer) *answer = "";
        return r;
    }
    if (item.NameIs("FindWithChildren")) return Flag(item, answer, m_criteria.FindWithChildren);
    if (item.NameIs("DeletionType")) {
        if (item.IsQuery()) return text(m_deletionType);
        return SetDeletionType(value);
    }
    if (item.NameIs("Date")) {
        if (item.IsQuery()) return text(m_date);
        return SetDate(value);
    }
    if (item.NameIs("CurrencyId")) {
        if (item.IsQuery()) return text(m_criteria.CurrencyId);
        m_criteria.CurrencyId = value;
        return 0;
    }
    if (item.NameIs("CurrencyName")) {
        if (item.IsQuery()) return text(m_criteria.CurrencyName);
        m_criteria.CurrencyName = value;
        return 0;
    }
    if (item.NameIs("RetrieveNamesOnly")) return Flag(item, answer, m_criteria.RetrieveNamesOnly);
    return CQBConnection::Config(item, answer);
}

}  // namespace acctlink
