/*
 * Checks the reply forwarding window against stored settings records and the uploads a service
 * peer receives. Each case writes a record with store, opens the window through Forms, drives its
 * four wait boxes, text fields and save button, then reads the record back with stored or counts
 * the uploads the peer holds. The fixture installs the uploader when each case starts and sets it
 * back to null when the case ends. Focus-out events sent by leave are what make a wait box apply
 * its limits.
 */
#include "client/recordwindows/FrmSetupReplyForward.h"

#include <QFocusEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "client/messaging/quicksend.h"
#include "client/messaging/tests/requestpeer.h"
#include "client/records/clsReplyForwardSettings.h"
#include "client/recordwindows/forwardsettingsupload.h"

using platform::ui::Forms;
using requesttest::Account;
using requesttest::SubAccount;

namespace {

// Sends a FocusOut event straight to the box, so it reacts as if the user tabbed away without
// focus having to move to another widget.
void leave(QWidget* box) {
    QFocusEvent e(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(box, &e);
}

// The signed-in account, the service peer on one slot and the one-shot request as the uploader.
class ReplyForwardTest : public requesttest::ProgramPeerTest {
protected:
    // One peer slot is opened before the uploader is installed, so an upload has somewhere to go.
    ReplyForwardTest() {
        openSlots(1);
        recordwindows::InstallForwardSettingsUploader();
    }
    // Clears the uploader so no later case uses the one this fixture installed.
    ~ReplyForwardTest() override { records::setForwardSettingsUploader(nullptr); }

    // Writes the record for the fixture account with a fixed SMS phone and a zero fax wait, so
    // each case only chooses the values it checks.
    void store(qint16 email, const QString& address, qint16 sms, qint16 nag, bool noReply) {
        clsReplyForwardSettings s;
        s.ClientAcNo(Account);
        s.ClientAcSubAcNo(SubAccount);
        s.EmailWait(email);
        s.EmailAddress(address);
        s.SMSWait(sms);
        s.SMSPhone(QStringLiteral("0400111222"));
        s.FAXWait(0);
        s.FaxPhone(QString());
        s.NagWait(nag);
        s.NoReplySenderID(noReply);
        s.SaveRecord();
    }
    clsReplyForwardSettings stored() {
        clsReplyForwardSettings s;
        s.LoadRecord(Account, SubAccount);
        return s;
    }
    FrmSetupReplyForward* window() { return Forms::instance<FrmSetupReplyForward>(); }
    // Polls until the peer has recorded at least n uploads, with a limit of 10000, and returns
    // false if the count never arrives.
    bool waitForUploads(int n) {
        return platform::waitUntil([&] { return peer.forwardingUploads().size() >= n; }, 10000);
    }
};

// The stored values show the box order: email 30 goes to box 0, SMS 20 to box 1, the zero fax wait
// to box 2 and nag 45 to box 3.
TEST_F(ReplyForwardTest, OpensWithTheStoredSettingsAndClosingAtOnceAsksNothing) {
    store(30, QStringLiteral("a@b.c"), 20, 45, true);
    FrmSetupReplyForward* w = window();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Reply Forwarding"));
    EXPECT_EQ(w->IntegerCtrlM2[0]->Text(), QStringLiteral("30"));
    EXPECT_EQ(w->IntegerCtrlM2[1]->Text(), QStringLiteral("20"));
    EXPECT_EQ(w->IntegerCtrlM2[2]->Text(), QStringLiteral("0"));
    EXPECT_EQ(w->IntegerCtrlM2[3]->Text(), QStringLiteral("45"));
    EXPECT_EQ(w->TxtReplyEmail->text(), QStringLiteral("a@b.c"));
    EXPECT_EQ(w->TxtSMSPhone->text(), QStringLiteral("0400111222"));
    EXPECT_FALSE(w->changed());
    w->show();
    w->IntegerCtrlM2[2]->Text1()->setFocus();
    leave(w->IntegerCtrlM2[2]->Text1());  // 0 stays 0 and is no change
    w->close();
    // An unchanged window closes without a prompt and is unloaded.
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_FALSE(Forms::isLoaded<FrmSetupReplyForward>());
}

// The expected values require that in box 0 anything below 15 becomes 0, anything above 1440
// becomes 1440, and typing stops after four characters, so 12345 keeps 1234. Box 1 takes three
// characters and turns 14 into 0, box 2 keeps 999, and box 3 turns 1 into 0.
TEST_F(ReplyForwardTest, LeavingAWaitBoxHoldsItToTheLimits) {
    const struct {
        int box;
        const char* typed;
        const char* shown;
    } cases[] = {
        {0, "10", "0"},      {0, "2000", "1440"},  {0, "15", "15"},
        {0, "1440", "1440"}, {0, "12345", "1234"}, {1, "14", "0"},
        {1, "1234", "123"},  {2, "999", "999"},    {3, "1", "0"},
    };
    FrmSetupReplyForward* w = window();
    w->show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        QLineEdit* box = w->IntegerCtrlM2[c.box]->Text1();
        box->setFocus();
        // Selecting everything first means the typed keys replace the old value instead of adding
        // to it.
        box->selectAll();
        QTest::keyClicks(box, QString::fromLatin1(c.typed));
        leave(box);
        EXPECT_EQ(w->IntegerCtrlM2[c.box]->Text(), QString::fromLatin1(c.shown));
    }
}

TEST_F(ReplyForwardTest, TwoSavesSendTwoUploadsAndKeepTheSenderIdChoice) {
    store(0, QString(), 0, 0, true);
    FrmSetupReplyForward* w = window();
    w->show();
    w->IntegerCtrlM2[1]->setVal(20);
    // The spaces around the phone must be trimmed on save, because the record is expected to hold
    // 0411 222 333.
    w->TxtSMSPhone->setText(QStringLiteral(" 0411 222 333 "));
    w->CmdSaveReplySettings->click();
    ASSERT_TRUE(waitForUploads(1));
    // Saving keeps the window open and clears its changed state, which is why the second save
    // below still sends an upload.
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->changed());
    w->IntegerCtrlM2[0]->setVal(60);
    w->IntegerCtrlM2[3]->setVal(7);  // saved by the shortcut, without leaving the box
    w->CmdSaveReplySettings->click();
    ASSERT_TRUE(waitForUploads(2));
    EXPECT_TRUE(w->isVisible());

