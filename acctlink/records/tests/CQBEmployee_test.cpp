/*
 * Tests the employee record end to end through CannedConnection, which keeps every request sent
 * and replays queued answers in order. They check the exact request text for Add, Mod, query and
 * delete, how answers load into fields or fail, QBXML version and edition handling, payroll by
 * version and connection, the earnings clear flag, export and import, code pages and request
 * status checks. Several tests pass a null connection because they only build text or set state
 * and never send.
 */
#include "acctlink/records/CQBEmployee.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acctlink/base/acctsync.h"
#include "acctlink/base/resultcodes.h"
#include "acctlink/records/tests/cannedconnection.h"

using namespace acctlink;
using acctlink::test::Answer;
using acctlink::test::CannedConnection;
using acctlink::test::Warnings;

namespace {

// The envelope start at the default version 3.0, which QBXMLVersionIsCheckedBeforeUse shows is
// kept when no valid version is set.
const std::string kHead = "<?xml version=\"1.0\" ?>\n<?qbxml version=\"3.0\"?>\n<QBXML>";
// A returned employee shared by several tests: two elements named Extra that the record does not
// know and one DataExtRet custom field, alongside known fields.
const std::string kReturned =
    "<EmployeeRet><ListID>80000001-1</ListID><TimeCreated>2024-01-01T10:00:00</TimeCreated>"
    "<EditSequence>42</EditSequence><Name>Ann Lee</Name><IsActive>true</IsActive>"
    "<FirstName>Ann</FirstName><LastName>Lee</LastName><Gender>Female</Gender>"
    "<Extra>value</Extra><Extra>second</Extra>"
    "<DataExtRet><OwnerID>0</OwnerID><DataExtName>Badge</DataExtName><DataExtValue>7</"
    "DataExtValue></DataExtRet>"
    "</EmployeeRet>";

// Returns the text after the first from up to the next to, or empty when from is absent; if to is
// missing, the length npos minus a is large, so substr takes the rest.
std::string Between(const std::string& text, const std::string& from, const std::string& to) {
    size_t a = text.find(from);
    if (a == std::string::npos) return "";
    a += from.size();
    return text.substr(a, text.find(to, a) - a);
}

}  // namespace

TEST(CQBEmployee, AddWritesTheExactRequestAndLoadsTheAnswer) {
    CannedConnection qb;
    qb.answers.push_back(Answer("EmployeeAddRs", 0, kReturned));
    CQBEmployee e(&qb);
    // Only the first name is put, so the Add body carries only that element while the loaded
    // answer fills Id, Name and Gender.
    ASSERT_EQ(e.FirstName().Put("Ann"), 0);
    ASSERT_EQ(e.Add(), 0) << e.ErrorText().GetBuffer();
    EXPECT_EQ(qb.Last(), kHead +
                             "<QBXMLMsgsRq onError=\"stopOnError\"><EmployeeAddRq><EmployeeAdd>"
                             "<FirstName>Ann</FirstName></EmployeeAdd></EmployeeAddRq>"
                             "</QBXMLMsgsRq></QBXML>");
    EXPECT_STREQ(e.Id().GetValue(), "80000001-1");
    EXPECT_STREQ(e.EmployeeName().GetValue(), "Ann Lee");
    EXPECT_STREQ(e.Gender().GetValue(), "Female");
    EXPECT_STREQ(e.ErrorText().GetBuffer(), "No error.");
    // The second element of the same name and the unknown ones stay as extra elements.
    ASSERT_EQ(e.ExtraNames().GetCount(), 2);
    EXPECT_STREQ(e.ExtraNames().GetAt(1), "Extra");
    EXPECT_STREQ(e.ExtraValues().GetAt(1), "second");
    // The DataExtRet becomes one custom field, its value 7.
    ASSERT_EQ(e.CustomFieldNames().GetCount(), 1);
    EXPECT_STREQ(e.CustomFieldValues().GetAt(0), "7");
}

TEST(CQBEmployee, AddWithoutAnyNameFailsBeforeSending) {
    CannedConnection qb;
    CQBEmployee e(&qb);
    e.Ssn().Put("123");
    EXPECT_EQ(e.Add(), Result::RequiredFieldUnspecified);
    EXPECT_STREQ(e.ErrorText().GetBuffer(), "You must specify an employee name.");
    // No request was recorded, so the name check ran before anything was sent.
    EXPECT_TRUE(qb.requests.empty());
}

