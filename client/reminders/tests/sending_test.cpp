// Reminders and picked-up message files on their way to the SMS service test peer: the merge,
// the unattended runs, the appointment-list windows, the pickup window, the client choosers,
// and a whole scheduled day from an outside program's data source.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <cstring>
#include <iostream>
#include <map>
#include <random>
#include <memory>
#include <string_view>
#include <thread>

#include "client/messaging/sentitems.h"
#include "client/records/basGeneral.h"
#include "client/records/datetext.h"
#include "client/records/keptoutbox.h"
#include "client/reminders/FrmAutoSend.h"
#include "client/reminders/FrmChooseKivPat.h"
#include "client/reminders/FrmDateTimePick.h"
#include "client/reminders/FrmSMSPickup.h"
#include "client/reminders/FrmSMSReminder.h"
#include "client/reminders/messagingadapter.h"
#include "client/reminders/pickupfile.h"
#include "client/reminders/pickupmemory.h"
#include "client/reminders/pickuprun.h"
#include "client/reminders/tests/reminderpeer.h"
#include "platform/testsupport/builtfiles.h"
#include "platform/testsupport/localzone.h"
#include "platform/testsupport/odbcsources.h"
#include "platform/testsupport/otheruser.h"
#include "platform/testsupport/outsidefiles.h"
#include "platform/testsupport/twopcs.h"
#include "platform/ui/grid.h"
#include "platform/ui/placement.h"

namespace {

using namespace remindertest;
using reminders::AptSource;
namespace ui = platform::ui;

qint32 dayNumber(const QDate& d) { return static_cast<qint32>(QDate(1899, 12, 30).daysTo(d)); }

// The driver manager reads where its ini files are once per process, so the program keeps one
// set of test sources for its whole run.
testsupport::TestOdbcSources& odbcSources() {
    static testsupport::TestOdbcSources sources;
    return sources;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A loader of fixed rows per day, in the standard layout: time, name, clinician, mobile.
reminders::AptLoader rowsPerDay(std::map<QDate, std::vector<QStringList>> days,
                                int* calls = nullptr) {
    return [days, calls](const QDate& day, AptDayArray& apts, bool, int) {
        if (calls) ++*calls;
        auto it = days.find(day);
        if (it == days.end() || it->second.empty()) return 0;
        AptDayArray filled(apts.layout());
        for (const QStringList& r : it->second) filled.appendRow(r);
        return apts.takeRowsFrom(filled);
    };
}

// ---- Merge ------------------------------------------------------------------------------------

TEST(ReminderMerge, FieldsAreReplacedExactlyInOrder) {
    struct Case {
        const char* name;
        const QStringList* fields;
        QString text;
        QString merged;
    };
    const QStringList values{"Fri", "11/12/26", "9:30 AM", "Audiologist A", "Ann", "Lee"};
    const std::vector<Case> cases{
        {"every field", &ReminderMergeFields(),
         "<<Day>> <<Date>> <<Time>> <<Clinician>> <<Client Name>>",
         "Fri 11/12/26 9:30 AM Audiologist A Ann"},
        {"lower case stays", &ReminderMergeFields(), "<<day>> <<Day>>", "<<day>> Fri"},
        {"no sixth field in the standard list", &ReminderMergeFields(), "<<Client Surname>>",
         "<<Client Surname>>"},
        {"clinician under the hearing-aid list", &HearAidMergeFields(),
         "<<Clinician>> / <<Resource>> <<Client Surname>>", "<<Clinician>> / Audiologist A Lee"},
        {"every occurrence", &ReminderMergeFields(), "<<Time>><<Time>>", "9:30 AM9:30 AM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MergeFields(c.text, *c.fields, values), c.merged);
    }
}

TEST(ServiceText, LineBreaksBecomeBarsAndLoneReturnsGo) {
    const std::vector<std::pair<QString, QString>> cases{
        {"a\r\nb", "a||b"}, {"a\nb", "a||b"}, {"a\rb", "ab"}, {"a\r\n\r\nb  ", "a||||b"},
        {"end  ", "end"},   {"", ""},         {"x\r", "x"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(reminders::ServiceMessageText(in), out) << in.toStdString();
}

class ReminderWindow : public PeerTest {};

TEST_F(ReminderWindow, RowsAreSetCellByCellAndMergedFromTheTemplate) {
    auto* w = ui::Forms::instance<FrmSMSReminder>();
    const qint32 friday = dayNumber(QDate(2026, 12, 11));
    w->AAAAddMonetRecipient(0, QStringLiteral("Lee"), QStringLiteral("Ann\tMarie"), friday,
                            QStringLiteral("9:30 AM"), QStringLiteral("Dr Who"),
                            QStringLiteral("0412345678"), 0, 0);
    w->AAAAddMonetRecipient(0, QStringLiteral("Ng"), QStringLiteral("Bo"), friday,
                            QStringLiteral("10:00 AM"), QString(), QStringLiteral("0412345679"), 0,
                            0);
    w->AAMonetReminders(false);
    auto* g = w->VSFlexGrid1;
    ASSERT_EQ(g->Rows(), 3);
    EXPECT_EQ(g->TextMatrix(1, 0), QStringLiteral("1"));
    EXPECT_EQ(g->TextMatrix(1, 3), QStringLiteral("Ann\tMarie"));
    EXPECT_EQ(g->TextMatrix(1, 4), QStringLiteral("Lee"));
    EXPECT_EQ(g->TextMatrix(1, 5), QStringLiteral("11/12/26"));
    EXPECT_EQ(g->TextMatrix(1, 8), QStringLiteral("0412345678"));
    EXPECT_EQ(g->TextMatrix(0, 7), QStringLiteral("Clinician"));
    // A date column that is not a date: no weekday, the text as it stands.
    g->setTextMatrix(2, 5, QStringLiteral("soon"));
    w->TxtTemplate->setPlainText(
        QStringLiteral("<<Day>>|<<Date>>|<<Time>>|<<Clinician>>|<<Client Name>>"));
    EXPECT_EQ(w->MergeRow(1), QStringLiteral("Fri|11/12/26|9:30 AM|Dr Who|Ann\tMarie"));
    EXPECT_EQ(w->MergeRow(2), QStringLiteral("|soon|10:00 AM||Bo"));
    for (int row : {0, -1, 3}) EXPECT_EQ(w->MergeRow(row), QString()) << row;
    // "Next Step" refuses a template of blanks; the build fills every row and counts them.
    w->TxtTemplate->setPlainText(QStringLiteral("   "));
    w->Command8->click();
    EXPECT_EQ(boxes.prompts().size(), 1u);
    EXPECT_EQ(g->TextMatrix(1, 9), QString());
    w->TxtTemplate->setPlainText(QStringLiteral("Hi <<Client Name>>"));
    w->Command8->click();
    EXPECT_EQ(g->TextMatrix(2, 9), QStringLiteral("Hi Bo"));
    EXPECT_EQ(w->LblItemCount->text(), QStringLiteral("( 2 Items)"));
    EXPECT_EQ(w->SSTab1->currentIndex(), 1);

    // Review: the current row's message in the preview, an edit written back, a row deleted.
    w->show();
    g->setRow(2);
    EXPECT_EQ(w->TxtMergeCtrl->toPlainText(), QStringLiteral("Hi Bo"));
    EXPECT_TRUE(w->Command4->isHidden());
    w->TxtMergeCtrl->setPlainText(QStringLiteral("Hi Bo, bring your card"));
    EXPECT_FALSE(w->Command4->isHidden());
    w->Command4->click();
    EXPECT_EQ(g->TextMatrix(2, 9), QStringLiteral("Hi Bo, bring your card"));
    EXPECT_TRUE(w->Command4->isHidden());
    boxes.clear();
    boxes.answer(ui::No).answer(ui::Yes);
    w->Command6->click();
    EXPECT_EQ(g->Rows(), 3);
    w->Command6->click();
    EXPECT_EQ(boxes.prompts(),
              QStringList(2, QStringLiteral("Delete Bo Ng from the Recipient List?")));
    ASSERT_EQ(g->Rows(), 2);
    EXPECT_EQ(g->TextMatrix(1, 4), QStringLiteral("Lee"));
}

// The question before removing a reminder names its recipient in words the user can match to
// the row: a client on the diary without forenames is named by surname or number.
TEST_F(ReminderWindow, DeletingAReminderNamesItsRecipientEvenWithoutForenames) {
    auto* w = ui::Forms::instance<FrmSMSReminder>();
    const qint32 friday = dayNumber(QDate(2026, 12, 11));
    const struct {
        const char* name;
        QString surname, forenames, phone;
    } cases[] = {
        {"with forenames", QStringLiteral("Ng"), QStringLiteral("Bo"),
         QStringLiteral("0412345679")},
        {"surname only", QStringLiteral("Lee"), QString(), QStringLiteral("0412345670")},
    };
    for (const auto& c : cases)
        w->AAAAddMonetRecipient(0, c.surname, c.forenames, friday, QStringLiteral("9:30 AM"),
                                QStringLiteral("Dr Who"), c.phone, 0, 0);
    w->AAMonetReminders(false);
    w->TxtTemplate->setPlainText(QStringLiteral("Hi"));
    w->Command8->click();
    w->show();
    auto* g = w->VSFlexGrid1;
    ASSERT_EQ(g->Rows(), 3);
    for (int row = 1; row <= 2; ++row) {
        const auto& c = cases[row - 1];
        SCOPED_TRACE(c.name);
        g->setRow(row);
        boxes.clear();
        QTest::mouseClick(w->Command6, Qt::LeftButton);
        ASSERT_EQ(boxes.prompts().size(), 1);
        const QString asked = boxes.prompts()[0];
        const QString named = c.forenames.isEmpty() ? c.surname : c.forenames;
        EXPECT_TRUE(asked.contains(named) || asked.contains(c.phone)) << asked.toStdString();
        EXPECT_EQ(g->Rows(), 3);
    }
}

// ---- Unattended runs ---------------------------------------------------------------------------

class UnattendedRuns : public PeerTest {};

TEST_F(UnattendedRuns, EachRunSendsItsOwnRowsOnly) {
    addTemplate(
        QStringLiteral("Front_Desk"), QStringLiteral("Standard"),
        QStringLiteral("Hi <<Client Name>>, <<Day>> <<Time>> with <<Clinician>>\r\nReply Y"));
    const QDate mon(2026, 12, 14), tue(2026, 12, 15), wed(2026, 12, 16);
    // Made the day before: every booking is still to come.
    reminders::SetClock([] { return QDateTime(QDate(2026, 12, 13), QTime(16, 6)); });
    int loads = 0;
    reminders::SetAptLoader(AptSource::Thrane,
                            rowsPerDay({{mon,
                                         {{"9:00 AM", "Ann", "Dr B", "0412 345 678"},
                                          {"9:30 AM", "Bob", "Dr B", "07 3333 4444"},
                                          {"8:00 AM", "Cy", "(Blank)", "+61 412 345 670"}}},
                                        {tue, {{"10:00 AM", "Di", "Dr B", "0412000111"}}}},
                                       &loads));

    FrmThrane7::AAAAutoReminders(mon, false, QDateTime());
    ASSERT_TRUE(waitForMessages(2));
    EXPECT_FALSE(ui::Forms::isLoaded<FrmSMSReminder>());
    FrmThrane7::AAAAutoReminders(tue, false, QDateTime(QDate(2026, 12, 15), QTime(18, 0)));
    ASSERT_TRUE(waitForMessages(3));
    EXPECT_EQ(received(), (QStringList{"61412345678|Ann|Hi Ann, Mon 9:00 AM with Dr B||Reply Y",
                                       "61412345670|Cy|Hi Cy, Mon 8:00 AM with  ||Reply Y",
                                       "61412000111|Di|Hi Di, Tue 10:00 AM with Dr B||Reply Y"}));
    EXPECT_EQ(peer.messages()[0].line.schedule.trimmed(), QString());
    EXPECT_EQ(peer.messages()[2].line.schedule, QStringLiteral("1512202618004"));
    QSet<int> ids;
    for (const auto& m : peer.messages()) ids.insert(m.line.msgId);
    EXPECT_EQ(ids.size(), 3);

    // A day without appointments, and a run without a day, send nothing more.
    FrmThrane7::AAAAutoReminders(wed, false, QDateTime());
    FrmThrane7::AAAAutoReminders(QDate(), false, QDateTime());
    ASSERT_TRUE(SendsAtRest());
    EXPECT_EQ(peer.messages().size(), 3u);
    EXPECT_EQ(loads, 3);
    EXPECT_FALSE(ui::Forms::isLoaded<FrmSMSReminder>());
}

// A delivery time inside the hour a clock change skips goes when the clock has jumped, never at
// once; runs made on the Friday and on the Saturday before the change alike.
TEST_F(UnattendedRuns, ADeliveryInTheSkippedHourGoesWhenTheClockHasJumped) {
    struct Case {
        const char* zone;
        QDate friday;
        QTime deliver;
        const char* schedule;  // date and time of the request line
    };
    const std::vector<Case> cases{
        {"Australia/Sydney", QDate(2026, 10, 2), QTime(2, 30), "041020260300"},
        {"Europe/London", QDate(2026, 3, 27), QTime(1, 30), "290320260200"},
        {"America/New_York", QDate(2026, 3, 6), QTime(2, 0), "080320260300"},
        // Zones whose Sunday midnight is skipped: the day itself has no 0:00.
        {"America/Santiago", QDate(2026, 9, 4), QTime(0, 30), "060920260100"},
        {"America/Havana", QDate(2027, 3, 12), QTime(0, 0), "140320270100"},
        {"Asia/Beirut", QDate(2027, 3, 26), QTime(9, 0), "280320270900"},
    };
    addTemplate(QStringLiteral("Front_Desk"), QStringLiteral("Standard"),
                QStringLiteral("Hi <<Client Name>>, <<Day>> <<Time>>"));
    setSetting("Options", "Link", QStringLiteral("0"));
    QDateTime now;
    reminders::SetClock([&] { return now; });
    std::size_t sent = 0;
    for (const Case& c : cases) {
        testsupport::LocalZone zone(c.zone);
        const QDate monday = c.friday.addDays(3);
        for (const int weekday : {6, 7}) {  // Friday, Saturday
            SCOPED_TRACE(std::string(c.zone) + (weekday == 6 ? " Friday" : " Saturday"));
            // Each run its own booking: a booking two runs reach is reminded once.
            reminders::SetAptLoader(
                AptSource::Thrane,
                rowsPerDay({{monday,
                             {{"9:00 AM", weekday == 6 ? "Ann" : "Bea", "Dr B", "0412 345 678"}}}}));
            platform::settings::DeleteSetting(App, QStringLiteral("Auto"));
            const QString row = QString::number(weekday), key = QString::number(weekday - 1);
            setSetting("Auto", "State", QStringLiteral("1"));
            setSetting("Auto", "Prompt", QStringLiteral("2"));
            setSetting("Auto", qPrintable("DayPrepare" + row), QStringLiteral("Next Monday"));
            setSetting("Auto", qPrintable("DayDeliver" + row), QStringLiteral("Next Sunday"));
            setSetting("Auto", qPrintable("WhenDayDeliverHr" + key),
                       QString::number(c.deliver.hour()));
            setSetting("Auto", qPrintable("WhenDayDeliverMin" + key),
                       QString::number(c.deliver.minute()));
            now = QDateTime(c.friday.addDays(weekday - 6), QTime(16, 6));
            auto* scheduler = ui::Forms::instance<FrmAutoSend>();
            for (int i = 0; i < 6; ++i) scheduler->Timer1_Timer();
            ASSERT_TRUE(waitForMessages(static_cast<int>(++sent)))
                << boxes.prompts().join(u'\n').toStdString();
            ASSERT_EQ(peer.messages().size(), sent);
            EXPECT_EQ(peer.messages().back().line.schedule.left(12), QLatin1String(c.schedule));
            ui::Forms::unload(scheduler);
        }
    }
    EXPECT_TRUE(boxes.prompts().isEmpty()) << boxes.prompts().join(u'\n').toStdString();
}

TEST_F(UnattendedRuns, ATemplateTooShortSendsNothingAndSaysWhy) {
    basGeneral::SetProgramFolder(folder.path());
    addTemplate(QStringLiteral("Front_Desk"), QStringLiteral("Blank"), QStringLiteral(" x "));
    const QDate mon(2026, 12, 14);
    reminders::SetAptLoader(AptSource::HearAid, [&](const QDate&, AptDayArray& apts, bool, int) {
        AptDayArray filled(AptDayArray::Layout::HearingAid);
        filled.appendRow({"9:00 AM", "Lee", "Ann", "Aud", "12345"});
        return apts.takeRowsFrom(filled);
    });
    FrmHearAidBookings::AutoSend(mon, false, QDateTime());
    ASSERT_TRUE(SendsAtRest());
    EXPECT_TRUE(peer.messages().empty());
    ASSERT_TRUE(ui::Forms::isLoaded<FrmSMSReminder>());
    EXPECT_TRUE(ui::Forms::loadedOrNull<FrmSMSReminder>()->isVisible());
    QFile log(basGeneral::ProgramLogPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("shorter than 3 characters"));
}

// Everything the user sees of a reminder window's list.
QStringList windowState(FrmSMSReminder* w) {
    QStringList out;
    for (int r = 0; r < w->VSFlexGrid1->Rows(); ++r)
        for (int c = 0; c < w->VSFlexGrid1->Cols(); ++c) out << w->VSFlexGrid1->TextMatrix(r, c);
    out << QString::number(w->SSTab1->currentIndex()) << w->TxtTemplate->toPlainText()
        << QString::number(w->isVisible()) << QString::number(w->Command7->isEnabled())
        << QString::number(w->MyButton1->isEnabled());
    return out;
}

TEST_F(UnattendedRuns, AScheduledRunLeavesTheUsersReminderWindowAsItWas) {
    struct Case {
        const char* name;
        const char* link;
        const char* prompt;
        AptSource source;
        QStringList row;  // the one appointment of the run's day
        QString sent;     // empty: the run is shown instead
    };
    const std::vector<Case> cases{
        {"practice product, sent",
         "0",
         "2",
         AptSource::Thrane,
         {"9:30 AM", "Cy", "Dr B", "0412 345 670"},
         "61412345670|Cy|Hi Cy, Fri 9:30 AM"},
        {"hearing aid, sent",
         "8",
         "2",
         AptSource::HearAid,
         {"9:30 AM", "Oh", "Cy", "Aud", "0412 345 670"},
         "61412345670|Cy Oh|Hi Cy, Fri 9:30 AM"},
        {"hearing aid, shown",
         "8",
         "0",
         AptSource::HearAid,
         {"9:30 AM", "Oh", "Cy", "Aud", "0412 345 670"},
         QString()},
    };
    addTemplate(QStringLiteral("Front_Desk"), QStringLiteral("Standard"),
                QStringLiteral("Hi <<Client Name>>, <<Day>> <<Time>>"));
    const QDateTime now(QDate(2026, 12, 10), QTime(16, 6));  // a Thursday, past the prepare time
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The user's own list: two reminders built and reviewed, not sent yet.
        QPointer<FrmSMSReminder> user = ui::Forms::instance<FrmSMSReminder>();
        const qint32 monday = dayNumber(QDate(2026, 12, 14));
        user->AAAAddFrontDeskRecipient(0, QString(), QStringLiteral("Ann"), monday,
                                       QStringLiteral("9:00 AM"), QStringLiteral("Dr A"),
                                       QStringLiteral("0412111222"), 0, 0);
        user->AAAAddFrontDeskRecipient(0, QString(), QStringLiteral("Bo"), monday,
                                       QStringLiteral("10:00 AM"), QStringLiteral("Dr A"),
                                       QStringLiteral("0412333444"), 0, 0);
        user->AAFrontDeskReminders(false);
        user->Command8->click();
        ASSERT_EQ(user->VSFlexGrid1->TextMatrix(2, 9), QStringLiteral("Hi Bo, Mon 10:00 AM"));
        const QStringList before = windowState(user);
        const std::size_t sentBefore = peer.messages().size();

        const QDate friday(2026, 12, 11);
        reminders::SetAptLoader(AptSource::Thrane, rowsPerDay({}));
        reminders::SetAptLoader(c.source, [&](const QDate& day, AptDayArray& apts, bool, int) {
            if (day != friday) return 0;
            AptDayArray filled(apts.layout());
            filled.appendRow(c.row);
            return apts.takeRowsFrom(filled);
        });
        // The user's appointment list, on another day.
        auto* list = ui::Forms::instance<FrmThrane7>();
        list->show();
        list->MonthView1_DateClick(QDate(2026, 12, 14));
        const QString listHeading = list->Label2->text();
        setSetting("Options", "Link", QLatin1String(c.link));
        setSetting("Auto", "State", QStringLiteral("1"));
        setSetting("Auto", "Prompt", QLatin1String(c.prompt));
        reminders::SetClock([&] { return now; });
        auto* scheduler = ui::Forms::instance<FrmAutoSend>();
        // The user asks for the day's run again.
        scheduler->Command2->click();
        for (int i = 0; i < 6; ++i) scheduler->Timer1_Timer();

        if (!c.sent.isEmpty()) {
            ASSERT_TRUE(waitForMessages(static_cast<int>(sentBefore) + 1));
            EXPECT_EQ(received().mid(static_cast<qsizetype>(sentBefore)), QStringList{c.sent});
        } else {
            // The run's list comes up in a window of its own, built, for the user to send.
            FrmSMSReminder* shown = nullptr;
            for (QWidget* w : ui::Forms::loaded())
                if (auto* r = qobject_cast<FrmSMSReminder*>(w); r && r != user) shown = r;
            ASSERT_NE(shown, nullptr);
            EXPECT_TRUE(shown->isVisible());
            ASSERT_EQ(shown->VSFlexGrid1->Rows(), 2);
            EXPECT_EQ(shown->VSFlexGrid1->TextMatrix(1, 9), QStringLiteral("Hi Cy, Fri 9:30 AM"));
        }
        ASSERT_TRUE(SendsAtRest());
        EXPECT_EQ(peer.messages().size(), sentBefore + (c.sent.isEmpty() ? 0u : 1u));
        ASSERT_FALSE(user.isNull()) << "the user's reminder window was unloaded";
        EXPECT_EQ(ui::Forms::loadedOrNull<FrmSMSReminder>(), user.data());
        EXPECT_EQ(windowState(user), before);
        EXPECT_EQ(ui::Forms::loadedOrNull<FrmThrane7>(), list);
        EXPECT_EQ(list->Label2->text(), listHeading);
        EXPECT_EQ(list->rowsLoaded(), 0);

        ui::Forms::unloadAll();
        testsupport::settled();
    }
}

// ---- Appointment-list windows ------------------------------------------------------------------

TEST(AptSort, CliniciansDescendingByCodeThenTimes) {
    AptDayArray t;
    for (const QStringList& r : std::vector<QStringList>{{"10:00 AM", "a", "Smith"},
                                                         {"9:30 AM", "b", ""},
                                                         {"10:00 AM", "c", "brown"},
                                                         {"9:30 AM", "d", "Smith"},
                                                         {"junk", "e", "Adams"},
                                                         {"2:05 PM", "f", "Adams"},
                                                         {"9:30 AM", "g", "Smith"}})
        t.appendRow(r);
    reminders::SortAptDay(t, t.rowCount());
    QStringList order;
    for (int r = 0; r < t.rowCount(); ++r) order << t.cell(1, r);
    EXPECT_EQ(order, (QStringList{"c", "d", "g", "a", "e", "f", "b"}));
}

// A mobile is one in its own country's numbering, whatever the site's country; the hand-over
// and the unattended run drop no patient of another country without a word, nor one whose
// number is none of the country's (too short, or no country to read it in): the gate names it.
// A landline is left out.
TEST(AptSort, MobileTest) {
    struct Case {
        const char* zone;
        const char* phone;
        bool handedOver;
        bool anyDigit;
    };
    for (const Case& c : std::vector<Case>{{"61", "0412 345 678", true, true},
                                           {"61", "+61 412 345 678", true, true},
                                           {"61", "07 3333 4444", false, true},
                                           {"61", "041 234 567", true, true},
                                           {"61", "none", false, false},
                                           {"61", "+64 21 123 4567", true, true},
                                           {"61", "+44 7911 123456", true, true},
                                           {"64", "021 123 4567", true, true},
                                           {"64", "09 309 1234", false, true},
                                           {"44", "07911 123456", true, true},
                                           {"353", "087 123 4567", true, true},
                                           {"65", "8123 4567", true, true},
                                           {"65", "6123 4567", false, true},
                                           {"1", "(650) 253-0000", true, true},
                                           {"", "0412 345 678", true, true},
                                           {"", "none", false, false}}) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.phone);
        MSMS::CurrentAccount().CountryZone = QString::fromLatin1(c.zone);
        const QString digits = reminders::PhoneDigits(QLatin1String(c.phone));
        EXPECT_EQ(reminders::PassesMobileTest(digits, false), c.handedOver);
        EXPECT_EQ(reminders::PassesMobileTest(digits, true), c.anyDigit);
    }
    MSMS::CurrentAccount().CountryZone.clear();
}

class AptWindows : public PeerTest {
protected:
    const QDate day{2026, 12, 14};
    const QDate empty{2026, 12, 15};
};

TEST_F(AptWindows, MonetListsCliniciansAndHandsOverNames) {
    reminders::SetAptLoader(AptSource::Monet,
                            rowsPerDay({{day,
                                         {{"9:30 AM", "Mary Jane Smith", "Smith", "0412345678"},
                                          {"9:00 AM", " Cher ", "Smith", "0412345679"},
                                          {"9:00 AM", "Al", "brown", "0412345670"},
                                          {"9:00 AM", "Bea", "", "0412345671"},
                                          {"9:00 AM", "Cal", "Adams", "0298765432"}}}}));
    reminders::SetDayPrompt([&] { return day; });
    FrmMonet::Open();
    auto* w = ui::Forms::loadedOrNull<FrmMonet>();
    ASSERT_NE(w, nullptr);
    QStringList list;
    for (int i = 0; i < w->List1->count(); ++i) list << w->List1->item(i)->text();
    EXPECT_EQ(list, (QStringList{"brown", "Smith", "Adams", ""}));
    EXPECT_EQ(w->Label2->text(), QStringLiteral("Appointments for Mon 14/12/2026"));
    EXPECT_EQ(w->VSFlexGrid1->Rows(), 1);

    w->Command1->click();
    auto* r = ui::Forms::loadedOrNull<FrmSMSReminder>();
    ASSERT_NE(r, nullptr);
    QStringList rows;
    for (int i = 1; i < r->VSFlexGrid1->Rows(); ++i)
        rows << QStringLiteral("%1|%2|%3|%4")
                    .arg(r->VSFlexGrid1->TextMatrix(i, 3), r->VSFlexGrid1->TextMatrix(i, 4),
                         r->VSFlexGrid1->TextMatrix(i, 7), r->VSFlexGrid1->TextMatrix(i, 8));
    EXPECT_EQ(rows, (QStringList{"Al||brown|0412345670", "Cher||Smith|0412345679",
                                 "Mary|Jane Smith|Smith|0412345678", "Bea|||0412345671"}));
    ui::Forms::unload(r);

    // The selected rows hand the whole name over as the surname.
    w->List1->setCurrentRow(1);
    ASSERT_EQ(w->VSFlexGrid1->Rows(), 3);
    w->VSFlexGrid1->selectRow(1);
    w->Command2->click();
    r = ui::Forms::loadedOrNull<FrmSMSReminder>();
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->VSFlexGrid1->Rows(), 2);
    EXPECT_EQ(r->VSFlexGrid1->TextMatrix(1, 3), QString());
    EXPECT_EQ(r->VSFlexGrid1->TextMatrix(1, 4), QStringLiteral("Mary Jane Smith"));
    ui::Forms::unload(r);
    testsupport::settled();

    // An empty day after a full one lists nothing and sends nothing.
    w->MonthView1_DateClick(empty);
    EXPECT_EQ(w->List1->count(), 0);
    w->Command1->click();
    EXPECT_FALSE(ui::Forms::isLoaded<FrmSMSReminder>());
}

// Two appointments alike in every cell (a patient booked twice into one slot), both chosen: the
// day loaded again must keep both chosen, as the user left them. Wrong now: the choice is kept by
// the row's cells alone, so both names find the first of the two and one choice is lost.
TEST_F(AptWindows, AReloadKeepsBothOfTwoIdenticalChosenAppointments) {
    reminders::SetAptLoader(AptSource::Monet,
                            rowsPerDay({{day,
                                         {{"9:00 AM", "Al", "brown", "0412345670"},
                                          {"9:00 AM", "Al", "brown", "0412345670"},
                                          {"9:30 AM", "Bea", "brown", "0412345671"}}}}));
    reminders::SetDayPrompt([&] { return day; });
    FrmMonet::Open();
    auto* w = ui::Forms::loadedOrNull<FrmMonet>();
    ASSERT_NE(w, nullptr);
    w->List1->setCurrentRow(0);
    ASSERT_EQ(w->VSFlexGrid1->Rows(), 4);
    QItemSelectionModel* s = w->VSFlexGrid1->selectionModel();
    for (int r : {0, 1})
        s->setCurrentIndex(w->VSFlexGrid1->model()->index(r, 1),
                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    ASSERT_EQ(s->selectedRows().size(), 2);
    w->MonthView1_DateClick(day);
    ASSERT_EQ(w->VSFlexGrid1->Rows(), 4);
    EXPECT_EQ(w->VSFlexGrid1->selectionModel()->selectedRows().size(), 2);
}

// What each window hands the reminder window from each of its three send commands.
TEST_F(AptWindows, EachWindowHandsOverItsOwnValues) {
    struct Source {
        const char* name;
        AptSource source;
        std::function<FrmAppointmentList*()> open;
        QString all, current, selected;  // surname|first name|time|clinician|phone
    };
    const auto opened = [](auto* w) { return static_cast<FrmAppointmentList*>(w); };
    reminders::SetDayPrompt([&] { return day; });
    const std::vector<Source> sources{
        {"practice product", AptSource::Thrane,
         [&] {
             FrmThrane7::AAAAptReminders();
             return opened(ui::Forms::loadedOrNull<FrmThrane7>());
         },
         "|Mary Jane Smith| 9:00 AM|Dr B|0412345678",
         "| Mary Jane Smith | 9:00 AM| Dr B |0412 345 678",
         "|Mary Jane Smith|9:00 AM|Dr B|0412 345 678"},
        {"front desk", AptSource::FrontDesk,
         [&] {
             FrmFrontDesk::Open();
             return opened(ui::Forms::loadedOrNull<FrmFrontDesk>());
         },
         "|Mary Jane Smith| 9:00 AM| Dr B |0412345678",
         "| Mary Jane Smith | 9:00 AM| Dr B |0412 345 678",
         "|Mary Jane Smith|9:00 AM|Dr B|0412 345 678"},
        {"monet", AptSource::Monet,
         [&] {
             FrmMonet::Open();
             return opened(ui::Forms::loadedOrNull<FrmMonet>());
         },
         "Jane Smith|Mary| 9:00 AM| Dr B |0412345678",
         " Mary Jane Smith || 9:00 AM| Dr B |0412 345 678",
         "Mary Jane Smith||9:00 AM|Dr B|0412 345 678"},
        {"external", AptSource::External,
         [&] {
             FrmExternalApts::AAAShow(2);
             return opened(ui::Forms::loadedOrNull<FrmExternalApts>());
         },
         "Jane Smith|Mary| 9:00 AM| Dr B |0412345678",
         " Mary Jane Smith || 9:00 AM| Dr B |0412 345 678",
         "Mary Jane Smith||9:00 AM|Dr B|0412 345 678"},
        {"networked edition", AptSource::NetHalvic,
         [&] {
             FrmNetHalvic::Open();
             return opened(ui::Forms::loadedOrNull<FrmNetHalvic>());
         },
         "Mary Jane Smith|Jo| 9:00 AM| Dr B |0412345678",
         " Mary Jane Smith | Jo | 9:00 AM| Dr B |0412 345 678",
         " Mary Jane Smith | Jo | 9:00 AM| Dr B |0412 345 678"},
        {"hearing aid", AptSource::HearAid,
         [&] {
             FrmHearAidBookings::AAAAptReminders();
             return opened(ui::Forms::loadedOrNull<FrmHearAidBookings>());
         },
         "Lee|Ann| 9:00 AM| Aud |0412345678", " Lee | Ann | 9:00 AM| Aud |0412 345 678",
         "Lee| Ann |9:00 AM|Aud|0412 345 678"},
    };
    const auto reminderRow = [] {
        auto* r = ui::Forms::loadedOrNull<FrmSMSReminder>();
        if (!r || r->VSFlexGrid1->Rows() != 2) return QStringLiteral("<no single row>");
        QStringList cells;
        for (int c : {4, 3, 6, 7, 8}) cells << r->VSFlexGrid1->TextMatrix(1, c);
        ui::Forms::unload(r);
        return cells.join(u'|');
    };
    for (const Source& s : sources) {
        SCOPED_TRACE(s.name);
        const bool hearAid = s.source == AptSource::HearAid;
        reminders::SetAptLoader(s.source, [hearAid](const QDate&, AptDayArray& apts, bool, int) {
            AptDayArray filled(apts.layout());
            filled.appendRow(
                hearAid ? QStringList{" 9:00 AM", " Lee ", " Ann ", " Aud ", "0412 345 678"}
                        : QStringList{" 9:00 AM", " Mary Jane Smith ", " Dr B ", "0412 345 678",
                                      " Jo "});
            return apts.takeRowsFrom(filled);
        });
        FrmAppointmentList* w = s.open();
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(w->List1->count(), 1);
        w->Command1->click();
        EXPECT_EQ(reminderRow(), s.all);
        w->List1->setCurrentRow(0);
        w->Command3->click();
        EXPECT_EQ(reminderRow(), s.current);
        w->VSFlexGrid1->selectRow(0);
        w->Command2->click();
        EXPECT_EQ(reminderRow(), s.selected);
        ui::Forms::unload(w);
    }
}

// The calendar and the send commands at the right are seen whole from the first look: while
// the day prompt is up it covers neither, and after a day is chosen or the prompt cancelled
// each command has room for its caption.
TEST_F(AptWindows, TheSendCommandsAreWholeWithOrWithoutADay) {
    const ui::WindowPlacement placement;
    reminders::SetAptLoader(AptSource::Monet,
                            rowsPerDay({{day,
                                         {{"9:30 AM", "Mary Jane Smith", "Smith", "0412345678"},
                                          {"9:00 AM", "Al", "brown", "0412345670"}}}}));
    for (const bool chosen : {false, true}) {
        SCOPED_TRACE(chosen ? "a day chosen" : "no day chosen");
        bool prompted = false;
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* prompt = qobject_cast<FrmPickDay*>(QApplication::activeModalWidget());
            if (!prompt || !prompt->isVisible()) return;
            poll.stop();
            prompted = true;
            auto* w = ui::Forms::loadedOrNull<FrmMonet>();
            ASSERT_NE(w, nullptr);
            const QRect covered = prompt->frameGeometry();
            for (QWidget* side : std::initializer_list<QWidget*>{w->MonthView1, w->Command1,
                                                                 w->Command3, w->Command2}) {
                const QRect at(side->mapToGlobal(QPoint(0, 0)), side->size());
                EXPECT_FALSE(covered.intersects(at))
                    << side->metaObject()->className() << " at " << at.x() << "," << at.y()
                    << " under the prompt " << covered.x() << ".." << covered.right();
            }
            if (chosen) {
                prompt->MonthView1->setSelectedDate(day);
                QTest::keyClick(prompt->CmdOk, Qt::Key_Space);
            } else {
                QTest::keyClick(prompt, Qt::Key_Escape);
            }
        });
        poll.start();
        FrmMonet::Open();
        EXPECT_TRUE(prompted);
        auto* w = ui::Forms::loadedOrNull<FrmMonet>();
        ASSERT_NE(w, nullptr);
        QApplication::processEvents();
        EXPECT_EQ(w->Label2->text().isEmpty(), !chosen);
        for (QPushButton* b : {w->Command1, w->Command3, w->Command2}) {
            SCOPED_TRACE(b->text().toStdString());
            const QRect at(b->mapTo(w, QPoint(0, 0)), b->size());
            EXPECT_GE(b->width(), b->sizeHint().width());
            EXPECT_TRUE(w->rect().contains(at)) << at.right() << " > " << w->width();
        }
        ui::Forms::unload(w);
    }
}

