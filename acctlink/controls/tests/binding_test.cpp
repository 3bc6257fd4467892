// The controls over the real connection and search object: no stand-in bound at the control
// seam, only the accounting program's side played on 127.0.0.1 or by the scripted processor.
#include <gtest/gtest.h>

#include <QProcess>
#include <chrono>
#include <future>

#include "acctlink/base/acctsync.h"
#include "acctlink/controls/employee.h"
#include "acctlink/controls/objsearch.h"
#include "acctlink/controls/productionlink.h"
#include "acctlink/controls/tests/standin.h"
#include "platform/testsupport/builtfiles.h"
#include "testpeers/accounting/httpstandin.h"
#include "testpeers/accounting/processorstandin.h"

using namespace acctlink::controls;
using namespace controls_test;
using testpeers::accounting::QbxmlAnswer;
using testpeers::accounting::RemoteConnectorStandIn;
using testpeers::accounting::ScriptedProcessorFactory;
using testpeers::accounting::SeenRequest;

namespace {

// Builds the result handle the controls return for an error code by adding 20001 to the code and
// OR-ing it under 0x800A0000. For example, 151 gives 20152, which is 0x4EB8, so the handle is
// 0x800A4EB8.
constexpr std::uint32_t ControlError(int code) { return 0x800A0000u | (code + 20001); }

// Connection text that points the control at the peer's /rc path with the user and password the
// peer was built to accept. The wrong-password case below builds its own text by hand.
QString RemoteConnectorString(const RemoteConnectorStandIn& peer) {
    return QString::fromStdString("url=\"" + peer.Url("/rc") +
                                  "\" applicationname=\"Orlimar\" user=\"u\" password=\"p\"");
}

TEST(BoundControls, AddsAnEmployeeThroughTheRemoteConnector) {
    // The peer answers only an employee add request that carries the first name taken from the
    // Name put below. Any other request gets the body "unexpected", and the RefId check below then
    // fails.
    RemoteConnectorStandIn peer(
        [](const SeenRequest& r) {
            if (!Contains(r.body, "<EmployeeAddRq") ||
                !Contains(r.body, "<FirstName>Ann</FirstName>"))
                return std::string("unexpected");
            return QbxmlAnswer("EmployeeAddRs", 0,
                               "<EmployeeRet><ListID>80000007-1</ListID><EditSequence>3"
                               "</EditSequence><Name>Ann Lee</Name><FirstName>Ann</FirstName>"
                               "<LastName>Lee</LastName></EmployeeRet>");
        },
        {"u", "p"});
    Employee e;
    // Only property 20 (connection) and property 10 (full name) are set. The FirstName and
    // LastName seen in the request therefore come from the control splitting "Ann Lee".
    putProperty(e, 20, Variant(RemoteConnectorString(peer)));
    putProperty(e, 10, Variant(QStringLiteral("Ann Lee")));
    Outcome added = Call(e, 502);
    ASSERT_EQ(added.hr, hr::Ok) << added.info.description.toStdString();
    // Property 24 is filled from the answer's ListID, which shows the reply was read back into the
    // control.
    EXPECT_EQ(Text(e, 24), QStringLiteral("80000007-1"));
    // Exactly one request reached the peer, so the add was sent once and not repeated.
    ASSERT_EQ(peer.Count(), 1u);
    const SeenRequest seen = peer.Last();
    // CheckHeaders returns an empty string when the request's headers are what the peer expects.
    // The applicationname from the connection string travels in its own header.
    EXPECT_EQ(RemoteConnectorStandIn::CheckHeaders(seen), "");
    EXPECT_EQ(seen.Header("x-acctsyncapplicationname"), "Orlimar");
    EXPECT_TRUE(Contains(seen.body, "<LastName>Lee</LastName>")) << seen.body;

    // The connector's refusal reaches the host as the method's error, with its text.
    putProperty(e, 20,
                Variant(QString::fromStdString("url=\"" + peer.Url("/rc") +
                                               "\" user=\"u\" password=\"wrong\"")));
    Outcome refused = Call(e, 502);
    // The peer rejects the wrong password. The control reports this as code 151, that is
    // 0x800A4EB8, and keeps the HTTP status 401 in the description.
    EXPECT_EQ(static_cast<std::uint32_t>(refused.hr), ControlError(151));
    EXPECT_TRUE(refused.info.description.contains(QLatin1String("401")))
        << refused.info.description.toStdString();
}

TEST(BoundControls, AControlMadeByProgramIdTalksToTheRemoteConnector) {
    RemoteConnectorStandIn peer(
        [](const SeenRequest& r) {
            if (!Contains(r.body, "<EmployeeAddRq") || !Contains(r.body, "<LastName>Ng</LastName>"))
                return std::string("unexpected");
            return QbxmlAnswer("EmployeeAddRs", 0,
                               "<EmployeeRet><ListID>80000009-1</ListID><Name>Bea Ng</Name>"
                               "</EmployeeRet>");
        },
        {"u", "p"});
    QProcess host;
    // The host process registers the built module, creates the control by its program id and sets
    // two properties by name. The last two arguments ask for the add and for RefId, whose value
    // appears in the output as "RefId: 80000009-1".
    host.start(
        QString::fromStdString(testsupport::built(QBCONTROL_HOST_PATH)),
        {QStringLiteral("--register"), QString::fromStdString(testsupport::built(STAFFGATE_PATH)),
         QStringLiteral("Ledra5.Employee"),
         QStringLiteral("QBConnectionString=") + RemoteConnectorString(peer),
         QStringLiteral("EmployeeName=Bea Ng"), QStringLiteral("!Add"), QStringLiteral("?RefId")});
    // Allows up to 60 seconds, since the process must register, create the control and make a
    // network round trip.
    ASSERT_TRUE(host.waitForFinished(60000));
    const QString out =
        QString::fromUtf8(host.readAllStandardOutput() + host.readAllStandardError());
    EXPECT_EQ(host.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QLatin1String("RefId: 80000009-1"))) << out.toStdString();
    ASSERT_EQ(peer.Count(), 1u);
    EXPECT_EQ(RemoteConnectorStandIn::CheckHeaders(peer.Last()), "");
}

