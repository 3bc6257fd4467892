/*
 * Drives CommandBars through a small ribbon window and checks what reaches the Qt widgets.
 * Controls are found by id, in nested lists only when asked, and buttons and menu items emit
 * Execute while opening a pop-up does not. A check mark changes only when the program sets it, and
 * captions, icons, visibility and right alignment reach the buttons. Removal and resizing update
 * the client area, and the layout settles. RibbonWindow builds the same controls for each test,
 * and executedId reads the control out of an Execute emission.
 */
#include "platform/ui/ribbon.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <utility>
#include <vector>

#include "platform/testsupport/idlewindow.h"

using platform::ui::CommandBarControl;
using platform::ui::CommandBars;
using platform::ui::ControlType;

namespace {

// A window with an application menu, a bar with a plain button, a pop-up holding a button and
// a check box, and a quick-access button.
struct RibbonWindow {
    // The bars are a child of the window and go with it; the ids are 101, 105 and 102 in the
    // application menu, 22 and 26 on the bar, 261 inside the pop-up and 106 in quick access.
    RibbonWindow() : bars(new CommandBars(&window)) {
        window.resize(600, 400);
        auto* file = bars->SetApplicationButton(101, QStringLiteral("&File"), 101);
        file->Controls()->Add(ControlType::CheckBox, 105, QStringLiteral("Forward"));
        file->Controls()->Add(ControlType::Button, 102, QStringLiteral("Balance"));
        auto* bar = bars->AddRibbonBar(QStringLiteral("The Ribbon"));
        bar->Add(ControlType::Button, 22, QStringLiteral("Send"));
        auto* tools = bar->Add(ControlType::Popup, 26, QStringLiteral("Tools"));
        tools->Controls()->Add(ControlType::Button, 261, QStringLiteral("Groups"));
        bars->QuickAccessControls()->Add(ControlType::Button, 106, QStringLiteral("Check"));
        window.show();
    }
    QWidget window;
    CommandBars* bars;
};

// The first argument of each Execute emission is the control that ran.
int executedId(const QSignalSpy& spy, int index) {
    return spy.at(index).at(0).value<CommandBarControl*>()->Id();
}

}  // namespace

TEST(CommandBars, FindsControlsByIdInNestedListsOnlyWhenAskedTo) {
    RibbonWindow w;
    // Asking for another ribbon bar hands back the existing one, which is why item 261 inside its
    // pop-up is found through it with a nested search.
    auto* bar = w.bars->AddRibbonBar(QStringLiteral("again"));
    EXPECT_EQ(w.bars->ribbonName(), QStringLiteral("The Ribbon"));  // one ribbon bar
    EXPECT_EQ(bar->Find(261), nullptr);
    ASSERT_NE(bar->Find(261, true), nullptr);
    EXPECT_EQ(bar->Find(261, true)->Caption(), QStringLiteral("Groups"));
    for (int id : {101, 105, 102, 22, 26, 261, 106})
        EXPECT_NE(w.bars->FindControl(id, true), nullptr) << id;
    EXPECT_EQ(w.bars->FindControl(999, true), nullptr);
    EXPECT_EQ(w.bars->FindControl(105, true)->Type(), ControlType::CheckBox);
}

TEST(CommandBars, ButtonsAndMenuItemsExecuteAndPopUpsDoNot) {
    RibbonWindow w;
    QSignalSpy spy(w.bars, &CommandBars::Execute);
    // The four commands come from a bar button click, a pop-up item, an application menu item and
    // a quick-access click, and arrive in that order.
    QTest::mouseClick(w.bars->FindControl(22)->button(), Qt::LeftButton);
    w.bars->FindControl(261, true)->action()->trigger();
    w.bars->FindControl(102, true)->action()->trigger();
    QTest::mouseClick(w.bars->FindControl(106)->button(), Qt::LeftButton);
    ASSERT_EQ(spy.count(), 4);
    EXPECT_EQ(executedId(spy, 0), 22);
    EXPECT_EQ(executedId(spy, 1), 261);
    EXPECT_EQ(executedId(spy, 2), 102);
    EXPECT_EQ(executedId(spy, 3), 106);

    // Opening a pop-up or the application menu is no command.
    spy.clear();
    auto* tools = w.bars->FindControl(26)->button();
    // showMenu does not return until the menu closes, so a zero timer queued first closes it from
    // inside the menu's event loop; with the menu as context the call is dropped if the menu is
    // gone.
    QTimer::singleShot(0, tools->menu(), [m = tools->menu()] { m->close(); });
    tools->showMenu();
    auto* file = w.bars->ApplicationButton()->button();
    QTimer::singleShot(0, file->menu(), [m = file->menu()] { m->close(); });
    file->showMenu();
    EXPECT_EQ(spy.count(), 0);
}

