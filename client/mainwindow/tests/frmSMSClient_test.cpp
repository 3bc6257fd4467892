/*
 * Exercises the main window frmSMSClient through a fixture that records which other parts' windows
 * are asked for, which message boxes are shown and how they are answered, and whether the program
 * ends. Most tests load the window with load(), which hands it the fixture's recorded parts before
 * Form_Load runs. They then drive it by pane index with MyBBar_Click, by ribbon id through
 * CommandBars1_Execute, or by emitting notices on messaging::Notices(). Afterwards they check the
 * shown pane, the status panels, the stored settings and the boxes. The tray tests start the
 * program through StartedFromTheTray, whose tray load brings up the main window through the host.
 */
#include "client/mainwindow/frmSMSClient.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPrinterInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTabBar>
#include <QTabWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <algorithm>
#include <map>

#include "client/contacts/FrmSendListSimple.h"
#include "client/mainwindow/mainwindowhost.h"
#include "client/mainwindow/tests/mainwindowtest.h"
#include "client/messaging/FrmCurrentBalance.h"
#include "client/messaging/clientlogs.h"
#include "client/messaging/hosts.h"
#include "client/records/basGeneral.h"
#include "client/records/programflags.h"
#include "client/sendpane/sendpane.h"
#include "client/setuppane/setuppane.h"
#include "client/shell/FrmSysTray.h"
#include "client/shell/phoneicons.h"
#include "client/shell/shippedfiles.h"
#include "client/shell/tests/shelltest.h"
#include "platform/db/connection.h"
#include "platform/testsupport/builtfiles.h"
#include "platform/testsupport/shownwindow.h"

using namespace mainwindowtest;
namespace ui = platform::ui;

namespace {

// The exact text that pane switches and ribbon commands show while SettingsChanged is set. Closing
// the window asks a differently worded question, which CloseWithUnsavedChangesAsksItsOwnQuestion
// checks.
const QString UnsavedPrompt =
    QStringLiteral("You have unsaved settings changes.\r\n\r\nSave these changes?");

// The fixture every test here uses. Its recorders (launched, opened, pickerTitles) and
// pickedFolder live for one test, because gtest builds a new fixture for each test.
class MainWindowTest : public MainWindowFixture {
protected:
    // The hooks are installed before any form loads, so no real program, file or folder dialog is
    // ever reached. launched gets the program followed by its arguments in one flat list. That is
    // why the restart test compares it with {executable path, "ResetTrayIcon"}.
    MainWindowTest() {
        settingsForAQuietLoad();
        shell::SetLauncher([this](const QString& program, const QStringList& args) {
            launched << program << args;
            return true;
        });
        shell::SetOpener([this](const QString& path) {
            opened << path;
            return true;
        });
        // The picker answers with pickedFolder. It stays empty unless a test sets it, and the
        // backup test treats empty as a cancelled choice.
        basGeneral::SetFolderPicker([this](QWidget*, const QString& title) {
            pickerTitles << title;
            return pickedFolder;
        });
    }
    // The hooks and the OS version are process-wide. Clearing them here keeps one test's launcher,
    // or the NT 6.1 version set in OnVersionSixOfTheOldSystemEverySkinFallsBackToClassic, from
    // reaching the next test.
    ~MainWindowTest() override {
        shell::SetLauncher({});
        shell::SetOpener({});
        basGeneral::SetFolderPicker({});
        basGeneral::ResetOsVersion();
    }

    // Loads the single frmSMSClient instance the Forms registry hands out. others must be assigned
    // before Form_Load, because the load itself asks it for ImportVersion1 and, when the wizard is
    // due, AAAQuickSetup.
    frmSMSClient* load() {
        auto* w = ui::Forms::instance<frmSMSClient>();
        w->others = others.parts();
        EXPECT_TRUE(w->Form_Load());
        return w;
    }
    // Passing true to FindControl also searches nested controls, so File-menu items such as 284
    // are found as well as top-level tabs.
    void execute(frmSMSClient* w, int id) {
        auto* control = w->CommandBars1->FindControl(id, true);
        ASSERT_NE(control, nullptr) << id;
        w->CommandBars1_Execute(control);
    }
    // Uses isHidden rather than isVisible, so the pane the window chose can be read while the
    // window itself is still hidden. It yields null when no pane is shown, as after index 7 or
    // 263, and flags a failure if more than one is shown.
    QWidget* shownPane(frmSMSClient* w) {
        QWidget* shown = nullptr;
        for (QWidget* p :
             {w->vsElastic1, w->vsElastic2, w->vsElastic3, static_cast<QWidget*>(w->vsIndexTab3)})
            if (!p->isHidden()) {
                EXPECT_EQ(shown, nullptr) << "two panes shown";
                shown = p;
            }
        return shown;
    }
    // The view a linked-program command opened: another part's window (recorded), the Send
    // pane's practice list ("KivList"), or nothing.
    void expectLinkedView(frmSMSClient* w, const char* view, int mode) {
        // The KivList mode records no call. It only switches cmdDropDown to "Thrane/Kiv Contacts",
        // so both the call list and the dropdown text are checked each time.
        const bool kiv = view && QLatin1String(view) == QLatin1String("KivList");
        EXPECT_EQ(others.calls,
                  view && !kiv ? QStringList{QString::fromLatin1(view)} : QStringList{})
            << mode;
        EXPECT_EQ(w->cmdDropDown->text() == QLatin1String("Thrane/Kiv Contacts"), kiv) << mode;
    }

    QStringList launched, opened, pickerTitles;
    QString pickedFolder;
};

}  // namespace

