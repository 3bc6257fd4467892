/*
 * Checks where windows open: first a table of sizes and owner rectangles run through
 * OpeningGeometry against a fixed 1280x800 screen and frame, then real windows of several kinds
 * shown on the primary screen. Each expected rectangle is the client area; the frame added around
 * it must lie whole on the screen and, where it fits, be centred on the owner, or on the screen
 * when there is none.
 */
#include "platform/ui/placement.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include "platform/ui/titlebar.h"

using platform::ui::OpeningGeometry;

namespace {

// Left 4, top 30, right 4, bottom 4, so a frame adds 8 to a width and 34 to a height.
const QMargins Frame(4, 30, 4, 4);
const QRect Screen(0, 0, 1280, 800);

struct PlaceCase {
    const char* name;
    QSize size;
    QRect owner;
    QRect expected;
};

class OpeningPlace : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(OpeningPlace, IsCentredAndWholeOnTheScreen) {
    const PlaceCase& c = GetParam();
    const QRect got = OpeningGeometry(c.size, Frame, c.owner, Screen);
    EXPECT_EQ(got, c.expected);
    EXPECT_TRUE(Screen.contains(got.marginsAdded(Frame)));
}

// On owner {100,100,600,400} the 208x134 frame centres at 399,299, giving client 300,263; at the
// bottom right the 608x534 frame is pushed in to 672,266, so the client starts at 676,296; a
// 2000x1000 window shrinks to the screen less the frame, 1272x766.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpeningPlace,
    ::testing::Values(
        // (1280 - 408) / 2 + 4, (800 - 334) / 2 + 30
        PlaceCase{"NoOwnerCentresOnTheScreen", {400, 300}, {}, {440, 263, 400, 300}},
        PlaceCase{"OnItsOwner", {200, 100}, {100, 100, 600, 400}, {300, 263, 200, 100}},
        // centred on this owner the title bar would be above the screen
        PlaceCase{"OwnerAtTheTopLeftCorner", {600, 500}, {0, 0, 300, 200}, {4, 30, 600, 500}},
        PlaceCase{"OwnerAtTheBottomRight", {600, 500}, {1100, 700, 180, 100}, {676, 296, 600, 500}},
        PlaceCase{"LargerThanTheScreenShrinks", {2000, 1000}, {}, {4, 30, 1272, 766}}),
    [](const auto& info) { return std::string(info.param.name); });

// Windows of every kind the program opens, shown for real on the offscreen screen.
TEST(WindowPlacement, ShownWindowsOpenCentredOnTheirOwnerOrTheScreen) {
    const platform::ui::WindowPlacement placement;
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget owner;
    owner.resize(300, 200);
    // Near the right edge of the available area, so windows centred on it come close to that edge.
    owner.move(available.right() - 320, available.top() + 40);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));

    QWidget lone;
    lone.resize(320, 240);
    QDialog owned(&owner);
    owned.resize(200, 120);
    QWidget tool(&owner, Qt::Tool);
    tool.resize(220, 100);
    // A short text under a long title.
    QDialog titled(&owner);
    titled.setWindowTitle(QStringLiteral("Please Choose Date Required"));
    titled.resize(60, 40);
    QWidget placedByCode;
    placedByCode.resize(200, 100);
    placedByCode.move(available.right() - 50, available.bottom() - 20);  // mostly off screen
    const struct {
        const char* name;
        QWidget* window;
        QRect around;  // empty: placed by the code, only brought on screen
    } cases[] = {
        {"lone", &lone, available},
        {"dialog", &owned, owner.frameGeometry()},
        {"tool", &tool, owner.frameGeometry()},
        {"placedByCode", &placedByCode, {}},
        {"titled", &titled, owner.frameGeometry()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(c.window));
        const QRect outer = c.window->frameGeometry();
        EXPECT_TRUE(available.contains(outer))
            << available.width() << "x" << available.height() << " " << outer.x() << ","
            << outer.y() << " " << outer.width() << "x" << outer.height();
        EXPECT_GE(c.window->geometry().top(), available.top());
        // The titled dialog was given only 60 pixels of width, so this requires it to have grown
        // to what its title needs.
        EXPECT_GE(c.window->width(), platform::ui::TitleBarWidth(c.window->windowTitle()));
        if (!c.around.isEmpty()) {
            // Centred, unless that would leave part of it off the screen.
            QRect centred = outer;
            centred.moveCenter(c.around.center());
            // Centring is required only when the centred frame fits; a distance of two pixels
            // allows for halving odd sizes.
            if (available.contains(centred)) {
                EXPECT_LE((outer.center() - c.around.center()).manhattanLength(), 2);
            }
        }
    }
}

}  // namespace
