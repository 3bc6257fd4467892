#pragma once
// Everything the reminder and pickup windows use of the messaging client, in one place: the
// account, the message ids and the outbox.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <vector>

namespace MSMS {
struct AccountSettings;
struct ConversationContext;
struct MessageRecord;
}  // namespace MSMS

namespace reminders {

// One message as the reminder and pickup windows fill it.
struct OutgoingMessage {
    QString toPhone;
    QString toName;
    QString message;
    QDateTime deliverAt;  // invalid: at once
    int timeZone = 0;
    QString externalId;
};

// "||" for each CR LF and each LF, a lone CR dropped, after trailing blanks are removed: the
// service marks a line break with the two bars.
QString ServiceMessageText(const QString& text);

// Fills one record per message from the account settings, with a fresh message id each, and
// hands them to the outbox (the batch-send window shown when `showSendForm`). Returns the
// number of messages sent; a record the line builder refuses is left out and its reason added
// to `refused`; `ids` gets each message's id, in the messages' order. A failure reading the
// settings throws platform::RuntimeError before anything is sent.
int SendMessages(const std::vector<OutgoingMessage>& messages, bool showSendForm,
                 QStringList* refused = nullptr, std::vector<qint32>* ids = nullptr);

// The account, server slots and limits the batches go with: the program's own unless a test
// or an unattended run gives others (not owned; nullptr: the program's again).
void SetSendContext(const MSMS::ConversationContext* context);
MSMS::ConversationContext SendContext();

// The record of one message from `account`'s settings, with a fresh message id.
MSMS::MessageRecord RecordOf(const OutgoingMessage& m, const MSMS::AccountSettings& account);

// A phone number as MSMS::ReadAccountPhone reads it, in the form it is kept in; a text with
// digits it refuses stays as written (trimmed), so the gate names why.
QString PhoneDigits(const QString& text);

// The time-zone code of delayed sends: "TimeZone" of section "SMS", default "4".
int StoredTimeZone();

}  // namespace reminders