TEST(CommandBars, CheckMarkMovesOnlyWhenTheProgramSetsIt) {
    RibbonWindow w;
    CommandBarControl* forward = w.bars->FindControl(105, true);
    QSignalSpy spy(w.bars, &CommandBars::Execute);
    // Triggering the check box is a command, yet its mark stays off until setChecked; once set, a
    // further trigger leaves it on.
    forward->action()->trigger();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_FALSE(forward->Checked());
    EXPECT_FALSE(forward->action()->isChecked());
    forward->setChecked(true);
    EXPECT_TRUE(forward->action()->isChecked());
    forward->action()->trigger();
    EXPECT_TRUE(forward->Checked());
    EXPECT_TRUE(forward->action()->isChecked());
}

TEST(CommandBars, CaptionIconVisibilityAndFlagsReachTheWidgets) {
    RibbonWindow w;
    // Picture number 7 is registered on the bars, then chosen for Send through setIconId.
    w.bars->setIcon(7, QIcon(QPixmap(16, 16)));
    CommandBarControl* send = w.bars->FindControl(22);
    // Leading and trailing blanks reach the button as given.
    send->setCaption(QStringLiteral(" Monet "));
    send->setIconId(7);
    EXPECT_EQ(send->button()->text(), QStringLiteral(" Monet "));
    EXPECT_FALSE(send->button()->icon().isNull());
    send->setVisible(false);
    EXPECT_FALSE(send->button()->isVisible());
    send->setVisible(true);
    EXPECT_TRUE(send->button()->isVisible());

    CommandBarControl* groups = w.bars->FindControl(261, true);
    groups->setVisible(false);
    EXPECT_FALSE(groups->action()->isVisible());

    // Flag 1 moves a control to the right end of the bar.
    CommandBarControl* tools = w.bars->FindControl(26);
    // Lets the pending layout run so button positions are current before and after the flag is
    // set.
    QApplication::processEvents();
    EXPECT_LT(tools->button()->x(), w.window.width() / 2);
    tools->setFlags(platform::ui::ControlFlagRightAlign);
    QApplication::processEvents();
    EXPECT_GT(tools->button()->x(), send->button()->x());
    EXPECT_GT(tools->button()->geometry().right(), w.window.width() / 2);
}

TEST(CommandBars, RemovedControlsAreGoneAndTheClientAreaFollowsTheWindow) {
    RibbonWindow w;
    // An empty name also hands back the one ribbon bar, and removing the pop-up takes its nested
    // item 261 with it.
    auto* bar = w.bars->AddRibbonBar(QString());
    bar->Remove(w.bars->FindControl(26));
    EXPECT_EQ(w.bars->FindControl(26), nullptr);
    EXPECT_EQ(w.bars->FindControl(261, true), nullptr);

    QSignalSpy resized(w.bars, &CommandBars::ResizeClient);
    w.window.resize(700, 500);
    QApplication::processEvents();
    EXPECT_GE(resized.count(), 1);
    const QRect client = w.bars->GetClientRect();
    EXPECT_EQ(client.width(), 700);
    EXPECT_EQ(client.top(), w.bars->geometry().bottom() + 1);
    // A window 500 high ends at row 499, since a QRect bottom is inclusive; the client area starts
    // on the row under the bars.
    EXPECT_EQ(client.bottom(), 499);
}

TEST(CommandBars, ShownBarsComeToRestAfterAnyChange) {
    // The bars fit themselves to their window on every layout request; that fitting must not
    // ask for another one, whatever was changed last.
    const std::vector<std::pair<const char*, std::function<void(RibbonWindow&)>>> cases = {
        {"nothing", [](RibbonWindow&) {}},
        {"caption", [](RibbonWindow& w) { w.bars->FindControl(22)->setCaption("  Send now  "); }},
        {"check mark", [](RibbonWindow& w) { w.bars->FindControl(105, true)->setChecked(true); }},
        {"right alignment",
         [](RibbonWindow& w) {
             w.bars->FindControl(26)->setFlags(platform::ui::ControlFlagRightAlign);
         }},
        {"window size", [](RibbonWindow& w) { w.window.resize(800, 500); }},
    };
    // A fresh window for each case, so each change is the last one before the count.
    for (const auto& [name, change] : cases) {
        RibbonWindow w;
        change(w);
        // Fewer than 10 layout requests over an idle second counts as settled.
        EXPECT_LT(testsupport::layoutRequestsOverIdleSecond(&w.window), 10) << name;
        EXPECT_EQ(w.bars->width(), w.window.width()) << name;
        EXPECT_EQ(w.bars->height(), w.bars->sizeHint().height()) << name;
    }
}

