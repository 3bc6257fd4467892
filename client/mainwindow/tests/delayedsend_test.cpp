// A delayed send from every window that sends messages: the Send pane, the group send, the
// message builder, the simple message list and the review of a dropped message file. Each hands
// its batch to the one outbox; the moment and time zone the user picked travel in every line.
#include <QApplication>
#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <functional>

#include "client/contacts/FrmGroup.h"
#include "client/contacts/FrmSendList.h"
#include "client/contacts/FrmSendListSimple.h"
#include "client/contacts/messagingadapter.h"
#include "client/contacts/seams.h"
#include "client/mainwindow/frmSMSClient.h"
#include "client/mainwindow/mainwindowhost.h"
#include "client/mainwindow/tests/signedinwindow.h"
#include "client/messaging/FrmSendMessageArray.h"
#include "client/messaging/batchsend.h"
#include "client/messaging/sentitems.h"
#include "client/messaging/tests/requestpeer.h"
#include "client/records/MListsGeneral.h"
#include "client/records/clsGroupContact.h"
#include "client/records/settingsapp.h"
#include "client/reminders/FrmDateTimePick.h"
#include "client/reminders/FrmSMSPickup.h"
#include "client/reminders/clock.h"
#include "client/reminders/pickuprun.h"
#include "client/sendpane/panes.h"
#include "client/sendpane/sendpane.h"
#include "client/setuppane/setuppane.h"
#include "mycontrols/integerctrlm.h"
#include "platform/settings/settings.h"
#include "platform/testsupport/clockchanges.h"
#include "platform/testsupport/localzone.h"
#include "platform/ui/grid.h"
#include "testpeers/smsservice/protocol.h"

namespace ui = platform::ui;
using testpeers::smsservice::parseRequestLine;

namespace {

// Reads the time zone the pickers store under section SMS, key TimeZone; an empty result means
// none is stored.
QString storedZone() {
    return platform::settings::GetSetting(MSMS::SettingsApp, QStringLiteral("SMS"),
                                          QStringLiteral("TimeZone"), QString());
}
// Stores the time zone as the delivery pickers do; storing an empty string is how each case in the
// first test starts with no zone.
void storeZone(const QString& zone) {
    platform::settings::SaveSetting(MSMS::SettingsApp, QStringLiteral("SMS"),
                                    QStringLiteral("TimeZone"), zone);
}

// The delivery dialog of the group and list windows: the chosen moment, storing its time zone
// as the real one does.
struct FixedDatePicker : contacts::DeliveryDatePicker {
    // Returned unchanged by every pick, so each case sets it before its send.
    QDateTime moment;
    // Stored before the moment is returned; left empty, the stored setting is not touched.
    QString zone;
    // The zone is stored before the moment is returned, so the sender sees the new zone when it
    // builds its lines.
    QDateTime AAASelectDate() override {
        if (!zone.isEmpty()) storeZone(zone);
        return moment;
    }
};

// The main window with its panes, the group and list windows and the pickup of message files,
// all signed in to the test peer's account; every picker answers with the case's moment.
class DelayedSend : public requesttest::ProgramPeerTest {
protected:
    // Sets a day-first Australian locale and a program clock fixed at 11/12/2026 09:00, so every
    // case's moment lies ahead and the confirmation texts can be matched exactly.
    DelayedSend() {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::Australia));
        reminders::SetClock([] { return QDateTime(QDate(2026, 12, 11), QTime(9, 0)); });
        w = mainwindowtest::SignedInMainWindow(folder.path());

