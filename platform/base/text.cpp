#include "platform/base/text.h"

#include <iconv.h>

#include <QLocale>
#include <QStringDecoder>
#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <utility>

namespace platform::text {
namespace {

// glibc's iconv: Qt 6.4 without ICU has no Windows-1252 codec. Nothing when iconv does not
// know one of the two character sets.
std::optional<QByteArray> convert(const char* to, const char* from, const QByteArray& in,
                                  QByteArrayView replacement) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    QByteArray out;
    out.resize(in.size() * 4 + 8);
    char* src = const_cast<char*>(in.constData());
    size_t srcLeft = static_cast<size_t>(in.size());
    size_t done = 0;  // bytes of `out` written
    const auto room = [&] { return static_cast<size_t>(out.size()) - done; };
    while (srcLeft > 0) {
        char* dst = out.data() + done;
        size_t dstLeft = room();
        const size_t result = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        done = static_cast<size_t>(dst - out.data());
        if (result != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) {
            // Some sets give several characters for one byte.
            out.resize(out.size() * 2);
        } else if (errno == EILSEQ || errno == EINVAL) {
            // Skip one source unit and put the replacement in its place.
            const size_t unit = (std::string_view(from) == "UTF-16LE") ? 2 : 1;
            size_t skip = unit;
            if (unit == 2 && srcLeft >= 4) {
                const auto hi = static_cast<unsigned char>(src[1]);
                if (hi >= 0xD8 && hi <= 0xDB) skip = 4;  // a surrogate pair is one character
            }
            skip = std::min(skip, srcLeft);
            src += skip;
            srcLeft -= skip;
            if (!replacement.isEmpty()) {
                if (room() < static_cast<size_t>(replacement.size()))
                    out.resize(out.size() * 2 + replacement.size());
                std::memcpy(out.data() + done, replacement.data(), replacement.size());
                done += static_cast<size_t>(replacement.size());
            }
        } else {
            break;
        }
    }
    iconv_close(cd);
    out.resize(static_cast<qsizetype>(done));
    return out;
}

// The characters of the bytes 0x80-0xFF; the five codes Windows-1252 leaves undefined pass
// through as the same code point.
const std::array<char16_t, 128>& upperHalf() {
    static const std::array<char16_t, 128> table = [] {
        std::array<char16_t, 128> t{};
        for (int i = 0; i < 128; ++i) {
            const QByteArray one(1, static_cast<char>(0x80 + i));
            const QByteArray utf16 =
                convert("UTF-16LE", "WINDOWS-1252", one, {}).value_or(QByteArray());
            t[static_cast<std::size_t>(i)] =
                utf16.size() == 2
                    ? static_cast<char16_t>(static_cast<unsigned char>(utf16[0]) |
                                            (static_cast<unsigned char>(utf16[1]) << 8))
                    : static_cast<char16_t>(0x80 + i);
        }
        return t;
    }();
    return table;
}

bool isAscii(const QString& s) {
    for (const QChar c : s)
        if (c.unicode() >= 0x80) return false;
    return true;
}

}  // namespace

