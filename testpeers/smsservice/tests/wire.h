/*
 * Builds request lines with every field padded or zero-filled to its fixed width, so a test sets
 * only the fields it cares about. login, message and forMessage fill a Line for code 2, code 1 and
 * a chosen code. Client sends and reads text as Windows-1252, and all its waits go through
 * platform::waitUntil bounded by Deadline.
 */
#pragma once
// What the peer's tests share: request lines laid out column by column, and a stop-and-wait
// client over a plain QTcpSocket that lets the peer (in the same thread) run while it waits.
#include <QTcpSocket>

#include "platform/base/events.h"
#include "platform/base/text.h"

namespace wire {

// The number of milliseconds each wait in these tests allows unless it is given another limit.
constexpr int Deadline = 5000;

struct Line {
    int code = 1;
    int account = 1234567;
    int subAccount = 0;
    QString password = "secret";
    QString subPassword;
    QString schedule;  // 13 columns when set
    int msgId = 0;
    QString phone;
    QString callBack;
    int programCode = 0;
    QString name;
    QString message;

    // The header is 37 columns: a 2-digit code, the fixed version 00005, a 7-digit account, a
    // 3-digit sub-account and two 10-column passwords. QString::arg and leftJustified pad but
    // never cut, so an over-wide value shifts every later column.
    QString header() const {
        return QStringLiteral("%1").arg(code, 2, 10, QChar('0')) + "00005" +
               QStringLiteral("%1").arg(account, 7, 10, QChar('0')) +
               QStringLiteral("%1").arg(subAccount, 3, 10, QChar('0')) +
               password.leftJustified(10) + subPassword.leftJustified(10);
    }
    // The message is appended unpadded, so any length beyond 144 comes from the message alone.
    QString text() const {
        return header() + schedule.leftJustified(13) +
               QStringLiteral("%1").arg(msgId, 9, 10, QChar('0')) + phone.leftJustified(25) +
               callBack.leftJustified(25) +
               QStringLiteral("%1").arg(programCode, 10, 10, QChar('0')) + name.leftJustified(25) +
               message;
    }
};

inline QString login(int account = 1234567, const QString& password = "secret", int sub = 0,
                     const QString& subPassword = {}) {
    Line l;
    l.code = 2;
    l.account = account;
    l.password = password;
    l.subAccount = sub;
    l.subPassword = subPassword;
    return l.text();
}

// The code stays at the default of 1, and program code 1357 and the name Ann are always filled in.
inline QString message(int msgId, const QString& phone, const QString& text,
                       const QString& schedule = {}) {
    Line l;
    l.msgId = msgId;
    l.phone = phone;
    l.message = text;
    l.schedule = schedule;
    l.programCode = 1357;
    l.name = "Ann";
    return l.text();
}

// Only the code, id and program code are set; every other field is blank or zero.
inline QString forMessage(int code, int msgId) {
    Line l;
    l.code = code;
    l.msgId = msgId;
    l.programCode = 1357;
    return l.text();
}

class Client {
public:
    bool open(quint16 port) {
        socket.connectToHost(QHostAddress::LocalHost, port);
        return platform::waitUntil(
            [this] { return socket.state() == QAbstractSocket::ConnectedState; }, Deadline);
    }
    void send(const QString& text) { socket.write(platform::text::toWindows1252(text)); }
    // What arrives next; empty when nothing came within the deadline.
    QString answer(int timeoutMs = Deadline) {
        // Returns as soon as any bytes are waiting or the socket has closed. So an answer the peer
        // splits can come back partial, and two answers close together can come back joined.
        platform::waitUntil(
            [this] {
                return socket.bytesAvailable() > 0 ||
                       socket.state() == QAbstractSocket::UnconnectedState;
            },
            timeoutMs);
        return platform::text::fromWindows1252(socket.readAll());
    }
    QString exchange(const QString& request) {
        send(request);
        return answer();
    }
    // True once the socket is unconnected within Deadline, which is how a test sees the peer
    // close.
    bool closedByPeer() {
        return platform::waitUntil(
            [this] { return socket.state() == QAbstractSocket::UnconnectedState; }, Deadline);
    }
    QTcpSocket socket;
};

}  // namespace wire
