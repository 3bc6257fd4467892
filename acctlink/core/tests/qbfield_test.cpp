/*
 * Tests single fields: version comparison, edition rules, usage per operation, inclusion, length
 * limits, parsing by field kind, references and character escaping. Written emits a field and
 * expects success, so a whole output can be compared as one string. Each table case has its own
 * TestOwner, so version, options and error text are per case.
 */
#include "acctlink/core/qbfield.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "acctlink/base/resultcodes.h"
#include "acctlink/core/tests/testowner.h"
#include "acctlink/xml/xmlescape.h"

using namespace acctlink;
using acctlink::test::TestOwner;

namespace {

std::string Written(CQBField& field, int operation) {
    CDynString out;
    // A failed Emit fails the test, but whatever was written is still returned for the next
    // comparison.
    EXPECT_EQ(field.Emit(out, operation), 0);
    return out.GetBuffer();
}

}  // namespace

// Each row checks VersionAtLeast of the version against a minimum and VersionAtMost of the owner's
// version against a limit. An empty minimum or limit passes. For a minimum the edition prefix must
// agree: "3.0" fails against "CA2.0" while "CA3.0" passes.
TEST(QBXMLVersion, AtLeastAndAtMost) {
    struct Case {
        const char* version;
        const char* minimum;
        bool atLeast;
        const char* limit;
        bool atMost;
    };
    for (const Case& c : std::vector<Case>{{"3.0", "3.1", false, "3.0", true},
                                           {"3.0", "2.1", true, "2.1", false},
                                           {"3.10", "3.2", false, "3.2", false},
                                           {"CA3.0", "CA2.0", true, "6.0", true},
                                           {"3.0", "CA2.0", false, "CA6.0", true},
                                           {"UK6.0", "6.0", true, "6.0", true},
                                           {"7.0", "", true, "", true},
                                           {"0.5", "0.1", false, "1", true},
                                           {"3", "2.0", false, "2.0", true},
                                           {"13.0", "7.0", true, "12.0", false}}) {
        TestOwner owner(c.version);
        EXPECT_EQ(owner.VersionAtLeast(c.version, c.minimum), c.atLeast)
            << c.version << " " << c.minimum;
        EXPECT_EQ(owner.VersionAtMost(c.limit), c.atMost) << c.version << " " << c.limit;
    }
}

// The marker decides whether and how SSN is written. EXCLUDEUNIFIED drops it for CA7.0 but not
// CA3.0. EXCLUDE drops it for UK6.0 but not UK7.0. EXCLUDEALL drops it for CA13.0 while 13.0 still
// writes it. SIN renames it only at CA3.0.
TEST(CQBField, EditionsDecideElementNameAndUsage) {
    struct Case {
        const char* version;
        const char* marker;
        const char* written;  // Add request
    };
    for (const Case& c : std::vector<Case>{
             {"CA7.0", "EXCLUDEUNIFIED", ""},
             {"CA3.0", "EXCLUDEUNIFIED", "<SSN>1</SSN>"},
             {"3.0", "EXCLUDEUNIFIED", "<SSN>1</SSN>"},
             {"CA3.0", "SIN", "<SIN>1</SIN>"},
             {"CA7.0", "SIN", "<SSN>1</SSN>"},
             {"3.0", "SIN", "<SSN>1</SSN>"},
             {"UK6.0", "EXCLUDE", ""},
             {"UK7.0", "EXCLUDE", "<SSN>1</SSN>"},
             {"CA13.0", "EXCLUDEALL", ""},
             {"13.0", "EXCLUDEALL", "<SSN>1</SSN>"},
         }) {
        TestOwner owner(c.version);
        CQBStringField f;
        f.Init(&owner, "", "SSN", "SSN", Usage::Optional, Usage::Optional, Access::ReadWrite);
        f.SetEditionMarker(c.marker);
        f.Put("1");
        EXPECT_EQ(Written(f, Operation::Add), c.written) << c.version << " " << c.marker;
    }
    // The alternate name applies at UK3.0 but not at UK7.0. The version is read each time the name
    // is asked for, so changing the owner's version changes the answer without a new Init.
    TestOwner uk("UK3.0");
    CQBStringField county;
    county.Init(&uk, "", "State", "State", Usage::Optional, Usage::Optional, Access::ReadWrite);
    county.SetUkAuOzElementName("County");
    EXPECT_STREQ(county.GetElementName(), "County");
    uk.version = "UK7.0";
    EXPECT_STREQ(county.GetElementName(), "State");
}

