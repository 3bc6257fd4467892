// The connection test as a conversation of its own: with no window against the SMS service
// peer, and a second test asked for while one runs.
#include "client/messaging/connectiontest.h"

#include <QPushButton>
#include <optional>

#include "client/messaging/FrmTestConnection.h"
#include "requestpeer.h"

using namespace requesttest;
using testpeers::smsservice::AnswerRule;
using testpeers::smsservice::DropRule;
namespace ui = platform::ui;

namespace {

const QString PassedText = QStringLiteral("Connection established and User Credentials accepted.");

// The program's own tables name no server and no account: a test that read them instead of
// its context would reach nothing.
class ConnTestRun : public PeerTest {
protected:
    ConnTestRun() {
        for (int s = 1; s <= 3; ++s) MSMS::ServerTable()[s] = {QStringLiteral("0.0.0.0"), 0};
        MSMS::CurrentAccount() = MSMS::CurrentAccountValues();
        outcomesSeen = QObject::connect(&MSMS::ConnectionTests(), &MSMS::ConversationQueue::started,
                                        [this](MSMS::Conversation* c) {
                                            QObject::connect(
                                                c, &MSMS::Conversation::finished,
                                                [this](MSMS::Outcome o) { outcomes.push_back(o); });
                                        });
    }
    ~ConnTestRun() override {
        QObject::disconnect(outcomesSeen);
        MSMS::CurrentAccount() = MSMS::CurrentAccountValues();
    }

    bool waitIdle() {
        return platform::waitUntil(
            [] {
                return !MSMS::ConnectionTests().busy() && MSMS::ConnectionTests().waiting() == 0;
            },
            15000);
    }

    std::vector<MSMS::Outcome> outcomes;
    QMetaObject::Connection outcomesSeen;
};

struct NoWindowCase {
    const char* name;
    int peerSlots;         // of the peer, in the context's server slots
    QList<int> refusing;   // slots that refuse connections
    QList<int> silent;     // slots that never take a connection (the attempt times out)
    const char* password;  // the account's
    qint16 iServer2Test;   // ConnectionTest::TypedTarget: the typed test of slot 1's host and port
    MSMS::Outcome outcome;
    const char* box;
    QList<int> logins;  // slots the service received a login on
};

void PrintTo(const NoWindowCase& c, std::ostream* os) { *os << c.name; }

class ConnTestNoWindow : public ConnTestRun, public ::testing::WithParamInterface<NoWindowCase> {};

}  // namespace

TEST_P(ConnTestNoWindow, RunsAgainstTheServiceAndTellsItsOutcomeInBoxes) {
    const NoWindowCase& c = GetParam();
    openSlots(c.peerSlots);
    for (int s : c.refusing) peer.setRefusing(s, true);
    for (int s : c.silent) peer.setUnresponsive(s, true);
    account.Password = QString::fromLatin1(c.password);
    if (c.iServer2Test == MSMS::ConnectionTest::TypedTarget)
        MSMS::TestTypedConnection(QStringLiteral(" 127.0.0.1 "), peer.port(1), true, context);
    else
        MSMS::TestConnection(c.iServer2Test, true, context);
    bool windowLoaded = false;
    ASSERT_TRUE(platform::waitUntil(
        [&] {
            windowLoaded = windowLoaded || ui::Forms::isLoaded<FrmTestConnection>();
            return !MSMS::ConnectionTests().busy() && MSMS::ConnectionTests().waiting() == 0;
        },
        15000));
    EXPECT_FALSE(windowLoaded);
    EXPECT_EQ(outcomes, std::vector<MSMS::Outcome>{c.outcome});
    EXPECT_EQ(boxes.prompts(), QStringList{QString::fromLatin1(c.box)});
    EXPECT_EQ(loginSlots(), c.logins);
    // The login alone: nothing else reached the service.
    EXPECT_EQ(peer.requests().size(), c.logins.size());
}