TEST(CQBEmployee, EnvelopeProcessingInstruction) {
    struct Case {
        const char* version;
        bool online;
        std::string declaration;
        const char* versionAfter;
    };
    // CA5.0 is declared as 5.0 while CA3.0, CA2.0 and UK2.0 keep their prefix; online 1.1 is sent
    // and kept as 2.0; 1.0 gets a DOCTYPE instead.
    for (const Case& c : std::vector<Case>{
             {"CA3.0", false, "<?qbxml version=\"CA3.0\"?>", "CA3.0"},
             {"CA5.0", false, "<?qbxml version=\"5.0\"?>", "CA5.0"},
             {"UK2.0", false, "<?qbxml version=\"UK2.0\"?>", "UK2.0"},
             {"CA2.0", false, "<?qbxml version=\"CA2.0\"?>", "CA2.0"},
             {"1.1", true, "<?qbxml version=\"2.0\"?>", "2.0"},
             {"1.0", false, "<!DOCTYPE QBXML PUBLIC \"-//INTUIT//DTD QBXML QBD 1.0//EN\" >", "1.0"},
         }) {
        CannedConnection qb;
        qb.online = c.online;
        CQBEmployee e(&qb);
        ASSERT_EQ(e.SetQBXMLVersion(c.version), 0);
        e.FirstName().Put("Ann");
        e.Add();
        EXPECT_NE(qb.Last().find("<?xml version=\"1.0\" ?>\n" + c.declaration + "\n<QBXML>"),
                  std::string::npos)
            << c.version << "\n"
            << qb.Last();
        // The version after the Add is what the record keeps, which differs from the one set only
        // in the online case.
        EXPECT_STREQ(e.QBXMLVersion(), c.versionAfter);
    }
}

TEST(CQBEmployee, QBXMLVersionIsCheckedBeforeUse) {
    CQBEmployee e(nullptr);
    // Each malformed version is rejected and the default 3.0 stays; UK13.0 shows a prefix and a
    // two-digit major are allowed.
    for (const char* bad : {"3", "3.0\"?><x", "XX3.0", "", "3.0a"}) {
        EXPECT_EQ(e.SetQBXMLVersion(bad), Result::BadStringFormat) << bad;
    }
    EXPECT_STREQ(e.QBXMLVersion(), "3.0");
    EXPECT_EQ(e.SetQBXMLVersion("UK13.0"), 0);
}

TEST(CQBEmployee, ModWithUserSetUnsentFieldWarnsOnceWithoutTheNumber) {
    CannedConnection qb;
    qb.answers.push_back(Answer("EmployeeModRs", 0, kReturned));
    Warnings warnings;
    CQBEmployee e(&qb);
    e.SetWarningSink(&warnings);
    e.Id().Put("80000001-1");
    e.EditSequence().Put("42");
    // SSN set before Update gives one warning, code 801, with the value hidden, and the Mod body
    // keeps only ListID and EditSequence.
    e.Ssn().Put("123-45-6789");
    ASSERT_EQ(e.Update(), 0) << e.ErrorText().GetBuffer();
    ASSERT_EQ(warnings.fired.size(), 1u);
    EXPECT_EQ(warnings.fired[0],
              "801 User-set value of SSN: (hidden) cannot be set for this operation. Ignoring.");
    EXPECT_EQ(Between(qb.Last(), "<EmployeeMod>", "</EmployeeMod>"),
              "<ListID>80000001-1</ListID><EditSequence>42</EditSequence>");
}

TEST(CQBEmployee, QueriesEscapeAndCarryNoMessageSetId) {
    CannedConnection qb;
    // Two answers for the two Gets that are sent; Get with only spaces fails before sending, so
    // two requests are recorded.
    qb.answers.push_back(Answer("EmployeeQueryRs", 0, kReturned));
    qb.answers.push_back(Answer("EmployeeQueryRs", 0, kReturned));
    CQBEmployee e(&qb);
    e.SetRequestId("abc");
    ASSERT_EQ(e.Get("a&b"), 0);
    EXPECT_NE(qb.Last().find("<EmployeeQueryRq><ListID>a&amp;b</ListID><OwnerID>0</OwnerID>"
                             "</EmployeeQueryRq>"),
              std::string::npos);
    EXPECT_EQ(qb.Last().find("newMessageSetID"), std::string::npos);
    // After a query the request id is no longer the one set, nor an asterisk.
    EXPECT_NE(e.RequestId(), "abc");
    EXPECT_NE(e.RequestId(), "*");
    // GetByName trims the surrounding spaces and escapes the ampersand.
    ASSERT_EQ(e.GetByName(" Lee & Co "), 0);
    EXPECT_NE(qb.Last().find("<FullName>Lee &amp; Co</FullName>"), std::string::npos);
    EXPECT_EQ(e.Get("  "), Result::BadStringFormat);
    EXPECT_STREQ(e.ErrorText().GetBuffer(), "An id must be specified to Get.");
    EXPECT_EQ(qb.requests.size(), 2u);
    // A request id in use goes into Add and Mod, escaped.
    e.SetRequestId("x\"y");
    e.FirstName().Put("Ann");
    e.Add();
    EXPECT_NE(
        qb.Last().find("<QBXMLMsgsRq newMessageSetID = \"x&quot;y\" onError=\"stopOnError\">"),
        std::string::npos);
}

