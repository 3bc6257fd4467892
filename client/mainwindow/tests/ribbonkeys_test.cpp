// The ribbon's commands with the keyboard alone, pressed as real keys on the window: Tab reaches
// the bar, the arrows move along it and into and out of its menus, Enter and Space run a
// command.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QWindow>
#include <vector>

#include "client/mainwindow/frmSMSClient.h"
#include "client/mainwindow/tests/mainwindowtest.h"
#include "client/records/programflags.h"
#include "client/sendpane/sendpane.h"
#include "platform/testsupport/contrast.h"

using namespace mainwindowtest;
namespace ui = platform::ui;

namespace {

struct Key {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};

class RibbonKeys : public MainWindowFixture {
protected:
    RibbonKeys() { settingsForAQuietLoad(); }

    frmSMSClient* load() {
        auto* w = ui::Forms::instance<frmSMSClient>();
        w->others = others.parts();
        EXPECT_TRUE(w->Form_Load());
        w->resize(1000, 700);
        w->show();
        w->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(w));
        return w;
    }

    // A key as the window system delivers it: to the window with the focus, and from there to
    // an open menu.
    static void press(const Key& k) {
        QWindow* window = QGuiApplication::focusWindow();
        ASSERT_NE(window, nullptr);
        QTest::keyClick(window, k.key, k.modifiers);
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }

    // The command the keyboard is on: the focused button of the bar, or the button whose menu
    // is open.
    static int commandOn(frmSMSClient* w) {
        QWidget* popup = QApplication::activePopupWidget();
        for (QToolButton* b : w->CommandBars1->findChildren<QToolButton*>()) {
            if (popup ? b->menu() == popup : b->hasFocus()) {
                for (int id : {101, 22, 23, 24, 25, 1700, 26, 27, 28, 106})
                    if (auto* c = w->CommandBars1->FindControl(id, false); c && c->button() == b)
                        return id;
            }
        }
        return 0;
    }
};