const char* const Passed = "Connection established and User Credentials accepted.";

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, ConnTestNoWindow,
    ::testing::Values(
        //           name                        slots refusing silent password test  outcome
        NoWindowCase{"EverySlotFirstAccepts",     1,   {},      {},    "secret", -1,  MSMS::Outcome::Done, Passed, {1}},
        NoWindowCase{"SecondSlotAlone",           2,   {},      {},    "secret", 1,   MSMS::Outcome::Done, Passed, {2}},
        NoWindowCase{"FirstRefusesSecondAccepts", 2,   {1},     {},    "secret", -1,  MSMS::Outcome::Done, Passed, {2}},
        NoWindowCase{"FirstSilentSecondAccepts",  2,   {},      {1},   "secret", -1,  MSMS::Outcome::Done, Passed, {2}},
        NoWindowCase{"CredentialsRejected",       1,   {},      {},    "wrong",  -1,  MSMS::Outcome::Failed,
                     "Connection established BUT the User Credentials were rejected.\r\n"
                     "Response was :- 02 Error Invalid account or password", {1}},
        NoWindowCase{"TypedHostRefuses",          1,   {1},     {},    "secret", MSMS::ConnectionTest::TypedTarget,
                     MSMS::Outcome::Failed,
                     "Error No. 10061\r\nServer Not Present or No Response from Server\r\n"
                     "or Server not at that address.", {}},
        NoWindowCase{"OneSlotSilent",             1,   {},      {1},   "secret", 0,   MSMS::Outcome::Failed,
                     "Error No. 10060\r\nConnection Failure. No Response.\r\n"
                     "or Server not at that address.", {}},
        NoWindowCase{"FirstSlotUnusable",         0,   {},      {},    "secret", -1,  MSMS::Outcome::GaveUp,
                     "No valid connection settings to test connection to server 1", {}}),
    [](const ::testing::TestParamInfo<NoWindowCase>& info) { return std::string(info.param.name); });
// clang-format on

// A second test while one waits for its login answer takes its place, in the window already
// shown; the window goes once, after the second test's box.
TEST_F(ConnTestRun, ASecondTestWhileOneRunsReplacesItInTheSameWindow) {
    openSlots(2);
    peer.addRule(AnswerRule{.code = 2, .slot = 1, .silent = true});
    auto* w = ui::Forms::instance<FrmTestConnection>();
    w->UseContext(context);
    w->AAATestConnection(0, true);
    ASSERT_TRUE(platform::waitUntil([&] { return loginSlots() == QList<int>{1}; }, 10000));
    EXPECT_TRUE(w->isVisible());
    ASSERT_EQ(ui::Forms::instance<FrmTestConnection>(), w);
    w->AAATestConnection(1, true);
    ASSERT_TRUE(waitIdle());
    ASSERT_TRUE(
        platform::waitUntil([] { return !ui::Forms::isLoaded<FrmTestConnection>(); }, 10000));
    EXPECT_EQ(outcomes,
              (std::vector<MSMS::Outcome>{MSMS::Outcome::Cancelled, MSMS::Outcome::Done}));
    EXPECT_EQ(boxes.prompts(), QStringList{PassedText});
    EXPECT_EQ(loginSlots(), (QList<int>{1, 2}));
    EXPECT_EQ(fileText(QStringLiteral("Client Send Log.TXT"))
                  .count(QStringLiteral("FrmTestConnection UnLoad")),
              1);
}

// A login answer that says nothing, or a connection closed before it, ends the test after its
// box: nothing more can come, so its window does not wait for Cancel.
TEST_F(ConnTestRun, AnUnfinishedLoginEndsAfterItsBox) {
    const struct {
        const char* name;
        std::optional<AnswerRule> answer;
        std::optional<DropRule> drop;
        QString box;
    } cases[] = {
        {"closed", std::nullopt, DropRule{.afterAnswers = 0}, QStringLiteral("Connection failed")},
        {"another code", AnswerRule{.code = 2, .text = QStringLiteral("05 Ok Welcome")},
         std::nullopt, QStringLiteral("Communication Error")},
    };
    openSlots(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        peer.clearFaults();
        if (c.answer) peer.addRule(*c.answer);
        if (c.drop) peer.addDrop(*c.drop);
        boxes.clear();
        outcomes.clear();
        auto* w = ui::Forms::instance<FrmTestConnection>();
        w->UseContext(context);
        w->AAATestConnection(0, true);
        ASSERT_TRUE(waitIdle());
        ASSERT_TRUE(
            platform::waitUntil([] { return !ui::Forms::isLoaded<FrmTestConnection>(); }, 10000));
        // A close names the slot and what it did.
        EXPECT_EQ(boxes.prompts(),
                  QStringList{c.drop ? c.box + QStringLiteral(": Server 1 (127.0.0.1:%1) closed "
                                                              "the connection before it answered.")
                                               .arg(peer.port(1))
                                     : c.box});
        EXPECT_EQ(outcomes, std::vector<MSMS::Outcome>{MSMS::Outcome::Failed});
    }
}
