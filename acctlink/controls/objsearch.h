// The search control: search criteria, results and six methods behind the IObjSearch dispatch
// interface, over the search object.
#pragma once

#include <memory>

#include "acctlink/controls/qbcontrol.h"
#include "acctlink/controls/qbsearchengine.h"

namespace acctlink::controls {

extern const ControlIdentity kObjSearchIdentity;

class ObjSearch : public CQBControl {
public:
    explicit ObjSearch(QObject* container = nullptr, platform::com::ModuleState* module = nullptr);
    CQBSearchEngine& Engine() { return *m_engine; }

protected:
    CConfigObject& Component() override { return *m_engine; }

private:
    void ApplyDefaults();
    void ResetCriteria();

    std::unique_ptr<CQBSearchEngine> m_engine;
};

}  // namespace acctlink::controls
