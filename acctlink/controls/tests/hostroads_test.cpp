// The controls as a host has them: made by program id from their registered libraries, called
// by name, over the real connection and search object, with the accounting program's side
// played on 127.0.0.1 (the stand-ins, the TLS peer, openssl s_server, tinyproxy).
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "acctlink/controls/tests/standin.h"
#include "platform/com/registry.h"
#include "platform/testsupport/builtfiles.h"
#include "testpeers/accounting/httpstandin.h"
#include "testpeers/accounting/processorstandin.h"
#include "testpeers/http/daemon.h"
#include "testpeers/http/httppeer.h"
#include "testpeers/http/installed.h"
#include "testpeers/http/testpki.h"

using namespace controls_test;
using testpeers::accounting::OnlineStandIn;
using testpeers::accounting::QbxmlAnswer;
using testpeers::accounting::RemoteConnectorStandIn;
using testpeers::accounting::Reply;
using testpeers::accounting::SeenRequest;
using testpeers::http::TestPki;

namespace {

constexpr std::uint32_t kUnknownSetting = 0x800A4E20u;

// One control to create: the path of its built library, which is registered first, and the program
// id that createObject resolves afterwards.
struct Gate {
    std::string library;
    const char* progId;
};
// Library paths come from build-time defines through testsupport::built. Each program id must be
// one that its library registers, or createObject fails and Made reads false.
const Gate kEmployee{testsupport::built(STAFFGATE_PATH), "Ledra.Employee"};
const Gate kCustomer{testsupport::built(CLIENTGATE_PATH), "Ledra.Customer"};
const Gate kVendor{testsupport::built(SUPPLIERGATE_PATH), "Ledra5.Vendor"};
const Gate kSearch{testsupport::built(SEEKGATE_PATH), "Ledra.ObjSearch"};

// A control made as a host makes it, and reached by member names as a late-bound host does.
class Hosted {
public:
    // Registration and creation are checked with EXPECT rather than ASSERT, so a failure is
    // recorded and construction still finishes. A control that was not made is then caught by the
    // ASSERT_TRUE(Made()) every test does next.
    explicit Hosted(const Gate& gate) {
        EXPECT_EQ(registerServer(QString::fromStdString(gate.library)), hr::Ok);
        // raw starts null, so if createObject leaves it untouched the unique_ptr stays empty and
        // Made reports false.
        DispatchObject* raw = nullptr;
        EXPECT_EQ(createObject(QString::fromLatin1(gate.progId), nullptr, &raw), hr::Ok)
            << gate.progId;
        m_object.reset(raw);
    }
    // Assumes Made is true; every member helper below dereferences through this, so none of them
    // may run on a control that was not made.
    DispatchObject& operator*() { return *m_object; }
    bool Made() const { return m_object != nullptr; }

    // The dispatch id is resolved by name on every access, as a late-bound host does; nothing is
    // cached between calls.
    DispId Id(const char* name) const { return m_object->idOfName(QString::fromLatin1(name)); }
    Outcome Put(const char* name, const Variant& v) {
        return controls_test::Put(**this, Id(name), v);
    }
    // Wraps the text as a QString Variant. Callers pass std::string explicitly to choose this
    // overload.
    Outcome Put(const char* name, const std::string& text) {
        return Put(name, Variant(QString::fromStdString(text)));
    }
    Outcome Get(const char* name) { return controls_test::Get(**this, Id(name)); }
    Outcome Call(const char* name, Args args = {}) {
        return controls_test::Call(**this, Id(name), std::move(args));
    }
    // Settings go through the control's Config method as one string. "key=value" sets a setting,
    // and a bare key reads it back into Outcome.value; DebugTrace answers "1" after
    // "DebugTrace=true", for example.
    Outcome Config(const std::string& text) {
        return Call("Config", {Variant(QString::fromStdString(text))});
    }

private:
    std::unique_ptr<DispatchObject> m_object;
};

// The control's error description, used as the extra message on failing assertions.
std::string Described(const Outcome& o) { return o.info.description.toStdString(); }

// An online answer with its sign-on status ahead of the message set's.
std::string OnlineAnswer(int signOnStatus, const std::string& element, const std::string& record) {
    // Builds an ordinary answer whose message set reports status 0, then splices a SignonMsgsRs
    // block into it. For status 2020 the block carries statusCode="2020" and
    // statusMessage="sign-on 2020".
    std::string answer = QbxmlAnswer(element, 0, record, "Status OK", "");
    const std::string signOn =
        "<SignonMsgsRs><SignonTicketRs statusCode=\"" + std::to_string(signOnStatus) +
        "\" statusSeverity=\"Info\" statusMessage=\"sign-on " + std::to_string(signOnStatus) +
        "\"><ServerDateTime>2026-12-13T06:00:00</ServerDateTime>"
        "</SignonTicketRs></SignonMsgsRs>";
    // Inserting at the offset of "<QBXMLMsgsRs>" places the sign-on block just before the message
    // set. The answer must contain that tag; otherwise find yields npos and std::string::insert
    // throws std::out_of_range.
    answer.insert(answer.find("<QBXMLMsgsRs>"), signOn);
    return answer;
}

// For each record control, an online Add must carry a sign-on request built from the connection
// string. A sign-on status of 0 lets the Add succeed and take the record's ListID as RefId. A
// nonzero status fails the Add even though the message set in the same answer reports success.
TEST(HostedControls, OnlineAddsCarryTheSignOnAndHaveItsStatusChecked) {
    const struct {
        Gate gate;
        const char* nameProperty;
        const char* object;
        int signOnStatus;
        bool added;
    } cases[] = {
        {kEmployee, "EmployeeName", "Employee", 0, true},
        {kCustomer, "CustomerName", "Customer", 0, true},
        {kVendor, "VendorName", "Vendor", 0, true},
        {kCustomer, "CustomerName", "Customer", 2020, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.gate.progId) + " " + std::to_string(c.signOnStatus));
        const std::string object = c.object;
        // The peer gives every request the same 200 reply. The lambda captures c and object by
        // reference, and both outlive the peer within this iteration.
        OnlineStandIn peer(
            [&](const SeenRequest&) {
                return Reply{200, "OK",
                             OnlineAnswer(c.signOnStatus, object + "AddRs",
                                          "<" + object +
                                              "Ret><ListID>80000031-1</ListID><Name>Ann"
                                              "</Name></" +
                                              object + "Ret>")};
            },
            {});
        Hosted control(c.gate);
        ASSERT_TRUE(control.Made());
        // qboeposturl sends the online exchange to the peer's /gw path instead of the control's
        // own gateway.
        ASSERT_EQ(control.Config("qboeposturl=" + peer.Url("/gw")).hr, hr::Ok);
        // The connection string holds both a connection ticket and a final session ticket. The
        // checks below require the final one, FINAL-7, to go out as SessionTicket, along with the
        // application id as AppID.
        ASSERT_EQ(control
                      .Put("QBConnectionString",
                           std::string("qboeconnectionticket=\"C-1\" "
                                       "qboefinalsessionticket=\"FINAL-7\" applicationid=\"APP1\""))
                      .hr,
                  hr::Ok);
        ASSERT_EQ(control.Put(c.nameProperty, std::string("Ann")).hr, hr::Ok);
        const Outcome added = control.Call("Add");
        // Exactly one request is sent even in the failing case, so the failure comes from reading
        // the answer, not from a refused send.
        ASSERT_EQ(peer.Count(), 1u);
        const std::string& body = peer.Last().body;
        EXPECT_TRUE(Contains(body, "<SignonMsgsRq><SignonTicketRq>")) << body;
        EXPECT_TRUE(Contains(body, "<SessionTicket>FINAL-7</SessionTicket>")) << body;
        EXPECT_TRUE(Contains(body, "<AppID>APP1</AppID>")) << body;
        if (c.added) {
            EXPECT_EQ(added.hr, hr::Ok) << Described(added);
            EXPECT_EQ(control.Get("RefId").value.toString(), QStringLiteral("80000031-1"));
        } else {
            // The failure must be described with a text beginning "Session authentication
            // required". The ListID in the answer must not reach RefId, which stays an empty
            // string.
            EXPECT_TRUE(failed(added.hr));
            EXPECT_TRUE(
                added.info.description.startsWith(QLatin1String("Session authentication required")))
                << Described(added);
            EXPECT_EQ(control.Get("RefId").value.toString(), QString());
        }
    }
}

