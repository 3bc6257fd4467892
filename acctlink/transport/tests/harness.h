/*
 * Test support for the transport tests. RecordingSocket derives from CMessageSocket and appends
 * each callback it overrides to a public vector. A test drives the socket, runs the thread's event
 * loop through PumpUntil, then checks those vectors. Loopback owns a nonblocking listener and the
 * single connection it accepts, so the test can write raw bytes as the far end; Connected pairs a
 * Loopback with a RecordingSocket and opens the link. FakePump feeds scripted host events to the
 * loop while a HostPumpScope keeps it installed. FakeTokenProvider logs what an authenticating
 * caller asks for and can fail at a chosen step.
 */
#pragma once
// What the transport tests share: a socket that records its notifications, a loopback
// listener the test drives byte by byte, a fake host pump and a fake token provider.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <deque>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "acctlink/security/authprovider.h"
#include "acctlink/transport/eventloop.h"
#include "acctlink/transport/messagesocket.h"
#include "testpeers/http/daemon.h"
#include "testpeers/proxies/proxypeers.h"

namespace acctlink::testing {

// Runs the thread's event loop until done returns true or ms milliseconds pass, and returns what
// RunUntil answers. Every wait in these tests goes through the loop, so socket callbacks only fire
// inside such calls.
inline bool PumpUntil(const std::function<bool()>& done, uint64_t ms = 5000) {
    return EventLoop::ForThread().RunUntil(done, ms);
}

// One OnDataIn call: the bytes handed over and whether they ended a line. The defaulted == lets
// gtest compare vectors of deliveries directly.
struct Delivery {
    std::string text;
    bool endOfLine;
    bool operator==(const Delivery&) const = default;
};
// gtest uses this to print a failing Delivery as {"text", eol} or {"text", partial} instead of raw
// bytes.
inline void PrintTo(const Delivery& d, std::ostream* os) {
    *os << "{\"" << d.text << "\", " << (d.endOfLine ? "eol" : "partial") << "}";
}

// A message socket that keeps every notification it gets.
class RecordingSocket : public CMessageSocket {
public:
    // Initialize is called here so a test can use the socket as soon as it is constructed.
    RecordingSocket() { Initialize(); }

    // Connect-complete codes in the order they arrived; Connected() and Open() rely on a single 0
    // here.
    std::vector<int> completes;
    std::vector<int> disconnects;
    std::vector<Delivery> data;
    std::vector<std::pair<int, std::string>> errors;
    std::vector<std::string> statuses;
    int readyToSend = 0;
    std::vector<int> progress;
    // Optional hooks that run after the matching record is stored, so a test can react to an
    // event, e.g. by sending or disconnecting.
    std::function<void(const Delivery&)> onData;
    std::function<void(int)> onComplete;

    // The code is recorded before the base class sees it, and the hook runs only after the base
    // has handled the completion.
    int OnConnectComplete(int code) override {
        completes.push_back(code);
        CMessageSocket::OnConnectComplete(code);
        if (onComplete) onComplete(code);
        return 0;
    }
    int OnDisconnected(int code) override {
        disconnects.push_back(code);
        // Unlike the other overrides, this one passes on the base class's answer instead of
        // returning 0.
        return CMessageSocket::OnDisconnected(code);
    }
    int OnDataIn(const char* bytes, int length, bool endOfLine) override {
        // The bytes are copied by length, so embedded NULs survive and no terminator is needed.
        data.push_back(Delivery{std::string(bytes, static_cast<size_t>(length)), endOfLine});
        if (onData) onData(data.back());
        return 0;
    }
    int OnError(int code, const char* text) override {
        // A null text is stored as an empty string so later comparisons never touch a null
        // pointer.
        errors.emplace_back(code, text ? text : "");
        return 0;
    }
    int OnReadyToSend() override {
        ++readyToSend;
        return 0;
    }
    int OnConnectionStatus(const char* text, int) override {
        statuses.emplace_back(text ? text : "");
        return 0;
    }
    int OnSendProgress(int sent) override {
        progress.push_back(sent);
        return 0;
    }

