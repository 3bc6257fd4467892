/*
 * Runs one TCP connection over a non-blocking socket watched by the thread's event loop, whose
 * notices reach WindowProc as kMsgSocket messages for the component's hidden window. HandleNotice
 * drives connection, sending readiness and closing, and runs ProcessIncoming, which reads through
 * Receive into an inbox or the line buffer and hands every piece to the firewall object built
 * around this socket. inReceive_ marks the receive loop on the stack: a Disconnect made meanwhile
 * only sets disconnectPending_ and pendingDisconnectCode_, and the loop acts on them once control
 * returns to it. The remote and local ports and the line length can change only while no socket is
 * open.
 */
#include "acctlink/transport/tcpsocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "acctlink/transport/winsockerrors.h"

namespace acctlink {

namespace {

// Turns errno into the Winsock numbering used by every answer here, so it must run before another
// call can change errno.
int LastError() { return WinsockFromErrno(errno); }

// Answers 0 on success, else the Winsock code.
int SetOption(int fd, int level, int option, int value) {
    return setsockopt(fd, level, option, &value, sizeof value) == 0 ? 0 : LastError();
}

int SetLingerOption(int fd, bool graceful) {
    // Graceful: no linger (the close returns and the system delivers what is left); otherwise
    // linger 0 seconds, which resets the connection.
    linger l{graceful ? 0 : 1, 0};
    return setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l) == 0 ? 0 : LastError();
}

}  // namespace

// The family is set so that a remote address not yet resolved is still an IPv6 one.
CTcpSocket::CTcpSocket() { remoteIPv6_.sin6_family = AF_INET6; }

CTcpSocket::~CTcpSocket() { CloseHandle(); }

int CTcpSocket::Initialize() {
    CNetComponent::Initialize();
    remoteHost_.clear();
    remoteIPv4_ = 0;
    remoteIPv6_ = sockaddr_in6{};
    remoteIPv6_.sin6_family = AF_INET6;
    remotePort_ = localPort_ = 0;
    pendingDisconnectCode_ = bytesAccepted_ = lastReceiveError_ = 0;
    // The firewall is rebuilt around this socket, which drops its earlier settings.
    firewall_ = CFirewall(this);
    connected_ = inReceive_ = keepAlive_ = disconnectPending_ = tcpNoDelay_ = false;
    acceptData_ = linger_ = true;
    lines_.SetEol(nullptr, 0);
    lines_.SetSplitMode(false);
    // Answers 0 when the line buffer cannot get its default capacity.
    return lines_.SetCapacity(kDefaultLineLength) ? 1 : 0;
}

void CTcpSocket::CloseHandle() {
    if (socket_ < 0) return;
    // Stops watching before closing, so the loop does not go on polling a descriptor number the
    // system may give to another socket.
    EventLoop::ForThread().UnwatchSocket(socket_);
    close(socket_);
    socket_ = -1;
}

void CTcpSocket::PostReadNotice() {
    // A read notice with no error: HandleNotice then serves buffered input from the event loop,
    // not from inside the current call.
    EventLoop::ForThread().Post(Window(), kMsgSocket, uintptr_t(socket_),
                                SocketNotice(kSocketRead, 0));
}

// A firewall handshake is read even while the host has turned AcceptData off.
bool CTcpSocket::Receiving() const { return acceptData_ || firewall_.HandshakeActive(); }

void CTcpSocket::UpdateInterest() {
    if (socket_ < 0 || !connected_) return;
    EventLoop& loop = EventLoop::ForThread();
    // Write interest is kept as it is; read interest follows Receiving.
    const uint32_t keep = loop.Interest(socket_) & kSocketWrite;
    loop.SetInterest(socket_, keep | (Receiving() ? kSocketRead : 0));
}

// ---------------------------------------------------------------------------------------------
// Connection

