#include "platform/net/clientsocket.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QHostAddress>
#include <QNetworkProxy>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QTimer>

#include "platform/base/text.h"
#include "platform/net/release.h"
#include "platform/net/winsock.h"
#include "platform/secrets/qtwipe.h"

namespace platform::net {

ClientSocket::ClientSocket(QObject* parent) : QObject(parent), connectTimer_(new QTimer(this)) {
    connectTimer_->setSingleShot(true);
    connect(connectTimer_, &QTimer::timeout, this, &ClientSocket::onConnectTimeout);
}

ClientSocket::~ClientSocket() { detachSocket(state_ == Connected); }

void ClientSocket::post(std::function<void()> event) {
    const quint64 gen = generation_;
    ++posted_;
    QMetaObject::invokeMethod(
        this,
        [this, gen, event = std::move(event)] {
            --posted_;
            if (gen == generation_) event();
        },
        Qt::QueuedConnection);
}

bool ClientSocket::Reachable(const QString& host, int port) {
    const QString name = host.trimmed();
    if (name.isEmpty() || port < 1 || port > 65535) return false;
    const QHostAddress address(name);
    return address != QHostAddress::AnyIPv4 && address != QHostAddress::AnyIPv6;
}

void ClientSocket::connectTo(const QString& host, int port) {
    detachSocket(false);
    ++generation_;
    received_.clear();
    host_ = host.trimmed();
    port_ = port;
    state_ = Connecting;
    post([this] { emit stateChanged(Connecting); });
    if (host_.isEmpty()) return fail(wsa::HostNotFound);
    if (!Reachable(host_, port)) return fail(wsa::AddressNotAvailable);

    socket_ = new QTcpSocket(this);
    // The service is always reached directly; no proxy the desktop may name applies.
    socket_->setProxy(QNetworkProxy::NoProxy);
    connect(socket_, &QTcpSocket::connected, this, &ClientSocket::onConnected);
    // Emitted for every read, also while a handler of the last one lets events run.
    connect(socket_, &QTcpSocket::channelReadyRead, this, &ClientSocket::onReadyRead);
    connect(socket_, &QTcpSocket::errorOccurred, this, &ClientSocket::onQtError);
    connect(socket_, &QTcpSocket::disconnected, this, &ClientSocket::onDisconnected);
    connectTimer_->start(connectTimeoutMs_);
    socket_->connectToHost(host_, static_cast<quint16>(port));
}

void ClientSocket::onConnected() {
    if (state_ != Connecting) return;
    connectTimer_->stop();
    shadowFd_ = ::fcntl(static_cast<int>(socket_->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    quickAck();
    state_ = Connected;
    post([this] { emit stateChanged(Connected); });
}

void ClientSocket::onReadyRead() {
    if (state_ != Connected || !socket_) return;
    const QByteArray bytes = socket_->readAll();
    quickAck();
    if (bytes.isEmpty()) return;
    received_ += platform::text::fromWindows1252(bytes);
    if (trace_) trace_(false, bytes);
    // Behind an event still to be delivered, or while a handler of the last data lets events
    // run, the data waits its turn in the event loop.
    if (posted_ > 0 || reporting_) return post([this] { emit dataArrived(); });
    QPointer<ClientSocket> self(this);
    reporting_ = true;
    emit dataArrived();
    if (self) reporting_ = false;
}

// A service that writes one answer in pieces under Nagle's algorithm holds each later piece
// until the one before is acknowledged: a delayed acknowledgement would hold it 40 ms. Linux
// falls back to delaying after a while, so the switch is set again after every read.
void ClientSocket::quickAck() {
#ifdef TCP_QUICKACK
    const int one = 1;
    if (socket_ && socket_->socketDescriptor() >= 0)
        ::setsockopt(static_cast<int>(socket_->socketDescriptor()), IPPROTO_TCP, TCP_QUICKACK,
                     &one, sizeof one);
#endif
}

void ClientSocket::onQtError() {
    if (!socket_) return;
    const auto error = socket_->error();
    if (state_ == Connecting) {
        connectTimer_->stop();
        return fail(wsa::fromQt(error, false));
    }
    if (state_ != Connected) return;
    if (error == QAbstractSocket::RemoteHostClosedError) return endByPeer();
    if (!readRemaining()) return;
    fail(wsa::fromQt(error, true));
}

// Bytes that came with the end of the connection are reported before that end, never dropped
// with the socket. False when a handler of them ended the connection itself.
bool ClientSocket::readRemaining() {
    if (!socket_ || socket_->bytesAvailable() <= 0) return true;
    QPointer<ClientSocket> self(this);
    QTcpSocket* const socket = socket_;
    onReadyRead();
    return self && state_ == Connected && socket_ == socket;
}

void ClientSocket::onDisconnected() {
    if (state_ == Connected) endByPeer();
}

void ClientSocket::onConnectTimeout() {
    if (state_ == Connecting) fail(wsa::TimedOut);
}

// The peer ended the connection: an orderly close is the closed state, a reset an error.
void ClientSocket::endByPeer() {
    if (!readRemaining()) return;
    if (wasReset()) return fail(wsa::ConnectionReset);
    detachSocket(false);
    state_ = Closed;
    post([this] { emit stateChanged(Closed); });
}

// Qt reads a reset as an orderly end and closes its handle at once; the second handle keeps
// the connection's kernel state readable: a reset leaves it closed, an orderly end waiting.
bool ClientSocket::wasReset() const {
    if (shadowFd_ < 0) return false;
    tcp_info info{};
    socklen_t size = sizeof info;
    if (::getsockopt(shadowFd_, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return false;
    return info.tcpi_state == TCP_CLOSE;
}

void ClientSocket::fail(int code) {
    detachSocket(false);
    state_ = Closed;
    post([this, code] { emit errorOccurred(code, wsa::errorText(code)); });
}

bool ClientSocket::send(const QString& text) {
    if (state_ != Connected || !socket_) return false;
    QByteArray bytes = platform::text::toWindows1252(text);
    // A request can carry the account's passwords: its bytes do not outlive the send.
    const auto wipe = qScopeGuard([&] { platform::secrets::WipeIfOwned(bytes); });
    if (socket_->write(bytes) != bytes.size()) return false;
    // Out now rather than on the next turn of the event loop: a request waits for nothing else.
    socket_->flush();
    if (trace_) trace_(true, bytes);
    return true;
}

void ClientSocket::readWaiting() {
    if (state_ != Connected || !socket_) return;
    const int fd = static_cast<int>(socket_->socketDescriptor());
    char byte = 0;
    // Only bytes: on an end or an error alone the socket would report it from inside this call.
    if (fd < 0 || ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0) return;
    socket_->waitForReadyRead(0);
}

QString ClientSocket::receive() {
    QString text;
    text.swap(received_);
    return text;
}

void ClientSocket::close() {
    if (state_ == Closed) return;
    const bool wasConnected = state_ == Connected;
    detachSocket(wasConnected);
    ++generation_;
    state_ = Closed;
    post([this] { emit stateChanged(Closing); });
    post([this] { emit stateChanged(Closed); });
}

void ClientSocket::reset() {
    if (state_ == Closed) return;
    if (socket_ && socket_->socketDescriptor() >= 0) {
        // A zero linger makes the last close of the socket a reset that empties its send queue.
        const linger now{1, 0};
        ::setsockopt(static_cast<int>(socket_->socketDescriptor()), SOL_SOCKET, SO_LINGER, &now,
                     sizeof now);
    }
    detachSocket(false);
    ++generation_;
    state_ = Closed;
    post([this] { emit stateChanged(Closing); });
    post([this] { emit stateChanged(Closed); });
}

// Lets go of the current connection. A graceful end leaves the socket to deliver what is still
// buffered and to close by itself; otherwise it is aborted at once.
void ClientSocket::detachSocket(bool graceful) {
    connectTimer_->stop();
    if (shadowFd_ >= 0) {
        ::close(shadowFd_);
        shadowFd_ = -1;
    }
    if (!socket_) return;
    QTcpSocket* s = socket_;
    socket_ = nullptr;
    s->disconnect(this);
    if (graceful && s->state() == QAbstractSocket::ConnectedState) {
        detail::releaseGracefully(s);
    } else {
        s->abort();
        s->deleteLater();
    }
}

}  // namespace platform::net
