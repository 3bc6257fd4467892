// The address book, groups, simple list and message builder windows, opened directly and
// sending to the SMS service peer on 127.0.0.1.
#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPrinter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTest>
#include <QTextCursor>
#include <QTimer>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "client/contacts/FrmAddressBook.h"
#include "client/contacts/FrmGroup.h"
#include "client/contacts/FrmSendList.h"
#include "client/contacts/FrmSendListSimple.h"
#include "client/contacts/messagingadapter.h"
#include "client/contacts/seams.h"
#include "client/contacts/sendlists.h"
#include "client/messaging/FrmSendMessageArray.h"
#include "client/messaging/batchsend.h"
#include "client/messaging/outbox.h"
#include "client/messaging/outboxrun.h"
#include "client/messaging/tests/requestpeer.h"
#include "client/records/MListsGeneral.h"
#include "client/records/clsContact.h"
#include "client/records/clsGroupContact.h"
#include "client/records/keptoutbox.h"
#include "client/recordwindows/FrmListsGeneral.h"
#include "client/recordwindows/listbox.h"
#include "mycontrols/datectrlm.h"
#include "platform/base/events.h"
#include "platform/db/connection.h"
#include "platform/testsupport/noticestold.h"
#include "platform/testsupport/otherprogram.h"
#include "platform/testsupport/outsidefiles.h"
#include "platform/testsupport/typedtext.h"
#include "platform/ui/grid.h"
#include "testpeers/smsservice/protocol.h"

namespace ui = platform::ui;
using testpeers::smsservice::DropRule;
using testpeers::smsservice::RequestLine;

namespace {

// Stands for the main window: hears the chosen recipients and address-book changes while the
// program's flag says it is loaded, as the real window does.
struct RecordingMain : QObject {
    QStringList added;  // "entry#id"
    int gridLoads = 0;
    RecordingMain() {
        using N = messaging::WindowNotices;
        connect(&messaging::Notices(), &N::recipientChosen, this,
                [this](const QString& strB, qint32 id) {
                    if (messaging::MainWindowLoaded()) added << strB + u'#' + QString::number(id);
                });
        connect(&messaging::Notices(), &N::addressListChanged, this, [this] {
            if (messaging::MainWindowLoaded()) ++gridLoads;
        });
    }
};

// The delivery dialog: the chosen moment, storing its time zone as the real one does.
struct FixedDatePicker : contacts::DeliveryDatePicker {
    QDateTime moment;
    QString zone;
    QDateTime AAASelectDate() override {
        if (!zone.isEmpty())
            contacts::sending::SaveSetting(QStringLiteral("SMS"), QStringLiteral("TimeZone"), zone);
        return moment;
    }
};

class ContactWindows : public requesttest::ProgramPeerTest {
protected:
    ContactWindows() {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::Australia));
        contacts::SetDeliveryDatePicker(nullptr);
        contacts::LinkMode() = 0;
        // Settings live as long as the test program: each test starts without a time zone.
        contacts::sending::SaveSetting(QStringLiteral("SMS"), QStringLiteral("TimeZone"),
                                       QString());
    }
    ~ContactWindows() override {
        contacts::SetDeliveryDatePicker(nullptr);
        contacts::SetAccountingPickers(nullptr);  // a test's own, gone with it
        QLocale::setDefault(QLocale::c());
    }

    struct Member {
        QString surname, firstName, title, salutation, phone;
    };
    qint32 makeGroup(const QString& title, const std::vector<Member>& members) {
        if (!groupTable_) {
            MListsGeneral::CreateListTable(QStringLiteral("GroupTitles"));
            groupTable_ = true;
        }
        const qint32 n =
            MListsGeneral::AddListEntry(title, QStringLiteral("GroupTitles"), QString());
        MListsGeneral::CreateGroupTable(n);
        for (const Member& m : members) {
            clsGroupContact c;
            c.Surname(m.surname);
            c.Firstname(m.firstName);
            c.Title(m.title);
            c.Salutation(m.salutation);
            c.MobilePhone(m.phone);
            c.ListID(n);
            c.SaveRecord();
        }
        return n;
    }
    // Changes the phone of a member as stored (the member class keeps digits only).
    void storePhone(qint32 group, const QString& surname, const QString& phone) {
        platform::db::Connection cn;
        cn.open(QStringLiteral("Groups.MDB"));
        cn.execute(QStringLiteral("UPDATE [G%1] SET MobilePhone = ? WHERE Surname = ?").arg(group),
                   {phone, surname});
    }
    QStringList groupsRows(const QString& sql) {
        platform::db::Connection cn;
        cn.open(QStringLiteral("Groups.MDB"));
        QStringList out;
        for (auto rs = cn.query(sql); !rs.eof(); rs.moveNext()) {
            QStringList values;
            for (const QString& c : rs.columns()) values << rs.text(c);
            out << values.join(u'|');
        }
        return out;
    }
    // A group of twenty, Member1 to Member20; the service takes five of them, then is gone for
    // every connection until its faults are cleared.
    qint32 twentyMembersTheServiceStopsAfterFive() {
        MSMS::OutboxRun::SetRetryDelays(200, 1000);
        std::vector<Member> members;
        for (int i = 1; i <= 20; ++i)
            members.push_back({QStringLiteral("Member%1").arg(i), QStringLiteral("M"), QString(),
                               QString(),
                               QStringLiteral("04123456%1").arg(i, 2, 10, QChar(u'0'))});
        const qint32 g = makeGroup(QStringLiteral("Twenty"), members);
        openSlots(1);
        // The login and five messages are answered, then the service is gone.
        peer.addDrop(DropRule{.afterAnswers = 6, .connections = 1});
        peer.addDrop(DropRule{.afterAnswers = 0, .connections = -1});
        return g;
    }
    std::vector<RequestLine> sent() {
        std::vector<RequestLine> out;
        for (const QString& t : peer.requestTexts(1))
            out.push_back(testpeers::smsservice::parseRequestLine(t));
        return out;
    }
    bool sendDone() { return waitUnloaded<FrmSendMessageArray>(); }

    RecordingMain recorder;
    bool groupTable_ = false;
};

// ---- Groups ---------------------------------------------------------------------------------

TEST_F(ContactWindows, AGroupSendOfThreeMembersIsOneCampaignOfThreeLines) {
    const qint32 g =
        makeGroup(QStringLiteral("Clinic"), {{"Smith", "Ann", "Mrs", "Dear Ann", "0412345601"},
                                             {"Lee", "Bo", "Mr", "Hi Bo", "0412345602"},
                                             {"Short", "Nine", "Ms", "", "041234567"},
                                             {"Ng", "Cy", "Dr", "", "0412345603"},
                                             {"Off", "Un", "Mr", "", "0412345604"}});
    storePhone(g, QStringLiteral("Ng"), QStringLiteral("+61 412 345 603"));
    openSlots(1);
    auto* w = ui::Forms::instance<FrmGroup>();
    ASSERT_TRUE(w->ChooseGroup(g));
    ASSERT_EQ(w->VSFlexGrid1->Rows(), 6);
    EXPECT_EQ(w->LblCount->text(), QStringLiteral("5 Listed"));
    w->setInclude(5, false);  // "Off"
    w->TxtCampaignTitle->setText(QStringLiteral("  Spring  "));
    w->Text2->setPlainText(QStringLiteral("Dear <<Title>> <<Surname>>\nSee you  "));
    w->MyButton1_Click();
    ASSERT_TRUE(sendDone());

    const auto lines = sent();
    ASSERT_EQ(lines.size(), 3u);
    const QStringList phones{"61412345601", "61412345602", "61412345603"};
    const QStringList messages{"Dear Mrs Smith||See you", "Dear Mr Lee||See you",
                               "Dear Dr Ng||See you"};
    const QStringList names{"Smith Ann", "Lee Bo", "Ng Cy"};
    std::set<int> ids;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].phone, phones[int(i)]);
        EXPECT_EQ(lines[i].message, messages[int(i)]);
        EXPECT_EQ(lines[i].name, names[int(i)]);
        EXPECT_EQ(lines[i].header.account, requesttest::Account);
        EXPECT_EQ(lines[i].programCode, 1357);
        EXPECT_TRUE(lines[i].schedule.trimmed().isEmpty());
        ids.insert(lines[i].msgId);
    }
    EXPECT_EQ(ids.size(), 3u);
    const QStringList summaries = groupsRows(
        QStringLiteral("SELECT CampaignID, Campaign_Title, Message_Template, [Group] FROM "
                       "CampaignSummary"));
    ASSERT_EQ(summaries.size(), 1);
    const QString id = summaries[0].section(u'|', 0, 0);
    EXPECT_EQ(summaries[0].section(u'|', 1),
              QStringLiteral("Spring|Dear <<Title>> <<Surname>>\r\nSee you|%1").arg(g));
    EXPECT_EQ(groupsRows(QStringLiteral("SELECT CampaignID FROM Campaign")), QStringList(3, id));
    EXPECT_TRUE(boxes.prompts().contains(QStringLiteral("SMS Send completed. All messages sent.")));
    // The member chosen whose number is too short is named; the one not chosen is not.
    EXPECT_TRUE(boxes.prompts().contains(QStringLiteral(
        "Members not sent to:\r\nShort Nine: \"041234567\" is not a valid phone number in "
        "Australia.")))
        << boxes.prompts().join(u'|').toStdString();

    // The history tab shows the campaign and its three recipients.
    w->vsIndexTab1->setCurrentIndex(1);
    ASSERT_EQ(w->List2->count(), 1);
    w->List2->setCurrentRow(0);
    EXPECT_EQ(w->LblItemsSent->text(), QStringLiteral("3 Items Sent"));
    EXPECT_EQ(w->Text1->toPlainText(), QStringLiteral("Dear <<Title>> <<Surname>>\nSee you"));
    EXPECT_EQ(w->VSFlexGrid2->TextMatrix(1, 2), QStringLiteral("Ann Mrs"));
}

// Members named in other scripts: a merge field that would put such a name into the message
// names, in one box before anything goes, every member whose message the service cannot take;
// a message without it goes to them all, and Sent Items keeps their names as they were written.
TEST_F(ContactWindows, MembersNamedInOtherScriptsAreNamedWhenRefusedAndKeptAsWritten) {
    const QString sara = QString::fromUtf8("\u0633\u0627\u0631\u0629");
    const QString fang = QString::fromUtf8("\u82b3");
    const qint32 g = makeGroup(QStringLiteral("Clinic"), {{"Haddad", sara, "Ms", "", "0412000401"},
                                                          {"Smith", "Ann", "Mrs", "", "0412000402"},
                                                          {"Wang", fang, "Ms", "", "0412000403"}});
    openSlots(1);
    auto* w = ui::Forms::instance<FrmGroup>();
    ASSERT_TRUE(w->ChooseGroup(g));
    w->Text2->setPlainText(QStringLiteral("Dear <<Firstname>>, see you at 3"));
    w->MyButton1_Click();
    // No batch under way: nothing can reach the service later.
    EXPECT_FALSE(MSMS::BatchSends().busy());
    EXPECT_TRUE(peer.requestTexts(1).isEmpty());
    const QString refused = boxes.prompts().filter(QStringLiteral("Nothing was sent")).join(u'|');
    EXPECT_EQ(refused,
              QStringLiteral("Nothing was sent: the messages to these 2 recipients cannot go.\r\n"
                             "Haddad %1 (0412000401): The message holds characters the service "
                             "cannot carry: %2. Take them out or put others in their place.\r\n"
                             "Wang %3 (0412000403): The message holds characters the service "
                             "cannot carry: %4. Take them out or put others in their place.")
                  .arg(sara,
                       QStringLiteral("\u0633 (U+0633), \u0627 (U+0627), \u0631 (U+0631), "
                                      "\u0629 (U+0629)"),
                       fang, QStringLiteral("\u82b3 (U+82B3)")));

    boxes.clear();
    w->Text2->setPlainText(QStringLiteral("Dear <<Title>> <<Surname>>, see you at 3"));
    w->MyButton1_Click();
    ASSERT_TRUE(sendDone());
    ASSERT_EQ(sent().size(), 3u);
    EXPECT_EQ(rows(QStringLiteral("SentSMSMessage"), {QStringLiteral("ToName")},
                   QStringLiteral("SentItemRecordNo")),
              (QStringList{QStringLiteral("Haddad ") + sara, QStringLiteral("Smith Ann"),
                           QStringLiteral("Wang ") + fang}));
}

// The service stops after five of twenty members: the five leave the ticked members, and so do
// the fifteen it did not take, which are kept and go on their own, once, when it is back (the
// one whose message may have reached it is asked about first); Send again goes to none of them.
TEST_F(ContactWindows, AfterABrokenGroupSendTheRestGoesOnItsOwnOnce) {
    const qint32 g = twentyMembersTheServiceStopsAfterFive();
    auto* w = ui::Forms::instance<FrmGroup>();
    ASSERT_TRUE(w->ChooseGroup(g));
    w->Text2->setPlainText(QStringLiteral("Clinic closed Friday"));
    w->MyButton1_Click();
    ASSERT_TRUE(sendDone());
    const auto tickedSurnames = [w] {
        QStringList out;
        for (int r = 1; r < w->VSFlexGrid1->Rows(); ++r)
            if (w->VSFlexGrid1->TextMatrix(r, FrmGroup::ColInclude) == QLatin1String("-1"))
                out << w->VSFlexGrid1->TextMatrix(r, FrmGroup::ColSurname);
        return out;
    };
    EXPECT_EQ(tickedSurnames(), QStringList{});
    QStringList notReached;
    for (int i = 6; i <= 20; ++i) notReached << QStringLiteral("Member%1").arg(i);

    peer.clearFaults();
    const std::size_t before = sent().size();
    // Her second press before the run takes the rest up: no member is chosen, nothing goes.
    w->MyButton1_Click();
    ASSERT_TRUE(platform::waitUntil(
        [&] { return sent().size() >= before + static_cast<std::size_t>(notReached.size()); },
        30000));
    // Nothing is under way and no kept run is left to send: a second copy had to come before.
    ASSERT_TRUE(sendDone());
    ASSERT_TRUE(platform::waitUntil(
        [] {
            return records::KeptOutbox::Unfinished(MSMS::BatchRunKind).isEmpty() &&
                   !MSMS::BatchSends().busy();
        },
        30000));
    const auto lines = sent();
    QStringList again;
    for (std::size_t i = before; i < lines.size(); ++i) again << lines[i].name.section(u' ', 0, 0);
    EXPECT_EQ(again, notReached);
    EXPECT_EQ(tickedSurnames(), QStringList{});
    MSMS::OutboxRun::SetRetryDelays(5000, 120000);
}

