#include "platform/net/serversocket.h"

#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>
#include <utility>

#include "platform/base/error.h"
#include "platform/base/text.h"
#include "platform/net/release.h"
#include "platform/net/winsock.h"

namespace platform::net {

namespace {
QString addressText(const QHostAddress& a) {
    bool isV4 = false;
    const quint32 v4 = a.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : a.toString();
}
}  // namespace

ServerConnection::ServerConnection(QTcpSocket* socket, QObject* parent)
    : QObject(parent),
      socket_(socket),
      peerAddress_(addressText(socket->peerAddress())),
      peerPort_(socket->peerPort()) {
    socket_->setParent(this);
    connect(socket_, &QTcpSocket::readyRead, this, &ServerConnection::onReadyRead);
    connect(socket_, &QTcpSocket::disconnected, this, &ServerConnection::onDisconnected);
}

void ServerConnection::onReadyRead() {
    if (!socket_) return;
    const QByteArray bytes = socket_->readAll();
    if (bytes.isEmpty()) return;
    received_ += platform::text::fromWindows1252(bytes);
    // A handler may pump events (a collection it starts does): Qt's deferred deletion would
    // then free this object or its socket while Qt's signal code still stands in them. What
    // ends meanwhile goes once the handler has returned.
    ++reading_;
    emit dataArrived(this);
    if (--reading_ == 0 && retiring_) retire();
}

void ServerConnection::onDisconnected() {
    if (!socket_) return;
    gone_ = std::exchange(socket_, nullptr);
    gone_->disconnect(this);
    emit closed(this);
    retire();
}

void ServerConnection::retire() {
    retiring_ = reading_ > 0;
    if (retiring_) return;
    if (QTcpSocket* s = std::exchange(gone_, nullptr)) {
        // The socket outlives this object until what was sent has gone out.
        if (s->state() == QAbstractSocket::UnconnectedState)
            s->deleteLater();
        else
            detail::releaseGracefully(s);
    }
    deleteLater();
}

QString ServerConnection::receive(int* count) {
    QString text;
    text.swap(received_);
    if (count) *count = text.isEmpty() && !socket_ ? -1 : static_cast<int>(text.size());
    return text;
}

bool ServerConnection::send(const QString& text) {
    if (!socket_) return false;
    const QByteArray bytes = platform::text::toWindows1252(text);
    return socket_->write(bytes) == bytes.size();
}

void ServerConnection::close() {
    if (!socket_) return;
    gone_ = std::exchange(socket_, nullptr);
    gone_->disconnect(this);
    // The peer is told at once; the socket is let go of once no handler stands in it.
    gone_->disconnectFromHost();
    emit closed(this);
    retire();
}

ServerSocket::ServerSocket(QObject* parent) : QObject(parent), server_(new QTcpServer(this)) {
    server_->setProxy(QNetworkProxy::NoProxy);
    connect(server_, &QTcpServer::newConnection, this, &ServerSocket::onNewConnection);
}

ServerSocket::~ServerSocket() = default;

void ServerSocket::listen(quint16 port, const QHostAddress& address) {
    if (server_->isListening()) {
        if (port == server_->serverPort() && address == address_) return;
        server_->close();
    }
    address_ = address;
    if (!server_->listen(address, port)) {
        const int code = wsa::fromQt(server_->serverError(), false);
        throw platform::RuntimeError(code, wsa::errorText(code));
    }
}

bool ServerSocket::isListening() const { return server_->isListening(); }

quint16 ServerSocket::port() const { return server_->serverPort(); }

void ServerSocket::close() { server_->close(); }

void ServerSocket::onNewConnection() {
    while (QTcpSocket* s = server_->nextPendingConnection()) {
        auto* c = new ServerConnection(s, this);
        connect(c, &ServerConnection::dataArrived, this, &ServerSocket::dataArrived);
        emit connectionAccepted(c);
        // Data may have come with the connection itself.
        if (c->socket_ && c->socket_->bytesAvailable() > 0) c->onReadyRead();
    }
}

}  // namespace platform::net
