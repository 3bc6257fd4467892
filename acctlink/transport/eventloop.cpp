/*
 * Keeps a FIFO of posted messages, a map from window ids to targets and a map from descriptors to
 * watches, all owned by one thread. Poll turns readiness of watched descriptors into socket
 * messages and marks each kind in the watch's queued bits; Dispatch clears that bit before calling
 * the target, so a kind is reported again only after its earlier notice was dispatched. RunUntil
 * drives the cycle of taking and dispatching messages, serving the host, and sleeping for at most
 * 20 ms.
 */
#include "acctlink/transport/eventloop.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <vector>

#include "acctlink/transport/winsockerrors.h"

namespace acctlink {

uint64_t TickCount64() {
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// thread_local gives each thread its own loop; nothing here locks, so a loop must be used only
// from the thread that obtained it.
EventLoop& EventLoop::ForThread() {
    thread_local EventLoop loop;
    return loop;
}

// Ids start at 1 and only grow, so 0, the window of quit messages, never names a window.
WindowId EventLoop::CreateWindow(MessageTarget* target) {
    const WindowId id = nextWindow_++;
    windows_[id] = target;
    return id;
}

// An unknown id returns at once; otherwise its queued messages and watches go, while quit
// messages, posted to window 0, stay.
void EventLoop::DestroyWindow(WindowId window) {
    if (windows_.erase(window) == 0) return;
    std::erase_if(queue_, [window](const Message& m) { return m.window == window; });
    std::erase_if(watches_, [window](const auto& w) { return w.second.window == window; });
}

bool EventLoop::IsWindow(WindowId window) const { return window != 0 && windows_.contains(window); }

// The window is not checked here; Dispatch drops messages whose window is gone.
void EventLoop::Post(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    queue_.push_back(Message{window, message, wParam, lParam});
}

void EventLoop::PostQuit(int exitCode) {
    queue_.push_back(Message{0, kMsgQuit, static_cast<uintptr_t>(exitCode), 0});
}

// Unwatching first drops notices queued for an earlier registration, and the new watch starts with
// nothing queued.
void EventLoop::WatchSocket(int fd, WindowId window, uint32_t interest) {
    UnwatchSocket(fd);
    watches_[fd] = Watch{window, interest, 0};
}

void EventLoop::SetInterest(int fd, uint32_t interest) {
    if (auto it = watches_.find(fd); it != watches_.end()) it->second.interest = interest;
}

void EventLoop::AddInterest(int fd, uint32_t interest) {
    if (auto it = watches_.find(fd); it != watches_.end()) it->second.interest |= interest;
}

void EventLoop::RemoveInterest(int fd, uint32_t interest) {
    if (auto it = watches_.find(fd); it != watches_.end()) it->second.interest &= ~interest;
}

uint32_t EventLoop::Interest(int fd) const {
    auto it = watches_.find(fd);
    return it == watches_.end() ? 0 : it->second.interest;
}

void EventLoop::UnwatchSocket(int fd) {
    auto it = watches_.find(fd);
    if (it == watches_.end()) return;
    const WindowId window = it->second.window;
    watches_.erase(it);
    // Only socket messages for this descriptor and the window that watched it are removed; other
    // messages stay.
    std::erase_if(queue_, [fd, window](const Message& m) {
        return m.window == window && m.message == kMsgSocket && m.wParam == uintptr_t(fd);
    });
}

void EventLoop::Poll(int timeoutMs) {
    std::vector<pollfd> fds;
    fds.reserve(watches_.size() + 1);
    for (const auto& [fd, w] : watches_) {
        short events = 0;
        // Input is not polled while a read or close notice is still queued, so a readable socket
        // is reported once until that notice is dispatched.
        if ((w.interest & kSocketRead) && !(w.queued & (kSocketRead | kSocketClose)))
            events |= POLLIN | POLLRDHUP;
        if ((w.interest & kSocketConnect) && !(w.queued & kSocketConnect)) events |= POLLOUT;
        if ((w.interest & kSocketWrite) && !(w.queued & kSocketWrite)) events |= POLLOUT;
        if (events) fds.push_back(pollfd{fd, events, 0});
    }
    // The host's descriptor only ends the wait; its readiness is skipped below, and the host
    // itself is served through PumpOne.
    const int hostFd = host_ ? host_->WakeupFd() : -1;
    if (hostFd >= 0) fds.push_back(pollfd{hostFd, POLLIN, 0});
    // With nothing to poll, a positive timeout sleeps; zero or negative returns at once instead of
    // blocking forever.
    if (fds.empty()) {
        if (timeoutMs > 0) poll(nullptr, 0, timeoutMs);
        return;
    }
    int n = poll(fds.data(), fds.size(), timeoutMs);
    if (n <= 0) return;
    for (const pollfd& p : fds) {
        if (p.revents == 0 || p.fd == hostFd) continue;
        auto it = watches_.find(p.fd);
        if (it == watches_.end()) continue;
        Watch& w = it->second;
        const bool broken = p.revents & (POLLERR | POLLHUP | POLLRDHUP);
        // Connect completes on writability or error and SO_ERROR gives its outcome, for example a
        // refused connect as a Winsock code in the high 16 bits; continue holds back write and
        // read notices for this descriptor until the next pass.
        if ((w.interest & kSocketConnect) && (p.revents & (POLLOUT | POLLERR | POLLHUP))) {
            int err = 0;
            socklen_t len = sizeof err;
            if (getsockopt(p.fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
            w.interest &= ~kSocketConnect;
            w.queued |= kSocketConnect;
            Post(w.window, kMsgSocket, uintptr_t(p.fd),
                 SocketNotice(kSocketConnect, err ? WinsockFromErrno(err) : 0));
            continue;
        }
        if ((w.interest & kSocketWrite) && (p.revents & (POLLOUT | POLLERR | POLLHUP))) {
            w.interest &= ~kSocketWrite;
            w.queued |= kSocketWrite;
            Post(w.window, kMsgSocket, uintptr_t(p.fd), SocketNotice(kSocketWrite, 0));
        }
        if (!(w.interest & kSocketRead)) continue;
        // A hang-up or error wins over POLLIN: the owner gets a close notice, and read interest is
        // dropped so the descriptor is not polled for input again.
        if (broken) {
            // The peer's close is reported once, with the reason; what it sent before is
            // still in the socket for the owner to drain.
            int err = 0;
            socklen_t len = sizeof err;
            if (getsockopt(p.fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
            w.interest &= ~kSocketRead;
            w.queued |= kSocketClose;
            Post(w.window, kMsgSocket, uintptr_t(p.fd),
                 SocketNotice(kSocketClose, err ? WinsockFromErrno(err) : 0));
        } else if (p.revents & POLLIN) {
            w.queued |= kSocketRead;
            Post(w.window, kMsgSocket, uintptr_t(p.fd), SocketNotice(kSocketRead, 0));
        }
    }
}

bool EventLoop::Take(Message& out) {
    // Polls without waiting only when nothing is queued, so queued messages come out first.
    if (queue_.empty()) Poll(0);
    return TakeQueued(out);
}

bool EventLoop::TakeQueued(Message& out) {
    if (queue_.empty()) return false;
    out = queue_.front();
    queue_.pop_front();
    return true;
}

intptr_t EventLoop::Dispatch(const Message& message) {
    // The queued bit is cleared before the target runs so the next Poll can report the event
    // again; a notice for a descriptor now watched by another window clears nothing.
    if (message.message == kMsgSocket) {
        auto it = watches_.find(static_cast<int>(message.wParam));
        if (it != watches_.end() && it->second.window == message.window)
            it->second.queued &= ~NoticeEvent(message.lParam);
    }
    auto it = windows_.find(message.window);
    if (it == windows_.end()) return 0;
    return it->second->WindowProc(message.message, message.wParam, message.lParam);
}

void EventLoop::SleepForInput(int ms) {
    // Queued messages mean there is work, so no sleep; a negative ms becomes 0, so this never
    // blocks indefinitely.
    if (!queue_.empty()) return;
    Poll(std::max(ms, 0));
}

bool EventLoop::RunUntil(const std::function<bool()>& stop, uint64_t timeoutMs) {
    const uint64_t deadline = TickCount64() + timeoutMs;
    while (!stop()) {
        if (TickCount64() > deadline) return false;
        Message m;
        // Without a host the sleep below polls anyway: a poll that does not wait first would
        // only double the calls.
        if (host_ ? Take(m) : TakeQueued(m)) {
            if (m.message == kMsgQuit) {
                // The quit is posted again so that an outer loop also sees it.
                PostQuit(static_cast<int>(m.wParam));
                return false;
            }
            Dispatch(m);
            continue;
        }
        int code = 0;
        if (host_) {
            HostPump::Result r = host_->PumpOne(code);
            if (r == HostPump::Result::Quit) {
                host_->RepostQuit(code);
                return false;
            }
            // After a host event the loop goes round again without sleeping.
            if (r != HostPump::Result::None) continue;
        }
        // min(deadline, now) keeps the subtraction from wrapping once the deadline has passed:
        // deadline 1000 and now 995 sleep 5 ms, now 1003 sleeps 0; the 20 ms cap keeps a host
        // without a wakeup descriptor served often.
        SleepForInput(
            static_cast<int>(std::min<uint64_t>(deadline - std::min(deadline, TickCount64()), 20)));
    }
    return true;
}

}  // namespace acctlink
