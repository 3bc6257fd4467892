/*
 * Tests the batch sender window against a peer that plays the SMS service. A batch logs in with
 * request 02, sends each record as a request 01 line, and logs each acknowledged message to
 * SentSMSMessage. It stamps the slot's ServerUsed setting with today's date and reports through
 * boxes according to its show and notMain flags. The tests follow refusals and answers that are
 * not understood, split reads, resets with resumption on another slot, batches queued behind a
 * running one, timeouts, cancelling, the progress window's look, tracing that leaves out
 * passwords, and lines built from their own records.
 */
#include "client/messaging/FrmSendMessageArray.h"

#include <QDate>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "client/messaging/clientlogs.h"
#include "client/messaging/sockettrace.h"
#include "platform/testsupport/contrast.h"
#include "requestpeer.h"

using namespace requesttest;
using testpeers::smsservice::AnswerRule;
using testpeers::smsservice::DropRule;
namespace ui = platform::ui;

namespace {

class BatchSend : public PeerTest {
protected:
    // Records for `count` messages with ids from `firstId`, each with its line.
    static std::vector<MSMS::MessageRecord> makeBatch(int count, int firstId = 101) {
        return BatchRecords(count, firstId);
    }
    // The batch sender itself: what it shows and keeps, with no outbox around it.
    void send(std::vector<MSMS::MessageRecord> records, bool show, bool notMain) {
        sendLaidOut(std::move(records), show, notMain);
    }
    // "MsgID|ToPhone" of every logged message, in the order logged.
    QStringList logged() {
        // Orders the rows by SentItemRecordNo so the list follows the order of logging.
        return rows(QStringLiteral("SentSMSMessage"),
                    {QStringLiteral("MsgID"), QStringLiteral("ToPhone")},
                    QStringLiteral("SentItemRecordNo"));
    }
    // The message ids of every request 01 that reached the service, in order.
    QList<int> linesReceived() {
        QList<int> ids;
        // Parses each request 01 the peer received for its message id.
        for (const QString& t : peer.requestTexts(1))
            ids << testpeers::smsservice::parseRequestLine(t).msgId;
        return ids;
    }
    QString serverUsed(int slot) {
        return MSMS::GetAppSetting(QStringLiteral("ServerUsed"), QString::number(slot));
    }
    // Today's date in the dd/MM/yyyy form expected in the ServerUsed setting.
    static QString today() { return QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")); }
};

}  // namespace

TEST_F(BatchSend, OneLineIsLoggedAndTheBatchReportedByWhoStartedIt) {
    struct Case {
        const char* name;
        bool mainLoaded;
        bool show;
        bool notMain;
        bool cleared;
        QStringList prompts;
    };
    // A main-window send is cleared after sending and shows no box. A shown group send reports
    // completion, and an unattended batch with no main window shows nothing.
    const std::vector<Case> cases{
        {"main window", true, true, false, true, {}},
        {"group send, shown", true, true, true, false, {"SMS Send completed. All messages sent."}},
        {"unattended", false, false, true, false, {}},
    };
    int id = 201;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui::MsgBoxScript script;
        // A fresh main window and recorder each round keep the counts per case.
        main = RecordingMainWindow();
        hosts.mainWindowLoaded = c.mainLoaded;
        if (peer.slotCount() == 0) openSlots(1);
        // ServerUsed is emptied before each batch, so the date check sees this batch's write.
        MSMS::SaveAppSetting(QStringLiteral("ServerUsed"), QStringLiteral("1"), QString());
        send(makeBatch(1, id), c.show, c.notMain);
        ASSERT_TRUE(waitUnloaded<FrmSendMessageArray>());
        EXPECT_EQ(logged().last(), QStringLiteral("%1|0412000%1").arg(id));
        EXPECT_EQ(serverUsed(1), today());
        EXPECT_EQ(script.prompts(), c.prompts);
        EXPECT_EQ(main.clearedAfterSend, c.cleared ? std::vector<bool>{true} : std::vector<bool>{});
        // With the main window loaded the sent grid is loaded twice and one message is logged
        // there; without it, neither happens.
        EXPECT_EQ(main.sentGridLoads, c.mainLoaded ? 2 : 0);
        EXPECT_EQ(main.logged.size(), c.mainLoaded ? 1 : 0);
        // A complete batch leaves its SendQueue as one blank record.
        ASSERT_EQ(finishedQueues.back().size(), 1u);
        EXPECT_EQ(finishedQueues.back()[0].MsgID, 0);
        ++id;
    }
    // The login carries the sub-account password in columns 28-37.
    const QStringList logins = peer.requestTexts(2);
    ASSERT_EQ(logins.size(), 3);
    // The password "subpw" is padded with spaces to the field's 10 characters, and the whole login
    // is the fixed request width.
    EXPECT_EQ(logins[0].mid(27, 10), QStringLiteral("subpw     "));
    EXPECT_EQ(logins[0].size(), MSMS::RequestLineFixedWidth);
}

