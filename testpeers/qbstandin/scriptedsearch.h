// A search object stand-in for the search control: it keeps the criteria of every search and
// answers with scripted pages of results, each page a list of records.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "acctlink/controls/qbsearchengine.h"

namespace qbstandin {

struct Found {
    std::string id, name, aggregate;
};

struct SearchScript {
    std::deque<std::vector<Found>> pages;  // one page per Search or GetNextResults
    std::vector<acctlink::controls::CQBSearchCriteria> searches;  // criteria as each page was asked
    std::string connectionString;
    int opens = 0, closes = 0;
};

class ScriptedSearch : public acctlink::controls::CQBSearchEngine {
public:
    explicit ScriptedSearch(SearchScript& script) : m_script(script) {}

    acctlink::controls::CQBSearchCriteria& Criteria() override { return m_criteria; }
    int SetConnectionString(const char* text) override;
    const char* ConnectionString() const override { return m_script.connectionString.c_str(); }
    int SetQBXMLVersion(const char* version) override;
    const char* QBXMLVersion() const override { return m_version.c_str(); }
    int OpenConnection() override;
    int ClosePersistentConnection() override;
    int Search() override;
    int GetNextResults() override;
    int ResultCount() const override { return static_cast<int>(m_results.size()); }
    int RemainingResults() const override { return m_remaining; }
    const char* ResultAggregate(int i) const override;
    const char* ResultId(int i) const override;
    const char* ResultName(int i) const override;
    void ClearResults() override;

private:
    int Take();
    SearchScript& m_script;
    acctlink::controls::CQBSearchCriteria m_criteria;
    std::vector<Found> m_results;
    std::string m_version = "3.0";
    int m_remaining = 0;
    bool m_iterating = false;
};

}  // namespace qbstandin
