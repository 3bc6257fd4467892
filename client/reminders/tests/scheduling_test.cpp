// The daily scheduler's rules on a fake clock, its window and countdown, and the two date
// pickers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>

#include "client/reminders/FrmAppointmentList.h"
#include "client/reminders/FrmAutoSend.h"
#include "client/reminders/FrmChooseKivPat.h"
#include "client/reminders/FrmDateTimePick.h"
#include "client/reminders/FrmSMSPickup.h"
#include "client/reminders/FrmSMSReminder.h"
#include "client/reminders/autosendrules.h"
#include "client/reminders/clock.h"
#include "mycontrols/integerctrlm.h"
#include "platform/settings/settings.h"
#include "platform/testsupport/qtprint.h"
#include "platform/testsupport/shownwindow.h"
#include "platform/ui/forms.h"
#include "platform/ui/messagebox.h"

namespace {

using namespace reminders;
namespace ui = platform::ui;

// Settings application name used by every test; the fixtures delete its "Auto", "Options" and
// "SMS" sections so each test starts from the defaults.
const QString App = QStringLiteral("SMSOrlimar");

// Week of 6 to 12 December 2026: Sunday 6th .. Saturday 12th.
QDate dec(int day) { return QDate(2026, 12, day); }
// A local moment in the test week: for example, at(11, 16, 6) is Friday 11 December 2026 at 16:06.
// dec() also accepts days past the 12th, such as 13 and 14, which are used for deliveries.
QDateTime at(int day, int h, int m) { return QDateTime(dec(day), QTime(h, m)); }

// Writes one key of the "Auto" section, which is where the scheduler reads its rules on each run.
void setAuto(const QString& key, const QString& value) {
    platform::settings::SaveSetting(App, QStringLiteral("Auto"), key, value);
}
QString getAuto(const QString& key) {
    return platform::settings::GetSetting(App, QStringLiteral("Auto"), key,
                                          QStringLiteral("<none>"));
}

// One recorded call of the hand-over hook: the receiving target, the appointment day, whether the
// list is shown instead of sent, and the delivery moment, which is invalid when the delivery is
// immediate.
struct HandOver {
    HandOverTarget target;
    QDate day;
    bool display;
    QDateTime delivery;
};

// Replaces the clock, the hand-over and the wait prompt with hooks over this fixture's fields. A
// test moves time by assigning now, and reads what the scheduler did from handOvers and waits.
class Scheduler : public ::testing::Test {
protected:
    // The sections are deleted before any window is loaded, so the first load reads the default
    // rules.
    Scheduler() {
        platform::settings::DeleteSetting(App, QStringLiteral("Auto"));
        platform::settings::DeleteSetting(App, QStringLiteral("Options"));
        // The hook captures this and returns the current value of now on each call, so assigning
        // now between ticks moves the scheduler's time.
        SetClock([this] { return now; });
        SetReminderHandOver(
            [this](HandOverTarget t, const QDate& d, bool show, const QDateTime& when) {
                handOvers.push_back({t, d, show, when});
            });
        // Records the requested seconds and replies with waitAnswer. In the cases at 567, 0 sends,
        // 1 shows the list and 2 cancels.
        SetWaitPrompt([this](int seconds) {
            waits.push_back(seconds);
            return waitAnswer;
        });
    }
    // Windows are unloaded while the hooks still point at this fixture; only then is each hook set
    // to an empty function.
    ~Scheduler() override {
        ui::Forms::unloadAll();
        SetClock({});
        SetReminderHandOver({});
        SetWaitPrompt({});
    }
    // Six ticks of the 60-second timer: one test.
    void test(FrmAutoSend* w) {
        // The clock is not moved between the six ticks, so all of them see the same now.
        for (int i = 0; i < 6; ++i) w->Timer1_Timer();
    }

