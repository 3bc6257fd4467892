/*
 * Checks the search criteria's date texts by passing them through a temporary date field, and
 * keeps the process-wide slot that search objects are made from. DateTimeRule lets a full
 * date-and-time text through as it is and hands anything else to DateRule. SetSearchEngineFactory
 * and MakeSearchEngine share one slot.
 */
#include "acctlink/controls/qbsearchengine.h"

#include "acctlink/base/resultcodes.h"
#include "acctlink/controls/factoryslot.h"
#include "acctlink/controls/productionlink.h"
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

// A function-local static, so the slot exists on first use whichever of SetSearchEngineFactory or
// MakeSearchEngine runs first.
FactorySlot<CQBSearchEngine>& SearchSlot() {
    static FactorySlot<CQBSearchEngine> slot;
    return slot;
}

}  // namespace

// The field's owner sends error recording to `errors`. On failure the field's code is returned and
// `into` is left untouched; on success `into` gets the field's stored form of the text.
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
    // Only the length and the 'T' at index 10 are checked; the 19 characters are otherwise copied
    // unvalidated.
    if (text.size() == 19 && text[10] == 'T') {
        into = text;
        return 0;
    }
    return DateRule(errors, text, into);
}

void SetSearchEngineFactory(SearchEngineFactory factory) { SearchSlot().Set(std::move(factory)); }

// Passes MakeRoadSearchEngine to the slot's Make alongside whatever factory SetSearchEngineFactory
// bound.
std::unique_ptr<CQBSearchEngine> MakeSearchEngine() { return SearchSlot().Make(MakeRoadSearchEngine); }

}  // namespace acctlink::controls
