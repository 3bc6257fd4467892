// The batch send as the unattended senders run it: no window, its own context, and the window,
// when there is one, only showing it.
#include "client/messaging/batchsend.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QSet>
#include <algorithm>
#include <cerrno>
#include <optional>

#include "client/messaging/FrmSendMessageArray.h"
#include "client/messaging/outbox.h"
#include "platform/testsupport/loopbacksocket.h"
#include "requestpeer.h"

using namespace requesttest;
using testpeers::smsservice::AnswerRule;
namespace ui = platform::ui;

namespace {

class UnattendedBatch : public PeerTest {
protected:
    UnattendedBatch() {
        // The program's own tables point nowhere: whatever reaches the peer went by the context.
        for (int s = 1; s <= MSMS::ServerTableSlots::Count; ++s)
            MSMS::ServerTable()[s] = {QStringLiteral("0.0.0.0"), 0};
        MSMS::CurrentAccount() = MSMS::CurrentAccountValues();
        MSMS::CurrentAccount().CountryZone = QStringLiteral("61");
        context.clock = [this] { return now; };
    }

    // Sent Items rows since the `before`th hold exactly the lines of ids `firstId` on (`count`
    // of them) that the service took, each once.
    void ExpectLoggedAsTaken(int firstId, int count, qsizetype before) {
        QList<int> taken;
        for (const auto& m : peer.messages())
            if (m.line.msgId >= firstId && m.line.msgId < firstId + count) taken << m.line.msgId;
        QList<int> rows;
        for (const QString& row : logged().mid(before))
            rows << row.section(QLatin1Char('|'), 0, 0).toInt();
        std::sort(taken.begin(), taken.end());
        std::sort(rows.begin(), rows.end());
        EXPECT_EQ(rows, taken);
    }

    // Records of `count` messages, ids from `firstId`, each with its line.
    static std::vector<MSMS::MessageRecord> records(int count, int firstId) {
        return BatchRecords(count, firstId);
    }
    bool waitIdle(int ms = 15000) {
        return platform::waitUntil([] { return !MSMS::BatchSends().busy(); }, ms);
    }
    QStringList logged() {
        return rows(
            QStringLiteral("SentSMSMessage"),
            {QStringLiteral("MsgID"), QStringLiteral("DateSent"), QStringLiteral("SenderAcNo")},
            QStringLiteral("SentItemRecordNo"));
    }

    QDateTime now{QDate(2031, 7, 4), QTime(10, 15, 42)};
};

TEST_F(UnattendedBatch, AHiddenBatchIsSentAndLoggedWithNoWindow) {
    openSlots(1);
    bool windowSeen = false;
    QObject watcher;
    QObject::connect(&MSMS::BatchSends(), &MSMS::ConversationQueue::started, &watcher, [&] {
        windowSeen = windowSeen || ui::Forms::isLoaded<FrmSendMessageArray>();
    });
    MSMS::SendBatch(records(3, 701), MSMS::BatchOptions{3, true, false, true}, context);
    ASSERT_TRUE(waitIdle());
    EXPECT_FALSE(windowSeen);
    EXPECT_FALSE(ui::Forms::isLoaded<FrmSendMessageArray>());
    EXPECT_TRUE(boxes.shown().empty());
    // Each row at the minute of the context's clock, under the records' own account.
    const QString row = QStringLiteral("%1|2031-07-04 10:15:00|%2");
    EXPECT_EQ(logged(), (QStringList{row.arg(701).arg(Account), row.arg(702).arg(Account),
                                     row.arg(703).arg(Account)}));
    EXPECT_EQ(MSMS::GetAppSetting(QStringLiteral("ServerUsed"), QStringLiteral("1")),
              QStringLiteral("04/07/2031"));
    // The login went with the context's account and sub-account password.
    const QStringList logins = peer.requestTexts(2);
    ASSERT_EQ(logins.size(), 1);
    EXPECT_EQ(logins[0].mid(27, 10), QStringLiteral("subpw     "));
}

// What a hidden batch still has to say reaches the user with nobody listening: the refusal box
// and, for a batch not from the main window, the messages left unsent.
TEST_F(UnattendedBatch, AHiddenBatchStillTellsWhatMustBeTold) {
    struct Case {
        const char* name;
        std::optional<AnswerRule> rule;
        QStringList prompts;
        int logged;
    };
    const std::vector<Case> cases{
        {"refused second line",
         AnswerRule{.code = 1, .skip = 1, .uses = 1, .text = QStringLiteral("01 Bad number")},
         {"1 Sent IMPORTANT : Bad number\r\nMessage 2, to Name 802 (0412000802), was not "
          "sent: the SMS service refused the number."},
         1},
        {"every line taken", std::nullopt, {}, 3},
    };
    openSlots(1);
    int id = 801;
    int total = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui::MsgBoxScript script;
        peer.clearFaults();
        if (c.rule) peer.addRule(*c.rule);
        MSMS::SendBatch(records(3, id), MSMS::BatchOptions{3, true, false, true}, context);
        ASSERT_TRUE(waitIdle());
        EXPECT_EQ(script.prompts(), c.prompts);
        total += c.logged;
        EXPECT_EQ(logged().size(), total);
        id += 3;
    }
}

