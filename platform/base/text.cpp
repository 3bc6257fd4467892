#include "platform/base/text.h"

#include <iconv.h>

#include <QStringDecoder>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>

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

QString decodeOutsideText(const QByteArray& bytes) {
    QByteArray b = bytes;
    if (b.startsWith("\xEF\xBB\xBF")) b.remove(0, 3);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString s = utf8.decode(b);
    if (!utf8.hasError()) return s;
    return fromWindows1252(bytes);
}

std::optional<QString> decodeNamed(const QByteArray& bytes, const QByteArray& charset) {
    // Only a plain name goes to iconv: no options ("//IGNORE") and nothing path-like.
    if (charset.isEmpty() || charset.size() > 40) return std::nullopt;
    for (const char c : charset)
        if (!std::isalnum(static_cast<unsigned char>(c)) && (c == 0 || !std::strchr("-_.:()", c)))
            return std::nullopt;
    const QByteArray name = charset.toUpper();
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

}  // namespace platform::text