// The version comes either from the QBXMLVersion property or from the connection string's
// qbxmlversion attribute, and the connection string wins when both are given. The chosen version
// must appear identically in the x-qbxmlversion header and the <?qbxml version?> line of the body.
// Afterwards the property reads back that version.
TEST(HostedControls, TheRemoteConnectorHeaderAndTheBodyCarryOneVersion) {
    const struct {
        const char* put;                // the QBXMLVersion property, "" none
        const char* connectionVersion;  // qbxmlversion of the connection string, "" none
        const char* sent;
    } cases[] = {
        {"CA3.0", "", "CA3.0"},
        {"", "2.1", "2.1"},
        {"5.0", "4.0", "4.0"},  // the connection string is read at every exchange
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.put) + "/" + c.connectionVersion);
        RemoteConnectorStandIn peer([](const SeenRequest&) {
            return QbxmlAnswer("CustomerAddRs", 0,
                               "<CustomerRet><ListID>80000032-1</ListID><Name>Bo</Name>"
                               "</CustomerRet>");
        });
        Hosted control(kCustomer);
        ASSERT_TRUE(control.Made());
        std::string connection = "url=\"" + peer.Url("/rc") + "\"";
        // An empty connectionVersion means the attribute is left out of the connection string
        // altogether.
        if (*c.connectionVersion)
            connection += std::string(" qbxmlversion=\"") + c.connectionVersion + "\"";
        ASSERT_EQ(control.Put("QBConnectionString", connection).hr, hr::Ok);
        // The property is put after the connection string. In the third case 5.0 is put last, yet
        // 4.0 from the connection string is sent.
        if (*c.put) {
            ASSERT_EQ(control.Put("QBXMLVersion", std::string(c.put)).hr, hr::Ok);
        }
        ASSERT_EQ(control.Put("CustomerName", std::string("Bo")).hr, hr::Ok);
        const Outcome added = control.Call("Add");
        ASSERT_EQ(added.hr, hr::Ok) << Described(added);
        ASSERT_EQ(peer.Count(), 1u);
        const SeenRequest seen = peer.Last();
        // CheckHeaders returns an empty string when it has nothing to report about the request's
        // headers; any text it returns is shown as the mismatch.
        EXPECT_EQ(RemoteConnectorStandIn::CheckHeaders(seen), "");
        EXPECT_EQ(seen.Header("x-qbxmlversion"), c.sent);
        EXPECT_TRUE(Contains(seen.body, std::string("<?qbxml version=\"") + c.sent + "\"?>"))
            << seen.body;
        // The property reports what was actually sent. In the third case it reads "4.0" although
        // "5.0" was put.
        EXPECT_EQ(control.Get("QBXMLVersion").value.toString(), QString::fromLatin1(c.sent));
    }
}

