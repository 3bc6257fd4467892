// Secret values masked out of a text that a trace, an error or a window shows.
#pragma once

#include <string>

namespace acctlink {

// What a masked value reads.
inline constexpr const char* kHiddenValue = "(hidden)";

// The text with the values of secret elements and attributes (tickets, passwords, social
// security, card and tax numbers), secret connection-string keys and ticket query values
// replaced by "(hidden)"; everything else as it is.
std::string MaskSecrets(const std::string& text);

}  // namespace acctlink
