// The connection against the scripted request processor and the HTTP stand-ins on 127.0.0.1.
#include "acctlink/connection/qbconnection.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "acctlink/base/acctsync.h"
#include "acctlink/base/resultcodes.h"
#include "acctlink/records/CQBCustomer.h"
#include "acctlink/transport/eventloop.h"
#include "testpeers/accounting/httpstandin.h"
#include "testpeers/accounting/processorstandin.h"
#include "testpeers/http/httppeer.h"

namespace acctlink {
namespace {

using testpeers::accounting::HttpStandIn;
using testpeers::accounting::OnlineStandIn;
using testpeers::accounting::QbxmlAnswer;
using testpeers::accounting::RemoteConnectorStandIn;
using testpeers::accounting::Reply;
using testpeers::accounting::ScriptedProcessorFactory;
using testpeers::accounting::SeenRequest;

// Collects every status text the connection fires, in order. Joined ends each text with a newline,
// so the expected logs end with one too.
struct StatusLog : CQBStatusSink {
    void FireStatus(const char* text) override { texts.emplace_back(text); }
    std::string Joined() const {
        std::string out;
        for (const auto& t : texts) out += t + "\n";
        return out;
    }
    std::vector<std::string> texts;
};

// Members are destroyed in reverse order, so conn goes before the processor factory and the status
// sink it points at. Both pointers are set in the body, once every member exists.
struct LocalFixture : ::testing::Test {
    LocalFixture() {
        conn.SetRequestProcessorFactory(&processor);
        conn.SetStatusSink(&status);
    }
    // Passes 0 as the third argument, as every test here does, and keeps the response text in last
    // for later checks.
    int Send(const char* request = "<QBXML/>") {
        CDynString response;
        int r = conn.SendRequest(response, request, 0);
        last = response.GetBuffer();
        return r;
    }
    ScriptedProcessorFactory processor;
    CQBConnection conn;
    StatusLog status;
    std::string last;
};

// ---- connection string ----------------------------------------------------------------------

TEST(ConnectionString, PutAndParseTable) {
    // One row per text: what SetConnectionString returns, how the string is stored (nullptr means
    // as given), what ParseConnectionString returns, and the values it reads. A refused put
    // returns 110 for bad quoting or 871 for the read-only ticket key.
    struct Case {
        const char* text;
        int putResult;
        const char* stored;  // nullptr: the put failed and the string stayed ""
        int parseResult;
        const char* appName;
        const char* companyFile;
        const char* url;
        const char* error;  // the error text of the failing step
    };
    // Single-quoted values are stored with double quotes, so applicationname='Orlimar' becomes
    // applicationname="Orlimar". A single-quoted value holding double quotes is stored that way
    // too, and only the parse rejects it. A bare path with no key parses to no company file; one
    // containing '=' fails the parse.
    const Case cases[] = {
        {"C:\\Books\\My Company.qbw", 0, "C:\\Books\\My Company.qbw", 0, "Unnamed Application", "",
         "", ""},
        {"applicationname='Orlimar' companyfile='C:\\a.qbw'", 0,
         "applicationname=\"Orlimar\" companyfile=\"C:\\a.qbw\"", 0, "Orlimar", "C:\\a.qbw", "",
         ""},
        {"ApplicationName=\"Orlimar\" COMPANYFILE=\"x.qbw\" Url=\"http://h/\"", 0, nullptr, 0,
         "Orlimar", "x.qbw", "http://h/", ""},
        {"applicationname=\"\"", 0, nullptr, 0, "Unnamed Application", "", "", ""},
        {"applicationname='a';companyfile='b'", 110, nullptr, 0, "", "", "",
         "Invalid value for QBConnectionString (single quotes are not allowed inside "
         "single-quoted values - use double quotes instead)."},
        {"applicationname=\"a\"x", 110, nullptr, 0, "", "", "",
         "Invalid value for QBConnectionString (double quotes are not allowed inside "
         "double-quoted values - use single quotes instead)."},
        {"applicationname='say \"hi\"'", 0, "applicationname=\"say \"hi\"\"", 110,
         "Unnamed Application", "", "", "Invalid value for QBConnectionString."},
        {"companyfile=C:\\a.qbw", 0, "companyfile=C:\\a.qbw", 110, "Unnamed Application", "", "",
         "Invalid value for QBConnectionString."},
        {"C:\\odd=name.qbw", 0, "C:\\odd=name.qbw", 110, "Unnamed Application", "", "",
         "Invalid value for QBConnectionString."},
        {"QBConnectionTicket=\"x\"", 871, nullptr, 0, "", "", "",
         "You may not set QBConnectionTicket. This value is readonly."},
        {"qbxmlversion=\"3.0<x\"", 0, nullptr, 110, "Unnamed Application", "", "",
         "Invalid value for QBConnectionString."},
    };
    // A fresh connection per case, so no value from an earlier parse carries over.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CQBConnection conn;
        int put = conn.SetConnectionString(c.text);
        ASSERT_EQ(put, c.putResult);
        // A refused put leaves the stored string empty and skips the parse.
        if (put) {
            EXPECT_STREQ(conn.ErrorText().GetBuffer(), c.error);
            EXPECT_EQ(conn.ConnectionString(), "");
            continue;
        }
        EXPECT_EQ(conn.ConnectionString(), c.stored ? c.stored : c.text);
        int parse = conn.ParseConnectionString();
        EXPECT_EQ(parse, c.parseResult);
        if (parse) {
            EXPECT_STREQ(conn.ErrorText().GetBuffer(), c.error);
        }
        // Values are checked even after a failed parse, and the defaults still show; for example,
        // the application name falls back to Unnamed Application.
        EXPECT_EQ(conn.ApplicationName(), c.appName);
        EXPECT_EQ(conn.CompanyFile(), c.companyFile);
        EXPECT_EQ(conn.Url(), c.url);
    }
}

TEST(ConnectionString, NumbersModesAndVersion) {
    CQBConnection conn;
    ASSERT_EQ(
        conn.SetConnectionString("timeout=\"12\" delayafterclose=\"-5\" "
                                 "qbconnectionmode=\"SingleUserMode\" qbxmlversion=\"CA3.0\""),
        0);
    // Numbers are read as signed, so delayafterclose keeps -5, and SingleUserMode sets connection
    // mode 1.
    ASSERT_EQ(conn.ParseConnectionString(), 0);
    EXPECT_EQ(conn.Timeout(), 12);
    EXPECT_EQ(conn.DelayAfterClose(), -5);
    EXPECT_EQ(conn.ConnectionMode(), 1);
    EXPECT_EQ(conn.Version(), "CA3.0");
    // An unknown word leaves the mode; an empty version leaves the version.
    ASSERT_EQ(conn.SetConnectionString("qbconnectionmode=\"sometimes\" qbxmlversion=\"\""), 0);
    ASSERT_EQ(conn.ParseConnectionString(), 0);
    EXPECT_EQ(conn.ConnectionMode(), 1);
    EXPECT_EQ(conn.Version(), "CA3.0");
}

TEST(ConnectionString, InterruptRenewsTheRequestIdAndKeepsTheString) {
    CQBConnection conn;
    ASSERT_EQ(conn.SetConnectionString("applicationname=\"A\""), 0);
    std::string before = conn.RequestId();
    // interrupt is taken as a command, not as a string: it renews the request id and leaves the
    // stored text as it was.
    ASSERT_EQ(conn.SetConnectionString("interrupt"), 0);
    EXPECT_EQ(conn.ConnectionString(), "applicationname=\"A\"");
    EXPECT_NE(conn.RequestId(), before);
    // The third id an object makes ends in -3 (the first is made at start).
    std::string id;
    conn.MakeRequestId(id);
    EXPECT_EQ(id.substr(id.size() - 2), "-3");
}

TEST(ConnectionString, KeyEditorsAndOnlineState) {
    CQBConnection conn;
    // A connection ticket for the online service makes the connection online without any url.
    ASSERT_EQ(conn.SetConnectionString("applicationid=\"A\" qboeconnectionticket=\"C\""), 0);
    EXPECT_TRUE(conn.IsOnline());
    // The key is appended after one space with its value in double quotes; the ampersand is stored
    // as given, not escaped.
    conn.SetConnectionStringKey("QBOEFinalSessionTicket", "F&1");
    EXPECT_EQ(conn.ConnectionString(),
              "applicationid=\"A\" qboeconnectionticket=\"C\" QBOEFinalSessionTicket=\"F&1\"");
    conn.RemoveConnectionStringKey("qboeconnectionticket");
    // Removing a key leaves the spaces that surrounded it, hence two spaces between the remaining
    // pairs.
    EXPECT_EQ(conn.ConnectionString(), "applicationid=\"A\"  QBOEFinalSessionTicket=\"F&1\"");
    // Still online through the final-ticket key; removing that key as well ends it.
    EXPECT_TRUE(conn.IsOnline());
    conn.RemoveConnectionStringKey("QBOEFinalSessionTicket");
    EXPECT_FALSE(conn.IsOnline());
    // A newly stored string replaces every key, so the earlier online keys are gone.
    ASSERT_EQ(conn.SetConnectionString("companyfile=x"), 0);
    EXPECT_FALSE(conn.IsOnline());
}

// ---- local road -----------------------------------------------------------------------------

TEST_F(LocalFixture, OneExchangeOpensAndClosesItsOwnSession) {
    // The next ProcessRequest gets this CustomerQueryRs answer back.
    processor.script.answers.push_back(QbxmlAnswer("CustomerQueryRs", 0, ""));
    ASSERT_EQ(conn.SetConnectionString(
                  "applicationid=\"ID1\" applicationname=\"Orlimar\" companyfile=\"/b/c.qbw\" "
                  "qbconnectionmode=\"multiusermode\""),
              0);
    ASSERT_EQ(Send("<Q/>"), 0);
    // With no persistent connection, one send runs the whole cycle: create, open, begin, process,
    // end, close. With no version given, generation 2 is created. Multi-user mode reaches the
    // processor as fileMode 1, and the scripted processor numbers its tickets T1, T2 and so on.
    EXPECT_EQ(processor.script.Joined(),
              "Create 2; OpenConnection ID1|Orlimar; BeginSession /b/c.qbw|1; ProcessRequest T1; "
              "EndSession T1; CloseConnection");
    EXPECT_EQ(processor.script.requests, std::vector<std::string>{"<Q/>"});
    EXPECT_NE(last.find("CustomerQueryRs"), std::string::npos);
    // Each step of the cycle fires one status text, in the same order.
    EXPECT_EQ(status.Joined(),
              "Connection to QuickBooks opened.\nSession with company file opened.\n"
              "Posting data to QuickBooks request processor.\n"
              "Response received from QuickBooks request processor.\n"
              "Session with company file closed.\nConnection to QuickBooks closed.\n");
}

TEST_F(LocalFixture, PersistentConnectionKeepsOneSessionUntilClosed) {
    // A second OpenConnection while the session is open adds nothing; only one BeginSession is
    // seen.
    ASSERT_EQ(conn.OpenConnection(), 0);
    ASSERT_EQ(conn.OpenConnection(), 0);
    EXPECT_TRUE(conn.HasPersistentSession());
    ASSERT_EQ(Send(), 0);
    ASSERT_EQ(Send(), 0);
    EXPECT_EQ(processor.script.Count("BeginSession"), 1);
    // Both sends use ticket T1 of the one open session, and neither ends it.
    EXPECT_EQ(processor.script.Count("ProcessRequest T1"), 2);
    EXPECT_EQ(processor.script.Count("EndSession"), 0);
    ASSERT_EQ(conn.ClosePersistentConnection(), 0);
    EXPECT_FALSE(conn.HasPersistentSession());
    EXPECT_EQ(processor.script.Count("EndSession T1"), 1);
    // After the close every exchange has a session of its own.
    ASSERT_EQ(Send(), 0);
    ASSERT_EQ(Send(), 0);
    // One begin for the persistent session plus one per send since then: 3 begins and 3 ends, with
    // no session left open.
    EXPECT_EQ(processor.script.Count("BeginSession"), 3);
    EXPECT_EQ(processor.script.Count("EndSession"), 3);
    EXPECT_EQ(processor.script.openSessions, 0);
}

TEST_F(LocalFixture, ProcessorGenerationFollowsTheVersionAndOnlyUpgrades) {
    struct Step {
        const char* version;
        const char* created;
    };
    // The generation follows the version, but once 2 has been created a lower version keeps 2.
    // Here 2.0 and 1.1 give 1, 3.0 gives 2, and after that 2.0 and CA2.0 stay at 2.
    const Step steps[] = {{"2.0", "Create 1"},
                          {"1.1", "Create 1"},
                          {"3.0", "Create 2"},
                          {"2.0", "Create 2"},
                          {"CA2.0", "Create 2"}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.version);
        ASSERT_EQ(
            conn.SetConnectionString((std::string("qbxmlversion=\"") + s.version + "\"").c_str()),
            0);
        // Clearing the trace makes front() the Create of this send alone.
        processor.script.calls.clear();
        ASSERT_EQ(Send(), 0);
        EXPECT_EQ(processor.script.calls.front(), s.created);
    }
}

