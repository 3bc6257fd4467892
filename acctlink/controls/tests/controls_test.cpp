/*
 * Drives the Employee, Customer, Vendor and ObjSearch controls through their dispatch ids against
 * a StandIn, which holds scripted answers and records each request the controls send. Each test
 * puts properties and calls a method. It then checks the recorded request text, the properties
 * loaded from the answer, and, for refused calls, the returned handle, description and help
 * context. Handles are compared as the code plus 20001 OR-ed under 0x800A0000. The last test binds
 * nothing and checks how a control refuses when no request processor can be found.
 */
#include <gtest/gtest.h>

#include "acctlink/controls/customer.h"
#include "acctlink/controls/employee.h"
#include "acctlink/controls/objsearch.h"
#include "acctlink/controls/tests/standin.h"
#include "acctlink/controls/vendor.h"

using namespace acctlink::controls;
using namespace controls_test;
using qbstandin::Answer;

namespace {

// Plain substring test on the recorded request text.
bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(EmployeeControl, NewControlDefaultsAndNameRules) {
    StandIn standIn;
    Employee e;
    // A new Employee starts dirty, with IsActive true and SickTimeResetsEachYear false.
    EXPECT_TRUE(Get(e, 14).value.toBool());   // IsActive
    EXPECT_FALSE(Get(e, 31).value.toBool());  // SickTimeResetsEachYear
    EXPECT_TRUE(e.IsDirty());
    // Putting 5 into the boolean IsActive stores true, so any non-zero value is taken as true.
    putProperty(e, 14, Variant(5));
    EXPECT_EQ(Get(e, 14).value, Variant(true));
    // Method 505 takes one "Setting=value" text per call. Setting FirstName and then LastName
    // builds Name as "Ann Lee", joined by a space.
    ASSERT_EQ(Call(e, 505, {Variant(QStringLiteral("FirstName=Ann"))}).hr, hr::Ok);
    ASSERT_EQ(Call(e, 505, {Variant(QStringLiteral("LastName=Lee"))}).hr, hr::Ok);
    EXPECT_EQ(Text(e, 10), QStringLiteral("Ann Lee"));
}

TEST(EmployeeControl, AddsAnEmployeeThroughDispatchIdsAndLoadsTheAnswer) {
    StandIn standIn;
    standIn.script.answers.push_back(
        Answer("EmployeeAddRs", 0,
               "<EmployeeRet><ListID>80000001-1</ListID><EditSequence>11</EditSequence>"
               "<Name>Ann Lee</Name><FirstName>Ann</FirstName><LastName>Lee</LastName>"
               "<Phone>0400 111 222</Phone></EmployeeRet>"));
    Employee e;
    std::vector<QString> status;
    // Collects only Status events, so the check below counts one status text per send.
    FunctionSink sink([&](DispId id, Args& a) {
        if (id == event::Status) status.push_back(a[0].toString());
    });
    e.events()->advise(&sink);
    putProperty(e, 10, Variant(QStringLiteral("Ann Lee")));
    putProperty(e, 19, Variant(QStringLiteral("0400 111 222")));
    putProperty(e, 13, Variant(QStringLiteral("2024-02-01")));
    // Property 11 set to 1 is sent as EmployeeType Regular.
    putProperty(e, 11, Variant(1));
    // The message set id is escaped in the request envelope: "req<1>" goes out as "req&lt;1&gt;".
    putProperty(e, 21, Variant(QStringLiteral("req<1>")));
    ASSERT_EQ(Call(e, 502).hr, hr::Ok) << errorInfo().description.toStdString();
    ASSERT_EQ(standIn.script.requests.size(), 1u);
    const std::string& rq = standIn.Last();
    EXPECT_TRUE(Has(rq, "newMessageSetID = \"req&lt;1&gt;\"")) << rq;
    EXPECT_TRUE(Has(rq, "<FirstName>Ann</FirstName>")) << rq;
    EXPECT_TRUE(Has(rq, "<Phone>0400 111 222</Phone>")) << rq;
    EXPECT_TRUE(Has(rq, "<HiredDate>2024-02-01</HiredDate>")) << rq;
    EXPECT_TRUE(Has(rq, "<EmployeeType>Regular</EmployeeType>")) << rq;
    EXPECT_EQ(Text(e, 24), QStringLiteral("80000001-1"));
    EXPECT_EQ(Text(e, 10), QStringLiteral("Ann Lee"));
    EXPECT_EQ(status, std::vector<QString>{QStringLiteral("Sending request to QuickBooks.")});

    // A refused version never reaches the envelope.
    Outcome v = Put(e, 23, Variant(QStringLiteral("3.0\"?><x")));
    EXPECT_TRUE(failed(v.hr));
    EXPECT_EQ(v.info.helpContext, 23723u);
    EXPECT_EQ(Text(e, 23), QStringLiteral("3.0"));

    // Without an answer the failure reaches the host as an error of the method.
    Outcome again = Call(e, 502);
    EXPECT_EQ(static_cast<std::uint32_t>(again.hr), 0x800A0000u | (601 + 20001));
    EXPECT_EQ(again.info.helpContext, 43701u);
}

TEST(CustomerControl, ModifiesACustomerLoadedFromASearchResult) {
    StandIn standIn;
    const std::string job =
        "<CustomerRet><ListID>8000000B-2</ListID><EditSequence>7</EditSequence>"
        "<Name>Fit-out</Name><FullName>Harbour Dental:Fit-out</FullName>"
        "<ParentRef><ListID>8000000A-1</ListID><FullName>Harbour Dental</FullName></ParentRef>"
        "<Salutation>Ms</Salutation><FirstName>Ann</FirstName><LastName>Lee</LastName>"
        "<Phone>02 9999 0000</Phone></CustomerRet>";
    standIn.script.answers.push_back(Answer("CustomerModRs", 0, job));
    Customer c;
    // The constructor defaults are CreditLimit "0.00" and CreditCardExpMonth 1. Reset (513)
    // empties them to "" and 0, so it does not restore the constructor's values.
    EXPECT_EQ(Text(c, 14), QStringLiteral("0.00"));  // CreditLimit
    EXPECT_EQ(Get(c, 9).value.toInt32(), 1);         // CreditCardExpMonth
    ASSERT_EQ(Call(c, 513).hr, hr::Ok);              // Reset
    EXPECT_EQ(Text(c, 14), QString());
    EXPECT_EQ(Get(c, 9).value.toInt32(), 0);
    // Property 27 loads a whole CustomerRet. The parent's ListID goes to 22, Name to 15 and ListID
    // to 29. Property 7 joins salutation, first and last name with spaces.
    ASSERT_EQ(Put(c, 27, Variant(QString::fromStdString(job))).hr, hr::Ok);
    EXPECT_EQ(Text(c, 22), QStringLiteral("8000000A-1"));  // ParentId
    EXPECT_EQ(Text(c, 15), QStringLiteral("Fit-out"));
    EXPECT_EQ(Text(c, 29), QStringLiteral("8000000B-2"));  // RefId
    EXPECT_EQ(Text(c, 7), QStringLiteral("Ms Ann Lee"));

    putProperty(c, 24, Variant(QStringLiteral("02 9999 1111")));
    // "1,000" is refused with code 106, because the comma is not read as a digit separator.
    Outcome limit = Put(c, 14, Variant(QStringLiteral("1,000")));
    EXPECT_EQ(static_cast<std::uint32_t>(limit.hr), 0x800A0000u | (106 + 20001));
    EXPECT_EQ(limit.info.description, QStringLiteral("Failure to parse 1,000 as dollar amount."));
    EXPECT_EQ(limit.info.helpContext, 23614u);
    // Method 515 sends a modify request carrying the ListID and EditSequence loaded from the
    // record, together with the changed phone.
    ASSERT_EQ(Call(c, 515).hr, hr::Ok) << errorInfo().description.toStdString();
    const std::string& rq = standIn.Last();
    EXPECT_TRUE(Has(rq, "<CustomerModRq")) << rq;
    EXPECT_TRUE(Has(rq, "<ListID>8000000B-2</ListID><EditSequence>7</EditSequence>")) << rq;
    EXPECT_TRUE(Has(rq, "<Phone>02 9999 1111</Phone>")) << rq;
}

TEST(VendorControl, AddsAVendorUnderThe1099Rule) {
    StandIn standIn;
    Vendor v;
    EXPECT_EQ(Text(v, 8), QStringLiteral("0.00"));
    EXPECT_FALSE(Get(v, 9).value.toBool());
    EXPECT_TRUE(Get(v, 12).value.toBool());
    putProperty(v, 24, Variant(QStringLiteral("Sterile Supplies")));
    // With property 9 (1099 eligible) on and no address, the add is refused with code 109 before
    // any request is sent.
    putProperty(v, 9, Variant(true));
    Outcome refused = Call(v, 502);
    EXPECT_EQ(static_cast<std::uint32_t>(refused.hr), 0x800A0000u | (109 + 20001));
    EXPECT_EQ(refused.info.description,
              QStringLiteral("Valid US address with City, State, Zip must be specified for 1099 "
                             "Vendors."));
    EXPECT_EQ(refused.info.helpContext, 44001u);
    EXPECT_TRUE(standIn.script.requests.empty());  // nothing was sent

    // A bare nine-digit tax id is refused with code 102, and the description does not repeat the
    // value.
    Outcome tax = Put(v, 21, Variant(QStringLiteral("123456789")));
    EXPECT_EQ(static_cast<std::uint32_t>(tax.hr), 0x800A0000u | (102 + 20001));
    EXPECT_EQ(tax.info.helpContext, 24021u);
    EXPECT_FALSE(tax.info.description.contains(QLatin1String("123456789")));

    // Property 2 takes the address as element text. Once City, State and PostalCode are present,
    // the add goes through and the 1099 flag is sent as 1.
    putProperty(
        v, 2,
        Variant(QStringLiteral("<Addr1>1 Quay St</Addr1><City>Austin</City><State>TX</State>"
                               "<PostalCode>78701</PostalCode>")));
    standIn.script.answers.push_back(
        Answer("VendorAddRs", 0,
               "<VendorRet><ListID>80000020-1</ListID><Name>Sterile Supplies</Name>"
               "<IsVendorEligibleFor1099>true</IsVendorEligibleFor1099></VendorRet>"));
    ASSERT_EQ(Call(v, 502).hr, hr::Ok) << errorInfo().description.toStdString();
    const std::string& rq = standIn.Last();
    EXPECT_TRUE(Has(rq, "<VendorAddRq")) << rq;
    EXPECT_TRUE(Has(rq, "<City>Austin</City>")) << rq;
    EXPECT_TRUE(Has(rq, "<IsVendorEligibleFor1099>1</IsVendorEligibleFor1099>")) << rq;
    EXPECT_EQ(Text(v, 20), QStringLiteral("80000020-1"));
}

TEST(SearchControl, SearchesCustomersByNameAndIteratesThroughTheResults) {
    StandIn standIn;
    // Each page row gives an id, a name and the record text. Two pages mean the second is only
    // returned by GetNextResults.
    standIn.searches.pages.push_back({{"A-1", "Ann Lee", "<CustomerRet>a</CustomerRet>"},
                                      {"A-2", "Anna Ng", "<CustomerRet>b</CustomerRet>"}});
    standIn.searches.pages.push_back({{"A-3", "Anne Roe", "<CustomerRet>c</CustomerRet>"}});
    ObjSearch s;
    std::vector<QString> status;
    FunctionSink sink([&](DispId id, Args& a) {
        if (id == event::Status) status.push_back(a[0].toString());
    });
    s.events()->advise(&sink);
    // Reset (506) is accepted on a fresh search before any criteria are set.
    ASSERT_EQ(Call(s, 506).hr, hr::Ok);
    putProperty(s, 7, Variant(12));
    putProperty(s, 5, Variant(QStringLiteral("C:\\Books\\clinic.qbw")));
    putProperty(s, 27, Variant(QStringLiteral("An")));
    // Property 17 set to 1 reaches the criteria as ActiveStatus 1. The search also asks for
    // iterated results.
    putProperty(s, 17, Variant(1));
    ASSERT_EQ(Call(s, 507).hr, hr::Ok);
    ASSERT_EQ(standIn.searches.searches.size(), 1u);
    const CQBSearchCriteria& asked = standIn.searches.searches[0];
    EXPECT_EQ(asked.QueryType, 12);
    EXPECT_EQ(asked.NameStartsWith, "An");
    EXPECT_EQ(asked.ActiveStatus, 1);
    EXPECT_TRUE(asked.IterateResults);
    EXPECT_EQ(standIn.searches.connectionString, "C:\\Books\\clinic.qbw");

    QStringList names;
    auto collect = [&] {
        const int count = Get(s, 9).value.toInt32();
        for (int i = 0; i < count; ++i) {
            names << Get(s, 12, {Variant(i)}).value.toString();
            // For every row on the page, property 10 at the same index gives non-empty text.
            EXPECT_FALSE(Get(s, 10, {Variant(i)}).value.toString().isEmpty());
        }
        return count;
    };
    EXPECT_EQ(collect(), 2);
    EXPECT_EQ(Get(s, 8).value.toInt32(), 1);  // RemainingResults
    ASSERT_EQ(Call(s, 504).hr, hr::Ok);       // GetNextResults
    EXPECT_EQ(collect(), 1);
    EXPECT_EQ(names, (QStringList{QStringLiteral("Ann Lee"), QStringLiteral("Anna Ng"),
                                  QStringLiteral("Anne Roe")}));
    // One status text is raised per page, so two pages give two.
    EXPECT_EQ(status.size(), 2u);
    EXPECT_EQ(status.front(), QStringLiteral("Parsing XML Response."));
    // A third GetNextResults after the last page fails with help context 46103.
    Outcome done = Call(s, 504);
    EXPECT_TRUE(failed(done.hr));
    EXPECT_EQ(done.info.helpContext, 46103u);

    // Reset: criteria back to defaults, results gone, connection kept.
    ASSERT_EQ(Call(s, 506).hr, hr::Ok);
    EXPECT_EQ(Get(s, 9).value.toInt32(), 0);
    // After Reset there are no rows, so reading index 0 is refused with 0x800A017D rather than
    // giving empty text.
    EXPECT_EQ(static_cast<std::uint32_t>(Get(s, 10, {Variant(0)}).hr), 0x800A017Du);
    EXPECT_EQ(Get(s, 7).value.toInt32(), 0);
    EXPECT_EQ(Text(s, 27), QString());
    EXPECT_TRUE(Get(s, 1).value.toBool());
    // Reset keeps the connection string while clearing the criteria.
    EXPECT_EQ(Text(s, 5), QStringLiteral("C:\\Books\\clinic.qbw"));
    ASSERT_EQ(Call(s, 502).hr, hr::Ok);
    // Method 502 closes the search connection exactly once.
    EXPECT_EQ(standIn.searches.closes, 1);
}

TEST(Controls, WithoutABoundConnectionRefuseToSendAndSaySo) {
    // No stand-in: the module's own connection, whose local road finds no request processor.
    Employee e;
    // With the name still empty, this call's result is overwritten by the second call before
    // anything is checked.
    Outcome r = Call(e, 502);
    putProperty(e, 10, Variant(QStringLiteral("Ann Lee")));
    r = Call(e, 502);
    // Code 851, that is 0x800A5174, with a description naming the missing request processor.
    EXPECT_EQ(static_cast<std::uint32_t>(r.hr), 0x800A0000u | (851 + 20001));
    EXPECT_TRUE(r.info.description.startsWith(
        QLatin1String("Unable to find the QuickBooks Request Processor")))
        << r.info.description.toStdString();
    ObjSearch s;
    putProperty(s, 7, Variant(12));
    // The search refuses with the same code when nothing is bound.
    EXPECT_EQ(static_cast<std::uint32_t>(Call(s, 507).hr), 0x800A0000u | (851 + 20001));
}

}  // namespace