int CTcpSocket::Connect(int start) {
    // Connect(0) is a disconnect with code 0.
    if (!start) return Disconnect(0);
    SetErrorText("");
    pendingDisconnectCode_ = 0;
    if (socket_ >= 0) {
        SetErrorText(
            "Already connected. If you want to reconnect, close the current connection "
            "first.");
        return SocketResult::AlreadyConnected;
    }
    disconnectPending_ = false;
    lines_.Empty();
    inboxStart_ = inboxCount_ = 0;
    lastReceiveError_ = 0;

    // Through a firewall the connection goes to the firewall, over IPv4 (its address is an
    // IPv4 one), and the firewall reaches the peer by name.
    const bool viaFirewall = firewall_.Type() != 0;
    const bool ipv6 = UseIPv6() && !viaFirewall;
    const uint32_t address = viaFirewall ? firewall_.HostAddress() : remoteIPv4_;
    const int port = viaFirewall ? firewall_.Port() : remotePort_;
    // The IPv6 address is not checked here: an unresolved one stays the unspecified address.
    if (!ipv6 && address == 0) {
        SetErrorText(viaFirewall ? "The FirewallHost address is invalid (0.0.0.0)."
                                 : "The RemoteHost address is invalid (0.0.0.0).");
        return SocketResult::InvalidAddress;
    }
    if (port == 0) {
        SetErrorText(viaFirewall
                         ? "The FirewallPort is invalid (0)."
                         : "RemotePort can't be zero. Please specify a valid service port number.");
        return SocketResult::InvalidPort;
    }

    connected_ = false;
    // Non-blocking, so connect returns at once and its outcome arrives as a kSocketConnect notice.
    socket_ = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (socket_ < 0) return LastError();
    // The system picks the local end at connect when none is asked for, and picks it faster
    // than a bind to any address and port 0 does.
    if (!ipv6 && (LocalIPv4() != INADDR_ANY || localPort_ != 0)) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = LocalIPv4();
        local.sin_port = htons(static_cast<uint16_t>(localPort_));
        if (bind(socket_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            const int code = LastError();
            CloseHandle();
            return code;
        }
    }
    if (keepAlive_) SetOption(socket_, SOL_SOCKET, SO_KEEPALIVE, 1);  // off in a new socket
    // linger_ is true by default, which gives the graceful close.
    SetLingerOption(socket_, linger_);
    // Sizes of 0 and 65536 are not applied.
    ApplyBufferSize(SO_RCVBUF, InBufferSize());
    ApplyBufferSize(SO_SNDBUF, OutBufferSize());
    SetOption(socket_, SOL_SOCKET, SO_OOBINLINE, 1);
    if (tcpNoDelay_) SetOption(socket_, IPPROTO_TCP, TCP_NODELAY, 1);

    EventLoop& loop = EventLoop::ForThread();
    // The socket is watched before connect, so a completion that arrives at once is not missed.
    loop.WatchSocket(socket_, Window(), kSocketConnect);
    int r;
    if (ipv6) {
        sockaddr_in6 target = remoteIPv6_;
        target.sin6_port = htons(static_cast<uint16_t>(port));
        r = connect(socket_, reinterpret_cast<sockaddr*>(&target), sizeof target);
    } else {
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_addr.s_addr = address;
        target.sin_port = htons(static_cast<uint16_t>(port));
        r = connect(socket_, reinterpret_cast<sockaddr*>(&target), sizeof target);
    }
    // Answers 0 for a connect still under way; the notice reports how it ends.
    if (r == 0 || errno == EINPROGRESS || errno == EAGAIN) return 0;
    const int code = LastError();
    switch (errno) {
        case ECONNREFUSED:
        case ENETUNREACH:
        case EHOSTUNREACH:
        case ETIMEDOUT:
            // As with the system's asynchronous connect: the outcome arrives as a notification.
            loop.SetInterest(socket_, 0);
            loop.Post(Window(), kMsgSocket, uintptr_t(socket_), SocketNotice(kSocketConnect, code));
            return 0;
        default:
            // Any other failure closes the socket and answers the code, with no notice.
            CloseHandle();
            return code;
    }
}

