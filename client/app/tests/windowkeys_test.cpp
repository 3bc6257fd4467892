// Enter and Esc on the program's windows, pressed on the real windows: the named default and
// cancel buttons, Enter on a focused button, Enter in a one-line box, Esc on a window that has
// a Close, Exit or Cancel button or only its close box; Tab through a window in the order it
// shows its boxes.
#include "platform/testsupport/windowkeys.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTextStream>
#include <functional>
#include <memory>

#include "client/app/startup.h"
#include "client/app/tests/programstart.h"
#include "client/contacts/FrmAddressBook.h"
#include "client/contacts/FrmGroup.h"
#include "client/contacts/FrmSendList.h"
#include "client/contacts/FrmSendListSimple.h"
#include "client/mainwindow/FrmStartWizard.h"
#include "client/mainwindow/frmSMSClient.h"
#include "client/messaging/FrmTestConnection.h"
#include "client/recordwindows/FrmConnectionSettings.h"
#include "client/recordwindows/FrmListsGeneral.h"
#include "client/recordwindows/FrmReplyShow.h"
#include "client/recordwindows/frmLogin.h"
#include "client/recordwindows/listbox.h"
#include "client/reminders/FrmChooseKivPat.h"
#include "client/reminders/FrmDateTimePick.h"
#include "client/reminders/FrmSMSReminder.h"
#include "client/sendpane/sendpane.h"
#include "client/setuppane/setuppane.h"
#include "client/shell/frmAbout.h"
#include "mycontrols/inputcontrol.h"
#include "platform/base/events.h"
#include "platform/ui/forms.h"
#include "platform/ui/grid.h"
#include "platform/ui/messagebox.h"

namespace {

namespace ui = platform::ui;

using testsupport::KeyCase;
using testsupport::Opened;

// The default instance ui::Forms keeps for T. It stays loaded until Forms::unloadAll, which
// TearDown and the cleanup between key cases both call.
template <typename T>
T* loaded() {
    return ui::Forms::instance<T>();
}

// Windows that are no default instance live for one case.
std::vector<std::unique_ptr<QWidget>>& owned() {
    // A function-local static, so the list exists before the first case builds into it. Clearing
    // it destroys every window made for a case, and both cleanups do that before unloading the
    // default instances.
    static std::vector<std::unique_ptr<QWidget>> windows;
    return windows;
}
// Constructs a T from copies of `args` and hands ownership to owned() at once. The raw pointer
// returned is only good until the next owned().clear().
template <typename T, typename... A>
T* made(A... args) {
    auto* w = new T(args...);
    owned().emplace_back(w);
    return w;
}

// The start wizard's default instance after AAAQuickSetup, the state every wizard case presses its
// key in.
FrmStartWizard* wizard() {
    auto* w = loaded<FrmStartWizard>();
    w->AAAQuickSetup();
    return w;
}

// A fresh Contact Details window after Prepare(0, adding). The adding and editing states expect
// different buttons, so `adding` picks which state a case tests.
FrmContactListEntry* contactDetails(bool adding) {
    auto* d = made<FrmContactListEntry>();
    d->Prepare(0, adding);
    return d;
}

// Shows the window, then clicks CmndAdd so that the title panel, with Text1, CmndTitleOk and
// CmndTitleCancel, is the one the keys reach.
FrmListsGeneral* listSetupTitle() {
    auto* w = made<FrmListsGeneral>();
    w->show();
    w->CmndAdd->click();  // the title panel
    return w;
}

// The program's main window showing one of its panes.
frmSMSClient* mainWindowOn(int pane) {
    // Each call runs the whole program start of apptest::loadProgramMainWindow. MyBBar_Click then
    // picks the pane by number: the cases below use 0 for Send, 1 for Replies, 2 for Sent and 5
    // for Setup.
    frmSMSClient* w = apptest::loadProgramMainWindow();
    w->MyBBar_Click(pane);
    return w;
}
// `box`, with every tab page that holds it brought to the front.
QWidget* broughtForward(QWidget* box) {
    // Walks up from the box to its top window. A QTabWidget keeps its pages in an inner stack, so
    // a widget whose grandparent is a QTabWidget is a page, and it is made current. With nested
    // tabs each level is switched, innermost first, so the box is visible and can take focus.
    for (QWidget* w = box; w && w->parentWidget(); w = w->parentWidget())
        if (auto* tabs = qobject_cast<QTabWidget*>(w->parentWidget()->parentWidget()))
            tabs->setCurrentWidget(w);
    return box;
}
// Enter in a pane's box or list: the main window names no default button, so it presses none.
KeyCase enterInPane(const char* name, int pane, std::function<QWidget*(frmSMSClient*)> box) {
    // Builds a case whose opener loads the main window on `pane` and focuses the box `box` picks
    // from it. It expects no button, as nullptr, and sets Opened's fourth field to true, which
    // only these pane cases do.
    return {name,
            [pane, box] {
                frmSMSClient* w = mainWindowOn(pane);
                return Opened{w, broughtForward(box(w)), nullptr, true};
            },
            Qt::Key_Return};
}

class WindowKeys : public ::testing::Test {
protected:
    // Runs once for the whole suite, preparing the working folder and installing the start hooks.
    // Both streams write into one string, so a failed start stops the suite with everything the
    // start said.
    static void SetUpTestSuite() {
        QString said;
        QTextStream out(&said), err(&said);
        ASSERT_EQ(startup::prepareWorkingFolder(out, err), 0) << said.toStdString();
        startup::installStartHooks();
    }

