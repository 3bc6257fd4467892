#include "client/messaging/sentitems.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <array>
#include <csignal>
#include <optional>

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

// The sum of two date values (days since the date 0, time of day as fraction) on the wall
// clock: elapsed-time arithmetic would move a delivery on a day the clocks change by an hour.
QDateTime addDateValues(const QDateTime& day, const QDateTime& time) {
    const QDateTime zero = platform::db::dateZero();
    // An immediate message, nearly every one: no new local time to build.
    if (isDateZero(day) && isDateZero(time)) return zero;
    const QDateTime d = day.isValid() ? day : zero;
    const QDateTime t = time.isValid() ? time : zero;
    constexpr qint64 DayMs = 24LL * 60 * 60 * 1000;
    qint64 days = zero.date().daysTo(d.date()) + zero.date().daysTo(t.date());
    qint64 ms = qint64(d.time().msecsSinceStartOfDay()) + t.time().msecsSinceStartOfDay();
    days += ms / DayMs;
    ms %= DayMs;
    return platform::LocalMoment(zero.date().addDays(days),
                                 QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)));
}

qint16 toCount(qint64 n) { return static_cast<qint16>(std::min<qint64>(n, 32767)); }

QVariantList accountParameters(const CurrentAccountValues& acc = CurrentAccount()) {
    return {acc.acNo().toInt32(), static_cast<int>(acc.SubAcNo)};
}

// The pickup folder is looked at on every tick of the background cycle; an idle tick costs one
// stat. The folder's path is found again (a look-up per folder level) only when its text or the
// current folder changes or what was seen of it changed, and a folder that held no pickup file
// (or is not there) is looked into again only once it, or the deepest folder of its path that
// is there, has changed.
class PickupFolder {
public:
    // The files of `folder` + "Send*.csv", then those of `folder` + "SilentSend*.csv", each in
    // name order.
    std::array<QStringList, 2> files(const QString& folder) {
        const QString key = folder + u'|' + QDir::currentPath();
        if (key == key_ && nothingLastTime_ && unchanged()) return {};
        QString p = folder;
        p.replace(u'\\', u'/');
        const qsizetype slash = p.lastIndexOf(u'/');
        const QString prefix = p.mid(slash + 1);
        if (key != key_ || !isFolder(path_)) {
            if (slash < 0)
                path_ = QDir::currentPath();
            else
                path_ = slash == 0 ? QStringLiteral("/") : platform::paths::resolve(p.left(slash));
        }
        key_ = key;
        watched_ = path_;
        while (!isFolder(watched_) && watched_ != QFileInfo(watched_).path())
            watched_ = QFileInfo(watched_).path();
        std::array<QStringList, 2> found;
        if (watched_ == path_) {
            const QDir d(path_);
            const QString stems[2] = {QStringLiteral("Send"), QStringLiteral("SilentSend")};
            for (int i = 0; i < 2; ++i) {
                found[i] = d.entryList({prefix + stems[i] + QStringLiteral("*.csv")},
                                       QDir::Files | QDir::Hidden, QDir::Name | QDir::IgnoreCase);
                for (QString& f : found[i]) f = d.absoluteFilePath(f);
            }
        }
        // A change within the grain of the time stamps after this look may carry the same
        // stamp: such a stamp is not trusted, and the next tick looks again.
        nothingLastTime_ = found[0].isEmpty() && found[1].isEmpty() && stamp(watchedStamp_) &&
                           settled(watchedStamp_);
        return found;
    }

private:
    struct Stamp {
        dev_t device = 0;
        ino_t inode = 0;
        timespec changed{};
    };
    static bool isFolder(const QString& path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    bool stamp(Stamp& out) const {
        struct stat st {};
        if (::stat(QFile::encodeName(watched_).constData(), &st) != 0) return false;
        out = {st.st_dev, st.st_ino, st.st_mtim};
        return true;
    }
    static bool settled(const Stamp& s) {
        constexpr qint64 GrainNs = 2'000'000'000;
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        const qint64 age = (qint64(now.tv_sec) - s.changed.tv_sec) * 1'000'000'000 +
                           (now.tv_nsec - s.changed.tv_nsec);
        return age > GrainNs;
    }
    bool unchanged() const {
        Stamp now;
        return stamp(now) && now.device == watchedStamp_.device &&
               now.inode == watchedStamp_.inode &&
               now.changed.tv_sec == watchedStamp_.changed.tv_sec &&
               now.changed.tv_nsec == watchedStamp_.changed.tv_nsec;
    }

    QString key_;
    QString path_;
    QString watched_;
    Stamp watchedStamp_;
    bool nothingLastTime_ = false;
};

PickupFolder& pickupFolder() {
    static PickupFolder folder;
    return folder;
}

// A file as it was handed over: a file that is still there unchanged on a later tick could
// not be claimed, and is not handed over again.
QString fileIdentity(const QString& path) {
    const QFileInfo f(path);
    return QStringLiteral("%1|%2|%3")
        .arg(f.absoluteFilePath())
        .arg(f.size())
        .arg(f.lastModified().toMSecsSinceEpoch());
}

// Whether the file's writer may still be at it: another program holds it open for writing, or,
// where that cannot be asked (another user's file, a file system without leases), it changed
// within the last two seconds. Taken now, whatever is written after would be lost; it is
// taken on a later tick.
bool stillBeingWritten(const QString& path) {
    const QFileInfo info(path);
    const platform::files::OpenedFile f =
        records::ExchangeFolderFiles(info.absolutePath())->open(info.fileName(), O_RDONLY);
    if (!f) return false;  // the pickup names what is wrong with it
    // A read lease is refused while any descriptor of the file is open for writing. Should a
    // writer open it in the moment the lease is held, the break comes as SIGURG, which is
    // ignored unless handled, rather than SIGIO, which would end the program.
    bool busy = false;
    ::fcntl(f.fd, F_SETSIG, SIGURG);
    if (::fcntl(f.fd, F_SETLEASE, F_RDLCK) == 0) {
        ::fcntl(f.fd, F_SETLEASE, F_UNLCK);
    } else if (errno == EAGAIN) {
        busy = true;
    } else {
        struct stat st {};
        timespec now{};
        if (::fstat(f.fd, &st) == 0 && ::clock_gettime(CLOCK_REALTIME, &now) == 0) {
            constexpr qint64 QuietNs = 2'000'000'000;
            const qint64 age = (qint64(now.tv_sec) - st.st_mtim.tv_sec) * 1'000'000'000 +
                               (now.tv_nsec - st.st_mtim.tv_nsec);
            busy = age >= 0 && age < QuietNs;
        }
    }
    ::close(f.fd);
    return busy;
}

QSet<QString>& handedOver() {
    static QSet<QString> files;
    return files;
}

}  // namespace

