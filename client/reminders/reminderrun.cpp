#include "client/reminders/reminderrun.h"

#include <QCalendarWidget>
#include <QLocale>
#include <QSet>
#include <algorithm>
#include <exception>
#include <map>
#include <set>

#include "client/appointments/loadercommon.h"
#include "client/messaging/outboxrun.h"
#include "client/records/MListsGeneral.h"
#include "client/records/datetext.h"
#include "client/records/foldernames.h"
#include "client/records/keptoutbox.h"
#include "client/records/notices.h"
#include "client/records/settingsapp.h"
#include "client/reminders/FrmSMSReminder.h"
#include "client/reminders/autosendrules.h"
#include "client/reminders/clock.h"
#include "client/reminders/messagingadapter.h"
#include "client/reminders/reminderlog.h"
#include "platform/base/localmoment.h"
#include "platform/base/storedforms.h"
#include "platform/settings/settings.h"
#include "platform/ui/forms.h"
#include "platform/ui/messagebox.h"

namespace ui = platform::ui;

namespace reminders {

namespace {

// Heads the names of bookings over before their reminders could go, in words that agree with
// the count.
constexpr char kOverMany[] = "%1 reminders for bookings already over were not sent";
QString overHead(qsizetype n) {
    return n == 1 ? QStringLiteral("1 reminder for a booking already over was not sent")
                  : QString::fromLatin1(kOverMany).arg(n);
}

// Every booking of a run made more than a day after its prepare time is over by the computer's
// clock: a PC off that long, or a clock a day ahead, which would drop the real day's bookings as
// over. Nothing inside the PC tells the two apart, so she is told of both before the names;
// "" for a run made within a day of its time.
QString clockAheadHead(const QDate& day, const QDate& runDay, const QDateTime& now,
                       qsizetype count) {
    if (!runDay.isValid()) return QString();
    const Alarm a = AutoReminderRules::Load().AlarmFor(runDay);
    const QDateTime due = platform::LocalMoment(
        runDay, QTime(std::clamp(a.hour, 0, 23), std::clamp(a.minute, 0, 59)));
    if (now <= due.addDays(1)) return QString();
    const QLocale here;
    return QStringLiteral(
               "The appointment reminders for %1 were prepared only now, more than a day after "
               "their time (%2), and by this computer's clock (%3) %4 over. If the computer's "
               "clock is wrong, put it right and send %5 from the day's list; nothing was sent.\r\n")
        .arg(here.toString(day, QLocale::LongFormat),
             here.toString(due, QLocale::LongFormat),
             here.toString(now, QLocale::LongFormat),
             count == 1 ? QStringLiteral("that booking is") : QStringLiteral("all of those bookings are"),
             count == 1 ? QStringLiteral("that reminder") : QStringLiteral("those reminders"));
}

const QString FrontDesk = QStringLiteral("Front_Desk");

// The first template of the Front Desk list, read without a box: nobody may be there to answer
// one. `text` stays empty when the list holds none; false when the list could not be read.
bool firstFrontDeskTemplate(QString& text, QString& why) {
    std::vector<ListEntry> entries;
    if (!MListsGeneral::ReadVisibleEntries(FrontDesk, entries, why)) return false;
    text = entries.empty() ? QString() : entries.front().StrData;
    return true;
}

const QString BookingKind = QStringLiteral("booking");

// The reminders of a day's rows, each keyed by its booking as the practice program knows it:
// the booking's number where it gives one, else who it is for, at what moment, with whom. A
// booking's key is the same in every run that reaches it (the source and day are part of it),
// so two rules reaching one day remind each booking once; a moved, cancelled or added booking
// is a key gone or new, never another booking's message.
std::vector<RunMessage> layOut(AptSource source, const std::vector<ReminderRow>& rows,
                               const QString& templateText, const QDate& day,
                               const QDateTime& delivery) {
    const bool hearAid = source == AptSource::HearAid;
    const QStringList& fields = hearAid ? HearAidMergeFields() : ReminderMergeFields();
    const QString dateText = ReminderDateText(day);
    const int timeZone = StoredTimeZone();
    const QString ofDay =
        QStringLiteral("%1|%2|").arg(static_cast<int>(source)).arg(day.toString(Qt::ISODate));
    std::vector<RunMessage> messages;
    std::set<QString> keys;
    for (const ReminderRow& r : rows) {
        RunMessage m;
        m.sourceKind = BookingKind;
        m.onceAcrossRuns = true;
        m.sourceKey = ofDay + (r.key.trimmed().isEmpty()
                                   ? QStringList{QStringLiteral("at"),
                                                 (r.firstName.trimmed() + u' ' + r.surname.trimmed())
                                                     .toCaseFolded(),
                                                 r.time.trimmed(), r.staff.trimmed()}
                                         .join(u'|')
                                   : QStringLiteral("booking|") + r.key.trimmed());
        // One patient booked twice into the same slot of one clinician is one reminder.
        if (!keys.insert(m.sourceKey).second) continue;
        m.message.message = ServiceMessageText(MergeReminder(templateText, fields, dateText, r));
        m.message.toPhone = r.phone;
        m.message.toName = r.firstName + u' ' + r.surname;
        m.message.deliverAt = delivery;
        m.message.timeZone = timeZone;
        m.expiresAt = AppointmentStart(day, r.time);
        messages.push_back(std::move(m));
    }
    return messages;
}

// Reads a run's day again, as its key names it, and lays its reminders out anew.
bool relayRun(const QString& key, QString& sourceKind, std::vector<RunMessage>& now, QString& why) {
    sourceKind = BookingKind;
    const QStringList parts = key.split(u'|');
    const QDate day = parts.size() > 3 ? QDate::fromString(parts[3], Qt::ISODate) : QDate();
    if (!day.isValid()) {
        why = QStringLiteral("the run names no day");
        return false;
    }
    const auto source = static_cast<AptSource>(parts[2].toInt());
    const bool hearAid = source == AptSource::HearAid;
    AptDayArray table(hearAid ? AptDayArray::Layout::HearingAid : AptDayArray::Layout::Standard);
    int loaded = 0;
    try {
        const MExternaPrgmLinks::detail::UnattendedLoad unattended;
        loaded = LoadAptDay(source, day, table, false, 0);
    } catch (const std::exception& e) {
        why = QString::fromUtf8(e.what());
        return false;
    }
    QString templateText;
    if (!firstFrontDeskTemplate(templateText, why)) return false;
    if (templateText.trimmed().size() < 3) {
        why = QStringLiteral("the Front_Desk template list holds no template to use");
        return false;
    }
    const std::vector<ReminderRow> rows = ListsAClinician(table, loaded)
                                              ? AllClinicianRows(source, table, loaded)
                                              : std::vector<ReminderRow>{};
    now = layOut(source, rows, templateText, day, QDateTime());
    return true;
}

void showRun(const std::vector<ReminderRow>& rows, const QDate& day, const QDateTime& delivery,
             bool hearAid, const QString& key) {
    ListShown(key);
    ReminderWindowForRun()->ShowRun(rows, day, delivery, hearAid, key);
}

std::set<QString>& listsShown() {
    static std::set<QString> shown;
    return shown;
}

// The scheduler does not make the day of `key` again: the key names the practice day the run
// was made for (ReminderRunsOf).
void recordDayOf(const QString& key) {
    RecordRun(QDate::fromString(key.section(u'|', 1, 1), Qt::ISODate), Now());
}

}  // namespace

QString ReminderDateText(const QDate& day) { return day.toString(QStringLiteral("dd/MM/yy")); }

QString MergeReminder(const QString& templateText, const QStringList& fields,
                      const QString& dateText, const ReminderRow& row) {
    QString day;
    QDateTime parsed;
    if (records::ReadDateText(dateText, parsed) && parsed.date() > QDate(1899, 12, 30))
        day = platform::StoredText(parsed.date(), QStringLiteral("ddd"));
    return MergeFields(templateText, fields.mid(0, 6),
                       {day, dateText, row.time, row.staff, row.firstName, row.surname});
}

FrmSMSReminder* ReminderWindowForRun() {
    if (!ui::Forms::isLoaded<FrmSMSReminder>()) return ui::Forms::instance<FrmSMSReminder>();
    auto* w = new FrmSMSReminder;
    ui::Forms::track(w);
    return w;
}

namespace {

// Days whose start is recorded as failed only because they wait for the site's country: no
// failure of theirs was told, so the first that follows is.
QSet<QString>& heldForCountry() {
    static QSet<QString> keys;
    return keys;
}

}  // namespace

void RunReminders(AptSource source, const QDate& day, bool displayList, const QDateTime& delivery,
                  const QDate& runDay) {
    // A run without an appointment day hands nothing over, not even a day loaded earlier.
    if (!day.isValid() || day <= QDate(1899, 12, 30)) return;
    records::BeginLogBatch();
    const bool hearAid = source == AptSource::HearAid;
    const QString key = ReminderRunKey(source, day, runDay.isValid() ? runDay : Now().date());
    if (displayList && !hearAid) {
        // The user works from the day's list.
        ListShown(key);
        auto* w = ui::Forms::instance<FrmThrane7>();
        w->HoldDayList(key);
        w->show();
        w->MonthView1->setSelectedDate(day);
        w->MonthView1_DateClick(day);
        return;
    }
    // A run that sends on its own waits for the site's country, the day unmade: it is made at
    // the scheduler's first test after she chose it.
    if (!displayList &&
        !CountryChosenFor(key, QStringLiteral("Appointment reminders"),
                          QStringLiteral("the appointment reminders for %1 were not sent")
                              .arg(QLocale().toString(day, QLocale::LongFormat)))) {
        heldForCountry().insert(key);
        OutboxRun::SetStartFailed(key, true);
        return;
    }
    // A failure of this day was told before, unless the day was only held for the country.
    const bool failureTold = OutboxRun::StartFailed(key) && !heldForCountry().remove(key);
    AptDayArray table(hearAid ? AptDayArray::Layout::HearingAid : AptDayArray::Layout::Standard);
    int loaded = 0;
    try {
        // Nobody may be there to answer a box, and a day not read is no day without bookings.
        const MExternaPrgmLinks::detail::UnattendedLoad unattended;
        loaded = LoadAptDay(source, day, table, false, 0);
    } catch (const std::exception& e) {
        // The practice program may hold its database for a moment: nothing was sent, and the
        // day stays unmade for the scheduler's next test. Told once, without waiting, so the
        // scheduler goes on while nobody is at the computer.
        if (!failureTold)
            records::Tell(
                QStringLiteral("Appointment reminders"),
                QStringLiteral("Load apts %1\r\nThe appointment reminders for %2 were not "
                               "sent. The program tries again at its next check, every few "
                               "minutes, until it can read the appointments.")
                    .arg(QString::fromUtf8(e.what()),
                         QLocale().toString(day, QLocale::LongFormat)));
        OutboxRun::SetStartFailed(key, true);
        return;
    }
    if (!ListsAClinician(table, loaded)) {
        OutboxRun::SetStartFailed(key, false);
        return;
    }
    const std::vector<ReminderRow> rows = AllClinicianRows(source, table, loaded);
    QString templateText;
    QString why;
    if (!firstFrontDeskTemplate(templateText, why)) {
        // Groups.MDB cannot be read now (a full disk, a lock): nothing was sent, and the day
        // stays unmade for the next test; told once, without waiting for anybody.
        if (!failureTold)
            records::Tell(
                QStringLiteral("Appointment reminders"),
                QStringLiteral("The appointment reminders for %1 were not sent: the reminder "
                               "templates could not be read (%2). The program tries again "
                               "at its next check, every few minutes, until it can read "
                               "them.")
                    .arg(QLocale().toString(day, QLocale::LongFormat), why));
        OutboxRun::SetStartFailed(key, true);
        return;
    }
    OutboxRun::SetStartFailed(key, false);
    if (templateText.isEmpty()) {
        LogNote(QStringLiteral(
            "Automatic reminders not sent: the Front_Desk template list holds no template."));
        showRun(rows, day, delivery, hearAid, key);
        return;
    }
    if (templateText.trimmed().size() < 3) {
        LogNote(QStringLiteral(
            "Automatic reminders not sent: the first Front_Desk template is shorter than 3 "
            "characters."));
        showRun(rows, day, delivery, hearAid, key);
        return;
    }
    if (displayList) {
        // The hearing-aid run shows its built reminders; the user sends them.
        showRun(rows, day, delivery, true, key);
        return;
    }
    // Both runs take their template from the Front Desk list, each with its own merge fields.
    std::vector<RunMessage> messages = layOut(source, rows, templateText, day, delivery);
    // A run made late reminds only bookings still to come.
    const QDateTime now = Now();
    QStringList over;
    std::erase_if(messages, [&](const RunMessage& m) {
        if (m.expiresAt > now) return false;
        // One another rule's run of the day reminded is not hers to follow up.
        records::KeptMessage kept;
        kept.sourceKind = m.sourceKind;
        kept.sourceKey = m.sourceKey;
        kept.onceAcrossRuns = m.onceAcrossRuns;
        if (!records::KeptOutbox::KeptByAnotherRun(key, kept)) over << m.message.toName.trimmed();
        return true;
    });
    if (!over.isEmpty())
        records::Tell(QStringLiteral("Appointment reminders"),
                      (messages.empty() ? clockAheadHead(day, runDay, now, over.size())
                                        : QString())
                              .append(overHead(over.size()))
                              .append(QStringLiteral(":\r\n") +
                                      over.join(QStringLiteral("\r\n"))));
    RegisterReminderRuns();
    OutboxRun::Start(key, ReminderRunKind, messages, SendContext());
}

QDateTime AppointmentStart(const QDate& day, const QString& time) {
    QDateTime read;
    if (records::ReadDateText(time.trimmed(), read) && read.date() == QDate(1899, 12, 30))
        return platform::LocalMoment(day, read.time());
    return platform::LocalMoment(day.addDays(1), QTime(0, 0));
}

void ListShown(const QString& key) { listsShown().insert(key); }

bool ListAwaitingHer(const QString& key) { return listsShown().contains(key); }

void ListDone(const QString& key) {
    if (listsShown().erase(key) > 0) recordDayOf(key);
}

QString ReminderRunsOf(const QDate& today) {
    return QStringLiteral("reminders|%1|").arg(today.toString(Qt::ISODate));
}

QString ReminderRunKey(AptSource source, const QDate& day, const QDate& today) {
    return ReminderRunsOf(today) +
           QStringLiteral("%1|%2").arg(static_cast<int>(source)).arg(day.toString(Qt::ISODate));
}

void RegisterReminderRuns() {
    static const bool once = [] {
        OutboxRun::RegisterKind(
            ReminderRunKind,
            {QStringLiteral("Appointment reminders"), QStringLiteral("appointment reminders"),
             QStringLiteral("These patients were not reminded"),
             QStringLiteral("The program makes them again at its next check, each minute, "
                            "until the database takes them."),
             QLatin1String(kOverMany), overHead(1)},
            // The day's run is finished: the scheduler does not make it again.
            recordDayOf,
            relayRun);
        return true;
    }();
    (void)once;
}

}  // namespace reminders
