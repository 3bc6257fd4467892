#include "client/records/csvrecords.h"

#include <QIODevice>
#include <QStringDecoder>
#include <algorithm>
#include <cstring>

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

// What may follow a file's last record: DOS-era and fixed-size writers leave NULs, and editors
// blank lines.
bool isFiller(char c) { return c == '\0' || c == '\r' || c == '\n' || c == ' ' || c == '\t'; }
constexpr char EndOfFile = '\x1A';  // ^Z, where a DOS-era writer ended its text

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

// 1 when nothing but filler is left from `index` of the buffer on, or a ^Z comes first: the file
// then ends at `index`. 0 when something else comes, -1 when a read fails. `index` must not lie
// before the buffer's current position.
int CsvRecords::onlyFillerFrom(qsizetype index) {
    const qint64 start = bufferBase_ + index;
    if (start < notFillerAt_) return 0;
    qint64 at = start;
    for (;;) {
        qsizetype i = qsizetype(at - bufferBase_);
        while (i < buffer_.size() && isFiller(buffer_.at(i))) ++i;
        at = bufferBase_ + i;
        if (i < buffer_.size()) {
            if (buffer_.at(i) == EndOfFile) break;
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

bool CsvRecords::readRecord() {
    // A line end inside quotes belongs to the field, as CR LF whatever kind it was.
    if (!recordOpen_) {
        record_.clear();
        inQuotes_ = false;
        recordOpen_ = true;
        recordLine_ = line_;
    }
    for (;;) {
        if (bufferPos_ >= buffer_.size()) {
            const int got = fill();
            if (got < 0) return false;
            if (got == 0) break;
            continue;
        }
        const char* p = buffer_.constData();
        const qsizetype n = buffer_.size();
        qsizetype i = bufferPos_;
        bool needMore = false;
        while (i < n) {
            const qsizetype run = i;
            while (i < n && p[i] != '\n' && p[i] != '\r' && p[i] != '"' && p[i] != '\0' &&
                   p[i] != EndOfFile)
                ++i;
            record_.append(p + run, i - run);
            if (i == n) break;
            if (p[i] == '"') {
                inQuotes_ = !inQuotes_;
                record_.append('"');
                ++i;
                continue;
            }
            if (p[i] == EndOfFile || p[i] == '\0') {
                // A NUL is text unless only filler follows it; the buffer may move meanwhile.
                bufferPos_ = i;
                const int end = p[i] == EndOfFile ? 1 : onlyFillerFrom(i);
                if (end < 0) return false;
                if (end > 0) {
                    buffer_.truncate(bufferPos_);
                    atEnd_ = true;
                } else {
                    record_.append('\0');
                    ++bufferPos_;
                }
                i = bufferPos_;
                break;
            }
            // A CR near the end of what is read may begin CR LF or CR CR LF.
            if (p[i] == '\r' && n - i < 3 && !atEnd_) {
                needMore = true;
                break;
            }
            i += platform::text::lineEndAt(QByteArrayView(p, n), i);
            ++line_;
            if (!inQuotes_) {
                bufferPos_ = i;
                return closeRecord();
            }
            record_.append("\r\n", 2);
        }
        bufferPos_ = i;
        if (needMore && fill() < 0) return false;
    }
    return closeRecord();
}

bool CsvRecords::closeRecord() {
    recordOpen_ = false;
    // A file whose lines were written by different programs mixes the two codings: a record
    // that is not valid UTF-8 in such a file is Windows-1252, whatever the others are.
    recordUtf8_ = utf8_ || platform::text::isValidUtf8(record_);
    return true;
}

bool CsvRecords::findSeparator(QString& separator) {
    separator = QStringLiteral(",");
    if (!found_.isNull()) {
        separator = found_;
        return true;
    }
    if (!detected_ && !detectEncoding()) return false;
    // The first records are read ahead, kept for next(), and looked at together.
    while (held_.size() < SampleRecords) {
        if (!recordOpen_) {
            const int filler = onlyFillerFrom(bufferPos_);
            if (filler < 0) return false;
            if (filler > 0) break;
        }
        if (!readRecord()) return false;
        held_.push_back({std::exchange(record_, QByteArray()), recordLine_, recordUtf8_});
        if (held_.size() == 1 && !firstLooked_) {
            firstLooked_ = true;
            const QString first = decodeAs(held_.front().bytes, held_.front().utf8);
            if (first.size() == 5 && first.startsWith(u"sep=", Qt::CaseInsensitive) &&
                first.at(4) != u'"') {
                held_.clear();
                separator = found_ = first.right(1);
                return true;
            }
        }
    }
    struct Candidate {
        char byte;
        int first = -1;     // how many the first record looked at holds
        bool shared = true;  // whether every record looked at holds as many
    };
    // In a tie, tab and ";" win: they are rare in text, where commas are common.
    Candidate candidates[] = {{'\t'}, {';'}, {','}};
    for (std::size_t r = 0; r < held_.size(); ++r) {
        const QByteArray& record = held_[r].bytes;
        // A blank line tells nothing, nor does the type line PowerShell writes first.
        if (record.isEmpty() || (r == 0 && record.startsWith("#TYPE "))) continue;
        int counts[std::size(candidates)] = {};
        bool quoted = false;
        for (const char c : record) {
            if (c == '"') quoted = !quoted;
            if (quoted) continue;
            for (std::size_t k = 0; k < std::size(candidates); ++k)
                if (c == candidates[k].byte) ++counts[k];
        }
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
    separator = found_;
    return true;
}

CsvRecords::Result CsvRecords::next(const QString& separator) {
    if (!detected_ && !detectEncoding()) return Result::ReadFailed;
    if (!held_.empty()) {
        record_ = std::move(held_.front().bytes);
        recordLine_ = held_.front().line;
        recordUtf8_ = held_.front().utf8;
        held_.pop_front();
    } else {
        if (!recordOpen_) {
            const int filler = onlyFillerFrom(bufferPos_);
            if (filler < 0) return Result::ReadFailed;
            if (filler > 0) return Result::End;
        }
        if (!readRecord()) return Result::ReadFailed;
    }
    const bool split = splitRecord(encodedSeparator(separator));
    // Only the fields are kept once the record is split.
    record_ = QByteArray();
    return split ? Result::Record : Result::TooManyFields;
}

QByteArray CsvRecords::encodedSeparator(const QString& separator) const {
    // Bytes that can never match stand for a separator the file's encoding cannot hold.
    if (!separator.isValidUtf16()) return {};
    if (recordUtf8_) return separator.toUtf8();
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
    std::vector<qsizetype> ends;
    QByteArray text;
    // The fields never hold more bytes than the record.
    text.reserve(record_.size());
    const char* r = record_.constData();
    const qsizetype n = record_.size();
    const qsizetype sepLen = separator.size();
    const char sep0 = sepLen > 0 ? separator.at(0) : '\0';
    auto separatorAt = [&](qsizetype i) {
        return sepLen > 0 && i + sepLen <= n &&
               std::memcmp(r + i, separator.constData(), sepLen) == 0;
    };
    auto quoteAt = [&](qsizetype i) { return i < n && r[i] == '"'; };
    auto endField = [&] {
        if (ends.size() >= std::size_t(MaxFields)) return false;
        ends.push_back(text.size());
        return true;
    };

    enum class State { FieldStart, Unquoted, Quoted };
    State state = State::FieldStart;
    // Where the quote that is still open began, to read it again as text if it never closes;
    // nothing after it has ended a field.
    qsizetype openedAt = -1;
    qsizetype textAtOpen = 0;
    bool quotesAreText = false;

    if (n > 0) {
        for (qsizetype i = 0;;) {
            if (i >= n) {
                if (state != State::Quoted) break;
                // A quote never closed is text, and the separators after it split as usual.
                text.truncate(textAtOpen);
                text.append('"');
                state = State::Unquoted;
                quotesAreText = true;
                i = openedAt + 1;
                continue;
            }
            if (state == State::Quoted) {
                if (quoteAt(i)) {
                    if (quoteAt(i + 1)) {
                        text.append('"');
                        i += 2;
                    } else {
                        state = State::Unquoted;
                        ++i;
                    }
                } else if (separatorAt(i)) {
                    text.append(separator);
                    i += sepLen;
                } else {
                    const qsizetype run = i++;
                    while (i < n && r[i] != '"' && (sepLen == 0 || r[i] != sep0)) ++i;
                    text.append(r + run, i - run);
                }
                continue;
            }
            if (separatorAt(i)) {
                if (!endField()) return false;
                state = State::FieldStart;
                i += sepLen;
                continue;
            }
            if (quoteAt(i)) {
                // Inside a field's text a doubled quote is a quote and a lone one starts a
                // quoted stretch, as the record reader counted it; at a field's start it opens
                // the field.
                if (quotesAreText || (state == State::Unquoted && quoteAt(i + 1))) {
                    text.append('"');
                    i += quoteAt(i + 1) ? 2 : 1;
                } else {
                    openedAt = i;
                    textAtOpen = text.size();
                    state = State::Quoted;
                    ++i;
                }
                continue;
            }
            const qsizetype run = i++;
            while (i < n && r[i] != '"' && (sepLen == 0 || r[i] != sep0)) ++i;
            text.append(r + run, i - run);
            state = State::Unquoted;
        }
        if (!endField()) return false;
    }
    text_ = std::move(text);
    ends_ = std::move(ends);
    quoteNeverClosed_ = quotesAreText;
    return true;
}

QString CsvRecords::field(int index) const {
    if (index < 0 || std::size_t(index) >= ends_.size()) return QString();
    const qsizetype begin = index == 0 ? 0 : ends_[std::size_t(index) - 1];
    const QByteArrayView bytes =
        QByteArrayView(text_).sliced(begin, ends_[std::size_t(index)] - begin);
    return decode(bytes);
}

QString CsvRecords::decode(QByteArrayView bytes) const { return decodeAs(bytes, recordUtf8_); }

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
    held_.clear();
    firstLooked_ = false;
    found_ = QString();
    line_ = 1;
}

}  // namespace records