TEST_F(ContactWindows, WithNoQualifyingMemberOneSummaryIsWrittenAndNothingSent) {
    const qint32 g = makeGroup(QStringLiteral("Few"), {{"Smith", "Ann", "", "", "0412345601"},
                                                       {"Lee", "Bo", "", "", "041234"}});
    openSlots(1);
    auto* w = ui::Forms::instance<FrmGroup>();
    ASSERT_TRUE(w->ChooseGroup(g));
    w->MyButton3_Click();  // Un Select All
    w->Text2->setPlainText(QStringLiteral("Hello"));
    w->MyButton1_Click();
    EXPECT_FALSE(MSMS::BatchSends().busy());
    EXPECT_FALSE(ui::Forms::isLoaded<FrmSendMessageArray>());
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(groupsRows(QStringLiteral("SELECT Campaign_Title FROM CampaignSummary")).size(), 1);
    // The recipients' table is made with its first row.
    EXPECT_TRUE(groupsRows(QStringLiteral("SELECT name FROM sqlite_master WHERE name = 'Campaign'"))
                    .isEmpty());
}

// A large group whose chosen members all have short numbers (a list imported without its area
// codes): the box that names them must still fit a screen with its OK button on it. Wrong now:
// it holds one line per member, 500 lines, running far past any screen.
TEST_F(ContactWindows, AGroupSendLeavingOutHundredsOfMembersKeepsItsBoxOnScreen) {
    std::vector<Member> members;
    for (int i = 0; i < 500; ++i)
        members.push_back({QStringLiteral("Member%1").arg(i), QStringLiteral("Ann"), QString(),
                           QString(), QStringLiteral("4123%1").arg(i, 3, 10, QLatin1Char('0'))});
    const qint32 g = makeGroup(QStringLiteral("Imported"), members);
    openSlots(1);
    auto* w = ui::Forms::instance<FrmGroup>();
    ASSERT_TRUE(w->ChooseGroup(g));
    ASSERT_EQ(w->VSFlexGrid1->Rows(), 501);
    w->Text2->setPlainText(QStringLiteral("Hello"));
    w->MyButton1_Click();
    EXPECT_FALSE(MSMS::BatchSends().busy());
    EXPECT_TRUE(sent().empty());
    QString box;
    for (const QString& p : boxes.prompts())
        if (p.startsWith(QStringLiteral("Members not sent to:"))) box = p;
    ASSERT_FALSE(box.isEmpty()) << boxes.prompts().join(u'|').toStdString();
    EXPECT_TRUE(box.contains(QStringLiteral("Member0 Ann")));
    // 40 lines of a box's text are about 600 pixels, the height of the least screen served.
    EXPECT_LE(box.count(u'\n') + 1, 40);
}

