// The employee record: its field table, the name check on Add and the earnings clear flag.
#pragma once

#include "acctlink/core/qbcomposite.h"
#include "acctlink/core/qbobject.h"

namespace acctlink {

// Each field is a member registered into the base class's table by DefineFields; the accessors
// return references, so a Put through them changes what the next request writes.
class CQBEmployee : public CQBListObject {
public:
    explicit CQBEmployee(CQBConnectionSeam* connection);

    const char* GetObjectName() const override { return "Employee"; }
    int DefineFields() override;
    int CheckKeyField(int operation) override;
    int WriteFields(CDynString& out, int operation) override;
    int Config(CConfigItem& item, const char** answer) override;
    // Pairs with GetFieldByIndex: -1 is the only key index, named Name.
    const char* GetKeyFieldName(int index) const { return index == -1 ? "Name" : "Unknown"; }
    int GetFieldByIndex(int index, int mode);
    // The text goes to the name group that DefineFields ties to the employee name, first, middle,
    // last and salutation fields, and the group's result is returned.
    int SetFullName(const char* text) { return m_names.SetFullName(text); }

    CQBStringField& Id() { return m_id; }
    CQBStringField& EditSequence() { return m_editSequence; }
    CQBStringField& EmployeeName() { return m_employeeName; }
    CQBStringField& FirstName() { return m_firstName; }
    CQBStringField& LastName() { return m_lastName; }
    CQBStringField& Ssn() { return m_ssn; }
    CQBEnumField& EmployeeType() { return m_employeeType; }
    CQBEnumField& Gender() { return m_gender; }
    CQBAddressField& Address() { return m_address; }
    // The pay period and the other payroll fields are its children, reached through Child by
    // property name as the tests do.
    CQBPayrollField& PayrollInfo() { return m_payroll; }
    CQBLineItemArray& Earnings() { return m_earnings; }
    CQBHoursField& SickHours() { return m_sickHours; }
    CQBHoursField& VacationHours() { return m_vacationHours; }
    CQBEnumField& UseTimeData() { return m_useTimeData; }
    CQBBoolField& IsUsingTimeData() { return m_isUsingTimeData; }

private:
    CQBStringField m_id, m_timeCreated, m_timeModified, m_editSequence, m_employeeName;
    CQBBoolField m_isActive;
    CQBStringField m_salutation, m_firstName, m_middleInitial, m_lastName;
    CQBAddressField m_address;
    CQBStringField m_printAs, m_phone, m_mobile, m_pager, m_pagerPin, m_altPhone, m_fax, m_ssn,
        m_email;
    CQBEnumField m_employeeType, m_gender;
    CQBDateField m_hiredDate, m_releasedDate, m_birthDate;
    CQBStringField m_accountNumber, m_notes;
    CQBRefField m_billingRate;
    CQBPayrollField m_payroll;
    CQBEnumField m_payPeriod;
    CQBRefField m_payrollClass;
    CQBLineItemArray m_earnings;
    CQBEnumField m_useTimeData;
    CQBBoolField m_isUsingTimeData;
    CQBHoursField m_sickHours, m_vacationHours;
    // Holds addresses of five string fields above, set in DefineFields.
    CQBNameGroup m_names;
};

}  // namespace acctlink