clsSentItem SentItemOf(MessageRecord& r) {
    if (isDateZero(r.DateSent)) r.DateSent = QDateTime::currentDateTime();
    clsSentItem item;
    item.AccountNo(r.AcNo);
    item.DateSent(r.DateSent);
    // The log holds what went on the wire, where a character the line's code page lacks
    // became "?".
    item.MessageSent(platform::text::fromWindows1252(platform::text::toWindows1252(r.Message)));
    item.MsgID(r.MsgID);
    item.SubAccountNo(r.SubAcNo);
    item.ToName(platform::text::fromWindows1252(platform::text::toWindows1252(r.ToName)));
    item.ToPhone(r.ToPhone);
    item.WhenToDeliver(addDateValues(r.DeliverDate, r.DeliverTime));
    item.ContactID(r.ContactID);
    item.ExternalID(r.ExternalID);
    item.OutboxID(r.OutboxID);
    return item;
}

records::Kept LogSentItem(MessageRecord& r, QString* why) {
    clsSentItem item;
    records::Kept kept = records::Kept::Lost;
    const auto description = [](const platform::RuntimeError& e) { return e.description(); };
    platform::ui::RunSteps(
        {[&] {
             if (isDateZero(r.DateSent)) r.DateSent = QDateTime::currentDateTime();
         },
         [&] { item = SentItemOf(r); },
         [&] {
             QString reason;
             kept = records::KeepSentItem(item, &reason);
             if (why) *why = reason;
             if (kept == records::Kept::Lost)
                 throw platform::RuntimeError(
                     platform::err::Unspecified,
                     QStringLiteral("Neither the Sent Items log nor %1 could take the message: "
                                    "%2.\r\nThe service accepted it, so it was sent, but its "
                                    "record is lost unless Retry can keep it.")
                         .arg(QDir::toNativeSeparators(records::JournalPath()), reason));
             if (kept == records::Kept::Unsynced)
                 throw platform::RuntimeError(platform::err::Unspecified,
                                              records::UnsyncedText(1, reason));
         }},
        description);
    return kept;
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

void ScanCsvPickupFolder() {
    try {
        QString folder = platform::settings::GetSetting(SettingsApp, QStringLiteral("ExternalApp"),
                                                        QStringLiteral("Folder"), QString());
        if (folder.isEmpty()) folder = records::StartFolder();
        if (folder.size() > 1) {
            if (!folder.endsWith(u'\\') && !folder.endsWith(u'/')) folder += u'\\';
            folder += QStringLiteral("Send\\");
        }
        auto* pickup = messaging::Pickup();
        if (!pickup) return;
        // Files that stayed behind after their hand-over are passed over, so the ones after
        // them are not held back; only those still there are remembered.
        QSet<QString> stillThere;
        struct Candidate {
            QString path;
            QString identity;
            bool show;
        };
        std::optional<Candidate> next;
        // A file to review that is still being written holds back the silent ones too: they
        // go only when no file to review waits.
        bool reviewWaits = false;
        const std::array<QStringList, 2> files = pickupFolder().files(folder);
        for (const bool show : {true, false}) {
            for (const QString& f : files[show ? 0 : 1]) {
                const QString id = fileIdentity(f);
                if (handedOver().contains(id)) {
                    stillThere.insert(id);
                    continue;
                }
                if (show) reviewWaits = true;
                if (!next && (show || !reviewWaits) && !stillBeingWritten(f))
                    next = Candidate{f, id, show};
            }
        }
        handedOver() = std::move(stillThere);
        if (!next) return;
        handedOver().insert(next->identity);
        pickup->AAALoad_CSV(next->path, next->show);
    } catch (...) {
        // The background cycle tries again on its next tick.
    }
}

void LookAgainAtPickupFile(const QString& path) { handedOver().remove(fileIdentity(path)); }

}  // namespace MSMS
