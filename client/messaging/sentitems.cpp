#include "client/messaging/sentitems.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include "client/messaging/clientlogs.h"
#include "client/messaging/hosts.h"
#include "client/messaging/numbertext.h"
#include "client/messaging/servicesettings.h"
#include "client/records/MPracticeOrlimar.h"
#include "client/records/clsReply.h"
#include "client/records/clsReplyExport.h"
#include "client/records/clsSentItem.h"
#include "client/records/databasefiles.h"
#include "client/records/datetext.h"
#include "client/records/foldernames.h"
#include "client/records/signedinaccount.h"
#include "platform/base/localmoment.h"
#include "platform/base/paths.h"
#include "platform/base/text.h"
#include "platform/db/connection.h"
#include "platform/settings/settings.h"
#include "platform/ui/messagebox.h"
#include "platform/ui/steps.h"

namespace MSMS {
namespace {

const QString& SmsLog = records::SmsLogFile;

bool isDateZero(const QDateTime& d) { return !d.isValid() || d == platform::db::dateZero(); }

// The sum of a day and a time value (days since the date 0, time of day as fraction) on the
// wall clock: elapsed-time arithmetic would move a delivery on a day the clocks change by an
// hour. Only the day's date counts: a day whose midnight the clock skips begins later than 0:00.
QDateTime addDateValues(const QDateTime& day, const QDateTime& time) {
    const QDateTime zero = platform::db::dateZero();
    // An immediate message, nearly every one: no new local time to build.
    if (isDateZero(day) && isDateZero(time)) return zero;
    const QDateTime d = day.isValid() ? day : zero;
    const QDateTime t = time.isValid() ? time : zero;
    constexpr qint64 DayMs = 24LL * 60 * 60 * 1000;
    qint64 days = zero.date().daysTo(d.date()) + zero.date().daysTo(t.date());
    qint64 ms = t.time().msecsSinceStartOfDay();
    days += ms / DayMs;
    ms %= DayMs;
    return platform::LocalMoment(zero.date().addDays(days),
                                 QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)));
}

qint16 toCount(qint64 n) { return static_cast<qint16>(std::min<qint64>(n, 32767)); }

QVariantList accountParameters(const CurrentAccountValues& acc = CurrentAccount()) {
    return {acc.acNo().toInt32(), static_cast<int>(acc.SubAcNo)};
}

}  // namespace

clsSentItem SentItemOf(MessageRecord& r) {
    if (isDateZero(r.DateSent)) r.DateSent = QDateTime::currentDateTime();
    clsSentItem item;
    item.AccountNo(r.AcNo);
    item.DateSent(r.DateSent);
    // The log holds what went on the wire, where a character the line's code page lacks
    // became "?" (the gate lets no such character into a message's text).
    item.MessageSent(platform::text::fromWindows1252(platform::text::toWindows1252(r.Message)));
    item.MsgID(r.MsgID);
    item.SubAccountNo(r.SubAcNo);
    // The name is hers, not the service's: kept as she wrote it, whatever the line could carry.
    item.ToName(r.ToName);
    item.ToPhone(r.ToPhone);
    item.WhenToDeliver(addDateValues(r.DeliverDate, r.DeliverTime));
    item.ContactID(r.ContactID);
    item.ExternalID(r.ExternalID);
    item.OutboxID(r.OutboxID);
    return item;
}

void ExportReplyForExternalId(const clsReply& reply) {
    clsSentItem sent;
    // The reply's own account: a collection may end after another account was signed in.
    if (!sent.LoadNewestOfAccount(reply.RepliedToMsgID(), reply.SMSAcNo(), reply.SMSSubAcNo()))
        return;
    if (sent.ExternalID().trimmed().isEmpty()) return;
    clsReplyExport out;
    out.ExternalID(sent.ExternalID());
    out.Reply(reply.MessageReply());
    out.FromPhone(reply.RepliedFromPhoneNo());
    out.WhenReceived(records::GeneralDateText(reply.DateRecieved()));
    out.FromName(reply.RepliedFromName());
    out.Save();
}

qint16 CountUnreadRepliesBefore(qint16 minutes) {
    // Shown once until a count succeeds again; the background cycle calls this on a timer.
    static bool boxShown = false;
    for (int attempt = 1;; ++attempt) {
        try {
            platform::db::Connection cn;
            if (!cn.tryOpen(MPracticeOrlimar::JetConnectionText(SmsLog))) return 0;
            QDateTime limit = QDateTime::currentDateTime().addSecs(-60LL * minutes);
            limit.setTime(QTime(limit.time().hour(), limit.time().minute()));
            QVariantList params{platform::db::toStoredDate(limit)};
            params += accountParameters();
            platform::db::RowSet rs =
                cn.query(QStringLiteral("SELECT count(ReplyID) AS aItemCount FROM SMSReply "
                                        "WHERE ReplyRead = 0 AND DateReceived < ? "
                                        "AND SMSAcNo = ? AND SMSSubAcNo = ?"),
                         params);
            const qint16 count = rs.eof() ? 0 : toCount(rs.number(QStringLiteral("aItemCount")));
            rs.close();
            cn.close();
            boxShown = false;
            return count;
        } catch (const platform::RuntimeError& e) {
            if (!boxShown) {
                boxShown = true;
                platform::ui::MsgBox(e.description(), platform::ui::OKOnly);
            } else {
                LogBatchError(UnreadErrorLogFile, static_cast<qint32>(e.number()),
                              QStringLiteral("RepliesUnreadBefore - ") + e.description());
            }
            if (attempt >= 2) return 0;
        }
    }
}

void AnnounceUnreadReplies(qint32 unread, qint32 newestUnread, messaging::TrayHost* tray) {
    // The newest reply announced, by message database (the working folder may change).
    static QHash<QString, qint32> announced;
    if (unread < 1 || !tray) return;
    if (newestUnread > 0) {
        const QString database = QFileInfo(platform::paths::resolve(SmsLog)).absoluteFilePath();
        const auto seen = announced.constFind(database);
        if (seen != announced.cend() && *seen >= newestUnread) return;
        announced.insert(database, newestUnread);
    }
    const QString what = unread == 1
                             ? QStringLiteral("You have 1 unread message reply.")
                             : QStringLiteral("You have %1 unread message replies.").arg(unread);
    tray->BalloonTipShow(1, what + QStringLiteral("\r\n\r\n   Click to view."), ReplyBalloonTitle,
                         0);
}

qint16 NotifyUnreadReplies(const CurrentAccountValues& account, messaging::TrayHost* tray) {
    qint16 n = 0;
    qint32 newest = 0;
    try {
        platform::db::Connection cn;
        if (MPracticeOrlimar::OpenJetDatabase(SmsLog, cn)) {
            platform::db::RowSet rs = cn.query(
                QStringLiteral("SELECT count(ReplyRead) AS Items, max(ReplyID) AS Newest FROM "
                               "SMSReply WHERE SMSAcNo = ? AND SMSSubAcNo = ? AND ReplyRead = 0"),
                accountParameters(account));
            if (!rs.eof()) {
                n = toCount(rs.number(QStringLiteral("Items")));
                newest = rs.text(QStringLiteral("Newest")).toInt();
            }
            rs.close();
            cn.close();
        }
        if (n >= 1 && tray) {
            AnnounceUnreadReplies(n, newest, tray);
            tray->StartFlashing();
        }
    } catch (const platform::RuntimeError& e) {
        LogBatchError(UnreadErrorLogFile, static_cast<qint32>(e.number()),
                      QStringLiteral("RepliesUnreadCount - ") + e.description());
    }
    return n;
}

}  // namespace MSMS
