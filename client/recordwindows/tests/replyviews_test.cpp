/*
 * Checks the replies list window and the single reply window against rows put straight into the
 * SMSReply table of the log database. RepliesViewTest inserts replies, opens FrmRepliesView with
 * AAAShowReplies and reads the grid column by column. ReplyShowTest opens FrmReplyShow modally
 * with AAAReply and captures its captions and texts inside a whenModal callback before closing it.
 * ReceivedTimeText is also checked directly for its twelve-hour format.
 */
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "client/recordwindows/FrmRepliesView.h"
#include "client/recordwindows/FrmReplyShow.h"
#include "client/recordwindows/tests/windowstest.h"
#include "platform/db/connection.h"
#include "platform/ui/grid.h"

using platform::ui::Forms;
using windowstest::whenModal;

namespace {

class RepliesViewTest : public windowstest::WindowsTest {
protected:
    // Inserts one reply with a fixed sender phone; a null QVariant stores a reply without text.
    void addReply(qint32 msgId, const QString& when, const QVariant& text) {
        platform::db::Connection cn;
        cn.open(QStringLiteral("SMSLog.MDB"));
        cn.execute(
            QStringLiteral("insert into SMSReply (DateReceived, RepliedToMsgID, MessageReply,"
                           " RepliedFromPhoneNo) values (?, ?, ?, '0400')"),
            {when, msgId, text});
    }
    // Collects one grid column from row 1 down, skipping the header row.
    QStringList column(int c) const {
        QStringList l;
        for (int r = 1; r < view()->VSFlexGrid1->Rows(); ++r)
            l << view()->VSFlexGrid1->TextMatrix(r, c);
        return l;
    }
    FrmRepliesView* view() const { return Forms::instance<FrmRepliesView>(); }
};

// Only the replies to message 7 may be listed, in ascending received time, with markup shown as
// typed and the time shown as day/month/year on a twelve-hour clock.
TEST_F(RepliesViewTest, RepliesComeInReceivedOrderAndTheChosenOneShowsWhole) {
    addReply(7, QStringLiteral("2024-03-05 14:05:00"), QStringLiteral("second"));
    addReply(7, QStringLiteral("2024-03-05 09:30:00"), QStringLiteral("first <b>not bold</b>"));
    addReply(8, QStringLiteral("2024-03-04 10:00:00"), QStringLiteral("another message's"));
    addReply(7, QStringLiteral("2024-03-06 00:10:00"), QStringLiteral("third\r\nline two"));

    view()->AAAShowReplies(7, QStringLiteral("Are you coming?"));
    EXPECT_TRUE(view()->isVisible());
    EXPECT_EQ(view()->windowTitle(), QStringLiteral("Replies"));
    EXPECT_EQ(view()->Text2->toPlainText(), QStringLiteral("Are you coming?"));
    EXPECT_EQ(column(2), (QStringList{"first <b>not bold</b>", "second", "third\r\nline two"}));
    EXPECT_EQ(column(1),
              (QStringList{"05/03/2024 09:30 AM", "05/03/2024 02:05 PM", "06/03/2024 12:10 AM"}));

    view()->VSFlexGrid1->setRow(3);
    // Choosing a row shows that reply whole, and its CRLF line break becomes a single newline.
    EXPECT_EQ(view()->Text1->toPlainText(), QStringLiteral("third\nline two"));
    view()->VSFlexGrid1->setRow(1);
    EXPECT_EQ(view()->Text1->toPlainText(), QStringLiteral("first <b>not bold</b>"));
}

// A second call rebuilds the grid: with no replies for message 9 only the header row is left, and
// the detail text from the earlier choice is cleared.
TEST_F(RepliesViewTest, ASecondCallForAMessageWithoutRepliesShowsNone) {
    addReply(7, QStringLiteral("2024-03-05 14:05:00"), QStringLiteral("yes"));
    view()->AAAShowReplies(7, QStringLiteral("one"));
    ASSERT_EQ(view()->VSFlexGrid1->Rows(), 2);
    view()->VSFlexGrid1->setRow(1);
    view()->AAAShowReplies(9, QStringLiteral("two"));
    EXPECT_EQ(view()->VSFlexGrid1->Rows(), 1);
    EXPECT_EQ(view()->Text1->toPlainText(), QString());
    EXPECT_EQ(view()->Text2->toPlainText(), QStringLiteral("two"));
}

TEST_F(RepliesViewTest, AReplyWithoutTextShowsEmpty) {
    // A reply with no text must list as an empty cell and show no message box.
    addReply(7, QStringLiteral("2024-03-05 14:05:00"), QVariant());
    view()->AAAShowReplies(7, QStringLiteral("m"));
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_EQ(column(2), QStringList{QString()});
}

TEST_F(RepliesViewTest, AnUnreadableLogIsToldAndTheWindowStaysHidden) {
    // Overwrites the log with text that is not a usable database, so reading the replies fails.
    QFile f(folder.file(QStringLiteral("SMSLog.MDB")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("Standard Jet DB, not ours");
    f.close();
    view()->AAAShowReplies(7, QStringLiteral("m"));
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_TRUE(boxes.shown()[0].prompt.startsWith(QStringLiteral("Unable to read the replies.")));
    EXPECT_FALSE(view()->isVisible());
}

// 14:05 must show as 02:05 PM, and noon must show as 12:00 PM rather than 00:00.
TEST(ReceivedTime, AfternoonUsesTheTwelveHourClock) {
    EXPECT_EQ(recordwindows::ReceivedTimeText(QDateTime(QDate(2024, 12, 1), QTime(14, 5))),
              QStringLiteral("01/12/2024 02:05 PM"));
    EXPECT_EQ(recordwindows::ReceivedTimeText(QDateTime(QDate(2024, 12, 1), QTime(12, 0))),
              QStringLiteral("01/12/2024 12:00 PM"));
}

class ReplyShowTest : public windowstest::WindowsTest {};

TEST_F(ReplyShowTest, CaptionsFollowTheKindAndEachCallStartsAfresh) {
    struct Seen {
        QString caption, label, date, from, text;
    };
    // Opens the reply window for the given kind, records what it shows, and closes it through
    // MyButton1.
    auto open = [](qint16 type) {
        Seen seen;
        whenModal<FrmReplyShow>([&seen](FrmReplyShow* w) {
            seen = {w->windowTitle(), w->Label2->text(), w->LblDate->text(), w->LblFrom->text(),
                    w->TxtReply->toPlainText()};
            w->MyButton1->click();
        });
        Forms::instance<FrmReplyShow>()->AAAReply(QStringLiteral("05/03/2024"),
                                                  QStringLiteral("<i>Bob</i>"),
                                                  QStringLiteral("Hi\r\nthere"), type);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return seen;
    };
    Seen reply = open(0);
    EXPECT_EQ(reply.caption, QStringLiteral("  Reply"));
    EXPECT_EQ(reply.label, QStringLiteral("From"));
    EXPECT_EQ(reply.from, QStringLiteral("<i>Bob</i>"));
    // The CRLF in the text shows as a single newline.
    EXPECT_EQ(reply.text, QStringLiteral("Hi\nthere"));
    EXPECT_FALSE(Forms::isLoaded<FrmReplyShow>());

    Seen sent = open(1);
    EXPECT_EQ(sent.caption, QStringLiteral("Sent"));
    EXPECT_EQ(sent.label, QStringLiteral("Sent To"));

    // Opening a reply after a sent message gets the reply captions back, so nothing is carried
    // over between calls.
    Seen again = open(0);
    EXPECT_EQ(again.caption, QStringLiteral("  Reply"));
    EXPECT_EQ(again.label, QStringLiteral("From"));
}

TEST_F(ReplyShowTest, SpaceInTheReadOnlyTextCloses) {
    bool closedBySpace = false;
    whenModal<FrmReplyShow>([&](FrmReplyShow* w) {
        w->TxtReply->setFocus();
        QTest::keyClick(w->TxtReply, Qt::Key_Space);
        closedBySpace = !w->isVisible();
        // If Space did not close the window, rejecting it lets AAAReply return, so the case fails
        // on the flag instead of waiting on an open dialog.
        if (!closedBySpace) w->reject();
    });
    Forms::instance<FrmReplyShow>()->AAAReply(QStringLiteral("d"), QStringLiteral("f"),
                                              QStringLiteral("text"), 0);
    EXPECT_TRUE(closedBySpace);
}

// Both labels use plain text, so a sender such as <i>Bob</i> shows literally instead of in
// italics.
TEST_F(ReplyShowTest, OutsideTextsAreShownAsPlainText) {
    FrmReplyShow w;
    EXPECT_EQ(w.LblFrom->textFormat(), Qt::PlainText);
    EXPECT_EQ(w.LblDate->textFormat(), Qt::PlainText);
}

}  // namespace