// Makes a customer query answer with one CustomerRet per row, using the name for both Name and
// FullName. iteratorAttributes are passed to QbxmlAnswer so a page can state how many rows remain
// and which iterator it belongs to.
std::string CustomerPage(const std::string& iteratorAttributes,
                         std::initializer_list<std::pair<const char*, const char*>> rows) {
    std::string body;
    for (const auto& [id, name] : rows)
        body += std::string("<CustomerRet><ListID>") + id + "</ListID><Name>" + name +
                "</Name><FullName>" + name + "</FullName></CustomerRet>";
    return QbxmlAnswer("CustomerQueryRs", 0, body, "Status OK", iteratorAttributes);
}

// Binds the scripted processor for the life of the test, also when an assertion ends it early.
struct BoundProcessor {
    // Binding happens in the constructor and unbinding (nullptr) in the destructor, so a later
    // test never finds this factory still installed.
    BoundProcessor() { SetRequestProcessorFactory(&factory); }
    ~BoundProcessor() { SetRequestProcessorFactory(nullptr); }
    ScriptedProcessorFactory factory;
};

TEST(BoundControls, SearchesCustomersByNameThroughTheLocalProcessor) {
    // Held through a unique_ptr so the binding can be dropped at a chosen point (bound.reset
    // below). That lets the same test check the refusal with no processor bound.
    auto bound = std::make_unique<BoundProcessor>();
    ScriptedProcessorFactory& processor = bound->factory;
    // The two answers are used in order. The first page has two rows and one remaining; the second
    // has the last row and none remaining, under the same iterator id.
    processor.script.answers.push_back(
        CustomerPage("iteratorRemainingCount=\"1\" iteratorID=\"{it-1}\"",
                     {{"A-1", "Ann Lee"}, {"A-2", "Anna Ng"}}));
    processor.script.answers.push_back(
        CustomerPage("iteratorRemainingCount=\"0\" iteratorID=\"{it-1}\"", {{"A-3", "Anne Roe"}}));
    SetRequestProcessorFactory(&processor);
    {
        ObjSearch s;
        // Property 5 takes a company-file connection string, whose file path appears below in the
        // processor's BeginSession line.
        putProperty(s, 5, Variant(QStringLiteral("companyfile=\"/srv/books/clinic.qbw\"")));
        putProperty(s, 6, Variant(QStringLiteral("5.0")));  // the first version with iterators
        ASSERT_EQ(Call(s, 505).hr, hr::Ok);  // iteration needs the persistent connection
        putProperty(s, 7, Variant(12));      // customers
        putProperty(s, 27, Variant(QStringLiteral("An")));
        // A page size of 2 appears in the first request as MaxReturned.
        putProperty(s, 4, Variant(2));  // a page of two
        Outcome found = Call(s, 507);
        ASSERT_EQ(found.hr, hr::Ok) << found.info.description.toStdString();
        QStringList names;
        // Reads the current page's count (property 9), then appends each row's name (property 12,
        // indexed). It returns the count so each page's size can be checked.
        auto collect = [&] {
            const int count = Get(s, 9).value.toInt32();
            for (int i = 0; i < count; ++i) names << Get(s, 12, {Variant(i)}).value.toString();
            return count;
        };
        EXPECT_EQ(collect(), 2);
        // Property 8 reports 1, matching the first page's iteratorRemainingCount.
        EXPECT_EQ(Get(s, 8).value.toInt32(), 1);
        Outcome more = Call(s, 504);
        ASSERT_EQ(more.hr, hr::Ok) << more.info.description.toStdString() << "\n"
                                   << processor.script.Joined();
        EXPECT_EQ(collect(), 1);
        EXPECT_EQ(names, (QStringList{QStringLiteral("Ann Lee"), QStringLiteral("Anna Ng"),
                                      QStringLiteral("Anne Roe")}));
        // Index 2 on a page of one row reads back as empty text.
        EXPECT_EQ(Get(s, 10, {Variant(2)}).value.toString(), QString());  // past the page

        ASSERT_EQ(processor.script.requests.size(), 2u);
        const std::string& first = processor.script.requests[0];
        EXPECT_TRUE(Contains(first, "<CustomerQueryRq")) << first;
        // The first request starts an iterator and carries both the page size and the name-prefix
        // match.
        EXPECT_TRUE(Contains(first, "<CustomerQueryRq iterator=\"Start\">")) << first;
        EXPECT_TRUE(Contains(first, "<MaxReturned>2</MaxReturned>")) << first;
        EXPECT_TRUE(Contains(first, "<MatchCriterion>StartsWith</MatchCriterion><Name>An</Name>"))
            << first;
        const std::string& next = processor.script.requests[1];
        // The second request continues the iterator named in the first answer.
        EXPECT_TRUE(Contains(next, "iterator=\"Continue\" iteratorID=\"{it-1}\"")) << next;
        EXPECT_TRUE(Contains(processor.script.Joined(), "BeginSession /srv/books/clinic.qbw"))
            << processor.script.Joined();
        // Method 502 on the search ends the session and closes the connection, each exactly once.
        ASSERT_EQ(Call(s, 502).hr, hr::Ok);
        EXPECT_EQ(processor.script.Count("EndSession"), 1);
        EXPECT_EQ(processor.script.Count("CloseConnection"), 1);
    }
    // Unbinding happens after the search's scope has ended, so no control is still using the
    // factory.
    bound.reset();
    // Without the processor the local road says so.
    ObjSearch s;
    putProperty(s, 7, Variant(12));
    // With only the query type set and no processor bound, the search fails and carries a
    // non-empty description.
    Outcome refused = Call(s, 507);
    EXPECT_TRUE(failed(refused.hr));
    EXPECT_FALSE(refused.info.description.isEmpty());
}

