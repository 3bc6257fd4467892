// The one masker of secrets for every trace, record, error text and window: whatever form a
// secret takes on its way (a connection-string or XML value, an HTTP credential header, a SOCKS
// handshake's user and password, the password columns of an SMS service request line), it is
// known here. Plain C++, so the accounting-link components and the client share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::secrets {

// What a masked value reads in a text.
inline constexpr const char* kHiddenValue = "(hidden)";
// What a masked span of traffic reads in a record.
inline constexpr const char* kHiddenBytes = "***";

// The text with the values of secret elements and attributes (tickets, passwords, social
// security, card and tax numbers), secret connection-string keys and ticket query values
// replaced by "(hidden)"; everything else as it is.
std::string MaskSecrets(const std::string& text);

// What the next bytes of a connection are, where the program that sends them knows it: a
// SOCKS 4 request (its user id), a SOCKS 5 user/password request, or plain traffic, where
// Authorization and Proxy-Authorization header values are found by their names.
enum class TrafficForm { Stream, Socks4Request, Socks5Auth };

// Masks one direction of a connection piece by piece, so a secret cut between two pieces is
// masked all the same.
class TrafficMasker {
public:
    // The next bytes are a handshake of this form; after it, the stream goes on as before.
    void expect(TrafficForm form);
    // The bytes with every secret span written as "***" once (a header's value, to its line's
    // end; a handshake's user and password with their lengths).
    std::string mask(const char* data, size_t length);

private:
    void maskStream(std::string& out, char c);
    void maskHandshake(std::string& out, unsigned char b);
    TrafficForm form_ = TrafficForm::Stream;
    // Stream: 0 line start, 1 inside a header name, 2 rest of line, 3 masked value.
    int state_ = 0;
    int matched_ = 0;
    bool plain_ = false, proxy_ = false;
    // Handshake: bytes of it so far, and the secret bytes still to pass.
    size_t at_ = 0;
    size_t secretLeft_ = 0;
    int field_ = 0;  // SOCKS 5: 0 version, 1 user length, 2 user, 3 password length, 4 password
};

// The SMS service's request lines and answers keep their layout: secret columns are written as
// '*', one per byte. A request carries its code in its first two bytes; an answer's bytes are
// counted from its first, `offset` being where `data` starts.
void MaskServiceRequest(char* data, size_t length);
void MaskServiceAnswer(const char requestCode[2], int64_t offset, char* data, size_t length);

// Overwrites the bytes a secret was held in before they are let go.
void Wipe(std::string& secret);
void Wipe(void* data, size_t length);

// Keeps the process from leaving a core file or being read by another process of the same
// user (ptrace, /proc/<pid>/mem): it is marked undumpable and its core size limit is 0. False
// when either could not be set.
bool KeepNoCoreFile();

}  // namespace platform::secrets
