/*
 * Converts between UTF-16 texts, single code points and the byte texts of Windows code pages,
 * mapping each code page number to an iconv name. Whole texts go through KeptConverter and
 * ConvertAll: converters are kept per thread, and each bad unit is replaced and the conversion
 * goes on. Single code points are encoded and decoded directly for UTF-8 and Windows-1252
 * (including code page 0). Any other code page goes through a CachedConverter to or from UTF-32LE.
 * Every kept descriptor is reset before use, so no shift state carries from one call into the
 * next.
 */
#include "acctlink/base/codepage.h"

#include <errno.h>
#include <iconv.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "acctlink/base/dynstring.h"
#include "acctlink/base/resultcodes.h"

namespace acctlink {

namespace {

// Owns one iconv descriptor. A failed iconv_open leaves the (iconv_t)-1 value, which ok() reports
// and the destructor does not close.
class Converter {
public:
    Converter(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~Converter() {
        if (ok()) iconv_close(m_cd);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return m_cd; }

private:
    iconv_t m_cd;
};

// Opening a converter loads its code page's module and tables, and closing the last one unloads
// them again: a converter for each pair of encodings is opened once per thread and kept, put back
// to its initial state before each use.
const Converter& KeptConverter(const std::string& to, const std::string& from) {
    static thread_local std::map<std::pair<std::string, std::string>, std::unique_ptr<Converter>>
        kept;
    // Past 16 pairs the whole map of this thread is emptied, and the next lookups reopen their
    // converters.
    if (kept.size() > 16) kept.clear();  // a few code pages are in use; never one per call
    // operator[] makes an empty slot for a new pair. A slot whose earlier open failed is opened
    // again on every lookup.
    std::unique_ptr<Converter>& cv = kept[{to, from}];
    if (!cv || !cv->ok()) cv = std::make_unique<Converter>(to.c_str(), from.c_str());
    // Calling iconv with all null pointers returns the descriptor to its initial shift state.
    if (cv->ok()) iconv(cv->get(), nullptr, nullptr, nullptr, nullptr);
    return *cv;
}

// Runs iconv over the whole input; a unit the target cannot hold or the source does not form is
// replaced and skipped, so one bad character never loses the rest of the text.
template <typename In>
bool ConvertAll(const Converter& cv, const In* data, size_t bytes, size_t unitSize,
                const char* replacement, size_t replacementSize, std::string& out) {
    // iconv takes a non-const char** for its input, which it reads and advances.
    char* in = const_cast<char*>(reinterpret_cast<const char*>(data));
    size_t left = bytes;
    char buffer[1024];
    while (left > 0) {
        char* to = buffer;
        size_t room = sizeof buffer;
        // iconv advances in and to and lowers left and room by what it consumed and produced.
        // Whatever it produced is appended next, even on error.
        size_t r = iconv(cv.get(), &in, &left, &to, &room);
        out.append(buffer, static_cast<size_t>(to - buffer));
        if (r == static_cast<size_t>(-1)) {
            // E2BIG only means the 1024-byte buffer is full. Its bytes are already appended, so
            // the loop goes on with an empty buffer.
            if (errno == E2BIG) continue;
            // EILSEQ is an invalid or unrepresentable unit, and EINVAL an incomplete one at the
            // end. Any other error returns false, and both callers then drop the partial output.
            if (errno != EILSEQ && errno != EINVAL) return false;
            size_t skip = unitSize;
            // For UTF-16 input, a high surrogate with at least four bytes left is skipped as four
            // bytes, so a pair gets one replacement. For example, 6 bytes left starting with
            // 0xD83D give a skip of 4.
            if (unitSize == 2 && left >= 4) {
                // A surrogate pair is one character.
                char16_t high;
                std::memcpy(&high, in, 2);
                if (high >= 0xD800 && high <= 0xDBFF) skip = 4;
            }
            // The skip is clamped to the bytes left. A lone trailing byte is then consumed, and
            // the loop ends.
            if (skip > left) skip = left;
            in += skip;
            left -= skip;
            out.append(replacement, replacementSize);
            // The descriptor is reset after a bad unit, so the bytes that follow are read from the
            // initial state.
            iconv(cv.get(), nullptr, nullptr, nullptr, nullptr);
        }
    }
    char* to = buffer;
    size_t room = sizeof buffer;
    // The last call with null input writes any closing shift sequence into the buffer.
    iconv(cv.get(), nullptr, nullptr, &to, &room);
    out.append(buffer, static_cast<size_t>(to - buffer));
    return true;
}

// Windows-1252 is the code page of nearly every document here: its characters are decoded and
// encoded without a converter. 0 marks the five bytes that are no character.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Code page 0 counts as Windows-1252, matching kSystemAnsiCodePage.
bool IsWindows1252(int codePage) { return codePage == 0 || codePage == 1252; }

// Opening a converter loads the code page's tables: one character at a time, the last one
// opened for each direction is kept per thread.
class CachedConverter {
public:
    CachedConverter(bool toCodePage) : m_toCodePage(toCodePage) {}
    ~CachedConverter() { Close(); }
    // The descriptor is reopened only when the code page changes or the last open failed, so a
    // code page iconv cannot open is tried again on each call. It is reset before being returned.
    iconv_t Get(int codePage) {
        if (m_cd == reinterpret_cast<iconv_t>(-1) || codePage != m_codePage) {
            Close();
            std::string name = CodePageName(codePage);
            m_cd = m_toCodePage ? iconv_open(name.c_str(), "UTF-32LE")
                                : iconv_open("UTF-32LE", name.c_str());
            m_codePage = codePage;
        }
        if (m_cd != reinterpret_cast<iconv_t>(-1)) iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        return m_cd;
    }

private:
    void Close() {
        if (m_cd != reinterpret_cast<iconv_t>(-1)) iconv_close(m_cd);
        m_cd = reinterpret_cast<iconv_t>(-1);
    }
    bool m_toCodePage;
    int m_codePage = -1;
    iconv_t m_cd = reinterpret_cast<iconv_t>(-1);
};

}  // namespace

std::string CodePageName(int codePage) {
    // 0 and 1252 both give "WINDOWS-1252".
    if (codePage == 0) codePage = kSystemAnsiCodePage;
    switch (codePage) {
        case kUtf8CodePage:
            return "UTF-8";
        case 65000:
            return "UTF-7";
        case 1200:
            return "UTF-16LE";
        case 1201:
            return "UTF-16BE";
        case 20127:
            return "ASCII";
        case 20866:
            return "KOI8-R";
        case 21866:
            return "KOI8-U";
        case 51932:
            return "EUC-JP";
        case 51949:
            return "EUC-KR";
        case 54936:
            return "GB18030";
        default:
            break;
    }
    // 1250 to 1258 give WINDOWS-n, and 28591 to 28606 give ISO-8859-1 to ISO-8859-16 (28592 gives
    // ISO-8859-2). Any other number becomes CPn, e.g. 932 gives "CP932", and iconv_open decides
    // whether that name exists.
    if (codePage >= 1250 && codePage <= 1258) return "WINDOWS-" + std::to_string(codePage);
    if (codePage >= 28591 && codePage <= 28606)
        return "ISO-8859-" + std::to_string(codePage - 28590);
    return "CP" + std::to_string(codePage);
}

int WideToCodePage(const char16_t* wide, int codePage, CDynString& out) {
    int count = 0;
    // Counts the UTF-16 units up to the first zero unit. A null text counts 0 and gives an empty
    // result.
    if (wide) {
        while (wide[count]) ++count;
    }
    return WideToCodePage(wide, count, codePage, out);
}

int WideToCodePage(const char16_t* wide, int count, int codePage, CDynString& out) {
    std::string bytes;
    if (wide && count > 0) {
        const Converter& cv = KeptConverter(CodePageName(codePage), "UTF-16LE");
        // The input is count*2 bytes and each unit the code page lacks becomes "?". If the
        // converter cannot open or iconv fails hard, the result is empty rather than partial.
        if (!cv.ok() || !ConvertAll(cv, wide, static_cast<size_t>(count) * 2, 2, "?", 1, bytes)) {
            bytes.clear();
        }
    }
    // The byte count must fit in an int with one byte to spare for AssignN's terminator.
    if (bytes.size() > static_cast<size_t>(INT32_MAX - 1)) return Result::OutOfMemory;
    return out.AssignN(bytes.data(), static_cast<int>(bytes.size()));
}

std::u16string CodePageToWide(const char* text, int count, int codePage) {
    std::string bytes;
    if (text && count > 0) {
        const Converter& cv = KeptConverter("UTF-16LE", CodePageName(codePage));
        // The two bytes of U+FFFD, in memory order, are appended for each bad byte.
        static const char16_t replacement = 0xFFFD;
        if (!cv.ok() || !ConvertAll(cv, text, static_cast<size_t>(count), 1,
                                    reinterpret_cast<const char*>(&replacement), 2, bytes)) {
            bytes.clear();
        }
    }
    // The output bytes are reinterpreted two at a time as char16_t.
    std::u16string wide(bytes.size() / 2, u'\0');
    std::memcpy(wide.data(), bytes.data(), wide.size() * 2);
    return wide;
}

bool EncodeCodePoint(char32_t codePoint, int codePage, std::string& out) {
    // NUL, values past U+10FFFF and surrogate halves are never encoded, whatever the code page.
    if (codePoint == 0 || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
        return false;
    }
    // Standard UTF-8 layout. For example, U+00E9 gives 0xC0|3 = 0xC3, then 0x80|0x29 = 0xA9.
    if (codePage == kUtf8CodePage) {
        if (codePoint < 0x80) {
            out += static_cast<char>(codePoint);
        } else if (codePoint < 0x800) {
            out += static_cast<char>(0xC0 | (codePoint >> 6));
            out += static_cast<char>(0x80 | (codePoint & 0x3F));
        } else if (codePoint < 0x10000) {
            out += static_cast<char>(0xE0 | (codePoint >> 12));
            out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (codePoint & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (codePoint >> 18));
            out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (codePoint & 0x3F));
        }
        return true;
    }
    // For every other code page, a code point below 0x80 is written as its own byte.
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
        return true;
    }
    if (IsWindows1252(codePage)) {
        // In Windows-1252, 0xA0 to 0xFF equal their code points. The byte for 0x80 to 0x9F is
        // found by searching the table: index plus 0x80. A zero entry never matches, since
        // codePoint is nonzero here.
        if (codePoint >= 0xA0 && codePoint <= 0xFF) {
            out += static_cast<char>(codePoint);
            return true;
        }
        for (int i = 0; i < 32; ++i) {
            if (kWindows1252High[i] && kWindows1252High[i] == codePoint) {
                out += static_cast<char>(0x80 + i);
                return true;
            }
        }
        return false;
    }
    static thread_local CachedConverter encoder(true);
    iconv_t cd = encoder.Get(codePage);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    // The code point as UTF-32LE: four little-endian bytes, the top one always zero.
    char in[4] = {static_cast<char>(codePoint & 0xFF), static_cast<char>((codePoint >> 8) & 0xFF),
                  static_cast<char>((codePoint >> 16) & 0xFF), 0};
    char* from = in;
    size_t left = 4;
    char buffer[16];
    char* to = buffer;
    size_t room = sizeof buffer;
    // Any conversion failure, including a code point the code page lacks, returns false with
    // nothing added to out.
    if (iconv(cd, &from, &left, &to, &room) == static_cast<size_t>(-1)) return false;
    // Flushes any closing shift sequence after the character.
    iconv(cd, nullptr, nullptr, &to, &room);
    out.append(buffer, static_cast<size_t>(to - buffer));
    return true;
}

