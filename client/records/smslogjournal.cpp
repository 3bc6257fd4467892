#include "client/records/smslogjournal.h"

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include "client/records/clsReply.h"
#include "client/records/clsSentItem.h"
#include "platform/db/connection.h"

namespace records {
namespace {

QString dateText(const QDateTime& d) { return platform::db::toStoredDate(d); }
QDateTime dateOf(const QJsonValue& v) { return platform::db::fromStoredDate(v.toString()); }

QJsonObject toJson(const clsSentItem& s) {
    return {{QStringLiteral("kind"), QStringLiteral("sent")},
            {QStringLiteral("msgId"), s.MsgID()},
            {QStringLiteral("dateSent"), dateText(s.DateSent())},
            {QStringLiteral("toPhone"), s.ToPhone()},
            {QStringLiteral("toName"), s.ToName()},
            {QStringLiteral("account"), s.AccountNo()},
            {QStringLiteral("subAccount"), s.SubAccountNo()},
            {QStringLiteral("message"), s.MessageSent()},
            {QStringLiteral("whenToDeliver"), dateText(s.WhenToDeliver())},
            {QStringLiteral("contactId"), s.ContactID()},
            {QStringLiteral("externalId"), s.ExternalID()}};
}

clsSentItem sentOf(const QJsonObject& o) {
    clsSentItem s;
    s.MsgID(o.value(QStringLiteral("msgId")).toInt());
    s.DateSent(dateOf(o.value(QStringLiteral("dateSent"))));
    s.ToPhone(o.value(QStringLiteral("toPhone")).toString());
    s.ToName(o.value(QStringLiteral("toName")).toString());
    s.AccountNo(o.value(QStringLiteral("account")).toInt());
    s.SubAccountNo(o.value(QStringLiteral("subAccount")).toInt());
    s.MessageSent(o.value(QStringLiteral("message")).toString());
    s.WhenToDeliver(dateOf(o.value(QStringLiteral("whenToDeliver"))));
    s.ContactID(o.value(QStringLiteral("contactId")).toInt());
    s.ExternalID(o.value(QStringLiteral("externalId")).toString());
    return s;
}

QJsonObject toJson(const clsReply& r) {
    return {{QStringLiteral("kind"), QStringLiteral("reply")},
            {QStringLiteral("dateReceived"), dateText(r.DateRecieved())},
            {QStringLiteral("repliedToMsgId"), r.RepliedToMsgID()},
            {QStringLiteral("fromName"), r.RepliedFromName()},
            {QStringLiteral("reply"), r.MessageReply()},
            {QStringLiteral("fromPhone"), r.RepliedFromPhoneNo()},
            {QStringLiteral("account"), r.SMSAcNo()},
            {QStringLiteral("subAccount"), r.SMSSubAcNo()},
            {QStringLiteral("read"), r.ReplyRead()}};
}

clsReply replyOf(const QJsonObject& o) {
    clsReply r;
    r.DateRecieved(dateOf(o.value(QStringLiteral("dateReceived"))));
    r.RepliedToMsgID(o.value(QStringLiteral("repliedToMsgId")).toInt());
    r.RepliedFromName(o.value(QStringLiteral("fromName")).toString());
    r.MessageReply(o.value(QStringLiteral("reply")).toString());
    r.RepliedFromPhoneNo(o.value(QStringLiteral("fromPhone")).toString());
    r.SMSAcNo(o.value(QStringLiteral("account")).toInt());
    r.SMSSubAcNo(o.value(QStringLiteral("subAccount")).toInt());
    r.ReplyRead(o.value(QStringLiteral("read")).toBool());
    return r;
}

QList<QByteArray> journalLines() {
    QFile f(JournalPath());
    QList<QByteArray> lines;
    if (!f.open(QIODevice::ReadOnly)) return lines;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (!line.trimmed().isEmpty()) lines << line;
    return lines;
}

QByteArray lineOf(const QJsonObject& row) {
    return QJsonDocument(row).toJson(QJsonDocument::Compact) + '\n';
}

// Appends the lines and puts them on the disk before returning.
bool append(const QString& path, const QByteArray& lines) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) return false;
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (f.write(lines) != lines.size() || !f.flush()) return false;
    return ::fsync(f.handle()) == 0;
}

template <typename Record>
Kept keep(Record& record, QString* why) {
    if (JournalEntries() == 0) {
        const platform::db::ShortLockWait wait(SmsLogLockWaitMs);
        if (record.TrySave(why)) return Kept::InDatabase;
    } else if (why) {
        *why = QStringLiteral("earlier rows are still waiting in %1").arg(SmsLogJournalFile);
    }
    return append(JournalPath(), lineOf(toJson(record))) ? Kept::InJournal : Kept::Lost;
}

}  // namespace

QString JournalPath() { return QDir::current().absoluteFilePath(SmsLogJournalFile); }

Kept KeepSentItem(clsSentItem& item, QString* why) { return keep(item, why); }
Kept KeepReply(clsReply& reply, QString* why) { return keep(reply, why); }

bool JournalSentItems(const QString& journalPath, const std::vector<clsSentItem>& rows) {
    QByteArray lines;
    for (const clsSentItem& row : rows) lines += lineOf(toJson(row));
    return lines.isEmpty() || append(journalPath, lines);
}

int JournalEntries() {
    if (QFileInfo(JournalPath()).size() <= 0) return 0;
    return static_cast<int>(journalLines().size());
}

int ReplayJournal(std::vector<clsReply>* replies, QString* why) {
    const QList<QByteArray> lines = journalLines();
    if (lines.isEmpty()) return 0;
    QList<QByteArray> left;
    const platform::db::ShortLockWait wait(SmsLogLockWaitMs);
    for (const QByteArray& line : lines) {
        // Once the database refuses a row, the rest wait with it, in their order.
        if (!left.isEmpty()) {
            left << line;
            continue;
        }
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        const QString kind = o.value(QStringLiteral("kind")).toString();
        bool written = false;
        if (kind == QLatin1String("sent")) {
            clsSentItem s = sentOf(o);
            written = s.TrySave(why);
        } else if (kind == QLatin1String("reply")) {
            clsReply r = replyOf(o);
            written = r.TrySave(why);
            if (written && replies) replies->push_back(r);
        } else {
            written = true;  // not a row of ours: nothing to keep
        }
        if (!written) left << line;
    }
    if (left.isEmpty()) {
        QFile::remove(JournalPath());
        return 0;
    }
    if (left.size() < lines.size()) {
        QSaveFile f(JournalPath());
        if (f.open(QIODevice::WriteOnly)) {
            f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            for (const QByteArray& line : left) f.write(line + '\n');
            f.commit();
        }
    }
    return static_cast<int>(left.size());
}

}  // namespace records
