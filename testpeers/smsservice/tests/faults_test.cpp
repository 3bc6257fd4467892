// Faults the peer injects on request, seen through the client's own socket control.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QElapsedTimer>

#include "platform/net/clientsocket.h"
#include "platform/net/serversocket.h"
#include "testpeers/smsservice/smsservicepeer.h"
#include "testpeers/smsservice/tests/wire.h"

using namespace testpeers::smsservice;
using platform::net::ClientSocket;

namespace {

// A request window's view of one connection: every event, and each answer as one read.
struct Window {
    // Each socket signal is logged as text, so a test can wait for one event or compare the exact
    // sequence. Every dataArrived drains the socket into one answers entry, so a split answer
    // shows up as several entries.
    Window() {
        QObject::connect(&socket, &ClientSocket::stateChanged,
                         [this](int s) { events.push_back("state " + std::to_string(s)); });
        QObject::connect(&socket, &ClientSocket::errorOccurred, [this](int code, const QString&) {
            events.push_back("error " + std::to_string(code));
        });
        QObject::connect(&socket, &ClientSocket::dataArrived,
                         [this] { answers.append(socket.receive()); });
    }
    // Polls with waitUntil, which runs events so a same-thread peer can work, until Connected.
    // Returns false if wire::Deadline passes first.
    bool connectTo(quint16 port) {
        socket.connectTo("127.0.0.1", port);
        return platform::waitUntil([this] { return socket.state() == ClientSocket::Connected; },
                                   wire::Deadline);
    }
    bool waitAnswers(int n) {
        return platform::waitUntil([&] { return answers.size() >= n; }, wire::Deadline);
    }
    bool waitEvent(const std::string& e) {
        return platform::waitUntil(
            [&] { return std::find(events.begin(), events.end(), e) != events.end(); },
            wire::Deadline);
    }
    // Counts the answers before sending, so only a newly arrived read counts. Returns the latest
    // read, which for a split answer is only its last piece, or an empty string when nothing came
    // in time.
    QString exchange(const QString& request) {
        const int before = static_cast<int>(answers.size());
        socket.send(request);
        return waitAnswers(before + 1) ? answers.back() : QString();
    }
    ClientSocket socket;
    std::vector<std::string> events;
    QStringList answers;
};

// Each test gets a fresh peer with one slot, numbered 1, and the account that wire::login uses by
// default, so login lines need no arguments.
class Faults : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(peer.addSlot(), 1);
        peer.addAccount({1234567, "secret", 0, {}});
    }
    // Port of slot 1. Tests also use first()+1, the slot's second listening port.
    quint16 first() const { return peer.port(1); }
    SmsServicePeer peer;
};

}  // namespace

TEST_F(Faults, RefusingClosesTheListenersUntilLifted) {
    // Refusal is checked on both ports of slot 1. Each attempt must produce the error event this
    // client gives for a refused connection.
    peer.setRefusing(1, true);
    for (quint16 port : {first(), quint16(first() + 1)}) {
        Window w;
        w.socket.connectTo("127.0.0.1", port);
        ASSERT_TRUE(w.waitEvent("error 10061"));
    }
    // Once refusal is lifted, the second port takes a connection and answers a login.
    peer.setRefusing(1, false);
    Window w;
    ASSERT_TRUE(w.connectTo(first() + 1));
    EXPECT_EQ(w.exchange(wire::login()), "02 Ok Logged in");
}

TEST_F(Faults, UnresponsiveSlotLetsTheConnectTimeOut) {
    peer.setUnresponsive(1, true);
    Window w;
    // The 300 ms connect timeout ends the attempt well inside wire::Deadline.
    w.socket.setConnectTimeout(300);
    w.socket.connectTo("127.0.0.1", first());
    ASSERT_TRUE(w.waitEvent("error 10060"));
    // Only "state 1" and the timeout error appear, so no further state change came before the
    // client gave up.
    EXPECT_EQ(w.events, (std::vector<std::string>{"state 1", "error 10060"}));
    peer.setUnresponsive(1, false);
    Window again;
    // After the fault is lifted, a fresh window connects and logs in on the same port.
    ASSERT_TRUE(again.connectTo(first()));
    EXPECT_EQ(again.exchange(wire::login()), "02 Ok Logged in");
}

