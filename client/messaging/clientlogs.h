#pragma once
// The messaging client's plain-text logs: one line per event, "<d-MMM-yyyy HH:mm:ss>" TAB
// "Item <n>" (or "Batch <n>") TAB text, CR LF, in files of the current folder.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace MSMS {

inline const QString SendLogFile = QStringLiteral("Client Send Log.TXT");
inline const QString SendErrorLogFile = QStringLiteral("Client Send Errors.Txt");
inline const QString BatchErrorLogFile = QStringLiteral("SMS_Error_Log.TXT");
inline const QString ClientErrorLogFile = QStringLiteral("Client Error Log.TXT");
inline const QString UnreadErrorLogFile = QStringLiteral("MSOrlimarErr.log");

// The logs of what went wrong that the user's error log shows: the batch and send errors, the
// client's errors and the program's own.
const QStringList& ErrorLogFiles();

// The newest lines of the logs in the working folder, newest first by the time each line
// begins with (a line without one goes with the line before it), in whole lines of at most
// `maxChars` characters all told; an entry longer than a quarter of that shows cut, ending in
// " ...". Logs that are missing or cannot be read add nothing.
QString NewestLogLines(const QStringList& files, qsizetype maxChars);

// A send log longer than this is started again before the next line.
constexpr qint64 SendLogLimit = 1'000'000;

// The time as the logs write it, e.g. "5-Mar-2024 14:07:09" (month in the user's language).
QString LogTimeText(const QDateTime& when);

// What a log line quotes of text the service sent (an answer, its rest, junk): every character
// that is not printable or that breaks a line (a control or format character, a line or
// paragraph separator, a lone surrogate) as \xNN (\uNNNN above 0xFF), and a backslash doubled,
// so the quote stays on its line and tells an escape from the same text sent, and at
// most ServiceTextLogChars characters of it, the rest told by a marker with its length, so junk
// of any size makes one readable line.
constexpr qsizetype ServiceTextLogChars = 1000;
QString ServiceTextForLog(QStringView text);

// Appends an "Item" line; a blank path means the send log. The file is deleted and started
// again first when it is longer than SendLogLimit. Never fails.
void LogSendItem(const QString& path, qint32 item, const QString& text);

// Appends a "Batch" line without size limit. An empty path means SMS_Error_Log.TXT and is set
// in the caller's variable; a path of blanks names no file, so nothing is written. Never fails.
void LogBatchError(QString& path, qint32 item, const QString& text);
inline void LogBatchError(const QString& path, qint32 item, const QString& text) {
    QString p = path;
    LogBatchError(p, item, text);
}

// Appends an "Item" line to the client error log (empty path: "Client Error Log.TXT"), no
// size limit; a failure throws platform::RuntimeError to the caller.
void LogClientError(const QString& path, qint32 item, const QString& text);

}  // namespace MSMS
