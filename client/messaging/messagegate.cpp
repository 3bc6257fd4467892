#include "client/messaging/messagegate.h"

#include <QLocale>
#include <QSet>
#include <QStringList>
#include <algorithm>
#include <vector>

#include "client/messaging/messageparts.h"
#include "client/records/phonetext.h"
#include "client/records/signedinaccount.h"
#include "platform/base/text.h"

namespace MSMS {

namespace {

// The characters beyond ASCII that Windows-1252 has a byte for.
const QSet<char32_t>& carriedAboveAscii() {
    static const QSet<char32_t> set = [] {
        QSet<char32_t> s;
        QByteArray all;
        for (int b = 0x80; b < 0x100; ++b) all.append(char(b));
        const QString chars = platform::text::fromWindows1252(all);
        for (const QChar c : chars) {
            const QString one(c);
            if (platform::text::fromWindows1252(platform::text::toWindows1252(one)) == one)
                s.insert(c.unicode());
        }
        return s;
    }();
    return set;
}

// The text's code points; a surrogate without its pair stands as itself.
std::vector<char32_t> codePoints(const QString& text) {
    std::vector<char32_t> out;
    out.reserve(std::size_t(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out.push_back(QChar::surrogateToUcs4(c, text.at(i + 1)));
            ++i;
        } else {
            out.push_back(c.unicode());
        }
    }
    return out;
}

bool isLineEnd(char32_t c) { return c == u'\r' || c == u'\n'; }

QString codePoint(char32_t c) {
    return QStringLiteral("U+") +
           QStringLiteral("%1").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
}

// A message no SMS can carry: billed as parts beyond counting, or refused by the service.
QString tooLong(const QString& written) {
    return QStringLiteral(
               "The message is too long to go as an SMS: it has %1 characters, and an SMS "
               "carries at most %2 (%3 parts of 153), or %4 when a character outside the GSM "
               "alphabet makes it go as Unicode.")
        .arg(QLocale(QLocale::English).toString(qlonglong(written.size())))
        .arg(QLocale(QLocale::English).toString(MostMessageParts * 153))
        .arg(MostMessageParts)
        .arg(QLocale(QLocale::English).toString(MostMessageParts * 67));
}

}  // namespace

bool IsEmptyMessage(const QString& text) {
    // "||" is the service's line break: a text of nothing else shows as an empty message.
    QString rest = text;
    rest.remove(QStringLiteral("||"));
    return rest.trimmed().isEmpty();
}

QString UncarriedCharacters(const QString& text) {
    QStringList named;
    QSet<char32_t> seen;
    for (const char32_t c : codePoints(text)) {
        if (c < 0x80 || carriedAboveAscii().contains(c) || seen.contains(c)) continue;
        seen.insert(c);
        // A lone surrogate or a control character is named by its number alone.
        const bool printable = QChar::isPrint(c) && !QChar::isSurrogate(c);
        named << (printable ? QStringLiteral("%1 (%2)").arg(QString::fromUcs4(&c, 1), codePoint(c))
                            : codePoint(c));
    }
    return named.join(QStringLiteral(", "));
}

QString GateRefusal(const QString& phone, const QString& written, const QString& zone) {
    const QString trimmedPhone = phone.trimmed();
    if (trimmedPhone.isEmpty()) return QStringLiteral("There is no phone number.");
    const records::PhoneReading reading = records::ReadPhoneNumber(trimmedPhone, zone);
    if (!reading.refusal.isEmpty()) return reading.refusal;
    // What goes on the request line: the number with its country code.
    if (reading.digits.size() < LeastPhoneDigits || reading.digits.size() > MostPhoneDigits)
        return QStringLiteral("\"%1\" is not a phone number the service takes (%2 to %3 digits).")
            .arg(trimmedPhone)
            .arg(LeastPhoneDigits)
            .arg(MostPhoneDigits);
    // Each character the phone shows comes from at most two written ("||", CR LF), and trailing
    // blanks do not go: a text longer than twice the most any SMS holds is too long without
    // counting its parts.
    qsizetype goes = written.size();
    while (goes > 0 && written.at(goes - 1).isSpace()) --goes;
    if (goes > 2 * qsizetype(MostMessageParts) * 160) return tooLong(written);
    // The text is judged as the request line carries it: composed, so that a letter and its
    // accent written apart (macOS copies) are the one character they show.
    const QString text = written.normalized(QString::NormalizationForm_C);
    if (IsEmptyMessage(text)) return QStringLiteral("The message is empty.");
    if (CountMessageParts(text).parts > MostMessageParts) return tooLong(written);
    QStringList controls;
    for (const char32_t c : codePoints(text)) {
        if (isLineEnd(c) || QChar::category(c) != QChar::Other_Control) continue;
        if (!controls.contains(codePoint(c))) controls << codePoint(c);
    }
    if (!controls.isEmpty())
        return QStringLiteral("The message holds control characters (%1).")
            .arg(controls.join(QStringLiteral(", ")));
    if (const QString uncarried = UncarriedCharacters(text); !uncarried.isEmpty())
        return QStringLiteral(
                   "The message holds characters the service cannot carry: %1. "
                   "Take them out or put others in their place.")
            .arg(uncarried);
    return QString();
}

}  // namespace MSMS
