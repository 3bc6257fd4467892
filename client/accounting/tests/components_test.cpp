// The QuickBooks windows over the real accounting-link components, made by program id from the
// class registry the program fills at start, talking to the Remote Connector stand-in on
// 127.0.0.1. No stand-in is bound at the component seam.
#include "client/accounting/components.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <string>

#include "accountingtest.h"
#include "chooserrows.h"
#include "client/accounting/FrmChooseQBContact.h"
#include "client/accounting/contactsearch.h"
#include "client/accounting/frmQBSetup.h"
#include "client/accounting/phonetrim.h"
#include "client/accounting/sitedcontrol.h"
#include "platform/com/registry.h"
#include "platform/testsupport/builtfiles.h"
#include "platform/ui/grid.h"
#include "platform/ui/textgrid.h"
#include "testpeers/accounting/httpstandin.h"
#include "testpeers/accounting/processorstandin.h"
#include "testpeers/http/httppeer.h"
#include "testpeers/proxies/proxypeers.h"

namespace {

using accttest::AccountingTest;
using accttest::chooseCardType;
using accttest::column;
using accttest::openModeless;
using platform::com::ClassRegistry;
using testpeers::accounting::QbxmlAnswer;
using testpeers::accounting::RemoteConnectorStandIn;
using testpeers::accounting::SeenRequest;

// Folder of the built component libraries, fixed at build time; it serves as the program's own
// copies that registration looks in.
const QString kComponentDir = QString::fromStdString(testsupport::built(ORLIMAR_COMPONENT_DIR));

// Request bodies and answers are checked by fragment, so the rest of the text may vary in order or
// spacing without failing a check.
bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Two lookups: program id to class id, then class id to the library path the registry holds. An
// entry whose program id points at another class is followed to that class's library.
QString RegisteredLibrary(const QString& progId) {
    return ClassRegistry::libraryOf(ClassRegistry::classIdOf(progId));
}

// ---- Registration ---------------------------------------------------------------------------

TEST(ComponentRegistration, EntriesMissingGoneOrOfAnotherInstallAreFilledFromTheProgramsCopies) {
    // With the registry file removed, the run starts with no entries at all, which the loop below
    // confirms for each component.
    QFile::remove(ClassRegistry::filePath());
    for (const auto& c : accounting::ComponentLibraries())
        EXPECT_FALSE(accounting::ComponentRegistered(c.progId)) << c.progId.toStdString();

    // A folder without them registers nothing and says which is missing where.
    const QString empty = QDir::tempPath() + QStringLiteral("/no-components-here");
    // Each library that cannot be found gives one problem line. The first names the search
    // component, its file name and the folder that was searched.
    const QStringList problems = accounting::RegisterComponents({empty});
    ASSERT_EQ(problems.size(), 4);
    EXPECT_TRUE(problems[0].startsWith(QLatin1String("Ledra.ObjSearch: libseekgate.so is not in")))
        << problems[0].toStdString();
    EXPECT_TRUE(problems[0].contains(empty));

    // The first folder that holds a library is the one registered.
    EXPECT_EQ(accounting::RegisterComponents({empty, kComponentDir}), QStringList());
    for (const auto& c : accounting::ComponentLibraries()) {
        EXPECT_TRUE(accounting::ComponentRegistered(c.progId)) << c.progId.toStdString();
        EXPECT_EQ(RegisteredLibrary(c.progId),
                  QFileInfo(QDir(kComponentDir).filePath(c.fileName)).canonicalFilePath());
    }

    // The search component's entry as another install or a removed one left it.
    const QString own = QFileInfo(QDir(kComponentDir).filePath(QStringLiteral("libseekgate.so")))
                            .canonicalFilePath();
    // "Another install" is an empty file that exists in a temporary folder. "Gone" is a path with
    // no file behind it.
    QTemporaryDir otherInstall;
    const QString other = otherInstall.filePath(QStringLiteral("libseekgate.so"));
    QFile otherFile(other);
    ASSERT_TRUE(otherFile.open(QIODevice::WriteOnly));
    otherFile.close();
    const QString gone = QStringLiteral("/opt/gone/libseekgate.so");
    // registered is the library path the entry holds before the call, folders is what
    // RegisterComponents is offered, after is the path expected afterwards, and problem says
    // whether one line is reported. An entry is repointed at the program's own copy when one is
    // offered. Another install's entry is kept quietly when none is offered. A gone entry with no
    // own copy is kept and reported.
    const struct {
        const char* name;
        QString registered;
        QStringList folders;
        QString after;
        bool problem;
    } cases[] = {
        {"gone, own copy there", gone, {kComponentDir}, own, false},
        {"another install's, own copy there", other, {kComponentDir}, own, false},
        {"another install's, no own copy", other, {empty}, other, false},
        {"gone, no own copy", gone, {empty}, gone, true},
    };
    // The entry reuses the search component's class id, so registerClass replaces its entry rather
    // than adding a second class.
    const QUuid search = ClassRegistry::classIdOf(accounting::SearchProgId);
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        platform::com::ClassEntry entry;
        entry.clsid = search;
        entry.progId = QStringLiteral("Ledra.ObjSearch.1");
        entry.versionIndependentProgId = accounting::SearchProgId;
        entry.libraryPath = k.registered;
        // Each case registers its own starting path, so no case depends on what the previous one
        // left.
        ASSERT_EQ(ClassRegistry::registerClass(entry), platform::com::hr::Ok);
        const QStringList said = accounting::RegisterComponents(k.folders);
        EXPECT_EQ(said.size(), k.problem ? 1 : 0) << said.join(u'|').toStdString();
        EXPECT_EQ(RegisteredLibrary(accounting::SearchProgId), k.after);
    }
    // Cases that ended on the other or gone path are put back to the program's copies, so the
    // object creation below uses the real libraries.
    EXPECT_EQ(accounting::RegisterComponents({kComponentDir}), QStringList());
    // The registry is read as a plain INI file here, bypassing ClassRegistry, to check a key in
    // the file itself.
    QSettings file(ClassRegistry::filePath(), QSettings::IniFormat);
    EXPECT_TRUE(file.contains(QStringLiteral("ProgID/Ledra5.ObjSearch/CLSID")));

    // Every one of them is now made by its program id.
    for (const auto& c : accounting::ComponentLibraries()) {
        // createObject hands back an owned object through its out-parameter. On failure the reason
        // is in errorInfo, which the message streams.
        platform::com::DispatchObject* made = nullptr;
        ASSERT_EQ(platform::com::createObject(c.progId, nullptr, &made), platform::com::hr::Ok)
            << c.progId.toStdString() << ": "
            << platform::com::errorInfo().description.toStdString();
        delete made;
    }
}

// ---- The windows over the Remote Connector --------------------------------------------------

// A Remote Connector whose answers come from a table of request element -> answer, recording
// each request's element and interaction type.
struct Connector {
    // One request as the connector saw it: the interaction-type header and the body.
    struct Seen {
        std::string interaction;
        std::string body;
    };
    // The table a test installs. While it is unset, every request gets an empty answer.
    std::function<std::string(const SeenRequest&)> answer;
    // The lambda captures this, so a Connector must stay where it was made for as long as the peer
    // serves. The pair is the user and password the peer accepts.
    RemoteConnectorStandIn peer{[this](const SeenRequest& r) { return answer ? answer(r) : ""; },
                                {"clinic", "s3cret"}};

