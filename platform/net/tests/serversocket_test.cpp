/*
 * Exercises ServerSocket and ServerConnection against QTcpSocket clients on loopback: accepting,
 * reading, answering and closing, the counts receive reports, listen errors and listening twice.
 * The last test checks that a connection ended during its own read handler, while that handler
 * runs nested event processing, survives until the handler returns and is deleted afterwards from
 * the running event loop. QPointer watches each connection, so its deletion shows as null.
 */
#include "platform/net/serversocket.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include "platform/base/error.h"
#include "platform/base/events.h"
#include "platform/net/winsock.h"

using platform::net::ServerConnection;
using platform::net::ServerSocket;

namespace {
// Upper bound in milliseconds for every wait.
constexpr int ServerDeadline = 5000;
}

TEST(ServerSocket, AcceptsTellsThePeerReceivesAnswersAndCloses) {
    ServerSocket server;
    server.listen(0, QHostAddress::LocalHost);
    ASSERT_TRUE(server.isListening());
    QPointer<ServerConnection> accepted;
    QString address, text;
    int count = 0;
    QObject::connect(&server, &ServerSocket::connectionAccepted, [&](ServerConnection* c) {
        accepted = c;
        address = c->peerAddress();
    });
    // The handler reads, answers and closes in one go; the answer must still reach the client
    // before the connection ends.
    QObject::connect(&server, &ServerSocket::dataArrived, [&](ServerConnection* c) {
        text = c->receive(&count);
        c->send(QString::fromUtf8("Ok Reply\u00e9"));
        c->close();
    });

    QTcpSocket client;
    client.connectToHost("127.0.0.1", server.port());
    ASSERT_TRUE(client.waitForConnected(ServerDeadline));
    client.write("Reply Received");
    QByteArray answer;
    // The client reads until the server's close arrives, then once more for anything that came
    // with it.
    ASSERT_TRUE(platform::waitUntil(
        [&] {
            answer += client.readAll();
            return client.state() == QAbstractSocket::UnconnectedState;
        },
        ServerDeadline));
    answer += client.readAll();
    EXPECT_EQ(address, "127.0.0.1");
    EXPECT_EQ(text, "Reply Received");
    // 14 is the length of "Reply Received", and the é of the answer goes out as the single
    // Windows-1252 byte 0xE9.
    EXPECT_EQ(count, 14);
    EXPECT_EQ(answer, QByteArray("Ok Reply\xe9"));
    EXPECT_TRUE(platform::waitUntil([&] { return accepted.isNull(); }, ServerDeadline))
        << "a closed connection goes away";
}

TEST(ServerSocket, ReceiveAfterThePeerLeftCountsBelowZero) {
    ServerSocket server;
    server.listen(0, QHostAddress::LocalHost);
    QPointer<ServerConnection> conn;
    bool closed = false;
    QObject::connect(&server, &ServerSocket::connectionAccepted, [&](ServerConnection* c) {
        conn = c;
        // Inside closed the socket is already let go of, so receive with nothing waiting counts -1
        // and send fails.
        QObject::connect(c, &ServerConnection::closed, [&, c] {
            closed = true;
            int count = 0;
            EXPECT_TRUE(c->receive(&count).isEmpty());
            EXPECT_EQ(count, -1);
            EXPECT_FALSE(c->send("x"));
        });
    });
    QTcpSocket client;
    client.connectToHost("127.0.0.1", server.port());
    ASSERT_TRUE(client.waitForConnected(ServerDeadline));
    ASSERT_TRUE(platform::waitUntil([&] { return !conn.isNull(); }, ServerDeadline));
    // Preset to 5 so the check proves receive writes 0 when the connection is open and nothing has
    // arrived.
    int count = 5;
    EXPECT_TRUE(conn->receive(&count).isEmpty());
    EXPECT_EQ(count, 0);
    client.disconnectFromHost();
    ASSERT_TRUE(platform::waitUntil([&] { return closed; }, ServerDeadline));
}