TEST_F(BatchSend, ARefusedMessageStopsTheBatchWithABoxEvenWhenHidden) {
    openSlots(1);
    MSMS::SaveAppSetting(QStringLiteral("ServerUsed"), QStringLiteral("1"), QString());
    // The rule skips the first request 01 and refuses the second, once.
    peer.addRule(
        AnswerRule{.code = 1, .skip = 1, .uses = 1, .text = QStringLiteral("01 Error Bad number")});
    // The batch's own records, as they stand when the refusal is shown.
    std::vector<bool> sentMarks;
    // Captures the running batch's Sent flags at the moment the refusal box appears.
    boxes.onShow([&](const ui::ShownBox&) {
        if (auto* batch = qobject_cast<MSMS::BatchSend*>(MSMS::BatchSends().running()))
            for (const auto& r : batch->SendQueue()) sentMarks.push_back(r.Sent);
    });
    send(makeBatch(3), false, true);
    ASSERT_TRUE(waitUnloaded<FrmSendMessageArray>());
    // A refused batch keeps its records.
    ASSERT_EQ(finishedQueues.size(), 1u);
    ASSERT_EQ(finishedQueues[0].size(), 3u);
    EXPECT_EQ(finishedQueues[0][0].MsgID, 101);
    // The box is shown although the batch was hidden: it gives the service's words, then names
    // message 2 by position, name and number, and it is Critical.
    EXPECT_EQ(boxes.prompts(),
              QStringList{"1 Sent IMPORTANT : Error Bad number\r\nMessage 2, to Name 102 "
                          "(0412000102), was not sent: the SMS service refused the number."});
    EXPECT_EQ(boxes.shown()[0].flags, ui::Critical);
    EXPECT_EQ(logged(), QStringList{"101|0412000101"});
    EXPECT_EQ(linesReceived(), (QList<int>{101, 102}));
    // Only 101 was logged, 101 and 102 reached the service, and the refused batch writes no
    // ServerUsed date.
    EXPECT_EQ(serverUsed(1), QString());
    EXPECT_EQ(sentMarks, (std::vector<bool>{true, false, false}));
}

TEST_F(BatchSend, OnlyAnExactOkIsAnAcceptance) {
    struct Case {
        int code;
        QString answer;
        QStringList prompts;
    };
    // "ok" and "OK" at login count as rejected credentials, and "01 ok" is not an acceptance. A
    // greeting from something other than the service gets the try-again question naming the slot,
    // and an 02 answer to a 01 line warns that the message may have been delivered.
    const std::vector<Case> cases{
        {2,
         "02 ok Logged in",
         {"Connection established BUT User credentials rejected.\r\nResponse was :- 02 ok Logged "
          "in"}},
        {2,
         "02 OK Logged in",
         {"Connection established BUT User credentials rejected.\r\nResponse was :- 02 OK Logged "
          "in"}},
        // No answer of the service at all: the slot is named with what it said.
        {2, "Welcome", {"@not the service"}},
        {1, "01 ok Message accepted", {"0 Sent IMPORTANT : ok Message accepted"}},
        // An answer not understood: the line may have reached the service all the same.
        {1,
         "02 Ok Message accepted",
         {"Communication Error\r\nThe batch was not completed: 0 of 1 message was sent. The "
          "service's answer to message 1 (to 0412000305) was not understood: it may have "
          "reached the service, check before sending it again."}},
    };
    openSlots(1);
    int id = 301;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.toStdString());
        ui::MsgBoxScript script;
        peer.clearFaults();
        peer.addRule(AnswerRule{.code = c.code, .uses = 1, .text = c.answer});
        send(makeBatch(1, id++), true, true);
        ASSERT_TRUE(waitUnloaded<FrmSendMessageArray>());
        // The "@not the service" marker selects the built question instead of a fixed prompt.
        if (c.prompts.value(0) == QLatin1String("@not the service"))
            EXPECT_EQ(script.prompts(),
                      QStringList{MSMS::TryAgainQuestion(
                          {QStringLiteral("Server 1 (127.0.0.1:%1) answered, but not as the SMS "
                                          "service: %2")
                               .arg(peer.port(1))
                               .arg(c.answer)},
                          true)});
        else
            EXPECT_EQ(script.prompts(), c.prompts);
    }
    // No case logs anything as sent.
    EXPECT_TRUE(logged().isEmpty());
}

