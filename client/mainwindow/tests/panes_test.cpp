#include "client/sendpane/panes.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <algorithm>
#include <functional>
#include <set>
#include <vector>

#include "client/contacts/desktopcontacts.h"
#include "client/mainwindow/frmSMSClient.h"
#include "client/mainwindow/mainwindowhost.h"
#include "client/messaging/FrmSendCancelMessage.h"
#include "client/messaging/FrmSendMessageArray.h"
#include "client/messaging/FrmSendStatusRequest.h"
#include "client/messaging/batchsend.h"
#include "client/messaging/hosts.h"
#include "client/messaging/requestframe.h"
#include "client/messaging/servicesettings.h"
#include "client/records/databasefiles.h"
#include "client/reminders/FrmAppointmentList.h"
#include "client/reminders/FrmSMSReminder.h"
#include "client/sendpane/historygrid.h"
#include "client/records/historyrows.h"
#include "client/sendpane/repliespane.h"
#include "client/sendpane/sendpane.h"
#include "client/sendpane/sendtext.h"
#include "client/sendpane/sentpane.h"
#include "client/setuppane/setuppane.h"
#include "client/shell/FrmProcess.h"
#include "mycontrols/integerctrlm.h"
#include "platform/base/events.h"
#include "platform/db/connection.h"
#include "platform/settings/settings.h"
#include "platform/testsupport/columns.h"
#include "platform/testsupport/shownwindow.h"
#include "platform/testsupport/tempfolder.h"
#include "platform/testsupport/typedtext.h"
#include "platform/ui/forms.h"
#include "platform/ui/grid.h"
#include "platform/ui/messagebox.h"
#include "testpeers/smsservice/smsservicepeer.h"

using namespace sendpane;
namespace ui = platform::ui;
using testpeers::smsservice::parseRequestLine;

namespace {

constexpr int Account = 1234567;
constexpr int SubAccount = 7;
const QChar Sep = EntrySeparator;

struct StillClock : background::Clock {
    QDateTime at;
    QDateTime now() const override { return at; }
};

// A main window with its panes over a private SMSLog.MDB, signed in to the test peer's account;
// every box answered from a script.
class PaneFixture : public ::testing::Test {
protected:
    PaneFixture() {
        static const bool installed = (mainwindow::InstallMainWindow(), true);
        (void)installed;
        clock.at = QDateTime(QDate::currentDate(), QTime(12, 0));
        background::SetClock(&clock);
        peer.addAccount({Account, QStringLiteral("secret"), 0, {}});
        peer.addAccount({Account, QStringLiteral("secret"), SubAccount, QStringLiteral("subpw")});
        auto& a = MSMS::CurrentAccount();
        a.AcNoText = QString::number(Account);
        a.Password = QStringLiteral("secret");
        a.SubAcNo = SubAccount;
        a.SubAcPassword = QStringLiteral("subpw");
        // The numbers of these tests are Australian.
        a.CountryZone = QStringLiteral("61");
        for (int s = 1; s <= 3; ++s) MSMS::ServerTable()[s] = {QStringLiteral("0.0.0.0"), 0};
        MSMS::RequestLimits() = {1500, 8000, 250};
        w = ui::Forms::instance<frmSMSClient>();
        w->account.AcNo = Account;
        w->account.Password = QStringLiteral("secret");
        w->account.SubAcNo = SubAccount;
        w->account.SubAcPassword = QStringLiteral("subpw");
        w->account.CallBack = QStringLiteral("0400999999");
        // Sends take the account from the Setup pane's boxes.
        setAccountBoxes(QString::number(Account));
        w->resize(1100, 720);
        messaging::MainWindowLoaded() = true;
        send = w->sendPane;
        sent = w->sentPane;
        replies = w->repliesPane;
        db.open(QStringLiteral("SMSLog.MDB"));
    }
    ~PaneFixture() override {
        db.close();
        ui::Forms::unloadAll();
        // What the unloads posted (deletions among it) is delivered before the next test.
        platform::doEvents();
        messaging::MainWindowLoaded() = false;
        SetDeliveryPicker({});
        background::SetClock(nullptr);
    }

    void setAccountBoxes(const QString& user) {
        w->setupPane->TxtUser->setText(user);
        w->setupPane->TxtPassword->setText(QStringLiteral("secret"));
        w->setupPane->TxtSubAcPassword->setText(QStringLiteral("subpw"));
        w->setupPane->IntMobileCallback->setText(QStringLiteral("0400999999"));
        w->SettingsChanged = false;  // typed by the test, not a change the user made
    }

    void openSlot() {
        ASSERT_EQ(peer.addSlot(), 1);
        MSMS::ServerTable()[1] = {QStringLiteral("127.0.0.1"), peer.port(1)};
    }

    // A sent message of the signed-in account; its key.
    qint32 addSent(const QString& phone, const QString& name, const QString& message,
                   const QString& dateSent, const QString& whenToDeliver = QString(),
                   int msgId = 500, int account = Account) {
        db.execute(QStringLiteral("INSERT INTO SentSMSMessage (MsgID, DateSent, ToPhone, ToName, "
                                  "SenderAcNo, SenderSubAcNo, MessageSent, WhenToDeliver, "
                                  "MessageStatus, ContactID) VALUES (?,?,?,?,?,?,?,?,?,0)"),
                   {msgId, dateSent, phone, name, account, SubAccount, message,
                    whenToDeliver.isEmpty() ? QVariant() : QVariant(whenToDeliver),
                    QStringLiteral("Not checked")});
        return static_cast<qint32>(db.lastInsertId());
    }
    qint32 addReply(const QString& phone, const QString& name, const QString& text,
                    const QDateTime& received, bool read) {
        db.execute(
            QStringLiteral("INSERT INTO SMSReply (DateReceived, RepliedFromName, MessageReply, "
                           "RepliedFromPhoneNo, SMSAcNo, SMSSubAcNo, ReplyRead, "
                           "RepliedToMsgID) VALUES (?,?,?,?,?,?,?,0)"),
            {received, name, text, phone, Account, SubAccount, read});
        return static_cast<qint32>(db.lastInsertId());
    }
    int count(const QString& table) {
        auto rs = db.query(QStringLiteral("SELECT COUNT(*) AS n FROM ") + table);
        return static_cast<int>(rs.number(QStringLiteral("n")));
    }

    static void choose(QAbstractItemView* g, int row, bool add) {
        const QModelIndex i = g->model()->index(row - 1, 1);
        g->selectionModel()->setCurrentIndex(
            i, (add ? QItemSelectionModel::Select : QItemSelectionModel::ClearAndSelect) |
                   QItemSelectionModel::Rows);
    }

    template <typename T>
    static bool waitUnloaded(int ms = 15000) {
        return platform::waitUntil([] { return !ui::Forms::isLoaded<T>(); }, ms);
    }

    testsupport::TempCurrentFolder folder;
    ui::MsgBoxScript boxes;
    testpeers::smsservice::SmsServicePeer peer;
    StillClock clock;
    platform::db::Connection db;
    frmSMSClient* w = nullptr;
    SendPane* send = nullptr;
    SentPane* sent = nullptr;
    RepliesPane* replies = nullptr;
};

using SendPaneList = PaneFixture;
using SendPaneSend = PaneFixture;
using SentGrid = PaneFixture;
using SentRequests = PaneFixture;
using RepliesGrid = PaneFixture;

}  // namespace

TEST_F(SendPaneList, AddsTrimmedEntriesWithANumberWithoutDuplicates) {
    EXPECT_EQ(send->LblCboSendListTitle->text(), QStringLiteral("Recipient List   (0 entries)"));
    struct Case {
        QString entry;
        bool added;
    };
    // Any entry with a number is listed: one too short for the country is named by the gate
    // when the list is sent, never left out unsaid.
    const std::vector<Case> cases{
        {QStringLiteral("12345678"), true},
        {QStringLiteral("1234567"), true},
        {QStringLiteral("Ann"), false},
        {QStringLiteral("  0412345678  "), true},
        {QStringLiteral("0412345678"), false},
        {QStringLiteral("0412345678 ") + Sep + QStringLiteral(" Ann Lee"), true},
        {QStringLiteral("0412345678 ") + Sep + QStringLiteral(" ANN LEE"), false},
        {QStringLiteral("0412345678 ") + Sep + QStringLiteral(" Bob"), true},
    };
    int expected = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry.toStdString());
        w->AAAAdd2Send2List(c.entry, 42);
        if (c.added) ++expected;
        EXPECT_EQ(send->CboSend2List->count(), expected);
        EXPECT_EQ(send->LblCboSendListTitle->text(),
                  expected == 1 ? QStringLiteral("Recipient List   (1 entry)")
                                : QStringLiteral("Recipient List   (%1 entries)").arg(expected));
    }
    EXPECT_EQ(send->CboSend2List->item(2)->text(), QStringLiteral("0412345678"));
    EXPECT_EQ(send->CboSend2List->item(2)->data(Qt::UserRole).toInt(), 42);
    EXPECT_TRUE(w->AAACheckSend2List4Duplicate(QStringLiteral("0412345678 ") + Sep +
                                               QStringLiteral(" bob")));

    // "Add Another Recipient" empties the boxes also when its entry is refused.
    send->TxtNumber->setText(QStringLiteral("  -"));
    send->Command8_Click();
    EXPECT_TRUE(send->TxtNumber->text().isEmpty());
    EXPECT_TRUE(send->TxtToName->text().isEmpty());
    EXPECT_EQ(send->CboSend2List->count(), 5);
    send->TxtNumber->setText(QStringLiteral("0499000111"));
    send->TxtToName->setText(QStringLiteral(" Zed "));
    send->Command8_Click();
    EXPECT_EQ(send->CboSend2List->item(5)->text(),
              QStringLiteral("0499000111 ") + Sep + QStringLiteral(" Zed"));
    // The separator is drawn as a blank, not as the font's box for a control character.
    const auto* drawn = qobject_cast<QStyledItemDelegate*>(send->CboSend2List->itemDelegate());
    ASSERT_NE(drawn, nullptr);
    EXPECT_EQ(drawn->displayText(send->CboSend2List->item(5)->text(), QLocale()),
              QStringLiteral("0499000111   Zed"));

    // Remove all asks first; No keeps the list.
    boxes.answer(ui::No).answer(ui::Yes);
    send->Command10_Click();
    EXPECT_EQ(send->CboSend2List->count(), 6);
    send->Command10_Click();
    EXPECT_EQ(send->CboSend2List->count(), 0);
    EXPECT_EQ(boxes.prompts(), (QStringList{"Remove ALL Recipients from the list?",
                                            "Remove ALL Recipients from the list?"}));
    EXPECT_EQ(boxes.shown()[0].title, QStringLiteral("Clear All Receipients"));
}

// The list's title keeps its blanks: the same text before any recipient as after the list is
// emptied again, and the same form for every count.
TEST_F(SendPaneList, TheRecipientTitleKeepsItsForm) {
    const QString empty = send->LblCboSendListTitle->text();
    EXPECT_EQ(empty, QStringLiteral("Recipient List   (0 entries)"));
    w->AAAAdd2Send2List(QStringLiteral("0412000001 ") + Sep + QStringLiteral(" Ann Lee"), 0);
    EXPECT_EQ(send->LblCboSendListTitle->text(), QStringLiteral("Recipient List   (1 entry)"));
    w->AAAAdd2Send2List(QStringLiteral("0412000002 ") + Sep + QStringLiteral(" Bo Ko"), 0);
    EXPECT_EQ(send->LblCboSendListTitle->text(), QStringLiteral("Recipient List   (2 entries)"));
    boxes.answer(ui::Yes);
    QTest::mouseClick(send->Command10, Qt::LeftButton);
    EXPECT_EQ(send->LblCboSendListTitle->text(), empty);
}

TEST_F(SendPaneList, CounterFollowsTheMessageAndClearShowsOneMessage) {
    EXPECT_EQ(send->LblTypedSoFar->text(), QStringLiteral("0(459)/(0 msgs)"));
    for (int n : {160, 161, 306, 307, 459}) {
        send->TxtMessage->setPlainText(QString(n, u'x'));
        EXPECT_EQ(send->LblTypedSoFar->text(), MessageCounterCaption(QString(n, u'x')));
    }
    send->TxtMessage->setPlainText(QString(500, u'x'));
    EXPECT_EQ(send->TxtMessage->toPlainText().size(), 459);
    send->BtnClearMsg_Click();
    EXPECT_EQ(send->LblTypedSoFar->text(), QStringLiteral("0 (459)/(1 msgs)"));
}

