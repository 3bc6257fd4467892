#include "client/contacts/vcard.h"

#include <QList>
#include <QStringList>
#include <atomic>
#include <optional>

#include "platform/base/text.h"

namespace vcard {
namespace {

std::atomic<qsizetype> parameterBytesScanned{0};

// Hands each logical line to `take`, in order. Folded lines (a line break followed by a blank or
// a tab) are joined, as are the soft line breaks of quoted-printable values in version 2.1
// cards (a line ending in '='). A logical line only grows at its end, so its name and parameters
// (up to the first colon) are looked at once, not at every break.
template <class Take>
void unfold(QByteArrayView text, Take&& take) {
    QByteArray line;
    bool started = false;
    qsizetype colon = -1;   // in `line`; -1 while none is seen
    qsizetype scanned = 0;  // how far `line` has been searched for it
    bool quotedPrintable = false;
    auto noteColon = [&] {
        if (colon >= 0) return;
        colon = line.indexOf(':', scanned);
        parameterBytesScanned += (colon < 0 ? line.size() : colon) - scanned;
        scanned = line.size();
        if (colon > 0) {
            quotedPrintable = line.left(colon).toUpper().contains("QUOTED-PRINTABLE");
            parameterBytesScanned += colon;
        }
    };
    for (qsizetype start = 0;;) {
        const qsizetype end = text.indexOf('\n', start);
        QByteArrayView raw = text.sliced(start, (end < 0 ? text.size() : end) - start);
        if (raw.endsWith('\r')) raw.chop(1);
        if (started && line.endsWith('=') && (noteColon(), quotedPrintable)) {
            // A soft break goes on with the next line whole: a blank it begins with is text.
            line.chop(1);
            line += raw;
        } else if (started && !raw.isEmpty() && (raw[0] == ' ' || raw[0] == '\t')) {
            line += raw.sliced(1);
        } else {
            if (started) take(line);
            line = raw.toByteArray();
            started = true;
            colon = -1;
            scanned = 0;
            quotedPrintable = false;
        }
        if (end < 0) break;
        start = end + 1;
    }
    take(line);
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
    QString unknownCharset;  // as the card names it; "" when the value was decoded by its own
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
    QByteArray charset;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray asWritten = parts[i].trimmed();
        QByteArray param = asWritten.toUpper();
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
            charset = asWritten.mid(asWritten.indexOf('=') + 1).trimmed().replace('"', "");
        }
        if (param == "QUOTED-PRINTABLE") qp = true;
    }
    QByteArray raw = line.mid(colon + 1);
    if (qp) raw = decodeQuotedPrintable(raw);
    // Version 2.1 files may name a legacy character set; one this program does not know is
    // read as Latin-1, and the caller is told.
    if (charset.isEmpty()) {
        p.value = QString::fromUtf8(raw);
    } else if (std::optional<QString> decoded = platform::text::decodeNamed(raw, charset)) {
        p.value = std::move(*decoded);
    } else {
        p.value = QString::fromLatin1(raw);
        p.unknownCharset = QString::fromLatin1(charset);
    }
    return true;
}

}  // namespace

qsizetype ParameterBytesScanned() { return parameterBytesScanned; }

std::vector<Card> Parse(const QByteArray& text, QStringList* unknownCharsets) {
    std::vector<Card> cards;
    int depth = 0;
    Card card;
    // Files saved by some desktop programs begin with a UTF-8 byte-order mark, which is no part
    // of the first line's property name.
    const QByteArray bom("\xEF\xBB\xBF");
    QByteArrayView all(text);
    if (all.startsWith(bom)) all = all.sliced(bom.size());
    unfold(all, [&](const QByteArray& line) {
        Property p;
        if (!split(line, p)) return;
        const QString upperValue = p.value.trimmed().toUpper();
        if (p.name == "BEGIN" && upperValue == QStringLiteral("VCARD")) {
            if (depth++ == 0) card = Card();
            return;
        }
        if (p.name == "END" && upperValue == QStringLiteral("VCARD")) {
            if (depth > 0 && --depth == 0) cards.push_back(card);
            return;
        }
        if (depth != 1) return;
        const auto noteCharset = [&] {
            if (unknownCharsets && !p.unknownCharset.isEmpty() &&
                !unknownCharsets->contains(p.unknownCharset, Qt::CaseInsensitive))
                unknownCharsets->append(p.unknownCharset);
        };
        if (p.name == "FN") {
            noteCharset();
            card.FullName = unescape(p.value);
        } else if (p.name == "TEL" && card.Mobile.isEmpty() &&
                   p.types.contains(QStringLiteral("CELL"))) {
            noteCharset();
            QString number = unescape(p.value);
            if (number.startsWith(QStringLiteral("tel:"), Qt::CaseInsensitive))
                number = number.mid(4);
            card.Mobile = number;
        } else if ((p.name == "KIND" || p.name == "X-ADDRESSBOOKSERVER-KIND") &&
                   upperValue == QStringLiteral("GROUP")) {
            card.IsGroup = true;
        }
    });
    return cards;
}

}  // namespace vcard