TEST_F(Faults, ConnectionDroppedAfterNAnswersThenTheNextOneWorks) {
    struct Case {
        bool reset;
        std::string seen;
    };
    // There are two passes: a plain close, seen as "state 0", and a reset, seen as "error 10054".
    for (const Case& c : {Case{false, "state 0"}, Case{true, "error 10054"}}) {
        // Each pass arms one drop before connecting. The login and message 1 are answered, then
        // message 2 gets no answer and the connection ends.
        peer.addDrop({2, c.reset, 0, 1});
        // Requests are counted from here because the peer keeps the previous pass's requests.
        const int before = static_cast<int>(peer.requests().size());
        Window w;
        ASSERT_TRUE(w.connectTo(first()));
        EXPECT_EQ(w.exchange(wire::login()), "02 Ok Logged in");
        EXPECT_EQ(w.exchange(wire::message(1, "614", "one")), "01 Ok Message accepted");
        w.socket.send(wire::message(2, "614", "two"));
        ASSERT_TRUE(w.waitEvent(c.seen)) << c.seen;
        EXPECT_EQ(w.answers.size(), 2);
        // before + 3 covers the login, message 1 and the unanswered message 2.
        EXPECT_EQ(peer.requests().size(), before + 3) << "the unanswered line is recorded";
        if (c.reset) {
            // In the reset case the connection ends without this client ever reporting "state 0".
            EXPECT_EQ(std::count(w.events.begin(), w.events.end(), "state 0"), 0);
        }

        // The drop does not carry over: a new connection gets all three answers, including message
        // 2 sent again.
        Window next;
        ASSERT_TRUE(next.connectTo(first()));
        EXPECT_EQ(next.exchange(wire::login()), "02 Ok Logged in");
        EXPECT_EQ(next.exchange(wire::message(2, "614", "two")), "01 Ok Message accepted");
        EXPECT_EQ(next.exchange(wire::message(3, "614", "three")), "01 Ok Message accepted");
    }
}

// Right after an answer the connection goes: closed, its sending half shut (the peer still
// reads and records what comes), or reset.
TEST_F(Faults, TheConnectionEndsRightAfterAnAnswerAsTheRuleSays) {
    struct Case {
        AnswerRule rule;
        std::string seen;
        bool stillReads;
    };
    // Each rule ends the connection in one way, with no delay, right after the code-2 answer,
    // which is the login's.
    const Case cases[] = {
        {{.code = 2, .closeAfterMs = 0}, "state 0", false},
        {{.code = 2, .halfCloseAfterMs = 0}, "state 0", true},
        {{.code = 2, .resetAfterMs = 0}, "error 10054", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seen + (c.stillReads ? " half" : ""));
        // Clearing first keeps the previous case's rule from stacking with this one.
        peer.clearFaults();
        peer.addRule(c.rule);
        Window w;
        ASSERT_TRUE(w.connectTo(first()));
        EXPECT_EQ(w.exchange(wire::login()), "02 Ok Logged in");
        ASSERT_TRUE(w.waitEvent(c.seen));
        if (!c.stillReads) continue;
        // The client's half is open: a line it sent before seeing the end still reaches the
        // service.
        const auto before = peer.requests().size();
        // The rule is still armed, so this raw connection's login answer again shuts the peer's
        // sending half. The login and a message go in one write, so the message is already sent
        // when that happens, and it must still be recorded as the second new request.
        QTcpSocket raw;
        raw.connectToHost(QHostAddress::LocalHost, first());
        ASSERT_TRUE(raw.waitForConnected(wire::Deadline));
        raw.write(platform::text::toWindows1252(wire::login() + wire::message(9, "614", "after")));
        EXPECT_TRUE(platform::waitUntil([&] { return peer.requests().size() >= before + 2; },
                                        wire::Deadline));
        EXPECT_TRUE(peer.requests().last().text.contains(QLatin1String("after")));
    }
}

