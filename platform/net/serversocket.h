#pragma once
// The server (listening) control of the push listener: listens on a port, accepts connections,
// tells each connection's peer address, hands over what arrived, answers and closes.
#include <QHostAddress>
#include <QObject>
#include <QString>

class QTcpServer;
class QTcpSocket;

namespace platform::net {

class ServerConnection : public QObject {
    Q_OBJECT
public:
    // The peer's address as text ("127.0.0.1"); IPv4 peers never show in IPv6 form.
    QString peerAddress() const { return peerAddress_; }
    quint16 peerPort() const { return peerPort_; }
    // The text that arrived since the last receive; `count` gets its length, 0 when nothing
    // was waiting and -1 once the connection is closed.
    QString receive(int* count = nullptr);
    // Sends the text unchanged as Windows-1252; false when the connection is closed.
    bool send(const QString& text);
    // Closes gracefully (what was sent is still delivered); the object goes away afterwards.
    void close();
    bool isOpen() const { return socket_ != nullptr; }

signals:
    void dataArrived(platform::net::ServerConnection* connection);
    // The connection ended, by either side; the object is deleted when control returns to the
    // event loop.
    void closed(platform::net::ServerConnection* connection);

private:
    friend class ServerSocket;
    ServerConnection(QTcpSocket* socket, QObject* parent);
    void onReadyRead();
    void onDisconnected();
    // Lets go of the ended connection, or marks it to go once the read handler returns.
    void retire();

    QTcpSocket* socket_;
    QTcpSocket* gone_ = nullptr;  // ended, not yet let go of
    int reading_ = 0;             // depth of read handlers running
    bool retiring_ = false;
    QString peerAddress_;
    quint16 peerPort_ = 0;
    QString received_;
};

class ServerSocket : public QObject {
    Q_OBJECT
public:
    explicit ServerSocket(QObject* parent = nullptr);
    ~ServerSocket() override;

    // Listens on the port (0 picks a free one). Listening again on the port already in use by
    // this control changes nothing. Throws platform::RuntimeError with the Winsock number
    // (10048 when another program holds the port).
    void listen(quint16 port, const QHostAddress& address = QHostAddress::Any);
    bool isListening() const;
    quint16 port() const;
    // Stops listening; connections already accepted stay open.
    void close();

signals:
    void connectionAccepted(platform::net::ServerConnection* connection);
    void dataArrived(platform::net::ServerConnection* connection);

private:
    void onNewConnection();

    QTcpServer* server_;
    QHostAddress address_;
};

}  // namespace platform::net