// Every member a group send leaves out is written to the error log, one line each naming the
// group, the member and why, the ones the box leaves unnamed among them.
TEST_F(ContactWindows, EveryMemberLeftOutOfAGroupSendIsInTheErrorLog) {
    std::vector<Member> members;
    for (int i = 0; i < 25; ++i)
        members.push_back({QStringLiteral("Member%1").arg(i), QStringLiteral("Ann"), QString(),
                           QString(), QStringLiteral("4123%1").arg(i, 3, 10, QLatin1Char('0'))});
    members.push_back({QStringLiteral("Sent"), QStringLiteral("Bo"), QString(), QString(),
                       QStringLiteral("0412345601")});
    const qint32 g = makeGroup(QStringLiteral("Imported"), members);
    QFile::remove(QStringLiteral("Client Send Errors.Txt"));
    openSlots(1);
    auto* w = ui::Forms::instance<FrmGroup>();
    ASSERT_TRUE(w->ChooseGroup(g));
    w->Text2->setPlainText(QStringLiteral("Hello"));
    w->MyButton1_Click();
    ASSERT_TRUE(sendDone());
    QFile log(QStringLiteral("Client Send Errors.Txt"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    QStringList logged;
    for (const QString& line : QString::fromUtf8(log.readAll()).split(QStringLiteral("\r\n")))
        if (!line.isEmpty()) logged << line.section(u'\t', 1);
    ASSERT_EQ(logged.size(), 25) << logged.join(u'|').toStdString();
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ(logged[i],
                  QStringLiteral("Item 5\tGroup \"Imported\" send, not sent to Member%1 Ann: "
                                 "\"4123%2\" is not a valid phone number in Australia.")
                      .arg(i)
                      .arg(i, 3, 10, QLatin1Char('0')));
}

TEST_F(ContactWindows, AnAccountNumberThatIsNotAWholeNumberRefusesTheSend) {
    const qint32 g = makeGroup(QStringLiteral("One"), {{"Smith", "Ann", "", "", "0412345601"}});
    for (const char* bad : {"12A4567", "", "1.5", "99999999999"}) {
        SCOPED_TRACE(bad);
        MSMS::CurrentAccount().AcNoText = QString::fromUtf8(bad);
        ui::MsgBoxScript script;
        auto* w = ui::Forms::instance<FrmGroup>();
        ASSERT_TRUE(w->ChooseGroup(g));
        w->Text2->setPlainText(QStringLiteral("Hello"));
        w->MyButton1_Click();
        EXPECT_EQ(script.prompts(),
                  QStringList{contacts::sending::BadAccountMessage.arg(QString::fromUtf8(bad))});
        EXPECT_FALSE(ui::Forms::isLoaded<FrmSendMessageArray>());
    }
    EXPECT_TRUE(groupsRows(QStringLiteral("SELECT * FROM sqlite_master WHERE name = "
                                          "'CampaignSummary'"))
                    .isEmpty());
}

TEST_F(ContactWindows, SelectionCommandsAndTheCount) {
    const qint32 g =
        makeGroup(QStringLiteral("Sel"),
                  {{"A", "a", "", "", "1"}, {"B", "b", "", "", "2"}, {"C", "c", "", "", "3"}});
    auto* w = ui::Forms::instance<FrmGroup>();
    ASSERT_TRUE(w->ChooseGroup(g));
    const auto includes = [&] {
        QStringList out;
        for (int r = 1; r < w->VSFlexGrid1->Rows(); ++r)
            out << w->VSFlexGrid1->TextMatrix(r, FrmGroup::ColInclude);
        return out;
    };
    EXPECT_EQ(includes(), (QStringList{"-1", "-1", "-1"}));
    // A cell typed as "1" is not ticked; Reverse makes it "-1".
    w->VSFlexGrid1->model()->setData(w->VSFlexGrid1->model()->index(1, FrmGroup::ColInclude), QStringLiteral("1"));
    w->VSFlexGrid1->model()->setData(w->VSFlexGrid1->model()->index(2, FrmGroup::ColInclude), Qt::Unchecked, Qt::CheckStateRole);
    EXPECT_EQ(includes(), (QStringList{"-1", "1", "0"}));
    EXPECT_TRUE(boxes.prompts().isEmpty());  // Include edits never ask
    w->MyButton4_Click();
    EXPECT_EQ(includes(), (QStringList{"0", "-1", "-1"}));
    w->MyButton9_Click();
    EXPECT_EQ(boxes.prompts().last(), QStringLiteral("2 Rows currently ticked 'Include'"));
    w->MyButton3_Click();
    EXPECT_EQ(includes(), (QStringList{"0", "0", "0"}));
    w->MyButton2_Click();
    EXPECT_EQ(includes(), (QStringList{"-1", "-1", "-1"}));
}

// The Include cell keeps its "-1" or "0" for the commands, but shows the tick alone.
TEST_F(ContactWindows, IncludeCellsShowTheTickWithoutItsValue) {
    const qint32 g = makeGroup(QStringLiteral("Ticks"), {{"A", "a", "", "", "1"}});
    auto* w = ui::Forms::instance<FrmGroup>();
    ASSERT_TRUE(w->ChooseGroup(g));
    for (const bool ticked : {true, false}) {
        SCOPED_TRACE(ticked);
        w->setInclude(1, ticked);
        const QModelIndex cell = w->VSFlexGrid1->model()->index(0, FrmGroup::ColInclude);
        auto* delegate =
            qobject_cast<QStyledItemDelegate*>(w->VSFlexGrid1->itemDelegateForIndex(cell));
        ASSERT_NE(delegate, nullptr);
        EXPECT_EQ(delegate->displayText(cell.data(), QLocale()), QString());
        EXPECT_EQ(cell.data(Qt::CheckStateRole).toInt(), ticked ? Qt::Checked : Qt::Unchecked);
        EXPECT_EQ(w->VSFlexGrid1->TextMatrix(1, FrmGroup::ColInclude), ticked ? "-1" : "0");
        // The other cells still show their text.
        const QModelIndex surname = w->VSFlexGrid1->model()->index(0, FrmGroup::ColSurname);
        EXPECT_EQ(qobject_cast<QStyledItemDelegate*>(w->VSFlexGrid1->itemDelegateForIndex(surname))
                      ->displayText(surname.data(), QLocale()),
                  QStringLiteral("A"));
    }
}

TEST_F(ContactWindows, EditingDeletingAndDroppingMembers) {
    const qint32 g = makeGroup(QStringLiteral("Edit"), {{"Smith", "Ann", "Mrs", "", "0412345601"},
                                                        {"Lee", "Bo", "Mr", "", "0412345602"}});
    auto* w = ui::Forms::instance<FrmGroup>();
    ASSERT_TRUE(w->ChooseGroup(g));
    // An edit asks once; Yes stores the trimmed cells of that row.
    boxes.answer(ui::Yes);
    w->VSFlexGrid1->model()->setData(w->VSFlexGrid1->model()->index(0, FrmGroup::ColTitle), QStringLiteral("  Dr "));
    EXPECT_EQ(boxes.prompts(), QStringList{"Permanently Save this Change?"});
    boxes.answer(ui::No);
    w->VSFlexGrid1->model()->setData(w->VSFlexGrid1->model()->index(1, FrmGroup::ColSurname), QStringLiteral("Unsaved"));
    EXPECT_EQ(
        groupsRows(QStringLiteral("SELECT Title, Surname FROM [G%1] ORDER BY ClientID").arg(g)),
        (QStringList{"Dr|Smith", "Mr|Lee"}));

    // Delete asks twice and removes the current row only.
    boxes.clear();
    w->VSFlexGrid1->setRow(2);
    boxes.answer(ui::Yes).answer(ui::Yes);
    w->MyButton8_Click();
    ASSERT_EQ(boxes.prompts().size(), 2);
    EXPECT_EQ(boxes.prompts()[1],
              QStringLiteral("Delete Bo Unsaved\r\nfrom this group permanently?"));
    EXPECT_EQ(groupsRows(QStringLiteral("SELECT Surname FROM [G%1]").arg(g)), QStringList{"Smith"});
    EXPECT_EQ(w->VSFlexGrid1->Rows(), 2);

    // Dropped contacts, the last without its CR, become members: a real drop on the grid.
    QMimeData dragged;
    dragged.setText(
        QStringLiteral("\t\tMary Ann Jones\t0412 000 111\rnot a contact\r"
                       "\t\tKo\t0412000222"));
    QDragEnterEvent enter(QPoint(4, 4), Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w->VSFlexGrid1->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(4, 4), Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w->VSFlexGrid1->viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(groupsRows(QStringLiteral("SELECT Firstname, Surname, MobilePhone FROM [G%1] ORDER "
                                        "BY ClientID")
                             .arg(g)),
              (QStringList{"Ann|Smith|0412345601", "Mary|Ann Jones|0412000111", "Ko||0412000222"}));
    EXPECT_EQ(w->LblCount->text(), QStringLiteral("3 Listed"));
}

// A change to a group that another program's lock keeps from the database is never dropped
// in silence: a box says it was not kept and why, Retry tries again (and keeps it once the lock
// is gone), Cancel leaves the group, and the grid, as they were.
// A group read while another program holds Groups.MDB whole: the window paints and answers
// meanwhile, its commands on the members waiting and the count saying it loads; once the file
// is free every member is listed once, ticked, in the order the group keeps them.
TEST_F(ContactWindows, AGroupReadWhileTheFileIsHeldLeavesTheWindowAnswering) {
    const qint32 g = makeGroup(QStringLiteral("Held"), {{"Smith", "Ann", "", "", "0412345601"},
                                                        {"Lee", "Bo", "", "", "0412345602"},
                                                        {"Ng", "Cy", "", "", "0412345603"}});
    auto* w = ui::Forms::instance<FrmGroup>();
    w->show();
    const std::vector<QWidget*> commands{w->VSFlexGrid1, w->MyButton1, w->MyButton2,
                                         w->MyButton3,   w->MyButton4, w->MyButton9,
                                         w->MyButton8};
    // The program's own idle handles on the file let go, as another program's would find it.
    platform::db::releaseIdleHandles();
    auto lock = std::make_unique<testsupport::ShellWriteLock>();
    lock->take(QDir::current().filePath(QStringLiteral("Groups.MDB")), true);
    ASSERT_TRUE(lock->held());
    struct {
        bool answered = false;
        QString count;
        int rows = -1;
        int enabled = 0;
    } meanwhile;
    // Runs only if the window takes its events while the members are read; it lets the file go.
    QTimer::singleShot(0, w, [&] {
        meanwhile.answered = true;
        meanwhile.count = w->LblCount->text();
        meanwhile.rows = w->VSFlexGrid1->Rows() - 1;
        for (QWidget* c : commands) meanwhile.enabled += c->isEnabled();
        lock->release();
    });
    ASSERT_TRUE(w->ChooseGroup(g));
    EXPECT_TRUE(meanwhile.answered);
    EXPECT_EQ(meanwhile.count, QStringLiteral("Loading the group please wait"));
    EXPECT_EQ(meanwhile.rows, 0);
    EXPECT_EQ(meanwhile.enabled, 0);
    lock.reset();
    QStringList listed;
    for (int r = 1; r < w->VSFlexGrid1->Rows(); ++r)
        listed << w->VSFlexGrid1->TextMatrix(r, FrmGroup::ColSurname) + u':' +
                      w->VSFlexGrid1->TextMatrix(r, FrmGroup::ColInclude);
    EXPECT_EQ(listed, (QStringList{"Smith:-1", "Lee:-1", "Ng:-1"}));
    EXPECT_EQ(w->LblCount->text(), QStringLiteral("3 Listed"));
    for (QWidget* c : commands) EXPECT_TRUE(c->isEnabled()) << c->objectName().toStdString();
}

// Closed while its members are read (the file held by another program): the window goes once
// the read ends, nothing of it is touched after, and opened again it lists the group whole.
TEST_F(ContactWindows, AGroupWindowClosedWhileItsMembersAreReadGoesAndOpensAgainWhole) {
    const qint32 g = makeGroup(QStringLiteral("Closed"), {{"Smith", "Ann", "", "", "0412345601"},
                                                          {"Lee", "Bo", "", "", "0412345602"}});
    auto* w = ui::Forms::instance<FrmGroup>();
    w->show();
    QPointer<FrmGroup> alive(w);
    platform::db::releaseIdleHandles();
    auto lock = std::make_unique<testsupport::ShellWriteLock>();
    lock->take(QDir::current().filePath(QStringLiteral("Groups.MDB")), true);
    ASSERT_TRUE(lock->held());
    bool closedMeanwhile = false;
    QTimer::singleShot(0, w, [&] {
        closedMeanwhile = true;
        w->close();
        QTimer::singleShot(0, [&] { lock->release(); });
    });
    w->ChooseGroup(g);
    EXPECT_TRUE(closedMeanwhile);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
    lock.reset();
    auto* again = ui::Forms::instance<FrmGroup>();
    ASSERT_TRUE(again->ChooseGroup(g));
    EXPECT_EQ(again->LblCount->text(), QStringLiteral("2 Listed"));
}

TEST_F(ContactWindows, AGroupChangeALockRefusesIsToldAndCanBeTriedAgain) {
    const platform::db::ShortLockWait quick(100);
    const struct {
        const char* name;
        const char* notKept;
        int questions;  // asked before the change is made, each answered Yes
        std::function<void(FrmGroup*)> act;
        const char* kept;  // the group's members once the change is kept
    } cases[] = {
        {"an edit in the grid", "The change to the group member was not kept:", 1,
         [](FrmGroup* w) {
             w->VSFlexGrid1->model()->setData(w->VSFlexGrid1->model()->index(0, FrmGroup::ColSurname), QStringLiteral("Edited"));
         },
         "Edited,Lee"},
        {"a list dropped on the grid", "The 2 dropped contacts were not kept:", 0,
         [](FrmGroup* w) {
             w->VSFlexGrid1_OLEDragDrop(
                 QStringLiteral("\t\tMary Jones\t0412 000 111\r\t\tKo\t0412000222"));
         },
         "Smith,Lee,Jones,"},
        {"a member removed", "Bo Lee was not removed:", 2,
         [](FrmGroup* w) {
             w->VSFlexGrid1->setRow(2);
             w->MyButton8_Click();
         },
         "Smith"},
    };
    for (const auto& c : cases) {
        for (const bool retry : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (retry ? ", retried" : ", cancelled"));
            const qint32 g = makeGroup(
                QStringLiteral("Locked"),
                {{"Smith", "Ann", "", "", "0412345601"}, {"Lee", "Bo", "", "", "0412345602"}});
            const QString members =
                QStringLiteral("SELECT Surname FROM [G%1] ORDER BY ClientID").arg(g);
            auto* w = ui::Forms::instance<FrmGroup>();
            ASSERT_TRUE(w->ChooseGroup(g));
            testsupport::ShellWriteLock lock;
            lock.take(QDir::current().filePath(QStringLiteral("Groups.MDB")));
            boxes.clear();
            for (int i = 0; i < c.questions; ++i) boxes.answer(ui::Yes);
            if (retry)
                boxes.answer(ui::Retry).answer(ui::Retry);
            else
                boxes.answer(ui::Cancel);
            int notKeptBoxes = 0;
            boxes.onShow([&](const ui::ShownBox& box) {
                if (!box.prompt.startsWith(QLatin1String(c.notKept))) return;
                // At the second box the other program has let go.
                if (++notKeptBoxes == 2) lock.release();
            });
            c.act(w);
            boxes.onShow({});
            const QStringList shown = boxes.prompts().filter(QLatin1String(c.notKept));
            ASSERT_EQ(shown.size(), retry ? 2 : 1) << boxes.prompts().join(u'|').toStdString();
            EXPECT_TRUE(shown[0].contains(QLatin1String("locked"))) << shown[0].toStdString();
            EXPECT_EQ(boxes.shown().back().flags & 7, ui::RetryCancel);
            lock.release();
            const QString after = groupsRows(members).join(u',');
            EXPECT_EQ(after, retry ? QLatin1String(c.kept) : QStringLiteral("Smith,Lee"));
            // The grid shows what the group holds.
            QStringList grid;
            for (int r = 1; r < w->VSFlexGrid1->Rows(); ++r)
                grid << w->VSFlexGrid1->TextMatrix(r, FrmGroup::ColSurname);
            EXPECT_EQ(grid.join(u','), after);
            ui::Forms::unload<FrmGroup>();
        }
    }
}

// While the modal window of type T is up, `act` runs on it.
template <typename T>
void whenModal(std::function<void(T*)> act) {
    QTimer::singleShot(0, [act] {
        auto* w = qobject_cast<T*>(QApplication::activeModalWidget());
        ASSERT_NE(w, nullptr);
        act(w);
    });
}

// A command that needs a group, given before one is chosen, says what to do; and a merge
// field double-clicked in after a blank gets no second blank.
TEST_F(ContactWindows, WithNoGroupChosenTheGroupCommandsSayWhatToDo) {
    makeGroup(QStringLiteral("Hand"), {});
    auto* w = ui::Forms::instance<FrmGroup>();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    w->Combo1->setCurrentIndex(-1);
    for (QPushButton* command : {w->MyButton6, w->MyButton1, w->MyButton7}) {
        SCOPED_TRACE(command->text().toStdString());
        boxes.clear();
        command->click();
        EXPECT_EQ(boxes.prompts(), QStringList{FrmGroup::NoGroupChosen});
    }
    EXPECT_FALSE(ui::Forms::isLoaded<FrmClientAdd>());

    const struct {
        const char* typed;
        const char* after;
    } fields[] = {
        {"Hi ", "Hi <<Firstname>>"},
        {"Hi", "Hi <<Firstname>>"},
        {"", "<<Firstname>>"},
        {"Hi\n", "Hi\n<<Firstname>>"},
    };
    int fieldRow = -1;
    for (int i = 0; i < w->List1->count(); ++i)
        if (w->List1->item(i)->text() == QLatin1String("<<Firstname>>")) fieldRow = i;
    ASSERT_GE(fieldRow, 0);
    // The page that holds the merge fields, in front.
    for (QWidget* p = w->List1; p; p = p->parentWidget())
        if (auto* tabs = qobject_cast<QTabWidget*>(
                p->parentWidget() ? p->parentWidget()->parentWidget() : nullptr))
            tabs->setCurrentWidget(p);
    QCoreApplication::processEvents();
    ASSERT_TRUE(w->List1->isVisible());
    for (const auto& f : fields) {
        SCOPED_TRACE(f.typed);
        w->Text2->setPlainText(QString::fromLatin1(f.typed));
        w->Text2->moveCursor(QTextCursor::End);
        QListWidgetItem* item = w->List1->item(fieldRow);
        w->List1->setCurrentItem(item);
        w->List1->scrollToItem(item);
        QCoreApplication::processEvents();
        // A double click as the desktop sends it: a click, then the second press.
        const QPoint at = w->List1->visualItemRect(item).center();
        QTest::mouseClick(w->List1->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(w->List1->viewport(), Qt::LeftButton, {}, at);
        EXPECT_EQ(w->Text2->toPlainText(), QString::fromLatin1(f.after));
    }
}

TEST_F(ContactWindows, MembersAddedByHandTemplatesChosenAndTheListPrinted) {
    const qint32 g = makeGroup(QStringLiteral("Hand"), {});
    auto* w = ui::Forms::instance<FrmGroup>();
    ASSERT_TRUE(w->ChooseGroup(g));
    boxes.answer(ui::Yes);
    whenModal<FrmClientAdd>([](FrmClientAdd* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Add New Client"));
        EXPECT_EQ(d->TxtTitle->maxLength(), 25);
        d->TxtTitle->setText(QStringLiteral(" Ms "));
        d->TxtSurname->setText(QStringLiteral("Wu"));
        d->TxtFirstname->setText(QStringLiteral("Li"));
        d->TxtMobile->setText(QStringLiteral("+61 (412) 345-678"));
        d->TxtNotes->setPlainText(QString(600, u'n'));
        d->MyButton1->click();
    });
    w->MyButton6_Click();
    EXPECT_EQ(boxes.prompts(), QStringList{FrmGroup::ReloadQuestion});
    // The number keeps the "+" before its country code, so it is never read as one of the
    // site's country.
    EXPECT_EQ(groupsRows(QStringLiteral("SELECT Title, Surname, Firstname, MobilePhone, "
                                        "length(Notes) FROM [G%1]")
                             .arg(g)),
              QStringList{"Ms|Wu|Li|+61412345678|500"});
    EXPECT_EQ(w->VSFlexGrid1->Rows(), 2);

    // The template chooser offers the merge fields and fills the message box.
    MListsGeneral::CreateListTable(QStringLiteral("GroupTemplate"));
    MListsGeneral::AddListEntry(QStringLiteral("Greeting"), QStringLiteral("GroupTemplate"),
                                QStringLiteral("Dear <<Title>> <<Surname>>"));
    whenModal<FrmListsGeneral>([](FrmListsGeneral* d) {
        EXPECT_EQ(d->LstMergeField->count(), 4);
        d->List2->setCurrentRow(0);
        d->CmndSelectOk->click();
    });
    w->BtnTemplate_Click();
    EXPECT_EQ(w->Text2->toPlainText(), QStringLiteral("Dear <<Title>> <<Surname>>"));

    // A double-clicked merge field goes in at the caret after a blank.
    w->Text2->moveCursor(QTextCursor::End);
    w->List1->setCurrentRow(3);
    w->List1_DblClick();
    EXPECT_EQ(w->Text2->toPlainText(), QStringLiteral("Dear <<Title>> <<Surname>> <<Salutation>>"));

    // The recipients grid prints as the document "List".
    w->VSFlexGrid2->setRows(2);
    w->VSFlexGrid2->setTextMatrix(1, 1, QStringLiteral("Wu"));
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(folder.file(QStringLiteral("list.pdf")));
    w->PrintList(printer);
    EXPECT_EQ(printer.docName(), QStringLiteral("List"));
    EXPECT_GT(QFileInfo(folder.file(QStringLiteral("list.pdf"))).size(), 0);
}

// The accounting programs' pickers: a group member stored and the window refreshed, or a
// contact handed to the builder.
struct RecordingPickers : contacts::AccountingPickers {
    QStringList calls;
    void AAAChooseGroup(int linkMode, qint32 group) override {
        calls << QStringLiteral("group %1 %2").arg(linkMode).arg(group);
        clsGroupContact c;
        c.Surname(QStringLiteral("Acme Pty"));
        c.MobilePhone(QStringLiteral("0412 999 000"));
        c.Notes(QStringLiteral("QB Contact"));
        c.ListID(group);
        c.SaveRecord();
        ui::Forms::instance<FrmGroup>()->aaaRefreshListDisplayed();
    }
    void AAAChoose4MsgBuilder(int linkMode) override {
        calls << QStringLiteral("builder %1").arg(linkMode);
        ui::Forms::instance<FrmSendList>()->AAASupplyDetails(QStringLiteral("0412999000"),
                                                             QStringLiteral("Acme Pty"));
    }
};

TEST_F(ContactWindows, TheAccountingPickersAreReachedThroughTheirSeam) {
    const qint32 g = makeGroup(QStringLiteral("QB"), {});
    contacts::LinkMode() = 7;
    auto* w = ui::Forms::instance<FrmGroup>();
    EXPECT_EQ(w->MyButton10->text(), QStringLiteral("Add from QB"));
    EXPECT_FALSE(w->MyButton10->isHidden());
    EXPECT_FALSE(w->MyButton10->isEnabled());
    ASSERT_TRUE(w->ChooseGroup(g));
    EXPECT_TRUE(w->MyButton10->isEnabled());
    // Not built yet: said plainly.
    boxes.answer(ui::Yes);
    w->MyButton10_Click();
    EXPECT_EQ(boxes.prompts().last(), contacts::NoPickerMessage);

    RecordingPickers pickers;
    contacts::SetAccountingPickers(&pickers);
    boxes.answer(ui::Yes);
    w->MyButton10_Click();
    EXPECT_EQ(w->VSFlexGrid1->TextMatrix(1, FrmGroup::ColSurname), QStringLiteral("Acme Pty"));
    EXPECT_EQ(w->LblCount->text(), QStringLiteral("1 Listed"));

    contacts::LinkMode() = 4;
    auto* b = ui::Forms::instance<FrmSendList>();
    EXPECT_EQ(b->CmdPicker->text(), QStringLiteral("Add from MYOB"));
    b->TxtTemplate->setPlainText(QStringLiteral("Dear <<ToName>>"));
    b->CmdPicker_Click();
    EXPECT_EQ(b->TxtToPhone->text(), QStringLiteral("0412999000"));
    EXPECT_EQ(b->TxtMessage->toPlainText(), QStringLiteral("Dear Acme Pty"));
    EXPECT_EQ(pickers.calls, (QStringList{QStringLiteral("group 7 %1").arg(g), "builder 4"}));
    contacts::SetAccountingPickers(nullptr);
    contacts::LinkMode() = 0;
}

// The group list reloaded (a member added or deleted) keeps the order the user sorted it by and
// the member the user is on; a deleted member's place goes to the next one by that order.
TEST_F(ContactWindows, GroupReloadsKeepTheSortAndTheChosenMember) {
    const qint32 g = makeGroup(QStringLiteral("Sorted"), {{"Cole", "Ann", "", "", "0412345601"},
                                                          {"Adams", "Bo", "", "", "0412345602"},
                                                          {"Dunn", "Cy", "", "", "0412345603"},
                                                          {"Baker", "Di", "", "", "0412345604"}});
    auto* w = ui::Forms::instance<FrmGroup>();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    ASSERT_TRUE(w->ChooseGroup(g));
    ui::TextGrid* grid = w->VSFlexGrid1;
    const auto surnames = [&] {
        QStringList out;
        for (int r = 1; r < grid->Rows(); ++r) out << grid->TextMatrix(r, FrmGroup::ColSurname);
        return out;
    };
    const auto current = [&] { return grid->TextMatrix(grid->Row(), FrmGroup::ColSurname); };
    QHeaderView* h = grid->horizontalHeader();
    QTest::mouseClick(
        h->viewport(), Qt::LeftButton, {},
        QPoint(h->sectionViewportPosition(FrmGroup::ColSurname) + 5, h->height() / 2));
    ASSERT_EQ(surnames(), (QStringList{"Adams", "Baker", "Cole", "Dunn"}));
    grid->setFocus();
    grid->setRow(1);
    QTest::keyClick(grid, Qt::Key_Down);
    QTest::keyClick(grid, Qt::Key_Down);
    ASSERT_EQ(current(), QStringLiteral("Cole"));

    clsGroupContact added;
    added.Surname(QStringLiteral("Abbot"));
    added.MobilePhone(QStringLiteral("0412345605"));
    added.ListID(g);
    added.SaveRecord();
    w->aaaRefreshListDisplayed();
    EXPECT_EQ(surnames(), (QStringList{"Abbot", "Adams", "Baker", "Cole", "Dunn"}));
    EXPECT_EQ(current(), QStringLiteral("Cole"));

    boxes.answer(ui::Yes).answer(ui::Yes);
    w->MyButton8_Click();
    ASSERT_EQ(boxes.prompts().size(), 2);
    EXPECT_EQ(boxes.prompts()[1],
              QStringLiteral("Delete Ann Cole\r\nfrom this group permanently?"));
    EXPECT_EQ(surnames(), (QStringList{"Abbot", "Adams", "Baker", "Dunn"}));
    EXPECT_EQ(current(), QStringLiteral("Dunn"));
}

// Ticks made in a sorted list follow their members: whatever the order the list is shown in and
// however the ticks were set (by hand, Select All, Un Select All, Reverse Selection, re-sorted
// after ticking), the count names the ticked members and the send reaches each of them exactly
// once, in the order shown, and no member left unticked.
TEST_F(ContactWindows, EachTickedMemberIsSentToOnceWhateverTheOrderShown) {
    // Stored in this order; sorted by surname and by phone the orders differ.
    const std::vector<Member> members{
        {"Kent", "A", "", "", "0412000101"},  {"Adams", "B", "", "", "0412000105"},
        {"Moss", "C", "", "", "0412000108"},  {"Baker", "D", "", "", "0412000102"},
        {"Young", "E", "", "", "0412000107"}, {"Ford", "F", "", "", "0412000104"},
        {"Clark", "G", "", "", "0412000103"}, {"Shaw", "H", "", "", "0412000106"}};
    enum Kind { SortBy, All, None, Invert, Toggle };
    struct Op {
        Kind kind;
        int arg = 0;  // the column clicked, or the row (as shown, from 1) whose tick is pressed
    };
    const struct {
        const char* name;
        std::vector<Op> ops;
        QStringList sent;  // surnames, in the order they go
    } cases[] = {
        {"as stored, every member ticked on opening",
         {},
         {"Kent", "Adams", "Moss", "Baker", "Young", "Ford", "Clark", "Shaw"}},
        {"by surname, none then three by hand",
         {{SortBy, FrmGroup::ColSurname}, {None}, {Toggle, 1}, {Toggle, 3}, {Toggle, 8}},
         {"Adams", "Clark", "Young"}},
        {"by phone, highest first, two unticked then reversed",
         {{SortBy, FrmGroup::ColMobile},
          {SortBy, FrmGroup::ColMobile},
          {Toggle, 2},
          {Toggle, 4},
          {Invert}},
         {"Young", "Adams"}},
        {"by surname, last first, all but the top one",
         {{SortBy, FrmGroup::ColSurname},
          {SortBy, FrmGroup::ColSurname},
          {None},
          {All},
          {Toggle, 1}},
         {"Shaw", "Moss", "Kent", "Ford", "Clark", "Baker", "Adams"}},
        {"ticked by phone, then sorted by surname",
         {{SortBy, FrmGroup::ColMobile},
          {SortBy, FrmGroup::ColMobile},
          {None},
          {Toggle, 1},
          {Toggle, 2},
          {Toggle, 8},
          {SortBy, FrmGroup::ColSurname}},
         {"Kent", "Moss", "Young"}},
        {"reversed twice, one pressed twice, sorted back and forth",
         {{SortBy, FrmGroup::ColSurname},
          {Invert},
          {Toggle, 5},
          {Toggle, 5},
          {Toggle, 2},
          {Invert},
          {SortBy, FrmGroup::ColMobile},
          {Invert},
          {SortBy, FrmGroup::ColSurname}},
         {"Baker"}},
    };
    const qint32 g = makeGroup(QStringLiteral("Views"), members);
    openSlots(1);
    QHash<QString, QString> surnameOf;  // phone as sent -> surname
    for (const Member& m : members) surnameOf.insert(QStringLiteral("61") + m.phone.mid(1), m.surname);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui::Forms::unload<FrmGroup>();
        auto* w = ui::Forms::instance<FrmGroup>();
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        ASSERT_TRUE(w->ChooseGroup(g));
        auto* grid = w->VSFlexGrid1;
        QHeaderView* h = grid->horizontalHeader();
        for (const Op& op : c.ops) {
            switch (op.kind) {
            case SortBy:
                QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                                  QPoint(h->sectionViewportPosition(op.arg) + 5, h->height() / 2));
                break;
            case All: w->MyButton2->click(); break;
            case None: w->MyButton3->click(); break;
            case Invert: w->MyButton4->click(); break;
            case Toggle:
                // The space bar on the row's tick, as she presses it.
                grid->setFocus();
                grid->selectionModel()->setCurrentIndex(
                    grid->model()->index(op.arg - 1, FrmGroup::ColInclude),
                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                QTest::keyClick(grid, Qt::Key_Space);
                break;
            }
        }
        // What the list shows ticked, top to bottom, is what goes.
        QStringList shown;
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            if (grid->model()->index(r, FrmGroup::ColInclude).data(Qt::CheckStateRole) ==
                Qt::Checked)
                shown << grid->model()->index(r, FrmGroup::ColSurname).data().toString();
        EXPECT_EQ(shown, c.sent);
        boxes.clear();
        w->MyButton9->click();
        EXPECT_EQ(boxes.prompts(),
                  QStringList{QStringLiteral("%1 Rows currently ticked 'Include'")
                                  .arg(c.sent.size())});
        const std::size_t before = sent().size();
        w->Text2->setPlainText(QStringLiteral("Dear <<Surname>>"));
        w->MyButton1->click();
        ASSERT_TRUE(sendDone());
        QStringList reached;
        const auto lines = sent();
        for (std::size_t i = before; i < lines.size(); ++i) {
            const QString who = surnameOf.value(lines[i].phone, lines[i].phone);
            EXPECT_EQ(lines[i].message, QStringLiteral("Dear ") + who);
            reached << who;
        }
        EXPECT_EQ(reached, c.sent);
    }
}

// The question before deleting a member names that member in words the user can match to the
// row: a member imported with a mobile number only is named by the number.
TEST_F(ContactWindows, DeletingAGroupMemberNamesItEvenWithoutAName) {
    const struct {
        const char* name;
        Member member;
        QString named;
    } cases[] = {
        {"named", {"Cole", "Ann", "", "", "0412345601"}, QStringLiteral("Ann Cole")},
        {"a number only", {"", "", "", "", "0412345602"}, QStringLiteral("0412345602")},
    };
    std::vector<Member> members;
    for (const auto& c : cases) members.push_back(c.member);
    const qint32 g = makeGroup(QStringLiteral("Imported"), members);
    auto* w = ui::Forms::instance<FrmGroup>();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    ASSERT_TRUE(w->ChooseGroup(g));
    ui::TextGrid* grid = w->VSFlexGrid1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int row = 0;
        for (int r = 1; r < grid->Rows(); ++r)
            if (grid->TextMatrix(r, FrmGroup::ColMobile).remove(u' ') == c.member.phone) row = r;
        ASSERT_GT(row, 0);
        grid->setFocus();
        grid->setRow(row);
        boxes.clear();
        boxes.answer(ui::Yes);  // the reload question; the delete question keeps its default
        QTest::mouseClick(w->MyButton8, Qt::LeftButton);
        ASSERT_EQ(boxes.prompts().size(), 2);
        EXPECT_TRUE(boxes.prompts()[1].contains(c.named)) << boxes.prompts()[1].toStdString();
        EXPECT_EQ(grid->Rows(), 3);
    }
}

// ---- Address book ---------------------------------------------------------------------------

// Runs `act` on the modal window of type T once it is up and has the keyboard.
template <typename T>
void actWhenUp(QTimer& poll, std::function<void(T*)> act) {
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&poll, act] {
        auto* modal = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!modal || !modal->isVisible() || QApplication::activeWindow() != modal) return;
        poll.stop();
        act(modal);
    });
    poll.start();
}