TEST_F(UnattendedBatch, BatchesHandedOverTogetherGoOneAfterTheOtherInTheirOrder) {
    openSlots(1);
    peer.addRule(AnswerRule{.code = 1, .delayMs = 20});
    MSMS::SendBatch(records(2, 901), MSMS::BatchOptions{}, context);
    MSMS::SendBatch(records(2, 911), MSMS::BatchOptions{}, context);
    MSMS::SendBatch(records(1, 921), MSMS::BatchOptions{}, context);
    EXPECT_EQ(MSMS::BatchSends().waiting(), 2u);
    ASSERT_TRUE(waitIdle());
    QList<int> ids;
    for (const QString& t : peer.requestTexts(1))
        ids << testpeers::smsservice::parseRequestLine(t).msgId;
    EXPECT_EQ(ids, (QList<int>{901, 902, 911, 912, 921}));
    EXPECT_EQ(peer.requestTexts(2).size(), 3);  // each batch logs in on its own connection
    EXPECT_EQ(logged().size(), 5);
}

// A shown batch of many messages: the window follows it without repainting for each message,
// and the last value of the work shows once the service keeps it waiting.
TEST_F(UnattendedBatch, TheWindowShowsTheLatestCaptionWithoutOneRepaintPerMessage) {
    constexpr int count = 200;
    openSlots(1);
    peer.addRule(AnswerRule{.code = 1, .skip = count - 1, .uses = 1, .delayMs = 1500});
    auto* w = ui::Forms::instance<FrmSendMessageArray>();
    w->UseContext(context);
    int changesWhileSending = 0;
    QObject::connect(w, &QWidget::windowTitleChanged, w, [&] {
        if (w->batch() && w->batch()->state() == MSMS::ConversationState::Working)
            ++changesWhileSending;
    });
    MSMS::SendMessages(records(count, 1001), MSMS::BatchOptions{3, true, true, true}, context,
                       MSMS::OnRefusedLine::SendNothing);
    ASSERT_TRUE(platform::waitUntil(
        [&] { return w->windowTitle() == QStringLiteral("Sending message %1").arg(count); },
        10000));
    EXPECT_LT(changesWhileSending, count);
    ASSERT_TRUE(waitUnloaded<FrmSendMessageArray>());
    EXPECT_EQ(boxes.prompts(), QStringList{"SMS Send completed. All messages sent."});
    EXPECT_EQ(logged().size(), count);
}