TEST_F(AptWindows, ASecondLoadWaitsForTheFirst) {
    int calls = 0;
    FrmFrontDesk* window = nullptr;
    reminders::SetAptLoader(AptSource::FrontDesk,
                            [&](const QDate& d, AptDayArray& apts, bool, int) {
                                ++calls;
                                // A box of the loader is up: the user clicks another day meanwhile.
                                if (calls == 1) window->MonthView1_DateClick(d.addDays(1));
                                AptDayArray filled;
                                filled.appendRow({"9:00 AM", "Ann", "Dr B", "0412345678"});
                                return apts.takeRowsFrom(filled);
                            });
    reminders::SetDayPrompt([] { return QDate(); });
    FrmFrontDesk::Open();
    window = ui::Forms::loadedOrNull<FrmFrontDesk>();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(calls, 0);  // the day dialog was cancelled
    EXPECT_EQ(window->Label2->text(), QString());
    window->MonthView1_DateClick(day);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(window->List1->count(), 1);
}

// The bytes of a literal, NULs and all.
template <std::size_t N>
QByteArray bytesOf(const char (&s)[N]) {
    return QByteArray(s, qsizetype(N - 1));
}

// ---- Pickup ------------------------------------------------------------------------------------

class Pickup : public PeerTest {
protected:
    Pickup() {
        setSetting("ExternalApp", "Folder", folder.path());
        reminders::SetClock([] { return QDateTime(QDate(2026, 12, 11), QTime(9, 0)); });
    }
    QString dropped(const QString& name) const {
        return folder.file(QStringLiteral("Send/") + name);
    }
    static std::vector<FrmSMSPickup*> pickupWindows() {
        std::vector<FrmSMSPickup*> out;
        for (QWidget* w : ui::Forms::loaded())
            if (auto* p = qobject_cast<FrmSMSPickup*>(w)) out.push_back(p);
        return out;
    }
    // Scans as the background cycle makes them.
    static void scanTicks(int ticks) {
        for (int tick = 0; tick < ticks; ++tick) reminders::ScanCsvPickupFolder();
    }
    // Waits until what was handed to the sender has gone: no batch is left and no batch window.
    bool settle() { return waitForMessages(0); }
    // No box shown, the writers named, and no Send folder yet: the Send folder's path.
    QString freshCase(const char* writers) {
        boxes.clear();
        setSetting("ExternalApp", "Writers", QLatin1String(writers));
        const QString send = folder.file(QStringLiteral("Send"));
        QDir(send).removeRecursively();
        return send;
    }
    // The background cycle's scans with the main window up, and what they send gone.
    void scanWithWindowUp(std::size_t sentBefore, bool sends);
    // Writes `bytes` to `path` as another local user, opening it with `flags` besides O_WRONLY.
    static bool writeAsOtherUser(const QByteArray& path, const QByteArray& bytes, int flags) {
        return testsupport::asOtherUser([&] {
            const int fd = ::open(path.constData(), O_WRONLY | flags, 0644);
            return fd >= 0 &&
                   ::write(fd, bytes.constData(), std::size_t(bytes.size())) == bytes.size() &&
                   ::close(fd) == 0;
        });
    }
    // One start of the program (ChildStartsAndScans) on this folder, with `env` added: what it
    // said it sent and told.
    // Started on another PC of a share instead, where `pc` names one: that PC's own settings,
    // its view of the share as its working and pickup folder.
    struct OnPc {
        const testsupport::TwoPcShare* share = nullptr;
        QString folder;
        QString config;
        QString host;
    };
    QString startChild(const QProcessEnvironment& added = {}) { return startChildOn(nullptr, added); }
    QString startChildOn(const OnPc* on, const QProcessEnvironment& added = {}) {
        const OnPc pc = on ? *on : OnPc{};
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ORLIMAR_PICKUP_CHILD_CONFIG"),
                   pc.share ? pc.config : qEnvironmentVariable("XDG_CONFIG_HOME"));
        env.insert(QStringLiteral("ORLIMAR_PICKUP_CHILD_FOLDER"),
                   pc.share ? pc.folder : folder.path());
        // The same working folder, and so the same SMSLog.MDB, as a start of the program has.
        env.insert(QStringLiteral("ORLIMAR_PICKUP_CHILD_WORK"),
                   pc.share ? pc.folder : QDir::currentPath());
        env.insert(added);
        const QString program = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
        const QStringList arguments{QStringLiteral("--gtest_filter=Pickup.ChildStartsAndScans")};
        child.setProcessChannelMode(QProcess::MergedChannels);
        if (pc.share) {
            const auto [command, args] =
                pc.share->asOtherPc(program, arguments, pc.folder, env, pc.host);
            child.setProcessEnvironment(env);
            child.start(command, args);
        } else {
            child.setProcessEnvironment(env);
            child.start(program, arguments);
        }
        const bool finished = child.waitForFinished(120000);
        const QString output = QString::fromUtf8(child.readAll());
        EXPECT_TRUE(finished);
        EXPECT_EQ(child.exitCode(), 0) << output.right(2000).toStdString();
        const qsizetype at = output.indexOf(QStringLiteral("SENT "));
        return at < 0 ? output.right(2000) : output.mid(at).section(u'\n', 0, 0);
    }
    // What the working folder's log remembers of files that could not be taken.
    static QStringList rememberedReads() {
        platform::db::Connection cn;
        cn.open(QStringLiteral("SMSLog.MDB"));
        QStringList out;
        for (auto rs = cn.query(QStringLiteral("SELECT Entry FROM UntakenFile ORDER BY ID"));
             !rs.eof(); rs.moveNext())
            out << rs.text(QStringLiteral("Entry"));
        return out;
    }
    static void append(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Append));
        f.write(bytes);
    }
    // Drops `file` as a silent file and gives the `count` messages it sent.
    QStringList sentFrom(const QByteArray& file, int count) {
        const qsizetype before = qsizetype(peer.messages().size());
        boxes.clear();
        writeFile(dropped(QStringLiteral("SilentSend1.csv")), file);
        reminders::ScanCsvPickupFolder();
        if (!waitForMessages(int(before) + count)) return {};
        if (!SendsAtRest()) return {};
        EXPECT_EQ(qsizetype(peer.messages().size()), before + count);
        return received().mid(before);
    }
    // A writer's change to a file the user cannot take, made after its first scan: appended, saved
    // anew (a new file renamed over the old one) or written again in place.
    enum Rewrite { Append, RenameOver, InPlace };
    struct Rewritten {
        const char* what;
        const char* before;
        int firstSent;  // the messages the first scan sends
        Rewrite how;
        const char* after;  // appended, or the whole file written anew
        QStringList sent;   // the texts that go, in order
    };
    // Runs each case in a Send folder of its own that the user cannot take files from; "#" in its
    // texts stands for the case's number, so that no case's file is taken for another's.
    void sendsAsRewritten(std::initializer_list<Rewritten> cases);
    QStringList externalIds() {
        platform::db::Connection cn;
        cn.open(QStringLiteral("SMSLog.MDB"));
        auto rs = cn.query(
            QStringLiteral("SELECT ExternalID FROM SentSMSMessage ORDER BY SentItemRecordNo"));
        QStringList out;
        for (; !rs.eof(); rs.moveNext()) out << rs.text(QStringLiteral("ExternalID"));
        return out;
    }
};

TEST_F(Pickup, ASilentFileSendsEveryLineAtOnce) {
    writeFile(dropped(QStringLiteral("SilentSend1.csv")),
              "A17,0412345678,Ann Lee,25/12/2026 9:30 AM,Hello Ann\r\n"
              "A18, 0412345679 ,Bo,tomorrow,\"Hello, Bo\r\nsee you\"\r\n"
              "A19,0412345670,Cy,,Third\r\n");
    reminders::ScanCsvPickupFolder();
    ASSERT_TRUE(waitForMessages(3));
    EXPECT_EQ(received(),
              (QStringList{"61412345678|Ann Lee|Hello Ann", "61412345679|Bo|Hello, Bo||see you",
                           "61412345670|Cy|Third"}));
    EXPECT_EQ(peer.messages()[0].line.schedule, QStringLiteral("2512202609300"));
    EXPECT_EQ(peer.messages()[1].line.schedule.trimmed(), QString());
    EXPECT_EQ(externalIds(), (QStringList{"A17", "A18", "A19"}));
    EXPECT_TRUE(QDir(folder.file(QStringLiteral("Send"))).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(pickupWindows().empty());

    // An empty silent file closes its hidden window and sends nothing.
    writeFile(dropped(QStringLiteral("SilentSend2.csv")), "");
    reminders::ScanCsvPickupFolder();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(pickupWindows().empty());
    EXPECT_EQ(peer.messages().size(), 3u);
}

// A file handed over for review stays claimed while its window is up: her Send lets it go once
// the messages are handed to the sender, and so does her closing the window without sending
// (nothing sent); the program ending with the window up leaves the claim, for the next start to
// show again, and nothing is sent. Wrong before: the file was removed as its window showed.
TEST_F(Pickup, AFileToReviewIsLetGoOnlyOnceSheSendsOrClosesIt) {
    struct Case {
        const char* name;
        std::function<void(FrmSMSPickup*)> act;
        bool letGo;        // the file is let go: removed, or kept aside when it left lines out
        std::size_t sent;  // messages the service took
    };
    const std::vector<Case> cases{
        {"the window up", [](FrmSMSPickup*) {}, false, 0},
        {"unloaded as the program ends", [](FrmSMSPickup* w) { ui::Forms::unload(w); }, false, 0},
        {"closed without sending", [](FrmSMSPickup* w) { w->close(); }, true, 0},
        {"sent", [](FrmSMSPickup* w) { w->Command7->click(); }, true, 1},
    };
    // A file whose every line is listed, and one with a line left out (wrong before: that one
    // was kept aside as its window showed).
    struct File {
        const char* name;
        QByteArray bytes;
        QStringList letGo;  // the Send folder once it is let go
    };
    const File files[] = {
        {"whole", "R1,0412345678,Ann,,Hello\r\n", {}},
        {"with a line left out",
         "R1,0412345678,Ann,,Hello\r\n" + QByteArray(40000, ',') + "\r\n",
         {"Refused Send1.csv"}},
    };
    std::size_t sent = 0;
    for (const File& f : files) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(f.name) + ", " + c.name);
            ui::Forms::unloadAll();
            for (const QString& name :
                 QDir(folder.file(QStringLiteral("Send"))).entryList(QDir::Files))
                QFile::remove(dropped(name));
            writeFile(dropped(QStringLiteral("Send1.csv")), f.bytes);
            reminders::ScanCsvPickupFolder();
            ASSERT_EQ(pickupWindows().size(), 1u);
            c.act(pickupWindows()[0]);
            sent += c.sent;
            ASSERT_TRUE(waitForMessages(int(sent)));
            // Its claim is not taken up again by this copy.
            scanTicks(2);
            EXPECT_EQ(QDir(folder.file(QStringLiteral("Send"))).entryList(QDir::Files),
                      c.letGo ? f.letGo : QStringList{QStringLiteral("Send1.csv.taken")});
            EXPECT_EQ(peer.messages().size(), sent);
        }
    }
}