class AddressBook : public ContactWindows {
protected:
    AddressBook() {
        messaging::MainWindowLoaded() = true;
        for (auto [name, phone] : std::initializer_list<std::pair<const char*, const char*>>{
                 {"Ann Lee", "0411000001"}, {"Bo Ko", "0411000002"}, {"Cy Ng", "0411000003"}}) {
            clsContact c;
            c.Contact_Name(QString::fromUtf8(name));
            c.Phone(QString::fromUtf8(phone));
            c.SubAccountNo(requesttest::SubAccount);
            c.Save();
        }
    }
    void choose(ui::Grid* grid, std::initializer_list<int> rows) {
        for (int r : rows)
            grid->selectionModel()->select(grid->model()->index(r - 1, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    QStringList names() {
        platform::db::Connection cn;
        cn.open(QStringLiteral("SMSLog.MDB"));
        QStringList out;
        for (auto rs = cn.query(QStringLiteral("SELECT * FROM Contact ORDER BY Name")); !rs.eof();
             rs.moveNext())
            out << rs.text(QStringLiteral("Name")) + u'|' + rs.text(QStringLiteral("MsgStart")) +
                       (rs.flag(QStringLiteral("UseAutoSign")) ? QStringLiteral("|on")
                                                               : QStringLiteral("|off"));
        return out;
    }
};

TEST_F(AddressBook, ThreeSelectedRowsGiveThreeRecipientEntries) {
    auto* w = ui::Forms::instance<FrmAddressBook>();
    ASSERT_EQ(w->VSFlexGrid2->Rows(), 4);
    choose(w->VSFlexGrid2, {3, 1, 2});
    w->MyButton7_Click();
    const QChar m(23);
    ASSERT_EQ(recorder.added.size(), 3);
    EXPECT_EQ(recorder.added[0].section(u'#', 0, 0), QStringLiteral("0411000003 ") + m + " Cy Ng");
    EXPECT_EQ(recorder.added[1].section(u'#', 0, 0),
              QStringLiteral("0411000001 ") + m + " Ann Lee");
    EXPECT_EQ(recorder.added[2].section(u'#', 0, 0), QStringLiteral("0411000002 ") + m + " Bo Ko");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(recorder.added[i].section(u'#', 1).toInt(), w->ContactIdOf(i == 0 ? 3 : i));
    EXPECT_TRUE(w->VSFlexGrid2->SelectedRows().empty());
    // Without the main window nothing is handed over.
    messaging::MainWindowLoaded() = false;
    choose(w->VSFlexGrid2, {1});
    w->MyButton7_Click();
    EXPECT_EQ(recorder.added.size(), 3);
}

TEST_F(AddressBook, RemoveActsOnTheCurrentRowOnly) {
    auto* w = ui::Forms::instance<FrmAddressBook>();
    w->VSFlexGrid2->setRow(2);
    choose(w->VSFlexGrid2, {1, 3});
    boxes.answer(ui::Yes);
    w->MyButton2_Click();
    EXPECT_EQ(boxes.prompts(), QStringList{"Delete Bo Ko  0411000002"});
    EXPECT_EQ(names(), (QStringList{"Ann Lee||off", "Cy Ng||off"}));
    EXPECT_EQ(w->VSFlexGrid2->Rows(), 3);
    EXPECT_GE(recorder.gridLoads, 1);
}

// Contacts chosen for the recipient list stay chosen when a command works on the current one:
// the reload after Edit or Remove keeps them by who they are, so "Add to SMS Recipient List"
// still hands over each of them.
TEST_F(AddressBook, RemovingTheCurrentContactKeepsTheOthersChosen) {
    auto* w = ui::Forms::instance<FrmAddressBook>();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    const qint32 ann = w->ContactIdOf(1);
    const qint32 bo = w->ContactIdOf(2);
    const qint32 cy = w->ContactIdOf(3);
    const struct {
        const char* what;
        std::function<void()> command;
        QStringList asked;
        std::set<qint32> chosen;  // all three were chosen, Bo as the current row
        qint32 current;           // the contact the keyboard goes on with
    } cases[] = {
        {"Edit",
         [w] {
             QTimer poll;
             actWhenUp<FrmContactListEntry>(poll, [](FrmContactListEntry* d) {
                 QTest::keyClick(d->TxtName, Qt::Key_K, Qt::AltModifier);
             });
             w->MyButton8_Click();
             EXPECT_FALSE(poll.isActive()) << "the contact dialog never came up";
         },
         {}, {ann, bo, cy}, bo},
        {"Remove", [w] { w->MyButton2_Click(); }, {"Delete Bo Ko  0411000002"}, {ann, cy}, cy},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (int r = 1; r < w->VSFlexGrid2->Rows(); ++r)
            if (w->ContactIdOf(r) == bo) w->VSFlexGrid2->setRow(r);
        ASSERT_EQ(w->ContactIdOf(w->VSFlexGrid2->Row()), bo);
        for (int r = 1; r < w->VSFlexGrid2->Rows(); ++r)
            if (w->ContactIdOf(r) != bo) choose(w->VSFlexGrid2, {r});
        boxes.clear();
        if (!c.asked.isEmpty()) boxes.answer(ui::Yes);
        c.command();
        ASSERT_EQ(boxes.prompts(), c.asked);
        std::set<qint32> chosen;
        for (int r : w->VSFlexGrid2->SelectedRows()) chosen.insert(w->ContactIdOf(r));
        EXPECT_EQ(chosen, c.chosen);
        EXPECT_EQ(w->ContactIdOf(w->VSFlexGrid2->Row()), c.current);
        const std::size_t before = recorder.added.size();
        w->MyButton7_Click();
        EXPECT_EQ(recorder.added.size() - before, c.chosen.size());
    }
}

// A reload with the user on a contact that is not the first keeps that contact, wherever the
// list's order now puts it; after Remove the keyboard goes on with the contact that took the
// removed one's place, not the first of the list.
TEST_F(AddressBook, ReloadAndRemoveKeepTheContactTheUserIsOn) {
    auto* book = ui::Forms::instance<FrmAddressBook>();
    book->show();
    book->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(book));
    book->VSFlexGrid2->setFocus();
    book->VSFlexGrid2->setRow(1);
    QTest::keyClick(book->VSFlexGrid2, Qt::Key_Down);
    QTest::keyClick(book->VSFlexGrid2, Qt::Key_Down);
    ASSERT_EQ(book->VSFlexGrid2->TextMatrix(book->VSFlexGrid2->Row(), 0), QStringLiteral("Cy Ng"));
    const auto current = [&] { return book->VSFlexGrid2->TextMatrix(book->VSFlexGrid2->Row(), 0); };
    // A contact stored elsewhere sorts ahead of the one the user is on.
    clsContact c;
    c.Contact_Name(QStringLiteral("Abe Moss"));
    c.Phone(QStringLiteral("0411000004"));
    c.SubAccountNo(requesttest::SubAccount);
    c.Save();
    book->AddressListLoad();
    EXPECT_EQ(book->VSFlexGrid2->Rows(), 5);
    EXPECT_EQ(current(), QStringLiteral("Cy Ng"));
    EXPECT_EQ(book->VSFlexGrid2->Row(), 4);

    // Remove Bo Ko: Cy Ng, who took his place, is the contact the keyboard is on.
    QTest::keyClick(book->VSFlexGrid2, Qt::Key_Up);
    ASSERT_EQ(current(), QStringLiteral("Bo Ko"));
    boxes.answer(ui::Yes);
    book->MyButton2_Click();
    EXPECT_EQ(names(), (QStringList{"Abe Moss||off", "Ann Lee||off", "Cy Ng||off"}));
    EXPECT_EQ(current(), QStringLiteral("Cy Ng"));
    EXPECT_EQ(book->VSFlexGrid2->SelectedRows(), std::vector<int>{3});
    // The last contact removed: the one before it.
    boxes.answer(ui::Yes);
    book->MyButton2_Click();
    EXPECT_EQ(current(), QStringLiteral("Ann Lee"));
}

// The questions before a delete in the group, address book and list windows, and every
// question a command asks on the way to one (the group's reload, which clears the 'Include'
// ticks), default to No: the box's own default answer (a stray Enter) at any of them keeps the
// records and the ticks.
TEST_F(AddressBook, QuestionsBeforeDeletingDefaultToNo) {
    const qint32 g = makeGroup(QStringLiteral("Kept"), {{"Cole", "Ann", "", "", "0412345601"}});
    RecordingPickers pickers;
    contacts::SetAccountingPickers(&pickers);
    contacts::LinkMode() = 7;  // the group window offers Add from QB
    auto* group = ui::Forms::instance<FrmGroup>();
    ASSERT_TRUE(group->ChooseGroup(g));
    group->VSFlexGrid1->setRow(1);
    const auto unticked = [&] {
        int n = 0;
        for (int r = 1; r < group->VSFlexGrid1->Rows(); ++r)
            if (group->VSFlexGrid1->TextMatrix(r, FrmGroup::ColInclude) != QLatin1String("-1")) ++n;
        return n;
    };
    auto* book = ui::Forms::instance<FrmAddressBook>();
    book->VSFlexGrid2->setRow(2);
    auto* list = ui::Forms::instance<FrmSendList>();
    list->TxtToPhone->setText(QStringLiteral("0412345601"));
    list->TxtToName->setText(QStringLiteral("Ann"));
    list->TxtMessage->setPlainText(QStringLiteral("Hi"));
    list->CmdAddToList_Click();
    list->VSFlexGrid1_Click(1);
    auto* simple = ui::Forms::instance<FrmSendListSimple>();
    simple->AAAAddMessage(QStringLiteral("0411"), QStringLiteral("one"));
    simple->VSFlexGrid1->setRow(1);
    const struct {
        const char* name;
        QWidget* window;
        QPushButton* button;
        int questions;  // asked one after the other on the way to the command
        std::function<int()> left;
        int leftBefore;
    } cases[] = {
        {"Permanently Delete Selected Contact", group, group->MyButton8, 2,
         [&] { return group->VSFlexGrid1->Rows(); }, 2},
        {"Add New Contact", group, group->MyButton6, 1, unticked, 1},
        {"Add from QB", group, group->MyButton10, 1, unticked, 1},
        {"Remove", book, book->MyButton2, 1, [&] { return static_cast<int>(names().size()); }, 3},
        {"Delete Entry", list, list->CmdDeleteEntry, 1, [&] { return list->VSFlexGrid1->Rows(); },
         2},
        {"Delete All", list, list->CmdDeleteAll, 1, [&] { return list->VSFlexGrid1->Rows(); }, 2},
        {"Delete Selected", simple, simple->Command6, 1,
         [&] { return simple->VSFlexGrid1->Rows(); }, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(c.window));
        // Yes to the questions before the k-th, then the default at it.
        for (int k = 0; k < c.questions; ++k) {
            SCOPED_TRACE(k);
            group->MyButton3_Click();  // the user's own ticks, which a reload would clear
            boxes.clear();
            for (int yes = 0; yes < k; ++yes) boxes.answer(ui::Yes);
            QTest::mouseClick(c.button, Qt::LeftButton);
            ASSERT_EQ(boxes.shown().size(), static_cast<std::size_t>(k + 1));
            for (const auto& asked : boxes.shown()) {
                EXPECT_EQ(asked.flags & 7, ui::YesNo) << asked.prompt.toStdString();
                EXPECT_EQ(asked.flags & ui::DefaultButton2, ui::DefaultButton2)
                    << asked.prompt.toStdString();
            }
            EXPECT_EQ(c.left(), c.leftBefore);
            // A group command stopped at its first question leaves the ticks as they were.
            if (c.window == group && k == 0) {
                EXPECT_EQ(unticked(), 1);
            }
        }
    }
    EXPECT_TRUE(pickers.calls.isEmpty());
    contacts::SetAccountingPickers(nullptr);
    contacts::LinkMode() = 0;
}

TEST_F(AddressBook, TheDragCarriesTheSelectedRowsAsTransferText) {
    auto* w = ui::Forms::instance<FrmAddressBook>();
    choose(w->VSFlexGrid2, {2, 1});
    std::unique_ptr<QMimeData> data(w->DragData());
    EXPECT_EQ(data->data(QStringLiteral("text/plain")),
              QByteArray("\t\tBo Ko\t0411000002\r\t\tAnn Lee\t0411000001\r"));
}

TEST_F(AddressBook, TheContactDialogAddsEditsAndEscapeCancels) {
    // Add mode: each Add stores at once; leading blanks of the sign texts are kept.
    {
        FrmContactListEntry d;
        d.Prepare(0, true);
        EXPECT_TRUE(d.CmdOk->isHidden());
        d.TxtName->setText(QStringLiteral("  Dee Xu  "));
        d.ChkAutoSign->setChecked(true);
        EXPECT_TRUE(d.TxtMsgStart->isEnabled());
        d.TxtMsgStart->setText(QStringLiteral("  Hi  "));
        d.CmdAdd_Click();
        EXPECT_TRUE(d.TxtName->text().isEmpty());
        EXPECT_FALSE(d.TxtMsgStart->isEnabled());
        d.TxtName->setText(QStringLiteral("Not added"));
        d.CmdExit_Click();
        d.Finish();
    }
    EXPECT_EQ(names(), (QStringList{"Ann Lee||off", "Bo Ko||off", "Cy Ng||off", "Dee Xu|  Hi|on"}));

    auto* w = ui::Forms::instance<FrmAddressBook>();
    const qint32 id = w->ContactIdOf(1);
    // Escape in edit mode chooses "O&k", the dialog's cancel button: the edit is stored.
    {
        FrmContactListEntry d;
        d.Prepare(id, false);
        EXPECT_EQ(d.TxtName->text(), QStringLiteral("Ann Lee"));
        EXPECT_EQ(d.CmdExit->text(), QStringLiteral("&Cancel"));
        d.show();
        d.TxtName->setText(QStringLiteral("Ann Lee-Jones"));
        QTest::keyClick(&d, Qt::Key_Escape);
        EXPECT_FALSE(d.Cancelled);
        d.Finish();
    }
    EXPECT_EQ(names().first(), QStringLiteral("Ann Lee-Jones||off"));
    // Ok stores the edit under the same key.
    {
        FrmContactListEntry d;
        d.Prepare(id, false);
        d.TxtName->setText(QStringLiteral("Ann Lee-Smith "));
        d.CmdOk_Click();
        d.Finish();
    }
    EXPECT_EQ(names().first(), QStringLiteral("Ann Lee-Smith||off"));
    EXPECT_EQ(names().size(), 4);
}

// The keys a receptionist presses go to whatever widget has the keyboard.
void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr) << "no window has the keyboard";
    QTest::keyClick(focus, key, modifiers);
}

