/*
 * Builds the fixed-width request lines the service reads. A LineWriter appends each field at its
 * column width, zero-filled numbers and blank-filled texts, and stops at the first value too wide,
 * keeping that reason. BuildRequestRecord writes a whole record and StatusLineOf reuses it, while
 * the header builders write only the leading account fields and throw instead of returning false.
 * It also keeps delivery moments, message ids and recipient text.
 */
#include "client/messaging/messagerecord.h"

#include <QSet>
#include <algorithm>
#include <cmath>
#include <deque>
#include <random>

#include "client/messaging/conversation.h"
#include "client/messaging/numbertext.h"
#include "client/messaging/phonenumbers.h"
#include "client/messaging/servicesettings.h"
#include "platform/base/error.h"
#include "platform/base/localmoment.h"
#include "platform/base/text.h"
#include "platform/db/connection.h"

namespace MSMS {
namespace {

// A whole number in exactly `width` digits; false when it needs more room or a sign.
bool digits(qint64 value, int width, QString& out) {
    // A sign would take a column, so negatives are refused. Digits go into the buffer lowest
    // first; 24 bytes hold any qint64. For example, 42 at width 5 writes "00042", and 123456 at
    // width 5 returns false with nothing appended.
    if (value < 0) return false;
    char buffer[24];
    int n = 0;
    do {
        buffer[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    if (n > width) return false;
    for (int i = n; i < width; ++i) out += u'0';
    while (n > 0) out += QLatin1Char(buffer[--n]);
    return true;
}

// `text` (at most `width` characters) and blanks up to `width`.
void appendFilled(QString& out, QStringView text, int width) {
    out += text;
    for (qsizetype i = text.size(); i < width; ++i) out += u' ';
}

// After the first failure every call does nothing, so the line stays short and only the first
// reason is kept; callers must check ok() before using line().
class LineWriter {
public:
    explicit LineWriter(qsizetype expected = RequestHeaderWidth) { line_.reserve(expected); }
    void number(const char* field, qint64 value, int width) {
        if (!ok_) return;
        if (!digits(value, width, line_))
            fail(QStringLiteral("The %1 %2 does not fit its %3 digits.")
                     .arg(QLatin1String(field))
                     .arg(value)
                     .arg(width));
    }
    void text(const char* field, const QString& value, int width) {
        if (!ok_) return;
        // The width is judged on the wire form, so a character beyond 16 bits counts as the one
        // '?' it becomes.
        const QString w = WireText(value);
        if (w.size() > width) {
            fail(QStringLiteral("The %1 is longer than its %2 characters.")
                     .arg(QLatin1String(field))
                     .arg(width));
            return;
        }
        appendFilled(line_, w, width);
    }
    // Unlike text(), a value that is too long is cut to the width rather than refused.
    void cut(const QString& value, int width) {
        if (ok_) appendFilled(line_, QStringView(WireText(value)).left(width), width);
    }
    void raw(const QString& value) {
        if (ok_) line_ += value;
    }
    bool ok() const { return ok_; }
    const QString& line() const { return line_; }
    const QString& reason() const { return reason_; }

private:
    void fail(const QString& why) {
        ok_ = false;
        reason_ = why;
    }
    QString line_;
    QString reason_;
    bool ok_ = true;
};

// Returns empty for immediate delivery, which then fills the 13-character column with blanks.
// Otherwise it writes 2+2+4+4+1 = 13 characters, with only the first character of TimeZone: 10
// gives "1", and -3 gives "-".
QString schedule(const MessageRecord& r) {
    if (!(r.DeliverDate > platform::db::dateZero())) return QString();
    const QDate d = r.DeliverDate.date();
    const QTime t = r.DeliverTime.time();
    return QStringLiteral("%1%2%3%4%5")
        .arg(d.day(), 2, 10, QChar(u'0'))
        .arg(d.month(), 2, 10, QChar(u'0'))
        .arg(d.year(), 4, 10, QChar(u'0'))
        .arg(t.toString(QStringLiteral("HHmm")))
        .arg(QString::number(r.TimeZone).left(1));
}

}  // namespace

MessageRecord::MessageRecord()
    : DateSent(platform::db::dateZero()),
      DeliverDate(platform::db::dateZero()),
      DeliverTime(platform::db::dateZero()) {}

// The date keeps only its day, as local midnight, and the time keeps only hour and minute on the
// date 0.
void SetDelivery(MessageRecord& record, const QDateTime& when) {
    record.DeliverDate = platform::LocalMoment(when.date(), QTime(0, 0));
    record.DeliverTime =
        QDateTime(platform::db::dateZero().date(), QTime(when.time().hour(), when.time().minute()));
}

QDateTime DeliveryOf(const MessageRecord& record) {
    // A DeliverDate not after the date 0 means delivery at once.
    if (!(record.DeliverDate > platform::db::dateZero())) return {};
    return platform::LocalMoment(record.DeliverDate.date(), record.DeliverTime.time());
}

QString WireText(const QString& written) {
    // A letter and its accent written apart (as macOS copies text) go as the one character.
    const QString text = written.normalized(QString::NormalizationForm_C);
    // Nearly every text holds no character outside the 16-bit range: it goes as it is.
    if (std::none_of(text.begin(), text.end(), [](QChar c) { return c.isSurrogate(); }))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // Only a valid high-low pair becomes one '?'; a lone surrogate is copied as it is.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out += u'?';
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

bool BuildRequestRecord(qint16 code, const MessageRecord& r, QString& line, QString* reason) {
    // The fields follow in column order: 2+5+7+3+10+10+13+9+25+25+10+25 = 144 characters before
    // the message. The first 37 of these are the header.
    LineWriter w(RequestLineFixedWidth + r.Message.size());
    w.number("request code", code, 2);
    w.raw(QStringLiteral("00005"));
    w.number("account number", r.AcNo, 7);
    w.number("sub-account number", r.SubAcNo, 3);
    w.text("password", r.Password, 10);
    w.text("sub-account password", r.SubAcPassword, 10);
    w.text("delivery schedule", schedule(r), 13);
    w.number("message id", r.MsgID, 9);
    w.cut(NormalisePhoneNumber(r.ToPhone), 25);
    w.text("callback number", r.CallBack, 25);
    w.number("program code", r.ProgramCode, 10);
    w.cut(r.ToName, 25);
    // The message has no width, so its length cannot fail the line.
    w.raw(WireText(r.Message));
    if (!w.ok()) {
        line.clear();
        if (reason) *reason = w.reason();
        return false;
    }
    line = w.line();
    return true;
}

QString StatusLineOf(const MessageRecord& sent, QString* reason) {
    // The fields a status request does not name keep a new record's empty values, so their columns
    // are filled but carry nothing. On failure, BuildRequestRecord empties the line, so an empty
    // result signals failure.
    MessageRecord r;
    r.MsgType = 3;
    r.AcNo = sent.AcNo;
    r.SubAcNo = sent.SubAcNo;
    r.Password = sent.Password.trimmed();
    r.SubAcPassword = sent.SubAcPassword.trimmed();
    r.MsgID = sent.MsgID;
    r.ProgramCode = MSMS::ProgramCode;
    QString line;
    BuildRequestRecord(31, r, line, reason);
    return line;
}

namespace {
// These are the 17 characters both headers share; ShortRequestHeader stops after them, with no
// passwords.
void headerStart(LineWriter& w, qint32 code, const CurrentAccountValues& account) {
    w.number("request code", code, 2);
    w.raw(QStringLiteral("00005"));
    w.number("account number", account.acNo().value(), 7);
    w.number("sub-account number", account.SubAcNo, 3);
}
}  // namespace

QString RequestHeader(qint32 code, const CurrentAccountValues& account) {
    LineWriter w;
    headerStart(w, code, account);
    w.text("password", account.Password, 10);
    w.text("sub-account password", account.SubAcPassword, 10);
    if (!w.ok()) throw platform::RuntimeError(FieldTooWide, w.reason());
    return w.line();
}

QString ShortRequestHeader(qint32 code, const CurrentAccountValues& account) {
    LineWriter w;
    headerStart(w, code, account);
    if (!w.ok()) throw platform::RuntimeError(FieldTooWide, w.reason());
    return w.line();
}

QString BuildRequestHeader(qint32 code) { return RequestHeader(code, CurrentAccount()); }

QString PadRight(const QString& text, int width) {
    qsizetype end = text.size();
    while (end > 0 && text[end - 1] == u' ') --end;
    QString out;
    out.reserve(std::max<qsizetype>(end, width));
    appendFilled(out, QStringView(text).left(end), width);
    return out;
}

// The generator draws until it finds an id not in issued. recent keeps the issue order, so once it
// holds more than a million ids, the oldest leaves issued and may be drawn again. With ten million
// ids and at most a million taken, at least nine draws in ten succeed.
qint32 NewMsgId() {
    static std::mt19937 generator{std::random_device{}()};
    static std::uniform_int_distribution<qint32> range(1, 10'000'000);
    static std::deque<qint32> recent;
    static QSet<qint32> issued;
    constexpr std::size_t Remembered = 1'000'000;
    qint32 id;
    do {
        id = range(generator);
    } while (issued.contains(id));
    issued.insert(id);
    recent.push_back(id);
    if (recent.size() > Remembered) {
        issued.remove(recent.front());
        recent.pop_front();
    }
    return id;
}

QByteArray RequestBytes(const QString& line) { return platform::text::toWindows1252(line); }

QString RecipientText(const QString& name, const QString& phone) {
    const QString n = name.trimmed();
    const QString p = phone.trimmed();
    // Example: " Shop " and "0412" give "Shop (0412)".
    return n.isEmpty() ? p : QStringLiteral("%1 (%2)").arg(n, p);
}

}  // namespace MSMS