TEST_F(LocalFixture, UpgradeClosesTheFirstGenerationsOpenSession) {
    ASSERT_EQ(conn.SetConnectionString("qbxmlversion=\"2.0\""), 0);
    ASSERT_EQ(conn.OpenConnection(), 0);
    ASSERT_EQ(conn.SetConnectionString("qbxmlversion=\"4.0\""), 0);
    ASSERT_EQ(Send(), 0);
    // Moving from 2.0 to 4.0 with a session open ends T1 and closes the first-generation
    // connection. It then opens a second-generation one whose new session T2 stays persistent. An
    // empty company file and the default mode go out as "|2".
    EXPECT_EQ(processor.script.Joined(),
              "Create 1; OpenConnection |Unnamed Application; BeginSession |2; EndSession T1; "
              "CloseConnection; Create 2; OpenConnection |Unnamed Application; BeginSession |2; "
              "ProcessRequest T2");
    EXPECT_TRUE(conn.HasPersistentSession());
}

TEST_F(LocalFixture, AuthFlagsReachOnlyTheNewerInterface) {
    struct Case {
        int flags;
        bool newer;
        int puts;
    };
    // Flags 0 send nothing. Flags 2 are put once when the processor has the newer interface, and
    // not at all without it.
    for (Case c : {Case{0, true, 0}, Case{2, true, 1}, Case{2, false, 0}}) {
        processor.script.calls.clear();
        processor.script.newerInterface = c.newer;
        const char* answer = nullptr;
        // AuthFlags is set through ConfigText, not through the connection string.
        ASSERT_EQ(conn.ConfigText(("AuthFlags=" + std::to_string(c.flags)).c_str(), &answer), 0);
        ASSERT_EQ(Send(), 0);
        EXPECT_EQ(processor.script.Count("PutAuthFlags " + std::to_string(c.flags)), c.puts);
    }
}