    std::string Text() const { return ErrorText().GetBuffer(); }
    // Everything delivered, joined.
    std::string Joined() const {
        std::string all;
        for (const Delivery& d : data) all += d.text;
        return all;
    }
    // Only the loopback address is used, so every peer in these tests runs on this machine.
    void Target(uint16_t port) {
        SetRemoteHost("127.0.0.1");
        SetRemotePort(port);
    }
    // Sends the connection through a firewall of the given type listening on loopback at the given
    // port; the tests pass the type as a bare number.
    void Through(int type, uint16_t port) {
        Firewall().SetType(type);
        Firewall().SetHost("127.0.0.1");
        Firewall().SetPort(port);
    }
    bool Connected() {
        // Pumps until the first connect-complete arrives, whatever its code; callers check the
        // code themselves.
        return PumpUntil([&] { return !completes.empty(); });
    }
};

// A listener on 127.0.0.1 whose accepted connection the test writes to directly.
class Loopback {
public:
    Loopback() { listener_ = testpeers::proxies::listenLoopback(port_, SOCK_NONBLOCK); }
    ~Loopback() {
        if (peer_ >= 0) close(peer_);
        close(listener_);
    }
    uint16_t port() const { return port_; }
    int peer() const { return peer_; }
    // Accepts while the event loop runs.
    bool Accept() {
        return PumpUntil([&] {
            // The listener is nonblocking, so accept4 fails until the client's connect lands.
            // Retrying inside PumpUntil lets the loop carry the client's side forward between
            // attempts.
            peer_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            return peer_ >= 0;
        });
    }
    bool Write(const std::string& bytes) {
        // True only if a single send took the whole string. MSG_NOSIGNAL turns a write to a closed
        // peer into a failed send instead of a SIGPIPE.
        return ::send(peer_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(bytes.size());
    }
    // Runs the loop until the socket has taken in everything written so far.
    bool Drained(int clientFd) {
        return PumpUntil([&] {
            int unacked = 0, unread = 0;
            // TIOCOUTQ counts bytes still in the peer's send queue, and FIONREAD counts bytes
            // waiting unread on the client. The loop's own queue must also be empty, so the socket
            // has both received and processed the data. A negative clientFd skips the unread
            // check.
            ioctl(peer_, TIOCOUTQ, &unacked);
            if (clientFd >= 0) ioctl(clientFd, FIONREAD, &unread);
            return unacked == 0 && unread == 0 && EventLoop::ForThread().QueuedCount() == 0;
        });
    }
    void Close() {
        // peer_ is reset so the destructor does not close the same descriptor a second time.
        close(peer_);
        peer_ = -1;
    }
    std::string ReadAvailable() {
        std::string out;
        char buf[4096];
        for (;;) {
            // MSG_DONTWAIT makes this return what is already queued. It stops at the first
            // would-block or error (n < 0) or at an orderly close (n == 0).
            ssize_t n = recv(peer_, buf, sizeof buf, MSG_DONTWAIT);
            if (n <= 0) break;
            out.append(buf, static_cast<size_t>(n));
        }
        return out;
    }

private:
    int listener_ = -1;
    int peer_ = -1;
    uint16_t port_ = 0;
};

// A socket connected to a Loopback the test drives.
struct Connected {
    Loopback server;
    RecordingSocket s;
    ::testing::AssertionResult Open() {
        s.Target(server.port());
        // A nonzero return from Connect fails at once, before any accept is tried.
        if (int r = s.Connect(1)) return ::testing::AssertionFailure() << "Connect gave " << r;
        if (!server.Accept() || !s.Connected())
            return ::testing::AssertionFailure() << "no connection";
        // Exactly one connect-complete, carrying 0, is required; a second or nonzero report fails
        // here.
        if (s.completes != std::vector<int>{0})
            return ::testing::AssertionFailure() << "connect-complete " << s.completes.at(0);
        return ::testing::AssertionSuccess();
    }
};

// A port on 127.0.0.1 with nobody listening (bound, never listened on, then released).
inline uint16_t ClosedPort() { return testpeers::http::FreePort(); }

// The host's own events, scripted.
class FakePump : public HostPump {
public:
    struct Event {
        Result result;
        int exitCode = 0;
        std::function<void()> action;
    };
    std::deque<Event> events;
    std::vector<int> reposted;
    int pumped = 0;

    // Events are used front to back, one per call. The action runs before the result is returned,
    // so its side effects are visible to whoever acted on the result. An empty queue answers None
    // and leaves exitCode untouched.
    Result PumpOne(int& exitCode) override {
        if (events.empty()) return Result::None;
        Event e = std::move(events.front());
        events.pop_front();
        ++pumped;
        if (e.action) e.action();
        exitCode = e.exitCode;
        return e.result;
    }
    // Records every quit code handed back to the host so a test can check it was passed on.
    void RepostQuit(int exitCode) override { reposted.push_back(exitCode); }
};

// Installs a host pump on the thread's loop for the life of a test.
struct HostPumpScope {
    explicit HostPumpScope(HostPump* pump) { EventLoop::ForThread().SetHostPump(pump); }
    // Resets to nullptr rather than to any earlier pump, so these scopes are not meant to nest.
    ~HostPumpScope() { EventLoop::ForThread().SetHostPump(nullptr); }
};

// A token provider that needs no security package: tokens name the step and the challenge.
class FakeTokenProvider : public CAuthProvider {
public:
    struct Log {
        std::string package, user, password;
        std::vector<std::string> targets;
        std::vector<std::string> challenges;
    };
    // failAt picks the failing step: 1 for SetIdentity, 2 for FirstToken, 3 for NextToken, 0 for
    // none. log is not owned and must outlive the provider.
    explicit FakeTokenProvider(Log* log, int failAt = 0) : log_(log), failAt_(failAt) {}

    int SetIdentity(const std::string& package, const std::string& user,
                    const std::string& password) override {
        log_->package = package;
        log_->user = user;
        log_->password = password;
        return failAt_ == 1 ? 880 : 0;
    }
    int FirstToken(const std::string& target, std::string& token) override {
        log_->targets.push_back(target);
        // The token names the package given to SetIdentity, so a test can see that the identity
        // reached the first step.
        token = "first:" + log_->package;
        return failAt_ == 2 ? 882 : 0;
    }
    int NextToken(const std::string& target, const std::string& serverToken,
                  std::string& token) override {
        log_->targets.push_back(target);
        log_->challenges.push_back(serverToken);
        // The reply echoes the server's challenge: a challenge "abc" gives the token "answer:abc".
        // It is set even when this step is made to fail.
        token = "answer:" + serverToken;
        return failAt_ == 3 ? 881 : 0;
    }
    std::string ErrorText() const override { return "fake provider refused"; }

private:
    Log* log_;
    int failAt_;
};

}  // namespace acctlink::testing
