#include "client/messaging/clientlogs.h"

#include <QFile>
#include <QLocale>
#include <algorithm>
#include <vector>

#include "client/records/foldernames.h"
#include "client/records/sendlog.h"
#include "platform/base/error.h"
#include "platform/base/localmoment.h"
#include "platform/base/storedforms.h"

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
    return file.appendLog(f, bytes, why);
}

// Whether a code point goes into a quote as it is: printable, breaking no line in any reader
// (the line and paragraph separators do in some) and no backslash, which starts an escape.
bool quotedAsIs(char32_t c) {
    if (c == U'\\') return false;
    switch (QChar::category(c)) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Other_Surrogate:
        case QChar::Other_PrivateUse:
        case QChar::Other_NotAssigned:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return false;
        default:
            return true;
    }
}

QString escaped(char16_t unit) {
    if (unit == u'\\') return QStringLiteral("\\\\");
    return unit <= 0xFF ? QStringLiteral("\\x%1").arg(unit, 2, 16, QLatin1Char('0'))
                        : QStringLiteral("\\u%1").arg(unit, 4, 16, QLatin1Char('0'));
}

}  // namespace

QString ServiceTextForLog(QStringView text) {
    QString out;
    qsizetype k = 0;
    while (k < text.size()) {
        // A surrogate pair is one character: printable as a whole, or escaped unit by unit; a
        // lone surrogate is never printable.
        const bool pair =
            k + 1 < text.size() && text[k].isHighSurrogate() && text[k + 1].isLowSurrogate();
        const qsizetype units = pair ? 2 : 1;
        const char32_t c =
            pair ? QChar::surrogateToUcs4(text[k], text[k + 1]) : char32_t(text[k].unicode());
        QString shown;
        if (quotedAsIs(c))
            shown = text.mid(k, units).toString();
        else
            for (qsizetype u = 0; u < units; ++u) shown += escaped(text[k + u].unicode());
        if (out.size() + shown.size() > ServiceTextLogChars) break;
        out += shown;
        k += units;
    }
    if (k < text.size()) out += QStringLiteral(" ... [cut: %1 characters in all]").arg(text.size());
    return out;
}

QString LogTimeText(const QDateTime& when) {
    return platform::StoredText(when, QStringLiteral("d-MMM-yyyy HH:mm:ss"));
}

const QStringList& ErrorLogFiles() {
    static const QStringList files{BatchErrorLogFile, SendErrorLogFile, ClientErrorLogFile,
                                   QStringLiteral("SMSOrlimar_Err_Log.TXT")};
    return files;
}

QString NewestLogLines(const QStringList& files, qsizetype maxChars) {
    struct Line {
        QDateTime at;
        QString text;
    };
    std::vector<Line> lines;
    // Lines written before the logs took one form carry the desktop's month names.
    const QLocale locales[] = {platform::StoredLocale(), QLocale::system()};
    const auto folder = records::WorkingFolderFiles();
    for (const QString& name : files) {
        if (!folder->exists(name)) continue;
        // Enough bytes for the characters wanted, whatever their encoding.
        const platform::files::FileBytes bytes = folder->readTail(name, maxChars * 4 + 4096);
        if (!bytes) continue;
        QStringList fileLines = QString::fromUtf8(bytes.bytes).split(QStringLiteral("\r\n"));
        // The tail may begin inside a line.
        if (bytes.bytes.size() >= maxChars * 4 + 4096 && !fileLines.isEmpty())
            fileLines.removeFirst();
        std::vector<Line> ofFile;
        for (const QString& l : fileLines) {
            if (l.isEmpty()) continue;
            QDateTime stamped;
            for (const QLocale& locale : locales)
                if (!stamped.isValid())
                    stamped = platform::ReadLocalMoment(
                        l.section(u'\t', 0, 0), QStringLiteral("d-MMM-yyyy HH:mm:ss"), locale);
            // A text that held a line end goes on in lines of its own.
            if (!stamped.isValid() && !ofFile.empty())
                ofFile.back().text += QStringLiteral("\r\n") + l;
            else
                ofFile.push_back({stamped, l});
        }
        // Newest first: the file's own order reversed, so entries of one second keep theirs.
        lines.insert(lines.end(), ofFile.rbegin(), ofFile.rend());
    }
    std::stable_sort(lines.begin(), lines.end(),
                     [](const Line& a, const Line& b) { return a.at > b.at; });
    // One entry as long as the box (a dump of junk, an answer gone wrong) would hide every
    // other: it shows cut, and the entries beside it whole.
    const qsizetype longest = std::max<qsizetype>(maxChars / 4, 1);
    const QString cut = QStringLiteral(" ...");
    QString text;
    for (const Line& l : lines) {
        const QString entry =
            l.text.size() > longest ? l.text.left(longest - cut.size()) + cut : l.text;
        if (text.size() + entry.size() + 2 > maxChars) break;
        text += entry + QStringLiteral("\r\n");
    }
    return text;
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
