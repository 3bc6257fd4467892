// Every conversation ends, and whoever waits on it is told how it ended.
#include <QCoreApplication>
#include <QEvent>
#include <QTcpServer>
#include <functional>
#include <optional>

#include "accountpeer.h"
#include "client/messaging/FrmCurrentBalance.h"
#include "client/messaging/FrmRepliesGet.h"
#include "client/messaging/FrmSendGetAccount.h"
#include "client/messaging/FrmSendMessageArray.h"
#include "client/messaging/FrmSendQuick.h"
#include "client/messaging/FrmTestConnection.h"
#include "client/messaging/clientlogs.h"
#include "client/messaging/replysound.h"

using namespace accounttest;
using testpeers::smsservice::AnswerRule;
using testpeers::smsservice::DropRule;
namespace ui = platform::ui;

namespace {

// A host that does not resolve takes no connection: the attempt fails at once with an error
// that is neither a refusal nor a timeout, and the socket stays closed.
const MSMS::ServerSlot NoServer{QStringLiteral("no-such-host.invalid"), 9};

// Stands in for the sign-up wizard: it only keeps the account number and password the sign-up
// hands it, so the test can check what came back from the service.
struct NewAccountWizard : messaging::StartWizardHost {
    void SetClientAcNo(const QString& n) override { account = n; }
    void SetPassword(const QString& p) override { password = p; }
    QString account;
    QString password;
};

// Each test opens request windows against the fake SMS service peer and checks how the
// conversation behind them ended: what reached the peer, which boxes were shown, what the logs
// hold and what the main window was told about the connection.
class Endings : public AccountRequestTest {
protected:
    // Sends a one-shot upload through the quick-send window, with 41 and the flag, slot and zero
    // arguments every test here uses; the last argument is a zero of type qint16.
    void upload(const QString& payload) {
        const qint16 any = 0;
        requestWindow<FrmSendQuick>()->AAASend(payload, 41, false, 1, any);
    }
};

// Slot 1 fails at once and leaves its socket closed, so the upload has to move on to slot 2 rather
// than stop, and the failure still leaves an "Error No. " entry in the send error log.
TEST_F(Endings, AOneShotUploadGoesOnToTheNextSlotAfterAnErrorThatLeavesItClosed) {
    openSlots(2);
    servers[1] = NoServer;
    upload(QStringLiteral("002 0412"));
    // The window can unload before the peer has recorded the upload, so the upload is waited for
    // separately.
    ASSERT_TRUE(waitUnloaded<FrmSendQuick>(10000));
    ASSERT_TRUE(platform::waitUntil([&] { return !peer.forwardingUploads().isEmpty(); }, 10000));
    EXPECT_EQ(peer.forwardingUploads(), QList<QString>{"002 0412"});
    EXPECT_EQ(peer.requests().first().slot, 2);
    EXPECT_TRUE(fileText(MSMS::SendErrorLogFile).contains(QLatin1String("Error No. ")));
}

// With the only slot unreachable nothing reaches the peer, and the main window is told once that
// it is not connected.
TEST_F(Endings, AOneShotUploadWithNoServerLeftEndsAndSaysNotLoggedIn) {
    openSlots(1);
    servers[1] = NoServer;
    upload(QStringLiteral("002 0412"));
    ASSERT_TRUE(waitUnloaded<FrmSendQuick>(10000));
    EXPECT_EQ(window.connectionStatus, std::vector<bool>{false});
    EXPECT_TRUE(peer.requests().isEmpty());
}

// The second upload is made while the first is still connecting; both arrive in the order they
// were made, and the main window is told twice that it is connected.
TEST_F(Endings, ASecondOneShotUploadWhileTheFirstConnectsIsSentAfterIt) {
    openSlots(1);
    upload(QStringLiteral("001 first"));
    upload(QStringLiteral("002 second"));
    ASSERT_TRUE(platform::waitUntil([&] { return peer.forwardingUploads().size() == 2; }, 10000));
    EXPECT_EQ(peer.forwardingUploads(), (QList<QString>{"001 first", "002 second"}));
    EXPECT_TRUE(waitUnloaded<FrmSendQuick>());
    EXPECT_EQ(window.connectionStatus, (std::vector<bool>{true, true}));
}

// The wizard is registered as the start-wizard host so the sign-up has somewhere to hand the new
// account number; slot 1 fails, and exactly one sign-up at the peer shows that the retry on slot 2
// did not sign up twice.
TEST_F(Endings, ASignUpGoesOnToTheNextSlotAfterAnErrorThatLeavesItClosed) {
    NewAccountWizard wizard;
    hosts.startWizard = &wizard;
    openSlots(2);
    servers[1] = NoServer;
    peer.setNextAccountNumber(9000123);
    requestWindow<FrmSendGetAccount>()->AAASendMessage(
        0, 0, false, true,
        FrmSendGetAccount::ApplicantDetails(QStringLiteral("Ann Lee"),
                                            QStringLiteral("0412345678")));
    ASSERT_TRUE(waitUnloaded<FrmSendGetAccount>(10000));
    EXPECT_EQ(wizard.account, QStringLiteral("9000123"));
    EXPECT_EQ(peer.signUps().size(), 1);
}

TEST_F(Endings, ABatchTheServiceClosesPartWayTellsHowManyWereSent) {
    openSlots(1);
    // The login and the first message are answered; the second line finds the connection gone.
    peer.addDrop(DropRule{.afterAnswers = 2});
    // Three records with IDs from 101; the expected box names the phone of the second one.
    sendLaidOut(requesttest::BatchRecords(3, 101));
    ASSERT_TRUE(waitUnloaded<FrmSendMessageArray>());
    // The second line reached the service, which closed before it answered.
    EXPECT_EQ(boxes.prompts(),
              QStringList{QStringLiteral(
                  "The batch was not completed: 1 of 3 messages were sent. The connection broke "
                  "before the service acknowledged message 2 (to 0412000102): it may have "
                  "reached the service, check before sending it again. The other one was not "
                  "sent.")});
}

// The connection is reset before the acknowledgement of a line on every slot: the line goes
// again once, not once per slot, and the user learns that it may have reached the service twice.
TEST_F(Endings, ALineInDoubtAfterAResetIsSentAgainOnceAndNamed) {
    // Every connection (-1) is reset after one answer, so only the login is answered on each of
    // the three slots.
    openSlots(3);
    peer.addDrop(DropRule{.afterAnswers = 1, .reset = true, .connections = -1});
    auto records = requesttest::BatchRecords(3, 101);
    // The phone is read before the records are moved into the send.
    const QString phone = records.front().ToPhone;
    sendLaidOut(std::move(records));
    ASSERT_TRUE(waitUnloaded<FrmSendMessageArray>());
    // Lines (requests with code 1) reached the peer only twice: the first message was sent once
    // and resent once, not once on each of the three slots.
    EXPECT_EQ(peer.requestTexts(1).size(), 2);
    // Nothing was acknowledged, so nothing is recorded as sent.
    EXPECT_EQ(rows(QStringLiteral("SentSMSMessage"), {QStringLiteral("MsgID")},
                   QStringLiteral("SentItemRecordNo")),
              QStringList{});
    EXPECT_EQ(
        boxes.prompts(),
        QStringList{QStringLiteral("The batch was not completed: 0 of 3 messages were sent. The "
                                   "connection broke before the service acknowledged message 1 (to "
                                   "%1), which was sent again after an earlier break: it may have "
                                   "reached the service twice, check before sending it again. The "
                                   "other 2 were not sent.")
                        .arg(phone)});
}

// Breaks on two connections, each before the acknowledgement of another line: each line in
// doubt goes again once and the batch goes on over the slots left, telling which went twice.
TEST_F(Endings, EachLineInDoubtIsSentAgainWhileSlotsRemain) {
    // Trace: connection 1 answers login, 201 and 202, and is reset with 203 unanswered; connection
    // 2 answers login, 203 again and 204, and is reset with 205 unanswered; connection 3 takes 205
    // again and 206. That gives 3+3+2 = 8 lines over 3 connections.
    openSlots(3);
    // The login and two acknowledgements on each of the first two connections.
    peer.addDrop(DropRule{.afterAnswers = 3, .reset = true, .connections = 2});
    auto records = requesttest::BatchRecords(6, 201);
    // The two lines in doubt, records 203 and 205, are kept before the records are moved.
    const QString third = records[2].ToPhone;
    const QString fifth = records[4].ToPhone;
    sendLaidOut(std::move(records));
    ASSERT_TRUE(waitUnloaded<FrmSendMessageArray>());
    EXPECT_EQ(rows(QStringLiteral("SentSMSMessage"), {QStringLiteral("MsgID")},
                   QStringLiteral("SentItemRecordNo")),
              (QStringList{QStringLiteral("201"), QStringLiteral("202"), QStringLiteral("203"),
                           QStringLiteral("204"), QStringLiteral("205"), QStringLiteral("206")}));
    EXPECT_EQ(peer.requestTexts(1).size(), 8);
    EXPECT_EQ(peer.connectionsAccepted(), 3);
    EXPECT_EQ(
        boxes.prompts(),
        QStringList{QStringLiteral("SMS Send completed. All messages sent.\r\n"
                                   "message 3 (to %1) was sent again after the connection broke "
                                   "before its acknowledgement: the service may have it twice.\r\n"
                                   "message 5 (to %2) was sent again after the connection broke "
                                   "before its acknowledgement: the service may have it twice.")
                        .arg(third, fifth)});
}

// The reply sound is replaced with a no-op for this test and put back at its end.
TEST_F(Endings, ACollectionCalledDuringAnotherIsLoggedOncePerCall) {
    MSound::SetBeeper([] {});
    openSlots(2);
    requestWindow<FrmRepliesGet>()->AAAGetMyReplies(false, 1, 1);
    requestWindow<FrmRepliesGet>()->AAAGetMyReplies(false, 2, 1);  // waits behind the first
    // The second collection waits behind the first; both must be done before the log is counted,
    // so each call must leave its own "Replies Request" entry.
    ASSERT_TRUE(platform::waitUntil([] { return FrmRepliesGet::waitingRequests() == 0; }, 10000));
    ASSERT_TRUE(waitUnloaded<FrmRepliesGet>());
    EXPECT_EQ(fileText(MSMS::SendLogFile).count(QLatin1String("Replies Request")), 2);
    MSound::SetBeeper(nullptr);
}

// The connect step fails once every slot was tried: the try-again box cannot be shown.
TEST_F(Endings, IgnoreInTheCollectionsConnectBoxGoesOnWithTheNextStep) {
    // Slot 1 refuses, so the connect step fails; every box is answered Ignore, and the one titled
    // "Send Error" throws as it is shown.
    openSlots(1);
    peer.setRefusing(1, true);
    boxes.answer(ui::Ignore).onShow([](const ui::ShownBox& box) {
        if (box.title == QLatin1String("Send Error"))
            throw platform::RuntimeError(5, QStringLiteral("The box cannot be shown"));
    });
    requestWindow<FrmRepliesGet>()->AAAGetMyReplies(true, 0, 1);
    ASSERT_TRUE(waitUnloaded<FrmRepliesGet>(10000));
    // The thrown error is itself reported in a second box, "Replies connect", with the error's
    // text; answering Ignore there lets the collection go on, and its window unloads.
    ASSERT_EQ(boxes.shown().size(), 2u);
    EXPECT_EQ(boxes.shown()[1].title, QStringLiteral("Replies connect"));
    EXPECT_EQ(boxes.shown()[1].prompt, QStringLiteral("The box cannot be shown"));
}

// However its conversation ends, a request window goes with it: none is left on screen
// waiting for Cancel, and none waits out the answer limit once nothing more can come.
TEST_F(Endings, EveryRequestWindowGoesWhenItsConversationEnds) {
    using Peer = testpeers::smsservice::SmsServicePeer;
    using Slots = MSMS::ServerTableSlots;
    // Which request window each case opens: a test of all slots, a test of slot 1, a test of a
    // typed address on a closed port, or a balance.
    enum class Request { TestAllSlots, TestSlot1, TestTypedClosedPort, Balance };
    const QString failed = QStringLiteral("Connection failed");
    const struct {
        const char* name;
        Request request;
        std::function<void(Peer&, Slots&)> fault;
        int answerMs;
        bool cancel;
        std::optional<QStringList> boxes;  // nullopt: not checked
    } cases[] = {
        {"refused", Request::TestSlot1, [](Peer& peer, Slots&) { peer.setRefusing(1, true); },
         60000, false,
         QStringList{QStringLiteral("Error No. 10061\r\nServer Not Present or No Response "
                                    "from Server\r\nor Server not at that address.")}},
        {"closed port", Request::TestTypedClosedPort, [](Peer&, Slots&) {}, 60000, false,
         QStringList{QStringLiteral("Error No. 10061\r\nServer Not Present or No Response "
                                    "from Server\r\nor Server not at that address.")}},
        {"unreachable", Request::TestSlot1, [](Peer&, Slots& servers) { servers[1] = NoServer; },
         60000, false, std::nullopt},
        {"closed before the login answer", Request::TestSlot1,
         [](Peer& peer, Slots&) { peer.addDrop(DropRule{.afterAnswers = 0}); }, 60000, false,
         QStringList{failed}},
        {"closed before the login answer, slots left", Request::TestAllSlots,
         [](Peer& peer, Slots&) { peer.addDrop(DropRule{.afterAnswers = 0}); }, 60000, false,
         QStringList{failed}},
        {"reset before the login answer", Request::TestSlot1,
         [](Peer& peer, Slots&) { peer.addDrop(DropRule{.afterAnswers = 0, .reset = true}); },
         60000, false, std::nullopt},
        {"login answered with another code", Request::TestSlot1,
         [](Peer& peer, Slots&) {
             peer.addRule(AnswerRule{.code = 2, .text = QStringLiteral("05 Ok Welcome")});
         },
         60000, false, QStringList{QStringLiteral("Communication Error")}},
        {"login never answered", Request::TestSlot1,
         [](Peer& peer, Slots&) { peer.addRule(AnswerRule{.code = 2, .silent = true}); }, 300,
         false, QStringList{QStringLiteral("@silent login")}},
        {"cancelled", Request::TestSlot1,
         [](Peer& peer, Slots&) { peer.addRule(AnswerRule{.code = 2, .silent = true}); }, 60000,
         true, QStringList{}},
        {"balance closed before its answer", Request::Balance,
         [](Peer& peer, Slots&) { peer.addDrop(DropRule{.afterAnswers = 1}); }, 60000, false,
         std::nullopt},
        {"balance reset before its answer", Request::Balance,
         [](Peer& peer, Slots&) { peer.addDrop(DropRule{.afterAnswers = 1, .reset = true}); },
         60000, false, std::nullopt},
    };
    openSlots(1);
    // Listening on port 0 takes a free port; the listener closes when the block ends, so
    // connecting to that port is refused, as the case's "Error No. 10061" box shows.
    quint16 closedPort = 0;
    {
        QTcpServer unused;
        ASSERT_TRUE(unused.listen(QHostAddress::LocalHost, 0));
        closedPort = unused.serverPort();
    }
    // Kept so each case can put slot 1 back after the "unreachable" case replaced it.
    const MSMS::ServerSlot slot1 = servers[1];
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts clean: no faults or refusals left from the one before, and no boxes or
        // error log, so the "no answer" check reads only this case's entries.
        peer.clearFaults();
        peer.setRefusing(1, false);
        servers[1] = slot1;
        boxes.clear();
        QFile::remove(folder.file(MSMS::SendErrorLogFile));
        // The 300 ms limit lets the silent-login case end quickly and gives the "0.3 seconds"
        // named in its question.
        limits.answerMs = c.answerMs;
        c.fault(peer, servers);
        // The window is kept so the cancel case can click its button.
        QWidget* w = nullptr;
        switch (c.request) {
            case Request::TestAllSlots:
                requestWindow<FrmTestConnection>()->AAATestConnection(-1, true);
                w = ui::Forms::instance<FrmTestConnection>();
                break;
            case Request::TestSlot1:
                requestWindow<FrmTestConnection>()->AAATestConnection(0, true);
                w = ui::Forms::instance<FrmTestConnection>();
                break;
            case Request::TestTypedClosedPort:
                requestWindow<FrmTestConnection>()->AAASpecificSettingsTest(
                    QStringLiteral("127.0.0.1"), closedPort, true);
                w = ui::Forms::instance<FrmTestConnection>();
                break;
            case Request::Balance:
                requestWindow<FrmCurrentBalance>()->AAACurrentBalance(true);
                w = ui::Forms::instance<FrmCurrentBalance>();
                break;
        }
        if (c.cancel) {
            // Cancel is clicked only once a login slot is in use, so it stops a conversation
            // already under way; that case expects no box at all.
            ASSERT_TRUE(platform::waitUntil([&] { return !loginSlots().isEmpty(); }, 10000));
            static_cast<MSMS::RequestWindow*>(w)->MyButton1->click();
        }
        // Every case must unload its window by itself; a window still loaded after 15 seconds
        // fails the case.
        ASSERT_TRUE(platform::waitUntil(
            [] {
                return !ui::Forms::isLoaded<FrmTestConnection>() &&
                       !ui::Forms::isLoaded<FrmCurrentBalance>();
            },
            15000));
        // The "Connection failed" and "@silent login" entries stand for prompts that name the slot
        // and the peer's port, which is only known at run time, so they are built here.
        if (c.boxes && c.boxes->value(0) == failed) {
            // The slot is named with what it did.
            EXPECT_EQ(boxes.prompts(),
                      QStringList{failed + QStringLiteral(": Server 1 (127.0.0.1:%1) closed the "
                                                          "connection before it answered.")
                                               .arg(peer.port(1))});
        } else if (c.boxes && c.boxes->value(0) == QLatin1String("@silent login")) {
            // The question names what the slot did.
            EXPECT_EQ(boxes.prompts(),
                      QStringList{MSMS::TryAgainQuestion(
                          {QStringLiteral("Server 1 (127.0.0.1:%1) did not answer within 0.3 "
                                          "seconds.")
                               .arg(peer.port(1))})});
        } else if (c.boxes) {
            EXPECT_EQ(boxes.prompts(), *c.boxes);
        }
        // Nothing waited for an answer that could no longer come.
        if (c.answerMs > 1000) {
            EXPECT_FALSE(fileText(MSMS::SendErrorLogFile).contains(QLatin1String("no answer")));
        }
        // Runs the pending deferred deletions so windows released by the last case are gone before
        // the next one opens.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

}  // namespace

namespace {

// The status bar follows the conversations as they end, whatever kind they are: one that
// reached the service says connected, one that could not says not, and one that was stopped,
// or that was narrowed to a server with no settings and tried nothing, says nothing.
TEST_F(Endings, TheStatusSaysWhatTheLastConversationFound) {
    openSlots(2);
    const MSMS::ServerSlot empty{QStringLiteral("0.0.0.0"), 0};
    // A step is over once none of the windows the steps open is still loaded.
    const auto waitIdle = [&] {
        return platform::waitUntil(
            [] {
                return !ui::Forms::isLoaded<FrmCurrentBalance>() &&
                       !ui::Forms::isLoaded<FrmRepliesGet>() &&
                       !ui::Forms::isLoaded<FrmSendMessageArray>();
            },
            15000);
    };
    const struct {
        const char* name;
        std::function<void()> run;
        // Cleared before each step, so this lists only what that step's conversation told the main
        // window.
        std::vector<bool> told;  // what the main window was told, from that step
    } steps[] = {
        {"a balance while the service is down",
         [&] {
             peer.setRefusing(1, true);
             peer.setRefusing(2, true);
             requestWindow<FrmCurrentBalance>()->AAACurrentBalance(false);
         },
         {false}},
        {"a reply check of the first server, up again",
         [&] {
             peer.setRefusing(1, false);
             peer.setRefusing(2, false);
             requestWindow<FrmRepliesGet>()->AAAGetMyReplies(false, 1, 1);
         },
         {true}},
        {"a reply check of a server with no settings",
         [&] {
             // Slot 3 was never opened; the reply check is narrowed to it, tries nothing, and so
             // tells nothing.
             servers[3] = empty;
             requestWindow<FrmRepliesGet>()->AAAGetMyReplies(false, 3, 1);
         },
         {}},
        {"a batch whose login went through and whose line was refused",
         [&] {
             // The login is answered as usual and only the line gets the error, so the batch still
             // reached the service and the main window is told it is connected.
             peer.addRule(AnswerRule{.code = 1, .text = QStringLiteral("01 Error No credit")});
             sendBatch(requesttest::BatchRecords(1, 900), false, true);
         },
         {true}},
        {"a batch the service closes at its login",
         [&] {
             peer.clearFaults();
             // Every connection is closed before the login is answered, so the batch never reached
             // the service.
             peer.addDrop(DropRule{.afterAnswers = 0, .connections = -1});
             sendBatch(requesttest::BatchRecords(1, 901), false, true);
         },
         {false}},
        {"a balance stopped before it connected",
         [&] {
             peer.clearFaults();
             // The slot stays unresponsive, so the balance is still connecting when it is stopped,
             // and a stopped conversation tells nothing.
             peer.setUnresponsive(1, true);
             auto* w = requestWindow<FrmCurrentBalance>();
             w->AAACurrentBalance(true);
             w->MyButton1->click();
         },
         {}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        // The status and boxes are cleared so each step is judged only on what it caused.
        window.connectionStatus.clear();
        boxes.clear();
        step.run();
        ASSERT_TRUE(waitIdle());
        EXPECT_EQ(window.connectionStatus, step.told);
    }
}

}  // namespace
