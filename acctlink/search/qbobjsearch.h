// The search object: from a set of criteria it writes one qbXML query for one of the kinds of
// lists and transactions, sends it over its connection and reads the answer, as a stream, into
// result lists of ids, names and record aggregates; iterative searches continue page by page.
#pragma once

#include <string>
#include <vector>

#include "acctlink/connection/qbconnection.h"
#include "acctlink/core/qbfieldowner.h"
#include "acctlink/search/searchresults.h"

namespace acctlink {

// The query kinds (values of the control's enumeration).
enum TQueryType : int {
    qtNone = 0,
    qtVendorSearch = 1,
    qtEmployeeSearch = 2,
    qtBillSearch = 3,
    qtInvoiceSearch = 4,
    qtCreditMemoSearch = 5,
    qtVendorCreditSearch = 6,
    qtSalesReceiptSearch = 7,
    qtPurchaseOrderSearch = 8,
    qtCheckSearch = 9,
    qtCCCreditSearch = 10,
    qtCCChargeSearch = 11,
    qtCustomerSearch = 12,
    qtEstimateSearch = 13,
    qtSalesOrderSearch = 14,
    qtTimeTrackingSearch = 15,
    qtReceivePaymentSearch = 16,
    qtJournalEntrySearch = 17,
    qtItemSearch = 18,
    qtAccountSearch = 19,
    qtDepositSearch = 20,
    qtInventoryAdjustmentSearch = 21,
    qtPriceLevelSearch = 22,
    qtClass = 23,
    qtCustomerType = 24,
    qtJobType = 25,
    qtPaymentMethod = 26,
    qtPayrollItemWage = 27,
    qtSalesTaxCode = 28,
    qtShipMethod = 29,
    qtSalesRep = 30,
    qtVendorType = 31,
    qtBillToPayQuery = 32,
    qtItemAssembliesCanBuildQuery = 33,
    qtListDeletedQuery = 34,
    qtPreferencesQuery = 35,
    qtReceivePaymentToDepositQuery = 36,
    qtSalesTaxPaymentCheckQuery = 37,
    qtTxnDeletedQuery = 38,
    qtItemReceiptQuery = 39,
    qtBillPaymentCheckQuery = 40,
    qtBillPaymentChargeQuery = 41,
    qtOtherTransactionSearch = 100,
    qtOtherListSearch = 101,
};

// The criteria without a value rule; the others go through the setters of CQBObjSearch.
struct CQBSearchCriteria {
    int ActiveStatus = 0;  // 0 none, 1 active only, 2 inactive only, 3 all
    std::string NameRangeStart, NameRangeEnd, NameContains, NameStartsWith, NameEndsWith;
    std::string RefNumberRangeStart, RefNumberRangeEnd, RefNumberContains, RefNumberStartsWith,
        RefNumberEndsWith;
    std::string AccountName, AccountId;
    int PaidStatus = 0;  // 2 paid only, 3 not paid only
    int ItemType = 0;
    bool RefNumberCaseSensitive = false;
    std::string RefNumber;
    bool IncludeLinkedTxns = false;
    bool IncludeLineItems = true;
    bool FindWithChildren = false;
    int AccountType = 0;
    std::string CurrencyId, CurrencyName;
    bool RetrieveNamesOnly = false;
    bool IterateResults = true;
};

class CQBObjSearch : public CQBConnection, public CQBFieldOwner {
public:
    CQBObjSearch();
    using CConfigObject::CodePage;

    // The field layer's view of this object (version rules, error state).
    const char* QBXMLVersion() const override { return m_version.c_str(); }
    bool EnforceMaxLength() const override { return m_enforceMaxLength; }
    bool IsExporting() const override { return false; }
    CConfigObject& ErrorState() override { return *this; }

    // Every criterion, flag and result back to its default; the connection stays.
    void Reset();
    // The criteria alone back to their defaults; the results and the iteration stay.
    void ResetCriteria();

    CQBSearchCriteria& Criteria() { return m_criteria; }
    const CQBSearchCriteria& Criteria() const { return m_criteria; }