TEST_F(SendPaneList, DropsAddContactsAndThePresenceTestNamesWhatIsMissing) {
    const QString three =
        QStringLiteral("\t\tAnn\t0411111111\r\t\t\t0422222222\r\t\tCy\t0433333333");
    send->CboSend2List_Drop(three);
    send->CboSend2List_Drop(three);
    EXPECT_EQ(send->CboSend2List->count(), 3);
    EXPECT_EQ(send->CboSend2List->item(2)->text(),
              QStringLiteral("0433333333 ") + Sep + QStringLiteral(" Cy"));
    // A contact without a phone is no drop; whether a phone is a number is the gate's to say.
    send->TxtNumber_Drop(QStringLiteral("\t\tDee\t \r"));
    EXPECT_TRUE(send->TxtNumber->text().isEmpty());
    send->TxtNumber_Drop(QStringLiteral("\t\tDee\t0412345678\r"));
    EXPECT_EQ(send->TxtNumber->text(), QStringLiteral("0412345678"));
    EXPECT_EQ(send->TxtToName->text(), QStringLiteral("Dee"));

    send->CboSend2List->clear();
    send->TxtNumber->setText(QStringLiteral("   "));
    EXPECT_FALSE(w->AAAMessagePresentToSendTest());
    send->TxtNumber->setText(QStringLiteral("12345678"));
    send->TxtMessage->setPlainText(QStringLiteral("   "));
    EXPECT_FALSE(w->AAAMessagePresentToSendTest());
    send->TxtMessage->setPlainText(QStringLiteral("Hello"));
    EXPECT_TRUE(w->AAAMessagePresentToSendTest());
    EXPECT_EQ(boxes.prompts(), (QStringList{"Please enter a Destination Phone Number.",
                                            "Please Enter a Message to send."}));
    EXPECT_EQ(boxes.shown()[0].flags, ui::OKOnly | ui::Exclamation);
}

// The name goes in a field of 25 characters. One longer, typed, pasted or dropped, keeps its
// first 25 and she is told at the box, so a cut name never goes without her knowing. Wrong
// before: the box stopped taking characters without a word.
TEST_F(SendPaneList, ToNameTellsHerWhenANameIsLongerThanItHolds) {
    const QString longName = QStringLiteral("Prof. Anne-Marie \"Annie\" Fitzgerald, OAM");
    const QString fits = QStringLiteral("Anne-Marie Fitzgerald-Wor");  // 25
    ASSERT_EQ(fits.size(), 25);
    struct Case {
        const char* how;
        QString name;
        std::function<void(const QString&)> put;
        bool told;
    };
    const auto typed = [this](const QString& name) { QTest::keyClicks(send->TxtToName, name); };
    const auto pasted = [this](const QString& name) {
        QApplication::clipboard()->setText(name);
        send->TxtToName->paste();
    };
    const auto dropped = [this](const QString& name) {
        send->TxtNumber_Drop(QStringLiteral("\t\t%1\t0412345678\r").arg(name));
    };
    const std::vector<Case> cases{
        {"typed", longName, typed, true},
        {"pasted", longName, pasted, true},
        {"dropped from the contacts", longName, dropped, true},
        {"typed, as long as it holds", fits, typed, false},
        {"dropped, as long as it holds", fits, dropped, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // A tip goes away a moment after it is hidden.
        QToolTip::hideText();
        ASSERT_TRUE(platform::waitUntil([] { return !QToolTip::isVisible(); }, 10000));
        send->TxtToName->clear();
        c.put(c.name);
        EXPECT_EQ(send->TxtToName->text(), c.name.left(25));
        QCoreApplication::processEvents();
        EXPECT_EQ(QToolTip::isVisible(), c.told);
        if (c.told)
            EXPECT_TRUE(QToolTip::text().contains(QLatin1String("at most 25 characters")))
                << QToolTip::text().toStdString();
    }
    QToolTip::hideText();
}

TEST_F(SendPaneSend, TypedNumberAndListEntriesGoAsOneBatchWithDistinctIds) {
    openSlot();
    w->ChkAutoSign[0]->setChecked(true);
    w->TxtAutoSign[0]->setText(QStringLiteral("Clinic"));
    send->TxtNumber->setText(QStringLiteral("0412000001"));
    w->AAAAdd2Send2List(QStringLiteral("0412000002 ") + Sep + QStringLiteral(" Ann"), 0);
    w->AAAAdd2Send2List(QStringLiteral("0412000003"), 0);
    send->TxtMessage->setPlainText(QStringLiteral("a\r\nb"));
    // A number too short for the country is named, and the batch waits for her to mend it.
    w->AAAAdd2Send2List(QStringLiteral("12345678"), 0);
    send->Command2_Click();
    ASSERT_TRUE(waitUnloaded<FrmSendMessageArray>());
    EXPECT_TRUE(peer.requestTexts(1).isEmpty());
    ASSERT_EQ(boxes.prompts().size(), 1u);
    EXPECT_TRUE(boxes.prompts()[0].contains(QStringLiteral("\"12345678\" is not a valid phone")))
        << boxes.prompts()[0].toStdString();
    ASSERT_EQ(send->CboSend2List->count(), 3);
    delete send->CboSend2List->takeItem(2);

    send->Command2_Click();
    ASSERT_TRUE(waitUnloaded<FrmSendMessageArray>());
    const QStringList lines = peer.requestTexts(1);
    ASSERT_EQ(lines.size(), 3);
    struct Want {
        const char* phone;
        const char* name;
        const char* callback;
    };
    const std::vector<Want> want{{"0412000001", "", "0400999999"},
                                 {"0412000002", "Ann", ""},
                                 {"0412000003", "", "0400999999"}};
    std::set<int> ids;
    for (int i = 0; i < 3; ++i) {
        const auto line = parseRequestLine(lines[i]);
        EXPECT_TRUE(line.phone.endsWith(QString::fromLatin1(want[i].phone).mid(1)))
            << line.phone.toStdString();
        EXPECT_EQ(line.name, QString::fromLatin1(want[i].name));
        EXPECT_EQ(line.callBack, QString::fromLatin1(want[i].callback));
        EXPECT_EQ(line.message, QStringLiteral("a||b||Clinic"));
        EXPECT_TRUE(line.schedule.trimmed().isEmpty());
        ids.insert(line.msgId);
    }
    EXPECT_EQ(ids.size(), 3u);
    EXPECT_EQ(ids.count(0), 0u);
    // The batch window resets the pane and the grid shows what was logged.
    EXPECT_FALSE(send->CmdSuccessMessage->isHidden());
    EXPECT_EQ(send->CboSend2List->count(), 0);
    EXPECT_FALSE(send->TxtMessage->toPlainText().isEmpty());
    EXPECT_EQ(sent->VSFGSent->Rows(), 4);
    EXPECT_EQ(background::FastPollTicks(), 300);
    EXPECT_EQ(ui::Forms::instance<FrmProcess>()->Timer1.interval(), FrmProcess::FastInterval);

    // A named typed recipient keeps its callback too.
    send->TxtNumber->setText(QStringLiteral("0412000009"));
    send->TxtToName->setText(QStringLiteral("Zed"));
    send->Command2_Click();
    ASSERT_TRUE(waitUnloaded<FrmSendMessageArray>());
    ASSERT_EQ(peer.requestTexts(1).size(), 4);
    const auto named = parseRequestLine(peer.requestTexts(1).last());
    EXPECT_EQ(named.name, QStringLiteral("Zed"));
    EXPECT_EQ(named.callBack, QStringLiteral("0400999999"));
}

// A receptionist at the keyboard: the number, Tab, the name, Enter adds the recipient; the
// message, Tab to "Send the Message", Enter sends. The status bar then tells the login the
// service accepted, and the notice of success neither moves the pane nor stays for long.
TEST_F(SendPaneSend, TheKeyboardAloneAddsARecipientAndSendsAndTheStatusSaysConnected) {
    openSlot();
    w->AADoUpdateConectionStatus(false);
    w->show();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    w->MyBBar_Click(0);
    ASSERT_EQ(QApplication::focusWidget(), send->TxtMessage);
    const auto type = [](const QString& text) {
        QTest::keyClicks(QApplication::focusWidget(), text);
    };
    const auto key = [](Qt::Key k) { QTest::keyClick(QApplication::focusWidget(), k); };

    send->TxtNumber->setFocus(Qt::MouseFocusReason);
    type(QStringLiteral("0412000001"));
    key(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), send->TxtToName);
    type(QStringLiteral("Ann"));
    key(Qt::Key_Return);
    ASSERT_EQ(send->CboSend2List->count(), 1);
    EXPECT_EQ(send->CboSend2List->item(0)->text(),
              QStringLiteral("0412000001 ") + Sep + QStringLiteral(" Ann"));
    EXPECT_TRUE(send->TxtNumber->text().isEmpty());
    EXPECT_TRUE(send->TxtToName->text().isEmpty());

    send->TxtMessage->setFocus(Qt::MouseFocusReason);
    type(QStringLiteral("See you at 3"));
    key(Qt::Key_Tab);
    EXPECT_EQ(send->TxtMessage->toPlainText(), QStringLiteral("See you at 3"));
    EXPECT_FALSE(send->LblTypedSoFar->text().startsWith(QStringLiteral("13")));
    ASSERT_EQ(QApplication::focusWidget(), send->Command2);
    const QRect messageBefore = send->TxtMessage->geometry();
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUnloaded<FrmSendMessageArray>());
    ASSERT_EQ(peer.requestTexts(1).size(), 1);
    EXPECT_EQ(parseRequestLine(peer.requestTexts(1).first()).name, QStringLiteral("Ann"));
    EXPECT_EQ(w->Panel[0]->text(), QStringLiteral("Connected"));

    ASSERT_FALSE(send->CmdSuccessMessage->isHidden());
    QCoreApplication::processEvents();
    EXPECT_EQ(send->TxtMessage->geometry(), messageBefore) << "the notice moved the pane";
    // Left alone, the notice goes (with the sent text) within seconds, not minutes.
    EXPECT_TRUE(platform::waitUntil([&] { return send->CmdSuccessMessage->isHidden(); },
                                    SendPane::SuccessNoticeMs + 30000));
    EXPECT_TRUE(send->TxtMessage->toPlainText().isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(send->TxtMessage->geometry(), messageBefore);

    // Writing the next message while the notice shows ends the notice and keeps what is typed.
    w->AAAClearAfterSend(true);
    send->TxtMessage->setPlainText(QStringLiteral("Next"));
    EXPECT_TRUE(send->CmdSuccessMessage->isHidden());
    EXPECT_EQ(send->TxtMessage->toPlainText(), QStringLiteral("Next"));
}

// A recipient taken from the desktop contacts (a vCard list) keeps the callback number of a
// bare number and is logged with its name.
TEST_F(SendPaneSend, ADesktopContactIsSentAndLoggedWithItsName) {
    openSlot();
    send->VSFAddressBook1->setRows(2);
    send->VSFAddressBook1->setTextMatrix(1, 0, QStringLiteral("Bea Hill"));
    send->VSFAddressBook1->setTextMatrix(1, 1, QStringLiteral("0412000007"));
    send->VSFAddressBook1->setRow(1);
    send->MBtnAdd2ListOutlook->click();
    ASSERT_EQ(send->CboSend2List->count(), 1);
    send->TxtMessage->setPlainText(QStringLiteral("Hello"));
    send->Command2->click();
    ASSERT_TRUE(waitUnloaded<FrmSendMessageArray>());
    ASSERT_EQ(peer.requestTexts(1).size(), 1);
    const auto line = parseRequestLine(peer.requestTexts(1).first());
    EXPECT_EQ(line.name, QStringLiteral("Bea Hill"));
    EXPECT_EQ(line.callBack, QStringLiteral("0400999999"));
    auto rs = db.query(QStringLiteral("SELECT ToName FROM SentSMSMessage"));
    ASSERT_FALSE(rs.eof());
    EXPECT_EQ(rs.text(QStringLiteral("ToName")), QStringLiteral("Bea Hill"));
    ASSERT_GE(sent->VSFGSent->Rows(), 2);
    EXPECT_EQ(sent->VSFGSent->TextMatrix(1, 3), QStringLiteral("Bea Hill"));
}