// Answers the modal window of type T with `key` once it is up and has the keyboard.
template <typename T>
void answerWhenUp(QTimer& poll, Qt::Key key, Qt::KeyboardModifiers modifiers) {
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&poll, key, modifiers] {
        auto* modal = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!modal || !modal->isVisible() || QApplication::activeWindow() != modal) return;
        poll.stop();
        press(key, modifiers);
    });
    poll.start();
}

TEST_F(AddressBook, AfterAnEditOrARemovalTheKeysStayWithTheAddressBook) {
    // The main window behind the book, with a contact list of its own.
    QWidget main;
    auto* mainList = new QListWidget(&main);
    mainList->addItems({QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")});
    mainList->setCurrentRow(0);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));

    auto* book = ui::Forms::instance<FrmAddressBook>();
    book->show();
    book->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(book));
    book->VSFlexGrid2->setFocus();

    ui::MsgBoxScript::RealBoxes realBoxes;
    const struct {
        const char* what;
        Qt::Key command;  // with Alt
        bool box;         // the question, or else the contact dialog
        Qt::Key answer;
        Qt::KeyboardModifiers answerModifiers;
        int rowsAfter;
    } cases[] = {
        {"edit, left with Escape", Qt::Key_E, false, Qt::Key_Escape, Qt::NoModifier, 4},
        {"remove, answered No", Qt::Key_R, true, Qt::Key_Escape, Qt::NoModifier, 4},
        {"remove, Enter takes the default No", Qt::Key_R, true, Qt::Key_Return, Qt::NoModifier, 4},
        {"remove, answered Yes", Qt::Key_R, true, Qt::Key_Y, Qt::AltModifier, 3},
        {"edit, left with Ok", Qt::Key_E, false, Qt::Key_K, Qt::AltModifier, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        book->VSFlexGrid2->setRow(1);
        QTimer poll;
        if (c.box)
            answerWhenUp<QMessageBox>(poll, c.answer, c.answerModifiers);
        else
            answerWhenUp<FrmContactListEntry>(poll, c.answer, c.answerModifiers);
        // The access key clicks the button a moment later, as a click the user sees.
        press(c.command, Qt::AltModifier);
        EXPECT_TRUE(platform::waitUntil([&] { return !poll.isActive(); }, 5000))
            << "the window never came up";
        EXPECT_EQ(book->VSFlexGrid2->Rows(), c.rowsAfter);
        platform::waitUntil([&] { return QApplication::activeWindow() == book; }, 30000);
        EXPECT_EQ(QApplication::activeWindow(), book);
        EXPECT_EQ(QApplication::focusWidget(), book->VSFlexGrid2);
        // The next Down moves the book's current row, not the main window's.
        press(Qt::Key_Down);
        EXPECT_EQ(book->VSFlexGrid2->Row(), 2);
        EXPECT_EQ(mainList->currentRow(), 0);
    }
    // Esc closes the book, not the main window.
    press(Qt::Key_Escape);
    EXPECT_FALSE(ui::Forms::isLoaded<FrmAddressBook>());
    EXPECT_TRUE(main.isVisible());
}

