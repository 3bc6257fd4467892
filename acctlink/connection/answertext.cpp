/*
 * Works out which character set an answer body declares and recodes the body into a requested code
 * page. DeclaredCharset checks in turn a UTF-8 byte order mark, an XML declaration at the body's
 * start, the charset in a Content-Type header, and finally whether the bytes are valid UTF-8
 * beyond ASCII. AnswerToCodePage maps that name to a code page number through CodePageOfCharset,
 * converts through UTF-16, and replaces the body only when the conversion succeeds. DeclaredValue
 * serves both the declaration and the header, reading a name = value pair quoted or bare.
 */
#include "acctlink/connection/answertext.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "acctlink/base/bytetext.h"
#include "acctlink/base/codepage.h"
#include "acctlink/base/dynstring.h"

namespace acctlink {

namespace {

// An XML declaration whose "?>" lies 512 or more bytes after "<?xml" is not searched for an
// encoding.
constexpr size_t kDeclarationWindow = 512;

// The quoted value after `name` = in text, or "".
std::string DeclaredValue(const std::string& text, const char* name) {
    // The name is searched in a lowercased copy, then the value is cut from the original text so
    // it keeps its case; only the first occurrence counts.
    const std::string lower = AsciiLower(text);
    size_t at = lower.find(name);
    if (at == std::string::npos) return {};
    at += std::strlen(name);
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    if (at >= text.size() || text[at] != '=') return {};
    ++at;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    if (at >= text.size()) return {};
    // A quoted value runs to the same quote character and an unclosed one gives ""; a bare value
    // stops at a blank, tab, semicolon or line end, so "charset=utf-8; x" gives "utf-8".
    const char quote = text[at];
    if (quote == '"' || quote == '\'') {
        const size_t end = text.find(quote, at + 1);
        return end == std::string::npos ? std::string() : text.substr(at + 1, end - at - 1);
    }
    size_t end = at;
    while (end < text.size() && !std::strchr(" \t;\r\n", text[end])) ++end;
    return text.substr(at, end - at);
}

// True only when at least one byte is beyond ASCII and every such sequence decodes as UTF-8; an
// all-ASCII text gives false.
bool ValidUtf8WithNonAscii(const std::string& s) {
    bool beyond = false;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        beyond = true;
        char32_t cp = 0;
        const int used =
            DecodeCodePoint(s.data() + i, static_cast<int>(s.size() - i), kUtf8CodePage, cp);
        // A nonpositive count from DecodeCodePoint means the bytes are not UTF-8.
        if (used <= 0) return false;
        i += static_cast<size_t>(used);
    }
    return beyond;
}

// The Windows code page of a character set's name; 0 when it is not one this program reads.
int CodePageOfCharset(const std::string& name) {
    const std::string n = AsciiLower(name);
    // Names are compared lowercased, so "UTF-8" and "Utf8" both match.
    if (n == "utf-8" || n == "utf8") return kUtf8CodePage;
    if (n == "us-ascii" || n == "ascii") return 20127;
    if (n == "iso-8859-1" || n == "latin1" || n == "iso_8859-1") return 28591;
    // Tries each page 1250 to 1258 under its three spellings, e.g. "cp1252" and "windows-1252"
    // both give 1252.
    for (int page = 1250; page <= 1258; ++page) {
        const std::string digits = std::to_string(page);
        if (n == "windows-" + digits || n == "cp" + digits || n == "x-cp" + digits) return page;
    }
    // Any "iso-8859-" with one or two digits adds them to 28590, e.g. "iso-8859-5" gives 28595;
    // three digits or a letter give 0.
    if (n.rfind("iso-8859-", 0) == 0) {
        const std::string part = n.substr(9);
        if (!part.empty() && part.size() <= 2 &&
            std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return 28590 + std::stoi(part);
    }
    return 0;
}

}  // namespace

std::string DeclaredCharset(const std::string& body, const std::string& headers) {
    // A UTF-8 byte order mark settles the answer before any declaration or header is read.
    size_t start = body.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    if (start) return "UTF-8";
    while (start < body.size() && std::isspace(static_cast<unsigned char>(body[start]))) ++start;
    if (body.compare(start, 5, "<?xml") == 0) {
        const size_t end = body.find("?>", start);
        if (end != std::string::npos && end - start < kDeclarationWindow) {
            const std::string encoding = DeclaredValue(body.substr(start, end - start), "encoding");
            if (!encoding.empty()) return encoding;
        }
    }
    // Headers are cut at each LF; a CR left at a line's end stops the bare value, so
    // "charset=utf-8\r" still gives "utf-8".
    for (size_t at = 0; at < headers.size();) {
        size_t end = headers.find('\n', at);
        if (end == std::string::npos) end = headers.size();
        const std::string line = headers.substr(at, end - at);
        if (strncasecmp(line.c_str(), "Content-Type:", 13) == 0) {
            const std::string charset = DeclaredValue(line.substr(13), "charset");
            if (!charset.empty()) return charset;
        }
        at = end + 1;
    }
    return ValidUtf8WithNonAscii(body) ? "UTF-8" : "";
}

void AnswerToCodePage(std::string& body, const std::string& headers, int codePage) {
    // An all-ASCII body is left as it is without reading any declaration.
    if (std::all_of(body.begin(), body.end(), [](char c) { return (c & 0x80) == 0; })) return;
    const int from = CodePageOfCharset(DeclaredCharset(body, headers));
    const int to = codePage ? codePage : kSystemAnsiCodePage;
    // An unknown character set (0) or one already equal to the target leaves the body untouched.
    if (!from || from == to) return;
    // The byte order mark is dropped so it does not become characters in the converted text.
    size_t skip = body.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    const std::u16string wide =
        CodePageToWide(body.data() + skip, static_cast<int>(body.size() - skip), from);
    CDynString out;
    // A failed conversion returns before assigning, leaving the body as it came.
    if (WideToCodePage(wide.c_str(), static_cast<int>(wide.size()), to, out) != 0) return;
    body.assign(out.GetBuffer(), static_cast<size_t>(out.GetLength()));
}

}  // namespace acctlink
