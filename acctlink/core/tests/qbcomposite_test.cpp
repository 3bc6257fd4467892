/*
 * Tests the composite fields: durations, hours aggregates, line item arrays, addresses and the
 * name group. Each test builds fields against a TestOwner, which supplies the version and holds
 * the last error text. Values are set from text or XML, then the tests check the stored parts,
 * what Emit writes and the recorded error. Table cases each get a fresh owner and field, so no
 * error or version carries from one case to the next.
 */
#include "acctlink/core/qbcomposite.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acctlink/base/resultcodes.h"
#include "acctlink/core/tests/testowner.h"

using namespace acctlink;
using acctlink::test::TestOwner;

// A duration takes an ISO form or a bare minute count and reads back as hours and minutes. For
// example, "90" is 90 minutes and reads "PT1H30M", and "PT45M" reads "PT0H45M". A malformed text
// returns 110 and leaves both minutes and value empty. An empty text succeeds and also leaves both
// empty.
TEST(CQBDurationField, IsoDurationsAndMinutes) {
    struct Case {
        const char* text;
        int code;
        const char* minutes;
        const char* value;
    };
    for (const Case& c : std::vector<Case>{{"PT8H30M", 0, "510", "PT8H30M"},
                                           {"PT45M", 0, "45", "PT0H45M"},
                                           {"-PT1H", 0, "-60", "-PT1H0M"},
                                           {"90", 0, "90", "PT1H30M"},
                                           {"5", 0, "5", "PT0H5M"},
                                           {"PTxH", 110, "", ""},
                                           {"", 0, "", ""}}) {
        TestOwner owner;
        CQBDurationField f;
        f.Init(&owner, "HoursAvailable", "HoursAvailable", 1, 1, 2);
        EXPECT_EQ(f.SetValue(c.text), c.code) << c.text;
        EXPECT_STREQ(f.Minutes(), c.minutes) << c.text;
        EXPECT_STREQ(f.GetValue(), c.value) << c.text;
        // The expected error is empty on success, and on failure it quotes the input.
        EXPECT_EQ(
            owner.Error(),
            c.code ? std::string("Invalid time interval representation ") + c.text + "." : "");
    }
}

// Hours are given as h:mm or as decimal hours and stored as minutes on the child duration. A
// decimal is a fraction of an hour, so "7.05" is 7 × 60 + 3 = 423 minutes and reads back "7:03".
// Surrounding spaces are ignored, and the sign covers the whole value: " -0.5 " is -30 minutes and
// reads "-0:30".
TEST(CQBHoursField, HoursTable) {
    struct Case {
        const char* hours;
        int minutes;
        const char* readBack;
    };
    for (const Case& c : std::vector<Case>{{"7", 420, "7:00"},
                                           {"7:30", 450, "7:30"},
                                           {"-1:15", -75, "-1:15"},
                                           {"7.5", 450, "7:30"},
                                           {"7.50", 450, "7:30"},
                                           {"7.25", 435, "7:15"},
                                           {"7.05", 423, "7:03"},
                                           {"0:05", 5, "0:05"},
                                           {" -0.5 ", -30, "-0:30"}}) {
        TestOwner owner;
        CQBHoursField sick;
        sick.Init(&owner, "SickHours", "SickHours", 1, 1, 2);
        ASSERT_EQ(sick.SetChildHours("HoursAvailable", c.hours), 0) << c.hours;
        // The child is read as a duration field to see the minutes the hours text became.
        auto* available = static_cast<CQBDurationField*>(sick.Child("HoursAvailable"));
        EXPECT_EQ(std::string(available->Minutes()), std::to_string(c.minutes)) << c.hours;
        EXPECT_EQ(sick.GetChildHours("HoursAvailable"), c.readBack) << c.hours;
    }
    TestOwner owner;
    CQBHoursField sick;
    sick.Init(&owner, "SickHours", "SickHours", 1, 1, 2);
    // A name that is not a child fails with 211 and names the child in the error.
    EXPECT_EQ(sick.SetChildHours("Nothing", "1"), 211);
    EXPECT_EQ(owner.Error(), "Unsupported field: Nothing");
    // A child never set reads back as empty hours.
    EXPECT_EQ(sick.GetChildHours("HoursUsed"), "");
    // Only the first six children make the aggregate hold a value.
    ASSERT_EQ(sick.SetChildValue("AccrualStartDate", "2024-01-01"), 0);
    EXPECT_FALSE(sick.HasValue());
    ASSERT_EQ(sick.SetChildValue("AccrualPeriod", "EveryPaycheck"), 0);
    EXPECT_TRUE(sick.HasValue());
}