int CTcpSocket::Disconnect(int code) {
    // With no socket it only resets the state, so a second Disconnect answers 0.
    if (socket_ < 0) {
        connected_ = false;
        bytesAccepted_ = 0;
        inReceive_ = false;
        acceptData_ = true;
        return 0;
    }
    // No more notices arrive for this socket once it is unwatched, so the close notice cannot run
    // a second time.
    EventLoop::ForThread().UnwatchSocket(socket_);
    if (inReceive_) {
        // The receive loop is on the stack: it closes when it next looks.
        disconnectPending_ = true;
        pendingDisconnectCode_ = code;
        return 0;
    }
    disconnectPending_ = false;
    // Mode 1 makes one last read and hands out everything buffered before the close.
    if (acceptData_) {
        inReceive_ = true;
        ProcessIncoming(1);
        inReceive_ = false;
        disconnectPending_ = false;
    }
    if (connected_) {
        connected_ = false;
        // The firewall gets the upper 16 bits of the code; Connect(0) passes 0.
        firewall_.OnDisconnected(static_cast<int>((static_cast<uint32_t>(code) >> 16) & 0xffff));
        record_.Close();
    }
    if (socket_ < 0) return 0;  // a hook closed it meanwhile
    const int fd = socket_;
    // socket_ is cleared before close, so a call made during the close sees the socket as gone.
    socket_ = -1;
    connected_ = false;
    bytesAccepted_ = 0;
    inReceive_ = false;
    acceptData_ = true;
    return close(fd) == 0 ? 0 : LastError();
}

int CTcpSocket::Send(const char* data, int length, int flags, bool throughFirewall) {
    SetErrorText("");
    // throughFirewall judges the link by the firewall's state instead of connected_.
    const bool up = throughFirewall ? firewall_.IsConnected() : connected_;
    if (!up || socket_ < 0) {
        errno = ENOTCONN;
        return WSAENOTCONN;
    }
    if (length <= 0) return 0;
    // MSG_NOSIGNAL turns a send to a closed peer into an error instead of a SIGPIPE.
    const ssize_t n = send(socket_, data, static_cast<size_t>(length), flags | MSG_NOSIGNAL);
    if (n < 0) {
        // bytesAccepted_ holds how much of the last call went out; a failure sets it to 0.
        bytesAccepted_ = 0;
        const int code = LastError();
        if (code == WSAEWOULDBLOCK) EventLoop::ForThread().AddInterest(socket_, kSocketWrite);
        return code;
    }
    RestartIdleDeadline();
    bytesAccepted_ = static_cast<int>(n);
    if (!TlsActive()) record_.Write(true, data, bytesAccepted_);
    // A partial send answers WSAEWOULDBLOCK and asks for a write notice: 1000 bytes of which 600
    // are taken leave bytesAccepted_ at 600, and the caller sends the other 400 later.
    if (n == length) return 0;
    EventLoop::ForThread().AddInterest(socket_, kSocketWrite);
    return WSAEWOULDBLOCK;
}

// ---------------------------------------------------------------------------------------------
// Notifications and the receive loop

intptr_t CTcpSocket::WindowProc(unsigned message, uintptr_t wParam, intptr_t lParam) {
    // A notice for another message or another descriptor goes to the base class.
    if (message != kMsgSocket || socket_ < 0 || wParam != uintptr_t(socket_))
        return CNetComponent::WindowProc(message, wParam, lParam);
    HandleNotice(NoticeEvent(lParam), NoticeError(lParam), lParam);
    return 0;
}

