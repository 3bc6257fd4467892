#include "acctlink/controls/qbsearchengine.h"

#include "acctlink/base/resultcodes.h"
#include "acctlink/controls/factoryslot.h"
#include "acctlink/core/qbfield.h"

namespace acctlink::controls {

namespace {

// A date field needs an owner to record its failure in.
class ErrorOwner : public CQBFieldOwner {
public:
    explicit ErrorOwner(CConfigObject& errors) : m_errors(errors) {}
    const char* QBXMLVersion() const override { return "3.0"; }
    bool EnforceMaxLength() const override { return false; }
    bool IsExporting() const override { return false; }
    CConfigObject& ErrorState() override { return m_errors; }

private:
    CConfigObject& m_errors;
};

class CQBUnboundSearch : public CQBSearchEngine {
public:
    CQBSearchCriteria& Criteria() override { return m_criteria; }
    int SetConnectionString(const char* text) override {
        m_connection = text ? text : "";
        return 0;
    }
    const char* ConnectionString() const override { return m_connection.c_str(); }
    int SetQBXMLVersion(const char* version) override {
        m_version = version ? version : "";
        return 0;
    }
    const char* QBXMLVersion() const override { return m_version.c_str(); }
    int OpenConnection() override { return Refuse(); }
    int ClosePersistentConnection() override { return 0; }
    int Search() override { return Refuse(); }
    int GetNextResults() override { return Refuse(); }
    int ResultCount() const override { return 0; }
    int RemainingResults() const override { return 0; }
    const char* ResultAggregate(int) const override { return ""; }
    const char* ResultId(int) const override { return ""; }
    const char* ResultName(int) const override { return ""; }
    void ClearResults() override {}

private:
    int Refuse() {
        return SetError(*this, Result::CouldNotAccessQuickBooks,
                        "Could not access QuickBooks: no search is available in this build.");
    }
    CQBSearchCriteria m_criteria;
    std::string m_connection;
    std::string m_version = "3.0";
};

FactorySlot<CQBSearchEngine>& Slot() {
    static FactorySlot<CQBSearchEngine> slot;
    return slot;
}

}  // namespace

int CQBSearchCriteria::DateRule(CConfigObject& errors, const std::string& text, std::string& into) {
    ErrorOwner owner(errors);
    CQBDateField date;
    date.Init(&owner, "", "Date", "Date", 1, 1, 2);
    if (int r = date.StoreValue(text.c_str())) return r;
    into = date.GetValue();
    return 0;
}

int CQBSearchCriteria::DateTimeRule(CConfigObject& errors, const std::string& text,
                                    std::string& into) {
    if (text.size() == 19 && text[10] == 'T') {
        into = text;
        return 0;
    }
    return DateRule(errors, text, into);
}

void SetSearchEngineFactory(SearchEngineFactory factory) { Slot().Set(std::move(factory)); }

std::unique_ptr<CQBSearchEngine> MakeSearchEngine() { return Slot().Make<CQBUnboundSearch>(); }

}  // namespace acctlink::controls
