#pragma once
// The record reading and field splitting of the CSV reader, over any readable device. Only the
// current record is held, as the file's own bytes, so memory follows the longest record rather
// than the file; fields are decoded when they are asked for.
#include <QByteArray>
#include <QString>
#include <deque>
#include <vector>

#include "platform/base/text.h"

class QIODevice;

namespace records {

class CsvRecords {
public:
    // A record's field count is a 16-bit number; a record with more fields is refused.
    static constexpr int MaxFields = 32767;

    enum class Result { Record, End, ReadFailed, TooManyFields };

    // The device stays the caller's; it must be open and at its start.
    explicit CsvRecords(QIODevice* device = nullptr) : device_(device) {}
    // Reads another device from its start; the current fields stay until the next record.
    void setDevice(QIODevice* device);

    // Reads the device through once: it is UTF-8 when it was UTF-16 or when all of its bytes are
    // valid UTF-8, else each record is UTF-8 when it is valid UTF-8 and Windows-1252 when not
    // (platform::text's reader of outside text, which also drops every byte-order mark). Records
    // end at CR LF, LF, CR or CR CR LF. False when the read fails (the device's error says why); it
    // can be called again.
    bool detectEncoding();

    // The separator the file itself names or uses, found once before its first record: a first
    // line "sep=X" names X (and is no record); else the one of "," ";" and tab that every one of
    // the first records holds as many of outside quoted fields, and at least one (blank records,
    // records holding none of the three, as a report's title line, and a first "#TYPE " line,
    // as PowerShell writes, tell nothing). Where none or more than one does, the one the first
    // of them holds most of (a tie goes to tab, then ";"); "," when it holds none. The first
    // records are read again by next(). False when the read fails; it can be asked again.
    bool findSeparator(QString& separator);

    // The next record, split at `separator`. A quote opens a quoted field only at a field's
    // start (after blanks); a quoted field holds separators, line ends and doubled quotes, and
    // closes at a quote followed by the separator, a line end or the file's end. A quote that
    // does not close so (a quote inside it neither doubled nor closing, or the file's end
    // first) was never meant as one: the field is read as plain text, as is every field that
    // opens with a quote inside the stretch it ran over, and the records after it are read as
    // records. A ^Z or NUL ends the file only when nothing but filler (NULs, ^Zs, blanks, line
    // ends) follows it; a ^Z at a record's start (files joined after a DOS-era end) is dropped.
    // After ReadFailed the same record can be asked for again; after TooManyFields the reader
    // is past that record.
    Result next(const QString& separator);

    int fieldCount() const { return int(ends_.size()); }
    // Field `index` (from 0) as it stood, decoded; "" outside the record.
    QString field(int index) const;
    // The line of the file on which the last record read began, from 1.
    qint64 recordLine() const { return recordLine_; }
    // Whether the last record read holds, or follows, a quote opened at a field's start that
    // the file ended inside: a writer still at it, or a quote the writer never meant; either
    // way it and the records after it were not read as one whole quoted field.
    bool quoteNeverClosed() const { return unclosedLine_ > 0 && recordLine_ >= unclosedLine_; }
    // The line on which that quote stands; 0 when every quote closed.
    qint64 unclosedQuoteLine() const { return unclosedLine_; }
    // Whether field `index` was quoted by its writer.
    bool fieldQuoted(int index) const;
    // Records that are not UTF-8 are read in the code page of that name (any iconv knows:
    // "CP850", "CP437", "MACINTOSH") rather than Windows-1252; "" for Windows-1252.
    void setCodePage(const QByteArray& name) { codePage_ = name; }
    // Whether the last record, read as Windows-1252 with no code page set, is text of a DOS or
    // Mac code page (platform::text::looksLikeAnotherCodePage), which its fields misread.
    bool recordInAnotherCodePage() const { return recordOtherCodePage_; }

private:
    enum class FieldState { Start, Unquoted, Quoted };
    int fill();
    int onlyFillerFrom(qsizetype index);
    // -1 when more bytes are needed to tell, else whether the separator begins at `i`.
    int separatorAt(qsizetype i, const QByteArray* separator);
    void quoteWasText(qint64 failedAt);
    // `separator` null: a field starts after any of "," ";" and tab.
    bool readRecord(const QByteArray* separator);
    // What one step of reading a record came to: read on, a read failed, the record ended.
    enum class Step { Next, Failed, RecordEnds };
    Step fillerStep(char c);
    Step quoteInQuotedStep(const QByteArray* separator, char sep0);
    Step quotedStep();
    Step plainStep(const QByteArray* separator, char sep0);
    bool closeRecord();
    void restart();
    bool splitRecord(const QByteArray& separator);
    static QByteArray encodedSeparator(const QString& separator, bool utf8);
    QString decode(QByteArrayView bytes) const;

    QIODevice* device_;
    bool utf8_ = false;
    bool recordUtf8_ = false;  // how the current record's fields are decoded
    bool recordOtherCodePage_ = false;
    QByteArray codePage_;
    bool detected_ = false;
    // Bytes read from the device, as the reader of outside text gives them, and not yet taken
    // into a record.
    QByteArray buffer_;
    qsizetype bufferPos_ = 0;
    bool atEnd_ = false;
    qint64 readPos_ = 0;     // where the next read begins in the device
    qint64 bufferBase_ = 0;  // where the buffer begins in what the reader of outside text gave
    // Where a look for the file's trailing filler last met something else: no look before it
    // needs doing again.
    qint64 notFillerAt_ = -1;
    platform::text::OutsideBytes outside_;
    // The record being read, its bytes as they stood, kept across a failed read so it can go on.
    QByteArray record_;
    bool recordOpen_ = false;
    FieldState state_ = FieldState::Start;
    qsizetype openedAt_ = 0;  // the open quote, in the record
    qint64 openedAbs_ = 0;    // and in the text
    // A quote at a field's start before this place in the text is text: a quote opened before
    // it ran over it without closing.
    qint64 textQuotesBefore_ = -1;
    // The record's quotes at a field's start that are text, where they stand in the record.
    std::vector<qsizetype> textQuotes_;
    qint64 unclosedLine_ = 0;
    bool skipFirst_ = false;  // the "sep=" line, when the records are read again
    QString found_;           // the separator found, once it is
    qint64 line_ = 1;
    qint64 recordLine_ = 0;
    // The current fields: their bytes one after another, where each ends, and which were quoted.
    QByteArray text_;
    std::vector<qsizetype> ends_;
    std::vector<bool> quoted_;
};

}  // namespace records