// An answer of the Remote Connector over TLS, whole in one record.
std::string HttpAnswer(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The Remote Connector over TLS under a certificate of `identity`, answering one Add of a
// customer.
std::unique_ptr<testpeers::http::HttpPeer> TlsRemoteConnector(
    const testpeers::http::Identity& identity, const std::string& listId) {
    // An HttpPeer with a single reply, sent as one piece over TLS under the given identity. The
    // peer keeps a pointer to identity, so identity must outlive the returned peer.
    return std::make_unique<testpeers::http::HttpPeer>(
        testpeers::http::Options{.replies = {{.pieces = {HttpAnswer(QbxmlAnswer(
                                                  "CustomerAddRs", 0,
                                                  "<CustomerRet><ListID>" + listId +
                                                      "</ListID><Name>Cy</Name></CustomerRet>"))}}},
                                 .tls = &identity});
}

std::string HttpsUrl(uint16_t port) {
    return "url=\"https://127.0.0.1:" + std::to_string(port) + "/rc\"";
}

// What one exchange of a control sends to the Remote Connector and what it answers.
struct Exchange {
    Gate gate;
    // An empty name also makes Prepare and RunExchange treat the row as a search.
    const char* nameProperty;  // "" for the search control
    // The response element the peer's answer wraps record in. It must match the request the
    // control sends, Add for records and a query for the search row.
    const char* answerElement;
    const char* record;
};
// One row per control, each with a distinct ListID. The search row answers with a CustomerQueryRs
// to match the query type Prepare puts for it.
const Exchange kExchanges[] = {
    {kEmployee, "EmployeeName", "EmployeeAddRs",
     "<EmployeeRet><ListID>80000041-1</ListID><Name>Ann</Name></EmployeeRet>"},
    {kCustomer, "CustomerName", "CustomerAddRs",
     "<CustomerRet><ListID>80000042-1</ListID><Name>Ann</Name></CustomerRet>"},
    {kVendor, "VendorName", "VendorAddRs",
     "<VendorRet><ListID>80000043-1</ListID><Name>Ann</Name></VendorRet>"},
    {kSearch, "", "CustomerQueryRs",
     "<CustomerRet><ListID>80000044-1</ListID><Name>Ann</Name><FullName>Ann</FullName>"
     "</CustomerRet>"},
};

// Fills a record control's name, or makes the search control look for customers.
void Prepare(Hosted& control, const Exchange& e) {
    // ASSERT inside this void helper returns only from Prepare. After a failed put the caller
    // still goes on to run the exchange, with gtest already holding the failure.
    if (*e.nameProperty) {
        ASSERT_EQ(control.Put(e.nameProperty, std::string("Ann")).hr, hr::Ok);
    } else {
        ASSERT_EQ(control.Put("QueryType", Variant(std::int32_t(12))).hr, hr::Ok);
    }
}

// Must make the same empty-name test as Prepare, so each row is prepared and run as the same kind
// of call.
Outcome RunExchange(Hosted& control, const Exchange& e) {
    return control.Call(*e.nameProperty ? "Add" : "Search");
}

// Collects the status events each control raises during one exchange, with and without DebugTrace.
// Untraced, only the posting and received messages appear. Traced, the request body follows the
// posting message and the raw answer follows the received message. The search control adds a
// parsing message last in both modes.
TEST(HostedControls, DebugTraceAddsTheRequestAndTheAnswerToTheStatusEvents) {
    for (const Exchange& e : kExchanges) {
        for (bool trace : {false, true}) {
            SCOPED_TRACE(std::string(e.gate.progId) + (trace ? " traced" : ""));
            RemoteConnectorStandIn peer(
                [&](const SeenRequest&) { return QbxmlAnswer(e.answerElement, 0, e.record); });
            Hosted control(e.gate);
            ASSERT_TRUE(control.Made());
            std::vector<std::string> statuses;
            // Only events with id 4 are kept, taking their first argument as text; the expected
            // list below shows these are the status messages.
            FunctionSink host([&](DispId id, Args& a) {
                if (id == 4) statuses.push_back(a[0].toString().toStdString());
            });
            (*control).events()->advise(&host);
            ASSERT_EQ(control.Put("QBConnectionString", "url=\"" + peer.Url("/rc") + "\"").hr,
                      hr::Ok);
            if (trace) {
                // Reading the setting back right after setting it shows that a boolean given as
                // "true" answers as "1".
                ASSERT_EQ(control.Config("DebugTrace=true").hr, hr::Ok);
                EXPECT_EQ(control.Config("DebugTrace").value.toString(), QStringLiteral("1"));
            }
            Prepare(control, e);
            const Outcome done = RunExchange(control, e);
            ASSERT_EQ(done.hr, hr::Ok) << Described(done);
            ASSERT_EQ(peer.Count(), 1u);
            std::vector<std::string> expected = {"Posting data to Remote Connector.",
                                                 "Response received from Remote Connector."};
            if (trace) {
                // Traced, the list becomes: posting message, request body, received message,
                // answer text. The request body is inserted at index 1, and the answer is appended
                // after the received message.
                expected.insert(expected.begin() + 1, peer.Last().body);
                expected.push_back(QbxmlAnswer(e.answerElement, 0, e.record));
            }
            // Appended after any traced entries, so for the search control the parsing message
            // always comes last.
            if (!*e.nameProperty) expected.push_back("Parsing XML Response.");
            EXPECT_EQ(statuses, expected);
        }
    }
}

// The message-set id an Add carries, "" when none.
std::string MessageSetId(const std::string& body) {
    // Finds the text between `newMessageSetID = "` and the next quote; a body with newMessageSetID
    // = "ab12" gives "ab12". If no closing quote follows, find yields npos, and substr clamps the
    // count and returns the rest of the body.
    const std::string key = "newMessageSetID = \"";
    size_t at = body.find(key);
    if (at == std::string::npos) return "";
    at += key.size();
    return body.substr(at, body.find('"', at) - at);
}

// A record control has a non-empty message-set id from creation. Each Add sends the id then in use
// and replaces it with a new one. CheckRequestStatus names an earlier id as oldMessageSetID.
// Putting "interrupt" as the connection string renews the id and leaves the connection string as
// it was.
TEST(HostedControls, ARecordControlHasAMessageSetIdFromItsStartAndRenewsItOnInterrupt) {
    for (const Exchange& e : kExchanges) {
        // The search row has no Add and no message-set id, so it is skipped.
        if (!*e.nameProperty) continue;
        SCOPED_TRACE(e.gate.progId);
        RemoteConnectorStandIn peer(
            [&](const SeenRequest&) { return QbxmlAnswer(e.answerElement, 0, e.record); });
        Hosted control(e.gate);
        ASSERT_TRUE(control.Made());
        const std::string first = control.Get("QBRequestId").value.toString().toStdString();
        EXPECT_FALSE(first.empty());
        const std::string connection = "url=\"" + peer.Url("/rc") + "\"";
        ASSERT_EQ(control.Put("QBConnectionString", connection).hr, hr::Ok);

        // Each Add carries the id in use and leaves a new one for the next.
        std::vector<std::string> sent;
        for (int i = 0; i < 2; ++i) {
            const std::string before = control.Get("QBRequestId").value.toString().toStdString();
            Prepare(control, e);
            const Outcome added = control.Call("Add");
            ASSERT_EQ(added.hr, hr::Ok) << Described(added);
            sent.push_back(MessageSetId(peer.Last().body));
            // The id read before the Add is the one the request carried, and the property changes
            // once the Add returns.
            EXPECT_EQ(sent.back(), before) << peer.Last().body;
            EXPECT_NE(control.Get("QBRequestId").value.toString().toStdString(), before);
        }
        // The first Add used the id the control had from creation, and the two Adds used different
        // ids.
        EXPECT_EQ(sent[0], first);
        EXPECT_NE(sent[0], sent[1]);
        // The host asks after the first message set by the id it carried.
        const Outcome status =
            control.Call("CheckRequestStatus", {Variant(QString::fromStdString(sent[0]))});
        ASSERT_EQ(status.hr, hr::Ok) << Described(status);
        EXPECT_TRUE(Contains(peer.Last().body, "oldMessageSetID = \"" + sent[0] + "\""))
            << peer.Last().body;

        // "interrupt" renews the id and keeps the connection string.
        const std::string before = control.Get("QBRequestId").value.toString().toStdString();
        // "interrupt" acts as a command: the put succeeds, and reading the connection string back
        // still gives the url set before.
        ASSERT_EQ(control.Put("QBConnectionString", std::string("interrupt")).hr, hr::Ok);
        const std::string renewed = control.Get("QBRequestId").value.toString().toStdString();
        EXPECT_FALSE(renewed.empty());
        EXPECT_NE(renewed, before);
        EXPECT_EQ(control.Get("QBConnectionString").value.toString().toStdString(), connection);
        Prepare(control, e);
        ASSERT_EQ(control.Call("Add").hr, hr::Ok);
        // The next Add carries the renewed id, not the one in use before the interrupt.
        EXPECT_EQ(MessageSetId(peer.Last().body), renewed);
    }
}

TEST(HostedControls, AVersionPutAfterAnExchangeYieldsToTheConnectionStringInHeaderAndBody) {
    for (const Exchange& e : kExchanges) {
        // The employee control is left out. The comparison is by library path, so it holds for any
        // copy of kEmployee.
        if (e.gate.library == kEmployee.library) continue;
        SCOPED_TRACE(e.gate.progId);
        RemoteConnectorStandIn peer(
            [&](const SeenRequest&) { return QbxmlAnswer(e.answerElement, 0, e.record); });
        Hosted control(e.gate);
        ASSERT_TRUE(control.Made());
        // The connection string fixes version 2.0 before either exchange.
        ASSERT_EQ(
            control
                .Put("QBConnectionString", "url=\"" + peer.Url("/rc") + "\" qbxmlversion=\"2.0\"")
                .hr,
            hr::Ok);
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            // On the second pass CA3.0 is put after an exchange has already taken place. Header,
            // body and property must all still show the connection string's 2.0.
            if (i == 1) {
                ASSERT_EQ(control.Put("QBXMLVersion", std::string("CA3.0")).hr, hr::Ok);
            }
            Prepare(control, e);
            const Outcome done = RunExchange(control, e);
            ASSERT_EQ(done.hr, hr::Ok) << Described(done);
            const SeenRequest seen = peer.Last();
            EXPECT_EQ(seen.Header("x-qbxmlversion"), "2.0");
            EXPECT_TRUE(Contains(seen.body, "<?qbxml version=\"2.0\"?>")) << seen.body;
            EXPECT_EQ(control.Get("QBXMLVersion").value.toString(), QStringLiteral("2.0"));
        }
        // Both passes reached the peer, one request each.
        EXPECT_EQ(peer.Count(), 2u);
    }
}

