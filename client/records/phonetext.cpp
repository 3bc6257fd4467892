#include "client/records/phonetext.h"

#include <QRegularExpression>
#include <QStringList>

#include "client/records/signedinaccount.h"

namespace records {

namespace {

bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

int digitCount(QStringView text) {
    int n = 0;
    for (const QChar c : text) n += isAsciiDigit(c);
    return n;
}

QString notANumber(const QString& text, const QString& why) {
    return QStringLiteral("\"%1\" is not one phone number: %2.").arg(text, why);
}

// Blanks of every kind people and spreadsheets put between groups of digits.
bool isBlank(QChar c) { return c == u' ' || c == u'\t' || c == QChar(0xA0) || c == QChar(0x202F); }

}  // namespace

PhoneReading ReadPhoneNumber(const QString& text) {
    PhoneReading out;
    QString s = text.trimmed();
    if (s.isEmpty()) return out;
    // A spreadsheet cell of a number that became a floating-point value: "412000001.0".
    static const QRegularExpression floatForm(QStringLiteral(R"(^\+?\d+\.0+$)"));
    static const QRegularExpression exponentForm(QStringLiteral(R"(^\+?\d+(\.\d+)?[eE][+-]?\d+$)"));
    if (exponentForm.match(s).hasMatch()) {
        out.refusal = notANumber(
            s, QStringLiteral("it was written as a number in exponent form, which lost digits"));
        return out;
    }
    if (floatForm.match(s).hasMatch()) {
        s.truncate(s.indexOf(u'.'));
        out.fromFloat = true;
    }
    // An extension: "#2", "x12", "ext. 3", "extn 4", "poste 5", "Durchwahl", "int.".
    static const QRegularExpression extension(
        QStringLiteral(R"((#|\d\s*x\s*\d|\b(ext|extn|extension|poste|durchwahl|dw|int)\b))"),
        QRegularExpression::CaseInsensitiveOption);
    if (extension.match(s).hasMatch()) {
        out.refusal = notANumber(s, QStringLiteral("it holds an extension, which a text "
                                                   "message cannot reach"));
        return out;
    }
    // Two numbers in one cell: "0412 000 004 / 02 9876 5432", "0412000004, 0298765432",
    // "0412 000 004 or 02 9876 5432". A slash between short groups is a separator
    // ("089/123456"), between two numbers it parts them.
    static const QRegularExpression parts(
        QStringLiteral(R"(\s*(?:[/,;&|\n\r]|\b(?:or|ou|oder|o|of)\b)\s*)"),
        QRegularExpression::CaseInsensitiveOption);
    const QStringList pieces = s.split(parts, Qt::SkipEmptyParts);
    int whole = 0;
    for (const QString& piece : pieces) whole += digitCount(piece) >= 8;
    if (whole >= 2) {
        out.refusal = notANumber(s, QStringLiteral("it holds %1 numbers").arg(whole));
        return out;
    }
    // A trunk "(0)" after the country code: "+61 (0)412 345 602", "0044 (0) 20 7946 0000",
    // "61 (0)412 345 602"; a "(0)" at the start is a national number's own 0.
    static const QRegularExpression trunk(
        QStringLiteral(R"(^((?:\+|00)?\s*\d{1,3})\s*\(\s*0\s*\))"));
    s.replace(trunk, QStringLiteral("\\1 "));
    QString digits;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (isAsciiDigit(c)) {
            digits.append(c);
        } else if (c == u'+' && digits.isEmpty() && i == 0) {
            out.international = true;
        } else if (!(isBlank(c) || c == u'-' || c == u'.' || c == u'/' || c == u'(' || c == u')' ||
                     c == QChar(0x2010) || c == QChar(0x2011) || c == QChar(0x2013))) {
            out.refusal = notANumber(s, QStringLiteral("it holds \"%1\"").arg(c));
            return out;
        }
    }
    if (digits.isEmpty()) {
        out.refusal = notANumber(s, QStringLiteral("it holds no digits"));
        return out;
    }
    if (!out.international && digits.startsWith(QLatin1String("00"))) out.international = true;
    const qsizetype internationalDigits =
        out.international && digits.startsWith(QLatin1String("00")) && !s.startsWith(u'+')
            ? digits.size() - 2
            : digits.size();
    if (internationalDigits > MostInternationalDigits) {
        out.refusal = QStringLiteral(
                          "\"%1\" has %2 digits; a phone number has at most %3 with its country "
                          "code.")
                          .arg(s)
                          .arg(internationalDigits)
                          .arg(MostInternationalDigits);
        return out;
    }
    out.digits = digits;
    return out;
}

QString ServicePhoneDigits(const QString& phone, const QString& zone) {
    const PhoneReading reading = ReadPhoneNumber(phone);
    QString d = reading.digits;
    if (!reading.refusal.isEmpty())
        for (const QChar c : phone)
            if (isAsciiDigit(c)) d.append(c);
    if (!(LeadingNumber(zone) > 0.0) || d.size() <= 2) return d;
    if (d.startsWith(u'0') && !d.startsWith(QLatin1String("00"))) return zone + d.mid(1);
    return d;
}

bool IsMissingValueMark(const QString& text) {
    const QString t = text.trimmed();
    return t == QLatin1String("NA") || t == QLatin1String("\\N");
}

}  // namespace records
