// The vendor control: one vendor record behind the IVendor dispatch interface.
#pragma once

#include "acctlink/controls/recordcontrol.h"
#include "acctlink/records/CQBVendor.h"

namespace acctlink::controls {

extern const ControlIdentity kVendorIdentity;

class Vendor : public CQBRecordControl {
public:
    explicit Vendor(QObject* container = nullptr, platform::com::ModuleState* module = nullptr);
    CQBVendor& Record() { return m_vendor; }

protected:
    int ApplyDefaults() override;

private:
    CQBVendor m_vendor;
};

}  // namespace acctlink::controls