// A query answer of `count` records of one kind.
std::string ListAnswer(const std::string& kind, int count) {
    // Builds a query answer of numbered records. ListAnswer("Vendor", 2) gives VendorRet records
    // with ListIDs "1-1" and "2-1" and names "Vendor 1" and "Vendor 2" inside a VendorQueryRs. A
    // count of 0 gives a query answer with no records.
    std::string records;
    for (int i = 1; i <= count; ++i) {
        const std::string n = std::to_string(i);
        records += "<" + kind + "Ret><ListID>" + n + "-1</ListID><Name>" + kind + " " + n +
                   "</Name></" + kind + "Ret>";
    }
    return QbxmlAnswer(kind + "QueryRs", 0, records);
}

// "ParseResponse=" hands the control answer text to read as if it had come back from a search. It
// is read by the QueryType in force at that moment, not the one used by an earlier Search. The
// rows pair 12 with customer answers, 1 with vendor answers and 2 with employee answers.
TEST(HostedControls, ParseResponseReadsAnAnswerOfTheKindTheQueryTypeNamesNow) {
    const struct {
        bool searchFirst;  // a customer search before, over the Remote Connector
        int kind;
        std::string answer;
        int count;
        const char* lastName;
    } cases[] = {
        {false, 12, ListAnswer("Customer", 2), 2, "Customer 2"},
        {false, 1, ListAnswer("Vendor", 3), 3, "Vendor 3"},
        {true, 1, ListAnswer("Vendor", 3), 3, "Vendor 3"},
        {true, 2, ListAnswer("Employee", 1), 1, "Employee 1"},
        // An answer of another kind than the one named holds no results.
        {true, 1, ListAnswer("Customer", 2), 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.searchFirst) + " " + std::to_string(c.kind));
        // The peer's four customers are used only by the searchFirst cases. Those cases confirm
        // ResultCount 4 before the answer is parsed again under a new QueryType.
        RemoteConnectorStandIn peer([](const SeenRequest&) { return ListAnswer("Customer", 4); });
        Hosted search(kSearch);
        ASSERT_TRUE(search.Made());
        if (c.searchFirst) {
            ASSERT_EQ(search.Put("QBConnectionString", "url=\"" + peer.Url("/rc") + "\"").hr,
                      hr::Ok);
            ASSERT_EQ(search.Put("QueryType", Variant(std::int32_t(12))).hr, hr::Ok);
            ASSERT_EQ(search.Call("Search").hr, hr::Ok);
            ASSERT_EQ(search.Get("ResultCount").value.toInt32(), 4);
        }
        // In the last case the QueryType is switched to vendors while the answer holds customers,
        // so ResultCount must drop from 4 to 0 rather than keep the earlier results.
        ASSERT_EQ(search.Put("QueryType", Variant(std::int32_t(c.kind))).hr, hr::Ok);
        const Outcome read = search.Config("ParseResponse=" + c.answer);
        ASSERT_EQ(read.hr, hr::Ok) << Described(read);
        EXPECT_EQ(search.Get("ResultCount").value.toInt32(), c.count);
        if (c.count > 0) {
            // ResultName is an indexed property with a zero-based index, so for a count of 3 the
            // index is 2 and the name is "Vendor 3".
            const Outcome name =
                controls_test::Get(*search, search.Id("ResultName"), {Variant(c.count - 1)});
            EXPECT_EQ(name.value.toString().toStdString(), c.lastName);
        }
    }
}