TEST_F(LocalFixture, FailuresCloseTheSessionAndMapToResultCodes) {
    ASSERT_EQ(conn.OpenConnection(), 0);
    // Makes ProcessRequest fail with this HRESULT, which the connection reports as 606.
    processor.script.failures["ProcessRequest"] = static_cast<int32_t>(0x80040408u);
    EXPECT_EQ(Send(), 606);
    // A failed exchange ends and drops the persistent session, so the next send starts a new one
    // and BeginSession is counted twice.
    EXPECT_FALSE(conn.HasPersistentSession());
    EXPECT_EQ(processor.script.Count("EndSession T1"), 1);
    EXPECT_EQ(processor.script.openSessions, 0);
    processor.script.failures.clear();
    ASSERT_EQ(Send(), 0);
    EXPECT_EQ(processor.script.Count("BeginSession"), 2);

    // A session that cannot begin closes the connection it opened.
    processor.script.calls.clear();
    // Now BeginSession itself fails. No ticket exists, so the trace shows CloseConnection with no
    // EndSession.
    processor.script.failures["BeginSession"] = static_cast<int32_t>(0x80040408u);
    EXPECT_EQ(Send(), 606);
    EXPECT_EQ(processor.script.Joined(),
              "Create 2; OpenConnection |Unnamed Application; BeginSession |2; CloseConnection");
    // The opening failure is also reported through the status sink.
    EXPECT_NE(status.Joined().find("Error Opening Connection to QuickBooks."), std::string::npos);
}

// No factory is set: the production factory has nothing bound, so no processor can be created. The
// response text is "Error: " followed by that code in signed decimal.
TEST(LocalRoad, WithoutAnInstalledProcessorTheExchangeFailsWithItsCode) {
    CQBConnection conn;
    CDynString response;
    int r = conn.SendRequest(response, "<Q/>", 0);
    EXPECT_NE(r, 0);
    EXPECT_STRNE(conn.ErrorText().GetBuffer(), "");
    EXPECT_EQ(std::string(response.GetBuffer()), "Error: " + std::to_string(kClassNotRegistered));
}

TEST_F(LocalFixture, CompanyFileAndHighestVersionQueries) {
    ASSERT_EQ(conn.SetConnectionString("companyfile=\"/b/other.qbw\""), 0);
    const char* answer = nullptr;
    // The query answers the path the processor reports, not the companyfile key set above.
    ASSERT_EQ(conn.ConfigText("QBOpenCompanyFile", &answer), 0);
    EXPECT_STREQ(answer, "/srv/books/Sample Company.qbw");
    // The company-file query opens its session without a file of its own.
    EXPECT_EQ(processor.script.Count("BeginSession |2"), 1);
    // Answers 13.0 after a single MajorVersion call to the scripted processor.
    ASSERT_EQ(conn.ConfigText("GetHighestVersion", &answer), 0);
    EXPECT_STREQ(answer, "13.0");
    EXPECT_EQ(processor.script.Count("MajorVersion"), 1);
}

TEST_F(LocalFixture, ReentryFromInsideAnExchangeIsRefusedWithBusy) {
    int nested = -1;
    std::string nestedText;
    // The handler runs inside the outer ProcessRequest, so its SendRequest meets the busy guard of
    // the exchange in progress.
    processor.script.handler = [&](const std::string&) {
        CDynString inner;
        nested = conn.SendRequest(inner, "<inner/>", 0);
        nestedText = conn.ErrorText().GetBuffer();
        return QbxmlAnswer("CustomerQueryRs", 0, "");
    };
    ASSERT_EQ(Send(), 0);
    // The nested send gets 732 and the busy text, and the inner request never reaches the
    // processor: only the outer one is recorded.
    EXPECT_EQ(nested, 732);
    EXPECT_EQ(nestedText, "Busy interacting with QuickBooks.");
    EXPECT_EQ(processor.script.requests.size(), 1u);
    // The guard is gone afterwards.
    ASSERT_EQ(Send(), 0);
}

TEST_F(LocalFixture, DebugTraceMasksSecrets) {
    const char* answer = nullptr;
    // DebugTrace=1 also sends the request and answer text to the status sink.
    ASSERT_EQ(conn.ConfigText("DebugTrace=1", &answer), 0);
    processor.script.answers.push_back(QbxmlAnswer(
        "EmployeeQueryRs", 0, "<EmployeeRet><SSN>123-45-6789</SSN><Name>A</Name></EmployeeRet>"));
    ASSERT_EQ(Send("<SignonTicketRq><SessionTicket>TK-99</SessionTicket></SignonTicketRq>"
                   "<CreditCardNumber>4111111111111111</CreditCardNumber>"
                   "<VendorTaxIdent>12-3456789</VendorTaxIdent>"),
              0);
    std::string trace = status.Joined();
    // None of the four secret values may appear in the trace: the SSN, the session ticket, the
    // card number and the vendor tax id.
    for (const char* secret : {"123-45-6789", "TK-99", "4111111111111111", "12-3456789"})
        EXPECT_EQ(trace.find(secret), std::string::npos) << secret;
    // Masked values keep their tags, with (hidden) between them; other elements such as Name stay
    // readable.
    EXPECT_NE(trace.find("<SSN>(hidden)</SSN>"), std::string::npos);
    EXPECT_NE(trace.find("<Name>A</Name>"), std::string::npos);
    // The exchange itself carries the values untouched.
    EXPECT_NE(processor.script.requests[0].find("TK-99"), std::string::npos);
    EXPECT_NE(last.find("123-45-6789"), std::string::npos);
}

