#pragma once
// The client socket control of a request window: connects without blocking, reports its state
// (0 closed, 1 connecting, 2 connected, 3 closing), the arrival of data and errors with their
// Winsock numbers, and sends text unchanged as Windows-1252, one byte per character.
//
// Every event reaches the window through the event loop, never from inside one of the
// control's own calls, so a handler may connect, send or close without being re-entered.
// Events of a connection that was closed or replaced are dropped. Data that arrives with no
// other event of the control still to be delivered is reported at once, as it is read: each
// answer of a long exchange then costs no extra turn of the event loop.
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QTcpSocket;
class QTimer;

namespace platform::net {

// Called with each block sent (sent = true) or received, as the bytes went over the wire.
using TraceHook = std::function<void(bool sent, const QByteArray& data)>;

class ClientSocket : public QObject {
    Q_OBJECT
public:
    enum State { Closed = 0, Connecting = 1, Connected = 2, Closing = 3 };
    static constexpr int DefaultConnectTimeoutMs = 20000;

    explicit ClientSocket(QObject* parent = nullptr);
    // An open connection is closed gracefully: text already sent is still delivered.
    ~ClientSocket() override;

    // Starts a connection; the outcome arrives as events. A connection in progress or open is
    // dropped silently first. A refusal, a timeout or an unknown host is reported once, as an
    // error (10061, 10060, 11001), with no closed-state event.
    void connectTo(const QString& host, int port);
    // Whether connectTo can try `host` and `port` at all: a host named, a port of 1 to 65535,
    // and not the unspecified address (which names no server, and here would reach this
    // machine instead).
    static bool Reachable(const QString& host, int port);
    // Sends the text unchanged, no terminator added; false when not connected.
    bool send(const QString& text);
    // The text that arrived since the last receive (what one read delivered), then forgets it.
    QString receive();
    bool hasData() const { return !received_.isEmpty(); }
    // Reads what the connection already holds, without waiting, so that receive() has it now.
    // The end of the connection is left to arrive as its event.
    void readWaiting();
    // Closes gracefully (what was sent is still delivered); raises states 3 and 0.
    void close();
    // Drops the connection with a reset: what this machine still holds of what was sent (not
    // yet sent, or not yet acknowledged on a link that went down) is thrown away, never
    // delivered later. Raises states 3 and 0 as close does.
    void reset();

    State state() const { return state_; }
    QString host() const { return host_; }
    int port() const { return port_; }

    // A connection not made within this time is abandoned and reported as 10060.
    void setConnectTimeout(int ms) { connectTimeoutMs_ = ms; }
    int connectTimeout() const { return connectTimeoutMs_; }

    void setTrace(TraceHook hook) { trace_ = std::move(hook); }

signals:
    void stateChanged(int state);
    void errorOccurred(int code, const QString& text);
    void dataArrived();

private:
    void onConnected();
    void onReadyRead();
    void onQtError();
    void onDisconnected();
    void onConnectTimeout();
    void quickAck();
    void fail(int code);
    void endByPeer();
    bool readRemaining();
    bool wasReset() const;
    void detachSocket(bool graceful);
    void post(std::function<void()> event);

    QTcpSocket* socket_ = nullptr;
    QTimer* connectTimer_;
    State state_ = Closed;
    QString host_;
    int port_ = 0;
    int connectTimeoutMs_ = DefaultConnectTimeoutMs;
    quint64 generation_ = 0;
    int posted_ = 0;          // events posted and not yet delivered (or dropped)
    bool reporting_ = false;  // a data event is being reported straight from its read
    int shadowFd_ = -1;       // a second handle on the connection, to tell a reset from a close
    QString received_;
    TraceHook trace_;
};

}  // namespace platform::net