// A service seen from the kernel's side: it takes one connection, reads what arrives and says
// how the connection ended (an orderly end or a reset), which a Qt socket reports alike.
class BareService {
public:
    BareService() : listener_(4, SOCK_NONBLOCK) { EXPECT_NE(listener_.port(), 0); }
    ~BareService() {
        if (conn_ >= 0) ::close(conn_);
    }
    BareService(const BareService&) = delete;
    BareService& operator=(const BareService&) = delete;
    int port() const { return listener_.port(); }
    enum class End { Open, Orderly, Reset };
    // Takes what arrived without waiting; the end once it came.
    End poll() {
        if (conn_ < 0) conn_ = ::accept4(listener_.fd(), nullptr, nullptr, SOCK_NONBLOCK);
        if (conn_ < 0) return End::Open;
        char buf[4096];
        for (;;) {
            const ssize_t n = ::recv(conn_, buf, sizeof buf, 0);
            if (n > 0) {
                got.append(buf, n);
                continue;
            }
            if (n == 0) return End::Orderly;
            return errno == ECONNRESET ? End::Reset : End::Open;
        }
    }
    void say(const QByteArray& answer) const {
        EXPECT_EQ(::send(conn_, answer.constData(), answer.size(), MSG_NOSIGNAL), answer.size());
    }
    QByteArray got;

private:
    testsupport::LoopbackSocket listener_;
    int conn_ = -1;
};

}  // namespace

// A line whose answer never came may still be on its way when the batch gives up on it (a link
// that went down holds it and tries again once it is back). The run then asks the service about
// it and sends it again: the old connection must not deliver it after that, so it is dropped
// with a reset, never closed in an orderly way that still delivers what it holds.
TEST_F(UnattendedBatch, ALineLeftUnansweredAtTheLimitIsWithdrawnWithAReset) {
    BareService service;
    servers[1] = {QStringLiteral("127.0.0.1"), service.port()};
    limits.answerMs = 1500;
    ui::MsgBoxScript script;
    MSMS::BatchOptions options{3, true, false, true};
    options.resendInDoubt = false;
    MSMS::SendBatch(records(2, 4101), options, context);
    // The login is answered; the first line is not.
    ASSERT_TRUE(platform::waitUntil(
        [&] { return service.poll() == BareService::End::Open && service.got.startsWith("02"); },
        10000));
    const qsizetype login = service.got.size();
    service.say("02 Ok Logged in");
    ASSERT_TRUE(platform::waitUntil(
        [&] {
            service.poll();
            return service.got.mid(login).startsWith("01");
        },
        10000));
    BareService::End end = BareService::End::Open;
    ASSERT_TRUE(platform::waitUntil(
        [&] { return (end = service.poll()) != BareService::End::Open; }, 20000));
    EXPECT_EQ(end, BareService::End::Reset);
    ASSERT_TRUE(waitIdle(20000));
    EXPECT_TRUE(logged().isEmpty()) << "nothing was acknowledged";
}