    // The password is a parameter so a test can send a wrong one. With "guess" the peer refuses
    // the request, and the window shows a 401 reason.
    QString ConnectionString(const char* password = "s3cret") const {
        return QString::fromStdString("url=\"" + peer.Url("/rc") +
                                      "\" applicationname=\"SMS Orlimar\" user=\"clinic\" "
                                      "password=\"") +
               QLatin1String(password) + u'"';
    }
    // Built fresh from the peer's record on each call, so a caller holds a snapshot rather than a
    // live view.
    std::vector<Seen> Requests() const {
        std::vector<Seen> out;
        for (const SeenRequest& r : peer.Requests())
            out.push_back({r.Header("x-acctsyncinteractiontype"), r.body});
        return out;
    }
};

// An answer the connector holds back until the window has served an event of its own (a timer
// the test starts). It gives up after ten seconds, so a window frozen during the exchange shows
// as a failure rather than a hang.
struct HeldAnswer {
    // set_value may be called only once per HeldAnswer; a second call throws std::future_error.
    // Each test that holds therefore releases exactly once.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> servedInTime{false};
    // Set as soon as the request arrives, so a timer on the window's side can tell the answer is
    // being held.
    std::atomic<bool> holding{false};
    // Runs on the peer's serving thread and blocks it. servedInTime ends true only if the window's
    // own event released it within ten seconds.
    void Hold() {
        holding = true;
        servedInTime = released.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    }
};

// An empty factory sends SitedControl back to the class registry. Registering again in every SetUp
// matters because the registration test deletes the registry file.
class RealComponentsTest : public AccountingTest {
protected:
    void SetUp() override {
        AccountingTest::SetUp();
        accounting::SetControlFactory({});
        ASSERT_EQ(accounting::RegisterComponents({kComponentDir}), QStringList());
    }
    // A connector per test gives each test its own port and an empty request record.
    Connector connector;
};

using QuickBooksSetupOverComponents = RealComponentsTest;

TEST_F(QuickBooksSetupOverComponents, ConnectSendsAClassQueryThenClosesAndYesKeepsTheConnection) {
    // Only the class query gets an answer; the close request that follows gets an empty body.
    connector.answer = [](const SeenRequest& r) -> std::string {
        if (Has(r.body, "<ClassQueryRq"))
            return QbxmlAnswer("ClassQueryRs", 0,
                               "<ClassRet><ListID>C-1</ListID><Name>Clinic</Name></ClassRet>");
        return "";
    };
    frmQBSetup* w = platform::ui::Forms::instance<frmQBSetup>();
    const QString connection = connector.ConnectionString();
    w->txtDatabase()->setPlainText(connection);
    w->cmdConnect_Click();
    EXPECT_EQ(boxes.prompts(), QStringList{QStringLiteral("Connection Successful! ")});
    EXPECT_EQ(w->txtResult()->toPlainText(), QStringLiteral("Success"));
    const auto seen = connector.Requests();
    // Exactly two requests reach the connector. Interaction "0" carries the qbXML query, and "102"
    // closes the connection with "." as its body.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].interaction, "0");
    EXPECT_TRUE(Has(seen[0].body, "<ClassQueryRq")) << seen[0].body;
    EXPECT_EQ(seen[1].interaction, "102");  // CloseQBConnection
    EXPECT_EQ(seen[1].body, ".");
    // CheckHeaders returns an empty string when a request's headers are as the connector expects.
    for (const SeenRequest& r : connector.peer.Requests()) {
        EXPECT_EQ(RemoteConnectorStandIn::CheckHeaders(r), "");
        EXPECT_EQ(r.Header("x-acctsyncapplicationname"), "SMS Orlimar");
    }

    // Command2 asks whether to keep the connection. The scripted Yes is consumed only if that
    // question is shown, which unusedAnswers then proves.
    boxes.answer(platform::ui::Yes);
    w->Command2_Click();
    EXPECT_EQ(boxes.unusedAnswers(), 0u);
    EXPECT_EQ(accounting::StoredQuickBooksConnection(), connection);
    EXPECT_EQ(accounting::QuickBooksConnectionText(), connection);
    // The connection holds the connector's password: never in the settings file as it is.
    EXPECT_FALSE(rawSettings().contains("s3cret"));
    EXPECT_FALSE(rawSettings().contains("127.0.0.1"));
}

TEST_F(QuickBooksSetupOverComponents, AStoredPasswordIsShownMaskedAndTheConnectionKeepsItWhole) {
    connector.answer = [](const SeenRequest& r) -> std::string {
        if (!Has(r.body, "<ClassQueryRq")) return "";
        return QbxmlAnswer("ClassQueryRs", 0, "<ClassRet><Name>Clinic</Name></ClassRet>");
    };
    const QString stored = connector.ConnectionString();
    // shown is the stored text with the password masked. frontDesk changes only the application
    // name. aroundTheMask makes that same change to the masked text, leaving "(hidden)" in place.
    QString shown = stored;
    shown.replace(QStringLiteral("\"s3cret\""), QStringLiteral("\"(hidden)\""));
    QString frontDesk = stored;
    frontDesk.replace(QStringLiteral("SMS Orlimar"), QStringLiteral("Front Desk"));
    QString aroundTheMask = shown;
    aroundTheMask.replace(QStringLiteral("SMS Orlimar"), QStringLiteral("Front Desk"));
    const QString typeItAgain = QStringLiteral(
        "The box shows the stored password as (hidden). Type the password again in its place, "
        "then press Connect.");
    const struct {
        const char* name;
        // typed is null when the box is left as shown. application is the name the connector saw,
        // or nullptr when the test fails. refusal is the box shown before anything is sent, and
        // kept is the connection stored after Yes.
        QString typed;            // null: the box is left as the window shows it
        const char* application;  // as the connector saw it; nullptr: none or the test fails
        QString refusal;          // the box that refuses the test before anything is sent
        QString kept;             // the connection stored after Yes
    } cases[] = {
        {"left as shown", QString(), "SMS Orlimar", QString(), stored},
        {"her own text", frontDesk, "Front Desk", QString(), frontDesk},
        {"her own text, a wrong password", connector.ConnectionString("guess"), nullptr, QString(),
         stored},
        {"her change around the masked password", aroundTheMask, nullptr, typeItAgain, stored},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from the same stored connection, because an earlier case may have
        // replaced it.
        accounting::StoreQuickBooksConnection(stored, stored);
        platform::ui::MsgBoxScript script;
        frmQBSetup* w = platform::ui::Forms::instance<frmQBSetup>();
        w->show();
        // On show, both the box and its tooltip carry the masked password, never the stored one.
        EXPECT_EQ(w->txtDatabase()->toPlainText(), shown);
        EXPECT_EQ(w->txtDatabase()->toolTip(), shown);
        if (!c.typed.isNull()) {
            w->txtDatabase()->clear();
            // keyClicks types one character at a time, so the window's text-change handling runs
            // as it would for a user.
            QTest::keyClicks(w->txtDatabase(), c.typed);
            // What she typed stays as she typed it; the tooltip hides its password.
            EXPECT_EQ(w->txtDatabase()->toPlainText(), c.typed);
            EXPECT_FALSE(w->txtDatabase()->toolTip().contains(QLatin1String("s3cret")));
            EXPECT_FALSE(w->txtDatabase()->toolTip().contains(QLatin1String("guess")));
        }
        // Counting from before lets the case look only at the requests it caused.
        const size_t before = connector.peer.Count();
        w->cmdConnect_Click();
        // A refused case sends nothing and leaves the result box empty.
        if (!c.refusal.isNull()) {
            EXPECT_EQ(script.prompts(), QStringList{c.refusal});
            EXPECT_EQ(connector.peer.Count(), before);
            EXPECT_EQ(w->txtResult()->toPlainText(), QString());  // no "Connecting . . ."
        } else {
            ASSERT_GT(connector.peer.Count(), before);
            // The wrong-password case keeps the default application name, so with no application
            // given the first request must still carry "SMS Orlimar".
            EXPECT_EQ(connector.peer.Requests()[before].Header("x-acctsyncapplicationname"),
                      c.application ? c.application : "SMS Orlimar");
        }
        // Only a success asks a question to answer Yes to. A wrong password shows the 401 reason
        // and nothing is scripted, so the Command2 check below also shows that no question
        // followed.
        if (c.application) {
            EXPECT_EQ(script.prompts(), QStringList{QStringLiteral("Connection Successful! ")});
            script.answer(platform::ui::Yes);
        } else if (c.refusal.isNull()) {
            EXPECT_TRUE(script.prompts().value(0).contains(QLatin1String("401")))
                << script.prompts().value(0).toStdString();
        }
        w->Command2_Click();
        EXPECT_EQ(script.unusedAnswers(), 0u);
        // After a refusal or a failure, the stored connection and company file stay as the case
        // began.
        EXPECT_EQ(accounting::StoredQuickBooksConnection(), c.kept);
        EXPECT_EQ(accounting::StoredQuickBooksCompanyFile(), c.kept);
        if (c.application) {
            // Only a successful test replaces the connection text the program uses.
            EXPECT_EQ(accounting::QuickBooksConnectionText(), c.kept);
        }
        EXPECT_FALSE(rawSettings().contains("s3cret"));
        // Unloading and running deferred deletes makes the next instance<frmQBSetup> a fresh
        // window.
        forget();
    }
}