TEST_F(SendPaneSend, AnAccountNumberThatIsNoNumberSendsNothingButSaysSo) {
    openSlot();
    setAccountBoxes(QStringLiteral("12a"));
    w->setupPane->IntMobileCallback->setText(QString());
    send->TxtNumber->setText(QStringLiteral("0412000001"));
    send->TxtMessage->setPlainText(QStringLiteral("Hello"));
    send->Command2_Click();
    // No batch under way: nothing can reach the service later.
    EXPECT_FALSE(MSMS::BatchSends().busy());
    EXPECT_FALSE(ui::Forms::isLoaded<FrmSendMessageArray>());
    EXPECT_EQ(peer.connectionsAccepted(), 0);
    ASSERT_EQ(boxes.prompts().size(), 1u);
    EXPECT_TRUE(boxes.prompts()[0].startsWith(QStringLiteral("The account number \"12a\"")));
    EXPECT_TRUE(send->Command2->isEnabled());
}

// A typed message the service's line cannot carry whole is shown with the characters it cannot
// carry before anything goes; the message stays in the pane to be mended.
TEST_F(SendPaneSend, AMessageTheLineCannotCarryIsNamedBeforeAnythingGoes) {
    const struct {
        const char* what;
        QString message;
        QString named;
    } cases[] = {
        {"an emoji", QStringLiteral("See you \U0001F600"), QStringLiteral("\U0001F600 (U+1F600)")},
        {"Chinese", QStringLiteral("\u4f60\u597d"),
         QStringLiteral("\u4f60 (U+4F60), \u597d (U+597D)")},
    };
    openSlot();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.clear();
        send->TxtNumber->setText(QStringLiteral("0412000001"));
        send->TxtMessage->setPlainText(c.message);
        send->Command2_Click();
        EXPECT_FALSE(MSMS::BatchSends().busy());
        EXPECT_FALSE(ui::Forms::isLoaded<FrmSendMessageArray>());
        EXPECT_EQ(peer.connectionsAccepted(), 0);
        ASSERT_EQ(boxes.prompts().size(), 1u);
        EXPECT_EQ(boxes.prompts()[0],
                  QStringLiteral("The message to 0412000001 cannot be sent: The message holds "
                                 "characters the service cannot carry: %1. Take them out or put "
                                 "others in their place.\r\nNothing was sent.")
                      .arg(c.named));
        EXPECT_EQ(send->TxtMessage->toPlainText(), c.message);
        EXPECT_TRUE(send->Command2->isEnabled());
    }
}

// The service is down: she presses Enter on "Send the Message" and answers "Try to send again?"
// with No. The focus comes back to Send, never to Clear: Enter tries again and her message is
// still in the box. The same after a message the service cannot carry. Clear itself can be
// undone.
TEST_F(SendPaneSend, AFailedSendGivesTheFocusBackAndNeverLeavesItOnClear) {
    w->show();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    w->MyBBar_Click(0);
    const QString typed = QStringLiteral("Your appointment is at 3 tomorrow");
    send->TxtNumber->setText(QStringLiteral("0412000001"));
    send->TxtMessage->setPlainText(typed);
    send->Command2->setFocus(Qt::TabFocusReason);
    const auto tried = [&] {
        return static_cast<int>(
            boxes.prompts().filter(QStringLiteral("Try to send again?")).size());
    };
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        boxes.answer(ui::No);
        QTest::keyClick(w->focusWidget(), Qt::Key_Return);
        ASSERT_TRUE(platform::waitUntil([&] { return tried() == attempt; }, 15000))
            << boxes.prompts().join(u'|').toStdString();
        ASSERT_TRUE(waitUnloaded<FrmSendMessageArray>());
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
        EXPECT_EQ(w->focusWidget(), send->Command2)
            << (w->focusWidget() ? w->focusWidget()->objectName().toStdString() : "nothing");
        EXPECT_EQ(send->TxtMessage->toPlainText(), typed);
    }

    boxes.clear();
    send->TxtMessage->setPlainText(QStringLiteral("See you \U0001F600"));
    send->Command2->setFocus(Qt::TabFocusReason);
    QTest::keyClick(send->Command2, Qt::Key_Return);
    ASSERT_EQ(boxes.prompts().size(), 1u);
    EXPECT_EQ(w->focusWidget(), send->Command2);
    EXPECT_EQ(send->TxtMessage->toPlainText(), QStringLiteral("See you \U0001F600"));

    // Clear empties the box in one edit that Ctrl+Z takes back.
    send->TxtMessage->setPlainText(typed);
    send->BtnClearMsg->click();
    EXPECT_TRUE(send->TxtMessage->toPlainText().isEmpty());
    EXPECT_EQ(QApplication::focusWidget(), send->TxtMessage);
    QTest::keyClick(send->TxtMessage, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(send->TxtMessage->toPlainText(), typed);
}

