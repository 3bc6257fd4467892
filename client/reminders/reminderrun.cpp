#include "client/reminders/reminderrun.h"

#include <QCalendarWidget>
#include <QLocale>
#include <exception>

#include "client/messaging/outboxrun.h"
#include "client/records/MListsGeneral.h"
#include "client/records/datetext.h"
#include "client/records/foldernames.h"
#include "client/records/settingsapp.h"
#include "client/reminders/FrmSMSReminder.h"
#include "client/reminders/autosendrules.h"
#include "client/reminders/clock.h"
#include "client/reminders/messagingadapter.h"
#include "client/reminders/reminderlog.h"
#include "platform/settings/settings.h"
#include "platform/ui/forms.h"
#include "platform/ui/messagebox.h"

namespace ui = platform::ui;

namespace reminders {

namespace {

const QString FrontDesk = QStringLiteral("Front_Desk");

// The first template of the Front Desk list; false when the list holds none.
bool firstFrontDeskTemplate(QString& text) {
    const std::vector<ListEntry> entries = MListsGeneral::VisibleEntries(FrontDesk);
    if (entries.empty()) return false;
    text = entries.front().StrData;
    return true;
}

void showRun(const std::vector<ReminderRow>& rows, const QDate& day, const QDateTime& delivery,
             bool hearAid) {
    ReminderWindowForRun()->ShowRun(rows, day, delivery, hearAid);
}

}  // namespace

QString ReminderDateText(const QDate& day) { return day.toString(QStringLiteral("dd/MM/yy")); }

QString MergeReminder(const QString& templateText, const QStringList& fields,
                      const QString& dateText, const ReminderRow& row) {
    QString day;
    QDateTime parsed;
    if (records::ReadDateText(dateText, parsed) && parsed.date() > QDate(1899, 12, 30))
        day = QLocale().toString(parsed.date(), QStringLiteral("ddd"));
    return MergeFields(templateText, fields.mid(0, 6),
                       {day, dateText, row.time, row.staff, row.firstName, row.surname});
}

FrmSMSReminder* ReminderWindowForRun() {
    if (!ui::Forms::isLoaded<FrmSMSReminder>()) return ui::Forms::instance<FrmSMSReminder>();
    auto* w = new FrmSMSReminder;
    ui::Forms::track(w);
    return w;
}

void RunReminders(AptSource source, const QDate& day, bool displayList, const QDateTime& delivery,
                  const QDate& runDay) {
    // A run without an appointment day hands nothing over, not even a day loaded earlier.
    if (!day.isValid() || day <= QDate(1899, 12, 30)) return;
    records::BeginLogBatch();
    const bool hearAid = source == AptSource::HearAid;
    if (displayList && !hearAid) {
        // The user works from the day's list.
        auto* w = ui::Forms::instance<FrmThrane7>();
        w->show();
        w->MonthView1->setSelectedDate(day);
        w->MonthView1_DateClick(day);
        return;
    }
    const QString key = ReminderRunKey(source, day, runDay.isValid() ? runDay : Now().date());
    AptDayArray table(hearAid ? AptDayArray::Layout::HearingAid : AptDayArray::Layout::Standard);
    int loaded = 0;
    try {
        loaded = LoadAptDay(source, day, table, false, 0);
    } catch (const std::exception& e) {
        // The practice program may hold its database for a moment: nothing was sent, and the
        // day stays unmade for the scheduler's next test. Told once, without waiting, so the
        // scheduler goes on while nobody is at the computer.
        if (!OutboxRun::StartFailed(key))
            TellUser(QStringLiteral("Appointment reminders"),
                     QStringLiteral("Load apts %1\r\nThe appointment reminders for %2 were not "
                                    "sent. The program tries again at its next check, every few "
                                    "minutes, until it can read the appointments.")
                         .arg(QString::fromUtf8(e.what()),
                              QLocale().toString(day, QLocale::LongFormat)));
        OutboxRun::SetStartFailed(key, true);
        return;
    }
    OutboxRun::SetStartFailed(key, false);
    if (!ListsAClinician(table, loaded)) return;
    const std::vector<ReminderRow> rows = AllClinicianRows(source, table, loaded);
    QString templateText;
    if (!firstFrontDeskTemplate(templateText)) {
        LogNote(QStringLiteral(
            "Automatic reminders not sent: the Front_Desk template list holds no template."));
        showRun(rows, day, delivery, hearAid);
        return;
    }
    if (templateText.trimmed().size() < 3) {
        LogNote(QStringLiteral(
            "Automatic reminders not sent: the first Front_Desk template is shorter than 3 "
            "characters."));
        showRun(rows, day, delivery, hearAid);
        return;
    }
    if (displayList) {
        // The hearing-aid run shows its built reminders; the user sends them.
        showRun(rows, day, delivery, true);
        return;
    }
    // Both runs take their template from the Front Desk list, each with its own merge fields.
    const QStringList& fields = hearAid ? HearAidMergeFields() : ReminderMergeFields();
    const QString dateText = ReminderDateText(day);
    const int timeZone = StoredTimeZone();
    std::vector<RunMessage> messages;
    int n = 0;
    for (const ReminderRow& r : rows) {
        RunMessage m;
        m.sourceKind = QStringLiteral("appointment");
        // Which appointment: its place in the day's list and what names it.
        m.sourceKey =
            QStringList{QString::number(++n), r.time, r.staff, r.firstName, r.surname, r.phone}
                .join(u'|');
        m.message.message = ServiceMessageText(MergeReminder(templateText, fields, dateText, r));
        m.message.toPhone = r.phone;
        m.message.toName = r.firstName + u' ' + r.surname;
        m.message.deliverAt = delivery;
        m.message.timeZone = timeZone;
        messages.push_back(std::move(m));
    }
    RegisterReminderRuns();
    OutboxRun::Start(key, ReminderRunKind, messages, SendContext());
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
                            "until the database takes them.")},
            [](const QString& key) {
                // The day's run is finished: the scheduler does not make it again. The key
                // names the practice day the run was made for (ReminderRunsOf).
                RecordRun(QDate::fromString(key.section(u'|', 1, 1), Qt::ISODate), Now());
            });
        return true;
    }();
    (void)once;
}

}  // namespace reminders