void CTcpSocket::HandleNotice(uint32_t event, int error, intptr_t lParam) {
    switch (event) {
        case kSocketRead:
            if (inReceive_) {
                // A hook waits inside the receive loop: the input stays for the loop, and the
                // wait must not be woken for it again and again.
                EventLoop::ForThread().RemoveInterest(socket_, kSocketRead);
            } else if (Receiving()) {
                inReceive_ = true;
                // Mode 0: read until the socket would block, handing out lines on the way.
                ProcessIncoming(0);
                inReceive_ = false;
                // A disconnect the loop did not reach (it stopped early) is done now.
                if (disconnectPending_) Disconnect(pendingDisconnectCode_);
                UpdateInterest();
                // Bytes already taken from the socket wake no poll: they are served next.
                if (inboxCount_ > 0 && socket_ >= 0 && Receiving()) PostReadNotice();
            }
            break;
        case kSocketWrite:
            // The firewall decides what, if anything, to send now.
            firewall_.OnReadyToSend();
            break;
        case kSocketConnect:
            // connected_ is true while the firewall hears of the connect and false again if it
            // failed.
            connected_ = true;
            if (error) {
                connected_ = false;
                firewall_.OnConnect(error);
                CloseHandle();
                break;
            }
            // An empty RecordToFile name opens nothing and records nothing.
            if (!record_.Open(RecordToFile())) record_.Close();
            // Clearing the interest drops the connect interest; UpdateInterest then adds read
            // interest when data is taken.
            EventLoop::ForThread().SetInterest(socket_, 0);
            firewall_.OnConnect(0);
            UpdateInterest();
            break;
        case kSocketClose: {
            if (!inReceive_) {
                inReceive_ = true;
                // Mode 2 reads what is left until the peer's end, even with AcceptData off,
                // provided the firewall handshake runs.
                ProcessIncoming(2);
                inReceive_ = false;
            }
            // A reset already taken by a receive is still the reason.
            if (error == 0 && lastReceiveError_ != 0)
                lParam = SocketNotice(kSocketClose, lastReceiveError_);
            // The notice's whole value becomes the disconnect code.
            Disconnect(static_cast<int>(lParam));
            break;
        }
        default:
            break;
    }
}

int CTcpSocket::Deliver(const char* data, int length, bool endOfLine) {
    // Every piece goes through the firewall object; its answer ends the loop only where
    // ProcessIncoming returns it.
    return firewall_.OnData(data, length, endOfLine);
}

// Modes: 0 for a read notice, 1 for the last pass of Disconnect, 2 for a close notice, 3 from
// SetAcceptData while not connected. Only mode 0 copies up to a line end, uses the inbox shortcut
// and acts on a pending disconnect. Modes other than 0 hand out the buffer after each read, and
// mode 1 stops after its first read.
int CTcpSocket::ProcessIncoming(int mode) {
    // Without an end-of-line text the pieces are not lines.
    const auto lineEnded = [this] { return !lines_.Eol().empty() || lines_.SplitMode(); };
    // Each delivery runs handler code, which may close the socket, stop accepting data or request
    // an interrupt; every check below looks again.
    const auto mayGoOn = [this] { return socket_ >= 0 && Receiving() && !InterruptRequested(); };
    const char* piece = nullptr;
    int length = 0;
    for (;;) {
        if (!mayGoOn()) return 0;
        // The idle deadline starts afresh when lines arrive and again once they are handed
        // out, so the handlers' time is not counted as the peer's silence; a clock read per
        // line would cost more than finding the line.
        if (lines_.GetLine(piece, length)) {
            RestartIdleDeadline();
            do {
                Deliver(piece, length, lineEnded());
                if (!mayGoOn()) {
                    RestartIdleDeadline();
                    return 0;
                }
            } while (lines_.GetLine(piece, length));
            RestartIdleDeadline();
        }
        // While nothing is buffered, whole lines go out straight from the inbox: the copy into
        // the line buffer would cut them the same way.
        int used = 0;
        if (mode == 0 && inboxCount_ > 0 && !firewall_.HandshakeActive() &&
            lines_.LineAt(inbox_.get() + inboxStart_, inboxCount_, length, used)) {
            RestartIdleDeadline();
            do {
                piece = inbox_.get() + inboxStart_;
                inboxStart_ += used;
                inboxCount_ -= used;
                Deliver(piece, length, true);
                if (!mayGoOn()) {
                    RestartIdleDeadline();
                    return 0;
                }
            } while (inboxCount_ > 0 &&
                     lines_.LineAt(inbox_.get() + inboxStart_, inboxCount_, length, used));
            RestartIdleDeadline();
            continue;
        }
        char* room = nullptr;
        const int space = lines_.FreeSpace(room);
        // A full buffer holding no line goes out whole, marked as not ended, so a line longer than
        // the buffer arrives in several pieces.
        if (space == 0) {
            if (!lines_.TakeFull(piece, length)) return 0;
            if (int r = Deliver(piece, length, false)) return r;
            continue;
        }
        // The disconnect a handler asked for runs before the next read, so nothing more is read
        // for a connection the host has closed.
        if (disconnectPending_ && mode == 0) {
            inReceive_ = false;
            disconnectPending_ = false;
            return Disconnect(pendingDisconnectCode_);
        }
        const ssize_t n = Receive(room, space, mode == 0);
        if (n > 0) {
            if (firewall_.HandshakeActive()) {
                RestartIdleDeadline();
                // During a handshake the bytes go raw to the firewall, bypassing the line buffer,
                // and its answer ends this pass.
                return Deliver(room, static_cast<int>(n), false);
            }
            lines_.Commit(static_cast<int>(n));
            if (mode == 0) continue;
        } else if (n < 0) {
            const int code = LastError();
            switch (code) {
                case WSAECONNABORTED:
                case WSAECONNRESET:
                    // Kept so that the close notice that follows still reports the reset.
                    lastReceiveError_ = code;
                    return code;
                case WSAEWOULDBLOCK:
                // A read that would block ends a mode 0 pass normally.
                case WSAENOTSOCK:
                    return code;
                default: {
                    char text[64];
                    std::snprintf(text, sizeof text, "socket error in recv: %d", code);
                    // Other failures reach the host through OnError with the code in the text.
                    OnError(code, text);
                    return code;
                }
            }
        }
        // The peer closed (n == 0), or a final delivery: hand out everything buffered.
        while (lines_.GetLine(piece, length)) {
            if (Receiving()) {
                RestartIdleDeadline();
                Deliver(piece, length, lineEnded());
            }
        }
        // The rest of the buffer, with no line end, goes out last.
        if (lines_.TakeAll(piece, length) && Receiving()) Deliver(piece, length, false);
        if (mode == 1) return 0;
        // Modes 2 and 3 read on until the peer's end or an error.
        if (n > 0) continue;
        inReceive_ = false;
        if (mode == 0) {
            disconnectPending_ = false;
            // In mode 0 a read of 0 means the peer closed: the connection ends with the pending
            // code, 0 unless one was set.
            return Disconnect(pendingDisconnectCode_);
        }
        return 0;
    }
}