TEST_F(LocalFixture, ANewStringIsStoredAfterTheTicketedSessionCloses) {
    // A stored string that names the ticket key is replaced once its connection is closed.
    ASSERT_EQ(conn.SetConnectionString("applicationname=\"A\""), 0);
    // The ticket key is added through the key editor, since a plain put of it is refused with 871.
    conn.SetConnectionStringKey("QBConnectionTicket", "T");
    ASSERT_EQ(conn.OpenConnection(), 0);
    // Storing a new string while the ticketed connection is open ends its session, drops the
    // persistent state, and then stores the new text whole.
    ASSERT_EQ(conn.SetConnectionString("applicationname=\"B\""), 0);
    EXPECT_EQ(conn.ConnectionString(), "applicationname=\"B\"");
    EXPECT_FALSE(conn.HasPersistentSession());
    EXPECT_EQ(processor.script.Count("EndSession"), 1);
}

// ---- Remote Connector -----------------------------------------------------------------------

TEST(RemoteConnector, SendsTheExactHeaderBlockAndReadsTheAnswer) {
    RemoteConnectorStandIn peer(
        [](const SeenRequest&) { return QbxmlAnswer("CustomerQueryRs", 0, "") + "\r\n"; });
    struct Case {
        int authFlags;
        const char* tail;
    };
    // AuthFlags 0 leaves the flags header out; 2 adds it as the last line of the block.
    for (Case c : {Case{0, ""}, Case{2, "\r\nX-AcctSyncAuthFlags: 2"}}) {
        CQBConnection conn;
        StatusLog status;
        conn.SetStatusSink(&status);
        ASSERT_EQ(
            conn.SetConnectionString(("url=\"" + peer.Url("/rc") +
                                      "\" applicationname=\"Orlimar\" companyfile=\"C:\\b.qbw\" "
                                      "qbxmlversion=\"CA3.0\" user=\"u\" password=\"p\"")
                                         .c_str()),
            0);
        const char* answer = nullptr;
        ASSERT_EQ(conn.ConfigText(("AuthFlags=" + std::to_string(c.authFlags)).c_str(), &answer),
                  0);
        CDynString response;
        // An entity and a control byte check that the body goes out byte for byte.
        const char* request = "<?xml version=\"1.0\" ?><QBXML>&amp; \x01</QBXML>";
        ASSERT_EQ(conn.SendRequest(response, request, 0), 0) << conn.ErrorText().GetBuffer();
        SeenRequest seen = peer.Last();
        EXPECT_EQ(seen.body, request);
        EXPECT_EQ(RemoteConnectorStandIn::CheckHeaders(seen), "");
        size_t from = seen.headerBlock.find("X-AcctSyncVersion");
        // The block ends where the client's own headers go on.
        size_t to = std::min(seen.headerBlock.find("\r\nConnection:", from),
                             seen.headerBlock.find("\r\nContent-Length:", from));
        // The block's order: version, interaction type 0 for an exchange, application id (empty
        // here), name, company file, connection mode 3 when none is set, qbXML version, and then a
        // checksum of the exact request body.
        EXPECT_EQ(seen.headerBlock.substr(from, to - from),
                  "X-AcctSyncVersion: 1.0.2\r\nX-AcctSyncInteractionType: 0\r\n"
                  "X-AcctSyncApplicationId: \r\nX-AcctSyncApplicationName: Orlimar\r\n"
                  "X-AcctSyncCompanyFile: C:\\b.qbw\r\nX-AcctSyncConnectionMode: 3\r\n"
                  "X-QBXMLVersion: CA3.0\r\nX-AcctSyncMIC: " +
                      std::to_string(AcctSyncChecksum(request)) + c.tail);
        // Basic credentials built from the user and password keys.
        EXPECT_EQ(seen.Header("authorization"), "Basic dTpw");
        std::string body = response.GetBuffer();
        EXPECT_EQ(body.substr(body.size() - 9), "</QBXML>\n");
        // The remote road fires only the posting and received texts, with no session or connection
        // lines.
        EXPECT_EQ(status.Joined(),
                  "Posting data to Remote Connector.\nResponse received from Remote Connector.\n");
    }
}

