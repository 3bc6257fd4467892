#include "platform/base/text.h"

#include <iconv.h>

#include <QStringDecoder>
#include <array>
#include <cerrno>

namespace platform::text {
namespace {

// glibc's iconv: Qt 6.4 without ICU has no Windows-1252 codec.
QByteArray convert(const char* to, const char* from, const QByteArray& in, char replacement) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return {};
    QByteArray out;
    out.resize(in.size() * 4 + 8);
    char* src = const_cast<char*>(in.constData());
    size_t srcLeft = static_cast<size_t>(in.size());
    char* dst = out.data();
    size_t dstLeft = static_cast<size_t>(out.size());
    while (srcLeft > 0) {
        if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) != static_cast<size_t>(-1)) break;
        if (errno == EILSEQ || errno == EINVAL) {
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
            if (replacement != 0 && dstLeft > 0) {
                *dst++ = replacement;
                --dstLeft;
            }
        } else {
            break;
        }
    }
    iconv_close(cd);
    out.resize(static_cast<int>(dst - out.data()));
    return out;
}

// The characters of the bytes 0x80-0xFF; the five codes Windows-1252 leaves undefined pass
// through as the same code point.
const std::array<char16_t, 128>& upperHalf() {
    static const std::array<char16_t, 128> table = [] {
        std::array<char16_t, 128> t{};
        for (int i = 0; i < 128; ++i) {
            const QByteArray one(1, static_cast<char>(0x80 + i));
            const QByteArray utf16 = convert("UTF-16LE", "WINDOWS-1252", one, 0);
            t[static_cast<std::size_t>(i)] =
                utf16.size() == 2 ? static_cast<char16_t>(static_cast<unsigned char>(utf16[0]) |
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
    return convert("WINDOWS-1252", "UTF-16LE", utf16, '?');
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

QString trimBlanks(const QString& s) {
    qsizetype b = 0, e = s.size();
    while (b < e && s.at(b) == QLatin1Char(' ')) ++b;
    while (e > b && s.at(e - 1) == QLatin1Char(' ')) --e;
    return s.mid(b, e - b);
}

}  // namespace platform::text