// Counts past 32,767 read whole: a search of tens of thousands of customers is not told as none,
// nor cut to what a 16-bit count leaves of it.
TEST(HostedControls, CountsOfEveryWidthReadWhole) {
    const struct {
        int count;
        int remaining;
    } cases[] = {{32767, 0}, {40000, 0}, {65536, 0}, {70001, 200747}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        Hosted search(kSearch);
        ASSERT_TRUE(search.Made());
        ASSERT_EQ(search.Put("QueryType", Variant(std::int32_t(12))).hr, hr::Ok);
        std::string records;
        // The records hold only a Name, "C1" to "Cn". This keeps tens of thousands of them small,
        // and the last one read back must be "C" followed by the count.
        for (int i = 1; i <= c.count; ++i)
            records += "<CustomerRet><Name>C" + std::to_string(i) + "</Name></CustomerRet>";
        // Iterator attributes go to QbxmlAnswer's last argument only when a remaining count is
        // set. With none, RemainingResults must read 0.
        const std::string iterator = c.remaining ? " iteratorRemainingCount=\"" +
                                                       std::to_string(c.remaining) +
                                                       "\" iteratorID=\"{it}\""
                                                 : "";
        const Outcome read = search.Config(
            "ParseResponse=" + QbxmlAnswer("CustomerQueryRs", 0, records, "Status OK", iterator));
        ASSERT_EQ(read.hr, hr::Ok) << Described(read);
        EXPECT_EQ(search.Get("ResultCount").value.toInt32(), c.count);
        EXPECT_EQ(search.Get("RemainingResults").value.toInt32(), c.remaining);
        const Outcome last =
            controls_test::Get(*search, search.Id("ResultName"), {Variant(c.count - 1)});
        EXPECT_EQ(last.value.toString().toStdString(), "C" + std::to_string(c.count));
    }
}

// The network component's settings a host puts through Config reach the sockets of the next
// request, which the transport makes afresh for it.
TEST(HostedControls, ATimeOutInMillisecondsEndsTheWaitForASilentRemoteConnector) {
    for (const Exchange& e : kExchanges) {
        SCOPED_TRACE(e.gate.progId);
        // This peer accepts the connection and reads the request but never answers, so only the
        // control's own timeout can end the exchange.
        testpeers::http::HttpPeer peer({.replies = {{.pieces = {}, .stall = true}}});
        Hosted control(e.gate);
        ASSERT_TRUE(control.Made());
        // Set before the connection string is put. With it, the timeout attribute counts
        // milliseconds, so timeout="300" ends the wait after 0.3 s rather than 300 s.
        ASSERT_EQ(control.Config("TimeoutInMilliseconds=true").hr, hr::Ok);
        ASSERT_EQ(
            control
                .Put("QBConnectionString", "url=\"http://127.0.0.1:" + std::to_string(peer.port()) +
                                               "/rc\" timeout=\"300\"")
                .hr,
            hr::Ok);
        Prepare(control, e);
        const Outcome done = RunExchange(control, e);
        EXPECT_TRUE(failed(done.hr));
        // The description must be exactly "Timeout.", so it cannot be confused with another
        // transport error.
        EXPECT_EQ(Described(done), "Timeout.");
        // The request did reach the peer once; the failure is the unanswered wait, not the
        // connection.
        ASSERT_EQ(peer.requests().size(), 1u);
    }
}

// RecordToFile writes one exchange as a script. What the control sent appears as "expect -exact"
// lines and what it received as "send -nonewline" lines; the record from the answer must appear
// among them.
TEST(HostedControls, RecordToFileRecordsTheConversationOfTheNextRequest) {
    for (const Exchange& e : kExchanges) {
        SCOPED_TRACE(e.gate.progId);
        RemoteConnectorStandIn peer(
            [&](const SeenRequest&) { return QbxmlAnswer(e.answerElement, 0, e.record); });
        // The directory, and the recorded file with it, is removed when dir goes out of scope at
        // the end of each iteration.
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString file = QDir(dir.path()).filePath(QStringLiteral("conversation.txt"));
        Hosted control(e.gate);
        ASSERT_TRUE(control.Made());
        // The file is named before the connection string and the exchange; the setting applies to
        // the next request made.
        ASSERT_EQ(control.Config("RecordToFile=" + file.toStdString()).hr, hr::Ok);
        ASSERT_EQ(control.Put("QBConnectionString", "url=\"" + peer.Url("/rc") + "\"").hr, hr::Ok);
        Prepare(control, e);
        const Outcome done = RunExchange(control, e);
        ASSERT_EQ(done.hr, hr::Ok) << Described(done);
        QFile recorded(file);
        ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
        const std::string text = recorded.readAll().toStdString();
        EXPECT_TRUE(Contains(text, "expect -exact \"POST /rc HTTP/1.1\r\n")) << text;
        EXPECT_TRUE(Contains(text, "send -nonewline \"HTTP/1.1 200 OK")) << text;
        EXPECT_TRUE(Contains(text, e.record)) << text;
    }
}