TEST(RemoteConnector, AnswersAndFailuresTable) {
    struct Case {
        const char* answer;
        int status;
        int result;
        const char* text;
    };
    // A 200 answer carrying an Error line maps to 606 through its code. Any non-200 status gives
    // 151, with the status line in the text.
    const Case cases[] = {
        {"Error: -2147220472\r\n", 200, 606, nullptr},
        {"nope", 500, 151, "HTTP protocol error. 500 Internal Server Error."},
        {"who", 401, 151, "HTTP protocol error. 401 Unauthorized."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        HttpStandIn peer([&](const SeenRequest&) {
            return Reply{c.status,
                         c.status == 200   ? "OK"
                         : c.status == 401 ? "Unauthorized"
                                           : "Internal Server Error",
                         c.answer};
        });
        CQBConnection conn;
        ASSERT_EQ(conn.SetConnectionString(("url=\"" + peer.Url() + "\"").c_str()), 0);
        CDynString response;
        EXPECT_EQ(conn.SendRequest(response, "<x/>", 0), c.result);
        if (c.text) {
            EXPECT_STREQ(conn.ErrorText().GetBuffer(), c.text);
        }
    }
}

TEST(RemoteConnector, RefusedConnectionAndHeaderInjection) {
    uint16_t port = 0;
    {
        HttpStandIn gone([](const SeenRequest&) { return Reply{}; });
        port = gone.port();
    }
    CQBConnection conn;
    ASSERT_EQ(conn.SetConnectionString(
                  ("url=\"http://127.0.0.1:" + std::to_string(port) + "/\"").c_str()),
              0);
    CDynString response;
    EXPECT_EQ(conn.SendRequest(response, "<x/>", 0), 10061);
    EXPECT_STRNE(conn.ErrorText().GetBuffer(), "");

    HttpStandIn peer([](const SeenRequest&) { return Reply{200, "OK", "x"}; });
    // A CR LF inside a value is accepted when stored, but it stops the send with 110 before
    // anything reaches the peer.
    ASSERT_EQ(conn.SetConnectionString(
                  ("url=\"" + peer.Url() + "\" companyfile=\"a\r\nX-Evil: 1\"").c_str()),
              0);
    EXPECT_EQ(conn.SendRequest(response, "<x/>", 0), 110);
    EXPECT_EQ(peer.Count(), 0u);
}

TEST(RemoteConnector, OpenAndClosePostADotWithTheirInteractionTypes) {
    RemoteConnectorStandIn peer([](const SeenRequest&) { return std::string("OK"); }, {"u", "p"});
    CQBConnection conn;
    std::string text = "url=\"" + peer.Url() + "\" user=\"u\" password=\"p\"";
    ASSERT_EQ(conn.SetConnectionString(text.c_str()), 0);
    ASSERT_EQ(conn.OpenConnection(), 0) << conn.ErrorText().GetBuffer();
    ASSERT_EQ(conn.ClosePersistentConnection(), 0);
    auto seen = peer.Requests();
    ASSERT_EQ(seen.size(), 2u);
    // Open and close each post a single dot. Interaction type 101 marks the open and 102 the
    // close, where an exchange sends 0.
    EXPECT_EQ(seen[0].body, ".");
    EXPECT_EQ(seen[0].Header("x-acctsyncinteractiontype"), "101");
    EXPECT_EQ(seen[1].Header("x-acctsyncinteractiontype"), "102");
    // Neither step changes the stored string.
    EXPECT_EQ(conn.ConnectionString(), text);
    // A wrong password is refused by the connector.
    ASSERT_EQ(
        conn.SetConnectionString(("url=\"" + peer.Url() + "\" user=\"u\" password=\"x\"").c_str()),
        0);
    CDynString response;
    // The refusal maps to 151, like the other non-200 answers.
    EXPECT_EQ(conn.SendRequest(response, "<x/>", 0), 151);
}

// A host whose event, served while an exchange waits, asks the same object for a second one.
struct ReentrantHost : HostPump {
    // Called by the thread's event loop while the outer exchange waits. It runs once, sends a
    // nested request on the same connection, and then releases the peer.
    Result PumpOne(int&) override {
        if (done || !conn) return Result::None;
        done = true;
        CDynString inner;
        nested = conn->SendRequest(inner, "<inner/>", 0);
        // The peer holds its answer until this fires, so the nested call surely happens during the
        // outer wait.
        served.set_value();
        return Result::Dispatched;
    }
    void RepostQuit(int) override {}
    CQBConnection* conn = nullptr;
    bool done = false;
    int nested = -1;
    std::promise<void> served;
};

TEST(RemoteConnector, ReentryFromAPumpedHostEventGetsBusy) {
    ReentrantHost host;
    std::shared_future<void> served = host.served.get_future().share();
    RemoteConnectorStandIn peer([served](const SeenRequest&) {
        // The answer waits until the host event has run inside the client's wait.
        served.wait_for(std::chrono::seconds(10));
        return std::string("<QBXML/>");
    });
    CQBConnection conn;
    host.conn = &conn;
    ASSERT_EQ(conn.SetConnectionString(("url=\"" + peer.Url() + "\"").c_str()), 0);
    // The pump is installed on this thread's event loop for this send only, and is removed right
    // after so later tests on the thread do not reach the host.
    EventLoop::ForThread().SetHostPump(&host);
    CDynString response;
    int r = conn.SendRequest(response, "<outer/>", 0);
    EventLoop::ForThread().SetHostPump(nullptr);
    EXPECT_EQ(r, 0);
    // The outer exchange succeeds, the nested one gets 732, and the peer saw only one request.
    EXPECT_EQ(host.nested, 732);
    EXPECT_EQ(peer.Count(), 1u);
}

// ---- online ---------------------------------------------------------------------------------

std::string SignonAnswer(int status, const std::string& ticket) {
    // Builds a sign-on answer with the given status code; an empty ticket leaves the SessionTicket
    // element out.
    return "<?xml version=\"1.0\" ?><QBXML><SignonMsgsRs><SignonDesktopRs statusCode=\"" +
           std::to_string(status) + "\" statusSeverity=\"Info\" statusMessage=\"m\">" +
           (ticket.empty() ? "" : "<SessionTicket>" + ticket + "</SessionTicket>") +
           "</SignonDesktopRs></SignonMsgsRs></QBXML>";
}

TEST(Online, DesktopSignOnStoresTheFinalTicket) {
    OnlineStandIn peer(
        [](const SeenRequest&) {
            // The ticket arrives XML-escaped and is stored unescaped as S&1+2.
            return Reply{200, "OK", SignonAnswer(0, "S&amp;1+2")};
        },
        {});
    CQBConnection conn;
    const char* answer = nullptr;
    ASSERT_EQ(conn.ConfigText(("qboeposturl=" + peer.Url("/j/AppGateway")).c_str(), &answer), 0);
    ASSERT_EQ(conn.SetConnectionString("applicationid=\"APP1\" qboelogin=\"me&co\" "
                                       "qboeconnectionticket=\"CT-1\" qbxmlversion=\"1.1\""),
              0);
    ASSERT_EQ(conn.OpenConnection(), 0) << conn.ErrorText().GetBuffer();
    EXPECT_EQ(conn.FinalSessionTicket(), "S&1+2");
    EXPECT_NE(conn.ConnectionString().find("QBOEFinalSessionTicket=\"S&1+2\""), std::string::npos);
    SeenRequest seen = peer.Last();
    EXPECT_EQ(seen.target, "/j/AppGateway");
    // The sign-on request is written at qbXML 2.0 although the string asks for 1.1. The client
    // time in between varies, so the body is checked in two pieces around it.
    EXPECT_NE(seen.body.find("<?qbxml version=\"2.0\"?>\n<QBXML><SignonMsgsRq><SignonDesktopRq>"
                             "<ClientDateTime>"),
              std::string::npos);
    // The login is escaped in the body, so me&co becomes me&amp;co.
    EXPECT_NE(seen.body.find("</ClientDateTime><ApplicationLogin>me&amp;co</ApplicationLogin>"
                             "<ConnectionTicket>CT-1</ConnectionTicket><Language>English</Language>"
                             "<AppID>APP1</AppID><AppVer>1.0</AppVer></SignonDesktopRq>"
                             "</SignonMsgsRq></QBXML>"),
              std::string::npos);
}

TEST(Online, SignOnFailuresTable) {
    struct Case {
        const char* connection;
        std::string gatewayAnswer;
        int result;
        const char* text;
        bool sent;
    };
    // A missing login or application id fails with 201 before anything is sent. A broken answer,
    // or one with no ticket, gives 901 after the one request.
    const Case cases[] = {
        {"applicationid=\"A\" qboeconnectionticket=\"C\"", "", 201, "QBOE login not specified.",
         false},
        {"qboelogin=\"L\" qboeconnectionticket=\"C\"", "", 201, "Application ID not specified.",
         false},
        {"applicationid=\"A\" qboelogin=\"L\" qboeconnectionticket=\"C\"", "<QBXML><oops", 901,
         "Internal error in XML Parser (TestForQBErrors)", true},
        {"applicationid=\"A\" qboelogin=\"L\" qboeconnectionticket=\"C\"", SignonAnswer(0, ""), 901,
         "Internal error in XML Parser (ParseForReturnedObject)", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.connection);
        OnlineStandIn peer(
            [&](const SeenRequest&) {
                return Reply{200, "OK", c.gatewayAnswer};
            },
            {});
        CQBConnection conn;
        const char* answer = nullptr;
        ASSERT_EQ(conn.ConfigText(("qboeposturl=" + peer.Url("/gw")).c_str(), &answer), 0);
        ASSERT_EQ(conn.SetConnectionString(c.connection), 0);
        EXPECT_EQ(conn.OpenConnection(), c.result);
        EXPECT_STREQ(conn.ErrorText().GetBuffer(), c.text);
        EXPECT_EQ(peer.Count(), c.sent ? 1u : 0u);
    }
}

TEST(Online, FinalTicketRequestTable) {
    struct Case {
        std::string loginAnswer;
        int result;
        const char* ticket;
    };
    // In these rows an answer counts when it starts with 000 and has text after it, and a space
    // after the code is dropped. So "000 FINAL-1" gives FINAL-1 and "000x" gives x, while "000"
    // alone or "001 T" give 651.
    const Case cases[] = {
        {"", 0, "FINAL-1"},  // the stand-in checks the three values and answers "000 FINAL-1"
        {"000", 651, ""},
        {"000x", 0, "x"},
        {"001 T", 651, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loginAnswer);
        OnlineStandIn::Options options;
        options.appId = "A&B";
        options.connectionTicket = "C+1&2";
        options.sessionTicket = "S 3=4";
        options.loginAnswer = c.loginAnswer;
        OnlineStandIn peer([](const SeenRequest&) { return Reply{}; }, options);
        CQBConnection conn;
        const char* answer = nullptr;
        ASSERT_EQ(conn.ConfigText(("qboeloginurl=" + peer.Url("/j/qbn/sdkapp/connauth")).c_str(),
                                  &answer),
                  0);
        // Values with &, +, a space and = go out escaped and read back from the query unchanged.
        conn.SetConnectionStringKey("applicationid", "A&B");
        conn.SetConnectionStringKey("qboeconnectionticket", "C+1&2");
        conn.SetConnectionStringKey("qboesessionticket", "S 3=4");
        EXPECT_EQ(conn.OpenConnection(), c.result) << conn.ErrorText().GetBuffer();
        EXPECT_EQ(conn.FinalSessionTicket(), c.ticket);
        SeenRequest seen = peer.Last();
        EXPECT_EQ(seen.method, "GET");
        EXPECT_EQ(seen.Query("conntkt"), "C+1&2");
        EXPECT_EQ(seen.Query("sessiontkt"), "S 3=4");
        EXPECT_EQ(seen.Query("appid"), "A&B");
        // The error text names no ticket value.
        if (c.result) {
            std::string text = conn.ErrorText().GetBuffer();
            EXPECT_EQ(text.find("C+1"), std::string::npos);
            EXPECT_EQ(text,
                      "Unable to connect to QuickBooks Online. (Could not obtain final "
                      "session ticket.)");
        }
    }
}

TEST(Online, FinalTicketGoesThroughTheProxyAndToTheAbsoluteUrl) {
    HttpStandIn proxy([](const SeenRequest&) { return Reply{200, "OK", "000 PX"}; });
    CQBConnection conn;
    const char* answer = nullptr;
    // This host is never contacted, because the request goes to the proxy.
    ASSERT_EQ(conn.ConfigText("qboeloginurl=http://login.example.invalid/connauth", &answer), 0);
    ASSERT_EQ(conn.SetConnectionString(("applicationid=\"A\" qboeconnectionticket=\"C\" "
                                        "qboesessionticket=\"S\" proxyserver=\"127.0.0.1\" "
                                        "proxyport=\"" +
                                        std::to_string(proxy.port()) +
                                        "\" proxyuser=\"pu\" proxypassword=\"pp\"")
                                           .c_str()),
              0);
    ASSERT_EQ(conn.OpenConnection(), 0) << conn.ErrorText().GetBuffer();
    EXPECT_EQ(conn.FinalSessionTicket(), "PX");
    SeenRequest seen = proxy.Last();
    // Through a proxy the target is the absolute URL, with serviceid=2004 first and the three
    // values after it.
    EXPECT_EQ(
        seen.target,
        "http://login.example.invalid/connauth?serviceid=2004&appid=A&conntkt=C&sessiontkt=S");
    // Proxy credentials built from proxyuser and proxypassword.
    EXPECT_EQ(seen.Header("proxy-authorization"), "Basic cHU6cHA=");

    // An absolute login URL is used as it stands, with no query added.
    ASSERT_EQ(conn.ConfigText("qboeabsoluteloginurl=http://abs.example.invalid/t", &answer), 0);
    // The first open stored the final-ticket key; it is removed before the ticket is asked for
    // again.
    conn.RemoveConnectionStringKey("QBOEFinalSessionTicket");
    ASSERT_EQ(conn.OpenConnection(), 0);
    EXPECT_EQ(proxy.Last().target, "http://abs.example.invalid/t");
}

TEST(Online, ExchangeFailureGives881WithThePage) {
    // Longer than 500 characters, so the cut of the page in the error text shows.
    std::string page = "<html>" + std::string(700, 'e') + "</html>";
    OnlineStandIn peer([&](const SeenRequest&) { return Reply{500, "Server Error", page}; }, {});
    CQBConnection conn;
    const char* answer = nullptr;
    ASSERT_EQ(conn.ConfigText(("qboeposturl=" + peer.Url("/gw")).c_str(), &answer), 0);
    ASSERT_EQ(conn.SetConnectionString("qboefinalsessionticket=\"F\" applicationid=\"A\""), 0);
    CDynString response;
    // A non-200 answer on the online road gives 881. The text carries the status line, the first
    // 500 characters of the page and the error code.
    EXPECT_EQ(conn.SendRequest(response, "<QBXML/>", 0), 881);
    EXPECT_EQ(
        std::string(conn.ErrorText().GetBuffer()),
        "HTTP protocol error. 500 Server Error.: " + page.substr(0, 500) + " (Error: 0xfffffffc).");
    EXPECT_EQ(peer.Last().Header("content-type"), "application/x-qbxml");
}

TEST(Online, AnswersArriveWhole) {
    // A body of over 50000 bytes, sent in chunks, must arrive complete, with the request echoed at
    // its end.
    std::string big(50000, 'z');
    OnlineStandIn peer(
        [&](const SeenRequest& r) {
            Reply reply{200, "OK", "<QBXML>" + big + r.body + "</QBXML>"};
            reply.chunked = true;
            return reply;
        },
        {});
    CQBConnection conn;
    const char* answer = nullptr;
    ASSERT_EQ(conn.ConfigText(("qboeposturl=" + peer.Url("/gw")).c_str(), &answer), 0);
    ASSERT_EQ(conn.SetConnectionString("qboefinalsessionticket=\"F\""), 0);
    CDynString response;
    ASSERT_EQ(conn.SendRequest(response, "<q/>", 0), 0);
    EXPECT_EQ(std::string(response.GetBuffer()), "<QBXML>" + big + "<q/></QBXML>");
    // Online needs no local processor, and close does nothing.
    EXPECT_EQ(conn.ClosePersistentConnection(), 0);
    EXPECT_EQ(peer.Count(), 1u);
}

}  // namespace
}  // namespace acctlink

