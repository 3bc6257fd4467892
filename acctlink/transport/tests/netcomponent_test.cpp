/*
 * Tests CNetComponent through a small Component subclass that initializes itself. The main table
 * runs one Wait pass per case: setup may post a message through ActionWindow, script host events
 * in FakePump, arm the timer or destroy the component. The test then checks whether Wait allowed
 * the caller to keep waiting, what error text remained and whether an interrupt was recorded.
 * TearDown drains the thread's queue so no message leaks into the next case. Separate tests cover
 * quit hand-back, idle sleeping, timeout units, error codes and texts, text settings, local host
 * binding and the fixed SSH key answers.
 */
#include "acctlink/transport/netcomponent.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "acctlink/transport/tests/harness.h"

namespace acctlink {
namespace {

using testing::FakePump;
using testing::HostPumpScope;

class Component : public CNetComponent {
public:
    // Initialize creates the component's window; SecondInitializeKeepsTheWindow checks that
    // calling it again reuses that window.
    Component() { Initialize(); }
    std::string Text() const { return ErrorText().GetBuffer(); }
};

// Another window of the thread, whose message runs a test's action.
struct ActionWindow : MessageTarget {
    std::function<void()> action;
    // The window is registered with the thread's loop when the struct is built and destroyed with
    // it, so posts to it are only served while it lives.
    WindowId id = EventLoop::ForThread().CreateWindow(this);
    ~ActionWindow() { EventLoop::ForThread().DestroyWindow(id); }
    intptr_t WindowProc(uint32_t, uintptr_t, intptr_t) override {
        if (action) action();
        return 0;
    }
    void Post(std::function<void()> a) {
        // Only one action is held: a second Post before the first message is dispatched replaces
        // it, and both messages then run the newer action.
        action = std::move(a);
        EventLoop::ForThread().Post(id, kMsgUser, 0, 0);
    }
};

struct WaitCase {
    const char* name;
    // Prepares the component, its loop and the host's events; may replace the component.
    std::function<void(std::unique_ptr<Component>&, FakePump&, ActionWindow&)> setup;
    int expected;
    const char* text;  // the error text afterwards (nullptr: the component is gone)
    bool interrupted;
};

class WaitTable : public ::testing::TestWithParam<WaitCase> {
protected:
    void TearDown() override {
        // Leave nothing queued for the next case.
        Message m;
        // Take removes messages until none remain, such as the quit that
        // QuitMessageEndsTheWaitAndStaysQueued leaves queued.
        while (EventLoop::ForThread().Take(m)) {
        }
    }
};

TEST_P(WaitTable, OnePassAnswersWhetherTheCallerMayGoOnWaiting) {
    const WaitCase& c = GetParam();
    FakePump pump;
    HostPumpScope scope(&pump);
    auto component = std::make_unique<Component>();
    // "before" is a marker: a case whose expected text is still "before" shows that nothing in the
    // pass rewrote the text.
    component->SetErrorText("before");
    ActionWindow other;
    c.setup(component, pump, other);
    // The window id is read before Wait because the component may be deleted during the pass.
    const WindowId window = component->Window();
    // One pass of at most 20 ms; an answer of 1 lets the caller keep waiting, 0 tells it to stop.
    const int result = component->Wait(20, window);
    EXPECT_EQ(result, c.expected);
    if (c.text) {
        ASSERT_TRUE(EventLoop::ForThread().IsWindow(window));
        EXPECT_EQ(component->Text(), c.text);
        EXPECT_EQ(component->WasInterrupted(), c.interrupted);
    } else {
        EXPECT_FALSE(EventLoop::ForThread().IsWindow(window));
        // A handler already deleted the object, so release keeps the unique_ptr from deleting it a
        // second time.
        component.release();  // destroyed by the handler
    }
}

void Post(Component& c, uint32_t message) {
    EventLoop::ForThread().Post(c.Window(), message, 0, 0);
}

INSTANTIATE_TEST_SUITE_P(
    NetComponent, WaitTable,
    ::testing::Values(
        WaitCase{"NothingToDoSleepsAndGoesOn", [](auto&, auto&, auto&) {}, 1, "before", false},
        WaitCase{
            "PostedMessageIsServed",
            [](auto& c, auto&, auto& other) { other.Post([&c] { c->SetErrorText("served"); }); }, 1,
            "served", false},
        WaitCase{"HostEventIsServed",
                 [](auto& c, auto& pump, auto&) {
                     // The host event runs while Wait pumps the host, and the pass still answers
                     // 1.
                     pump.events.push_back(
                         {HostPump::Result::Dispatched, 0, [&c] { c->SetErrorText("host"); }});
                 },
                 1, "host", false},
        WaitCase{"InterruptBeforeTheWait", [](auto& c, auto&, auto&) { c->Interrupt(); }, 0,
                 "Interrupted.", true},
        WaitCase{"InterruptFromAHandler",
                 [](auto& c, auto&, auto& other) { other.Post([&c] { c->Interrupt(); }); }, 0,
                 "Interrupted.", true},
        WaitCase{
            "InterruptFromAHostEvent",
            [](auto& c, auto& pump, auto&) {
                pump.events.push_back({HostPump::Result::Dispatched, 0, [&c] { c->Interrupt(); }});
            },
            0, "Interrupted.", true},
        WaitCase{"QuitMessageEndsTheWaitAndStaysQueued",
                 [](auto&, auto&, auto&) { EventLoop::ForThread().PostQuit(3); }, 0, "before",
                 false},
        WaitCase{"HostQuitEndsTheWait",
                 [](auto&, auto& pump, auto&) {
                     pump.events.push_back({HostPump::Result::Quit, 5, {}});
                 },
                 0, "before", false},
        WaitCase{"CloseMessageEndsTheWait", [](auto& c, auto&, auto&) { Post(*c, kMsgClose); }, 0,
                 "before", false},
        WaitCase{"HostCloseEndsTheWait",
                 [](auto&, auto& pump, auto&) {
                     pump.events.push_back({HostPump::Result::Close, 0, {}});
                 },
                 0, "before", false},
        WaitCase{"ComponentDestroyedByAHandler",
                 [](auto& c, auto&, auto& other) {
                     // The raw pointer is captured so the handler can delete the component while
                     // the unique_ptr still holds it.
                     Component* raw = c.get();
                     other.Post([raw] { delete raw; });
                 },
                 0, nullptr, false},
        WaitCase{
            "ComponentDestroyedByAHostEvent",
            [](auto& c, auto& pump, auto&) {
                Component* raw = c.get();
                pump.events.push_back({HostPump::Result::Dispatched, 0, [raw] { delete raw; }});
            },
            0, nullptr, false},
        WaitCase{"DeadlinePassed",
                 [](auto& c, auto&, auto&) {
                     // A 1 ms deadline in milliseconds is already past within the 20 ms pass, so
                     // Wait answers 0 and sets "Timeout.".
                     c->SetTimeoutInMilliseconds(true);
                     c->SetTimeout(1);
                     c->StartTimer();
                 },
                 0, "Timeout.", false},
        WaitCase{"NoTimeoutNeverExpires",
                 [](auto& c, auto&, auto&) {
                     // A timeout of 0 gives a deadline of 0, which TimeoutUnits shows is never
                     // compared against the clock.
                     c->SetTimeout(0);
                     c->StartTimer();
                 },
                 1, "before", false}),
    [](const ::testing::TestParamInfo<WaitCase>& info) { return info.param.name; });

TEST(NetComponent, QuitIsHandedBackToItsOwner) {
    FakePump pump;
    HostPumpScope scope(&pump);
    Component c;
    EventLoop::ForThread().PostQuit(3);
    EXPECT_EQ(c.Wait(20, c.Window()), 0);
    Message m;
    // The thread's quit stays queued for its owner with wParam 3 unchanged.
    ASSERT_TRUE(EventLoop::ForThread().Take(m));
    EXPECT_EQ(m.message, kMsgQuit);
    EXPECT_EQ(m.wParam, 3u);
    pump.events.push_back({HostPump::Result::Quit, 5, {}});
    EXPECT_EQ(c.Wait(20, c.Window()), 0);
    // A quit that came from the host cannot be left in the thread's queue, so it is handed back
    // through RepostQuit with its exit code 5.
    EXPECT_EQ(pump.reposted, std::vector<int>{5});
}

TEST(NetComponent, IdleWaitSleepsForItsMillisecondsInsteadOfSpinning) {
    Component c;
    const uint64_t start = TickCount64();
    int passes = 0;
    while (TickCount64() - start < 100 && c.Wait(20, c.Window())) ++passes;
    // In 100 ms, passes that each sleep 20 ms fit 5 times; 6 allows for the boundary. A spinning
    // Wait would run far more passes.
    EXPECT_LE(passes, 6);
}

TEST(NetComponent, TimeoutUnits) {
    struct Case {
        bool milliseconds;
        uint32_t set;
        uint32_t got;
        uint64_t span;
    };
    for (const Case& t :
         {Case{false, 30, 30, 30000}, Case{true, 1500, 1500, 1500}, Case{false, 0, 0, 0}}) {
        Component c;
        c.SetTimeoutInMilliseconds(t.milliseconds);
        c.SetTimeout(t.set);
        EXPECT_EQ(c.GetTimeout(), t.got);
        const uint64_t now = TickCount64();
        const uint64_t deadline = c.StartTimer();
        if (t.span == 0) {
            EXPECT_EQ(deadline, 0u);
        } else {
            // The deadline must lie between the clock read before StartTimer plus the span and the
            // clock read after it plus the span.
            EXPECT_GE(deadline, now + t.span);
            EXPECT_LE(deadline, TickCount64() + t.span);
        }
    }
}

TEST(NetComponent, SetErrorCodeFillsOnlyAnEmptyText) {
    struct Case {
        int code;
        const char* before;
        const char* after;
        int result;
    };
    // A code of 0 leaves the text and returns 0. Codes like 10061 or unknown codes fill only an
    // empty text, as "[code] description" or "(no description available)". Codes 301 and 200
    // overwrite even a set text, and every call returns the code it was given.
    const Case cases[] = {
        {0, "kept", "kept", 0},
        {10061, "", "[10061] Connection refused", 10061},
        {12345, "", "[12345] (no description available)", 12345},
        {10061, "already", "already", 10061},
        {301, "already", "Interrupted.", 301},
        {200, "already", "Out of memory.", 200},
    };
    for (const Case& t : cases) {
        Component c;
        c.SetErrorText(t.before);
        EXPECT_EQ(c.SetErrorCode(t.code), t.result);
        EXPECT_EQ(c.Text(), t.after) << t.code;
    }
}

TEST(NetComponent, SettingsAnswerAndStore) {
    // The socket layer is set up first so the WinsockVersion and WinsockStatus answers are
    // defined.
    InitSocketLayer();
    Component c;
    struct Case {
        const char* request;
        int result;
        const char* answer;
    };
    // "Name" reads a setting and "Name=value" writes it, a write answering with an empty string.
    // Names match without regard to case. WinsockVersion and WinsockStatus ignore writes. A named
    // traffic type is stored as a number. Boolean writes are read back as either "True" or "1". An
    // unknown name returns -1 with an empty answer.
    const Case cases[] = {
        {"WinsockVersion", 0, "2.2"},
        {"WinsockVersion=9.9", 0, ""},
        {"WinsockVersion", 0, "2.2"},
        {"WinsockStatus=5", 0, ""},
        {"WinsockStatus", 0, "0"},
        {"QOSTrafficType=voice", 0, ""},
        {"qostraffictype", 0, "4"},
        {"QOSTrafficType=7", 0, ""},
        {"QOSTrafficType", 0, "7"},
        {"SSLSecurityFlags=0x80000000", 0, ""},
        {"SSLSecurityFlags", 0, "-2147483648"},
        {"SSLCipherStrength=128", 0, ""},
        {"SSLCipherStrength", 0, "128"},
        {"SelectWaitMillis=5", 0, ""},
        {"SelectWaitMillis", 0, "5"},
        {"AbsoluteTimeout=true", 0, ""},
        {"AbsoluteTimeout", 0, "True"},
        {"TimeoutInMilliseconds=yes", 0, ""},
        {"TimeoutInMilliseconds", 0, "1"},
        {"UseIPv6", 0, "False"},
        {"SSLProvider", 0, "Microsoft Unified Security Protocol Provider"},
        {"KerberosSPN=HTTP/proxy.example", 0, ""},
        {"KerberosSPN", 0, "HTTP/proxy.example"},
        {"RecordToFile=trace.txt", 0, ""},
        {"RecordToFile", 0, "trace.txt"},
        {"CodePage", 0, "0"},
        {"NoSuchSetting", -1, ""},
    };
    for (const Case& t : cases) {
        const char* answer = nullptr;
        EXPECT_EQ(c.ConfigText(t.request, &answer), t.result) << t.request;
        EXPECT_STREQ(answer, t.answer) << t.request;
    }
    // The flag written in hex reads back through ConfigText as the signed -2147483648, but this
    // getter returns it unsigned.
    EXPECT_EQ(c.SSLSecurityFlags(), 0x80000000u);
    EXPECT_EQ(c.SelectWaitMillis(), 5);
}

TEST(NetComponent, LocalHostIsBoundByAddressOrLeftToTheSystem) {
    Component c;
    EXPECT_EQ(c.SetLocalHost("127.0.0.1"), 0);
    EXPECT_STREQ(c.GetLocalHost(), "127.0.0.1");
    EXPECT_EQ(c.SetLocalHost(""), 0);
    // An empty local host leaves the IPv4 bind address at 0 for the system to choose, while
    // GetLocalHost still reports a non-empty name.
    EXPECT_EQ(c.LocalIPv4(), 0u);
    EXPECT_GT(std::string(c.GetLocalHost()).size(), 0u);  // the machine's name
    c.SetUseIPv6(true);
    EXPECT_EQ(c.SetLocalHost("::1"), 0);
    EXPECT_STREQ(c.GetLocalHost(), "::1");
    // With IPv6 on, the "%3" suffix becomes scope id 3 in the stored address.
    EXPECT_EQ(c.SetLocalHost("fe80::1%3"), 0);
    EXPECT_EQ(c.LocalIPv6().sin6_scope_id, 3u);
}

TEST(NetComponent, SshKeysCannotBeDecoded) {
    Component c;
    CDynString a, b;
    // Both decoders refuse any input with 280 and a fixed text naming the key kind.
    EXPECT_EQ(c.DecodeSsh2PrivateKey("k", 1, "p", a, b), 280);
    EXPECT_EQ(c.Text(), "Cannot decode SSH2 private encrypted key.");
    EXPECT_EQ(c.DecodeSsh2PublicKey("k", 1, a, b), 280);
    EXPECT_EQ(c.Text(), "Cannot decode SSH2 public key.");
}

TEST(NetComponent, SecondInitializeKeepsTheWindow) {
    Component c;
    const WindowId first = c.Window();
    c.Initialize();
    // Initializing a second time keeps the same window id, and that window is still alive.
    EXPECT_EQ(c.Window(), first);
    EXPECT_TRUE(EventLoop::ForThread().IsWindow(first));
}

}  // namespace
}  // namespace acctlink
