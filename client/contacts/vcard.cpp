#include "client/contacts/vcard.h"

#include <QList>
#include <QRegularExpression>
#include <QStringList>
#include <atomic>
#include <map>
#include <optional>

#include "platform/base/text.h"

namespace vcard {
namespace {

std::atomic<qsizetype> parameterBytesScanned{0};

// Whether a line starts with BEGIN:VCARD or END:VCARD (any letter case), whatever follows on it.
bool startsWithMarker(QByteArrayView line, QByteArrayView marker) {
    return line.size() >= marker.size() &&
           QByteArrayView(line.first(marker.size())).compare(marker, Qt::CaseInsensitive) == 0;
}
const QByteArrayView BeginMarker("BEGIN:VCARD");
const QByteArrayView EndMarker("END:VCARD");

// Hands each logical line to `take`, in order. Lines end at CR LF, LF, CR or CR CR LF. Folded
// lines (a line break followed by a blank or a tab) are joined, the blank dropped, or kept while
// `keepFoldBlank` is set (version 2.1 folds at a blank that belongs to the value); so are the
// soft line breaks of quoted-printable values (a line ending in '='), unless the next line begins
// or ends a card: a damaged value never swallows its card's end. A logical line only grows at its
// end, so its name and parameters (up to the first colon) are looked at once, not at every break.
template <class Take>
void unfold(QByteArrayView text, const bool& keepFoldBlank, Take&& take) {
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
    platform::text::forEachLine(text, [&](QByteArrayView raw) {
        const bool marker = startsWithMarker(raw, BeginMarker) || startsWithMarker(raw, EndMarker);
        if (started && !marker && line.endsWith('=') && (noteColon(), quotedPrintable)) {
            // A soft break goes on with the next line whole: a blank it begins with is text.
            line.chop(1);
            line += raw;
        } else if (started && !raw.isEmpty() && (raw[0] == ' ' || raw[0] == '\t')) {
            line += keepFoldBlank ? raw : raw.sliced(1);
        } else {
            if (started) take(line);
            line = raw.toByteArray();
            started = true;
            colon = -1;
            scanned = 0;
            quotedPrintable = false;
        }
    });
    if (started) take(line);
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
        // A soft break with nothing after it (the value's card ended there) is no text.
        if (in[i] == '=' && i + 1 == in.size()) break;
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
    QByteArray name;         // upper case, without a group prefix
    QByteArray group;        // the group prefix ("ITEM1" of "item1.TEL"), upper case
    QStringList types;       // upper case TYPE values, bare 2.1 parameters included
    bool preferred = false;  // TYPE=PREF (2.1, 3.0) or a PREF parameter (4.0)
    QString value;
    QString unknownCharset;  // as the card names it; "" when the value was decoded by its own
};

// The name and parameters end at the first colon outside double quotes.
bool split(const QByteArray& line, Property& p, bool utf8File) {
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
    if (const qsizetype dot = p.name.lastIndexOf('.'); dot >= 0) {
        p.group = p.name.left(dot);
        p.name = p.name.mid(dot + 1);
    }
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
        } else if (key == "PREF") {
            p.preferred = true;
        } else if (key == "ENCODING" && values == "QUOTED-PRINTABLE") {
            qp = true;
        } else if (key == "CHARSET") {
            charset = asWritten.mid(asWritten.indexOf('=') + 1).trimmed().replace('"', "");
        }
        if (param == "QUOTED-PRINTABLE") qp = true;
    }
    p.preferred = p.preferred || p.types.contains(QStringLiteral("PREF"));
    QByteArray raw = line.mid(colon + 1);
    if (qp) raw = decodeQuotedPrintable(raw);
    // Version 2.1 files may name a legacy character set; one this program does not know is
    // read as Latin-1, and the caller is told.
    // Without a set named, 8-bit and quoted-printable text follows the rule for all outside
    // text: UTF-8 when it is valid UTF-8, else the Windows code page.
    if (charset.isEmpty()) {
        p.value =
            platform::text::decodeOutsideBytes(raw, utf8File || platform::text::isValidUtf8(raw));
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

// A TEL value as the number a message goes to: a tel: URI's scheme and its parameters other
// than an extension (";phone-context=...") dropped; an extension stays, so that the number is
// refused by name rather than sent without it.
static QString telNumber(const QString& value) {
    QString number = unescape(value).trimmed();
    if (number.startsWith(QStringLiteral("tel:"), Qt::CaseInsensitive)) number.remove(0, 4);
    const QStringList parts = number.split(u';');
    number = parts.first().trimmed();
    for (qsizetype i = 1; i < parts.size(); ++i)
        if (parts[i].trimmed().startsWith(QStringLiteral("ext="), Qt::CaseInsensitive))
            number += u';' + parts[i].trimmed();
    return number;
}

// The words of a number's label (X-ABLabel, as Apple writes custom and stock labels:
// "Work mobile", "_$!<Mobile>!$_"), as shown.
static QString labelWords(const QString& value) {
    QString label = unescape(value).trimmed();
    if (label.startsWith(QStringLiteral("_$!<")) && label.endsWith(QStringLiteral(">!$_")))
        label = label.mid(4, label.size() - 8);
    return label;
}

// Whether a label's words say the number is a mobile one, in the languages address books
// write them.
static bool saysMobile(const QString& label) {
    static const QRegularExpression words(
        QStringLiteral(R"(\b(mobile?|mobiel|cell|cellular|cellphone|celular|handy|portable|)"
                       R"(m[oó]vil|gsm|iphone)\b)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return words.match(label).hasMatch();
}

// A structured value's parts (N: family;given;additional;prefix;suffix), escapes undone.
static QStringList components(const QString& value) {
    QStringList parts(1);
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == u'\\' && i + 1 < value.size()) {
            parts.back() += value[i];
            parts.back() += value[++i];
        } else if (value[i] == u';') {
            parts.append(QString());
        } else {
            parts.back() += value[i];
        }
    }
    for (QString& part : parts) part = unescape(part).trimmed();
    return parts;
}

std::vector<Card> Parse(const QByteArray& text, QStringList* unknownCharsets,
                        QStringList* unclosedCards) {
    std::vector<Card> cards;
    int depth = 0;
    Card card;
    QString nameFromN;             // given and family names, for a card without FN
    QString nameFromOrg;           // the organisation, for a card of neither
    bool mobilePreferred = false;  // the card's mobile was marked preferred
    // Numbers in a group ("item1.TEL") whose kind their label (item1.X-ABLabel) tells.
    struct Grouped {
        QString number;
        bool preferred = false;
    };
    std::map<QByteArray, Grouped> grouped;
    Grouped labelled;  // the first number labelled in words that say no kind
    QString labelledWords;
    bool keepFoldBlank = false;    // the card is version 2.1
    bool agentFollows = false;     // a 2.1 AGENT property whose card comes next
    // The one reader of outside text: UTF-16 becomes UTF-8, byte-order marks (also those of
    // joined files) are left out.
    platform::text::OutsideBytes outside;
    const QByteArray bytes = outside.take(text, true);
    const bool utf8File = outside.wasUtf16();
    const auto finish = [&](bool closed) {
        if (card.FullName.isEmpty()) card.FullName = nameFromN;
        if (card.FullName.isEmpty()) card.FullName = nameFromOrg;
        // A card without a mobile shows its number labelled in words, with the words.
        if (card.Mobile.isEmpty() && !labelled.number.isEmpty()) {
            card.Mobile = labelled.number;
            card.MobileLabel = labelledWords;
        }
        cards.push_back(card);
        if (!closed && unclosedCards) {
            const QString name = card.FullName.isEmpty() ? card.Mobile : card.FullName;
            unclosedCards->append(name.isEmpty() ? QStringLiteral("(no name)") : name);
        }
    };
    const auto begin = [&] {
        card = Card();
        nameFromN.clear();
        nameFromOrg.clear();
        mobilePreferred = false;
        grouped.clear();
        labelled = Grouped();
        labelledWords.clear();
        keepFoldBlank = false;
        agentFollows = false;
        depth = 1;
    };
    const auto line = [&](QByteArrayView l) {
        // BEGIN and END count at a line's start whatever follows them: files joined without a
        // line end after a card's END give END:VCARDBEGIN:VCARD, read as two lines.
        for (bool marked = true; marked;) {
            marked = false;
            for (const QByteArrayView marker : {BeginMarker, EndMarker}) {
                if (!startsWithMarker(l, marker)) continue;
                if (marker == BeginMarker) {
                    if (depth == 0) {
                        begin();
                    } else if (depth > 1 || agentFollows) {
                        ++depth;  // a card nested in this one (2.1 AGENT) is passed over
                        agentFollows = false;
                    } else {
                        finish(false);  // a card without END ends where the next begins
                        begin();
                    }
                } else if (depth > 0 && --depth == 0) {
                    finish(true);
                }
                l = l.sliced(marker.size()).trimmed();
                if (l.isEmpty()) return;
                marked = true;
                break;
            }
        }
        Property p;
        if (!split(l.toByteArray(), p, utf8File)) return;
        if (depth != 1) return;
        agentFollows = p.name == "AGENT" && p.value.trimmed().isEmpty();
        const QString upperValue = p.value.trimmed().toUpper();
        const auto noteCharset = [&] {
            if (unknownCharsets && !p.unknownCharset.isEmpty() &&
                !unknownCharsets->contains(p.unknownCharset, Qt::CaseInsensitive))
                unknownCharsets->append(p.unknownCharset);
        };
        if (p.name == "VERSION") {
            keepFoldBlank = p.value.trimmed() == QStringLiteral("2.1");
        } else if (p.name == "FN") {
            noteCharset();
            card.FullName = unescape(p.value);
        } else if (p.name == "N") {
            noteCharset();
            const QStringList parts = components(p.value);
            nameFromN = (parts.value(1) + u' ' + parts.value(0)).trimmed();
        } else if (p.name == "ORG") {
            noteCharset();
            nameFromOrg = components(p.value).value(0);
        } else if (p.name == "TEL" && p.types.contains(QStringLiteral("CELL"))) {
            // The first mobile number, or the one the card marks preferred.
            noteCharset();
            if (card.Mobile.isEmpty() || (p.preferred && !mobilePreferred)) {
                mobilePreferred = p.preferred;
                card.Mobile = telNumber(p.value);
            }
        } else if (p.name == "TEL" && !p.group.isEmpty()) {
            noteCharset();
            grouped[p.group] = {telNumber(p.value), p.preferred};
        } else if (p.name == "X-ABLABEL" && grouped.count(p.group)) {
            const Grouped& number = grouped[p.group];
            const QString words = labelWords(p.value);
            if (saysMobile(words)) {
                if (card.Mobile.isEmpty() || (number.preferred && !mobilePreferred)) {
                    mobilePreferred = number.preferred;
                    card.Mobile = number.number;
                }
            } else if (labelled.number.isEmpty() && !words.isEmpty()) {
                labelled = number;
                labelledWords = words;
            }
        } else if ((p.name == "KIND" || p.name == "X-ADDRESSBOOKSERVER-KIND") &&
                   upperValue == QStringLiteral("GROUP")) {
            card.IsGroup = true;
        }
    };
    unfold(bytes, keepFoldBlank, line);
    // A card the file ends inside is read as far as it goes.
    if (depth > 0) finish(false);
    return cards;
}

}  // namespace vcard
