#include "platform/ui/forms.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/events.h"
#include "platform/ui/messagebox.h"
#include "platform/ui/pickers.h"

using platform::ui::Forms;

namespace {

std::vector<int> destroyedOrder;
int created = 0;

template <int N>
class Window : public QWidget {
public:
    Window() { ++created; }
    ~Window() override { destroyedOrder.push_back(N); }
};

void runDeferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

class FormsTest : public ::testing::Test {
protected:
    void SetUp() override {
        destroyedOrder.clear();
        created = 0;
    }
    void TearDown() override {
        Forms::unloadAll();
        runDeferredDeletes();
        EXPECT_TRUE(Forms::loaded().empty());
    }
};

}  // namespace

TEST_F(FormsTest, DefaultInstanceIsLoadedOnceOnFirstUse) {
    EXPECT_FALSE(Forms::isLoaded<Window<1>>());
    EXPECT_EQ(Forms::loadedOrNull<Window<1>>(), nullptr);
    auto* a = Forms::instance<Window<1>>();
    EXPECT_EQ(Forms::instance<Window<1>>(), a);
    EXPECT_EQ(Forms::loadedOrNull<Window<1>>(), a);
    EXPECT_NE(static_cast<QWidget*>(Forms::instance<Window<2>>()), static_cast<QWidget*>(a));
    EXPECT_EQ(created, 2);
}

TEST_F(FormsTest, UnloadHidesForgetsAndDeletesLater) {
    QPointer<Window<1>> a = Forms::instance<Window<1>>();
    a->show();
    Forms::unload<Window<1>>();
    EXPECT_FALSE(Forms::isLoaded<Window<1>>());
    ASSERT_FALSE(a.isNull());  // still alive until the event loop runs
    EXPECT_FALSE(a->isVisible());
    runDeferredDeletes();
    EXPECT_TRUE(a.isNull());
    Forms::instance<Window<1>>();
    EXPECT_EQ(created, 2);  // a fresh window, not the unloaded one
}

TEST_F(FormsTest, UnloadAllGoesFromTheLastLoadedToTheFirst) {
    Forms::instance<Window<1>>();
    Forms::instance<Window<2>>();
    Forms::track(new Window<3>);  // a window that is not a default instance
    Forms::instance<Window<4>>();
    Forms::instance<Window<2>>();  // using a loaded window again does not change its place
    std::vector<QWidget*> order = Forms::loaded();
    ASSERT_EQ(order.size(), 4u);
    Forms::unloadAll();
    EXPECT_TRUE(Forms::loaded().empty());
    runDeferredDeletes();
    EXPECT_EQ(destroyedOrder, (std::vector<int>{4, 3, 2, 1}));
}

TEST_F(FormsTest, WindowDeletedElsewhereIsForgotten) {
    auto* a = Forms::instance<Window<1>>();
    a->setAttribute(Qt::WA_DeleteOnClose);
    a->show();
    a->close();
    runDeferredDeletes();
    EXPECT_EQ(destroyedOrder, std::vector<int>{1});
    EXPECT_FALSE(Forms::isLoaded<Window<1>>());

    auto* tracked = new Window<2>;
    Forms::track(tracked);
    Forms::track(tracked);  // tracking twice keeps one entry
    EXPECT_EQ(Forms::loaded().size(), 1u);
    delete tracked;
    EXPECT_TRUE(Forms::loaded().empty());

    Forms::instance<Window<1>>();
    EXPECT_EQ(created, 3);
}