// ---- a record over the connection -------------------------------------------------------------

namespace acctlink {
namespace {

TEST(RecordOverConnection, ACustomerQueryGoesOutAndComesBack) {
    RemoteConnectorStandIn peer([](const SeenRequest& r) {
        // Any other body gets an answer that fails the record, so the query must escape the & in
        // the name.
        if (r.body.find("<FullName>Smith &amp; Sons</FullName>") == std::string::npos)
            return std::string("unexpected");
        return QbxmlAnswer("CustomerQueryRs", 0,
                           "<CustomerRet><ListID>80-1</ListID><EditSequence>7</EditSequence>"
                           "<Name>Smith &amp; Sons</Name><FullName>Smith &amp; Sons</FullName>"
                           "</CustomerRet>");
    });
    CQBConnection conn;
    ASSERT_EQ(conn.SetConnectionString(("url=\"" + peer.Url() + "\" qbxmlversion=\"4.0\"").c_str()),
              0);
    CQBCustomer customer(&conn);
    ASSERT_EQ(customer.GetByName("Smith & Sons"), 0) << customer.ErrorText().GetBuffer();
    SeenRequest seen = peer.Last();
    // The version key reaches both the header and the qbxml processing instruction.
    EXPECT_EQ(seen.Header("x-qbxmlversion"), "4.0");
    EXPECT_NE(seen.body.find("<?qbxml version=\"4.0\"?>"), std::string::npos);
    // Looks up the name field under either property name.
    CQBField* name = customer.FieldByProperty("CustomerName")
                         ? customer.FieldByProperty("CustomerName")
                         : customer.FieldByProperty("Name");
    ASSERT_NE(name, nullptr);
    // The escaped name in the answer is read back unescaped.
    EXPECT_STREQ(name->GetValue(), "Smith & Sons");
}

TEST(RecordOverConnection, OnlineRequestsCarryTheFinalTicket) {
    OnlineStandIn peer(
        [](const SeenRequest&) {
            // The answer has status 1; only the outgoing request is checked here.
            return Reply{200, "OK", QbxmlAnswer("CustomerQueryRs", 1, "", "nothing")};
        },
        {});
    CQBConnection conn;
    const char* answer = nullptr;
    ASSERT_EQ(conn.ConfigText(("qboeposturl=" + peer.Url("/gw")).c_str(), &answer), 0);
    ASSERT_EQ(conn.SetConnectionString("qboefinalsessionticket=\"F+1\" applicationid=\"A\""), 0);
    CQBCustomer customer(&conn);
    // The result is ignored, because only the request body matters.
    customer.GetByName("x");
    // Online requests carry the final ticket and the application id in the body.
    EXPECT_NE(peer.Last().body.find("<SessionTicket>F+1</SessionTicket>"), std::string::npos);
    EXPECT_NE(peer.Last().body.find("<AppID>A</AppID>"), std::string::npos);
}

}  // namespace
}  // namespace acctlink