// Names in other scripts go on the wire as the line carries them, but Sent Items, its grid and
// the day's export keep them as she typed them.
TEST_F(SendPaneSend, NamesInOtherScriptsAreKeptAsTypedInSentItemsAndTheExport) {
    openSlot();
    const QString arabic = QString::fromUtf8("\u0645\u062d\u0645\u062f");
    const QString vietnamese = QString::fromUtf8("Nguy\u1ec5n Th\u1ecb H\u01b0\u01a1ng");
    send->TxtNumber->setText(QStringLiteral("0412000001"));
    send->TxtToName->setText(arabic);
    w->AAAAdd2Send2List(QStringLiteral("0412000002 ") + Sep + u' ' + vietnamese, 0);
    send->TxtMessage->setPlainText(QStringLiteral("See you at 3"));
    send->Command2_Click();
    ASSERT_TRUE(waitUnloaded<FrmSendMessageArray>());
    ASSERT_EQ(peer.requestTexts(1).size(), 2);
    EXPECT_EQ(parseRequestLine(peer.requestTexts(1)[0]).name, QStringLiteral("????"));
    QStringList stored;
    for (auto rs = db.query(QStringLiteral("SELECT ToName FROM SentSMSMessage ORDER BY "
                                           "SentItemRecordNo"));
         !rs.eof(); rs.moveNext())
        stored << rs.text(QStringLiteral("ToName"));
    EXPECT_EQ(stored, (QStringList{arabic, vietnamese}));
    QStringList shown;
    for (int r = 1; r < sent->VSFGSent->Rows(); ++r) shown << sent->VSFGSent->TextMatrix(r, 3);
    std::sort(shown.begin(), shown.end());
    QStringList wanted{arabic, vietnamese};
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(shown, wanted);
    sent->BnExportSent_Click();
    QFile f(folder.file(QStringLiteral("Sent_Msg_log_") +
                        QDate::currentDate().toString(QStringLiteral("yy-MM-dd")) +
                        QStringLiteral(".csv")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString exported = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(exported.contains(arabic));
    EXPECT_TRUE(exported.contains(vietnamese));
}

// The counter tells a screen reader, in the box she writes in (its description, which a screen
// reader speaks when it changes), how many messages the text goes as and in which alphabet; it
// changes when the count of parts or the alphabet does, not at every key.
TEST_F(SendPaneList, TheMessageBoxTellsItsCountOfPartsWhenItChanges) {
    const auto told = [&] {
        QAccessibleInterface* box = QAccessible::queryAccessibleInterface(send->TxtMessage);
        return box ? box->text(QAccessible::Description) : QString();
    };
    send->TxtMessage->setPlainText(QString(160, u'a'));
    const QString one = told();
    EXPECT_EQ(one, QStringLiteral("Goes as 1 message in the GSM alphabet"));
    send->TxtMessage->moveCursor(QTextCursor::End);
    send->TxtMessage->insertPlainText(QStringLiteral("b"));
    EXPECT_EQ(told(), QStringLiteral("Goes as 2 messages in the GSM alphabet"));
    send->TxtMessage->insertPlainText(QString(QChar(0x2019)));
    EXPECT_EQ(told(), QStringLiteral("Goes as 3 messages in Unicode (70 characters alone, 67 a "
                                     "part) because of \"") +
                          QChar(0x2019) + u'"');
    EXPECT_EQ(send->LblTypedSoFar->text(),
              QStringLiteral("162 (459)/(3 msgs Unicode: ") + QChar(0x2019) + u')');
    send->BtnClearMsg_Click();
    EXPECT_EQ(told(), one);
}

// Tab leaves every grid of the panes for the next control; the arrows move inside.
TEST_F(PaneFixture, TabLeavesTheGridsOfThePanes) {
    addSent(QStringLiteral("0412000001"), QStringLiteral("Ann"), QStringLiteral("Hi"),
            QStringLiteral("2024-03-10 10:00:00"));
    addSent(QStringLiteral("0412000002"), QStringLiteral("Bo"), QStringLiteral("Hi"),
            QStringLiteral("2024-03-11 10:00:00"), QString(), 501);
    addReply(QStringLiteral("0412000001"), QStringLiteral("Ann"), QStringLiteral("Yes"), clock.at,
             false);
    addReply(QStringLiteral("0412000002"), QStringLiteral("Bo"), QStringLiteral("No"), clock.at,
             true);
    w->VSFGSent_Load();
    w->VSFGReplies_LoadGrid(true);
    send->VSFGAddresses->setRowCount(2);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c)
            send->VSFGAddresses->setItem(r, c, new QTableWidgetItem(QStringLiteral("x")));
    w->show();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    const struct {
        int pane;
        QAbstractItemView* grid;
    } grids[] = {{0, send->VSFGAddresses}, {1, sent->VSFGSent}, {2, replies->VSFGReplies}};
    for (const auto& g : grids) {
        SCOPED_TRACE(g.grid->objectName().toStdString());
        w->MyBBar_Click(g.pane);
        g.grid->setFocus(Qt::MouseFocusReason);
        g.grid->setCurrentIndex(g.grid->model()->index(0, 1));
        QTest::keyClick(g.grid, Qt::Key_Down);
        EXPECT_EQ(g.grid->currentIndex().row(), 1);
        QTest::keyClick(g.grid, Qt::Key_Tab);
        EXPECT_NE(QApplication::focusWidget(), g.grid);
        EXPECT_EQ(g.grid->currentIndex().row(), 1);
        g.grid->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(g.grid, Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_NE(QApplication::focusWidget(), g.grid);
    }
}

TEST_F(SendPaneList, SideListsAndResendFillTheSendPane) {
    platform::settings::SaveSetting(MSMS::SettingsApp, QStringLiteral("Options"),
                                    QStringLiteral("KivEnteprise"), QStringLiteral("1"));
    platform::settings::DeleteSetting(MSMS::SettingsApp, QStringLiteral("Halvic"));
    emit w->setupPane->kivListWanted();
    EXPECT_EQ(send->LblKivDatabase->text(), QStringLiteral("No Database Selected"));
    EXPECT_EQ(w->cmdDropDown->text(), QStringLiteral("Thrane/Kiv Contacts"));
    send->MnuContactListAddressBook();
    EXPECT_EQ(w->cmdDropDown->text(), QStringLiteral("Address Book"));

    db.execute(
        QStringLiteral(
            "INSERT INTO Contact (Name, PhoneNo, UseAutoSign, SubAccountNo) VALUES (?,?,0,?)"),
        {QStringLiteral("Ann Lee"), QStringLiteral("0411111111"), SubAccount});
    db.execute(
        QStringLiteral(
            "INSERT INTO Contact (Name, PhoneNo, UseAutoSign, SubAccountNo) VALUES (?,?,0,?)"),
        {QStringLiteral("Bob"), QStringLiteral("0422222222"), SubAccount});
    send->VSFGAddresses->sortByColumn(1, Qt::DescendingOrder);  // kept through the load
    w->VSFGAddressList_LoadGrid();
    send->VSFGAddresses->sortByColumn(1, Qt::AscendingOrder);
    ASSERT_EQ(send->VSFGAddresses->rowCount(), 2);
    EXPECT_EQ(send->VSFGAddresses->item(1, 0)->text(), QStringLiteral("Bob"));
    EXPECT_EQ(send->VSFGAddresses->item(1, 1)->text(), QStringLiteral("0422222222"));
    send->VSFGAddresses->selectAll();
    EXPECT_EQ(send->AddressDragText(),
              QStringLiteral("\t\tAnn Lee\t0411111111\r\t\tBob\t0422222222\r"));
    send->MyButton2_Click();
    ASSERT_EQ(send->CboSend2List->count(), 2);
    EXPECT_EQ(send->CboSend2List->item(0)->text(),
              QStringLiteral("0411111111 ") + Sep + QStringLiteral(" Ann Lee"));
    EXPECT_GT(send->CboSend2List->item(0)->data(Qt::UserRole).toInt(), 0);
    EXPECT_TRUE(send->VSFGAddresses->selectedItems().isEmpty());

    // Re-send takes the window's end signature off again and skips a recipient already listed.
    w->ChkAutoSign[0]->setChecked(true);
    w->TxtAutoSign[0]->setText(QStringLiteral("Bye"));
    addSent(QStringLiteral("0411111111"), QStringLiteral("Ann Lee"),
            QStringLiteral("Hello||there||Bye"), QStringLiteral("2024-03-10 10:00:00"));
    w->VSFGSent_Load();
    sent->VSFGSent->setRow(1);
    sent->MyButton15_Click();
    EXPECT_EQ(send->CboSend2List->count(), 2);
    EXPECT_EQ(send->TxtMessage->toPlainText(), QStringLiteral("Hello\nthere"));
}

// The desktop contacts, 2,000 cards read from the exported file, are worked by the keyboard as
// any list: typing a name's first letters goes to the first card after the current one that
// begins so, End and Home go to the last and the first card, and the names stay in view, also
// when the window is made lower.
TEST_F(SendPaneList, TheDesktopContactsAreFoundByTypingAndByEndAndHome) {
    QByteArray cards;
    const auto card = [&](const QString& name, int i) {
        cards += QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:%1\r\nTEL;TYPE=CELL:04%2\r\n"
                                "END:VCARD\r\n")
                     .arg(name)
                     .arg(i, 8, 10, QChar(u'0'))
                     .toUtf8();
    };
    for (int i = 0; i < 2000; ++i) {
        if (i == 700) card(QStringLiteral("Kate Wellington"), i);
        else if (i == 1500) card(QStringLiteral("Kath Brown"), i);
        else if (i == 1999) card(QStringLiteral("Zoe Young"), i);
        else card(QStringLiteral("Patient %1").arg(i, 4, 10, QChar(u'0')), i);
    }
    QFile file(folder.file(QStringLiteral("contacts.vcf")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(cards);
    file.close();
    platform::settings::SaveSetting(MSMS::SettingsApp, contacts::SettingsSection,
                                    contacts::FileSettingKey, file.fileName());
    w->MyBBar_Click(0);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    send->vsIndexTab1->setCurrentIndex(0);
    send->MnuContactListOutlook();
    ui::Grid* list = send->VSFAddressBook1;
    ASSERT_EQ(list->Rows(), 2001);
    list->setFocus();
    const auto current = [&] { return list->TextMatrix(list->Row(), 0); };
    const auto nameInView = [&] {
        const QRect cell = list->visualRect(list->model()->index(list->Row() - 1, 0));
        return list->viewport()->rect().contains(cell);
    };
    // Typing searches the names even after a click on a card's number.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(list->model()->index(4, 1)).center());
    ASSERT_EQ(list->Row(), 5);
    QTest::keyClicks(list, QStringLiteral("kat"));
    EXPECT_EQ(current(), QStringLiteral("Kate Wellington"));
    EXPECT_TRUE(nameInView());
    // The numbers show whole and the names take the rest of the width, leaving no empty room.
    testsupport::expectColumnsFit(list, {1});
    EXPECT_EQ(list->columnViewportPosition(1) + list->columnWidth(1), list->viewport()->width());
    EXPECT_EQ(list->SelectedRows(), std::vector<int>{701});
    // Typing on (the same search) goes to the first card that begins with all of it.
    QTest::keyClicks(list, QStringLiteral("h"));
    EXPECT_EQ(current(), QStringLiteral("Kath Brown"));
    const struct {
        Qt::Key key;
        const char* name;
    } moves[] = {{Qt::Key_End, "Zoe Young"}, {Qt::Key_Home, "Patient 0000"}};
    for (const auto& m : moves) {
        SCOPED_TRACE(m.name);
        QTest::keyClick(list, m.key);
        EXPECT_EQ(current(), QLatin1String(m.name));
        EXPECT_TRUE(nameInView());
        EXPECT_EQ(list->SelectedRows(), std::vector<int>{list->Row()});
    }
    // A window made lower keeps the card she went to in view.
    QTest::keyClick(list, Qt::Key_End);
    const int high = list->viewport()->height();
    w->resize(w->width(), w->height() - 150);
    QApplication::processEvents();
    ASSERT_LT(list->viewport()->height(), high);
    EXPECT_TRUE(nameInView());
    // The chosen card goes to the recipients.
    send->MBtnAdd2ListOutlook->click();
    ASSERT_EQ(send->CboSend2List->count(), 1);
    EXPECT_EQ(send->CboSend2List->item(0)->text(), QStringLiteral("0400001999"));
}

// Rows chosen one by one (as with Ctrl) are added and dragged in the order they were chosen.
TEST_F(SendPaneList, AddressRowsGoInTheOrderTheyWereChosen) {
    const QString Sep(QChar(23));
    const char* const names[] = {"Ann", "Bob", "Cat"};
    for (int i = 0; i < 3; ++i)
        db.execute(
            QStringLiteral(
                "INSERT INTO Contact (Name, PhoneNo, UseAutoSign, SubAccountNo) VALUES (?,?,0,?)"),
            {QString::fromLatin1(names[i]), QStringLiteral("041111111%1").arg(i), SubAccount});
    const std::vector<std::vector<int>> orders = {{2, 0, 1}, {1, 2, 0}, {0, 1, 2}};
    for (const auto& order : orders) {
        SCOPED_TRACE(::testing::PrintToString(order));
        send->CboSend2List->clear();
        w->VSFGAddressList_LoadGrid();
        ASSERT_EQ(send->VSFGAddresses->rowCount(), 3);
        QStringList entries;
        QString drag;
        for (int row : order) {
            send->VSFGAddresses->selectionModel()->select(
                send->VSFGAddresses->model()->index(row, 0),
                QItemSelectionModel::Select | QItemSelectionModel::Rows);
            const QString name = send->VSFGAddresses->item(row, 0)->text();
            const QString phone = send->VSFGAddresses->item(row, 1)->text();
            entries << phone + u' ' + Sep + u' ' + name;
            drag += QStringLiteral("\t\t") + name + u'\t' + phone + u'\r';
        }
        EXPECT_EQ(send->AddressDragText(), drag);
        send->MyButton2_Click();
        QStringList listed;
        for (int i = 0; i < send->CboSend2List->count(); ++i)
            listed << send->CboSend2List->item(i)->text();
        EXPECT_EQ(listed, entries);
        EXPECT_TRUE(send->VSFGAddresses->selectedItems().isEmpty());
    }
}

TEST_F(SentGrid, ReloadKeepsTheCurrentRowAndShowsImmediateForOldDeliveryYears) {
    for (int i = 0; i < 10; ++i)
        addSent(QStringLiteral("04120000%1").arg(i, 2, 10, QLatin1Char('0')),
                QStringLiteral("N%1").arg(i), QStringLiteral("M%1").arg(i),
                QStringLiteral("2024-03-%1 10:00:00").arg(i + 10),
                i == 0 ? QStringLiteral("2001-01-01 08:00:00")
                       : (i == 1 ? QStringLiteral("2000-06-01 08:00:00") : QString()));
    addSent(QStringLiteral("0499999999"), QStringLiteral("Other"), QStringLiteral("x"),
            QStringLiteral("2024-03-30 10:00:00"), {}, 1, 7654321);
    w->VSFGSent_Load();
    HistoryGrid* g = sent->VSFGSent;
    ASSERT_EQ(g->Rows(), 11);
    EXPECT_EQ(g->TextMatrix(1, 1), QStringLiteral("19/03/2024 10:00 AM"));
    EXPECT_EQ(g->TextMatrix(10, 8), QStringLiteral("01/01/2001 08:00 AM"));
    EXPECT_EQ(g->TextMatrix(9, 8), QStringLiteral("Immediate"));
    EXPECT_EQ(g->TextMatrix(1, 8), QStringLiteral("Immediate"));
    g->setRow(7);
    w->VSFGSent_Load();
    EXPECT_EQ(g->Row(), 7);
    EXPECT_TRUE(
        sent->Text4->toPlainText().startsWith(QStringLiteral("When Sent : 13/03/2024 10:00 AM")));
    // A header click sorts by value, the hidden key moving with its row.
    g->gridModel()->sort(2, Qt::AscendingOrder);
    EXPECT_EQ(g->TextMatrix(1, 2), QStringLiteral("0412000000"));
    EXPECT_EQ(g->TextMatrix(1, 3), QStringLiteral("N0"));
}

TEST_F(SentGrid, DeleteAsksByCountAndRemovesOnlyTheChosenRows) {
    for (int i = 0; i < 4; ++i)
        addSent(QStringLiteral("041200000%1").arg(i), QStringLiteral("Name %1").arg(i),
                QStringLiteral("M"), QStringLiteral("2024-03-1%1 10:00:00").arg(i));
    w->VSFGSent_Load();
    HistoryGrid* g = sent->VSFGSent;
    sent->MyButton3_Click();  // nothing chosen: told to choose, nothing asked or deleted
    EXPECT_EQ(boxes.prompts(),
              QStringList{QStringLiteral("Choose a sent message in the list first.")});
    EXPECT_EQ(count(QStringLiteral("SentSMSMessage")), 4);
    boxes.clear();
    choose(g, 1, false);
    boxes.answer(ui::No);
    sent->MyButton3_Click();
    choose(g, 3, true);
    boxes.answer(ui::Yes);
    sent->MyButton3_Click();
    EXPECT_EQ(boxes.prompts(),
              (QStringList{"Are you SURE you want to delete Name 3",
                           "Are you SURE you want to delete the 2 selected Sent Messages?"}));
    EXPECT_EQ(g->Rows(), 3);
    EXPECT_EQ(count(QStringLiteral("SentSMSMessage")), 2);
    boxes.answer(ui::Yes);
    sent->MyButton4_Click();
    EXPECT_EQ(g->Rows(), 1);
    EXPECT_EQ(count(QStringLiteral("SentSMSMessage")), 0);
}

namespace {

// RFC 4180 records of a file, for reading an export back.
std::vector<QStringList> readCsv(const QString& text) {
    std::vector<QStringList> records(1);
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == u'"' && i + 1 < text.size() && text.at(i + 1) == u'"') {
                field += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            records.back() << field;
            field.clear();
        } else if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n') {
            records.back() << field;
            field.clear();
            records.emplace_back();
            ++i;
        } else {
            field += c;
        }
    }
    if (records.back().isEmpty()) records.pop_back();
    return records;
}

}  // namespace

TEST_F(SentGrid, ExportRoundTripsCommasQuotesAndLineBreaksAndNamesTheFile) {
    const QString awkward = QStringLiteral("Hi, \"Ann\"\r\nsee you");
    addSent(QStringLiteral("0412000001"), QStringLiteral("Lee, Ann"), awkward,
            QStringLiteral("2024-03-10 10:00:00"));
    w->VSFGSent_Load();
    sent->BnExportSent_Click();
    const QString name = QStringLiteral("Sent_Msg_log_") +
                         QDate::currentDate().toString(QStringLiteral("yy-MM-dd")) +
                         QStringLiteral(".csv");
    ASSERT_EQ(boxes.prompts().size(), 1);
    EXPECT_EQ(boxes.prompts()[0], QStringLiteral("The file\r\n") + name +
                                      QStringLiteral("\r\nhas been saved in the folder\r\n") +
                                      QDir::toNativeSeparators(QDir::currentPath()));
    QFile f(folder.file(name));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const auto records = readCsv(QString::fromUtf8(f.readAll()));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0][0], QStringLiteral("When Sent"));
    EXPECT_EQ(records[1][2], QStringLiteral("Lee, Ann"));
    EXPECT_EQ(records[1][3], awkward);

    addReply(QStringLiteral("0412000001"), QStringLiteral("Ann"), QStringLiteral("a,b"), clock.at,
             false);
    w->VSFGReplies_LoadGrid(true);
    replies->BtnReplyExport_Click();
    EXPECT_TRUE(QFile::exists(folder.file(
        QStringLiteral("Replies_log_") + QDate::currentDate().toString(QStringLiteral("yy-MM-dd")) +
        QStringLiteral(".csv"))));
    EXPECT_TRUE(boxes.prompts().last().contains(QStringLiteral("\r\nReplies_log_")));
}

