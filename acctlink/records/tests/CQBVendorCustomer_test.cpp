/*
 * Tests the customer and vendor records through their field rules, their add requests and the
 * loading of returned records. Money fields turn amount text into two-decimal text. Tax identities
 * follow a rule that depends on the qbXML version. The 1099 check decides whether an Add reaches
 * the canned connection at all. The remaining cases build add requests offline and online and load
 * a customer from a query answer. Records built with a null connection are used wherever nothing
 * is sent.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acctlink/base/resultcodes.h"
#include "acctlink/records/CQBCustomer.h"
#include "acctlink/records/CQBVendor.h"
#include "acctlink/records/tests/cannedconnection.h"

using namespace acctlink;
using acctlink::test::Answer;
using acctlink::test::CannedConnection;

// Each case gives the input, the expected result and the stored value. A success pads to two
// decimals only when fewer are given: "12.345" stays as it is, and "." becomes ".00". A failure
// keeps the part read before the bad character, so "1,000" keeps "1", "1.2.3" keeps "1.2" and "-5"
// keeps nothing.
TEST(CQBMoneyField, AmountRule) {
    struct Case {
        const char* text;
        int code;
        const char* value;
    };
    for (const Case& c : std::vector<Case>{{"12", 0, "12.00"},
                                           {"12.", 0, "12.00"},
                                           {"12.5", 0, "12.50"},
                                           {"12.345", 0, "12.345"},
                                           {".", 0, ".00"},
                                           {"", 0, ""},
                                           {"0", 0, "0.00"},
                                           {"-5", 106, ""},
                                           {"1,000", 106, "1"},
                                           {"1.2.3", 106, "1.2"}}) {
        CQBCustomer customer(nullptr);
        EXPECT_EQ(customer.CreditLimit().PutAmount(c.text), c.code) << c.text;
        EXPECT_STREQ(customer.CreditLimit().GetValue(), c.value) << c.text;
        // The test expects IsSet after every PutAmount, including the empty text and the failing
        // cases.
        EXPECT_TRUE(customer.CreditLimit().IsSet());
        if (c.code) {
            // The failure message quotes the input as given, for example "Failure to parse 1,000
            // as dollar amount."
            EXPECT_EQ(std::string(customer.ErrorText().GetBuffer()),
                      std::string("Failure to parse ") + c.text + " as dollar amount.");
        }
    }
}

// Under version 5.0, only the hyphenated forms of 2-7 or 3-2-4 digits pass. Surrounding spaces and
// the empty text are also accepted. A bare nine-digit number and a number with an extra digit fail
// with 102. Version 6.0 takes the bare form, and CA3.0 takes any text.
TEST(CQBVendor, TaxIdentityRule) {
    struct Case {
        const char* version;
        const char* text;
        int code;
    };
    for (const Case& c : std::vector<Case>{{"5.0", "12-3456789", 0},
                                           {"5.0", "123-45-6789", 0},
                                           {"5.0", " 12-3456789 ", 0},
                                           {"5.0", "123456789", 102},
                                           {"5.0", "12-34567890", 102},
                                           {"5.0", "", 0},
                                           {"6.0", "123456789", 0},
                                           {"CA3.0", "anything", 0}}) {
        CQBVendor vendor(nullptr);
        vendor.SetQBXMLVersion(c.version);
        EXPECT_EQ(vendor.TaxIdentity().Put(c.text), c.code) << c.version << " " << c.text;
        // An accepted text is stored exactly as given, spaces included. A rejected one leaves the
        // field empty.
        EXPECT_STREQ(vendor.TaxIdentity().GetValue(), c.code ? "" : c.text);
        // The number never enters the error text.
        if (c.code) {
            // Every rejected text starts with "123", so searching for that prefix covers each
            // failing case.
            EXPECT_EQ(std::string(vendor.ErrorText().GetBuffer()).find("123"), std::string::npos);
        }
    }
    // A value loaded from QuickBooks is taken without the rule.
    CQBVendor vendor(nullptr);
    vendor.SetQBXMLVersion("5.0");
    ASSERT_EQ(vendor.SetResponseAggregate(
                  "<VendorRet><VendorTaxIdent>123456789</VendorTaxIdent></VendorRet>"),
              0);
    EXPECT_STREQ(vendor.TaxIdentity().GetValue(), "123456789");
}

// With the record marked eligible for 1099, Add checks the address first. Under 3.0 the postal
// code must be five digits, nine digits or five-hyphen-four, and a missing address also fails with
// 109. Under CA3.0 both an address and a tax identity are required (201), and a passing request
// carries the T4A element instead.
TEST(CQBVendor, Check1099) {
    struct Case {
        const char* version;
        const char* zip;
        bool withAddress;
        bool withTaxId;
        int code;
    };
    for (const Case& c : std::vector<Case>{{"3.0", "12345", true, false, 0},
                                           {"3.0", "123456789", true, false, 0},
                                           {"3.0", "12345-6789", true, false, 0},
                                           {"3.0", "1234", true, false, 109},
                                           {"3.0", "12345-678", true, false, 109},
                                           {"3.0", "12345 6789", true, false, 109},
                                           {"3.0", "", false, false, 109},
                                           {"CA3.0", "", false, false, 201},
                                           {"CA3.0", "", true, false, 201},
                                           {"CA3.0", "x", true, true, 0}}) {
        CannedConnection qb;
        // One answer is queued so that a passing Add gets a reply; failing cases leave it unused.
        qb.answers.push_back(Answer("VendorAddRs", 0, "<VendorRet><Name>V</Name></VendorRet>"));
        CQBVendor vendor(&qb);
        vendor.SetQBXMLVersion(c.version);
        vendor.VendorName().Put("V");
        vendor.PutEligibleFor1099(true);
        if (c.withAddress) {
            std::string address =
                std::string("<Addr1>1 Main</Addr1><City>Town</City><State>NY</State>") +
                "<PostalCode>" + c.zip + "</PostalCode>";
            ASSERT_EQ(vendor.Address().SetValue(address.c_str()), 0);
        }
        if (c.withTaxId) vendor.TaxIdentity().Put("1");
        EXPECT_EQ(vendor.Add(), c.code) << c.version << " " << c.zip;
        // A failed check returns before anything reaches the connection, so no request is
        // recorded.
        EXPECT_EQ(qb.requests.size(), c.code ? 0u : 1u);
        if (c.code == 201) {
            // The message names the first missing field: Address when there is none, otherwise
            // TaxIdentity.
            std::string expected = c.withAddress ? "Field TaxIdentity is required in this context."
                                                 : "Field Address is required in this context.";
            EXPECT_EQ(std::string(vendor.ErrorText().GetBuffer()), expected);
        }
        if (!c.code && std::string(c.version) == "CA3.0") {
            EXPECT_NE(qb.Last().find("<IsVendorEligibleForT4A>1</IsVendorEligibleForT4A>"),
                      std::string::npos);
        }
    }
}

// ResetRecord keeps the flag's value and HasValue but clears IsSet. The add request built
// afterwards under 7.0 still writes the flag as 1.
TEST(CQBVendor, ResetKeepsThe1099Flag) {
    CQBVendor vendor(nullptr);
    vendor.PutEligibleFor1099(true);
    vendor.ResetRecord();
    EXPECT_TRUE(vendor.EligibleFor1099().Value());
    EXPECT_TRUE(vendor.EligibleFor1099().HasValue());
    EXPECT_FALSE(vendor.EligibleFor1099().IsSet());
    vendor.SetQBXMLVersion("7.0");
    vendor.VendorName().Put("V");
    vendor.Address().SetValue(
        "<Addr1>1</Addr1><City>C</City><State>S</State><PostalCode>12345</PostalCode>");
    const char* request = nullptr;
    ASSERT_EQ(vendor.GetAddRequestAggregate(&request), 0) << vendor.ErrorText().GetBuffer();
    EXPECT_NE(std::string(request).find("<IsVendorEligibleFor1099>1</IsVendorEligibleFor1099>"),
              std::string::npos);
}

// The same values give different bodies offline and online. Online, the Contact, CreditLimit and
// CreditCardInfo elements are left out. In both bodies the "&" in the name is escaped, and "100"
// is written as "100.00".
TEST(CQBCustomer, AddRequestAndOnlineFields) {
    struct Case {
        bool online;
        std::string body;
    };
    // A contact name given whole writes all four name parts, empty ones included.
    const std::string names =
        "<Salutation></Salutation><FirstName>Ann</FirstName><MiddleName></MiddleName>"
        "<LastName>Lee</LastName>";
    for (const Case& c : std::vector<Case>{
             {false,
              "<Name>Smith &amp; Co</Name>" + names +
                  "<Contact>Ann Lee</Contact><CreditLimit>100.00</CreditLimit>"
                  "<CreditCardInfo><CreditCardNumber>4111</CreditCardNumber>\n</CreditCardInfo>"},
             {true, "<Name>Smith &amp; Co</Name>" + names},
         }) {
        CannedConnection qb;
        qb.online = c.online;
        CQBCustomer customer(&qb);
        customer.Text("CustomerName").Put("Smith & Co");
        customer.SetContactName("Ann Lee");
        customer.CreditLimit().PutAmount("100");
        customer.CreditCardInfo().SetChildValue("CreditCardNumber", "4111");
        const char* request = nullptr;
        ASSERT_EQ(customer.GetAddRequestAggregate(&request), 0) << customer.ErrorText().GetBuffer();
        EXPECT_EQ(std::string(request),
                  "<CustomerAddRq><CustomerAdd>" + c.body + "</CustomerAdd></CustomerAddRq>");
    }
}

// The ListID is read through the property "Id", and the contact name is composed from Salutation,
// FirstName and LastName joined by spaces. The escaped FullName inside ParentRef is unescaped on
// load.
TEST(CQBCustomer, LoadsASearchResultAndComposesTheContactName) {
    CQBCustomer customer(nullptr);
    ASSERT_EQ(
        customer.SetResponseAggregate(
            "<CustomerRet><ListID>8-1</ListID><Name>Smith</Name><ParentRef><ListID>7</ListID>"
            "<FullName>Parent &amp; Co</FullName></ParentRef><Salutation>Dr.</Salutation>"
            "<FirstName>Ann</FirstName><LastName>Lee</LastName><Phone>0412 345 678</Phone>"
            "<BillAddress><Addr1>1 Main</Addr1><City>Town</City></BillAddress></CustomerRet>"),
        0)
        << customer.ErrorText().GetBuffer();
    EXPECT_STREQ(customer.Text("Id").GetValue(), "8-1");
    EXPECT_EQ(customer.ContactName(), "Dr. Ann Lee");
    EXPECT_STREQ(customer.Text("Phone").GetValue(), "0412 345 678");
    EXPECT_STREQ(customer.BillingAddress().PartValue(CQBAddressField::City), "Town");
    // The static_cast assumes the "Parent" property is held by a reference field.
    auto* parent = static_cast<CQBRefField*>(customer.FieldByProperty("Parent"));
    EXPECT_STREQ(parent->FullName(), "Parent & Co");
    // The customer record exposes 49 fields, and index 3 with the second argument 2 is refused
    // with InvalidEmployeeField.
    EXPECT_EQ(customer.FieldCount(), 49);
    EXPECT_EQ(customer.GetFieldByIndex(3, 2), Result::InvalidEmployeeField);
}