// The progress window says the step it is at on itself, in a colour that reads, draws no
// percentage on its bar, and is gone before the report's box comes.
TEST_F(BatchSend, TheProgressWindowSaysItsStepReadablyAndGoesBeforeTheReport) {
    openSlots(1);
    // Delaying each acknowledgement by 400 ms keeps the window up long enough to inspect.
    peer.addRule(AnswerRule{.code = 1, .delayMs = 400});
    // Starts true, so a report that never comes fails the final check as well.
    bool windowAtReport = true;
    boxes.onShow([&](const ui::ShownBox&) {
        auto* w = ui::Forms::loadedOrNull<FrmSendMessageArray>();
        windowAtReport = w && w->isVisible();
    });
    send(makeBatch(2), true, true);
    auto* w = ui::Forms::loadedOrNull<FrmSendMessageArray>();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(platform::waitUntil(
        [&] { return w->windowTitle().startsWith(QLatin1String("Sending message")); }, 10000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    // The step label shows the same text as the window title.
    EXPECT_EQ(w->LblStep->text(), w->windowTitle());
    EXPECT_TRUE(w->LblStep->isVisible());
    EXPECT_FALSE(w->ProgressBar1->isTextVisible());
    testsupport::expectReadableTexts(w);
    ASSERT_TRUE(waitUnloaded<FrmSendMessageArray>());
    EXPECT_EQ(boxes.prompts(), QStringList{"SMS Send completed. All messages sent."});
    EXPECT_FALSE(windowAtReport) << "the window stayed behind the report";
}

TEST_F(BatchSend, AnAnswerSplitOverReadsIsReadWhole) {
    openSlots(1);
    // Splitting the login answer after 3 characters and each acknowledgement after 2, with 100 ms
    // gaps, checks that the answers are joined before they are read.
    peer.addRule(AnswerRule{.code = 2, .splitAt = 3, .splitGapMs = 100});
    peer.addRule(AnswerRule{.code = 1, .splitAt = 2, .splitGapMs = 100});
    send(makeBatch(3), true, true);
    ASSERT_TRUE(waitUnloaded<FrmSendMessageArray>());
    EXPECT_EQ(boxes.prompts(), QStringList{"SMS Send completed. All messages sent."});
    EXPECT_EQ(logged().size(), 3);
}

TEST_F(BatchSend, AfterAResetTheBatchResumesAtTheFirstUnacknowledgedLine) {
    openSlots(2);
    // The login and two acknowledgements, then the connection is reset on the third line.
    peer.addDrop(DropRule{.afterAnswers = 3, .reset = true, .slot = 1});
    send(makeBatch(5), true, true);
    ASSERT_TRUE(waitUnloaded<FrmSendMessageArray>());
    EXPECT_EQ(boxes.prompts(),
              QStringList{"SMS Send completed. All messages sent.\r\nmessage 3 (to 0412000103) "
                          "was sent again after the connection broke before its "
                          "acknowledgement: the service may have it twice."});
    EXPECT_EQ(logged(), (QStringList{"101|0412000101", "102|0412000102", "103|0412000103",
                                     "104|0412000104", "105|0412000105"}));
    // Line 103 was never answered on slot 1, so it goes again; nothing acknowledged does.
    EXPECT_EQ(linesReceived(), (QList<int>{101, 102, 103, 103, 104, 105}));
    // The resumed batch finishes on slot 2, which gets today's date.
    EXPECT_EQ(serverUsed(2), today());
}

TEST_F(BatchSend, AResetAfterTheLastAcknowledgementLeavesTheCompletionReport) {
    openSlots(1);
    for (const int resetMs : {0, 5}) {
        SCOPED_TRACE(resetMs);
        peer.clearFaults();
        boxes.clear();
        // The third acknowledgement is sent and the connection is reset at once (0 ms) or after 5
        // ms.
        peer.addRule(AnswerRule{.code = 1, .skip = 2, .uses = 1, .resetAfterMs = resetMs});
        // Ids start at 300 and 350, so the two rounds never share a message id.
        send(makeBatch(3, 300 + resetMs * 10), true, true);
        ASSERT_TRUE(waitUnloaded<FrmSendMessageArray>());
        EXPECT_EQ(boxes.prompts(),
                  QStringList{QStringLiteral("SMS Send completed. All messages sent.")});
    }
    // Each message is delivered once per round, with no resend note for a reset after the last
    // acknowledgement.
    EXPECT_EQ(logged().size(), 6);
    EXPECT_EQ(peer.messages().size(), 6);
}

TEST_F(BatchSend, ABatchStartedDuringAnotherIsSentAfterItWithItsOwnRecords) {
    openSlots(1);
    // A 30 ms delay per answer keeps the first batch running while the second is handed over.
    peer.addRule(AnswerRule{.code = 1, .delayMs = 30});
    send(makeBatch(3, 101), false, true);
    ASSERT_TRUE(platform::waitUntil([&] { return peer.requestTexts(1).size() >= 1; }, 10000));
    // A second sender hands over its records.
    send(makeBatch(2, 501), false, true);
    // The second batch waits in the queue rather than mixing its records into the running one.
    EXPECT_EQ(MSMS::BatchSends().waiting(), 1u);
    // Each batch has its records: the running one still has its own.
    auto* w = ui::Forms::loadedOrNull<FrmSendMessageArray>();
    ASSERT_NE(w, nullptr);
    ASSERT_NE(w->batch(), nullptr);
    ASSERT_EQ(w->batch()->SendQueue().size(), 3u);
    EXPECT_EQ(w->batch()->SendQueue()[0].MsgID, 101);
    ASSERT_TRUE(platform::waitUntil(
        [&] { return logged().size() == 5 && !ui::Forms::isLoaded<FrmSendMessageArray>(); },
        15000));
    EXPECT_EQ(logged(), (QStringList{"101|0412000101", "102|0412000102", "103|0412000103",
                                     "501|0412000501", "502|0412000502"}));
    EXPECT_EQ(linesReceived(), (QList<int>{101, 102, 103, 501, 502}));
    EXPECT_TRUE(boxes.prompts().isEmpty());
}

TEST_F(BatchSend, WhenNoSlotIsUsableTheQuestionComesAtOnceAndYesStartsAtSlotOne) {
    openSlots(1);
    const MSMS::ServerSlot usable = servers[1];
    servers[1] = {QStringLiteral("host"), usable.Port};  // fewer than 7 characters
    // Answering Yes and restoring the slot when the "Send Error" box appears lets the retry start
    // again from slot 1 and succeed.
    boxes.answer(ui::Yes).onShow([&](const ui::ShownBox& box) {
        if (box.title == QLatin1String("Send Error")) servers[1] = usable;
    });
    send(makeBatch(1), true, true);
    ASSERT_TRUE(waitUnloaded<FrmSendMessageArray>());
    ASSERT_EQ(boxes.shown().size(), 2u);
    EXPECT_EQ(boxes.shown()[0].prompt, MSMS::TryAgainQuestion());
    // The question defaults to its second button, No.
    EXPECT_EQ(boxes.shown()[0].flags, ui::YesNo | ui::Exclamation | ui::DefaultButton2);
    EXPECT_EQ(boxes.shown()[1].prompt, QStringLiteral("SMS Send completed. All messages sent."));
    EXPECT_EQ(logged().size(), 1);
}

// No slot is opened, so no server is set up at all.
TEST_F(BatchSend, AHiddenBatchWithNoServerMarksTheMainWindowNotConnected) {
    hosts.mainWindowLoaded = true;
    send(makeBatch(1), false, true);
    ASSERT_TRUE(waitUnloaded<FrmSendMessageArray>());
    EXPECT_TRUE(boxes.shown().empty());
    // The hidden batch shows no box, marks the main window not connected, and makes no connection.
    EXPECT_EQ(main.connectionStatus, std::vector<bool>{false});
    EXPECT_EQ(peer.connectionsAccepted(), 0);
}

TEST_F(BatchSend, ATimeoutOnSlotThreeEndsWithAMessageAndNoQuestion) {
    openSlots(3);
    peer.setRefusing(1, true);
    peer.setRefusing(2, true);
    // Slots 1 and 2 refuse and slot 3 accepts but never answers, which yields error 10060 with no
    // try-again question.
    peer.setUnresponsive(3, true);
    send(makeBatch(1), true, true);
    ASSERT_TRUE(waitUnloaded<FrmSendMessageArray>());
    EXPECT_EQ(boxes.prompts(),
              QStringList{"Error No. 10060\r\nUnable to connect with the Message Server"});
    EXPECT_TRUE(logged().isEmpty());
}

TEST_F(BatchSend, AServiceThatNeverAnswersEndsTheBatchWithinTheLimit) {
    openSlots(1);
    limits.answerMs = 300;
    // Only the first line is acknowledged, and the 300 ms limit must end the batch well within the
    // 5 s wait.
    peer.addRule(AnswerRule{.code = 1, .skip = 1, .silent = true});
    send(makeBatch(3), false, true);
    ASSERT_TRUE(waitUnloaded<FrmSendMessageArray>(5000));
    EXPECT_EQ(logged().size(), 1);
    EXPECT_TRUE(
        fileText(MSMS::SendErrorLogFile).contains(QLatin1String("no answer from the service")));
    EXPECT_TRUE(fileText(MSMS::BatchErrorLogFile).contains(QLatin1String("after 1 of 3 messages")));
    // Broken off, the batch keeps its records, the first marked sent.
    ASSERT_EQ(finishedQueues.size(), 1u);
    ASSERT_EQ(finishedQueues[0].size(), 3u);
    EXPECT_TRUE(finishedQueues[0][0].Sent);
    EXPECT_FALSE(finishedQueues[0][1].Sent);
}

TEST_F(BatchSend, CancelClosesTheWindowAndReloadsTheSentGrid) {
    openSlots(1);
    // The unresponsive slot holds the window visible at its first progress step.
    peer.setUnresponsive(1, true);
    hosts.mainWindowLoaded = true;
    send(makeBatch(1), true, true);
    auto* w = ui::Forms::loadedOrNull<FrmSendMessageArray>();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->ProgressBar1->value(), 1);
    // Clicking the button unloads the window at once and reloads the sent grid once.
    w->MyButton1->click();
    EXPECT_FALSE(ui::Forms::isLoaded<FrmSendMessageArray>());
    EXPECT_EQ(main.sentGridLoads, 1);
}

TEST_F(BatchSend, WithTracingOnTheConversationIsTracedWithoutItsPasswords) {
    openSlots(1);
    MSMS::ReadTraceSwitch(QStringLiteral("TRACE=ON"));
    send(makeBatch(1), false, true);
    const bool done = waitUnloaded<FrmSendMessageArray>();
    // Tracing is switched off before the assertion, so a failed send does not leave it on.
    MSMS::ReadTraceSwitch(QString());
    ASSERT_TRUE(done);
    const QString trace = fileText(QStringLiteral("Activity.log"));
    // The trace holds the login and the acknowledgement but neither the account nor the
    // sub-account password.
    EXPECT_TRUE(trace.contains(QLatin1String("SendMessage OUT : 02")));
    EXPECT_TRUE(trace.contains(QLatin1String("SendMessage IN : 01 Ok")));
    EXPECT_FALSE(trace.contains(QLatin1String("secret")));
    EXPECT_FALSE(trace.contains(QLatin1String("subpw")));
}

TEST_F(BatchSend, ALoginThatCannotBeBuiltIsReportedAndNothingIsSent) {
    openSlots(1);
    // An 11-character password cannot be laid into the login line, so the batch stops before any
    // request reaches the peer.
    account.Password = QStringLiteral("elevenchars");
    send(makeBatch(1), true, true);
    ASSERT_TRUE(waitUnloaded<FrmSendMessageArray>());
    EXPECT_EQ(boxes.prompts(), QStringList{"Error in message preparation. Not sent"});
    EXPECT_TRUE(peer.requests().isEmpty());
    // The send error log names the item that could not be prepared.
    EXPECT_TRUE(fileText(MSMS::SendErrorLogFile).contains(QLatin1String("Item 555")));
}

TEST_F(BatchSend, AConnectionLostBeforeTheFirstLineEndsTheBatchAndTheNextOneIsSent) {
    openSlots(1);
    // A 500 ms answer limit keeps a broken-off batch from stalling the loop.
    limits.answerMs = 500;
    int id = 101;
    // The connection goes while the login is prepared, or while its acceptance is shown.
    for (const char* when :
         {"Send Authenticating", "Authenticate Response received - Connection accepted."}) {
        SCOPED_TRACE(when);
        auto* w = requestWindow<FrmSendMessageArray>();
        bool dropped = false;
        QObject::connect(w, &QWidget::windowTitleChanged, w,
                         [w, when, &dropped](const QString& caption) {
                             if (caption == QLatin1String(when) && !dropped) {
                                 dropped = true;
                                 w->Tcp1->close();
                             }
                         });
        send(makeBatch(1, id), false, true);
        send(makeBatch(1, id + 1), false, true);  // waits behind the first
        const QString second = QStringLiteral("%1|0412000%1").arg(id + 1);
        ASSERT_TRUE(platform::waitUntil(
            [&] {
                return logged().contains(second) && !ui::Forms::isLoaded<FrmSendMessageArray>();
            },
            10000));
        EXPECT_TRUE(dropped);
        EXPECT_EQ(logged().last(), second);
        // The first batch's line never reached the service, yet the queued second batch is still
        // sent and logged, and no box is shown.
        EXPECT_FALSE(linesReceived().contains(id));
        id += 2;
    }
    EXPECT_EQ(logged().size(), 2);
    EXPECT_TRUE(boxes.prompts().isEmpty());
}

// The outbox builds each line from its record: a line the caller built differently is not what
// goes, so the sent log and the wire cannot disagree.
TEST_F(BatchSend, EachLineIsBuiltFromItsOwnRecord) {
    openSlots(1);
    std::vector<MSMS::MessageRecord> records = makeBatch(2, 601);
    records[1].RequestLine = records[0].RequestLine;  // a stale copy of another record's line
    // sendBatch lets the outbox lay out each line from its record, unlike send, which takes the
    // lines as given.
    sendBatch(std::move(records), false, true);  // laid out by the outbox
    ASSERT_TRUE(waitUnloaded<FrmSendMessageArray>());
    // Both ids arrive, so the stale line copied into the second record is not what was sent.
    EXPECT_EQ(linesReceived(), (QList<int>{601, 602}));
    EXPECT_EQ(logged(), (QStringList{"601|0412000601", "602|0412000602"}));
}

// The message itself never goes with a character put in place of one the line cannot carry
// (the gate stops it first); the name, which only labels the message, goes as the line carries
// it, while Sent Items keeps it as she wrote it, in whatever script.
TEST_F(BatchSend, TheSentLogHoldsTheTextAsItWentOnTheWireAndTheNameAsWritten) {
    openSlots(1);
    std::vector<MSMS::MessageRecord> records = makeBatch(1);
    MSMS::MessageRecord& r = records[0];
    r.Message = QString::fromUtf8("Caf\u00e9 at 5 \u20ac \u201cok\u201d");
    r.ToName = QString::fromUtf8("Zo\u00eb \u0141ukasz");
    sendBatch(std::move(records), false, true);  // laid out by the outbox
    ASSERT_TRUE(waitUnloaded<FrmSendMessageArray>());
    ASSERT_EQ(peer.messages().size(), 1);
    EXPECT_EQ(peer.messages()[0].line.message,
              QString::fromUtf8("Caf\u00e9 at 5 \u20ac \u201cok\u201d"));
    // The name's "Ł" goes on the wire as "?", while the message keeps its characters.
    EXPECT_EQ(peer.messages()[0].line.name, QString::fromUtf8("Zo\u00eb ?ukasz"));
    // Sent Items stores the message as sent and the name exactly as written.
    EXPECT_EQ(rows(QStringLiteral("SentSMSMessage"),
                   {QStringLiteral("MessageSent"), QStringLiteral("ToName")},
                   QStringLiteral("SentItemRecordNo")),
              QStringList{
                  QString::fromUtf8("Caf\u00e9 at 5 \u20ac \u201cok\u201d|Zo\u00eb \u0141ukasz")});
}
