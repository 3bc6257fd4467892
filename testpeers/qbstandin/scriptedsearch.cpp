/*
 * Serves each Search and GetNextResults with the front page of the shared SearchScript, recording
 * the criteria in force at that moment. Take is the shared step: it clears the current results,
 * fails once no pages are left, and otherwise counts the records on all pages still queued as
 * remaining when the criteria ask to iterate. GetNextResults is accepted only while that count was
 * above zero.
 */
#include "testpeers/qbstandin/scriptedsearch.h"

#include "acctlink/base/eventsink.h"
#include "acctlink/base/resultcodes.h"

namespace qbstandin {

using namespace acctlink;

int ScriptedSearch::SetConnectionString(const char* text) {
    m_script.connectionString = text ? text : "";
    return 0;
}

int ScriptedSearch::SetQBXMLVersion(const char* version) {
    m_version = version ? version : "";
    return 0;
}

int ScriptedSearch::OpenConnection() {
    ++m_script.opens;
    return 0;
}

int ScriptedSearch::ClosePersistentConnection() {
    ++m_script.closes;
    return 0;
}

int ScriptedSearch::Take() {
    m_script.searches.push_back(m_criteria);
    m_results.clear();
    if (m_script.pages.empty())
        return SetError(*this, Result::CouldNotAccessQuickBooks, "Could not access QuickBooks.");
    FireStatus(*this, "Parsing XML Response.");
    m_results = m_script.pages.front();
    m_script.pages.pop_front();
    m_remaining = 0;
    // With pages of 3, 2 and 4 records and iteration on, Search gives 3 results and 6 remaining,
    // the next call 2 and 4, the last 4 and 0, which ends iteration.
    if (m_criteria.IterateResults)
        for (const auto& page : m_script.pages) m_remaining += static_cast<int>(page.size());
    m_iterating = m_criteria.IterateResults && m_remaining > 0;
    return 0;
}

int ScriptedSearch::Search() {
    if (m_criteria.QueryType == 0)
        return SetError(*this, Result::RequiredFieldUnspecified,
                        "QueryType must be specified prior to search.");
    return Take();
}

int ScriptedSearch::GetNextResults() {
    if (!m_iterating)
        return SetError(*this, Result::RequiredFieldUnspecified, "No search to continue.");
    return Take();
}

const char* ScriptedSearch::ResultAggregate(int i) const {
    // at() throws std::out_of_range for an index outside the current page.
    return m_results.at(static_cast<size_t>(i)).aggregate.c_str();
}
const char* ScriptedSearch::ResultId(int i) const {
    return m_results.at(static_cast<size_t>(i)).id.c_str();
}
const char* ScriptedSearch::ResultName(int i) const {
    return m_results.at(static_cast<size_t>(i)).name.c_str();
}

void ScriptedSearch::ClearResults() {
    m_results.clear();
    m_remaining = 0;
    m_iterating = false;
}

}  // namespace qbstandin