TEST_F(SentRequests, CancelGoesForADelayedRowAndNotForImmediateOrVanishedOnes) {
    openSlot();
    const QString later = platform::db::toStoredDate(clock.at.addSecs(3600));
    const qint32 gone =
        addSent(QStringLiteral("0412000001"), QStringLiteral("A"), QStringLiteral("M"),
                QStringLiteral("2024-03-10 10:00:00"), later, 801);
    addSent(QStringLiteral("0412000002"), QStringLiteral("B"), QStringLiteral("M"),
            QStringLiteral("2024-03-11 10:00:00"), later, 802);
    addSent(QStringLiteral("0412000003"), QStringLiteral("C"), QStringLiteral("M"),
            QStringLiteral("2024-03-12 10:00:00"), {}, 803);
    addSent(QStringLiteral("0412000004"), QStringLiteral("D"), QStringLiteral("M"),
            QStringLiteral("2024-03-13 10:00:00"),
            platform::db::toStoredDate(clock.at.addSecs(-300)), 804);
    w->VSFGSent_Load();
    HistoryGrid* g = sent->VSFGSent;
    choose(g, 2, false);  // immediate
    sent->BtnCancelSend_Click();
    choose(g, 1, false);  // five minutes ago
    sent->BtnCancelSend_Click();
    db.execute(QStringLiteral("DELETE FROM SentSMSMessage WHERE SentItemRecordNo = ?"), {gone});
    choose(g, 4, false);  // deleted meanwhile
    sent->BtnCancelSend_Click();
    EXPECT_EQ(boxes.prompts(),
              (QStringList{NotDelayedMessage, AlreadyPassedMessage, SentPane::VanishedMessage}));
    EXPECT_EQ(boxes.shown()[0].flags, ui::OKOnly | ui::Exclamation);
    EXPECT_EQ(boxes.shown()[1].flags, ui::OKOnly);
    // No cancel under way: nothing can reach the service later.
    EXPECT_FALSE(MSMS::ScheduledCancels().busy());
    EXPECT_EQ(peer.connectionsAccepted(), 0);

    choose(g, 3, false);
    sent->BtnCancelSend_Click();
    ASSERT_TRUE(platform::waitUntil([&] { return peer.requestTexts(21).size() == 1; }, 15000));
    EXPECT_EQ(parseRequestLine(peer.requestTexts(21)[0]).msgId, 802);
    ASSERT_TRUE(waitUnloaded<FrmSendCancelMessage>());
}

TEST_F(SentRequests, StatusGoesOncePerChosenRowAndSaysWhenOneVanished) {
    openSlot();
    std::vector<qint32> keys;
    for (int i = 0; i < 4; ++i)
        keys.push_back(addSent(QStringLiteral("041200000%1").arg(i), QStringLiteral("N"),
                               QStringLiteral("M"), QStringLiteral("2024-03-1%1 10:00:00").arg(i),
                               {}, 900 + i));
    w->VSFGSent_Load();
    HistoryGrid* g = sent->VSFGSent;
    w->SentItemsStatusCheck();  // nothing chosen: told to choose, nothing asked of the service
    EXPECT_EQ(boxes.prompts(),
              QStringList{QStringLiteral("Choose a sent message in the list first.")});
    EXPECT_EQ(peer.connectionsAccepted(), 0);
    boxes.clear();
    choose(g, 1, false);
    choose(g, 2, true);
    choose(g, 4, true);
    db.execute(QStringLiteral("DELETE FROM SentSMSMessage WHERE SentItemRecordNo = ?"), {keys[2]});
    w->SentItemsStatusCheck();
    EXPECT_EQ(boxes.prompts(), QStringList{SentPane::VanishedMessage});
    ASSERT_TRUE(platform::waitUntil([&] { return peer.requestTexts(31).size() == 2; }, 15000));
    std::set<int> ids;
    for (const QString& t : peer.requestTexts(31)) ids.insert(parseRequestLine(t).msgId);
    EXPECT_EQ(ids, (std::set<int>{903, 900}));
    EXPECT_EQ(g->Row(), 4);
}

namespace {

// The names a grid shows, top to bottom.
template <typename G>
QStringList namesOf(const G* g, int column) {
    QStringList names;
    for (int r = 1; r < g->Rows(); ++r) names << g->TextMatrix(r, column);
    return names;
}

// A click on a grid's heading, as the user sorts.
void clickHeading(QTableView* g, int column) {
    QHeaderView* h = g->horizontalHeader();
    QTest::mouseClick(
        h->viewport(), Qt::LeftButton, {},
        QPoint(h->sectionViewportPosition(column) + h->sectionSize(column) / 2, h->height() / 2));
}

// A click on a row, as the user chooses it.
void clickRow(HistoryGrid* g, int row, int column) {
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {},
                      g->visualRect(g->model()->index(row - 1, column)).center());
}

}  // namespace

// Sorted by name, a delayed message that is not the first chosen, Check Status: the answer
// reloads the grid, and the order, the chosen message, its details and what Delete and Cancel
// act on all stay with that message.
TEST_F(SentRequests, AStatusAnswerKeepsTheSortAndTheChosenMessage) {
    openSlot();
    const QString later = platform::db::toStoredDate(clock.at.addSecs(3600));
    addSent(QStringLiteral("0412000001"), QStringLiteral("Cy"), QStringLiteral("M1"),
            QStringLiteral("2024-03-13 10:00:00"), later, 701);
    addSent(QStringLiteral("0412000002"), QStringLiteral("Ann"), QStringLiteral("M2"),
            QStringLiteral("2024-03-12 10:00:00"), later, 702);
    const qint32 bea =
        addSent(QStringLiteral("0412000003"), QStringLiteral("Bea"), QStringLiteral("For Bea"),
                QStringLiteral("2024-03-11 10:00:00"), later, 703);
    addSent(QStringLiteral("0412000004"), QStringLiteral("Dan"), QStringLiteral("M4"),
            QStringLiteral("2024-03-10 10:00:00"), later, 704);
    w->VSFGSent_Load();
    w->MyBBar_Click(2);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    HistoryGrid* g = sent->VSFGSent;
    const int key = g->ColIndex(QStringLiteral("SentItemRecordNo"));
    clickHeading(g, 3);
    const QStringList byName{"Ann", "Bea", "Cy", "Dan"};
    ASSERT_EQ(namesOf(g, 3), byName);
    clickRow(g, 2, 3);
    ASSERT_EQ(g->TextMatrix(g->Row(), key).toInt(), bea);

    peer.setStatus(703, QStringLiteral("Scheduled"));
    // The answer's reload updates the rows where they stand.
    QSignalSpy reloaded(g->model(), &QAbstractItemModel::dataChanged);
    QTest::mouseClick(sent->BtnCheckStatus, Qt::LeftButton);
    ASSERT_TRUE(platform::waitUntil([&] { return reloaded.count() > 0; }, 15000));
    ASSERT_TRUE(waitUnloaded<FrmSendStatusRequest>());
    EXPECT_EQ(namesOf(g, 3), byName);
    EXPECT_EQ(g->TextMatrix(g->Row(), key).toInt(), bea);
    EXPECT_EQ(g->SelectedRows(), std::vector<int>{g->Row()});
    EXPECT_TRUE(sent->Text4->toPlainText().contains(QStringLiteral("For Bea")))
        << sent->Text4->toPlainText().toStdString();

    // Delete names that message and leaves it on a stray Enter.
    boxes.clear();
    QTest::mouseClick(sent->MyButton3, Qt::LeftButton);
    ASSERT_EQ(boxes.prompts(), QStringList{"Are you SURE you want to delete Bea"});
    EXPECT_EQ(boxes.shown()[0].flags & ui::DefaultButton2, ui::DefaultButton2);
    EXPECT_EQ(count(QStringLiteral("SentSMSMessage")), 4);

    // Cancel goes for it too.
    QTest::mouseClick(sent->BtnCancelSend, Qt::LeftButton);
    ASSERT_TRUE(platform::waitUntil([&] { return peer.requestTexts(21).size() == 1; }, 15000));
    EXPECT_EQ(parseRequestLine(peer.requestTexts(21)[0]).msgId, 703);
    ASSERT_TRUE(waitUnloaded<FrmSendCancelMessage>());
}

// What the reload table reads of a list, whichever kind of grid shows it.
struct ListGrid {
    QTableView* view = nullptr;
    std::function<QStringList(int column)> names;
    std::function<QString(int row)> key;
    std::function<int()> current;  // the current row, 0 when none
    std::function<std::vector<int>()> chosen;

    template <typename G>
    static ListGrid of(G* g, const QString& keyName) {
        const int k = g->ColIndex(keyName);
        return {g, [g](int column) { return namesOf(g, column); },
                [g, k](int row) { return g->TextMatrix(row, k); },
                [g] { return std::max(0, g->Row()); }, [g] { return g->SelectedRows(); }};
    }
};

