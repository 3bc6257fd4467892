// libFuzzer entry for the CSV reader's records: any bytes must read without a crash, and give
// the fields that reading the whole file as text gives (the model below, kept simple on
// purpose: every line-end kind, quotes at a field's start and quotes that are text, separators,
// the end at a ^Z or NUL with only filler after it, each record's own coding, the separator the
// first records share). The first byte
// picks the separator, or asks the reader to find it, and whether the input begins just before
// the end of the reader's first piece.
#include <QBuffer>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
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

bool isFiller(QChar c) {
    return c == QChar(0) || c == QChar(0x1A) || c == u'\r' || c == u'\n' || c == u' ' || c == u'\t';
}

// NULs, ^Zs, blanks and line ends with nothing after them.
bool onlyFiller(const QString& content, qsizetype pos) {
    for (qsizetype i = pos; i < content.size(); ++i)
        if (!isFiller(content.at(i))) return false;
    return true;
}

// The whole text, one character a byte, read record by record by the rule: a quote opens a
// quoted field only at a field's start (after blanks), and only when no quote before it ran over
// it without closing; it closes before blanks and the separator, a line end or the text's end;
// one that does not is text, and what followed it is read again as plain text. A NUL or ^Z ends
// the text when only filler follows it; a ^Z before anything of a record is dropped.
struct Model {
    QString content;
    qsizetype pos = 0;
    qsizetype textBefore = -1;
    bool unclosed = false;  // a quote ran to the end: this record and those after it are told

    struct Record {
        QString bytes;
        std::vector<qsizetype> textQuotes;
        bool afterUnclosed = false;
    };

    // `sep` null: a field starts after any of "," ";" and tab.
    Record read(const QString* sep) {
        Record out;
        QString& r = out.bytes;
        enum class State { Start, Unquoted, Quoted } state = State::Start;
        qsizetype openedAt = 0, openedAbs = 0;
        const QChar sep0 = sep && !sep->isEmpty() ? sep->at(0) : QChar(u'\n');
        const auto sepAt = [&](qsizetype i) {
            if (!sep) {
                const QChar c = content.at(i);
                return c == u',' || c == u';' || c == u'\t';
            }
            return !sep->isEmpty() && QStringView(content).mid(i).startsWith(*sep);
        };
        const auto wasText = [&](qsizetype failedAt) {
            textBefore = std::max(textBefore, failedAt);
            out.textQuotes.push_back(openedAt);
            r.truncate(openedAt + 1);
            state = State::Unquoted;
            return openedAbs + 1;
        };
        qsizetype i = pos;
        for (;;) {
            if (i >= content.size()) {
                if (state != State::Quoted) break;
                unclosed = true;
                i = wasText(std::numeric_limits<qsizetype>::max());
                continue;
            }
            const QChar c = content.at(i);
            if (c == QChar(0) || c == QChar(0x1A)) {
                if (onlyFiller(content, i)) {
                    content.truncate(i);
                    continue;
                }
                if (!(c == QChar(0x1A) && r.isEmpty())) {
                    r += c;
                    if (state == State::Start) state = State::Unquoted;
                }
                ++i;
                continue;
            }
            if (state == State::Quoted) {
                if (c == u'"') {
                    if (i + 1 < content.size() && content.at(i + 1) == u'"') {
                        r += QStringLiteral("\"\"");
                        i += 2;
                        continue;
                    }
                    qsizetype j = i + 1;
                    while (j < content.size() && content.at(j) == u' ' && sep0 != u' ') ++j;
                    bool closes =
                        j >= content.size() || content.at(j) == u'\r' || content.at(j) == u'\n';
                    if (!closes && (content.at(j) == QChar(0) || content.at(j) == QChar(0x1A))) {
                        if (onlyFiller(content, j)) {
                            content.truncate(j);
                            closes = true;
                        }
                    } else if (!closes) {
                        closes = sepAt(j);
                    }
                    if (closes) {
                        r += u'"';
                        ++i;
                        state = State::Unquoted;
                    } else {
                        i = wasText(i);
                    }
                    continue;
                }
                if (const qsizetype end = modelLineEnd(content, i); end > 0) {
                    r += content.mid(i, end);
                    i += end;
                    continue;
                }
                r += c;
                ++i;
                continue;
            }
            if (state == State::Start) {
                if (c == u' ' && sep0 != u' ') {
                    r += c;
                    ++i;
                    continue;
                }
                if (c == u'"') {
                    if (i < textBefore) {
                        out.textQuotes.push_back(r.size());
                        state = State::Unquoted;
                    } else {
                        openedAt = r.size();
                        openedAbs = i;
                        state = State::Quoted;
                    }
                    r += c;
                    ++i;
                    continue;
                }
                state = State::Unquoted;
            }
            if (const qsizetype end = modelLineEnd(content, i); end > 0) {
                i += end;
                break;
            }
            if (sepAt(i)) {
                const qsizetype len = sep ? sep->size() : 1;
                r += content.mid(i, len);
                i += len;
                state = State::Start;
                continue;
            }
            r += c;
            ++i;
        }
        pos = i;
        out.afterUnclosed = unclosed;
        return out;
    }
};