TEST(CQBEmployee, DeleteSendsOnlyTheListId) {
    CannedConnection qb;
    qb.answers.push_back(
        Answer("ListDelRs", 0, "<ListDelType>Employee</ListDelType><ListID>1</ListID>"));
    CQBEmployee e(&qb);
    e.Id().Put("1");
    e.FirstName().Put("Ann");
    ASSERT_EQ(e.DeleteRecord(), 0);
    // Delete sends only the list type and ListID even though a first name is set, and leaves no
    // response aggregate.
    EXPECT_EQ(Between(qb.Last(), "<QBXMLMsgsRq onError=\"stopOnError\">", "</QBXMLMsgsRq>"),
              "<ListDelRq><ListDelType>Employee</ListDelType><ListID>1</ListID></ListDelRq>");
    EXPECT_EQ(e.QBResponseAggregate().GetLength(), 0);
}

TEST(CQBEmployee, StatusOfTheAnswer) {
    struct Case {
        std::string answer;
        int result;
        const char* text;
    };
    // 3100 maps to 805 with the status message as text; a messageSetStatusCode attribute gives
    // 511; a status code with a leading space, or text that is not XML, gives 901 with the raw
    // answer appended.
    for (const Case& c : std::vector<Case>{
             {Answer("EmployeeAddRs", 3100, "", "The name is already in use."), 805,
              "The name is already in use."},
             {"<QBXML><QBXMLMsgsRs messageSetStatusCode=\"0\"><EmployeeAddRs statusCode=\"0\"/>"
              "</QBXMLMsgsRs></QBXML>",
              511,
              "The QBRequestId has been used previously for another request. Please use a "
              "different Id."},
             {"<QBXML><QBXMLMsgsRs><EmployeeAddRs statusCode=\" 0\"/></QBXMLMsgsRs></QBXML>", 901,
              "Failure to parse error code<QBXML><QBXMLMsgsRs><EmployeeAddRs statusCode=\" 0\"/>"
              "</QBXMLMsgsRs></QBXML>"},
             {"not xml</a>", 901,
              "Internal error in XML Parser (ParseForReturnedObject)not xml</a>"},
         }) {
        CannedConnection qb;
        qb.answers.push_back(c.answer);
        CQBEmployee e(&qb);
        e.FirstName().Put("Ann");
        EXPECT_EQ(e.Add(), c.result);
        EXPECT_STREQ(e.ErrorText().GetBuffer(), c.text);
        // A failing status leaves the record as it was.
        EXPECT_STREQ(e.FirstName().GetValue(), "Ann");
    }
}

TEST(CQBEmployee, ResponseAggregateWithWholeAnswerResetsFirst) {
    CQBEmployee e(nullptr);
    e.FirstName().Put("Kept?");
    // A failing whole answer still resets the record first, so the first name put before is empty
    // afterwards.
    EXPECT_EQ(e.SetResponseAggregate(Answer("EmployeeQueryRs", 3100, kReturned, "in use").c_str()),
              805);
    EXPECT_STREQ(e.FirstName().GetValue(), "");
    ASSERT_EQ(e.SetResponseAggregate(kReturned.c_str()), 0);
    // An answer without the response wrapper also loads, filling LastName.
    EXPECT_STREQ(e.LastName().GetValue(), "Lee");
}

