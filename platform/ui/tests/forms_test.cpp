#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <vector>

#include "platform/ui/forms.h"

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