ssize_t CTcpSocket::Receive(char* room, int space, bool toLineEnd) {
    // A firewall handshake takes no more than the room: what follows it stays in the socket.
    if (inboxCount_ == 0 && !firewall_.HandshakeActive()) {
        if (!inbox_) inbox_.reset(new (std::nothrow) char[kInboxSize]);
        if (inbox_ && space < kInboxSize) {
            const ssize_t n = recv(socket_, inbox_.get(), kInboxSize, 0);
            if (n <= 0) return n;
            // Traffic is recorded as it is read, before any line cutting, so the record keeps its
            // arrival order.
            if (!TlsActive()) record_.Write(false, inbox_.get(), static_cast<int>(n));
            inboxStart_ = 0;
            inboxCount_ = static_cast<int>(n);
        }
    }
    if (inboxCount_ > 0) {
        // At most the room's size is copied; the rest of the inbox stays for later passes.
        int n = std::min(space, inboxCount_);
        // Up to the first line end only: the lines after it go out straight from the inbox.
        if (toLineEnd && !firewall_.HandshakeActive())
            if (const int through = lines_.ThroughEol(inbox_.get() + inboxStart_, n)) n = through;
        std::memcpy(room, inbox_.get() + inboxStart_, static_cast<size_t>(n));
        inboxStart_ += n;
        inboxCount_ -= n;
        return n;
    }
    const ssize_t n = recv(socket_, room, static_cast<size_t>(space), 0);
    if (n > 0 && !TlsActive()) record_.Write(false, room, static_cast<int>(n));
    return n;
}

void CTcpSocket::FirewallKeep(const char* data, int length) {
    // When Add refuses the bytes, no notice is posted.
    if (!lines_.Add(data, length)) return;
    // Bytes put back by the firewall wake no poll, so a notice is needed to hand them out.
    PostReadNotice();
}

