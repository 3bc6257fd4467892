// libFuzzer entry for the CSV reader's records: any bytes must read without a crash, and give
// the fields that reading the whole file as text gives (the model below, kept simple on
// purpose: every line-end kind, quotes, separators, the end at ^Z and the filler after the last
// record, each record's own coding, the separator the first records share). The first byte
// picks the separator, or asks the reader to find it, and whether the input begins just before
// the end of the reader's first piece.
#include <QBuffer>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "client/records/csvrecords.h"
#include "platform/base/text.h"

namespace {

// CR CR LF, CR LF, CR and LF each end a line; inside quotes the line break is the field's, as
// CR LF.
qsizetype modelLineEnd(const QString& content, qsizetype pos) {
    const QStringView rest = QStringView(content).mid(pos);
    for (const QStringView end : {u"\r\r\n", u"\r\n", u"\r", u"\n"})
        if (rest.startsWith(end)) return end.size();
    return 0;
}

// NULs, blanks and line ends with nothing after them.
bool onlyFiller(const QString& content, qsizetype pos) {
    for (qsizetype i = pos; i < content.size(); ++i) {
        const QChar c = content.at(i);
        if (c != QChar(0) && c != u'\r' && c != u'\n' && c != u' ' && c != u'\t') return false;
    }
    return true;
}

QString modelRecord(QString& content, qsizetype& pos) {
    QString record;
    bool inQuotes = false;
    while (pos < content.size()) {
        if (content.at(pos) == QChar(0) && onlyFiller(content, pos)) {
            content.truncate(pos);
            break;
        }
        if (const qsizetype end = modelLineEnd(content, pos); end > 0) {
            pos += end;
            if (!inQuotes) break;
            record += QLatin1String("\r\n");
            continue;
        }
        const QChar c = content.at(pos++);
        if (c == QLatin1Char('"')) inQuotes = !inQuotes;
        record += c;
    }
    return record;
}

QStringList modelSplit(const QString& record, const QString& separator) {
    if (record.isEmpty()) return {};
    const qsizetype n = record.size();
    const qsizetype sepLen = separator.size();
    auto separatorAt = [&](qsizetype i) {
        return sepLen > 0 && i + sepLen <= n && QStringView(record).mid(i, sepLen) == separator;
    };
    auto quoteAt = [&](qsizetype i) { return i < n && record.at(i) == QLatin1Char('"'); };

    enum class State { FieldStart, Unquoted, Quoted };
    QStringList fields;
    QString field;
    State state = State::FieldStart;
    // Where the quote that is still open began, to read it again as text if it never closes.
    qsizetype openedAt = -1;
    qsizetype fieldsAtOpen = 0;
    QString fieldAtOpen;
    bool quotesAreText = false;

    for (qsizetype i = 0;;) {
        if (i >= n) {
            if (state != State::Quoted) break;
            // A quote never closed is text, and the separators after it split as usual.
            fields = fields.mid(0, fieldsAtOpen);
            field = fieldAtOpen + QLatin1Char('"');
            state = State::Unquoted;
            quotesAreText = true;
            i = openedAt + 1;
            continue;
        }
        if (state == State::Quoted) {
            if (quoteAt(i)) {
                if (quoteAt(i + 1)) {
                    field += QLatin1Char('"');
                    i += 2;
                } else {
                    state = State::Unquoted;
                    ++i;
                }
            } else if (separatorAt(i)) {
                field += separator;
                i += sepLen;
            } else {
                field += record.at(i++);
            }
            continue;
        }
        if (separatorAt(i)) {
            fields.append(field);
            field.clear();
            state = State::FieldStart;
            i += sepLen;
            continue;
        }
        if (quoteAt(i)) {
            // Inside a field's text a doubled quote is a quote and a lone one starts a quoted
            // stretch, as the record reader counted it; at a field's start it opens the field.
            if (quotesAreText || (state == State::Unquoted && quoteAt(i + 1))) {
                field += QLatin1Char('"');
                i += quoteAt(i + 1) ? 2 : 1;
            } else {
                openedAt = i;
                fieldsAtOpen = fields.size();
                fieldAtOpen = field;
                state = State::Quoted;
                ++i;
            }
            continue;
        }
        field += record.at(i++);
        state = State::Unquoted;
    }
    fields.append(field);
    return fields;
}

// A record found in the bytes (one character a byte) as text: UTF-8 when the whole file is, or
// the record itself is valid UTF-8, else Windows-1252.
QString decodeRecord(const QString& bytes, bool utf8File) {
    const QByteArray b = bytes.toLatin1();
    return utf8File || platform::text::isValidUtf8(b) ? QString::fromUtf8(b)
                                                      : platform::text::fromWindows1252(b);
}

// The separator a "sep=X" first line names; else of tab, ";" and ",", the one every one of
// the first 20 records holds as many of outside quotes, and at least one (blank records and a
// first "#TYPE " line not looked at); where none or several do, the one the first of them holds
// most of (in that order on a tie); else ",".
QString modelSeparator(QString content, qsizetype pos, bool utf8File) {
    QStringList records;
    while (records.size() < 20 && !onlyFiller(content, pos)) {
        records << decodeRecord(modelRecord(content, pos), utf8File);
        const QString& first = records.front();
        if (records.size() == 1 && first.size() == 5 &&
            first.startsWith(u"sep=", Qt::CaseInsensitive) && first.at(4) != u'"')
            return first.right(1);
    }
    const QChar candidates[] = {u'\t', u';', u','};
    std::vector<qsizetype> firstCounts;
    std::vector<bool> shared(std::size(candidates), true);
    for (qsizetype r = 0; r < records.size(); ++r) {
        const QString& record = records.at(r);
        if (record.isEmpty() || (r == 0 && record.startsWith(u"#TYPE "))) continue;
        std::vector<qsizetype> counts;
        for (const QChar c : candidates) {
            qsizetype count = 0;
            bool quoted = false;
            for (const QChar k : record) {
                if (k == u'"') quoted = !quoted;
                if (!quoted && k == c) ++count;
            }
            counts.push_back(count);
        }
        if (firstCounts.empty())
            firstCounts = counts;
        else
            for (std::size_t k = 0; k < counts.size(); ++k)
                if (counts[k] != firstCounts[k]) shared[k] = false;
    }
    if (firstCounts.empty()) return QStringLiteral(",");
    for (const bool sharedOnly : {true, false}) {
        qsizetype best = -1;
        for (std::size_t k = 0; k < firstCounts.size(); ++k)
            if (firstCounts[k] > 0 && (shared[k] || !sharedOnly) &&
                (best < 0 || firstCounts[k] > firstCounts[std::size_t(best)]))
                best = qsizetype(k);
        if (best >= 0) return candidates[best];
    }
    return QStringLiteral(",");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const QString separators[] = {QStringLiteral(","), QStringLiteral(";"),
                                         QStringLiteral("\u00e9"), QStringLiteral("ab"), QString()};
    QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    // Half the inputs are read from just before the end of the reader's first 64 KiB piece,
    // behind a record of filler in the file's own coding (with a separator given: the filler
    // would be the record a separator is found in).
    const bool padded = (data[0] / 6) % 2 == 1 && !bytes.isEmpty();
    const bool find = data[0] % 6 == 5 && !padded;
    QString separator = find               ? QString()
                        : data[0] % 6 == 5 ? QStringLiteral(",")
                                           : separators[data[0] % 6];
    qsizetype fillerChars = 0;
    if (padded) {
        constexpr qsizetype Piece = 64 * 1024;
        const qsizetype back = static_cast<unsigned char>(bytes.at(0)) % 64 * 2;
        bytes.remove(0, 1);
        const bool le = bytes.startsWith("\xFF\xFE"), be = bytes.startsWith("\xFE\xFF");
        const qsizetype mark = le || be ? 2 : 0;
        const qsizetype fill = Piece - back - mark;
        fillerChars = le || be ? fill / 2 - 2 : fill - 2;
        QByteArray filler = QByteArray(fillerChars, 'x') + "\r\n";
        if (le || be) {
            QByteArray wide;
            for (const char c : std::as_const(filler))
                wide += le ? QByteArray(1, c) + '\0' : QByteArray(1, '\0') + c;
            filler = wide;
        }
        bytes.insert(mark, filler);
    }
    QBuffer device(&bytes);
    device.open(QIODevice::ReadOnly);
    records::CsvRecords reader(&device);

    // Records are found in the bytes the reader of outside text gives, one character a byte,
    // and decoded one by one as the reader decides for each.
    bool utf8File = false;
    QString content = QString::fromLatin1(platform::text::readOutsideBytes(bytes, &utf8File));
    if (const qsizetype end = content.indexOf(QChar(0x1A)); end >= 0) content.truncate(end);
    qsizetype pos = 0;
    if (padded) {
        // The filler is known: it is checked whole, as modelling it would cost each run dearly.
        if (reader.next(separator) != records::CsvRecords::Result::Record ||
            reader.fieldCount() != 1 || reader.field(0) != QString(fillerChars, u'x'))
            __builtin_trap();
        pos = fillerChars + 2;
    }
    if (find) {
        if (!reader.findSeparator(separator)) __builtin_trap();
        const QString want = modelSeparator(content, pos, utf8File);
        if (separator != want) __builtin_trap();
        // A "sep=" line is no record.
        QString copy = content;
        qsizetype after = pos;
        if (!onlyFiller(copy, after)) {
            const QString first = decodeRecord(modelRecord(copy, after), utf8File);
            if (first.size() == 5 && first.startsWith(u"sep=", Qt::CaseInsensitive) &&
                first.at(4) != u'"') {
                content = copy;
                pos = after;
            }
        }
    }
    for (;;) {
        const records::CsvRecords::Result r = reader.next(separator);
        if (r == records::CsvRecords::Result::TooManyFields) return 0;
        if ((r == records::CsvRecords::Result::End) != onlyFiller(content, pos)) __builtin_trap();
        if (r != records::CsvRecords::Result::Record) break;
        const QString record = modelRecord(content, pos);
        const QStringList want = modelSplit(decodeRecord(record, utf8File), separator);
        if (want.size() != reader.fieldCount()) __builtin_trap();
        // A record ends inside quotes only at the file's end: then a quote was never closed.
        if (reader.quoteNeverClosed() != (record.count(QLatin1Char('"')) % 2 == 1))
            __builtin_trap();
        for (int i = 0; i < reader.fieldCount(); ++i)
            if (reader.field(i) != want.at(i)) __builtin_trap();
    }
    return 0;
}
