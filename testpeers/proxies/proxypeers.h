#pragma once
// The other side of the accounting-link sockets in tests: a line/echo peer and SOCKS 4,
// SOCKS 5 and HTTP CONNECT proxies, each listening on 127.0.0.1 (port 0) and served by a
// thread of its own, one connection after the other.
//
// Every answer can be cut into pieces of a chosen size with a pause between them, so a test
// sees a handshake arrive one byte at a time; every reply code can be given; what the client
// sent is recorded. After a successful handshake a proxy relays to the target peer (always on
// 127.0.0.1, whatever the client asked for), or echoes when it has none.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testpeers::proxies {

// A listening socket on 127.0.0.1 with a port of the system's choice; -1 when it fails.
int listenLoopback(uint16_t& port, int flags = 0);
// A blocking connection to 127.0.0.1:port; -1 when it fails.
int connectLoopback(uint16_t port);

// How a peer writes what it sends.
struct Pacing {
    size_t pieceSize = 0;  // 0: each answer in one write
    int pauseMs = 2;       // between pieces
};

class Connection;

class Peer {
public:
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;
    virtual ~Peer();

    uint16_t port() const { return port_; }
    // Connections accepted so far and connections fully served.
    int accepted() const { return accepted_; }
    int finished() const { return finished_; }
    // Closes the listening socket and ends the current connection; also done by the destructor.
    void stop();

protected:
    Peer();
    // Starts listening; called by the concrete peer's constructor once it is fully built.
    void start();
    virtual void serve(Connection& c) = 0;

    mutable std::mutex mutex_;

private:
    void run();

    int listenFd_ = -1;
    int stopPipe_[2] = {-1, -1};
    uint16_t port_ = 0;
    std::atomic<int> accepted_{0};
    std::atomic<int> finished_{0};
    std::thread thread_;
};

// One accepted connection; every wait also ends when the peer stops or after 10 seconds.
class Connection {
public:
    Connection(int fd, int stopFd, Pacing pacing) : fd_(fd), stopFd_(stopFd), pacing_(pacing) {}
    int fd() const { return fd_; }
    int stopFd() const { return stopFd_; }
    void setPacing(Pacing pacing) { pacing_ = pacing; }
    // Reads exactly n bytes; false when the connection ended first.
    bool readExact(size_t n, std::string& out);
    // Reads up to and including the marker; false when the connection ended first.
    bool readUntil(const std::string& marker, std::string& out);
    // Whatever arrives next (at most max bytes); empty when the connection ended.
    std::string readSome(size_t max);
    // Sends with the peer's pacing.
    bool write(const std::string& bytes);
    // Relays between this connection and 127.0.0.1:port until either side closes; with port
    // 0 echoes instead.
    void relay(uint16_t port);

private:
    bool waitReadable(int timeoutMs);

    int fd_;
    int stopFd_;
    Pacing pacing_;
    std::string pending_;  // read past a marker, handed out first
};

// Echoes what arrives, or sends a greeting and then behaves as told.
class LinePeer : public Peer {
public:
    struct Options {
        std::string greeting;  // sent first, with the pacing
        bool echo = true;      // send back whatever arrives
        bool closeAfterGreeting = false;
        bool resetAfterGreeting = false;  // abortive close (RST)
        int receiveBuffer = 0;            // > 0: a small socket receive buffer, for a slow reader
        size_t readChunk = 65536;         // the slow reader's read size
        int readPauseMs = 0;              // pause after each read
        Pacing pacing{};
    };
    explicit LinePeer(Options options);
    ~LinePeer() override;
    // Everything received on all connections so far.
    std::string received() const;
    size_t receivedCount() const;

protected:
    void serve(Connection& c) override;

private:
    Options options_;
    std::string received_;
};

struct SocksRequest {
    int version = 0;
    int command = 0;
    int addressType = 0;  // SOCKS 5: 1, 3 or 4; SOCKS 4: 1
    std::string host;     // dotted IPv4, the domain name, or the IPv6 text
    uint16_t port = 0;
    std::string user;              // SOCKS 4 user id, SOCKS 5 user name
    std::string password;          // SOCKS 5
    std::vector<uint8_t> methods;  // SOCKS 5 greeting
    std::string raw;               // every handshake byte in order
};

class Socks4Peer : public Peer {
public:
    struct Options {
        uint8_t replyCode = 90;
        std::string afterReply{};  // sent in the same write as the reply
        uint16_t target = 0;     // relay target on 127.0.0.1; 0 echoes
        Pacing pacing{};
    };
    explicit Socks4Peer(Options options);
    ~Socks4Peer() override;
    std::optional<SocksRequest> lastRequest() const;

protected:
    void serve(Connection& c) override;

private:
    Options options_;
    std::optional<SocksRequest> last_;
};

class Socks5Peer : public Peer {
public:
    struct Options {
        // The method chosen: -1 picks user/password (2) when offered and wanted, else none (0).
        int method = -1;
        bool wantAuth = false;
        uint8_t authStatus = 0;  // answer to the sub-negotiation
        uint8_t replyCode = 0;
        uint8_t replyAddressType = 1;  // 1 IPv4, 3 domain, 4 IPv6
        std::string replyDomain = "relay.example";
        std::string afterReply{};  // sent in the same write as the reply
        uint16_t target = 0;
        Pacing pacing{};
    };
    explicit Socks5Peer(Options options);
    ~Socks5Peer() override;
    std::optional<SocksRequest> lastRequest() const;

protected:
    void serve(Connection& c) override;

private:
    Options options_;
    std::optional<SocksRequest> last_;
};

// Answers each request (up to its empty line) of a connection with the next scripted answer;
// when the answers run out the tunnel is open (relay), unless the last one was not a 2xx: then
// the connection stays open until the client closes it.
class ConnectProxyPeer : public Peer {
public:
    struct Options {
        std::vector<std::string> answers = {"HTTP/1.0 200 Connection established\r\n\r\n"};
        uint16_t target = 0;
        Pacing pacing{};
    };
    explicit ConnectProxyPeer(Options options);
    ~ConnectProxyPeer() override;
    // The requests of the last connection, each up to and including its empty line.
    std::vector<std::string> requests() const;

protected:
    void serve(Connection& c) override;

private:
    Options options_;
    std::vector<std::string> requests_;
};

}  // namespace testpeers::proxies
