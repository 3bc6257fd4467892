#pragma once
// The daily reminder rules of section "Auto" and the arithmetic of one run: which day's
// appointments a weekday's run reminds, when they are delivered, and whether the run is due.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

namespace reminders {

// Weekdays are numbered 1 (Sunday) to 7 (Saturday), as the rules' keys count them.
int WeekdayNumber(const QDate& day);
// "Sunday" .. "Saturday" for 0 .. 6.
QString DayName(int weekday);

// The choices of the prepare grid, and of the delivery grid ("Immediately" then the same from
// "Next Day" on).
const QStringList& PrepareRules();
const QStringList& DeliverRules();

// What the run of weekday `today` reminds: the appointment day of a prepare rule (a null date
// for "Skip" and any unknown text), and the delivery moment of a delivery rule (null for
// "Immediately" and any unknown text; "Next Day" is the appointment day).
QDate AppointmentDay(const QString& rule, const QDate& today);
QDateTime DeliveryMoment(const QString& rule, const QDate& appointmentDay, const QDate& today,
                         const QTime& at);

// A number stored in the rules, read as every number in the settings is: the leading number of
// the text, to the nearest whole number (a half to the even one). None when it does not fit the
// 16-bit field it goes into.
std::optional<int> StoredNumber(const QString& text);

// Why the rules of one weekday (0 Sunday .. 6 Saturday) cannot be kept: a delivery that falls on a
// day after the appointments it reminds of. Empty when they can.
QString DeliveryAfterAppointments(int weekday, const QString& prepare, const QString& deliver);

// The run due at a test: the practice day whose run it is (null when none is due), whether that
// is an earlier day whose prepare time went by while the program was not running, and whether the
// last run was recorded for a day after today (written while the clock was wrong).
struct DueRun {
    QDate day;
    bool missed = false;
    bool lastSendAhead = false;
};

// A day's prepare time as stored: whole numbers, not a time of day, so an hour of 25 is never
// reached and a minute of 99 waits for the next hour.
struct Alarm {
    int hour = 0;
    int minute = 0;
    bool operator==(const Alarm&) const = default;
};

struct AutoReminderRules {
    bool state = false;
    std::array<QString, 7> dayPrepare;  // index 0 = Sunday
    std::array<QTime, 7> prepareAt;     // as the pickers show it
    std::array<Alarm, 7> prepareAlarm{Alarm{16, 0}, Alarm{16, 0}, Alarm{16, 0}, Alarm{16, 0},
                                      Alarm{16, 0}, Alarm{16, 0}, Alarm{16, 0}};
    std::array<QString, 7> dayDeliver;
    std::array<QTime, 7> deliverAt;
    int prompt = 0;       // 0 show the list, 1 ask first, 2 send without asking
    int prompt1Wait = 0;  // seconds of the countdown
    QString lastSend;
    // The practice day the last run was made for (ISO date): a day's run made late, on a later
    // date, must not stand for the run of that later date.
    QString lastSendDay;
    // Stored prepare times that are no 16-bit number, each named for the user; their day keeps
    // the default time.
    QStringList unreadable;

    static AutoReminderRules Load();
    // Every key but LastSend.
    void Save() const;

    // The prepare time of `day`; 00:00 on a "Skip" day.
    Alarm AlarmFor(const QDate& day) const;
    // True when `now`'s hour is past the alarm hour, or equal with its minute past the alarm
    // minute, and no run was made on that day yet. The alarm is worked out for the day of `now` at
    // every test, so a program that runs across midnight follows the new day's rule.
    bool RunIsDue(const QDateTime& now) const;
    // The run due at `now`. Today's once past its alarm; before that, a run of the last week
    // that was never made (from the day after the last run, or from `watchedSince` when no run
    // is recorded) whose prepare time went by and whose appointments are not yet past, oldest
    // first. A last run recorded more than a day ahead counts as none.
    DueRun Due(const QDateTime& now, const QDate& watchedSince = {}) const;
    // The practice day of the last run; null when none is recorded or LastSend is ahead.
    QDate LastRunDay(const QDateTime& now) const;
    // True when LastSend is more than a day after `now`: written while the clock was wrong.
    bool LastSendAhead(const QDateTime& now) const;
};

// LastSend is written as ISO 8601; earlier versions wrote the general date text, which is
// still read. An invalid QDateTime for an empty or unreadable text.
QString WriteLastSend(const QDateTime& when);
// Records the run of practice day `day`, made at `when`.
void RecordRun(const QDate& day, const QDateTime& when);
QDateTime ReadLastSend(const QString& text);
// A stored prompt outside 0..2 reads as 0. A stored wait reads as its whole seconds from 0 to
// 99; 0 sends at the countdown's first tick.
int ReadPrompt(const QString& text);
int ReadPromptWait(const QString& text);

}  // namespace reminders