TEST(CQBField, UsageByOperation) {
    TestOwner owner;
    CQBStringField id, name;
    id.Init(&owner, "", "Id", "ListID", Usage::NotSent, Usage::Required, Access::ReadOnly);
    name.Init(&owner, "", "Name", "Name", Usage::Required, Usage::Optional, Access::ReadWrite);
    struct Case {
        int operation;
        int idUsage;
        int nameUsage;
    };
    // Rows pair an operation number with the usage codes expected back. Operations 7 and 8 match
    // 2, and an unknown operation such as 42 gets the same codes as 1 and 3.
    for (const Case& c : std::vector<Case>{{0, 2, 0},
                                           {1, 0, 1},
                                           {2, 1, 1},
                                           {3, 0, 1},
                                           {5, 0, 2},
                                           {6, 0, 2},
                                           {7, 1, 1},
                                           {8, 1, 1},
                                           {42, 0, 1}}) {
        EXPECT_EQ(id.GetUsage(c.operation), c.idUsage) << c.operation;
        EXPECT_EQ(name.GetUsage(c.operation), c.nameUsage) << c.operation;
    }
}

// At owner version 3.0, minimum "3.1" writes nothing. Arguments "2.1", "", "4.0" write on Add but
// not on Mod, and a sole second argument "2.0" writes nothing. Always forces even an empty value
// out on Add; Never drops even a valued field.
TEST(CQBField, VersionsAndInclusion) {
    TestOwner owner("3.0");
    CQBStringField f;
    f.Init(&owner, "", "Notes", "Notes", Usage::Optional, Usage::Optional, Access::ReadWrite);
    f.Put("x");
    f.SetVersions("3.1");
    EXPECT_EQ(Written(f, Operation::Add), "");
    f.SetVersions("2.1", "", "4.0");
    EXPECT_EQ(Written(f, Operation::Add), "<Notes>x</Notes>");
    EXPECT_EQ(Written(f, Operation::Mod), "");
    f.SetVersions("", "2.0");
    EXPECT_EQ(Written(f, Operation::Add), "");
    // A value set back to its default by the host is still sent in a Mod, not in an Add.
    f.SetVersions("");
    f.Put("");
    EXPECT_EQ(Written(f, Operation::Add), "");
    EXPECT_EQ(Written(f, Operation::Mod), "<Notes></Notes>");
    f.SetInclusionMode(Inclusion::Always);
    EXPECT_EQ(Written(f, Operation::Add), "<Notes></Notes>");
    f.SetInclusionMode(Inclusion::Never);
    f.Put("y");
    EXPECT_EQ(Written(f, Operation::Add), "");
}

// With enforcement on, a 45-character value is cut to its first 41 characters, returns
// StringTooLong, and the error quotes the whole text. With enforcement off the whole value is kept
// and Put succeeds.
TEST(CQBStringField, MaximumLengthKeepsTheStartAndFails) {
    TestOwner owner;
    CQBStringField f;
    f.Init(&owner, "", "Name", "Name", Usage::Required, Usage::Optional, Access::ReadWrite);
    f.InitMaxLength(41);
    std::string long45(45, 'n');
    EXPECT_EQ(f.Put(long45.c_str()), Result::StringTooLong);
    EXPECT_EQ(std::string(f.GetValue()), std::string(41, 'n'));
    EXPECT_EQ(owner.Error(), "String " + long45 + " too long. Maximum Length: 41");
    owner.enforceMaxLength = false;
    EXPECT_EQ(f.Put(long45.c_str()), 0);
    EXPECT_EQ(std::string(f.GetValue()), long45);
    // A confidential number never enters an error text.
    owner.enforceMaxLength = true;
    CQBStringField ssn;
    ssn.Init(&owner, "", "SSN", "SSN", Usage::Optional, Usage::Optional, Access::ReadWrite);
    ssn.InitMaxLength(11);
    ssn.SetConfidential(true);
    EXPECT_EQ(ssn.Put("123-45-6789-0000"), Result::StringTooLong);
    EXPECT_EQ(owner.Error().find("6789"), std::string::npos);
}

