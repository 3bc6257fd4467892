// The windows as their user sees them: every control shown whole, and Enter on a focused
// button pressing it while the default buttons keep their role.
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "client/messaging/tests/requestpeer.h"
#include "client/records/MListsGeneral.h"
#include "client/records/clsReplyForwardSettings.h"
#include "client/recordwindows/FrmConnectionSettings.h"
#include "client/recordwindows/FrmCreditCard.h"
#include "client/recordwindows/FrmListsGeneral.h"
#include "client/recordwindows/FrmRepliesView.h"
#include "client/recordwindows/FrmReplyShow.h"
#include "client/recordwindows/FrmSetupReplyForward.h"
#include "client/recordwindows/frmLogin.h"
#include "client/recordwindows/listbox.h"
#include "client/recordwindows/tests/windowstest.h"
#include "mycontrols/integerctrlm.h"
#include "platform/testsupport/shownwindow.h"

using platform::ui::Forms;
using windowstest::whenModal;

namespace {

// Drives the record windows as a user would and checks what ends up on screen. Non-modal windows
// are opened and filled with their longest values before testsupport::expectControlsShown measures
// each control. Modal windows are reached through whenModal, whose polling timer must be set up
// before the call that blocks in the window's loop. Further tests check that Tab lands on the
// reminder wait box, and that Enter presses the focused button while the chooser's Ok still takes
// Enter from the list. After each window is unloaded, its pending deletion is run before the next
// window opens.
const QString kShownList = QStringLiteral("Templates");

class WindowsShownTest : public requesttest::ProgramPeerTest {
protected:
    WindowsShownTest() { openSlots(1); }
    ~WindowsShownTest() override {
        // Carries out deletions still pending at the end, such as the timer whenModal schedules
        // with deleteLater, before the next test starts.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Each whole-number box holding the longest number it takes.
    static void fillLongest(std::initializer_list<tesmoor::IntegerCtrlM*> boxes) {
        // MaxLength() eights fill the box to its limit: a box taking 4 characters gets "8888".
        for (tesmoor::IntegerCtrlM* b : boxes) b->setText(QString(b->MaxLength(), u'8'));
    }
    static void templates() {
        // Creates the list with one entry, so the chooser below has a row 0 to select and the
        // manager has text to show.
        ASSERT_TRUE(MListsGeneral::CreateListTable(kShownList));
        MListsGeneral::AddListEntry(QStringLiteral("Reminder"), kShownList,
                                    QStringLiteral("Your appointment is on <<Date>>"));
    }
};

TEST_F(WindowsShownTest, EveryControlOfTheNonModalWindowsIsShownWhole) {
    // Each case opens one window, fills it and returns it, to be measured under its name.
    const struct {
        const char* name;
        std::function<QWidget*()> open;
    } cases[] = {
        {"FrmSetupReplyForward",
         [] {
             auto* w = Forms::instance<FrmSetupReplyForward>();
             fillLongest({w->IntegerCtrlM2[0], w->IntegerCtrlM2[1], w->IntegerCtrlM2[2],
                          w->IntegerCtrlM2[3]});
             w->TxtReplyEmail->setText(QStringLiteral("reception@clinic.example"));
             w->TxtSMSPhone->setText(QStringLiteral("0412 345 678"));
             return static_cast<QWidget*>(w);
         }},
        {"FrmCreditCard",
         [] {
             auto* w = Forms::instance<FrmCreditCard>();
             fillLongest({w->IntegerCtrlM2});
             w->Text2->setText(QStringLiteral("Ann Lee"));
             return static_cast<QWidget*>(w);
         }},
        {"FrmConnectionSettings",
         [] {
             auto* w = Forms::instance<FrmConnectionSettings>();
             w->AAAShowSettings();
             fillLongest({w->IntPort[0], w->IntPort[1], w->IntPort[2], w->IntReplyPollFrequency});
             return static_cast<QWidget*>(w);
         }},
        {"FrmRepliesView",
         [] {
             auto* w = Forms::instance<FrmRepliesView>();
             w->AAAShowReplies(42, QStringLiteral("See you at 10"));
             return static_cast<QWidget*>(w);
         }},
    };
    for (const auto& c : cases) {
        // SCOPED_TRACE names the window in any failure from this pass.
        SCOPED_TRACE(c.name);
        testsupport::expectControlsShown(c.open());
        // The window is unloaded and its deletion run before the next case, so the next case
        // starts without it.
        Forms::unloadAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(WindowsShownTest, EveryControlOfTheModalWindowsIsShownWhole) {
    // whenModal only starts a timer. Its act runs once AAALogin below enters the login window's
    // loop, and clicking OK is what lets AAALogin return.
    whenModal<frmLogin>([](frmLogin* w) {
        testsupport::expectControlsShown(w);
        w->cmdOK->click();
    });
    Forms::instance<frmLogin>()->AAALogin();

    whenModal<FrmReplyShow>([](FrmReplyShow* w) {
        testsupport::expectControlsShown(w);
        w->MyButton1->click();
    });
    Forms::instance<FrmReplyShow>()->AAAReply(QStringLiteral("25/12/2010 10:30 AM"),
                                              QStringLiteral("0412 345 678"),
                                              QStringLiteral("Yes, see you then"), 0);

    // The list window's three panels: managing, a title, choosing.
    templates();
    // Measures the managing panel. Add then opens the title panel, whose box is measured while it
    // holds a title. Cancelling the title and exiting ends the loop.
    whenModal<FrmListsGeneral>([](FrmListsGeneral* w) {
        testsupport::expectControlsShown(w);
        w->CmndAdd->click();
        w->Text1->setText(QStringLiteral("Appointment reminder"));
        testsupport::expectControlsShown(w);
        w->CmndTitleCancel->click();
        w->CmndExit->click();
    });
    Forms::instance<FrmListsGeneral>()->AAManageList(kShownList,
                                                     QStringLiteral("Message Templates"));
    // Runs the closed manager's pending deletion before the chooser opens through the same form
    // type.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    whenModal<FrmListsGeneral>([](FrmListsGeneral* w) {
        testsupport::expectControlsShown(w);
        w->CmndSelectCancel->click();
    });
    Forms::instance<FrmListsGeneral>()->ChooseFromList(
        kShownList, QStringLiteral("Choose a Template"), -1, false, false);
}

// Tab reaches the reminder wait, so what is typed there must be seen: a wait of 77 was once
// stored from a box nobody could see.
TEST_F(WindowsShownTest, TheReminderWaitIsSeenWhereTabStops) {
    auto* w = Forms::instance<FrmSetupReplyForward>();
    w->show();
    // The window must be exposed before focus and key clicks can reach it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    w->TxtFaxPhone->setFocus();
    // From the fax box, Tab is expected to land in the line edit of the fourth whole-number box,
    // the reminder wait.
    QTest::keyClick(w->TxtFaxPhone, Qt::Key_Tab);
    QLineEdit* box = w->IntegerCtrlM2[3]->Text1();
    ASSERT_EQ(QApplication::focusWidget(), box);
    // Selecting all first makes the typed digits replace what the box held, so its value reads
    // exactly 77.
    box->selectAll();
    QTest::keyClicks(box, QStringLiteral("77"));
    EXPECT_EQ(w->IntegerCtrlM2[3]->Text(), QStringLiteral("77"));
    EXPECT_TRUE(box->isVisible());
    // Room for three digits means the typed 77 shows whole with a digit to spare. The height must
    // fit one line of the box's font.
    EXPECT_GE(box->width(), box->fontMetrics().horizontalAdvance(QStringLiteral("777")));
    EXPECT_GE(box->height(), box->fontMetrics().height());
}

// On this desktop Enter presses the button that has the focus; the default button of a window
// still takes Enter from the other controls.
TEST_F(WindowsShownTest, EnterPressesTheFocusedButton) {
    // enterOn shows the button's window, waits until it is exposed, focuses the button and presses
    // Return on it.
    const auto enterOn = [](QPushButton* b) {
        b->window()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(b->window()));
        b->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), b);
        QTest::keyClick(b, Qt::Key_Return);
    };

    auto* settings = Forms::instance<FrmConnectionSettings>();
    enterOn(settings->MyButton1);  // Exit Without Saving
    // Enter on Exit Without Saving unloads the settings window.
    EXPECT_FALSE(Forms::isLoaded<FrmConnectionSettings>());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    auto* card = Forms::instance<FrmCreditCard>();
    enterOn(card->MyButton1);  // Submit with nothing filled in: refused with a box
    // The box list being non-empty shows that Enter reached Submit, which refused the empty card.
    EXPECT_FALSE(boxes.shown().empty());
    Forms::unloadAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    auto* forward = Forms::instance<FrmSetupReplyForward>();
    // Thirty in the first box is saved by Enter on the save button, then read back from the stored
    // record as the email wait.
    forward->IntegerCtrlM2[0]->setVal(30);
    enterOn(forward->CmdSaveReplySettings);
    clsReplyForwardSettings saved;
    saved.LoadRecord(requesttest::Account, requesttest::SubAccount);
    EXPECT_EQ(saved.EmailWait(), 30);
    Forms::unloadAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // In the chooser Ok is the default: Enter in the list takes Ok, Enter on Cancel cancels.
    templates();
    // Row 0 is the Reminder entry. Enter in the list goes to the default Ok, so ChooseFromList
    // returns 1 below.
    whenModal<FrmListsGeneral>([](FrmListsGeneral* w) {
        w->List2->setFocus();
        w->List2->setCurrentRow(0);
        QTest::keyClick(w->List2, Qt::Key_Return);
    });
    EXPECT_EQ(Forms::instance<FrmListsGeneral>()->ChooseFromList(
                  kShownList, QStringLiteral("Choose a Template"), -1, false, false),
              1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Here Enter on the focused Cancel wins over the default Ok, and ChooseFromList returns -1.
    whenModal<FrmListsGeneral>([](FrmListsGeneral* w) {
        w->List2->setCurrentRow(0);
        w->CmndSelectCancel->setFocus();
        QTest::keyClick(w->CmndSelectCancel, Qt::Key_Return);
    });
    EXPECT_EQ(Forms::instance<FrmListsGeneral>()->ChooseFromList(
                  kShownList, QStringLiteral("Choose a Template"), -1, false, false),
              -1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // Managing: Enter on Add opens the title panel.
    whenModal<FrmListsGeneral>([](FrmListsGeneral* w) {
        w->CmndAdd->setFocus();
        // The keypad Enter key is pressed here, so both Enter keys are covered.
        QTest::keyClick(w->CmndAdd, Qt::Key_Enter, Qt::KeypadModifier);
        // Fra2 is the title panel that Add shows.
        EXPECT_TRUE(w->Fra2->isVisible());
        w->CmndTitleCancel->click();
        w->CmndExit->click();
    });
    Forms::instance<FrmListsGeneral>()->AAManageList(kShownList,
                                                     QStringLiteral("Message Templates"));
}

}  // namespace