TEST_F(Faults, AGreetingGoesAsEachConnectionIsAccepted) {
    // Passing the size 9 keeps the two leading NUL bytes, where a bare char pointer would end at
    // the first one.
    peer.setGreeting(QByteArray("\0\0Hello\r\n", 9));
    Window w;
    ASSERT_TRUE(w.connectTo(first()));
    ASSERT_TRUE(w.waitAnswers(1));
    // The reads are joined because the greeting may come in more than one read.
    EXPECT_EQ(w.answers.join(QString()), QString::fromLatin1("\0\0Hello\r\n", 9));
    // endsWith lets any greeting bytes still unread share the read that holds the login answer.
    EXPECT_TRUE(w.exchange(wire::login()).endsWith(QLatin1String("02 Ok Logged in")));
}

TEST_F(Faults, SplitAnswerArrivesInTwoReads) {
    // splitAt 4 sends the first four characters, "02 O", then the rest after 150 ms. The gap keeps
    // the two pieces in separate reads.
    peer.addRule({.code = 2, .splitAt = 4, .splitGapMs = 150});
    Window w;
    ASSERT_TRUE(w.connectTo(first()));
    w.socket.send(wire::login());
    ASSERT_TRUE(w.waitAnswers(2));
    EXPECT_EQ(w.answers, (QStringList{"02 O", "k Logged in"}));
}

TEST_F(Faults, DelayedAnswerComesAfterTheDelayAndKeepsItsPlace) {
    // The delay applies only to the code-2 answer. The clock starts before sending, so at least
    // 400 ms must pass.
    peer.addRule({.code = 2, .delayMs = 400});
    Window w;
    ASSERT_TRUE(w.connectTo(first()));
    QElapsedTimer clock;
    clock.start();
    w.socket.send(wire::login());
    ASSERT_TRUE(w.waitAnswers(1));
    EXPECT_GE(clock.elapsed(), 400);
    EXPECT_EQ(w.answers.front(), "02 Ok Logged in");
}

TEST_F(Faults, AnswerDelayHoldsEveryAnswerAndKeepsTheirOrder) {
    // The answer delay starts at zero.
    EXPECT_EQ(peer.answerDelay(), 0);
    peer.setAnswerDelay(120);
    Window w;
    ASSERT_TRUE(w.connectTo(first()));
    QElapsedTimer clock;
    clock.start();
    // The login, message 1 and message 2 must each take at least 120 ms from send to answer.
    EXPECT_EQ(w.exchange(wire::login()), "02 Ok Logged in");
    EXPECT_GE(clock.elapsed(), 120);
    for (int id = 1; id <= 2; ++id) {
        clock.restart();
        EXPECT_EQ(w.exchange(wire::message(id, "614", "a")), "01 Ok Message accepted");
        EXPECT_GE(clock.elapsed(), 120);
    }
    // Both messages are recorded even though their answers were held.
    EXPECT_EQ(peer.messages().size(), 2);
    // Off again: the next answer comes at once, and still after the delayed ones.
    peer.setAnswerDelay(0);
    EXPECT_EQ(w.exchange(wire::message(3, "614", "b")), "01 Ok Message accepted");
    // Four answers have arrived: the login, the two delayed messages and this undelayed one, each
    // read in turn.
    EXPECT_EQ(w.answers.size(), 4);
}

