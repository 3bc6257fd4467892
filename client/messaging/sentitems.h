#pragma once
// The glue between the conversation with the SMS service and the local records: the sent-item
// row of each acknowledged message, the export of a reply for the program that sent its
// message, the unread-reply counts and the tray notice.
#include <QString>
#include <QtGlobal>

#include "client/messaging/hosts.h"
#include "client/messaging/messagerecord.h"
#include "client/messaging/servicesettings.h"
#include "client/records/smslogjournal.h"

class clsReply;
class clsSentItem;

namespace MSMS {

inline const QString ReplyBalloonTitle = QStringLiteral("SMS Orlimar Reply Received");

// The Sent Items row of an acknowledged record, setting the record's DateSent of 0 to now; the
// batch's log writer and the outbox keep it (records::StoreSentItem).
clsSentItem SentItemOf(MessageRecord& record);

// Writes the reply as an export file when the sent message it answers (the newest of that id
// sent from the reply's own account and sub-account) carries an external id.
// Errors go to the caller.
void ExportReplyForExternalId(const clsReply& reply);

// Unread replies of the current account and sub-account received more than `minutes` ago.
// 0 when SMSLog.MDB does not open. A failing step is tried once more; the first failure after
// a success shows its description in an OK box, later ones only go to the error log, so a
// timer calling this never stacks boxes.
qint16 CountUnreadRepliesBefore(qint16 minutes);

// Unread replies of the account and sub-account (the signed-in one unless given); 1 or more
// shows the balloon and starts the flashing of `tray` (the installed one unless given). An error
// ends it with the count found so far and a line in MSOrlimarErr.log.
qint16 NotifyUnreadReplies(const CurrentAccountValues& account = CurrentAccount(),
                           messaging::TrayHost* tray = messaging::Tray());

// Shows the unread-replies balloon for `unread` replies, the newest of them `newestUnread` (a
// ReplyID), unless none is newer than the replies it told of before in this run from the same
// message database: a window loaded again does not announce the same replies twice. A reply
// just pushed, whose number is not known yet (0), is always told of.
void AnnounceUnreadReplies(qint32 unread, qint32 newestUnread, messaging::TrayHost* tray);

}  // namespace MSMS
