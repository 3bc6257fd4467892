#pragma once
// Reads a comma-separated file of another program record by record. Quoted fields may hold
// the separator, doubled quotes and line breaks. Fields are split by a state machine over the
// record, with no stand-in texts, so whatever text a field holds comes back as it stood. Only
// the current record is held, never the whole file.
#include <QString>
#include <memory>
#include <vector>

#include "client/records/csvrecords.h"

class QFile;

class clsCSV_Read {
public:
    clsCSV_Read();
    ~clsCSV_Read();
    clsCSV_Read(const clsCSV_Read&) = delete;
    clsCSV_Read& operator=(const clsCSV_Read&) = delete;

    QString FieldSeperator() const { return separator_; }
    // Trimmed of blanks.
    void setFieldSeperator(const QString& separator);
    // Whether the separator is the one the file names or uses (see CsvRecords::findSeparator),
    // found when the first record is read; FieldSeperator then tells which it was.
    void setSeparatorFromFile(bool fromFile) { separatorFromFile_ = fromFile; }

    int FieldCount() const { return records_.fieldCount(); }

    // Closes any open file and opens this one; a file that cannot be opened gives no records.
    // A file in a folder others may write is opened by that folder's object and read through
    // setDescriptor.
    void setFilename(const QString& path);
    // Reads the file open on `fd` (taken over and closed), opened and checked by its folder
    // (platform/base/sharedfolder.h); `name` is its name for messages.
    void setDescriptor(int fd, const QString& name);
    QString filename() const { return filename_; }

    // Reads the next record and splits it; false at the end of the file or on any failure
    // (the last record read stays current). A record of more than CsvRecords::MaxFields fields
    // is passed over and its line kept in RefusedLines(); the next record is read instead.
    bool LoadNextLine();
    // The line of the file (from 1) on which the current record began.
    qint64 RecordLine() const { return records_.recordLine(); }
    // Whether the current record holds a quote never closed (see CsvRecords::quoteNeverClosed).
    bool QuoteNeverClosed() const { return records_.quoteNeverClosed(); }
    // The line of that quote (see CsvRecords::unclosedQuoteLine).
    qint64 UnclosedQuoteLine() const { return records_.unclosedQuoteLine(); }
    // Records that are not UTF-8 are read in this code page (see CsvRecords::setCodePage).
    void setCodePage(const QByteArray& name) { records_.setCodePage(name); }
    // Whether the current record is text of a DOS or Mac code page read as Windows-1252 (see
    // CsvRecords::recordInAnotherCodePage).
    bool InAnotherCodePage() const { return records_.recordInAnotherCodePage(); }
    // Whether field `FieldNum` (from 1) was in quotes.
    bool FieldQuoted(int FieldNum) const { return records_.fieldQuoted(FieldNum - 1); }
    // The lines (from 1) on which the records passed over so far began, in file order.
    const std::vector<qint64>& RefusedLines() const { return refusedLines_; }
    // Those lines of `shownName` and the limit they pass, as a sentence without its full stop
    // ("Line 3 of Send1.csv has more than 32,767 fields, more than this program reads"); "" when
    // none was passed over.
    QString RefusedLinesText(const QString& shownName) const;
    // Why the file was let go before its end, naming it ("" when it was not): a read that kept
    // failing is no end of the file, and what was read before it is not the whole file.
    const QString& ReadFailure() const { return readFailure_; }
    // Whether each failed try shows its error in a box (it does by default: the user chose the
    // file). A reader at unattended work shows none; its caller tells ReadFailure once.
    void setBoxPerFailedRead(bool box) { boxPerFailedRead_ = box; }

    // Field `FieldNum` (from 1) with blanks trimmed; "" outside 1..FieldCount.
    QString GetField(int FieldNum) const;

private:
    bool detectEncoding();
    // A failed read shows its error; false once it has failed too often (the file is let go).
    bool readFailed(int attempt);

    QString filename_;
    QString separator_ = QStringLiteral(",");
    std::unique_ptr<QFile> file_;
    bool detected_ = false;
    bool separatorFromFile_ = false;
    bool separatorFound_ = false;
    records::CsvRecords records_;
    std::vector<qint64> refusedLines_;
    QString readFailure_;
    bool boxPerFailedRead_ = true;
};
