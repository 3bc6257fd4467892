/*
 * Builds the employee record's field table and overrides a few steps of the generic list object: a
 * name check before Add, the third address line allowed only online, switching the name fields as
 * one group, and a config switch for clearing earnings. The constructor runs DefineFields, which
 * empties the table and registers each field in turn, nesting the payroll fields under one
 * composite before that composite is registered. The name group is tied to the five name fields
 * last, after all of them are set up.
 */
#include "acctlink/records/CQBEmployee.h"

#include <string>

#include "acctlink/base/resultcodes.h"

namespace acctlink {

namespace {

// Index 0 of each table is the empty entry, so the count passed to Init is the last index: Gender
// gets 2, and index 1 writes Male, as the edition test expects.
const char* const kEmployeeTypes[] = {"", "Regular", "Officer", "Statutory", "Owner"};
const char* const kGenders[] = {"", "Male", "Female"};
const char* const kPayPeriods[] = {"NotSet",      "Daily",   "Weekly",    "Biweekly",
                                   "Semimonthly", "Monthly", "Quarterly", "Yearly"};
const char* const kTimeDataUses[] = {"NotSet", "UseTimeData", "DoNotUseTimeData"};

}  // namespace

CQBEmployee::CQBEmployee(CQBConnectionSeam* connection) : CQBListObject(connection) {
    DefineFields();
}

int CQBEmployee::DefineFields() {
    // Emptying the table first lets a second call rebuild it without registering any field twice.
    ClearFieldTable();
    // Sets a string field up, caps its length and registers it in one step; DefineField's result
    // is returned but every call below ignores it.
    auto text = [this](CQBStringField& f, const char* property, const char* element, int add,
                       int mod, int access, int max) {
        f.Init(this, "", property, element, add, mod, access);
        f.InitMaxLength(max);
        return DefineField(&f);
    };
    text(m_id, "Id", "ListID", 2, 0, 2, 0);
    text(m_timeCreated, "TimeCreated", "TimeCreated", 2, 2, 0, 0);
    text(m_timeModified, "TimeModified", "TimeModified", 2, 2, 0, 0);
    text(m_editSequence, "EditSequence", "EditSequence", 2, 0, 2, 16);
    text(m_employeeName, "EmployeeName", "Name", 2, 2, 0, 41);
    m_isActive.Init(this, "IsActive", "IsActive", 1, 1, 2, true);
    m_isActive.SetVersions("", "", "3.0");
    DefineField(&m_isActive);
    text(m_salutation, "Salutation", "Salutation", 1, 1, 2, 15);
    text(m_firstName, "FirstName", "FirstName", 1, 1, 2, 25);
    text(m_middleInitial, "MiddleInitial", "MiddleName", 1, 1, 2, 5);
    text(m_lastName, "LastName", "LastName", 1, 1, 2, 25);
    m_address.Init(this, "Address", "EmployeeAddress", 1, 1, 2);
    m_address.SetRestricted(true);
    DefineField(&m_address);
    text(m_printAs, "PrintAs", "PrintAs", 1, 1, 2, 41);
    text(m_phone, "Phone", "Phone", 1, 1, 2, 21);
    text(m_mobile, "Mobile", "Mobile", 1, 1, 2, 21);
    m_mobile.SetVersions("2.1");
    text(m_pager, "Pager", "Pager", 1, 1, 2, 21);
    m_pager.SetVersions("2.1");
    text(m_pagerPin, "PagerPIN", "PagerPIN", 1, 1, 2, 10);
    m_pagerPin.SetVersions("2.1");
    text(m_altPhone, "AltPhone", "AltPhone", 1, 1, 2, 21);
    text(m_fax, "Fax", "Fax", 1, 1, 2, 21);
    m_fax.SetVersions("2.1");
    text(m_ssn, "SSN", "SSN", 1, 2, 2, 15);
    // Per the edition test the element is SIN at CA3.0, NiNumber at UK2.0 and SSN at CA7.0 and
    // 3.0; as a confidential field its value shows as (hidden) in the unsent-field warning.
    m_ssn.SetEditionMarker("SIN");
    m_ssn.SetUkAuOzElementName("NiNumber");
    m_ssn.SetConfidential(true);
    text(m_email, "Email", "Email", 1, 1, 2, 99);
    m_employeeType.Init(this, 0, "EmployeeType", "EmployeeType", 1, 2, 2, 4, kEmployeeTypes);
    DefineField(&m_employeeType);
    m_gender.Init(this, 0, "Gender", "Gender", 1, 2, 2, 2, kGenders);
    m_gender.SetUkAuOzElementName("Sex");
    DefineField(&m_gender);
    text(m_hiredDate, "HiredDate", "HiredDate", 1, 2, 2, 0);
    text(m_releasedDate, "ReleasedDate", "ReleasedDate", 1, 2, 2, 0);
    text(m_birthDate, "BirthDate", "BirthDate", 1, 1, 2, 0);
    m_birthDate.SetVersions("2.0");
    text(m_accountNumber, "AccountNumber", "AccountNumber", 1, 1, 2, 99);
    text(m_notes, "Notes", "Notes", 1, 1, 2, 0);
    m_billingRate.Init(this, "", "BillingRate", "BillingRateRef", 1, 1, 2);
    m_billingRate.SetVersions("6.0");
    DefineField(&m_billingRate);

    m_payroll.Init(this, "PayrollInfo", "EmployeePayrollInfo", 1, 1, 2);
    m_payroll.SetVersions("2.0");
    // The payroll test shows EmployeePayrollInfo left out of the request when the connection is
    // online.
    m_payroll.SetOnlineUnsupported(true);
    m_payPeriod.Init(this, 0, "PayPeriod", "PayPeriod", 1, 0, 2, 7, kPayPeriods);
    m_payrollClass.Init(this, "", "PayrollClass", "ClassRef", 1, 1, 2);
    m_earnings.Init(this, "Earnings", "Earnings", "Earnings", 1, 1, 2);
    m_earnings.DefineColumn(
        {"PayrollItemWage", "PayrollItemWageRef", "", "", "", CQBLineItemArray::Reference});
    m_earnings.DefineColumn({"Rate", "Rate", "", "", "", CQBLineItemArray::Number});
    m_earnings.DefineColumn({"RatePercent", "RatePercent", "", "", "", CQBLineItemArray::Number});
    m_useTimeData.Init(this, 0, "UseTimeDataToCreatePaychecks", "UseTimeDataToCreatePaychecks", 1,
                       1, 2, 2, kTimeDataUses);
    // Per the payroll test, at 3.0 only UseTimeData is written and at 2.1 only IsUsingTimeData, so
    // at either version only one of the pair reaches the request.
    m_useTimeData.SetVersions("3.0");
    m_isUsingTimeData.Init(this, "IsUsingTimeDataToCreatePaychecks",
                           "IsUsingTimeDataToCreatePaychecks", 1, 1, 2);
    m_isUsingTimeData.SetVersions("", "2.1");
    m_sickHours.Init(this, "SickHours", "SickHours", 1, 1, 2);
    m_vacationHours.Init(this, "VacationHours", "VacationHours", 1, 1, 2);
    // Children are cleared before adding so a repeat DefineFields does not list them twice.
    m_payroll.ClearChildren();
    for (CQBField* child : std::initializer_list<CQBField*>{
             &m_payPeriod, &m_payrollClass, &m_earnings, &m_useTimeData, &m_isUsingTimeData,
             &m_sickHours, &m_vacationHours}) {
        m_payroll.AddChild(child);
    }
    m_payroll.SetEarnings(&m_earnings);
    DefineField(&m_payroll);
    m_names.Init(&m_employeeName, &m_firstName, &m_middleInitial, &m_lastName, &m_salutation);
    return Result::NoError;
}

int CQBEmployee::CheckKeyField(int operation) {
    // Only Add needs a name; any one of the five name fields holding a value is enough, and with
    // none the Add fails before any request goes out.
    if (operation != Operation::Add) return Result::NoError;
    for (CQBStringField* f :
         {&m_employeeName, &m_salutation, &m_firstName, &m_middleInitial, &m_lastName}) {
        if (f->HasValue()) return Result::NoError;
    }
    return SetError(*this, Result::RequiredFieldUnspecified, "You must specify an employee name.");
}

int CQBEmployee::WriteFields(CDynString& out, int operation) {
    // Set on each write, just before the base class writes the fields, so the address follows the
    // connection in use at that moment.
    m_address.SetAddr3Allowed(IsOnline());
    return CQBListObject::WriteFields(out, operation);
}

int CQBEmployee::GetFieldByIndex(int index, int mode) {
    // Only index -1, the key field, is accepted; it switches all five name fields together to the
    // given inclusion mode.
    if (index != -1) {
        return SetError(*this, Result::InvalidEmployeeField,
                        ("Invalid field index " + std::to_string(index)).c_str());
    }
    for (CQBStringField* f :
         {&m_employeeName, &m_firstName, &m_middleInitial, &m_lastName, &m_salutation}) {
        f->SetInclusionMode(mode);
    }
    return Result::NoError;
}

int CQBEmployee::Config(CConfigItem& item, const char** answer) {
    if (item.NameIs("ClearEarningsFlag")) {
        if (item.IsQuery()) {
            IntToResult(answer, m_earnings.ClearFlag() ? 1 : 0);
        } else {
            // Clearing is a change of the payroll information: it is sent even without lines.
            m_earnings.SetClearFlag(item.BoolValue());
            m_earnings.SetIsSet(item.BoolValue());
            // The payroll mark is only raised here, never dropped: setting the flag false clears
            // the earnings mark but keeps payroll marked if it already was. The test shows the
            // flag reads 0 again after one Update.
            m_payroll.SetIsSet(item.BoolValue() || m_payroll.IsSet());
        }
        return Result::NoError;
    }
    return CQBListObject::Config(item, answer);
}

}  // namespace acctlink
