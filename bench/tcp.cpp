// The accounting link's TCP socket on loopback against a plain blocking-socket loop, in the
// same run: 100 MB received and sent, and 10,000 lines of 80 bytes cut in line mode.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "acctlink/transport/messagesocket.h"
#include "bench/meanreporter.h"
#include "testpeers/proxies/proxypeers.h"

namespace {

using acctlink::CMessageSocket;
using acctlink::EventLoop;

constexpr size_t kBulk = 100u * 1000u * 1000u;
constexpr int kLines = 10000;

// A listener on 127.0.0.1 served by one thread for a whole benchmark: each connection gets
// `bytes` of the pattern, or, with bytes 0, is read until the other side closes. A listener and a
// thread made per iteration would be timed with the work, and thousands of listeners a second,
// each leaving its port in TIME_WAIT, run loopback out of ports: connects then slow down, and in
// the end fail.
class Peer {
public:
    Peer(std::string pattern, size_t bytes) : pattern_(std::move(pattern)), bytes_(bytes) {
        listener_ = testpeers::proxies::listenLoopback(port_);
        thread_ = std::thread([this] { Run(); });
    }
    ~Peer() {
        shutdown(listener_, SHUT_RDWR);  // wakes the accept
        thread_.join();
        close(listener_);
    }
    uint16_t port() const { return port_; }

private:
    void Run() {
        std::string buf(1 << 16, '\0');
        for (;;) {
            int fd = accept(listener_, nullptr, nullptr);
            if (fd < 0) return;
            if (bytes_ > 0) {
                for (size_t sent = 0; sent < bytes_;) {
                    const size_t n = std::min(pattern_.size(), bytes_ - sent);
                    ssize_t k = send(fd, pattern_.data(), n, MSG_NOSIGNAL);
                    if (k <= 0) break;
                    sent += static_cast<size_t>(k);
                }
            } else {
                while (recv(fd, buf.data(), buf.size(), 0) > 0) {
                }
            }
            close(fd);
        }
    }

    std::string pattern_;
    size_t bytes_;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
};

class CountingSocket : public CMessageSocket {
public:
    size_t bytes = 0;
    int lines = 0;
    bool closed = false;
    int OnDataIn(const char*, int length, bool endOfLine) override {
        bytes += static_cast<size_t>(length);
        lines += endOfLine;
        return 0;
    }
    int OnDisconnected(int code) override {
        closed = true;
        return CMessageSocket::OnDisconnected(code);
    }
};

// Receives until the peer has closed, serving the loop as a host without its own loop does.
void ReceiveAll(CountingSocket& s) {
    EventLoop::ForThread().RunUntil([&] { return s.closed; }, 120000);
}

std::string Bulk() { return std::string(1 << 16, 'x'); }

void BM_TcpSocketReceive(benchmark::State& state) {
    Peer peer(Bulk(), kBulk);
    for (auto _ : state) {
        CountingSocket s;
        s.Reset();
        s.SetMaxLineLength(65536);
        s.SetRemoteHost("127.0.0.1");
        s.SetRemotePort(peer.port());
        s.ConnectAndWait();
        ReceiveAll(s);
        if (s.bytes != kBulk) state.SkipWithError("short receive");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBulk));
}

void BM_BlockingReceive(benchmark::State& state) {
    std::string buf(1 << 16, '\0');
    Peer peer(Bulk(), kBulk);
    for (auto _ : state) {
        int fd = testpeers::proxies::connectLoopback(peer.port());
        size_t total = 0;
        for (;;) {
            ssize_t n = recv(fd, buf.data(), buf.size(), 0);
            if (n <= 0) break;
            total += static_cast<size_t>(n);
        }
        close(fd);
        if (total != kBulk) state.SkipWithError("short receive");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBulk));
}

void BM_MessageSocketSend(benchmark::State& state) {
    const std::string block = Bulk();
    Peer peer("", 0);
    for (auto _ : state) {
        CountingSocket s;
        s.Reset();
        s.SetRemoteHost("127.0.0.1");
        s.SetRemotePort(peer.port());
        s.ConnectAndWait();
        for (size_t sent = 0; sent < kBulk; sent += block.size())
            s.SendData(block.data(), static_cast<int>(std::min(block.size(), kBulk - sent)), false);
        s.Disconnect(0);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBulk));
}

void BM_BlockingSend(benchmark::State& state) {
    const std::string block = Bulk();
    Peer peer("", 0);
    for (auto _ : state) {
        int fd = testpeers::proxies::connectLoopback(peer.port());
        for (size_t sent = 0; sent < kBulk;) {
            ssize_t n = send(fd, block.data(), std::min(block.size(), kBulk - sent), MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<size_t>(n);
        }
        close(fd);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBulk));
}

std::string Lines() {
    std::string line(78, 'L');
    line += "\r\n";
    std::string all;
    for (int i = 0; i < kLines; ++i) all += line;
    return all;
}

void BM_TcpSocketLines(benchmark::State& state) {
    const std::string lines = Lines();
    Peer peer(lines, lines.size());
    for (auto _ : state) {
        CountingSocket s;
        s.Reset();
        s.SetEOL("\r\n", 2);
        s.SetRemoteHost("127.0.0.1");
        s.SetRemotePort(peer.port());
        s.ConnectAndWait();
        ReceiveAll(s);
        if (s.lines != kLines) state.SkipWithError("lines lost");
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}

void BM_BlockingLines(benchmark::State& state) {
    const std::string lines = Lines();
    std::string buf(1 << 16, '\0');
    Peer peer(lines, lines.size());
    for (auto _ : state) {
        int fd = testpeers::proxies::connectLoopback(peer.port());
        std::string pending;
        int count = 0;
        for (;;) {
            ssize_t n = recv(fd, buf.data(), buf.size(), 0);
            if (n <= 0) break;
            pending.append(buf.data(), static_cast<size_t>(n));
            size_t start = 0;
            for (size_t at; (at = pending.find("\r\n", start)) != std::string::npos; start = at + 2)
                ++count;
            pending.erase(0, start);
        }
        close(fd);
        benchmark::DoNotOptimize(count);
        if (count != kLines) state.SkipWithError("lines lost");
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}

BENCHMARK(BM_TcpSocketReceive)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_BlockingReceive)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_MessageSocketSend)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_BlockingSend)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
// A third of a millisecond an iteration: a second of it is at the mercy of whatever else the
// machine runs, so the figure is the mean of five.
BENCHMARK(BM_TcpSocketLines)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_BlockingLines)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    bench::RunWithComparisons(
        &argc, argv,
        {{"tcp receive, blocking socket loop", "BM_BlockingReceive", "BM_TcpSocketReceive"},
         {"tcp send, blocking socket loop", "BM_BlockingSend", "BM_MessageSocketSend"},
         {"tcp 10,000 lines, blocking socket loop", "BM_BlockingLines", "BM_TcpSocketLines"}});
    return 0;
}