    const QString second = peer.forwardingUploads()[1];
    // The second upload has to begin with 020 followed by the trimmed phone and contain True 060,
    // so it carries the SMS wait 20 from the first save, the new email wait 60 and the kept
    // sender-id choice.
    EXPECT_TRUE(second.startsWith(QStringLiteral("0200411 222 333")));
    EXPECT_TRUE(second.contains(QStringLiteral("True 060")));
    const clsReplyForwardSettings s = stored();
    EXPECT_EQ(s.SMSWait(), 20);
    EXPECT_EQ(s.EmailWait(), 60);
    // Nag 7 was never followed by a focus-out, yet both the record and the box read 0, so the save
    // applies the same lower limit that turns 1 into 0 in box 3.
    EXPECT_EQ(s.NagWait(), 0);
    EXPECT_EQ(w->IntegerCtrlM2[3]->Text(), QStringLiteral("0"));
    EXPECT_EQ(s.SMSPhone(), QStringLiteral("0411 222 333"));
    EXPECT_TRUE(s.NoReplySenderID());
    EXPECT_TRUE(boxes.shown().empty());
}

// Each answer to the save prompt is checked on a fresh record with email wait 30: Cancel keeps the
// window and its edit, No closes without saving, and Yes closes and stores 90.
TEST_F(ReplyForwardTest, ClosingWithChangesAsksAndEachAnswerDoesItsPart) {
    const struct {
        const char* name;
        int answer;
        bool stays;
        qint16 storedWait;
    } cases[] = {
        {"Cancel", platform::ui::Cancel, true, 30},
        {"No", platform::ui::No, false, 30},
        {"Yes", platform::ui::Yes, false, 90},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store(30, QString(), 0, 0, false);
        // Clears earlier prompts and sets the answer for this case, so the prompt check sees only
        // this close.
        boxes.clear();
        boxes.answer(c.answer);
        FrmSetupReplyForward* w = window();
        w->show();
        w->IntegerCtrlM2[0]->setVal(90);
        w->close();
        ASSERT_EQ(boxes.prompts(),
                  QStringList{QStringLiteral("You have changed the settings. Do you want to save "
                                             "the changed settings?")});
        EXPECT_EQ(boxes.shown()[0].flags, platform::ui::YesNoCancel | platform::ui::Question);
        EXPECT_EQ(Forms::isLoaded<FrmSetupReplyForward>(), c.stays);
        if (c.stays) {
            EXPECT_TRUE(w->isVisible());
            EXPECT_EQ(w->IntegerCtrlM2[0]->Text(), QStringLiteral("90"));
            // Cancel leaves the form loaded, so it is unloaded here before the next case opens the
            // window.
            Forms::unload(w);
        }
        // Runs pending deferred deletions so the closed window is destroyed before the record is
        // read and the next case starts.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(stored().EmailWait(), c.storedWait);
    }
    // Only the Yes case may send an upload, so after waiting for one the count must be exactly
    // one.
    EXPECT_TRUE(waitForUploads(1));
    EXPECT_EQ(peer.forwardingUploads().size(), 1);
}

TEST_F(ReplyForwardTest, AFailedSaveIsToldSendsNothingAndKeepsTheEdits) {
    FrmSetupReplyForward* w = window();
    w->TxtReplyEmail->setText(QStringLiteral("x@y.z"));
    // Overwrites the log database with text that is not a usable database, so the save fails.
    QFile f(folder.file(QStringLiteral("SMSLog.MDB")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("Standard Jet DB, not ours");
    f.close();
    w->CmdSaveReplySettings->click();
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_TRUE(boxes.shown()[0].prompt.startsWith(
        QStringLiteral("Unable to save the reply forwarding settings.")));
    // The edit is still marked as changed after the failure, so closing would still ask to save
    // it.
    EXPECT_TRUE(w->changed());
    // No upload under way: nothing can reach the service later.
    EXPECT_FALSE(MSMS::QuickSends().busy());
    EXPECT_TRUE(peer.forwardingUploads().isEmpty());
}

}  // namespace