namespace {

// A handler of a window that runs events before it is done, as long commands do.
struct PumpKind {
    const char* name;
    // Runs events, and `kill` from an event inside them; `gone` tells when the window was told
    // to go.
    std::function<void(const std::function<void()>& kill, const bool& gone)> pump;
};

// How the window is told to go, from an event that runs inside that pump.
struct EndKind {
    const char* name;
    std::function<void(QWidget*)> end;
};

const std::vector<PumpKind>& loopPumps() {
    static const std::vector<PumpKind> p{
        {"DoEvents",
         [](const std::function<void()>& kill, const bool&) {
             QTimer::singleShot(0, kill);
             platform::doEvents();
         }},
        {"DoEventsPaced",
         [](const std::function<void()>& kill, const bool&) {
             QTimer::singleShot(0, kill);
             platform::doEventsPaced(0);
         }},
        {"WaitUntil",
         [](const std::function<void()>& kill, const bool& gone) {
             QTimer::singleShot(0, kill);
             EXPECT_TRUE(platform::waitUntil([&] { return gone; }, 10000));
         }},
        {"PumpFor",
         [](const std::function<void()>& kill, const bool&) {
             QTimer::singleShot(0, kill);
             platform::pumpFor(30);
         }},
        // A modal box of the window's own; the event that ends the window also answers it.
        {"MessageBox",
         [](const std::function<void()>& kill, const bool&) {
             QTimer::singleShot(0, kill);
             QTimer::singleShot(5, [] {
                 if (QWidget* box = QApplication::activeModalWidget()) box->close();
             });
             platform::ui::MsgBox(QStringLiteral("Working"), platform::ui::OKOnly);
         }},
        // A pump inside an event that itself runs inside a pump.
        {"PumpInsideAPump",
         [](const std::function<void()>& kill, const bool& gone) {
             bool innerRan = false;
             QTimer::singleShot(0, [&] {
                 QTimer::singleShot(0, kill);
                 platform::waitUntil([&] { return gone; }, 10000);
                 innerRan = true;
             });
             EXPECT_TRUE(platform::waitUntil([&] { return innerRan; }, 10000));
         }},
    };
    return p;
}

const std::vector<EndKind>& loopEnds() {
    static const std::vector<EndKind> e{
        {"Unload", [](QWidget* w) { Forms::unload(w); }},
        {"UnloadAll", [](QWidget*) { Forms::unloadAll(); }},
        {"CloseBox",
         [](QWidget* w) {
             w->setAttribute(Qt::WA_DeleteOnClose);
             w->close();
         }},
        {"DeleteLater", [](QWidget* w) { w->deleteLater(); }},
    };
    return e;
}

struct LoopCase {
    size_t pump;
    size_t end;
};

class WindowGoneInItsOwnLoop : public FormsTest, public ::testing::WithParamInterface<LoopCase> {};

// A window told to go while one of its own handlers runs events (the tray's Exit unloading
// every window during a download) stays until that handler returns, then goes.
TEST_P(WindowGoneInItsOwnLoop, StaysUntilItsHandlerReturnsThenGoes) {
    const PumpKind& pump = loopPumps()[GetParam().pump];
    const EndKind& end = loopEnds()[GetParam().end];
    QPointer<Window<1>> w = Forms::instance<Window<1>>();
    w->show();
    bool gone = false;
    bool aliveAfterPump = false;
    bool handlerRan = false;
    QEventLoop loop;
    // The window's handler, run from the event loop as a click would be.
    QTimer::singleShot(0, w, [&] {
        const platform::WindowAtWork atWork(w);
        const auto kill = [&] {
            end.end(w);
            gone = true;
        };
        pump.pump(kill, gone);
        platform::doEvents();  // a long command goes on running events
        aliveAfterPump = !w.isNull();
        if (w) w->setWindowTitle(QStringLiteral("still here"));  // the handler goes on with it
        handlerRan = true;
        QTimer::singleShot(0, &loop, &QEventLoop::quit);
    });
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
    ASSERT_TRUE(handlerRan);
    EXPECT_TRUE(gone);
    EXPECT_TRUE(aliveAfterPump);
    EXPECT_TRUE(w.isNull());  // gone once the handler returned
    EXPECT_FALSE(Forms::isLoaded<Window<1>>());
}

std::vector<LoopCase> everyLoopCase() {
    std::vector<LoopCase> cases;
    for (size_t p = 0; p < loopPumps().size(); ++p)
        for (size_t e = 0; e < loopEnds().size(); ++e) cases.push_back({p, e});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, WindowGoneInItsOwnLoop, ::testing::ValuesIn(everyLoopCase()),
                         [](const auto& info) {
                             return std::string(loopPumps()[info.param.pump].name) +
                                    loopEnds()[info.param.end].name;
                         });

// A picker whose window is unloaded while it is up (the tray's Exit) closes with its cancel
// answer, and the window stays until the picker's caller has returned.
TEST_F(FormsTest, APickerClosesEmptyWhenItsWindowIsUnloaded) {
    const std::vector<std::pair<const char*, std::function<QString(QWidget*)>>> pickers = {
        {"file",
         [](QWidget* w) {
             return platform::ui::PickOpenFile(w, QString(), QDir::homePath(),
                                               QStringLiteral("All Files (*)"));
         }},
        {"folder",
         [](QWidget* w) { return platform::ui::PickFolder(w, QString(), QDir::homePath()); }},
    };
    for (const auto& [name, pick] : pickers) {
        SCOPED_TRACE(name);
        QPointer<Window<1>> w = Forms::instance<Window<1>>();
        w->show();
        bool closedByUnload = false;
        bool seen = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QPointer<QWidget> d = QApplication::activeModalWidget();
            if (!d || seen) return;
            seen = true;
            Forms::unloadAll();
            closedByUnload = !d || !d->isVisible();
            if (d && d->isVisible()) d->close();  // left up, it would hold the test
        });
        poll.start(10);
        const QString chosen = pick(w);
        poll.stop();
        EXPECT_TRUE(seen);
        EXPECT_TRUE(closedByUnload);
        EXPECT_EQ(chosen, QString());
        EXPECT_FALSE(w.isNull());
        runDeferredDeletes();
        EXPECT_TRUE(w.isNull());
    }
}

