// Blank-trimming of the texts the record layer takes: spaces only, a null text reads as empty.
#pragma once

#include <string>
#include <string_view>

namespace acctlink {

inline std::string TrimSpaces(std::string_view s) {
    size_t start = s.find_first_not_of(' ');
    if (start == std::string_view::npos) return "";
    return std::string(s.substr(start, s.find_last_not_of(' ') - start + 1));
}

inline std::string TrimSpaces(const char* text) { return TrimSpaces(std::string_view(text ? text : "")); }

}  // namespace acctlink