TEST(CommandBars, AControlWithoutAPictureOfItsIconNumberShowsThePictureOfItsId) {
    const struct {
        const char* name;
        int iconId;          // set on the control "Send" (id 22)
        bool pictureOfId;    // picture 22 given
        bool pictureOfIcon;  // picture of iconId given
        bool shown;
        bool ofIcon;  // the picture shown is the icon number's
    } cases[] = {
        {"icon 0, picture of the id", 0, true, false, true, false},
        {"unknown icon number, picture of the id", 1200, true, false, true, false},
        {"icon number with its picture", 1200, true, true, true, true},
        {"no picture at all", 0, false, false, false, false},
    };
    for (const auto& c : cases) {
        RibbonWindow w;
        // Red for the id's picture and blue for the icon number's, so the centre pixel tells which
        // one is shown.
        QPixmap ofId(16, 16), ofIcon(16, 16);
        ofId.fill(Qt::red);
        ofIcon.fill(Qt::blue);
        if (c.pictureOfId) w.bars->setIcon(22, QIcon(ofId));
        if (c.pictureOfIcon) w.bars->setIcon(c.iconId, QIcon(ofIcon));
        CommandBarControl* send = w.bars->FindControl(22);
        send->setIconId(c.iconId);
        const QIcon shown = send->button()->icon();
        EXPECT_EQ(!shown.isNull(), c.shown) << c.name;
        if (c.shown) {
            EXPECT_EQ(shown.pixmap(16, 16).toImage().pixelColor(8, 8),
                      QColor(c.ofIcon ? Qt::blue : Qt::red))
                << c.name;
        }
        // The icon number reads back as set even when the id's picture is the one shown.
        EXPECT_EQ(send->IconId(), c.iconId) << c.name;
    }
}

TEST(CommandBars, APopUpsButtonDropsItsHoverHighlightWhenItsMenuClosesElsewhere) {
    RibbonWindow w;
    QApplication::processEvents();
    for (QToolButton* b :
         {w.bars->FindControl(26)->button(), w.bars->ApplicationButton()->button()}) {
        SCOPED_TRACE(b->objectName().toStdString());
        // The pointer was over the button when it was pressed, then went into the menu and
        // closed it somewhere off the button.
        b->setAttribute(Qt::WA_UnderMouse, true);
        QCursor::setPos(b->mapToGlobal(QPoint(b->width() + 300, b->height() + 300)));
        // A zero timer closes the menu that showMenu waits on, as in the Execute test.
        QTimer::singleShot(0, b->menu(), [m = b->menu()] { m->close(); });
        b->showMenu();
        EXPECT_FALSE(b->underMouse());
    }
}

// A window too narrow for the captions with their blanks: the bar may squeeze the buttons down
// to their words, which they then draw whole, never cut short in the middle.
TEST(CommandBars, SqueezedCommandsShowTheirWordsWhole) {
    QWidget window;
    auto* bars = new CommandBars(&window);
    auto* bar = bars->AddRibbonBar(QStringLiteral("The Ribbon"));
    const QString padded[] = {
        QStringLiteral("   &Send Message   "), QStringLiteral("   Sent Messages  "),
        QStringLiteral("      Tools       "), QStringLiteral("      Setup       ")};
    // Ids run 22 to 25, one per caption; afterwards id is one past the last.
    int id = 22;
    for (const QString& caption : padded) bar->Add(ControlType::Button, id++, caption);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    // roomy sums the widths the buttons ask for with their blanks, least the smallest widths they
    // accept.
    int roomy = 0, least = 0;
    for (int i = 22; i < id; ++i) {
        roomy += bars->FindControl(i)->button()->sizeHint().width();
        least += bars->FindControl(i)->button()->minimumSizeHint().width();
    }
    ASSERT_LT(least, roomy);  // the blanks may give way
    // Narrowing the window to the bars' minimum width forces every button below its preferred
    // width.
    window.resize(bars->minimumSizeHint().width(), 200);
    QCoreApplication::processEvents();
    for (int i = 22; i < id; ++i) {
        QToolButton* b = bars->FindControl(i)->button();
        SCOPED_TRACE(b->text().toStdString());
        ASSERT_LT(b->width(), b->sizeHint().width()) << "not squeezed";
        // What it draws is what the same button draws with its words alone.
        const QImage drawn = b->grab().toImage();
        const QString caption = b->text();
        b->setText(caption.trimmed());
        const QImage words = b->grab().toImage();
        b->setText(caption);
        EXPECT_EQ(drawn, words);
    }
}