// Each list reloaded while the user is on a record that is not the first, sorted by a column of
// their own: the reload keeps the order and the record, whichever row it now falls on, and the
// command given then acts on that record; a record gone from the list leaves nothing chosen
// rather than its neighbour. The logs of the main window, and the appointments of each reminder
// list when the day shown is loaded again.
TEST_F(PaneFixture, ReloadsKeepTheSortAndTheChosenRecord) {
    struct Case {
        const char* name;
        std::function<void()> add;   // four records, shown
        std::function<void()> more;  // one more, whose name sorts first
        // The record gone elsewhere, given by its name and its key.
        std::function<void(const QString& name, const QString& key)> drop;
        std::function<void()> load;
        std::function<ListGrid()> grid;
        int sortColumn;
        // Sorted by a click on that column's heading; else the window's own order stands (the
        // appointments by clinician and time, which the user does not change).
        bool byHeading;
        // The command on the chosen record, which must name it or hand it over.
        std::function<void(const QString& name)> acts;
    };
    const QDateTime today = clock.at.addSecs(-3600);
    const char* const names[] = {"Cy", "Ann", "Bea", "Dan"};
    const auto showPane = [&](int pane) {
        w->MyBBar_Click(pane);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    };

    // The reminder lists read a day from the other program: rows of one clinician whose time
    // order is not the order of their names, and a clinician listed before them.
    const QDate day = clock.at.date().addDays(1);
    std::vector<QStringList> diary;
    FrmAppointmentList* list = nullptr;
    struct Restore {
        ~Restore() {
            reminders::SetDayPrompt({});
            for (auto s : {reminders::AptSource::Thrane, reminders::AptSource::FrontDesk,
                           reminders::AptSource::Monet, reminders::AptSource::External,
                           reminders::AptSource::NetHalvic, reminders::AptSource::HearAid})
                reminders::SetAptLoader(s, {});
        }
    } restore;
    reminders::SetDayPrompt([day] { return day; });
    const auto aptRow = [](bool hearAid, const QString& time, const QString& name,
                           const QString& clinician) {
        // The name wherever a layout shows a client's name (surname or first name).
        return hearAid ? QStringList{time, name, name, clinician, QStringLiteral("0412345678")}
                       : QStringList{time, name, clinician, QStringLiteral("0412345678"), name};
    };
    const auto aptCase = [&](const char* name, reminders::AptSource source,
                             std::function<FrmAppointmentList*()> open) {
        const bool hearAid = source == reminders::AptSource::HearAid;
        return Case{
            name,
            [&, source, hearAid, open] {
                diary.clear();
                for (int i = 0; i < 4; ++i)
                    diary.push_back(
                        aptRow(hearAid, QStringLiteral("9:%1 AM").arg(i * 10, 2, 10, QChar(u'0')),
                               QLatin1String(names[i]), QStringLiteral("Dr B")));
                diary.push_back(aptRow(hearAid, QStringLiteral("9:00 AM"), QStringLiteral("Zed"),
                                       QStringLiteral("Dr C")));
                reminders::SetAptLoader(source, [&](const QDate& d, AptDayArray& apts, bool, int) {
                    AptDayArray filled(apts.layout());
                    if (d == day)
                        for (const QStringList& r : diary) filled.appendRow(r);
                    return apts.takeRowsFrom(filled);
                });
                list = open();
                ASSERT_NE(list, nullptr);
                ASSERT_TRUE(QTest::qWaitForWindowExposed(list));
                ASSERT_EQ(list->List1->count(), 2);
                list->List1->setCurrentRow(1);  // Dr B, after Dr C
                ASSERT_EQ(list->VSFlexGrid1->Rows(), 5);
            },
            [&, hearAid] {
                diary.push_back(aptRow(hearAid, QStringLiteral("8:50 AM"), QStringLiteral("Abe"),
                                       QStringLiteral("Dr B")));
            },
            [&](const QString& gone, const QString&) {
                std::erase_if(diary, [&](const QStringList& r) { return r.value(1) == gone; });
            },
            [&] { list->MonthView1_DateClick(day); },
            [&] { return ListGrid::of(list->VSFlexGrid1, FrmAppointmentList::AptKeyColumn); },
            2,
            false,
            [&](const QString& chosen) {
                EXPECT_EQ(
                    list->List1->currentItem() ? list->List1->currentItem()->text() : QString(),
                    QStringLiteral("Dr B"));
                list->Command2->click();
                auto* r = ui::Forms::loadedOrNull<FrmSMSReminder>();
                ASSERT_NE(r, nullptr);
                ASSERT_EQ(r->VSFlexGrid1->Rows(), 2);  // that appointment alone
                EXPECT_TRUE(r->VSFlexGrid1->TextMatrix(1, 3) == chosen ||
                            r->VSFlexGrid1->TextMatrix(1, 4) == chosen)
                    << r->VSFlexGrid1->TextMatrix(1, 3).toStdString() << "|"
                    << r->VSFlexGrid1->TextMatrix(1, 4).toStdString();
                ui::Forms::unload(r);
            }};
    };
    const auto opened = [](auto* window) { return static_cast<FrmAppointmentList*>(window); };

    const Case cases[] = {
        {"sent",
         [&] {
             for (int i = 0; i < 4; ++i)
                 addSent(QStringLiteral("041200000%1").arg(i), QLatin1String(names[i]),
                         QStringLiteral("M"), QStringLiteral("2024-03-1%1 10:00:00").arg(8 - i));
             w->VSFGSent_Load();
             showPane(2);
         },
         [&] {
             addSent(QStringLiteral("0412000009"), QStringLiteral("Abe"), QStringLiteral("M"),
                     QStringLiteral("2024-03-19 10:00:00"));
         },
         [&](const QString&, const QString& key) {
             db.execute(QStringLiteral("DELETE FROM SentSMSMessage WHERE SentItemRecordNo = ?"),
                        {key.toInt()});
         },
         [&] { w->VSFGSent_Load(); },
         [&] { return ListGrid::of(sent->VSFGSent, QStringLiteral("SentItemRecordNo")); }, 3, true,
         [&](const QString& chosen) {
             boxes.clear();
             QTest::mouseClick(sent->MyButton3, Qt::LeftButton);
             EXPECT_EQ(boxes.prompts(),
                       QStringList{QStringLiteral("Are you SURE you want to delete ") + chosen});
         }},
        {"replies",
         [&] {
             for (int i = 0; i < 4; ++i)
                 addReply(QStringLiteral("041200000%1").arg(i), QLatin1String(names[i]),
                          QStringLiteral("R"), today.addSecs(60 * i), true);
             w->VSFGReplies_LoadGrid(true);
             showPane(1);
         },
         [&] {
             addReply(QStringLiteral("0411000000"), QStringLiteral("Abe"), QStringLiteral("R"),
                      today.addSecs(600), false);
         },
         [&](const QString&, const QString& key) {
             db.execute(QStringLiteral("DELETE FROM SMSReply WHERE ReplyID = ?"), {key.toInt()});
         },
         [&] { w->VSFGReplies_LoadGrid(true); },
         [&] { return ListGrid::of(replies->VSFGReplies, QStringLiteral("ReplyID")); }, 3, true,
         [&](const QString& chosen) {
             boxes.clear();
             QTest::mouseClick(replies->MyButton9, Qt::LeftButton);
             ASSERT_EQ(boxes.prompts().size(), 1);
             EXPECT_TRUE(boxes.prompts()[0].startsWith(QStringLiteral("FROM : ") + chosen +
                                                       QStringLiteral("\r\n")))
                 << boxes.prompts()[0].toStdString();
         }},
        aptCase("practice product reminders", reminders::AptSource::Thrane,
                [&] {
                    FrmThrane7::AAAAptReminders();
                    return opened(ui::Forms::loadedOrNull<FrmThrane7>());
                }),
        aptCase("front desk reminders", reminders::AptSource::FrontDesk,
                [&] {
                    FrmFrontDesk::Open();
                    return opened(ui::Forms::loadedOrNull<FrmFrontDesk>());
                }),
        aptCase("Monet reminders", reminders::AptSource::Monet,
                [&] {
                    FrmMonet::Open();
                    return opened(ui::Forms::loadedOrNull<FrmMonet>());
                }),
        aptCase("other program's reminders", reminders::AptSource::External,
                [&] {
                    FrmExternalApts::AAAShow(2);
                    return opened(ui::Forms::loadedOrNull<FrmExternalApts>());
                }),
        aptCase("networked edition reminders", reminders::AptSource::NetHalvic,
                [&] {
                    FrmNetHalvic::Open();  // opens on tomorrow, the day of the diary
                    return opened(ui::Forms::loadedOrNull<FrmNetHalvic>());
                }),
        aptCase("hearing-aid reminders", reminders::AptSource::HearAid,
                [&] {
                    FrmHearAidBookings::AAAAptReminders();
                    return opened(ui::Forms::loadedOrNull<FrmHearAidBookings>());
                }),
    };
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.add();
        if (HasFatalFailure()) return;
        ListGrid g = c.grid();
        if (c.byHeading) clickHeading(g.view, c.sortColumn);  // the header's order: ascending
        const QStringList sorted = g.names(c.sortColumn);
        ASSERT_EQ(sorted.size(), 4);
        // The third row by that order, which is not where the list's own order puts it.
        choose(g.view, 3, false);
        const QString chosen = g.key(3);
        const QString name = sorted[2];
        c.more();
        c.load();
        g = c.grid();
        EXPECT_EQ(g.names(c.sortColumn).size(), sorted.size() + 1);
        EXPECT_EQ(g.names(c.sortColumn).mid(1), sorted);  // the new row sorts first
        ASSERT_GT(g.current(), 0);
        EXPECT_EQ(g.key(g.current()), chosen);
        EXPECT_EQ(g.current(), 4);
        EXPECT_EQ(g.chosen(), std::vector<int>{4});
        c.acts(name);
        // The chosen record gone elsewhere: nothing is chosen after the reload.
        c.drop(name, chosen);
        c.load();
        g = c.grid();
        EXPECT_EQ(g.names(c.sortColumn).size(), sorted.size());
        EXPECT_EQ(g.current(), 0);
        EXPECT_TRUE(g.chosen().empty());
    }
}

// Every question before a delete or a removal on the panes defaults to No: the box's own
// default answer (a stray Enter) keeps the records.
TEST_F(PaneFixture, QuestionsBeforeDeletingDefaultToNo) {
    for (int i = 0; i < 3; ++i) {
        addSent(QStringLiteral("041200000%1").arg(i), QStringLiteral("N%1").arg(i),
                QStringLiteral("M"), QStringLiteral("2024-03-1%1 10:00:00").arg(i));
        addReply(QStringLiteral("041100000%1").arg(i), QStringLiteral("R%1").arg(i),
                 QStringLiteral("R"), clock.at.addSecs(-60 * i), true);
    }
    w->VSFGSent_Load();
    w->VSFGReplies_LoadGrid(true);
    w->AAAAdd2Send2List(QStringLiteral("0412000001 ") + Sep + QStringLiteral(" Ann Lee"), 0);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    const struct {
        const char* name;
        int pane;
        std::function<void()> choose;
        QPushButton* button;
        std::function<int()> left;
        int leftBefore;
    } cases[] = {
        {"Delete Selected", 2, [&] { choose(sent->VSFGSent, 2, false); }, sent->MyButton3,
         [&] { return count(QStringLiteral("SentSMSMessage")); }, 3},
        {"Delete All", 2, [] {}, sent->MyButton4,
         [&] { return count(QStringLiteral("SentSMSMessage")); }, 3},
        {"Delete Selected Reply", 1, [&] { choose(replies->VSFGReplies, 2, false); },
         replies->MyButton9, [&] { return count(QStringLiteral("SMSReply")); }, 3},
        {"Delete All Replies", 1, [] {}, replies->MyButton10,
         [&] { return count(QStringLiteral("SMSReply")); }, 3},
        {"Remove ALL Recipients", 0, [] {}, send->Command10,
         [&] { return send->CboSend2List->count(); }, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        w->MyBBar_Click(c.pane);
        c.choose();
        boxes.clear();
        QTest::mouseClick(c.button, Qt::LeftButton);
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_EQ(boxes.shown()[0].flags & 7, ui::YesNo);
        EXPECT_EQ(boxes.shown()[0].flags & ui::DefaultButton2, ui::DefaultButton2);
        EXPECT_EQ(c.left(), c.leftBefore);
    }
}

// The question before deleting one sent message names that message in words the user can
// match to the row: a message sent to a number typed in by hand has no name, and is named by
// its number.
TEST_F(PaneFixture, DeletingOneSentMessageNamesItEvenWithoutAName) {
    const struct {
        const char* name;
        QString toName, toPhone;
        QString named;  // what the question must show of the message
    } cases[] = {
        {"to a contact", QStringLiteral("Ann Lee"), QStringLiteral("0412000001"),
         QStringLiteral("Ann Lee")},
        {"to a number typed in", QString(), QStringLiteral("0412000002"),
         QStringLiteral("0412000002")},
    };
    for (const auto& c : cases)
        addSent(c.toPhone, c.toName, QStringLiteral("M"), QStringLiteral("2024-03-10 10:00:00"));
    w->VSFGSent_Load();
    w->MyBBar_Click(2);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    HistoryGrid* g = sent->VSFGSent;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int row = 0;
        for (int r = 1; r < g->Rows(); ++r)
            if (g->TextMatrix(r, 2) == c.toPhone) row = r;
        ASSERT_GT(row, 0);
        choose(g, row, false);
        boxes.clear();
        QTest::mouseClick(sent->MyButton3, Qt::LeftButton);
        ASSERT_EQ(boxes.prompts().size(), 1);
        EXPECT_TRUE(boxes.prompts()[0].contains(c.named)) << boxes.prompts()[0].toStdString();
        EXPECT_EQ(count(QStringLiteral("SentSMSMessage")), 2);
    }
}

TEST_F(RepliesGrid, UnreadCountsRecentListMarkingAndReplying) {
    const QDateTime today = clock.at.addSecs(-3600);
    addReply(QStringLiteral("0411111111"), QStringLiteral("Ann"), QStringLiteral("Yes||please"),
             today, false);
    addReply(QStringLiteral("0422222222"), QString(), QStringLiteral("No"), today.addSecs(60),
             false);
    addReply(QStringLiteral("0433333333"), QStringLiteral("Cy"), QStringLiteral("Old"),
             today.addDays(-3), false);
    addReply(QStringLiteral("0444444444"), QStringLiteral("Di"), QStringLiteral("Read"),
             today.addDays(-4), true);
    w->VSFGReplies_LoadGrid(true);
    HistoryGrid* g = replies->VSFGReplies;
    ASSERT_EQ(g->Rows(), 5);
    EXPECT_EQ(g->TextMatrix(1, 3), QStringLiteral("0422222222"));
    EXPECT_EQ(g->TextMatrix(2, 3), QStringLiteral("0411111111 - Ann"));
    EXPECT_EQ(g->TextMatrix(1, 1), QStringLiteral("False"));
    EXPECT_EQ(g->TextMatrix(4, 1), QStringLiteral("True"));
    EXPECT_EQ(w->AAACountUnreadReplies(), 3);
    ASSERT_EQ(send->LstReplyMain->count(), 2);
    EXPECT_TRUE(send->LstReplyMain->item(0)->text().startsWith(QStringLiteral(">> ")));
    EXPECT_TRUE(w->vsIndexTab1->isTabEnabled(1));

    g->setRow(2);
    EXPECT_EQ(replies->TxtReply->toPlainText(),
              QStringLiteral("DATE: ") + g->TextMatrix(2, 2) +
                  QStringLiteral("       FROM: 0411111111 - Ann\n\nYes\nplease"));
    // A number and name left typed in the send pane do not go with the reply.
    send->TxtNumber->setText(QStringLiteral("0499999999"));
    send->TxtToName->setText(QStringLiteral("Leftover Person"));
    replies->MyButton14_Click();
    EXPECT_EQ(send->CboSend2List->item(0)->text(),
              QStringLiteral("0411111111 ") + Sep + QStringLiteral(" Ann "));
    EXPECT_EQ(send->CboSend2List->count(), 1);
    EXPECT_EQ(send->TxtNumber->text(), QString());
    EXPECT_EQ(send->TxtToName->text(), QString());
    EXPECT_EQ(g->TextMatrix(2, 1), QStringLiteral("-1"));
    EXPECT_EQ(w->AAACountUnreadReplies(), 2);
    // Replying is reading: the log keeps it read, so a reload counts it so.
    {
        auto rs = db.query(QStringLiteral(
            "SELECT ReplyRead FROM SMSReply WHERE RepliedFromPhoneNo = '0411111111'"));
        EXPECT_NE(rs.number(QStringLiteral("ReplyRead")), 0);
    }
    w->VSFGReplies_LoadGrid(true);
    EXPECT_EQ(w->AAACountUnreadReplies(), 2);
    g->setRow(2);

    // Clicking an unread recent reply marks it read in the log and keeps its place chosen.
    send->LstReplyMain->setCurrentRow(0);
    send->LstReplyMain_Click();
    EXPECT_TRUE(send->TxtReplyMain->toPlainText().contains(QStringLiteral("No")));
    EXPECT_FALSE(send->LstReplyMain->item(0)->text().startsWith(QStringLiteral(">>")));
    EXPECT_EQ(send->LstReplyMain->currentRow(), 0);
    EXPECT_FALSE(send->RecentListBusy);

    replies->MyButton11_Click();
    EXPECT_EQ(w->AAACountUnreadReplies(), 0);
    {
        auto rs =
            db.query(QStringLiteral("SELECT COUNT(*) AS n FROM SMSReply WHERE ReplyRead = 0"));
        EXPECT_EQ(rs.number(QStringLiteral("n")), 0);
    }

    w->AAAReply2Grid(QStringLiteral("From:0455555555 - Eve Message:Pushed"));
    EXPECT_EQ(g->TextMatrix(1, 3), QStringLiteral("0455555555 - Eve "));
    EXPECT_EQ(g->TextMatrix(1, 1), QStringLiteral("0"));
    EXPECT_EQ(send->LstReplyMain->item(0)->text().left(3), QStringLiteral(">> "));
    // Marking all read leaves the pushed row's empty key alone: no blank reply is stored.
    replies->MyButton11_Click();
    EXPECT_EQ(count(QStringLiteral("SMSReply")), 4);

    boxes.answer(ui::Yes);
    g->setRow(1);
    choose(g, 2, true);
    replies->MyButton9_Click();
    EXPECT_EQ(boxes.prompts().last(),
              QStringLiteral("Delete the 2 selected replies from the list?"));
    EXPECT_EQ(boxes.shown().back().title, QStringLiteral("DELETE MESSAGE REPLIES?"));
    EXPECT_EQ(count(QStringLiteral("SMSReply")), 3);
}