TEST(CQBEmployee, ElementNamesByEdition) {
    struct Case {
        const char* version;
        const char* ssn;
        const char* gender;
    };
    for (const Case& c : std::vector<Case>{{"UK2.0", "NiNumber", "Sex"},
                                           {"CA3.0", "SIN", "Gender"},
                                           {"CA7.0", "SSN", "Gender"},
                                           {"3.0", "SSN", "Gender"}}) {
        CQBEmployee e(nullptr);
        e.SetQBXMLVersion(c.version);
        e.FirstName().Put("Ann");
        e.Ssn().Put("1");
        // Index 1 of the gender table writes Male.
        e.Gender().SetIndex(1);
        const char* request = nullptr;
        ASSERT_EQ(e.GetAddRequestAggregate(&request), 0);
        std::string r = request;
        EXPECT_NE(r.find(std::string("<") + c.ssn + ">1</"), std::string::npos) << c.version << r;
        EXPECT_NE(r.find(std::string("<") + c.gender + ">Male</"), std::string::npos) << c.version;
        // GetAddRequestAggregate returns the EmployeeAddRq alone, with no envelope, as the check
        // at offset 0 shows.
        EXPECT_EQ(r.rfind("<EmployeeAddRq>", 0), 0u);
    }
}

TEST(CQBEmployee, PayrollByVersionAndConnection) {
    struct Case {
        const char* version;
        bool online;
        bool useTimeData;
        bool isUsingTimeData;
    };
    // At 3.0 only UseTimeData is written, at 2.1 only IsUsingTimeData, and online the payroll
    // block is left out entirely.
    for (const Case& c : std::vector<Case>{{"3.0", false, true, false},
                                           {"2.1", false, false, true},
                                           {"3.0", true, false, false}}) {
        CannedConnection qb;
        qb.online = c.online;
        CQBEmployee e(&qb);
        e.SetQBXMLVersion(c.version);
        e.FirstName().Put("Ann");
        e.UseTimeData().SetIndex(1);
        e.IsUsingTimeData().SetValue("true");
        const char* request = nullptr;
        ASSERT_EQ(e.GetAddRequestAggregate(&request), 0);
        std::string r = request;
        EXPECT_EQ(r.find("<UseTimeDataToCreatePaychecks>UseTimeData<") != std::string::npos,
                  c.useTimeData)
            << c.version << r;
        EXPECT_EQ(r.find("<IsUsingTimeDataToCreatePaychecks>1<") != std::string::npos,
                  c.isUsingTimeData)
            << c.version << r;
        EXPECT_EQ(r.find("<EmployeePayrollInfo>") != std::string::npos, !c.online);
    }
}

TEST(CQBEmployee, ClearEarningsFlagLastsOneUpdate) {
    CannedConnection qb;
    qb.answers.push_back(Answer("EmployeeModRs", 0, kReturned));
    CQBEmployee e(&qb);
    e.Id().Put("1");
    e.EditSequence().Put("2");
    // The pay period is required in a Mod of the payroll information.
    auto* payPeriod = static_cast<CQBEnumField*>(e.PayrollInfo().Child("PayPeriod"));
    // SetIndex(2) writes Weekly from the pay period table.
    payPeriod->SetIndex(2);
    const char* answer = nullptr;
    // ConfigText with name=value sets the flag and with the name alone queries it; after one
    // Update the query answers 0.
    ASSERT_EQ(e.ConfigText("ClearEarningsFlag=true", &answer), 0);
    ASSERT_EQ(e.Update(), 0) << e.ErrorText().GetBuffer();
    EXPECT_NE(qb.Last().find("<EmployeePayrollInfoMod>"), std::string::npos) << qb.Last();
    EXPECT_NE(qb.Last().find("<ClearEarnings>1</ClearEarnings>"), std::string::npos);
    ASSERT_EQ(e.ConfigText("ClearEarningsFlag", &answer), 0);
    EXPECT_STREQ(answer, "0");
}