TEST_F(Faults, ReplacedAnswersSkipsUsesAndSilence) {
    const QString garbage = QString::fromLatin1("\x01\xff\xe9zz", 5);
    // skip 1 lets the first code-1 answer through and uses 1 replaces only the next. So message 2
    // gets the barred text and message 3 is normal again.
    peer.addRule({.code = 1, .skip = 1, .uses = 1, .text = "01 Error Number barred"});
    Window w;
    ASSERT_TRUE(w.connectTo(first()));
    EXPECT_EQ(w.exchange(wire::login()), "02 Ok Logged in");
    EXPECT_EQ(w.exchange(wire::message(1, "614", "a")), "01 Ok Message accepted");
    EXPECT_EQ(w.exchange(wire::message(2, "614", "b")), "01 Error Number barred");
    EXPECT_EQ(w.exchange(wire::message(3, "614", "c")), "01 Ok Message accepted");

    // The three rules each replace one code-1 answer and count from here: skip 0 takes message 4,
    // skip 1 message 5, and skip 2 silences message 6.
    peer.addRule({.code = 1, .uses = 1, .text = "02 Ok wrong code"});
    peer.addRule({.code = 1, .skip = 1, .uses = 1, .text = garbage});
    peer.addRule({.code = 1, .skip = 2, .uses = 1, .silent = true});
    EXPECT_EQ(w.exchange(wire::message(4, "614", "d")), "02 Ok wrong code");
    EXPECT_EQ(w.exchange(wire::message(5, "614", "e")), garbage);
    w.socket.send(wire::message(6, "614", "f"));
    // Waits until the peer holds six code-1 texts, messages 1 to 6, so the silent one has been
    // read before the answers are counted.
    platform::waitUntil([&] { return peer.requestTexts(1).size() == 6; }, wire::Deadline);
    // The six answers are the login plus messages 1 to 5.
    EXPECT_EQ(w.answers.size(), 6) << "the silent answer never comes";
    EXPECT_EQ(w.exchange(wire::message(7, "614", "g")), "01 Ok Message accepted");

    // Code -1 matches any request code, as the code-2 line shows. With no use limit the rule stays
    // until clearFaults removes it.
    peer.addRule({.code = -1, .text = "garbage for all"});
    EXPECT_EQ(w.exchange(wire::forMessage(2, 0)), "garbage for all");
    peer.clearFaults();
    EXPECT_EQ(w.exchange(wire::message(8, "614", "h")), "01 Ok Message accepted");
}

TEST_F(Faults, RulesCanBeLimitedToOneSlot) {
    // The new slot is numbered 2.
    ASSERT_EQ(peer.addSlot(), 2);
    // This rule applies only to slot 2, so slot 1's login answer is unchanged.
    peer.addRule({.code = 2, .slot = 2, .text = "02 ok lower case"});
    Window one, two;
    ASSERT_TRUE(one.connectTo(peer.port(1)));
    ASSERT_TRUE(two.connectTo(peer.port(2)));
    EXPECT_EQ(one.exchange(wire::login()), "02 Ok Logged in");
    EXPECT_EQ(two.exchange(wire::login()), "02 ok lower case");
}

TEST_F(Faults, AnnouncesWaitingRepliesOnTheClientsReplyPort) {
    // Port 0 lets the system pick a free port, which port() reads back.
    platform::net::ServerSocket listener;
    listener.listen(0, QHostAddress::LocalHost);
    QStringList heard;
    // Only the exact text "Reply Received" is answered, with "Ok Reply", and then that connection
    // is closed. Any other text is just recorded.
    QObject::connect(&listener, &platform::net::ServerSocket::dataArrived,
                     [&](platform::net::ServerConnection* c) {
                         const QString text = c->receive();
                         heard.append(text);
                         if (text == "Reply Received") {
                             c->send("Ok Reply");
                             c->close();
                         }
                     });
    QList<QPair<quint16, QString>> results;
    // Each announcement reports its port and the answer text, which is empty when none came.
    QObject::connect(&peer, &SmsServicePeer::announced, [&](quint16 port, const QString& answer) {
        results.append({port, answer});
    });

    // With no text given, the notice sent is "Reply Received", as heard shows.
    peer.announce(listener.port());
    ASSERT_TRUE(platform::waitUntil([&] { return results.size() == 1; }, wire::Deadline));
    EXPECT_EQ(results[0].first, listener.port());
    EXPECT_EQ(results[0].second, "Ok Reply");
    EXPECT_EQ(heard, QStringList{"Reply Received"});

    // A notice the listener does not take gets no answer; the peer gives up after a while.
    peer.announce(listener.port(), "reply received");
    // Only the notice's arrival is awaited here. The peer's give-up result is left to the next
    // check.
    ASSERT_TRUE(platform::waitUntil([&] { return heard.size() == 2; }, wire::Deadline));
    EXPECT_EQ(heard.back(), "reply received");

    // Nobody listening: the announcement ends with no answer.
    const quint16 closed = listener.port();
    listener.close();
    peer.announce(closed);
    // This waits longer than wire::Deadline. results reaches two entries either when the second
    // announcement gives up or when this one fails. Both end with an empty answer, so the last
    // entry is checked either way.
    ASSERT_TRUE(platform::waitUntil([&] { return results.size() >= 2; }, 8000));
    EXPECT_TRUE(results.back().second.isEmpty());
}