TEST_F(QuickBooksSetupOverComponents, AFailedTestShowsTheComponentsReasonAndStoresNothing) {
    connector.answer = [](const SeenRequest&) {
        return QbxmlAnswer("ClassQueryRs", 0, "<ClassRet><Name>x</Name></ClassRet>");
    };
    // A peer is started only to learn a URL and is destroyed at once, leaving that URL with nobody
    // listening.
    std::optional<RemoteConnectorStandIn> gone;
    gone.emplace([](const SeenRequest&) { return std::string(); });
    const std::string goneUrl = gone->Url("/rc");
    gone.reset();
    const struct {
        const char* name;
        QString connection;
        const char* reason;  // part of the shown description
        // How many requests reach this test's connector: only the wrong-password case gets there.
        size_t requests;     // that reached the connector
    } cases[] = {
        {"wrong password", connector.ConnectionString("guess"), "401 Unauthorized", 1},
        {"nobody listening", QString::fromStdString("url=\"" + goneUrl + "\""),
         "Connection refused", 0},
        // A bare company file goes the local road, which has no request processor here.
        {"company file", QStringLiteral("/home/clinic/Books/Clinic.QBW"),
         "Unable to find the QuickBooks Request Processor", 0},
        {"broken connection text", QStringLiteral("url=\"http://127.0.0.1:1/"),
         "Invalid value for QBConnectionString.", 0},
    };
    // A known earlier connection, so each case can show that a failure leaves it alone.
    accounting::StoreQuickBooksConnection(QStringLiteral("old"), QStringLiteral("/old.QBW"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = connector.peer.Count();
        platform::ui::MsgBoxScript script;
        frmQBSetup* w = platform::ui::Forms::instance<frmQBSetup>();
        w->txtDatabase()->setPlainText(c.connection);
        w->cmdConnect_Click();
        ASSERT_EQ(script.prompts().size(), 1);
        const QString shown = script.prompts()[0];
        // "Exception: " is 11 characters, so mid(11) is the reason alone. The result box must hold
        // "Failed  : " followed by exactly that reason.
        EXPECT_TRUE(shown.startsWith(QLatin1String("Exception: "))) << shown.toStdString();
        EXPECT_TRUE(shown.contains(QLatin1String(c.reason))) << shown.toStdString();
        EXPECT_EQ(w->txtResult()->toPlainText(), QStringLiteral("Failed  : ") + shown.mid(11));
        EXPECT_EQ(connector.peer.Count() - before, c.requests);
        // The busy cursor is removed on failure as well.
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        // Prompts are cleared so that the next check sees only what Command2 shows.
        script.clear();
        w->Command2_Click();
        EXPECT_TRUE(script.prompts().isEmpty());  // no question after a failure
        EXPECT_EQ(accounting::StoredQuickBooksConnection(), QStringLiteral("old"));
        forget();
    }
}

TEST_F(QuickBooksSetupOverComponents, CloseDuringASlowTestWaitsForItThenAsks) {
    HeldAnswer held;
    // The connector blocks in Hold until the window's timer callback releases it. If the window
    // never serves that event, the connector gives up after ten seconds.
    connector.answer = [&](const SeenRequest& r) -> std::string {
        if (!Has(r.body, "<ClassQueryRq")) return "";
        held.Hold();
        return QbxmlAnswer("ClassQueryRs", 0, "<ClassRet><Name>Clinic</Name></ClassRet>");
    };
    // Only the keep-the-connection question is answered Yes; the success box takes no scripted
    // answer.
    boxes.onShow([this](const platform::ui::ShownBox& b) {
        if (b.prompt.startsWith(QLatin1String("Use the last"))) boxes.answer(platform::ui::Yes);
    });
    frmQBSetup* w = platform::ui::Forms::instance<frmQBSetup>();
    w->show();
    const QString connection = connector.ConnectionString();
    w->txtDatabase()->setPlainText(connection);
    bool hidden = false;
    // A zero-delay timer fires only if the window runs its event loop while cmdConnect_Click
    // waits. The callback closes the window, notes whether it is hidden, and then lets the answer
    // go.
    QTimer::singleShot(0, w, [&] {
        w->Command2_Click();  // the user gives up waiting
        hidden = !w->isVisible();
        held.release.set_value();
    });
    w->cmdConnect_Click();
    EXPECT_TRUE(held.servedInTime);
    EXPECT_TRUE(hidden);
    // The question comes after the success box: closing during the test waits for the test to end,
    // then asks.
    EXPECT_EQ(boxes.prompts(),
              (QStringList{QStringLiteral("Connection Successful! "),
                           QStringLiteral("Use the last successful connection\r\nas your "
                                          "QuickBooks connection?")}));
    EXPECT_EQ(accounting::StoredQuickBooksConnection(), connection);
    // Once deferred deletes have run, the window closed during the test is no longer loaded.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(platform::ui::Forms::isLoaded<frmQBSetup>());
}

class QuickBooksChooserOverComponents : public RealComponentsTest {
protected:
    void SetUp() override {
        RealComponentsTest::SetUp();
        // The chooser reads its connection from the store, so each test starts with this
        // connector's text and a company file.
        accounting::StoreQuickBooksConnection(connector.ConnectionString(),
                                              QStringLiteral("/q/Clinic.QBW"));
    }
    // The body of the newest request, or empty when nothing has been sent.
    std::string lastQuery() const {
        const auto seen = connector.Requests();
        return seen.empty() ? std::string() : seen.back().body;
    }
};

// Three records. Adams Dental has both phones. Fitout is a job under it, with a ParentRef. Adair &
// O'Brien has an escaped ampersand and no phones, so the answer covers job filtering, entity
// decoding and a record without numbers.
std::string Customers() {
    return QbxmlAnswer(
        "CustomerQueryRs", 0,
        "<CustomerRet><ListID>80000001-1</ListID><Name>Adams Dental</Name>"
        "<FullName>Adams Dental</FullName><IsActive>true</IsActive>"
        "<Phone> (04) 12 345 678 </Phone><AltPhone>(02) 9876 5432</AltPhone>"
        "<Contact>Ann Adams</Contact><AltContact>Reception</AltContact></CustomerRet>"
        "<CustomerRet><ListID>80000003-1</ListID><Name>Fitout</Name>"
        "<FullName>Adams Dental:Fitout</FullName><ParentRef><ListID>80000001-1</ListID>"
        "<FullName>Adams Dental</FullName></ParentRef><Phone>0400 000 000</Phone></CustomerRet>"
        "<CustomerRet><ListID>80000002-1</ListID><Name>Adair &amp; O'Brien</Name>"
        "<FullName>Adair &amp; O'Brien</FullName><Contact>Bo O'Brien</Contact></CustomerRet>");
}

TEST_F(QuickBooksChooserOverComponents, ACustomerSearchListsTopLevelCustomersWithTheirPhones) {
    connector.answer = [](const SeenRequest& r) {
        return Has(r.body, "<CustomerQueryRq") ? Customers() : std::string();
    };
    FrmChooseQBContact* w = openModeless();
    EXPECT_TRUE(boxes.prompts().isEmpty());
    // Surrounding spaces are dropped: the query must ask for names starting with "Ad".
    w->TxtQBName()->setText(QStringLiteral(" Ad "));
    chooseCardType(w, 0);
    EXPECT_TRUE(boxes.prompts().isEmpty()) << boxes.prompts().join(u'|').toStdString();
    const std::string query = lastQuery();
    EXPECT_TRUE(Has(query, "<CustomerQueryRq")) << query;
    EXPECT_TRUE(Has(query, "<ActiveStatus>ActiveOnly</ActiveStatus>")) << query;
    EXPECT_TRUE(Has(query, "<MatchCriterion>StartsWith</MatchCriterion><Name>Ad</Name>")) << query;

    EXPECT_EQ(w->VSFGQB()->TextMatrix(0, 1), QStringLiteral("Customer Name"));
    // Two rows, not three: the job is left out and "&amp;" is shown as "&".
    EXPECT_EQ(column(w, 1),
              (QStringList{QStringLiteral("Adams Dental"), QStringLiteral("Adair & O'Brien")}));
    EXPECT_EQ(column(w, 3),
              (QStringList{QStringLiteral("80000001-1"), QStringLiteral("80000002-1")}));
    // The first row is selected. Its contact, trimmed phone, alternate contact and alternate phone
    // fill Text(1) to Text(4).
    EXPECT_EQ(w->Text(1)->text(), QStringLiteral("Ann Adams"));
    EXPECT_EQ(w->Text(2)->text(), QStringLiteral("(04) 12 345 678"));
    EXPECT_EQ(w->Text(3)->text(), QStringLiteral("Reception"));
    EXPECT_EQ(w->Text(4)->text(), QStringLiteral("(02) 9876 5432"));
    // "Use #" for a mobile however it is written; a landline shows "Use".
    EXPECT_EQ(w->Command2()->text(), QStringLiteral("Use #"));
    EXPECT_EQ(w->Command3()->text(), QStringLiteral("Use"));

    // Command2 hands on the contact's phone and Command3 the alternate one, each reduced to
    // digits, as in "0412345678".
    w->Command2_Click();
    w->Command3_Click();
    EXPECT_EQ(
        client.sendList,
        (QStringList{
            accounting::SendListEntry(QStringLiteral("0412345678"), QStringLiteral("Ann Adams")),
            accounting::SendListEntry(QStringLiteral("0298765432"), QStringLiteral("Reception"))}));

    // Typing finds the second customer without asking QuickBooks again.
    const size_t asked = connector.peer.Count();
    // The match is made against the rows already listed and ignores case, so "adair" selects row 2
    // without a new request.
    w->TxtQBName()->setText(QStringLiteral("adair"));
    EXPECT_EQ(w->VSFGQB()->Row(), 2);
    EXPECT_EQ(w->Text(1)->text(), QStringLiteral("Bo O'Brien"));
    // Bo O'Brien's record has no phone, so there is nothing for Use to hand on.
    EXPECT_FALSE(w->Command2()->isEnabled());
    EXPECT_EQ(connector.peer.Count(), asked);
}

TEST_F(QuickBooksChooserOverComponents,
       VendorsAndEmployeesFillTheirColumnsAndNamesWithApostrophes) {
    connector.answer = [](const SeenRequest& r) -> std::string {
        if (Has(r.body, "<VendorQueryRq"))
            return QbxmlAnswer(
                "VendorQueryRs", 0,
                "<VendorRet><ListID>V-1</ListID><Name>O'Hara Supplies</Name>"
                "<Phone>0412 000 111</Phone><Contact>Cy O'Hara</Contact>"
                "<AltContact>Di</AltContact><AltPhone>0412 000 222</AltPhone></VendorRet>");
        if (Has(r.body, "<EmployeeQueryRq"))
            return QbxmlAnswer("EmployeeQueryRs", 0,
                               "<EmployeeRet><ListID>E-1</ListID><Name>Eve O'Neill</Name>"
                               "<Phone>0411 111 111</Phone><AltPhone>9876 5432</AltPhone>"
                               "</EmployeeRet>");
        return "";
    };
    FrmChooseQBContact* w = openModeless();
    w->TxtQBName()->setText(QStringLiteral("O'"));
    chooseCardType(w, 1);
    EXPECT_TRUE(boxes.prompts().isEmpty()) << boxes.prompts().join(u'|').toStdString();
    std::string query = lastQuery();
    EXPECT_TRUE(Has(query, "<VendorQueryRq")) << query;
    // Both spellings of the apostrophe are valid XML content, so either passes.
    EXPECT_TRUE(Has(query, "<Name>O&apos;</Name>") || Has(query, "<Name>O'</Name>")) << query;
    EXPECT_EQ(w->VSFGQB()->TextMatrix(0, 1), QStringLiteral("Vendor Name"));
    EXPECT_EQ(column(w, 1), QStringList{QStringLiteral("O'Hara Supplies")});
    EXPECT_EQ(w->Text(1)->text(), QStringLiteral("Cy O'Hara"));
    EXPECT_EQ(w->Text(3)->text(), QStringLiteral("Di"));
    EXPECT_EQ(w->Command2()->text(), QStringLiteral("Use #"));
    // The mobile's button is shown in bold.
    EXPECT_TRUE(w->Command2()->font().bold());

    // setCurrentIndex alone does not emit activated, so the signal is emitted by hand. That signal
    // runs the search again with every status.
    w->CboActive()->setCurrentIndex(1);  // "All"
    emit w->CboActive()->activated(1);
    query = lastQuery();
    EXPECT_TRUE(Has(query, "<ActiveStatus>All</ActiveStatus>")) << query;

    // An employee has no Contact element, so column 4 repeats the employee's name and column 6
    // stays empty.
    chooseCardType(w, 2);
    query = lastQuery();
    EXPECT_TRUE(Has(query, "<EmployeeQueryRq")) << query;
    EXPECT_EQ(w->VSFGQB()->TextMatrix(0, 1), QStringLiteral("Employee Name"));
    EXPECT_EQ(column(w, 1), QStringList{QStringLiteral("Eve O'Neill")});
    EXPECT_EQ(column(w, 4), QStringList{QStringLiteral("Eve O'Neill")});
    EXPECT_EQ(column(w, 6), QStringList{QString()});
    // The employee's Phone goes on as digits.
    w->Command2_Click();
    EXPECT_EQ(client.sendList, QStringList{accounting::SendListEntry(
                                   QStringLiteral("0411111111"), QStringLiteral("Eve O'Neill"))});
}

TEST_F(QuickBooksChooserOverComponents, NothingFoundAndAnErrorAnswerAreShownAndTheWindowGoesOn) {
    int answered = 0;
    // answered counts requests. The first gets status 1, shown as no matches with only the header
    // row. The second gets error 3100, shown with Abort, Retry and Ignore. The Retry answer makes
    // a third request, which returns the customers.
    connector.answer = [&](const SeenRequest&) -> std::string {
        ++answered;
        if (answered == 1)
            return QbxmlAnswer("CustomerQueryRs", 1, "",
                               "A query request did not find a matching object in QuickBooks");
        if (answered == 2)
            return QbxmlAnswer("CustomerQueryRs", 3100, "",
                               "The name of the list element is already in use.");
        return Customers();
    };
    FrmChooseQBContact* w = openModeless();
    chooseCardType(w, 0);
    EXPECT_EQ(boxes.prompts(), QStringList{QStringLiteral("No matches found.")});
    EXPECT_EQ(w->VSFGQB()->Rows(), 1);

    // The error answer: Retry asks again and gets the list.
    boxes.clear();
    boxes.answer(platform::ui::Retry);
    chooseCardType(w, 0);
    ASSERT_EQ(boxes.prompts().size(), 1);
    EXPECT_TRUE(boxes.prompts()[0].startsWith(QLatin1String("Error ")))
        << boxes.prompts()[0].toStdString();
    EXPECT_TRUE(boxes.prompts()[0].contains(QLatin1String(" No. ")))
        << boxes.prompts()[0].toStdString();
    // The low three bits of the flags hold the button set.
    EXPECT_EQ(boxes.shown()[0].flags & 7, platform::ui::AbortRetryIgnore);
    EXPECT_EQ(answered, 3);
    EXPECT_EQ(column(w, 1),
              (QStringList{QStringLiteral("Adams Dental"), QStringLiteral("Adair & O'Brien")}));
    // After the retried search has listed its rows, the window no longer counts as searching.
    EXPECT_FALSE(w->searching());
}

TEST_F(QuickBooksChooserOverComponents, TheWindowLivesThroughASlowSearchRefusingASecondOne) {
    HeldAnswer held;
    connector.answer = [&](const SeenRequest& r) -> std::string {
        if (!Has(r.body, "<CustomerQueryRq")) return "";
        held.Hold();
        return Customers();
    };
    FrmChooseQBContact* w = openModeless();
    // A QPointer turns null if the window is deleted, so the visibility check below runs only
    // while it still exists.
    QPointer<FrmChooseQBContact> alive(w);
    bool loadingShown = false;
    // Once QuickBooks holds the answer (the search runs in a process of its own, so the
    // window's events run from the start).
    QTimer act;
    // The timer polls every 5 ms and acts once, only after the connector has begun holding. It
    // clicks Employee during the search, closes the window, and then releases the answer.
    QObject::connect(&act, &QTimer::timeout, w, [&] {
        if (!held.holding) return;
        act.stop();
        loadingShown = w->LblLoadingMessage()->isVisible();
        chooseCardType(w, 2);  // the user clicks Employee while customers load
        w->close();
        held.release.set_value();
    });
    act.start(5);
    chooseCardType(w, 0);
    EXPECT_TRUE(held.servedInTime);
    EXPECT_TRUE(loadingShown);
    // A single request: the Employee click during the customer search sent nothing.
    ASSERT_EQ(connector.peer.Count(), 1u);
    EXPECT_TRUE(Has(lastQuery(), "<CustomerQueryRq"));
    // The refused second search shows no box either.
    EXPECT_TRUE(boxes.prompts().isEmpty()) << boxes.prompts().join(u'|').toStdString();
    // Closed while searching: hidden at once, gone when the search is over.
    if (alive) {
        EXPECT_FALSE(alive->isVisible());
    }
    // The window closed mid-search is deleted only once deferred deletes run after the search.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(platform::ui::Forms::isLoaded<FrmChooseQBContact>());
}

// What a search lists, with the steps that failed and the records passed over.
class ListedRows : public accounting::ContactSearchSink {
public:
    // Every step failure ends the search with Abort. Its description is kept so a test can show
    // that none occurred.
    accounting::StepAnswer failed(const platform::RuntimeError& e) override {
        failures << e.description();
        return accounting::StepAnswer::Abort;
    }
    // Column 0 is dropped, so the stored rows line up with columns 1 to 7 of the table below.
    void row(QStringList texts) override { rows.push_back(texts.mid(1)); }
    void passedOver(const QString& entry) override { passed << entry; }
    bool goOn() override { return true; }
    void listed(int n) override { found = n; }
    void noMatches() override { found = 0; }
    std::vector<QStringList> rows;
    QStringList failures, passed;
    // Stays -1 until the search reports a count or no matches.
    int found = -1;
};

// Every record found is listed from the search's own answer, in one request for all of them:
// no record component is asked (one that cannot be made would fail every record), jobs are left
// out, and a contact or an employee without its own name element is named as the records join
// the parts of a name.
TEST_F(QuickBooksChooserOverComponents, EveryRecordIsListedFromTheSearchsOwnAnswer) {
    const struct {
        int kind;
        const char* rq;
        std::string answer;
        std::vector<QStringList> rows;  // columns 1 to 7
    } kinds[] = {
        {0, "<CustomerQueryRq", Customers(),
         {{"Adams Dental", "", "80000001-1", "Ann Adams", "(04) 12 345 678", "Reception",
           "(02) 9876 5432"},
          {"Adair & O'Brien", "", "80000002-1", "Bo O'Brien", "", "", ""}}},
        {1, "<VendorQueryRq",
         QbxmlAnswer("VendorQueryRs", 0,
                     "<VendorRet><ListID>V-1</ListID><Name>Bandage Co</Name><Salutation>Ms"
                     "</Salutation><FirstName>Cy</FirstName><LastName>Dee</LastName><Phone>"
                     "0411 222 333</Phone><AltContact>Orders</AltContact></VendorRet>"),
         {{"Bandage Co", "", "V-1", "Ms Cy Dee", "0411 222 333", "Orders", ""}}},
        {2, "<EmployeeQueryRq",
         QbxmlAnswer("EmployeeQueryRs", 0,
                     "<EmployeeRet><ListID>E-1</ListID><FirstName>Eve</FirstName><MiddleName>"
                     "K</MiddleName><LastName>Example</LastName><Phone>0411 111 111</Phone>"
                     "<AltPhone>02 1111 1111</AltPhone><AltContact>Not hers</AltContact>"
                     "</EmployeeRet>"),
         {{"Eve K Example", "", "E-1", "Eve K Example", "0411 111 111", "", "02 1111 1111"}}},
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.kind);
        connector.answer = [&k](const SeenRequest& r) {
            return Has(r.body, k.rq) ? k.answer : std::string();
        };
        const size_t asked = connector.peer.Count();
        // The record component is sited under a program id that is not registered. SitedControl
        // makes its object only on first use, so any call would fail, and an empty failure list
        // shows it was never used.
        accounting::SitedControl search(accounting::SearchProgId);
        accounting::SitedControl nothing(QStringLiteral("Ledra.NoSuchRecord"));
        ListedRows sink;
        // The card type and the connection text lead the request.
        EXPECT_TRUE(accounting::RunContactSearch(
            {k.kind, connector.ConnectionString(), QString(), 1}, search, nothing, sink));
        EXPECT_EQ(sink.failures, QStringList());
        EXPECT_EQ(sink.passed, QStringList());
        EXPECT_EQ(sink.rows, k.rows);
        // The count is of records in the answer. Customers gives 3, the job included, though only
        // 2 rows are listed.
        EXPECT_EQ(sink.found, k.kind == 0 ? 3 : 1);
        // One request per search, whatever the number of records.
        EXPECT_EQ(connector.peer.Count(), asked + 1);
    }
}