// Another window unloaded while one is at work goes as usual: only the window whose handler
// runs is held (the tray's Exit unloads the main window, whose going ends the program).
TEST_F(FormsTest, AnotherWindowUnloadedDuringAWindowsWorkGoesAtOnce) {
    QPointer<Window<1>> working = Forms::instance<Window<1>>();
    QPointer<Window<2>> other = Forms::instance<Window<2>>();
    bool otherGoneDuringWork = false;
    QEventLoop loop;
    QTimer::singleShot(0, working, [&] {
        const platform::WindowAtWork atWork(working);
        QTimer::singleShot(0, [&] { Forms::unload(other); });
        platform::waitUntil([&] { return other.isNull(); }, 5000);
        otherGoneDuringWork = other.isNull();
        QTimer::singleShot(0, &loop, &QEventLoop::quit);
    });
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_TRUE(otherGoneDuringWork);
    EXPECT_FALSE(working.isNull());
}

}  // namespace

namespace {

// A part of a window at work whose deletion was held must stay until that window's handler
// returns, whatever other window finishes its own work meanwhile (two commands at work at
// once, the second one run from inside the first's pump).
TEST_F(FormsTest, HeldPartOfAWindowStaysWhenAnotherWindowsWorkEnds) {
    QPointer<Window<1>> first = Forms::instance<Window<1>>();
    QPointer<Window<2>> second = Forms::instance<Window<2>>();
    QPointer<QWidget> part = new QWidget(first);
    bool partAliveAfterOtherWork = false;
    bool handlerRan = false;
    QEventLoop loop;
    QTimer::singleShot(0, first, [&] {
        const platform::WindowAtWork atWork(first);
        part->deleteLater();
        runDeferredDeletes();  // held: the part belongs to the window at work
        // The second window's command runs and returns while the first one is still at work.
        QTimer::singleShot(0, second, [&] { const platform::WindowAtWork other(second); });
        platform::doEvents();
        runDeferredDeletes();
        partAliveAfterOtherWork = !part.isNull();
        handlerRan = true;
        QTimer::singleShot(0, &loop, &QEventLoop::quit);
    });
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
    ASSERT_TRUE(handlerRan);
    EXPECT_TRUE(partAliveAfterOtherWork);
    runDeferredDeletes();
    EXPECT_TRUE(part.isNull());  // goes once its own window's handler has returned
}

}  // namespace

namespace {

class WindowGoneUnderAModalDialog : public FormsTest,
                                    public ::testing::WithParamInterface<size_t> {};

// A handler that shows a modal dialog of its window, without marking the window at work
// itself, may see the window told to go while the dialog is up: the window, and the dialog on
// the handler's stack, stay until the dialog's exec has returned.
TEST_P(WindowGoneUnderAModalDialog, StaysUntilTheExecReturns) {
    const EndKind& end = loopEnds()[GetParam()];
    QPointer<Window<1>> w = Forms::instance<Window<1>>();
    w->show();
    bool aliveWhileUp = false;
    bool closedByTheEnd = false;
    bool aliveAfterExec = false;
    bool handlerRan = false;
    QEventLoop loop;
    QTimer::singleShot(0, w, [&] {
        QDialog dialog(w);
        QTimer::singleShot(0, &dialog, [&] {
            end.end(w);
            // An unload closes the dialog with its cancel answer; other ends leave it up.
            closedByTheEnd = !dialog.isVisible();
            aliveWhileUp = !w.isNull();
            QTimer::singleShot(30, &dialog, [&] {
                aliveWhileUp = !w.isNull();
                dialog.reject();
            });
        });
        platform::ui::exec(dialog);
        aliveAfterExec = !w.isNull();
        handlerRan = true;
        QTimer::singleShot(0, &loop, &QEventLoop::quit);
    });
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
    ASSERT_TRUE(handlerRan);
    EXPECT_TRUE(aliveWhileUp);
    EXPECT_EQ(closedByTheEnd, QString::fromLatin1(end.name).startsWith(QLatin1String("Unload")));
    EXPECT_TRUE(aliveAfterExec);
    runDeferredDeletes();
    EXPECT_TRUE(w.isNull());
}

INSTANTIATE_TEST_SUITE_P(Table, WindowGoneUnderAModalDialog,
                         ::testing::Range<size_t>(0, loopEnds().size()),
                         [](const auto& info) { return std::string(loopEnds()[info.param].name); });

}  // namespace