// A command on the chosen rows of a pane, pressed with none chosen, tells her to choose one
// first, and does nothing else: nothing deleted, sent, marked read or put in the send list.
TEST_F(PaneFixture, ACommandOnChosenRowsWithNoneChosenSaysToChooseFirst) {
    addSent(QStringLiteral("0412000001"), QStringLiteral("Ann Lee"), QStringLiteral("Hi"),
            QStringLiteral("2024-03-10 10:00:00"));
    addReply(QStringLiteral("0412000001"), QStringLiteral("Ann Lee"), QStringLiteral("Thanks"),
             clock.at.addSecs(-60), false);
    w->VSFGSent_Load();
    w->VSFGReplies_LoadGrid(true);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    const QString chooseReply = QStringLiteral("Choose a reply in the list first.");
    const QString chooseSent = QStringLiteral("Choose a sent message in the list first.");
    const struct {
        const char* name;
        int pane;
        HistoryGrid* grid;
        QPushButton* button;
        QString said;
    } cases[] = {
        {"Delete Selected Reply", 1, replies->VSFGReplies, replies->MyButton9, chooseReply},
        {"Reply", 1, replies->VSFGReplies, replies->MyButton14, chooseReply},
        {"Delete Selected", 2, sent->VSFGSent, sent->MyButton3, chooseSent},
        {"Re-Send Selected", 2, sent->VSFGSent, sent->MyButton15, chooseSent},
        {"View Replies", 2, sent->VSFGSent, sent->MyButton16, chooseSent},
        {"Check Status", 2, sent->VSFGSent, sent->BtnCheckStatus, chooseSent},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        w->MyBBar_Click(c.pane);
        c.grid->selectionModel()->clear();
        ASSERT_EQ(c.grid->Row(), 0);
        sent->Text4->setPlainText(QStringLiteral("stale"));
        boxes.clear();
        QTest::mouseClick(c.button, Qt::LeftButton);
        EXPECT_EQ(boxes.prompts(), QStringList{c.said});
        // Delete Selected shows the details afresh all the same: none, with no row current.
        if (c.button == sent->MyButton3) {
            EXPECT_EQ(sent->Text4->toPlainText(), QString());
        }
        EXPECT_EQ(count(QStringLiteral("SentSMSMessage")), 1);
        EXPECT_EQ(count(QStringLiteral("SMSReply")), 1);
        EXPECT_EQ(w->AAACountUnreadReplies(), 1);
        EXPECT_EQ(send->CboSend2List->count(), 0);
        EXPECT_EQ(send->TxtMessage->toPlainText(), QString());
    }
}

TEST_F(PaneFixture, PanesShowTheirControlsWithData) {
    addSent(QStringLiteral("0412000001"), QStringLiteral("Ann Lee"),
            QStringLiteral("Your appointment is at 10:30||See you then"),
            QStringLiteral("2024-03-10 10:00:00"), QStringLiteral("2024-03-12 09:00:00"));
    addSent(QStringLiteral("0412000002"), QStringLiteral("Bob"), QStringLiteral("Reminder"),
            QStringLiteral("2024-03-11 10:00:00"));
    addReply(QStringLiteral("0412000001"), QStringLiteral("Ann Lee"),
             QStringLiteral("Thanks, see you"), clock.at.addSecs(-60), false);
    addReply(QStringLiteral("0412000002"), QStringLiteral("Bob"), QStringLiteral("OK"),
             clock.at.addDays(-2), true);
    w->VSFGSent_Load();
    w->VSFGReplies_LoadGrid(true);
    w->AAAAdd2Send2List(QStringLiteral("0412000001 ") + Sep + QStringLiteral(" Ann Lee"), 0);
    send->TxtMessage->setPlainText(QStringLiteral("Your appointment is tomorrow at 10:30."));
    const QString shots = qEnvironmentVariable("ORLIMAR_WINDOW_SHOTS");
    for (int pane : {0, 1, 2}) {
        SCOPED_TRACE(pane);
        w->MyBBar_Click(pane);
        testsupport::expectControlsShown(w);
        if (!shots.isEmpty()) {
            QWidget* frame = pane == 0 ? w->vsElastic1 : pane == 1 ? w->vsElastic3 : w->vsElastic2;
            frame->grab().save(QDir(shots).filePath(frame->objectName() + QStringLiteral(".png")));
        }
    }
}

// Exit while "delete ALL displayed items" works through 1,200 rows: the delete stops at the end
// of a run of rows, before the last; the rows the log still holds are exactly those the grid
// still lists, and no box follows.
TEST_F(SentGrid, DeleteAllStopsAtExitWithTheLogAndTheGridAgreeing) {
    db.beginTransaction();
    for (int i = 0; i < 1200; ++i)
        addSent(QStringLiteral("0412%1").arg(i, 6, 10, QLatin1Char('0')), QStringLiteral("N"),
                QStringLiteral("M"), QStringLiteral("2024-03-10 10:00:00"));
    db.commit();
    w->VSFGSent_Load();
    HistoryGrid* g = sent->VSFGSent;
    ASSERT_GT(g->Rows(), 1);
    boxes.answer(ui::Yes);
    // The tray's Exit, taken in the first pause the delete makes for events.
    QTimer::singleShot(0, [] { ui::Forms::unloadAll(); });
    QStringList listed;
    {
        const platform::WindowAtWork held(w);  // to read the grid after the unload
        sent->MyButton4_Click();
        // What the grid lists, with the rows it had not read yet.
        while (g->fetchFurther()) {
        }
        for (int r = 1; r < g->Rows(); ++r) listed << g->TextMatrix(r, 5);
    }
    EXPECT_EQ(boxes.prompts(),
              QStringList{"Are you SURE you want to delete ALL displayed items from the log?"});
    EXPECT_GT(listed.size(), 0);
    EXPECT_LT(listed.size(), 1200);
    QStringList kept;
    auto rs = db.query(QStringLiteral("SELECT SentItemRecordNo FROM SentSMSMessage"));
    while (!rs.eof()) {
        kept << QString::number(rs.number(QStringLiteral("SentItemRecordNo")));
        rs.moveNext();
    }
    listed.sort();
    kept.sort();
    EXPECT_EQ(kept, listed);
}

// ---- Years of history: the lists read a page at a time --------------------------------------

namespace {

constexpr int HistorySize = 1500;  // several pages of the lists

// A history as years of use leave it: `n` sent messages of the account, a minute apart, named
// "Patient <i % 500>", and one message of another account among them.
void addSentHistory(platform::db::Connection& db, int n) {
    db.execute(QStringLiteral(
                   "WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k WHERE i < ?) "
                   "INSERT INTO SentSMSMessage (MsgID, DateSent, ToPhone, ToName, SenderAcNo, "
                   "SenderSubAcNo, MessageSent, MessageStatus, ContactID) SELECT 100000 + i, "
                   "datetime('2021-01-01', '+' || i || ' minutes'), '04' || (10000000 + i % 500), "
                   "'Patient ' || (i % 500), ?, ?, 'Your visit ' || i, 'Delivered', 0 FROM k"),
               {n - 1, Account, SubAccount});
    db.execute(QStringLiteral("INSERT INTO SentSMSMessage (MsgID, DateSent, ToPhone, ToName, "
                              "SenderAcNo, SenderSubAcNo, MessageSent) VALUES (1, "
                              "'2022-01-01 00:00:00', '0499999999', 'Other', ?, ?, 'x')"),
               {Account + 1, SubAccount});
}

void addReplyHistory(platform::db::Connection& db, int n, int unreadOldest) {
    db.execute(QStringLiteral(
                   "WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k WHERE i < ?) "
                   "INSERT INTO SMSReply (DateReceived, RepliedToMsgID, RepliedFromName, "
                   "MessageReply, RepliedFromPhoneNo, SMSAcNo, SMSSubAcNo, ReplyRead) SELECT "
                   "datetime('2021-01-01', '+' || i || ' minutes'), 100000 + i, 'Patient ' || (i % "
                   "500), 'Yes ' || i, '04' || (10000000 + i % 500), ?, ?, CASE WHEN i < ? THEN 0 "
                   "ELSE -1 END FROM k"),
               {n - 1, Account, SubAccount, unreadOldest});
}

QStringList column(HistoryGrid* g, int col) {
    QStringList cells;
    for (int r = 1; r < g->Rows(); ++r) cells << g->TextMatrix(r, col);
    return cells;
}

// The keys of the account's rows in an order, as the test reads them from the log itself.
QStringList keysInOrder(platform::db::Connection& db, const QString& sql) {
    QStringList keys;
    for (auto rs = db.query(sql, {Account, SubAccount}); !rs.eof(); rs.moveNext())
        keys << rs.text(QStringLiteral("k"));
    return keys;
}

}  // namespace

// The list reads the page on screen, not the history; a batch's end (and a status answer) adds
// and updates its own rows, the chosen row moving with its message.
TEST_F(SentGrid, YearsOfHistoryAreReadAPageAtATimeAndABatchAddsItsOwnRows) {
    addSentHistory(db, HistorySize);
    w->VSFGSent_Load();
    HistoryGrid* g = sent->VSFGSent;
    HistoryModel* m = g->gridModel();
    ASSERT_GT(g->Rows(), 2);
    EXPECT_LT(m->rowCount(), HistorySize / 2);
    EXPECT_EQ(g->TextMatrix(1, 3), QStringLiteral("Patient %1").arg((HistorySize - 1) % 500));
    g->setRow(3);
    const QString chosen = g->TextMatrix(3, 5);
    const int held = m->rowCount();
    const qint64 readBefore = m->rowsRead();

    // A batch of four, and a status answer for the chosen message.
    for (int i = 0; i < 4; ++i)
        addSent(QStringLiteral("041300000%1").arg(i), QStringLiteral("New %1").arg(i),
                QStringLiteral("M"), QStringLiteral("2030-01-01 10:0%1:00").arg(i));
    db.execute(QStringLiteral("UPDATE SentSMSMessage SET MessageStatus = 'Read by handset' WHERE "
                              "SentItemRecordNo = ?"),
               {chosen.toInt()});
    w->VSFGSent_Load();
    EXPECT_EQ(m->rowCount(), held + 4);
    EXPECT_EQ(column(g, 3).mid(0, 4), (QStringList{"New 3", "New 2", "New 1", "New 0"}));
    EXPECT_EQ(g->Row(), 7);
    EXPECT_EQ(g->TextMatrix(7, 5), chosen);
    EXPECT_EQ(g->TextMatrix(7, 6), QStringLiteral("Read by handset"));
    // What the batch's end read: the rows it added and those held, never the history.
    EXPECT_LE(m->rowsRead() - readBefore, 2 * held + 8);

    // Scrolling on reads on, to the oldest message, and none of the other account.
    while (m->canFetchMore({})) m->fetchMore({});
    EXPECT_EQ(m->rowCount(), HistorySize + 4);
    EXPECT_EQ(g->TextMatrix(g->Rows() - 1, 4), QStringLiteral("Your visit 0"));
}

