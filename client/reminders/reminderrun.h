#pragma once
// The unattended reminder run: a day's appointments, merged with the first Front Desk template
// and handed to the outbox, without any window. A run shows a window only when the user is to
// see its list, or when it cannot build its messages; it never uses the reminder window the
// user has open.
#include <QDate>
#include <QDateTime>
#include <QStringList>

#include "client/reminders/FrmAppointmentList.h"

class FrmSMSReminder;

namespace reminders {

// The date text of a reminder row ("dd/MM/yy").
QString ReminderDateText(const QDate& day);

// The reminder of one appointment: the template with the first six `fields` replaced by the
// row's day name (empty when `dateText` reads as no date), date text, time, clinician,
// forenames and surname.
QString MergeReminder(const QString& templateText, const QStringList& fields,
                      const QString& dateText, const ReminderRow& row);

// The moment after which a reminder of an appointment at `time` (as the source writes it) on
// `day` is worthless: its start; the day's end when the time cannot be read.
QDateTime AppointmentStart(const QDate& day, const QString& time);

// One scheduled run over `day` from `source` (the practice product or the hearing-aid program):
// with `displayList` the day (or, for the hearing-aid program, its built reminders) is shown
// to the user; otherwise the reminders are sent for delivery at `delivery` (invalid: at once).
// `runDay` is the practice day whose run this is (null: today): a run made late keeps that day's
// key, so its end records that day and never stands for the day it is made on.
void RunReminders(AptSource source, const QDate& day, bool displayList, const QDateTime& delivery,
                  const QDate& runDay = {});

// The kind of the daily reminder runs in the kept outbox, and the key of one: one run per
// practice day (`today`), source and appointment day, whichever copy in the folder makes it.
inline const QString ReminderRunKind = QStringLiteral("reminders");
QString ReminderRunKey(AptSource source, const QDate& day, const QDate& today);
// What the keys of every reminder run of `today` start with.
QString ReminderRunsOf(const QDate& today);
// Registers the reminder runs' words and their end (the day's LastSend) with the outbox.
void RegisterReminderRuns();

// The day's list shown to the user instead of a run that sends on its own (the list asked for,
// or a template the run cannot use). The day is made when her Send's messages are kept under
// the run's key (the keeping transaction is the day's record: the scheduler's look finds the
// run), or when she closes the list unsent. Until then the scheduler neither records the day
// nor shows the list again; a kill or a power cut before either leaves the day unmade, and the
// next start offers it again.
void ListShown(const QString& key);
bool ListAwaitingHer(const QString& key);
// Her Send of the list was kept, or she closed it unsent: the day of `key` is made.
void ListDone(const QString& key);

// The reminder window a run shows itself in: the program's own when it is not loaded, else a
// window of the run's own, so the user's rows stay as they are.
FrmSMSReminder* ReminderWindowForRun();

}  // namespace reminders