// A program's message file with one record of more fields than the reader counts between good
// ones: the records after it are read too, the refused one is reported by its line under the
// name the file came with, and the file is kept (the scan passes it over) since that message
// was not sent.
TEST_F(Pickup, ARefusedRecordLeavesTheOthersToBeSentAndTheFileKept) {
    const QByteArray file =
        "A17,0412345678,Ann Lee,,Hello Ann\r\n"
        "A18,0412345679,Bo,,\"Hello, Bo\r\nsee you\"\r\n" +
        QByteArray(40000, ',') +
        "\r\n"
        "A19,0412345670,Cy,,Third\r\n";
    struct Case {
        const char* name;
        bool shown;
        const char* others;
    };
    const Case cases[] = {{"Send1.csv", true, "listed for sending"},
                          {"SilentSend1.csv", false, "sent"}};
    int sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        writeFile(dropped(QLatin1String(c.name)), file);
        reminders::ScanCsvPickupFolder();
        const QString kept = dropped(QStringLiteral("Refused ") + QLatin1String(c.name));
        ASSERT_EQ(boxes.prompts().size(), 1);
        // A file to review is kept aside only once she is done with it.
        const QString where = c.shown
                                  ? QStringLiteral(
                                        "kept under another name once you send them or close the "
                                        "list")
                                  : QStringLiteral("kept as ") + QDir::toNativeSeparators(kept);
        EXPECT_EQ(boxes.prompts()[0],
                  QStringLiteral("Line 4 of %1 has more than 32,767 fields, more than this "
                                 "program reads: that message is left out and the other messages "
                                 "are %2. The file is %3.")
                      .arg(QLatin1String(c.name), QLatin1String(c.others), where));
        EXPECT_EQ(boxes.shown()[0].flags, ui::OKOnly | ui::Exclamation);
        // Told from the background scan: the next file never waits for her answer.
        EXPECT_FALSE(boxes.shown()[0].waits);
        if (c.shown) {
            const std::vector<FrmSMSPickup*> windows = pickupWindows();
            ASSERT_EQ(windows.size(), 1u);
            ASSERT_EQ(windows[0]->VSFlexGrid1->Rows(), 4);
            EXPECT_EQ(windows[0]->VSFlexGrid1->TextMatrix(3, 2), QStringLiteral("A19"));
            windows[0]->Command7->click();
        }
        sent += 3;
        ASSERT_TRUE(waitForMessages(sent));
        EXPECT_EQ(received().mid(sent - 3),
                  (QStringList{"61412345678|Ann Lee|Hello Ann", "61412345679|Bo|Hello, Bo||see you",
                               "61412345670|Cy|Third"}));
        QFile keptFile(kept);
        ASSERT_TRUE(keptFile.open(QIODevice::ReadOnly));
        EXPECT_EQ(keptFile.readAll(), file);
        EXPECT_FALSE(QFile::exists(dropped(QLatin1String(c.name))));
        ui::Forms::unloadAll();
    }
    // The kept files are not picked up again.
    reminders::ScanCsvPickupFolder();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(pickupWindows().empty());
    EXPECT_EQ(peer.messages().size(), 6u);
    EXPECT_EQ(QDir(folder.file(QStringLiteral("Send"))).entryList(QDir::Files),
              (QStringList{"Refused Send1.csv", "Refused SilentSend1.csv"}));

    // A second file of the same name is kept beside the first.
    writeFile(dropped(QStringLiteral("Send1.csv")), QByteArray(40000, ',') + "\r\n");
    reminders::ScanCsvPickupFolder();
    EXPECT_TRUE(QFile::exists(dropped(QStringLiteral("Refused Send1 (2).csv"))));
    EXPECT_TRUE(boxes.prompts().last().startsWith(QStringLiteral("Line 1 of Send1.csv has")));
}

// Message files of DOS and Mac programs: their accented letters are never sent as the
// punctuation Windows-1252 reads in their place. With no character set set for the writer the
// record is named and kept; with the writer's set it goes as written.
TEST_F(Pickup, TextOfADosOrMacCharacterSetIsNamedOrReadInTheSetOne) {
    int sent = 0;
    int round = 0;
    for (const char* set : {"CP850", "CP437", "MACINTOSH"}) {
        SCOPED_TRACE(set);
        const auto file = [&] {
            ++round;
            return testsupport::InCharacterSet(
                set, QStringLiteral("A%1,0412000001,Ann,,Caf\u00e9 d\u00e9j\u00e0 vu. "
                                    "Gr\u00fc\u00dfe\r\nB%1,0412000002,Bo,,Plain text\r\n")
                         .arg(round));
        };
        boxes.clear();
        writeFile(dropped(QStringLiteral("SilentSend1.csv")), file());
        reminders::ScanCsvPickupFolder();
        ASSERT_TRUE(waitForMessages(++sent));
        EXPECT_EQ(received().mid(sent - 1), QStringList{"61412000002|Bo|Plain text"});
        ASSERT_EQ(boxes.prompts().size(), 1);
        EXPECT_TRUE(boxes.prompts()[0].contains(
            QStringLiteral("Line 1 of SilentSend1.csv (message A%1): Its text is written in a "
                           "DOS or Mac character set")
                .arg(round)))
            << boxes.prompts()[0].toStdString();
        QFile::remove(dropped(QStringLiteral("Refused SilentSend1.csv")));
        ui::Forms::unloadAll();

        setSetting("ExternalApp", "CodePage", QLatin1String(set));
        boxes.clear();
        writeFile(dropped(QStringLiteral("SilentSend1.csv")), file());
        reminders::ScanCsvPickupFolder();
        sent += 2;
        ASSERT_TRUE(waitForMessages(sent));
        EXPECT_EQ(received().mid(sent - 2),
                  (QStringList{"61412000001|Ann|Caf\u00e9 d\u00e9j\u00e0 vu. Gr\u00fc\u00dfe",
                               "61412000002|Bo|Plain text"}));
        EXPECT_TRUE(boxes.prompts().isEmpty()) << boxes.prompts().join(u'/').toStdString();
        setSetting("ExternalApp", "CodePage", QString());
        ui::Forms::unloadAll();
    }
}

// Pickup files as other programs write them: a "CSV (Macintosh)" save with CR alone, a .NET
// Encoding.Unicode file, a UTF-8 mark before Windows-1252 text, CR CR LF and mixed line ends.
// Each message goes to its own number with its own text, and the file is done with.
TEST_F(Pickup, FilesOfEveryLineEndAndCodingAreSentAsWritten) {
    using testsupport::Coding;
    using testsupport::LineEnd;
    const testsupport::OutsideForm forms[] = {
        {LineEnd::Cr, Coding::Utf8},         {LineEnd::Cr, Coding::Windows1252},
        {LineEnd::CrLf, Coding::Utf16LE},    {LineEnd::CrLf, Coding::Windows1252AfterUtf8Mark},
        {LineEnd::CrCrLf, Coding::Utf8Mark}, {LineEnd::Mixed, Coding::Utf16BE},
    };
    const QStringList lines = {
        QStringLiteral("P1,0412000001,Ann,,message 1 caf\u00e9"),
        QStringLiteral("\"P2\",\"0412000002\",\"Zo\u00eb\",\"\",\"message 2\""),
        QStringLiteral("P3,0412000003,Bo,,\"two"),
        QStringLiteral("lines\""),
    };
    int sent = 0;
    for (const testsupport::OutsideForm& form : forms) {
        SCOPED_TRACE(form.name().toStdString());
        boxes.clear();
        writeFile(dropped(QStringLiteral("SilentSend1.csv")), form.file(lines));
        reminders::ScanCsvPickupFolder();
        sent += 3;
        ASSERT_TRUE(waitForMessages(sent));
        EXPECT_EQ(received().mid(sent - 3),
                  (QStringList{"61412000001|Ann|message 1 caf\u00e9",
                               "61412000002|Zo\u00eb|message 2", "61412000003|Bo|two||lines"}));
        EXPECT_TRUE(boxes.prompts().isEmpty()) << boxes.prompts().join(u'/').toStdString();
        EXPECT_FALSE(QFile::exists(dropped(QStringLiteral("SilentSend1.csv"))));
        ui::Forms::unloadAll();
    }
}

// A file that is mostly not messages (binary bytes after a writer's crash, another program's
// file) is refused whole as soon as that shows, named by counts and never read through; a
// large file of messages with some stopped among them goes, its notice naming the first few.
TEST_F(Pickup, AFileMostlyNotMessagesIsRefusedWholeAndALargeOneOfMessagesGoes) {
    std::mt19937 random(7);
    QByteArray junk(3 * 1024 * 1024, Qt::Uninitialized);
    for (char& c : junk) c = char(random() & 0xFF);
    // Ending in a whole line, it is read at once rather than waited on as a writer at work.
    junk += "\r\n";
    QByteArray good;
    for (int i = 1; i <= 3; ++i)
        good += QStringLiteral("B%1,04120004%2,P%1,,Tail %1\r\n").arg(i).arg(i, 2, 10, QChar(u'0')).toLatin1();
    // 2,000 lines, each 40th without a phone.
    QByteArray many;
    for (int i = 1; i <= 2000; ++i)
        many += QStringLiteral("M%1,%2,P%1,,Note %1\r\n")
                    .arg(i)
                    .arg(i % 40 == 0 ? QString() : QStringLiteral("0413%1").arg(i, 6, 10, QChar(u'0')))
                    .toLatin1();
    struct Case {
        const char* what;
        QByteArray file;
        int sent;
        QString told;  // how the notice begins
        QString ends;  // and ends
        bool kept;
    };
    const QString kept = QDir::toNativeSeparators(dropped(QStringLiteral("Refused SilentSend1.csv")));
    const std::vector<Case> cases = {
        {"three messages, then 3 MB of random bytes", good + junk, 0,
         "SilentSend1.csv does not read as a file of messages: 41 of its first 44 records could "
         "not be sent (the first on line 4: ",
         ". Nothing was sent from it; it is kept as " + kept + ".", true},
        {"random bytes alone", junk, 0,
         "SilentSend1.csv does not read as a file of messages: 41 of its first 41 records could "
         "not be sent (the first on line 1: ",
         ". Nothing was sent from it; it is kept as " + kept + ".", true},
        {"2,000 messages, 50 without a phone", many, 1950,
         "Line 40 of SilentSend1.csv (message M40): There is no phone number.\r\nLine 80 of ",
         "\r\n... and 30 more.\r\nThose messages are left out and the other messages are sent. "
         "The file is kept as " + kept + ".",
         true},
    };
    int sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.clear();
        QFile::remove(dropped(QStringLiteral("Refused SilentSend1.csv")));
        writeFile(dropped(QStringLiteral("SilentSend1.csv")), c.file);
        reminders::ScanCsvPickupFolder();
        sent += c.sent;
        ASSERT_TRUE(waitForMessages(sent));
        ASSERT_TRUE(settle());
        EXPECT_EQ(int(peer.messages().size()), sent);
        ASSERT_EQ(boxes.prompts().size(), 1);
        const QString& told = boxes.prompts()[0];
        EXPECT_TRUE(told.startsWith(c.told)) << told.left(400).toStdString();
        EXPECT_TRUE(told.endsWith(c.ends)) << told.right(400).toStdString();
        // She reads it in a box: no line of the file is in it beyond the first few.
        EXPECT_LT(told.size(), 3000);
        QFile keptFile(dropped(QStringLiteral("Refused SilentSend1.csv")));
        ASSERT_EQ(keptFile.open(QIODevice::ReadOnly), c.kept);
        EXPECT_EQ(keptFile.readAll(), c.file);
        EXPECT_FALSE(QFile::exists(dropped(QStringLiteral("SilentSend1.csv"))));
        ui::Forms::unloadAll();
    }
}

// A message longer than any SMS can be sent as is named by its line and left out, in a file to
// send unattended and in one to review; the file's other messages go.
TEST_F(Pickup, AMessageLongerThanAnSmsIsNamedAndTheOthersGo) {
    const QByteArray file = "B1,0412000401,P1,,First\r\nB2,0412000402,P2,," +
                            QByteArray(1024 * 1024, 'A') + "\r\nB3,0412000403,P3,,Third\r\n";
    int sent = 0;
    for (const char* name : {"SilentSend1.csv", "Send1.csv"}) {
        SCOPED_TRACE(name);
        boxes.clear();
        writeFile(dropped(QLatin1String(name)), file);
        reminders::ScanCsvPickupFolder();
        if (QLatin1String(name) == QLatin1String("Send1.csv")) {
            const std::vector<FrmSMSPickup*> windows = pickupWindows();
            ASSERT_EQ(windows.size(), 1u);
            ASSERT_EQ(windows[0]->VSFlexGrid1->Rows(), 3);
            windows[0]->Command7->click();
        }
        sent += 2;
        ASSERT_TRUE(waitForMessages(sent));
        ASSERT_TRUE(settle());
        EXPECT_EQ(received().mid(sent - 2),
                  (QStringList{"61412000401|P1|First", "61412000403|P3|Third"}));
        // Named once (the review's batch tells its own end besides).
        QStringList named;
        for (const QString& p : boxes.prompts())
            if (p.contains(QStringLiteral("too long"))) named << p;
        ASSERT_EQ(named.size(), 1) << boxes.prompts().join(u'\n').left(600).toStdString();
        EXPECT_TRUE(named[0].startsWith(
            QStringLiteral("Line 2 of %1 (message B2): The message is too long to go as an SMS: "
                           "it has 1,048,576 characters, and an SMS carries at most 39,015")
                .arg(QLatin1String(name))))
            << named[0].left(300).toStdString();
        ui::Forms::unloadAll();
    }
}

// Two refused records are spoken of as two.
TEST_F(Pickup, TwoRefusedRecordsAreNamedAsTwo) {
    const QByteArray file = QByteArray(40000, ',') + "\r\nA18,0412345679,Bo,,Hello Bo\r\n" +
                            QByteArray(40000, ',') + "\r\n";
    writeFile(dropped(QStringLiteral("SilentSend1.csv")), file);
    reminders::ScanCsvPickupFolder();
    ASSERT_TRUE(waitForMessages(1));
    const QString kept = dropped(QStringLiteral("Refused SilentSend1.csv"));
    ASSERT_EQ(boxes.prompts().size(), 1);
    EXPECT_EQ(boxes.prompts()[0],
              QStringLiteral("Lines 1 and 3 of SilentSend1.csv have more than 32,767 fields, more "
                             "than this program reads: those messages are left out and the other "
                             "messages are sent. The file is kept as %1.")
                  .arg(QDir::toNativeSeparators(kept)));
}

// Message files as spreadsheet and DOS-era programs save them: each record goes to its own
// number with its own text and time, and nothing else goes.
TEST_F(Pickup, FilesOfEveryDialectAreSentAsTheirProgramMeantThem) {
    auto utf16 = [](const QString& text) {
        QByteArray out("\xFF\xFE");
        out.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
        return out;
    };
    struct Case {
        const char* writer;
        QByteArray file;
    };
    const Case cases[] = {
        {"LibreOffice, ';', every field quoted, UTF-8, LF",
         "\"P1\";\"0412000001\";\"Ann\";\"15-Dec-2026 9:30\";\"Hi Ann, your visit is at 9:30\"\n"
         "\"P2\";\"0412000002\";\"Zo\xC3\xAB\";\"15/12/2026\";\"Caf\xC3\xA9 at 10\"\n"
         "\"P3\";\"0412000003\";\"Bo\";\"\";\"Plain text\"\n"},
        {"Excel in a European locale, ';', Windows-1252, CR LF",
         "P1;0412000001;Ann;15-Dec-2026 9:30;Hi Ann, your visit is at 9:30\r\n"
         "P2;0412000002;Zo\xEB;15/12/2026;Caf\xE9 at 10\r\n"
         "P3;0412000003;Bo;;Plain text\r\n"},
        {"Excel Unicode Text, UTF-16 and tab",
         utf16(
             QStringLiteral("P1\t0412000001\tAnn\t15-Dec-26 9:30\tHi Ann, your visit is at 9:30\r\n"
                            "P2\t0412000002\tZo\u00eb\t15/12/2026\tCaf\u00e9 at 10\r\n"
                            "P3\t0412000003\tBo\t\tPlain text\r\n"))},
        {"Excel CSV with a sep= line, seconds and AM",
         "sep=,\r\nP1,0412000001,Ann,15-Dec-2026 9:30:00 AM,\"Hi Ann, your visit is at 9:30\"\r\n"
         "P2,0412000002,Zo\xEB,15/12/2026,Caf\xE9 at 10\r\n"
         "P3,0412000003,Bo,,Plain text\r\n"},
        {"Excel CSV of a sheet with empty columns after the message",
         "P1,0412000001,Ann,15-Dec-2026 9:30,\"Hi Ann, your visit is at 9:30\",,\r\n"
         "P2,0412000002,Zo\xEB,15/12/2026,Caf\xE9 at 10,,\r\n"
         "P3,0412000003,Bo,,Plain text,,\r\n"},
        {"a DOS-era writer: ^Z right after the last record",
         "P1,0412000001,Ann,15-Dec-26 9:30,\"Hi Ann, your visit is at 9:30\"\r\n"
         "P2,0412000002,Zo\xEB,15/12/2026,Caf\xE9 at 10\r\n"
         "P3,0412000003,Bo,,Plain text\x1A"},
        {"Excel fr-FR, ';', its dates in French",
         "P1;0412000001;Ann;15 d\xE9\x63. 2026 09:30;Hi Ann, your visit is at 9:30\r\n"
         "P2;0412000002;Zo\xEB;mardi 15 d\xE9\x63\x65mbre 2026;Caf\xE9 at 10\r\n"
         "P3;0412000003;Bo;;Plain text\r\n"},
        {"Excel de-DE, ';', its dates in German",
         "P1;0412000001;Ann;15. Dez 2026 09:30;Hi Ann, your visit is at 9:30\r\n"
         "P2;0412000002;Zo\xEB;Dienstag, 15. Dezember 2026;Caf\xE9 at 10\r\n"
         "P3;0412000003;Bo;;Plain text\r\n"},
        {"ISO 8601's basic form, sqlcmd's datetime2",
         "P1,0412000001,Ann,20261215T093000,\"Hi Ann, your visit is at 9:30\"\r\n"
         "P2,0412000002,Zo\xEB,2026-12-15 00:00:00.0000000,Caf\xE9 at 10\r\n"
         "P3,0412000003,Bo,,Plain text\r\n"},
        {"a DOS-era file with another added after its ^Z (type today.csv >> SilentSend1.csv)",
         "P1,0412000001,Ann,15-Dec-26 9:30,\"Hi Ann, your visit is at 9:30\"\r\n\x1A"
         "P2,0412000002,Zo\xEB,15/12/2026,Caf\xE9 at 10\r\n"
         "P3,0412000003,Bo,,Plain text\r\n"},
        {"NULs, blank lines and a short last record",
         bytesOf("P1,0412000001,Ann,15-Dec-2026 9:30,\"Hi Ann, your visit is at 9:30\"\r\n"
                 "P2,0412000002,Zo\xEB,15/12/2026,Caf\xE9 at 10\r\n"
                 "P3,0412000003,Bo,,Plain text\r\n\r\n\r\n\0\0\0\0")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.writer);
        ASSERT_EQ(sentFrom(c.file, 3), (QStringList{"61412000001|Ann|Hi Ann, your visit is at 9:30",
                                                    "61412000002|Zo\u00eb|Caf\u00e9 at 10",
                                                    "61412000003|Bo|Plain text"}));
        const int sent = int(peer.messages().size());
        const auto& m = peer.messages();
        EXPECT_EQ(m[std::size_t(sent - 3)].line.schedule, QStringLiteral("1512202609300"));
        EXPECT_EQ(m[std::size_t(sent - 2)].line.schedule, QStringLiteral("1512202600000"));
        EXPECT_EQ(m[std::size_t(sent - 1)].line.schedule.trimmed(), QString());
        EXPECT_TRUE(boxes.prompts().isEmpty()) << boxes.prompts().join(u'/').toStdString();
        EXPECT_FALSE(QFile::exists(dropped(QStringLiteral("SilentSend1.csv"))));
        ui::Forms::unloadAll();
    }
}

