/*
 * Drives ClientSocket against loopback peers and records each of its signals in order, so tests
 * can compare the exact sequence of events a window would see. Most tests wait with
 * platform::waitUntil for one event, then call settled so that nothing posted earlier is still
 * pending when the whole log is compared. The other end is a plain QTcpSocket accepted by a
 * QTcpServer, used to send, close, reset or read slowly.
 */
#include "platform/net/clientsocket.h"

#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>
#include <memory>
#include <vector>

#include "platform/base/events.h"
#include "platform/net/winsock.h"
#include "platform/testsupport/loopbacksocket.h"

using platform::net::ClientSocket;

namespace {

// Upper bound in milliseconds for every wait; a wait that reaches it returns false.
constexpr int Deadline = 5000;

// Everything a window would see of its socket, in order.
struct Events {
    // States are logged as "state N", errors as "error N" and data as "data"; the data handler
    // also calls receive, so text gathers every block and the control's buffer is emptied each
    // time.
    explicit Events(ClientSocket& s) {
        QObject::connect(&s, &ClientSocket::stateChanged,
                         [this](int st) { log.push_back("state " + std::to_string(st)); });
        QObject::connect(&s, &ClientSocket::errorOccurred, [this](int code, const QString&) {
            log.push_back("error " + std::to_string(code));
        });
        QObject::connect(&s, &ClientSocket::dataArrived, [this, &s] {
            log.push_back("data");
            text += s.receive();
        });
    }
    bool has(const std::string& e) const {
        return std::find(log.begin(), log.end(), e) != log.end();
    }
    // Counts occurrences, so a test can require an error reported exactly once or a second
    // connected state.
    int count(const std::string& e) const {
        return static_cast<int>(std::count(log.begin(), log.end(), e));
    }
    std::vector<std::string> log;
    QString text;
};

// A loopback server that keeps the connections it accepts.
struct LoopbackServer {
    // Port 0 lets the system pick a free loopback port; the accepted sockets are children of the
    // QTcpServer and live as long as it does.
    LoopbackServer() {
        EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (auto* s = server.nextPendingConnection()) peers.push_back(s);
        });
    }
    // Returns the first accepted peer, or nullptr when none came within Deadline; callers check
    // for nullptr before using it.
    QTcpSocket* waitPeer() {
        platform::waitUntil([this] { return !peers.empty(); }, Deadline);
        return peers.empty() ? nullptr : peers.front();
    }
    QTcpServer server;
    std::vector<QTcpSocket*> peers;
};

// The port is bound and then freed when s goes out of scope on return, so connecting to the number
// finds nothing listening and is refused.
int freePort() {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

// Connects the control to the server and returns the server's side of the connection.
QTcpSocket* connectBoth(ClientSocket& socket, LoopbackServer& server, Events& ev) {
    // Waits for the control's connected state first, then for the server to have accepted; nullptr
    // from either step means no usable connection.
    socket.connectTo("127.0.0.1", server.server.serverPort());
    if (!platform::waitUntil([&] { return ev.has("state 2"); }, Deadline)) return nullptr;
    return server.waitPeer();
}

// Returns once every event the control posted before it was called has been delivered: a call
// queued to the control after them has run. After its last event nothing more may come.
bool settled(ClientSocket& socket) {
    // The flag is shared with the queued call so it stays valid even when waitUntil gives up and
    // this function returns before the call has run.
    const auto reached = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(&socket, [reached] { *reached = true; }, Qt::QueuedConnection);
    return platform::waitUntil([reached] { return *reached; }, Deadline);
}

void resetConnection(QTcpSocket* s) {
    // SO_LINGER on with a zero timeout makes the abort that follows send a reset instead of an
    // orderly close.
    linger l{1, 0};
    ::setsockopt(static_cast<int>(s->socketDescriptor()), SOL_SOCKET, SO_LINGER, &l, sizeof l);
    s->abort();
}

}  // namespace

