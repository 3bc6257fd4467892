#include "platform/secrets/secretmask.h"

#include <sys/prctl.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstring>

namespace platform::secrets {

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

std::string AsciiLower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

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


namespace {

constexpr char kPlain[] = "authorization:";
constexpr char kProxy[] = "proxy-authorization:";

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

}  // namespace

void TrafficMasker::expect(TrafficForm form) {
    form_ = form;
    at_ = 0;
    secretLeft_ = 0;
    field_ = 0;
}

std::string TrafficMasker::mask(const char* data, size_t length) {
    std::string out;
    out.reserve(length + 8);
    for (size_t i = 0; i < length; ++i) {
        if (form_ == TrafficForm::Stream)
            maskStream(out, data[i]);
        else
            maskHandshake(out, static_cast<unsigned char>(data[i]));
    }
    return out;
}

void TrafficMasker::maskStream(std::string& out, char c) {
    if (c == '\r' || c == '\n') {
        state_ = 0;
        out += c;
        return;
    }
    if (state_ == 3) return;
    if (state_ == 0) {
        state_ = 1;
        plain_ = proxy_ = true;
        matched_ = 0;
    }
    if (state_ == 1) {
        const char l = Lower(c);
        plain_ = plain_ && matched_ < int(sizeof kPlain - 1) && kPlain[matched_] == l;
        proxy_ = proxy_ && matched_ < int(sizeof kProxy - 1) && kProxy[matched_] == l;
        ++matched_;
        out += c;
        if ((plain_ && matched_ == int(sizeof kPlain - 1)) ||
            (proxy_ && matched_ == int(sizeof kProxy - 1))) {
            out += ' ';
            out += kHiddenBytes;
            state_ = 3;
        } else if (!plain_ && !proxy_) {
            state_ = 2;
        }
        return;
    }
    out += c;
}

void TrafficMasker::maskHandshake(std::string& out, unsigned char b) {
    const size_t at = at_++;
    if (form_ == TrafficForm::Socks4Request) {
        // Version, command, port and address, then the user id up to its NUL.
        if (at < 8) {
            out += char(b);
        } else if (b == 0) {
            if (at > 8) out += kHiddenBytes;
            out += '\0';
            form_ = TrafficForm::Stream;
        }
        return;
    }
    // SOCKS 5 user/password: version, user length, user, password length, password; the
    // lengths tell the secrets' sizes, so they go too.
    switch (field_) {
        case 0:
            out += char(b);
            field_ = 1;
            return;
        case 1:
        case 3:
            if (field_ == 1) out += kHiddenBytes;
            secretLeft_ = b;
            field_ = secretLeft_ ? field_ + 1 : field_ + 2;
            break;
        default:
            if (--secretLeft_ == 0) ++field_;
            break;
    }
    if (field_ >= 5) form_ = TrafficForm::Stream;
}

namespace {

struct Span {
    int64_t from;  // 0-based, inclusive
    int64_t to;    // exclusive; -1 = to the end
};

bool CodeIs(const char code[2], const char* other) {
    return code[0] == other[0] && code[1] == other[1];
}

// The secret columns of each request, 0-based.
int RequestSecrets(const char code[2], Span* spans) {
    for (const char* c : {"01", "02", "10", "21", "31", "41", "58"})
        if (CodeIs(code, c)) return spans[0] = {17, 37}, 1;  // password and sub-account password
    if (CodeIs(code, "51")) return spans[0] = {4, -1}, 1;    // the applicant's name and contact
    if (CodeIs(code, "57")) return spans[0] = {3, -1}, 1;    // card number, expiry, name...
    return 0;
}

// The secret columns of an answer, counted from the answer's first byte.
int AnswerSecrets(const char code[2], Span* spans) {
    if (CodeIs(code, "51")) return spans[0] = {18, 27}, 1;  // the new account's password
    return 0;
}

void MaskSpans(char* data, size_t length, int64_t offset, const Span* spans, int count) {
    const int64_t size = static_cast<int64_t>(length);
    for (int k = 0; k < count; ++k) {
        const int64_t end = spans[k].to < 0 ? offset + size : spans[k].to;
        for (int64_t i = std::max(spans[k].from, offset); i < end && i - offset < size; ++i)
            data[i - offset] = '*';
    }
}

}  // namespace

void MaskServiceRequest(char* data, size_t length) {
    if (length < 2) return;
    Span spans[1];
    const char code[2] = {data[0], data[1]};
    MaskSpans(data, length, 0, spans, RequestSecrets(code, spans));
}

void MaskServiceAnswer(const char requestCode[2], int64_t offset, char* data, size_t length) {
    Span spans[1];
    MaskSpans(data, length, offset, spans, AnswerSecrets(requestCode, spans));
}

void Wipe(void* data, size_t length) {
    if (data && length) explicit_bzero(data, length);
}

void Wipe(std::string& secret) {
    // The whole buffer, not only what the text uses now: a shorter text leaves the rest behind.
    secret.resize(secret.capacity());
    Wipe(secret.data(), secret.size());
    secret.clear();
}

bool KeepNoCoreFile() {
    const rlimit none{0, 0};
    const bool limited = setrlimit(RLIMIT_CORE, &none) == 0;
    return prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0 && limited;
}

}  // namespace platform::secrets