// A request and its answer are one turn. The service says one acknowledgement twice (or a
// stray one behind the login's answer), a moment apart, while its answers take a round trip:
// no line is logged on another line's answer, a refused message is never in Sent Items, and
// a message the service took is.
TEST_F(UnattendedBatch, ASecondAnswerNeverCountsForTheNextLine) {
    struct Case {
        int doubled;  // the line (from 0) whose acknowledgement comes twice; -1 the login's stray
        int gapMs;
        bool refuseNext;  // the line after it is refused
    };
    std::vector<Case> cases;
    for (const int at : {-1, 1, 3})
        for (const int gap : {0, 5, 15, 30, 100})
            for (const bool refuse : {false, true})
                cases.push_back({at, gap, refuse});
    openSlots(1);
    peer.setAnswerDelay(20);
    constexpr int count = 5;
    int id = 3001;
    int rowsBefore = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("doubled %1, gap %2 ms%3")
                         .arg(c.doubled)
                         .arg(c.gapMs)
                         .arg(c.refuseNext ? ", next refused" : "")
                         .toStdString());
        ui::MsgBoxScript script;
        peer.clearFaults();
        if (c.doubled < 0)
            peer.addRule(AnswerRule{.code = 2,
                                    .uses = 1,
                                    .text = QStringLiteral("02 Ok"),
                                    .splitGapMs = c.gapMs,
                                    .suffix = QStringLiteral("01 Ok")});
        else
            peer.addRule(AnswerRule{.code = 1, .skip = c.doubled, .uses = 1, .againMs = c.gapMs});
        const int refused = c.refuseNext ? std::max(c.doubled, 0) + 1 : -1;
        if (refused >= 0) {
            peer.addRule(AnswerRule{
                .code = 1, .skip = refused, .uses = 1, .text = QStringLiteral("01 Error Bad number")});
            peer.setStatus(id + refused, QString());  // the service does not have it
        }
        MSMS::SendBatch(records(count, id), MSMS::BatchOptions{3, true, false, true}, context);
        ASSERT_TRUE(waitIdle(20000));
        platform::pumpFor(150);  // late answers reach nothing
        // What the service has: every line it took once, whole.
        QList<int> taken;
        for (const auto& m : peer.messages()) {
            if (m.line.msgId < id || m.line.msgId >= id + 10) continue;
            EXPECT_TRUE(m.line.message.startsWith(QStringLiteral("Message ")))
                << m.line.message.toStdString();
            EXPECT_EQ(m.line.message.size(), QStringLiteral("Message %1").arg(m.line.msgId).size());
            if (m.line.msgId != id + refused) taken << m.line.msgId;
        }
        EXPECT_EQ(QSet<int>(taken.begin(), taken.end()).size(), taken.size());
        // Sent Items holds exactly those.
        QList<int> logged;
        const QStringList all = this->logged();
        for (int i = rowsBefore; i < all.size(); ++i)
            logged << all[i].section(QLatin1Char('|'), 0, 0).toInt();
        rowsBefore = all.size();
        std::sort(taken.begin(), taken.end());
        std::sort(logged.begin(), logged.end());
        const QString said = script.prompts().join(QStringLiteral("\n"));
        EXPECT_EQ(logged, taken) << said.toStdString();
        // The refused line, when it went, is named as such, never another.
        const auto messages = peer.messages();
        const bool refusedWent = std::any_of(messages.begin(), messages.end(),
                                             [&](const auto& m) { return m.line.msgId == id + refused; });
        if (refused >= 0 && refusedWent) {
            const QString phone = records(count, id)[static_cast<std::size_t>(refused)].ToPhone;
            EXPECT_TRUE(said.contains(QStringLiteral("%1 Sent IMPORTANT : Error Bad number").arg(refused)) ||
                        said.contains(QStringLiteral("(to %1): the service does not have it").arg(phone)))
                << said.toStdString();
        }
        id += 10;
    }
}

// An acknowledgement said twice is a second answer however its bytes come: in one read, cut
// inside either copy or between them, with or without its words. The batch stops on the broken
// turn and Sent Items holds what the service took, each once.
TEST_F(UnattendedBatch, AnAcknowledgementSaidTwiceIsASecondAnswerWhereverTheReadsCut) {
    openSlots(1);
    int id = 5001;
    for (const QString& ack : {QStringLiteral("01 Ok"), QStringLiteral("01 Ok Message accepted")})
        for (int cut = 0; cut < 2 * ack.size(); ++cut) {
            SCOPED_TRACE(QStringLiteral("%1 cut at %2").arg(ack).arg(cut).toStdString());
            ui::MsgBoxScript script;
            peer.clearFaults();
            // Cut 0: both copies in one write.
            peer.addRule(AnswerRule{.code = 1,
                                    .uses = 1,
                                    .text = ack,
                                    .splitAt = cut == 0 ? 1000 : cut,
                                    .againMs = 0});
            const auto before = logged().size();
            MSMS::SendBatch(records(3, id), MSMS::BatchOptions{3, true, false, true}, context);
            ASSERT_TRUE(waitIdle(20000));
            EXPECT_TRUE(script.prompts().join(u'\n').contains(
                QStringLiteral("The service answered one message twice")))
                << script.prompts().join(u'\n').toStdString();
            ExpectLoggedAsTaken(id, 3, before);
            id += 10;
        }
}