TEST_F(QuickBooksChooserOverComponents, APickForAGroupIsSavedAsAMember) {
    connector.answer = [](const SeenRequest& r) {
        return Has(r.body, "<CustomerQueryRq") ? Customers() : std::string();
    };
    // The group's table must exist before the chooser fills it.
    MListsGeneral::CreateGroupTable(4);
    bool modal = false;
    // The lambda runs once the chooser's modal loop is running. Command2 picks the selected row's
    // phone and Command9 ends the loop, so AAAChooseGroupEntries returns.
    accttest::whenModal<FrmChooseQBContact>([&](FrmChooseQBContact* g) {
        modal = true;
        chooseCardType(g, 0);
        g->Command2_Click();
        g->Command9_Click();
    });
    FrmChooseQBContact::AAAChooseGroupEntries(4);
    EXPECT_TRUE(modal);
    // The contact's name goes in as the surname, the mobile as digits and "QB Contact" as the
    // notes. The other fields stay empty.
    EXPECT_EQ(groupMembers(4), QStringList{QStringLiteral("Ann Adams|0412345678|QB Contact||||")});
    // The client's list is refreshed once for the whole choice.
    EXPECT_EQ(client.refreshes, 1);
}

// Names in any script come through as the accounting program wrote them, read by the
// character set its answer declares (or UTF-8, XML's own, when it declares none), and are
// stored so in the group.
TEST_F(QuickBooksChooserOverComponents, NamesInEveryScriptAreListedAndStoredExactly) {
    const QString names[] = {QStringLiteral("Zo\u00eb \u00c5sa"),
                             QString::fromUtf8("Smile \xf0\x9f\x98\x80"),
                             QString::fromUtf8("\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d")};
    // Record i gets ListID "i+1-1" and a phone ending in i+1. A declaration replaces the answer's
    // head up to and including "?>". An empty one leaves the head QbxmlAnswer wrote.
    const auto answerOf = [](const std::vector<std::string>& encoded, const char* declaration) {
        std::string records;
        for (size_t i = 0; i < encoded.size(); ++i)
            records += "<CustomerRet><ListID>" + std::to_string(i + 1) + "-1</ListID><Name>" +
                       encoded[i] + "</Name><Contact>" + encoded[i] +
                       "</Contact><Phone>0412 000 00" + std::to_string(i + 1) +
                       "</Phone></CustomerRet>";
        std::string answer = QbxmlAnswer("CustomerQueryRs", 0, records);
        if (*declaration) answer.replace(0, answer.find("?>") + 2, declaration);
        return answer;
    };
    std::vector<std::string> utf8;
    // toStdString gives UTF-8 bytes, which the first two cases send.
    for (const QString& n : names) utf8.push_back(n.toStdString());
    const struct {
        const char* name;
        std::string answer;
        int listed;
    } cases[] = {
        {"undeclared UTF-8", answerOf(utf8, ""), 3},
        {"declared utf-8", answerOf(utf8, "<?xml version=\"1.0\" encoding=\"utf-8\"?>"), 3},
        // Windows-1252 bytes where the answer says so: the first name alone fits that set.
        {"declared windows-1252",
         answerOf({"Zo\xeb \xc5sa"}, "<?xml version='1.0' encoding='windows-1252'?>"), 1},
    };
    FrmChooseQBContact* w = openModeless();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        connector.answer = [&c](const SeenRequest& r) {
            return Has(r.body, "<CustomerQueryRq") ? c.answer : std::string();
        };
        boxes.clear();
        // Each case searches again in the same window, so each listing replaces the last.
        chooseCardType(w, 0);
        EXPECT_TRUE(boxes.prompts().isEmpty()) << boxes.prompts().join(u'|').toStdString();
        QStringList expected;
        for (int i = 0; i < c.listed; ++i) expected << names[i];
        EXPECT_EQ(column(w, 1), expected);
    }

    // Chosen for a group, the name is stored as listed.
    connector.answer = [&](const SeenRequest& r) {
        return Has(r.body, "<CustomerQueryRq") ? cases[0].answer : std::string();
    };
    MListsGeneral::CreateGroupTable(5);
    accttest::whenModal<FrmChooseQBContact>([&](FrmChooseQBContact* g) {
        chooseCardType(g, 0);
        // Row 3 is the third name, whose phone "0412 000 003" is stored as "0412000003".
        g->VSFGQB()->setRow(3);  // shows that row's contact and phone
        g->Command2_Click();
        g->Command9_Click();
    });
    FrmChooseQBContact::AAAChooseGroupEntries(5);
    EXPECT_EQ(groupMembers(5),
              QStringList{names[2] + QStringLiteral("|0412000003|QB Contact||||")});
}

