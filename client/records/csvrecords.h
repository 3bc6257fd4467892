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
    // the first records holds as many of outside quotes, and at least one (blank records and a
    // first "#TYPE " line, as PowerShell writes, tell nothing). Where none or more than one
    // does, the one the first of them holds most of (a tie goes to tab, then ";"); "," when it
    // holds none. The records read to find it stay for next(). False when the read fails; it
    // can be asked again.
    bool findSeparator(QString& separator);

    // The next record, split at `separator`. The file ends at a ^Z, and NULs, blanks and blank
    // lines with nothing after them are no record. After ReadFailed the same record can be asked
    // for again; after TooManyFields the reader is past that record.
    Result next(const QString& separator);

    int fieldCount() const { return int(ends_.size()); }
    // Field `index` (from 0) as it stood, decoded; "" outside the record.
    QString field(int index) const;
    // The line of the file on which the last record read began, from 1.
    qint64 recordLine() const { return recordLine_; }
    // Whether the last record read holds a quote that was never closed: it ran to the file's
    // end, so it and whatever came after the quote were not read as their writer meant them
    // (the quote was then read as text).
    bool quoteNeverClosed() const { return quoteNeverClosed_; }

private:
    int fill();
    int onlyFillerFrom(qsizetype index);
    bool readRecord();
    bool closeRecord();
    bool splitRecord(const QByteArray& separator);
    QByteArray encodedSeparator(const QString& separator) const;
    QString decode(QByteArrayView bytes) const;

    QIODevice* device_;
    bool utf8_ = false;
    bool recordUtf8_ = false;  // how the current record's fields are decoded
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
    // The record being read, kept across a failed read so it can go on.
    QByteArray record_;
    bool inQuotes_ = false;
    bool recordOpen_ = false;
    // Records read to find the separator, not yet split.
    struct HeldRecord {
        QByteArray bytes;
        qint64 line = 0;
        bool utf8 = false;
    };
    std::deque<HeldRecord> held_;
    bool firstLooked_ = false;  // whether the first record was looked at for a "sep=" line
    QString found_;             // the separator found, once it is
    qint64 line_ = 1;
    qint64 recordLine_ = 0;
    // The current fields: their bytes one after another, and where each ends.
    QByteArray text_;
    std::vector<qsizetype> ends_;
    bool quoteNeverClosed_ = false;
};

}  // namespace records
