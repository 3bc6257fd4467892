/*
 * Loopback servers and proxies for tests to connect a client to. Peer accepts connections one at a
 * time on a background thread and hands each to the subclass's serve through a Connection. The
 * Connection offers deadline-bounded reads with a lookahead buffer, paced writes and a two-way
 * byte relay. LinePeer records, and may echo, what it receives after an optional greeting.
 * Socks4Peer and Socks5Peer parse a handshake into a SocksRequest and answer with configured
 * codes, while ConnectProxyPeer answers HTTP requests from a script; on success each relays to a
 * target port, or echoes when that port is zero. Writing the stop pipe wakes every wait so the
 * thread can be joined, and the recorded state is read under each peer's mutex.
 */
#include "testpeers/proxies/proxypeers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace testpeers::proxies {

namespace {

// Limit for each wait and each whole read operation; relay runs for three times this.
constexpr int kConnectionLimitMs = 10000;

uint64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

int listenLoopback(uint16_t& port, int flags) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | flags, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 8) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        if (fd >= 0) close(fd);
        return -1;
    }
    port = ntohs(a.sin_port);
    return fd;
}

int connectLoopback(uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

namespace {

// Loops over partial sends and retries on EINTR. MSG_NOSIGNAL turns a write to a closed peer into
// an EPIPE error instead of a SIGPIPE that would kill the test. It returns false on an error or a
// zero-byte send.
bool sendAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t k = send(fd, p, n, MSG_NOSIGNAL);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        p += k;
        n -= static_cast<size_t>(k);
    }
    return true;
}