    // Friday 11 December at 09:00, before the weekday default alarm of 16:00.
    QDateTime now = at(11, 9, 0);
    std::vector<HandOver> handOvers;
    std::vector<int> waits;
    // 0 is the answer that sends; see the cases at 567.
    int waitAnswer = 0;
    // Collects the message boxes shown while the fixture lives; tests read them back through
    // shown() and prompts().
    ui::MsgBoxScript boxes;
};

// AppointmentDay turns a prepare rule and today into the appointment day, and DeliveryMoment turns
// a deliver rule into a moment at the given time, or none for "Immediately". "Next X" on an X day
// means a week on: Tuesday 8th with "Next Tuesday" gives the 15th. Friday 11th with "Next Day"
// gives the 12th, and "Next Sunday" then gives the 13th at 18:00.
TEST(SchedulerRules, AppointmentDayAndDeliveryOfEachRule) {
    struct Case {
        const char* name;
        QDate today;
        QString prepare;
        QString deliver;
        QDate day;
        QDateTime delivery;
    };
    // 18:00, the delivery time of day passed to every case.
    const QTime six(18, 0);
    const std::vector<Case> cases{
        {"Friday with the defaults", dec(11), "Next Day", "Next Sunday", dec(12), at(13, 18, 0)},
        {"Saturday next Monday at once", dec(12), "Next Monday", "Immediately", dec(14), {}},
        {"Monday next Monday",
         QDate(2026, 12, 14),
         "Next Monday",
         "Immediately",
         QDate(2026, 12, 21),
         {}},
        {"Sunday next Sunday", dec(6), "Next Sunday", "Immediately", dec(13), {}},
        {"Saturday next Monday delivered next day", dec(12), "Next Monday", "Next Day", dec(14),
         at(14, 18, 0)},
        {"Tuesday next Tuesday", dec(8), "Next Tuesday", "Next Friday", dec(15), at(11, 18, 0)},
        {"Sunday next Monday", dec(6), "Next Monday", "Immediately", dec(7), {}},
        {"Skip", dec(6), "Skip", "Next Day", {}, {}},
        {"unknown texts", dec(9), "next day", "soon", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The day found here feeds DeliveryMoment. With "Skip" or an unknown text (the matching is
        // case-sensitive, so "next day" is unknown), the day is null and no delivery is given
        // either.
        const QDate day = AppointmentDay(c.prepare, c.today);
        EXPECT_EQ(day, c.day);
        EXPECT_EQ(DeliveryMoment(c.deliver, day, c.today, six), c.delivery);
    }
    // Sunday 6th is 1 and Saturday 12th is 7.
    EXPECT_EQ(WeekdayNumber(dec(6)), 1);
    EXPECT_EQ(WeekdayNumber(dec(12)), 7);
}

// A run is due only once the alarm minute has passed (16:00 is not due, 16:01 is) and no run is
// recorded for today. A record for later today, or for just after midnight tomorrow, still blocks.
// One months ahead does not; text that is not a date or is empty counts as no record.
TEST(SchedulerRules, ARunIsDueOncePastTheAlarmMinute) {
    struct Case {
        const char* name;
        QDateTime now;
        QString lastSend;
        bool due;
    };
    const std::vector<Case> cases{
        {"in the alarm minute", at(11, 16, 0), "", false},
        {"a minute later", at(11, 16, 1), "", true},
        {"an hour later", at(11, 17, 0), "", true},
        {"before", at(11, 15, 59), "", false},
        {"sent today", at(11, 17, 0), WriteLastSend(at(11, 16, 1)), false},
        {"sent today, older form", at(11, 17, 0), "11/12/2026 16:01:00", false},
        {"sent yesterday", at(11, 17, 0), "10/12/2026 16:01:00", true},
        {"recorded for a day not come yet", at(11, 17, 0), "2027-03-01T16:01:00", true},
        {"recorded later today", at(11, 17, 0), WriteLastSend(at(11, 18, 0)), false},
        {"recorded after midnight, clock set back", at(11, 23, 0), WriteLastSend(at(12, 0, 30)),
         false},
        {"not a date", at(11, 17, 0), "abc", true},
        {"cleared", at(11, 17, 0), "", true},
        {"Skip day at 00:01", at(6, 0, 1), "", true},
        {"Skip day at 00:00", at(6, 0, 0), "", false},
    };
    // Sunday (index 0) skips and the other days remind the next day, all at 16:00. The Sunday
    // cases show that a Skip day is due from 00:01.
    AutoReminderRules rules;
    for (int i = 0; i < 7; ++i) {
        rules.dayPrepare[i] = i == 0 ? QStringLiteral("Skip") : QStringLiteral("Next Day");
        rules.prepareAt[i] = QTime(16, 0);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only lastSend changes between cases. The day's rule and alarm come from the index of the
        // case's weekday.
        rules.lastSend = c.lastSend;
        EXPECT_EQ(rules.RunIsDue(c.now), c.due);
    }
}

// ReadPrompt keeps only 0, 1 and 2 and gives 0 for anything else. ReadPromptWait keeps a
// non-negative number, gives 0 for a negative or text, and gives 99 for the huge value.
TEST(SchedulerRules, StoredValuesAreReadSafely) {
    struct Case {
        const char* text;
        int prompt;
        int wait;
    };
    // The wait is the stored whole number: "0", never edited, sends at the first tick.
    for (const Case& c : std::vector<Case>{{"0", 0, 0},
                                           {"2", 2, 2},
                                           {"3", 0, 3},
                                           {"-1", 0, 0},
                                           {"x", 0, 0},
                                           {"1", 1, 1},
                                           {"12", 0, 12},
                                           {"99", 0, 99},
                                           {"4", 0, 4},
                                           {"5", 0, 5},
                                           {"99999999999", 0, 99}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ReadPrompt(QLatin1String(c.text)), c.prompt);
        EXPECT_EQ(ReadPromptWait(QLatin1String(c.text)), c.wait);
    }
    // Both the ISO form and the day/month/year form give the same moment, 16:01 on the 11th.
    EXPECT_EQ(ReadLastSend(QStringLiteral("2026-12-11T16:01:00")), at(11, 16, 1));
    EXPECT_EQ(ReadLastSend(QStringLiteral("11/12/2026 16:01:00")), at(11, 16, 1));
    EXPECT_FALSE(ReadLastSend(QStringLiteral("abc")).isValid());
    EXPECT_FALSE(ReadLastSend(QString()).isValid());
}

// The run reads its rules from the settings, not from the window: rules written there while
// the window is loaded (by this copy's window or another's) are the ones it follows, and a
// rule edited in the window is in the settings at once.
TEST_F(Scheduler, TheRunFollowsTheRulesInTheSettingsNotTheWindowsBoxes) {
    // The window is loaded before the rules are written, so the run can only follow them by
    // reading the settings again.
    auto* w = ui::Forms::instance<FrmAutoSend>();
    setAuto(QStringLiteral("DayPrepare6"), QStringLiteral("Next Monday"));
    setAuto(QStringLiteral("DayDeliver6"), QStringLiteral("Next Sunday"));
    // Time keys count days from 0 for Sunday, so WhenDayDeliverHr5 is Friday. DayPrepareN and
    // DayDeliverN count from 1, so DayPrepare6 is also Friday.
    setAuto(QStringLiteral("WhenDayDeliverHr5"), QStringLiteral("17"));
    // Prompt 2 sends without asking, so display is false and no wait is requested.
    setAuto(QStringLiteral("Prompt"), QStringLiteral("2"));
    now = at(11, 16, 6);
    test(w);
    ASSERT_EQ(handOvers.size(), 1u);
    // From Friday 11th, "Next Monday" is the 14th. "Next Sunday" at Friday's 17:00 delivery hour
    // is the 13th at 17:00, the day before.
    EXPECT_EQ(handOvers[0].day, QDate(2026, 12, 14));
    EXPECT_FALSE(handOvers[0].display);
    EXPECT_EQ(handOvers[0].delivery, at(13, 17, 0));

    // Box index 4 is Thursday and is stored as DayPrepare5. The value is saved as soon as it
    // changes, without closing the window.
    w->prepareRule[4]->setCurrentText(QStringLiteral("Next Friday"));
    // The option's index is the stored Prompt value.
    w->Option1[1]->setChecked(true);
    EXPECT_EQ(getAuto(QStringLiteral("DayPrepare5")), QStringLiteral("Next Friday"));
    EXPECT_EQ(getAuto(QStringLiteral("Prompt")), QStringLiteral("1"));
}

// Option1[2] stores Prompt 2. At 16:00, the alarm minute itself, nothing runs; at 16:06 one run
// hands over Saturday 12th.
TEST_F(Scheduler, FridayWithTheDefaultsHandsOverSaturdayDeliveredAtOnce) {
    auto* w = ui::Forms::instance<FrmAutoSend>();
    w->Option1[2]->setChecked(true);
    now = at(11, 16, 0);
    test(w);
    EXPECT_TRUE(handOvers.empty());
    now = at(11, 16, 6);
    test(w);
    ASSERT_EQ(handOvers.size(), 1u);
    EXPECT_EQ(handOvers[0].target, HandOverTarget::PracticeProduct);
    EXPECT_EQ(handOvers[0].day, dec(12));
    EXPECT_FALSE(handOvers[0].display);
    // Saturday's appointments: a delivery on Sunday would come after them.
    EXPECT_FALSE(handOvers[0].delivery.isValid());
    // LastSend records the moment of the run.
    EXPECT_EQ(ReadLastSend(getAuto(QStringLiteral("LastSend"))), at(11, 16, 6));
    // A second test the same day does nothing; after "Clear Last Send" the next one runs.
    now = at(11, 16, 12);
    test(w);
    EXPECT_EQ(handOvers.size(), 1u);
    // Command2 clears LastSend to empty text and resets the label. The next test, still at 16:12,
    // runs again.
    w->Command2->click();
    EXPECT_EQ(getAuto(QStringLiteral("LastSend")), QString());
    EXPECT_EQ(w->LblLastSend->text(), QStringLiteral("No Send Today "));
    test(w);
    EXPECT_EQ(handOvers.size(), 2u);
}

TEST_F(Scheduler, TheAlarmFollowsTheDayAfterMidnight) {
    // Friday prepares at 16:00, Saturday at 20:00; the window stays loaded from Friday on.
    setAuto(QStringLiteral("WhenDayPrepareHr6"), QStringLiteral("20"));
    // Saturday's hour key (6, counted from Sunday = 0) is set to 20. Friday keeps the 16:00
    // default.
    now = at(11, 9, 0);
    auto* w = ui::Forms::instance<FrmAutoSend>();
    EXPECT_EQ(w->alarm(), (Alarm{16, 0}));
    now = at(11, 16, 30);
    test(w);
    ASSERT_EQ(handOvers.size(), 1u);
    // Saturday 17:00 is past Friday's 16:00 but before Saturday's 20:00, so a run here would mean
    // the stale alarm was used.
    now = at(12, 17, 0);
    test(w);
    EXPECT_EQ(handOvers.size(), 1u) << "Friday's alarm must not be used on Saturday";
    EXPECT_EQ(w->alarm(), (Alarm{20, 0}));
    now = at(12, 20, 1);
    test(w);
    ASSERT_EQ(handOvers.size(), 2u);
    EXPECT_EQ(handOvers[1].day, QDate(2026, 12, 14));  // Saturday's default: next Monday
}

// The stored hour and minute are compared as numbers, never turned into a time of day first.
TEST_F(Scheduler, StoredAlarmNumbersOutOfRangeDecideAsNumbers) {
    // Due means either the hour of now exceeds the stored hour, or the hours match and the minute
    // of now exceeds the stored minute. So (10, 99) is due from 11:00, (10, -1) from 10:00, (-1,
    // 0) at midnight, and hour 25 never.
    struct Case {
        const char* name;
        const char* hour;
        const char* minute;
        QDateTime now;
        bool due;
    };
    const std::vector<Case> cases{
        {"hour 25 late in the day", "25", "0", at(11, 23, 59), false},
        {"hour 25 just after midnight", "25", "0", at(11, 0, 1), false},
        {"minute 99 within its hour", "10", "99", at(11, 10, 59), false},
        {"minute 99 from the next hour", "10", "99", at(11, 11, 0), true},
        {"minute -1 from the hour itself", "10", "-1", at(11, 10, 0), true},
        {"minute -1 before its hour", "10", "-1", at(11, 9, 59), false},
        {"hour -1 at midnight", "-1", "0", at(11, 0, 0), true},
        {"in range", "16", "30", at(11, 16, 30), false},
        {"in range, a minute on", "16", "30", at(11, 16, 31), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setAuto(QStringLiteral("WhenDayPrepareHr5"), QLatin1String(c.hour));  // Friday
        setAuto(QStringLiteral("WhenDayPrepareMin5"), QLatin1String(c.minute));
        // A fresh AutoReminderRules::Load reads the rules straight from the settings. Each case
        // then loads a new window, because the previous one is unloaded at 290.
        EXPECT_EQ(AutoReminderRules::Load().RunIsDue(c.now), c.due);
        now = c.now;
        auto* w = ui::Forms::instance<FrmAutoSend>();
        // alarm() keeps the stored numbers as they are; out-of-range values are not corrected.
        EXPECT_EQ(w->alarm(), (Alarm{QString::fromLatin1(c.hour).toInt(),
                                     QString::fromLatin1(c.minute).toInt()}));
        ui::Forms::unload(w);
    }
}

// Hand-edited prepare times are read as every number in the settings is: the leading number to
// the nearest whole one, a half to the even one; one too large for its field is refused by name
// and the day keeps the usual time.
TEST_F(Scheduler, HandEditedPrepareTimesAreReadAsNumbersInTextOrRefusedByName) {
    // "16.9" rounds to 17 and halves go to the even number ("16.5" to 16, "29.5" to 30). Spaces
    // and trailing text are ignored, and "1e9" reads only its leading 1. "32768" and "-32769" are
    // refused, so Friday falls back to the 16:00 default.
    struct Case {
        const char* hour;
        const char* minute;
        Alarm alarm;
        QTime shown;
        bool refused;
    };
    const std::vector<Case> cases{
        {"16.9", "6", {17, 6}, QTime(17, 6), false},
        {"16.5", "0", {16, 0}, QTime(16, 0), false},
        {"17.5", "0", {18, 0}, QTime(18, 0), false},
        {" 9 ", "30 min", {9, 30}, QTime(9, 30), false},
        {"10", "29.5", {10, 30}, QTime(10, 30), false},
        {"32768", "0", {16, 0}, QTime(16, 0), true},
        {"10", "-32769", {16, 0}, QTime(16, 0), true},
        {"1e9", "0", {1, 0}, QTime(1, 0), false},
    };
    now = at(11, 9, 0);  // Friday
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.hour) + ":" + c.minute);
        setAuto(QStringLiteral("WhenDayPrepareHr5"), QLatin1String(c.hour));
        setAuto(QStringLiteral("WhenDayPrepareMin5"), QLatin1String(c.minute));
        // Cleared per case, so the count checked at 324 belongs to this load alone.
        boxes.clear();
        auto* w = ui::Forms::instance<FrmAutoSend>();
        EXPECT_EQ(w->alarm(), c.alarm);
        // Pickers 0 to 6 show the prepare times, Sunday first, so index 5 is Friday's.
        EXPECT_EQ(w->DTPicker1[5]->time(), c.shown);
        ASSERT_EQ(boxes.shown().size(), c.refused ? 1u : 0u);
        if (c.refused) {
            // The refusal box names the day and both stored texts. Its waits flag is false here,
            // unlike the refusal made in the shown window at 509.
            EXPECT_FALSE(boxes.shown()[0].waits);
            EXPECT_TRUE(boxes.shown()[0].prompt.contains(QStringLiteral("Friday")));
            EXPECT_TRUE(boxes.shown()[0].prompt.contains(QLatin1String(c.hour)));
            EXPECT_TRUE(boxes.shown()[0].prompt.contains(QLatin1String(c.minute)));
        }
        // Whatever alarm was read, its own minute is not due and the minute after it is.
        const QDateTime alarm(dec(11), QTime(c.alarm.hour, c.alarm.minute));
        EXPECT_FALSE(AutoReminderRules::Load().RunIsDue(alarm));
        EXPECT_TRUE(AutoReminderRules::Load().RunIsDue(alarm.addSecs(60)));
        ui::Forms::unload(w);
    }
    // The prompt and its wait are read the same way: 1.6 gives 2 and 12.7 gives 13. StoredNumber
    // gives 0 for text but no value at all past 32767.
    EXPECT_EQ(ReadPrompt(QStringLiteral("1.6")), 2);
    EXPECT_EQ(ReadPromptWait(QStringLiteral("12.7")), 13);
    EXPECT_EQ(StoredNumber(QStringLiteral("32767")), 32767);
    EXPECT_EQ(StoredNumber(QStringLiteral("32768")), std::nullopt);
    EXPECT_EQ(StoredNumber(QStringLiteral("x")), 0);
}

// A LastSend written while the clock was ahead stands for no day yet: today's run is made at its
// time and the user is told why the record was passed over.
TEST_F(Scheduler, ALastSendDatedInTheFutureIsPassedOverAndSaid) {
    // A record months ahead of the test clock.
    setAuto(QStringLiteral("LastSend"), QStringLiteral("2027-03-01T16:06:00"));
    setAuto(QStringLiteral("Prompt"), QStringLiteral("2"));
    // Before the alarm, neither a run nor the explanation box happens.
    now = at(11, 15, 0);
    auto* w = ui::Forms::instance<FrmAutoSend>();
    test(w);
    EXPECT_TRUE(handOvers.empty());
    now = at(11, 16, 6);
    test(w);
    ASSERT_EQ(handOvers.size(), 1u);
    EXPECT_EQ(handOvers[0].day, dec(12));
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_FALSE(boxes.shown()[0].waits);
    EXPECT_TRUE(boxes.prompts()[0].contains(QStringLiteral("not come yet")));
    // The run overwrites the future record with its own moment, so the test at 16:12 repeats
    // neither the run nor the box.
    EXPECT_EQ(ReadLastSend(getAuto(QStringLiteral("LastSend"))), at(11, 16, 6));
    now = at(11, 16, 12);
    test(w);
    EXPECT_EQ(handOvers.size(), 1u);
    EXPECT_EQ(boxes.shown().size(), 1u);
}

// The program was not running over a prepare time: that day's run is made at the next start
// while its appointments are still to come, said, and the day's own run still follows.
TEST_F(Scheduler, ARunMissedWhileTheProgramWasNotRunningIsMadeAtTheNextStartAndSaid) {
    // The made-up run is for the latest missed day whose appointments are still to come. Started
    // Monday 08:00, Friday's run (for Saturday) is past, so Saturday's run for Monday 14th is
    // made; Sunday skips. Started Sunday, there is no own run after it.
    struct Case {
        const char* name;
        const char* lastSend;
        QDateTime start;
        QDate missedDay;     // the run made at the first test; null: none
        QDate missedFor;     // its appointment day
        QDateTime ownRunAt;  // a test after today's alarm
        QDate ownFor;        // today's run's appointment day
    };
    // Defaults: Sunday skips; Monday to Friday remind the next day; Saturday next Monday.
    const std::vector<Case> cases{
        {"off over Friday's run, started Saturday morning", "2026-12-10T16:01:00", at(12, 9, 0),
         dec(11), dec(12), at(12, 16, 6), QDate(2026, 12, 14)},
        {"off the whole week-end, started Monday", "2026-12-10T16:01:00",
         QDateTime(QDate(2026, 12, 14), QTime(8, 0)), dec(12), QDate(2026, 12, 14),
         QDateTime(QDate(2026, 12, 14), QTime(16, 6)), QDate(2026, 12, 15)},
        {"off from Friday, started Sunday",
         "2026-12-10T16:01:00",
         at(13, 10, 0),
         dec(12),
         QDate(2026, 12, 14),
         {},
         {}},
        {"Thursday's run already made late",
         "2026-12-11T08:00:00",
         at(11, 9, 0),
         {},
         {},
         at(11, 16, 6),
         dec(12)},
        {"first start, nothing recorded",
         "",
         at(12, 9, 0),
         {},
         {},
         at(12, 16, 6),
         QDate(2026, 12, 14)},
    };
    setAuto(QStringLiteral("Prompt"), QStringLiteral("2"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        handOvers.clear();
        boxes.clear();
        setAuto(QStringLiteral("LastSend"), QLatin1String(c.lastSend));
        // Cleared for every case. Only the Thursday case sets it, to mark the Friday 08:00
        // LastSend as Thursday's run; with that, nothing is missed and Friday's own run still
        // follows.
        setAuto(QStringLiteral("LastSendDay"), QString());
        if (QLatin1String(c.name).startsWith(QLatin1String("Thursday")))
            setAuto(QStringLiteral("LastSendDay"), QStringLiteral("2026-12-10"));
        now = c.start;
        auto* w = ui::Forms::instance<FrmAutoSend>();
        test(w);
        if (c.missedDay.isValid()) {
            ASSERT_EQ(handOvers.size(), 1u);
            EXPECT_EQ(handOvers[0].day, c.missedFor);
            // A made-up run is delivered at once.
            EXPECT_FALSE(handOvers[0].delivery.isValid());
            ASSERT_EQ(boxes.shown().size(), 1u);
            EXPECT_FALSE(boxes.shown()[0].waits);
            // Qt numbers Sunday as 7, and % 7 turns it into 0 to match DayName's numbering, which
            // puts Sunday at 0.
            EXPECT_TRUE(boxes.prompts()[0].contains(DayName(c.missedDay.dayOfWeek() % 7)))
                << boxes.prompts()[0].toStdString();
        } else {
            EXPECT_TRUE(handOvers.empty());
            EXPECT_TRUE(boxes.shown().empty());
        }
        // One made-up run only: the next test before today's alarm makes none.
        now = now.addSecs(360);
        test(w);
        EXPECT_EQ(handOvers.size(), c.missedDay.isValid() ? 1u : 0u);
        if (c.ownRunAt.isValid()) {
            now = c.ownRunAt;
            test(w);
            ASSERT_EQ(handOvers.size(), c.missedDay.isValid() ? 2u : 1u);
            EXPECT_EQ(handOvers.back().day, c.ownFor);
        }
        ui::Forms::unload(w);
    }
}

// A prepare time late in the evening is met whatever minute the six-minute test falls on, once,
// without a word: only a run the program was not running for is news.
TEST_F(Scheduler, ALateEveningPrepareTimeIsMetWhateverTheTimersPhase) {
    // Prompt 2 means no wait prompt, so the only box possible is a missed-run notice. The test
    // checks that none appears.
    setAuto(QStringLiteral("Prompt"), QStringLiteral("2"));
    for (const char* minute : {"55", "59", "50"}) {
        for (int phase = 0; phase < 6; ++phase) {
            SCOPED_TRACE(std::string("23:") + minute + " phase " + std::to_string(phase));
            handOvers.clear();
            boxes.clear();
            // Sunday 13th 00:01 is Sunday's Skip run, so only Monday's run is pending.
            setAuto(QStringLiteral("LastSend"), QStringLiteral("2026-12-13T00:01:00"));
            setAuto(QStringLiteral("LastSendDay"), QString());
            setAuto(QStringLiteral("WhenDayPrepareHr1"), QStringLiteral("23"));  // Monday
            setAuto(QStringLiteral("WhenDayPrepareMin1"), QLatin1String(minute));
            // The start minute moves from 23:40 to 23:45, so the six-minute test boundary falls on
            // each minute relative to the alarm. A run just after midnight still counts as
            // Monday's own run, for Tuesday 15th.
            now = QDateTime(QDate(2026, 12, 14), QTime(23, 40 + phase));
            auto* w = ui::Forms::instance<FrmAutoSend>();
            // The timer's minutes up to half past midnight.
            while (now < QDateTime(QDate(2026, 12, 15), QTime(0, 30))) {
                now = now.addSecs(60);
                w->Timer1_Timer();
            }
            ASSERT_EQ(handOvers.size(), 1u);
            EXPECT_EQ(handOvers[0].day, QDate(2026, 12, 15));
            EXPECT_TRUE(boxes.shown().empty()) << boxes.prompts().join(u'\n').toStdString();
            ui::Forms::unload(w);
        }
    }
}

// A delivery that would fall on a day after the appointments it reminds of is refused where the
// rule is picked, with the reason; one stored that way sends nothing and says so.
TEST_F(Scheduler, ADeliveryAfterItsAppointmentsIsRefusedWhereTheRuleIsSet) {
    // weekday counts from 0 for Sunday: in the first case, Monday reminds of Tuesday's
    // appointments on Friday. An empty reason means the pair is accepted. "Skip" and "Immediately"
    // are never refused.
    struct Case {
        int weekday;
        const char* prepare;
        const char* deliver;
        bool refused;
    };
    const std::vector<Case> cases{
        {1, "Next Day", "Next Friday", true},  // Tuesday's appointments on Friday
        {5, "Next Day", "Next Sunday", true},  // Saturday's on Sunday
        {5, "Next Sunday", "Next Monday", true},
        {3, "Next Day", "Next Day", false},         // on the day of the appointments
        {6, "Next Monday", "Next Sunday", false},   // the day before
        {1, "Next Monday", "Next Tuesday", false},  // a week ahead, delivered tomorrow
        {2, "Skip", "Next Friday", false},
        {4, "Next Day", "Immediately", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(DayName(c.weekday).toStdString()) + " " + c.prepare + " / " +
                     c.deliver);
        const QString why = DeliveryAfterAppointments(c.weekday, QLatin1String(c.prepare),
                                                      QLatin1String(c.deliver));
        EXPECT_EQ(!why.isEmpty(), c.refused) << why.toStdString();
    }
    // The rules every new user starts with deliver before their appointments.
    const AutoReminderRules defaults = AutoReminderRules::Load();
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(DeliveryAfterAppointments(i, defaults.dayPrepare[i], defaults.dayDeliver[i]),
                  QString())
            << i;

    auto* w = ui::Forms::instance<FrmAutoSend>();
    // While the window is shown, the refused choice is replaced by "Immediately", and the box
    // carries the reason with waits set.
    w->show();
    w->deliverRule[1]->setCurrentText(QStringLiteral("Next Friday"));
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_TRUE(boxes.shown()[0].waits);
    EXPECT_TRUE(boxes.prompts()[0].contains(
        QStringLiteral("Monday's reminders are for Tuesday's appointments")))
        << boxes.prompts()[0].toStdString();
    EXPECT_EQ(w->deliverRule[1]->currentText(), QStringLiteral("Immediately"));
    // The same delivery is taken once the appointments come after it.
    w->prepareRule[1]->setCurrentText(QStringLiteral("Next Monday"));
    // Monday's "Next Monday" is a week ahead, so a Friday delivery comes before it and no box is
    // shown.
    w->deliverRule[1]->setCurrentText(QStringLiteral("Next Friday"));
    EXPECT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(w->deliverRule[1]->currentText(), QStringLiteral("Next Friday"));
    // Going back to the next day's appointments would leave it after them: refused too.
    w->prepareRule[1]->setCurrentText(QStringLiteral("Next Day"));
    // The prepare rule is refused this time and reverts to "Next Monday", with a second box.
    EXPECT_EQ(boxes.shown().size(), 2u);
    EXPECT_EQ(w->prepareRule[1]->currentText(), QStringLiteral("Next Monday"));
    ui::Forms::unload(w);

    // Stored by hand or by an older version: the run sends nothing and says why.
    boxes.clear();
    // DayPrepare2 counts from 1, so it is Monday, the weekday of the 14th set at 531.
    setAuto(QStringLiteral("DayPrepare2"), QStringLiteral("Next Day"));
    setAuto(QStringLiteral("DayDeliver2"), QStringLiteral("Next Friday"));
    setAuto(QStringLiteral("Prompt"), QStringLiteral("2"));
    now = QDateTime(QDate(2026, 12, 14), QTime(16, 6));
    w = ui::Forms::instance<FrmAutoSend>();
    test(w);
    EXPECT_TRUE(handOvers.empty());
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_FALSE(boxes.shown()[0].waits);
    // The stored pair sends nothing, and the box says so without waiting.
    EXPECT_TRUE(boxes.prompts()[0].contains(QStringLiteral("No reminders were sent")));
}

TEST_F(Scheduler, ASkipDayRecordsItsRunAndHandsNothingOver) {
    // Prompt 1 would ask, but a Skip day hands nothing over and so requests no wait.
    setAuto(QStringLiteral("Prompt"), QStringLiteral("1"));
    now = at(6, 0, 1);
    auto* w = ui::Forms::instance<FrmAutoSend>();
    // A Skip day's alarm is midnight, which makes 00:01 due.
    EXPECT_EQ(w->alarm(), (Alarm{0, 0}));
    test(w);
    EXPECT_TRUE(handOvers.empty());
    EXPECT_TRUE(waits.empty());
    // The run is still recorded, so the same Sunday does not run again.
    EXPECT_EQ(ReadLastSend(getAuto(QStringLiteral("LastSend"))), at(6, 0, 1));
}

TEST_F(Scheduler, PromptsAndTheLinkedProgramDecideTheHandOver) {
    // Links 0, 3 and 6 go to PracticeProduct and 8 to HearingAid. "7.6" is read as 8.
    EXPECT_EQ(HandOverTargetFor(0), HandOverTarget::PracticeProduct);
    EXPECT_EQ(HandOverTargetFor(6), HandOverTarget::PracticeProduct);
    EXPECT_EQ(HandOverTargetFor(3), HandOverTarget::PracticeProduct);
    EXPECT_EQ(HandOverTargetFor(8), HandOverTarget::HearingAid);
    struct Case {
        const char* name;
        QString link;
        QString prompt;
        QString wait;
        int answer;
        int handOvers;
        bool display;
        HandOverTarget target;
        int waited;
    };
    // Prompt 0 shows the list without asking, and so does an out-of-range 7. Prompt 2 sends
    // unasked. Prompt 1 asks with Prompt1Wait seconds, and answer 2 cancels the hand-over.
    const std::vector<Case> cases{
        {"show the list", "0", "0", "0", 0, 1, true, HandOverTarget::PracticeProduct, -1},
        {"send unasked, hearing aid", "8", "2", "0", 0, 1, false, HandOverTarget::HearingAid, -1},
        {"asked, send", "6", "1", "0", 0, 1, false, HandOverTarget::PracticeProduct, 0},
        {"asked, show", "8", "1", "12", 1, 1, true, HandOverTarget::HearingAid, 12},
        {"asked, cancel", "8", "1", "30", 2, 0, false, HandOverTarget::HearingAid, 30},
        {"prompt out of range", "0", "7", "0", 0, 1, true, HandOverTarget::PracticeProduct, -1},
        {"link to the nearest whole number", "7.6", "0", "0", 0, 1, true,
         HandOverTarget::HearingAid, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        handOvers.clear();
        waits.clear();
        platform::settings::SaveSetting(App, QStringLiteral("Options"), QStringLiteral("Link"),
                                        c.link);
        setAuto(QStringLiteral("Prompt"), c.prompt);
        setAuto(QStringLiteral("Prompt1Wait"), c.wait);
        waitAnswer = c.answer;
        // Wednesday 9th with the default "Next Day" gives Thursday 10th. ProcessReminders is
        // called directly, outside the timer and RunIsDue.
        now = at(9, 17, 0);
        auto* w = ui::Forms::instance<FrmAutoSend>();
        w->ProcessReminders();
        ASSERT_EQ(static_cast<int>(handOvers.size()), c.handOvers);
        if (c.handOvers) {
            EXPECT_EQ(handOvers[0].target, c.target);
            EXPECT_EQ(handOvers[0].display, c.display);
            EXPECT_EQ(handOvers[0].day, dec(10));
        }
        // A wait is requested only under Prompt 1, with the stored seconds.
        EXPECT_EQ(waits, c.waited < 0 ? std::vector<int>{} : std::vector<int>{c.waited});
        ui::Forms::unload(w);
    }
}

TEST_F(Scheduler, ClosingOnlyHidesWhileTheRulesAreOn) {
    auto* w = ui::Forms::instance<FrmAutoSend>();
    w->show();
    // Check1 turns the rules on and starts Timer1.
    w->Check1->setChecked(true);
    EXPECT_TRUE(w->Timer1->isActive());
    w->prepareRule[2]->setCurrentText(QStringLiteral("Next Friday"));
    // Pickers 7 to 13 hold the delivery times, so index 9 is Tuesday, saved under
    // WhenDayDeliverHr2 (days counted from 0).
    w->DTPicker1[9]->setTime(QTime(7, 45));
    w->Option1[1]->setChecked(true);
    // This control holds the wait saved as Prompt1Wait.
    w->IntegerCtrlM1->setText(QStringLiteral("3"));
    // While the rules are on, closing only hides the window: it stays loaded, the timer keeps
    // running, and State is saved as 1. No run happened, so LastSend was never written.
    w->close();
    EXPECT_TRUE(ui::Forms::isLoaded<FrmAutoSend>());
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(w->Timer1->isActive());
    EXPECT_EQ(getAuto(QStringLiteral("State")), QStringLiteral("1"));
    EXPECT_EQ(getAuto(QStringLiteral("DayPrepare3")), QStringLiteral("Next Friday"));
    EXPECT_EQ(getAuto(QStringLiteral("WhenDayDeliverHr2")), QStringLiteral("7"));
    EXPECT_EQ(getAuto(QStringLiteral("WhenDayDeliverMin2")), QStringLiteral("45"));
    EXPECT_EQ(getAuto(QStringLiteral("Prompt")), QStringLiteral("1"));
    EXPECT_EQ(getAuto(QStringLiteral("Prompt1Wait")), QStringLiteral("3"));
    EXPECT_EQ(getAuto(QStringLiteral("LastSend")), QStringLiteral("<none>"));

    w->show();
    w->Check1->setChecked(false);
    EXPECT_FALSE(w->Timer1->isActive());
    w->close();
    // With the rules off, closing unloads the window and stores State 0.
    EXPECT_FALSE(ui::Forms::isLoaded<FrmAutoSend>());
    EXPECT_EQ(getAuto(QStringLiteral("State")), QStringLiteral("0"));
    // The next load shows what was saved.
    auto* again = ui::Forms::instance<FrmAutoSend>();
    EXPECT_EQ(again->prepareRule[2]->currentText(), QStringLiteral("Next Friday"));
    EXPECT_TRUE(again->Option1[1]->isChecked());
    EXPECT_FALSE(again->Check1->isChecked());
}

TEST(Countdown, CountsDownThenSendsAndEachButtonAnswers) {
    // The text stays empty until the first tick. Ticks one to five show 4 down to 0, and the sixth
    // accepts with answer 0, which sends.
    FrmWait w(5);
    EXPECT_EQ(w.TxtTime->text(), QString());
    QStringList shown;
    for (int i = 0; i < 5; ++i) {
        w.Timer1_Timer();
        shown << w.TxtTime->text();
    }
    EXPECT_EQ(shown, (QStringList{"4", "3", "2", "1", "0"}));
    EXPECT_EQ(w.result(), 0);
    w.Timer1_Timer();
    EXPECT_EQ(w.result(), QDialog::Accepted);
    EXPECT_EQ(w.answer(), 0);

    // A wait of 0 sends at the first tick, one second after opening.
    FrmWait none(0);
    // With a wait of 0, the first tick already accepts.
    none.Timer1_Timer();
    EXPECT_EQ(none.result(), QDialog::Accepted);
    EXPECT_EQ(none.answer(), 0);

    struct Case {
        const char* button;
        qint16 answer;
    };
    for (const Case& c :
         std::vector<Case>{{"Send Them", 0}, {"Show Me The List", 1}, {"Cancel The Send", 2}}) {
        SCOPED_TRACE(c.button);
        // Queued for when AAAWait's modal loop runs. The action finds the dialog and clicks the
        // button whose text matches. Capturing by reference is fine because AAAWait blocks until
        // it returns.
        QTimer::singleShot(0, [&] {
            auto* d = qobject_cast<FrmWait*>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            for (auto* b : d->findChildren<QPushButton*>())
                if (b->text() == QLatin1String(c.button)) b->click();
        });
        // The buttons answer 0, 1 and 2, the same values as the wait hook's answers at 70.
        EXPECT_EQ(FrmWait::AAAWait(60), c.answer);
    }
}

// ---- Pickers ----------------------------------------------------------------------------------

template <typename Dialog>
void whenShown(std::function<void(Dialog*)> act) {
    // Runs act on the modal dialog once the static picker call's modal loop is running. A failed
    // ASSERT_NE returns only from this lambda.
    QTimer::singleShot(0, [act] {
        auto* d = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        act(d);
    });
}

class Pickers : public ::testing::Test {
protected:
    Pickers() {
        platform::settings::DeleteSetting(App, QStringLiteral("SMS"));
        // A fixed clock, 1 March 2027 at 10:20:33, which the Enter case at 789 returns as the day.
        SetClock([] { return QDateTime(QDate(2027, 3, 1), QTime(10, 20, 33)); });
    }
    ~Pickers() override { SetClock({}); }
    static QString zone() {
        return platform::settings::GetSetting(App, QStringLiteral("SMS"),
                                              QStringLiteral("TimeZone"), QStringLiteral("<none>"));
    }
    ui::MsgBoxScript boxes;
};

TEST_F(Pickers, TheZoneListAndItsFirstUseBox) {
    // Text of the box shown when no usable zone is stored.
    const QString firstUse =
        QStringLiteral("Please start by choosing your Time Zone.\r\nSee the list at the bottom");
    struct Case {
        const char* name;
        const char* stored;  // nullptr: never stored
        QString shownZone;
        bool box;
        int pick;  // index chosen before closing, -1 none
        bool ok;
        QString saved;
    };
    // Combo index i holds code i + 1, and "QLD" is code 4 and the default. "12", which is not a
    // code, shows QLD silently; "X" shows the first-use box. The zone in the combo is saved even
    // when the dialog is cancelled.
    const std::vector<Case> cases{
        {"first use, cancelled", nullptr, "QLD", true, -1, false, "4"},
        {"stored NSW", "2", "NSW", false, -1, true, "2"},
        {"stored 12", "12", "QLD", false, -1, false, "4"},
        {"stored X", "X", "QLD", true, -1, false, "4"},
        {"NZ chosen", "4", "QLD", false, 8, true, "9"},
        {"ACT chosen then cancelled", "9", "NZ", false, 0, false, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        if (c.stored)
            platform::settings::SaveSetting(App, QStringLiteral("SMS"), QStringLiteral("TimeZone"),
                                            QLatin1String(c.stored));
        else
            platform::settings::DeleteSetting(App, QStringLiteral("SMS"));
        QString shown;
        whenShown<FrmDateTimePick>([&](FrmDateTimePick* d) {
            shown = d->Combo1->currentText();
            if (c.pick >= 0) d->Combo1->setCurrentIndex(c.pick);
            (c.ok ? d->CmdOk : d->CmdCancel)->click();
        });
        const QDateTime chosen = FrmDateTimePick::AAASelectDate();
        EXPECT_EQ(shown, c.shownZone);
        EXPECT_EQ(boxes.prompts(), c.box ? QStringList{firstUse} : QStringList{});
        // A hint: an information box, never the critical-error icon.
        for (const ui::ShownBox& b : boxes.shown())
            EXPECT_EQ(b.flags & 0x70, ui::Information) << b.prompt.toStdString();
        // Cancelling after picking ACT (index 0) still stores "1".
        EXPECT_EQ(zone(), c.saved);
        // A cancelled picker returns an invalid moment.
        EXPECT_EQ(chosen.isValid(), c.ok);
    }
    // Nine zones, and the last one's code is 9, which matches the "NZ chosen" case.
    ASSERT_EQ(TimeZoneCodes().size(), 9u);
    EXPECT_STREQ(TimeZoneCodes()[3].text, "QLD");
    EXPECT_EQ(TimeZoneCodes()[8].code, 9);
}

TEST_F(Pickers, OkReturnsTheMomentAndEveryOtherWayOutCancels) {
    platform::settings::SaveSetting(App, QStringLiteral("SMS"), QStringLiteral("TimeZone"),
                                    QStringLiteral("4"));
    whenShown<FrmDateTimePick>([](FrmDateTimePick* d) {
        d->DTPicker2->setDateTime(QDateTime(QDate(2027, 3, 5), QTime(14, 47, 31)));
        d->CmdOk->click();
    });
    // Ok drops the seconds: 14:47:31 comes back as 14:47.
    EXPECT_EQ(FrmDateTimePick::AAASelectDate(), QDateTime(QDate(2027, 3, 5), QTime(14, 47)));

    // A calendar click keeps the picker's time of day.
    whenShown<FrmDateTimePick>([](FrmDateTimePick* d) {
        // The time is set first; the calendar click must change only the date.
        d->DTPicker2->setTime(QTime(8, 5));
        d->MonthView1->setSelectedDate(QDate(2027, 3, 9));
        emit d->MonthView1->clicked(QDate(2027, 3, 9));
        d->CmdOk->click();
    });
    EXPECT_EQ(FrmDateTimePick::AAASelectDate(), QDateTime(QDate(2027, 3, 9), QTime(8, 5)));

    whenShown<FrmPickDay>([](FrmPickDay* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Please Choose Date Required"));
        // The day picker has no zone combo and returns a date with the given title.
        EXPECT_EQ(d->Combo1, nullptr);
        d->DTPicker2->setDateTime(QDateTime(QDate(2027, 3, 5), QTime(14, 47)));
        d->CmdOk->click();
    });
    EXPECT_EQ(FrmPickDay::AAASelectDate(QStringLiteral("Please Choose Date Required")),
              QDate(2027, 3, 5));

    struct Way {
        const char* name;
        std::function<void(QDialog*)> act;
    };
    // Each way out other than Ok must give an invalid value from both pickers.
    const std::vector<Way> ways{
        {"Esc", [](QDialog* d) { QTest::keyClick(d, Qt::Key_Escape); }},
        {"close box", [](QDialog* d) { d->close(); }},
        {"Cancel", [](QDialog* d) { static_cast<FrmDateTimePick*>(d)->CmdCancel->click(); }},
    };
    for (const Way& w : ways) {
        SCOPED_TRACE(w.name);
        whenShown<FrmDateTimePick>([&](FrmDateTimePick* d) { w.act(d); });
        EXPECT_FALSE(FrmDateTimePick::AAASelectDate().isValid());
        whenShown<FrmPickDay>([&](FrmPickDay* d) { w.act(d); });
        EXPECT_FALSE(FrmPickDay::AAASelectDate().isValid());
    }
    // Enter is Ok.
    whenShown<FrmPickDay>([](FrmPickDay* d) { QTest::keyClick(d->CmdOk, Qt::Key_Return); });
    // Enter on Ok returns the default date, which is the fixed clock's day.
    EXPECT_EQ(FrmPickDay::AAASelectDate(), QDate(2027, 3, 1));
}

}  // namespace

// ---- Every window as its user sees it ---------------------------------------------------------

namespace {

TEST(WindowsShown, EveryControlIsVisibleAndShowsItsText) {
    ui::MsgBoxScript boxes;
    // A stored zone keeps the first-use box from appearing in the delivery picker.
    platform::settings::SaveSetting(App, QStringLiteral("SMS"), QStringLiteral("TimeZone"),
                                    QStringLiteral("4"));
    std::vector<std::pair<const char*, std::function<QWidget*()>>> windows{
        {"scheduler", [] { return ui::Forms::instance<FrmAutoSend>(); }},
        {"countdown", [] { return new FrmWait(5); }},
        {"delivery picker", [] { return new FrmDateTimePick(nullptr, true); }},
        {"day picker", [] { return new FrmPickDay(); }},
        {"reminders",
         [] {
             // The reminders window is loaded once per mode. The templates entry unloads it first,
             // so a fresh instance loads in the other mode.
             auto* w = ui::Forms::instance<FrmSMSReminder>();
             w->AAMonetReminders(false);
             return w;
         }},
        {"reminder templates",
         [] {
             ui::Forms::unload<FrmSMSReminder>();
             auto* w = ui::Forms::instance<FrmSMSReminder>();
             w->AAHearAidReminders(true);
             return w;
         }},
        {"pickup", [] { return new FrmSMSPickup(); }},
        {"practice product list", [] { return new FrmThrane7(); }},
        {"front desk list", [] { return new FrmFrontDesk(); }},
        {"hearing-aid list", [] { return new FrmHearAidBookings(); }},
        {"networked edition list", [] { return new FrmNetHalvic(); }},
        {"client chooser", [] { return new FrmChooseKivPat(); }},
        {"open practice clients", [] { return new FrmExternalContactChoose(); }},
    };
    for (auto& [name, make] : windows) {
        SCOPED_TRACE(name);
        QWidget* w = make();
        // Each window gets its label, with spaces turned into underscores, as its object name.
        w->setObjectName(QString::fromLatin1(name).replace(u' ', u'_'));
        testsupport::expectControlsShown(w);
        w->hide();
        // Windows built with new are deleted later. The two held by Forms are left for unloadAll
        // at 837.
        if (!ui::Forms::isLoaded<FrmAutoSend>() || w != ui::Forms::loadedOrNull<FrmAutoSend>())
            if (w != ui::Forms::loadedOrNull<FrmSMSReminder>()) w->deleteLater();
    }
    ui::Forms::unloadAll();
}

}  // namespace