// After an edit that moves a contact in the list, or an add, the current row is that contact:
// Remove then asks about the person just worked on, and Enter does not delete.
TEST_F(AddressBook, TheContactJustEditedOrAddedStaysTheCurrentRow) {
    ui::MsgBoxScript::RealBoxes realBoxes;
    auto* book = ui::Forms::instance<FrmAddressBook>();
    book->show();
    book->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(book));
    const struct {
        const char* what;
        Qt::Key command;
        int startRow;
        const char* typedName;  // replaces the name
        Qt::Key finish;         // with Alt
        const char* asked;
    } cases[] = {
        {"edit moves Ann to the end", Qt::Key_E, 1, "Zed Lee", Qt::Key_K,
         "Delete Zed Lee  0411000001"},
        {"edit of the last row", Qt::Key_E, 3, "Al Zed", Qt::Key_K, "Delete Al Zed  0411000001"},
        {"add", Qt::Key_A, 2, "Cat Moss", Qt::Key_A, "Delete Cat Moss  0411000009"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        book->VSFlexGrid2->setRow(c.startRow);
        book->VSFlexGrid2->setFocus();
        QTimer poll;
        const QString name = QString::fromLatin1(c.typedName);
        const Qt::Key finish = c.finish;
        actWhenUp<FrmContactListEntry>(poll, [name, finish](FrmContactListEntry* d) {
            d->TxtName->setFocus();
            QTest::keyClick(d->TxtName, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(d->TxtName, name);
            if (d->TxtPhone->text().isEmpty())
                QTest::keyClicks(d->TxtPhone, QStringLiteral("0411000009"));
            QTest::keyClick(d->TxtName, finish, Qt::AltModifier);
            // Adding stores the contact and leaves the dialog open, empty, for the next one.
            if (finish == Qt::Key_A) {
                platform::waitUntil([d] { return d->TxtName->text().isEmpty(); }, 5000);
                QTest::keyClick(d->TxtName, Qt::Key_X, Qt::AltModifier);
            }
        });
        press(c.command, Qt::AltModifier);
        ASSERT_TRUE(platform::waitUntil([&] { return !poll.isActive(); }, 5000));
        platform::waitUntil([&] { return QApplication::activeWindow() == book; }, 30000);
        QTimer question;
        QString asked;
        actWhenUp<QMessageBox>(question, [&asked](QMessageBox* box) {
            asked = box->text();
            press(Qt::Key_Return);
        });
        const int rows = book->VSFlexGrid2->Rows();
        press(Qt::Key_R, Qt::AltModifier);
        ASSERT_TRUE(platform::waitUntil([&] { return !question.isActive(); }, 5000));
        EXPECT_EQ(asked, QString::fromLatin1(c.asked));
        EXPECT_EQ(book->VSFlexGrid2->Rows(), rows) << "Enter deleted the contact";
        platform::waitUntil([&] { return QApplication::activeWindow() == book; }, 30000);
    }
}

// A long address book is held a page at a time, and its commands reach the contacts far down
// it: a name typed opens the list there, and the contact just edited, added or taking a removed
// one's place is the current row, read with the rows around it when it was not held.
TEST_F(AddressBook, ALongBookIsHeldAPageAtATimeAndItsCommandsReachFarContacts) {
    {
        platform::db::Connection cn;
        cn.open(QStringLiteral("SMSLog.MDB"));
        cn.beginTransaction();
        for (int i = 0; i < 450; ++i)
            cn.execute(QStringLiteral("INSERT INTO Contact (Name, PhoneNo, UseAutoSign, "
                                      "SubAccountNo) VALUES (?,?,0,?)"),
                       {QStringLiteral("Kim %1").arg(i, 3, 10, QChar(u'0')),
                        QStringLiteral("0422%1").arg(i, 6, 10, QChar(u'0')),
                        requesttest::SubAccount});
        cn.commit();
    }
    auto* book = ui::Forms::instance<FrmAddressBook>();
    ui::Grid* grid = book->VSFlexGrid2;
    const auto current = [grid] { return grid->TextMatrix(grid->Row(), 0); };
    const auto held = [grid] { return grid->Rows() - 1; };
    book->AddressListLoad();
    EXPECT_LT(held(), 453);
    const struct {
        const char* what;
        const char* typed;  // the row the command starts on
        std::function<void()> command;
        const char* current;
        QStringList asked;
    } cases[] = {
        {"edit a far contact", "Kim 400",
         [book] {
             QTimer poll;
             actWhenUp<FrmContactListEntry>(poll, [](FrmContactListEntry* d) {
                 d->TxtName->setText(QStringLiteral("Kim 400 Edited"));
                 d->CmdOk->click();
             });
             book->MyButton8_Click();
         },
         "Kim 400 Edited", {}},
        {"add a contact that sorts last", "Ann",
         [book] {
             QTimer poll;
             actWhenUp<FrmContactListEntry>(poll, [](FrmContactListEntry* d) {
                 d->TxtName->setText(QStringLiteral("Zoe Last"));
                 d->TxtPhone->setText(QStringLiteral("0411000099"));
                 d->CmdAdd->click();
                 d->CmdExit->click();
             });
             book->MyButton5_Click();
         },
         "Zoe Last", {}},
        {"remove a far contact", "Kim 420", [book] { book->MyButton2_Click(); }, "Kim 421",
         {"Delete Kim 420  0422000420"}},
        // The last row held: the contact after it comes in, not the one before.
        {"remove the last contact held", "Ann",
         [book, grid] {
             grid->setRow(grid->Rows() - 1);
             book->MyButton2_Click();
         },
         "Kim 197", {"Delete Kim 196  0422000196"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        grid->setRow(1);
        {
            const testsupport::NewTypedText anew;
            grid->keyboardSearch(QString::fromLatin1(c.typed));
        }
        ASSERT_TRUE(current().startsWith(QString::fromLatin1(c.typed))) << current().toStdString();
        boxes.clear();
        if (!c.asked.isEmpty()) boxes.answer(ui::Yes);
        c.command();
        EXPECT_EQ(boxes.prompts(), c.asked);
        EXPECT_EQ(current(), QString::fromLatin1(c.current));
        EXPECT_LT(held(), 453);
    }
}

// ---- Message builder ------------------------------------------------------------------------

TEST_F(ContactWindows, TheBuilderMergesFromItsListsNameAndDate) {
    MListsGeneral::CreateListTable(QStringLiteral("List_1"));
    MListsGeneral::AddListEntry(QStringLiteral("10:30"), QStringLiteral("List_1"), QString());
    auto* w = ui::Forms::instance<FrmSendList>();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Message Bulider"));
    EXPECT_EQ(w->LblTitle[0]->text(), QStringLiteral("Time List"));
    ASSERT_EQ(w->LstPick[0]->count(), 1);
    w->TxtTemplate->setPlainText(QStringLiteral("Hi <<ToName>> at <<Time>>, <<Day>> <<Date>>"));
    w->DateField->setText(QStringLiteral("05/06/2024"));
    w->LstPick[0]->item(0)->setSelected(true);
    w->TxtToName->setText(QStringLiteral(" Ann "));
    EXPECT_EQ(w->TxtMessage->toPlainText(), QStringLiteral("Hi Ann at 10:30, Wed 05/06/2024"));
    w->DateField->setText(QStringLiteral("31/02/2024"));
    w->AAABuildMessage();
    EXPECT_EQ(w->TxtMessage->toPlainText(), QStringLiteral("Hi Ann at 10:30,  "));

    // A dropped contact line is taken when it has a phone, as many digits as its country's
    // numbers have.
    w->DropContact(QStringLiteral("\t\tBo Ko\t \r"));
    EXPECT_EQ(w->TxtToName->text(), QStringLiteral(" Ann "));
    w->DropContact(QStringLiteral("just text"));
    EXPECT_EQ(w->TxtToName->text(), QStringLiteral(" Ann "));
    w->DropContact(QStringLiteral("\t\tBo Ko\t0412345678\r\t\tCy\t0499999999\r"));
    EXPECT_EQ(w->TxtToName->text(), QStringLiteral("Bo Ko"));
    EXPECT_EQ(w->TxtToPhone->text(), QStringLiteral("0412345678"));
    w->DropContact(QStringLiteral("\t\tMei\t81234567\r"));
    EXPECT_EQ(w->TxtToPhone->text(), QStringLiteral("81234567"));
}

TEST_F(ContactWindows, TheBuildersCaptionsTakeTheFocusToTheirBoxesByTheirAccessKeys) {
    auto* w = ui::Forms::instance<FrmSendList>();
    w->show();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    // The access key is drawn underlined, not as a literal "&".
    for (const char* caption : {"&To Phone", "&Message To Send", "&Template"}) {
        SCOPED_TRACE(caption);
        QLabel* label = nullptr;
        for (QLabel* l : w->findChildren<QLabel*>())
            if (l->text() == QLatin1String(caption)) label = l;
        ASSERT_NE(label, nullptr);
        EXPECT_NE(label->buddy(), nullptr);
    }
    w->TxtToName->setFocus();
    QTest::keyClick(w->TxtToName, Qt::Key_M, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), w->TxtMessage);
    // Two captions share T: each press takes the next of their boxes.
    std::set<QWidget*> reached;
    for (int i = 0; i < 2; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_T, Qt::AltModifier);
        reached.insert(QApplication::focusWidget());
    }
    EXPECT_EQ(reached, (std::set<QWidget*>{w->TxtToPhone, w->TxtTemplate}));
    w->close();
}

TEST_F(ContactWindows, TheSendListSendsRowsWithUsablePhonesOnly) {
    openSlots(1);
    auto* w = ui::Forms::instance<FrmSendList>();
    const auto add = [&](const char* phone, const char* name, const char* message) {
        w->TxtToPhone->setText(QString::fromUtf8(phone));
        w->TxtToName->setText(QString::fromUtf8(name));
        w->TxtMessage->setPlainText(QString::fromUtf8(message));
        w->CmdAddToList_Click();
    };
    add("0412345601", "Ann ", "First\nline  ");
    add("0412345602", "Bo", "Second");
    // A number too short for the country is named when it is added, never listed to be
    // dropped unsaid at the send.
    add("  041234  ", "Short", "Refused");
    add("0412", "Refused", "x");
    add("", "None", "x");
    EXPECT_EQ(boxes.prompts(),
              (QStringList{"Valid phone no please.\r\n\"041234\" is not a valid phone number in "
                           "Australia.",
                           "Valid phone no please.\r\n\"0412\" is not a valid phone number in "
                           "Australia.",
                           "Valid phone no please."}));
    ASSERT_EQ(w->VSFlexGrid1->Rows(), 3);

    // A changed message is offered for saving when another row is clicked.
    w->VSFlexGrid1_Click(2);
    w->TxtEditor->setPlainText(QStringLiteral("Second, edited  "));
    boxes.answer(ui::Yes);
    w->VSFlexGrid1_Click(1);
    EXPECT_EQ(w->VSFlexGrid1->TextMatrix(2, 3), QStringLiteral("Second, edited"));

    w->CmdSendMessages_Click();
    ASSERT_TRUE(sendDone());
    const auto lines = sent();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].message, QStringLiteral("First||line"));
    EXPECT_EQ(lines[0].name, QStringLiteral("Ann"));
    EXPECT_EQ(lines[1].message, QStringLiteral("Second, edited"));
    EXPECT_NE(lines[0].msgId, lines[1].msgId);
    EXPECT_EQ(w->VSFlexGrid1->Rows(), 3);  // the list stays

    // Delete asks with the phone right after the words.
    boxes.clear();
    w->VSFlexGrid1_Click(2);
    boxes.answer(ui::Yes);
    w->CmdDeleteEntry_Click();
    EXPECT_EQ(boxes.prompts(),
              QStringList{"Are you sure you want to delete\r\nthe selected entry0412345602 ?"});
    EXPECT_EQ(w->VSFlexGrid1->Rows(), 2);
}

TEST_F(ContactWindows, SendNowChecksTheTrimmedNumberAndWarns) {
    openSlots(1);
    auto* w = ui::Forms::instance<FrmSendList>();
    w->TxtToPhone->setText(QStringLiteral("  0412    "));
    w->TxtToName->setText(QStringLiteral("Ann"));
    w->TxtMessage->setPlainText(QStringLiteral("Hello"));
    w->CmdSendNow_Click();
    EXPECT_EQ(boxes.prompts(),
              QStringList{"Valid phone no please.\r\n\"0412\" is not a valid phone number in "
                          "Australia."});
    EXPECT_EQ(w->TxtToPhone->text(), QStringLiteral("  0412    "));
    EXPECT_EQ(w->TxtMessage->toPlainText(), QStringLiteral("Hello"));
    EXPECT_FALSE(ui::Forms::isLoaded<FrmSendMessageArray>());

    w->TxtToPhone->setText(QStringLiteral(" 0412345678 "));
    w->TxtMessage->setPlainText(QStringLiteral("Hello"));
    w->CmdSendNow_Click();
    ASSERT_TRUE(sendDone());
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].callBack, QStringLiteral("0"));
    EXPECT_EQ(sent()[0].name, QStringLiteral("Ann"));
    EXPECT_TRUE(w->TxtToPhone->text().isEmpty());
    EXPECT_TRUE(w->TxtMessage->toPlainText().isEmpty());
}

// ---- Simple message list --------------------------------------------------------------------

