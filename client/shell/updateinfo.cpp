/*
 * Reads the files the update service fetches and formats what its window shows. Each file's bytes
 * are decoded with decodeOutsideText; the settings file is split into host, folder and port, while
 * the info and manifest files are read key by key through ProfileString, which scans the whole
 * text again for each key. The other functions stand alone: version comparison, the filter on a
 * download's file name, the list of the program's own files, and the time-left, speed and yes
 * texts.
 */
#include "client/shell/updateinfo.h"

#include <cmath>

#include "client/records/signedinaccount.h"
#include "platform/base/text.h"

namespace updateservice {
namespace {

// Only space and tab are blanks here; line ends are handled by isLineEnd.
bool isBlank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }

// Splits through forEachLine, so each line-end form gives the same lines.
QStringList linesOf(const QString& text) {
    QStringList lines;
    platform::text::forEachLine(QStringView(text), [&](QStringView l) { lines << l.toString(); });
    return lines;
}

bool isLineEnd(QChar c) { return c == QLatin1Char('\r') || c == QLatin1Char('\n'); }

// The profile-string reader's answer is held in a buffer of 1024 characters, its NUL included.
constexpr qsizetype MaxValue = 1023;

}  // namespace

// Reads at most three items, each ending at a comma or at its line's end; for example, a line of
// "ftp.example.net" in quotes, a blank, a comma, "Files/" in quotes, a comma and 21 gives
// ftp.example.net, Files/ and 21.
UpdateSettings ReadUpdateSettings(const QByteArray& bytes) {
    const QString text = platform::text::decodeOutsideText(bytes);
    QStringList items;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && items.size() < 3) {
        while (i < n && isBlank(text.at(i))) ++i;
        QString item;
        qsizetype lineEnd = i;
        while (lineEnd < n && !isLineEnd(text.at(lineEnd))) ++lineEnd;
        if (i < n && text.at(i) == QLatin1Char('"')) {
            // A quote left open ends with its line.
            qsizetype close = text.indexOf(QLatin1Char('"'), i + 1);
            // A quote left open, or one closed only on a later line, ends at this line's end, so a
            // line holding a quote followed by unclosed reads as unclosed.
            if (close < 0 || close > lineEnd) close = lineEnd;
            item = text.mid(i + 1, close - i - 1);
            i = close < lineEnd ? close + 1 : lineEnd;
            // Whatever follows the closing quote up to the item's end is dropped.
            while (i < lineEnd && text.at(i) != QLatin1Char(',')) ++i;
        } else {
            const qsizetype start = i;
            while (i < lineEnd && text.at(i) != QLatin1Char(',')) ++i;
            item = text.mid(start, i - start);
        }
        while (!item.isEmpty() && isBlank(item.back())) item.chop(1);
        items << item;
        // i now stands on a comma or a line end; a comma is stepped over by one, a line end by the
        // whole length lineEndAt finds, so a CR LF or CR CR LF does not start an empty item.
        if (i < n) i += text.at(i) == QLatin1Char(',') ? 1 : platform::text::lineEndAt(text, i);
    }
    UpdateSettings s;
    if (items.size() > 0) s.host = items.at(0);
    if (items.size() > 1) s.folder = items.at(1);
    // The port is kept as text; SettingsPort turns it into a number.
    if (items.size() > 2) s.port = items.at(2);
    return s;
}

int SettingsPort(const QString& portText) {
    const double v = records::LeadingNumber(portText);
    // Written as a negated range test so that NaN also gives 0; 70000 gives 0, and a fraction such
    // as 21.9 is cut to 21 by the cast.
    if (!(v >= 1 && v <= 65535)) return 0;
    return static_cast<int>(v);
}

// Returns the value of the first line whose key matches in any matching section, or an empty
// string; any section header resets inSection, and lines starting with a semicolon or holding no
// '=' are skipped.
QString ProfileString(const QString& text, const QString& section, const QString& key) {
    bool inSection = false;
    for (const QString& raw : linesOf(text)) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            const qsizetype close = line.indexOf(QLatin1Char(']'));
            // A header without ']' takes the rest of its line as the name; "[ version ]" gives
            // "version", which matches "Version" in any case.
            const QString name = line.mid(1, close < 0 ? -1 : close - 1).trimmed();
            inSection = name.compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inSection || line.startsWith(QLatin1Char(';'))) continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0) continue;
        if (line.left(eq).trimmed().compare(key, Qt::CaseInsensitive) != 0) continue;
        QString value = line.mid(eq + 1).trimmed();
        // One pair of quotes is removed only when the same quote character opens and closes the
        // value, so a value opened by one kind and closed by the other keeps both.
        if (value.size() >= 2 &&
            (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')) &&
            value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        return value.left(MaxValue);
    }
    return QString();
}

UpdateInf ReadUpdateInf(const QByteArray& bytes) {
    const QString text = platform::text::decodeOutsideText(bytes);
    const QString s = QStringLiteral("Version");
    UpdateInf u;
    u.Version = ProfileString(text, s, QStringLiteral("Version"));
    u.DOR = ProfileString(text, s, QStringLiteral("DOR"));
    u.Filesize1 = ProfileString(text, s, QStringLiteral("Filesize1"));
    u.Filesize2 = ProfileString(text, s, QStringLiteral("Filesize2"));
    u.Whatsnew = ProfileString(text, s, QStringLiteral("Whatsnew"));
    u.DownloadSite = ProfileString(text, s, QStringLiteral("DownloadSite"));
    u.DownloadPath = ProfileString(text, s, QStringLiteral("DownloadPath"));
    u.DownloadFile = ProfileString(text, s, QStringLiteral("DownloadFile"));
    u.CloseProgramBeforeUpdate = ProfileString(text, s, QStringLiteral("CloseProgramBeforeUpdate"));
    return u;
}