TEST(ClientSocket, ConnectsSendsWindows1252AndReceivesWhatArrived) {
    LoopbackServer server;
    ClientSocket socket;
    Events ev(socket);
    std::vector<std::pair<bool, QByteArray>> trace;
    socket.setTrace([&](bool sent, const QByteArray& data) { trace.emplace_back(sent, data); });

    socket.connectTo("127.0.0.1", server.server.serverPort());
    EXPECT_EQ(socket.state(), ClientSocket::Connecting);
    EXPECT_TRUE(ev.log.empty()) << "no event may fire inside connectTo";
    ASSERT_TRUE(platform::waitUntil([&] { return ev.has("state 2"); }, Deadline));
    EXPECT_EQ(ev.log.front(), "state 1");
    EXPECT_EQ(socket.state(), ClientSocket::Connected);

    QTcpSocket* peer = server.waitPeer();
    ASSERT_NE(peer, nullptr);
    ASSERT_TRUE(socket.send(QString::fromUtf8("02Caf\u00e9")));
    ASSERT_TRUE(platform::waitUntil([&] { return peer->bytesAvailable() >= 6; }, Deadline));
    EXPECT_EQ(peer->readAll(), QByteArray("02Caf\xe9"));

    // The literal is split so the hex escape stops at \xa3; written as one literal, "\xa35" would
    // be parsed as a single escape that swallows the 5.
    peer->write(
        "02 Ok \xa3"
        "5");
    ASSERT_TRUE(platform::waitUntil([&] { return ev.has("data"); }, Deadline));
    EXPECT_EQ(ev.text, QString::fromUtf8("02 Ok \u00a35"));
    EXPECT_TRUE(socket.receive().isEmpty()) << "receive hands out each text once";

    // Exactly two trace calls: the one block sent and the one block received, each with the bytes
    // as they went over the wire.
    ASSERT_EQ(trace.size(), 2u);
    EXPECT_TRUE(trace[0].first);
    EXPECT_EQ(trace[0].second, QByteArray("02Caf\xe9"));
    EXPECT_FALSE(trace[1].first);
    EXPECT_EQ(trace[1].second, QByteArray("02 Ok \xa3"
                                          "5"));
}

TEST(ClientSocket, RefusedConnectionIsReportedOnceAsErrorWithoutClosedState) {
    ClientSocket socket;
    Events ev(socket);
    // Nothing listens on the freed port, so the attempt is refused; settled makes sure no closed
    // state or second error is still queued when the log is compared.
    socket.connectTo("127.0.0.1", freePort());
    ASSERT_TRUE(platform::waitUntil([&] { return ev.has("error 10061"); }, Deadline));
    ASSERT_TRUE(settled(socket));
    EXPECT_EQ(ev.log, (std::vector<std::string>{"state 1", "error 10061"}));
    EXPECT_EQ(socket.state(), ClientSocket::Closed);
}

TEST(ClientSocket, ConnectFailuresCarryTheirWinsockNumbers) {
    struct Case {
        QString host;
        int port;
        int code;
    };
    // Each case is one the control cannot try: a blank host is expected as 11001, and a port
    // outside 1 to 65535 or the unspecified IPv4 or IPv6 address as 10049.
    for (const Case& c : {Case{"", 5950, 11001}, Case{"   ", 5950, 11001},
                          Case{"127.0.0.1", 0, 10049}, Case{"127.0.0.1", 70000, 10049},
                          Case{"0.0.0.0", 5950, 10049}, Case{"::", 5950, 10049}}) {
        ClientSocket socket;
        Events ev(socket);
        socket.connectTo(c.host, c.port);
        const std::string expected = "error " + std::to_string(c.code);
        ASSERT_TRUE(platform::waitUntil([&] { return ev.has(expected); }, Deadline))
            << c.host.toStdString() << ":" << c.port;
        // Each failure is reported once and is never followed by a closed state.
        EXPECT_EQ(ev.count(expected), 1);
        EXPECT_FALSE(ev.has("state 0"));
    }
}

TEST(ClientSocket, ConnectionNotMadeInTimeIsReportedAs10060) {
    // A listener whose queue is full and never accepts: the handshake is never answered.
    const testsupport::LoopbackSocket listener(0);
    const int port = listener.port();
    ASSERT_NE(port, 0);
    std::vector<std::unique_ptr<QTcpSocket>> fillers;
    // Three connections are made to the listener that never accepts; the wait below ends as soon
    // as any of them reports connected, before the control makes its own attempt.
    for (int i = 0; i < 3; ++i) {
        fillers.push_back(std::make_unique<QTcpSocket>());
        fillers.back()->connectToHost("127.0.0.1", port);
    }
    ASSERT_TRUE(platform::waitUntil(
        [&] {
            return std::any_of(fillers.begin(), fillers.end(), [](const auto& f) {
                return f->state() == QAbstractSocket::ConnectedState;
            });
        },
        Deadline));

    ClientSocket socket;
    Events ev(socket);
    // 400 ms is far below Deadline, so the 10060 has to come from the control's own timeout well
    // before the wait expires.
    socket.setConnectTimeout(400);
    EXPECT_EQ(socket.connectTimeout(), 400);
    socket.connectTo("127.0.0.1", port);
    ASSERT_TRUE(platform::waitUntil([&] { return ev.has("error 10060"); }, Deadline));
    ASSERT_TRUE(settled(socket));
    EXPECT_EQ(ev.log, (std::vector<std::string>{"state 1", "error 10060"}));
    EXPECT_EQ(socket.state(), ClientSocket::Closed);
}