// Dates are accepted as zero-padded ISO text or as month/day/year with slashes or dashes.
// Two-digit years become 20xx, and one-digit months and days are padded. A rejected text returns
// 103 and keeps the previous value; an empty text clears it.
TEST(CQBDateField, DateRule) {
    struct Case {
        const char* text;
        int code;
        const char* stored;
    };
    for (const Case& c : std::vector<Case>{{"2009-12-31", 0, "2009-12-31"},
                                           {"1/2/09", 0, "2009-01-02"},
                                           {"12/31/2009", 0, "2009-12-31"},
                                           {" 1-5-2009 ", 0, "2009-01-05"},
                                           {"13/45/2009", 0, "2009-13-45"},
                                           {"2009-1-5", 103, "1999-09-09"},
                                           {"1/2009", 103, "1999-09-09"},
                                           {"", 0, ""},
                                           {"yesterday", 103, "1999-09-09"}}) {
        TestOwner owner;
        CQBDateField f;
        f.Init(&owner, "", "HiredDate", "HiredDate", Usage::Optional, Usage::Optional,
               Access::ReadWrite);
        // Starting from a valid date makes visible whether a rejected text keeps the old value.
        ASSERT_EQ(f.Put("1999-09-09"), 0);
        EXPECT_EQ(f.Put(c.text), c.code) << c.text;
        EXPECT_STREQ(f.GetValue(), c.stored) << c.text;
        EXPECT_EQ(owner.Error(), c.code ? "Bad date format. Dates may be YYYY-MM-DD." : "");
    }
}

// Leading zeros and surrounding spaces are dropped, so "007" reads "7". A thousands comma fails a
// float, and a decimal fails an int; both keep their earlier "7". An empty text clears a float but
// leaves an int or enum at its earlier value. An enum takes either a name or a number, with "4"
// reading "Owner".
TEST(CQBScalarFields, ValueRules) {
    struct Case {
        const char* kind;
        const char* text;
        int code;
        const char* value;
        const char* error;
    };
    // Index 0 is the empty name, so with count 4 the valid indexes run 1 to 4.
    const char* const names[] = {"", "Regular", "Officer", "Statutory", "Owner"};
    for (const Case& c : std::vector<Case>{
             {"float", "12.50", 0, "12.50", ""},
             {"float", " -3 ", 0, "-3", ""},
             {"float", "1,000", 108, "7", "Internal Error: Failure to parse float."},
             {"float", "", 0, "", ""},
             {"int", "007", 0, "7", ""},
             {"int", "-12", 0, "-12", ""},
             {"int", "1.5", 105, "7", "Failure to parse integer 1.5"},
             {"int", "", 0, "7", ""},
             {"bool", "TRUE", 0, "1", ""},
             {"bool", "0", 0, "0", ""},
             {"bool", "yes", 107, "0",
              "Failure to parse yes as boolean (must be 'true' or 'false')"},
             {"enum", "Statutory", 0, "Statutory", ""},
             {"enum", "4", 0, "Owner", ""},
             {"enum", "5", 104, "Internal error! Malformed enumerated field!",
              "Illegal value 5 for enumerated field EmployeeType"},
             {"enum", "Boss", 104, "", "Unrecognized value Boss in enumerated field EmployeeType"},
             {"enum", "", 0, "Regular", ""},
         }) {
        TestOwner owner;
        CQBFloatField number;
        CQBIntField integer;
        CQBBoolField flag;
        CQBEnumField type;
        CQBField* f = nullptr;
        std::string kind = c.kind;
        if (kind == "float") {
            number.Init(&owner, "", "Rate", "Rate", 1, 1, 2);
            number.SetValue("7");
            f = &number;
        } else if (kind == "int") {
            integer.Init(&owner, 0, "Count", "Count", 1, 1, 2);
            integer.SetValue("7");
            f = &integer;
        } else if (kind == "bool") {
            flag.Init(&owner, "IsActive", "IsActive", 1, 1, 2);
            f = &flag;
        } else {
            type.Init(&owner, 0, "EmployeeType", "EmployeeType", 1, 1, 2, 4, names);
            type.SetValue("Regular");
            f = &type;
        }
        EXPECT_EQ(f->SetValue(c.text), c.code) << c.kind << " " << c.text;
        EXPECT_STREQ(f->GetValue(), c.value) << c.kind << " " << c.text;
        EXPECT_EQ(owner.Error(), c.error) << c.kind << " " << c.text;
    }
}

// Numbers 2 and 3 are taken as indexes into the names table, and an index above the count fails
// with InvalidEnum. Index 0 leaves no value but marks the field set, so Add writes nothing; index
// 1 writes "A".
TEST(CQBEnumField, NumberReplacesTheValueAndIndexIsChecked) {
    TestOwner owner;
    const char* const names[] = {"", "A", "B", "C"};
    CQBEnumField f;
    f.Init(&owner, 0, "Kind", "Kind", 1, 1, 2, 3, names);
    EXPECT_EQ(f.SetValue("2"), 0);
    EXPECT_EQ(f.SetValue("3"), 0);
    EXPECT_EQ(f.Index(), 3);
    EXPECT_EQ(f.SetIndex(4), Result::InvalidEnum);
    EXPECT_EQ(owner.Error(), "Illegal value 4 for enumerated field Kind");
    EXPECT_EQ(f.SetIndex(0), 0);
    EXPECT_FALSE(f.HasValue());
    EXPECT_TRUE(f.IsSet());
    EXPECT_EQ(Written(f, Operation::Add), "");
    f.SetIndex(1);
    EXPECT_EQ(Written(f, Operation::Add), "<Kind>A</Kind>");
}

