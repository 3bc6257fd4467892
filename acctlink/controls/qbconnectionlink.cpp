/*
 * Holds the process-wide connection factory slot and scrubs connection strings for saving.
 * MakeConnection uses the bound factory and falls back to the production connection.
 * WithoutSecrets walks key="value" pairs, keeps the non-secret ones joined by single spaces, and
 * returns an empty string for any text it cannot parse.
 */
#include "acctlink/controls/qbconnectionlink.h"

#include <cctype>

#include "acctlink/base/resultcodes.h"
#include "acctlink/controls/factoryslot.h"
#include "acctlink/controls/productionlink.h"

namespace acctlink::controls {

namespace {

FactorySlot<CQBConnectionLink>& Slot() {
    static FactorySlot<CQBConnectionLink> slot;
    return slot;
}

// The match is case-insensitive: "AppPassword" or "SessionTicket" match as substrings, while
// ProxyAuthorization matches only as the whole key.
bool IsSecretKey(const std::string& key) {
    std::string k;
    for (char c : key) k += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return k.find("password") != std::string::npos || k.find("ticket") != std::string::npos ||
           k == "proxyauthorization";
}

std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(' ');
    if (a == std::string::npos) return "";
    return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

}  // namespace

void SetConnectionFactory(ConnectionFactory factory) { Slot().Set(std::move(factory)); }

std::unique_ptr<CQBConnectionLink> MakeConnection() { return Slot().Make(MakeRoadConnection); }

std::string WithoutSecrets(const std::string& text) {
    // A text without "=" is a bare company-file path: nothing secret in it.
    if (text.find('=') == std::string::npos) return text;
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        size_t eq = text.find('=', i);
        if (eq == std::string::npos) {
            if (Trim(text.substr(i)).empty()) break;
            return "";
        }
        std::string key = Trim(text.substr(i, eq - i));
        size_t v = eq + 1;
        while (v < text.size() && text[v] == ' ') ++v;
        if (v >= text.size() || (text[v] != '"' && text[v] != '\'')) return "";
        const char quote = text[v];
        size_t close = text.find(quote, v + 1);
        // For example, Url = 'x' Password="y" becomes Url='x'. A missing opening or closing quote,
        // or an empty key, drops the whole text.
        if (close == std::string::npos || key.empty()) return "";
        if (!IsSecretKey(key)) {
            if (!out.empty()) out += ' ';
            out += key + "=" + text.substr(v, close - v + 1);
        }
        i = close + 1;
    }
    return out;
}

}  // namespace acctlink::controls
