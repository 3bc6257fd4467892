/*
 * Builds the employee control on one employee record. Plain fields go through the base class's
 * helpers, while the earnings lines, payroll info, sick and vacation hours and the time-data
 * choice are reached through lambdas over the record's nested fields. Earnings properties are
 * indexed by line and runtime only, so they are neither saved nor defaulted. Sick and vacation
 * hours share one loop that registers seven properties for each from a base dispatch id. The saved
 * list follows, with transforms for SSN and the connection string, and Construct runs last.
 */
#include "acctlink/controls/employee.h"

#include "acctlink/base/resultcodes.h"

namespace acctlink::controls {

// Bound by position to ControlIdentity's members like the customer identity, with its own ids and
// numbers.
const ControlIdentity kEmployeeIdentity{
    "Employee",
    "EMPLOYEELib",
    QUuid::fromString(QStringLiteral("{6B1C7E52-3A0D-4F4B-9E1A-2C7D5F0A8B31}")),
    QUuid::fromString(QStringLiteral("{0E84A7C3-5D21-4B6E-A0F9-7C3B2E1D4A52}")),
    QUuid::fromString(QStringLiteral("{9A3F2D18-6C4B-4E07-B5A2-1D8E7F6C3B94}")),
    QUuid::fromString(QStringLiteral("{D2B5C8E1-7F3A-4C69-8E0B-5A4D3C2B1F07}")),
    23700,
    43700,
    33700};

namespace {

// Picks the sick hours when sick is true, else the vacation hours, so one set of lambdas serves
// both passes of the loop.
CQBHoursField& Hours(CQBEmployee& e, bool sick) { return sick ? e.SickHours() : e.VacationHours(); }

}  // namespace

// The base is built first, so m_link is valid when m_employee takes its pointer.
Employee::Employee(QObject* container, platform::com::ModuleState* module)
    : CQBRecordControl(kEmployeeIdentity, container, module), m_employee(m_link.get()) {
    AttachRecord(&m_employee);
    CQBEmployee& e = m_employee;
    StringProperty("AccountNumber", 1, "AccountNumber", true);
    AddressProperty("Address", 2, "Address");
    StringProperty("AltPhone", 3, "AltPhone", true);
    // The line count can be read and put at runtime; a put goes to SetLineCount after narrowing to
    // int.
    Number(
        "EarningsCount", 4, [&e] { return e.Earnings().LineCount(); },
        [&e](long n) { return e.Earnings().SetLineCount(static_cast<int>(n)); }, -1, RuntimeOnly);
    // Passed to each indexed earnings property along with its getter and setter.
    auto lines = [&e] { return e.Earnings().LineCount(); };
    auto rate = [this, &e, lines](const char* name, DispId id, const char* column,
                                  const char* other) {
        IndexedText(
            name, id, lines,
            [&e, column](int i, std::string& out) {
                out = e.Earnings().GetLineField(i, column);
                return 0;
            },
            [&e, column, other](int i, const std::string& t) {
                // A rate and a percentage exclude each other.
                e.Earnings().SetLineField(i, other, "");
                return e.Earnings().SetLineField(i, column, t.c_str());
            },
            RuntimeOnly);
    };
    rate("EarningsRate", 5, "Rate", "RatePercent");
    rate("EarningsRatePercent", 6, "RatePercent", "Rate");
    // Wage id and wage name read and write the same line reference, differing only in the byName
    // flag.
    IndexedText(
        "EarningsWageId", 7, lines,
        [this](int i, std::string& out) { return GetWage(i, out, false); },
        [this](int i, const std::string& t) { return PutWage(i, t, false); }, RuntimeOnly);
    IndexedText(
        "EarningsWageName", 8, lines,
        [this](int i, std::string& out) { return GetWage(i, out, true); },
        [this](int i, const std::string& t) { return PutWage(i, t, true); }, RuntimeOnly);
    StringProperty("Email", 9, "Email", true);
    Text(
        "EmployeeName", 10,
        [this](std::string& out) {
            // Read through the base class's JoinedName but put as one text through SetFullName.
            out = JoinedName("EmployeeName");
            return 0;
        },
        [&e](const std::string& t) { return e.SetFullName(t.c_str()); });
    Number(
        "EmployeeType", 11, [&e] { return e.EmployeeType().Index(); },
        [&e](long n) { return e.EmployeeType().SetIndex(static_cast<int>(n)); }, 4);
    Number(
        "Gender", 12, [&e] { return e.Gender().Index(); },
        [&e](long n) { return e.Gender().SetIndex(static_cast<int>(n)); }, 2);
    StringProperty("HiredDate", 13, "HiredDate", true);
    BoolProperty("IsActive", 14, "IsActive");
    StringProperty("Notes", 15, "Notes", false);
    // Unlike EmployeeType and Gender, which put through SetIndex, the pay period is put as decimal
    // text through SetValue: 3 becomes "3".
    Number(
        "PayPeriod", 16, [this] { return PayPeriod().Index(); },
        [this](long n) { return PayPeriod().SetValue(std::to_string(n).c_str()); }, 7);
    // Id and name address the same payroll class reference, looked up again on every call.
    Text(
        "PayrollClassId", 17,
        [this](std::string& out) {
            out = PayrollClass().ListID();
            return 0;
        },
        [this](const std::string& t) { return PayrollClass().SetId(t.c_str()); });
    Text(
        "PayrollClassName", 18,
        [this](std::string& out) {
            out = PayrollClass().FullName();
            return 0;
        },
        [this](const std::string& t) { return PayrollClass().SetName(t.c_str()); });
    StringProperty("Phone", 19, "Phone", true);
    StringProperty("ReleasedDate", 25, "ReleasedDate", true);
    for (bool sick : {true, false}) {
        // Sick properties take ids 26 to 32 and vacation properties 35 to 41, each as base plus 0
        // to 6; 33 and 34 lie between them for SSN and the time-data choice.
        const DispId base = sick ? 26 : 35;
        // Member names are copied when entered, so a temporary text will do.
        auto keepName = [sick](const char* rest) {
            return std::string(sick ? "SickTime" : "VacationTime") + rest;
        };
        Number(
            keepName("AccrualPeriod").c_str(), base,
            [&e, sick] {
                return static_cast<CQBEnumField*>(Hours(e, sick).Child("AccrualPeriod"))->Index();
            },
            [&e, sick](long n) {
                return Hours(e, sick).Child("AccrualPeriod")->SetValue(std::to_string(n).c_str());
            },
            3);
        Text(
            keepName("AccrualStartDate").c_str(), base + 1,
            [&e, sick](std::string& out) {
                out = Hours(e, sick).GetChildValue("AccrualStartDate");
                return 0;
            },
            [&e, sick](const std::string& t) {
                return Hours(e, sick).SetChildValue("AccrualStartDate", t.c_str());
            });
        // It captures the loop's locals by reference and is called only within this iteration,
        // while the getter and setter it registers copy sick and child so they stay usable
        // afterwards.
        auto hours = [&](const char* rest, DispId id, const char* child) {
            Text(
                keepName(rest).c_str(), id,
                [&e, sick, child](std::string& out) {
                    out = Hours(e, sick).GetChildHours(child);
                    return 0;
                },
                [&e, sick, child](const std::string& t) {
                    return Hours(e, sick).SetChildHours(child, t.c_str());
                });
        };
        hours("Accrued", base + 2, "HoursAccrued");
        hours("Available", base + 3, "HoursAvailable");
        hours("MaximumTime", base + 4, "MaximumHours");
        Bool(
            keepName("ResetsEachYear").c_str(), base + 5,
            [&e, sick] {
                // A missing value or any text not starting with '0' reads as true: null and "1"
                // give true, "0" gives false.
                const char* v = Hours(e, sick).GetChildValue("HoursResetEachYear");
                return !(v && v[0] == '0');
            },
            [&e, sick](bool on) {
                CQBField* f = Hours(e, sick).Child("HoursResetEachYear");
                // Putting False over False leaves the element unsent.
                if (!on && !static_cast<CQBBoolField*>(f)->Value()) return 0;
                return f->SetValue(on ? "1" : "0");
            });
        hours("Used", base + 6, "HoursUsed");
    }
    StringProperty("SSN", 33, "SSN", true);
    // Each put writes the index first and returns its error without touching the older boolean; 0
    // then unsets the boolean, 1 sets it to "1", and any other number, such as 2, sets it to "0".
    Number(
        "UseTimeDataToCreatePaychecks", 34, [&e] { return e.UseTimeData().Index(); },
        [&e](long n) {
            // The boolean of the versions up to 2.1 follows, so either element is right.
            if (int r = e.UseTimeData().SetIndex(static_cast<int>(n))) return r;
            CQBBoolField& older = e.IsUsingTimeData();
            if (n == 0) {
                older.Unset();
                return 0;
            }
            return older.SetValue(n == 1 ? "1" : "0");
        },
        2);
    ConnectionProperties({20, 21, 22, 23, 24, 42});

    // The two transforms are made once and pushed by value for the names that need them.
    const auto secret = &CQBControl::SavedEmpty;
    auto withoutSecrets = [this](const Variant& v) { return SavedConnectionString(v); };
    std::vector<Persisted> saved;
    for (const char* n : {"AccountNumber",
                          "Address",
                          "AltPhone",
                          "Email",
                          "EmployeeName",
                          "EmployeeType",
                          "Gender",
                          "HiredDate",
                          "IsActive",
                          "Notes",
                          "PayPeriod",
                          "PayrollClassId",
                          "PayrollClassName",
                          "Phone",
                          "QBConnectionString",
                          "QBResponseAggregate",
                          "ReleasedDate",
                          "SickTimeAccrualPeriod",
                          "SickTimeAccrualStartDate",
                          "SickTimeAccrued",
                          "SickTimeAvailable",
                          "SickTimeMaximumTime",
                          "SickTimeResetsEachYear",
                          "SickTimeUsed",
                          "SSN",
                          "UseTimeDataToCreatePaychecks",
                          "VacationTimeAccrualPeriod",
                          "VacationTimeAccrualStartDate",
                          "VacationTimeAccrued",
                          "VacationTimeAvailable",
                          "VacationTimeMaximumTime",
                          "VacationTimeResetsEachYear",
                          "VacationTimeUsed"}) {
        const QString name = QString::fromLatin1(n);
        if (name == QLatin1String("SSN"))
            saved.push_back({name, secret});
        else if (name == QLatin1String("QBConnectionString"))
            saved.push_back({name, withoutSecrets});
        else
            saved.push_back({name, {}});
    }
    SetPersisted(std::move(saved));
    Construct();
}

// Names are listed here rather than taken from the saved list, so a newly saved property needs its
// default added by hand.
int Employee::ApplyDefaults() {
    // First: putting the response aggregate resets the record.
    PutInitial("QBResponseAggregate", Variant(QString()));
    for (const char* text : {"AccountNumber",
                             "Address",
                             "AltPhone",
                             "Email",
                             "EmployeeName",
                             "HiredDate",
                             "Notes",
                             "Phone",
                             "QBConnectionString",
                             "ReleasedDate",
                             "SickTimeAccrualStartDate",
                             "SickTimeAccrued",
                             "SickTimeAvailable",
                             "SickTimeMaximumTime",
                             "SickTimeUsed",
                             "SSN",
                             "VacationTimeAccrualStartDate",
                             "VacationTimeAccrued",
                             "VacationTimeAvailable",
                             "VacationTimeMaximumTime",
                             "VacationTimeUsed"})
        PutInitial(text, Variant(QString()));
    // Enumerations start at index 0 as 32-bit integers, both reset flags at false and IsActive at
    // true.
    for (const char* number : {"EmployeeType", "Gender", "PayPeriod", "SickTimeAccrualPeriod",
                               "UseTimeDataToCreatePaychecks", "VacationTimeAccrualPeriod"})
        PutInitial(number, Variant(std::int32_t(0)));
    PutInitial("SickTimeResetsEachYear", Variant(false));
    PutInitial("VacationTimeResetsEachYear", Variant(false));
    PutInitial("IsActive", Variant(true));
    // The payroll class gets no PutInitial here, so its id and name are cleared on the reference
    // field itself.
    PayrollClass().SetId("");
    PayrollClass().SetName("");
    return 0;
}

// Fetched from the payroll info on every call and taken as an enumeration field; the property
// lambdas rely on this rather than on a stored pointer.
CQBEnumField& Employee::PayPeriod() {
    return *static_cast<CQBEnumField*>(m_employee.PayrollInfo().Child("PayPeriod"));
}

CQBRefField& Employee::PayrollClass() {
    return *static_cast<CQBRefField*>(m_employee.PayrollInfo().Child("PayrollClass"));
}

// Empty text clears the line's wage reference; otherwise a scratch reference field takes the name
// or id, any error from that is returned unchanged, and the field's resulting text is written to
// the line.
int Employee::PutWage(int index, const std::string& text, bool byName) {
    if (text.empty()) return m_employee.Earnings().SetLineField(index, "PayrollItemWageRef", "");
    CQBRefField ref;
    ref.Init(nullptr, "", "PayrollItemWage", "PayrollItemWageRef", 1, 1, 2);
    const int r = byName ? ref.SetName(text.c_str()) : ref.SetId(text.c_str());
    if (r) return r;
    return m_employee.Earnings().SetLineField(index, "PayrollItemWageRef", ref.GetValue());
}

// The reverse of PutWage: the line's stored reference text is loaded into a scratch field, which
// yields either its full name or its list id; the load's result is ignored and 0 is always
// returned.
int Employee::GetWage(int index, std::string& out, bool byName) {
    CQBRefField ref;
    ref.Init(nullptr, "", "PayrollItemWage", "PayrollItemWageRef", 1, 1, 2);
    ref.SetValue(m_employee.Earnings().GetLineField(index, "PayrollItemWageRef"));
    out = byName ? ref.FullName() : ref.ListID();
    return 0;
}

}  // namespace acctlink::controls
