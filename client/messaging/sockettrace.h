#pragma once
// The socket trace: switched on for the whole run by "TRACE=ON" on the command line; each
// request window then traces what its socket sends and receives into ".\Activity.log". Secrets
// never reach the file: the password columns of request lines and headers, card details and
// the sign-up details (both ways) are written as '*', one per byte, so the layout still shows.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>

namespace MSMS {

inline const QString TraceFile = QStringLiteral(".\\Activity.log");

// Reads the program's own command line (the arguments after the program's name).
void ReadTraceSwitch();
// True when the upper-cased text contains "TRACE=ON".
void ReadTraceSwitch(const QString& commandLine);
bool TraceOn();

// What the socket layer calls with each block it sends (sent = true) or receives.
using SocketTraceHook = std::function<void(bool sent, const QByteArray& data)>;

// One window's trace. Its two prefixes are built once, when the trace starts.
class SocketTrace {
public:
    explicit SocketTrace(const QString& tag, const QDateTime& started = QDateTime::currentDateTime(),
                         const QString& file = TraceFile);

    const QString& outPrefix() const { return outPrefix_; }
    const QString& inPrefix() const { return inPrefix_; }

    // Each send is one request (the program sends a request in one piece). Received blocks
    // are counted from the last request, so an answer split over blocks is masked alike.
    void sent(const QByteArray& data);
    void received(const QByteArray& data);

    // The masking alone, for one request and for the answer bytes at `offset` of an answer to
    // the request whose code is `requestCode`.
    static QByteArray maskRequest(const QByteArray& request);
    static QByteArray maskAnswer(const QByteArray& requestCode, qint64 offset, const QByteArray& data);

private:
    void write(const QString& prefix, const QByteArray& data);
    QString file_;
    QString outPrefix_;
    QString inPrefix_;
    QByteArray lastCode_;
    qint64 answerOffset_ = 0;
};

// A hook writing `tag`'s trace, or an empty hook when tracing is off.
SocketTraceHook MakeSocketTrace(const QString& tag);

// Starts the trace of a socket that takes a hook (setTrace); with tracing off the socket is
// left untouched.
template <typename Socket>
void EnableSocketTrace(Socket& socket, const QString& tag) {
    if (!TraceOn()) return;
    socket.setTrace(MakeSocketTrace(tag));
}

}  // namespace MSMS