    // Order matters here. First the case's own windows are destroyed, then the default instances
    // are unloaded, then pending deleteLater deletions run, so no window of this test is still
    // alive in the next one.
    void TearDown() override {
        owned().clear();
        ui::Forms::unloadAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A member, so the message-box script is in place from before the first key of a test until
    // after its windows are gone.
    ui::MsgBoxScript boxes;
};

}  // namespace

// Each case opens a window and returns it with the widget to focus (nullptr: none named), the
// button the key must press (nullptr: none) and the key itself. expectKeysPress runs the cases
// with the cleanup given below between them.
TEST_F(WindowKeys, EnterAndEscPressTheWindowsDefaultAndCancelButtons) {
    using K = Qt::Key;
    // Qt::Key_Return is the main keyboard's Enter, not the keypad's Qt::Key_Enter.
    const K Enter = Qt::Key_Return;
    const K Esc = Qt::Key_Escape;
    const std::vector<KeyCase> cases = {
        {"wizard: Enter on the focused Ok",
         [] {
             auto* w = wizard();
             return Opened{w, w->BtnOk, w->BtnOk};
         },
         Enter},
        {"wizard: Enter on the focused Cancel",
         [] {
             auto* w = wizard();
             return Opened{w, w->BtnCancel, w->BtnCancel};
         },
         Enter},
        {"wizard: Enter in the password box",
         [] {
             auto* w = wizard();
             // The password box is the control IntegerCtrlM2, but keys go to the widget Text1()
             // returns, so that is what gets focus.
             return Opened{w, w->IntegerCtrlM2->Text1(), w->BtnOk};
         },
         Enter},
        {"wizard: Esc",
         [] {
             auto* w = wizard();
             return Opened{w, w->IntegerCtrlM1->Text1(), w->BtnCancel};
         },
         Esc},
        {"Contact Details, adding: Enter in the last box",
         [] {
             auto* d = contactDetails(true);
             return Opened{d, d->TxtEMail, d->CmdAdd};
         },
         Enter},
        {"Contact Details, adding: Esc",
         [] {
             auto* d = contactDetails(true);
             // The adding state names no cancel button, so Esc is expected to press nothing.
             return Opened{d, d->TxtName, nullptr};
         },
         Esc},
        {"Contact Details, editing: Enter in a box",
         [] {
             auto* d = contactDetails(false);
             return Opened{d, d->TxtPhone, d->CmdOk};
         },
         Enter},
        {"Contact Details, editing: Esc is its cancel button Ok",
         [] {
             auto* d = contactDetails(false);
             // In the editing state CmdOk is also the cancel button, so this case and the Enter
             // case above both expect CmdOk.
             return Opened{d, d->TxtPhone, d->CmdOk};
         },
         Esc},
        {"List Setup: Enter in the title",
         [] {
             auto* w = listSetupTitle();
             return Opened{w, w->Text1, w->CmndTitleOk};
         },
         Enter},
        {"List Setup: Esc in the title",
         [] {
             auto* w = listSetupTitle();
             return Opened{w, w->Text1, w->CmndTitleCancel};
         },
         Esc},
        {"List Setup: Esc in the list is its Exit",
         [] {
             auto* w = made<FrmListsGeneral>();
             // Unlike the title cases, the window is neither shown nor switched to its title
             // panel, so Esc goes to the list and must press CmndExit.
             return Opened{w, w->List1, w->CmndExit};
         },
         Esc},
        {"Message Builder: Esc in To Phone",
         [] {
             auto* w = loaded<FrmSendList>();
             return Opened{w, w->TxtToPhone, nullptr};
         },
         Esc},
        {"Message Builder: Esc in the message",
         [] {
             auto* w = loaded<FrmSendList>();
             return Opened{w, w->TxtMessage, nullptr};
         },
         Esc},
        {"Simple Message List: Esc",
         [] {
             auto* w = loaded<FrmSendListSimple>();
             return Opened{w, w->Text1, nullptr};
         },
         Esc},
        {"Groups: Esc",
         [] {
             auto* w = loaded<FrmGroup>();
             return Opened{w, w->Combo1, nullptr};
         },
         Esc},
        {"Add New Client: Enter in a box",
         [] {
             auto* d = made<FrmClientAdd>();
             return Opened{d, d->TxtSurname, d->MyButton1};
         },
         Enter},
        {"Add New Client: Esc",
         [] {
             auto* d = made<FrmClientAdd>();
             return Opened{d, d->TxtSurname, d->MyButton2};
         },
         Esc},
        {"address book: Esc",
         [] {
             auto* w = loaded<FrmAddressBook>();
             return Opened{w, w->VSFlexGrid2, w->CmdClose};
         },
         Esc},
        {"SMS Appointment Reminders: Esc",
         [] {
             auto* w = loaded<FrmSMSReminder>();
             // Neither a box nor a button: Esc is pressed on the reminders window as it opens,
             // with nothing expected to be pressed.
             return Opened{w, nullptr, nullptr};
         },
         Esc},
        {"delivery time: Enter in the date",
         [] {
             auto* d = made<FrmDateTimePick>();
             return Opened{d, d->DTPicker2, d->CmdOk};
         },
         Enter},
        {"delivery time: Esc",
         [] {
             auto* d = made<FrmDateTimePick>();
             return Opened{d, d->DTPicker2, d->CmdCancel};
         },
         Esc},
        {"List Title: Enter",
         [] {
             auto* d = made<frmLogin>();
             return Opened{d, d->txtPassword, d->cmdOK};
         },
         Enter},
        {"List Title: Esc is its OK too",
         [] {
             auto* d = made<frmLogin>();
             return Opened{d, d->txtPassword, d->cmdOK};
         },
         Esc},
        {"About: Esc is its OK",
         [] {
             auto* d = made<shell::frmAbout>();
             return Opened{d, nullptr, d->cmdOK};
         },
         Esc},
        {"request window: Enter on the focused Cancel",
         [] {
             auto* w = loaded<FrmTestConnection>();
             // Focus and expected button are the same widget, since Enter on a focused button
             // presses that button rather than a default.
             return Opened{w, w->MyButton1, w->MyButton1};
         },
         Enter},
        {"request window: Esc",
         [] {
             auto* w = loaded<FrmTestConnection>();
             // Here nothing is focused, yet MyButton1 is expected, so it must be the window's
             // cancel button.
             return Opened{w, nullptr, w->MyButton1};
         },
         Esc},
        {"connection settings: Esc leaves without saving",
         [] {
             auto* w = loaded<FrmConnectionSettings>();
             return Opened{w, nullptr, w->MyButton1};
         },
         Esc},
        {"reply: Esc",
         [] {
             auto* d = made<FrmReplyShow>();
             return Opened{d, d->TxtReply, nullptr};
         },
         Esc},
        {"Open Practice clients: Esc is its Exit",
         [] {
             auto* w = made<FrmExternalContactChoose>();
             return Opened{w, w->VSFlexGrid1, w->Command1};
         },
         Esc},
        enterInPane("Send pane: Enter in To Phone No.", 0,
                    [](frmSMSClient* w) { return w->sendPane->TxtNumber; }),
        enterInPane("Send pane: Enter in To Name", 0,
                    [](frmSMSClient* w) { return w->sendPane->TxtToName; }),
        enterInPane("Replies pane: Enter in the empty list", 1,
                    [](frmSMSClient* w) { return w->VSFGReplies; }),
        enterInPane("Sent pane: Enter in the empty list", 2,
                    [](frmSMSClient* w) { return w->VSFGSent; }),
        enterInPane("Setup pane: Enter in the account's user box", 5,
                    [](frmSMSClient* w) { return w->setupPane->TxtUser; }),
        enterInPane("Setup pane: Enter in the account's password box", 5,
                    [](frmSMSClient* w) { return w->setupPane->TxtPassword; }),
    };
    // Repeats TearDown's cleanup between cases, so each case starts with no window left from the
    // one before. Default instances are loaded afresh by the next case that asks for them.
    testsupport::expectKeysPress(cases, [] {
        owned().clear();
        ui::Forms::unloadAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    });
}

// Keyboard only: after ticking Auto Sign, Tab goes on to the boxes it enables, in the order the
// window shows them, so what she types next lands in Msg Start.
TEST_F(WindowKeys, ContactDetailsTabsThroughItsBoxesInTheOrderItShowsThem) {
    auto* d = contactDetails(true);
    d->show();
    // The window must be active before any key is sent, or focus and the Tab presses below reach
    // no box in it.
    d->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(d));
    d->TxtName->setFocus();
    QTest::keyClicks(d->TxtName, QStringLiteral("Kate"));
    // Each Tab is sent to whatever holds focus now, so a wrong order fails at the first box out of
    // place rather than later.
    const std::vector<QWidget*> order{d->TxtPhone, d->TxtEMail, d->ChkAutoSign};
    for (QWidget* next : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
    }
    // Space ticks the focused check box. Only once it is ticked must Tab go on to TxtMsgStart.
    QTest::keyClick(d->ChkAutoSign, Qt::Key_Space);
    ASSERT_TRUE(d->ChkAutoSign->isChecked());
    QTest::keyClick(d->ChkAutoSign, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), d->TxtMsgStart);
    QTest::keyClicks(d->TxtMsgStart, QStringLiteral("Hi"));
    QTest::keyClick(d->TxtMsgStart, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), d->TxtMsgEnd);
    // Tabbing out of Msg Start must leave what was typed in it unchanged.
    EXPECT_EQ(d->TxtMsgStart->text(), QStringLiteral("Hi"));
}
