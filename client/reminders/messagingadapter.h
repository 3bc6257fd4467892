#pragma once
// Everything the reminder and pickup windows use of the messaging client, in one place: the
// account, the message ids and the outbox.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <vector>

#include "client/messaging/outboxrun.h"
#include "client/records/outgoingmessage.h"

namespace reminders {

// One message as the reminder and pickup windows fill it, its text with the service's line
// breaks (ServiceMessageText).
using records::OutgoingMessage;
// The kept outbox's runs, which send every batch.
using MSMS::OutboxRun;
using MSMS::RunMessage;
using MSMS::RunStart;
using MSMS::RunWords;

// "||" for each CR LF and each LF, a lone CR dropped, after trailing blanks are removed: the
// service marks a line break with the two bars.
QString ServiceMessageText(const QString& text);

// Fills one record per message from the account settings, with a fresh message id each, and
// keeps them as the run `key` of the kept outbox, which sends them (its first batch in the
// batch-send window when `showSendForm`). Returns the number of messages handed over; a record
// the gate or the line builder refuses is left out and its reason added to `refused`; `ids`
// gets each message's id, in the messages' order. A failure reading the settings throws
// platform::RuntimeError before anything is sent. `started` gets what became of the run (Failed:
// nothing was kept, so nothing went); `runKey`, when given, is the run's key.
int SendMessages(const std::vector<OutgoingMessage>& messages, bool showSendForm,
                 QStringList* refused = nullptr, std::vector<qint32>* ids = nullptr,
                 RunStart* started = nullptr, const QString& runKey = {});

// The account, server slots and limits the batches go with: the program's own unless a test
// or an unattended run gives others (not owned; nullptr: the program's again).
void SetSendContext(const MSMS::ConversationContext* context);
MSMS::ConversationContext SendContext();

// A phone number as MSMS::ReadAccountPhone reads it, in the form it is kept in; a text with
// digits it refuses stays as written (trimmed), so the gate names why.
QString PhoneDigits(const QString& text);

// Whether the site chose its country, so that work nobody watches may read its numbers. Until it
// has, a number written without its country code has no one reading: the work holds its
// messages and tells her once per `key` that `held` were not sent and why (under `title`); a
// later call with the country chosen lets that be told again.
bool CountryChosenFor(const QString& key, const QString& title, const QString& held);

// The time-zone code of delayed sends: "TimeZone" of section "SMS", default "4".
int StoredTimeZone();

}  // namespace reminders