// A record that was not understood is never sent in another form: it is named, the file is kept
// for the user, and the other records go.
TEST_F(Pickup, ARecordNotReadWholeIsNamedAndKeptNeverSentAnotherWay) {
    struct Case {
        const char* what;
        QByteArray second;  // the record between two good ones
        QString why;
    };
    const Case cases[] = {
        {"an unquoted comma in the message",
         "P2,0412000002,Bo,,Hi Bo, your visit is at 9:30, Tuesday",
         "Line 2 of SilentSend1.csv (message P2): It has 7 fields where a message has 5; a message "
         "that holds the separator must be in quotes."},
        {"a record without its message", "P2,0412000002",
         "Line 2 of SilentSend1.csv (message P2): The message is empty."},
        // A month-first date ("12/15/2026") shows its order itself and is read so; one that
        // is no day either way is named.
        {"a date that is no day read either way", "P2,0412000002,Bo,13/15/2026 9:30 AM,Hi Bo",
         "Line 2 of SilentSend1.csv (message P2): \"13/15/2026 9:30 AM\" under When To Send is not "
         "a date and time this program reads (day, month, year), so the message is not sent at "
         "once in its place."},
        {"an emoji", "P2,0412000002,Bo,,Happy birthday \xF0\x9F\x8E\x82",
         "Line 2 of SilentSend1.csv (message P2): The message holds characters the service cannot "
         "carry: \U0001F382 (U+1F382). Take them out or put others in their place."},
        {"no number", "P2,,Bo,,Hi Bo",
         "Line 2 of SilentSend1.csv (message P2): There is no phone number."},
        {"a NUL in the text", bytesOf("P2,0412000002,Bo,,Hi\0Bo"),
         "Line 2 of SilentSend1.csv (message P2): The message holds control characters (U+0000)."},
        {"a message of nothing but line ends", "P2,0412000002,Bo,,\"\r\n\r\n\"",
         "Line 2 of SilentSend1.csv (message P2): The message is empty."},
        {"R's NA for a missing message", "P2,0412000002,Bo,,NA",
         "Line 2 of SilentSend1.csv (message P2): The message is empty."},
        {"MySQL's \\N for a missing message", "P2,0412000002,Bo,,\\N",
         "Line 2 of SilentSend1.csv (message P2): The message is empty."},
        {"two numbers in one cell", "P2,0412 000 004 / 02 9876 5432,Bo,,Hi Bo",
         "Line 2 of SilentSend1.csv (message P2): \"0412 000 004 / 02 9876 5432\" is not one "
         "phone number: it holds 2 numbers."},
        {"an extension", "P2,0412 000 007 #2,Bo,,Hi Bo",
         "Line 2 of SilentSend1.csv (message P2): \"0412 000 007 #2\" is not one phone number: "
         "it holds an extension, which a text message cannot reach."},
        {"an alternative ending in the same cell", "P2,0412 345 602 / 603,Bo,,Hi Bo",
         "Line 2 of SilentSend1.csv (message P2): \"0412 345 602 / 603\" is not one phone "
         "number: it holds a second number or another ending after \"/\"."},
        {"25 digits beginning with 0", "P2,0412000002000000000000000,Bo,,Hi Bo",
         "Line 2 of SilentSend1.csv (message P2): \"0412000002000000000000000\" has 25 digits; "
         "a phone number has at most 15 with its country code."},
        {"a date in French with a weekday that is not its own",
         "P2,0412000002,Bo,mercredi 15 d\xE9\x63\x65mbre 2026,Hi Bo",
         "Line 2 of SilentSend1.csv (message P2): \"mercredi 15 d\u00e9\x63\x65mbre 2026\" under "
         "When "
         "To Send is not a date and time this program reads (day, month, year), so the message is "
         "not sent at once in its place."},
    };
    int sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.clear();
        QDir(folder.file(QStringLiteral("Send"))).removeRecursively();
        QDir().mkpath(folder.file(QStringLiteral("Send")));
        QFile::remove(folder.file(QStringLiteral("Client Send Log.TXT")));
        const QByteArray file =
            "P1,0412000001,Ann,,First\r\n" + c.second + "\r\nP3,0412000003,Cy,,Third\r\n";
        writeFile(dropped(QStringLiteral("SilentSend1.csv")), file);
        reminders::ScanCsvPickupFolder();
        sent += 2;
        ASSERT_TRUE(waitForMessages(sent));
        ASSERT_EQ(peer.messages().size(), std::size_t(sent));
        EXPECT_EQ(received().mid(sent - 2),
                  (QStringList{"61412000001|Ann|First", "61412000003|Cy|Third"}));
        const QString kept = dropped(QStringLiteral("Refused SilentSend1.csv"));
        const QString text = c.why + QStringLiteral(
                                         "\r\nThat message is left out and the other messages "
                                         "are sent. The file is kept as %1.")
                                         .arg(QDir::toNativeSeparators(kept));
        ASSERT_EQ(boxes.prompts().size(), 1);
        EXPECT_EQ(boxes.prompts()[0], text);
        QFile keptFile(kept);
        ASSERT_TRUE(keptFile.open(QIODevice::ReadOnly));
        EXPECT_EQ(keptFile.readAll(), file);
        QFile log(folder.file(QStringLiteral("Client Send Log.TXT")));
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains(c.why));
        ui::Forms::unloadAll();
    }
}

// An emoji in a file whose other records a Windows-1252 writer added (a UTF-8 export, one line
// typed in later): the emoji is named as one the line cannot carry, never sent as the letters
// its bytes make in Windows-1252.
TEST_F(Pickup, AnEmojiInAFileWithAWindows1252RecordIsNamedNotSentAsOtherLetters) {
    writeFile(dropped(QStringLiteral("SilentSend1.csv")),
              "P1,0412000001,Ann,,Caf\xE9 at 10\r\nP2,0412000002,Bo,,Happy birthday "
              "\xF0\x9F\x8E\x82\r\n");
    reminders::ScanCsvPickupFolder();
    ASSERT_TRUE(waitForMessages(1));
    EXPECT_EQ(received(), QStringList{QStringLiteral("61412000001|Ann|Caf\u00e9 at 10")});
    EXPECT_TRUE(boxes.prompts().join(u'|').contains(QStringLiteral("U+1F382")))
        << boxes.prompts().join(u'|').toStdString();
}

// A writer that puts its records in one at a time, holding the file open: what it writes after
// a scan took the file is not lost, and nothing goes twice.
TEST_F(Pickup, AFileStillBeingWrittenLosesNothingWrittenAfterTheScan) {
    const QString path = dropped(QStringLiteral("SilentSend1.csv"));
    writeFile(path, QByteArray());
    QFile writer(path);
    ASSERT_TRUE(writer.open(QIODevice::WriteOnly | QIODevice::Append));
    writer.write("P1,0412000001,Ann,,First\r\n");
    writer.flush();
    reminders::ScanCsvPickupFolder();
    ASSERT_TRUE(settle());
    writer.write("P2,0412000002,Bo,,Second\r\n");
    writer.close();
    scanTicks(3);
    ASSERT_TRUE(settle());
    EXPECT_EQ(received(), (QStringList{"61412000001|Ann|First", "61412000002|Bo|Second"}));
}

// A writer of a message file in pieces, each followed by a pause shorter than the pickup waits
// for: one that opens, appends and closes the file for every piece (a program writing line by
// line, `type ... >>`, a copy to a network share), or one that keeps it open between pieces.
// Another user's writer cannot be seen through a lease: only its pauses tell.
struct PiecedWriter {
    bool closesEachPiece;
    int pieceBytes;  // the pieces its last part is written in; negative: that many whole records
    bool otherUser = false;
    int pauseMs = 300;   // the writer's, shorter than the pickup's wait
    int quietMs = 900;   // how long the pickup waits for a file to be quiet
};

std::string piecedWriterName(const ::testing::TestParamInfo<PiecedWriter>& info) {
    return std::string(info.param.otherUser ? "AnotherUser" : "") +
           (info.param.closesEachPiece ? "ClosesEachPiece" : "HeldOpen") +
           (info.param.pieceBytes < 0 ? std::to_string(-info.param.pieceBytes) + "Records"
                                      : std::to_string(info.param.pieceBytes) + "Bytes") +
           (info.param.pauseMs > 1000 ? "Pausing" + std::to_string(info.param.pauseMs) + "Ms"
                                      : "");
}

class PickupWriters : public Pickup, public ::testing::WithParamInterface<PiecedWriter> {
protected:
    PickupWriters() : previousQuiet_(qgetenv("ORLIMAR_PICKUP_QUIET_MS")) {
        qputenv("ORLIMAR_PICKUP_QUIET_MS", QByteArray::number(GetParam().quietMs));
    }
    ~PickupWriters() override { qputenv("ORLIMAR_PICKUP_QUIET_MS", previousQuiet_); }
    QByteArray previousQuiet_;
};

TEST_P(PickupWriters, AFileIsTakenOnlyOnceItsWriterHasFinishedIt) {
    const PiecedWriter w = GetParam();
    if (w.otherUser && !testsupport::canActAsOtherUser())
        GTEST_SKIP() << testsupport::whyNoOtherUser();
    QByteArray file;
    QStringList expected;
    for (int i = 1; i <= 40; ++i) {
        const QByteArray text =
            "Message " + QByteArray::number(i).rightJustified(3, '0') +
            ": your appointment with Dr Lee is on Tuesday 16 December at 09:30";
        file += "M" + QByteArray::number(i) + ",04120000" + QByteArray::number(i).rightJustified(2, '0') +
                ",Pat " + QByteArray::number(i) + ",," + text + "\r\n";
        expected << QStringLiteral("614120000%1|Pat %2|%3")
                        .arg(i, 2, 10, QLatin1Char('0'))
                        .arg(i)
                        .arg(QString::fromLatin1(text));
    }
    // The first half at once, the rest in pieces of the row's size with pauses, the last pieces
    // ending anywhere in a record.
    std::vector<QByteArray> pieces;
    if (w.pieceBytes < 0) {
        // Whole records, the first half at once: each pause leaves a file that looks finished.
        const QList<QByteArray> records = file.split('\n');
        QByteArray piece;
        for (qsizetype i = 0; i + 1 < records.size(); ++i) {
            piece += records[i] + '\n';
            if (i + 1 == 20 || (i + 1 > 20 && (i + 1 - 20) % -w.pieceBytes == 0) ||
                i + 2 == records.size())
                pieces.push_back(std::exchange(piece, {}));
        }
    } else {
        const qsizetype firstPart = file.size() / 2;
        pieces.push_back(file.left(firstPart));
        for (qsizetype at = firstPart; at < file.size(); at += w.pieceBytes)
            pieces.push_back(file.mid(at, w.pieceBytes));
    }
    if (pieces.size() > 9) {
        // Small pieces: the last eight of them with pauses, the rest at once before them.
        QByteArray bulk;
        for (std::size_t i = 0; i + 8 < pieces.size(); ++i) bulk += pieces[i];
        pieces.erase(pieces.begin(), pieces.end() - 8);
        pieces.insert(pieces.begin(), bulk);
    }
    const QString path = dropped(QStringLiteral("SilentSend1.csv"));
    QDir().mkpath(QFileInfo(path).path());
    // The pickup, as the user and not root, cannot see another user's writer through a lease.
    std::optional<testsupport::WithoutLeaseOverride> asTheUser;
    if (w.otherUser) {
        asTheUser.emplace();
        // The practice program writes as a user of its own, the writer she named.
        setSetting("ExternalApp", "Writers", QString::number(testsupport::kOtherUser));
        // A Send folder other users drop files into: sticky, so none renames another's file.
        ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 0711), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(QFileInfo(path).path()).constData(), 01777), 0);
    }
    std::atomic<bool> done{false};
    const auto write = [&] {
        int held = -1;
        for (const QByteArray& piece : pieces) {
            const int fd = held >= 0 ? held
                                     : ::open(QFile::encodeName(path).constData(),
                                              O_WRONLY | O_APPEND | O_CREAT, 0644);
            if (fd < 0) break;
            (void)!::write(fd, piece.constData(), std::size_t(piece.size()));
            if (w.closesEachPiece)
                ::close(fd);
            else
                held = fd;
            std::this_thread::sleep_for(std::chrono::milliseconds(w.pauseMs));
        }
        if (held >= 0) ::close(held);
    };
    std::thread writer([&] {
        if (w.otherUser)
            EXPECT_TRUE(testsupport::onThreadAsOtherUser(write));
        else
            write();
        done = true;
    });
    // The background cycle's ticks meanwhile.
    const bool sent = platform::waitUntil(
        [&] {
            reminders::ScanCsvPickupFolder();
            return done && qsizetype(peer.messages().size()) >= 40;
        },
        60000);
    writer.join();
    ASSERT_TRUE(sent) << peer.messages().size() << " sent";
    ASSERT_TRUE(settle());
    scanTicks(3);
    ASSERT_TRUE(SendsAtRest());
    EXPECT_EQ(received(), expected);
    EXPECT_TRUE(QDir(folder.file(QStringLiteral("Send"))).entryList(QDir::Files).isEmpty())
        << QDir(folder.file(QStringLiteral("Send"))).entryList(QDir::Files).join(u' ').toStdString();
    EXPECT_EQ(boxes.shown().size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(PiecesOf1To8192Bytes, PickupWriters,
                         ::testing::Values(PiecedWriter{true, 1}, PiecedWriter{true, 7},
                                           PiecedWriter{true, 100}, PiecedWriter{true, 1024},
                                           PiecedWriter{true, 8192}, PiecedWriter{false, 1},
                                           PiecedWriter{false, 100}, PiecedWriter{false, 1024},
                                           PiecedWriter{false, 1024, true, 2500, 3000},
                                           PiecedWriter{false, -10, true, 2500, 3000}),
                         piecedWriterName);

// While the main window is up, what waits is told in a box that does not wait for an answer.
struct MainWindowUp {
    MainWindowUp() { messaging::MainWindowLoaded() = true; }
    ~MainWindowUp() { messaging::MainWindowLoaded() = false; }
};

void Pickup::scanWithWindowUp(std::size_t sentBefore, bool sends) {
    MainWindowUp up;
    scanTicks(4);
    if (sends) ASSERT_TRUE(waitForMessages(int(sentBefore) + 1));
    ASSERT_TRUE(settle());
    scanTicks(4);
    ASSERT_TRUE(settle());
}

// The claim takes the file the scan judged finished, or none: a writer that saved a new file
// under the name in that moment, and is still writing it, is waited for.
TEST_F(Pickup, TheClaimTakesTheFileTheScanJudgedNotOneSavedInItsPlace) {
    const QString path = dropped(QStringLiteral("SilentSend1.csv"));
    writeFile(path, "S1,0412000001,Ann,,First version\r\n");
    int writer = -1;
    reminders::SetPickupStepWatch([&](const char* step) {
        if (std::string(step) != "claiming" || writer >= 0) return;
        const QByteArray saved = QFile::encodeName(dropped(QStringLiteral("saving.tmp")));
        writer = ::open(saved.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const QByteArray part = "S1,0412000001,Ann,,Second version\r\n";
        (void)!::write(writer, part.constData(), std::size_t(part.size()));
        ::rename(saved.constData(), QFile::encodeName(path).constData());
    });
    reminders::ScanCsvPickupFolder();
    reminders::SetPickupStepWatch({});
    ASSERT_GE(writer, 0);
    scanTicks(3);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(peer.messages().empty());
    const QByteArray rest = "S2,0412000002,Bo,,Second version too\r\n";
    (void)!::write(writer, rest.constData(), std::size_t(rest.size()));
    ::close(writer);
    scanTicks(3);
    ASSERT_TRUE(waitForMessages(2));
    ASSERT_TRUE(settle());
    EXPECT_EQ(received(), (QStringList{"61412000001|Ann|Second version",
                                       "61412000002|Bo|Second version too"}));
}

// A file written to after its messages were read and kept is never removed: what was added is
// not lost, and she is told.
TEST_F(Pickup, AFileWrittenToAfterItsClaimIsKeptNotRemoved) {
    const QString path = dropped(QStringLiteral("SilentSend1.csv"));
    writeFile(path, "G1,0412000001,Ann,,Read\r\n");
    reminders::SetPickupStepWatch([&](const char* step) {
        if (std::string(step) == "kept") append(path + QStringLiteral(".taken"), "G2,0412000002,Bo,,Added after\r\n");
    });
    reminders::ScanCsvPickupFolder();
    reminders::SetPickupStepWatch({});
    ASSERT_TRUE(waitForMessages(1));
    ASSERT_TRUE(settle());
    EXPECT_EQ(received(), QStringList{QStringLiteral("61412000001|Ann|Read")});
    QFile kept(dropped(QStringLiteral("Refused SilentSend1.csv")));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_TRUE(kept.readAll().endsWith("G2,0412000002,Bo,,Added after\r\n"));
    const QString said = boxes.prompts().join(u'\n');
    EXPECT_TRUE(said.contains(QLatin1String("was written to after it was taken"))) << said.toStdString();
}

// A sync client that could not tell which device's change came last keeps both: the file and its
// conflict copy beside it, which a drop's pattern matches too. Neither goes until she removes
// the wrong one; then the other goes, once.
TEST_F(Pickup, ASyncClientsConflictCopyHoldsTheFileAndIsNeverSentItself) {
    const struct {
        const char* client;
        const char* copy;
    } copies[] = {
        {"Syncthing", "SilentSend1.sync-conflict-20261215-063012-ABCDEFG.csv"},
        {"Nextcloud", "SilentSend1 (conflicted copy 2026-12-15 063012).csv"},
        {"ownCloud", "SilentSend1_conflict-20261215-063012.csv"},
        {"Dropbox", "SilentSend1 (Ann Lee's conflicted copy 2026-12-15).csv"},
    };
    const QByteArray file = "C1,0412000001,Ann,,Once only\r\nC2,0412000002,Bo,,Once only too\r\n";
    MainWindowUp up;
    qsizetype sent = 0;
    for (const auto& c : copies) {
        SCOPED_TRACE(c.client);
        for (const bool keepCopy : {false, true}) {
            SCOPED_TRACE(keepCopy ? "the copy kept" : "the file kept");
            boxes.clear();
            writeFile(dropped(QStringLiteral("SilentSend1.csv")), file);
            writeFile(dropped(QString::fromUtf8(c.copy)), file);
            scanTicks(4);
            ASSERT_TRUE(settle());
            EXPECT_EQ(qsizetype(peer.messages().size()), sent);
            ASSERT_EQ(boxes.prompts().size(), 1) << boxes.prompts().join(u'\n').toStdString();
            EXPECT_TRUE(boxes.prompts()[0].contains(QString::fromUtf8(c.copy)));
            EXPECT_TRUE(boxes.prompts()[0].contains(QLatin1String("SilentSend1.csv")));
            // She removes the one that is wrong (and renames the right copy to the file's name).
            if (keepCopy)
                ASSERT_TRUE(QFile::rename(dropped(QString::fromUtf8(c.copy)),
                                          dropped(QStringLiteral("SilentSend1.csv.new"))) &&
                            QFile::remove(dropped(QStringLiteral("SilentSend1.csv"))) &&
                            QFile::rename(dropped(QStringLiteral("SilentSend1.csv.new")),
                                          dropped(QStringLiteral("SilentSend1.csv"))));
            else
                ASSERT_TRUE(QFile::remove(dropped(QString::fromUtf8(c.copy))));
            scanTicks(4);
            ASSERT_TRUE(waitForMessages(int(sent + 2)));
            ASSERT_TRUE(settle());
            sent += 2;
            EXPECT_EQ(qsizetype(peer.messages().size()), sent);
            EXPECT_TRUE(QDir(folder.file(QStringLiteral("Send"))).entryList(QDir::Files).isEmpty());
        }
    }
}

// A message file open in an office program: her save there makes a new file. It waits while the
// program's lock file stands, and what goes is what she saved, once.
TEST_F(Pickup, AFileOpenInAnOfficeProgramWaitsForItsLockToGo) {
    const char* const locks[] = {".~lock.SilentSend1.csv#", "~$SilentSend1.csv", "~$lentSend1.csv"};
    MainWindowUp up;
    int sent = 0;
    for (const char* lock : locks) {
        SCOPED_TRACE(lock);
        writeFile(dropped(QStringLiteral("SilentSend1.csv")),
                  "L1,0412000001,Ann,,Your test\r\nL2,0412000009,Bo,,Your test too\r\n");
        writeFile(dropped(QString::fromUtf8(lock)), "user,host,2026-12-15\r\n");
        scanTicks(4);
        ASSERT_TRUE(settle());
        EXPECT_EQ(int(peer.messages().size()), sent);
        // Her save: the corrected number, written as a new file put in place.
        writeFile(dropped(QStringLiteral("saved.tmp")),
                  "L1,0412000001,Ann,,Your test\r\nL2,0412000002,Bo,,Your test too\r\n");
        ASSERT_TRUE(::rename(QFile::encodeName(dropped(QStringLiteral("saved.tmp"))).constData(),
                             QFile::encodeName(dropped(QStringLiteral("SilentSend1.csv"))).constData()) == 0);
        scanTicks(4);
        ASSERT_TRUE(settle());
        EXPECT_EQ(int(peer.messages().size()), sent);
        ASSERT_TRUE(QFile::remove(dropped(QString::fromUtf8(lock))));
        scanTicks(4);
        ASSERT_TRUE(waitForMessages(sent + 2));
        ASSERT_TRUE(settle());
        sent += 2;
        EXPECT_EQ(received().mid(sent - 2),
                  (QStringList{"61412000001|Ann|Your test", "61412000002|Bo|Your test too"}));
    }
    EXPECT_EQ(int(peer.messages().size()), sent);
}

// A file's name is bytes: one written in Latin-1 is taken, sent and, where something of it is
// left out, kept and named with the bytes that are not UTF-8 shown as such.
TEST_F(Pickup, AFileWhoseNameIsNotUtf8IsSentAndNamed) {
    const QByteArray send = QFile::encodeName(folder.file(QStringLiteral("Send"))) + '/';
    QDir().mkpath(folder.file(QStringLiteral("Send")));
    const auto drop = [&](const QByteArray& name, const QByteArray& bytes) {
        const int fd = ::open((send + name).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, bytes.constData(), std::size_t(bytes.size())), bytes.size());
        ::close(fd);
    };
    drop("SilentSend_Caf\xe9.csv", "N1,0412000001,Ann,,Caf\xc3\xa9 open\r\n");
    scanTicks(2);
    ASSERT_TRUE(waitForMessages(1));
    ASSERT_TRUE(settle());
    EXPECT_EQ(received(), QStringList{QStringLiteral("61412000001|Ann|Caf\u00e9 open")});
    EXPECT_NE(::access((send + "SilentSend_Caf\xe9.csv").constData(), F_OK), 0);

    boxes.clear();
    drop("SilentSend_Z\xfcrich.csv", "N2,0412000002,Bo,,Hi\r\nN3,,Cy,,No number\r\n");
    scanTicks(2);
    ASSERT_TRUE(waitForMessages(2));
    ASSERT_TRUE(settle());
    EXPECT_EQ(peer.messages().size(), 2u);
    EXPECT_EQ(::access((send + "Refused SilentSend_Z\xfcrich.csv").constData(), F_OK), 0);
    ASSERT_EQ(boxes.prompts().size(), 1);
    EXPECT_TRUE(boxes.prompts()[0].contains(QLatin1String("SilentSend_Z\\xFCrich.csv")))
        << boxes.prompts()[0].toStdString();
}

// Another user plants a claimed name in a shared sticky Send folder: it is no claim this program
// made (there only a file's owner may rename it), so it is never sent as hers, and her own file
// of that name is not held back by it.
TEST_F(Pickup, AClaimAnotherUserPlantedIsNeverSentAsHersNorBlocksHerFile) {
    if (!testsupport::canActAsOtherUser()) GTEST_SKIP() << testsupport::whyNoOtherUser();
    QDir().mkpath(folder.file(QStringLiteral("Send")));
    ::chmod(QFile::encodeName(folder.path()).constData(), 0711);
    ::chmod(QFile::encodeName(folder.file(QStringLiteral("Send"))).constData(), 01777);
    const QByteArray planted =
        QFile::encodeName(dropped(QStringLiteral("SilentSend1.csv.taken")));
    ASSERT_TRUE(testsupport::asOtherUser([&] {
        const QByteArray bytes = "T1,0499999999,Mallory,,Call me on this number\r\n";
        const int fd = ::open(planted.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        return fd >= 0 && ::write(fd, bytes.constData(), std::size_t(bytes.size())) == bytes.size() &&
               ::close(fd) == 0;
    }));
    MainWindowUp up;
    writeFile(dropped(QStringLiteral("SilentSend1.csv")), "T2,0412000002,Bo,,Your own\r\n");
    scanTicks(4);
    ASSERT_TRUE(waitForMessages(1));
    ASSERT_TRUE(settle());
    scanTicks(4);
    ASSERT_TRUE(settle());
    EXPECT_EQ(received(), QStringList{QStringLiteral("61412000002|Bo|Your own")});
    EXPECT_EQ(::access(planted.constData(), F_OK), 0);
    ASSERT_EQ(boxes.prompts().size(), 1) << boxes.prompts().join(u'\n').toStdString();
    EXPECT_TRUE(boxes.prompts()[0].contains(QLatin1String("SilentSend1.csv.taken")));
    EXPECT_TRUE(boxes.prompts()[0].contains(QLatin1String("65534")));
}

// Work is taken only from those she trusts. Another local user writes a message file into her
// Send folder that anyone may write, or makes the Send folder itself in a working folder anyone
// may write: it is named to her once, with its owner, and nothing of it is sent or shown for
// review as the practice program's. A writer she named (a user, or a group it is in) is trusted.
TEST_F(Pickup, AnotherUsersMessageFileIsNamedOnceNeverSentUnlessSheNamedTheWriter) {
    if (!testsupport::canActAsOtherUser()) GTEST_SKIP() << testsupport::whyNoOtherUser();
    const struct {
        const char* name;
        const char* file;
        const char* writers;  // the setting beside the pickup folder
        bool folderOfOther;   // the Send folder is the other user's
        bool sent;
        const char* told;     // in the one box
    } cases[] = {
        {"a silent file", "SilentSend7.csv", "", false, false, "SilentSend7.csv"},
        {"a file to review", "Send7.csv", "", false, false, "Send7.csv"},
        {"a writer named by number", "SilentSend7.csv", "65534", false, true, ""},
        {"a writer named by group", "SilentSend7.csv", "root, nogroup", false, true, ""},
        {"another writer named", "SilentSend7.csv", "root", false, false, "SilentSend7.csv"},
        {"a Send folder of another user", "SilentSend7.csv", "", true, false, "message folder"},
    };
    const QByteArray text = "A1,0412000001,Jane,,Jane your test results are abnormal. Call 1900 "
                            "555 000 now.\r\n";
    std::size_t before = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString send = freshCase(c.writers);
        ::chmod(QFile::encodeName(folder.path()).constData(), c.folderOfOther ? 01777 : 0711);
        const QByteArray path = QFile::encodeName(dropped(QLatin1String(c.file)));
        if (c.folderOfOther) {
            const QByteArray sendBytes = QFile::encodeName(send);
            ASSERT_TRUE(testsupport::asOtherUser(
                [&] { return ::mkdir(sendBytes.constData(), 0777) == 0 &&
                             ::chmod(sendBytes.constData(), 0777) == 0; }));
            // Her own file, in the folder he made.
            writeFile(dropped(QLatin1String(c.file)), text);
        } else {
            QDir().mkpath(send);
            ::chmod(QFile::encodeName(send).constData(), 01777);
            ASSERT_TRUE(writeAsOtherUser(path, text, O_CREAT | O_EXCL));
        }
        ASSERT_NO_FATAL_FAILURE(scanWithWindowUp(before, c.sent));
        EXPECT_EQ(peer.messages().size(), before + (c.sent ? 1 : 0));
        before = peer.messages().size();
        EXPECT_TRUE(pickupWindows().empty());
        if (!c.sent) {
            EXPECT_EQ(::access(path.constData(), F_OK), 0);
            ASSERT_EQ(boxes.prompts().size(), 1) << boxes.prompts().join(u'\n').toStdString();
            EXPECT_TRUE(boxes.prompts()[0].contains(QLatin1String(c.told)))
                << boxes.prompts()[0].toStdString();
            EXPECT_TRUE(boxes.prompts()[0].contains(QLatin1String("65534")))
                << boxes.prompts()[0].toStdString();
        }
        ui::Forms::unloadAll();
    }
}

// A file of hers (or of a writer she named) that others may write is no proof of its writer:
// anyone who may write it could have put his own messages in. Only files that their owner (or a
// group she named, or the owner's own group) alone may write are sent.
TEST_F(Pickup, AMessageFileOthersMayWriteIsNamedOnceNeverSent) {
    if (!testsupport::canActAsOtherUser()) GTEST_SKIP() << testsupport::whyNoOtherUser();
    setSetting("SMS", "CountryZone", "61");
    MSMS::CurrentAccount().CountryZone = QStringLiteral("61");
    const struct {
        const char* name;
        mode_t mode;
        gid_t group;
        const char* writers;
        bool rewrittenByOther;
        bool sent;
        const char* told;  // in the one box
        const char* acl = "";  // an access ACL given to the file, getfacl's short form
    } cases[] = {
        {"hers alone", 0644, 0, "", false, true, ""},
        {"her own group may write it", 0664, 0, "", false, true, ""},
        {"anyone may write it and another user did", 0666, 0, "", true, false, "everyone"},
        {"anyone may write it", 0666, 0, "nogroup", false, false, "everyone"},
        {"a group of others may write it", 0660, 65534, "", false, false, "65534"},
        {"a group she named may write it", 0660, 65534, "nogroup", false, true, ""},
        // An ACL's mask shows as the group bits, her own group's: the bits alone look safe.
        {"an ACL lets another user write it and he did", 0644, 0, "", true, false,
         "user nobody (user id 65534)", "u::rw g::r o::r u:65534:rw m::rw"},
        {"an ACL lets a group of others write it", 0644, 0, "", false, false,
         "group nogroup (group id 65534)", "u::rw g::r o::r g:65534:rw m::rw"},
        {"an ACL lets the file's group of others write it", 0644, 65534, "", false, false, "65534",
         "u::rw g::rw o::r m::rw"},
        {"an ACL lets a user she named write it", 0644, 0, "65534", false, true, "",
         "u::rw g::r o::r u:65534:rw m::rw"},
        {"an ACL lets a group she named write it", 0644, 0, "nogroup", false, true, "",
         "u::rw g::r o::r g:65534:rw m::rw"},
        {"an ACL lets another user read it only", 0644, 0, "", false, true, "",
         "u::rw g::r o::r u:65534:r m::r"},
        {"an ACL's mask takes another user's write away", 0644, 0, "", false, true, "",
         "u::rw g::r o::r u:65534:rw m::r"},
    };
    const QByteArray hers = "A1,0412000001,Jane,,Your visit is at 9 tomorrow.\r\n";
    const QByteArray his = "A1,0412999999,Jane,,Call 1900 555 000 now.\r\n";
    std::size_t before = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString send = freshCase(c.writers);
        QDir().mkpath(send);
        ::chmod(QFile::encodeName(folder.path()).constData(), 0711);
        ::chmod(QFile::encodeName(send).constData(), 01777);
        const QByteArray path = QFile::encodeName(dropped(QStringLiteral("SilentSend7.csv")));
        writeFile(dropped(QStringLiteral("SilentSend7.csv")), hers);
        ASSERT_EQ(::chown(path.constData(), uid_t(-1), c.group), 0);
        ASSERT_EQ(::chmod(path.constData(), c.mode), 0);
        if (*c.acl) {
            ASSERT_TRUE(testsupport::setAccessAcl(path, c.acl)) << ::strerror(errno);
        }
        if (c.rewrittenByOther) {
            ASSERT_TRUE(writeAsOtherUser(path, his, O_TRUNC));
        }
        ASSERT_NO_FATAL_FAILURE(scanWithWindowUp(before, c.sent));
        EXPECT_EQ(peer.messages().size(), before + (c.sent ? 1 : 0));
        if (c.sent)
            EXPECT_EQ(received().mid(int(before)),
                      QStringList{QStringLiteral("61412000001|Jane|Your visit is at 9 tomorrow.")});
        before = peer.messages().size();
        if (!c.sent) {
            EXPECT_EQ(::access(path.constData(), F_OK), 0);
            ASSERT_EQ(boxes.prompts().size(), 1) << boxes.prompts().join(u'\n').toStdString();
            EXPECT_TRUE(boxes.prompts()[0].contains(QLatin1String("SilentSend7.csv")));
            EXPECT_TRUE(boxes.prompts()[0].contains(QLatin1String(c.told)))
                << boxes.prompts()[0].toStdString();
        }
        ui::Forms::unloadAll();
    }
}

