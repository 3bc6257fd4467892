#pragma once
// Files as other programs write them, for the table tests of the readers of outside text: every
// line end (CR LF, LF, CR, CR CR LF and a mix of them), with and without a byte-order mark, in
// UTF-8, Windows-1252 and UTF-16 (also without a mark), and files joined with cat or copy /b.
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <vector>

#include "platform/base/text.h"

namespace testsupport {

enum class LineEnd { CrLf, Lf, Cr, CrCrLf, Mixed };
enum class Coding {
    Utf8,
    Utf8Mark,
    Windows1252,
    Windows1252AfterUtf8Mark,
    Utf16LE,
    Utf16BE,
    Utf16LENoMark,  // as .NET writes it when asked for no mark
    Utf16BENoMark,
};

struct OutsideForm {
    LineEnd end;
    Coding coding;

    QString name() const {
        static const char* ends[] = {"CRLF", "LF", "CR", "CRCRLF", "mixed"};
        static const char* codings[] = {"UTF-8",        "UTF-8 with mark",
                                        "Windows-1252", "Windows-1252 after a UTF-8 mark",
                                        "UTF-16LE",     "UTF-16BE",
                                        "UTF-16LE without a mark", "UTF-16BE without a mark"};
        return QStringLiteral("%1, %2").arg(QLatin1String(ends[int(end)]),
                                            QLatin1String(codings[int(coding)]));
    }

    // The line end written after line `i`; a mixed file goes through all four in turn.
    QString lineEnd(qsizetype i) const {
        static const QString kinds[] = {QStringLiteral("\r\n"), QStringLiteral("\n"),
                                        QStringLiteral("\r"), QStringLiteral("\r\r\n")};
        return kinds[end == LineEnd::Mixed ? i % 4 : qsizetype(end)];
    }

    // The text with its line ends, coded; every line ends with its line end unless
    // `lastLineEnd` is false.
    QByteArray file(const QStringList& lines, bool lastLineEnd = true) const {
        QString text;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            text += lines[i];
            if (i + 1 < lines.size() || lastLineEnd) text += lineEnd(i);
        }
        return code(text);
    }

    QByteArray code(const QString& text) const {
        switch (coding) {
            case Coding::Utf8:
                return text.toUtf8();
            case Coding::Utf8Mark:
                return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
            case Coding::Windows1252:
                return platform::text::toWindows1252(text);
            case Coding::Windows1252AfterUtf8Mark:
                return QByteArray("\xEF\xBB\xBF") + platform::text::toWindows1252(text);
            case Coding::Utf16LE:
            case Coding::Utf16BE:
            case Coding::Utf16LENoMark:
            case Coding::Utf16BENoMark: {
                const bool le = coding == Coding::Utf16LE || coding == Coding::Utf16LENoMark;
                QByteArray out(coding == Coding::Utf16LE   ? "\xFF\xFE"
                               : coding == Coding::Utf16BE ? "\xFE\xFF"
                                                           : "");
                for (const QChar c : text) {
                    const char lo = char(c.unicode() & 0xFF), hi = char(c.unicode() >> 8);
                    if (le)
                        out.append(lo).append(hi);
                    else
                        out.append(hi).append(lo);
                }
                return out;
            }
        }
        return {};
    }
};

// Every form: each line end in each coding.
inline std::vector<OutsideForm> AllOutsideForms() {
    std::vector<OutsideForm> out;
    for (const LineEnd e :
         {LineEnd::CrLf, LineEnd::Lf, LineEnd::Cr, LineEnd::CrCrLf, LineEnd::Mixed})
        for (const Coding c : {Coding::Utf8, Coding::Utf8Mark, Coding::Windows1252,
                               Coding::Windows1252AfterUtf8Mark, Coding::Utf16LE, Coding::Utf16BE,
                               Coding::Utf16LENoMark, Coding::Utf16BENoMark})
            out.push_back({e, c});
    return out;
}

// Files joined as cat or copy /b join them: byte after byte, each keeping its own mark.
inline QByteArray Joined(const std::vector<QByteArray>& files) {
    QByteArray out;
    for (const QByteArray& f : files) out += f;
    return out;
}

// UTF-8 text in another character set ("CP850", "MACINTOSH"...) as iconv writes it; a character
// the set lacks is left out. Empty when iconv could not run.
inline QByteArray InCharacterSet(const char* set, const QString& text) {
    QProcess iconv;
    iconv.start(QStringLiteral("iconv"), {QStringLiteral("-c"), QStringLiteral("-f"),
                                          QStringLiteral("UTF-8"), QStringLiteral("-t"),
                                          QLatin1String(set)});
    iconv.write(text.toUtf8());
    iconv.closeWriteChannel();
    if (!iconv.waitForFinished(30000) || iconv.exitStatus() != QProcess::NormalExit)
        return QByteArray();
    return iconv.readAllStandardOutput();
}

}  // namespace testsupport