TEST(ClientSocket, OrderlyCloseByPeerIsTheClosedStateAfterTheLastData) {
    LoopbackServer server;
    ClientSocket socket;
    Events ev(socket);
    QTcpSocket* peer = connectBoth(socket, server, ev);
    ASSERT_NE(peer, nullptr);
    // Data and the orderly close leave together; the control must still report the data before the
    // closed state.
    peer->write("99 none");
    peer->disconnectFromHost();
    ASSERT_TRUE(platform::waitUntil([&] { return ev.has("state 0"); }, Deadline));
    ASSERT_TRUE(settled(socket));
    EXPECT_EQ(ev.log, (std::vector<std::string>{"state 1", "state 2", "data", "state 0"}));
    EXPECT_EQ(ev.text, "99 none");
    // Once the peer has closed, the control refuses to send.
    EXPECT_FALSE(socket.send("x"));
}

// A data handler that lets events run (a box, a pump) while the peer sends the rest and closes:
// the rest still arrives, before the closed state.
TEST(ClientSocket, DataArrivingWhileAHandlerLetsEventsRunIsNotLost) {
    LoopbackServer server;
    ClientSocket socket;
    Events ev(socket);
    QTcpSocket* peer = connectBoth(socket, server, ev);
    ASSERT_NE(peer, nullptr);
    bool pumped = false;
    // Connected after Events, so Events' handler has already logged and received the first block
    // when this one runs; pumped keeps the nested data event from repeating the writes, and the
    // log shows the second block came as data before the closed state.
    QObject::connect(&socket, &ClientSocket::dataArrived, [&] {
        if (pumped) return;
        pumped = true;
        peer->write("06 Ok second");
        peer->flush();
        peer->disconnectFromHost();
        platform::waitUntil([&] { return ev.has("state 0"); }, Deadline);
    });
    peer->write("06 Ok first");
    ASSERT_TRUE(platform::waitUntil([&] { return ev.has("state 0"); }, Deadline));
    ASSERT_TRUE(settled(socket));
    EXPECT_EQ(ev.log, (std::vector<std::string>{"state 1", "state 2", "data", "data", "state 0"}));
    EXPECT_EQ(ev.text, "06 Ok first06 Ok second");
}

TEST(ClientSocket, ResetByPeerIsError10054WithoutClosedState) {
    LoopbackServer server;
    ClientSocket socket;
    Events ev(socket);
    QTcpSocket* peer = connectBoth(socket, server, ev);
    ASSERT_NE(peer, nullptr);
    resetConnection(peer);
    ASSERT_TRUE(platform::waitUntil([&] { return ev.has("error 10054"); }, Deadline));
    ASSERT_TRUE(settled(socket));
    // A reset shows as one error and no closed state, yet state() is Closed afterwards.
    EXPECT_EQ(ev.log, (std::vector<std::string>{"state 1", "state 2", "error 10054"}));
    EXPECT_EQ(socket.state(), ClientSocket::Closed);
}

TEST(ClientSocket, LocalCloseRaisesClosingAndClosedAndStillDeliversWhatWasSent) {
    LoopbackServer server;
    ClientSocket socket;
    Events ev(socket);
    QTcpSocket* peer = connectBoth(socket, server, ev);
    ASSERT_NE(peer, nullptr);
    // 20000 characters are queued by send and close follows at once; state() is Closed straight
    // away, and the peer must still receive all 20000 bytes.
    const QString big(20000, QChar('x'));
    ASSERT_TRUE(socket.send(big));
    socket.close();
    EXPECT_EQ(socket.state(), ClientSocket::Closed);
    socket.close();  // a second close changes nothing
    QByteArray got;
    ASSERT_TRUE(platform::waitUntil(
        [&] {
            got += peer->readAll();
            return peer->state() == QAbstractSocket::UnconnectedState || got.size() == 20000;
        },
        Deadline));
    platform::waitUntil([&] { return ev.has("state 0"); }, Deadline);
    EXPECT_EQ(got.size(), 20000);
    // The second close added nothing: a single closing and a single closed state.
    EXPECT_EQ(ev.log, (std::vector<std::string>{"state 1", "state 2", "state 3", "state 0"}));
}

