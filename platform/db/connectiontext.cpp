/*
 * Reads and writes ODBC "key=value;" text in one pass by index: parseConnectionString splits it
 * into ordered pairs, joinConnectionString braces every value with braceValue so the result parses
 * back to the same pairs, and the lookup helpers match keys in any case and take the first match.
 */
#include "platform/db/connectiontext.h"

namespace platform::db {

QList<ConnectionAttribute> parseConnectionString(const QString& text) {
    QList<ConnectionAttribute> out;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const qsizetype keyStart = i;
        while (i < n && text[i] != QLatin1Char('=') && text[i] != QLatin1Char(';')) ++i;
        ConnectionAttribute a{text.mid(keyStart, i - keyStart).trimmed(), QString()};
        // A piece with no "=" stops at ";" or at the end of the text and keeps its empty value.
        if (i < n && text[i] == QLatin1Char('=')) {
            ++i;
            while (i < n && text[i] == QLatin1Char(' ')) ++i;
            if (i < n && text[i] == QLatin1Char('{')) {
                ++i;
                while (i < n) {
                    if (text[i] == QLatin1Char('}')) {
                        // Inside braces "}}" is one "}": "{a}}b}" gives the value "a}b"; a lone
                        // "}" closes the value.
                        if (i + 1 < n && text[i + 1] == QLatin1Char('}')) {
                            a.value += QLatin1Char('}');
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    a.value += text[i++];
                }
                // Anything between the closing brace and the next ";" is not part of the value.
                while (i < n && text[i] != QLatin1Char(';')) ++i;
            } else {
                const qsizetype valueStart = i;
                while (i < n && text[i] != QLatin1Char(';')) ++i;
                a.value = text.mid(valueStart, i - valueStart).trimmed();
            }
        }
        // Steps past the ";" so the next key starts after it; at the end of the text the loop
        // simply stops.
        if (i < n) ++i;  // the ";"
        // A piece with an empty key (";;" or "=x") is dropped along with its value.
        if (!a.key.isEmpty()) out.append(a);
    }
    return out;
}

QString braceValue(const QString& value) {
    QString v = value;
    // Doubling before wrapping lets the parser's "}}" rule give the value back: "a}b" becomes
    // "{a}}b}".
    v.replace(QLatin1Char('}'), QLatin1String("}}"));
    return QLatin1Char('{') + v + QLatin1Char('}');
}

QString joinConnectionString(const QList<ConnectionAttribute>& attributes) {
    QString out;
    for (const ConnectionAttribute& a : attributes)
        out += a.key + QLatin1Char('=') + braceValue(a.value) + QLatin1Char(';');
    return out;
}

const ConnectionAttribute* attributeReadAsMore(const QList<ConnectionAttribute>& attributes,
                                               const QStringList& exempt) {
    for (const ConnectionAttribute& a : attributes)
        if (a.value.contains(QLatin1Char(';')) && !exempt.contains(a.key, Qt::CaseInsensitive))
            return &a;
    return nullptr;
}

QString attributeValue(const QList<ConnectionAttribute>& attributes, const QString& key) {
    for (const ConnectionAttribute& a : attributes)
        if (a.key.compare(key, Qt::CaseInsensitive) == 0) return a.value;
    return QString();
}

bool hasAttribute(const QList<ConnectionAttribute>& attributes, const QString& key) {
    for (const ConnectionAttribute& a : attributes)
        if (a.key.compare(key, Qt::CaseInsensitive) == 0) return true;
    return false;
}

QList<ConnectionAttribute> withoutAttribute(QList<ConnectionAttribute> attributes,
                                            const QString& key) {
    attributes.removeIf(
        [&](const ConnectionAttribute& a) { return a.key.compare(key, Qt::CaseInsensitive) == 0; });
    return attributes;
}

bool isOdbcConnectionText(const QString& text) {
    const QList<ConnectionAttribute> attributes = parseConnectionString(text);
    // A text with no "=" names a file even though it parses to a key-only piece, as "DSN" alone
    // does.
    if (attributes.isEmpty() || !text.contains(QLatin1Char('='))) return false;
    const QString& first = attributes.front().key;
    // Only the first attribute decides: "UID=x;DSN=y" is not taken as ODBC text.
    for (const char* key : {"DSN", "DRIVER", "FILEDSN"})
        if (first.compare(QLatin1String(key), Qt::CaseInsensitive) == 0) return true;
    return false;
}

}  // namespace platform::db
