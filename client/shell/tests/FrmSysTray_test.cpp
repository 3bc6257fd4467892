// The start-up form over a recording tray and windows, and two real copies of the program
// talking over the channel.
#include "client/shell/FrmSysTray.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QLocalSocket>
#include <QMessageBox>
#include <QProcess>
#include <QTest>
#include <QFileDialog>
#include <QMenu>
#include <QTimer>
#include <QWindow>

#include "client/messaging/sentitems.h"
#include "client/records/basGeneral.h"
#include "client/records/programend.h"
#include "client/records/signedinaccount.h"
#include "client/shell/FrmSource.h"
#include "client/shell/phoneicons.h"
#include "client/shell/tests/shelltest.h"
#include "platform/base/error.h"
#include "platform/base/events.h"
#include "platform/ipc/channel.h"
#include "platform/settings/settings.h"
#include "platform/testsupport/tempfolder.h"
#include "platform/ui/forms.h"
#include "platform/ui/messagebox.h"
#include "platform/ui/pickers.h"

using shell::FrmSysTray;
using shelltest::FakeTray;
using shelltest::RecordingWindows;

namespace {

// Each test runs in its own temporary current folder, which is also made the program folder. The
// fixture catches the tray the form makes, records window calls, makes the folder step always
// succeed, and records program-end codes instead of ending the process.
class TrayTest : public ::testing::Test {
protected:
    void SetUp() override {
        basGeneral::SetProgramFolder(folder.path());
        // The unique_ptr goes to whoever called the factory, so `fake` only watches the tray. It
        // stays null until a start creates the tray.
        platform::shell::setTrayFactory([this] {
            auto t = std::make_unique<FakeTray>();
            fake = t.get();
            return t;
        });
        shell::SetTrayWindows(&windows);
        FrmSysTray::SetFolderStep([] { return true; });
        records::setProgramEndHandler([this](int code) { endCodes.push_back(code); });
        // Not the test folder, so the start is seen to set it.
        records::setStartFolder(QStringLiteral("/not-the-start-folder"));
        // With the auto state at "0", the reminder scheduler is not loaded unless a test stores
        // another state.
        platform::settings::SaveSetting("SMSOrlimar", "Auto", "State", "0");
    }
    // Forms are unloaded and their deferred deletes flushed first, while the tray factory and
    // recording windows are still hooked up. After that, every hook from SetUp is reset.
    void TearDown() override {
        platform::ui::Forms::unloadAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        shell::SetTrayWindows(nullptr);
        platform::shell::setTrayFactory({});
        FrmSysTray::SetFolderStep({});
        records::setProgramEndHandler({});
        records::setStartFolder(QString());
        basGeneral::SetProgramFolder({});
    }
    // Loads the tray form through Forms::instance and keeps Form_Load's result for the test to
    // check.
    FrmSysTray* start(const QString& line) {
        auto* t = platform::ui::Forms::instance<FrmSysTray>();
        result = t->Form_Load(line);
        return t;
    }

