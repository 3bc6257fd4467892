// The characters of XML names as the parser and the path reader both take them: ASCII letters,
// "_" and ":" start a name; digits, "-" and "." may follow.
#pragma once

#include <cstdint>
#include <cstring>

namespace acctlink {

constexpr bool IsNameStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':';
}

constexpr bool IsNameChar(char c) {
    return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// Whether two names of n bytes are the same. Names are a few words long: eight bytes a step
// beats a library call.
inline bool SameNameBytes(const char* a, const char* b, int n) {
    for (; n >= 8; a += 8, b += 8, n -= 8) {
        uint64_t x, y;
        std::memcpy(&x, a, 8);
        std::memcpy(&y, b, 8);
        if (x != y) return false;
    }
    for (int k = 0; k < n; ++k) {
        if (a[k] != b[k]) return false;
    }
    return true;
}

}  // namespace acctlink