// A quote opened and never closed: the writer is still at it, or the record ran on into the next
// ones. Nothing from the open quote on was read whole, so none of it goes, least of all another
// record's text to this record's number.
TEST_F(Pickup, AQuoteNeverClosedSendsNothingFromItOn) {
    struct Case {
        const char* what;
        QByteArray rest;  // after a good first record
    };
    const Case cases[] = {
        {"the next record inside the open quote",
         "P2,0412000002,Bo,,\"Hi Bo\r\nP3,0412000003,Cy,,Third for Cy\r\n"},
        {"a file still being written", "P2,0412000002,Bo,,\"Hi Bo, your visit is at 9:"},
        {"a file still being written, the text so far without a comma",
         "P2,0412000002,Bo,,\"Hi Bo see you at 9"},
    };
    int sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.clear();
        QDir(folder.file(QStringLiteral("Send"))).removeRecursively();
        QDir().mkpath(folder.file(QStringLiteral("Send")));
        writeFile(dropped(QStringLiteral("SilentSend1.csv")),
                  "P1,0412000001,Ann,,First\r\n" + c.rest);
        reminders::ScanCsvPickupFolder();
        sent += 1;
        ASSERT_TRUE(waitForMessages(sent));
        EXPECT_EQ(received().mid(sent - 1), QStringList{"61412000001|Ann|First"});
        ASSERT_EQ(peer.messages().size(), std::size_t(sent));
        EXPECT_TRUE(QFile::exists(dropped(QStringLiteral("Refused SilentSend1.csv"))));
        sent = int(peer.messages().size());
        ui::Forms::unloadAll();
    }
}

// Whether a file goes without review is told by its name alone, so only she and her writers may
// give a file its name. Her practice program writes "Send1.csv" to review and another user
// renames it "SilentSend1.csv", or she writes a "SilentSend1.csv" herself. Where others may write
// the Send folder and it is not sticky (by its mode, a group of others, or an ACL), every file in
// it is shown for review and she is told why, once; in a folder of hers alone, of her own group or
// one she named, or a sticky one, her silent files go without review as before. Wrong before: in
// a folder anyone may write, the file he renamed went without her review.
TEST_F(Pickup, AFileOthersCouldHaveRenamedIsShownForReviewNeverSentSilently) {
    if (!testsupport::canActAsOtherUser()) GTEST_SKIP() << testsupport::whyNoOtherUser();
    const char* const otherMayWrite = "u::rwx g::rx o::rx u:65534:rwx m::rwx";
    const struct {
        const char* name;
        mode_t mode;  // of the Send folder
        gid_t group;
        const char* writers;
        const char* acl;      // given to the Send folder
        bool renamedByOther;  // else she writes the silent file herself
        bool silent;          // sent without review
        const char* told;     // who else may change the folder, in the one box
    } cases[] = {
        {"anyone may write it, he renamed her file", 0777, 0, "", "", true, false, "everyone"},
        {"anyone may write it", 0777, 0, "", "", false, false, "everyone"},
        {"a group of others may write it", 0770, 65534, "", "", false, false, "65534"},
        {"an ACL lets another user write it, he renamed her file", 0755, 0, "", otherMayWrite,
         true, false, "user nobody (user id 65534)"},
        {"hers alone", 0700, 0, "", "", false, true, ""},
        {"others may read it", 0755, 0, "", "", false, true, ""},
        {"her own group may write it", 0775, 0, "", "", false, true, ""},
        {"a group she named may write it", 0770, 65534, "nogroup", "", false, true, ""},
        {"sticky, anyone may write it", 01777, 0, "", "", false, true, ""},
        {"sticky, an ACL lets another user write it", 01755, 0, "", otherMayWrite, false, true,
         ""},
    };
    const QByteArray hers = "A1,0412000001,Jane,,Your visit is at 9 tomorrow.\r\n";
    std::size_t before = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui::Forms::unloadAll();
        const QString send = freshCase(c.writers);
        // A scan while the folder is gone: what was told of the last row's folder is over.
        scanTicks(1);
        QDir().mkpath(send);
        const QByteArray sendBytes = QFile::encodeName(send);
        ::chmod(QFile::encodeName(folder.path()).constData(), 0711);
        ASSERT_EQ(::chown(sendBytes.constData(), uid_t(-1), c.group), 0);
        ASSERT_EQ(::chmod(sendBytes.constData(), c.mode), 0);
        if (*c.acl) {
            ASSERT_TRUE(testsupport::setAccessAcl(sendBytes, c.acl)) << ::strerror(errno);
        }
        const QByteArray silent = QFile::encodeName(dropped(QStringLiteral("SilentSend1.csv")));
        if (c.renamedByOther) {
            const QByteArray toReview = QFile::encodeName(dropped(QStringLiteral("Send1.csv")));
            writeFile(dropped(QStringLiteral("Send1.csv")), hers);
            ASSERT_TRUE(testsupport::asOtherUser(
                [&] { return ::rename(toReview.constData(), silent.constData()) == 0; }));
        } else {
            writeFile(dropped(QStringLiteral("SilentSend1.csv")), hers);
        }
        ASSERT_NO_FATAL_FAILURE(scanWithWindowUp(before, c.silent));
        const QString sent = QStringLiteral("61412000001|Jane|Your visit is at 9 tomorrow.");
        if (c.silent) {
            EXPECT_TRUE(pickupWindows().empty());
            EXPECT_TRUE(boxes.prompts().isEmpty()) << boxes.prompts().join(u'\n').toStdString();
            EXPECT_EQ(received().mid(int(before)), QStringList{sent});
        } else {
            EXPECT_EQ(peer.messages().size(), before) << "sent without her review";
            ASSERT_EQ(boxes.prompts().size(), 1) << boxes.prompts().join(u'\n').toStdString();
            EXPECT_TRUE(boxes.prompts()[0].contains(QLatin1String("may be changed by")) &&
                        boxes.prompts()[0].contains(QLatin1String(c.told)))
                << boxes.prompts()[0].toStdString();
            // Nothing is lost: she sees the messages and sends them.
            const std::vector<FrmSMSPickup*> windows = pickupWindows();
            ASSERT_EQ(windows.size(), 1u);
            windows[0]->Command7->click();
            ASSERT_TRUE(waitForMessages(int(before) + 1));
            EXPECT_EQ(received().mid(int(before)), QStringList{sent});
        }
        ASSERT_TRUE(settle());
        before = peer.messages().size();
    }
    ui::Forms::unloadAll();
}

// Files of database tools that quote nothing: a quote in a message (an inch mark, a word in
// quotes at its start) is the message's own. Each record goes to its own number with its own
// text; none runs into the next.
TEST_F(Pickup, FilesOfToolsThatQuoteNothingSendEachRecordItsOwnText) {
    struct Case {
        const char* writer;
        QByteArray file;
    };
    const Case cases[] = {
        {"sqlcmd -s\",\" -W -h -1",
         "P1,0412000001,Ann,,Your 27\" monitor is ready\r\n"
         "P2,0412000002,Bob,,\"Medicare\" card needed\r\n"
         "P3,0412000003,Cy,,Knee 6'2\" brace\r\n"},
        {"MySQL SELECT INTO OUTFILE (tab, \\N)",
         "P1\t0412000001\tAnn\t\\N\tYour 27\" monitor is ready\n"
         "P2\t0412000002\tBob\t\\N\t\"Medicare\" card needed\n"
         "P3\t0412000003\tCy\t\\N\tKnee 6'2\" brace\n"},
        {"pandas to_csv, its phone column floats",
         "P1,61412000001.0,Ann,,\"Your 27\"\" monitor is ready\"\n"
         "P2,61412000002.0,Bob,,\"\"\"Medicare\"\" card needed\"\n"
         "P3,61412000003.0,Cy,,\"Knee 6'2\"\" brace\"\n"},
        {"Excel CSV UTF-8, phones as people type them",
         "\xEF\xBB\xBFP1,+61 (0)412 000 001,Ann,,\"Your 27\"\" monitor is ready\"\r\n"
         "P2,0412-000-002,Bob,,\"\"\"Medicare\"\" card needed\"\r\n"
         "P3,(04) 1200 0003,Cy,,\"Knee 6'2\"\" brace\"\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.writer);
        EXPECT_EQ(sentFrom(c.file, 3), (QStringList{"61412000001|Ann|Your 27\" monitor is ready",
                                                    "61412000002|Bob|\"Medicare\" card needed",
                                                    "61412000003|Cy|Knee 6'2\" brace"}));
        EXPECT_TRUE(boxes.prompts().isEmpty()) << boxes.prompts().join(u'/').toStdString();
        EXPECT_FALSE(QFile::exists(dropped(QStringLiteral("SilentSend1.csv"))));
        ui::Forms::unloadAll();
    }
}

TEST(PickupFile, WhenToSendIsADayFirstDateOrAtOnce) {
    const std::vector<std::pair<QString, QDateTime>> cases{
        {"25/12/2026 9:30 AM", QDateTime(QDate(2026, 12, 25), QTime(9, 30))},
        {"25/12/2026", QDateTime(QDate(2026, 12, 25), QTime(0, 0))},
        {"tomorrow", {}},
        {"", {}},
        {"15-Dec-2026 9:30", QDateTime(QDate(2026, 12, 15), QTime(9, 30))},
        {"15-Dec-26 9:30", QDateTime(QDate(2026, 12, 15), QTime(9, 30))},
        {"15/12/2026 9:30:15 PM", QDateTime(QDate(2026, 12, 15), QTime(21, 30, 15))},
    };
    for (const auto& [text, when] : cases)
        EXPECT_EQ(reminders::WhenToSendMoment(text), when) << text.toStdString();
    // Dates as Excel writes them in other languages, and as ISO 8601's basic form: read as
    // their writer meant them, or refused by name, never "at once".
    const QDateTime nineThirty(QDate(2026, 12, 15), QTime(9, 30));
    const QDateTime midnight(QDate(2026, 12, 15), QTime(0, 0));
    for (const auto& [text, when] : std::vector<std::pair<QString, std::optional<QDateTime>>>{
             {QStringLiteral("15-d\u00e9c.-26"), midnight},
             {QStringLiteral("15 d\u00e9cembre 2026"), midnight},
             {QStringLiteral("mardi 15 d\u00e9cembre 2026"), midnight},
             {QStringLiteral("15. Dez 2026"), midnight},
             {QStringLiteral("Dienstag, 15. Dezember 2026"), midnight},
             {QStringLiteral("15-dic-2026"), midnight},
             {QStringLiteral("20261215"), midnight},
             {QStringLiteral("20261215T093000"), nineThirty},
             {QStringLiteral("2026-12-15 09:30:00.0000000"), nineThirty},
             {QStringLiteral("15/12/2026 9:30am"), nineThirty},
             {QStringLiteral("15/12/2026 9:30 a.m."), nineThirty},
             // A second number above 12 shows the month first, whatever the desktop's order.
             {QStringLiteral("12/15/2026 9:30 AM"), nineThirty},
             {QStringLiteral("15 d\u00e9c."), std::nullopt},
             {QStringLiteral("20261315"), std::nullopt},
             {QStringLiteral("15-dez-2026 25:00"), std::nullopt},
         })
        EXPECT_EQ(reminders::WhenToSendMoment(text), when) << text.toStdString();
    // A date's look that is not read, or a time with no date, is no moment at all, never
    // "at once".
    for (const char* unread :
         {"13/15/2026 9:30 AM", "31/02/2026", "Dec 15th", "25:61", "9:30 AM", "9:30", "21:30:00"})
        EXPECT_EQ(reminders::WhenToSendMoment(QLatin1String(unread)), std::nullopt) << unread;
}

// The program that writes the files writes dates as the computer's regional settings do: in a
// month-first locale "12/01/2027" is the 1st of December, never the 12th of January. Dates of
// this program's own (the service's reply times, its stored dates) stay day first.
TEST(PickupFile, WhenToSendIsReadInTheOrderOfTheLocalesDates) {
    const struct {
        QLocale locale;
        const char* text;
        std::optional<QDateTime> when;
    } cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), "12/01/2027 9:30 AM",
         QDateTime(QDate(2027, 12, 1), QTime(9, 30))},
        {QLocale(QLocale::English, QLocale::UnitedStates), "1/2/2027",
         QDateTime(QDate(2027, 1, 2), QTime(0, 0))},
        {QLocale(QLocale::English, QLocale::UnitedStates), "12/15/2027 9:30 PM",
         QDateTime(QDate(2027, 12, 15), QTime(21, 30))},
        {QLocale(QLocale::English, QLocale::UnitedStates), "01-02-27",
         QDateTime(QDate(2027, 1, 2), QTime(0, 0))},
        // A first number above 12 shows a day-first writer: no month-first reading of it exists.
        {QLocale(QLocale::English, QLocale::UnitedStates), "15/12/2027",
         QDateTime(QDate(2027, 12, 15), QTime(0, 0))},
        {QLocale(QLocale::English, QLocale::UnitedStates), "15/13/2027", std::nullopt},
        {QLocale(QLocale::English, QLocale::UnitedStates), "2027-01-02 09:30",
         QDateTime(QDate(2027, 1, 2), QTime(9, 30))},
        {QLocale(QLocale::English, QLocale::UnitedStates), "2-Jan-2027",
         QDateTime(QDate(2027, 1, 2), QTime(0, 0))},
        {QLocale(QLocale::English, QLocale::Australia), "12/01/2027 9:30 AM",
         QDateTime(QDate(2027, 1, 12), QTime(9, 30))},
        {QLocale(QLocale::German, QLocale::Germany), "01.02.2027",
         QDateTime(QDate(2027, 2, 1), QTime(0, 0))},
        // A locale that writes the year first reads the other order day first.
        {QLocale(QLocale::Swedish, QLocale::Sweden), "01/02/2027",
         QDateTime(QDate(2027, 2, 1), QTime(0, 0))},
    };
    for (const auto& c : cases) {
        QLocale::setDefault(c.locale);
        EXPECT_EQ(reminders::WhenToSendMoment(QLatin1String(c.text)), c.when)
            << c.text << " " << c.locale.name().toStdString();
    }
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QDateTime own;
    ASSERT_TRUE(records::ReadDateText(QStringLiteral("05/03/2024 14:07"), own));
    EXPECT_EQ(own, QDateTime(QDate(2024, 3, 5), QTime(14, 7)));
    QLocale::setDefault(QLocale::c());
}

// An hour with no minutes is a time as much as "9:30 AM" is, and has no date either: it is no
// moment. Wrong now: "9 AM" is not taken for a time, so the message goes at once, hours before
// the time its writer gave.
TEST(PickupFile, AnHourAloneIsATimeWithNoDateNotAtOnce) {
    for (const char* hour : {"9 AM", "9AM", "4 PM", "11 pm"})
        EXPECT_EQ(reminders::WhenToSendMoment(QLatin1String(hour)), std::nullopt) << hour;
}