QByteArray toWindows1252(const QString& s) {
    // Nearly every line is plain ASCII, which is the same bytes in either code page.
    if (isAscii(s)) return s.toLatin1();
    const QByteArray utf16(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
    return convert("WINDOWS-1252", "UTF-16LE", utf16, "?").value_or(QByteArray());
}

QString fromWindows1252(const QByteArray& bytes) {
    QString result(bytes.size(), Qt::Uninitialized);
    QChar* out = result.data();
    for (char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        *out++ = u < 0x80 ? QChar(u) : QChar(upperHalf()[u - 0x80]);
    }
    return result;
}

namespace {

// The bytes without any UTF-8 mark, also one that leaving out another brings together; an end
// of the result that may be the start of one is held back in `held` unless this is the last.
void dropUtf8Marks(QByteArrayView bytes, bool last, QByteArray& out, QByteArray& held) {
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    while (p < end) {
        const char* bf = static_cast<const char*>(std::memchr(p, '\xBF', size_t(end - p)));
        out.append(p, (bf ? bf : end) - p);
        if (!bf) break;
        if (out.endsWith("\xEF\xBB"))
            out.chop(2);
        else
            out.append('\xBF');
        p = bf + 1;
    }
    if (last) return;
    const qsizetype keep = out.endsWith("\xEF\xBB") ? 2 : out.endsWith('\xEF') ? 1 : 0;
    held = out.right(keep);
    out.chop(keep);
}

// How many of a file's first bytes tell whether it is UTF-16 without a mark.
constexpr qsizetype SniffBytes = 512;

// UTF-16 without a mark (as .NET writes it when asked for none) is known by its NULs: most of
// its characters are ASCII, whose other byte is NUL, each at the same side of its pair. A
// Windows-1252 or UTF-8 file with a stray NUL, or NULs after its text, has no such pattern. Text
// mostly in another script (Cyrillic, Greek: 1A 04 is "К") has few NULs, but its line ends are
// CR LF as 0D 00 0A 00 on a pair's boundary and its NULs all at one side.
std::optional<QStringDecoder::Encoding> unmarkedUtf16(QByteArrayView bytes) {
    qsizetype units = 0, lowFirst = 0, highFirst = 0;
    bool crLfLe = false, crLfBe = false;
    const qsizetype n = std::min(bytes.size(), SniffBytes);
    for (qsizetype i = 0; i + 1 < n; i += 2) {
        const bool first = bytes[i] == 0, second = bytes[i + 1] == 0;
        if (i + 3 < n) {
            const QByteArrayView four = bytes.sliced(i, 4);
            crLfLe = crLfLe || four == QByteArrayView("\r\0\n\0", 4);
            crLfBe = crLfBe || four == QByteArrayView("\0\r\0\n", 4);
        }
        if (first && second) continue;  // NUL: filler, says nothing
        ++units;
        if (second) ++lowFirst;
        if (first) ++highFirst;
    }
    const auto plainly = [&](qsizetype these, qsizetype others) {
        return these >= 2 && these * 2 >= units && others * 2 < these;
    };
    if (plainly(lowFirst, highFirst) || (crLfLe && lowFirst >= 2 && highFirst == 0))
        return QStringDecoder::Utf16LE;
    if (plainly(highFirst, lowFirst) || (crLfBe && highFirst >= 2 && lowFirst == 0))
        return QStringDecoder::Utf16BE;
    return std::nullopt;
}

}  // namespace

QByteArray OutsideBytes::take(QByteArrayView piece, bool last) {
    QByteArray in = held_ + piece.toByteArray();
    held_.clear();
    if (!started_) {
        // The coding shows in the first bytes: wait for them unless the file is shorter.
        if (in.size() < SniffBytes && !last) {
            held_ = in;
            return {};
        }
        started_ = true;
        if (in.startsWith("\xFF\xFE") || in.startsWith("\xFE\xFF")) {
            utf16_ = true;
            decoder_ = QStringDecoder(in.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE
                                                                : QStringDecoder::Utf16BE);
            in.remove(0, 2);
        } else if (const std::optional<QStringDecoder::Encoding> unmarked = unmarkedUtf16(in)) {
            utf16_ = true;
            decoder_ = QStringDecoder(*unmarked);
        }
    }
    QByteArray out;
    if (utf16_) {
        // A pair split between two pieces is whole only with the next piece: its first half
        // waits for it rather than going out alone as a replacement character.
        QString text = heldHalf_ + decoder_.decode(in);
        heldHalf_.clear();
        if (!last && !text.isEmpty() && text.back().isHighSurrogate()) {
            heldHalf_ = text.back();
            text.chop(1);
        }
        text.remove(QChar(QChar::ByteOrderMark));
        return text.toUtf8();
    }
    out.reserve(in.size());
    dropUtf8Marks(in, last, out, held_);
    return out;
}

bool isValidUtf8(QByteArrayView bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoding runs when its result is taken.
    const QString text = utf8.decode(bytes);
    return !utf8.hasError();
}

bool looksLikeAnotherCodePage(QByteArrayView bytes) {
    if (std::all_of(bytes.begin(), bytes.end(), [](char b) { return uchar(b) < 0x80; }))
        return false;
    const QString text = fromWindows1252(bytes.toByteArray());  // one character a byte
    // What stands between letters in Windows-1252 text of its own: apostrophes, an em dash, a
    // middle dot (Catalan "l·l"), a soft hyphen, an ellipsis. An en dash there is Mac Roman's ñ.
    const auto joinsWords = [](QChar c) {
        return c == QChar(0x2019) || c == QChar(0x2018) || c == QChar(0xB4) || c == QChar(0x2014) ||
               c == QChar(0xB7) || c == QChar(0xAD) || c == QChar(0x2026);
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const uchar b = uchar(bytes[i]);
        if (b < 0x80) continue;
        if (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) return true;
        const QChar c = text[i];
        const bool letterBefore = i > 0 && text[i - 1].isLetter();
        const bool letterAfter = i + 1 < text.size() && text[i + 1].isLetter();
        if (!c.isLetter() && letterBefore && letterAfter && !joinsWords(c)) return true;
        if ((c == QChar(0x201A) || c == QChar(0x201E) || c == QChar(0x02C6)) && letterBefore)
            return true;
        if (c.isUpper() && i > 0 && text[i - 1].isLower()) return true;
    }
    return false;
}

QString decodeOutsideBytes(QByteArrayView bytes, bool utf8,
                           std::vector<qsizetype>* otherCodePageLines) {
    if (utf8) return QString::fromUtf8(bytes);
    // A file added to by another program, or a line pasted from elsewhere, mixes the two: each
    // line is read as what it is. Line ends are single bytes in either, so they split safely.
    QString out;
    out.reserve(bytes.size());
    qsizetype start = 0;
    qsizetype line = 1;
    const auto take = [&](qsizetype end) {
        const QByteArrayView text = bytes.sliced(start, end - start);
        if (isValidUtf8(text)) {
            out += QString::fromUtf8(text);
            return;
        }
        if (otherCodePageLines && looksLikeAnotherCodePage(text))
            otherCodePageLines->push_back(line);
        out += fromWindows1252(text.toByteArray());
    };
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\r' && bytes[i] != '\n') continue;
        take(i);
        out += QChar(QLatin1Char(bytes[i]));
        // CR LF and CR CR LF end one line: the line is counted at their last byte.
        if (bytes[i] == '\n' || lineEndAt(bytes, i) == 1) ++line;
        start = i + 1;
    }
    take(bytes.size());
    return out;
}

