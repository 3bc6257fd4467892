#pragma once
// A reply handed back to the program that sent the message it answers: one small file
// "ReplyReceived_<n>.CSV" in the Received folder of the exchange folder.
#include <QString>

class clsReplyExport {
public:
    // Writes the export file under the lowest free number from 1 to 9999; when all are taken,
    // the old export files are deleted and number 1 is used. A failure to find or clear the
    // names throws platform::RuntimeError; a failure to write the file goes to the program log.
    void Save();

    void WhenReceived(const QString& v) { whenReceived_ = v; }
    void FromName(const QString& v) { fromName_ = v; }
    void FromPhone(const QString& v) { fromPhone_ = v; }
    void Reply(const QString& v) { reply_ = v; }
    void ExternalID(const QString& v) { externalId_ = v; }

    // The one line the file holds.
    QString ExportLine() const;
    // The file Save wrote last (program form), empty before.
    const QString& SavedFile() const { return savedFile_; }

private:
    QString externalId_;
    QString reply_;
    QString fromPhone_;
    QString whenReceived_;
    QString fromName_;
    QString savedFile_;
};