TEST(ServerSocket, PortHeldByAnotherProgramIsError10048) {
    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost, 0));
    ServerSocket server;
    try {
        // The port is held by the other QTcpServer on the same address; listen throws, and the
        // control is left not listening.
        server.listen(other.serverPort(), QHostAddress::LocalHost);
        FAIL() << "listen should fail";
    } catch (const platform::RuntimeError& e) {
        EXPECT_EQ(e.number(), 10048);
        EXPECT_EQ(e.description(), "Address already in use");
    }
    EXPECT_FALSE(server.isListening());
}

TEST(ServerSocket, ListeningAgainOnItsOwnPortChangesNothing) {
    ServerSocket server;
    server.listen(0, QHostAddress::LocalHost);
    const quint16 port = server.port();
    // Same port and same address: listen returns early without closing, so the port is unchanged.
    EXPECT_NO_THROW(server.listen(port, QHostAddress::LocalHost));
    EXPECT_EQ(server.port(), port);
    server.close();
    EXPECT_FALSE(server.isListening());
}

// A read handler may pump events (a collection the notice starts does): the connection it
// closes, or its peer closes meanwhile, must not be freed under the handler, which Qt's
// signal code still stands in when it returns; it goes once the handler is over.
TEST(ServerSocket, AConnectionOutlivesTheEventsPumpedInsideItsReadHandler) {
    struct Row {
        const char* name;
        bool handlerCloses;  // else the peer leaves while the handler pumps
    };
    // One row closes from the handler after answering, the other has the client leave while the
    // handler pumps; in both, the connection must stay alive until the handler is over.
    for (const Row& row : {Row{"handler closes", true}, Row{"peer leaves", false}}) {
        SCOPED_TRACE(row.name);
        ServerSocket server;
        server.listen(0, QHostAddress::LocalHost);
        QTcpSocket client;
        QPointer<ServerConnection> conn;
        bool handled = false;
        QByteArray answer;
        QObject::connect(&server, &ServerSocket::dataArrived, [&](ServerConnection* c) {
            // Only the first data notice is handled; later ones return at once.
            if (handled) return;
            handled = true;
            conn = c;
            c->receive();
            bool gone = false;
            QObject::connect(c, &ServerConnection::closed, [&] { gone = true; });
            if (row.handlerCloses) {
                c->send(QStringLiteral("Ok Reply"));
                c->close();
            } else {
                client.disconnectFromHost();
            }
            // Pumps events inside the handler until the connection has ended on both sides.
            EXPECT_TRUE(platform::waitUntil(
                [&] {
                    answer += client.readAll();
                    return gone && client.state() == QAbstractSocket::UnconnectedState;
                },
                ServerDeadline));
            // What was posted meanwhile (its deletion among it) is delivered here if it may be.
            platform::doEvents();
            EXPECT_FALSE(conn.isNull()) << "freed inside its own read handler";
        });
        bool accepted = false;
        QObject::connect(&server, &ServerSocket::connectionAccepted, [&] { accepted = true; });
        client.connectToHost("127.0.0.1", server.port());
        ASSERT_TRUE(client.waitForConnected(ServerDeadline));
        // The notice comes after the connection, through the socket's own read signal.
        ASSERT_TRUE(platform::waitUntil([&] { return accepted; }, ServerDeadline));
        client.write("Reply Received");
        // Read as the program reads, from its running event loop.
        QEventLoop loop;
        // limit ends the loop after ServerDeadline at most; look checks every 10 ms and quits once
        // the handler has run and the connection has been deleted.
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        limit.start(ServerDeadline);
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, [&] {
            if (handled && conn.isNull()) loop.quit();
        });
        look.start(10);
        loop.exec();
        ASSERT_TRUE(handled);
        EXPECT_TRUE(conn.isNull()) << "a closed connection goes away once its handler is over";
        if (row.handlerCloses) {
            // Only the row that closes from the handler sends an answer.
            EXPECT_EQ(answer, QByteArray("Ok Reply"));
        }
    }
}
