/*
 * Lets a socket outlive its owner: unparented, it flushes what is buffered, deletes itself on
 * disconnect, or is aborted after five seconds.
 */
#include "platform/net/release.h"

#include <QTcpSocket>
#include <QTimer>

namespace platform::net::detail {

void releaseGracefully(QTcpSocket* s) {
    constexpr int LingerMs = 5000;
    s->setParent(nullptr);
    QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
    QTimer::singleShot(LingerMs, s, [s] {
        s->abort();
        s->deleteLater();
    });
    s->disconnectFromHost();
}

}  // namespace platform::net::detail