        // Mirrors FixedDatePicker for the Send pane, but returns an invalid QDateTime while
        // cancelPick is set; it captures this, so the destructor clears it.
        sendpane::SetDeliveryPicker([this] {
            if (!picker.zone.isEmpty()) storeZone(picker.zone);
            return cancelPick ? QDateTime() : picker.moment;
        });
        // The group and list windows keep a pointer to the fixture's picker, which is why the
        // destructor sets it back to nullptr.
        contacts::SetDeliveryDatePicker(&picker);
        openSlots(1);
    }
    // Forms are unloaded and their events drained before the hooks are cleared, so nothing still
    // open calls a picker that is being reset.
    ~DelayedSend() override {
        ui::Forms::unloadAll();
        // What the unloads posted (deletions among it) is delivered before the next test.
        platform::doEvents();
        // Lets the next test's signed-in window load again as if it were the first.
        messaging::MainWindowLoaded() = false;
        sendpane::SetDeliveryPicker({});
        contacts::SetDeliveryDatePicker(nullptr);
        reminders::SetClock({});
        QLocale::setDefault(QLocale::c());
    }

    static void setting(const char* section, const char* key, const QString& value) {
        platform::settings::SaveSetting(MSMS::SettingsApp, QLatin1String(section),
                                        QLatin1String(key), value);
    }
    // A group of members "surname|first name|phone"; its number.
    static qint32 makeGroup(const QString& title, const QStringList& members) {
        MListsGeneral::CreateListTable(QStringLiteral("GroupTitles"));
        const qint32 n =
            MListsGeneral::AddListEntry(title, QStringLiteral("GroupTitles"), QString());
        MListsGeneral::CreateGroupTable(n);
        for (const QString& m : members) {
            const QStringList f = m.split(u'|');
            clsGroupContact c;
            c.Surname(f[0]);
            c.Firstname(f[1]);
            c.MobilePhone(f[2]);
            // The contact belongs to group n only through this id; ChooseGroup(n) lists it from
            // here.
            c.ListID(n);
            c.SaveRecord();
        }
        return n;
    }
    // Creates the parent folders, so paths such as Send/SilentSend1.csv work, and truncates any
    // earlier file of that name; the path is returned even if opening fails.
    QString writeFile(const QString& name, const QByteArray& text) {
        const QString path = folder.file(name);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
        return path;
    }
    // Every batch handed over is sent and its window gone.
    bool sendDone() {
        // Waits up to 15000 ms until no batch is busy or queued and the send window has closed;
        // false means the batch never finished.
        return platform::waitUntil(
            [] {
                return !MSMS::BatchSends().busy() && MSMS::BatchSends().waiting() == 0 &&
                       !ui::Forms::isLoaded<FrmSendMessageArray>();
            },
            15000);
    }

    frmSMSClient* w = nullptr;
    FixedDatePicker picker;
    bool cancelPick = false;
};

}  // namespace