namespace acctlink {
namespace {

// What each road asks of the HTTP exchange: its time-out, proxy, binding and content type.
struct CapturingExchange : IHttpExchange {
    explicit CapturingExchange(std::vector<HttpRequest>& seen, std::string answer)
        : seen(seen), answer(std::move(answer)) {}
    // Records each request and answers 200 with the fixed text without touching the network; a 0
    // return means success.
    int Perform(const HttpRequest& request, HttpResponse& response, std::string&) override {
        seen.push_back(request);
        response.status = 200;
        response.body = answer;
        return 0;
    }
    std::vector<HttpRequest>& seen;
    std::string answer;
};

TEST(HttpSettings, EachRoadsTimeoutProxyAndBinding) {
    struct Case {
        const char* what;
        std::string connection;
        bool open;  // OpenConnection (the final-ticket GET) instead of an exchange
        const char* method;
        int timeout;
        const char* contentType;
        const char* localHost;
    };
    // The same proxy, firewall and local-binding keys go on every case, so each road's use of them
    // shows.
    const std::string proxy =
        " proxyserver=\"px\" proxyport=\"8080\" proxyuser=\"pu\" proxypassword=\"pp\" "
        "proxyssl=\"3\" firewallhost=\"fw\" firewalltype=\"2\" firewallport=\"1080\" "
        "localhost=\"127.0.0.1\" localport=\"0\"";
    // The remote road uses 5000 unless timeout is set, and the online roads use 30. Only online
    // posts name application/x-qbxml, and only the remote road keeps the local host binding.
    const Case cases[] = {
        {"remote", "url=\"http://rc/\"" + proxy, false, "POST", 5000, "", "127.0.0.1"},
        {"remote with time-out", "url=\"http://rc/\" timeout=\"12\"" + proxy, false, "POST", 12, "",
         "127.0.0.1"},
        {"online", "qboefinalsessionticket=\"F\"" + proxy, false, "POST", 30, "application/x-qbxml",
         ""},
        {"final ticket",
         "qboesessionticket=\"S\" qboeconnectionticket=\"C\" applicationid=\"A\"" + proxy, true,
         "GET", 30, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<HttpRequest> seen;
        CQBConnection conn;
        // Each exchange the connection makes comes from this factory and records into seen.
        conn.SetHttpExchangeFactory([&seen, &c] {
            // The open case answers "000 T" so the final-ticket read succeeds.
            return std::make_unique<CapturingExchange>(seen, c.open ? "000 T" : "<QBXML/>");
        });
        ASSERT_EQ(conn.SetConnectionString(c.connection.c_str()), 0);
        if (c.open) {
            ASSERT_EQ(conn.OpenConnection(), 0);
        } else {
            CDynString response;
            ASSERT_EQ(conn.SendRequest(response, "<QBXML/>", 0), 0);
        }
        // Exactly one exchange per case: the final-ticket open makes no sign-on post here.
        ASSERT_EQ(seen.size(), 1u);
        const HttpRequest& r = seen[0];
        EXPECT_EQ(r.method, c.method);
        EXPECT_EQ(r.timeoutSeconds, c.timeout);
        EXPECT_EQ(r.contentType, c.contentType);
        EXPECT_EQ(r.proxy.server, "px");
        EXPECT_EQ(r.proxy.port, 8080);
        EXPECT_EQ(r.proxy.user, "pu");
        EXPECT_EQ(r.proxy.sslMode, 3);
        EXPECT_EQ(r.proxy.firewallType, 2);
        EXPECT_EQ(r.proxy.firewallPort, 1080);
        EXPECT_EQ(r.proxy.localHost, c.localHost);
    }
}

TEST_F(LocalFixture, DelayAfterCloseWaitsOnceAndGoesOn) {
    // A positive delayafterclose still lets two back-to-back sends each complete their own
    // session.
    ASSERT_EQ(conn.SetConnectionString("delayafterclose=\"5\""), 0);
    ASSERT_EQ(Send(), 0);
    ASSERT_EQ(Send(), 0);
    EXPECT_EQ(processor.script.Count("EndSession"), 2);
}

}  // namespace
}  // namespace acctlink

// ---- the online road over TLS -----------------------------------------------------------------

namespace acctlink {
namespace {

// The peer sends raw bytes, so the status line and Content-Length are written here.
std::string RawAnswer(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The test CA is in no trust store here: the server is reached only through the accepted
// certificate, and a different accepted certificate or none keeps the request from leaving.
TEST(OnlineOverTls, SignOnAndFinalTicketThroughTheAcceptedCertificate) {
    using testpeers::http::HttpPeer;
    using testpeers::http::TestPki;
    struct Case {
        const char* acceptedFile;  // nullptr: no certificate accepted
        bool succeeds;
    };
    const TestPki& pki = TestPki::Get();
    // Only the certificate the server actually presents, accepted by file, lets the request leave.
    // A certificate with the wrong name, or none, stops it before any of the request is sent.
    const Case cases[] = {
        {nullptr, false},
        {pki.wrongName.certFile.c_str(), false},
        {pki.selfSigned.certFile.c_str(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.acceptedFile ? c.acceptedFile : "none");
        // The peer answers in order: the sign-on, then the exchange, then the final-ticket page.
        // The failing cases use none of them.
        HttpPeer peer({.replies = {testpeers::http::Reply{{RawAnswer(SignonAnswer(0, "T1"))}},
                                   testpeers::http::Reply{{RawAnswer("<QBXML>fine</QBXML>")}},
                                   testpeers::http::Reply{{RawAnswer("000FINAL-9")}}},
                       .tls = &pki.selfSigned});
        // localhost is the name the server certificate is checked against.
        const std::string base = "https://localhost:" + std::to_string(peer.port());
        CQBConnection conn;
        const char* answer = nullptr;
        ASSERT_EQ(conn.ConfigText(("qboeposturl=" + base + "/gw").c_str(), &answer), 0);
        ASSERT_EQ(conn.ConfigText(("qboeloginurl=" + base + "/login").c_str(), &answer), 0);
        if (c.acceptedFile) {
            ASSERT_EQ(conn.ConfigText((std::string("sslacceptservercertfile=") + c.acceptedFile).c_str(),
                                      &answer),
                      0);
        }
        ASSERT_EQ(conn.SetConnectionString("applicationid=\"APP1\" qboelogin=\"me\" "
                                           "qboeconnectionticket=\"CT-1\" qbxmlversion=\"1.1\""),
                  0);
        const int r = conn.OpenConnection();
        std::vector<std::string> seen = peer.requests();
        if (!c.succeeds) {
            EXPECT_NE(r, 0);
            // Nothing reached the server and no ticket was stored.
            EXPECT_TRUE(seen.empty()) << seen.front();
            EXPECT_TRUE(conn.FinalSessionTicket().empty());
            continue;
        }
        ASSERT_EQ(r, 0) << conn.ErrorText().GetBuffer();
        EXPECT_EQ(conn.FinalSessionTicket(), "T1");
        ASSERT_EQ(seen.size(), 1u);
        // The sign-on is the only request so far, posted to the gateway path.
        EXPECT_EQ(seen[0].rfind("POST /gw HTTP/1.1\r\n", 0), 0u) << seen[0];
        EXPECT_NE(seen[0].find("Content-Type: application/x-qbxml\r\n"), std::string::npos);
        EXPECT_NE(seen[0].find("<ConnectionTicket>CT-1</ConnectionTicket>"), std::string::npos);

        // A request after sign-on goes out over TLS and its answer comes back whole.
        CDynString response;
        ASSERT_EQ(conn.SendRequest(response, "<QBXML><Q/></QBXML>", 0), 0)
            << conn.ErrorText().GetBuffer();
        EXPECT_EQ(std::string(response.GetBuffer()), "<QBXML>fine</QBXML>");

        // With a session ticket the final ticket comes from the login page over TLS.
        CQBConnection login;
        ASSERT_EQ(login.ConfigText(("qboeloginurl=" + base + "/login").c_str(), &answer), 0);
        ASSERT_EQ(login.ConfigText((std::string("sslacceptservercertfile=") + c.acceptedFile).c_str(),
                                   &answer),
                  0);
        ASSERT_EQ(login.SetConnectionString("applicationid=\"APP1\" qboeconnectionticket=\"CT-1\" "
                                            "qboesessionticket=\"S 1\""),
                  0);
        ASSERT_EQ(login.OpenConnection(), 0) << login.ErrorText().GetBuffer();
        EXPECT_EQ(login.FinalSessionTicket(), "FINAL-9");
        seen = peer.requests();
        // Three requests, because the peer is shared with the first connection.
        ASSERT_EQ(seen.size(), 3u);
        EXPECT_NE(seen[1].find("<Q/>"), std::string::npos);
        // The space in the session ticket goes out as %20.
        EXPECT_EQ(seen[2].rfind("GET /login?serviceid=2004&appid=APP1&conntkt=CT-1&sessiontkt=S%201 "
                                "HTTP/1.1\r\n",
                                0),
                  0u)
            << seen[2];
        // Each of the three TLS connections named localhost as its server name.
        EXPECT_EQ(peer.serverNames(), (std::vector<std::string>(3, "localhost")));
    }
}

}  // namespace
}  // namespace acctlink