class SimpleList : public ContactWindows {
protected:
    SimpleList() {
        contacts::sending::SaveSetting(QStringLiteral("SMS"), QStringLiteral("AC1"),
                                       QString::number(requesttest::Account));
        contacts::sending::SaveSetting(QStringLiteral("SMS"), QStringLiteral("AC2"),
                                       QStringLiteral("secret"));
        contacts::sending::SaveSetting(QStringLiteral("SMS"), QStringLiteral("AC3"),
                                       QStringLiteral("0"));
        // The batch logs in as the signed-in account: the same one the settings hold.
        MSMS::CurrentAccount().SubAcNo = 0;
        MSMS::CurrentAccount().SubAcPassword.clear();
    }
    // Lists come from a folder of their own: the working folder holds only the program's files.
    QString writeList(const QString& name, const QByteArray& text) {
        QDir().mkpath(folder.file(QStringLiteral("lists")));
        QFile f(folder.file(QStringLiteral("lists/") + name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return f.fileName();
    }
    // A fresh window, no boxes yet, and this file loaded into it.
    FrmSendListSimple* loadAfresh(const QString& path) {
        ui::Forms::unload<FrmSendListSimple>();
        boxes.clear();
        return load(path);
    }
    void sendByKeyboard(FrmSendListSimple* w) {
        w->Command7->setFocus();
        QTest::keyClick(w->Command7, Qt::Key_Space);
    }
    FrmSendListSimple* load(const QString& path) {
        auto* w = ui::Forms::instance<FrmSendListSimple>();
        w->ChooseFile = [path](const QString&) { return path; };
        w->AAABuildList();
        return w;
    }
};

TEST_F(SimpleList, AFileIsListedAndSentAsOneBatch) {
    openSlots(1);
    const QString path = writeList(QStringLiteral("list.csv"),
                                   "To,Message\r\n+0412345601\"Hello\r\nthere\"\r\n"
                                   "+0412345602,\"Quoted\"\r\n");
    auto* w = load(path);
    EXPECT_EQ(
        contacts::sending::Setting(QStringLiteral("SimpleList"), QStringLiteral("LastLocation")),
        path);
    ASSERT_EQ(w->VSFlexGrid1->Rows(), 3);
    // The quote after the comma opens the message; it is not part of it.
    EXPECT_EQ(w->VSFlexGrid1->TextMatrix(2, 2), QStringLiteral("Quoted"));
    // A second file appends.
    load(writeList(QStringLiteral("more.csv"), "+0412345603\"Third\"\r\n"));
    ASSERT_EQ(w->VSFlexGrid1->Rows(), 4);

    w->Command7_Click();
    ASSERT_TRUE(sendDone());
    const auto lines = sent();
    ASSERT_EQ(lines.size(), 3u) << boxes.prompts().join(u'/').toStdString();
    EXPECT_EQ(lines[0].message, QStringLiteral("Hello||there"));
    EXPECT_EQ(lines[0].phone, QStringLiteral("61412345601"));
    EXPECT_EQ(lines[0].header.subAccount, 0);
    EXPECT_EQ(lines[1].message, QStringLiteral("Quoted"));
    EXPECT_TRUE(lines[2].schedule.trimmed().isEmpty());
    EXPECT_FALSE(w->Command7->isEnabled());
}

// A file in another layout is read as before (nothing listed), and the user is told which
// layout the list reads; a file with messages says nothing more.
// The list as shown: no number for a heading, and a message column wide enough to read a
// usual message whole.
// The list writes each number after "+": a New Zealand clinic's patient in the Cook Islands
// ("+68272431") is sent to +682, never to 64 68272431; a "+" before a trunk 0 only marks the
// entry, and that number is the clinic's country's.
TEST_F(SimpleList, ANumberAfterItsPlusKeepsItsCountryCode) {
    openSlots(1);
    MSMS::CurrentAccount().CountryZone = QStringLiteral("64");
    auto* w = load(writeList(QStringLiteral("list.csv"),
                             "+68272431\"Kia orana\"\r\n+0211234567\"Ann\"\r\n"
                             "+64211234568\"Bo\"\r\n"));
    ASSERT_EQ(w->VSFlexGrid1->Rows(), 4);
    EXPECT_EQ(w->VSFlexGrid1->TextMatrix(1, 1), QStringLiteral("+68272431"));
    w->Command7_Click();
    ASSERT_TRUE(sendDone());
    const auto lines = sent();
    ASSERT_EQ(lines.size(), 3u) << boxes.prompts().join(u'/').toStdString();
    EXPECT_EQ(lines[0].phone, QStringLiteral("68272431"));
    EXPECT_EQ(lines[1].phone, QStringLiteral("64211234567"));
    EXPECT_EQ(lines[2].phone, QStringLiteral("64211234568"));
}

TEST_F(SimpleList, TheMessageColumnShowsAMessageWholeAndNoHeadingIsANumber) {
    const QString message = QStringLiteral("Your appointment is at 10:30 on Friday");
    auto* w =
        load(writeList(QStringLiteral("one.csv"), "+0411111111\"" + message.toLatin1() + "\"\r\n"));
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    QCoreApplication::processEvents();
    ASSERT_EQ(w->VSFlexGrid1->Rows(), 2);
    for (int c = 0; c < w->VSFlexGrid1->columnCount(); ++c) {
        const QString heading =
            w->VSFlexGrid1->model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        bool number = false;
        heading.toInt(&number);
        EXPECT_FALSE(number) << c << " reads " << heading.toStdString();
    }
    EXPECT_GE(w->VSFlexGrid1->columnWidth(2),
              w->VSFlexGrid1->fontMetrics().horizontalAdvance(message) + 8);
    EXPECT_LE(w->VSFlexGrid1->horizontalHeader()->length(),
              w->VSFlexGrid1->viewport()->width() + 1);
}

// A list path that names a folder, or a FIFO, is there but is no file: the box's reason must
// not tell the user it was not found. Wrong now: whatever is not a plain file is "File not
// found", which sends the user looking for a file that is plainly there.
TEST_F(SimpleList, AListPathThatIsNoFileIsNotSaidToBeMissing) {
    const QString asFolder = folder.file(QStringLiteral("lists/folder.csv"));
    ASSERT_TRUE(QDir().mkpath(asFolder));
    const QString asFifo = folder.file(QStringLiteral("lists/fifo.csv"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(asFifo).constData(), 0600), 0);
    for (const QString& path : {asFolder, asFifo}) {
        SCOPED_TRACE(path.toStdString());
        auto* w = loadAfresh(path);
        EXPECT_EQ(w->VSFlexGrid1->Rows(), 1);
        ASSERT_EQ(boxes.prompts().size(), 2);
        EXPECT_TRUE(boxes.prompts()[1].startsWith(QStringLiteral("The file ") +
                                                  QDir::toNativeSeparators(path) +
                                                  QStringLiteral(" could not be read.")))
            << boxes.prompts()[1].toStdString();
        EXPECT_FALSE(boxes.prompts()[1].endsWith(QStringLiteral("File not found")))
            << boxes.prompts()[1].toStdString();
    }
}

TEST_F(SimpleList, AFileWithNoMessageInTheListsLayoutSaysWhichLayoutItReads) {
    const QString select =
        QStringLiteral("Please select the file that has the messages you want to send.");
    const struct {
        const char* name;
        QByteArray text;
        int rows;
    } cases[] = {
        {"plain.csv", "0411111111,Your appointment is at 10:30\r\n0422222222,See you\r\n", 0},
        {"quoted.csv", "\"0411111111\",\"Your appointment\"\r\n", 0},
        {"empty.csv", "", 0},
        {"good.csv", "+0411111111\"Your appointment\"\r\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writeList(QLatin1String(c.name), c.text);
        auto* w = loadAfresh(path);
        EXPECT_EQ(w->VSFlexGrid1->Rows(), 1 + c.rows);
        // A file that gave no message leaves no path in the preview to be taken for one.
        EXPECT_EQ(w->Text1->toPlainText(), c.rows > 0 ? path : QString());
        if (c.rows > 0) {
            EXPECT_EQ(boxes.prompts(), QStringList{select});
            continue;
        }
        ASSERT_EQ(boxes.prompts().size(), 2);
        EXPECT_EQ(boxes.prompts()[1],
                  QStringLiteral("No messages were found in ") + QDir::toNativeSeparators(path) +
                      QStringLiteral(".\r\n\r\n") + FrmSendListSimple::ListLayoutHelp);
        EXPECT_EQ(boxes.shown()[1].flags, ui::Information);
    }
    // The example the box gives is itself read as one message.
    const auto example = contacts::ParseMessageListText(
        FrmSendListSimple::ListLayoutHelp.section(QStringLiteral("\r\n"), 1) +
        QStringLiteral("\r\n"));
    ASSERT_EQ(example.size(), 1u);
    EXPECT_EQ(example[0].phone, QStringLiteral("61411111111"));
    EXPECT_EQ(example[0].message, QStringLiteral("Your appointment is at 10:30 on Friday."));

    // A file that cannot be read says so, and why: one gone, and one kept in the working
    // folder, which holds only the program's own files and says where to move it.
    {
        const QString kept = folder.file(QStringLiteral("mylist.csv"));
        QFile f(kept);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("+61411111111\"Hello\"\r\n");
        f.close();
        const struct {
            QString path;
            QString why;
        } unread[] = {
            {folder.file(QStringLiteral("lists/gone.csv")), QStringLiteral("File not found")},
            {kept, QStringLiteral("Move mylist.csv to another folder and use it from there.")},
        };
        for (const auto& c : unread) {
            SCOPED_TRACE(c.path.toStdString());
            auto* w = loadAfresh(c.path);
            EXPECT_EQ(w->VSFlexGrid1->Rows(), 1);
            ASSERT_EQ(boxes.prompts().size(), 2);
            EXPECT_TRUE(boxes.prompts()[1].startsWith(
                QStringLiteral("The file ") + QDir::toNativeSeparators(c.path) +
                QStringLiteral(" could not be read.\r\n\r\n")))
                << boxes.prompts()[1].toStdString();
            EXPECT_TRUE(boxes.prompts()[1].endsWith(c.why)) << boxes.prompts()[1].toStdString();
        }
    }
}

// A list saved with LF, CR or CR CR LF line ends, or by Notepad as "Unicode", in exactly the
// layout the window's hint shows: one message for each number, each number its own text, sent by
// the keyboard from the window.
TEST_F(SimpleList, ListsOfEveryLineEndAndCodingSendEachTextToItsOwnNumber) {
    using testsupport::Coding;
    using testsupport::LineEnd;
    const testsupport::OutsideForm forms[] = {
        {LineEnd::Lf, Coding::Utf8},         {LineEnd::Cr, Coding::Windows1252},
        {LineEnd::CrCrLf, Coding::Utf8Mark}, {LineEnd::CrLf, Coding::Utf16LE},
        {LineEnd::Mixed, Coding::Utf16BE},
    };
    const QStringList lines = {
        QStringLiteral("+61411111111\"Alice, your appointment is at 10:30.\""),
        QStringLiteral("+61422222222\"Zo\u00eb, see you on Friday.\"")};
    openSlots(1);
    std::size_t sentBefore = 0;
    for (const testsupport::OutsideForm& form : forms) {
        SCOPED_TRACE(form.name().toStdString());
        auto* w = loadAfresh(writeList(QStringLiteral("list.csv"), form.file(lines)));
        w->show();
        ASSERT_EQ(w->VSFlexGrid1->Rows(), 3) << boxes.prompts().join(u'/').toStdString();
        ASSERT_EQ(boxes.prompts().size(), 1) << boxes.prompts().join(u'/').toStdString();
        sendByKeyboard(w);
        ASSERT_TRUE(sendDone());
        const auto lines = sent();
        ASSERT_EQ(lines.size(), sentBefore + 2);
        EXPECT_EQ(lines[sentBefore].phone, QStringLiteral("61411111111"));
        EXPECT_EQ(lines[sentBefore].message,
                  QStringLiteral("Alice, your appointment is at 10:30."));
        EXPECT_EQ(lines[sentBefore + 1].phone, QStringLiteral("61422222222"));
        EXPECT_EQ(lines[sentBefore + 1].message, QStringLiteral("Zo\u00eb, see you on Friday."));
        sentBefore = lines.size();
    }
}

// Lists written with the quotes editors put in place of the straight one, or ended by a DOS-era
// ^Z, send each text to its own number, without its quotes or the ^Z.
TEST_F(SimpleList, ListsWithTypographicQuotesOrAnEndMarkSendEachTextToItsOwnNumber) {
    const struct {
        const char* writer;
        QByteArray file;
    } cases[] = {
        {"TextEdit, smart quotes, UTF-8, LF",
         "+61411111111\xE2\x80\x9D"
         "Alice, your appointment is at 10:30.\xE2\x80\x9D\n"
         "+61422222222\xE2\x80\x9C"
         "Zo\xC3\xAB, see you on Friday.\xE2\x80\x9D\n"
         "+61433333333\xE2\x80\x9C"
         "Bye\xE2\x80\x9D\n"},
        {"Notepad ANSI with Word's quotes pasted",
         "+61411111111\x93"
         "Alice, your appointment is at 10:30.\x94\r\n"
         "+61422222222\x93"
         "Zo\xEB, see you on Friday.\x94\r\n"
         "+61433333333\x93"
         "Bye\x94\r\n"},
        {"German quotes, Windows-1252",
         "+61411111111\x84"
         "Alice, your appointment is at 10:30.\x93\r\n"
         "+61422222222\x84"
         "Zo\xEB, see you on Friday.\x93\r\n"
         "+61433333333\x84"
         "Bye\x93\r\n"},
        {"a DOS-era writer's ^Z",
         "+61411111111\"Alice, your appointment is at 10:30.\"\r\n"
         "+61422222222\"Zo\xEB, see you on Friday.\"\r\n"
         "+61433333333\"Bye\"\x1A"},
    };
    openSlots(1);
    std::size_t sentBefore = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.writer);
        auto* w = loadAfresh(writeList(QStringLiteral("list.csv"), c.file));
        w->show();
        ASSERT_EQ(w->VSFlexGrid1->Rows(), 4) << boxes.prompts().join(u'/').toStdString();
        ASSERT_EQ(boxes.prompts().size(), 1) << boxes.prompts().join(u'/').toStdString();
        sendByKeyboard(w);
        ASSERT_TRUE(sendDone());
        const auto lines = sent();
        ASSERT_EQ(lines.size(), sentBefore + 3);
        const QStringList want = {"61411111111|Alice, your appointment is at 10:30.",
                                  "61422222222|Zo\u00eb, see you on Friday.", "61433333333|Bye"};
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(lines[sentBefore + std::size_t(i)].phone + u'|' +
                          lines[sentBefore + std::size_t(i)].message,
                      want[i]);
        sentBefore = lines.size();
    }
}

// Entries run into each other (a closing quote missing, a number written with blanks) would send
// one person's text to another: the file adds nothing and the layout is shown.
TEST_F(SimpleList, AListWhoseEntriesRunIntoEachOtherAddsNothingAndShowsTheLayout) {
    const struct {
        const char* name;
        QByteArray text;
        const char* phone;
    } cases[] = {
        {"quote.csv", "+61411111111\"Alice\r\n+61422222222\"Zoe\"\r\n", "61411111111"},
        {"blanks.csv", "+61 411 111 111,\"Alice\"\n+61 422 222 222,\"Zoe\"\n", "61"},
        {"excel two columns.csv",
         "+61411111111,Alice your appointment is at 10:30\r\n+61422222222,Zoe see you Friday\r\n"
         "+61433333333,Bye\r\n",
         "61411111111"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writeList(QLatin1String(c.name), c.text);
        auto* w = loadAfresh(path);
        EXPECT_EQ(w->VSFlexGrid1->Rows(), 1);
        ASSERT_EQ(boxes.prompts().size(), 2);
        EXPECT_EQ(boxes.prompts()[1],
                  QStringLiteral("The message for +") + QLatin1String(c.phone) +
                      QStringLiteral(" in ") + QDir::toNativeSeparators(path) +
                      QStringLiteral(" is not in the layout this list reads, so none of the "
                                     "file's messages was added.\r\n\r\n") +
                      FrmSendListSimple::ListLayoutHelp);
    }
}

// The command chosen again while the window is open brings the window forward with its list;
// the same file chosen again is not added a second time, so no patient gets two texts.
TEST_F(SimpleList, TheSameFileChosenAgainIsNotAddedTwice) {
    openSlots(1);
    const QString path =
        writeList(QStringLiteral("list.csv"), "+61411111111\"Alice\"\r\n+61422222222\"Zoe\"\r\n");
    auto* w = load(path);
    ASSERT_EQ(w->VSFlexGrid1->Rows(), 3);
    boxes.clear();
    auto* again = load(path);
    EXPECT_EQ(again, w);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->VSFlexGrid1->Rows(), 3);
    ASSERT_EQ(boxes.prompts().size(), 2);
    EXPECT_EQ(boxes.prompts()[1], QStringLiteral("The messages of ") +
                                      QDir::toNativeSeparators(path) +
                                      QStringLiteral(" are already in the list; they are not "
                                                     "added again."));
    sendByKeyboard(w);
    ASSERT_TRUE(sendDone());
    EXPECT_EQ(sent().size(), 2u);
}

TEST_F(SimpleList, ALongFileIsReadWhole) {
    QByteArray text;
    int n = 0;
    while (text.size() < 40 * 1024)
        text +=
            QStringLiteral("+0412%1\"Message %1\"\r\n").arg(n++, 6, 10, QLatin1Char('0')).toUtf8();
    auto* w = load(writeList(QStringLiteral("long.csv"), text));
    EXPECT_EQ(w->VSFlexGrid1->Rows(), n + 1);
}

// A confirmed moment whose send is then refused must not linger: the next "Send " is immediate.
TEST_F(SimpleList, ARefusedDelayedSendLeavesTheNextSendImmediate) {
    openSlots(1);
    FixedDatePicker picker;
    picker.moment = QDateTime(QDate(2031, 7, 4), QTime(15, 7));
    picker.zone = QStringLiteral("3");
    contacts::SetDeliveryDatePicker(&picker);

    // Refused for want of rows.
    auto* w = ui::Forms::instance<FrmSendListSimple>();
    boxes.clear();
    boxes.answer(ui::Yes);
    w->MyButton1_Click();
    EXPECT_EQ(boxes.prompts().last(), QStringLiteral("Nothing to send"));
    EXPECT_EQ(w->PendingDelivery, platform::db::dateZero());
    EXPECT_EQ(w->PendingTimeZone, 0);

    // Refused by the account check.
    load(writeList(QStringLiteral("one.csv"), "+0412345601\"Hi\"\r\n"));
    contacts::sending::SaveSetting(QStringLiteral("SMS"), QStringLiteral("AC3"),
                                   QStringLiteral("x"));
    boxes.clear();
    boxes.answer(ui::Yes);
    w->MyButton1_Click();
    ASSERT_EQ(boxes.prompts().size(), 2);
    EXPECT_TRUE(boxes.prompts().last().startsWith(QStringLiteral("The sub-account number")));
    EXPECT_FALSE(ui::Forms::isLoaded<FrmSendMessageArray>());
    EXPECT_EQ(w->PendingDelivery, platform::db::dateZero());
    EXPECT_EQ(w->PendingTimeZone, 0);
    EXPECT_TRUE(w->Command7->isEnabled());

    contacts::sending::SaveSetting(QStringLiteral("SMS"), QStringLiteral("AC3"),
                                   QStringLiteral("0"));
    w->Command7_Click();
    ASSERT_TRUE(sendDone());
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_TRUE(sent()[0].schedule.trimmed().isEmpty());
}

// SMSLog.MDB held by another program when she sends: the outbox cannot keep the batch, so nothing
// goes and she is told why. What she sent stays hers to send (the list's rows with Send on, the
// typed message), and once the log can be written one more press sends each message once. Wrong
// before: the simple list left Send off for good, and Send Now cleared what she had typed.
TEST_F(SimpleList, ABatchTheLogCouldNotKeepStaysHersToSendAgain) {
    openSlots(1);
    {
        platform::db::Connection cn;
        cn.open(QStringLiteral("SMSLog.MDB"));
    }
    platform::db::releaseIdleHandles();
    struct Case {
        const char* name;
        std::function<void()> fill;
        std::function<void()> send;
        // What she sent is still there, and Send may be pressed.
        std::function<bool()> sendable;
        std::size_t messages;
    };
    const QString path =
        writeList(QStringLiteral("two.csv"), "+0412345601\"One\"\r\n+0412345602\"Two\"\r\n");
    const std::vector<Case> cases{
        {"simple list", [&] { loadAfresh(path); },
         [] { ui::Forms::instance<FrmSendListSimple>()->Command7->click(); },
         [] {
             auto* w = ui::Forms::instance<FrmSendListSimple>();
             return w->Command7->isEnabled() && w->MyButton1->isEnabled() &&
                    w->VSFlexGrid1->Rows() == 3;
         },
         2},
        {"list window, Send Now",
         [] {
             auto* w = ui::Forms::instance<FrmSendList>();
             w->TxtToPhone->setText(QStringLiteral("0412345603"));
             w->TxtToName->setText(QStringLiteral("Ann"));
             w->TxtMessage->setPlainText(QStringLiteral("Typed"));
         },
         [] { ui::Forms::instance<FrmSendList>()->CmdSendNow_Click(); },
         [] {
             auto* w = ui::Forms::instance<FrmSendList>();
             return w->TxtToPhone->text() == QLatin1String("0412345603") &&
                    w->TxtMessage->toPlainText() == QLatin1String("Typed");
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = sent().size();
        c.fill();
        boxes.clear();
        {
            testsupport::ShellWriteLock lock;
            lock.take(QDir::current().filePath(QStringLiteral("SMSLog.MDB")));
            c.send();
            // Told while the lock holds, before anything goes.
            EXPECT_TRUE(platform::waitUntil(
                [&] { return !boxes.prompts().filter(QStringLiteral("could not be kept")).isEmpty(); },
                30000));
            EXPECT_FALSE(MSMS::BatchSends().busy());
        }
        const QStringList told = boxes.prompts().filter(QStringLiteral("could not be kept"));
        ASSERT_EQ(told.size(), 1) << boxes.prompts().join(u'|').toStdString();
        EXPECT_TRUE(told[0].contains(QStringLiteral("Nothing was sent"))) << told[0].toStdString();
        EXPECT_EQ(sent().size(), before);
        EXPECT_TRUE(c.sendable());
        c.send();
        ASSERT_TRUE(sendDone());
        EXPECT_EQ(sent().size(), before + c.messages) << boxes.prompts().join(u'|').toStdString();
    }
}

TEST_F(SimpleList, DeletingAndEditingRowsAndAnEmptyList) {
    auto* w = ui::Forms::instance<FrmSendListSimple>();
    w->Command7_Click();
    EXPECT_EQ(boxes.prompts(), QStringList{"Nothing to send"});
    w->AAAAddMessage(QStringLiteral("0411"), QStringLiteral("one"));
    w->AAAAddMessage(QStringLiteral("0422"), QStringLiteral("two"));
    w->VSFlexGrid1->setRow(2);
    EXPECT_EQ(w->Text1->toPlainText(), QStringLiteral("two"));
    EXPECT_TRUE(w->Command4->isHidden());
    w->Text1->setPlainText(QStringLiteral("two, edited"));
    EXPECT_FALSE(w->Command4->isHidden());
    w->Command4_Click();
    EXPECT_EQ(w->VSFlexGrid1->TextMatrix(2, 2), QStringLiteral("two, edited"));
    boxes.clear();
    boxes.answer(ui::Yes);
    w->Command6_Click();
    EXPECT_EQ(boxes.prompts(), QStringList{"Delete two, edited from the Recipient List?"});
    EXPECT_EQ(w->VSFlexGrid1->Rows(), 2);
}

// The question before deleting an entry names it by its message, and an entry without one by
// its phone, so the user can match it to the row.
TEST_F(SimpleList, DeletingAnEntryNamesItEvenWithoutAMessage) {
    auto* w = ui::Forms::instance<FrmSendListSimple>();
    const struct {
        const char* what;
        QString phone, message;
        QString asked;
    } cases[] = {
        {"with a message", "0411", "one", "Delete one from the Recipient List?"},
        {"without one", "0422", "", "Delete 0422 from the Recipient List?"},
    };
    for (const auto& c : cases) w->AAAAddMessage(c.phone, c.message);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        w->VSFlexGrid1->setRow(1);
        boxes.clear();
        boxes.answer(ui::Yes);
        w->Command6_Click();
        EXPECT_EQ(boxes.prompts(), QStringList{c.asked});
    }
    EXPECT_EQ(w->VSFlexGrid1->Rows(), 1);
}

// The group window is unloaded (the tray's Exit unloads every window) while its "add a client"
// box is up: the window stays until the command that showed the box has returned, and the box
// is not deleted under the command that shows it.
TEST_F(ContactWindows, UnloadedWhileItsAddClientBoxIsUpStaysUntilTheCommandReturns) {
    const qint32 g = makeGroup(QStringLiteral("Hand"), {});
    QPointer<FrmGroup> w = ui::Forms::instance<FrmGroup>();
    ASSERT_TRUE(w->ChooseGroup(g));
    boxes.answer(ui::Yes);
    bool aliveWhileBoxUp = false;
    bool boxClosedByUnload = false;
    whenModal<FrmClientAdd>([&](FrmClientAdd* d) {
        QPointer<FrmClientAdd> box = d;
        ui::Forms::unloadAll();
        // The box closes with its cancel answer; the window stays for the command.
        boxClosedByUnload = !box || !box->isVisible();
        aliveWhileBoxUp = !w.isNull();
        if (box && box->isVisible()) box->reject();  // left up, it would hold the test
    });
    w->MyButton6_Click();
    EXPECT_TRUE(boxClosedByUnload);
    EXPECT_TRUE(aliveWhileBoxUp);
    EXPECT_FALSE(w.isNull());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w.isNull());
}

}  // namespace

