#pragma once
// A kernel socket bound to 127.0.0.1 on a port the kernel picks, for a peer a Qt server cannot
// play: one whose queue is full and never accepts, one that refuses, one that says whether a
// connection ended in an orderly way or with a reset.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

class LoopbackSocket {
public:
    // Listening with this backlog; `Refusing` leaves it bound only, so that a connection to its
    // port is refused at once and no other program is given the port meanwhile.
    static constexpr int Refusing = -1;
    explicit LoopbackSocket(int backlog, int flags = 0) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | flags, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof at;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&at), size) != 0 ||
            (backlog != Refusing && ::listen(fd_, backlog) != 0) ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &size) != 0)
            return;
        port_ = ntohs(at.sin_port);
    }
    ~LoopbackSocket() {
        if (fd_ >= 0) ::close(fd_);
    }
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;

    // 0 when the socket could not be made, bound or set listening.
    int port() const { return port_; }
    int fd() const { return fd_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

}  // namespace testsupport