// On a thread of its own the peer keeps its own time: while its owner's thread runs no event
// at all (it waits in a blocking read), the peer still reads the request and writes every timed
// piece, delay and close of its answer, and what it recorded is read from the owner's thread.
TEST(PeerOnItsOwnThread, WritesItsTimedAnswersWhileTheOwnersThreadRunsNoEvents) {
    // closes defaults to false, so only the two closing cases set it.
    struct Case {
        const char* name;
        AnswerRule rule;
        bool closes = false;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"split", {.code = 2, .splitAt = 4, .splitGapMs = 60}},
             {"pieces", {.code = 2, .pieces = {{2, 30}, {3, 1}, {9, 40}}}},
             {"drip", {.code = 2, .dripMs = 5}},
             {"delayed", {.code = 2, .delayMs = 80}},
             {"suffix then a close",
              {.code = 2, .splitGapMs = 30, .suffix = "\r\n", .closeAfterMs = 20},
              true},
             {"cut by a close", {.code = 2, .splitAt = 5, .splitGapMs = 30, .endAt = 9}, true}}) {
        SCOPED_TRACE(c.name);
        // Each case starts a new peer on its own thread before the slot and rule are added.
        SmsServicePeer peer;
        peer.runOnThreadOfItsOwn();
        ASSERT_EQ(peer.addSlot(), 1);
        peer.addAccount({1234567, "secret", 0, {}});
        peer.addRule(c.rule);
        // The expected bytes are the login answer plus the rule's suffix, cut to endAt when it is
        // set. For "cut by a close" that is 9 characters, "02 Ok Log", of which splitAt 5 sends
        // "02 Ok" first.
        QString whole = "02 Ok Logged in" + c.rule.suffix;
        if (c.rule.endAt >= 0) whole = whole.left(c.rule.endAt);

        // A blocking client: nothing here lets this thread's events run.
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, peer.port(1));
        ASSERT_TRUE(client.waitForConnected(wire::Deadline));
        client.write(platform::text::toWindows1252(wire::login()));
        ASSERT_TRUE(client.waitForBytesWritten(wire::Deadline));
        QByteArray came;
        // Reads until as many bytes as the expected text has characters (the same count here,
        // since all are ASCII) or until 10 s pass, in 100 ms blocking waits.
        QDeadlineTimer deadline(10000);
        while (came.size() < whole.size() && !deadline.hasExpired())
            if (client.waitForReadyRead(100)) came += client.readAll();
        EXPECT_EQ(came.toStdString(), whole.toStdString());
        // For closing cases the socket may already be unconnected; otherwise the test waits for
        // the disconnect.
        if (c.closes) {
            EXPECT_TRUE(client.state() == QAbstractSocket::UnconnectedState ||
                        client.waitForDisconnected(wire::Deadline));
        }
        // Exactly one request, the login, was recorded, and it is read from this thread.
        ASSERT_EQ(peer.requests().size(), 1);
        EXPECT_EQ(peer.requests().front().text, wire::login());
    }
}