int DecodeCodePoint(const char* text, int count, int codePage, char32_t& codePoint) {
    // No bytes means no character, so 0 is returned and codePoint is left untouched.
    if (count <= 0) return 0;
    const auto* b = reinterpret_cast<const unsigned char*>(text);
    if (codePage == kUtf8CodePage) {
        int need;
        char32_t cp;
        // Continuation bytes used as leads are rejected here, and so are lead bytes 0xC0, 0xC1 and
        // 0xF5 to 0xFF, so two-byte overlong forms never decode.
        if (b[0] < 0x80) {
            codePoint = b[0];
            return 1;
        } else if (b[0] >= 0xC2 && b[0] <= 0xDF) {
            need = 1, cp = b[0] & 0x1F;
        } else if (b[0] >= 0xE0 && b[0] <= 0xEF) {
            need = 2, cp = b[0] & 0x0F;
        } else if (b[0] >= 0xF0 && b[0] <= 0xF4) {
            need = 3, cp = b[0] & 0x07;
        } else {
            return 0;
        }
        // A character cut off by count gives 0, the same as an invalid one.
        if (count < need + 1) return 0;
        for (int i = 1; i <= need; ++i) {
            if ((b[i] & 0xC0) != 0x80) return 0;
            cp = (cp << 6) | (b[i] & 0x3F);
        }
        // Refuses overlong three- and four-byte forms, values past U+10FFFF and encoded
        // surrogates. For example, E0 80 80 builds cp 0, which is below 0x800, and gives 0.
        if ((need == 2 && cp < 0x800) || (need == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF)) {
            return 0;
        }
        codePoint = cp;
        return need + 1;
    }
    if (b[0] < 0x80) {
        codePoint = b[0];
        return 1;
    }
    if (IsWindows1252(codePage)) {
        // Bytes 0x80 to 0x9F index the table at b-0x80. A zero entry gives 0 bytes, meaning no
        // character.
        codePoint = b[0] >= 0xA0 ? b[0] : kWindows1252High[b[0] - 0x80];
        return codePoint ? 1 : 0;
    }
    static thread_local CachedConverter decoder(false);
    iconv_t cd = decoder.Get(codePage);
    if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
    // Tries 1, 2, 3 and then 4 bytes until iconv yields exactly one 4-byte UTF-32LE unit, so a
    // character's length is found by trial. The reset before each try keeps a failed shorter try
    // from leaving state.
    for (int take = 1; take <= 4 && take <= count; ++take) {
        char* from = const_cast<char*>(text);
        size_t left = static_cast<size_t>(take);
        char buffer[16];
        char* to = buffer;
        size_t room = sizeof buffer;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd, &from, &left, &to, &room) != static_cast<size_t>(-1) && to - buffer == 4) {
            const auto* u = reinterpret_cast<const unsigned char*>(buffer);
            // Rebuilds the code point from the four little-endian output bytes.
            codePoint = u[0] | (u[1] << 8) | (u[2] << 16) | (static_cast<char32_t>(u[3]) << 24);
            return take;
        }
    }
    return 0;
}

}  // namespace acctlink
