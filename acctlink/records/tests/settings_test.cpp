/*
 * Drives records through ConfigText, which takes a setting either as a bare name (a query) or as
 * name=value (an assignment). A query answers through the out pointer. The key table runs many
 * steps in order on one employee loaded with Get: XPath navigation over the last answer, reference
 * parts, read-only and import keys. Further cases cover an AppendAfter that lasts one request,
 * money assignments that follow the amount rule, and an export imported into another record.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acctlink/base/resultcodes.h"
#include "acctlink/records/CQBCustomer.h"
#include "acctlink/records/CQBEmployee.h"
#include "acctlink/records/tests/cannedconnection.h"

using namespace acctlink;
using acctlink::test::Answer;
using acctlink::test::CannedConnection;

// The steps depend on each other. Setting XPath selects the element that XText and XElement then
// read. Assigning BillingRateName clears BillingRateId. The "ro-" prefix writes TimeCreated, which
// the plain name refused. "sendername" shows that names match regardless of case, and an unknown
// name returns -1 with an empty answer.
TEST(RecordSettings, KeyTable) {
    struct Step {
        const char* request;
        int result;
        std::string answer;
    };
    CannedConnection qb;
    qb.answers.push_back(
        Answer("EmployeeQueryRs", 0,
               "<EmployeeRet><ListID>1</ListID><Name>Ann</Name><Extra>e</Extra>"
               "<BillingRateRef><ListID>B1</ListID></BillingRateRef></EmployeeRet>"));
    CQBEmployee e(&qb);
    ASSERT_EQ(e.SetQBXMLVersion("6.0"), 0);
    // Get consumes the queued EmployeeQueryRs, which gives the XPath steps an answer to read.
    ASSERT_EQ(e.Get("1"), 0);
    for (const Step& s : std::vector<Step>{
             {"StopOnError", 0, "True"},
             {"EnforceMaxLength", 0, "1"},
             {"FullRequest", 0, "0"},
             {"GetByName=A&B", 0,
              "<EmployeeQueryRq><FullName>A&amp;B</FullName><OwnerID>0</OwnerID></"
              "EmployeeQueryRq>"},
             {"Get=  ", Result::BadStringFormat, ""},
             {"XPath", 0, "/QBXML/QBXMLMsgsRs/[1]"},
             {"XChildren", 0, "1"},
             {"XPath=/QBXML/QBXMLMsgsRs/[1]/EmployeeRet/Name", 0, ""},
             {"XText", 0, "Ann"},
             {"XElement", 0, "Name"},
             {"XPath=/QBXML/Nothing", Result::InvalidXPath, ""},
             {"HasXPath=/QBXML", 0, "True"},
             {"HasXPath", 0, "False"},
             {"EmployeeName", 0, "Ann"},
             {"Extra", 0, "e"},
             {"BillingRateId", 0, "B1"},
             {"BillingRateName=Senior", 0, ""},
             {"BillingRateId", 0, ""},
             {"BillingRateName", 0, "Senior"},
             {"TimeCreated=2024", Result::ReadOnlyField, ""},
             {"ro-TimeCreated=2024", 0, ""},
             {"TimeCreated", 0, "2024"},
             {"import-Version", Result::NotSpecialField, ""},
             {"Address.Addr1", Result::BadSpecialFieldSyntax, ""},
             {"Address.Addr1[1]", Result::NotSpecialField, ""},
             {"sendername=Clinic", 0, ""},
             {"SenderName", 0, "Clinic"},
             {"Nonsense", -1, ""},
             {"FullRequest=true", 0, ""},
         }) {
        // The answer starts as "" so that a step leaving it untouched compares as empty; a null
        // answer also compares as "".
        const char* answer = "";
        EXPECT_EQ(e.ConfigText(s.request, &answer), s.result)
            << s.request << " " << e.ErrorText().GetBuffer();
        EXPECT_EQ(std::string(answer ? answer : ""), s.answer) << s.request;
    }
    // The test expects the error text to be empty after the table, although earlier steps failed.
    EXPECT_STREQ(e.ErrorText().GetBuffer(), "");
    const char* answer = nullptr;
    // Once FullRequest is true, GetByName answers with the whole document, starting with the XML
    // declaration. Earlier, with FullRequest set to 0, it gave only the query element.
    ASSERT_EQ(e.ConfigText("GetByName=Ann", &answer), 0);
    EXPECT_EQ(std::string(answer).rfind("<?xml version=\"1.0\" ?>", 0), 0u);
}

// AppendAfter inserts raw XML after the named element, and spaces around the name are accepted.
// Only the next request, the Add, carries it; the add request built afterwards does not.
TEST(RecordSettings, AppendAfterLastsOneRequest) {
    CannedConnection qb;
    qb.answers.push_back(
        Answer("EmployeeAddRs", 0, "<EmployeeRet><ListID>1</ListID></EmployeeRet>"));
    CQBEmployee e(&qb);
    const char* answer = nullptr;
    e.FirstName().Put("Ann");
    e.FieldByProperty("Phone")->SetValue("1");
    ASSERT_EQ(e.ConfigText("AppendAfter: Phone =<Raw>x</Raw>", &answer), 0);
    ASSERT_EQ(e.Add(), 0);
    EXPECT_NE(qb.Last().find("<Phone>1</Phone><Raw>x</Raw>"), std::string::npos) << qb.Last();
    const char* request = nullptr;
    e.FirstName().Put("Ann");
    e.FieldByProperty("Phone")->SetValue("1");
    ASSERT_EQ(e.GetAddRequestAggregate(&request), 0);
    EXPECT_EQ(std::string(request).find("<Raw>"), std::string::npos);
}

// Assignments through the settings use the same rule as PutAmount: "12.5" is stored as "12.50",
// and "1,000" fails with InvalidAmount and the same message.
TEST(RecordSettings, MoneyThroughTheSettingsFollowsTheAmountRule) {
    CQBCustomer c(nullptr);
    const char* answer = nullptr;
    EXPECT_EQ(c.ConfigText("CreditLimit=12.5", &answer), 0);
    EXPECT_STREQ(c.CreditLimit().GetValue(), "12.50");
    EXPECT_EQ(c.ConfigText("CreditLimit=1,000", &answer), Result::InvalidAmount);
    EXPECT_STREQ(c.ErrorText().GetBuffer(), "Failure to parse 1,000 as dollar amount.");
}

// AXMExport writes a document that "acctsync-import=" loads into a second record. After the
// import, "IMPORT-Version" answers "1.0.2", whereas the same key failed with NotSpecialField on a
// record that had imported nothing.
TEST(RecordSettings, ImportKeysAndExport) {
    CQBEmployee source(nullptr);
    source.FirstName().Put("Ann");
    const char* document = nullptr;
    ASSERT_EQ(source.ConfigText("AXMExport", &document), 0);
    std::string doc = document;
    CQBEmployee target(nullptr);
    const char* answer = nullptr;
    ASSERT_EQ(target.ConfigText(("acctsync-import=" + doc).c_str(), &answer), 0);
    ASSERT_EQ(target.ConfigText("IMPORT-Version", &answer), 0);
    EXPECT_STREQ(answer, "1.0.2");
    EXPECT_STREQ(target.FirstName().GetValue(), "Ann");
}