// The fields of a record read with separator `sep`, its quotes decided as it was read.
QStringList modelSplit(const Model::Record& record, const QString& sep) {
    const QString& r = record.bytes;
    if (r.isEmpty()) return {};
    QStringList fields;
    QString field;
    enum class State { Start, Unquoted, Quoted } state = State::Start;
    for (qsizetype i = 0; i < r.size();) {
        const QChar c = r.at(i);
        if (state == State::Quoted) {
            if (c == u'"') {
                if (i + 1 < r.size() && r.at(i + 1) == u'"') {
                    field += c;
                    i += 2;
                } else {
                    state = State::Unquoted;
                    ++i;
                }
            } else if (const qsizetype end = modelLineEnd(r, i); end > 0) {
                field += QStringLiteral("\r\n");
                i += end;
            } else {
                field += c;
                ++i;
            }
            continue;
        }
        if (state == State::Start && c == u' ' && (sep.isEmpty() || sep.at(0) != u' ')) {
            field += c;
            ++i;
            continue;
        }
        if (state == State::Start && c == u'"') {
            const bool text = std::find(record.textQuotes.begin(), record.textQuotes.end(), i) !=
                              record.textQuotes.end();
            if (text) {
                field += c;
                state = State::Unquoted;
            } else {
                field.clear();  // blanks before the opening quote
                state = State::Quoted;
            }
            ++i;
            continue;
        }
        if (!sep.isEmpty() && QStringView(r).mid(i).startsWith(sep)) {
            fields << field;
            field.clear();
            state = State::Start;
            i += sep.size();
            continue;
        }
        state = State::Unquoted;
        field += c;
        ++i;
    }
    fields << field;
    return fields;
}

// Bytes (one character a byte) as text: UTF-8 when the whole file is, or they are valid UTF-8,
// else Windows-1252.
QString decodeBytes(const QString& bytes, bool utf8) {
    const QByteArray b = bytes.toLatin1();
    return utf8 || platform::text::isValidUtf8(b) ? QString::fromUtf8(b)
                                                  : platform::text::fromWindows1252(b);
}

// Bytes (one character a byte) of a record decoded as its record is.
QString decodeAs(const QString& bytes, bool utf8) {
    const QByteArray b = bytes.toLatin1();
    return utf8 ? QString::fromUtf8(b) : platform::text::fromWindows1252(b);
}

// The separator as bytes of the file's coding, one character a byte; "" when the coding cannot
// hold it.
QString encodeSeparator(const QString& separator, bool utf8) {
    if (utf8) return QString::fromLatin1(separator.toUtf8());
    const QByteArray b = platform::text::toWindows1252(separator);
    return platform::text::fromWindows1252(b) == separator ? QString::fromLatin1(b) : QString();
}

