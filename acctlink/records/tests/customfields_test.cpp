/*
 * Tests custom fields on an employee record that was first loaded from an answer holding one
 * "Badge" value. SetCustomField compares the name with the stored names and looks at the new value
 * to choose a modify, delete or add request. The local store changes only after that request
 * succeeds. Failures cover reading before any load, a version below 3.0, setting before retrieval
 * and an error status in the answer.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acctlink/base/resultcodes.h"
#include "acctlink/records/CQBEmployee.h"
#include "acctlink/records/tests/cannedconnection.h"

using namespace acctlink;
using acctlink::test::Answer;
using acctlink::test::CannedConnection;

namespace {

// The ListID holds an escaped "&", so the tests also show that the reference in each request is
// escaped again.
const char* kRetrieved =
    "<EmployeeRet><ListID>X&amp;1</ListID><FirstName>Ann</FirstName><DataExtRet><OwnerID>0</"
    "OwnerID>"
    "<DataExtName>Badge</DataExtName><DataExtValue>7</DataExtValue></DataExtRet></EmployeeRet>";

// Cuts out the message body: it starts right after the 22-character text `onError="stopOnError">`
// and ends before the closing QBXMLMsgsRq tag.
std::string Body(const std::string& request) {
    size_t a = request.find("onError=\"stopOnError\">") + 22;
    return request.substr(a, request.find("</QBXMLMsgsRq>") - a);
}

}  // namespace

// A stored name matches regardless of case: "BADGE" modifies Badge, and the request carries the
// name as given. An empty value for a stored name deletes it, leaving 0 names. A new name is added
// even with an empty value, and its name is escaped, giving 2 names. An empty name sends nothing
// and leaves the one stored name alone.
TEST(CustomFields, RequestsAndStore) {
    struct Case {
        const char* name;
        const char* value;
        int result;
        std::string body;  // "" when nothing is sent
        int storedCount;
        const char* stored;  // value read back by name afterwards
    };
    const std::string ref =
        "<ListDataExtType>Employee</ListDataExtType><ListObjRef><ListID>X&amp;1</ListID></"
        "ListObjRef>";
    for (const Case& c : std::vector<Case>{
             {"Badge", "8", 0,
              "<DataExtModRq><DataExtMod><OwnerID>0</OwnerID><DataExtName>Badge</DataExtName>" +
                  ref + "<DataExtValue>8</DataExtValue></DataExtMod></DataExtModRq>",
              1, "8"},
             {"BADGE", "9", 0,
              "<DataExtModRq><DataExtMod><OwnerID>0</OwnerID><DataExtName>BADGE</DataExtName>" +
                  ref + "<DataExtValue>9</DataExtValue></DataExtMod></DataExtModRq>",
              1, "9"},
             {"Badge", "", 0,
              "<DataExtDelRq><DataExtDel><OwnerID>0</OwnerID><DataExtName>Badge</DataExtName>" +
                  ref + "</DataExtDel></DataExtDelRq>",
              0, ""},
             {"Room & <1>", "", 0,
              "<DataExtAddRq><DataExtAdd><OwnerID>0</OwnerID><DataExtName>Room &amp; "
              "&lt;1&gt;</DataExtName>" +
                  ref + "<DataExtValue></DataExtValue></DataExtAdd></DataExtAddRq>",
              2, ""},
             {"", "x", 0, "", 1, ""},
         }) {
        CannedConnection qb;
        CQBEmployee e(&qb);
        ASSERT_EQ(e.SetResponseAggregate(kRetrieved), 0);
        // One success answer is queued before each call; the case that sends nothing leaves it
        // unused.
        qb.answers.push_back(Answer("DataExtRs", 0, ""));
        EXPECT_EQ(e.SetCustomField(c.name, c.value), c.result) << c.name;
        EXPECT_EQ(qb.requests.empty() ? "" : Body(qb.Last()), c.body) << c.name;
        EXPECT_EQ(e.CustomFieldNames().GetCount(), c.storedCount) << c.name;
        const char* value = nullptr;
        e.GetCustomFieldValue(c.name, &value);
        EXPECT_STREQ(value, c.stored) << c.name;
    }
}

TEST(CustomFields, Failures) {
    CannedConnection qb;
    CQBEmployee e(&qb);
    const char* value = nullptr;
    // Reading a name before any load still returns 0 and gives "".
    EXPECT_EQ(e.GetCustomFieldValue("Badge", &value), 0);
    EXPECT_STREQ(value, "");
    e.SetQBXMLVersion("2.1");
    EXPECT_EQ(e.SetCustomField("Badge", "1"), Result::CustomFieldsNeedVersion3);
    EXPECT_STREQ(e.ErrorText().GetBuffer(),
                 "Setting custom fields requires that QBXMLVersion be at least 3.0.");
    e.SetQBXMLVersion("3.0");
    // The version now passes, but the record has no retrieved ListID, so the call fails with -1.
    EXPECT_EQ(e.SetCustomField("Badge", "1"), -1);
    EXPECT_STREQ(e.ErrorText().GetBuffer(),
                 "You must retrieve this object from QuickBooks before setting custom fields.");
    ASSERT_EQ(e.SetResponseAggregate(kRetrieved), 0);
    // An error status of 3100 makes SetCustomField return 805. The stored value stays "7" when
    // read back under the lower-case name, and exactly one request was sent.
    qb.answers.push_back(Answer("DataExtRs", 3100, "", "in use"));
    EXPECT_EQ(e.SetCustomField("Badge", "2"), 805);
    e.GetCustomFieldValue("badge", &value);
    EXPECT_STREQ(value, "7");
    EXPECT_TRUE(qb.requests.size() == 1u);
}