struct SortCase {
    int column;
    Qt::SortOrder order;
    const char* orderBy;  // the same order, as the test asks the log for it
};

// A heading click sorts the whole history in the log, by the column's index, and shows the
// top of that order; held rows stay a page or two.
TEST_F(SentGrid, AHeadingClickSortsTheWholeHistoryInTheLog) {
    addSentHistory(db, HistorySize);
    w->VSFGSent_Load();
    HistoryGrid* g = sent->VSFGSent;
    const SortCase cases[] = {
        {3, Qt::AscendingOrder, "ToName ASC, SentItemRecordNo ASC"},
        {3, Qt::DescendingOrder, "ToName DESC, SentItemRecordNo DESC"},
        {2, Qt::AscendingOrder, "ToPhone ASC, SentItemRecordNo ASC"},
        {1, Qt::AscendingOrder, "DateSent ASC, SentItemRecordNo ASC"},
        {6, Qt::DescendingOrder, "MessageStatus DESC, SentItemRecordNo DESC"},
        {4, Qt::AscendingOrder, "MessageSent COLLATE NOCASE ASC, SentItemRecordNo ASC"},
    };
    for (const SortCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.column) + (c.order == Qt::AscendingOrder ? " up" : " down"));
        g->gridModel()->sort(c.column, c.order);
        const QStringList expected = keysInOrder(
            db, QStringLiteral("SELECT SentItemRecordNo AS k FROM SentSMSMessage WHERE SenderAcNo "
                               "= ? AND SenderSubAcNo = ? ORDER BY ") +
                    QLatin1String(c.orderBy) + QStringLiteral(" LIMIT 50"));
        EXPECT_EQ(column(g, 5).mid(0, 50), expected);
        EXPECT_LT(g->gridModel()->rowCount(), HistorySize / 2);
    }
}

// Typing in a list sorted by a text column finds the first row that begins with the text,
// wherever it is in the history, without reading the rows before it.
TEST_F(SentGrid, TypingFindsTheFirstRowBeginningWithTheTextInTheSortedColumn) {
    addSentHistory(db, HistorySize);
    w->VSFGSent_Load();
    HistoryGrid* g = sent->VSFGSent;
    g->gridModel()->sort(3, Qt::AscendingOrder);
    const struct {
        const char* typed;
        const char* found;  // the name of the row found; "" none (the current row stays)
    } cases[] = {{"patient 47", "Patient 47"}, {"Patient 9", "Patient 9"}, {"Nobody", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        g->setRow(1);  // the rows above come in as it reaches the top
        const QString before = g->TextMatrix(g->Row(), 5);
        {
            const testsupport::NewTypedText anew;
            g->keyboardSearch(QLatin1String(c.typed));
        }
        if (*c.found == 0) {
            EXPECT_EQ(g->TextMatrix(g->Row(), 5), before);
            continue;
        }
        EXPECT_EQ(g->TextMatrix(g->Row(), 3), QLatin1String(c.found));
        // The first of its name in the order: the row above is another name.
        const QStringList first = keysInOrder(
            db, QStringLiteral("SELECT SentItemRecordNo AS k FROM SentSMSMessage WHERE SenderAcNo "
                               "= ? AND SenderSubAcNo = ? AND ToName = '") +
                    QLatin1String(c.found) + QStringLiteral("' ORDER BY SentItemRecordNo LIMIT 1"));
        EXPECT_EQ(g->TextMatrix(g->Row(), 5), first.value(0));
        EXPECT_LT(g->gridModel()->rowCount(), HistorySize / 2);
    }
}

// Rows logged while the list is open (a batch writing each message as its answer comes,
// another PC) do not shift what scrolling reads next: each row shows once, none is skipped.
TEST_F(SentGrid, ScrollingOnWhileMessagesAreLoggedShowsEachRowOnce) {
    addSentHistory(db, HistorySize);
    w->VSFGSent_Load();
    HistoryGrid* g = sent->VSFGSent;
    HistoryModel* m = g->gridModel();
    for (int i = 0; i < 7; ++i)
        addSent(QStringLiteral("041300000%1").arg(i), QStringLiteral("New %1").arg(i),
                QStringLiteral("M"), QStringLiteral("2030-01-01 10:0%1:00").arg(i));
    db.execute(QStringLiteral("DELETE FROM SentSMSMessage WHERE MsgID = ?"),
               {QVariant(100000 + HistorySize - 1 - HistoryModel::PageRows - 3)});
    while (m->canFetchMore({})) m->fetchMore({});
    const QStringList keys = column(g, 5);
    EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()).size(), keys.size());
    EXPECT_EQ(keys.size(), HistorySize - 1);  // deleted before it was read: not shown
    EXPECT_EQ(g->TextMatrix(g->Rows() - 1, 4), QStringLiteral("Your visit 0"));
}

// An export of years of history is written while the window answers: what the window's
// thread has to do meanwhile is done before the export ends, and the file holds every row.
TEST_F(SentGrid, AnExportIsWrittenWhileTheWindowAnswers) {
    addSentHistory(db, HistorySize);
    w->VSFGSent_Load();
    bool exporting = false, answeredDuring = false;
    for (auto* pane : {static_cast<QObject*>(sent), static_cast<QObject*>(replies)}) {
        exporting = true;
        answeredDuring = false;
        QMetaObject::invokeMethod(
            qApp, [&] { answeredDuring = exporting; }, Qt::QueuedConnection);
        if (pane == sent)
            sent->BnExportSent_Click();
        else
            replies->BtnReplyExport_Click();
        exporting = false;
        EXPECT_TRUE(answeredDuring);
    }
    const QString name = QStringLiteral("Sent_Msg_log_") +
                         QDate::currentDate().toString(QStringLiteral("yy-MM-dd")) +
                         QStringLiteral(".csv");
    QFile f(folder.file(name));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const auto records = readCsv(QString::fromUtf8(f.readAll()));
    ASSERT_EQ(records.size(), static_cast<std::size_t>(HistorySize + 1));
    EXPECT_EQ(records.back()[3], QStringLiteral("Your visit 0"));
    EXPECT_TRUE(boxes.prompts().last().contains(QStringLiteral("has been saved")));
}

// Every order the list can take is read a page at a time next to the rows held, going down
// from the top and up from a row found by typing, with ties and empty (NULL) cells: the rows
// come exactly as the log orders them, read along the column's index with no OFFSET.
TEST_F(SentGrid, EveryOrderIsReadNextToTheRowsHeldAsTheLogOrdersIt) {
    addSentHistory(db, HistorySize);
    db.execute(QStringLiteral("UPDATE SentSMSMessage SET ToName = NULL, MessageStatus = NULL "
                              "WHERE MsgID % 7 = 0"));
    w->VSFGSent_Load();
    HistoryGrid* g = sent->VSFGSent;
    HistoryModel* m = g->gridModel();
    const SortCase cases[] = {
        {3, Qt::AscendingOrder, "ToName ASC, SentItemRecordNo ASC"},
        {3, Qt::DescendingOrder, "ToName DESC, SentItemRecordNo DESC"},
        {6, Qt::AscendingOrder, "MessageStatus ASC, SentItemRecordNo ASC"},
        {6, Qt::DescendingOrder, "MessageStatus DESC, SentItemRecordNo DESC"},
        {2, Qt::DescendingOrder, "ToPhone DESC, SentItemRecordNo DESC"},
        {1, Qt::AscendingOrder, "DateSent ASC, SentItemRecordNo ASC"},
        {4, Qt::DescendingOrder,
         "substr(MessageSent, 1, 20) COLLATE NOCASE DESC, MessageSent DESC, SentItemRecordNo "
         "DESC"},
    };
    for (const SortCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.column) + (c.order == Qt::AscendingOrder ? " up" : " down"));
        const QStringList expected = keysInOrder(
            db, QStringLiteral("SELECT SentItemRecordNo AS k FROM SentSMSMessage WHERE SenderAcNo "
                               "= ? AND SenderSubAcNo = ? ORDER BY ") +
                    QLatin1String(c.orderBy));
        m->sort(c.column, c.order);
        while (m->canFetchMore({})) m->fetchMore({});
        EXPECT_EQ(column(g, 5), expected);
        // Opened at a row deep in the list, up to the top and down to the end.
        const QString typed = c.column == 3   ? QStringLiteral("Patient 41")
                              : c.column == 2 ? QStringLiteral("0410000012")
                                              : QString();
        if (!typed.isEmpty()) {
            m->sort(c.column, c.order);
            {
                const testsupport::NewTypedText anew;
                g->keyboardSearch(typed);
            }
            ASSERT_TRUE(g->TextMatrix(g->Row(), c.column).startsWith(typed));
            EXPECT_TRUE(m->canFetchBefore());
            while (g->fetchFurther()) {
            }
            EXPECT_FALSE(m->canFetchBefore());
            EXPECT_EQ(column(g, 5), expected);
        }
        // The statements that read on from a row: along an index, never counting rows off.
        auto* rows = dynamic_cast<records::HistoryRows*>(m->source());
        ASSERT_NE(rows, nullptr);
        for (const auto side : {RowSource::Side::After, RowSource::Side::Before}) {
            const QStringList statements = rows->nearStatements(m->row(0), side);
            ASSERT_FALSE(statements.isEmpty());
            for (const QString& sql : statements) {
                EXPECT_FALSE(sql.contains(QStringLiteral("OFFSET"))) << sql.toStdString();
                QVariantList params{Account, SubAccount};
                for (int i = 0; i < sql.count(u'?') - 2; ++i) params << QStringLiteral("a");
                QString plan;
                for (auto rs = db.query(QStringLiteral("EXPLAIN QUERY PLAN ") + sql, params);
                     !rs.eof(); rs.moveNext())
                    plan += rs.text(QStringLiteral("detail")) + u'\n';
                EXPECT_TRUE(plan.contains(QStringLiteral("USING INDEX"))) << plan.toStdString();
                // The text's order goes on past its indexed beginning.
                if (c.column != 4) {
                    EXPECT_FALSE(plan.contains(QStringLiteral("TEMP B-TREE")))
                        << sql.toStdString() << "\n"
                        << plan.toStdString();
                }
            }
        }
    }
}

// Delete All deletes every message the list holds, also those never read into the grid, and
// the kept outbox's copy of their text; the other account's message stays.
TEST_F(SentGrid, DeleteAllDeletesTheWholeHistoryOfTheAccountAndTheKeptCopies) {
    addSentHistory(db, HistorySize);
    records::EnsureOwnTables(db);
    db.execute(QStringLiteral(
        "INSERT INTO OutboxMessage (RunKey, SourceKind, SourceKey, ToPhone, ToName, Message, "
        "MsgID, State) VALUES ('r', 'appointment', '1', '0410000005', 'Patient 5', 'Your visit "
        "5', 100005, 'sent'), ('r', 'appointment', '2', '0410000009', 'Ann', 'Later', 999, "
        "'to send')"));
    w->VSFGSent_Load();
    boxes.answer(ui::Yes);
    sent->MyButton4_Click();
    EXPECT_EQ(sent->VSFGSent->Rows(), 1);
    EXPECT_EQ(count(QStringLiteral("SentSMSMessage")), 1);
    auto kept =
        db.query(QStringLiteral("SELECT COUNT(*) AS n FROM OutboxMessage WHERE Message IS NOT NULL "
                                "OR ToPhone IS NOT NULL"));
    EXPECT_EQ(kept.number(QStringLiteral("n")), 1);  // the message still to send keeps its text
    kept.close();
    ASSERT_EQ(boxes.prompts().size(), 2);
    EXPECT_EQ(boxes.prompts().at(1), SentPane::BackupHoldsDeleted);
}

// The replies list reads a page; the unread count is the log's, also of replies not held.
TEST_F(PaneFixture, RepliesAreReadAPageAtATimeAndUnreadOnesCountedInTheLog) {
    addReplyHistory(db, HistorySize, 3);
    w->VSFGReplies_LoadGrid(true);
    HistoryGrid* g = replies->VSFGReplies;
    EXPECT_LT(g->gridModel()->rowCount(), HistorySize / 2);
    EXPECT_EQ(replies->AAACountUnreadReplies(), 3);
    replies->MyButton11_Click();  // Mark All As Read
    auto rs = db.query(QStringLiteral("SELECT COUNT(*) AS n FROM SMSReply WHERE ReplyRead = 0"));
    EXPECT_EQ(rs.number(QStringLiteral("n")), 0);
    rs.close();
    EXPECT_EQ(replies->AAACountUnreadReplies(), 0);
}