// What a reset leaves unsent, in the program or in the system's queues, never reaches the other
// end: a request given up on cannot arrive after it was sent again on another connection.
TEST(ClientSocket, AResetDeliversNothingMoreOfWhatItStillHeld) {
    LoopbackServer server;
    ClientSocket socket;
    Events ev(socket);
    QTcpSocket* peer = connectBoth(socket, server, ev);
    ASSERT_NE(peer, nullptr);
    // The other end reads slowly, so the sent text waits in the queues on the way.
    peer->setReadBufferSize(64 * 1024);
    // 32 MiB is sent while the peer's reading is capped at 64 KiB, so the bytes beyond that cap
    // are still on their way when reset runs.
    constexpr qsizetype sent = 32 * 1024 * 1024;
    ASSERT_TRUE(socket.send(QString(sent, QChar('x'))));
    ASSERT_TRUE(platform::waitUntil([&] { return peer->bytesAvailable() >= 64 * 1024; }, Deadline));
    socket.reset();
    EXPECT_EQ(socket.state(), ClientSocket::Closed);
    // A read buffer size of 0 lifts the cap, so the peer drains everything that did reach it until
    // it sees the connection end.
    peer->setReadBufferSize(0);
    qsizetype got = 0;
    ASSERT_TRUE(platform::waitUntil(
        [&] {
            got += peer->readAll().size();
            return peer->state() == QAbstractSocket::UnconnectedState;
        },
        Deadline));
    got += peer->readAll().size();
    // Fewer bytes arrived than were sent: what the reset dropped never came later.
    EXPECT_LT(got, sent);
    platform::waitUntil([&] { return ev.has("state 0"); }, Deadline);
    EXPECT_EQ(ev.log, (std::vector<std::string>{"state 1", "state 2", "state 3", "state 0"}));
}

TEST(ClientSocket, TextSentRightBeforeTheControlGoesAwayStillArrives) {
    LoopbackServer server;
    auto socket = std::make_unique<ClientSocket>();
    socket->connectTo("127.0.0.1", server.server.serverPort());
    ASSERT_TRUE(platform::waitUntil([&] { return socket->state() == 2; }, Deadline));
    QTcpSocket* peer = server.waitPeer();
    ASSERT_TRUE(socket->send("410000500000120000secret    "));
    // This is unique_ptr::reset, which destroys the control, not ClientSocket::reset; the
    // destructor's graceful close must still deliver the whole text.
    socket.reset();
    QByteArray got;
    ASSERT_TRUE(platform::waitUntil(
        [&] {
            got += peer->readAll();
            return peer->state() == QAbstractSocket::UnconnectedState;
        },
        Deadline));
    got += peer->readAll();
    EXPECT_EQ(got, QByteArray("410000500000120000secret    "));
}

TEST(ClientSocket, ConnectingAgainDropsTheOldConnectionSilently) {
    LoopbackServer first, second;
    ClientSocket socket;
    Events ev(socket);
    socket.connectTo("127.0.0.1", first.server.serverPort());
    ASSERT_TRUE(platform::waitUntil([&] { return ev.has("state 2"); }, Deadline));
    QTcpSocket* oldPeer = first.waitPeer();
    socket.connectTo("127.0.0.1", second.server.serverPort());
    ASSERT_TRUE(platform::waitUntil([&] { return ev.count("state 2") == 2; }, Deadline));
    // The old peer writes after the control has moved on; neither its data nor a closing or closed
    // state of the old connection may appear in the log.
    oldPeer->write("02 Ok late");
    // The old connection is closed, so nothing of it can come after what was posted already.
    ASSERT_TRUE(platform::waitUntil(
        [&] { return oldPeer->state() == QAbstractSocket::UnconnectedState; }, Deadline));
    ASSERT_TRUE(settled(socket));
    EXPECT_EQ(ev.log, (std::vector<std::string>{"state 1", "state 2", "state 1", "state 2"}));
    // port() reports the second server's port after the reconnect.
    EXPECT_EQ(socket.port(), second.server.serverPort());
}

TEST(ClientSocket, SendWithoutConnectionFails) {
    ClientSocket socket;
    EXPECT_FALSE(socket.send("02"));
    EXPECT_EQ(socket.state(), ClientSocket::Closed);
}

TEST(ClientSocket, ClosingWhileConnectingEndsQuietlyWithClosingAndClosed) {
    LoopbackServer server;
    ClientSocket socket;
    Events ev(socket);
    socket.connectTo("127.0.0.1", server.server.serverPort());
    // Closed while still connecting: state() is Closed at once, and the log holds only closing and
    // closed because the connecting state, posted for the connection now closed, is dropped.
    socket.close();
    EXPECT_EQ(socket.state(), ClientSocket::Closed);
    ASSERT_TRUE(platform::waitUntil([&] { return ev.has("state 0"); }, Deadline));
    ASSERT_TRUE(settled(socket));
    EXPECT_EQ(ev.log, (std::vector<std::string>{"state 3", "state 0"}));
}
