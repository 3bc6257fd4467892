/*
 * Helpers for NUL-terminated byte texts. Most of them treat a null pointer as an empty or absent
 * text. They also read numbers for the settings channel and split "name: value" lines held in a
 * CDynString. Decimal and hexadecimal numbers go through one template, so both follow the same
 * sign and wrap-around rules.
 */
#include "acctlink/base/bytetext.h"

#include <cstring>

#include "acctlink/base/dynstring.h"

namespace acctlink {

namespace {

unsigned char FoldAscii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Sign and digits in base 10 or 16 with wrap-around, as the settings channel has always read
// numbers; unsigned arithmetic keeps the wrap defined.
template <typename T>
T ReadNumber(const char* text, bool hex) {
    // A null text reads as 0. Only one leading sign is taken, so "--5" stops at the second '-' and
    // gives 0.
    if (!text) return 0;
    bool negative = false;
    if (*text == '-' || *text == '+') negative = *text++ == '-';
    unsigned long long value = 0;
    for (;; ++text) {
        int digit;
        if (*text >= '0' && *text <= '9') {
            digit = *text - '0';
        } else if (hex && *text >= 'A' && *text <= 'F') {
            digit = *text - 'A' + 10;
        } else {
            break;
        }
        // No limit check: the unsigned value wraps modulo 2^64, and the cast to T keeps its low
        // bits.
        value = value * (hex ? 16 : 10) + digit;
    }
    // Subtracting from 0 in unsigned arithmetic is the two's-complement negation, so "-5" reads 5
    // and casts back to -5.
    if (negative) value = 0ULL - value;
    return static_cast<T>(value);
}

}  // namespace

void* MoveBytes(void* destination, const void* source, int count) {
    if (count > 0) std::memmove(destination, source, static_cast<size_t>(count));
    return destination;
}

int StrLength(const char* text) { return text ? static_cast<int>(std::strlen(text)) : 0; }

const char* StrFindChar(const char* text, char c) { return text ? std::strchr(text, c) : nullptr; }

const char* StrFind(const char* text, const char* part) {
    if (!text) return nullptr;
    if (!part) return text;
    return std::strstr(text, part);
}

int StrCompareNoCase(const char* a, const char* b) {
    const auto* x = reinterpret_cast<const unsigned char*>(a ? a : "");
    const auto* y = reinterpret_cast<const unsigned char*>(b ? b : "");
    for (;; ++x, ++y) {
        // The loop stops at the first difference or at a's NUL. When a ends first, d is negative
        // because b's byte there is nonzero.
        int d = FoldAscii(*x) - FoldAscii(*y);
        if (d != 0 || *x == 0) return d;
    }
}

int StrCompareN(const char* a, const char* b, int n) {
    const auto* x = reinterpret_cast<const unsigned char*>(a ? a : "");
    const auto* y = reinterpret_cast<const unsigned char*>(b ? b : "");
    for (int i = 0; i < n; ++i) {
        int d = x[i] - y[i];
        if (d != 0 || x[i] == 0) return d;
    }
    return 0;
}

void StrCopyPadded(char* buffer, const char* text, int n) {
    int i = 0;
    // At most n bytes are copied and the rest of the n are zero-filled. A text of n or more bytes
    // leaves no terminating NUL in the buffer.
    for (; i < n && text && text[i]; ++i) buffer[i] = text[i];
    for (; i < n; ++i) buffer[i] = 0;
}

int StrToInt(const char* text) { return ReadNumber<int>(text, false); }
long StrToLong(const char* text) { return ReadNumber<long>(text, false); }
int StrHexToInt(const char* text) { return ReadNumber<int>(text, true); }

char* StrSplitAt(char* text, char c) {
    char* at = std::strchr(text, c);
    // With c as NUL, strchr would find the terminator itself. That case, like no match, returns
    // the end of the text and leaves the text whole.
    if (!at || c == 0) return text + std::strlen(text);
    *at = 0;
    return at + 1;
}

bool HasHighBit(const void* data, int count) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (int i = 0; i < count; ++i) {
        if (bytes[i] >= 0x80) return true;
    }
    return false;
}

unsigned char HexPairToByte(const char* text) {
    int high = HexDigit(text[0]);
    // 255 is returned when either character is not a hex digit. The second character is not read
    // when the first fails.
    if (high < 0) return 255;
    int low = HexDigit(text[1]);
    if (low < 0) return 255;
    return static_cast<unsigned char>(high * 16 + low);
}

char* SplitHeaderLine(CDynString& line) {
    if (line.GetLength() == 0) return nullptr;
    char* text = line.GetBuffer();
    auto first = static_cast<unsigned char>(text[0]);
    // A line starting with a blank, control or high byte gets an empty name: its first byte
    // becomes NUL and everything after it is returned as the value.
    if (first <= 0x20 || first >= 0x80) {
        text[0] = 0;
        return text + 1;
    }
    // Otherwise the name ends at the first colon, which is overwritten with NUL, and the value
    // starts after any spaces and tabs. Without a colon the value is the empty text at the line's
    // end.
    char* colon = std::strchr(text, ':');
    if (!colon) return text + std::strlen(text);
    *colon = 0;
    char* value = colon + 1;
    while (*value == ' ' || *value == '\t') ++value;
    return value;
}

std::string AsciiLower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

}  // namespace acctlink