// The owner's version decides which children are written: at "3.0" HoursUsed is left out, and at
// "5.0" it is written. A boolean given as "true" is written as 1, and each child element is
// followed by a newline.
TEST(CQBHoursField, WritesChildrenByVersionAndReadsXml) {
    TestOwner owner("3.0");
    CQBHoursField sick;
    sick.Init(&owner, "SickHours", "SickHours", 1, 1, 2);
    ASSERT_EQ(sick.SetValue("<HoursAvailable>PT8H0M</HoursAvailable><HoursUsed>PT1H0M</HoursUsed>"
                            "<IsResettingHoursEachNewYear>true</IsResettingHoursEachNewYear>"),
              0);
    CDynString out;
    ASSERT_EQ(sick.Emit(out, Operation::Add), 0);
    EXPECT_STREQ(out.GetBuffer(),
                 "<SickHours><HoursAvailable>PT8H0M</HoursAvailable>\n"
                 "<IsResettingHoursEachNewYear>1</IsResettingHoursEachNewYear>\n</SickHours>");
    owner.version = "5.0";
    out.Clear();
    ASSERT_EQ(sick.Emit(out, Operation::Add), 0);
    EXPECT_NE(std::string(out.GetBuffer()).find("<HoursUsed>PT1H0M</HoursUsed>"),
              std::string::npos);
    // Not well-formed input leaves the children as they were.
    EXPECT_EQ(sick.SetValue("<HoursAvailable>PT1H"), Result::MalformedXml);
    EXPECT_EQ(owner.Error(), "Unable to parse input string. (Invalid XML)");
    // The earlier children survive the failed parse unchanged.
    EXPECT_STREQ(sick.GetChildValue("HoursAvailable"), "PT8H0M");
}

namespace {

std::string EarningsLines(int n) {
    std::string text;
    for (int i = 0; i < n; ++i) {
        text +=
            "<Earnings><PayrollItemWageRef><FullName>Wage</FullName></PayrollItemWageRef>"
            "<Rate>" +
            std::to_string(i) + ".50</Rate></Earnings>";
    }
    return text;
}

// One reference column and two number columns; each line's elements are matched to the columns by
// these names.
void DefineEarnings(CQBLineItemArray& earnings, CQBFieldOwner* owner) {
    earnings.Init(owner, "Earnings", "Earnings", "Earnings", 1, 1, 2);
    CQBLineItemArray::Definition wage{"PayrollItemWage",          "PayrollItemWageRef", "", "", "",
                                      CQBLineItemArray::Reference};
    CQBLineItemArray::Definition rate{"Rate", "Rate", "", "", "", CQBLineItemArray::Number};
    CQBLineItemArray::Definition percent{"RatePercent",           "RatePercent", "", "", "",
                                         CQBLineItemArray::Number};
    earnings.DefineColumn(wage);
    earnings.DefineColumn(rate);
    earnings.DefineColumn(percent);
}

}  // namespace