// A host whose event, served while the control's exchange waits, calls the control again.
struct ReentrantHost : acctlink::HostPump {
    // The control calls PumpOne while it waits for its exchange. The first call makes a nested 502
    // call on the same control, records the outcome and then releases the peer through the
    // promise. Later calls return None.
    Result PumpOne(int&) override {
        // done limits the pump to a single nested call. Without it, every pump would call the
        // control again.
        if (done || !control) return Result::None;
        done = true;
        nested = Call(*control, 502);
        served.set_value();
        return Result::Dispatched;
    }
    void RepostQuit(int) override {}
    DispatchObject* control = nullptr;
    bool done = false;
    Outcome nested;
    std::promise<void> served;
};

TEST(BoundControls, ACallFromInsideAWaitingExchangeIsRefusedAsBusy) {
    ReentrantHost host;
    // Shared so the peer's handler, which captures it by copy, can wait on the same state the
    // promise sets.
    std::shared_future<void> served = host.served.get_future().share();
    RemoteConnectorStandIn peer(
        [served](const SeenRequest&) {
            // The peer holds its answer until the nested call has been served, or until 10 seconds
            // pass. This keeps the outer exchange open while the nested call runs.
            served.wait_for(std::chrono::seconds(10));
            return QbxmlAnswer("EmployeeAddRs", 0,
                               "<EmployeeRet><ListID>80000008-1</ListID><Name>Bo</Name>"
                               "</EmployeeRet>");
        },
        {"u", "p"});
    Employee e;
    host.control = &e;
    putProperty(e, 20, Variant(RemoteConnectorString(peer)));
    putProperty(e, 10, Variant(QStringLiteral("Bo")));
    // The pump is installed only around the outer call and removed right after it.
    SetHostPump(&host);
    Outcome outer = Call(e, 502);
    SetHostPump(nullptr);
    EXPECT_EQ(outer.hr, hr::Ok) << outer.info.description.toStdString();
    ASSERT_TRUE(host.done);
    // The nested call is refused with code 732, that is 0x800A50FD. Meanwhile the outer call still
    // completes and loads the ListID.
    EXPECT_EQ(static_cast<std::uint32_t>(host.nested.hr), ControlError(732));
    EXPECT_EQ(Text(e, 24), QStringLiteral("80000008-1"));
    // A count of one request shows the refused nested call sent nothing.
    EXPECT_EQ(peer.Count(), 1u);
}

}  // namespace