    testsupport::TempCurrentFolder folder;
    RecordingWindows windows;
    FakeTray* fake = nullptr;
    std::vector<int> endCodes;
    FrmSysTray::StartResult result{};
};

// An empty command line means a normal start: green icon, fixed tip, the form's menu on the tray,
// and the main window loaded and then shown. The tray form itself stays hidden, the start folder
// becomes the current folder, and FrmSource, the channel's listener, is loaded.
TEST_F(TrayTest, StartAddsTheIconAndShowsTheMainWindow) {
    FrmSysTray* t = start("");
    EXPECT_EQ(result, FrmSysTray::StartResult::Running);
    ASSERT_TRUE(fake);
    EXPECT_TRUE(fake->visible);
    EXPECT_EQ(fake->tip, "SMS Orlimar");
    EXPECT_EQ(fake->icon.cacheKey(), shell::GreenPhoneIcon().cacheKey());
    EXPECT_EQ(fake->menu, t->mPopupMenu);
    EXPECT_EQ(windows.calls, QStringList({"LoadMainWindow", "ShowMainWindow"}));
    EXPECT_FALSE(t->isVisible());
    EXPECT_EQ(records::StartFolder(), QDir::currentPath());
    EXPECT_TRUE(platform::ui::Forms::isLoaded<shell::FrmSource>());
}

// A lower-case "/m" still starts in the tray because that switch ignores case. The main window is
// loaded, then unloaded, and a double-click only shows it.
TEST_F(TrayTest, InTheTrayTheMainWindowIsUnloadedAndADoubleClickShowsIt) {
    start("/m");
    EXPECT_EQ(windows.calls, QStringList({"LoadMainWindow", "UnloadMainWindow"}));
    EXPECT_FALSE(windows.loaded);
    windows.calls.clear();
    emit fake->doubleClicked();
    EXPECT_EQ(windows.calls, QStringList({"ShowMainWindow"}));
}

// A second start while the first is still loading its main window (years of history, a slow
// disk) is heard: the channel is open before the load, and the command runs once the start is
// done, not in the middle of it.
TEST_F(TrayTest, ASecondStartDuringTheMainWindowsLoadIsHeardAndRunAfterIt) {
    // onCall runs inside LoadMainWindow. It sends "Show" over the channel with a 2-second limit,
    // then runs events. A count of 0 shows that the command waited until the load was over.
    bool pokedDuringLoad = false;
    int shownAtEndOfLoad = -1;
    windows.onCall = [&](const QString& call) {
        if (call != QLatin1String("LoadMainWindow")) return;
        pokedDuringLoad = platform::ipc::SendLine(shell::ChannelName, QStringLiteral("Show"), 2000);
        // The load runs events, as the main window's does.
        for (int i = 0; i < 20; ++i) platform::doEvents();
        shownAtEndOfLoad = static_cast<int>(windows.calls.count(QStringLiteral("ShowMainWindow")));
    };
    start("/m");
    windows.onCall = {};
    EXPECT_TRUE(pokedDuringLoad);
    EXPECT_EQ(shownAtEndOfLoad, 0);
    // QTRY_COMPARE keeps running events until the held Show arrives, or until it times out.
    QTRY_COMPARE(windows.calls.count(QStringLiteral("ShowMainWindow")), 1);
    EXPECT_EQ(windows.calls.mid(0, 2), QStringList({"LoadMainWindow", "UnloadMainWindow"}));
}

struct ViewCase {
    const char* name;
    QString line;
    QStringList after;  // calls after loading and unloading or showing the main window
};

class TrayViewTest : public TrayTest, public ::testing::WithParamInterface<ViewCase> {};

// mid(2) skips the first two calls (the load, then the unload or show), leaving only what the view
// adds.
TEST_P(TrayViewTest, OpensTheViewNamedOnTheCommandLine) {
    start(GetParam().line);
    EXPECT_EQ(windows.calls.mid(2), GetParam().after);
}

// "option=hearaid" shows that the view names ignore case. "OPTION=Show" names no view, so nothing
// follows the main window's calls.
INSTANTIATE_TEST_SUITE_P(
    Views, TrayViewTest,
    ::testing::Values(
        ViewCase{"Monet", "/M OPTION=MONET", {"MyBBar_Click(3)", "BringViewForward(0)"}},
        ViewCase{"HearAidAnyCase", "option=hearaid", {"MyBBar_Click(3)", "BringViewForward(1)"}},
        ViewCase{"SimpleList", "OPTION=SIMPLELIST", {"MyBBar_Click(263)", "BringViewForward(2)"}},
        ViewCase{"None", "OPTION=Show", {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct AutoCase {
    const char* name;
    const char* state;
    bool loads;
};

class TrayAutoTest : public TrayTest, public ::testing::WithParamInterface<AutoCase> {};

// The cases expect the state to be read as a number: " 1 " and "1.0" load the scheduler, while
// "yes", "2" and "0" do not.
TEST_P(TrayAutoTest, LoadsTheReminderSchedulerWhenAutoStateIsOne) {
    platform::settings::SaveSetting("SMSOrlimar", "Auto", "State", GetParam().state);
    auto* t = platform::ui::Forms::instance<FrmSysTray>();
    t->Form_Load("/M");
    EXPECT_EQ(windows.calls.contains("LoadReminderScheduler"), GetParam().loads);
}

INSTANTIATE_TEST_SUITE_P(
    States, TrayAutoTest,
    ::testing::Values(AutoCase{"One", "1", true}, AutoCase{"OneWithBlanks", " 1 ", true},
                      AutoCase{"OnePointZero", "1.0", true}, AutoCase{"Zero", "0", false},
                      AutoCase{"Two", "2", false}, AutoCase{"Text", "yes", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TrayTest, MenuHasItsItemsAndEachGoesWhereItShould) {
    FrmSysTray* t = start("/M");
    // Collects only visible actions, writing separators as "-". The hidden service submenu is left
    // out here and checked on its own below.
    QStringList captions;
    for (QAction* a : t->mPopupMenu->actions())
        if (a->isVisible()) captions << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(captions,
              QStringList({"Open SMS Orlimar", "-", "Send Message", "View Replies History",
                           "View Sent Messages", "-", "Address Book", "Setup", "About SMS Orlimar",
                           "-", "Forward Replies To Handset", "Exit"}));
    EXPECT_FALSE(t->MnuService->isVisible());
    EXPECT_EQ(t->MnuService->menu()->title(), "Windows Service Setting");

    // Send and Open both lead to pane 0. The address book opens without showing the main window.
    const std::vector<std::pair<QAction*, QStringList>> items = {
        {t->MnuRun, {"MyBBar_Click(0)", "ShowMainWindow"}},
        {t->MnuSend, {"MyBBar_Click(0)", "ShowMainWindow"}},
        {t->MnuReplies, {"MyBBar_Click(1)", "ShowMainWindow"}},
        {t->MnuViewSent, {"MyBBar_Click(2)", "ShowMainWindow"}},
        {t->MnuSetup, {"MyBBar_Click(5)", "ShowMainWindow"}},
        {t->MnuAddressBook, {"ShowAddressBook"}},
    };
    for (const auto& [action, expected] : items) {
        windows.calls.clear();
        action->trigger();
        EXPECT_EQ(windows.calls, expected) << action->text().toStdString();
    }
}

// Once the tray's menu is open (by the right button, as the tray pops it), the keys work it:
// Down and Up go along its items past the separators, Enter runs the item they are on, Escape
// closes it and runs nothing.
TEST_F(TrayTest, TheOpenMenuIsWorkedByKeys) {
    // The first Down selects "Open", and separators are skipped: three Downs reach Open, Send,
    // then Replies; five Downs reach the address book; six reach Setup. Key_Enter and Key_Return
    // both run the item.
    const struct {
        const char* name;
        std::vector<Qt::Key> keys;
        QStringList calls;
    } cases[] = {
        {"Down, Enter: Open", {Qt::Key_Down, Qt::Key_Return}, {"MyBBar_Click(0)", "ShowMainWindow"}},
        {"Down three times, Enter: the replies",
         {Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Return},
         {"MyBBar_Click(1)", "ShowMainWindow"}},
        {"Down five times, Enter: the address book",
         {Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Enter},
         {"ShowAddressBook"}},
        {"Down six times, Up, Enter: the address book",
         {Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down,
          Qt::Key_Up, Qt::Key_Return},
         {"ShowAddressBook"}},
        {"Down six times, Enter: Setup",
         {Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down,
          Qt::Key_Return},
         {"MyBBar_Click(5)", "ShowMainWindow"}},
        {"Down twice, Escape: nothing", {Qt::Key_Down, Qt::Key_Down, Qt::Key_Escape}, {}},
    };
    FrmSysTray* t = start("/M");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        windows.calls.clear();
        // The menu pops at a fixed point, and the key clicks wait until its window is exposed.
        t->mPopupMenu->popup(QPoint(700, 500));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(t->mPopupMenu));
        // The keys go where the window system sends them while a menu is open: to the menu.
        for (Qt::Key k : c.keys) {
            // Checked before each key, so a menu that closes early is reported together with the
            // key that found it closed.
            QWidget* open = QApplication::activePopupWidget();
            ASSERT_EQ(open, t->mPopupMenu) << "the menu closed before " << k;
            QTest::keyClick(open, k);
        }
        // Lets the triggered action finish before the calls are compared and the menu is checked
        // as closed.
        QCoreApplication::processEvents();
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "the menu stayed open";
        EXPECT_EQ(windows.calls, c.calls);
    }
}

// The item asks for the opposite of its current check (1 while unchecked, 0 while checked) and
// leaves the check mark as setMnuForwardCheck set it.
TEST_F(TrayTest, ForwardItemAsksForTheOtherStateAndShowsWhatTheSetupPaneSets) {
    FrmSysTray* t = start("/M");
    windows.calls.clear();
    t->MnuForward->trigger();
    EXPECT_EQ(windows.calls, QStringList({"SetForwardToHandset(1)"}));
    EXPECT_FALSE(t->MnuForward->isChecked());  // nothing set it yet
    t->setMnuForwardCheck(true);
    t->MnuForward->trigger();
    EXPECT_EQ(windows.calls.last(), "SetForwardToHandset(0)");
    EXPECT_TRUE(t->MnuForward->isChecked());
}

// The replies' balloon says "... unread message replies. Click to view.": its click opens them;
// another balloon's click opens the Send pane.
TEST_F(TrayTest, BalloonClickOpensWhatTheBalloonTellsOf) {
    // Only the replies balloon's title opens pane 1. Any other title opens pane 0, as does a click
    // with no title given in that case.
    FrmSysTray* t = start("/M");
    const struct {
        QString title;
        QString opened;
    } cases[] = {
        {MSMS::ReplyBalloonTitle, "MyBBar_Click(1)"},
        {QStringLiteral("SMS Orlimar message file waits"), "MyBBar_Click(0)"},
        {QString(), "MyBBar_Click(0)"},  // no balloon shown yet
    };
    for (const auto& c : cases) {
        if (!c.title.isEmpty())
            t->BalloonTipShow(1, QStringLiteral("You have 2 unread message replies."), c.title, 0);
        windows.calls.clear();
        emit fake->messageClicked();
        EXPECT_EQ(windows.calls, QStringList({c.opened, "ShowMainWindow"})) << c.title.toStdString();
    }
}

// Each tick swaps the pictures, starting with red, on both the tray and the watched window's icon.
// The timer is created with a one-second interval and stays off until StartFlashing.
TEST_F(TrayTest, FlashAlternatesThePicturesEverySecondOnTheTrayAndTheWatchedWindow) {
    FrmSysTray* t = start("/M");
    QWidget watched;
    t->setFSys(&watched);
    EXPECT_FALSE(t->TmrFlash.isActive());
    EXPECT_EQ(t->TmrFlash.interval(), 1000);
    t->StartFlashing();
    EXPECT_TRUE(t->TmrFlash.isActive());
    const qint64 red = shell::RedPhoneIcon().cacheKey();
    const qint64 green = shell::GreenPhoneIcon().cacheKey();
    for (const qint64 expected : {red, green, red}) {
        t->TmrFlash_Timer();  // one tick of the timer
        EXPECT_EQ(fake->icon.cacheKey(), expected);
        EXPECT_EQ(watched.windowIcon().cacheKey(), expected);
    }
    // Cleared before `watched` goes out of scope, so the form keeps no pointer to a destroyed
    // widget.
    t->setFSys(nullptr);
}

// "Default" stops the flashing and restores the green phone. With the main window loaded, that
// window's icon is set too.
TEST_F(TrayTest, TrayPictureRules) {
    FrmSysTray* t = start("/M");
    windows.loaded = true;
    t->StartFlashing();
    t->setTrayIcon(QStringLiteral("Default"));
    EXPECT_FALSE(t->TmrFlash.isActive());
    EXPECT_EQ(fake->icon.cacheKey(), shell::GreenPhoneIcon().cacheKey());
    EXPECT_TRUE(windows.calls.contains("SetMainWindowIcon"));

    // A picture file: flash on, its picture shown.
    const QString file = folder.file("pic.png");
    QPixmap pm(16, 16);
    pm.fill(Qt::blue);
    ASSERT_TRUE(pm.save(file));
    // A file that loads starts the flashing, and its picture reaches the tray; the centre pixel is
    // checked.
    t->setTrayIcon(file);
    EXPECT_TRUE(t->TmrFlash.isActive());
    EXPECT_EQ(fake->icon.pixmap(16, 16).toImage().pixelColor(8, 8), QColor(Qt::blue));

    // A file that cannot be loaded: flash on, the picture stays.
    t->setTrayIcon(QIcon(shell::RedPhoneIcon()));
    EXPECT_FALSE(t->TmrFlash.isActive());
    t->setTrayIcon(folder.file("missing.ico"));
    EXPECT_TRUE(t->TmrFlash.isActive());
    EXPECT_EQ(fake->icon.cacheKey(), shell::RedPhoneIcon().cacheKey());
}

// The tip is held as a 128-character field padded with NULs and reaches the tray only at the next
// setInterval. An empty tip shows " SMS Orlimar ", and 200 characters are cut to 128.
TEST_F(TrayTest, TipIsAFixedFieldThatReachesTheTrayAtTheNextRefresh) {
    FrmSysTray* t = start("/M");
    t->setToolTipText("3 Unread SMS Replies");
    EXPECT_EQ(t->Tooltip().size(), 128);
    EXPECT_TRUE(t->Tooltip().startsWith(QStringLiteral("3 Unread SMS Replies") + QChar(u'\0')));
    EXPECT_EQ(fake->tip, "SMS Orlimar");
    t->setInterval(1000);
    EXPECT_EQ(fake->tip, "3 Unread SMS Replies");
    t->setToolTipText("");
    t->setInterval(1000);
    EXPECT_EQ(fake->tip, " SMS Orlimar ");
    t->setToolTipText(QString(200, u'x'));
    t->setInterval(1000);
    EXPECT_EQ(fake->tip, QString(128, u'x'));
}

// A balloon asked for before Form_Load is dropped. An empty text becomes one blank, texts are cut
// to 255 characters and titles to 63. While the fake reports no balloon support (messages false),
// nothing is shown.
TEST_F(TrayTest, BalloonsNeedTheIconAndShowABlankForAnEmptyText) {
    auto* t = platform::ui::Forms::instance<FrmSysTray>();
    t->BalloonTipShow(1, "before", "title", 0);  // no icon yet: nothing
    t->Form_Load("/M");
    ASSERT_TRUE(fake);
    EXPECT_TRUE(fake->balloons.empty());
    t->BalloonTipShow(1, "", "SMS Orlimar Reply Received", 0);
    t->BalloonTipShow(2, QString(300, u'p'), QString(100, u't'), 0);
    ASSERT_EQ(fake->balloons.size(), 2u);
    EXPECT_EQ(fake->balloons[0].text, " ");
    EXPECT_EQ(fake->balloons[0].title, "SMS Orlimar Reply Received");
    EXPECT_EQ(fake->balloons[0].icon, FakeTray::Information);
    EXPECT_EQ(fake->balloons[1].text.size(), 255);
    EXPECT_EQ(fake->balloons[1].title.size(), 63);
    fake->messages = false;
    t->BalloonTipShow(1, "x", "y", 0);
    EXPECT_EQ(fake->balloons.size(), 2u);
    // The messaging client reaches the same tray.
    fake->messages = true;
    // messaging::Tray() hands back this same form, so its balloons reach the same fake tray.
    ASSERT_EQ(messaging::Tray(), t);
    messaging::Tray()->BalloonTipShow(1, "1 reply", "SMS Orlimar Reply Received", 0);
    EXPECT_EQ(fake->balloons.size(), 3u);
}

// The three widgets are tracked in load order. Exit hides the icon and destroys them last-loaded
// first, the tray form last, then ends the program with code 0.
TEST_F(TrayTest, ExitRemovesTheIconAndUnloadsWindowsLastLoadedFirst) {
    start("/M");
    QStringList order;
    for (const char* name : {"first", "second", "third"}) {
        auto* w = new QWidget;
        w->setObjectName(name);
        platform::ui::Forms::track(w);
        QObject::connect(w, &QObject::destroyed, [&order, name] { order << name; });
    }
    auto* t = platform::ui::Forms::loadedOrNull<FrmSysTray>();
    QObject::connect(t, &QObject::destroyed, [&order] { order << "FrmSysTray"; });
    t->mExit_Click();
    ASSERT_TRUE(fake);
    EXPECT_FALSE(fake->visible);
    // Deletes are deferred, so nothing is destroyed and no end is recorded until they are flushed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(order, QStringList({"third", "second", "first", "FrmSysTray"}));
    EXPECT_EQ(endCodes, std::vector<int>{0});
}

// With a watched window set, the program ends only after that window's deferred unload runs.
TEST_F(TrayTest, ExitWithAWatchedWindowGoesThroughItsUnload) {
    FrmSysTray* t = start("/M");
    auto* watched = platform::ui::Forms::instance<QWidget>();
    t->setFSys(watched);
    t->mExit_Click();
    EXPECT_TRUE(endCodes.empty());  // the watched window is not gone yet
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(endCodes, std::vector<int>{0});
}

// While a question or a picker holds the program the tray's menu cannot be worked: a click on
// the icon brings what waits for an answer back from the task bar and gives it the keyboard;
// with nothing waiting a click leaves the keyboard where it is and opens nothing.
TEST_F(TrayTest, AClickOnTheIconWhileAQuestionIsUpBringsTheQuestionForward) {
    // First, with no question up: a click on the icon must leave the keyboard with the other
    // window and call nothing.
    start("/M");
    // Another program's window has the keyboard.
    QWindow other;
    other.resize(300, 200);
    other.show();
    const auto elsewhere = [&] {
        other.requestActivate();
        return QTest::qWaitForWindowActive(&other);
    };
    windows.calls.clear();
    ASSERT_TRUE(elsewhere());
    emit fake->activated();
    QCoreApplication::processEvents();
    EXPECT_EQ(QGuiApplication::focusWindow(), &other);
    EXPECT_TRUE(windows.calls.isEmpty()) << windows.calls.join(u',').toStdString();

    const struct {
        const char* name;
        std::function<void()> ask;  // returns once the question is answered
    } cases[] = {
        {"question",
         [] {
             platform::ui::MsgBox(QStringLiteral("Delete Ann Lee from the Recipient List?"),
                                  platform::ui::YesNo | platform::ui::Question);
         }},
        {"picker",
         [] {
             platform::ui::PickOpenFile(nullptr, QStringLiteral("Choose the contacts file (.vcf)"),
                                        QDir::homePath(), QStringLiteral("All Files (*)"),
                                        QFileDialog::DontUseNativeDialog);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool looked = false;
        // c.ask blocks in the modal's own event loop, so this zero-delay timer runs inside it,
        // once the question is up.
        QTimer::singleShot(0, [&] {
            QWidget* question = QApplication::activeModalWidget();
            ASSERT_NE(question, nullptr);
            // The question is answered whatever the test finds.
            const auto answer = qScopeGuard([question] { question->close(); });
            ASSERT_TRUE(QTest::qWaitForWindowActive(question));
            // It went down to the task bar, out of her sight.
            question->showMinimized();
            ASSERT_TRUE(question->windowState() & Qt::WindowMinimized);
            emit fake->activated();
            EXPECT_TRUE(QTest::qWaitForWindowActive(question->windowHandle()));
            EXPECT_FALSE(question->windowState() & Qt::WindowMinimized);
            EXPECT_TRUE(question->isVisible());
            EXPECT_FALSE(fake->menu && fake->menu->isVisible());
            EXPECT_TRUE(windows.calls.isEmpty()) << windows.calls.join(u',').toStdString();
            looked = true;
        });
        c.ask();
        EXPECT_TRUE(looked);
    }
}

// Both errors thrown from the double-click handler are caught. The test expects error 5 in
// TrayControlErr.TXT under "MouseMove" and error 401 kept out, so the word appears only once.
TEST_F(TrayTest, MouseHandlerErrorsGoToTheTrayLogExceptModalRefusals) {
    start("/M");
    long number = 5;
    windows.onShow = [&number] { throw platform::RuntimeError(number, "Invalid call"); };
    emit fake->doubleClicked();
    number = 401;
    emit fake->doubleClicked();
    QFile log(QDir(folder.path()).filePath("TrayControlErr.TXT"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(text.contains("MouseMove Invalid call")) << text.toStdString();
    EXPECT_EQ(text.count("MouseMove"), 1);
}

// Commands go through FrmSource's label: "Show" matches only in exact case, while view names match
// in any case. Empty, unknown and "MsgBuild" commands call nothing. After every command the label
// is cleared.
TEST_F(TrayTest, ChannelCommandsReachTheWindows) {
    start("/M");
    struct Case {
        QString command;
        QStringList calls;
    };
    const std::vector<Case> cases = {
        {"Show", {"ShowMainWindow"}},
        {"show", {}},
        {"", {}},
        {"Monet", {"ShowMainWindow", "MyBBar_Click(3)", "BringViewForward(0)"}},
        {"MONET", {"ShowMainWindow", "MyBBar_Click(3)", "BringViewForward(0)"}},
        {"MsgBuild", {}},
        {"HEARAID", {"ShowMainWindow", "MyBBar_Click(3)", "BringViewForward(1)"}},
        {"SIMPLELIST", {"ShowMainWindow", "BringViewForward(2)", "BuildSimpleList"}},
        {"Banana", {}},
    };
    auto* source = platform::ui::Forms::loadedOrNull<shell::FrmSource>();
    ASSERT_TRUE(source && source->listening());
    for (const Case& c : cases) {
        windows.calls.clear();
        source->Label1->setText(c.command);
        source->Label1_Change();
        EXPECT_EQ(windows.calls, c.calls) << c.command.toStdString();
        EXPECT_TRUE(source->Label1->text().isEmpty());
    }
    // And over the socket, from another copy's end.
    windows.calls.clear();
    // frmDestination sends over the real socket, so the Show arrives through the event loop; the
    // test waits up to 5 seconds for it.
    shell::frmDestination destination;
    destination.AAAShowOtherProgram("");
    EXPECT_TRUE(platform::waitUntil([&] { return !windows.calls.isEmpty(); }, 5000));
    EXPECT_EQ(windows.calls, QStringList({"ShowMainWindow"}));
}

// With no tray windows set, these items open a box saying so. The box is not modal, so the program
// keeps running behind it.
TEST_F(TrayTest, ItemsLeadingToWindowsNotBuiltYetSayItInABoxThatDoesNotHoldUpTheProgram) {
    shell::SetTrayWindows(nullptr);
    FrmSysTray* t = start("/M");
    EXPECT_EQ(shell::NotBuiltBox(), nullptr);  // starting in the tray shows nothing
    struct Case {
        QAction* item;
        QString text;
    };
    const std::vector<Case> cases = {
        {t->MnuAddressBook, "The address book is not built yet."},
        {t->MnuReplies, "The main window's Replies pane is not built yet."},
        {t->MnuForward, "The Setup pane, which forwards replies to the handset, is not built yet."},
    };
    for (const Case& c : cases) {
        c.item->trigger();
        QMessageBox* box = shell::NotBuiltBox();
        ASSERT_TRUE(box);
        EXPECT_TRUE(box->isVisible());
        EXPECT_FALSE(box->isModal());
        EXPECT_EQ(box->text(), c.text);
    }
    shell::NotBuiltBox()->close();
}

// ---- Two real copies ----------------------------------------------------------------------------
class Copy {
public:
    // Runs the shell_copy helper from the test binary's folder. Its standard output lines are what
    // the tests read.
    explicit Copy(const QStringList& args) {
        process_.setProgram(QCoreApplication::applicationDirPath() + "/shell_copy");
        process_.setArguments(args);
        process_.start();
        process_.waitForStarted(5000);
    }
    ~Copy() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    bool waitFor(const QString& line, int timeoutMs = 15000) {
        return platform::waitUntil([&] { return lines().contains(line); }, timeoutMs);
    }
    bool waitForEnd(int timeoutMs = 15000) {
        return platform::waitUntil([&] { return process_.state() == QProcess::NotRunning; },
                                   timeoutMs);
    }
    // Lines are kept across calls, trimmed, so waitFor can find a line printed at any earlier
    // time.
    QStringList lines() {
        while (process_.canReadLine())
            seen_ << QString::fromLocal8Bit(process_.readLine()).trimmed();
        return seen_;
    }
    // Closing the helper's standard input is the tests' way to make it exit as if from the menu;
    // "tray removed" is expected afterwards.
    void exitFromTheMenu() { process_.closeWriteChannel(); }
    int exitCode() const { return process_.exitCode(); }

private:
    QProcess process_;
    QStringList seen_;
};

// Each pair of copies runs in a folder of its own, so one's log is never read for another's.
class TwoCopies : public ::testing::Test {
protected:
    testsupport::TempCurrentFolder folder;
};

// The second copy finds the first, hands over its command, prints only "second copy" and ends with
// code 0, without a tray icon.
TEST_F(TwoCopies, SecondCopyHandsShowOverAndEndsWithoutATrayIcon) {
    Copy first({"/M"});
    ASSERT_TRUE(first.waitFor("running")) << first.lines().join('|').toStdString();
    EXPECT_TRUE(first.lines().contains("tray added"));

    Copy second({"option=HEARAID"});
    ASSERT_TRUE(second.waitForEnd());
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(second.lines(), QStringList({"second copy"}));
    EXPECT_TRUE(first.waitFor("ShowMainWindow"));

    // Oversized and binary input on the channel does nothing; the channel still serves.
    for (const QByteArray& bytes : {QByteArray(500, 'S'), QByteArray("\x00\xffShow\n", 7),
                                    QByteArray("Show") + QByteArray(70, ' ') + "\n"}) {
        // 500 bytes with no newline, a line holding NUL and 0xFF, and "Show" padded with 70 blanks
        // must all be ignored. Only two ShowMainWindow calls are expected below: one from the
        // second copy, one from the third.
        QLocalSocket socket;
        socket.connectToServer(platform::ipc::SocketPath(shell::ChannelName));
        ASSERT_TRUE(socket.waitForConnected(5000));
        socket.write(bytes);
        socket.waitForBytesWritten(5000);
        socket.disconnectFromServer();
    }
    // The extra "/x" must not stop OPTION=MONET from reaching the first copy.
    Copy third({"OPTION=MONET", "/x"});
    ASSERT_TRUE(third.waitForEnd());
    EXPECT_TRUE(first.waitFor("BringViewForward(0)"));
    EXPECT_EQ(first.lines().count("ShowMainWindow"), 2) << first.lines().join('|').toStdString();

    first.exitFromTheMenu();
    ASSERT_TRUE(first.waitForEnd());
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_TRUE(first.lines().contains("tray removed"));
}

// ResetTrayIcon skips the second-copy test, so the restarted copy adds its tray icon at once. It
// reports "running" only after the old copy leaves the channel, and then it serves the next copy's
// Show.
TEST_F(TwoCopies, RestartedCopyTakesTheChannelOnceTheOldOneHasGone) {
    Copy old({"/M"});
    ASSERT_TRUE(old.waitFor("running"));
    Copy restarted({"/M", "ResetTrayIcon"});
    ASSERT_TRUE(restarted.waitFor("tray added"));
    old.exitFromTheMenu();
    ASSERT_TRUE(old.waitForEnd());
    ASSERT_TRUE(restarted.waitFor("running"));
    Copy second({});
    ASSERT_TRUE(second.waitForEnd());
    EXPECT_EQ(second.lines(), QStringList({"second copy"}));
    EXPECT_TRUE(restarted.waitFor("ShowMainWindow"));
    restarted.exitFromTheMenu();
    EXPECT_TRUE(restarted.waitForEnd());
}

// If the old copy never leaves, the restarted one gives up waiting, writes the failure to
// SMSOrlimar.LOG and runs anyway. The old copy keeps the channel, so a new Show reaches only the
// old one.
TEST_F(TwoCopies, RestartedCopyLogsWhenTheOldOneDoesNotGoInTime) {
    Copy old({"/M"});
    ASSERT_TRUE(old.waitFor("running"));
    Copy restarted({"/M", "ResetTrayIcon"});
    ASSERT_TRUE(restarted.waitFor("running"));  // after its wait for the channel ran out
    QFile log(QDir::current().filePath("SMSOrlimar.LOG"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(log.readAll())
                    .contains("The command channel between copies could not be opened: another "
                              "copy still runs"));
    // The old copy still has the channel.
    Copy second({});
    ASSERT_TRUE(second.waitForEnd());
    EXPECT_TRUE(old.waitFor("ShowMainWindow"));
    EXPECT_FALSE(restarted.lines().contains("ShowMainWindow"));
}

}  // namespace