// ---------------------------------------------------------------------------------------------
// Settings

int CTcpSocket::SetRemoteHost(const char* name) {
    SetErrorText("");
    // The name is kept even when it is not resolved here.
    remoteHost_ = name ? name : "";
    // Through a firewall the name goes to it unresolved.
    if (firewall_.Type() != 0) return 0;
    if (socket_ >= 0) {
        SetErrorText(
            "You cannot change the RemoteHost at this time. A connection is in "
            "progress.");
        return SocketResult::RemoteHostBusy;
    }
    remoteIPv6_ = sockaddr_in6{};
    remoteIPv6_.sin6_family = AF_INET6;
    remoteIPv4_ = 0;
    if (remoteHost_.empty()) return 0;
    if (UseIPv6()) return ResolveIPv6(remoteHost_.c_str(), remoteIPv6_, 0, SOCK_STREAM);
    const int r = ResolveIPv4(remoteHost_, remoteIPv4_);
    // An uninitialised socket layer is answered as success, leaving the address at 0, which
    // Connect then refuses as invalid.
    return r == WSANOTINITIALISED ? 0 : r;
}

int CTcpSocket::SetRemotePort(int port) {
    if (socket_ >= 0) {
        SetErrorText(
            "You cannot change the RemotePort at this time. A connection is in "
            "progress.");
        return SocketResult::RemotePortBusy;
    }
    remotePort_ = port;
    return 0;
}

int CTcpSocket::SetLocalPort(int port) {
    if (socket_ >= 0) {
        SetErrorText(
            "You cannot change the LocalPort at this time. A connection is in "
            "progress.");
        return SocketResult::LocalPortBusy;
    }
    localPort_ = port;
    return 0;
}

std::string CTcpSocket::GetRemoteHostText() {
    // Through a firewall the name is answered as it was given.
    if (firewall_.Type() != 0) return remoteHost_;
    if (UseIPv6()) {
        char buffer[60];
        return FormatNumericAddress(remoteIPv6_, buffer);
    }
    // The dotted text is copied out of the component's own buffer; an unresolved IPv4 address
    // gives an empty string.
    return remoteIPv4_ ? FormatDottedAddress(remoteIPv4_) : "";
}

const char* CTcpSocket::GetLocalHost() {
    if (connected_ && socket_ >= 0) {
        sockaddr_storage local{};
        socklen_t len = sizeof local;
        if (getsockname(socket_, reinterpret_cast<sockaddr*>(&local), &len) == 0) {
            if (local.ss_family == AF_INET6) {
                // thread_local, so the pointer answered stays valid after the call; the next call
                // on the same thread overwrites it.
                static thread_local char buffer[60];
                return FormatNumericAddress(reinterpret_cast<sockaddr_in6&>(local), buffer);
            }
            return FormatDottedAddress(reinterpret_cast<sockaddr_in&>(local).sin_addr.s_addr);
        }
    }
    // Not connected: the configured local host.
    return CNetComponent::GetLocalHost();
}

int CTcpSocket::SetAcceptData(bool on) {
    SetErrorText("");
    acceptData_ = on;
    if (connected_) {
        UpdateInterest();
        // Turning data on posts a read notice, so input already buffered is served without waiting
        // for new bytes.
        if (on) PostReadNotice();
        return 0;
    }
    // An open socket not yet connected gets a mode 3 pass, unless the receive loop is already on
    // the stack.
    if (socket_ >= 0 && !inReceive_) {
        inReceive_ = true;
        ProcessIncoming(3);
        inReceive_ = false;
        UpdateInterest();
    }
    return 0;
}

int CTcpSocket::SetEOL(const char* text, int length) {
    lines_.SetEol(text, length);
    // The read notice cuts what is buffered again under the new line end.
    if (connected_) PostReadNotice();
    return 0;
}