// The separator a "sep=X" first line names; else of tab, ";" and ",", the one every one of
// the first 20 records (blank ones, those holding none of them and a first "#TYPE " line not
// looked at) holds as many of outside quoted fields, and at least one; where none or several
// do, the one the first of them holds most of (in that order on a tie); else ",".
QString modelSeparator(Model model, bool utf8File) {
    std::vector<Model::Record> records;
    while (records.size() < 20 && !onlyFiller(model.content, model.pos)) {
        records.push_back(model.read(nullptr));
        const QString first = decodeBytes(records.front().bytes, utf8File);
        if (records.size() == 1 && first.size() == 5 &&
            first.startsWith(u"sep=", Qt::CaseInsensitive) && first.at(4) != u'"')
            return first.right(1);
    }
    const QChar candidates[] = {u'\t', u';', u','};
    std::vector<qsizetype> firstCounts;
    std::vector<bool> shared(std::size(candidates), true);
    for (std::size_t r = 0; r < records.size(); ++r) {
        const QString& bytes = records[r].bytes;
        if (bytes.isEmpty() || (r == 0 && bytes.startsWith(u"#TYPE "))) continue;
        // Outside quoted fields, a field starting after any of the three.
        std::vector<qsizetype> counts(std::size(candidates), 0);
        bool quoted = false, start = true;
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            const QChar c = bytes.at(i);
            if (quoted) {
                if (c == u'"' && i + 1 < bytes.size() && bytes.at(i + 1) == u'"')
                    ++i;
                else if (c == u'"')
                    quoted = false;
                continue;
            }
            if (start && c == u' ') continue;
            if (start && c == u'"')
                quoted = std::find(records[r].textQuotes.begin(), records[r].textQuotes.end(), i) ==
                         records[r].textQuotes.end();
            start = false;
            for (std::size_t k = 0; k < std::size(candidates); ++k)
                if (c == candidates[k]) {
                    ++counts[k];
                    start = true;
                }
        }
        if (std::all_of(counts.begin(), counts.end(), [](qsizetype n) { return n == 0; })) continue;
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
    Model model;
    model.content = QString::fromLatin1(platform::text::readOutsideBytes(bytes, &utf8File));
    if (padded) {
        // The filler is known: it is checked whole, as modelling it would cost each run dearly.
        if (reader.next(separator) != records::CsvRecords::Result::Record ||
            reader.fieldCount() != 1 || reader.field(0) != QString(fillerChars, u'x'))
            __builtin_trap();
        model.pos = fillerChars + 2;
    }
    if (find) {
        if (!reader.findSeparator(separator)) __builtin_trap();
        if (separator != modelSeparator(model, utf8File)) __builtin_trap();
        // A "sep=" line is no record.
        Model copy = model;
        if (!onlyFiller(copy.content, copy.pos)) {
            const QString first = decodeBytes(copy.read(nullptr).bytes, utf8File);
            if (first.size() == 5 && first.startsWith(u"sep=", Qt::CaseInsensitive) &&
                first.at(4) != u'"') {
                copy.textBefore = -1;
                copy.unclosed = false;
                model = copy;
            }
        }
    }
    const QString sepBytes = encodeSeparator(separator, utf8File);
    for (;;) {
        const records::CsvRecords::Result r = reader.next(separator);
        if (r == records::CsvRecords::Result::TooManyFields) return 0;
        if ((r == records::CsvRecords::Result::End) != onlyFiller(model.content, model.pos))
            __builtin_trap();
        if (r != records::CsvRecords::Result::Record) break;
        const Model::Record record = model.read(&sepBytes);
        const bool utf8 = utf8File || platform::text::isValidUtf8(record.bytes.toLatin1());
        const QStringList want = modelSplit(record, sepBytes);
        if (want.size() != reader.fieldCount()) __builtin_trap();
        if (reader.quoteNeverClosed() != record.afterUnclosed) __builtin_trap();
        for (int i = 0; i < reader.fieldCount(); ++i)
            if (reader.field(i) != decodeAs(want.at(i), utf8)) __builtin_trap();
    }
    return 0;
}