// The array holds up to 1024 lines. Parsing 1025 lines, or setting a count of 1025, fails with
// ArrayIndexOutOfBounds. A negative count has its own code. The out-of-range message gives the
// valid span, 0 to 1023.
TEST(CQBLineItemArray, LineLimit) {
    TestOwner owner;
    CQBLineItemArray earnings;
    DefineEarnings(earnings, &owner);
    ASSERT_EQ(earnings.SetValue(EarningsLines(1024).c_str()), 0);
    EXPECT_EQ(earnings.LineCount(), 1024);
    EXPECT_STREQ(earnings.GetLineField(1023, "Rate"), "1023.50");
    EXPECT_EQ(earnings.SetValue(EarningsLines(1025).c_str()), Result::ArrayIndexOutOfBounds);
    EXPECT_EQ(owner.Error(), "Max line items exceeded.");
    EXPECT_EQ(earnings.SetLineCount(1025), Result::ArrayIndexOutOfBounds);
    EXPECT_EQ(owner.Error(), "No more than 100 line items allowed in a single object.");
    EXPECT_EQ(earnings.SetLineCount(-1), Result::NegativeLineCount);
    EXPECT_EQ(earnings.SetLineField(5000, "Rate", "1"), Result::ArrayIndexOutOfBounds);
    EXPECT_EQ(owner.Error(), "Array index 5000 out of bounds(0 - 1023)");
}

// Lines parsed from XML have no line id, which reads "-1". Emit writes only columns holding
// values, so RatePercent never appears. A comma in a number column is accepted by SetLineField but
// makes Emit fail with InvalidNumber. With the clear flag set, a Mod writes only the Clear
// element.
TEST(CQBLineItemArray, WritesLinesThroughTheColumnKinds) {
    TestOwner owner;
    CQBLineItemArray earnings;
    DefineEarnings(earnings, &owner);
    ASSERT_EQ(earnings.SetValue(EarningsLines(2).c_str()), 0);
    EXPECT_STREQ(earnings.GetLineField(0, "TxnLineID"), "-1");
    CDynString out;
    ASSERT_EQ(earnings.Emit(out, Operation::Add), 0);
    EXPECT_STREQ(
        out.GetBuffer(),
        "<Earnings><PayrollItemWageRef><FullName>Wage</FullName></PayrollItemWageRef>"
        "<Rate>0.50</Rate></Earnings><Earnings><PayrollItemWageRef><FullName>Wage</FullName>"
        "</PayrollItemWageRef><Rate>1.50</Rate></Earnings>");
    ASSERT_EQ(earnings.SetLineField(1, "Rate", "1,5"), 0);
    out.Clear();
    EXPECT_EQ(earnings.Emit(out, Operation::Add), Result::InvalidNumber);
    earnings.SetClearFlag(true);
    out.Clear();
    ASSERT_EQ(earnings.Emit(out, Operation::Mod), 0);
    EXPECT_STREQ(out.GetBuffer(), "<ClearEarnings>1</ClearEarnings>");
}