// Two answers to one line with different words (a refusal behind an "Ok", an "Ok" behind a
// refusal) are a second answer however the reads cut them, as a copy is. The batch
// stops on the broken turn, never shows the second as words of the first, and Sent Items holds
// what the service took, each once.
TEST_F(UnattendedBatch, TwoDifferentAnswersToOneLineAreASecondAnswerWhereverTheReadsCut) {
    openSlots(1);
    int id = 5501;
    for (const auto& [first, second] : std::initializer_list<std::pair<QString, QString>>{
             {QStringLiteral("01 Error Bad number"), QStringLiteral("01 Ok Message accepted")},
             {QStringLiteral("01 Error Bad number"), QStringLiteral("01 Ok")},
             {QStringLiteral("01 Ok Message accepted"), QStringLiteral("01 Error Bad number")},
             {QStringLiteral("01 Ok"), QStringLiteral("01 Error Bad number")}}) {
        const QString both = first + second;
        // In one write, or cut anywhere behind the second one's code: the read that ends the
        // first holds the start of the second. (A second answer that comes later than the turn
        // is watched is not told by the bytes.)
        for (int cut = 0; cut < both.size();
             cut = cut == 0 ? static_cast<int>(first.size()) + 2 : cut + 1) {
            SCOPED_TRACE(QStringLiteral("%1 cut at %2").arg(both).arg(cut).toStdString());
            ui::MsgBoxScript script;
            peer.clearFaults();
            // Cut 0: both in one write.
            peer.addRule(
                AnswerRule{.code = 1, .uses = 1, .text = both, .splitAt = cut == 0 ? 1000 : cut});
            const auto before = logged().size();
            MSMS::SendBatch(records(3, id), MSMS::BatchOptions{3, true, false, true}, context);
            ASSERT_TRUE(waitIdle(20000));
            const QString said = script.prompts().join(u'\n');
            EXPECT_TRUE(said.contains(QStringLiteral("The service answered one message twice")))
                << said.toStdString();
            EXPECT_FALSE(said.contains(QStringLiteral("number01"))) << said.toStdString();
            ExpectLoggedAsTaken(id, 3, before);
            id += 10;
        }
    }
}