int CTcpSocket::SetMaxLineLength(int length) {
    // A length above kMaxLineLength is cut to it; 0 or less is refused.
    if (length > kMaxLineLength) length = kMaxLineLength;
    if (socket_ >= 0) {
        SetErrorText("You cannot change MaxLineLength at this time. A connection is in progress.");
        return SocketResult::MaxLineLengthBusy;
    }
    if (length <= 0) {
        // A buffer without room could never take a byte.
        SetErrorText("MaxLineLength must be at least 1.");
        return WSAEINVAL;
    }
    if (!lines_.SetCapacity(length)) {
        SetErrorText("Out of memory.");
        // 200 is the out-of-memory answer.
        return 200;
    }
    return 0;
}

int CTcpSocket::SetLinger(bool on) {
    if (socket_ >= 0) {
        // The setting is kept only when the open socket accepts it.
        if (int r = SetLingerOption(socket_, on)) return r;
    }
    linger_ = on;
    return 0;
}

int CTcpSocket::SetKeepAlive(bool on) {
    keepAlive_ = on;
    if (socket_ < 0) return 0;
    if (int r = SetOption(socket_, SOL_SOCKET, SO_KEEPALIVE, on ? 1 : 0)) {
        int value = 0;
        socklen_t len = sizeof value;
        // When the change fails, keepAlive_ takes the socket's actual state, if it can be read.
        if (getsockopt(socket_, SOL_SOCKET, SO_KEEPALIVE, &value, &len) == 0) keepAlive_ = value;
        return r;
    }
    return 0;
}

int CTcpSocket::SetTcpNoDelay(bool on) {
    if (socket_ >= 0) {
        if (int r = SetOption(socket_, IPPROTO_TCP, TCP_NODELAY, on ? 1 : 0)) return r;
    }
    tcpNoDelay_ = on;
    return 0;
}

int CTcpSocket::SetOOBInline(bool on) {
    // Not stored: Connect turns it on for every new socket.
    return socket_ >= 0 ? SetOption(socket_, SOL_SOCKET, SO_OOBINLINE, on ? 1 : 0) : 0;
}

int CTcpSocket::ApplyBufferSize(int option, int size) {
    // 0 leaves the system's size; 65536 is the default the system tunes better itself.
    if (socket_ < 0 || size == 0 || size == 65536) return 0;
    return SetOption(socket_, SOL_SOCKET, option, size);
}

int CTcpSocket::SetInBufferSize(int size) {
    // Stored even with no socket, so Connect applies it to the next one.
    SetInBufferSizeValue(size);
    return ApplyBufferSize(SO_RCVBUF, size);
}

int CTcpSocket::SetOutBufferSize(int size) {
    SetOutBufferSizeValue(size);
    return ApplyBufferSize(SO_SNDBUF, size);
}

int CTcpSocket::Config(CConfigItem& item, const char** answer) {
    const char* value = item.Value().GetBuffer();
    if (item.NameIs("FirewallType")) {
        if (item.IsQuery()) return IntToResult(answer, firewall_.Type());
        return firewall_.SetType(item.IntValue());
    }
    if (item.NameIs("FirewallHost")) {
        if (item.IsQuery()) return TextToResult(answer, firewall_.GetHost().c_str());
        return firewall_.SetHost(value);
    }
    if (item.NameIs("FirewallPort")) {
        if (item.IsQuery()) return IntToResult(answer, firewall_.Port());
        return firewall_.SetPort(item.IntValue());
    }
    if (item.NameIs("FirewallUser")) {
        if (item.IsQuery()) return TextToResult(answer, firewall_.User().c_str());
        return firewall_.SetUser(value);
    }
    if (item.NameIs("FirewallPassword")) {
        // A password is only ever set, never read back.
        if (item.IsQuery()) return TextToResult(answer, "");
        return firewall_.SetPassword(value);
    }
    if (item.NameIs("FirewallAutoDetect")) {
        if (item.IsQuery()) {
            BoolToResult(answer, firewall_.GetAutoDetect());
            // The query answers 0 whatever BoolToResult answers.
            return 0;
        }
        return firewall_.SetAutoDetect(item.BoolValue());
    }
    // Any other name goes to the base class's settings.
    return CNetComponent::Config(item, answer);
}

}  // namespace acctlink