// Each number of the table as a customer's, vendor's or employee's phone in QuickBooks, under
// each country of the site and none, picked with Use for the recipient list, the message builder
// and a group: what reaches those windows is the person meant, or the pick is refused by name.
TEST_F(QuickBooksChooserOverComponents, EachCountrysNumbersArePickedAsThePersonMeantOrNamed) {
    const std::vector<chooserrows::Row> all = chooserrows::Rows();
    // The vendor's number goes in AltPhone, so its pick uses Command3, the alternate contact's
    // button. Customers and employees use Phone and Command2.
    const struct {
        int cardType;
        const char* rq;
        const char* ret;
        const char* phoneElement;
    } kinds[] = {{0, "CustomerQueryRq", "Customer", "Phone"},
                 {1, "VendorQueryRq", "Vendor", "AltPhone"},
                 {2, "EmployeeQueryRq", "Employee", "Phone"}};
    QStringList faults;
    // Group numbers count up from 21, so each zone fills a fresh table.
    int groupNo = 20;
    for (const QString& zone : numberforms::Zones()) {
        const std::vector<const chooserrows::Row*> rows = chooserrows::RowsOf(all, zone);
        // The site's country decides how the chooser and the judge read each number.
        MSMS::CurrentAccount().CountryZone = zone;
        for (size_t k = 0; k < std::size(kinds); ++k) {
            const auto& kind = kinds[k];
            std::string records;
            // Each record is named "R<i>" after its row, so TakeHanded can match what reached a
            // window back to the row that sent it.
            for (size_t i = 0; i < rows.size(); ++i) {
                std::string typed = rows[i]->typed.toStdString();
                const std::string name = "R" + std::to_string(i);
                records += std::string("<") + kind.ret + "Ret><ListID>" + std::to_string(i) +
                           "-1</ListID><Name>" + name + "</Name>" +
                           (kind.cardType == 2 ? "" : "<Contact>" + name + "</Contact>") + "<" +
                           kind.phoneElement + ">" + typed + "</" + kind.phoneElement + "></" +
                           kind.ret + "Ret>";
            }
            // The answer element comes from the request's by swapping the trailing "Rq" for "Rs",
            // as "CustomerQueryRq" becomes "CustomerQueryRs".
            const std::string answer =
                QbxmlAnswer(std::string(kind.rq).replace(std::string(kind.rq).size() - 2, 2, "Rs"),
                            0, records);
            // kind and answer are captured by reference. Both outlive every search this loop pass
            // runs.
            connector.answer = [&](const SeenRequest& r) {
                return Has(r.body, std::string("<") + kind.rq) ? answer : std::string();
            };
            // The pick mode by kind, so each chooser path meets every row of every zone once.
            const auto pickAll = [&](FrmChooseQBContact* w, std::vector<chooserrows::Pick>& picks) {
                chooseCardType(w, kind.cardType);
                // One more than the row count because of the header row. On a mismatch the picks
                // keep listed true with nothing handed, so Judge also reports each row.
                if (w->VSFGQB()->Rows() != static_cast<int>(rows.size()) + 1) {
                    faults << QStringLiteral("zone %1 kind %2: %3 rows listed of %4")
                                  .arg(zone)
                                  .arg(kind.cardType)
                                  .arg(w->VSFGQB()->Rows() - 1)
                                  .arg(rows.size());
                    return;
                }
                for (size_t i = 0; i < rows.size(); ++i) {
                    w->VSFGQB()->setRow(static_cast<int>(i) + 1);
                    // Boxes are counted from here, so each pick's told holds only what that pick
                    // showed.
                    const qsizetype told = boxes.prompts().size();
                    QPushButton* use = kind.cardType == 1 ? w->Command3() : w->Command2();
                    chooserrows::Pick& p = picks[i];
                    // Whether Use is enabled is recorded before clicking. The click still happens,
                    // so a disabled button that hands something on is caught.
                    p.listed = use->isEnabled();
                    if (kind.cardType == 1) w->Command3_Click();
                    else w->Command2_Click();
                    p.told = boxes.prompts().mid(told);
                }
            };
            std::vector<chooserrows::Pick> picks(rows.size());
            client.sendList.clear();
            client.supplied.clear();
            QStringList members;
            if (k == 0) {
                pickAll(openModeless(), picks);
            } else if (k == 1) {
                FrmChooseQBContact::AAAChoose4SendList();
                pickAll(platform::ui::Forms::loadedOrNull<FrmChooseQBContact>(), picks);
            } else {
                // The third kind picks for a group. Its members are read after the modal chooser
                // returns.
                MListsGeneral::CreateGroupTable(++groupNo);
                accttest::whenModal<FrmChooseQBContact>([&](FrmChooseQBContact* g) {
                    pickAll(g, picks);
                    g->Command9_Click();
                });
                FrmChooseQBContact::AAAChooseGroupEntries(groupNo);
                members = groupMembers(groupNo);
            }
            // Windows are unloaded before judging, so the next kind opens fresh ones.
            forget();
            chooserrows::TakeHanded(picks, client.sendList, client.supplied, members);
            chooserrows::JudgeAll(rows, picks, QLatin1String(kind.ret) + u' ', faults);
        }
    }
    EXPECT_EQ(faults, QStringList()) << faults.join(u'\n').toStdString();
}

