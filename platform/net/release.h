#pragma once
class QTcpSocket;

namespace platform::net::detail {

// Hands a connected socket over to itself: it delivers what is still buffered, closes, and
// deletes itself; one that cannot finish within a few seconds is cut off.
void releaseGracefully(QTcpSocket* socket);

}  // namespace platform::net::detail
