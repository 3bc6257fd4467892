#include "acctlink/base/secretmask.h"

#include "acctlink/base/bytetext.h"

namespace acctlink {

namespace {

constexpr const char* kSecretNames[] = {"sessionticket",
                                        "connectionticket",
                                        "password",
                                        "ssn",
                                        "sin",
                                        "ninumber",
                                        "creditcardnumber",
                                        "vendortaxident",
                                        "applicationlogin",
                                        "qboesessionticket",
                                        "qboefinalsessionticket",
                                        "qboeconnectionticket",
                                        "sessiontkt",
                                        "conntkt",
                                        "firewallpassword",
                                        "proxypassword",
                                        "proxyauthorization"};

bool IsSecretName(std::string name) {
    name = AsciiLower(name);
    for (const char* secret : kSecretNames)
        if (name == secret) return true;
    return false;
}

constexpr const char* kBlanks = " \t\r\n";

}  // namespace

std::string MaskSecrets(const std::string& text) {
    constexpr size_t npos = std::string::npos;
    std::string out;
    out.reserve(text.size());
    // Inside the start tag of a secret element, whose content is masked once the tag ends.
    bool secretTag = false;
    // Inside a double-quoted value (a URL's query values live there).
    bool quoted = false;
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '<' && i + 1 < text.size() && text[i + 1] != '/') {
            // Only the name is taken here: the tag's attributes are read as name=value pairs,
            // and a '<' that starts no tag (in a connection value) hides nothing behind it.
            size_t nameEnd = text.find_first_of(" \t\r\n/>\"", i + 1);
            if (nameEnd == npos) nameEnd = text.size();
            secretTag = IsSecretName(text.substr(i + 1, nameEnd - i - 1));
            out.append(text, i, nameEnd - i);
            i = nameEnd;
            continue;
        }
        if (c == '>' && secretTag) {
            secretTag = false;
            out += c;
            ++i;
            if (text[i - 2] != '/') {
                size_t close = text.find('<', i);
                if (close == npos) close = text.size();
                if (close > i) out += kHiddenValue;
                i = close;
            }
            continue;
        }
        // Query, attribute and connection-string values: name=value or name="value", blanks
        // allowed around the '=' as the connection string allows them.
        if (c == '=' && !out.empty()) {
            std::string name;
            size_t last = out.find_last_not_of(kBlanks);
            if (last != npos) {
                size_t start = out.find_last_of("?&; \t\r\n\"'<", last);
                start = start == npos ? 0 : start + 1;
                name = out.substr(start, last + 1 - start);
            }
            out += c;
            ++i;
            if (!IsSecretName(name)) continue;
            size_t value = text.find_first_not_of(kBlanks, i);
            if (value == npos) value = text.size();
            out.append(text, i, value - i);
            i = value;
            // A connection string's value is the next double-quoted text, whatever stands before
            // it; an attribute's may be single-quoted; inside a quoted URL a query value ends
            // with the URL.
            size_t open = npos;
            if (!quoted) {
                size_t quote = text.find('"', i);
                if (quote != npos && text.find_first_of("=<>", i) > quote)
                    open = quote;
                else if (i < text.size() && text[i] == '\'')
                    open = i;
            }
            if (open != npos) {
                char quote = text[open];
                size_t close = text.find(quote, open + 1);
                out += quote;
                out += kHiddenValue;
                if (close == npos) break;
                out += quote;
                i = close + 1;
            } else {
                size_t end = text.find_first_of(quoted ? "&# \t\r\n\"" : "&# \t\r\n", i);
                if (end == npos) end = text.size();
                out += kHiddenValue;
                i = end;
            }
            continue;
        }
        if (c == '"') quoted = !quoted;
        out += c;
        ++i;
    }
    return out;
}

}  // namespace acctlink
