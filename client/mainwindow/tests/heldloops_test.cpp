// Commands that run a nested event loop (a file or folder picker, an event pump) while the tray's
// Exit unloads every window: the window stays until the command returns, a picker closes with
// its cancel answer, and the command does nothing more.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "client/contacts/FrmSendListSimple.h"
#include "client/contacts/messagingadapter.h"
#include "client/mainwindow/tests/mainwindowtest.h"
#include "client/messaging/FrmTestConnection.h"
#include "client/reminders/FrmAppointmentList.h"
#include "client/sendpane/sendpane.h"
#include "client/setuppane/setuppane.h"

using namespace mainwindowtest;
namespace ui = platform::ui;

namespace {

QFileDialog* shownPicker() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) return d;
    return nullptr;
}

struct HeldCase {
    const char* name;
    // Opens the window whose command runs; the main window is loaded already.
    std::function<QWidget*(frmSMSClient*)> open;
    std::function<void(QWidget*)> command;
    // A picker is up while the windows are unloaded; else they go at the command's first pump.
    bool picker;
    // What the command would have done had it gone on, checked not done.
    std::function<void()> didNothingMore;
};

class HeldLoopsTest : public MainWindowFixture, public ::testing::WithParamInterface<HeldCase> {
protected:
    frmSMSClient* load() {
        settingsForAQuietLoad();
        auto* w = ui::Forms::instance<frmSMSClient>();
        w->others = others.parts();
        EXPECT_TRUE(w->Form_Load());
        return w;
    }
};

TEST_P(HeldLoopsTest,
       UnloadingEveryWindowMeanwhileClosesThePickerAndLeavesTheWindowUntilItReturns) {
    const HeldCase& c = GetParam();
    frmSMSClient* main = load();
    QPointer<QWidget> w = c.open(main);
    ASSERT_FALSE(w.isNull());
    boxes.clear();

    bool unloaded = false;
    bool pickerSeen = false;
    bool pickerClosedByUnload = false;
    qsizetype boxesBefore = 0;
    QTimer poll;
    const auto unloadAll = [&] {
        if (unloaded) return;
        unloaded = true;
        boxesBefore = boxes.prompts().size();
        ui::Forms::unloadAll();  // as the tray's Exit does
    };
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!c.picker) return unloadAll();
        QPointer<QFileDialog> d = shownPicker();
        if (!d || unloaded) return;
        pickerSeen = true;
        unloadAll();
        pickerClosedByUnload = !d || !d->isVisible();
        // A picker left up would hold the test: it is closed here, which fails the case.
        if (d && d->isVisible()) d->reject();
    });
    poll.start(c.picker ? 10 : 0);
    c.command(w);
    poll.stop();

    ASSERT_TRUE(unloaded);
    if (c.picker) {
        EXPECT_TRUE(pickerSeen);
        EXPECT_TRUE(pickerClosedByUnload);
    }
    EXPECT_FALSE(w.isNull());  // not deleted under its own command
    c.didNothingMore();
    EXPECT_EQ(boxes.prompts().mid(boxesBefore), QStringList());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w.isNull());  // gone once the command returned
}

std::vector<HeldCase> heldCases() {
    const auto mainWindow = [](frmSMSClient* m) -> QWidget* { return m; };
    const auto main = [](QWidget* w) { return static_cast<frmSMSClient*>(w); };
    return {
        {"BackupFolderPicker", mainWindow, [main](QWidget* w) { main(w)->BackupDatabases(); }, true,
         [] {}},
        {"SoundPicker", mainWindow, [main](QWidget* w) { main(w)->setupPane->MyButton12_Click(); },
         true,
         [] { EXPECT_EQ(setting(QStringLiteral("SMS"), QStringLiteral("MInSound")), "<none>"); }},
        {"OutlookListPicker", mainWindow,
         [main](QWidget* w) { main(w)->sendPane->LoadOutlookList(true); }, true, [] {}},
        {"AppointmentListDataPicker",
         [](frmSMSClient*) -> QWidget* {
             auto* w = ui::Forms::instance<FrmNetHalvic>();
             w->show();
             return w;
         },
         [](QWidget* w) { static_cast<FrmNetHalvic*>(w)->Command5_Click(); }, true,
         [] {
             EXPECT_EQ(setting(QStringLiteral("NetXXXDataPath"), QStringLiteral("Data Folder")),
                       "<none>");
         }},
        {"SimpleListFilePicker",
         [](frmSMSClient*) -> QWidget* {
             auto* w = ui::Forms::instance<FrmSendListSimple>();
             w->show();
             return w;
         },
         [](QWidget* w) { static_cast<FrmSendListSimple*>(w)->AAABuildList(); }, true,
         [] {
             EXPECT_EQ(contacts::sending::Setting(FrmSendListSimple::SettingSection,
                                                  FrmSendListSimple::SettingKey),
                       QString());
         }},
        {"TestLoginPump", mainWindow, [main](QWidget* w) { main(w)->CmdTestUserLogin_Click(); },
         false, [] { EXPECT_FALSE(ui::Forms::isLoaded<FrmTestConnection>()); }},
    };
}

INSTANTIATE_TEST_SUITE_P(Table, HeldLoopsTest, ::testing::ValuesIn(heldCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