// Covers the wizard setting as missing, "TRUE"/"true"/"tRuE" (no wizard) and "False" (wizard). A
// "/W" or "/w" anywhere in the command line forces the wizard even when the setting is true.
// "debug" switches debug mode on.
TEST_F(MainWindowTest, LoadRunsItsStepsInOrderAndOpensTheWizardOnlyWhenNotDoneOrAskedFor) {
    const struct {
        const char* wizard;  // nullptr: no value stored
        const char* commandLine;
        bool wizardOpens;
    } cases[] = {
        {nullptr, "", true},      {"TRUE", "", false},  {"true", "", false},
        {"False", "", true},      {"TRUE", "/W", true}, {"TRUE", "x /w y", true},
        {"tRuE", "debug", false},
    };
    for (const auto& c : cases) {
        // The trace reads, for example, "(none) / " or "TRUE / x /w y", so a failure names the
        // case it came from.
        SCOPED_TRACE(
            QStringLiteral("%1 / %2")
                .arg(QLatin1String(c.wizard ? c.wizard : "(none)"), QLatin1String(c.commandLine))
                .toStdString());
        // The nullptr case deletes the key, so an earlier iteration's stored value cannot decide
        // the wizard here.
        if (c.wizard)
            saveSetting(QStringLiteral("SMS"), QStringLiteral("Wizard"),
                        QString::fromLatin1(c.wizard));
        else
            platform::settings::DeleteSetting(MSMS::SettingsApp, QStringLiteral("SMS"),
                                              QStringLiteral("Wizard"));
        mainwindow::SetCommandLine(QString::fromLatin1(c.commandLine));
        // Cleared each pass, because every load appends to the same recorder.
        others.calls.clear();
        frmSMSClient* w = load();
        // ImportVersion1 is expected first on every load. AAAQuickSetup follows only in the wizard
        // cases, so the order of the load's steps is checked too.
        QStringList expected = {QStringLiteral("ImportVersion1")};
        if (c.wizardOpens) expected << QStringLiteral("AAAQuickSetup");
        EXPECT_EQ(others.calls, expected);
        // The panes' own load steps ran: settings placed, side list and linked list filled.
        EXPECT_EQ(w->setupPane->TxtUser->text(), QStringLiteral("0"));
        EXPECT_EQ(w->cmdDropDown->text(), QStringLiteral("Address Book"));
        EXPECT_GT(w->LstLink->count(), 0);
        // The window is shown only through the wizard's load. Without the wizard it stays hidden,
        // yet shownPane still finds the Send pane because it tests isHidden.
        EXPECT_EQ(w->isVisible(), c.wizardOpens);  // the wizard's load shows the window
        EXPECT_EQ(shownPane(w), w->vsElastic1);    // and ends on the Send pane
        EXPECT_TRUE(messaging::MainWindowLoaded());
        EXPECT_FALSE(mainwindow::SettingsLoading());
        EXPECT_FALSE(w->SettingsChanged);
        EXPECT_TRUE(ui::Forms::isLoaded<FrmProcess>());
        // With no pushed-reply settings stored, the background processor runs at NormalInterval;
        // compare the PushedInterval case in the next test.
        EXPECT_TRUE(ui::Forms::loadedOrNull<FrmProcess>()->Timer1.isActive());
        EXPECT_EQ(ui::Forms::loadedOrNull<FrmProcess>()->Timer1.interval(),
                  FrmProcess::NormalInterval);
        // QString::contains is case-sensitive by default, so only the lowercase "debug" case turns
        // debug mode on. CmdDevelopment's hidden state follows it.
        EXPECT_EQ(messaging::DebugMode(),
                  QString::fromLatin1(c.commandLine).contains(QLatin1String("debug")));
        EXPECT_EQ(w->CmdDevelopment->isHidden(), !messaging::DebugMode());
        EXPECT_EQ(ended, std::vector<int>{});
        // Posted deletions are flushed after the unload, so the unloaded window is gone before the
        // next pass asks the registry for an instance.
        w->Form_Unload();
        EXPECT_FALSE(messaging::MainWindowLoaded());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_TRUE(boxes.shown().empty());
}

// Each stored setting is followed to the place the load puts it: the account record, the server
// table, the processor's timer, the Send pane's time zone, the link mode, the auto-sign boxes and
// the Setup tabs.
TEST_F(MainWindowTest, LoadTakesTheSettingsIntoTheAccountTheServerTableAndTheTabs) {
    saveSetting(QStringLiteral("SMS"), QStringLiteral("AC1"), QStringLiteral("1234567"));
    saveSetting(QStringLiteral("SMS"), QStringLiteral("AC3"), QStringLiteral("7"));
    saveSetting(QStringLiteral("SMS"), QStringLiteral("S1"), QStringLiteral("local"));  // too short
    saveSetting(QStringLiteral("SMS"), QStringLiteral("ReplyDirectly"), QStringLiteral("-1"));
    saveSetting(QStringLiteral("SMS"), QStringLiteral("Reply2Computer"), QStringLiteral("0"));
    saveSetting(QStringLiteral("SMS"), QStringLiteral("TimeZone"), QStringLiteral("9"));
    // "0" is stored, and the next lines expect an empty country zone and the quick-setup wizard.
    saveSetting(QStringLiteral("SMS"), QStringLiteral("CountryZone"), QStringLiteral("0"));
    saveSetting(QStringLiteral("Setup"), QStringLiteral("AutoSign"), QStringLiteral("1"));
    saveSetting(QStringLiteral("Setup"), QStringLiteral("AutoSignStartText"),
                QStringLiteral("Hello"));
    saveSetting(QStringLiteral("Options"), QStringLiteral("Link"), QStringLiteral("4"));
    frmSMSClient* w = load();
    EXPECT_EQ(MSMS::CurrentAccount().AcNoText, QStringLiteral("1234567"));
    EXPECT_EQ(MSMS::CurrentAccount().SubAcNo, 7);
    // A cleared country code is no country: the start asks for one.
    EXPECT_EQ(MSMS::CurrentAccount().CountryZone, QString());
    EXPECT_EQ(w->IntCountryCode->text(), QString());
    EXPECT_TRUE(others.calls.contains(QStringLiteral("AAAQuickSetup")));
    EXPECT_EQ(MSMS::ServerTable()[1].Host, MSMS::DefaultServerHost1());
    EXPECT_EQ(MSMS::ServerTable()[1].Port, 1);
    EXPECT_EQ(MSMS::ServerTable()[2].Host, QStringLiteral("127.0.0.1"));
    // Pushed replies slow the cycle even when they do not come to this computer.
    EXPECT_EQ(ui::Forms::loadedOrNull<FrmProcess>()->Timer1.interval(), FrmProcess::PushedInterval);
    EXPECT_EQ(w->sendPane->DeliveryTimeZone, 9);
    EXPECT_EQ(mainwindow::LinkMode(), 4);
    EXPECT_TRUE(w->ChkAutoSign[0]->isChecked());
    EXPECT_FALSE(w->ChkAutoSign[1]->isChecked());
    EXPECT_EQ(w->TxtAutoSign[1]->text(), QStringLiteral("Hello"));
    // The stored ".\\MessageIn.Wav" shows as the file it names.
    EXPECT_EQ(w->TxtMessageReceived->text(),
              QDir::toNativeSeparators(QDir::current().absoluteFilePath("MessageIn.Wav")));
    EXPECT_EQ(w->cmbProxyType->count(), 3);
    EXPECT_EQ(w->cmbProxyType->itemText(2), QStringLiteral("SOCKS 5 Firewall Proxy"));
    // With these settings only tab 2 of vsIndexTab3 stays enabled, and tab 1 of vsIndexTab1 is
    // disabled.
    EXPECT_FALSE(w->vsIndexTab3->isTabEnabled(1));  // Message Templates
    EXPECT_FALSE(w->vsIndexTab3->isTabEnabled(3));  // External Addresses
    EXPECT_TRUE(w->vsIndexTab3->isTabEnabled(2));
    EXPECT_FALSE(w->vsIndexTab1->isTabEnabled(1));
    // The load writes the running executable's base name, without its extension, under
    // Location/ExeName.
    EXPECT_EQ(setting(QStringLiteral("Location"), QStringLiteral("ExeName")),
              QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
}

// An account number of eleven digits makes the settings step fail. Ignore goes on loading without
// the settings placed. Retry runs the step again and finds "5". Abort makes Form_Load return
// false, skips ImportVersion1 and ends the program with code 1.
TEST_F(MainWindowTest, AFailingLoadStepAsksMainAndRetryIgnoreAbortDecide) {
    // A stored account number out of range makes the settings step fail.
    const QString bad = QStringLiteral("99999999999");
    struct Case {
        int answer;
        bool loaded;
        bool settingsPlaced;
    } cases[] = {{ui::Ignore, true, false}, {ui::Retry, true, true}, {ui::Abort, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        saveSetting(QStringLiteral("SMS"), QStringLiteral("AC1"), bad);
        others.calls.clear();
        ended.clear();
        ui::MsgBoxScript script;
        script.answer(c.answer);
        // Retry finds the setting put right, as the user would have done meanwhile.
        script.onShow([](const ui::ShownBox&) {
            saveSetting(QStringLiteral("SMS"), QStringLiteral("AC1"), QStringLiteral("5"));
        });
        // The test calls Form_Load directly rather than through load(), because load() expects the
        // load to succeed and the Abort case does not.
        auto* w = ui::Forms::instance<frmSMSClient>();
        w->others = others.parts();
        EXPECT_EQ(w->Form_Load(), c.loaded);
        ASSERT_EQ(script.shown().size(), 1u);
        EXPECT_EQ(script.shown()[0].title, QStringLiteral("Main"));
        EXPECT_EQ(script.shown()[0].flags, ui::AbortRetryIgnore);
        EXPECT_EQ(w->setupPane->TxtUser->text() == QLatin1String("5"), c.settingsPlaced);
        EXPECT_EQ(others.calls.contains(QStringLiteral("ImportVersion1")), c.loaded);
        EXPECT_EQ(ended, c.loaded ? std::vector<int>{} : std::vector<int>{1});
        // The Abort case can leave other forms loaded, so every form is unloaded before the next
        // answer is tried.
        ui::Forms::unloadAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Index 0 shows vsElastic1, 1 shows vsElastic3 and 2 shows vsElastic2; the pane numbers do not
// follow the indices. Each index also moves focus to its own control, and 5 shows the Setup tabs.
// Indices 4 and 6 change nothing, 7 hides every pane, and 263 opens the simple list without
// changing the pane.
TEST_F(MainWindowTest, PaneIndexSelectsOnePaneAndItsFocus) {
    frmSMSClient* w = load();
    const struct {
        int index;
        QWidget* frmSMSClient::*pane;
        QWidget* frmSMSClient::*focus;
    } panes[] = {
        {0, &frmSMSClient::vsElastic1, nullptr},
        {1, &frmSMSClient::vsElastic3, nullptr},
        {2, &frmSMSClient::vsElastic2, nullptr},
    };
    for (const auto& p : panes) {
        w->MyBBar_Click(p.index);
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(shownPane(w), w->*p.pane) << p.index;
    }
    w->MyBBar_Click(0);
    EXPECT_EQ(w->focusWidget(), w->TxtMessage);
    w->MyBBar_Click(1);
    EXPECT_EQ(w->focusWidget(), w->VSFGReplies);
    w->MyBBar_Click(2);
    EXPECT_EQ(w->focusWidget(), w->VSFGSent);
    w->MyBBar_Click(5);
    EXPECT_EQ(shownPane(w), w->vsIndexTab3);
    for (int nothing : {4, 6}) {
        w->MyBBar_Click(nothing);
        EXPECT_EQ(shownPane(w), w->vsIndexTab3);
    }
    w->MyBBar_Click(7);
    EXPECT_EQ(shownPane(w), nullptr);
    others.calls.clear();
    w->MyBBar_Click(263);
    EXPECT_EQ(others.calls, QStringList{QStringLiteral("ShowSimpleList")});
    EXPECT_EQ(shownPane(w), nullptr);

    // Pane 3 opens the linked program's view; Front Desk, Open Practice and QuickBooks have
    // none here.
    const char* byLinkMode[] = {nullptr,   "ShowMonet", "ShowNetHalvic",
                                "KivList", "ShowMyob",  nullptr,
                                nullptr,   nullptr,     "HearAidAptReminders"};
    // LinkMode() returns a reference that is assigned directly. It is process-wide, so it is set
    // back to 0 after the loop.
    for (int mode = 0; mode <= 8; ++mode) {
        mainwindow::LinkMode() = static_cast<qint16>(mode);
        others.calls.clear();
        // Resetting the dropdown each pass lets the KivList mode's change be seen in its own
        // iteration only.
        w->cmdDropDown->setText(QStringLiteral("Address Book"));
        w->MyBBar_Click(3);
        expectLinkedView(w, byLinkMode[mode], mode);
    }
    mainwindow::LinkMode() = 0;
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(MainWindowTest, UnsavedQuestionIsAskedOnceAndNoKeepsTheValuesUnsaved) {
    frmSMSClient* w = load();
    // The user's change, in the Setup pane's box and the window's record alike.
    w->setupPane->TxtUser->setText(QStringLiteral("4242"));
    w->account.AcNo = 4242;
    w->SettingsChanged = true;
    boxes.answer(ui::No);
    w->MyBBar_Click(1);
    w->MyBBar_Click(2);
    ASSERT_EQ(boxes.prompts(), QStringList{UnsavedPrompt});
    EXPECT_EQ(boxes.shown()[0].flags, ui::YesNo | ui::Question);
    EXPECT_EQ(boxes.shown()[0].title, ui::AppTitle);
    EXPECT_FALSE(w->SettingsChanged);
    EXPECT_EQ(w->account.AcNo, 4242);
    EXPECT_EQ(setting(QStringLiteral("SMS"), QStringLiteral("AC1")), QStringLiteral("<none>"));

    // With Yes, AC1 is written as "4242" and the current account's text follows it.
    w->SettingsChanged = true;
    boxes.answer(ui::Yes);
    w->MyBBar_Click(0);
    EXPECT_EQ(boxes.prompts().size(), 2);
    EXPECT_EQ(setting(QStringLiteral("SMS"), QStringLiteral("AC1")), QStringLiteral("4242"));
    EXPECT_EQ(MSMS::CurrentAccount().AcNoText, QStringLiteral("4242"));
}

// Every command id except the restart (107) and Exit (108) is run with SettingsChanged set and the
// answer No. Ordinary commands must ask the unsaved question first and clear the flag. The four
// pop-up ids must only open their menu and leave the flag set.
TEST_F(MainWindowTest, EveryRibbonCommandAsksTheUnsavedQuestionAndPopUpsDoNot) {
    frmSMSClient* w = load();
    const QList<int> popups = {101, 1700, 26, 28};
    for (int id : frmSMSClient::CommandIds()) {
        // The restart and Exit end the window; each has a test of its own.
        if (id == 107 || id == 108) continue;
        SCOPED_TRACE(id);
        w->SettingsChanged = true;
        ui::MsgBoxScript script;
        script.answer(ui::No);
        if (popups.contains(id)) {
            // A pop-up or the File menu only opens, as a click on it does.
            auto* control = w->CommandBars1->FindControl(id, true);
            // Control 1700 starts hidden (see RibbonHasEveryCommandWithItsCaptionAndPlace), so it
            // is made visible before its button's menu is opened.
            control->setVisible(true);
            QToolButton* button = control->button();
            ASSERT_NE(button->menu(), nullptr);
            // The close is queued before showMenu, because showMenu runs the menu in its own event
            // loop until it closes. The zero-delay timer fires inside that loop and ends it.
            QTimer::singleShot(0, button->menu(), [m = button->menu()] { m->close(); });
            button->showMenu();
        } else {
            // The About box is modal: the command returns once it is closed.
            if (id == 282)
                QTimer::singleShot(0, [] {
                    if (QWidget* m = QApplication::activeModalWidget()) m->close();
                });
            execute(w, id);
            // A request a command starts runs on after it returns; what it shows belongs to
            // that command, so it ends before the next one.
            platform::waitUntil([] { return !MSMS::BalanceRequests().busy(); }, 10000);
        }
        if (popups.contains(id)) {
            EXPECT_TRUE(script.shown().empty());
            EXPECT_TRUE(w->SettingsChanged);
        } else {
            ASSERT_FALSE(script.shown().empty());
            EXPECT_EQ(script.shown()[0].prompt, UnsavedPrompt);
            EXPECT_FALSE(w->SettingsChanged);
        }
        // Request windows the commands started end before the next command.
        for (QWidget* window : ui::Forms::loaded())
            if (window != w && !qobject_cast<FrmProcess*>(window) &&
                window->metaObject()->className() != QByteArray("shell::FrmSysTray"))
                ui::Forms::unload(window);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // pickedFolder is empty throughout, so across every command the folder picker is reached
    // exactly once, by the backup, with this title.
    EXPECT_EQ(pickerTitles, QStringList{QStringLiteral("Select the Backup DESTINATION Folder")});
}

// Each ribbon id is run and either its recorded call or the pane it shows is checked. Then come
// the forwarding toggle, the linked-program command in every link mode, About and Help.
TEST_F(MainWindowTest, RibbonCommandsRouteToTheirPanesAndWindows) {
    frmSMSClient* w = load();
    const struct {
        int id;
        const char* call;  // recorded call, or nullptr
        QWidget* frmSMSClient::*pane;
    } cases[] = {
        {22, nullptr, &frmSMSClient::vsElastic1},  {23, nullptr, &frmSMSClient::vsElastic3},
        {24, nullptr, &frmSMSClient::vsElastic2},  {261, "ShowGroups", nullptr},
        {262, "ShowMessageBuilder", nullptr},      {263, "ShowSimpleList", nullptr},
        {1701, "OpenPracticeLoadList", nullptr},   {1702, "ExternalAptsShow(3)", nullptr},
        {105, "ToggleForward2Mobile(1)", nullptr},
    };
    // The Setup pane's handler of the box (which saves and uploads) is not what is tested here.
    QCheckBox* forward = w->setupPane->ChkForward2Mobile;
    // After the disconnect, checking the box only changes its state, so the toggle's own call can
    // be read alone.
    QObject::disconnect(forward, nullptr, w->setupPane, nullptr);
    for (const auto& c : cases) {
        others.calls.clear();
        execute(w, c.id);
        // For 105 the expected text is compared with the box's state after the command:
        // "ToggleForward2Mobile(1)" means the command left the box checked.
        if (c.call && c.id == 105) {
            EXPECT_EQ(QStringLiteral("ToggleForward2Mobile(%1)").arg(forward->isChecked()),
                      QString::fromLatin1(c.call));
        } else if (c.call) {
            EXPECT_EQ(others.calls, QStringList{QString::fromLatin1(c.call)}) << c.id;
        }
        if (c.pane) {
            EXPECT_EQ(shownPane(w), w->*c.pane) << c.id;
        }
    }
    execute(w, 27);
    EXPECT_EQ(shownPane(w), w->vsIndexTab3);

    // The forwarding toggle follows the check mark: checked becomes unchecked.
    w->CommandBars1->FindControl(105, true)->setChecked(true);
    others.calls.clear();
    execute(w, 105);
    EXPECT_EQ(QStringLiteral("ToggleForward2Mobile(%1)").arg(forward->isChecked()),
              QStringLiteral("ToggleForward2Mobile(0)"));

    // The linked-program command by link mode.
    const char* byLinkMode[] = {nullptr,
                                "ShowMonet",
                                "ShowNetHalvic",
                                "KivList",
                                "ShowMyob",
                                nullptr,
                                "ShowFrontDesk",
                                "ShowChooseQBContact",
                                "HearAidAptReminders"};
    // Ribbon command 25 differs from pane 3 only in modes 6 and 7, which have a view here but none
    // from the pane.
    for (int mode = 0; mode <= 8; ++mode) {
        mainwindow::LinkMode() = static_cast<qint16>(mode);
        others.calls.clear();
        w->cmdDropDown->setText(QStringLiteral("Address Book"));
        execute(w, 25);
        expectLinkedView(w, byLinkMode[mode], mode);
    }
    mainwindow::LinkMode() = 0;

    // About opens the About box modal, as the tray's About does.
    QWidget* modal = nullptr;
    // The timer is queued before the command because About runs modally. It fires inside the modal
    // loop, records the dialog and closes it.
    QTimer::singleShot(0, [&modal] {
        modal = QApplication::activeModalWidget();
        if (modal) modal->close();
    });
    execute(w, 282);
    QCoreApplication::processEvents();
    ASSERT_NE(modal, nullptr);
    EXPECT_EQ(modal->metaObject()->className(), QByteArray("shell::frmAbout"));

    // Help opens the page shipped with the program, or says it cannot.
    execute(w, 281);
    // ShippedFile gives an empty path when the page does not ship. Then nothing is opened and a
    // box says so; otherwise the opener receives the page's path.
    if (shell::ShippedFile(QStringLiteral("help/runningsmsorlimar.html")).isEmpty()) {
        EXPECT_TRUE(opened.isEmpty());
        EXPECT_EQ(boxes.prompts().last(),
                  QStringLiteral("The help page runningsmsorlimar.html could not be opened."));
    } else {
        EXPECT_TRUE(opened.value(0).endsWith(QLatin1String("runningsmsorlimar.html")));
    }
}

// Captions are compared with their padding spaces, because the ribbon's tab widths come from them.
// The File menu's six items keep this order, with the first a check box. The last loop proves
// every listed command id can be found.
TEST_F(MainWindowTest, RibbonHasEveryCommandWithItsCaptionAndPlace) {
    frmSMSClient* w = load();
    auto* bars = w->CommandBars1;
    EXPECT_EQ(bars->ribbonName(), QStringLiteral("The Ribbon"));
    EXPECT_EQ(bars->ApplicationButton()->Caption(), QStringLiteral("&File"));
    const QStringList fileMenu = {
        QStringLiteral("Foward Replies To Handset"), QStringLiteral("Check A/C Balance"),
        QStringLiteral("Test Connection"),           QStringLiteral("Backup Database Files"),
        QStringLiteral("Restore Windows Tray Icon"), QStringLiteral("E&xit")};
    auto* menu = bars->ApplicationButton()->Controls();
    ASSERT_EQ(menu->Count(), fileMenu.size());
    for (int i = 0; i < fileMenu.size(); ++i) EXPECT_EQ(menu->Item(i)->Caption(), fileMenu[i]);
    EXPECT_EQ(menu->Item(0)->Type(), platform::ui::ControlType::CheckBox);
    EXPECT_EQ(bars->FindControl(22)->Caption(), QStringLiteral("   &Send Message   "));
    EXPECT_EQ(bars->FindControl(23)->Caption(), QStringLiteral("      Replies     "));
    EXPECT_EQ(bars->FindControl(24)->Caption(), QStringLiteral("   Sent Messages  "));
    EXPECT_EQ(bars->FindControl(25)->Caption(), QStringLiteral(" "));
    EXPECT_FALSE(bars->FindControl(1700)->Visible());
    EXPECT_EQ(bars->FindControl(26)->Caption(), QStringLiteral("      Tools       "));
    EXPECT_EQ(bars->FindControl(27)->Caption(), QStringLiteral("      Setup       "));
    EXPECT_EQ(bars->FindControl(28)->Flags(), 1);
    // 284 sits inside a menu, so only the nested search finds it; the top-level lookups above use
    // the plain FindControl.
    EXPECT_EQ(bars->FindControl(284, true)->Caption(), QStringLiteral("Request a new SMS Ac No"));
    EXPECT_EQ(bars->QuickAccessControls()->Find(106)->Caption(),
              QStringLiteral("&Check For Replies"));
    for (int id : frmSMSClient::CommandIds()) EXPECT_NE(bars->FindControl(id, true), nullptr) << id;
}

// Panel 2 wraps the balance in one space on each side. It prefixes "NO CREDIT" for zero, negative,
// empty or unreadable amounts and "Available" for a positive one. For example "$12.50" shows as "
// Available $12.50 ", and " $7.00 " keeps its own spaces, giving two on each side.
TEST_F(MainWindowTest, BalancePanelAndConnectionPanel) {
    const struct {
        const char* balance;
        const char* panel;
    } cases[] = {
        {"$0.00", " NO CREDIT $0.00 "},     {"$-3.50", " NO CREDIT $-3.50 "},
        {"$12.50", " Available $12.50 "},   {"$0.01", " Available $0.01 "},
        {" $7.00 ", " Available  $7.00  "}, {"", " NO CREDIT  "},
        {"$abc", " NO CREDIT $abc "},
    };
    frmSMSClient* w = load();
    for (const auto& c : cases) {
        w->AADoUpdateBalance(QString::fromLatin1(c.balance));
        EXPECT_EQ(w->Panel[2]->text(), QString::fromLatin1(c.panel)) << c.balance;
    }
    // Panel 0 shows "Connected" or "Not Logged In" from the status flag. Panels 4 and 5 hold the
    // date and time and only need to be filled.
    w->AADoUpdateConectionStatus(true);
    EXPECT_EQ(w->Panel[0]->text(), QStringLiteral("Connected"));
    w->AADoUpdateConectionStatus(false);
    EXPECT_EQ(w->Panel[0]->text(), QStringLiteral("Not Logged In"));
    EXPECT_FALSE(w->Panel[4]->text().isEmpty());  // the date
    EXPECT_FALSE(w->Panel[5]->text().isEmpty());  // the time
}

// The timer is set to the time left until the shown text changes. In English (Australia), at
// 23:59:30.250 the next minute is 29.75 s away, inside 29000–29800 ms. The C locale shows seconds,
// so the next change is 750 ms away, inside 500–800.
TEST_F(MainWindowTest, TheClockWakesTheWindowOnlyWhenItsTextChanges) {
    // QLocale::setDefault is process-wide, so the default in force before the test is restored at
    // the end.
    const QLocale saved;
    struct Case {
        QLocale locale;
        int firstTickAtLeast, firstTickAtMost, nextTickAtLeast;
    };
    // A short time without seconds (English in Australia: "11:59 pm") changes once a minute;
    // one with seconds (the C locale's "23:59:30") once a second.
    for (const Case& c : {Case{QLocale(QLocale::English, QLocale::Australia), 29000, 29800, 59000},
                          Case{QLocale::c(), 500, 800, 900}}) {
        SCOPED_TRACE(c.locale.name().toStdString());
        QLocale::setDefault(c.locale);
        const auto shown = [&](const QDateTime& t) {
            return c.locale.toString(t.date(), QLocale::ShortFormat) + u'|' +
                   c.locale.toString(t.time(), QLocale::ShortFormat);
        };
        // The window's clock reads the fixture's clock.at rather than the system time, which makes
        // these intervals predictable.
        clock.at = QDateTime(QDate(2009, 3, 10), QTime(23, 59, 30, 250));
        frmSMSClient* w = load();
        const auto panels = [w] { return w->Panel[4]->text() + u'|' + w->Panel[5]->text(); };
        EXPECT_EQ(panels(), shown(clock.at));
        // Not every second: when the text changes. The interval set, not the time left: the
        // time left shrinks with however long the machine took since.
        ASSERT_TRUE(w->clock.isActive());
        EXPECT_GE(w->clock.interval(), c.firstTickAtLeast);
        EXPECT_LE(w->clock.interval(), c.firstTickAtMost);

        // The tick is let come now, at the new day's first minute: both texts change.
        clock.at = QDateTime(QDate(2009, 3, 11), QTime(0, 0, 0, 20));
        // start(0) makes the tick come at once. The wait ends when the tick has rescheduled itself
        // to more than 800 ms, which is how the test knows the handler ran.
        w->clock.start(0);
        EXPECT_TRUE(platform::waitUntil([w] { return w->clock.interval() > 800; }, 5000));
        EXPECT_EQ(panels(), shown(clock.at));
        // After the tick at 00:00:00.020 the minute format waits 59.98 s (at least 59000 ms) and
        // the seconds format 980 ms (at least 900).
        EXPECT_GE(w->clock.interval(), c.nextTickAtLeast);
        ui::Forms::unloadAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QLocale::setDefault(saved);
}

// Updates are put in front of what the box holds. A box of exactly 30000 characters is kept whole;
// at 30001 ("new" plus 29998 'b') it is cut to its first 2000 characters, so the newest text
// survives. The cut happens even when text is set directly, not only through the log methods.
TEST_F(MainWindowTest, LogBoxesPutTheNewestInFrontAndAreCutAbove30000Characters) {
    frmSMSClient* w = load();
    w->AAAConnectionLogUpdate(QStringLiteral("first"));
    w->AAAConnectionLogUpdate(QStringLiteral("second"));
    EXPECT_TRUE(w->txtOutput->toPlainText().startsWith(QLatin1String("second")));
    EXPECT_TRUE(w->txtOutput->toPlainText().contains(QLatin1String("first")));
    w->AAAConnectionErrorLogUpdate(QStringLiteral("broken"));
    EXPECT_TRUE(w->txtErrorLog->toPlainText().startsWith(QLatin1String("broken")));

    for (QPlainTextEdit* box : {w->txtOutput, w->txtErrorLog}) {
        box->setPlainText(QString(30000, QLatin1Char('a')));
        EXPECT_EQ(box->toPlainText().size(), 30000);
        box->setPlainText(QStringLiteral("new") + QString(29998, QLatin1Char('b')));
        EXPECT_EQ(box->toPlainText().size(), 2000);
        EXPECT_TRUE(box->toPlainText().startsWith(QLatin1String("newbbb")));
    }
    // Command1 empties the connection log box and Command6 the error log box.
    QTest::mouseClick(w->Command1, Qt::LeftButton);
    EXPECT_TRUE(w->txtOutput->toPlainText().isEmpty());
    QTest::mouseClick(w->Command6, Qt::LeftButton);
    EXPECT_TRUE(w->txtErrorLog->toPlainText().isEmpty());
}

// With no default printer, Command5 writes "SMS Error Log.pdf" into the test folder and shows one
// box naming it. The file must begin with the "%PDF" header. On a machine with a printer nothing
// is checked.
TEST_F(MainWindowTest, PrintingTheErrorLogWithoutAPrinterMakesAPdf) {
    frmSMSClient* w = load();
    w->txtErrorLog->setPlainText(QStringLiteral("line one\nline two"));
    QTest::mouseClick(w->Command5, Qt::LeftButton);
    if (QPrinterInfo::defaultPrinter().isNull()) {
        const QString pdf = folder.file(QStringLiteral("SMS Error Log.pdf"));
        ASSERT_TRUE(QFileInfo::exists(pdf));
        QFile f(pdf);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_TRUE(f.read(5).startsWith("%PDF"));
        ASSERT_EQ(boxes.prompts().size(), 1);
        EXPECT_TRUE(boxes.prompts()[0].contains(QLatin1String("SMS Error Log.pdf")));
    }
}

// The Trouble Shooting page shows what the logs hold, newest first: the error logs in the
// error box and the connections in the connection box; printing the error log prints the
// logs, not what is left in the box.
TEST_F(MainWindowTest, TroubleShootingShowsTheLogsAndPrintsTheErrorLog) {
    // Writes each line followed by CRLF, as the program's logs are written.
    const auto write = [this](const QString& name, const QStringList& lines) {
        QFile f(folder.file(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        for (const QString& l : lines) f.write((l + QStringLiteral("\r\n")).toUtf8());
    };
    // Four entries are spread over three error log files, with times out of file order, so the box
    // must merge and sort them rather than show one file after another.
    const struct {
        const char* file;
        const char* at;
        const char* rest;
    } errors[] = {
        {"SMS_Error_Log.TXT", "1-Dec-2026 10:00:00",
         "Batch 3\tBatch ended after 0 of 1 messages; the rest were not sent"},
        {"Client Send Errors.Txt", "1-Dec-2026 10:02:00",
         "Item 5\tBatchSend : Error No. 10061 Connection refused (server 1)"},
        {"SMS_Error_Log.TXT", "1-Dec-2026 10:05:00",
         "Batch 3\tBatch ended after 0 of 2 messages; the rest were not sent"},
        {"SMSOrlimar_Err_Log.TXT", "1-Dec-2026 09:59:00", "Error Code 5\tA program error"},
    };
    std::map<QString, QStringList> files;
    QStringList newestFirst;
    for (const auto& e : errors) {
        const QString line = QLatin1String(e.at) + u'\t' + QLatin1String(e.rest);
        files[QLatin1String(e.file)] << line;
        newestFirst << line;
    }
    // The first 19 characters are the time, such as "1-Dec-2026 10:05:00". All share one day and
    // two-digit hours, so comparing the text sorts by time: 10:05, 10:02, 10:00, 09:59.
    std::sort(newestFirst.begin(), newestFirst.end(),
              [](const QString& a, const QString& b) { return a.left(19) > b.left(19); });
    for (const auto& [name, lines] : files) write(name, lines);
    QStringList connections;
    // Forty connection lines, 09:00 to 09:39, with minutes padded to two digits. The box must show
    // them reversed: 09:39 first and 09:00 last.
    for (int i = 0; i < 40; ++i)
        connections << QStringLiteral("1-Dec-2026 09:%1:00\tItem 2\tFrmSendMessageArray Load")
                           .arg(i, 2, 10, QLatin1Char('0'));
    write(QStringLiteral("Client Send Log.TXT"), connections);

    frmSMSClient* w = load();
    w->show();
    w->MyBBar_Click(5);
    // Tab 2 is the page that holds the connection and error logs; becoming current is what fills
    // the boxes.
    w->vsIndexTab3->setCurrentIndex(2);
    ASSERT_TRUE(w->txtErrorLog->isVisible());
    // Splits on any run of CR and LF, skipping empties, so the box's line endings do not matter.
    const auto lines = [](const QPlainTextEdit* box) {
        return box->toPlainText().split(QRegularExpression(QStringLiteral("[\r\n]+")),
                                        Qt::SkipEmptyParts);
    };
    EXPECT_EQ(lines(w->txtErrorLog), newestFirst);
    const QStringList shown = lines(w->txtOutput);
    ASSERT_EQ(shown.size(), 40);
    EXPECT_EQ(shown.first(), connections.last());
    EXPECT_EQ(shown.last(), connections.first());

    // Shown again, the page has what came meanwhile.
    w->vsIndexTab3->setCurrentIndex(0);
    MSMS::LogBatchError(QString(), 3, QStringLiteral("Batch ended after 0 of 3 messages"));
    w->vsIndexTab3->setCurrentIndex(2);
    EXPECT_TRUE(lines(w->txtErrorLog).value(0).endsWith(QLatin1String("0 of 3 messages")));
    EXPECT_EQ(lines(w->txtErrorLog).mid(1), newestFirst);

    // The printed text can only be read back from the PDF written when no printer exists.
    if (!QPrinterInfo::defaultPrinter().isNull()) GTEST_SKIP() << "a printer is set up";
    // The box is emptied first, so the PDF can only hold the entries if printing reads the logs
    // themselves.
    QTest::mouseClick(w->Command6, Qt::LeftButton);
    ASSERT_TRUE(w->txtErrorLog->toPlainText().isEmpty());
    QTest::mouseClick(w->Command5, Qt::LeftButton);
    QProcess text;
    // pdftotext with "-layout" and "-" writes the PDF's text to standard output, which the test
    // reads back.
    text.start(QStringLiteral("pdftotext"),
               {QStringLiteral("-layout"), folder.file(QStringLiteral("SMS Error Log.pdf")),
                QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(30000)) << "pdftotext (poppler-utils) is needed";
    const QString printed = QString::fromUtf8(text.readAllStandardOutput());
    // section(u'\t', 1) keeps everything after the first tab. For "Batch 3\tBatch ended after 0 of
    // 1 messages; …" that is "Batch ended after 0 of 1 messages; …", which must appear in the
    // printout.
    for (const auto& e : errors)
        EXPECT_TRUE(printed.contains(QString::fromLatin1(e.rest).section(u'\t', 1)))
            << e.rest << "\n"
            << printed.toStdString();
    EXPECT_TRUE(printed.contains(QLatin1String("0 of 3 messages")));
}

// Logs as a machine leaves them: one very long entry, a log of bytes that are not text, a log
// many megabytes long. Trouble Shooting still shows the readable entries beside them.
TEST_F(MainWindowTest, TroubleShootingShowsTheReadableEntriesOfOddLogs) {
    // The one entry that must show in every case, written to "Client Send Errors.Txt" beside each
    // odd file.
    const QByteArray readable =
        "1-Dec-2026 10:00:00\tItem 5\tBatchSend : Error No. 10061 Connection refused (server "
        "1)\r\n";
    QByteArray binary;
    // Three MiB of bytes from a fixed formula, so every run writes the same unreadable file.
    for (unsigned i = 0; i < 3u * 1024 * 1024; ++i)
        binary.append(char((i * 7919u + i / 13) & 0xffu));
    QByteArray big;
    // The same short entry repeated until the file reaches 4 MiB.
    while (big.size() < 4 * 1024 * 1024)
        big += "1-Dec-2026 08:00:00\tBatch 1\tBatch ended after 0 of 1 messages\r\n";
    const struct {
        const char* name;
        const char* file;  // beside the readable entry in "Client Send Errors.Txt"
        QByteArray bytes;
    } cases[] = {
        {"a newer entry longer than the box", "SMS_Error_Log.TXT",
         "1-Dec-2026 10:05:00\tBatch 3\tAnswer not understood: " + QByteArray(40000, 'x') + "\r\n"},
        {"a log of bytes that are not text", "SMS_Error_Log.TXT", binary},
        {"a log of several megabytes", "SMS_Error_Log.TXT", big},
        {"a log of bytes in the program's own log", "SMSOrlimar_Err_Log.TXT", binary},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every error log is deleted first, so only this case's two files are read.
        for (const QString& name : MSMS::ErrorLogFiles()) QFile::remove(folder.file(name));
        {
            QFile f(folder.file(QStringLiteral("Client Send Errors.Txt")));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(readable);
            QFile odd(folder.file(QLatin1String(c.file)));
            ASSERT_TRUE(odd.open(QIODevice::WriteOnly));
            odd.write(c.bytes);
        }
        frmSMSClient* w = load();
        w->show();
        w->MyBBar_Click(5);
        // Moving to tab 0 and then to 2 makes the page fill its boxes as a user's visit would.
        w->vsIndexTab3->setCurrentIndex(0);
        w->vsIndexTab3->setCurrentIndex(2);
        ASSERT_TRUE(w->txtErrorLog->isVisible());
        EXPECT_TRUE(w->txtErrorLog->toPlainText().contains(
            QLatin1String("Error No. 10061 Connection refused")))
            << w->txtErrorLog->toPlainText().left(200).toStdString();
        ui::Forms::unloadAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A close with nothing unsaved asks nothing. It stores the six Setup keys from the Setup controls:
// AutoSignStart is "0" because only the first auto-sign box was checked, and KivPath loses its
// surrounding spaces. It leaves AC1 unwritten.
TEST_F(MainWindowTest, CleanCloseWritesTheSixSetupKeysAndAsksAndSendsNothing) {
    frmSMSClient* w = load();
    w->ChkAutoSign[0]->setChecked(true);
    w->TxtAutoSign[0]->setText(QStringLiteral("Regards"));
    w->TxtAutoSign[1]->setText(QStringLiteral("Hi"));
    w->TxtKivPath->setText(QStringLiteral("  /kiv  "));
    w->show();
    w->close();
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_EQ(setting(QStringLiteral("Setup"), QStringLiteral("AutoSign")), QStringLiteral("1"));
    EXPECT_EQ(setting(QStringLiteral("Setup"), QStringLiteral("AutoSignText")),
              QStringLiteral("Regards"));
    EXPECT_EQ(setting(QStringLiteral("Setup"), QStringLiteral("AutoSignStart")),
              QStringLiteral("0"));
    EXPECT_EQ(setting(QStringLiteral("Setup"), QStringLiteral("AutoSignStartText")),
              QStringLiteral("Hi"));
    EXPECT_EQ(setting(QStringLiteral("Setup"), QStringLiteral("KivPath")), QStringLiteral("/kiv"));
    EXPECT_EQ(setting(QStringLiteral("Setup"), QStringLiteral("AddressList")),
              QStringLiteral("Address Book"));
    EXPECT_EQ(setting(QStringLiteral("SMS"), QStringLiteral("AC1")), QStringLiteral("<none>"));
    EXPECT_FALSE(messaging::MainWindowLoaded());
    EXPECT_FALSE(ui::Forms::isLoaded<frmSMSClient>());
    // The program goes on: the background processor stays, and no request window was started.
    EXPECT_TRUE(ui::Forms::isLoaded<FrmProcess>());
    // The class names of the loaded windows are sorted so the comparison does not depend on load
    // order: only the processor and the tray remain.
    QStringList windows;
    for (QWidget* window : ui::Forms::loaded())
        windows << QString::fromLatin1(window->metaObject()->className());
    windows.sort();
    EXPECT_EQ(windows,
              (QStringList{QStringLiteral("FrmProcess"), QStringLiteral("shell::FrmSysTray")}));
    EXPECT_EQ(ended, std::vector<int>{});
}

// Closing with changes pending uses the "un-saved" wording rather than UnsavedPrompt. Yes stores
// the in-memory account, 77.
TEST_F(MainWindowTest, CloseWithUnsavedChangesAsksItsOwnQuestion) {
    frmSMSClient* w = load();
    w->setupPane->TxtUser->setText(QStringLiteral("77"));
    w->account.AcNo = 77;
    w->SettingsChanged = true;
    boxes.answer(ui::Yes);
    w->close();
    EXPECT_EQ(boxes.prompts(),
              QStringList{QStringLiteral(
                  "You have un-saved changes in your settings.\r\n\r\nSave these changes?")});
    EXPECT_EQ(setting(QStringLiteral("SMS"), QStringLiteral("AC1")), QStringLiteral("77"));
}

// An empty account number skips the question and does not start the wizard. With a number the
// question is asked, and only Yes starts AAAQuickSetup.
TEST_F(MainWindowTest, NewAccountRequestNeedsAnAccountAndAYes) {
    frmSMSClient* w = load();
    const struct {
        const char* account;
        int answer;
        bool asks, wizard;
    } cases[] = {
        {"", ui::Yes, false, false}, {"1234", ui::No, true, false}, {"1234", ui::Yes, true, true}};
    for (const auto& c : cases) {
        MSMS::CurrentAccount().AcNoText = QString::fromLatin1(c.account);
        others.calls.clear();
        ui::MsgBoxScript script;
        script.answer(c.answer);
        execute(w, 284);
        EXPECT_EQ(script.shown().size(), c.asks ? 1u : 0u) << c.account;
        if (c.asks) {
            EXPECT_EQ(script.shown()[0].prompt,
                      QStringLiteral("You appear to already have an account number entered.\r\n"
                                     "Are you sure you want to star a new account?"));
        }
        EXPECT_EQ(others.calls.contains(QStringLiteral("AAAQuickSetup")), c.wizard);
    }
}

// The backup copies SMSLog.MDB and Groups.MDB into the picked folder under names stamped from the
// fixture clock, such as "10-Mar-09 3_07 PM Groups.MDB". It then lists the copies in one OK box.
TEST_F(MainWindowTest, BackupCopiesBothDatabasesUnderTheirStampedNames) {
    frmSMSClient* w = load();
    // A cancelled folder choice copies nothing and shows nothing.
    pickedFolder.clear();
    execute(w, 103);
    EXPECT_TRUE(boxes.shown().empty());

    QTemporaryDir target;
    // The trailing slash is kept because the expected paths are built by appending the stamped
    // name directly.
    pickedFolder = target.path() + QLatin1Char('/');
    {
        // Both databases are written inside a scope, so their connections close before the backup
        // copies the files. The Kept row lets the copy's content be checked.
        platform::db::Connection log;
        log.open(QStringLiteral("SMSLog.MDB"), true);
        platform::db::Connection cn;
        cn.open(QStringLiteral("Groups.MDB"), true);
        cn.execute(QStringLiteral("CREATE TABLE Kept (Name TEXT)"));
        cn.execute(QStringLiteral("INSERT INTO Kept VALUES ('row')"));
    }
    execute(w, 103);
    const QString smslog = pickedFolder + QStringLiteral("10-Mar-09 3_07 PM SMSLog.MDB");
    const QString groups = pickedFolder + QStringLiteral("10-Mar-09 3_07 PM Groups.MDB");
    ASSERT_EQ(boxes.prompts(),
              QStringList{QStringLiteral("Backup files are :- \r\n") + smslog +
                          QStringLiteral("\r\n") + groups + QStringLiteral("\r\n")});
    EXPECT_EQ(boxes.shown()[0].flags, ui::OKOnly);
    {
        platform::db::Connection cn;
        cn.open(groups);
        auto rs = cn.query(QStringLiteral("SELECT Name FROM Kept"));
        ASSERT_FALSE(rs.eof());
        EXPECT_EQ(rs.text(QStringLiteral("Name")), QStringLiteral("row"));
    }
    EXPECT_TRUE(QFileInfo(smslog).isFile());

    // A copy that fails has its own box; the closing box lists only what was copied.
    boxes.clear();
    // Moving the clock on a minute changes the stamp to "3_08 PM", so the second backup cannot
    // land on the first one's names.
    clock.at = clock.at.addSecs(60);
    QFile::remove(folder.file(QStringLiteral("Groups.MDB")));
    execute(w, 103);
    ASSERT_EQ(boxes.prompts().size(), 2);
    EXPECT_TRUE(boxes.prompts()[0].endsWith(QLatin1String(" Groups.MDB")));
    // The failure box names the stamped file with a single space before "Groups.MDB", which the
    // second check makes sure of.
    EXPECT_FALSE(boxes.prompts()[0].endsWith(QLatin1String("  Groups.MDB")));
    EXPECT_EQ(boxes.prompts()[1], QStringLiteral("Backup files are :- \r\n") + pickedFolder +
                                      QStringLiteral("10-Mar-09 3_08 PM SMSLog.MDB\r\n"));
}

// Restart launches the running executable with "ResetTrayIcon", unloads the window and ends this
// copy with code 0.
TEST_F(MainWindowTest, RestartStartsTheProgramWithResetTrayIconAndEndsThisCopy) {
    frmSMSClient* w = load();
    execute(w, 107);
    EXPECT_EQ(launched, (QStringList{QCoreApplication::applicationFilePath(),
                                     QStringLiteral("ResetTrayIcon")}));
    EXPECT_FALSE(ui::Forms::isLoaded<frmSMSClient>());
    EXPECT_FALSE(messaging::MainWindowLoaded());
    EXPECT_EQ(ended, std::vector<int>{0});
}

// Only Royale.sty exists, with a marker colour. The stored "Princess" loads without a box, and the
// window's style sheet carries #123456. Under a skin, vsElastic1 keeps the coloured light
// background while FraSenderID keeps the button face.
TEST_F(MainWindowTest, SkinsFollowTheirFilesAndSayWhenOneIsMissing) {
    QFile royale(folder.file(QStringLiteral("Royale.sty")));
    ASSERT_TRUE(royale.open(QIODevice::WriteOnly));
    royale.write("QWidget#frmSMSClient { background-color: #123456; }\n");
    royale.close();
    const QColor light(182, 209, 245);
    const QColor face = QApplication::palette().color(QPalette::Button);

    saveSetting(QStringLiteral("Setup"), QStringLiteral("Skin"), QStringLiteral("Princess"));
    frmSMSClient* w = load();
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_TRUE(mainwindow::SkinApplied());
    EXPECT_TRUE(w->styleSheet().contains(QLatin1String("#123456")));
    EXPECT_EQ(setting(QStringLiteral("Setup"), QStringLiteral("Skin")), QStringLiteral("Princess"));
    EXPECT_EQ(w->FraSenderID->palette().color(QPalette::Window), face);
    EXPECT_EQ(w->vsElastic1->palette().color(QPalette::Window), light);

    // A missing file while a skin is in force: both boxes, the coloured palette, no skin.
    const auto pick = [w](const QString& name) {
        w->LstAppearance->setCurrentItem(
            w->LstAppearance->findItems(name, Qt::MatchExactly).first());
        w->LstAppearance_Click();
    };
    // Luna.sty is missing: two boxes, the file's full path and then the profile name. The style
    // sheet is cleared, but the stored skin stays "Princess".
    pick(QStringLiteral("Luna"));
    EXPECT_EQ(boxes.prompts(),
              (QStringList{QStringLiteral("Unable to find the appearance profile ") +
                               QDir::toNativeSeparators(folder.path()) +
                               QStringLiteral("/Luna.sty\r\n"
                                              "Classic profile has been applied."),
                           QStringLiteral("Error loading appearance profile Luna.sty\r\nClassic "
                                          "profile has been applied.")}));
    EXPECT_FALSE(mainwindow::SkinApplied());
    EXPECT_TRUE(w->styleSheet().isEmpty());
    EXPECT_EQ(setting(QStringLiteral("Setup"), QStringLiteral("Skin")), QStringLiteral("Princess"));

    // A neutral profile, then Classic: no box, the coloured palette back.
    boxes.clear();
    // Royale takes the coloured background away (the button face); Classic brings it back and is
    // stored. TxtMessage's base stays white under Classic.
    pick(QStringLiteral("Royale"));
    EXPECT_TRUE(mainwindow::SkinApplied());
    EXPECT_EQ(w->vsElastic1->palette().color(QPalette::Window), face);
    pick(QStringLiteral("Classic"));
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_FALSE(mainwindow::SkinApplied());
    EXPECT_EQ(setting(QStringLiteral("Setup"), QStringLiteral("Skin")), QStringLiteral("Classic"));
    EXPECT_EQ(w->vsElastic1->palette().color(QPalette::Window), light);
    EXPECT_EQ(w->TxtMessage->palette().color(QPalette::Base), QColor(255, 255, 255));

    // An unreadable file counts as missing.
    ASSERT_TRUE(QFile::setPermissions(royale.fileName(), QFileDevice::WriteOwner));
    if (!QFileInfo(royale.fileName()).isReadable()) {
        pick(QStringLiteral("Royale"));
        EXPECT_EQ(boxes.prompts().last(),
                  QStringLiteral("Error loading appearance profile Royale.sty\r\nClassic profile "
                                 "has been applied."));
        EXPECT_FALSE(mainwindow::SkinApplied());
    }
}

// A stored skin whose file is missing gives one Information box at load. The stored name is kept,
// and the appearance list stays shown with its 7 entries.
TEST_F(MainWindowTest, AStoredSkinWhoseFileIsMissingSaysSoOnceAtLoadAndKeepsItsName) {
    saveSetting(QStringLiteral("Setup"), QStringLiteral("Skin"), QStringLiteral("Vista"));
    frmSMSClient* w = load();
    EXPECT_EQ(
        boxes.prompts(),
        QStringList{QStringLiteral(
            "Error loading appearance profile Vista.sty\r\nClassic profile has been applied.")});
    EXPECT_EQ(boxes.shown()[0].flags, ui::OKOnly | ui::Information);
    EXPECT_EQ(setting(QStringLiteral("Setup"), QStringLiteral("Skin")), QStringLiteral("Vista"));
    EXPECT_FALSE(mainwindow::SkinApplied());
    EXPECT_FALSE(w->LstAppearance->isHidden());
    EXPECT_EQ(w->LstAppearance->count(), 7);
}

// The keys choose a profile as a click does: it is applied and stored at once; an entry
// selected by code is not a choice.
TEST_F(MainWindowTest, TheArrowKeysInTheAppearanceListApplyTheProfileTheyMoveTo) {
    // The four style files are copied from the checkout, so every profile the keys reach can be
    // applied without a box.
    for (const char* skin : {"Royale.sty", "Vista.sty", "Office2007.sty", "Luna.sty"})
        ASSERT_TRUE(
            QFile::copy(QString::fromStdString(testsupport::inCheckout(ORLIMAR_SKINS_DIR "/")) +
                            QLatin1String(skin),
                        folder.file(QLatin1String(skin))));
    frmSMSClient* w = load();
    w->MyBBar_Click(5);
    w->vsIndexTab3->setCurrentWidget(w->LstAppearance->parentWidget());
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    w->LstAppearance->setFocus();
    // The list starts on Classic. Down reaches Princess and then Royale, End reaches the last
    // entry Luna, Up the entry before it Prince, and Home Classic again. Each move stores the
    // profile at once, and only Classic leaves no style sheet.
    ASSERT_EQ(w->LstAppearance->currentItem()->text(), QStringLiteral("Classic"));
    const struct {
        Qt::Key key;
        const char* profile;
        bool skinned;
    } steps[] = {
        {Qt::Key_Down, "Princess", true}, {Qt::Key_Down, "Royale", true},
        {Qt::Key_End, "Luna", true},      {Qt::Key_Up, "Prince", true},
        {Qt::Key_Home, "Classic", false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.profile);
        QTest::keyClick(w->LstAppearance, step.key);
        EXPECT_EQ(w->LstAppearance->currentItem()->text(), QLatin1String(step.profile));
        EXPECT_EQ(setting(QStringLiteral("Setup"), QStringLiteral("Skin")),
                  QLatin1String(step.profile));
        EXPECT_EQ(mainwindow::SkinApplied(), step.skinned);
        EXPECT_EQ(w->styleSheet().isEmpty(), !step.skinned);
    }
    EXPECT_TRUE(boxes.shown().empty()) << boxes.prompts().join(u'|').toStdString();

    // A key that does not move the choice applies nothing again.
    saveSetting(QStringLiteral("Setup"), QStringLiteral("Skin"), QStringLiteral("<untouched>"));
    QTest::keyClick(w->LstAppearance, Qt::Key_Up);
    EXPECT_EQ(setting(QStringLiteral("Setup"), QStringLiteral("Skin")),
              QStringLiteral("<untouched>"));
    // Code that selects an entry leaves the choice to its caller.
    w->LstAppearance->setCurrentRow(2);
    EXPECT_EQ(setting(QStringLiteral("Setup"), QStringLiteral("Skin")),
              QStringLiteral("<untouched>"));
    EXPECT_FALSE(mainwindow::SkinApplied());
}

// On an NT 6.1 system version the stored Royale falls back to Classic, which is stored, unlike the
// missing-file case above. The appearance list and Label11 are hidden.
TEST_F(MainWindowTest, OnVersionSixOfTheOldSystemEverySkinFallsBackToClassic) {
    basGeneral::SetOsVersion({basGeneral::PlatformNT, 6, 1, 7600});
    saveSetting(QStringLiteral("Setup"), QStringLiteral("Skin"), QStringLiteral("Royale"));
    frmSMSClient* w = load();
    EXPECT_EQ(
        boxes.prompts(),
        QStringList{QStringLiteral(
            "Error loading appearance profile Royale.sty\r\nClassic profile has been applied.")});
    EXPECT_EQ(setting(QStringLiteral("Setup"), QStringLiteral("Skin")), QStringLiteral("Classic"));
    EXPECT_TRUE(w->LstAppearance->isHidden());
    EXPECT_TRUE(w->Label11->isHidden());
}

// Notices sent before the window exists are dropped. host.MyBBar_Click loads the window and shows
// pane 2. While loaded, each notice updates the balance panel, the reply list, the number box and
// the send-to list. After UnloadMainWindow the still-undeleted window ignores them, and
// ShowMainWindow loads it again.
TEST_F(MainWindowTest, NoticesReachTheWindowOnlyWhileItIsLoadedAndTheHostLoadsItToShowIt) {
    mainwindow::MainWindowWindows host;
    messaging::WindowNotices& notices = messaging::Notices();
    emit notices.connectionStatusChanged(true);  // nothing loaded: nothing happens
    EXPECT_FALSE(ui::Forms::isLoaded<frmSMSClient>());
    host.MyBBar_Click(2);
    auto* w = ui::Forms::loadedOrNull<frmSMSClient>();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(shownPane(w), w->vsElastic2);
    emit notices.balanceChanged(QStringLiteral("$3.00"));
    EXPECT_EQ(w->Panel[2]->text(), QStringLiteral(" Available $3.00 "));
    // This reply is added to LstReplyMain. batchSent(true) below empties TxtNumber, which the test
    // fills just before.
    emit notices.replyReceived(QStringLiteral("0412"), QStringLiteral("Ann"), 5, {}, true, true);
    w->sendPane->TxtNumber->setText(QStringLiteral("0412999888"));
    emit notices.batchSent(true);
    ASSERT_EQ(w->sendPane->LstReplyMain->count(), 1);
    EXPECT_TRUE(w->sendPane->LstReplyMain->item(0)->text().contains(QLatin1String("0412")));
    EXPECT_TRUE(w->sendPane->TxtNumber->text().isEmpty());
    emit notices.recipientChosen(QStringLiteral("0412000009 Cy"), 9);
    ASSERT_EQ(w->sendPane->CboSend2List->count(), 1);
    EXPECT_EQ(w->sendPane->CboSend2List->item(0)->data(Qt::UserRole).toInt(), 9);
    host.UnloadMainWindow();
    EXPECT_FALSE(host.MainWindowLoaded());
    // Unloaded but not yet deleted: the window hears nothing more.
    emit notices.balanceChanged(QStringLiteral("$9.00"));
    emit notices.replyReceived(QStringLiteral("0413"), QStringLiteral("Bo"), 6, {}, true, true);
    EXPECT_EQ(w->Panel[2]->text(), QStringLiteral(" Available $3.00 "));
    EXPECT_EQ(w->sendPane->LstReplyMain->count(), 1);
    emit notices.recipientChosen(QStringLiteral("0412000010 Di"), 10);
    EXPECT_EQ(w->sendPane->CboSend2List->count(), 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    host.ShowMainWindow();
    ASSERT_NE(ui::Forms::loadedOrNull<frmSMSClient>(), nullptr);
    EXPECT_TRUE(ui::Forms::loadedOrNull<frmSMSClient>()->isVisible());
    EXPECT_TRUE(host.MainWindowLoaded());
}

// Closed to the tray and opened again from the tray's menu, the window comes back as the user
// left it, and the replies the balloon told of are not told of again.
namespace {

// The program started as it starts: the tray, and the main window through the program's own
// host, with a stand-in for the desktop's tray icon. Everything goes again at the end.
struct StartedFromTheTray {
    mainwindow::MainWindowWindows host;
    // Set when the tray creates its icon through the factory below, so it stays null until start()
    // runs.
    shelltest::FakeTray* fake = nullptr;
    shell::FrmSysTray* tray = nullptr;

    // The hooks must be in place before start(), because the tray's Form_Load creates its icon and
    // reaches the host at once.
    StartedFromTheTray() {
        shell::SetTrayWindows(&host);
        platform::shell::setTrayFactory([this] {
            auto t = std::make_unique<shelltest::FakeTray>();
            fake = t.get();
            return t;
        });
        shell::FrmSysTray::SetFolderStep([] { return true; });
    }
    // Forms are unloaded and deletions flushed before the hooks are cleared, so nothing torn down
    // later calls a hook that is gone.
    ~StartedFromTheTray() {
        ui::Forms::unloadAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        shell::SetTrayWindows(nullptr);
        platform::shell::setTrayFactory({});
        shell::FrmSysTray::SetFolderStep({});
    }
    // Form_Load must report Running. With it the main window is loaded through the host, which the
    // callers fetch next.
    void start() {
        tray = ui::Forms::instance<shell::FrmSysTray>();
        ASSERT_EQ(tray->Form_Load(QString()), shell::FrmSysTray::StartResult::Running);
    }
};

}  // namespace

TEST_F(MainWindowTest, OpenedFromTheTrayTheWindowComesBackAsItWasClosed) {
    saveSetting(QStringLiteral("SMS"), QStringLiteral("AC1"), QStringLiteral("1234567"));
    saveSetting(QStringLiteral("SMS"), QStringLiteral("AC3"), QStringLiteral("0"));
    // Adds a reply with ReplyRead 0 for account 1234567, sub-account 0, the account stored above,
    // so it counts as unread.
    const auto addUnreadReply = [](const QString& received) {
        platform::db::Connection db;
        db.open(QStringLiteral("SMSLog.MDB"));
        db.execute(QStringLiteral("INSERT INTO SMSReply (DateReceived, RepliedFromName, "
                                  "MessageReply, RepliedFromPhoneNo, SMSAcNo, SMSSubAcNo, "
                                  "ReplyRead, RepliedToMsgID) VALUES (?,?,?,?,?,?,0,0)"),
                   {received, QStringLiteral("Ann"), QStringLiteral("Yes"),
                    QStringLiteral("0412345678"), QStringLiteral("1234567"), 0});
    };
    addUnreadReply(QStringLiteral("2009-03-10 10:00:00"));

    // The program's start: the tray, and the main window through the program's own host.
    StartedFromTheTray started;
    ASSERT_NO_FATAL_FAILURE(started.start());
    shelltest::FakeTray* const fake = started.fake;
    shell::FrmSysTray* const tray = started.tray;
    ASSERT_NE(fake, nullptr);
    frmSMSClient* w = ui::Forms::loadedOrNull<frmSMSClient>();
    ASSERT_NE(w, nullptr);
    // The one unread reply gives exactly one balloon at start.
    ASSERT_EQ(fake->balloons.size(), 1u);

    emit messaging::Notices().connectionStatusChanged(true);
    emit messaging::Notices().balanceChanged(QStringLiteral("$25.00"));
    w->TxtMessage->setPlainText(QStringLiteral("Your appointment is at 10:30"));
    const QString panels[] = {w->Panel[0]->text(), w->Panel[2]->text()};
    ASSERT_EQ(panels[1], QStringLiteral(" Available $25.00 "));

    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    // The window is moved off its first place, so an equal geometry after reopening proves the
    // position was kept.
    w->move(w->x() + 40, w->y() + 30);
    const QRect placed = w->geometry();
    EXPECT_TRUE(w->vsIndexTab1->isTabEnabled(1)) << "an unread reply waits";
    // Closing goes to the tray: the window is unloaded while the program and its background cycle
    // go on.
    w->close();
    ASSERT_FALSE(ui::Forms::isLoaded<frmSMSClient>());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The background cycle goes on in the tray: what it hears meanwhile is what comes back.
    emit messaging::Notices().balanceChanged(QStringLiteral("$24.80"));
    // Reopening must show the balance heard while closed, the unchanged connection panel and the
    // draft message. The balloon count stays at 1, because the first reply was already told of.
    tray->MnuRun->trigger();  // "Open SMS Orlimar"

    frmSMSClient* again = ui::Forms::loadedOrNull<frmSMSClient>();
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->isVisible());
    EXPECT_EQ(again->Panel[0]->text(), panels[0]);
    EXPECT_EQ(again->Panel[2]->text(), QStringLiteral(" Available $24.80 "));
    EXPECT_EQ(again->TxtMessage->toPlainText(), QStringLiteral("Your appointment is at 10:30"));
    EXPECT_EQ(again->windowIcon().cacheKey(), shell::GreenPhoneIcon().cacheKey());
    EXPECT_EQ(fake->balloons.size(), 1u);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(again));
    EXPECT_EQ(again->geometry(), placed);
    EXPECT_TRUE(again->vsIndexTab1->isTabEnabled(1)) << "an unread reply waits";
    EXPECT_TRUE(again->TxtMessage->isEnabled());

    // A reply newer than those told of is told of, with the count of all unread.
    addUnreadReply(QStringLiteral("2009-03-10 11:00:00"));
    again->VSFGReplies_LoadGrid(false);
    ASSERT_EQ(fake->balloons.size(), 2u);
    EXPECT_TRUE(
        fake->balloons[1].text.startsWith(QLatin1String("You have 2 unread message replies.")));
    again->VSFGReplies_LoadGrid(false);
    EXPECT_EQ(fake->balloons.size(), 2u);
    EXPECT_TRUE(boxes.shown().empty()) << boxes.prompts().join(u'|').toStdString();

    // "Exit" from the tray with a message being written asks first: No keeps the program and
    // shows the message; the same holds while the window is closed to the tray, and Yes ends.
    const QString lose = QStringLiteral(
        "The message you are writing has not been sent.\r\n\r\nExit SMS Orlimar and lose it?");
    // Exit with a draft and No keeps the program running and the window shown with its text. After
    // the window is closed to the tray, Exit still asks, because the draft is kept, and Yes ends
    // with code 0.
    boxes.answer(ui::No);
    tray->mExit->trigger();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(ended.empty());
    EXPECT_EQ(boxes.prompts(), QStringList{lose});
    ASSERT_TRUE(ui::Forms::isLoaded<frmSMSClient>());
    EXPECT_TRUE(ui::Forms::loadedOrNull<frmSMSClient>()->isVisible());
    EXPECT_EQ(ui::Forms::loadedOrNull<frmSMSClient>()->TxtMessage->toPlainText(),
              QStringLiteral("Your appointment is at 10:30"));
    ui::Forms::loadedOrNull<frmSMSClient>()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    boxes.clear();
    boxes.answer(ui::Yes);
    tray->mExit->trigger();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(boxes.prompts(), QStringList{lose});
    EXPECT_EQ(ended, std::vector<int>{0});
}

// "Exit" from the tray while a request's failure is told in a box: the program ends, the box
// goes with it, and nothing is left half torn down.
TEST_F(MainWindowTest, ExitFromTheTrayWhileAFailureBoxIsUpEndsTheProgram) {
    // The probe listens on a free port and closes when the scope ends, so connections to that port
    // are refused.
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    saveSetting(QStringLiteral("SMS"), QStringLiteral("AC1"), QStringLiteral("1234"));
    saveSetting(QStringLiteral("SMS"), QStringLiteral("AC2"), QStringLiteral("4321"));
    saveSetting(QStringLiteral("SMS"), QStringLiteral("S1"), QStringLiteral("127.0.0.1"));
    saveSetting(QStringLiteral("SMS"), QStringLiteral("P1"), QString::number(closedPort));
    for (const char* key : {"S2", "S3"})
        saveSetting(QStringLiteral("SMS"), QLatin1String(key), QStringLiteral("0.0.0.0"));
    for (const char* key : {"P2", "P3"})
        saveSetting(QStringLiteral("SMS"), QLatin1String(key), QStringLiteral("0"));

    StartedFromTheTray started;
    ASSERT_NO_FATAL_FAILURE(started.start());
    shell::FrmSysTray* const tray = started.tray;
    frmSMSClient* w = ui::Forms::loadedOrNull<frmSMSClient>();
    ASSERT_NE(w, nullptr);
    w->TxtMessage->clear();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));

    // Real message boxes are shown here, so the request's failure box is a true modal dialog that
    // Exit must get past.
    ui::MsgBoxScript::RealBoxes real;
    // Polls every 50 ms. Once a QMessageBox is the active modal window it triggers the tray's
    // Exit, and only once.
    QPointer<QTimer> exitAtBox = new QTimer;
    bool exitChosen = false;
    QObject::connect(exitAtBox, &QTimer::timeout, [&] {
        if (!qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) || exitChosen) return;
        exitChosen = true;
        tray->mExit->trigger();
    });
    exitAtBox->start(50);
    // A box Exit left up is closed after a while, so the test ends either way.
    QTimer stillUp;
    bool leftUp = false;
    QObject::connect(&stillUp, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            leftUp = exitChosen;
            box->reject();
        }
    });
    stillUp.start(8000);
    // Starts command 102 against the refused server; its failure raises the box the timer waits
    // for. The program must then end with code 0 within 15 s, with no modal window left.
    w->CommandBars1_Execute(w->CommandBars1->FindControl(102, true));
    EXPECT_TRUE(platform::waitUntil([&] { return !ended.empty(); }, 15000));
    delete exitAtBox;
    EXPECT_TRUE(exitChosen);
    EXPECT_FALSE(leftUp);
    EXPECT_EQ(ended, std::vector<int>{0});
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// Where the desktop's tray cannot be reached by keyboard, the tray's Exit is in the File menu:
// by its access key or by the arrows, with the tray's own question.
TEST_F(MainWindowTest, TheTraysExitIsReachedByKeysFromTheFileMenu) {
    StartedFromTheTray started;
    ASSERT_NO_FATAL_FAILURE(started.start());
    frmSMSClient* w = ui::Forms::loadedOrNull<frmSMSClient>();
    ASSERT_NE(w, nullptr);
    w->TxtMessage->setPlainText(QStringLiteral("Your appointment is at 10:30"));
    w->show();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    w->TxtMessage->setFocus(Qt::OtherFocusReason);
    // Each key goes to whichever window has focus at that moment, because the open menu takes
    // focus. Three event passes let the menu open or act before the next key.
    const auto keys = [](std::initializer_list<std::pair<Qt::Key, Qt::KeyboardModifiers>> list) {
        for (const auto& [key, modifiers] : list) {
            QWindow* window = QGuiApplication::focusWindow();
            ASSERT_NE(window, nullptr);
            QTest::keyClick(window, key, modifiers);
            for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        }
    };
    const QString lose = QStringLiteral(
        "The message you are writing has not been sent.\r\n\r\nExit SMS Orlimar and lose it?");
    boxes.answer(ui::No);
    keys({{Qt::Key_F, Qt::AltModifier}, {Qt::Key_X, Qt::NoModifier}});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Stopped here on a File menu without it: the arrows below would reach another command.
    ASSERT_EQ(boxes.prompts(), QStringList{lose});
    EXPECT_TRUE(ended.empty());
    ASSERT_TRUE(ui::Forms::isLoaded<frmSMSClient>());
    EXPECT_EQ(ui::Forms::loadedOrNull<frmSMSClient>()->TxtMessage->toPlainText(),
              QStringLiteral("Your appointment is at 10:30"));
    // The window is fetched again from the registry and activated before the second key sequence.
    w = ui::Forms::loadedOrNull<frmSMSClient>();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    boxes.clear();
    boxes.answer(ui::Yes);
    // Up from the menu's first command comes round to its last.
    keys({{Qt::Key_F, Qt::AltModifier},
          {Qt::Key_Up, Qt::NoModifier},
          {Qt::Key_Return, Qt::NoModifier}});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(boxes.prompts(), QStringList{lose});
    EXPECT_EQ(ended, std::vector<int>{0});
}

// With nothing being written, or only the message just sent, Exit asks nothing.
TEST_F(MainWindowTest, ExitFromTheTrayAsksNothingWhenNoMessageIsBeingWritten) {
    mainwindow::MainWindowWindows host;
    frmSMSClient* w = host.loaded();
    ASSERT_NE(w, nullptr);
    w->TxtMessage->clear();  // what an earlier window of this run kept
    EXPECT_TRUE(host.MayEnd());
    w->TxtMessage->setPlainText(QStringLiteral("Sent already"));
    w->AAAClearAfterSend(true);
    EXPECT_TRUE(host.MayEnd());
    EXPECT_TRUE(boxes.shown().empty()) << boxes.prompts().join(u'|').toStdString();
}

// "Show" from the tray or a second copy brings the window back in its normal state, whatever
// state the user left it in.
TEST_F(MainWindowTest, ShowingTheMainWindowSetsItsStateToNormal) {
    mainwindow::MainWindowWindows host;
    host.LoadMainWindow();
    frmSMSClient* w = ui::Forms::loadedOrNull<frmSMSClient>();
    ASSERT_NE(w, nullptr);
    for (const Qt::WindowStates left :
         {Qt::WindowStates(Qt::WindowMaximized), Qt::WindowStates(Qt::WindowMinimized),
          Qt::WindowStates(Qt::WindowFullScreen), Qt::WindowStates(Qt::WindowNoState)}) {
        SCOPED_TRACE(left.toInt());
        w->show();
        w->setWindowState(left);
        host.ShowMainWindow();
        EXPECT_TRUE(w->isVisible());
        const Qt::WindowStates other =
            Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen;
        EXPECT_EQ((w->windowState() & other).toInt(), 0);
    }
}

// At 1000×700 each pane, and then the logs tab, must show its controls whole and apart, as
// testsupport::expectControlsShown checks.
TEST_F(MainWindowTest, EveryPaneShowsItsControlsWholeAndApart) {
    frmSMSClient* w = load();
    w->resize(1000, 700);
    for (int pane : {0, 1, 2, 5}) {
        SCOPED_TRACE(pane);
        w->MyBBar_Click(pane);
        testsupport::expectControlsShown(w);
    }
    w->vsIndexTab3->setCurrentIndex(2);  // the connection and error logs
    testsupport::expectControlsShown(w);
}

// Every row of the coloured palette names one control of the window, and painting reaches it.
TEST_F(MainWindowTest, EveryPaletteRowReachesItsControl) {
    enum Kind { Back, Fore, Tabs, Unset };
    const QColor light(182, 209, 245), dark(32, 112, 175), yellow(255, 255, 0), white(Qt::white);
    const struct {
        const char* name;
        Kind kind;
        QColor colour;
    } rows[] = {
        {"frmSMSClient", Back, light},
        {"vsElastic1", Back, light},
        {"vsElastic2", Back, dark},
        {"vsElastic3", Back, dark},
        {"vsElastic4", Back, dark},
        {"vsElastic5", Back, dark},
        {"vsElastic6", Back, dark},
        {"vsElasticMainReplyList", Back, dark},
        {"vsElastic12", Back, dark},
        {"vsElastic7", Back, dark},
        {"vsElastic8", Back, dark},
        {"vsElastic13", Back, dark},
        {"VseAddressBook0", Back, dark},
        {"VseAddressBook1", Back, dark},
        {"VseAddressBook2", Back, dark},
        {"Label1_0", Fore, yellow},
        {"Label1_1", Fore, yellow},
        {"Label1_2", Fore, yellow},
        {"Label2", Fore, yellow},
        {"Label3", Fore, yellow},
        {"Label14", Fore, yellow},
        {"Label10", Fore, yellow},
        {"LblAddCredit", Fore, yellow},
        {"LblCboSendListTitle", Fore, yellow},
        {"Label8", Fore, yellow},
        {"Label12", Fore, yellow},
        {"FraKivLink", Back, dark},
        {"vsIndexTab3", Back, dark},
        {"vsIndexTab4", Back, dark},
        {"vsIndexTab4", Tabs, light},
        {"vsIndexTab1", Back, light},
        {"vsIndexTab1", Tabs, light},
        {"FraRepliesCheck", Back, light},
        {"FraReplies", Back, light},
        {"FraConnectionX", Back, light},
        {"Frame1", Back, light},
        {"FraMobiReplyForward", Back, light},
        {"ChkEmailReplies", Back, light},
        {"ChkComputerReplies", Back, light},
        {"ChkForward2Mobile", Back, light},
        {"ChkForward2Fax", Back, light},
        {"ChkTestedOnly", Back, dark},
        {"OptMessagePickup0", Back, light},
        {"OptMessagePickup1", Back, light},
        {"TxtMessage", Back, white},
        {"TxtReplyMain", Unset, {}},
        {"ChkAutoSign0", Back, light},
        {"ChkAutoSign1", Back, light},
        {"OptSenderID0", Back, light},
        {"OptSenderID1", Back, light},
        {"FraSenderID", Back, light},
        {"FraExtLink", Back, light},
        {"Label5", Back, light},
        {"ChkKivEnterprise", Back, dark},
    };
    frmSMSClient* w = load();
    w->SetControlBackgroundcolour();
    for (const auto& row : rows) {
        const QString name = QString::fromLatin1(row.name);
        SCOPED_TRACE(row.name);
        QWidget* c = w;
        // The window itself is matched by its own object name. Any other name must match exactly
        // one child, so two controls sharing a name fail the test.
        if (name != w->objectName()) {
            const auto found = w->findChildren<QWidget*>(name);
            ASSERT_EQ(found.size(), 1);
            c = found.front();
        }
        const QPalette p = c->palette();
        const bool textBox = c->inherits("QAbstractScrollArea") || c->inherits("QLineEdit");
        switch (row.kind) {
            case Back:
                EXPECT_EQ(p.color(textBox ? QPalette::Base : QPalette::Window), row.colour);
                break;
            case Fore:
                EXPECT_EQ(p.color(QPalette::WindowText), row.colour);
                break;
            case Tabs:
                ASSERT_NE(qobject_cast<QTabWidget*>(c), nullptr);
                EXPECT_EQ(qobject_cast<QTabWidget*>(c)->tabBar()->palette().color(QPalette::Button),
                          row.colour);
                break;
            case Unset:
                break;
        }
    }
}

// The main window opens the other parts' windows itself; none says it is not built.
TEST_F(MainWindowTest, TheRibbonOpensTheRealWindowsOfOtherPartsAndThePanesAreAlwaysBuilt) {
    // With the real parts, the three ribbon commands must open their windows visibly and never
    // raise the not-built box. The simple list's file choice is made to return empty, so no dialog
    // waits.
    frmSMSClient* w = load();
    w->others = mainwindow::OtherParts::Real();
    EXPECT_EQ(shell::NotBuiltBox(), nullptr);  // the load's own reloads show nothing
    // The simple list's file choice is cancelled.
    ui::Forms::instance<FrmSendListSimple>()->ChooseFile = [](const QString&) { return QString(); };
    const struct {
        int id;
        const char* window;
    } cases[] = {{261, "FrmGroup"}, {262, "FrmSendList"}, {263, "FrmSendListSimple"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        execute(w, c.id);
        EXPECT_EQ(shell::NotBuiltBox(), nullptr);
        QWidget* opened = nullptr;
        for (QWidget* window : ui::Forms::loaded())
            if (window->metaObject()->className() == QByteArray(c.window)) opened = window;
        ASSERT_NE(opened, nullptr);
        EXPECT_TRUE(opened->isVisible());
    }
    // The log is checked only when it can be opened; it must not say that a pane "is not built
    // yet."
    QFile log(basGeneral::ProgramLogPath());
    if (log.open(QIODevice::ReadOnly)) {
        // The panes are the window's own: its load reloads them and logs nothing about them.
        EXPECT_FALSE(QString::fromUtf8(log.readAll()).contains(QLatin1String("is not built yet.")));
    }
}