namespace {

// A group send stopped after five of twenty; while the rest waits she corrects Member10's
// number and takes Member11 out of the group: the rest goes to the members as the group holds
// them then, and she is told Member11's message was not sent.
TEST_F(ContactWindows, TheRestOfABrokenGroupSendGoesToTheMembersAsTheyAreThen) {
    const qint32 g = twentyMembersTheServiceStopsAfterFive();
    ui::MsgBoxScript script;
    auto* w = ui::Forms::instance<FrmGroup>();
    ASSERT_TRUE(w->ChooseGroup(g));
    w->Text2->setPlainText(QStringLiteral("Clinic closed Friday"));
    w->MyButton1_Click();
    ASSERT_TRUE(sendDone());
    const std::size_t before = sent().size();
    storePhone(g, QStringLiteral("Member10"), QStringLiteral("0412999910"));
    {
        platform::db::Connection cn;
        cn.open(QStringLiteral("Groups.MDB"));
        cn.execute(QStringLiteral("DELETE FROM [G%1] WHERE Surname = 'Member11'").arg(g));
    }
    peer.clearFaults();
    ASSERT_TRUE(platform::waitUntil(
        [&] {
            return records::KeptOutbox::Unfinished(MSMS::BatchRunKind).isEmpty() &&
                   !MSMS::BatchSends().busy();
        },
        30000));
    // The service has every line it acknowledged; what she is told of the run may still be on
    // its way to the window's thread.
    ASSERT_TRUE(testsupport::noticesTold());
    const auto lines = sent();
    std::map<QString, QString> to;  // surname -> number, of what went after the stop
    for (std::size_t i = before; i < lines.size(); ++i)
        to[lines[i].name.section(u' ', 0, 0)] = lines[i].phone;
    EXPECT_EQ(to.count(QStringLiteral("Member11")), 0u);
    EXPECT_EQ(to[QStringLiteral("Member10")], QStringLiteral("61412999910"));
    EXPECT_EQ(to[QStringLiteral("Member12")], QStringLiteral("61412345612"));
    EXPECT_EQ(to.size(), 14u);
    EXPECT_EQ(script.prompts().join(u'\n').count(QStringLiteral("Member11")), 1)
        << script.prompts().join(u'\n').toStdString();
    MSMS::OutboxRun::SetRetryDelays(5000, 120000);
}

}  // namespace