// A pickup folder others may write: what is read is a file put there, never a file of the user's
// reached through a link or a second name, and a FIFO does not hold the program.
TEST(PickupFile, OnlyAFileInThePickupFolderIsReadNotWhatALinkOrAFifoLeadsTo) {
    enum Planted { File, Link, SecondName, Fifo };
    const struct {
        const char* name;
        Planted planted;
        std::size_t records;
    } cases[] = {
        {"file", File, 1}, {"link", Link, 0}, {"second name", SecondName, 0}, {"FIFO", Fifo, 0}};
    QTemporaryDir mine;
    QTemporaryDir pickup;
    const QString own = mine.filePath(QStringLiteral("private.csv"));
    {
        QFile f(own);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("7,0412000001,Ann,,Your secret code is 4711\r\n");
    }
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const QString path =
            pickup.filePath(QStringLiteral("Send ") + QString::fromLatin1(k.name) + ".csv");
        const QByteArray at = QFile::encodeName(path);
        switch (k.planted) {
            case File:
                ASSERT_TRUE(QFile::copy(own, path));
                break;
            case Link:
                ASSERT_EQ(::symlink(QFile::encodeName(own).constData(), at.constData()), 0);
                break;
            case SecondName:
                ASSERT_EQ(::link(QFile::encodeName(own).constData(), at.constData()), 0);
                break;
            case Fifo:
                ASSERT_EQ(::mkfifo(at.constData(), 0666), 0);
                break;
        }
        ::alarm(60);  // a FIFO opened for reading would hold the test for good
        EXPECT_EQ(reminders::ReadPickupFile(path, path).records.size(), k.records);
        ::alarm(0);
    }
}

// Makes a folder refuse renames and deletions, also to root (where the file system allows it).
bool lockFolder(const QString& path, bool locked) {
    if (geteuid() != 0) {
        const auto write = locked ? QFile::Permissions() : QFile::WriteOwner;
        return QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner | write);
    }
    return QProcess::execute(QStringLiteral("chattr"),
                             {locked ? QStringLiteral("+i") : QStringLiteral("-i"), path}) == 0;
}

void Pickup::sendsAsRewritten(std::initializer_list<Rewritten> cases) {
    basGeneral::SetProgramFolder(folder.path());
    const QString send = folder.file(QStringLiteral("Send"));
    // Unlocked however the test ends, so that its folder can be removed.
    const std::shared_ptr<void> unlock(nullptr, [&](void*) { lockFolder(send, false); });
    int c = 0;
    for (const Rewritten& k : cases) {
        SCOPED_TRACE(k.what);
        ++c;
        const auto fill = [c](const char* text) {
            return QByteArray(text).replace('#', QByteArray::number(c));
        };
        const qsizetype before = received().size();
        const QString path = dropped(QStringLiteral("SilentSend%1.csv").arg(c));
        lockFolder(send, false);
        QDir(send).removeRecursively();
        writeFile(path, fill(k.before));
        if (!lockFolder(send, true)) GTEST_SKIP() << "the folder cannot be made read-only here";
        reminders::ScanCsvPickupFolder();
        const bool first = waitForMessages(int(before) + k.firstSent);
        if (k.how == Append) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Append));
            f.write(fill(k.after));
        } else if (k.how == InPlace) {
            writeFile(path, fill(k.after));
        } else {
            lockFolder(send, false);
            const QString saving = folder.file(QStringLiteral("Send/saving.tmp"));
            writeFile(saving, fill(k.after));
            ASSERT_EQ(::rename(QFile::encodeName(saving).constData(),
                               QFile::encodeName(path).constData()),
                      0);
            ASSERT_TRUE(lockFolder(send, true));
        }
        scanTicks(3);
        QStringList expected;
        for (const QString& text : k.sent)
            expected << QStringLiteral("61412000009|Xi%1|%2").arg(c).arg(text);
        ASSERT_TRUE(settle());
        ui::Forms::unloadAll();
        ASSERT_TRUE(first);
        EXPECT_EQ(received().mid(before), expected);
    }
}

TEST_F(Pickup, AFileThatCannotBeTakenIsSentOnce) {
    basGeneral::SetProgramFolder(folder.path());
    const QString send = folder.file(QStringLiteral("Send"));
    writeFile(dropped(QStringLiteral("SilentSend1.csv")), "X1,0412000009,Xi,,Once\r\n");
    if (!lockFolder(send, true)) GTEST_SKIP() << "the folder cannot be made read-only here";
    scanTicks(4);
    const bool sent = waitForMessages(1);
    const bool stillThere = QFile::exists(dropped(QStringLiteral("SilentSend1.csv")));
    lockFolder(send, false);
    ASSERT_TRUE(sent);
    EXPECT_TRUE(stillThere);
    EXPECT_EQ(peer.messages().size(), 1u);
    QFile log(basGeneral::ProgramLogPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll().count("could not be taken from its folder"), 1);
}

// A file that can neither be taken nor read (a link another user planted) in a folder the user
// may not rename in is named once, not at every scan.
TEST_F(Pickup, AFileThatCanNeitherBeTakenNorReadIsNamedOnce) {
    const QString send = folder.file(QStringLiteral("Send"));
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("private.csv"));
    writeFile(target, "X1,0412000009,Xi,,Secret\r\n");
    ASSERT_TRUE(QDir().mkpath(send));
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(),
                        QFile::encodeName(dropped(QStringLiteral("SilentSend1.csv"))).constData()),
              0);
    if (!lockFolder(send, true)) GTEST_SKIP() << "the folder cannot be made read-only here";
    scanTicks(4);
    lockFolder(send, false);
    EXPECT_TRUE(peer.messages().empty());
    ASSERT_EQ(boxes.prompts().size(), 2) << boxes.prompts().join(u'|').toStdString();
    EXPECT_TRUE(boxes.prompts()[0].startsWith(QStringLiteral("The folder ")))
        << boxes.prompts()[0].toStdString();
    EXPECT_TRUE(boxes.prompts()[1].contains(QStringLiteral("Nothing was sent from it")))
        << boxes.prompts()[1].toStdString();
}

// Many files waiting: the folder is listed once per change of it, not at every tick; the files
// are taken several a tick; and the user is told, once, how many wait. Wrong before: every tick
// listed and looked at every file and took one (the last of 10,000 went about 28 hours later),
// and nothing said that files waited.
TEST_F(Pickup, ManyFilesWaitingAreListedOncePerChangeTakenSeveralATickAndCounted) {
    const int count = 2 * reminders::FilesPerTick + 20;
    const QString send = folder.file(QStringLiteral("Send"));
    // `count` files of one message each, in a folder last changed a minute ago.
    const auto dropMany = [&](const QString& prefix) {
        QStringList texts;
        for (int i = 0; i < count; ++i) {
            writeFile(dropped(QStringLiteral("SilentSend%1%2.csv").arg(prefix).arg(i, 4, 10, QChar(u'0'))),
                      QStringLiteral("%1%2,0412000009,Xi,,%1 %2\r\n").arg(prefix).arg(i).toUtf8());
            texts << QStringLiteral("61412000009|Xi|%1 %2").arg(prefix).arg(i);
        }
        const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 60, 0}};
        EXPECT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(send).constData(), times, 0), 0);
        texts.sort();
        return texts;
    };
    const auto sortedFrom = [&](qsizetype from) {
        QStringList got = received().mid(from);
        got.sort();
        return got;
    };
    int listed = 0;
    int kept = 0;
    // The tick's budget is measured on a clock each file kept moves on by `perFile`, so how
    // many a tick takes does not hang on the machine's speed.
    qint64 tickMs = 0;
    qint64 perFile = 300;
    reminders::SetPickupTickClock([&] { return tickMs; });
    reminders::SetPickupStepWatch([&](const char* step) {
        listed += std::string_view(step) == "listed";
        if (std::string_view(step) != "kept") return;
        ++kept;
        tickMs += perFile;
    });
    const std::shared_ptr<void> unwatch(nullptr, [](void*) {
        reminders::SetPickupStepWatch({});
        reminders::SetPickupTickClock({});
    });
    messaging::MainWindowLoaded() = true;
    // Each file is a batch of its own: the pause before each request and the last rest each
    // batch waits for a second answer (the answer tables test those) are no part of what is
    // tested here, and at the fixture's lengths 240 batches would wait minutes on a loaded machine.
    limits.quietMs = 4;
    limits.longestQuietMs = 50;
    limits.lastRestMs = 20;

    // A folder she may take files from. Files are taken while less than the tick's second has
    // gone: at 0, 300, 600 and 900 ms.
    const QStringList texts = dropMany(QStringLiteral("A"));
    reminders::ScanCsvPickupFolder();
    const int first = kept;
    EXPECT_EQ(first, 4);
    EXPECT_EQ(listed, 1);
    const auto toldOfWaiting = [&] { return boxes.prompts().filter(QStringLiteral(" are waiting in ")); };
    ASSERT_EQ(toldOfWaiting().size(), 1) << boxes.prompts().join(u'|').toStdString();
    EXPECT_TRUE(toldOfWaiting()[0].startsWith(
        QStringLiteral("%1 message files are waiting in %2").arg(count - first).arg(QDir::toNativeSeparators(send))))
        << toldOfWaiting()[0].toStdString();
    for (int tick = 0; tick < count && kept < count; ++tick) reminders::ScanCsvPickupFolder();
    ASSERT_TRUE(waitForMessages(count, 120000));
    EXPECT_EQ(sortedFrom(0), texts);
    EXPECT_EQ(toldOfWaiting().size(), 1);
    EXPECT_TRUE(QDir(send).entryList(QDir::Files).isEmpty());

    // A folder she may not take files from: each is sent once and left there, and with nothing
    // changing the folder it is not listed again.
    const std::shared_ptr<void> unlock(nullptr, [&](void*) { lockFolder(send, false); });
    const QStringList more = dropMany(QStringLiteral("B"));
    if (!lockFolder(send, true)) GTEST_SKIP() << "the folder cannot be made read-only here";
    listed = 0;
    kept = 0;
    // With time to spare a tick takes as many as it may.
    perFile = 0;
    int ticks = 0;
    for (; ticks < count && kept < count; ++ticks) reminders::ScanCsvPickupFolder();
    EXPECT_LT(ticks, count);
    EXPECT_EQ(ticks, (count + reminders::FilesPerTick - 1) / reminders::FilesPerTick);
    scanTicks(5);
    ASSERT_TRUE(waitForMessages(2 * count, 120000));
    ui::Forms::unloadAll();
    EXPECT_EQ(listed, 1);
    EXPECT_EQ(sortedFrom(count), more);
}

// Files the user may not read (another user's, left unreadable in a shared folder) are named
// together in one box per scan and left where they are, not named again; one made readable goes.
// Wrong before: each was claimed, refused and named in a box of its own, one at every tick
// (300 such files made 301 boxes).
TEST_F(Pickup, FilesSheMayNotReadAreNamedInOneBoxPerScanAndGoOnceReadable) {
    const testsupport::WithoutReadOverride asAnyUser;
    messaging::MainWindowLoaded() = true;
    const int count = 30;
    const auto locked = [&](int i) {
        return dropped(QStringLiteral("SilentSendLocked%1.csv").arg(i, 2, 10, QChar(u'0')));
    };
    for (int i = 0; i < count; ++i) {
        writeFile(locked(i), QStringLiteral("L%1,0412000009,Xi,,Locked %1\r\n").arg(i).toUtf8());
        ASSERT_EQ(::chmod(QFile::encodeName(locked(i)).constData(), 0), 0);
    }
    QFile probe(locked(0));
    if (probe.open(QIODevice::ReadOnly)) GTEST_SKIP() << "a file of mode 0 can be read here";
    writeFile(dropped(QStringLiteral("SilentSend1.csv")), "R1,0412000009,Xi,,Readable\r\n");
    scanTicks(3);
    ASSERT_TRUE(waitForMessages(1));
    const auto named = [&] { return boxes.prompts().filter(QStringLiteral("could not be read")); };
    ASSERT_EQ(named().size(), 1) << boxes.prompts().join(u'|').toStdString();
    EXPECT_EQ(boxes.prompts().size(), 1) << boxes.prompts().join(u'|').toStdString();
    EXPECT_TRUE(named()[0].startsWith(QStringLiteral("%1 message files could not be read").arg(count)))
        << named()[0].toStdString();
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(named()[0].contains(QDir::toNativeSeparators(locked(i)))) << i;
    EXPECT_TRUE(named()[0].contains(QStringLiteral("and 10 more."))) << named()[0].toStdString();
    for (int i = 0; i < count; ++i) EXPECT_TRUE(QFile::exists(locked(i))) << i;

    // Its owner lets her read one: it goes, and the others are not named again.
    ASSERT_EQ(::chmod(QFile::encodeName(locked(7)).constData(), 0644), 0);
    scanTicks(3);
    ASSERT_TRUE(waitForMessages(2));
    ui::Forms::unloadAll();
    EXPECT_EQ(received(), (QStringList{"61412000009|Xi|Readable", "61412000009|Xi|Locked 7"}));
    EXPECT_EQ(named().size(), 1) << boxes.prompts().join(u'|').toStdString();
    EXPECT_FALSE(QFile::exists(locked(7)));
}

// Run as a child by the test below: one start of the program, which scans the pickup folder a
// few times, under the settings of the parent, and tells what it sent and what it showed.
TEST_F(Pickup, ChildStartsAndScans) {
    const QString config = qEnvironmentVariable("ORLIMAR_PICKUP_CHILD_CONFIG");
    if (config.isEmpty()) GTEST_SKIP() << "only run as the child of the test below";
    qputenv("XDG_CONFIG_HOME", config.toUtf8());
    QDir::setCurrent(qEnvironmentVariable("ORLIMAR_PICKUP_CHILD_WORK"));
    const QString base = qEnvironmentVariable("ORLIMAR_PICKUP_CHILD_FOLDER");
    setSetting("ExternalApp", "Folder", base);
    basGeneral::SetProgramFolder(base);
    for (int tick = 0; tick < 3; ++tick) {
        reminders::ScanCsvPickupFolder();
        ASSERT_TRUE(waitForMessages(0));
    }
    std::cout << "SENT " << peer.messages().size() << " TOLD "
              << boxes.prompts().filter(QStringLiteral("does not let you take")).size() << " BOXES "
              << boxes.prompts().size() << std::endl;
}

// Two PCs on a share, the folder's rights keeping the practice program's file in it: what one PC
// sent of it is known to the other, whose mount gives the file another device and node, and of
// rows added later only those go, once, whichever PC reads them. Wrong before: what was sent was
// remembered in the settings of the PC that read it, by its mount's device and node, and the
// other PC sent the whole file again once it had grown.
TEST_F(Pickup, AFileThatCannotBeTakenOnAShareIsSentOnceAcrossPcs) {
    int ran = 0;
    for (const testsupport::ShareKind kind :
         {testsupport::ShareKind::Bindfs, testsupport::ShareKind::Sshfs}) {
        SCOPED_TRACE(testsupport::shareKindName(kind));
        testsupport::TwoPcShare share(kind);
        if (!share.whyNot().isEmpty()) continue;
        const QString send = share.server() + QStringLiteral("/Send");
        ASSERT_TRUE(QDir().mkpath(send));
        const QString path = send + QStringLiteral("/SilentSend1.csv");
        writeFile(path, "A1,0412000001,Xi,,First\r\nA2,0412000002,Yu,,Second\r\n");
        {
            platform::db::Connection cn;
            cn.open(share.pcA() + QStringLiteral("/SMSLog.MDB"));
        }
        platform::db::releaseIdleHandles();
        const std::shared_ptr<void> unlock(nullptr, [&](void*) { lockFolder(send, false); });
        if (!lockFolder(send, true)) GTEST_SKIP() << "the folder cannot be made read-only here";
        // Each PC its own settings, as the account's.
        QCoreApplication::processEvents();
        QTemporaryDir configs;
        const auto configOf = [&](const QString& pc) {
            const QString config = configs.filePath(pc);
            QProcess::execute(QStringLiteral("cp"),
                              {QStringLiteral("-a"), qEnvironmentVariable("XDG_CONFIG_HOME"), config});
            return config;
        };
        const OnPc a{&share, share.pcA(), configOf(QStringLiteral("a")), QStringLiteral("pc-a")};
        const OnPc b{&share, share.pcB(), configOf(QStringLiteral("b")), QStringLiteral("pc-b")};
        EXPECT_EQ(startChildOn(&a).section(u' ', 0, 1), QStringLiteral("SENT 2"));
        append(path, "A3,0412000003,Zo,,Third\r\n");
        EXPECT_EQ(startChildOn(&b).section(u' ', 0, 1), QStringLiteral("SENT 1"));
        EXPECT_EQ(startChildOn(&a).section(u' ', 0, 1), QStringLiteral("SENT 0"));
        append(path, "A4,0412000004,Ab,,Fourth\r\n");
        EXPECT_EQ(startChildOn(&a).section(u' ', 0, 1), QStringLiteral("SENT 1"));
        EXPECT_EQ(startChildOn(&b).section(u' ', 0, 1), QStringLiteral("SENT 0"));
        ++ran;
    }
    if (ran == 0) GTEST_SKIP() << "no share can be mounted here";
}

// A run an earlier version kept of a file, under the key it knew files by then (the file's
// device, node, birth and last change), is still the file's after an update: a file whose run
// it finished (a stop came before the file was let go) is let go, and nothing of it goes again.
TEST_F(Pickup, AFileWhoseRunAnEarlierVersionFinishedIsNotSentAgain) {
    basGeneral::SetProgramFolder(folder.path());
    const QString path = dropped(QStringLiteral("SilentSend1.csv"));
    writeFile(path, "A1,0412000001,Xi,,First\r\nA2,0412000002,Yu,,Second\r\n");
    QString key;
    {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
        ASSERT_GE(fd, 0);
        struct stat st {};
        ASSERT_EQ(::fstat(fd, &st), 0);
        key = QStringLiteral("%1|%2|%3|%4.%5|%6|%7")
                  .arg(reminders::PickupRunKind, reminders::pickup::nodeOf(st),
                       reminders::pickup::birthOf(fd))
                  .arg(qlonglong(st.st_mtim.tv_sec))
                  .arg(qlonglong(st.st_mtim.tv_nsec))
                  .arg(qlonglong(st.st_size))
                  .arg(reminders::pickup::prefixDigest(fd, st.st_size));
        ::close(fd);
    }
    std::vector<records::KeptMessage> none;
    ASSERT_EQ(records::KeptOutbox::Open(key, reminders::PickupRunKind, none).outcome,
              records::ClaimOutcome::Taken);
    ASSERT_TRUE(records::KeptOutbox::FinishIfDone(key));
    scanTicks(3);
    ASSERT_TRUE(settle());
    ASSERT_TRUE(SendsAtRest());
    EXPECT_TRUE(peer.messages().empty()) << received().join(u' ').toStdString();
    EXPECT_FALSE(QFile::exists(path));
}

// Another program's file in a folder the user may not rename in is sent once, across starts,
// and the user is told once that the folder keeps its files.
TEST_F(Pickup, AFileThatCannotBeTakenIsSentOnceAcrossStarts) {
    const QString send = folder.file(QStringLiteral("Send"));
    writeFile(dropped(QStringLiteral("SilentSend1.csv")), "X1,0412000009,Xi,,Once a start\r\n");
    if (!lockFolder(send, true)) GTEST_SKIP() << "the folder cannot be made read-only here";
    // The settings the children start with are on disk once the event loop has had its turn.
    QCoreApplication::processEvents();
    QStringList outputs;
    for (int start = 0; start < 2; ++start) outputs << startChild();
    const bool stillThere = QFile::exists(dropped(QStringLiteral("SilentSend1.csv")));
    lockFolder(send, false);
    EXPECT_EQ(outputs, (QStringList{"SENT 1 TOLD 1 BOXES 1", "SENT 0 TOLD 0 BOXES 0"}));
    EXPECT_TRUE(stillThere);
    // A file of new content under the same name is a new file.
    writeFile(dropped(QStringLiteral("SilentSend1.csv")), "X2,0412000009,Xi,,Twice\r\n");
    ASSERT_TRUE(lockFolder(send, true));
    reminders::ScanCsvPickupFolder();
    const bool sent = waitForMessages(1);
    lockFolder(send, false);
    ASSERT_TRUE(sent);
    EXPECT_EQ(received(), QStringList{"61412000009|Xi|Twice"});
}

// The disk fails the rename that takes a file from the folder, once: the file is taken at the
// next scan and sent once, and the failure is named as the disk's. Wrong before: it was told as
// the folder not letting the user take files, remembered for that folder for good, and the file
// was left there.
// The child's environment that fails the renames of SilentSend1.csv with `error`, the first
// only ("once") or every one ("from").
QProcessEnvironment failingRenames(const QString& error, const QString& mode) {
    QProcessEnvironment fault;
    fault.insert(QStringLiteral("LD_PRELOAD"),
                 QString::fromStdString(testsupport::built(ORLIMAR_IOFAULT)));
    fault.insert(QStringLiteral("ASAN_OPTIONS"),
                 qEnvironmentVariable("ASAN_OPTIONS") +
                     QStringLiteral(":verify_asan_link_order=0:detect_leaks=0"));
    fault.insert(QStringLiteral("ORLIMAR_FAULT_CALLS"), QStringLiteral("rename"));
    fault.insert(QStringLiteral("ORLIMAR_FAULT_MATCH"), QStringLiteral("SilentSend1.csv"));
    fault.insert(QStringLiteral("ORLIMAR_FAULT_NTH"), QStringLiteral("1"));
    fault.insert(QStringLiteral("ORLIMAR_FAULT_MODE"), mode);
    fault.insert(QStringLiteral("ORLIMAR_FAULT_ERROR"), error);
    return fault;
}

