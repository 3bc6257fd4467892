#include "acctlink/transport/eventloop.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "acctlink/transport/tests/harness.h"
#include "acctlink/transport/winsockerrors.h"

namespace acctlink {
namespace {

struct Recorder : MessageTarget {
    std::vector<Message> seen;
    std::function<void(const Message&)> onMessage;
    intptr_t WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
        seen.push_back(Message{0, message, wParam, lParam});
        if (onMessage) onMessage(seen.back());
        return 0;
    }
};

// A window of the thread's loop, destroyed with the test.
struct Window {
    Recorder target;
    WindowId id = EventLoop::ForThread().CreateWindow(&target);
    ~Window() { EventLoop::ForThread().DestroyWindow(id); }
};

int PumpAll(int limit = 100) {
    EventLoop& loop = EventLoop::ForThread();
    int n = 0;
    Message m;
    while (n < limit && loop.Take(m)) {
        loop.Dispatch(m);
        ++n;
    }
    return n;
}

TEST(EventLoop, DeliversPostedMessagesInOrderAndDropsThoseOfDestroyedWindows) {
    EventLoop& loop = EventLoop::ForThread();
    Window a;
    auto b = std::make_unique<Window>();
    loop.Post(a.id, kMsgUser + 1, 1, 0);
    loop.Post(b->id, kMsgUser + 2, 2, 0);
    loop.Post(a.id, kMsgUser + 3, 3, 0);
    const WindowId gone = b->id;
    b.reset();
    EXPECT_FALSE(loop.IsWindow(gone));
    EXPECT_EQ(PumpAll(), 2);
    ASSERT_EQ(a.target.seen.size(), 2u);
    EXPECT_EQ(a.target.seen[0].wParam, 1u);
    EXPECT_EQ(a.target.seen[1].wParam, 3u);
}

TEST(EventLoop, WindowHandlesAreNeverReused) {
    EventLoop& loop = EventLoop::ForThread();
    WindowId first;
    {
        Window w;
        first = w.id;
    }
    Window again;
    EXPECT_NE(again.id, first);
    EXPECT_FALSE(loop.IsWindow(first));
    EXPECT_FALSE(loop.IsWindow(0));
}

struct SocketPair {
    int fd[2] = {-1, -1};
    SocketPair() { socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fd); }
    ~SocketPair() {
        EventLoop::ForThread().UnwatchSocket(fd[0]);
        for (int f : fd)
            if (f >= 0) close(f);
    }
};

TEST(EventLoop, ReadNoticeIsQueuedOnceUntilDispatched) {
    EventLoop& loop = EventLoop::ForThread();
    Window w;
    SocketPair s;
    loop.WatchSocket(s.fd[0], w.id, kSocketRead);
    ASSERT_EQ(write(s.fd[1], "abc", 3), 3);
    loop.SleepForInput(1000);
    loop.SleepForInput(0);
    loop.SleepForInput(0);
    EXPECT_EQ(loop.QueuedCount(), 1u);
    EXPECT_EQ(PumpAll(1), 1);
    ASSERT_EQ(w.target.seen.size(), 1u);
    EXPECT_EQ(w.target.seen[0].message, kMsgSocket);
    EXPECT_EQ(w.target.seen[0].wParam, uintptr_t(s.fd[0]));
    EXPECT_EQ(NoticeEvent(w.target.seen[0].lParam), kSocketRead);
    // Nothing was read, so the input is still there and a new notice follows.
    EXPECT_EQ(PumpAll(1), 1);
    EXPECT_EQ(w.target.seen.size(), 2u);
}

TEST(EventLoop, SocketWithoutInterestIsNotPolledSoAnIdleLoopSleeps) {
    EventLoop& loop = EventLoop::ForThread();
    Window w;
    SocketPair s;
    loop.WatchSocket(s.fd[0], w.id, 0);
    ASSERT_EQ(write(s.fd[1], "abc", 3), 3);  // readable, but nobody wants input
    const uint64_t start = TickCount64();
    loop.SleepForInput(30);
    EXPECT_GE(TickCount64() - start, 25u);
    EXPECT_EQ(PumpAll(), 0);
}