// SSL_CERT_FILE makes the test CA trusted, so the chain itself verifies and only the name check
// decides. With the default flags the Add fails before any request reaches the peer. With the flag
// value given, the same certificate is accepted. The variable is set before the loop and removed
// after it, so later tests run without the test CA.
TEST(HostedControls, TheSecurityFlagsDecideOnTheServerNameOfTheNextRequest) {
    const TestPki& pki = TestPki::Get();
    setenv("SSL_CERT_FILE", pki.ca.certFile.c_str(), 1);
    const struct {
        const char* flags;  // "" leaves the default
        bool accepted;
    } cases[] = {{"", false}, {"SSLSecurityFlags=0x80000000", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        // The CA is trusted, but the certificate names another host than 127.0.0.1.
        const auto peer = TlsRemoteConnector(pki.wrongName, "80000045-1");
        Hosted control(kCustomer);
        ASSERT_TRUE(control.Made());
        if (*c.flags) {
            ASSERT_EQ(control.Config(c.flags).hr, hr::Ok);
        }
        ASSERT_EQ(control.Put("QBConnectionString", HttpsUrl(peer->port())).hr, hr::Ok);
        ASSERT_EQ(control.Put("CustomerName", std::string("Cy")).hr, hr::Ok);
        const Outcome added = control.Call("Add");
        if (c.accepted) {
            ASSERT_EQ(added.hr, hr::Ok) << Described(added);
            EXPECT_EQ(peer->requests().size(), 1u);
        } else {
            EXPECT_TRUE(failed(added.hr));
            // A refused certificate stops the exchange during the handshake, before any request is
            // written.
            EXPECT_TRUE(peer->requests().empty());
        }
    }
    unsetenv("SSL_CERT_FILE");
}

TEST(HostedControls, TheHostsSocketSettingsGoWithARequestThroughARealProxy) {
    // NotInstalled returns a reason when the proxy binary is absent, and the test is skipped with
    // that reason.
    const std::string missing = testpeers::NotInstalled("/usr/bin/tinyproxy", "tinyproxy");
    if (!missing.empty()) GTEST_SKIP() << missing;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QDir folder(dir.path());
    // A free local port is taken for the proxy, so the configuration and the Start call below
    // agree on it.
    const uint16_t port = testpeers::http::FreePort();
    {
        QFile conf(folder.filePath(QStringLiteral("tinyproxy.conf")));
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
        // The User and Group lines are written only when the effective user id is 0.
        conf.write(("Port " + std::to_string(port) +
                    "\nListen 127.0.0.1\nTimeout 30\nAllow 127.0.0.1\nLogLevel Warning\n" +
                    (geteuid() == 0 ? "User nobody\nGroup nogroup\n" : ""))
                       .c_str());
    }
    testpeers::http::Daemon proxy;
    // "-d" keeps tinyproxy in the foreground so the Daemon can run and stop it; Start is given the
    // port to wait on.
    ASSERT_TRUE(proxy.Start({"/usr/bin/tinyproxy", "-d", "-c",
                             folder.filePath(QStringLiteral("tinyproxy.conf")).toStdString()},
                            port));
    RemoteConnectorStandIn peer([](const SeenRequest&) {
        return QbxmlAnswer("VendorAddRs", 0,
                           "<VendorRet><ListID>80000046-1</ListID><Name>Ed</Name></VendorRet>");
    });
    const std::string record = folder.filePath(QStringLiteral("conversation.txt")).toStdString();
    Hosted control(kVendor);
    ASSERT_TRUE(control.Made());
    ASSERT_EQ(control.Config("RecordToFile=" + record).hr, hr::Ok);
    ASSERT_EQ(control.Config("TimeoutInMilliseconds=true").hr, hr::Ok);
    // The connection string routes the request through the proxy. timeout="20000" is read as
    // milliseconds because of the setting just made, giving 20 s.
    ASSERT_EQ(control
                  .Put("QBConnectionString", "url=\"" + peer.Url("/rc") +
                                                 "\" proxyserver=\"127.0.0.1\" proxyport=\"" +
                                                 std::to_string(port) + "\" timeout=\"20000\"")
                  .hr,
              hr::Ok);
    ASSERT_EQ(control.Put("VendorName", std::string("Ed")).hr, hr::Ok);
    const Outcome added = control.Call("Add");
    ASSERT_EQ(added.hr, hr::Ok) << Described(added);
    ASSERT_EQ(peer.Count(), 1u);
    // The request arrives through the proxy with headers that CheckHeaders finds nothing to report
    // about, and the answer's ListID still reaches RefId.
    EXPECT_EQ(RemoteConnectorStandIn::CheckHeaders(peer.Last()), "");
    EXPECT_EQ(control.Get("RefId").value.toString(), QStringLiteral("80000046-1"));
    // The record shows the request in the form a proxy takes, sent to the proxy.
    QFile recorded(QString::fromStdString(record));
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
    const std::string text = recorded.readAll().toStdString();
    EXPECT_TRUE(Contains(text, "expect -exact \"POST http://127.0.0.1:" +
                                   std::to_string(peer.port()) + "/rc HTTP/1.1\r\n"))
        << text;
}

// Every key the settings channel of a control knows, down its whole chain.
std::vector<std::string> KeysOf(const Gate& gate) {
    // Keys common to every control, grouped by the layer that answers them. Some carry "=value" so
    // that they are set rather than read. The test checks only that each key is known, so a set
    // that fails for other reasons, such as the missing certificate file, still passes.
    std::vector<std::string> keys = {
        // the configuration base
        "CodePage", "CharsetMode",
        // the network component
        "SelectWaitMillis", "AbsoluteTimeout", "TimeoutInMilliseconds", "WinsockStatus",
        "IgnoreExternalEvents", "WinsockVersion", "QOSTrafficType", "SSLSecurityFlags",
        "SSLEnabledProtocols", "SSLProvider", "SSLCipherStrength", "UseDefaultCredentials",
        "ReuseSSLSession", "UseIPv6", "KerberosSPN", "RecordToFile",
        // the core
        "DebugTrace", "EnforceMaxLength", "UseNewRateUpdatePriority",
        // the connection
        "StopOnError", "QBOpenCompanyFile", "IgnoreQBOEWarnings", "QBOEIgnoreUnsupportedFields",
        "sslacceptservercert", "sslacceptservercertfile=/nonexistent/cert.pem", "qboeposturl",
        "qboeloginurl", "qboeabsoluteloginurl", "qbconnectionmode", "GetHighestVersion",
        "AuthFlags"};
    // The search control returns early, so it never receives the record-control keys or
    // ClearEarningsFlag.
    if (gate.library == kSearch.library) {
        for (const char* k :
             {"RefNumberCaseSensitive", "EntityId", "IterateResults", "IteratorId",
              "SearchAggregate", "ParseResponse", "FindWithChildren", "DeletionType", "Date",
              "CurrencyId", "CurrencyName", "RetrieveNamesOnly"})
            keys.push_back(k);
        return keys;
    }
    for (const char* k :
         {"FullRequest", "XPath", "HasXPath", "XChildren", "XElement", "XText", "Get=80000001-1",
          "sendername", "senderaddress", "sendrawxml=<QBXML/>", "import-Name",
          "acctsync-import=<x/>", "AXMImport=<x/>", "AXMExport", "forcelineitemupdate",
          "AppendAfter:Phone=<Fax>1</Fax>", "ro-Id", "GetByName=Ann"})
        keys.push_back(k);
    // ClearEarningsFlag is known only to the employee control, so it is added for that library
    // alone.
    if (gate.library == kEmployee.library) keys.push_back("ClearEarningsFlag");
    return keys;
}

// Each key through Config must neither return kUnknownSetting nor carry the "Unknown config
// setting." description; any other result, failures included, passes. The last check proves with
// an unknown key that the constant is the code the controls really give.
TEST(HostedControls, EveryControlAnswersEveryKeyOfItsSettingsChain) {
    for (const Gate& gate : {kEmployee, kCustomer, kVendor, kSearch}) {
        Hosted control(gate);
        ASSERT_TRUE(control.Made());
        for (const std::string& key : KeysOf(gate)) {
            const Outcome o = control.Config(key);
            EXPECT_NE(static_cast<std::uint32_t>(o.hr), kUnknownSetting)
                << gate.progId << " " << key;
            EXPECT_NE(o.info.description, QStringLiteral("Unknown config setting."))
                << gate.progId << " " << key;
        }
        EXPECT_EQ(static_cast<std::uint32_t>(control.Config("NoSuchSetting").hr), kUnknownSetting);
    }
}

// Settings answer in a form of their own rather than echoing what was put. "0x80000000" reads back
// as "-2147483648", the same bits as a signed 32-bit value. "true" and "yes" read back as "1" and
// "false" as "0". A named QOSTrafficType reads back as a number, while text settings such as a
// Date or a url come back unchanged.
TEST(HostedControls, SettingsAnswerInTheirOwnForm) {
    const struct {
        Gate gate;
        std::vector<std::string> before;
        std::string query;
        std::string answer;
    } cases[] = {
        {kEmployee, {}, "WinsockVersion", "2.2"},
        {kSearch, {}, "WinsockVersion", "2.2"},
        {kVendor, {"QOSTrafficType=Voice"}, "QOSTrafficType", "4"},
        {kSearch, {"SSLSecurityFlags=0x80000000"}, "SSLSecurityFlags", "-2147483648"},
        {kCustomer, {"SelectWaitMillis=35"}, "SelectWaitMillis", "35"},
        {kEmployee, {}, "ClearEarningsFlag", "0"},
        {kEmployee, {"ClearEarningsFlag=true"}, "ClearEarningsFlag", "1"},
        {kSearch, {"EntityId=80000009-1", "CurrencyName=Euro"}, "EntityId", "80000009-1"},
        {kSearch, {"RetrieveNamesOnly=yes"}, "RetrieveNamesOnly", "1"},
        {kSearch, {"Date=2026-01-05"}, "Date", "2026-01-05"},
        {kSearch,
         {"qboeposturl=https://gateway.test/j/AppGateway"},
         "qboeposturl",
         "https://gateway.test/j/AppGateway"},
        {kSearch, {"EnforceMaxLength=false"}, "EnforceMaxLength", "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.gate.progId) + " " + c.query);
        Hosted control(c.gate);
        ASSERT_TRUE(control.Made());
        // The settings in before are applied in order, and each must succeed before the query is
        // made.
        for (const std::string& set : c.before) {
            const Outcome o = control.Config(set);
            ASSERT_EQ(o.hr, hr::Ok) << set << ": " << Described(o);
        }
        const Outcome o = control.Config(c.query);
        ASSERT_EQ(o.hr, hr::Ok) << Described(o);
        EXPECT_EQ(o.value.toString().toStdString(), c.answer);
    }
}

// For query kinds that need extra settings, Config("SearchAggregate") fails without them and, once
// they are given, returns request text containing the expected fragment. Reset must then clear
// those settings along with the criteria.
TEST(HostedControls, TheSearchAggregateWritesTheKindsThatNeedSettings) {
    const struct {
        int kind;
        std::vector<std::string> settings;
        std::string expected;
    } cases[] = {
        {33,
         {"EntityId=80000040-1", "Date=2026-01-05"},
         "<ItemAssembliesCanBuildQueryRq><ItemInventoryAssemblyRef><ListID>80000040-1</ListID>"
         "</ItemInventoryAssemblyRef><TxnDate>2026-01-05</TxnDate></"
         "ItemAssembliesCanBuildQueryRq>"},
        {34, {"DeletionType=Customer"}, "<ListDeletedQueryRq><ListDelType>Customer</ListDelType>"},
        {38, {"DeletionType=Invoice"}, "<TxnDeletedQueryRq><TxnDelType>Invoice</TxnDelType>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        Hosted search(kSearch);
        ASSERT_TRUE(search.Made());
        // The version is put before the query type, and each case builds its request under 13.0.
        ASSERT_EQ(search.Put("QBXMLVersion", std::string("13.0")).hr, hr::Ok);
        ASSERT_EQ(search.Put("QueryType", Variant(std::int32_t(c.kind))).hr, hr::Ok);
        // Without its setting the kind is refused with the setting's name.
        const Outcome missing = search.Config("SearchAggregate");
        EXPECT_TRUE(failed(missing.hr));
        for (const std::string& s : c.settings) ASSERT_EQ(search.Config(s).hr, hr::Ok) << s;
        const Outcome o = search.Config("SearchAggregate");
        ASSERT_EQ(o.hr, hr::Ok) << Described(o);
        EXPECT_TRUE(Contains(o.value.toString().toStdString(), c.expected))
            << o.value.toString().toStdString();
        // Reset forgets the settings with the criteria.
        ASSERT_EQ(search.Call("Reset").hr, hr::Ok);
        // DeletionType must read back empty after Reset. For kind 33, which never sets it, this
        // reads a value that was never given.
        EXPECT_EQ(search.Config("DeletionType").value.toString(), QString());
    }
}

// The employee Add request carries the time-data choice in a different element per version. Under
// 2.1 it is IsUsingTimeDataToCreatePaychecks with 1 or 0. Under 3.0 it is
// UseTimeDataToCreatePaychecks with UseTimeData or DoNotUseTimeData. The choice 0 means not set.
TEST(HostedControls, TheTimeDataChoiceIsSentInTheElementOfTheVersion) {
    const struct {
        const char* version;
        int choice;
        const char* present;
        const char* absent;
    } cases[] = {
        {"2.1", 1, "<IsUsingTimeDataToCreatePaychecks>1</IsUsingTimeDataToCreatePaychecks>",
         "<UseTimeDataToCreatePaychecks>"},
        {"2.1", 2, "<IsUsingTimeDataToCreatePaychecks>0</IsUsingTimeDataToCreatePaychecks>",
         "<UseTimeDataToCreatePaychecks>"},
        {"3.0", 1, "<UseTimeDataToCreatePaychecks>UseTimeData</UseTimeDataToCreatePaychecks>",
         "<IsUsingTimeDataToCreatePaychecks>"},
        {"3.0", 2, "<UseTimeDataToCreatePaychecks>DoNotUseTimeData</UseTimeDataToCreatePaychecks>",
         "<IsUsingTimeDataToCreatePaychecks>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " " + std::to_string(c.choice));
        Hosted employee(kEmployee);
        ASSERT_TRUE(employee.Made());
        ASSERT_EQ(employee.Put("QBXMLVersion", std::string(c.version)).hr, hr::Ok);
        ASSERT_EQ(employee.Put("EmployeeName", std::string("Ann Lee")).hr, hr::Ok);
        ASSERT_EQ(employee.Put("UseTimeDataToCreatePaychecks", Variant(std::int32_t(c.choice))).hr,
                  hr::Ok);
        // GetQBAddRequestAggregate returns the Add request text without sending anything, so no
        // peer is needed.
        const Outcome o = employee.Call("GetQBAddRequestAggregate");
        ASSERT_EQ(o.hr, hr::Ok) << Described(o);
        const std::string request = o.value.toString().toStdString();
        EXPECT_TRUE(Contains(request, c.present)) << request;
        EXPECT_FALSE(Contains(request, c.absent)) << request;
        // Setting the choice must not also leave an empty EmployeePayrollInfo wrapper in the
        // request.
        EXPECT_FALSE(Contains(request, "<EmployeePayrollInfo></EmployeePayrollInfo>")) << request;
        // Back to "not set": neither element goes out.
        ASSERT_EQ(employee.Put("UseTimeDataToCreatePaychecks", Variant(std::int32_t(0))).hr,
                  hr::Ok);
        const std::string unset =
            employee.Call("GetQBAddRequestAggregate").value.toString().toStdString();
        EXPECT_FALSE(Contains(unset, "<IsUsingTimeDataToCreatePaychecks>")) << unset;
    }
}

// With a self-signed certificate the chain check refuses, and the decision passes to the host
// through event id 2. The event's fifth argument arrives false and is written back with the host's
// choice. Without a sink there is no one to accept, so the Add fails with no request sent.
TEST(HostedControls, TheHostDecidesOnAServerCertificateTheChainCheckRefuses) {
    const TestPki& pki = TestPki::Get();
    const struct {
        bool sink;
        bool accept;
    } cases[] = {{true, true}, {true, false}, {false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.sink) + std::to_string(c.accept));
        const auto service = TlsRemoteConnector(pki.selfSigned, "80000033-1");
        testpeers::http::HttpPeer& peer = *service;
        Hosted control(kCustomer);
        ASSERT_TRUE(control.Made());
        int asked = 0;
        QString subject, certificate, status;
        FunctionSink host([&](DispId id, Args& a) {
            // The certificate is taken from the first argument, the subject from the second and
            // the status from the fourth.
            if (id != 2) return;  // SSLServerAuthentication
            ++asked;
            certificate = a[0].toString();
            subject = a[1].toString();
            status = a[3].toString();
            EXPECT_FALSE(a[4].toBool());  // the chain check refused it
            // Arguments are passed by reference, so writing a[4] is how the host's answer reaches
            // the control.
            a[4] = Variant(c.accept);
        });
        if (c.sink) (*control).events()->advise(&host);
        ASSERT_EQ(control.Put("QBConnectionString", HttpsUrl(peer.port())).hr, hr::Ok);
        ASSERT_EQ(control.Put("CustomerName", std::string("Cy")).hr, hr::Ok);
        const Outcome added = control.Call("Add");
        // The event fires once per Add when a sink is advised, and never otherwise.
        EXPECT_EQ(asked, c.sink ? 1 : 0);
        if (c.accept) {
            ASSERT_EQ(added.hr, hr::Ok) << Described(added);
            EXPECT_EQ(control.Get("RefId").value.toString(), QStringLiteral("80000033-1"));
            ASSERT_EQ(peer.requests().size(), 1u);
            EXPECT_TRUE(Contains(peer.requests()[0], "<CustomerAddRq>"));
        } else {
            EXPECT_TRUE(failed(added.hr));
            EXPECT_TRUE(peer.requests().empty());
        }
        if (c.sink) {
            // The subject must name localhost, and the status must carry some text explaining the
            // refusal.
            EXPECT_TRUE(subject.contains(QLatin1String("localhost"))) << subject.toStdString();
            EXPECT_FALSE(status.isEmpty());
            // The certificate as Base64 lines: the DER of the peer's certificate.
            EXPECT_EQ(QByteArray::fromBase64(certificate.toLatin1()).toStdString(),
                      testpeers::http::PemToDer(pki.selfSigned.certPem));
        }
    }
}

TEST(HostedControls, ATlsCloseEndsTheAnswerOfAServerThatKeepsItsConnectionOpen) {
    const TestPki& pki = TestPki::Get();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The file served as the login answer. After the connection opens, the connection string must
    // carry the file's FINAL-9 as the final session ticket.
    QFile ticket(QDir(dir.path()).filePath(QStringLiteral("ticket.txt")));
    ASSERT_TRUE(ticket.open(QIODevice::WriteOnly));
    ticket.write("000 FINAL-9");
    ticket.close();
    const uint16_t port = testpeers::http::FreePort();
    testpeers::http::Daemon server;
    // openssl s_server with -WWW serves files by path. It is started with the temporary directory
    // as its third argument so that /ticket.txt resolves, and -quiet keeps its own output down.
    ASSERT_TRUE(server.Start(
        {"/usr/bin/openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port), "-cert",
         pki.selfSigned.certFile, "-key", pki.selfSigned.keyFile, "-WWW", "-quiet"},
        port, dir.path().toStdString()));
    Hosted control(kCustomer);
    ASSERT_TRUE(control.Made());
    // Accepting the self-signed certificate by file lets the login proceed with no event sink
    // advised.
    ASSERT_EQ(control.Config("sslacceptservercertfile=" + pki.selfSigned.certFile).hr, hr::Ok);
    // The absolute login url points straight at the served file on the local port.
    ASSERT_EQ(control
                  .Config("qboeabsoluteloginurl=https://127.0.0.1:" + std::to_string(port) +
                          "/ticket.txt")
                  .hr,
              hr::Ok);
    ASSERT_EQ(control
                  .Put("QBConnectionString",
                       std::string("qboesessionticket=\"S-1\" qboeconnectionticket=\"C-1\" "
                                   "applicationid=\"APP1\""))
                  .hr,
              hr::Ok);
    // OpenQBConnection performs the login over TLS. Success depends on the control ending the
    // answer at the TLS close, since the test expects the server to keep the connection open.
    const Outcome opened = control.Call("OpenQBConnection");
    ASSERT_EQ(opened.hr, hr::Ok) << Described(opened);
    // The final ticket is written into the connection string as the QBOEFinalSessionTicket
    // attribute, spelled with that casing.
    EXPECT_TRUE(control.Get("QBConnectionString")
                    .value.toString()
                    .contains(QLatin1String("QBOEFinalSessionTicket=\"FINAL-9\"")))
        << control.Get("QBConnectionString").value.toString().toStdString();
}

}  // namespace
