#pragma once
// What a proxy sends as its challenge comes from the network: before the system's security
// library sees it, it must be a whole message of the package's own form, since a library may
// read past a malformed one or take an empty one for the start of a new exchange.
#include <string>

namespace acctlink {

// True when `token` (raw bytes, Base64 already taken off) is a challenge the package can read:
// NTLM a whole CHALLENGE_MESSAGE whose fields lie inside it; Negotiate a whole DER token (an
// SPNEGO answer or a mechanism's initial token) whose nested lengths agree, and an NTLM
// message inside it whole as well.
bool ReadableChallenge(const std::string& package, const std::string& token);

// Strict Base64 (the alphabet, padding only at the end, a length a whole number of quads once
// padded): the bytes in `raw`, or false.
bool DecodeStrictBase64(const std::string& text, std::string& raw);

}  // namespace acctlink