TEST(EventLoop, WriteInterestEndsWithItsNotice) {
    EventLoop& loop = EventLoop::ForThread();
    Window w;
    SocketPair s;
    loop.WatchSocket(s.fd[0], w.id, kSocketWrite);
    EXPECT_EQ(PumpAll(), 1);
    EXPECT_EQ(NoticeEvent(w.target.seen.at(0).lParam), kSocketWrite);
    EXPECT_EQ(loop.Interest(s.fd[0]), 0u);
    EXPECT_EQ(PumpAll(), 0);
}

TEST(EventLoop, UnwatchDropsNoticesStillQueued) {
    EventLoop& loop = EventLoop::ForThread();
    Window w;
    SocketPair s;
    loop.WatchSocket(s.fd[0], w.id, kSocketRead);
    ASSERT_EQ(write(s.fd[1], "x", 1), 1);
    loop.SleepForInput(1000);
    ASSERT_EQ(loop.QueuedCount(), 1u);
    loop.UnwatchSocket(s.fd[0]);
    EXPECT_EQ(loop.QueuedCount(), 0u);
}

TEST(EventLoop, PeerCloseIsOneCloseNoticeWithTheReason) {
    struct Case {
        const char* name;
        bool reset;
        int error;
    };
    for (const Case& c : {Case{"orderly", false, 0}, Case{"reset", true, WSAECONNRESET}}) {
        SCOPED_TRACE(c.name);
        EventLoop& loop = EventLoop::ForThread();
        Window w;
        testing::Loopback listener;
        int client = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(listener.port());
        ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ASSERT_TRUE(listener.Accept());
        const int server = listener.peer();
        loop.WatchSocket(client, w.id, kSocketRead);
        if (c.reset) {
            linger l{1, 0};
            setsockopt(server, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        }
        listener.Close();
        loop.SleepForInput(1000);
        EXPECT_EQ(PumpAll(), 1);
        ASSERT_EQ(w.target.seen.size(), 1u);
        EXPECT_EQ(NoticeEvent(w.target.seen[0].lParam), kSocketClose);
        EXPECT_EQ(NoticeError(w.target.seen[0].lParam), c.error);
        EXPECT_EQ(PumpAll(), 0);  // reported once, not on every pass
        loop.UnwatchSocket(client);
        close(client);
    }
}

TEST(EventLoop, RefusedConnectIsAConnectNoticeWith10061) {
    EventLoop& loop = EventLoop::ForThread();
    Window w;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(testing::ClosedPort());
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    loop.WatchSocket(fd, w.id, kSocketConnect);
    int r = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ASSERT_TRUE(r == 0 || errno == EINPROGRESS || errno == ECONNREFUSED);
    ASSERT_TRUE(loop.RunUntil([&] { return !w.target.seen.empty(); }, 5000));
    EXPECT_EQ(NoticeEvent(w.target.seen[0].lParam), kSocketConnect);
    EXPECT_EQ(NoticeError(w.target.seen[0].lParam), WSAECONNREFUSED);
    loop.UnwatchSocket(fd);
    close(fd);
}

TEST(EventLoop, RunUntilStopsAtAQuitMessageAndKeepsItForTheHost) {
    EventLoop& loop = EventLoop::ForThread();
    loop.PostQuit(7);
    EXPECT_FALSE(loop.RunUntil([] { return false; }, 1000));
    Message m;
    ASSERT_TRUE(loop.Take(m));
    EXPECT_EQ(m.message, kMsgQuit);
    EXPECT_EQ(m.wParam, 7u);
}

TEST(WinsockErrors, MapsSystemErrorsOnce) {
    struct Case {
        int err;
        int code;
    };
    const Case cases[] = {{0, 0},
                          {ECONNREFUSED, 10061},
                          {ECONNRESET, 10054},
                          {EAGAIN, 10035},
                          {ETIMEDOUT, 10060},
                          {ENOTCONN, 10057},
                          {EHOSTUNREACH, 10065},
                          {EADDRINUSE, 10048}};
    for (const Case& c : cases) EXPECT_EQ(WinsockFromErrno(c.err), c.code) << c.err;
    EXPECT_STREQ(WinsockErrorText(10061), "Connection refused");
    EXPECT_STREQ(WinsockErrorText(11004), "Valid name, no data record (check DNS setup)");
    EXPECT_EQ(WinsockErrorText(12345), nullptr);
}

}  // namespace
}  // namespace acctlink
