// The customer control: one customer record behind the ICustomer dispatch interface.
#pragma once

#include "acctlink/controls/recordcontrol.h"
#include "acctlink/records/CQBCustomer.h"

namespace acctlink::controls {

extern const ControlIdentity kCustomerIdentity;

class Customer : public CQBRecordControl {
public:
    explicit Customer(QObject* container = nullptr, platform::com::ModuleState* module = nullptr);
    CQBCustomer& Record() { return m_customer; }

protected:
    int ApplyDefaults() override;

private:
    CQBCustomer m_customer;
};

}  // namespace acctlink::controls
