#include "acctlink/security/challengetoken.h"

#include <cstdint>
#include <cstring>

#include "acctlink/base/dynstring.h"

namespace acctlink {

namespace {

constexpr char kNtlmSignature[] = "NTLMSSP";  // with its NUL, 8 bytes

uint32_t Le16(const std::string& b, size_t at) {
    return static_cast<uint8_t>(b[at]) | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1]))
                                             << 8;
}

uint32_t Le32(const std::string& b, size_t at) { return Le16(b, at) | Le16(b, at + 2) << 16; }

// A security buffer (length, room, offset) at `at` that lies inside the message.
bool FieldInside(const std::string& m, size_t at) {
    const uint64_t length = Le16(m, at);
    const uint64_t offset = Le32(m, at + 4);
    return length == 0 || offset + length <= m.size();
}

bool NtlmChallenge(const std::string& m) {
    // Signature, type, target name, flags, server challenge, reserved: 32 bytes at least.
    if (m.size() < 32 || std::memcmp(m.data(), kNtlmSignature, 8) != 0 || Le32(m, 8) != 2)
        return false;
    if (!FieldInside(m, 12)) return false;
    // A target said to be a domain or a server comes with its name: gss-ntlmssp reads that name
    // without looking whether there is one.
    constexpr uint32_t kTargetIsDomainOrServer = 0x00010000 | 0x00020000;
    if ((Le32(m, 20) & kTargetIsDomainOrServer) != 0 && Le16(m, 12) == 0) return false;
    if (m.size() < 48) return true;  // an old challenge without target information
    if (!FieldInside(m, 40)) return false;
    const uint64_t length = Le16(m, 40);
    if (length == 0) return true;
    // The target information is a list of attribute/value pairs that ends with its end pair.
    size_t at = Le32(m, 44);
    const size_t end = at + length;
    while (at + 4 <= end) {
        const uint32_t id = Le16(m, at);
        const uint32_t size = Le16(m, at + 2);
        at += 4;
        if (at + size > end) return false;
        if (id == 0) return size == 0;
        at += size;
    }
    return false;
}

// One DER value from `at` to no further than `end`: its tag, and where its content lies.
bool DerValue(const std::string& b, size_t& at, size_t end, uint8_t& tag, size_t& content,
              size_t& contentEnd) {
    if (at + 2 > end) return false;
    tag = static_cast<uint8_t>(b[at++]);
    if ((tag & 0x1f) == 0x1f) return false;  // long tags are no part of these tokens
    uint64_t length = static_cast<uint8_t>(b[at++]);
    if (length & 0x80) {
        const unsigned bytes = length & 0x7f;
        if (bytes == 0 || bytes > 4) return false;  // indefinite lengths are not DER
        length = 0;
        for (unsigned i = 0; i < bytes; ++i) {
            if (at >= end) return false;
            length = length << 8 | static_cast<uint8_t>(b[at++]);
        }
    }
    if (length > end - at) return false;
    content = at;
    contentEnd = at + length;
    at = contentEnd;
    return true;
}

// Every value from `at` to `end`, constructed ones walked inside, fills the span exactly. An
// OCTET STRING that holds an NTLM message must hold a whole challenge.
bool DerSpan(const std::string& b, size_t at, size_t end, int depth) {
    if (depth > 8) return false;
    while (at < end) {
        uint8_t tag = 0;
        size_t content = 0, contentEnd = 0;
        if (!DerValue(b, at, end, tag, content, contentEnd)) return false;
        if (tag & 0x20) {
            if (!DerSpan(b, content, contentEnd, depth + 1)) return false;
        } else if (tag == 0x04 && contentEnd - content >= 8 &&
                   std::memcmp(b.data() + content, kNtlmSignature, 8) == 0 &&
                   !NtlmChallenge(b.substr(content, contentEnd - content))) {
            return false;
        }
    }
    return true;
}

bool NegotiateToken(const std::string& t) {
    size_t at = 0;
    uint8_t tag = 0;
    size_t content = 0, contentEnd = 0;
    // An SPNEGO answer ([1] NegTokenResp) or a mechanism's initial context token
    // ([APPLICATION 0]); a raw NTLM challenge from a proxy that skips SPNEGO as well.
    if (t.size() >= 8 && std::memcmp(t.data(), kNtlmSignature, 8) == 0) return NtlmChallenge(t);
    if (!DerValue(t, at, t.size(), tag, content, contentEnd) || at != t.size()) return false;
    if (tag != 0xa1 && tag != 0x60) return false;
    return DerSpan(t, content, contentEnd, 1);
}

}  // namespace

bool ReadableChallenge(const std::string& package, const std::string& token) {
    if (token.empty()) return false;
    return package == "Negotiate" ? NegotiateToken(token) : NtlmChallenge(token);
}

bool DecodeStrictBase64(const std::string& text, std::string& raw) {
    raw.clear();
    size_t length = text.size();
    size_t padding = 0;
    while (length > 0 && text[length - 1] == '=' && padding < 2) {
        --length;
        ++padding;
    }
    if ((length + padding) % 4 != 0 && padding != 0) return false;
    if (length % 4 == 1) return false;
    uint32_t bits = 0;
    int held = 0;
    for (size_t i = 0; i < length; ++i) {
        const int v = Base64Value(static_cast<unsigned char>(text[i]));
        if (v < 0) return false;
        bits = (bits << 6) | static_cast<uint32_t>(v);
        held += 6;
        if (held >= 8) {
            held -= 8;
            raw += static_cast<char>((bits >> held) & 0xff);
        }
    }
    return true;
}

}  // namespace acctlink