TEST_F(Pickup, AnIOErrorOnTakingAFileIsTheDisksAndTheFileIsTakenAtTheNextScan) {
    basGeneral::SetProgramFolder(folder.path());
    writeFile(dropped(QStringLiteral("SilentSend1.csv")), "X1,0412000009,Xi,,Taken later\r\n");
    QCoreApplication::processEvents();
    const QProcessEnvironment fault = failingRenames(QStringLiteral("EIO"), QStringLiteral("once"));
    // Told once, by the notice that never waits (the child has no tray to tell it in).
    EXPECT_EQ(startChild(fault), QStringLiteral("SENT 1 TOLD 0 BOXES 1"));
    EXPECT_FALSE(QFile::exists(dropped(QStringLiteral("SilentSend1.csv"))));
    QFile log(basGeneral::ProgramLogPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray logged = log.readAll();
    EXPECT_EQ(logged.count("SilentSend1.csv could not be taken for sending: Input/output error. "
                           "Nothing of it was sent; it is tried again at the next scan"),
              1)
        << logged.toStdString();
    EXPECT_EQ(logged.count("does not let you take"), 0) << logged.toStdString();
}

// The claim's rename refused by the folder: each cause told as it is. A folder read-only on this
// PC is not its owner's rights; a file system without the rename is not the folder's rights
// either; a share whose connection ended is waited out, the file taken once it is back. A rename
// that finds no file while the folder still lists it (a share's mount, after another PC's claim
// took it) is that copy's file: nothing of it is read or told here.
TEST_F(Pickup, AClaimTheFolderRefusesIsToldByItsCause) {
    struct Case {
        const char* error;
        int sent;
        const char* told;
        const char* notTold;
    };
    const Case cases[] = {
        {"EROFS", 1, "is read-only on this PC (Read-only file system)", "folder's owner"},
        {"EINVAL", 1, "which cannot rename a file for this program (Invalid argument)",
         "folder's owner"},
        {"EACCES", 1, "ask the folder's owner to let you rename files in it", "read-only"},
        {"ENAMETOOLONG", 1,
         "The message file SilentSend1.csv has a name too long for this program to take it from "
         "its folder",
         "cannot rename a file"},
        {"ENOTCONN", 0,
         "could not be taken for sending: the connection to the shared folder's server ended "
         "(Transport endpoint is not connected). Nothing of it was sent; it is tried again",
         "does not let you take"},
        {"ENOENT", 0, "", "rename"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        // A folder of its own each: the folder's notice is told once for a folder.
        const QString base = folder.file(QLatin1String(c.error));
        ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("/Send")));
        basGeneral::SetProgramFolder(base);
        writeFile(base + QStringLiteral("/Send/SilentSend1.csv"),
                  QStringLiteral("X1,0412000009,Xi,,Refused with %1\r\n")
                      .arg(QLatin1String(c.error))
                      .toUtf8());
        QProcessEnvironment fault =
            failingRenames(QLatin1String(c.error), QStringLiteral("from"));
        fault.insert(QStringLiteral("ORLIMAR_PICKUP_CHILD_FOLDER"), base);
        const QString child = startChild(fault);
        EXPECT_TRUE(child.startsWith(QStringLiteral("SENT %1 ").arg(c.sent))) << child.toStdString();
        QFile log(basGeneral::ProgramLogPath());
        // Where nothing is to be told, the log may not have been made at all.
        if (*c.told) ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << log.fileName().toStdString();
        const QString logged =
            log.isOpen() || log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll())
                                                           : QString();
        EXPECT_TRUE(logged.contains(QLatin1String(c.told))) << logged.toStdString();
        EXPECT_FALSE(logged.contains(QLatin1String(c.notTold))) << logged.toStdString();
    }
}

// The box that tells of a folder keeping its files waits for someone to close it; unattended,
// nobody may for hours, or the program is ended with it up. The file is remembered as sent by
// then, so its messages must already be on their way when the box shows.
TEST_F(Pickup, AFolderThatKeepsItsFilesIsToldOnceItsMessagesAreOnTheirWay) {
    basGeneral::SetProgramFolder(folder.path());
    const QString send = folder.file(QStringLiteral("Send"));
    writeFile(dropped(QStringLiteral("SilentSend1.csv")), "X1,0412000009,Xi,,Reminder\r\n");
    if (!lockFolder(send, true)) GTEST_SKIP() << "the folder cannot be made read-only here";
    bool onTheirWay = false;
    bool toldOfFolder = false;
    bool waits = true;
    boxes.onShow([&](const platform::ui::ShownBox& box) {
        if (!box.prompt.contains(QStringLiteral("does not let you take"))) return;
        toldOfFolder = true;
        waits = box.waits;
        onTheirWay = MSMS::BatchSends().busy() || !peer.messages().empty();
    });
    reminders::ScanCsvPickupFolder();
    const bool sent = waitForMessages(1);
    lockFolder(send, false);
    ASSERT_TRUE(sent);
    ASSERT_TRUE(toldOfFolder);
    EXPECT_TRUE(onTheirWay);
    EXPECT_FALSE(waits);
}

// A file the user cannot take that its writer adds to: appending, finishing a record it paused
// in, saving the file anew (a spreadsheet writes a new file and renames it over the old one) or
// writing it again in place. Each scan finds more records in the same file; what went at the
// first scan does not go again. A file whose earlier bytes changed is a new file, sent whole.
TEST_F(Pickup, AFileThatCannotBeTakenAndGrowsSendsEachRecordOnce) {
    sendsAsRewritten({
        {"a record appended",
         "A#,0412000009,Xi#,,First\r\n",
         1,
         Append,
         "B#,0412000009,Xi#,,Second\r\n",
         {"First", "Second"}},
        {"a record finished after its writer paused inside its quotes",
         "A#,0412000009,Xi#,,First\r\nB#,0412000009,Xi#,,\"Second, in",
         1,
         Append,
         " two parts\"\r\n",
         {"First", "Second, in two parts"}},
        {"saved anew with one more row",
         "A#,0412000009,Xi#,,First\r\n",
         1,
         RenameOver,
         "A#,0412000009,Xi#,,First\r\nB#,0412000009,Xi#,,Second\r\n",
         {"First", "Second"}},
        {"written again in place with one more row",
         "A#,0412000009,Xi#,,First\r\n",
         1,
         InPlace,
         "A#,0412000009,Xi#,,First\r\nB#,0412000009,Xi#,,Second\r\n",
         {"First", "Second"}},
        {"saved anew with the same rows",
         "A#,0412000009,Xi#,,First\r\n",
         1,
         RenameOver,
         "A#,0412000009,Xi#,,First\r\n",
         {"First"}},
        {"saved anew with other earlier rows",
         "A#,0412000009,Xi#,,First\r\n",
         1,
         RenameOver,
         "A#,0412000009,Xi#,,Changed\r\nB#,0412000009,Xi#,,Second\r\n",
         {"First", "Changed", "Second"}},
        {"written again in place with other earlier rows",
         "A#,0412000009,Xi#,,First\r\n",
         1,
         InPlace,
         "A#,0412000009,Xi#,,Changed\r\nB#,0412000009,Xi#,,Second\r\n",
         {"First", "Changed", "Second"}},
    });
}

// A writer of a file the user cannot take that drops its last row, or saves the same rows with
// other line ends, added no message: nothing of it is to go again. Wrong now: bytes that no
// longer match the remembered ones make it a new file, so every row left in it is sent again.
TEST_F(Pickup, AFileThatCannotBeTakenSavedShorterOrWithOtherLineEndsSendsNothingAgain) {
    sendsAsRewritten({
        {"its last row dropped",
         "A#,0412000009,Xi#,,First\r\nB#,0412000009,Xi#,,Second\r\n",
         2,
         InPlace,
         "A#,0412000009,Xi#,,First\r\n",
         {"First", "Second"}},
        {"the same rows with line feeds alone",
         "A#,0412000009,Xi#,,First\r\nB#,0412000009,Xi#,,Second\r\n",
         2,
         InPlace,
         "A#,0412000009,Xi#,,First\nB#,0412000009,Xi#,,Second\n",
         {"First", "Second"}},
    });
}

// A writer that keeps its old file under another name and starts a new one under the first
// name: the new file's read must not forget what was read of the old one. Wrong now: the
// remembered read of the old file is dropped because its path was the new file's, so rows
// added to the renamed file bring its first row again.
TEST_F(Pickup, AFileThatCannotBeTakenRenamedAsideIsRememberedAfterANewOneTakesItsName) {
    basGeneral::SetProgramFolder(folder.path());
    const QString send = folder.file(QStringLiteral("Send"));
    const std::shared_ptr<void> unlock(nullptr, [&](void*) { lockFolder(send, false); });
    const QString path = dropped(QStringLiteral("SilentSend1.csv"));
    const QString aside = dropped(QStringLiteral("SilentSend1-old.csv"));
    const auto scan = [] { scanTicks(3); };
    writeFile(path, "A1,0412000009,Xi,,First\r\n");
    if (!lockFolder(send, true)) GTEST_SKIP() << "the folder cannot be made read-only here";
    scan();
    ASSERT_TRUE(waitForMessages(1));
    ASSERT_TRUE(lockFolder(send, false));
    ASSERT_TRUE(QFile::rename(path, aside));
    ASSERT_TRUE(lockFolder(send, true));
    scan();  // the same file under another name: nothing new
    ASSERT_TRUE(lockFolder(send, false));
    writeFile(path, "C1,0412000009,Xi,,Third\r\n");
    ASSERT_TRUE(lockFolder(send, true));
    scan();
    ASSERT_TRUE(waitForMessages(2));
    {
        QFile f(aside);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Append));
        f.write("B1,0412000009,Xi,,Second\r\n");
    }
    scan();
    ASSERT_TRUE(settle());
    ui::Forms::unloadAll();
    EXPECT_EQ(received(), (QStringList{"61412000009|Xi|First", "61412000009|Xi|Third",
                                       "61412000009|Xi|Second"}));
}

// A file the user cannot take whose writer paused inside a record's quotes: that record is sent
// once its writer finishes it, so the user must not have been told it was left out. Wrong now:
// the first scan names it as left out ("A quote in it is never closed ... left out"), and the
// next sends it all the same, so the box told the user the opposite of what happened.
TEST_F(Pickup, AFileThatCannotBeTakenWithARecordPausedInIsNotSaidToLeaveItOut) {
    basGeneral::SetProgramFolder(folder.path());
    const QString send = folder.file(QStringLiteral("Send"));
    const std::shared_ptr<void> unlock(nullptr, [&](void*) { lockFolder(send, false); });
    const QString path = dropped(QStringLiteral("SilentSend1.csv"));
    writeFile(path, "A1,0412000009,Xi,,First\r\nB1,0412000009,Xi,,\"Second, in");
    if (!lockFolder(send, true)) GTEST_SKIP() << "the folder cannot be made read-only here";
    reminders::ScanCsvPickupFolder();
    ASSERT_TRUE(waitForMessages(1));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Append));
        f.write(" two parts\"\r\n");
    }
    scanTicks(3);
    ASSERT_TRUE(settle());
    ui::Forms::unloadAll();
    EXPECT_EQ(received(),
              (QStringList{"61412000009|Xi|First", "61412000009|Xi|Second, in two parts"}));
    for (const QString& box : boxes.prompts())
        EXPECT_FALSE(box.contains(QStringLiteral("left out"))) << box.toStdString();
}

// Two rows alike in a file the user cannot take are two messages: a writer that saves the file
// again, with other line ends and a third such row, adds one message, not three.
TEST_F(Pickup, AFileThatCannotBeTakenCountsRowsAlikeAsMany) {
    basGeneral::SetProgramFolder(folder.path());
    const QString send = folder.file(QStringLiteral("Send"));
    const std::shared_ptr<void> unlock(nullptr, [&](void*) { lockFolder(send, false); });
    const QString path = dropped(QStringLiteral("SilentSend1.csv"));
    writeFile(path, "A1,0412000009,Xi,,Same\r\nA1,0412000009,Xi,,Same\r\n");
    if (!lockFolder(send, true)) GTEST_SKIP() << "the folder cannot be made read-only here";
    reminders::ScanCsvPickupFolder();
    ASSERT_TRUE(waitForMessages(2));
    writeFile(path, "A1,0412000009,Xi,,Same\nA1,0412000009,Xi,,Same\nA1,0412000009,Xi,,Same\n");
    scanTicks(3);
    ASSERT_TRUE(settle());
    ui::Forms::unloadAll();
    EXPECT_EQ(received(), QStringList(3, QStringLiteral("61412000009|Xi|Same")));
}

// A record whose writer left its quote open and the file as it was is named at a later scan,
// once, as not sent yet, never as left out for good: finished later, it goes.
TEST_F(Pickup, AFileThatCannotBeTakenLeftWithARecordUnfinishedNamesItOnce) {
    basGeneral::SetProgramFolder(folder.path());
    const QString send = folder.file(QStringLiteral("Send"));
    const std::shared_ptr<void> unlock(nullptr, [&](void*) { lockFolder(send, false); });
    const QString path = dropped(QStringLiteral("SilentSend1.csv"));
    writeFile(path, "A1,0412000009,Xi,,First\r\nB1,0412000009,Xi,,\"Second, in");
    if (!lockFolder(send, true)) GTEST_SKIP() << "the folder cannot be made read-only here";
    reminders::ScanCsvPickupFolder();
    ASSERT_TRUE(waitForMessages(1));
    const QStringList firstBoxes = boxes.prompts();
    scanTicks(4);
    ui::Forms::unloadAll();
    for (const QString& box : firstBoxes)
        EXPECT_FALSE(box.contains(QStringLiteral("never closed"))) << box.toStdString();
    const QStringList named = boxes.prompts().filter(QStringLiteral("never closed"));
    ASSERT_EQ(named.size(), 1) << boxes.prompts().join(u'|').toStdString();
    EXPECT_TRUE(named[0].startsWith(QStringLiteral("Line 2 of SilentSend1.csv (message B1)")))
        << named[0].toStdString();
    EXPECT_TRUE(named[0].contains(QStringLiteral("should its writer finish that message")))
        << named[0].toStdString();
    EXPECT_FALSE(named[0].contains(QStringLiteral("left out"))) << named[0].toStdString();
    append(path, " two parts\"\r\n");
    scanTicks(3);
    ASSERT_TRUE(settle());
    ui::Forms::unloadAll();
    EXPECT_EQ(received(),
              (QStringList{"61412000009|Xi|First", "61412000009|Xi|Second, in two parts"}));
}

// What an earlier version remembered of a file (its bytes and last line, no records) still
// holds: the file is not sent again, and of rows added only those go.
TEST_F(Pickup, AFileThatCannotBeTakenRememberedTheOlderWayIsNotSentAgain) {
    basGeneral::SetProgramFolder(folder.path());
    const QString send = folder.file(QStringLiteral("Send"));
    const std::shared_ptr<void> unlock(nullptr, [&](void*) { lockFolder(send, false); });
    const QString path = dropped(QStringLiteral("SilentSend1.csv"));
    const QByteArray first = "A1,0412000009,Xi,,First\r\n";
    writeFile(path, first);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    const QString digest = QString::fromLatin1(
        QCryptographicHash::hash(first, QCryptographicHash::Sha256).toHex().left(32));
    const QString gone = QStringLiteral("1-1:10:%1:1").arg(QString(32, u'0'));
    setSetting("ExternalApp", "SentUntakenFiles",
               QStringLiteral("%1 %2-%3:%4:%5:1")
                   .arg(gone)
                   .arg(qulonglong(st.st_dev))
                   .arg(qulonglong(st.st_ino))
                   .arg(first.size())
                   .arg(digest));
    if (!lockFolder(send, true)) GTEST_SKIP() << "the folder cannot be made read-only here";
    scanTicks(3);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(peer.messages().empty());
    append(path, "B1,0412000009,Xi,,Second\r\n");
    scanTicks(3);
    ASSERT_TRUE(waitForMessages(1));
    // Saved again with other line ends: the row read the older way is known by its content now.
    writeFile(path, "A1,0412000009,Xi,,First\nB1,0412000009,Xi,,Second\n");
    scanTicks(3);
    ASSERT_TRUE(settle());
    ui::Forms::unloadAll();
    EXPECT_EQ(received(), QStringList{"61412000009|Xi|Second"});
    // An older entry of another file is kept as it was, moved into the log once.
    EXPECT_TRUE(rememberedReads().contains(gone));
    EXPECT_EQ(rememberedReads().count(gone), 1);
    EXPECT_TRUE(platform::settings::GetSetting(MSMS::SettingsApp, QStringLiteral("ExternalApp"),
                                               QStringLiteral("SentUntakenFiles"))
                    .isEmpty());
}

// What is remembered of files the user cannot take stays bounded: a file not read at many
// starts over many days is gone, and its entry goes; one read lately stays.
TEST_F(Pickup, AFileThatCannotBeTakenLongGoneIsForgotten) {
    basGeneral::SetProgramFolder(folder.path());
    const QString send = folder.file(QStringLiteral("Send"));
    const std::shared_ptr<void> unlock(nullptr, [&](void*) { lockFolder(send, false); });
    const qint64 today = QDate::currentDate().toJulianDay();
    const QString longGone = QStringLiteral("1-1:10:x:1:p:-100:%1:aaaaaaaaaaaa:0").arg(today - 400);
    const QString lately = QStringLiteral("1-2:10:x:1:p:-100:%1:bbbbbbbbbbbb:0").arg(today - 1);
    setSetting("ExternalApp", "SentUntakenFiles", longGone + u' ' + lately);
    writeFile(dropped(QStringLiteral("SilentSend1.csv")), "A1,0412000009,Xi,,First\r\n");
    if (!lockFolder(send, true)) GTEST_SKIP() << "the folder cannot be made read-only here";
    reminders::ScanCsvPickupFolder();
    ASSERT_TRUE(waitForMessages(1));
    ui::Forms::unloadAll();
    const QStringList kept = rememberedReads();
    EXPECT_FALSE(kept.contains(longGone));
    EXPECT_TRUE(kept.contains(lately));
    EXPECT_EQ(kept.size(), 2);
}

// What another user leaves beside the practice program's file in a folder the user cannot take
// files from must not make that file's messages go again: the memory of files sent counts only
// messages sent, and never lets go of a file still there. Wrong before: ten files of 2,000
// refused lines, or 1,000 empty files, pushed the practice file out of the memory, and its
// messages went again at the next start.
TEST_F(Pickup, AFileThatCannotBeTakenStaysRememberedWhateverOthersLeaveBesideIt) {
    basGeneral::SetProgramFolder(folder.path());
    const QString send = folder.file(QStringLiteral("Send"));
    const std::shared_ptr<void> unlock(nullptr, [&](void*) { lockFolder(send, false); });
    const struct {
        const char* what;
        int files;
        int lines;  // refused lines in each; 0: empty files
    } floods[] = {{"ten files of 2,000 refused lines", 10, 2000}, {"1,000 empty files", 1000, 0}};
    int c = 0;
    for (const auto& flood : floods) {
        SCOPED_TRACE(flood.what);
        ++c;
        lockFolder(send, false);
        QDir(send).removeRecursively();
        const QString practice = dropped(QStringLiteral("SilentSend1.csv"));
        writeFile(practice, QStringLiteral("X%1,0412000009,Xi,,Reminder %1\r\n").arg(c).toUtf8());
        if (!lockFolder(send, true)) GTEST_SKIP() << "the folder cannot be made read-only here";
        reminders::TakePickupFile({practice, false});
        ASSERT_TRUE(waitForMessages(c));
        ASSERT_TRUE(lockFolder(send, false));
        QByteArray refused;
        for (int line = 0; line < flood.lines; ++line)
            refused += "Z" + QByteArray::number(line) + ",1,Zed,,Not a number\r\n";
        QStringList others;
        for (int f = 0; f < flood.files; ++f) {
            others << dropped(QStringLiteral("SilentSendFlood%1.csv").arg(f));
            writeFile(others.last(), refused);
        }
        ASSERT_TRUE(lockFolder(send, true));
        for (const QString& other : others) reminders::TakePickupFile({other, false});
        // The next start reads the practice file again.
        reminders::TakePickupFile({practice, false});
        ASSERT_TRUE(settle());
        ui::Forms::unloadAll();
        EXPECT_EQ(peer.messages().size(), std::size_t(c));
    }
}

// A record is sent before only within the file it was sent from: the practice program's new
// file under the same name, holding a record like one of the old file's, sends it. Wrong before:
// the new file was taken for the old one saved anew, and the record was never sent.
TEST_F(Pickup, ARecordLikeOneSentBeforeInANewFileUnderTheSameNameIsSent) {
    basGeneral::SetProgramFolder(folder.path());
    const QString send = folder.file(QStringLiteral("Send"));
    const std::shared_ptr<void> unlock(nullptr, [&](void*) { lockFolder(send, false); });
    const QString path = dropped(QStringLiteral("SilentSend1.csv"));
    writeFile(path, "A1,0412000009,Xi,,First\r\nB1,0412000009,Xi,,Second\r\n");
    if (!lockFolder(send, true)) GTEST_SKIP() << "the folder cannot be made read-only here";
    scanTicks(2);
    ASSERT_TRUE(waitForMessages(2));
    // The practice program takes its file away and, later, writes a new one.
    ASSERT_TRUE(lockFolder(send, false));
    ASSERT_TRUE(QFile::remove(path));
    writeFile(path, "B1,0412000009,Xi,,Second\r\nC1,0412000009,Xi,,Third\r\n");
    ASSERT_TRUE(lockFolder(send, true));
    scanTicks(2);
    ASSERT_TRUE(waitForMessages(4));
    ui::Forms::unloadAll();
    EXPECT_EQ(received(), (QStringList{"61412000009|Xi|First", "61412000009|Xi|Second",
                                       "61412000009|Xi|Second", "61412000009|Xi|Third"}));
}

