#include "client/records/journalrows.h"

#include <QJsonObject>
#include <QJsonValue>

#include "platform/db/connection.h"

namespace records::journal {
namespace {

// A row's line is written field by field rather than through QJsonObject: a batch writes one per
// acknowledged message before the next goes, and building the object costs more than the rest of
// the row's way to the journal.
class LineWriter {
public:
    explicit LineWriter(qsizetype expected) {
        out_.reserve(expected);
        out_ += '{';
    }
    LineWriter& text(const char* key, QStringView value) {
        name(key);
        static constexpr char kHex[] = "0123456789abcdef";
        out_ += '"';
        for (const char c : value.toUtf8()) {
            const auto u = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                out_ += '\\';
                out_ += c;
            } else if (u < 0x20) {
                out_ += "\\u00";
                out_ += kHex[u >> 4];
                out_ += kHex[u & 15];
            } else {
                out_ += c;
            }
        }
        out_ += '"';
        return *this;
    }
    LineWriter& date(const char* key, const QDateTime& value) {
        return text(key, platform::db::toStoredDate(value));
    }
    LineWriter& number(const char* key, qint64 value) {
        name(key);
        out_ += QByteArray::number(value);
        return *this;
    }
    LineWriter& flag(const char* key, bool value) {
        name(key);
        out_ += value ? "true" : "false";
        return *this;
    }
    QByteArray end(const QString& run, qint64 seq) {
        text(key::run, run);
        number(key::seq, seq);
        out_ += "}\n";
        return std::move(out_);
    }

private:
    void name(const char* key) {
        if (out_.size() > 1) out_ += ',';
        out_ += '"';
        out_ += key;
        out_ += "\":";
    }
    QByteArray out_;
};

QString textOf(const Row& row, const char* key) {
    return row.o.value(QLatin1String(key)).toString();
}
int numberOf(const Row& row, const char* key) { return row.o.value(QLatin1String(key)).toInt(); }
QDateTime dateOf(const Row& row, const char* key) {
    return platform::db::fromStoredDate(textOf(row, key));
}

}  // namespace

QByteArray LineOf(const clsSentItem& s, const QString& run, qint64 seq) {
    LineWriter line(256 + s.MessageSent().size() * 3);
    line.text(key::kind, QString::fromLatin1(key::sent))
        .number(key::msgId, s.MsgID())
        .date(key::dateSent, s.DateSent())
        .text(key::toPhone, s.ToPhone())
        .text(key::toName, s.ToName())
        .number(key::account, s.AccountNo())
        .number(key::subAccount, s.SubAccountNo())
        .text(key::message, s.MessageSent())
        .date(key::whenToDeliver, s.WhenToDeliver())
        .number(key::contactId, s.ContactID())
        .text(key::externalId, s.ExternalID());
    if (s.OutboxID() > 0) line.number(key::outboxId, s.OutboxID());
    return line.end(run, seq);
}

QByteArray LineOf(const clsReply& r, const QString& run, qint64 seq) {
    return LineWriter(256 + r.MessageReply().size() * 3)
        .text(key::kind, QString::fromLatin1(key::reply))
        .date(key::dateReceived, r.DateRecieved())
        .number(key::repliedToMsgId, r.RepliedToMsgID())
        .text(key::fromName, r.RepliedFromName())
        .text(key::reply_, r.MessageReply())
        .text(key::fromPhone, r.RepliedFromPhoneNo())
        .number(key::account, r.SMSAcNo())
        .number(key::subAccount, r.SMSSubAcNo())
        .flag(key::read, r.ReplyRead())
        .end(run, seq);
}

clsSentItem SentOf(const Row& row) {
    clsSentItem s;
    s.MsgID(numberOf(row, key::msgId));
    s.DateSent(dateOf(row, key::dateSent));
    s.ToPhone(textOf(row, key::toPhone));
    s.ToName(textOf(row, key::toName));
    s.AccountNo(numberOf(row, key::account));
    s.SubAccountNo(numberOf(row, key::subAccount));
    s.MessageSent(textOf(row, key::message));
    s.WhenToDeliver(dateOf(row, key::whenToDeliver));
    s.ContactID(numberOf(row, key::contactId));
    s.ExternalID(textOf(row, key::externalId));
    s.OutboxID(static_cast<qint64>(row.o.value(QLatin1String(key::outboxId)).toDouble()));
    return s;
}

clsReply ReplyOf(const Row& row) {
    clsReply r;
    r.DateRecieved(dateOf(row, key::dateReceived));
    r.RepliedToMsgID(numberOf(row, key::repliedToMsgId));
    r.RepliedFromName(textOf(row, key::fromName));
    r.MessageReply(textOf(row, key::reply_));
    r.RepliedFromPhoneNo(textOf(row, key::fromPhone));
    r.SMSAcNo(numberOf(row, key::account));
    r.SMSSubAcNo(numberOf(row, key::subAccount));
    r.ReplyRead(row.o.value(QLatin1String(key::read)).toBool());
    return r;
}

}  // namespace records::journal
