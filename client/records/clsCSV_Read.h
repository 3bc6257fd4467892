#pragma once
// Reads a comma-separated file of another program record by record. Quoted fields may hold
// the separator, doubled quotes and line breaks. Fields are split by a state machine over the
// record, with no stand-in texts, so whatever text a field holds comes back as it stood.
#include <QString>
#include <QStringList>
#include <memory>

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

    int FieldCount() const { return static_cast<int>(fields_.size()); }

    // Closes any open file and opens this one; a file that cannot be opened gives no records.
    void setFilename(const QString& path);
    QString filename() const { return filename_; }

    // Reads the next record and splits it; false at the end of the file or on any failure
    // (the last record read stays current).
    bool LoadNextLine();

    // Field `FieldNum` (from 1) with blanks trimmed; "" outside 1..FieldCount.
    QString GetField(int FieldNum) const;

private:
    static QStringList splitRecord(const QString& record, const QString& separator);
    bool loadContent();
    QString readRecordText();

    QString filename_;
    QString separator_ = QStringLiteral(",");
    std::unique_ptr<QFile> file_;
    bool loaded_ = false;
    QString content_;
    qsizetype pos_ = 0;
    QString record_;
    QStringList fields_;
};
