/*
 * Writes and reads the line protocol between the chooser and its search host. Writers build one
 * tab-split line per message, with every text field cut to FieldCap characters and escaped.
 * readRequest parses the window's request on the host side. Reader assembles the host's output
 * into lines and hands each to take, which checks its shape and decodes it into a Message; after
 * its first fault Reader reads nothing more.
 */
#include "client/accounting/searchpipe.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace accounting::searchpipe {

namespace {

// A row line carries exactly this many fields after its 'W', both when written and when read.
constexpr int RowFields = 7;

// Bytes below 0x20 (tab and line ends among them), DEL and '%' itself are escaped, so no field can
// hold the tab or newline that splits the line.
bool escaped(unsigned char c) { return c < 0x20 || c == 0x7f || c == '%'; }

// Works on UTF-8 bytes, so characters beyond ASCII pass through unchanged; a tab, byte 0x09,
// becomes "%09" and '%' becomes "%25".
QByteArray escape(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size());
    static const char hex[] = "0123456789ABCDEF";
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        if (escaped(c)) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

QByteArray field(const QString& text) { return escape(text.left(FieldCap)); }

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// False for a stray '%', a bad escape or a raw control byte.
bool unescape(const QByteArray& bytes, QString& out) {
    QByteArray raw;
    raw.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == '%') {
            // An escape needs two more bytes, so "%4" at the end of a field fails rather than
            // reading past it.
            if (i + 2 >= bytes.size()) return false;
            const int hi = hexValue(bytes[i + 1]);
            const int lo = hexValue(bytes[i + 2]);
            if (hi < 0 || lo < 0) return false;
            raw += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else if (escaped(c)) {
            return false;
        } else {
            raw += static_cast<char>(c);
        }
    }
    out = QString::fromUtf8(raw);
    return true;
}

bool unfield(const QByteArray& bytes, QString& out) {
    // The cap is checked after decoding and counted in characters, matching the cut that field()
    // makes when writing.
    return unescape(bytes, out) && out.size() <= FieldCap;
}

bool number(const QByteArray& bytes, qint64 low, qint64 high, qint64& out) {
    // Anything over twelve bytes is refused before conversion. The canonical-form test turns away
    // "07", "+7" or " 7", so only the exact text QByteArray::number gives passes.
    if (bytes.isEmpty() || bytes.size() > 12) return false;
    bool ok = false;
    out = bytes.toLongLong(&ok);
    return ok && out >= low && out <= high && QByteArray::number(out) == bytes;
}

QByteArray line(char kind, std::initializer_list<QByteArray> parts) {
    QByteArray out(1, kind);
    for (const QByteArray& p : parts) out += '\t' + p;
    return out + '\n';
}

}  // namespace

QByteArray rowLine(const QStringList& texts) {
    QByteArray out(1, 'W');
    // Missing texts are written as empty fields and texts past the seventh are dropped, so the
    // line always has seven fields.
    for (int c = 0; c < RowFields; ++c) out += '\t' + field(texts.value(c));
    return out + '\n';
}
QByteArray passedOverLine(const QString& entry) { return line('P', {field(entry)}); }
QByteArray failedLine(long n, const QString& description) {
    return line('E', {QByteArray::number(static_cast<qint64>(n)), field(description)});
}
QByteArray noMatchesLine() { return "N\n"; }
QByteArray listedLine(int found) { return line('L', {QByteArray::number(found)}); }
QByteArray connectedLine() { return "C\n"; }
QByteArray doneLine() { return "D\n"; }

QByteArray requestLine(int kind, int activeStatus, const QString& nameStart,
                       const QString& connection) {
    // The connection text is not cut: it goes whole or the search fails on the wrong text.
    return line('Q', {QByteArray::number(kind), QByteArray::number(activeStatus),
                      field(nameStart), escape(connection)});
}

QByteArray testRequestLine(const QString& connection) {
    return line('T', {escape(connection)});
}