TEST_F(DelayedSend, EverySenderCarriesThePickedMomentAndZoneInEachLine) {
    // One sender per case: its send fills the window and starts the delayed send, and after checks
    // what stays behind once its lines have arrived.
    struct Case {
        const char* name;
        QDateTime moment;
        QString zone;  // stored by the picker; empty: none stored
        // Fills the sender and starts its delayed send, with the sender's own checks on the way.
        std::function<void()> send;
        // How many request lines the send must add; the message builder adds two entries and the
        // file review has two rows.
        int lines;
        // The moment as ddMMyyyyHHmm followed by the zone digit, with seconds dropped: 02/01/2030
        // 09:30 in zone 5 gives 0201203009305, and 03/02/2031 09:45:30 in zone 3 gives
        // 0302203109453.
        QString schedule;  // columns 38-50 of every line
        std::function<void()> after;
    };
    // Declared outside the cases so that after can inspect the windows that send opened.
    sendpane::SendPane* pane = w->sendPane;
    FrmGroup* group = nullptr;
    FrmSendList* builder = nullptr;
    FrmSendListSimple* simple = nullptr;
    FrmSMSPickup* review = nullptr;
    const std::vector<Case> cases{
        {"Send pane", QDateTime(QDate(2030, 1, 2), QTime(9, 30)), QStringLiteral("5"),
         [&] {
             // A cancelled pick sends nothing.
             cancelPick = true;
             pane->TxtNumber->setText(QStringLiteral("0412000001"));
             pane->TxtMessage->setPlainText(QStringLiteral("Later"));
             pane->BtnScheduledSend_Click();
             EXPECT_FALSE(MSMS::BatchSends().busy());
             EXPECT_FALSE(ui::Forms::isLoaded<FrmSendMessageArray>());
             // A cancelled pick must leave no moment behind for the next send.
             EXPECT_FALSE(pane->ScheduledDelivery.isValid());
             cancelPick = false;
             // The same text again, now answered with the case's moment; only this send adds a
             // line.
             pane->BtnScheduledSend_Click();
         },
         1, QStringLiteral("0201203009305"),
         [&] {
             // The zone digit stored by the picker is kept on the pane as a number.
             EXPECT_EQ(pane->DeliveryTimeZone, 5);
             // The next immediate send has no schedule.
             const int before = static_cast<int>(peer.requestTexts(1).size());
             pane->TxtNumber->setText(QStringLiteral("0412000001"));
             pane->TxtMessage->setPlainText(QStringLiteral("Now"));
             pane->Command2_Click();
             ASSERT_TRUE(sendDone());
             // Exactly one new line, and with a blank schedule, proves the earlier scheduled
             // moment was not carried into an immediate send.
             ASSERT_EQ(peer.requestTexts(1).size(), before + 1);
             EXPECT_TRUE(
                 parseRequestLine(peer.requestTexts(1).last()).schedule.trimmed().isEmpty());
         }},
        {"group send", QDateTime(QDate(2031, 2, 3), QTime(9, 45, 30)), QStringLiteral("3"),
         [&] {
             const qint32 g = makeGroup(QStringLiteral("Later"), {"Smith|Ann|0412345601"});
             group = ui::Forms::instance<FrmGroup>();
             ASSERT_TRUE(group->ChooseGroup(g));
             group->Text2->setPlainText(QStringLiteral("Hi"));
             // Without a date picker the feature says so and sends nothing.
             contacts::SetDeliveryDatePicker(nullptr);
             group->MyButton7_Click();
             EXPECT_EQ(boxes.prompts(), QStringList{contacts::NoDatePickerMessage});
             EXPECT_FALSE(ui::Forms::isLoaded<FrmSendMessageArray>());
             contacts::SetDeliveryDatePicker(&picker);
             group->MyButton7_Click();
         },
         1, QStringLiteral("0302203109453"),
         [&] { EXPECT_EQ(group->PendingDelivery, platform::db::dateZero()); }},
        {"message builder", QDateTime(QDate(2030, 12, 31), QTime(23, 5)), QStringLiteral("5"),
         [&] {
             builder = ui::Forms::instance<FrmSendList>();
             // Two entries give the two lines this case expects, both carrying the same schedule.
             for (const char* phone : {"0412345601", "0412345602"}) {
                 builder->TxtToPhone->setText(QString::fromUtf8(phone));
                 builder->TxtMessage->setPlainText(QStringLiteral("Later"));
                 builder->CmdAddToList_Click();
             }
             builder->CmdSendDelayed_Click();
         },
         2, QStringLiteral("3112203023055"),
         [&] { EXPECT_EQ(builder->DeliveryDate, platform::db::dateZero()); }},
        {"simple message list", QDateTime(QDate(2031, 7, 4), QTime(15, 7)), QString(),
         [&] {
             const QString path =
                 writeFile(QStringLiteral("lists/one.csv"), "+0412345601\"Hi\"\r\n");
             simple = ui::Forms::instance<FrmSendListSimple>();
             // Replaces the file dialog, so AAABuildList reads the written file directly.
             simple->ChooseFile = [path](const QString&) { return path; };
             simple->AAABuildList();
             // A moment already past is refused, and none cancels.
             const QDateTime chosen = picker.moment;
             // A moment a minute before the real current time is refused with a prompt and sends
             // nothing.
             picker.moment = QDateTime::currentDateTime().addSecs(-60);
             boxes.clear();
             simple->MyButton1_Click();
             EXPECT_EQ(boxes.prompts(),
                       QStringList{"The specified delivery Date/Time has already passed. "
                                   "Please choose a later date/time."});
             // The zero date counts as a cancelled pick.
             picker.moment = platform::db::dateZero();
             boxes.clear();
             simple->MyButton1_Click();
             EXPECT_EQ(boxes.prompts(), QStringList{"Delayed Send Cancelled"});
             picker.moment = chosen;
             boxes.clear();
             // Answers the confirmation that follows the good moment.
             boxes.answer(ui::Yes);
             simple->MyButton1_Click();
         },
         1, QStringLiteral("0407203115074"),  // no zone stored: 4
         [&] {
             // 15:07 is shown on the 12-hour clock as 03:07 plus the locale's PM text, with the
             // date day first as 04/07/2031.
             EXPECT_EQ(boxes.prompts().first(),
                       QStringLiteral("Please Confirm\r\nSend the messages on :-\r\n\r\n  Fri "
                                      "04/07/2031 at 03:07 ") +
                           QLocale().pmText() + QStringLiteral("  "));
         }},
        {"message file review", QDateTime(QDate(2026, 12, 20), QTime(14, 5)), QString(),
         [&] {
             // The dialog offers the stored zone and stores it again when it closes.
             storeZone(QStringLiteral("7"));
             writeFile(QStringLiteral("Send/SilentSend1.csv"), "S1,0412000001,Sil,,Silent\r\n");
             // Two rows, one already dated and one blank, give a grid of 3 rows with its header
             // and two sent lines.
             writeFile(QStringLiteral("Send/Send1.csv"),
                       "R1,0412000002,Rae,25/12/2026 9:30 AM,One\r\nR2,0412000003,Ray,,Two\r\n");
             // A review file comes first: its window shows it and the silent file waits.
             reminders::ScanCsvPickupFolder();
             // The review window is found among the loaded forms because the scan opened it
             // itself.
             for (QWidget* top : ui::Forms::loaded())
                 if (auto* p = qobject_cast<FrmSMSPickup*>(top)) review = p;
             ASSERT_NE(review, nullptr);
             EXPECT_TRUE(review->isVisible());
             EXPECT_EQ(review->VSFlexGrid1->Rows(), 3);
             // While the review is open, the silent file stays in place and the review file has
             // been taken from the folder.
             EXPECT_TRUE(QFile::exists(folder.file(QStringLiteral("Send/SilentSend1.csv"))));
             EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("Send/Send1.csv"))));
             const QDateTime moment(QDate(2026, 12, 20), QTime(14, 5));
             // The date dialog runs modally, so this timer fires inside its event loop, sets the
             // moment and presses OK; with no modal dialog the assertion fails.
             QTimer::singleShot(0, [moment] {
                 auto* d = qobject_cast<FrmDateTimePick*>(QApplication::activeModalWidget());
                 ASSERT_NE(d, nullptr);
                 d->DTPicker2->setDateTime(moment);
                 d->CmdOk->click();
             });
             boxes.answer(ui::Yes);
             review->MyButton1->click();
             // The confirmation writes the hour on the 12-hour clock in two digits.
             EXPECT_TRUE(boxes.prompts().contains(
                 QStringLiteral("Please Confirm\r\nSend the messages on :-\r\n\r\n  Sun "
                                "20/12/2026 at 02:05 ") +
                 QLocale().pmText() + QStringLiteral("  ")))
                 << boxes.prompts().join(u'|').toStdString();
         },
         2, QStringLiteral("2012202614057"),
         [&] {
             // Once the review's batch has gone, Command7 stays disabled.
             EXPECT_FALSE(review->Command7->isEnabled());
             // The silent file goes on the next scan.
             reminders::ScanCsvPickupFolder();
             ASSERT_TRUE(sendDone());
             // The silent file's line reaches the peer with its leading 0 replaced by 61, and its
             // name and message kept.
             const auto last = peer.messages().back().line;
             EXPECT_EQ(QStringLiteral("%1|%2|%3").arg(last.phone, last.name, last.message),
                       QStringLiteral("61412000001|Sil|Silent"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        // Each case starts with no stored zone, so a case whose zone is empty gets the default
        // digit 4.
        storeZone(QString());
        picker.moment = c.moment;
        picker.zone = c.zone;
        // Counted before each send so that only this case's lines are judged.
        const int before = static_cast<int>(peer.requestTexts(1).size());
        c.send();
        ASSERT_TRUE(sendDone());
        const QStringList lines = peer.requestTexts(1).mid(before);
        ASSERT_EQ(lines.size(), c.lines);
        for (const QString& line : lines)
            EXPECT_EQ(parseRequestLine(line).schedule.trimmed(), c.schedule);
        // Where the picker stored a zone, it must still be the stored one after the send.
        if (!c.zone.isEmpty()) {
            EXPECT_EQ(storedZone(), c.zone);
        }
        c.after();
    }
}

// The minute picked is the one under way, 37 s gone: the Send pane asks whether the message goes
// now. No sends nothing; Yes sends it once, for delivery at once.
TEST_F(DelayedSend, AMomentAlreadyPastIsAskedAboutBeforeTheSendPaneSends) {
    sendpane::SendPane* pane = w->sendPane;
    // Within the current minute yet 37 s in the past, so the pane must ask rather than schedule.
    picker.moment = QDateTime::currentDateTime().addSecs(-37);
    // No is tried first: it must add no line, then Yes must add exactly one.
    for (int answer : {ui::No, ui::Yes}) {
        SCOPED_TRACE(answer);
        boxes.clear();
        boxes.answer(answer);
        const qsizetype before = peer.requestTexts(1).size();
        pane->TxtNumber->setText(QStringLiteral("0412000001"));
        pane->TxtMessage->setPlainText(QStringLiteral("Soon"));
        pane->BtnScheduledSend_Click();
        ASSERT_TRUE(sendDone());
        ASSERT_FALSE(boxes.prompts().isEmpty());
        EXPECT_TRUE(boxes.prompts()[0].contains(QLatin1String("has already passed")))
            << boxes.prompts()[0].toStdString();
        // Under either answer no scheduled moment is left on the pane.
        EXPECT_FALSE(pane->ScheduledDelivery.isValid());
        const QStringList lines = peer.requestTexts(1).mid(before);
        ASSERT_EQ(lines.size(), answer == ui::Yes ? 1 : 0);
        if (!lines.isEmpty()) {
            // The line sent after Yes has a blank schedule, so it is delivered at once.
            EXPECT_TRUE(parseRequestLine(lines[0]).schedule.trimmed().isEmpty());
        }
    }
}

// A delayed send to a day whose midnight the clock skips (every such day of the time-zone
// database in 2027 and 2028, all ahead of the program's clock) is still delayed, to that day and
// time, from every sender.
TEST_F(DelayedSend, ADayWhoseMidnightIsSkippedIsStillTheDayDelayedTo) {
    std::vector<std::pair<QByteArray, QDate>> days;
    // Keeps only clock changes that skip a midnight, and only the first change for a day already
    // taken.
    for (const auto& c :
         testsupport::ClockChanges(2027, 2028,
                                   {"America/Santiago", "America/Havana", "Asia/Beirut",
                                    "Africa/Cairo", "Atlantic/Azores"}))
        if (c.gap && c.midnight && (days.empty() || days.back().second != c.day))
            days.push_back({c.zone, c.day});
    // At least 8 such days must be found, so the test cannot pass on an empty list.
    ASSERT_GE(days.size(), 8u);
    // One group serves every day and zone.
    const qint32 g = makeGroup(QStringLiteral("Skipped"), {"Smith|Ann|0412345601"});
    for (const auto& [id, day] : days) {
        SCOPED_TRACE(id.toStdString() + ' ' + day.toString(Qt::ISODate).toStdString());
        // Each day is tried under the zone whose midnight it skips.
        testsupport::LocalZone zone(id.constData());
        // 10:00 exists on that day even though its midnight does not, so the moment must be valid.
        const QDateTime moment(day, QTime(10, 0));
        ASSERT_TRUE(moment.isValid());
        picker.moment = moment;
        picker.zone = QStringLiteral("5");
        // The expected schedule is the day as ddMMyyyy, then 1000 and zone 5.
        const QString schedule = day.toString(QStringLiteral("ddMMyyyy")) + QStringLiteral("10005");
        const std::vector<std::pair<const char*, std::function<void()>>> senders{
            {"Send pane",
             [&] {
                 w->sendPane->TxtNumber->setText(QStringLiteral("0412000001"));
                 w->sendPane->TxtMessage->setPlainText(QStringLiteral("Later"));
                 w->sendPane->BtnScheduledSend_Click();
             }},
            {"group send",
             [&] {
                 auto* group = ui::Forms::instance<FrmGroup>();
                 ASSERT_TRUE(group->ChooseGroup(g));
                 group->Text2->setPlainText(QStringLiteral("Hi"));
                 group->MyButton7_Click();
             }},
            {"message builder",
             [&] {
                 auto* builder = ui::Forms::instance<FrmSendList>();
                 builder->TxtToPhone->setText(QStringLiteral("0412345601"));
                 builder->TxtMessage->setPlainText(QStringLiteral("Later"));
                 builder->CmdAddToList_Click();
                 builder->CmdSendDelayed_Click();
             }},
        };
        for (const auto& [name, send] : senders) {
            SCOPED_TRACE(name);
            boxes.clear();
            const int before = static_cast<int>(peer.requestTexts(1).size());
            send();
            ASSERT_TRUE(sendDone());
            const QStringList lines = peer.requestTexts(1).mid(before);
            ASSERT_EQ(lines.size(), 1);
            EXPECT_EQ(parseRequestLine(lines[0]).schedule.trimmed(), schedule);
            // The builder and group windows are unloaded after each sender, so the next sender or
            // day opens fresh ones and does not reuse entries already added.
            if (auto* builder = ui::Forms::loadedOrNull<FrmSendList>()) ui::Forms::unload(builder);
            if (auto* group = ui::Forms::loadedOrNull<FrmGroup>()) ui::Forms::unload(group);
        }
    }
}
