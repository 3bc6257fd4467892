#include "client/reminders/autosendrules.h"

#include <algorithm>
#include <cmath>

#include "client/messaging/numbertext.h"
#include "client/records/datetext.h"
#include "client/records/settingsapp.h"
#include "client/records/signedinaccount.h"
#include "platform/base/error.h"
#include "platform/base/localmoment.h"
#include "platform/settings/settings.h"

namespace reminders {
namespace {

const QString Section = QStringLiteral("Auto");

QString get(const QString& key, const QString& def) {
    return platform::settings::GetSetting(MSMS::SettingsApp, Section, key, def);
}
void put(const QString& key, const QString& value) {
    platform::settings::SaveSetting(MSMS::SettingsApp, Section, key, value);
}
// A stored number; one beyond the 16-bit range counts as -1, which no choice matches.
int number(const QString& text) { return StoredNumber(text).value_or(-1); }

QTime timeOf(const QString& hr, const QString& min) {
    const int h = number(hr), m = number(min);
    if (h < 0 || h > 23 || m < 0 || m > 59) return QTime(0, 0);
    return QTime(h, m);
}

// Days after the Sunday that begins the week of `today`, for "Next Monday" .. "Next Saturday".
int weekdayOffset(const QString& rule) {
    static const QStringList names{
        QStringLiteral("Next Monday"),    QStringLiteral("Next Tuesday"),
        QStringLiteral("Next Wednesday"), QStringLiteral("Next Thursday"),
        QStringLiteral("Next Friday"),    QStringLiteral("Next Saturday")};
    const qsizetype i = names.indexOf(rule);
    return i < 0 ? -1 : static_cast<int>(i) + 1;
}

}  // namespace

std::optional<int> StoredNumber(const QString& text) {
    try {
        return MSMS::ToInt16(records::LeadingNumber(text));
    } catch (const platform::RuntimeError&) {
        return std::nullopt;
    }
}

QString DayName(int weekday) {
    static const QStringList names{QStringLiteral("Sunday"),   QStringLiteral("Monday"),
                                   QStringLiteral("Tuesday"),  QStringLiteral("Wednesday"),
                                   QStringLiteral("Thursday"), QStringLiteral("Friday"),
                                   QStringLiteral("Saturday")};
    return names.value(weekday);
}

int WeekdayNumber(const QDate& day) { return day.dayOfWeek() % 7 + 1; }

const QStringList& PrepareRules() {
    static const QStringList rules{
        QStringLiteral("Skip"),           QStringLiteral("Next Day"),
        QStringLiteral("Next Monday"),    QStringLiteral("Next Tuesday"),
        QStringLiteral("Next Wednesday"), QStringLiteral("Next Thursday"),
        QStringLiteral("Next Friday"),    QStringLiteral("Next Saturday"),
        QStringLiteral("Next Sunday")};
    return rules;
}

const QStringList& DeliverRules() {
    static const QStringList rules = [] {
        QStringList r{QStringLiteral("Immediately")};
        r << PrepareRules().mid(1);
        return r;
    }();
    return rules;
}

QDate AppointmentDay(const QString& rule, const QDate& today) {
    const int d = WeekdayNumber(today);
    const QDate sunday = today.addDays(1 - d);
    if (rule == QLatin1String("Next Day")) return today.addDays(1);
    if (rule == QLatin1String("Next Sunday")) return sunday.addDays(7);
    const int k = weekdayOffset(rule);  // 1 Monday .. 6 Saturday
    if (k < 0) return {};
    // The first such weekday after today, never today itself.
    return sunday.addDays(d > k ? k + 7 : k);
}

QDateTime DeliveryMoment(const QString& rule, const QDate& appointmentDay, const QDate& today,
                         const QTime& at) {
    QDate day;
    if (rule == QLatin1String("Next Day"))
        day = appointmentDay;
    else if (rule != QLatin1String("Immediately"))
        day = AppointmentDay(rule, today);
    if (!day.isValid()) return {};
    return platform::LocalMoment(day, QTime(at.hour(), at.minute()));
}

AutoReminderRules AutoReminderRules::Load() {
    AutoReminderRules r;
    r.state = number(get(QStringLiteral("State"), QStringLiteral("0"))) == 1;
    for (int i = 0; i < 7; ++i) {
        const QString n = QString::number(i + 1), k = QString::number(i);
        const QString prepareDefault = i == 0   ? QStringLiteral("Skip")
                                       : i == 6 ? QStringLiteral("Next Monday")
                                                : QStringLiteral("Next Day");
        r.dayPrepare[i] = get(QStringLiteral("DayPrepare") + n, prepareDefault);
        QString hour = get(QStringLiteral("WhenDayPrepareHr") + k, QStringLiteral("16"));
        QString minute = get(QStringLiteral("WhenDayPrepareMin") + k, QStringLiteral("0"));
        // A hand-edited time too large for its field would stop the run for good; the day keeps
        // the usual time instead and the user is told which value was not taken.
        if (!StoredNumber(hour) || !StoredNumber(minute)) {
            r.unreadable << QStringLiteral("%1's prepare time (hour \"%2\", minute \"%3\")")
                                .arg(DayName(i), hour, minute);
            hour = QStringLiteral("16");
            minute = QStringLiteral("0");
        }
        r.prepareAt[i] = timeOf(hour, minute);
        r.prepareAlarm[i] = {number(hour), number(minute)};
        // Every day delivers at once unless told otherwise: Friday's old default, "Next
        // Sunday", reached its Saturday appointments a day after them.
        r.dayDeliver[i] = get(QStringLiteral("DayDeliver") + n, QStringLiteral("Immediately"));
        r.deliverAt[i] = timeOf(get(QStringLiteral("WhenDayDeliverHr") + k, QStringLiteral("18")),
                                get(QStringLiteral("WhenDayDeliverMin") + k, QStringLiteral("0")));
    }
    r.prompt = ReadPrompt(get(QStringLiteral("Prompt"), QStringLiteral("0")));
    r.prompt1Wait = ReadPromptWait(get(QStringLiteral("Prompt1Wait"), QStringLiteral("0")));
    r.lastSend = get(QStringLiteral("LastSend"), QString());
    r.lastSendDay = get(QStringLiteral("LastSendDay"), QString());
    return r;
}

void AutoReminderRules::Save() const {
    put(QStringLiteral("State"), state ? QStringLiteral("1") : QStringLiteral("0"));
    for (int i = 0; i < 7; ++i)
        put(QStringLiteral("DayPrepare") + QString::number(i + 1), dayPrepare[i]);
    for (int i = 0; i < 7; ++i) {
        put(QStringLiteral("WhenDayPrepareHr") + QString::number(i),
            QString::number(prepareAt[i].hour()));
        put(QStringLiteral("WhenDayPrepareMin") + QString::number(i),
            QString::number(prepareAt[i].minute()));
    }
    for (int i = 0; i < 7; ++i)
        put(QStringLiteral("DayDeliver") + QString::number(i + 1), dayDeliver[i]);
    for (int i = 0; i < 7; ++i) {
        put(QStringLiteral("WhenDayDeliverHr") + QString::number(i),
            QString::number(deliverAt[i].hour()));
        put(QStringLiteral("WhenDayDeliverMin") + QString::number(i),
            QString::number(deliverAt[i].minute()));
    }
    put(QStringLiteral("Prompt"), QString::number(prompt));
    put(QStringLiteral("Prompt1Wait"), QString::number(prompt1Wait));
}

Alarm AutoReminderRules::AlarmFor(const QDate& day) const {
    const int i = WeekdayNumber(day) - 1;
    if (dayPrepare[i] == QLatin1String("Skip")) return {};
    return prepareAlarm[i];
}

bool AutoReminderRules::RunIsDue(const QDateTime& now) const {
    const QDate last = LastRunDay(now);
    if (last.isValid() && last >= now.date()) return false;
    const Alarm alarm = AlarmFor(now.date());
    const QTime t = now.time();
    return t.hour() > alarm.hour || (t.hour() == alarm.hour && t.minute() > alarm.minute);
}

QDate AutoReminderRules::LastRunDay(const QDateTime& now) const {
    // LastSend alone says whether a run is recorded ("Clear Last Send" empties it); the day
    // beside it, when it is one up to LastSend's date, names the day that run was for.
    const QDateTime last = ReadLastSend(lastSend);
    if (!last.isValid() || LastSendAhead(now)) return {};
    QDate day = QDate::fromString(lastSendDay.trimmed(), Qt::ISODate);
    if (!day.isValid() || day > last.date()) day = last.date();
    // A clock set back over midnight: the run just made still stands for today.
    return std::min(day, now.date());
}

bool AutoReminderRules::LastSendAhead(const QDateTime& now) const {
    // Written on a clock that was wrong: it stands for no day that has come yet, and waiting
    // for its date would lose every run until then. Less than a day ahead is a clock set back
    // since, and the run it records was made.
    const QDateTime last = ReadLastSend(lastSend);
    return last.isValid() && last > now.addDays(1);
}

DueRun AutoReminderRules::Due(const QDateTime& now, const QDate& watchedSince) const {
    const QDate today = now.date();
    DueRun due;
    const QDate last = LastRunDay(now);
    due.lastSendAhead = LastSendAhead(now);
    QDate from = last.isValid() ? last.addDays(1) : watchedSince;
    if (from.isValid() && from < today.addDays(-7)) from = today.addDays(-7);
    for (QDate d = from; from.isValid() && d < today; d = d.addDays(1)) {
        const QDate day = AppointmentDay(dayPrepare[WeekdayNumber(d) - 1], d);
        const Alarm a = AlarmFor(d);
        // The alarm went by on that day when some minute of it is past the alarm, the day's
        // last minute included.
        const bool alarmWent = a.hour < 23 || (a.hour == 23 && a.minute < 60);
        if (day.isValid() && day >= today && alarmWent) {
            due.day = d;
            due.missed = true;
            return due;
        }
    }
    if (RunIsDue(now)) due.day = today;
    return due;
}
QString WriteLastSend(const QDateTime& when) {
    return when.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

void RecordRun(const QDate& day, const QDateTime& when) {
    // A run of an earlier day that ends after a later day's run was recorded (it waited for the
    // service) changes nothing: the later day stays made.
    const QDate recorded =
        QDate::fromString(get(QStringLiteral("LastSendDay"), QString()).trimmed(), Qt::ISODate);
    if (recorded.isValid() && day < recorded &&
        !get(QStringLiteral("LastSend"), QString()).trimmed().isEmpty())
        return;
    put(QStringLiteral("LastSend"), WriteLastSend(when));
    put(QStringLiteral("LastSendDay"), day.toString(Qt::ISODate));
}

QDateTime ReadLastSend(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return {};
    const QDateTime iso = platform::ReadLocalMoment(t, Qt::ISODate);
    if (iso.isValid()) return iso;
    QDateTime general;
    if (records::ReadDateText(t, general) && general.date() > QDate(1899, 12, 30)) return general;
    return {};
}

int ReadPrompt(const QString& text) {
    const int p = number(text);
    return p >= 0 && p <= 2 ? p : 0;
}

int ReadPromptWait(const QString& text) {
    const double w = std::nearbyint(records::LeadingNumber(text));
    return static_cast<int>(std::clamp(w, 0.0, 99.0));
}

QString DeliveryAfterAppointments(int weekday, const QString& prepare, const QString& deliver) {
    // The rules name weekdays relative to the run's day, so any week shows them.
    const QDate runDay = QDate(2026, 12, 6).addDays(weekday);  // a Sunday
    const QDate day = AppointmentDay(prepare, runDay);
    const QDateTime delivery = DeliveryMoment(deliver, day, runDay, QTime(0, 0));
    if (!day.isValid() || !delivery.isValid() || delivery.date() <= day) return {};
    return QStringLiteral(
               "%1's reminders are for %2's appointments (\"%3\") but would be delivered on "
               "%4 (\"%5\"), after those appointments. Choose a delivery on or before the day "
               "of the appointments, or \"Immediately\".")
        .arg(DayName(weekday), DayName(day.dayOfWeek() % 7), prepare,
             DayName(delivery.date().dayOfWeek() % 7), deliver);
}

}  // namespace reminders
