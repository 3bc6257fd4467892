/*
 * Escapes text for qbXML output and reverses the escaping, one character at a time.
 * AppendXmlEscaped copies each run of plain bytes in one append; PlainRunEnd finds the run sixteen
 * bytes at a time with SSE2, or byte by byte through the kPlain table. Every other byte becomes an
 * entity, is dropped, or is decoded as a character of the code page and written as a decimal
 * reference. XmlEscapeString and XmlUnescapeString build their result in a separate string and
 * assign it back at the end.
 */
#include "acctlink/xml/xmlescape.h"

#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "acctlink/base/codepage.h"
#include "acctlink/base/resultcodes.h"

namespace acctlink {

namespace {

// Bytes written as they are: printable ASCII but the five markup characters, and tab, CR, LF.
struct PlainBytes {
    // Built at compile time. It must give the same answer as the SSE2 test in PlainRunEnd, or the
    // output would depend on the CPU the code runs on.
    bool plain[256] = {};
    constexpr PlainBytes() {
        for (int b = 32; b < 0x80; ++b) plain[b] = true;
        for (char c : {'&', '<', '>', '"', '\''}) plain[static_cast<unsigned char>(c)] = false;
        for (char c : {'\t', '\n', '\r'}) plain[static_cast<unsigned char>(c)] = true;
    }
};

constexpr PlainBytes kPlain;

// Where the run of plain bytes from i ends: sixteen bytes a step where the CPU can.
inline int PlainRunEnd(const char* text, int i, int length) {
#if defined(__SSE2__)
    const __m128i space = _mm_set1_epi8(' ');
    while (length - i >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        // Signed, bytes from 0x80 up compare below the space too.
        const __m128i below = _mm_cmplt_epi8(v, space);
        const __m128i kept = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t')),
                                                       _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))),
                                          _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')));
        __m128i markup = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('&')),
                                      _mm_cmpeq_epi8(v, _mm_set1_epi8('<')));
        markup = _mm_or_si128(markup, _mm_cmpeq_epi8(v, _mm_set1_epi8('>')));
        markup = _mm_or_si128(markup, _mm_cmpeq_epi8(v, _mm_set1_epi8('"')));
        markup = _mm_or_si128(markup, _mm_cmpeq_epi8(v, _mm_set1_epi8('\'')));
        // A byte stops the run when it is below the space and is not TAB, LF or CR, or when it is
        // one of the five markup characters. Example: a block whose third byte is '<' gives a mask
        // with bit 2 lowest, so the run ends at i + 2.
        const __m128i stop = _mm_or_si128(_mm_andnot_si128(kept, below), markup);
        if (int bits = _mm_movemask_epi8(stop))
            return i + __builtin_ctz(static_cast<unsigned>(bits));
        i += 16;
    }
#endif
    while (i < length && kPlain.plain[static_cast<unsigned char>(text[i])]) ++i;
    return i;
}

}  // namespace

int AppendXmlEscaped(const char* text, int length, int codePage, CDynString& out) {
    for (int i = 0; i < length;) {
        int run = PlainRunEnd(text, i, length);
        // A run is copied in one append; the loop then comes back with i at the byte that stopped
        // it.
        if (run > i) {
            if (int r = out.Append(text + i, run - i)) return r;
            i = run;
            continue;
        }
        auto b = static_cast<unsigned char>(text[i]);
        const char* entity = nullptr;
        switch (b) {
            case '&':
                entity = "&amp;";
                break;
            case '<':
                entity = "&lt;";
                break;
            case '>':
                entity = "&gt;";
                break;
            case '"':
                entity = "&quot;";
                break;
            case '\'':
                entity = "&apos;";
                break;
            default:
                break;
        }
        if (entity) {
            if (int r = out.AppendText(entity)) return r;
            ++i;
            continue;
        }
        // Control bytes other than TAB, LF and CR are dropped rather than escaped.
        if (b < 0x80) {
            if (b >= 32 || b == '\t' || b == '\n' || b == '\r') {
                if (int r = out.AppendChar(static_cast<char>(b))) return r;
            }
            ++i;
            continue;
        }
        // A byte that is no character of the code page is written by its own value.
        char32_t codePoint = 0;
        // DecodeCodePoint gives the number of bytes the character takes; zero or less means the
        // bytes form no character of the code page. Example: a two-byte character for code point
        // 233 is written as "&#233;" and i moves on by two.
        int taken = DecodeCodePoint(text + i, length - i, codePage, codePoint);
        if (taken <= 0) {
            codePoint = b;
            taken = 1;
        }
        if (int r = out.Append("&#", 2)) return r;
        if (int r = out.AppendInt(static_cast<int>(codePoint))) return r;
        if (int r = out.AppendChar(';')) return r;
        i += taken;
    }
    return Result::NoError;
}

// Zero when the first byte already needs escaping.
int XmlPlainLength(const char* text, int length) { return PlainRunEnd(text, 0, length); }

int XmlEscapeString(CDynString& text, int codePage) {
    // Escaped into a separate string, so an error while escaping leaves text as it was.
    CDynString escaped;
    if (int r = AppendXmlEscaped(text.GetBuffer(), text.GetLength(), codePage, escaped)) return r;
    return text.AssignN(escaped.GetBuffer(), escaped.GetLength());
}

int XmlUnescapeString(CDynString& text, int codePage) {
    static const struct {
        const char* entity;
        char value;
    } entities[] = {
        {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&apos;", '\''}, {"&quot;", '"'}};
    const char* in = text.GetBuffer();
    int length = text.GetLength();
    std::string out;
    out.reserve(static_cast<size_t>(length));
    for (int i = 0; i < length;) {
        // Each "&" is tried against the five entities, then as a decimal reference; any other byte
        // is copied as it is.
        if (in[i] != '&') {
            out += in[i++];
            continue;
        }
        bool done = false;
        for (const auto& e : entities) {
            size_t n = std::strlen(e.entity);
            if (static_cast<size_t>(length - i) >= n && std::memcmp(in + i, e.entity, n) == 0) {
                out += e.value;
                i += static_cast<int>(n);
                done = true;
                break;
            }
        }
        if (done) continue;
        // Only decimal references are read: "&#x41;" fails the digit test and is copied byte by
        // byte as written.
        if (i + 2 < length && in[i + 1] == '#' && in[i + 2] >= '0' && in[i + 2] <= '9') {
            int end = i + 2;
            unsigned long value = 0;
            while (end < length && in[end] >= '0' && in[end] <= '9') {
                // Once the value passes the last code point, digits stop adding to it, so it
                // cannot overflow. Such a reference fails the test below: its "&" is copied as
                // text and the digits follow one by one.
                if (value <= 0x10FFFF)
                    value = value * 10 + static_cast<unsigned long>(in[end] - '0');
                ++end;
            }
            // The character that ends the digits (normally ";") belongs to the reference.
            int consumed = end < length ? end + 1 : end;
            std::string bytes;
            // A code point the code page cannot encode also leaves the "&" as text, and the rest
            // of the reference follows unchanged.
            if (value <= 0x10FFFF &&
                EncodeCodePoint(static_cast<char32_t>(value), codePage, bytes)) {
                out += bytes;
                i = consumed;
                continue;
            }
        }
        out += in[i++];
    }
    return text.AssignN(out.data(), static_cast<int>(out.size()));
}

}  // namespace acctlink