// Big-endian 16 bits at `at` and `at`+1, which the caller must have read: bytes 0x1f 0x90 give
// 8080.
uint16_t be16(const std::string& s, size_t at) {
    return static_cast<uint16_t>((uint8_t(s[at]) << 8) | uint8_t(s[at + 1]));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Peer

Peer::Peer() = default;

Peer::~Peer() { stop(); }

// Creates the stop pipe and the listener before the thread, so run never sees an unset descriptor;
// if either fails, no thread starts.
void Peer::start() {
    if (pipe2(stopPipe_, O_CLOEXEC) != 0) return;
    listenFd_ = listenLoopback(port_);
    if (listenFd_ < 0) return;
    thread_ = std::thread([this] { run(); });
}

// One byte in the pipe makes every poll on stopPipe_[0] return, which ends both the accept loop
// and any serve still running. The descriptors are reset to -1, so a second call does nothing.
void Peer::stop() {
    if (thread_.joinable()) {
        char b = 1;
        [[maybe_unused]] ssize_t n = write(stopPipe_[1], &b, 1);
        thread_.join();
    }
    for (int* fd : {&listenFd_, &stopPipe_[0], &stopPipe_[1]}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
}

// Serves connections one after another on this thread, so a second client waits in the backlog
// until serve returns. A stop signal is checked before accepting. Each Connection starts with
// default Pacing, which serve may replace. accepted_ is counted before serve and finished_ after
// close, so a test can wait until a connection is fully handled.
void Peer::run() {
    for (;;) {
        pollfd p[2] = {{listenFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        if (poll(p, 2, -1) < 0 && errno != EINTR) return;
        if (p[1].revents) return;
        if (!(p[0].revents & POLLIN)) continue;
        int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ++accepted_;
        Connection c(fd, stopPipe_[0], Pacing{});
        serve(c);
        close(fd);
        ++finished_;
    }
}

// ---------------------------------------------------------------------------------------------
// Connection

bool Connection::waitReadable(int timeoutMs) {
    // Reports false on timeout, on error and on a stop signal, even when data is ready as well, so
    // stop always wins.
    pollfd p[2] = {{fd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    if (poll(p, 2, timeoutMs) <= 0) return false;
    return p[1].revents == 0 && p[0].revents != 0;
}

// Serves lookahead left by readUntil before touching the socket. An empty result means timeout,
// stop, end of stream or error, and every caller treats it as the end.
std::string Connection::readSome(size_t max) {
    if (!pending_.empty()) {
        std::string out = pending_.substr(0, max);
        pending_.erase(0, out.size());
        return out;
    }
    if (!waitReadable(kConnectionLimitMs)) return {};
    std::string buf(max, '\0');
    ssize_t n = recv(fd_, buf.data(), max, 0);
    if (n <= 0) return {};
    buf.resize(static_cast<size_t>(n));
    return buf;
}

// Both the whole read and each readSome are bounded by kConnectionLimitMs; a short read returns
// false with the partial bytes in out.
bool Connection::readExact(size_t n, std::string& out) {
    out.clear();
    const uint64_t until = nowMs() + kConnectionLimitMs;
    while (out.size() < n && nowMs() < until) {
        std::string piece = readSome(n - out.size());
        if (piece.empty()) return false;
        out += piece;
    }
    return out.size() == n;
}

// Bytes read past the marker go back to the front of pending_, so the next read sees them first.
// For example, reading "CONNECT ...\r\n\r\nXY" with marker "\r\n\r\n" leaves out ending at the
// marker and "XY" in pending_.
bool Connection::readUntil(const std::string& marker, std::string& out) {
    out.clear();
    const uint64_t until = nowMs() + kConnectionLimitMs;
    while (nowMs() < until) {
        if (size_t at = out.find(marker); at != std::string::npos) {
            pending_ = out.substr(at + marker.size()) + pending_;
            out.resize(at + marker.size());
            return true;
        }
        std::string piece = readSome(4096);
        if (piece.empty()) return false;
        out += piece;
    }
    return false;
}

// With pieceSize 0 it sends everything at once. Otherwise it sends pieces with pauseMs between
// them but not before the first: "abcdefg" with pieceSize 3 goes as "abc", pause, "def", pause,
// "g". The pause waits on the stop pipe, so a stop aborts the write.
bool Connection::write(const std::string& bytes) {
    if (pacing_.pieceSize == 0) return sendAll(fd_, bytes.data(), bytes.size());
    for (size_t at = 0; at < bytes.size(); at += pacing_.pieceSize) {
        if (at > 0 && pacing_.pauseMs > 0) {
            pollfd p{stopFd_, POLLIN, 0};
            if (poll(&p, 1, pacing_.pauseMs) > 0) return false;
        }
        size_t n = std::min(pacing_.pieceSize, bytes.size() - at);
        if (!sendAll(fd_, bytes.data() + at, n)) return false;
    }
    return true;
}

// With a port, it connects there and copies bytes both ways; with port 0, it echoes the client's
// bytes back. Lookahead is forwarded first, so bytes the client sent right behind its handshake
// are not lost. The loop polls every second and ends after 30 s, on stop, on end of stream or on a
// failed send.
void Connection::relay(uint16_t port) {
    int other = port ? connectLoopback(port) : -1;
    if (port && other < 0) return;
    if (!pending_.empty()) {
        if (other >= 0)
            sendAll(other, pending_.data(), pending_.size());
        else
            write(pending_);
        pending_.clear();
    }
    char buf[16384];
    const uint64_t until = nowMs() + kConnectionLimitMs * 3;
    while (nowMs() < until) {
        pollfd p[3] = {{fd_, POLLIN, 0}, {stopFd_, POLLIN, 0}, {other, POLLIN, 0}};
        // Polls only two entries when there is no upstream, so the -1 descriptor is never watched.
        if (poll(p, other >= 0 ? 3 : 2, 1000) < 0 && errno != EINTR) break;
        if (p[1].revents) break;
        if (p[0].revents) {
            ssize_t n = recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) break;
            if (!sendAll(other >= 0 ? other : fd_, buf, static_cast<size_t>(n))) break;
        }
        if (other >= 0 && p[2].revents) {
            ssize_t n = recv(other, buf, sizeof buf, 0);
            if (n <= 0) break;
            if (!sendAll(fd_, buf, static_cast<size_t>(n))) break;
        }
    }
    if (other >= 0) close(other);
}

// ---------------------------------------------------------------------------------------------
// LinePeer

LinePeer::LinePeer(Options options) : options_(std::move(options)) { start(); }

// Stops the thread here, while options_ and mutex_ still exist, since serve uses them; ~Peer's own
// stop then finds nothing running.
LinePeer::~LinePeer() { stop(); }

std::string LinePeer::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

size_t LinePeer::receivedCount() const {
    std::lock_guard lock(mutex_);
    return received_.size();
}

// Steps run in order: pacing, receive buffer size, greeting, then either the early exits or the
// read loop. With resetAfterGreeting, a zero linger makes Peer::run's close send RST;
// closeAfterGreeting lets that close send FIN instead. Each piece is appended under the lock,
// echoed if asked, and followed by a pause that a stop cuts short.
void LinePeer::serve(Connection& c) {
    c.setPacing(options_.pacing);
    if (options_.receiveBuffer > 0)
        setsockopt(c.fd(), SOL_SOCKET, SO_RCVBUF, &options_.receiveBuffer,
                   sizeof options_.receiveBuffer);
    if (!options_.greeting.empty() && !c.write(options_.greeting)) return;
    if (options_.resetAfterGreeting) {
        linger l{1, 0};
        setsockopt(c.fd(), SOL_SOCKET, SO_LINGER, &l, sizeof l);
        return;
    }
    if (options_.closeAfterGreeting) return;
    for (;;) {
        std::string piece = c.readSome(options_.readChunk);
        if (piece.empty()) return;
        {
            std::lock_guard lock(mutex_);
            received_ += piece;
        }
        if (options_.echo && !c.write(piece)) return;
        if (options_.readPauseMs > 0) {
            pollfd p{c.stopFd(), POLLIN, 0};
            if (poll(&p, 1, options_.readPauseMs) > 0) return;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Socks4Peer

Socks4Peer::Socks4Peer(Options options) : options_(std::move(options)) { start(); }

Socks4Peer::~Socks4Peer() { stop(); }

std::optional<SocksRequest> Socks4Peer::lastRequest() const {
    std::lock_guard lock(mutex_);
    return last_;
}

// Reads the fixed 8-byte head (version, command, big-endian port, IPv4 address) and then the user
// ID up to its NUL, which is stripped from user. addressType is set to 1, the SOCKS5 code for
// IPv4. Pacing is set only after the request is read, so just the reply is paced.
void Socks4Peer::serve(Connection& c) {
    SocksRequest r;
    std::string head, user;
    if (!c.readExact(8, head) || !c.readUntil(std::string(1, '\0'), user)) return;
    r.version = uint8_t(head[0]);
    r.command = uint8_t(head[1]);
    r.port = be16(head, 2);
    r.addressType = 1;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, head.data() + 4, text, sizeof text);
    r.host = text;
    r.user = user.substr(0, user.size() - 1);
    r.raw = head + user;
    {
        std::lock_guard lock(mutex_);
        last_ = r;
    }
    // The reply is a zero byte and replyCode, followed by the request's own port and address
    // bytes; afterReply goes out in the same write, right behind it.
    std::string reply = {
        '\0', char(options_.replyCode), head[2], head[3], head[4], head[5], head[6], head[7]};
    c.setPacing(options_.pacing);
    if (!c.write(reply + options_.afterReply)) return;
    // Relays only on code 90, the SOCKS4 "granted" code.
    if (options_.replyCode == 90) c.relay(options_.target);
}

// ---------------------------------------------------------------------------------------------
// Socks5Peer

Socks5Peer::Socks5Peer(Options options) : options_(std::move(options)) { start(); }

Socks5Peer::~Socks5Peer() { stop(); }

std::optional<SocksRequest> Socks5Peer::lastRequest() const {
    std::lock_guard lock(mutex_);
    return last_;
}

// Records the request after each stage, so a test sees how far the client got even when a later
// read fails.
void Socks5Peer::serve(Connection& c) {
    c.setPacing(options_.pacing);
    SocksRequest r;
    auto record = [&] {
        std::lock_guard lock(mutex_);
        last_ = r;
    };
    std::string b;
    if (!c.readExact(2, b)) return;
    r.raw += b;
    r.version = uint8_t(b[0]);
    std::string methods;
    if (!c.readExact(uint8_t(b[1]), methods)) return;
    r.raw += methods;
    r.methods.assign(methods.begin(), methods.end());
    record();
    int method = options_.method;
    // A non-negative options_.method is used as given. Otherwise it picks 2, user and password,
    // when wantAuth is set and the client offered 2, and 0, no auth, in all other cases.
    if (method < 0) method = options_.wantAuth && methods.find('\2') != std::string::npos ? 2 : 0;
    if (!c.write(std::string{'\5', char(method)})) return;
    // Sub-negotiation: a version byte, a length and the user, then a length and the password. A
    // non-zero authStatus ends the connection after the reply, and any method other than 0 or 2
    // ends it right after it is announced.
    if (method == 2) {
        std::string v, user, plen, password;
        if (!c.readExact(2, v)) return;
        if (!c.readExact(uint8_t(v[1]), user) || !c.readExact(1, plen) ||
            !c.readExact(uint8_t(plen[0]), password))
            return;
        r.raw += v + user + plen + password;
        r.user = user;
        r.password = password;
        record();
        if (!c.write(std::string{'\1', char(options_.authStatus)})) return;
        if (options_.authStatus != 0) return;
    } else if (method != 0) {
        return;
    }
    std::string head;
    if (!c.readExact(4, head)) return;
    r.raw += head;
    r.command = uint8_t(head[1]);
    r.addressType = uint8_t(head[3]);
    std::string addr;
    if (r.addressType == 1) {
        if (!c.readExact(4, addr)) return;
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, addr.data(), text, sizeof text);
        r.host = text;
    } else if (r.addressType == 3) {
        std::string len;
        if (!c.readExact(1, len) || !c.readExact(uint8_t(len[0]), addr)) return;
        r.host = addr;
        addr = len + addr;
    } else if (r.addressType == 4) {
        if (!c.readExact(16, addr)) return;
        char text[INET6_ADDRSTRLEN] = {};
        inet_ntop(AF_INET6, addr.data(), text, sizeof text);
        r.host = text;
    } else {
        return;
    }
    std::string port;
    if (!c.readExact(2, port)) return;
    r.raw += addr + port;
    r.port = be16(port, 0);
    record();
    std::string reply = {'\5', char(options_.replyCode), '\0', char(options_.replyAddressType)};
    if (options_.replyAddressType == 3) {
        reply += char(options_.replyDomain.size());
        reply += options_.replyDomain;
    } else if (options_.replyAddressType == 4) {
        reply += std::string(15, '\0') + '\1';
    } else {
        reply += std::string{'\x7f', '\0', '\0', '\1'};
    }
    reply += std::string{'\x1f', '\x90'};
    if (!c.write(reply + options_.afterReply)) return;
    if (options_.replyCode == 0) c.relay(options_.target);
}

// ---------------------------------------------------------------------------------------------
// ConnectProxyPeer

ConnectProxyPeer::ConnectProxyPeer(Options options) : options_(std::move(options)) { start(); }

ConnectProxyPeer::~ConnectProxyPeer() { stop(); }

std::vector<std::string> ConnectProxyPeer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

// Clears requests_ at each connection, so requests() shows only the latest one. Each scripted
// answer is written after one request has been read up to its blank line.
void ConnectProxyPeer::serve(Connection& c) {
    c.setPacing(options_.pacing);
    {
        std::lock_guard lock(mutex_);
        requests_.clear();
    }
    for (const std::string& answer : options_.answers) {
        std::string request;
        if (!c.readUntil("\r\n\r\n", request)) return;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
        }
        if (!c.write(answer)) return;
    }
    const std::string& last = options_.answers.empty() ? std::string() : options_.answers.back();
    size_t blank = last.find(' ');
    // Relays when the status after the first space starts with '2': "HTTP/1.1 200 Connection
    // established" relays, while "HTTP/1.1 407 ..." or no answers at all fall through to the drain
    // below.
    if (blank != std::string::npos && blank + 1 < last.size() && last[blank + 1] == '2') {
        c.relay(options_.target);
        return;
    }
    // A refusal keeps the connection open, as a keep-alive proxy does, until the client ends it.
    while (!c.readSome(4096).empty()) {
    }
}

}  // namespace testpeers::proxies
