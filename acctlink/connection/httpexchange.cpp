/*
 * Splits an http URL into scheme, host, port and path for the HTTP client, and percent-encodes
 * text for query values.
 */
#include "acctlink/connection/httpexchange.h"

#include <cctype>
#include <cstdlib>

#include "acctlink/base/bytetext.h"

namespace acctlink {

bool ParseHttpUrl(const std::string& url, ParsedUrl& out) {
    size_t sep = url.find("://");
    if (sep == std::string::npos) return false;
    out.scheme = url.substr(0, sep);
    size_t hostStart = sep + 3;
    size_t pathStart = url.find_first_of("/?", hostStart);
    std::string authority = url.substr(
        hostStart, pathStart == std::string::npos ? std::string::npos : pathStart - hostStart);
    // User information up to the last '@' in the authority is dropped.
    size_t at = authority.rfind('@');
    if (at != std::string::npos) authority.erase(0, at + 1);
    // Default port by scheme, compared without case: "https" gives 443, any other scheme 80.
    out.port = StrCompareNoCase(out.scheme.c_str(), "https") == 0 ? 443 : 80;
    size_t colon = authority.rfind(':');
    // A colon counts as a port separator only when no ']' follows it, so "[::1]:8080" gives port
    // 8080 and host "::1" while "[::1]" keeps the default port.
    if (colon != std::string::npos && authority.find(']', colon) == std::string::npos) {
        out.port = std::atoi(authority.c_str() + colon + 1);
        authority.erase(colon);
    }
    if (authority.size() > 1 && authority.front() == '[' && authority.back() == ']')
        authority = authority.substr(1, authority.size() - 2);
    out.host = authority;
    out.path = pathStart == std::string::npos ? "/" : url.substr(pathStart);
    if (out.path.front() == '?') out.path.insert(0, "/");
    return true;
}

std::string PercentEncode(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        // Letters, digits and "-_.~" pass through; every other byte becomes "%" with two uppercase
        // hex digits, e.g. a space becomes "%20".
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace acctlink
