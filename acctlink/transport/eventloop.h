#pragma once
// The per-thread message loop of the accounting-link components: hidden windows that receive
// posted messages, socket notifications in the Winsock asynchronous-select form, and a hook
// through which a hosting program serves its own events while a component waits.
//
// A descriptor is polled for input only while its owner wants input and for output only while
// a connect or a send is waiting for room, so an idle loop sleeps instead of spinning. Each kind
// of notification is queued at most once per descriptor until it has been dispatched.
#include <cstdint>
#include <deque>
#include <functional>
#include <unordered_map>

namespace acctlink {

inline constexpr uint32_t kMsgClose = 0x0010;
inline constexpr uint32_t kMsgQuit = 0x0012;
inline constexpr uint32_t kMsgUser = 0x0400;
// Socket notification: wParam the descriptor, lParam the event (low 16 bits) and the Winsock
// error (high 16 bits).
inline constexpr uint32_t kMsgSocket = kMsgUser + 101;

inline constexpr uint32_t kSocketRead = 1;
inline constexpr uint32_t kSocketWrite = 2;
inline constexpr uint32_t kSocketConnect = 16;
inline constexpr uint32_t kSocketClose = 32;

inline constexpr intptr_t SocketNotice(uint32_t event, int error) {
    return static_cast<intptr_t>((static_cast<uint32_t>(error) << 16) | (event & 0xffffu));
}
inline constexpr uint32_t NoticeEvent(intptr_t lParam) {
    return static_cast<uint32_t>(lParam) & 0xffffu;
}
inline constexpr int NoticeError(intptr_t lParam) {
    return static_cast<int>((static_cast<uint32_t>(lParam) >> 16) & 0xffffu);
}

// Milliseconds of a steady clock; 64 bits, so deadlines never wrap.
uint64_t TickCount64();

// Window handles are never reused: a stale handle simply names no window.
using WindowId = uint64_t;

struct Message {
    WindowId window = 0;
    uint32_t message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};

class MessageTarget {
public:
    virtual intptr_t WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;

protected:
    ~MessageTarget() = default;
};

// The hosting program's own event system (a Qt host pumps Qt's events here).
class HostPump {
public:
    enum class Result { None, Dispatched, Close, Quit };
    virtual ~HostPump() = default;
    // Serves one pending host event, if there is one. Close: the event closed a window the wait
    // serves; Quit: the host was asked to end with exitCode (not yet handed back).
    virtual Result PumpOne(int& exitCode) = 0;
    // Hands a quit request back so that the host's own loop still ends.
    virtual void RepostQuit(int exitCode) = 0;
    // A descriptor that is readable while host events are pending; -1 when there is none and
    // the host is served at least once per wait pass.
    virtual int WakeupFd() const { return -1; }
};

class EventLoop {
public:
    static EventLoop& ForThread();

    WindowId CreateWindow(MessageTarget* target);
    // Drops the window's queued messages and socket watches.
    void DestroyWindow(WindowId window);
    bool IsWindow(WindowId window) const;

    void Post(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam);
    void PostQuit(int exitCode);

    void SetHostPump(HostPump* pump) { host_ = pump; }
    HostPump* Host() const { return host_; }

    // Registers a socket of a window; interest is a set of kSocketRead, kSocketWrite and
    // kSocketConnect. Connect and write interest end with their notification (one-shot);
    // read interest stays until changed.
    void WatchSocket(int fd, WindowId window, uint32_t interest);
    void SetInterest(int fd, uint32_t interest);
    void AddInterest(int fd, uint32_t interest);
    void RemoveInterest(int fd, uint32_t interest);
    uint32_t Interest(int fd) const;
    // Stops the notifications and drops any still queued, so nothing stale reaches a socket
    // that later gets the same descriptor number.
    void UnwatchSocket(int fd);

    // Takes the next queued message, polling ready sockets first. Quit messages are taken too.
    bool Take(Message& out);
    // Hands a message to its window; a message for a window that is gone is dropped.
    intptr_t Dispatch(const Message& message);
    // Sleeps until a socket or the host has something, or ms pass; ready sockets are queued.
    void SleepForInput(int ms);

    // For hosts without a loop of their own and for tests: pumps until `stop` answers true
    // (true), or a quit message arrives or timeoutMs pass (false).
    bool RunUntil(const std::function<bool()>& stop, uint64_t timeoutMs);

    size_t QueuedCount() const { return queue_.size(); }

private:
    struct Watch {
        WindowId window = 0;
        uint32_t interest = 0;
        uint32_t queued = 0;  // notifications queued and not yet dispatched
    };
    void Poll(int timeoutMs);
    // Takes the next queued message without polling.
    bool TakeQueued(Message& out);

    std::deque<Message> queue_;
    std::unordered_map<WindowId, MessageTarget*> windows_;
    std::unordered_map<int, Watch> watches_;
    WindowId nextWindow_ = 1;
    HostPump* host_ = nullptr;
};

}  // namespace acctlink