// Input using Province plus an unknown Other element still stores the state part as "NSW". The
// element written depends on the version: State for plain versions, Province for CA, County for UK
// before 7.0. Addr5 appears at UK7.0 and at 6.0. Addr1 to Addr4 are written even when empty. A
// restricted field at UK3.0 fails with 211 and writes nothing.
TEST(CQBAddressField, StateElementByEdition) {
    struct Case {
        const char* version;
        bool restricted;
        int code;
        std::string written;
    };
    const std::string lines = "<Addr1>1 Main St</Addr1><Addr2></Addr2><Addr3></Addr3>";
    for (const Case& c : std::vector<Case>{
             {"3.0", false, 0,
              lines + "<Addr4></Addr4><City>Town</City><State>NSW</State><PostalCode></"
                      "PostalCode><Country></Country>"},
             {"CA3.0", false, 0,
              lines + "<Addr4></Addr4><City>Town</City><Province>NSW</Province><PostalCode></"
                      "PostalCode><Country></Country>"},
             {"UK3.0", false, 0,
              lines + "<Addr4></Addr4><City>Town</City><County>NSW</County><PostalCode></"
                      "PostalCode><Country></Country>"},
             {"UK7.0", false, 0,
              lines + "<Addr4></Addr4><Addr5>Lvl "
                      "2</Addr5><City>Town</City><State>NSW</State><PostalCode></"
                      "PostalCode><Country></Country>"},
             {"UK3.0", true, 211, ""},
             {"6.0", false, 0,
              lines + "<Addr4></Addr4><Addr5>Lvl "
                      "2</Addr5><City>Town</City><State>NSW</State><PostalCode></"
                      "PostalCode><Country></Country>"},
         }) {
        TestOwner owner(c.version);
        CQBAddressField address;
        address.Init(&owner, "Address", "EmployeeAddress", 1, 1, 2);
        address.SetRestricted(c.restricted);
        ASSERT_EQ(
            address.SetValue("<Addr1>1 Main St</Addr1><City>Town</City><Province>NSW</Province>"
                             "<Addr5>Lvl 2</Addr5><Other>x</Other>"),
            0);
        EXPECT_STREQ(address.PartValue(CQBAddressField::State), "NSW");
        CDynString out;
        EXPECT_EQ(address.GetText(out), c.code) << c.version;
        EXPECT_EQ(std::string(out.GetBuffer()), c.written) << c.version;
    }
    TestOwner owner;
    CQBAddressField address;
    address.Init(&owner, "Address", "EmployeeAddress", 1, 1, 2);
    // Mismatched tags give XmlParseFailure, with an error naming the field, a parser code and the
    // input.
    EXPECT_EQ(address.SetValue("<Addr1>x</Addr2>"), Result::XmlParseFailure);
    EXPECT_EQ(owner.Error(), "Error parsing XML in Address: 201<Addr1>x</Addr2>");
}

// A leading salutation is split off in any case, keeping its trailing space when it has no period.
// "Last, First Middle" is also read. A one-letter middle initial, with or without a period,
// becomes the middle name; otherwise all words before the last one form the first name, as in
// "Mary Ann Lee Jones". The full text stays in Name, the last name is always included, and the
// middle name is marked set even when empty.
TEST(CQBNameGroup, SplitsFullNames) {
    struct Case {
        const char* text;
        const char* salutation;
        const char* first;
        const char* middle;
        const char* last;
    };
    for (const Case& c : std::vector<Case>{
             {"Dr. John Q. Smith", "Dr.", "John", "Q.", "Smith"},
             {"Smith, John Q", "", "John", "Q", "Smith"},
             {"Mr Smith", "Mr ", "", "", "Smith"},
             {"Pat O'Brien", "", "Pat", "", ""},
             {"O'Brien Pat", "", "O'Brien Pat", "", ""},
             {"Smith,", "", "Smith,", "", ""},
             {"Ann Lee", "", "Ann", "", "Lee"},
             {"Mary Ann Lee Jones", "", "Mary Ann Lee", "", "Jones"},
             {"miss ann b lee", "miss ", "ann", "b", "lee"},
         }) {
        TestOwner owner;
        CQBStringField name, first, middle, last, salutation;
        name.Init(&owner, "", "Name", "Name", 0, 1, 2);
        first.Init(&owner, "", "FirstName", "FirstName", 1, 1, 2);
        middle.Init(&owner, "", "MiddleName", "MiddleName", 1, 1, 2);
        last.Init(&owner, "", "LastName", "LastName", 1, 1, 2);
        salutation.Init(&owner, "", "Salutation", "Salutation", 1, 1, 2);
        CQBNameGroup group;
        group.Init(&name, &first, &middle, &last, &salutation);
        ASSERT_EQ(group.SetFullName(c.text), 0) << c.text;
        EXPECT_STREQ(name.GetValue(), c.text);
        EXPECT_STREQ(salutation.GetValue(), c.salutation) << c.text;
        EXPECT_STREQ(first.GetValue(), c.first) << c.text;
        EXPECT_STREQ(middle.GetValue(), c.middle) << c.text;
        EXPECT_STREQ(last.GetValue(), c.last) << c.text;
        EXPECT_EQ(last.InclusionMode(), Inclusion::Always);
        EXPECT_TRUE(middle.IsSet());
    }
}
