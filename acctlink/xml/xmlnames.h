// The characters of XML names as the parser and the path reader both take them: ASCII letters,
// "_" and ":" start a name; digits, "-" and "." may follow.
#pragma once

namespace acctlink {

constexpr bool IsNameStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':';
}

constexpr bool IsNameChar(char c) {
    return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

}  // namespace acctlink