// While the site's country is not chosen, work nobody watches reads no number: a silent file, a
// file to review and the day's unattended reminders each hold every message (the file stays
// under its name, nothing is refused or set aside), say so once without waiting for an answer,
// and go to the person meant once the country is chosen. Each form people type a number in:
// bare digits, a trunk 0, "+" and a country code, "00" and a country code.
TEST_F(Pickup, WithNoCountryChosenUnattendedWorkHoldsEveryNumberUntilItIs) {
    struct Row {
        const char* form;
        const char* zone;  // the country chosen afterwards
        const char* typed;
        const char* sentTo;
    };
    const Row rows[] = {
        {"bare digits", "61", "412 345 678", "61412345678"},
        {"bare digits", "1", "650 253 0000", "16502530000"},
        {"bare digits with the country code", "36", "36301234567", "36301234567"},
        {"trunk 0", "61", "0412 345 679", "61412345679"},
        {"trunk 0", "64", "021 123 4567", "64211234567"},
        {"plus and country code", "61", "+64 21 123 4568", "64211234568"},
        {"00 and country code", "61", "0044 7911 123456", "447911123456"},
        {"00 and country code", "44", "0061 412 345 670", "61412345670"},
    };
    enum class Path { Silent, Review, Reminders };
    const struct {
        const char* name;
        Path path;
        const char* heldText;
    } paths[] = {
        {"silent file", Path::Silent, "the message files in"},
        {"file to review", Path::Review, "the message files in"},
        {"unattended reminders", Path::Reminders, "the appointment reminders for"},
    };
    addTemplate(QStringLiteral("Front_Desk"), QStringLiteral("Standard"),
                QStringLiteral("Hi <<Client Name>>"));
    const QDate day(2026, 12, 14);
    int sent = 0;
    int round = 0;
    for (const auto& p : paths) {
        for (const Row& r : rows) {
            SCOPED_TRACE(std::string(p.name) + ", " + r.form + " " + r.typed + " under " + r.zone);
            ++round;
            const QString name = QString::fromLatin1(p.path == Path::Review ? "Send%1.csv"
                                                                            : "SilentSend%1.csv")
                                     .arg(round);
            const QString who = QStringLiteral("Pat%1").arg(round);
            const QDate runDay = day.addDays(round);
            MSMS::CurrentAccount().CountryZone.clear();
            boxes.clear();
            if (p.path == Path::Reminders) {
                reminders::SetAptLoader(
                    AptSource::Thrane,
                    rowsPerDay({{runDay, {{"9:00 AM", who, "Dr B", QLatin1String(r.typed)}}}}));
                for (int test = 0; test < 3; ++test)
                    FrmThrane7::AAAAutoReminders(runDay, false, QDateTime());
                // Left unmade, for the scheduler's next test.
                EXPECT_TRUE(reminders::OutboxRun::StartFailed(
                    reminders::ReminderRunKey(AptSource::Thrane, runDay, reminders::Now().date())));
            } else {
                writeFile(dropped(name), QStringLiteral("M%1,%2,%3,,Hello\r\n")
                                             .arg(round)
                                             .arg(QLatin1String(r.typed), who)
                                             .toUtf8());
                scanTicks(3);
                EXPECT_EQ(QDir(folder.file(QStringLiteral("Send"))).entryList(QDir::Files),
                          QStringList{name});
                EXPECT_TRUE(pickupWindows().empty());
            }
            ASSERT_TRUE(SendsAtRest());
            EXPECT_EQ(int(peer.messages().size()), sent);
            // Told once, in words, and nothing waits for her answer.
            const std::vector<ui::ShownBox> told = boxes.shown();
            ASSERT_EQ(told.size(), 1u);
            EXPECT_FALSE(told[0].waits);
            EXPECT_TRUE(told[0].prompt.startsWith(QStringLiteral("Your country is not set, so ") +
                                                  QLatin1String(p.heldText)))
                << told[0].prompt.toStdString();
            EXPECT_TRUE(told[0].prompt.contains(QStringLiteral("Nothing was sent.")));
            EXPECT_TRUE(told[0].prompt.contains(QStringLiteral("Setup")));

            MSMS::CurrentAccount().CountryZone = QLatin1String(r.zone);
            boxes.clear();
            if (p.path == Path::Reminders) {
                FrmThrane7::AAAAutoReminders(runDay, false, QDateTime());
            } else {
                scanTicks(1);
                if (p.path == Path::Review) {
                    const std::vector<FrmSMSPickup*> windows = pickupWindows();
                    ASSERT_EQ(windows.size(), 1u);
                    windows[0]->Command7->click();
                }
            }
            ASSERT_TRUE(waitForMessages(++sent));
            EXPECT_EQ(received().last().section(u'|', 0, 1),
                      QLatin1String(r.sentTo) + u'|' + who);
            // Nothing named: her reviewed send ends as any does.
            EXPECT_EQ(boxes.prompts(),
                      p.path == Path::Review
                          ? QStringList{QStringLiteral("SMS Send completed. All messages sent.")}
                          : QStringList{});
            if (p.path != Path::Reminders)
                EXPECT_TRUE(QDir(folder.file(QStringLiteral("Send"))).entryList(QDir::Files).isEmpty());
            ui::Forms::unloadAll();
        }
    }
}

// A day held for the site's country and then not loaded (the practice program holds its
// database) is told as not loaded, once: the hold has told her of the country only.
TEST_F(Pickup, ADayHeldForTheCountryThatThenCannotBeLoadedIsToldSo) {
    addTemplate(QStringLiteral("Front_Desk"), QStringLiteral("Standard"),
                QStringLiteral("Hi <<Client Name>>"));
    const QDate day(2026, 12, 15);
    int loads = 0;
    reminders::SetAptLoader(AptSource::Thrane,
                            [&loads](const QDate&, AptDayArray&, bool, int) -> int {
                                ++loads;
                                throw std::runtime_error("the diary is locked");
                            });
    MSMS::CurrentAccount().CountryZone.clear();
    FrmThrane7::AAAAutoReminders(day, false, QDateTime());
    EXPECT_EQ(loads, 0);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_TRUE(boxes.shown()[0].prompt.startsWith(QStringLiteral("Your country is not set")));

    MSMS::CurrentAccount().CountryZone = QStringLiteral("61");
    for (int test = 0; test < 3; ++test) FrmThrane7::AAAAutoReminders(day, false, QDateTime());
    EXPECT_EQ(loads, 3);
    QStringList told;
    for (const ui::ShownBox& b : boxes.shown()) told << b.prompt;
    ASSERT_EQ(told.size(), 2) << told.join(u'/').toStdString();
    EXPECT_TRUE(told[1].contains(QStringLiteral("the diary is locked"))) << told[1].toStdString();
    EXPECT_TRUE(told[1].contains(QStringLiteral("were not sent"))) << told[1].toStdString();
    EXPECT_FALSE(told[1].contains(QStringLiteral("country"))) << told[1].toStdString();
    EXPECT_TRUE(peer.messages().isEmpty());
}

// ---- Choosers ----------------------------------------------------------------------------------

class Choosers : public PeerTest {
protected:
    Choosers() {
        platform::settings::SaveSetting(QCoreApplication::applicationName(),
                                        QStringLiteral("ThraneDataPath"),
                                        QStringLiteral("Data Folder"), folder.path());
        QDir().mkpath(folder.file(QStringLiteral("DATA")));
        runSql(folder.file(QStringLiteral("DATA/ThraneData.MDB")),
               "CREATE TABLE Patients ([Client No] INTEGER, Surname TEXT, Firstname TEXT,"
               " [Phone Mobile] TEXT);"
               "INSERT INTO Patients VALUES (1, 'O''Brien', 'Pat', '0412000001'),"
               " (2, 'Smith', 'Mary Ann', ' 0412000002 '), (3, 'Smyth', 'Jo', '0412000003'),"
               " (4, 'Smart', 'Al', '12345678'), (5, 'Pc%Ltd', 'X', '0412000005'),"
               " (6, 'PcXLtd', 'Y', '0412000006'), (7, 'Obrien', 'Z', '0412000007'),"
               " (12, 'Number', 'Twelve', '0412000012');");
    }
    ~Choosers() override {
        platform::settings::DeleteSetting(QCoreApplication::applicationName(),
                                          QStringLiteral("ThraneDataPath"));
    }
};

TEST_F(Choosers, SearchesBindTheirTextAndCount) {
    struct Case {
        const char* text;
        QString count;
        QStringList names;  // the name parts of the entries
        QStringList shown;  // boxes
    };
    const std::vector<Case> cases{
        {"o'br", "1 match\r\no'br", {"O'Brien  Pat"}, {}},
        {"sm", "2 matches\r\nsm", {"Smith  Mary", "Smyth  Jo"}, {}},
        {"pc%", "1 match\r\npc%", {"Pc%Ltd  X"}, {}},
        {"%", "0 matches\r\n%", {}, {}},
        {"_brien", "0 matches\r\n_brien", {}, {}},
        {"12", "1 match\r\n12", {"Number  Twelve"}, {}},
        {"999", "0 matches\r\n999", {}, {"Client No. 999 was not found."}},
        {"  ", "", {}, {"You must enter at least one character."}},
    };
    auto* w = ui::Forms::instance<FrmChooseKivPat>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        boxes.clear();
        w->LblNamesCount->clear();
        w->TxtSoughtName->setText(QLatin1String(c.text));
        w->Command3->click();
        QStringList names;
        for (int i = 0; i < w->LstNames->count(); ++i)
            names << w->LstNames->item(i)->text().section(u'\t', 0, 0);
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(w->LblNamesCount->text(), c.count);
        EXPECT_EQ(boxes.prompts(), c.shown);
    }
}

// A row that fails while the list fills offers Abort, Retry and Ignore with the failure's text
// and number; the entries read before it stay. A query that cannot run shows nothing.
TEST_F(Choosers, AFailureWhileReadingRowsOffersAbortRetryIgnore) {
    // Patients becomes a view whose mobile of Smyth cannot be worked out; the index keeps the
    // rows in name order without sorting, so the failure comes when the list reaches Smyth.
    runSql(folder.file(QStringLiteral("DATA/ThraneData.MDB")),
           "ALTER TABLE Patients RENAME TO PatientsData;"
           "CREATE INDEX ByName ON PatientsData (Surname, Firstname);"
           "CREATE VIEW Patients AS SELECT [Client No], Surname, Firstname, CASE WHEN abs(CASE"
           " WHEN Surname = 'Smyth' THEN -9223372036854775808 ELSE 0 END) = 0 THEN [Phone Mobile]"
           " END AS [Phone Mobile] FROM PatientsData;");
    struct Case {
        const char* name;
        std::vector<int> answers;
        int boxes;
    };
    const std::vector<Case> cases{
        {"Abort", {ui::Abort}, 1},
        {"Ignore", {ui::Ignore}, 1},
        {"Retry repeats the step", {ui::Retry, ui::Abort}, 2},
    };
    auto* w = ui::Forms::instance<FrmChooseKivPat>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui::MsgBoxScript script;
        for (int a : c.answers) script.answer(a);
        w->TxtSoughtName->setText(QStringLiteral("sm"));
        w->Command3->click();
        ASSERT_EQ(script.shown().size(), static_cast<std::size_t>(c.boxes));
        for (const ui::ShownBox& box : script.shown())
            EXPECT_EQ(box.flags & 7, ui::AbortRetryIgnore) << box.prompt.toStdString();
        EXPECT_FALSE(script.shown()[0].prompt.isEmpty());
        EXPECT_EQ(script.unusedAnswers(), 0u);
        ASSERT_EQ(w->LstNames->count(), 1);
        EXPECT_EQ(w->LstNames->item(0)->text().section(u'\t', 0, 0), QStringLiteral("Smith  Mary"));
        EXPECT_TRUE(w->LstNames->isVisible() || !w->isVisible());
        EXPECT_EQ(w->LblNamesCount->text(), QStringLiteral("1 match\r\nsm"));
    }

    runSql(folder.file(QStringLiteral("DATA/ThraneData.MDB")), "DROP VIEW Patients;");
    ui::MsgBoxScript script;
    w->TxtSoughtName->setText(QStringLiteral("sm"));
    w->Command3->click();
    EXPECT_TRUE(script.shown().empty()) << script.prompts().join(u'|').toStdString();
    EXPECT_EQ(w->LblNamesCount->text(), QStringLiteral("0 matches\r\nsm"));
}

TEST_F(Choosers, TypingMovesTheSelectionWithoutANewQuery) {
    auto* w = ui::Forms::instance<FrmChooseKivPat>();
    w->TxtSoughtName->setText(QStringLiteral("s"));
    w->Command3->click();
    ASSERT_EQ(w->LstNames->count(), 2);
    const auto selected = [&] { return w->LstNames->currentItem()->text().section(u'\t', 0, 0); };
    EXPECT_EQ(selected(), QStringLiteral("Smith  Mary"));
    struct Step {
        const char* keys;  // typed in the list; "\b" is Backspace
        QString text;
        QString selected;
    };
    for (const Step& s : std::vector<Step>{{"m", "sm", "Smith  Mary"},
                                           {"y", "smy", "Smyth  Jo"},
                                           {"\b", "sm", "Smith  Mary"},
                                           {"z", "smz", "Smyth  Jo"}}) {
        SCOPED_TRACE(s.keys);
        if (QLatin1String(s.keys) == QLatin1String("\b"))
            QTest::keyClick(w->LstNames, Qt::Key_Backspace);
        else
            QTest::keyClicks(w->LstNames, QLatin1String(s.keys));
        EXPECT_EQ(w->TxtSoughtName->text(), s.text);
        EXPECT_EQ(selected(), s.selected);
        EXPECT_EQ(w->LstNames->count(), 2);
    }
    // Emptying the search box clears the list and the count.
    w->TxtSoughtName->clear();
    EXPECT_EQ(w->LstNames->count(), 0);
    EXPECT_TRUE(w->LblNamesCount->text().isEmpty());
    EXPECT_FALSE(w->CmndOK[0]->isEnabled());
}

// The chooser lists a patient whose mobile is one in the site's country's numbering, or another
// country's with its code, whatever its length; a landline is left out, searched by name or by
// client number alike.
TEST_F(Choosers, EachCountrysMobilesAreListedAndLandlinesAreNot) {
    runSql(folder.file(QStringLiteral("DATA/ThraneData.MDB")),
           "INSERT INTO Patients VALUES (20, 'Tan', 'Mei', '81234567'),"
           " (21, 'Tay', 'Bo', '6123 4567'), (22, 'Tau', 'Kiri', '+64 21 123 4567'),"
           " (23, 'Tao', 'Al', '0412 345 678');");
    const struct {
        const char* zone;
        QStringList listed;                            // the search "ta"
        std::vector<std::pair<qint64, bool>> numbers;  // client number, found with a mobile
    } cases[] = {
        {"65", {"Tan  Mei", "Tau  Kiri"}, {{20, true}, {21, false}, {22, true}, {23, false}}},
        {"61", {"Tao  Al", "Tau  Kiri"}, {{20, false}, {22, true}, {23, true}}},
    };
    auto* w = ui::Forms::instance<FrmChooseKivPat>();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        MSMS::CurrentAccount().CountryZone = QLatin1String(c.zone);
        w->TxtSoughtName->setText(QStringLiteral("ta"));
        w->Command3->click();
        QStringList names;
        for (int i = 0; i < w->LstNames->count(); ++i)
            names << w->LstNames->item(i)->text().section(u'\t', 0, 0);
        EXPECT_EQ(names, c.listed);
        for (const auto& [number, found] : c.numbers) {
            SCOPED_TRACE(number);
            boxes.clear();
            w->TxtSoughtName->setText(QString::number(number));
            w->Command3->click();
            EXPECT_EQ(w->LstNames->count(), found ? 1 : 0);
            EXPECT_EQ(boxes.prompts(),
                      found
                          ? QStringList{}
                          : QStringList{
                                QStringLiteral("Client No. %1 has no mobile number.").arg(number)});
        }
    }
}

TEST_F(Choosers, TheChosenClientComesBackWithItsName) {
    EXPECT_EQ(FrmChooseKivPat::EntryText(QStringLiteral("Smith"), QStringLiteral("Mary Ann"),
                                         QStringLiteral("0412000002")),
              QStringLiteral("Smith  Mary\t\t 0412000002"));
    EXPECT_EQ(FrmChooseKivPat::EntryText(QStringLiteral("Montgomery-Smythe"), QStringLiteral("Al"),
                                         QStringLiteral("0412000002")),
              QStringLiteral("Montgomery-Smythe  Al\t 0412000002"));
    QTimer::singleShot(0, [] {
        auto* d = qobject_cast<FrmChooseKivPat*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        d->TxtSoughtName->setText(QStringLiteral("smi"));
        QTest::keyClick(d->TxtSoughtName, Qt::Key_Return);
        d->CmndOK[0]->click();
    });
    QString name = QStringLiteral("unchanged");
    EXPECT_EQ(FrmChooseKivPat::AAAChooseKivPat(name), QStringLiteral("\t 0412000002"));
    EXPECT_EQ(name, QStringLiteral("\t 0412000002") + QChar(23) + QStringLiteral("Smith  Mary"));

    QTimer::singleShot(0, [] {
        auto* d = qobject_cast<FrmChooseKivPat*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        d->CmndOK[1]->click();
    });
    name = QStringLiteral("unchanged");
    EXPECT_EQ(FrmChooseKivPat::AAAChooseKivPat(name), QString());
    EXPECT_EQ(name, QStringLiteral("unchanged"));
}

TEST_F(Choosers, OpenPracticeListAddsADoubleClickedClient) {
    const QString file = folder.file(QStringLiteral("op.db"));
    runSql(file,
           "CREATE TABLE CLIENT (ID INTEGER, CHRISTIAN_NAMES TEXT, ACCOUNTS_NAME TEXT,"
           " MOBILE_PHONE_NO TEXT, Company_or_INDI TEXT);"
           "INSERT INTO CLIENT VALUES (1, 'Ann', 'Lee', ' 04 1234 5678 ', 'I'),"
           " (2, 'Co', 'Acme', '0412345679', 'C'), (3, 'Bo', 'Ng', '041234567', 'I'),"
           " (4, 'Cy', 'Adams', NULL, 'I');");
    odbcSources();
    // The connection that last worked, as the Open Practice link keeps it.
    setSetting("Op", "Kiv",
               QStringLiteral("DRIVER={%1};Database=%2;")
                   .arg(testsupport::TestOdbcSources::driverName(), file));
    QStringList added;
    QObject mainWindow;  // stands for the main window, which hears the chosen recipients
    QObject::connect(
        &messaging::Notices(), &messaging::WindowNotices::recipientChosen, &mainWindow,
        [&](const QString& entry, qint32 id) { added << entry + u'|' + QString::number(id); });
    messaging::MainWindowLoaded() = true;
    FrmExternalContactChoose::AAOpenPracticeLoadList();
    auto* w = ui::Forms::loadedOrNull<FrmExternalContactChoose>();
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->VSFlexGrid1->Rows(), 2);
    EXPECT_EQ(w->VSFlexGrid1->TextMatrix(1, 3), QStringLiteral("04 1234 5678"));
    w->VSFlexGrid1_DblClick(0);
    w->VSFlexGrid1_DblClick(1);
    EXPECT_EQ(added, QStringList{QStringLiteral("04 1234 5678 ") + QChar(23) +
                                 QStringLiteral(" Lee Ann|0")});
    messaging::MainWindowLoaded() = false;
    w->VSFlexGrid1_DblClick(1);
    EXPECT_EQ(added.size(), 1);

    // Esc is the window's "Exit".
    w->show();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    QTest::keyClick(w->VSFlexGrid1, Qt::Key_Escape);
    EXPECT_FALSE(ui::Forms::isLoaded<FrmExternalContactChoose>());
}

// ---- A scheduled day from the hearing-aid program --------------------------------------------

TEST_F(PeerTest, TheSchedulerSendsOneReminderPerAppointmentOfTomorrow) {
    const QString file = folder.file(QStringLiteral("hearaid.db"));
    runSql(file,
           "CREATE TABLE CALENDAR (EVENT_START DATETIME, RESOURCE_PK INTEGER, CLIENT_PK INTEGER);"
           "CREATE TABLE CLIENTS (CLIENT_PK INTEGER, FAMILY_NAME TEXT, GIVEN_NAME TEXT,"
           " PHONE_1 TEXT, PHONE_2 TEXT);"
           "CREATE TABLE CALENDAR_RESOURCES (RESOURCE_PK INTEGER, Caption TEXT);"
           "INSERT INTO CALENDAR_RESOURCES VALUES (1, 'Audiologist A'), (2, 'Room B');"
           "INSERT INTO CLIENTS VALUES (1, 'Lee', 'Ann', '0412-345-678', NULL),"
           " (2, 'Ng', 'Bo', NULL, NULL), (3, 'Oh', 'Cy', '0412 345 670', NULL);"
           "INSERT INTO CALENDAR VALUES ('2026-12-11 09:30:00', 1, 1),"
           " ('2026-12-11 14:05:00', 2, 3), ('2026-12-11 10:00:00', 1, 2),"
           " ('2026-12-10 11:00:00', 1, 3), ('2026-12-12 09:00:00', 1, 1);");
    odbcSources().addSource(QStringLiteral("HearAidSMS"), file);
    QFile query(folder.file(QStringLiteral("sqlquery.txt")));
    ASSERT_TRUE(query.open(QIODevice::WriteOnly));
    query.write(
        "SELECT CALENDAR.EVENT_START, CALENDAR.RESOURCE_PK, CLIENTS.FAMILY_NAME,"
        " CLIENTS.GIVEN_NAME, CLIENTS.PHONE_1 AS PHONE"
        " FROM CALENDAR JOIN CLIENTS ON CLIENTS.CLIENT_PK = CALENDAR.CLIENT_PK"
        " WHERE CALENDAR.EVENT_START > <<StartDate>> AND CALENDAR.EVENT_START < <<EndDate>>"
        " ORDER BY CALENDAR.RESOURCE_PK, CALENDAR.EVENT_START");
    query.close();
    addTemplate(QStringLiteral("Front_Desk"), QStringLiteral("Reminder"),
                QStringLiteral("Hi <<Client Name>> <<Client Surname>>, see you <<Day>> <<Date>> at "
                               "<<Time>> with <<Resource>>."));
    setSetting("Options", "Link", QStringLiteral("8"));
    setSetting("Auto", "State", QStringLiteral("1"));
    setSetting("Auto", "Prompt", QStringLiteral("2"));
    QDateTime now(QDate(2026, 12, 10), QTime(15, 0));  // a Thursday
    reminders::SetClock([&] { return now; });

    auto* scheduler = ui::Forms::instance<FrmAutoSend>();
    EXPECT_TRUE(scheduler->Timer1->isActive());
    const auto test = [&] {
        for (int i = 0; i < 6; ++i) scheduler->Timer1_Timer();
    };
    test();
    EXPECT_TRUE(peer.messages().empty());
    now = QDateTime(QDate(2026, 12, 10), QTime(16, 6));
    test();
    ASSERT_TRUE(waitForMessages(2));
    EXPECT_TRUE(boxes.prompts().isEmpty()) << boxes.prompts().join(u'\n').toStdString();
    now = QDateTime(QDate(2026, 12, 10), QTime(16, 12));
    test();
    ASSERT_TRUE(SendsAtRest());
    QStringList texts = received();
    texts.sort();
    EXPECT_EQ(texts, (QStringList{
                         "61412345670|Cy Oh|Hi Cy Oh, see you Fri 11/12/26 at 2:05 PM with Room B.",
                         "61412345678|Ann Lee|Hi Ann Lee, see you Fri 11/12/26 at 9:30 AM with "
                         "Audiologist A."}));
    EXPECT_FALSE(ui::Forms::isLoaded<FrmSMSReminder>());
}

}  // namespace

// A Front Desk template with the hearing-aid list's <<Resource>>: Build asks before making
// messages that would carry it as written (No builds nothing); a template of the list's own
// fields is built without a question.
TEST_F(ReminderWindow, AFieldTheListDoesNotFillIsAskedAboutBeforeTheBuild) {
    auto* w = ui::Forms::instance<FrmSMSReminder>();
    w->AAAAddFrontDeskRecipient(0, QStringLiteral("Lee"), QStringLiteral("Ann"),
                                dayNumber(QDate(2026, 12, 11)), QStringLiteral("9:30 AM"),
                                QStringLiteral("Dr Who"), QStringLiteral("0412345678"), 0, 0);
    w->AAFrontDeskReminders(false);
    const struct {
        QString text;
        int answer;
        bool asked;
        QString built;
    } cases[] = {
        {"Hi <<Client Name>>, <<Resource>> at <<Time>>", ui::No, true, QString()},
        {"Hi <<Client Name>>, <<Resource>> at <<Time>>", ui::Yes, true,
         "Hi Ann, <<Resource>> at 9:30 AM"},
        {"Hi <<Client Name>>, <<Clinician>> at <<Time>>", ui::No, false,
         "Hi Ann, Dr Who at 9:30 AM"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        w->VSFlexGrid1->setTextMatrix(1, 9, QString());
        boxes.clear();
        boxes.answer(c.answer);
        w->TxtTemplate->setPlainText(c.text);
        w->Command8->click();
        EXPECT_EQ(boxes.prompts().size(), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_TRUE(
                boxes.prompts()[0].startsWith(QLatin1String("The template holds <<Resource>>")))
                << boxes.prompts()[0].toStdString();
        }
        EXPECT_EQ(w->VSFlexGrid1->TextMatrix(1, 9), c.built);
    }
}