TEST(CQBEmployee, ExportAndImport) {
    CQBEmployee source(nullptr);
    source.FirstName().Put("Ann");
    const char* document = nullptr;
    ASSERT_EQ(source.WriteExport(&document), 0);
    std::string doc = document;
    std::string body = "<Employee><FirstName>Ann</FirstName></Employee>";
    // The MIC attribute is AcctSyncChecksum of the object body alone, not of the whole document.
    EXPECT_EQ(doc, "<?xml version=\"1.0\" ?><AcctSync-Export Version=\"1.0.2\" MIC=\"" +
                       std::to_string(AcctSyncChecksum(body.c_str())) + "\">" + body +
                       "</AcctSync-Export>");

    struct Case {
        std::string document;
        int result;
        const char* error;
        const char* firstName;
    };
    std::string wrongMic = doc;
    wrongMic.replace(wrongMic.find("MIC=\"") + 5, 1, "9");
    // Two objects give an error but the first is still loaded; an unknown element or a document
    // without the export root loads nothing.
    for (const Case& c : std::vector<Case>{
             {doc, 0, "", "Ann"},
             {wrongMic, 0, "", "Ann"},
             {"<AcctSync-Export><Customer><Name>x</Name></Customer></AcctSync-Export>", 500,
              "Import: Unrecognized element Customer.", ""},
             {"<AcctSync-Export><Employee><FirstName>One</FirstName></Employee><Employee>"
              "<FirstName>Two</FirstName></Employee></AcctSync-Export>",
              500, "Can't import multiple objects at once.", "One"},
             {"<NotExport/>", 500, "Invalid data for import.", ""},
         }) {
        CQBEmployee target(nullptr);
        EXPECT_EQ(target.ReadImport(c.document.c_str()), c.result) << c.document;
        // Only failing cases read the error text; a result of 0 compares against empty.
        EXPECT_STREQ(c.result ? target.ErrorText().GetBuffer() : "", c.error);
        EXPECT_STREQ(target.FirstName().GetValue(), c.firstName);
    }
    CQBEmployee target(nullptr);
    ASSERT_EQ(target.ReadImport(doc.c_str()), 0);
    // The export root's Version attribute is the first imported name.
    ASSERT_GE(target.ImportedNames().GetCount(), 2);
    EXPECT_STREQ(target.ImportedNames().GetAt(0), "Version");
    EXPECT_STREQ(target.ImportedValues().GetAt(0), "1.0.2");
    // An element present but empty counts as set by the host, so the next Mod sends it.
    ASSERT_EQ(target.ReadImport("<AcctSync-Export><Employee><LastName></LastName></Employee>"
                                "</AcctSync-Export>"),
              0);
    EXPECT_TRUE(target.LastName().IsSet());
    // FirstName was not in the document, so it stays unset.
    EXPECT_FALSE(target.FirstName().IsSet());
}

TEST(CQBEmployee, TextRoundTripsInBothCodePages) {
    struct Case {
        int codePage;
        const char* text;
    };
    for (const Case& c :
         std::vector<Case>{{0, "\x80 & <"}, {65001, "\xE2\x82\xAC & < \xE6\x97\xA5"}}) {
        CQBEmployee source(nullptr);
        source.SetCodePage(c.codePage);
        source.FirstName().Put("Ann");
        const char* notes = c.text;
        source.FieldByProperty("Notes")->SetValue(notes);
        source.SetSenderName(c.text);
        const char* document = nullptr;
        ASSERT_EQ(source.WriteExport(&document), 0);
        // Both code pages must produce the character reference &#8364; in the export; the notes
        // and sender name then come back byte for byte in the same code page.
        EXPECT_EQ(std::string(document).find("&#8364;") != std::string::npos, true);
        CQBEmployee target(nullptr);
        target.SetCodePage(c.codePage);
        ASSERT_EQ(target.ReadImport(document), 0) << target.ErrorText().GetBuffer();
        EXPECT_STREQ(target.FieldByProperty("Notes")->GetValue(), c.text);
        EXPECT_STREQ(target.SenderName(), c.text);
    }
}

TEST(CQBEmployee, CheckRequestStatus) {
    struct Case {
        std::string answer;
        int result;
        const char* out;
    };
    // Each case sends an empty message set whose old and new ids are both the escaped r<1; out is
    // always overwritten, with Request not processed. when no response exists, 805: used on 3100,
    // and empty on success or on a 901 parse failure.
    for (const Case& c : std::vector<Case>{
             {"<QBXML><QBXMLMsgsRs></QBXMLMsgsRs></QBXML>", 0, "Request not processed."},
             {"<QBXML><QBXMLMsgsRs><EmployeeAddRs statusCode=\"0\"/></QBXMLMsgsRs></QBXML>", 0, ""},
             {"<QBXML><QBXMLMsgsRs><EmployeeAddRs statusCode=\"3100\" statusMessage=\"used\"/>"
              "</QBXMLMsgsRs></QBXML>",
              0, "805: used"},
             {"<QBXML><QBXMLMsgsRs><EmployeeAddRs statusCode=\"x\"/></QBXMLMsgsRs></QBXML>", 901,
              ""},
             {"<QBXML/>", 901, ""},
         }) {
        CannedConnection qb;
        qb.answers.push_back(c.answer);
        CQBEmployee e(&qb);
        std::string out = "stale";
        EXPECT_EQ(e.CheckRequestStatus("r<1", out), c.result) << c.answer;
        EXPECT_EQ(out, c.out);
        EXPECT_NE(qb.Last().find("<QBXMLMsgsRq oldMessageSetID = \"r&lt;1\" newMessageSetID = "
                                 "\"r&lt;1\" onError=\"stopOnError\"></QBXMLMsgsRq></QBXML>"),
                  std::string::npos);
    }
}