QByteArray readOutsideBytes(const QByteArray& bytes, bool* utf8) {
    OutsideBytes reader;
    QByteArray out = reader.take(bytes, true);
    if (utf8) *utf8 = reader.wasUtf16() || isValidUtf8(out);
    return out;
}

QString decodeOutsideText(const QByteArray& bytes, std::vector<qsizetype>* otherCodePageLines) {
    bool utf8 = false;
    const QByteArray b = readOutsideBytes(bytes, &utf8);
    return decodeOutsideBytes(b, utf8, otherCodePageLines);
}

namespace {

// Names mail and address-book programs write for sets iconv knows by another name.
QByteArray knownName(const QByteArray& upper) {
    static const std::pair<const char*, const char*> aliases[] = {
        {"KS_C_5601-1987", "CP949"},
        {"KS_C_5601-1989", "CP949"},
        {"KS_C_5601", "CP949"},
        {"KSC_5601", "CP949"},
        {"KSC5601", "CP949"},
        {"X-WINDOWS-949", "CP949"},
        {"X-MAC-ROMAN", "MACINTOSH"},
        {"MACROMAN", "MACINTOSH"},
        {"X-MAC-CE", "MAC-CENTRALEUROPE"},
        {"X-MAC-CENTRALEURROMAN", "MAC-CENTRALEUROPE"},
        {"X-MAC-CYRILLIC", "MAC-CYRILLIC"},
        {"X-MAC-UKRAINIAN", "MACUKRAINIAN"},
        {"X-MAC-ICELANDIC", "MAC-IS"},
        {"X-SJIS", "CP932"},
        {"MS_KANJI", "CP932"},
        {"X-MS-CP932", "CP932"},
        {"WINDOWS-31J", "CP932"},
        {"X-EUC-JP", "EUC-JP"},
        {"X-EUC", "EUC-JP"},
        {"X-EUC-TW", "EUC-TW"},
        {"X-GBK", "GBK"},
        {"WINDOWS-936", "GBK"},
        {"ISO-8859-8-I", "ISO-8859-8"},
        {"ISO-8859-8-E", "ISO-8859-8"},
        {"ISO-8859-6-I", "ISO-8859-6"},
        {"ISO-8859-6-E", "ISO-8859-6"},
        {"WINDOWS-874", "CP874"},
        {"X-WINDOWS-874", "CP874"},
        {"DOS-874", "CP874"},
        {"X-CP1250", "CP1250"},
        {"X-CP1251", "CP1251"},
        {"UNICODE-1-1-UTF-8", "UTF-8"},
        {"UNICODE-2-0-UTF-8", "UTF-8"},
        {"X-UNICODE20UTF8", "UTF-8"},
        {"X-UNICODE2-0-UTF-8", "UTF-8"},
        {"UNICODE", "UTF-16LE"},
    };
    for (const auto& [alias, name] : aliases)
        if (upper == alias) return name;
    return upper;
}

}  // namespace