// Splits each trimmed version at dots and compares part by part, a missing part counting as 0, and
// returns -1, 0 or 1. Each part is a run of leading digits compared as a number, then its
// remaining text compared as text: "2.0.010" against "2.0.9" compares 10 with 9 and gives 1, and
// "3b" against "3a" gives 1.
int CompareVersions(const QString& a, const QString& b) {
    const QStringList pa = a.trimmed().split(QLatin1Char('.'));
    const QStringList pb = b.trimmed().split(QLatin1Char('.'));
    const qsizetype n = std::max(pa.size(), pb.size());
    auto split = [](const QString& part, QString& digits, QString& rest) {
        qsizetype i = 0;
        while (i < part.size() && part.at(i).isDigit() && part.at(i).unicode() < 128) ++i;
        digits = part.left(i);
        rest = part.mid(i);
        while (digits.size() > 1 && digits.front() == QLatin1Char('0')) digits.remove(0, 1);
    };
    for (qsizetype i = 0; i < n; ++i) {
        QString da, ra, db, rb;
        split(i < pa.size() ? pa.at(i) : QString(), da, ra);
        split(i < pb.size() ? pb.at(i) : QString(), db, rb);
        if (da.isEmpty()) da = QStringLiteral("0");
        if (db.isEmpty()) db = QStringLiteral("0");
        // Numbers of any length: the longer one is the larger, else the digits decide.
        if (da.size() != db.size()) return da.size() < db.size() ? -1 : 1;
        if (const int c = da.compare(db); c != 0) return c < 0 ? -1 : 1;
        if (const int c = ra.compare(rb); c != 0) return c < 0 ? -1 : 1;
    }
    return 0;
}

QString SafeDownloadName(const QString& name) {
    const QString n = name.trimmed();
    // Refuses a leading dot, either path separator, "..", and a colon that could name a drive;
    // "x..exe" is refused for its "..".
    if (n.isEmpty() || n.startsWith(QLatin1Char('.')) || n.contains(QLatin1Char('/')) ||
        n.contains(QLatin1Char('\\')) || n.contains(QLatin1String("..")) ||
        n.contains(QLatin1Char(':')))
        return QString();
    // toUcs4 gives whole code points, so a character outside the basic plane is tested as one
    // character, not as two surrogate halves.
    for (const char32_t c : n.toUcs4()) {
        switch (QChar::category(c)) {
            // A direction override (U+202E) or another invisible mark can make a box show an
            // extension the file does not have.
            case QChar::Other_Control:
            case QChar::Other_Format:
            case QChar::Separator_Line:
            case QChar::Separator_Paragraph:
                return QString();
            default:
                break;
        }
    }
    return n;
}

// The name is trimmed and matched in any case against the program's own files, or against any name
// ending in .MDB.
bool IsProgramFileName(const QString& name) {
    static const QStringList own = {
        QStringLiteral("SMSLog.MDB"),          QStringLiteral("Groups.MDB"),
        QStringLiteral("SQLQuery.TXT"),        QStringLiteral("KivMsgTemplate.TXT"),
        QStringLiteral("UpdateSettings.ini"),  QStringLiteral("Update.inf"),
        QStringLiteral("Client Send Log.TXT"), QStringLiteral("Client Error Log.TXT"),
        QStringLiteral("SMS_Error_Log.TXT"),   QStringLiteral("SMSOrlimar_Err_Log.TXT"),
        QStringLiteral("TrayControlErr.TXT"),  QStringLiteral("SMSOrlimar.LOG"),
        QStringLiteral("MSOrlimarErr.log")};
    const QString n = name.trimmed();
    // Every database of the program, its dated backups included, is an .MDB file.
    return own.contains(n, Qt::CaseInsensitive) ||
           n.endsWith(QLatin1String(".MDB"), Qt::CaseInsensitive);
}

UpdateManifest ReadUpdateManifest(const QByteArray& bytes) {
    const QString text = platform::text::decodeOutsideText(bytes);
    const QString s = QStringLiteral("Manifest");
    UpdateManifest m;
    m.File = ProfileString(text, s, QStringLiteral("File"));
    m.Version = ProfileString(text, s, QStringLiteral("Version"));
    m.SHA256 = ProfileString(text, s, QStringLiteral("SHA256"));
    return m;
}

// A negative count is shown as zero, and hours do not wrap: 3661 gives 61 minutes and 1 hour, so
// "01:01:01"; the width of 2 is only a minimum, so 100 hours shows all three digits.
QString TimeLeftText(qint64 seconds) {
    if (seconds < 0) seconds = 0;
    const qint64 minutes = seconds / 60;
    const qint64 hours = minutes / 60;
    return QStringLiteral("%1:%2:%3")
        .arg(hours, 2, 10, QLatin1Char('0'))
        .arg(minutes - hours * 60, 2, 10, QLatin1Char('0'))
        .arg(seconds - minutes * 60, 2, 10, QLatin1Char('0'));
}

// The number is rounded to two decimals and only a leading "0." loses its zero, so 0.5 gives ".50"
// while a negative "-0.50" keeps it.
QString SpeedText(double kiloBytesPerSecond) {
    QString t = QString::number(kiloBytesPerSecond, 'f', 2);
    if (t.startsWith(QLatin1String("0."))) t.remove(0, 1);
    return t;
}

// Takes the run of letters at the start of the trimmed value and compares it with "yes" in any
// case: "YES 1" and "Yes!" are yes, "Yesterday" and an empty value are not.
bool IsYes(const QString& value) {
    const QString text = value.trimmed();
    qsizetype end = 0;
    while (end < text.size() && text[end].isLetter()) ++end;
    return text.left(end).compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0;
}

}  // namespace updateservice
