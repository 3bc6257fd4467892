#include "client/contacts/vcard.h"

#include <QList>
#include <QStringList>

namespace vcard {
namespace {

bool isQuotedPrintable(const QByteArray& line) {
    const qsizetype colon = line.indexOf(':');
    return colon > 0 && line.left(colon).toUpper().contains("QUOTED-PRINTABLE");
}

// Folded lines (a line break followed by a blank or a tab) are joined, as are the soft line
// breaks of quoted-printable values in version 2.1 cards.
QList<QByteArray> unfold(const QByteArray& text) {
    QList<QByteArray> lines;
    for (QByteArray raw : text.split('\n')) {
        if (raw.endsWith('\r')) raw.chop(1);
        if (!lines.isEmpty() && !raw.isEmpty() && (raw[0] == ' ' || raw[0] == '\t')) {
            lines.last() += raw.mid(1);
        } else if (!lines.isEmpty() && lines.last().endsWith('=') &&
                   isQuotedPrintable(lines.last())) {
            lines.last().chop(1);
            lines.last() += raw;
        } else {
            lines.append(raw);
        }
    }
    return lines;
}

QByteArray decodeQuotedPrintable(const QByteArray& in) {
    QByteArray out;
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] == '=' && i + 2 < in.size()) {
            bool ok = false;
            const int v = in.mid(i + 1, 2).toInt(&ok, 16);
            if (ok) {
                out += char(v);
                i += 2;
                continue;
            }
        }
        out += in[i];
    }
    return out;
}

QString unescape(const QString& in) {
    QString out;
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] == u'\\' && i + 1 < in.size()) {
            const QChar c = in[++i];
            out += (c == u'n' || c == u'N') ? QChar(u'\n') : c;
        } else {
            out += in[i];
        }
    }
    return out;
}

struct Property {
    QByteArray name;    // upper case, without a group prefix
    QStringList types;  // upper case TYPE values, bare 2.1 parameters included
    QString value;
};

// The name and parameters end at the first colon outside double quotes.
bool split(const QByteArray& line, Property& p) {
    bool quoted = false;
    qsizetype colon = -1;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == '"')
            quoted = !quoted;
        else if (line[i] == ':' && !quoted) {
            colon = i;
            break;
        }
    }
    if (colon <= 0) return false;
    const QList<QByteArray> parts = line.left(colon).split(';');
    p.name = parts[0].trimmed().toUpper();
    if (const qsizetype dot = p.name.lastIndexOf('.'); dot >= 0) p.name = p.name.mid(dot + 1);
    bool qp = false;
    QByteArray charset = "UTF-8";
    for (qsizetype i = 1; i < parts.size(); ++i) {
        QByteArray param = parts[i].trimmed().toUpper();
        QByteArray key = "TYPE", values = param;
        if (const qsizetype eq = param.indexOf('='); eq >= 0) {
            key = param.left(eq).trimmed();
            values = param.mid(eq + 1).trimmed();
        }
        values.replace('"', "");
        if (key == "TYPE") {
            for (const QByteArray& v : values.split(','))
                p.types << QString::fromLatin1(v.trimmed());
        } else if (key == "ENCODING" && values == "QUOTED-PRINTABLE") {
            qp = true;
        } else if (key == "CHARSET") {
            charset = values;
        }
        if (param == "QUOTED-PRINTABLE") qp = true;
    }
    QByteArray raw = line.mid(colon + 1);
    if (qp) raw = decodeQuotedPrintable(raw);
    // Version 2.1 files may name a legacy character set; any other than UTF-8 is read as Latin-1.
    p.value = (charset == "UTF-8" || charset == "UTF8") ? QString::fromUtf8(raw)
                                                        : QString::fromLatin1(raw);
    return true;
}

}  // namespace

std::vector<Card> Parse(const QByteArray& text) {
    std::vector<Card> cards;
    int depth = 0;
    Card card;
    // Files saved by some desktop programs begin with a UTF-8 byte-order mark, which is no part
    // of the first line's property name.
    const QByteArray bom("\xEF\xBB\xBF");
    for (const QByteArray& line : unfold(text.startsWith(bom) ? text.mid(bom.size()) : text)) {
        Property p;
        if (!split(line, p)) continue;
        const QString upperValue = p.value.trimmed().toUpper();
        if (p.name == "BEGIN" && upperValue == QStringLiteral("VCARD")) {
            if (depth++ == 0) card = Card();
            continue;
        }
        if (p.name == "END" && upperValue == QStringLiteral("VCARD")) {
            if (depth > 0 && --depth == 0) cards.push_back(card);
            continue;
        }
        if (depth != 1) continue;
        if (p.name == "FN") {
            card.FullName = unescape(p.value);
        } else if (p.name == "TEL" && card.Mobile.isEmpty() &&
                   p.types.contains(QStringLiteral("CELL"))) {
            QString number = unescape(p.value);
            if (number.startsWith(QStringLiteral("tel:"), Qt::CaseInsensitive))
                number = number.mid(4);
            card.Mobile = number;
        } else if ((p.name == "KIND" || p.name == "X-ADDRESSBOOKSERVER-KIND") &&
                   upperValue == QStringLiteral("GROUP")) {
            card.IsGroup = true;
        }
    }
    return cards;
}

}  // namespace vcard