// A second answer to one line that comes a while after the first, behind the first one's words:
// the first is cut anywhere in its head or words, and the rest of it, with the second right
// behind, comes a pause later, longer than any turn is watched on this connection. The pause is
// the peer's own (it runs in the test's event loop), so the rows decide the same on a busy
// machine. A refusal ends the batch, so nothing is awaited behind it and the second answer is
// one for sure; behind a taken line the next line has gone and the bytes could be its answer:
// either way the batch stops, asks the service about the lines in doubt, and Sent Items holds
// what the service took, each once.
TEST_F(UnattendedBatch, ASecondAnswerBehindTheFirstOnesWordsBreaksTheTurnWhateverThePause) {
    struct Pair {
        QString first, second;
    };
    const QString refusal = QStringLiteral("01 Error Bad number");
    const QString ack = QStringLiteral("01 Ok Message accepted");
    const QString bareAck = QStringLiteral("01 Ok");
    const std::vector<Pair> pairs{
        {refusal, ack}, {refusal, bareAck}, {ack, refusal}, {bareAck, refusal}, {ack, ack}};
    constexpr int count = 3;
    openSlots(1);
    int id = 7001;
    for (const Pair& p : pairs) {
        const bool refusedFirst = p.first.startsWith(QStringLiteral("01 E"));
        const qsizetype head = refusedFirst ? 8 : 5;
        // Right behind its head, inside its words, between the two, inside the second's head.
        QList<qsizetype> cuts{head};
        if (p.first.size() > head + 4) cuts << head + 4;
        if (p.first.size() > head) cuts << p.first.size();
        cuts << p.first.size() + 3;
        // The first line, and the last (a refusal ends the batch wherever it comes) or the
        // middle one (behind an acknowledgement a line follows).
        const QList<std::pair<int, int>> places{{0, 300}, {refusedFirst ? count - 1 : 1, 30}};
        for (const qsizetype cut : cuts)
            for (const auto& [position, pauseMs] : places)
                // Behind an acknowledgement's words, a refusal; the next line's answer at once or
                // later than those words are held.
                for (const int nextLateMs : !refusedFirst &&
                                                    p.second.startsWith(QStringLiteral("01 E")) &&
                                                    position == 0 && cut < p.first.size()
                                                ? QList<int>{0, 2500}
                                                : QList<int>{0}) {
                    SCOPED_TRACE(QStringLiteral("%1 | %2 ms | %3, line %4, the next %5 ms late")
                                     .arg((p.first + p.second).left(cut))
                                     .arg(pauseMs)
                                     .arg((p.first + p.second).mid(cut))
                                     .arg(position + 1)
                                     .arg(nextLateMs)
                                     .toStdString());
                    ui::MsgBoxScript script;
                    peer.clearFaults();
                    // The service closes behind its answer to a question about a line.
                    peer.addRule(AnswerRule{.code = 31, .closeAfterMs = 0});
                    peer.addRule(AnswerRule{.code = 1,
                                            .skip = position,
                                            .uses = 1,
                                            .text = p.first + p.second,
                                            .pieces = {{static_cast<int>(cut), pauseMs}}});
                    if (nextLateMs > 0)
                        peer.addRule(AnswerRule{
                            .code = 1, .skip = position + 1, .uses = 1, .delayMs = nextLateMs});
                    const auto before = logged().size();
                    MSMS::SendBatch(records(count, id), MSMS::BatchOptions{3, true, false, true},
                                    context);
                    ASSERT_TRUE(waitIdle(20000));
                    const QString said = script.prompts().join(u'\n');
                    EXPECT_TRUE(
                        said.contains(QStringLiteral("The service answered one message twice")))
                        << said.toStdString();
                    EXPECT_FALSE(said.contains(QStringLiteral("number01"))) << said.toStdString();
                    ExpectLoggedAsTaken(id, count, before);
                    id += 10;
                }
    }
}

// An acknowledgement cut inside its head ("01", "01 ", "01 O") and then nothing, the connection
// left open: the service may have taken the line, and she is told so, not that it was refused.
TEST_F(UnattendedBatch, AnAcknowledgementCutShortAtTheLimitIsNoRefusal) {
    openSlots(1);
    limits.answerMs = 1500;
    int id = 3501;
    for (const char* cut : {"01", "01 ", "01 O"}) {
        SCOPED_TRACE(cut);
        ui::MsgBoxScript script;
        peer.clearFaults();
        peer.addRule(AnswerRule{.code = 1, .skip = 2, .uses = 1, .text = QLatin1String(cut)});
        MSMS::SendBatch(records(4, id), MSMS::BatchOptions{3, true, true, true}, context);
        ASSERT_TRUE(waitIdle(20000));
        const QString said = script.prompts().join(QStringLiteral("\n"));
        EXPECT_FALSE(said.contains(QStringLiteral("Sent IMPORTANT"))) << said.toStdString();
        const QString phone = records(4, id)[2].ToPhone;
        EXPECT_TRUE(said.contains(QStringLiteral("message 3 (to %1)").arg(phone))) << said.toStdString();
        EXPECT_TRUE(said.contains(QStringLiteral("may have reached the service"))) << said.toStdString();
        EXPECT_FALSE(said.contains(QStringLiteral("connection broke"))) << said.toStdString();
        id += 10;
    }
}
