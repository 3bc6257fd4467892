#include "client/records/journalrows.h"

#include <QJsonObject>
#include <QJsonValue>
#include <functional>
#include <type_traits>
#include <vector>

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

// How a field of each type goes into a line and comes back out of a row.
void putField(LineWriter& line, const char* key, const QString& v) { line.text(key, v); }
void putField(LineWriter& line, const char* key, const QDateTime& v) { line.date(key, v); }
void putField(LineWriter& line, const char* key, qint32 v) { line.number(key, v); }
void putField(LineWriter& line, const char* key, bool v) { line.flag(key, v); }
// The kept outbox's id: only a row that has one carries the key.
void putField(LineWriter& line, const char* key, qint64 v) {
    if (v > 0) line.number(key, v);
}

template <typename T>
T fieldOf(const Row& row, const char* key) {
    const QJsonValue v = row.o.value(QLatin1String(key));
    if constexpr (std::is_same_v<T, QString>)
        return v.toString();
    else if constexpr (std::is_same_v<T, QDateTime>)
        return platform::db::fromStoredDate(v.toString());
    else if constexpr (std::is_same_v<T, qint32>)
        return v.toInt();
    else if constexpr (std::is_same_v<T, qint64>)
        return static_cast<qint64>(v.toDouble());
    else
        return v.toBool();
}

// A field of a record's line: its key, written from the record's getter and read back through
// its setter.
template <typename R>
struct LineField {
    std::function<void(LineWriter&, const R&)> write;
    std::function<void(const Row&, R&)> read;
};

template <typename R, typename G, typename S>
LineField<R> lineField(const char* key, G (R::*get)() const, void (R::*set)(S)) {
    using T = std::remove_cvref_t<G>;
    return {[key, get](LineWriter& line, const R& r) { putField(line, key, (r.*get)()); },
            [key, set](const Row& row, R& r) { (r.*set)(fieldOf<T>(row, key)); }};
}

// Each record's fields in the order its line holds them.
const std::vector<LineField<clsSentItem>>& sentFields() {
    using R = clsSentItem;
    static const std::vector<LineField<R>> fields{
        lineField(key::msgId, &R::MsgID, &R::MsgID),
        lineField(key::dateSent, &R::DateSent, &R::DateSent),
        lineField(key::toPhone, &R::ToPhone, &R::ToPhone),
        lineField(key::toName, &R::ToName, &R::ToName),
        lineField(key::account, &R::AccountNo, &R::AccountNo),
        lineField(key::subAccount, &R::SubAccountNo, &R::SubAccountNo),
        lineField(key::message, &R::MessageSent, &R::MessageSent),
        lineField(key::whenToDeliver, &R::WhenToDeliver, &R::WhenToDeliver),
        lineField(key::contactId, &R::ContactID, &R::ContactID),
        lineField(key::externalId, &R::ExternalID, &R::ExternalID),
        lineField(key::outboxId, &R::OutboxID, &R::OutboxID),
    };
    return fields;
}

const std::vector<LineField<clsReply>>& replyFields() {
    using R = clsReply;
    static const std::vector<LineField<R>> fields{
        lineField(key::dateReceived, &R::DateRecieved, &R::DateRecieved),
        lineField(key::repliedToMsgId, &R::RepliedToMsgID, &R::RepliedToMsgID),
        lineField(key::fromName, &R::RepliedFromName, &R::RepliedFromName),
        lineField(key::reply_, &R::MessageReply, &R::MessageReply),
        lineField(key::fromPhone, &R::RepliedFromPhoneNo, &R::RepliedFromPhoneNo),
        lineField(key::account, &R::SMSAcNo, &R::SMSAcNo),
        lineField(key::subAccount, &R::SMSSubAcNo, &R::SMSSubAcNo),
        lineField(key::read, &R::ReplyRead, &R::ReplyRead),
        lineField(key::info, &R::Info, &R::Info),
    };
    return fields;
}

// `kind`'s line of the record; `text` is its longest field, which may grow to three bytes a
// character.
template <typename R>
QByteArray lineOf(const std::vector<LineField<R>>& fields, const char* kind, const QString& text,
                  const R& r, const QString& run, qint64 seq) {
    LineWriter line(256 + text.size() * 3);
    line.text(key::kind, QString::fromLatin1(kind));
    for (const LineField<R>& f : fields) f.write(line, r);
    return line.end(run, seq);
}

template <typename R>
R recordOf(const std::vector<LineField<R>>& fields, const Row& row) {
    R r;
    for (const LineField<R>& f : fields) f.read(row, r);
    return r;
}

}  // namespace

QByteArray LineOf(const clsSentItem& s, const QString& run, qint64 seq) {
    return lineOf(sentFields(), key::sent, s.MessageSent(), s, run, seq);
}

QByteArray LineOf(const clsReply& r, const QString& run, qint64 seq) {
    return lineOf(replyFields(), key::reply, r.MessageReply(), r, run, seq);
}

clsSentItem SentOf(const Row& row) { return recordOf(sentFields(), row); }

clsReply ReplyOf(const Row& row) { return recordOf(replyFields(), row); }

}  // namespace records::journal