// The commands in the order the arrows visit them: the application button, the bar's commands
// as shown left to right (the linked program's among them when it shows a caption; the blank
// place kept for it is passed over), then the quick-access one.
TEST_F(RibbonKeys, TabReachesTheBarAndTheArrowsVisitEveryCommand) {
    const struct {
        const char* link;  // Options\Link
        std::vector<int> visited;
    } cases[] = {
        {"0", {101, 22, 23, 24, 26, 27, 28, 106, 101}},
        {"6", {101, 22, 23, 24, 25, 26, 27, 28, 106, 101}},
        {"5", {101, 22, 23, 24, 1700, 26, 27, 28, 106, 101}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        saveSetting(QStringLiteral("Options"), QStringLiteral("Link"), QString::fromLatin1(c.link));
        frmSMSClient* w = load();
        w->sendPane->TxtNumber->setFocus(Qt::OtherFocusReason);
        QSignalSpy executed(w->CommandBars1, &ui::CommandBars::Execute);
        // Tab from the recipient's number comes to the bar within a round of the window.
        int presses = 0;
        while (!w->CommandBars1->isAncestorOf(QApplication::focusWidget()) && presses < 100) {
            press({Qt::Key_Tab});
            ++presses;
        }
        ASSERT_TRUE(w->CommandBars1->isAncestorOf(QApplication::focusWidget()))
            << "Tab never reached the bar; the focus is on "
            << (QApplication::focusWidget()
                    ? QApplication::focusWidget()->objectName().toStdString()
                    : std::string("nothing"));
        // Shift+Tab from the bar leaves it, and Tab comes back to it.
        press({Qt::Key_Backtab, Qt::ShiftModifier});
        EXPECT_FALSE(w->CommandBars1->isAncestorOf(QApplication::focusWidget()));
        press({Qt::Key_Tab});
        ASSERT_TRUE(w->CommandBars1->isAncestorOf(QApplication::focusWidget()));
        // Home goes to the first command; Right visits every command shown once, then comes
        // round.
        press({Qt::Key_Home});
        std::vector<int> visited{commandOn(w)};
        for (size_t i = 1; i < c.visited.size(); ++i) {
            press({Qt::Key_Right});
            visited.push_back(commandOn(w));
        }
        EXPECT_EQ(visited, c.visited);
        // Tab stops at the same commands, in the same order, and then leaves the bar.
        press({Qt::Key_Home});
        std::vector<int> tabbed;
        while (w->CommandBars1->isAncestorOf(QApplication::focusWidget()) && tabbed.size() < 20) {
            tabbed.push_back(commandOn(w));
            press({Qt::Key_Tab});
        }
        EXPECT_EQ(tabbed, std::vector<int>(c.visited.begin(), c.visited.end() - 1));
        press({Qt::Key_Backtab, Qt::ShiftModifier});
        EXPECT_EQ(commandOn(w), 106);
        // Left from the first goes round to the last; End to the last.
        press({Qt::Key_Home});
        press({Qt::Key_Left});
        EXPECT_EQ(commandOn(w), 106);
        press({Qt::Key_End});
        EXPECT_EQ(commandOn(w), 106);
        EXPECT_EQ(executed.count(), 0) << "moving ran a command";
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "moving opened a menu";
        ui::Forms::unloadAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// From the bar or from an open menu, each of the commands named in the table is reached and run
// by keys alone.
TEST_F(RibbonKeys, EveryCommandRunsByKeysAlone) {
    const struct {
        const char* name;
        std::vector<Key> keys;  // pressed with the keyboard on the Send Message command
        int runs;               // the command run at the end
    } cases[] = {
        {"Replies: Right, Enter", {{Qt::Key_Right}, {Qt::Key_Return}}, 23},
        {"Sent Messages: Right twice, Space",
         {{Qt::Key_Right}, {Qt::Key_Right}, {Qt::Key_Space}},
         24},
        {"Tools, Groups: Down opens the menu, Enter takes its first item",
         {{Qt::Key_Right}, {Qt::Key_Right}, {Qt::Key_Right}, {Qt::Key_Down},
          {Qt::Key_Return}},
         261},
        {"Setup: End, Left twice, Enter",
         {{Qt::Key_End}, {Qt::Key_Left}, {Qt::Key_Left}, {Qt::Key_Return}},
         27},
        {"Help, About: Left to the menu, Down, Down, Enter",
         {{Qt::Key_End}, {Qt::Key_Left}, {Qt::Key_Down}, {Qt::Key_Down}, {Qt::Key_Return}},
         282},
        // The menus' arrows move on along the bar, opening the next command's menu.
        {"File's menu, Right to Send Message, Right to Replies, Enter",
         {{Qt::Key_F, Qt::AltModifier}, {Qt::Key_Right}, {Qt::Key_Right}, {Qt::Key_Return}},
         23},
        {"Tools' menu, Right to Setup, Enter",
         {{Qt::Key_End},
          {Qt::Key_Left},
          {Qt::Key_Left},
          {Qt::Key_Left},
          {Qt::Key_Space},
          {Qt::Key_Right},
          {Qt::Key_Return}},
         27},
        {"Tools' menu, Left past the blank place of the linked program's command to Sent "
         "Messages, Enter",
         {{Qt::Key_End},
          {Qt::Key_Left},
          {Qt::Key_Left},
          {Qt::Key_Left},
          {Qt::Key_Return},
          {Qt::Key_Left},
          {Qt::Key_Return}},
         24},
        {"Setup, Right opens Help's menu, Enter on Help",
         {{Qt::Key_End}, {Qt::Key_Left}, {Qt::Key_Left}, {Qt::Key_Right}, {Qt::Key_Down},
          {Qt::Key_Return}},
         281},
        {"File's menu, Left comes round to Check For Replies",
         {{Qt::Key_F, Qt::AltModifier}, {Qt::Key_Left}, {Qt::Key_Return}},
         106},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        frmSMSClient* w = load();
        // The About box the Help menu opens is left at once.
        QTimer closer;
        closer.setInterval(10);
        QObject::connect(&closer, &QTimer::timeout, [] {
            if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
        });
        closer.start();
        std::vector<int> ran;
        QObject::connect(w->CommandBars1, &ui::CommandBars::Execute, w,
                         [&ran](ui::CommandBarControl* control) { ran.push_back(control->Id()); });
        w->CommandBars1->FindControl(22, false)->button()->setFocus(Qt::TabFocusReason);
        for (const Key& k : c.keys) press(k);
        EXPECT_EQ(ran, std::vector<int>{c.runs});
        closer.stop();
        if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
        ui::Forms::unloadAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The command the keyboard is on shows it in every profile: the edge of its button changes by
// 3:1 or more when the focus comes to it, and the ring stands 3:1 or more off the bar beside it
// (a ring in the bar's own colour only seems to shrink the button).
class RibbonFocusLooks : public RibbonKeys, public ::testing::WithParamInterface<const char*> {
protected:
    ~RibbonFocusLooks() override { mainwindow::SkinApplied() = false; }
};

TEST_P(RibbonFocusLooks, TheCommandTheKeyboardIsOnShowsIt) {
    shipSkins();
    saveSetting(QStringLiteral("Setup"), QStringLiteral("Skin"), QString::fromLatin1(GetParam()));
    frmSMSClient* w = load();
    EXPECT_EQ(mainwindow::SkinApplied(), QLatin1String(GetParam()) != QLatin1String("Classic"));
    for (int id : {101, 23, 26}) {
        SCOPED_TRACE(id);
        QToolButton* b = w->CommandBars1->FindControl(id, false)->button();
        // The window as drawn, so what a button leaves unpainted shows the bar behind it.
        w->sendPane->TxtNumber->setFocus(Qt::OtherFocusReason);
        QCoreApplication::processEvents();
        const QImage plain = w->grab().toImage();
        b->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        ASSERT_TRUE(b->hasFocus());
        const QImage focused = w->grab().toImage();
        const QPoint at = b->mapTo(w, QPoint(0, b->height() / 2));
        const auto pixel = [](const QImage& image, int x, int y) {
            return QColor(image.pixel(x, y));
        };
        double most = 1;
        int ring = at.x();
        for (int x = at.x(); x < at.x() + 3; ++x) {
            const double change =
                testsupport::contrastRatio(pixel(plain, x, at.y()), pixel(focused, x, at.y()));
            if (change > most) {
                most = change;
                ring = x;
            }
        }
        EXPECT_GE(most, 3.0) << "no focus mark at the button's edge";
        const QColor mark = pixel(focused, ring, at.y());
        // The bar just outside the button's left and right edges.
        for (int x : {at.x() - 1, at.x() + b->width()}) {
            if (x < 0 || x >= focused.width()) continue;
            const QColor beside = pixel(focused, x, at.y());
            EXPECT_GE(testsupport::contrastRatio(mark, beside), 3.0)
                << "the ring " << mark.name().toStdString() << " beside the bar's "
                << beside.name().toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Profiles, RibbonFocusLooks,
                         ::testing::Values("Classic", "Princess", "Royale", "Vista", "Office2007",
                                           "Prince", "Luna"));

}  // namespace
