#include "client/records/csvrecords.h"

#include <QIODevice>
#include <QStringDecoder>
#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/base/text.h"

namespace records {

namespace {

constexpr qint64 ChunkBytes = 64 * 1024;
// How many of the first records the separator is found in: enough to see which candidate the
// records share, few enough to keep.
constexpr std::size_t SampleRecords = 20;
QString decodeUtf8(QByteArrayView bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

// Where a piece of UTF-8 can be cut so that no character is split: before the last lead byte
// among the final four.
qsizetype utf8Cut(const QByteArray& bytes) {
    for (qsizetype i = bytes.size() - 1; i >= 0 && i >= bytes.size() - 4; --i)
        if ((static_cast<unsigned char>(bytes.at(i)) & 0xC0) != 0x80) return i;
    return bytes.size();
}

QString decodeAs(QByteArrayView bytes, bool utf8) {
    return utf8 ? decodeUtf8(bytes) : platform::text::fromWindows1252(bytes.toByteArray());
}

constexpr char EndOfFile = '\x1A';  // ^Z, where a DOS-era writer ended its text
// What may follow a file's last record: DOS-era and fixed-size writers leave ^Zs and NULs, and
// editors blank lines.
bool isFiller(char c) {
    return c == '\0' || c == EndOfFile || c == '\r' || c == '\n' || c == ' ' || c == '\t';
}
bool isLineEndByte(char c) { return c == '\r' || c == '\n'; }

// The record's fields: their bytes one after another, where each ends, which were quoted.
struct Fields {
    QByteArray text;
    std::vector<qsizetype> ends;
    std::vector<bool> quoted;
};

// Splits a whole record (its bytes as they stood) at `separator` by the rule of next():
// `textQuotes` are the quotes at a field's start the record reader found to be text.
bool splitFields(QByteArrayView record, QByteArrayView separator,
                 const std::vector<qsizetype>& textQuotes, Fields& out) {
    out.text.clear();
    out.ends.clear();
    out.quoted.clear();
    const char* r = record.data();
    const qsizetype n = record.size();
    if (n == 0) return true;
    // The fields never hold more bytes than the record.
    out.text.reserve(n);
    const qsizetype sepLen = separator.size();
    const char sep0 = sepLen > 0 ? separator.at(0) : '\0';
    const auto separatorAt = [&](qsizetype i) {
        return sepLen > 0 && i + sepLen <= n && std::memcmp(r + i, separator.data(), sepLen) == 0;
    };
    enum class State { Start, Unquoted, Quoted } state = State::Start;
    qsizetype fieldStart = 0;  // where the field's text begins in out.text
    qsizetype openedAt = -1;
    bool quoted = false;
    // As in the reader: a quote at a field's start inside a stretch a quote ran over without
    // closing is text.
    qsizetype textBefore = -1;
    auto nextText = textQuotes.begin();
    const auto endField = [&] {
        if (out.ends.size() >= std::size_t(CsvRecords::MaxFields)) return false;
        out.ends.push_back(out.text.size());
        out.quoted.push_back(quoted);
        quoted = false;
        return true;
    };
    const auto quoteWasText = [&](qsizetype failedAt) {
        textBefore = std::max(textBefore, failedAt);
        out.text.truncate(fieldStart);
        out.text.append('"');
        quoted = false;
        state = State::Unquoted;
        return openedAt + 1;
    };
    for (qsizetype i = 0;;) {
        if (i >= n) {
            if (state != State::Quoted) break;
            i = quoteWasText(n);
            continue;
        }
        switch (state) {
            case State::Start:
                if (r[i] == ' ' && sep0 != ' ') {
                    out.text.append(' ');
                    ++i;
                    continue;
                }
                if (r[i] == '"') {
                    while (nextText != textQuotes.end() && *nextText < i) ++nextText;
                    if ((nextText != textQuotes.end() && *nextText == i) || i < textBefore) {
                        out.text.append('"');
                        state = State::Unquoted;
                    } else {
                        // Blanks before the opening quote are no part of the field.
                        out.text.truncate(fieldStart);
                        openedAt = i;
                        quoted = true;
                        state = State::Quoted;
                    }
                    ++i;
                    continue;
                }
                state = State::Unquoted;
                continue;
            case State::Unquoted: {
                if (separatorAt(i)) {
                    if (!endField()) return false;
                    i += sepLen;
                    fieldStart = out.text.size();
                    state = State::Start;
                    continue;
                }
                const qsizetype run = i++;
                while (i < n && (sepLen == 0 || r[i] != sep0)) ++i;
                out.text.append(r + run, i - run);
                continue;
            }
            case State::Quoted:
                if (r[i] == '"') {
                    // Blanks may stand between the closing quote and what follows it.
                    qsizetype j = i + 1;
                    while (j < n && r[j] == ' ' && sep0 != ' ') ++j;
                    if (i + 1 < n && r[i + 1] == '"') {
                        out.text.append('"');
                        i += 2;
                    } else if (j == n || separatorAt(j) || isLineEndByte(r[j])) {
                        state = State::Unquoted;
                        ++i;
                    } else {
                        i = quoteWasText(i);
                    }
                } else if (const qsizetype end = platform::text::lineEndAt(record, i); end > 0) {
                    // A line end inside quotes belongs to the field, as CR LF whatever kind.
                    out.text.append("\r\n", 2);
                    i += end;
                } else {
                    const qsizetype run = i++;
                    while (i < n && r[i] != '"' && !isLineEndByte(r[i])) ++i;
                    out.text.append(r + run, i - run);
                }
                continue;
        }
    }
    return endField();
}

// Calls `take` with each of "," ";" and tab outside quoted fields of a record read before its
// separator was known (a field starting after any of them), its quotes decided as it was read.
template <class Take>
void forEachSeparator(QByteArrayView r, const std::vector<qsizetype>& textQuotes, Take&& take) {
    bool quoted = false, start = true;
    auto nextText = textQuotes.begin();
    for (qsizetype i = 0; i < r.size(); ++i) {
        const char c = r[i];
        if (quoted) {
            // The reader let a quoted field hold only doubled quotes before its closing one.
            if (c == '"') {
                if (i + 1 < r.size() && r[i + 1] == '"')
                    ++i;
                else
                    quoted = false;
            }
            continue;
        }
        if (start && c == ' ') continue;
        if (start && c == '"') {
            while (nextText != textQuotes.end() && *nextText < i) ++nextText;
            quoted = nextText == textQuotes.end() || *nextText != i;
        }
        start = c == ',' || c == ';' || c == '\t';
        if (start) take(c);
    }
}

// The lines a piece of text ends, each kind of line end counted once.
qint64 lineEndsIn(QByteArrayView bytes) {
    qint64 count = 0;
    for (qsizetype i = 0; i < bytes.size();) {
        const qsizetype end = platform::text::lineEndAt(bytes, i);
        count += end > 0;
        i += end > 0 ? end : 1;
    }
    return count;
}

// What one read asks for: a chunk, or what is left of a smaller file.
qint64 readSize(const QIODevice* device) {
    if (device->isSequential()) return ChunkBytes;
    return std::clamp(device->size() - device->pos(), qint64(1), ChunkBytes);
}

}  // namespace

bool CsvRecords::detectEncoding() {
    if (!device_ || !device_->seek(0)) return false;
    // Whether the text is UTF-8 is only known from all of its bytes, so they are read through
    // once; a UTF-16 file is read as UTF-8 from its first piece on.
    platform::text::OutsideBytes reader;
    bool valid = true;
    QByteArray carry;
    QByteArray chunk;
    for (;;) {
        const qint64 want = readSize(device_);
        chunk.resize(want);
        const qint64 n = device_->read(chunk.data(), want);
        if (n < 0) return false;
        const bool last = n == 0;
        const QByteArray out = carry + reader.take(QByteArrayView(chunk).first(n), last);
        if (reader.wasUtf16()) break;
        const qsizetype cut = last ? out.size() : utf8Cut(out);
        carry = out.mid(cut);
        if (!platform::text::isValidUtf8(QByteArrayView(out).first(cut))) {
            valid = false;  // Windows-1252 then; the rest need not be read
            break;
        }
        if (last) break;
    }
    if (!device_->seek(0)) return false;
    setDevice(device_);
    utf8_ = reader.wasUtf16() || valid;
    detected_ = true;
    return true;
}

// More bytes into the buffer: 1 when some came (perhaps none yet of a piece the reader of
// outside text holds back), 0 at the end, -1 when the read failed.
int CsvRecords::fill() {
    if (atEnd_) return 0;
    if (bufferPos_ > 0) {
        buffer_.remove(0, bufferPos_);
        bufferBase_ += bufferPos_;
        bufferPos_ = 0;
    }
    if (!device_->isSequential() && device_->pos() != readPos_ && !device_->seek(readPos_))
        return -1;
    const qint64 want = readSize(device_);
    QByteArray raw(want, Qt::Uninitialized);
    const qint64 n = device_->read(raw.data(), want);
    if (n < 0) return -1;
    readPos_ += n;
    if (n == 0) {
        atEnd_ = true;
        const QByteArray rest = outside_.take({}, true);
        buffer_.append(rest);
        return rest.isEmpty() ? 0 : 1;
    }
    buffer_.append(outside_.take(QByteArrayView(raw).first(n), false));
    return 1;
}

// 1 when nothing but filler is left from `index` of the buffer on: the file then ends at `index`. 0
// when something else comes, -1 when a read fails. `index` must not lie before the buffer's current
// position.
int CsvRecords::onlyFillerFrom(qsizetype index) {
    const qint64 start = bufferBase_ + index;
    if (start < notFillerAt_) return 0;
    qint64 at = start;
    for (;;) {
        qsizetype i = qsizetype(at - bufferBase_);
        while (i < buffer_.size() && isFiller(buffer_.at(i))) ++i;
        at = bufferBase_ + i;
        if (i < buffer_.size()) {
            notFillerAt_ = at;
            return 0;
        }
        const int got = fill();
        if (got < 0) return -1;
        if (got == 0) break;
    }
    buffer_.truncate(qsizetype(start - bufferBase_));
    atEnd_ = true;
    return 1;
}

int CsvRecords::separatorAt(qsizetype i, const QByteArray* separator) {
    const char c = buffer_.at(i);
    // Before the separator is known, a field may start after any of the three.
    if (!separator) return c == ',' || c == ';' || c == '\t';
    if (separator->isEmpty()) return 0;
    if (c != separator->at(0)) return 0;
    if (buffer_.size() - i < separator->size()) return atEnd_ ? 0 : -1;
    return QByteArrayView(buffer_).sliced(i, separator->size()) == *separator;
}

// The quote that opened the field at openedAt_ did not close as a writer's quote does (at
// `failedAt`, or the file's end): it is text, and what followed it is read again as the
// field's plain text. The buffer's current position is where the reading stopped.
void CsvRecords::quoteWasText(qint64 failedAt) {
    textQuotesBefore_ = std::max(textQuotesBefore_, failedAt);
    textQuotes_.push_back(openedAt_);
    const QByteArray again = record_.mid(openedAt_ + 1);
    record_.truncate(openedAt_ + 1);
    buffer_ = again + buffer_.mid(bufferPos_);
    bufferBase_ = openedAbs_ + 1;
    bufferPos_ = 0;
    line_ -= lineEndsIn(again);
    state_ = FieldState::Unquoted;
}

bool CsvRecords::readRecord(const QByteArray* separator) {
    if (!recordOpen_) {
        record_.clear();
        textQuotes_.clear();
        state_ = FieldState::Start;
        recordOpen_ = true;
        recordLine_ = line_;
    }
    // A separator the file cannot hold never matches.
    const bool anySeparator = separator && !separator->isEmpty();
    const char sep0 = anySeparator ? separator->at(0) : '\n';
    for (;;) {
        if (bufferPos_ >= buffer_.size()) {
            const int got = fill();
            if (got < 0) return false;
            if (got > 0) continue;
            if (state_ != FieldState::Quoted) break;
            // The file ended inside the quoted field: the quote was text, or its writer is still
            // at it; either way the records after it are told so.
            if (unclosedLine_ == 0) unclosedLine_ = recordLine_;
            quoteWasText(std::numeric_limits<qint64>::max());
            continue;
        }
        const char c = buffer_.at(bufferPos_);
        Step step = Step::Next;
        // A CR near the end of what is read may begin CR LF or CR CR LF.
        if (c == '\r' && buffer_.size() - bufferPos_ < 3 && !atEnd_)
            step = fill() < 0 ? Step::Failed : Step::Next;
        else if (c == '\0' || c == EndOfFile)
            step = fillerStep(c);
        else if (state_ == FieldState::Quoted)
            step = c == '"' ? quoteInQuotedStep(separator, sep0) : quotedStep();
        else
            step = plainStep(separator, sep0);
        if (step == Step::Failed) return false;
        if (step == Step::RecordEnds) return closeRecord();
    }
    return closeRecord();
}

// A NUL or ^Z is text unless only filler follows it; the buffer may move meanwhile.
CsvRecords::Step CsvRecords::fillerStep(char c) {
    const int end = onlyFillerFrom(bufferPos_);
    if (end < 0) return Step::Failed;
    if (end > 0) return Step::Next;
    // A ^Z before anything of a record is the end of a file another was joined to.
    if (!(c == EndOfFile && record_.isEmpty())) {
        record_.append(c);
        if (state_ == FieldState::Start) state_ = FieldState::Unquoted;
    }
    ++bufferPos_;
    return Step::Next;
}

// A quote inside a quoted field: a doubled one is text, one that a line end, the separator or
// the file's end follows closes the field, any other was text from the field's start on.
CsvRecords::Step CsvRecords::quoteInQuotedStep(const QByteArray* separator, char sep0) {
    const char* p = buffer_.constData();
    const qsizetype n = buffer_.size();
    const qsizetype i = bufferPos_;
    if (i + 1 < n && p[i + 1] == '"') {
        record_.append("\"\"", 2);
        bufferPos_ = i + 2;
        return Step::Next;
    }
    // Blanks may stand between the closing quote and what follows it.
    qsizetype j = i + 1;
    while (j < n && p[j] == ' ' && sep0 != ' ') ++j;
    int closes = 0;
    if (j >= n) {
        // The buffer may move meanwhile; the quote stays at the current position.
        const int got = fill();
        if (got < 0) return Step::Failed;
        if (got > 0) return Step::Next;
        closes = 1;  // the file's end
    } else if (p[j] == '\r' || p[j] == '\n') {
        closes = 1;
    } else if (p[j] == '\0' || p[j] == EndOfFile) {
        const int end = onlyFillerFrom(j);
        if (end < 0) return Step::Failed;
        if (end > 0) return Step::Next;  // the file now ends after the quote
        quoteWasText(bufferBase_ + bufferPos_);
        return Step::Next;
    } else {
        closes = separatorAt(j, separator);
        if (closes < 0) return fill() < 0 ? Step::Failed : Step::Next;
    }
    if (closes) {
        record_.append('"');
        ++bufferPos_;
        state_ = FieldState::Unquoted;
    } else {
        quoteWasText(bufferBase_ + i);
    }
    return Step::Next;
}

// Inside a quoted field, anything but a quote: a line end belongs to the field.
CsvRecords::Step CsvRecords::quotedStep() {
    const char* p = buffer_.constData();
    const qsizetype n = buffer_.size();
    qsizetype i = bufferPos_;
    if (p[i] == '\r' || p[i] == '\n') {
        const qsizetype end = platform::text::lineEndAt(QByteArrayView(p, n), i);
        record_.append(p + i, end);
        bufferPos_ = i + end;
        ++line_;
        return Step::Next;
    }
    while (i < n && p[i] != '"' && p[i] != '\r' && p[i] != '\n' && p[i] != '\0' &&
           p[i] != EndOfFile)
        ++i;
    record_.append(p + bufferPos_, i - bufferPos_);
    bufferPos_ = i;
    return Step::Next;
}

// Outside quotes: a field's leading blanks and opening quote, its text, a separator, or the
// line end that ends the record.
CsvRecords::Step CsvRecords::plainStep(const QByteArray* separator, char sep0) {
    const char* p = buffer_.constData();
    const qsizetype n = buffer_.size();
    qsizetype i = bufferPos_;
    const char c = p[i];
    if (state_ == FieldState::Start) {
        if (c == ' ' && sep0 != ' ') {
            record_.append(' ');
            ++bufferPos_;
            return Step::Next;
        }
        if (c == '"') {
            if (bufferBase_ + i < textQuotesBefore_) {
                textQuotes_.push_back(record_.size());
                state_ = FieldState::Unquoted;
            } else {
                openedAt_ = record_.size();
                openedAbs_ = bufferBase_ + i;
                state_ = FieldState::Quoted;
            }
            record_.append('"');
            ++bufferPos_;
            return Step::Next;
        }
        state_ = FieldState::Unquoted;
    }
    if (c == '\r' || c == '\n') {
        bufferPos_ = i + platform::text::lineEndAt(QByteArrayView(p, n), i);
        ++line_;
        return Step::RecordEnds;
    }
    const auto special = [&](char b) {
        return b == '\n' || b == '\r' || b == '\0' || b == EndOfFile ||
               (separator ? b == sep0 : b == ',' || b == ';' || b == '\t');
    };
    if (!special(c)) {
        while (i < n && !special(p[i])) ++i;
        record_.append(p + bufferPos_, i - bufferPos_);
        bufferPos_ = i;
        return Step::Next;
    }
    // The first byte of a separator, perhaps.
    const int sep = separatorAt(i, separator);
    if (sep < 0) return fill() < 0 ? Step::Failed : Step::Next;
    const qsizetype len = sep && separator ? separator->size() : 1;
    record_.append(p + i, len);
    bufferPos_ = i + len;
    if (sep) state_ = FieldState::Start;
    return Step::Next;
}

bool CsvRecords::closeRecord() {
    recordOpen_ = false;
    // A file whose lines were written by different programs mixes the two codings: a record
    // that is not valid UTF-8 in such a file is Windows-1252, whatever the others are.
    recordUtf8_ = utf8_ || platform::text::isValidUtf8(record_);
    recordOtherCodePage_ =
        !recordUtf8_ && codePage_.isEmpty() && platform::text::looksLikeAnotherCodePage(record_);
    return true;
}

// Back to the first record, what was found of the file kept.
void CsvRecords::restart() {
    const bool utf8 = utf8_;
    const QString found = found_;
    const bool skip = skipFirst_;
    setDevice(device_);
    utf8_ = utf8;
    detected_ = true;
    found_ = found;
    skipFirst_ = skip;
}

bool CsvRecords::findSeparator(QString& separator) {
    separator = QStringLiteral(",");
    if (!found_.isNull()) {
        separator = found_;
        return true;
    }
    if (!detected_ && !detectEncoding()) return false;
    // The first records are read with a field's start after any of the three, looked at
    // together, and read again once the separator is known.
    struct Sampled {
        QByteArray bytes;
        std::vector<qsizetype> textQuotes;
    };
    std::vector<Sampled> sample;
    while (sample.size() < SampleRecords) {
        if (!recordOpen_) {
            const int filler = onlyFillerFrom(bufferPos_);
            if (filler < 0) return false;
            if (filler > 0) break;
        }
        if (!readRecord(nullptr)) return false;
        sample.push_back({std::exchange(record_, QByteArray()), textQuotes_});
        if (sample.size() == 1) {
            const QString first = decodeAs(sample.front().bytes, recordUtf8_);
            if (first.size() == 5 && first.startsWith(u"sep=", Qt::CaseInsensitive) &&
                first.at(4) != u'"') {
                found_ = first.right(1);
                skipFirst_ = true;
                break;
            }
        }
    }
    if (found_.isNull()) {
        struct Candidate {
            char byte;
            int first = -1;      // how many the first record looked at holds
            bool shared = true;  // whether every record looked at holds as many
        };
        // In a tie, tab and ";" win: they are rare in text, where commas are common.
        Candidate candidates[] = {{'\t'}, {';'}, {','}};
        for (std::size_t r = 0; r < sample.size(); ++r) {
            const QByteArray& record = sample[r].bytes;
            // A blank line tells nothing, nor does the type line PowerShell writes first.
            if (record.isEmpty() || (r == 0 && record.startsWith("#TYPE "))) continue;
            int counts[std::size(candidates)] = {};
            forEachSeparator(record, sample[r].textQuotes, [&](char c) {
                for (std::size_t k = 0; k < std::size(candidates); ++k)
                    counts[k] += c == candidates[k].byte;
            });
            // Nor does a line holding none of them, as a report's title.
            if (std::all_of(std::begin(counts), std::end(counts), [](int c) { return c == 0; }))
                continue;
            for (std::size_t k = 0; k < std::size(candidates); ++k) {
                Candidate& candidate = candidates[k];
                if (candidate.first < 0)
                    candidate.first = counts[k];
                else if (counts[k] != candidate.first)
                    candidate.shared = false;
            }
        }
        // The separator splits the records alike; where none or more than one does, the first
        // record's most common decides.
        const Candidate* best = nullptr;
        for (const bool sharedOnly : {true, false}) {
            for (const Candidate& k : candidates)
                if (k.first > 0 && (k.shared || !sharedOnly) && (!best || k.first > best->first))
                    best = &k;
            if (best) break;
        }
        found_ = best ? QString(QLatin1Char(best->byte)) : QStringLiteral(",");
    }
    separator = found_;
    restart();
    return true;
}

CsvRecords::Result CsvRecords::next(const QString& separator) {
    if (!detected_ && !detectEncoding()) return Result::ReadFailed;
    // The separator as the file's coding writes it.
    const QByteArray bytes = encodedSeparator(separator, utf8_);
    for (;;) {
        if (!recordOpen_) {
            const int filler = onlyFillerFrom(bufferPos_);
            if (filler < 0) return Result::ReadFailed;
            if (filler > 0) return Result::End;
        }
        if (!readRecord(&bytes)) return Result::ReadFailed;
        if (!std::exchange(skipFirst_, false)) break;
    }
    const bool split = splitRecord(bytes);
    // Only the fields are kept once the record is split.
    record_ = QByteArray();
    return split ? Result::Record : Result::TooManyFields;
}

QByteArray CsvRecords::encodedSeparator(const QString& separator, bool utf8) {
    // No bytes stand for a separator the file's encoding cannot hold: it never matches.
    if (!separator.isValidUtf16()) return {};
    if (utf8) return separator.toUtf8();
    static const QString table = [] {
        QByteArray all(256, Qt::Uninitialized);
        for (int b = 0; b < 256; ++b) all[b] = char(b);
        return platform::text::fromWindows1252(all);
    }();
    QByteArray out;
    for (const QChar c : separator) {
        const qsizetype b = table.indexOf(c);
        if (b < 0) return {};
        out.append(char(b));
    }
    return out;
}

bool CsvRecords::splitRecord(const QByteArray& separator) {
    Fields fields;
    if (!splitFields(record_, separator, textQuotes_, fields)) return false;
    text_ = std::move(fields.text);
    ends_ = std::move(fields.ends);
    quoted_ = std::move(fields.quoted);
    return true;
}

bool CsvRecords::fieldQuoted(int index) const {
    return index >= 0 && std::size_t(index) < quoted_.size() && quoted_[std::size_t(index)];
}

QString CsvRecords::field(int index) const {
    if (index < 0 || std::size_t(index) >= ends_.size()) return QString();
    const qsizetype begin = index == 0 ? 0 : ends_[std::size_t(index) - 1];
    const QByteArrayView bytes =
        QByteArrayView(text_).sliced(begin, ends_[std::size_t(index)] - begin);
    return decode(bytes);
}

QString CsvRecords::decode(QByteArrayView bytes) const {
    if (!recordUtf8_ && !codePage_.isEmpty())
        if (std::optional<QString> text =
                platform::text::decodeNamed(bytes.toByteArray(), codePage_))
            return *text;
    return decodeAs(bytes, recordUtf8_);
}

void CsvRecords::setDevice(QIODevice* device) {
    device_ = device;
    detected_ = false;
    buffer_.clear();
    bufferPos_ = 0;
    atEnd_ = false;
    readPos_ = 0;
    bufferBase_ = 0;
    notFillerAt_ = -1;
    outside_ = platform::text::OutsideBytes();
    record_.clear();
    recordOpen_ = false;
    state_ = FieldState::Start;
    textQuotesBefore_ = -1;
    textQuotes_.clear();
    unclosedLine_ = 0;
    skipFirst_ = false;
    found_ = QString();
    line_ = 1;
}

}  // namespace records