std::optional<QString> decodeNamed(const QByteArray& bytes, const QByteArray& charset) {
    // Only a plain name goes to iconv: no options ("//IGNORE") and nothing path-like.
    if (charset.isEmpty() || charset.size() > 40) return std::nullopt;
    for (const char c : charset)
        if (!std::isalnum(static_cast<unsigned char>(c)) && (c == 0 || !std::strchr("-_.:()", c)))
            return std::nullopt;
    const QByteArray name = knownName(charset.toUpper());
    if (name == "UTF-8" || name == "UTF8") {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        return utf8.decode(bytes);
    }
    if (name == "WINDOWS-1252" || name == "CP1252") return fromWindows1252(bytes);
    const std::optional<QByteArray> utf8 =
        convert("UTF-8", name.constData(), bytes, "\xEF\xBF\xBD");
    if (!utf8) return std::nullopt;
    return QString::fromUtf8(*utf8);
}

QString trimBlanks(const QString& s) {
    qsizetype b = 0, e = s.size();
    while (b < e && s.at(b) == QLatin1Char(' ')) ++b;
    while (e > b && s.at(e - 1) == QLatin1Char(' ')) --e;
    return s.mid(b, e - b);
}

QString shownText(const QString& text, qsizetype length) {
    qsizetype end = text.size();
    if (end > length) {
        end = std::max<qsizetype>(length, 0);
        if (end > 0 && text.at(end - 1).isHighSurrogate()) --end;
    }
    QString shown = text.left(end);
    for (QChar& c : shown)
        if (c.category() == QChar::Other_Control) c = QLatin1Char(' ');
    if (end < text.size()) shown += QLatin1String("...");
    return shown;
}

}  // namespace platform::text

namespace platform::text {

namespace {

// Lower case by the general rule; İ's combining dot is dropped, as the letter is an i.
QString generalFold(const QString& s) {
    QString out = s.toCaseFolded();
    out.replace(QChar(0x130), u'i');
    out.remove(QChar(0x307));
    return out;
}

QString turkishFold(const QString& s) {
    static const QLocale turkish(QLocale::Turkish, QLocale::Turkey);
    return turkish.toLower(s);
}

}  // namespace

bool NameStartsWith(const QString& name, const QString& sought) {
    if (sought.isEmpty()) return true;
    return generalFold(name).startsWith(generalFold(sought)) ||
           turkishFold(name).startsWith(turkishFold(sought));
}

}  // namespace platform::text