// A reference writes nothing with neither part set. With only a name it writes FullName, escaped
// (byte 0x80 under the default code page becomes &#8364;). Once an id is set, only ListID is
// written. Parsing keeps both parts unescaped, but GetValue then shows only FullName. A text that
// is not XML is accepted and leaves no value.
TEST(CQBRefField, WritesIdOrNameAndReadsBoth) {
    TestOwner owner;
    CQBRefField f;
    f.Init(&owner, "", "Class", "ClassRef", 1, 1, 2);
    EXPECT_EQ(Written(f, Operation::Add), "");
    f.SetName("A & B \x80");
    EXPECT_EQ(Written(f, Operation::Add),
              "<ClassRef><FullName>A &amp; B &#8364;</FullName></ClassRef>");
    f.SetId("80-1");
    EXPECT_EQ(Written(f, Operation::Add), "<ClassRef><ListID>80-1</ListID></ClassRef>");
    owner.exporting = true;
    EXPECT_STREQ(f.GetValue(), "<ClassRef><ListID>80-1</ListID></ClassRef>");
    ASSERT_EQ(
        f.SetValue(" <ClassRef><ListID>9</ListID><FullName>X &amp; &#8364;</FullName></ClassRef>"),
        0);
    EXPECT_STREQ(f.ListID(), "9");
    EXPECT_STREQ(f.FullName(), "X & \x80");
    EXPECT_STREQ(f.GetValue(), "<ClassRef><FullName>X &amp; &#8364;</FullName></ClassRef>");
    ASSERT_EQ(f.SetValue("plain"), 0);
    EXPECT_FALSE(f.HasValue());
}

// Escaping goes by code point. Code page 0 reads single bytes, so 0x80 becomes &#8364;, and 65001
// decodes UTF-8 sequences. & and < are escaped, a tab is kept, and a form feed is dropped.
TEST(CQBField, EscapingRoundTripsByCodePoint) {
    struct Case {
        int codePage;
        const char* value;
        const char* written;
    };
    for (const Case& c : std::vector<Case>{
             {0, "\x80 & <\xE9\x0C\t", "<Name>&#8364; &amp; &lt;&#233;\t</Name>"},
             {65001, "\xE2\x82\xAC & <\xC3\xA9 \xE6\x97\xA5",
              "<Name>&#8364; &amp; &lt;&#233; &#26085;</Name>"},
         }) {
        TestOwner owner;
        owner.state.SetCodePage(c.codePage);
        CQBStringField f;
        f.Init(&owner, "", "Name", "Name", 1, 1, 2);
        f.Put(c.value);
        std::string written = Written(f, Operation::Add);
        EXPECT_EQ(written, c.written);
        CDynString back;
        // Strips "<Name>" (6 characters) and "</Name>" (7), leaving size − 13 characters of inner
        // text.
        std::string inner = written.substr(6, written.size() - 13);
        back.Assign(inner.c_str());
        ASSERT_EQ(XmlUnescapeString(back, c.codePage), 0);
        std::string expected = c.value;
        // The form feed was not written, so it is removed from the text expected back.
        expected.erase(std::remove(expected.begin(), expected.end(), '\x0C'), expected.end());
        EXPECT_EQ(std::string(back.GetBuffer()), expected);
    }
    // An out-of-range numeric entity and the unknown "&x;" are left as they are. A numeric entity
    // without a semicolon is still read, and the character after it is consumed: "&#233 " gives
    // byte 0xE9, and "&#12a" gives 0x0C.
    CDynString odd;
    odd.Assign("&#99999999; &#233 &x; &#12a");
    XmlUnescapeString(odd, 0);
    EXPECT_STREQ(odd.GetBuffer(), "&#99999999; \xE9&x; \x0C");
}

// With the flag false, only an element with a value is written; with it true, an empty element is
// written too.
TEST(WriteElement, AlwaysOrWhenValued) {
    CDynString out;
    WriteElement(out, "A", "", false);
    WriteElement(out, "B", "", true);
    WriteElement(out, "C", "v", false);
    EXPECT_STREQ(out.GetBuffer(), "<B></B><C>v</C>");
}
