#include "client/messaging/clientlogs.h"

#include <QFile>
#include <QLocale>

#include "client/records/foldernames.h"
#include "client/records/sendlog.h"
#include "platform/base/error.h"

namespace MSMS {
namespace {

QByteArray logLine(const char* word, qint32 item, const QString& text) {
    return (LogTimeText(QDateTime::currentDateTime()) + u'\t' + QLatin1String(word) +
            QString::number(item) + u'\t' + text + QStringLiteral("\r\n"))
        .toUtf8();
}

// A log whose caller hears nothing of it (`why` null) tells its own refusal, once.
bool append(const QString& programPath, const QByteArray& bytes, QString* why = nullptr) {
    const records::PlacedFile file = records::PlaceFile(programPath);
    QFile f;
    if (!(why ? file.openToAppend(f, why) : file.openLog(f))) return false;
    const bool written = f.write(bytes) == bytes.size();
    f.close();
    return written;
}

}  // namespace

QString LogTimeText(const QDateTime& when) {
    return QLocale::system().toString(when, QStringLiteral("d-MMM-yyyy HH:mm:ss"));
}

void LogSendItem(const QString& path, qint32 item, const QString& text) {
    // One writer with the sent-message record's own send-log lines.
    records::AppendSendLog(path, item, text);
}

void LogBatchError(QString& path, qint32 item, const QString& text) {
    try {
        if (path.isEmpty()) path = BatchErrorLogFile;
        if (path.trimmed().isEmpty()) return;  // no file has a name of blanks only
        append(path, logLine("Batch ", item, text));
    } catch (...) {
    }
}

void LogClientError(const QString& path, qint32 item, const QString& text) {
    const QString p = path.isEmpty() ? ClientErrorLogFile : path;
    QString why;
    if (p.trimmed().isEmpty() || !append(p, logLine("Item ", item, text), &why))
        throw platform::RuntimeError(platform::err::PathNotFound,
                                     QStringLiteral("Unable to write the log file %1").arg(p) +
                                         (why.isEmpty() ? QString() : QStringLiteral(": ") + why));
}

}  // namespace MSMS