bool readRequest(const QByteArray& l, Request& out) {
    const QList<QByteArray> parts = l.split('\t');
    // A test request carries only the connection; the rest of `out` is reset to its defaults.
    if (parts.size() == 2 && parts[0] == "T") {
        out = Request{};
        out.test = true;
        return unescape(parts[1], out.connection);
    }
    if (parts.size() != 5 || parts[0] != "Q") return false;
    qint64 kind = 0, active = 0;
    if (!number(parts[1], 0, 100, kind) || !number(parts[2], 0, 100, active)) return false;
    out.test = false;
    out.kind = static_cast<int>(kind);
    out.activeStatus = static_cast<int>(active);
    // The connection may be longer than a field.
    return unfield(parts[3], out.nameStart) && unescape(parts[4], out.connection);
}

bool Reader::feed(const char* bytes, qsizetype size, std::vector<Message>& out) {
    if (!fault_.isEmpty()) return false;
    // What fits under the total is read; the rest is the fault.
    const qsizetype allowed = static_cast<qsizetype>(std::min<qint64>(size, totalCap_ - total_));
    total_ += allowed;
    for (qsizetype i = 0; i < allowed;) {
        const char* end = static_cast<const char*>(memchr(bytes + i, '\n', allowed - i));
        const qsizetype n = end ? end - (bytes + i) : allowed - i;
        // The cap applies to the line held so far plus this piece, so a long line spread over many
        // feeds is caught too.
        if (line_.size() + n > LineCap) {
            fault_ = QStringLiteral("it wrote a line longer than %1 bytes").arg(LineCap);
            return false;
        }
        line_.append(bytes + i, n);
        i += n;
        if (!end) break;
        ++i;
        QByteArray whole;
        whole.swap(line_);
        if (!take(whole, out)) return false;
    }
    if (allowed < size) {
        fault_ = QStringLiteral("it wrote more than %1 bytes").arg(totalCap_);
        return false;
    }
    return true;
}

bool Reader::take(const QByteArray& l, std::vector<Message>& out) {
    const auto bad = [&] {
        // Its start, as a person can read it in a box.
        constexpr int Shown = 40;
        // Up to four bytes a character are taken so that Shown characters survive decoding;
        // controls, format characters and surrogates are shown as '?'.
        QString start = QString::fromUtf8(l.left(4 * Shown));
        for (QChar& c : start)
            if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
                c.isSurrogate())
                c = u'?';
        if (start.size() > Shown) start = start.left(Shown) + QStringLiteral("...");
        fault_ = QStringLiteral("it wrote a line that is not part of a search: \"%1\"").arg(start);
        return false;
    };
    if (done_) return bad();
    const QList<QByteArray> parts = l.split('\t');
    // An empty line splits into one empty part and fails here, as does a kind of more than one
    // byte.
    if (parts[0].size() != 1) return bad();
    Message m{Message::Done, 0, {}};
    const auto fields = [&](qsizetype from) {
        for (qsizetype p = from; p < parts.size(); ++p) {
            QString text;
            if (!unfield(parts[p], text)) return false;
            m.fields.append(text);
        }
        return true;
    };
    switch (parts[0][0]) {
        case 'W':
            m.kind = Message::Row;
            if (parts.size() != 1 + RowFields || !fields(1)) return bad();
            break;
        case 'P':
            m.kind = Message::PassedOver;
            if (parts.size() != 2 || !fields(1)) return bad();
            break;
        case 'E':
            m.kind = Message::Failed;
            // The number may be anything from the qint32 minimum to the quint32 maximum, so a
            // 32-bit value passes whether it was written as signed or unsigned.
            if (parts.size() != 3 ||
                !number(parts[1], std::numeric_limits<qint32>::min(),
                        std::numeric_limits<quint32>::max(), m.number) ||
                !fields(2))
                return bad();
            break;
        case 'N':
            m.kind = Message::NoMatches;
            if (parts.size() != 1) return bad();
            break;
        case 'L':
            m.kind = Message::Listed;
            if (parts.size() != 2 ||
                !number(parts[1], 0, std::numeric_limits<qint32>::max(), m.number))
                return bad();
            break;
        case 'C':
            m.kind = Message::Connected;
            if (parts.size() != 1) return bad();
            break;
        case 'D':
            m.kind = Message::Done;
            if (parts.size() != 1) return bad();
            done_ = true;
            break;
        default:
            return bad();
    }
    out.push_back(std::move(m));
    return true;
}

}  // namespace accounting::searchpipe
