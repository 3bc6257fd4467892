// What the search control needs of the search object: the criteria it keeps (set here by the
// control's properties with their value rules), the search and its continuation, the results,
// and the connection the search goes over. The search object that writes and reads the queries
// is the production search object unless a host binds another factory (a stand-in).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "acctlink/base/configobject.h"
#include "acctlink/base/resultcodes.h"

namespace acctlink::controls {

// The criteria of one search, with the defaults Reset gives them.
struct CQBSearchCriteria {
    int QueryType = 0;
    std::string SpecialQueryType;
    int MaxResults = 0;
    std::string ModifiedDateStart, ModifiedDateEnd;
    int ActiveStatus = 0;
    std::string NameRangeStart, NameRangeEnd, NameContains, NameStartsWith, NameEndsWith;
    std::string TotalBalanceMinimum, TotalBalanceMaximum;
    std::string TransactionDateStart, TransactionDateEnd;
    std::string RefNumberRangeStart, RefNumberRangeEnd, RefNumberContains, RefNumberStartsWith,
        RefNumberEndsWith;
    std::string EntityName, EntityId;
    std::string AccountName, AccountId;
    std::string DeletionType, Date;
    int PaidStatus = 0;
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

    void Reset() { *this = CQBSearchCriteria(); }
    // The date rule of the date fields; failures are recorded in `errors`.
    static int DateRule(CConfigObject& errors, const std::string& text, std::string& into);
    // The modified dates also take a full date and time (19 characters, "T" at index 10).
    static int DateTimeRule(CConfigObject& errors, const std::string& text, std::string& into);
};

class CQBSearchEngine : public CConfigObject {
public:
    virtual CQBSearchCriteria& Criteria() = 0;

    // The connection.
    virtual int SetConnectionString(const char* text) = 0;
    virtual const char* ConnectionString() const = 0;
    virtual int SetQBXMLVersion(const char* version) = 0;
    virtual const char* QBXMLVersion() const = 0;
    virtual int OpenConnection() = 0;
    virtual int ClosePersistentConnection() = 0;

    // The search: writes the query of the criteria, sends it, reads the results.
    virtual int Search() = 0;
    virtual int GetNextResults() = 0;
    virtual int ResultCount() const = 0;
    virtual int RemainingResults() const = 0;
    virtual const char* ResultAggregate(int index) const = 0;
    virtual const char* ResultId(int index) const = 0;
    virtual const char* ResultName(int index) const = 0;
    // The texts of the named elements of every result, in one table (CQBObjSearch::
    // GetResultFields); an engine that cannot read them gives an error code.
    virtual int ResultFields(const char* paths, std::string& out) {
        (void)paths;
        out.clear();
        return SetError(*this, Result::UnknownQueryField,
                        "This search cannot read its results' fields.");
    }
    // Forgets the results, the iterator and the remaining count.
    virtual void ClearResults() = 0;
};

using SearchEngineFactory = std::function<std::unique_ptr<CQBSearchEngine>()>;
void SetSearchEngineFactory(SearchEngineFactory factory);
std::unique_ptr<CQBSearchEngine> MakeSearchEngine();

}  // namespace acctlink::controls
