/*
 * Checks each journal line against the fields every version wrote and turns a valid one into a Row
 * with its run and number. It names unnumbered lines after their hash and cuts raw bytes into
 * lines. LineSplitter keeps the unfinished line between feed calls, so a journal read in pieces
 * yields the same lines as LinesOf does on the whole text. end must follow the last piece, or the
 * final line is never taken.
 */
#include "client/records/journallines.h"

#include <QCryptographicHash>
#include <QDate>
#include <QJsonDocument>
#include <QJsonValue>
#include <QTime>
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace records::journal {
namespace {

// Whether `v` is a whole number that fits a 32-bit field.
bool isInt32(const QJsonValue& v) {
    // Non-numbers fail first; a fraction such as 3.5 fails the trunc test, and 2147483648 fails
    // the upper bound.
    if (!v.isDouble()) return false;
    const double d = v.toDouble();
    return d == std::trunc(d) && d >= std::numeric_limits<qint32>::min() &&
           d <= std::numeric_limits<qint32>::max();
}

bool isText(const QJsonValue& v) { return v.isString(); }

// A date as the journal writes them ("yyyy-MM-dd HH:mm:ss"), the date 0 included. Day and time
// are read apart: a time the clocks skip on that day is still a time someone asked for.
bool isDate(const QJsonValue& v) {
    if (!v.isString()) return false;
    const QString s = v.toString().trimmed();
    // The first ten characters must be a valid day; what follows, trimmed, may be empty, HH:mm:ss
    // or HH:mm, so a day alone passes.
    if (!QDate::fromString(s.left(10), QStringLiteral("yyyy-MM-dd")).isValid()) return false;
    const QString time = s.mid(10).trimmed();
    return time.isEmpty() || QTime::fromString(time, QStringLiteral("HH:mm:ss")).isValid() ||
           QTime::fromString(time, QStringLiteral("HH:mm")).isValid();
}

using Check = bool (*)(const QJsonValue&);
struct Field {
    const char* key;
    Check check;
};

// Every field a version of the program ever wrote into a row's line.
constexpr Field kSentFields[] = {
    {key::msgId, isInt32},     {key::dateSent, isDate},      {key::toPhone, isText},
    {key::toName, isText},     {key::account, isInt32},      {key::subAccount, isInt32},
    {key::message, isText},    {key::whenToDeliver, isDate}, {key::contactId, isInt32},
    {key::externalId, isText},
};
constexpr Field kReplyFields[] = {
    {key::dateReceived, isDate}, {key::repliedToMsgId, isInt32},
    {key::fromName, isText},     {key::reply_, isText},
    {key::fromPhone, isText},    {key::account, isInt32},
    {key::subAccount, isInt32},  {key::read, [](const QJsonValue& v) { return v.isBool(); }},
};

template <std::size_t N>
bool hasFields(const QJsonObject& o, const Field (&fields)[N]) {
    // A missing key yields an undefined value, which every check refuses, so each listed field
    // must be present with its type.
    for (const Field& f : fields)
        if (!f.check(o.value(QLatin1String(f.key)))) return false;
    return true;
}

}  // namespace

std::optional<Row> RowOf(const QByteArray& line) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    // Invalid JSON, or an array, is no row.
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    Row row;
    row.o = doc.object();
    const QString kind = row.o.value(QLatin1String(key::kind)).toString();
    row.sent = kind == QLatin1String(key::sent);
    if (row.sent) {
        // A sent row names the message, by its id or at least by the number it went to.
        if (!hasFields(row.o, kSentFields) ||
            (row.o.value(QLatin1String(key::msgId)).toInt() == 0 &&
             row.o.value(QLatin1String(key::toPhone)).toString().isEmpty()))
            return std::nullopt;
    } else if (kind != QLatin1String(key::reply) || !hasFields(row.o, kReplyFields)) {
        return std::nullopt;
    }
    const QJsonValue run = row.o.value(QLatin1String(key::run));
    const QJsonValue seq = row.o.value(QLatin1String(key::seq));
    // With neither key the line is an earlier version's row, left with an empty run and seq 0; one
    // key without the other is refused below.
    if (run.isUndefined() && seq.isUndefined()) return row;
    if (!run.isString() || run.toString().isEmpty() || !seq.isDouble()) return std::nullopt;
    const double n = seq.toDouble();
    // seq must be a whole number of at least 1, so 0 or 2.5 is refused.
    if (n < 1 || n != std::trunc(n) || n > 9007199254740992.0) return std::nullopt;
    row.run = run.toString();
    row.seq = static_cast<qint64>(n);
    return row;
}

QString LineRun(const QByteArray& line) {
    // 'j' plus the first 20 hex digits of the line's SHA-1 gives a 21-character run that equal
    // lines share.
    return QLatin1Char('j') +
           QString::fromLatin1(QCryptographicHash::hash(line, QCryptographicHash::Sha1).toHex())
               .left(20);
}

QList<QByteArray> LinesOf(const QByteArray& text) {
    QList<QByteArray> lines;
    LineSplitter splitter;
    const auto take = [&lines](const QByteArray& line) { lines << line; };
    splitter.feed(text.constData(), text.size(), take);
    splitter.end(take);
    return lines;
}

void LineSplitter::feed(const char* bytes, qsizetype size, const Take& take) {
    const char* const stop = bytes + size;
    for (const char* p = bytes; p < stop;) {
        const char* q = p;
        while (q < stop && *q != '\n' && *q != '\0') ++q;
        // Only what fits under MaxLineBytes is kept: with 65530 bytes held and 10 more before the
        // break, 6 are appended and the rest of that line is dropped.
        line_.append(
            p, std::min<qsizetype>(q - p, std::max<qsizetype>(MaxLineBytes - line_.size(), 0)));
        // No line end in this piece: the partial line waits in line_ for the next feed or end.
        if (q == stop) break;
        end(take);
        p = q + 1;
    }
}

void LineSplitter::end(const Take& take) {
    // A line of whitespace alone is dropped; line_ is cleared either way so the next line starts
    // empty.
    if (!line_.trimmed().isEmpty()) take(line_);
    line_.clear();
}

}  // namespace records::journal