// A connection string with an NTLM or Negotiate firewall, typed in the setup box, whose proxy
// answers with a bare challenge: the search fails in the window with words naming the proxy
// and the scheme, and the program goes on (the components run in its own process).
TEST_F(QuickBooksChooserOverComponents, AProxysBareChallengeIsAnErrorInTheWindow) {
    connector.answer = [](const SeenRequest& r) {
        return Has(r.body, "<CustomerQueryRq") ? Customers() : std::string();
    };
    // Firewall types 4 and 5 paired with the scheme each names in its challenge.
    for (const auto& [type, scheme] : {std::pair{4, "NTLM"}, std::pair{5, "Negotiate"}}) {
        SCOPED_TRACE(scheme);
        // The proxy answers the tunnel request with a 407 that names the scheme and carries no
        // token.
        testpeers::proxies::ConnectProxyPeer proxy(
            {.answers = {std::string("HTTP/1.1 407 Proxy Authentication Required\r\n"
                                     "Proxy-Authenticate: ") +
                         scheme + "\r\nContent-Length: 0\r\n\r\n"}});
        // The stored connection routes through the proxy. The C++ escape leaves a single backslash
        // in the user name.
        accounting::StoreQuickBooksConnection(
            connector.ConnectionString() +
                QStringLiteral(
                    " firewallhost=\"127.0.0.1\" firewallport=\"%1\" firewalltype=\"%2\" "
                    "firewalluser=\"ORLIMAR\\bob\" firewallpassword=\"pw\"")
                    .arg(proxy.port())
                    .arg(type),
            QStringLiteral("/q/Clinic.QBW"));
        FrmChooseQBContact* w = openModeless();
        boxes.clear();
        // Abort answers the error box, so the search is not retried.
        boxes.answer(platform::ui::Abort);
        chooseCardType(w, 0);
        ASSERT_EQ(boxes.prompts().size(), 1) << boxes.prompts().join(u'|').toStdString();
        EXPECT_TRUE(boxes.prompts()[0].contains(
            QStringLiteral("the proxy 127.0.0.1:%1 asked for %2 authentication without a "
                           "challenge token")
                .arg(proxy.port())
                .arg(QLatin1String(scheme))))
            << boxes.prompts()[0].toStdString();
        // The failure comes at the proxy: nothing reaches the connector.
        EXPECT_TRUE(connector.Requests().empty());
        EXPECT_EQ(w->VSFGQB()->Rows(), 1);
        EXPECT_FALSE(w->searching());
        // The window is closed and deleted before the next scheme's proxy starts.
        w->Command9_Click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// ---- The windows over QuickBooks Online -----------------------------------------------------

std::string HttpAnswer(const std::string& body) {
    // Content-Length is the body's size in bytes, which is what the reader of the reply counts.
    return "HTTP/1.1 200 OK\r\nContent-Type: application/x-qbxml\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

// An online answer: the service's sign-on status before the messages.
std::string OnlineAnswer(const std::string& element, const std::string& body) {
    // The sign-on block goes right after the "<QBXML>\n" head that QbxmlAnswer writes, ahead of
    // the message set.
    std::string answer = QbxmlAnswer(element, 0, body);
    const std::string head = "<QBXML>\n";
    answer.insert(answer.find(head) + head.size(),
                  "<SignonMsgsRs><SignonTicketRs statusCode=\"0\" statusSeverity=\"INFO\">"
                  "<SessionTicket>FT-1</SessionTicket></SignonTicketRs></SignonMsgsRs>\n");
    return answer;
}

// QuickBooks Online as a user behind a proxy reaches it: the connection text names the final
// session ticket and the proxy, which tunnels to the service's stand-in; that speaks TLS under
// the service's own host name, with a certificate of a test CA the process trusts meanwhile.
struct OnlineService {
    explicit OnlineService(std::vector<std::string> bodies)
        : OnlineService(Replies(std::move(bodies))) {}
    // pki is declared first, so it is ready when the service takes its certificate. The service is
    // built before the proxy, which needs the service's port.
    explicit OnlineService(std::vector<testpeers::http::Reply> replies)
        : service({.replies = std::move(replies), .tls = &pki.online}),
          proxy({.target = service.port(), .pacing = {}}) {
        // The test CA is trusted only while this object lives. The destructor puts back the
        // earlier value, or unsets the variable when it had none.
        oldCertFile = qgetenv("SSL_CERT_FILE");
        qputenv("SSL_CERT_FILE", QByteArray::fromStdString(pki.ca.certFile));
    }
    ~OnlineService() {
        if (oldCertFile.isEmpty())
            qunsetenv("SSL_CERT_FILE");
        else
            qputenv("SSL_CERT_FILE", oldCertFile);
    }
    static std::vector<testpeers::http::Reply> Replies(std::vector<std::string> bodies) {
        std::vector<testpeers::http::Reply> out;
        for (std::string& b : bodies) out.push_back({{HttpAnswer(b)}});
        return out;
    }
    // No url is given: the final session ticket and the proxy settings send the request to the
    // online service.
    QString ConnectionString() const {
        return QStringLiteral(
                   "applicationid=\"APP1\" qboefinalsessionticket=\"FT-1\" "
                   "proxyserver=\"127.0.0.1\" proxyport=\"%1\" proxyssl=\"3\"")
            .arg(proxy.port());
    }

    const testpeers::http::TestPki& pki = testpeers::http::TestPki::Get();
    testpeers::http::HttpPeer service;
    testpeers::proxies::ConnectProxyPeer proxy;
    QByteArray oldCertFile;
};

using QuickBooksOnlineOverComponents = RealComponentsTest;

TEST_F(QuickBooksOnlineOverComponents, SetupTestsTheOnlineConnectionAndTheChooserSearchesThere) {
    OnlineService online({OnlineAnswer("ClassQueryRs", "<ClassRet><Name>Clinic</Name></ClassRet>"),
                          OnlineAnswer("EmployeeQueryRs",
                                       "<EmployeeRet><ListID>E-7</ListID><Name>Eve Online</Name>"
                                       "<Phone>0433 333 333</Phone></EmployeeRet>")});
    const QString connection = online.ConnectionString();
    frmQBSetup* w = platform::ui::Forms::instance<frmQBSetup>();
    w->txtDatabase()->setPlainText(connection);
    w->cmdConnect_Click();
    ASSERT_EQ(boxes.prompts(), QStringList{QStringLiteral("Connection Successful! ")});
    std::vector<std::string> seen = online.service.requests();
    // Closing an online connection sends nothing, so the class query is the only request.
    ASSERT_EQ(seen.size(), 1u);  // closing an online connection sends nothing
    // rfind with position 0 is a prefix test: the request must begin with that line.
    EXPECT_EQ(seen[0].rfind("POST /j/AppGateway HTTP/1.1\r\n", 0), 0u) << seen[0];
    EXPECT_TRUE(Has(seen[0], "Content-Type: application/x-qbxml")) << seen[0];
    EXPECT_TRUE(Has(seen[0], "<SessionTicket>FT-1</SessionTicket>")) << seen[0];
    EXPECT_TRUE(Has(seen[0], "<ClassQueryRq")) << seen[0];
    // The TLS server name the client sent is the service's own host name, though the connection
    // runs through the proxy on 127.0.0.1.
    EXPECT_EQ(online.service.serverNames(), std::vector<std::string>{"apps.online-books.invalid"});
    boxes.answer(platform::ui::Yes);
    w->Command2_Click();
    ASSERT_EQ(accounting::StoredQuickBooksConnection(), connection);

    // The chooser loads the kept connection and searches the online company with it.
    boxes.clear();
    // The chooser opens only after the store, so it searches with the connection just kept.
    accounting::OpenLinkedProgramChooser(accounting::LinkModeQuickBooks);
    auto* chooser = platform::ui::Forms::loadedOrNull<FrmChooseQBContact>();
    ASSERT_NE(chooser, nullptr);
    chooseCardType(chooser, 2);
    EXPECT_TRUE(boxes.prompts().isEmpty()) << boxes.prompts().join(u'|').toStdString();
    seen = online.service.requests();
    // The employee search is the second post and carries the same session ticket.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(Has(seen[1], "<EmployeeQueryRq")) << seen[1];
    EXPECT_TRUE(Has(seen[1], "<SessionTicket>FT-1</SessionTicket>")) << seen[1];
    EXPECT_EQ(chooser->VSFGQB()->TextMatrix(1, 1), QStringLiteral("Eve Online"));
    EXPECT_EQ(chooser->Command2()->text(), QStringLiteral("Use #"));
    chooser->Command2_Click();
    EXPECT_EQ(client.sendList, QStringList{accounting::SendListEntry(
                                   QStringLiteral("0433333333"), QStringLiteral("Eve Online"))});
}

TEST_F(QuickBooksOnlineOverComponents, AServiceNotTrustedOrAFailedAnswerFailsTheTest) {
    {
        // The service's certificate from a CA nobody trusts: nothing is posted.
        OnlineService online({OnlineAnswer("ClassQueryRs", "")});
        // This overrides the CA that OnlineService installed. Its destructor still restores the
        // value saved before it.
        qputenv("SSL_CERT_FILE", "/nonexistent/ca.pem");
        platform::ui::MsgBoxScript script;
        frmQBSetup* w = platform::ui::Forms::instance<frmQBSetup>();
        w->txtDatabase()->setPlainText(online.ConnectionString());
        w->cmdConnect_Click();
        ASSERT_EQ(script.prompts().size(), 1);
        EXPECT_TRUE(script.prompts()[0].startsWith(QLatin1String("Exception: ")))
            << script.prompts()[0].toStdString();
        // The certificate check fails before anything is posted.
        EXPECT_TRUE(online.service.requests().empty());
        forget();
    }
    {
        // An error page from the service fails the test with the start of the page.
        OnlineService online(std::vector<testpeers::http::Reply>{
            {{"HTTP/1.1 500 Server Error\r\nContent-Type: text/html\r\nContent-Length: 27\r\n"
              "\r\n<h1>Gateway is resting</h1>"}}});
        platform::ui::MsgBoxScript script;
        frmQBSetup* w = platform::ui::Forms::instance<frmQBSetup>();
        w->txtDatabase()->setPlainText(online.ConnectionString());
        w->cmdConnect_Click();
        ASSERT_EQ(script.prompts().size(), 1);
        EXPECT_TRUE(script.prompts()[0].contains(QLatin1String("Gateway is resting")))
            << script.prompts()[0].toStdString();
        // The page is the answer to the one request posted. Command2 then asks nothing, as after
        // any failed test.
        EXPECT_EQ(online.service.requests().size(), 1u);
        script.clear();
        w->Command2_Click();
        EXPECT_TRUE(script.prompts().isEmpty());
    }
}

}  // namespace
