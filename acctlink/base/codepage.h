// Conversions between wide (UTF-16) texts and the byte texts of a Windows code page, through
// iconv. Code page 0 is the system ANSI code page, Windows-1252 here.
#pragma once

#include <string>

namespace acctlink {

class CDynString;

constexpr int kSystemAnsiCodePage = 1252;
constexpr int kUtf8CodePage = 65001;

// The iconv name of a Windows code page number ("WINDOWS-1252", "UTF-8", "CP932"...).
std::string CodePageName(int codePage);

// Characters the code page cannot hold become "?", as the system conversion writes them. An
// unknown code page gives an empty text. The result is measured before it is stored.
int WideToCodePage(const char16_t* wide, int codePage, CDynString& out);
int WideToCodePage(const char16_t* wide, int count, int codePage, CDynString& out);

// Bytes that are no character of the code page become U+FFFD.
std::u16string CodePageToWide(const char* text, int count, int codePage);

// Encodes one code point in the code page; false when the code page cannot hold it.
bool EncodeCodePoint(char32_t codePoint, int codePage, std::string& out);
// Decodes one character of the code page at text (count bytes available): the code point and
// the bytes it took, or 0 bytes when the bytes are no (complete) character.
int DecodeCodePoint(const char* text, int count, int codePage, char32_t& codePoint);

}  // namespace acctlink
