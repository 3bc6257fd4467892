// The employee control: one employee record behind the IEmployee dispatch interface.
#pragma once

#include "acctlink/controls/recordcontrol.h"
#include "acctlink/records/CQBEmployee.h"

namespace acctlink::controls {

extern const ControlIdentity kEmployeeIdentity;

class Employee : public CQBRecordControl {
public:
    explicit Employee(QObject* container = nullptr, platform::com::ModuleState* module = nullptr);
    CQBEmployee& Record() { return m_employee; }

protected:
    int ApplyDefaults() override;

private:
    // Both return a child of the payroll info, looked up on each call.
    CQBEnumField& PayPeriod();
    CQBRefField& PayrollClass();
    // PutWage and GetWage move an earnings line's wage reference through a temporary reference
    // field, by name when byName is true, else by id.
    int PutWage(int index, const std::string& text, bool byName);
    int GetWage(int index, std::string& out, bool byName);

    CQBEmployee m_employee;
};

}  // namespace acctlink::controls