    // Criteria with rules: 0 or the rule's code (103 dates, 110 names and amounts).
    int SetQueryType(int kind);
    int QueryType() const { return m_queryType; }
    int SetSpecialQueryType(const char* stem);
    void SetMaxResults(int n) { m_maxResults = static_cast<int16_t>(n); }
    int MaxResults() const { return m_maxResults; }
    int SetModifiedDateStart(const char* text) {
        return SetModifiedDate(m_modifiedDateStart, text);
    }
    int SetModifiedDateEnd(const char* text) { return SetModifiedDate(m_modifiedDateEnd, text); }
    int SetTransactionDateStart(const char* text) { return SetDateRule(m_txnDateStart, text); }
    int SetTransactionDateEnd(const char* text) { return SetDateRule(m_txnDateEnd, text); }
    int SetDate(const char* text) { return SetDateRule(m_date, text); }
    int SetTotalBalanceMinimum(const char* text) { return SetAmount(m_balanceMinimum, text); }
    int SetTotalBalanceMaximum(const char* text) { return SetAmount(m_balanceMaximum, text); }
    int SetDeletionType(const char* text);
    void SetEntityName(const char* text);
    void SetEntityId(const char* text);
    const std::string& ModifiedDateStart() const { return m_modifiedDateStart; }
    const std::string& ModifiedDateEnd() const { return m_modifiedDateEnd; }
    const std::string& TransactionDateStart() const { return m_txnDateStart; }
    const std::string& TransactionDateEnd() const { return m_txnDateEnd; }
    const std::string& Date() const { return m_date; }
    const std::string& EntityName() const { return m_entityName; }
    const std::string& EntityId() const { return m_entityId; }

    // Requests.
    int CheckQueryVersion();
    std::string GetQueryStem() const;
    int WriteQueryElement(CDynString& out);
    int BuildSearchRequest(CDynString& out);
    int Search();
    int GetNextResults();

    // Answers.
    int ReadResponse(const char* text);
    int ResultCount() const { return m_resultCount; }
    const char* GetResultAggregate(int i);
    const char* GetResultId(int i);
    const char* GetResultName(int i);
    // The texts of the named elements of every result, as the answer has them, for a caller
    // that needs a few fields of thousands of results without loading each into a record. A
    // path is a child element's name, or "Parent/Child" for a child of one (paths split by
    // spaces); a result without one gives "", and the first of a name counts, as a record
    // loading the result takes it. One line a result, its texts in the order of the paths split
    // by tabs, each as XML text: entities, and references for every character beyond ASCII and
    // for tab, CR and LF.
    int GetResultFields(const char* paths, std::string& out);
    const std::string& IteratorId() const { return m_iteratorId; }
    int RemainingResults() const { return m_remainingResults; }

    int Config(CConfigItem& item, const char** answer) override;

private:
    int SetModifiedDate(std::string& member, const char* text);
    int SetDateRule(std::string& member, const char* text);
    int SetAmount(std::string& member, const char* text);
    int WriteHead(CDynString& out);
    int WriteListBody(CDynString& out);
    int WriteTransactionBody(CDynString& out);
    int WriteTimeTrackingBody(CDynString& out);
    int WriteSpecialBody(CDynString& out);
    int Range(CDynString& out, const char* filter, const char* from, const std::string& start,
              const char* to, const std::string& end, bool escaped);
    // A match filter on the first of contains, starts-with and ends-with that is set, else
    // the range filter.
    int MatchOrRange(CDynString& out, const char* filter, const char* element,
                     const std::string& contains, const std::string& startsWith,
                     const std::string& endsWith, const char* rangeFilter, const char* from,
                     const std::string& start, const char* to, const std::string& end);
    int DateRange(CDynString& out, const char* filter, const char* from, const std::string& start,
                  const char* to, const std::string& end);
    int Element(CDynString& out, const char* name, const std::string& value, bool escaped);
    int Reference(CDynString& out, const char* name, const std::string& id,
                  const std::string& fullName, bool required);
    int Flag(CConfigItem& item, const char** answer, bool& flag);
    const char* ResultAt(const char* (CSearchResults::*text)(size_t) const, int i,
                         const char* accessor);

    CQBSearchCriteria m_criteria;
    int m_queryType = 0;
    std::string m_specialQueryType;
    int m_maxResults = 0;
    std::string m_modifiedDateStart, m_modifiedDateEnd;
    std::string m_balanceMinimum, m_balanceMaximum;
    std::string m_txnDateStart, m_txnDateEnd;
    std::string m_entityName, m_entityId;
    std::string m_deletionType;
    std::string m_date;
    CSearchResults m_results;
    int m_resultCount = 0;
    std::string m_searchAggregate;
    int m_remainingResults = 0;
    std::string m_iteratorId;
};

}  // namespace acctlink
