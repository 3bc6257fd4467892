/*
 * Turns a socket's connection to a firewall into a tunnel to the remote peer. It supports HTTP
 * CONNECT (plain, with Basic, or with NTLM or Negotiate tokens from the owner's session), SOCKS 4
 * and SOCKS 5. The setters only store settings. OnConnect resets the handshake state, sends the
 * first request for type_ and marks the handshake active. OnData then appends the firewall's bytes
 * to received_ and hands them to the parser for that type, which either waits for more or ends the
 * handshake through Succeed (leftover bytes to FirewallKeep, completion code 0) or Fail (kFailed,
 * then close); the SOCKS 5 and authenticating-tunnel parsers keep their place in socks5Step_ and
 * tunnelStep_ between calls.
 */
#include "acctlink/transport/firewall.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "acctlink/base/dynstring.h"
#include "acctlink/security/sspisession.h"
#include "acctlink/transport/winsockerrors.h"

namespace acctlink {

namespace {

constexpr size_t kMaxAnswer = 65536;  // a firewall answer longer than this is not a handshake

// Indexed by a SOCKS 5 reply code from 1 to 8; slot 0 stands for success and is never read,
// because only a nonzero code reaches the table.
const char* const kSocks5Texts[] = {
    nullptr,
    "general SOCKS server failure",
    "connection not allowed by ruleset",
    "network unreachable",
    "host unreachable",
    "connection refused",
    "TTL expired",
    "command not supported",
    "address type not supported",
};

// Formats one integer into a 96-byte buffer; snprintf cuts off anything longer, and each caller's
// format with its one %d stays well under that size.
std::string Format(const char* format, int n) {
    char buf[96];
    std::snprintf(buf, sizeof buf, format, n);
    return buf;
}

bool EqualNoCase(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

std::string Base64(const std::string& bytes) {
    CDynString out;
    out.AppendBase64(bytes.data(), static_cast<int>(bytes.size()), false);
    return std::string(out.GetBuffer(), out.GetLength());
}

// Takes one line (without its CR LF or LF) from the front of the text.
bool TakeLine(std::string& text, std::string& line) {
    const size_t lf = text.find('\n');
    // With no LF yet the text is left untouched and false is returned, so a partial line waits for
    // the next bytes.
    if (lf == std::string::npos) return false;
    line.assign(text, 0, lf);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    text.erase(0, lf + 1);
    return true;
}

// The status code of a status line: the word after the first run of blanks.
std::string StatusCode(const std::string& line) {
    // For "HTTP/1.0 200 Connection established" the first blank is at 8, start is 9 and the next
    // blank is at 12, giving "200". With no blank after the code, substr takes the rest of the
    // line. A line with no blank, or only trailing blanks, gives an empty code.
    const size_t start = line.find_first_not_of(' ', line.find(' '));
    if (line.find(' ') == std::string::npos || start == std::string::npos) return {};
    return line.substr(start, line.find(' ', start) - start);
}

}  // namespace

int ResolveIPv4(const std::string& name, uint32_t& address) {
    address = 0;
    in_addr a{};
    // Dotted text is taken as it stands, with no lookup.
    if (inet_pton(AF_INET, name.c_str(), &a) == 1) {
        address = a.s_addr;
        return 0;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* list = nullptr;
    const int r = getaddrinfo(name.c_str(), nullptr, &hints, &list);
    // A failed lookup returns its Winsock code and leaves address at 0; on success the first IPv4
    // result is used.
    if (r != 0) return WinsockFromLookup(r);
    address = reinterpret_cast<sockaddr_in*>(list->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(list);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Settings

int CFirewall::SetHost(const std::string& name) {
    host_ = 0;
    hostName_ = name;
    if (name.empty()) return 0;
    const int r = ResolveIPv4(name, host_);
    // The name is kept in hostName_ even when it cannot be resolved. A failure because the socket
    // layer is not initialised is not reported, and host_ then stays 0.
    return r == WSANOTINITIALISED ? 0 : r;
}

int CFirewall::SetType(int type) {
    // Only the low byte counts, so 0x105 selects type 5. HTTP kinds (1, 4, 5) default to port 80
    // and SOCKS kinds (2, 3) to 1080. SetPort must come after SetType, because SetType overwrites
    // the port.
    type_ = type & 0xff;
    switch (type_) {
        case 1:
        case 4:
        case 5:
            port_ = 80;
            break;
        case 2:
        case 3:
            port_ = 1080;
            break;
        default:
            port_ = 0;
    }
    return 0;
}

int CFirewall::SetUser(const std::string& text) {
    // The SOCKS 5 user/password request carries each length in one byte, so both values are capped
    // at 255.
    user_ = text.substr(0, 255);
    return 0;
}

int CFirewall::SetPassword(const std::string& text) {
    password_ = text.substr(0, 255);
    return 0;
}

int CFirewall::SetAutoDetect(bool on) {
    // The host and port are cleared even when turning detection off; type_ is left as it was.
    autoDetect_ = on;
    SetHost("");
    port_ = 0;
    if (!on) return 0;
    const char* value = std::getenv("all_proxy");
    // The upper-case name is consulted when the lower-case one is missing or empty.
    if (!value || !*value) value = std::getenv("ALL_PROXY");
    if (!value) return 0;
    // Only a SOCKS proxy is taken, as scheme://[user[:password]@]host:port[/].
    std::string text = value;
    const size_t scheme = text.find("://");
    if (scheme == std::string::npos) return 0;
    const std::string name = text.substr(0, scheme);
    if (!EqualNoCase(name, "socks") && !EqualNoCase(name, "socks5") &&
        !EqualNoCase(name, "socks5h"))
        return 0;
    std::string rest = text.substr(scheme + 3);
    rest = rest.substr(0, rest.find('/'));
    if (size_t at = rest.rfind('@'); at != std::string::npos) rest.erase(0, at + 1);
    const size_t colon = rest.rfind(':');
    if (colon == std::string::npos || colon + 1 >= rest.size()) return 0;
    // Each of the three accepted schemes selects SOCKS 5.
    type_ = 3;
    SetHost(rest.substr(0, colon));
    // A port that atoi reads as 0 leaves port_ at the 0 set above.
    if (int port = std::atoi(rest.c_str() + colon + 1); port != 0) port_ = port;
    return 0;
}

std::string CFirewall::GetHost() const {
    if (host_ == 0) return {};
    // host_ is in network order, which is the form inet_ntop expects; 0 means no address and gives
    // empty text.
    char text[INET_ADDRSTRLEN] = {};
    in_addr a{host_};
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

// ---------------------------------------------------------------------------------------------
// Handshake

int CFirewall::Fail(const char* text) {
    // With null text, OnError gets an empty string and no error text is set. active_ is cleared
    // before OnConnectComplete so the owner sees the handshake over. The 0 return lets callers
    // write "return Fail(...)".
    owner_->OnError(kFailed, text ? text : "");
    active_ = false;
    if (text) owner_->FirewallSetErrorText(text);
    owner_->OnConnectComplete(kFailed);
    owner_->FirewallClose();
    return 0;
}

bool CFirewall::SendHandshake(const std::string& bytes) {
    // A send failure ends the handshake through Fail with no text, so callers only stop and do not
    // report again.
    if (owner_->FirewallSend(bytes.data(), static_cast<int>(bytes.size())) == 0) return true;
    Fail(nullptr);
    return false;
}

void CFirewall::Succeed(size_t consumed) {
    active_ = false;
    // Bytes after the firewall's answer belong to the peer; they are handed over before completion
    // is reported. For example, a 10-byte SOCKS 5 reply arriving with 3 more bytes passes those 3
    // on.
    if (consumed < received_.size())
        owner_->FirewallKeep(received_.data() + consumed,
                             static_cast<int>(received_.size() - consumed));
    received_.clear();
    owner_->OnConnectComplete(0);
}

int CFirewall::OnConnect(int error) {
    // All parser state is reset so that a reconnect starts a fresh handshake.
    received_.clear();
    challenge_.clear();
    socks5Step_ = Socks5Step::None;
    tunnelStep_ = TunnelStep::None;
    if (error != 0) {
        active_ = false;
        // With type 0 there is no firewall, so no firewall status is reported.
        if (type_) owner_->OnConnectionStatus("Firewall connection failed.", error);
        owner_->OnConnectComplete(error);
        return 0;
    }
    active_ = true;
    if (type_) owner_->OnConnectionStatus("Firewall connection complete.", 0);
    const std::string& host = owner_->FirewallRemoteHost();
    const int port = owner_->FirewallRemotePort();
    switch (type_) {
        case 0:
            // Type 0 completes at once, and later data goes straight to the owner.
            active_ = false;
            owner_->OnConnectComplete(0);
            return 0;
        case 1: {
            // The Basic credentials are base64 of "user:password". The request is wiped after
            // sending because it holds them.
            std::string request = "CONNECT " + host + ":" + std::to_string(port) + " HTTP/1.0\r\n";
            if (!user_.empty() || !password_.empty())
                request += "Proxy-Authorization: Basic " + Base64(user_ + ":" + password_) + "\r\n";
            request += "\r\n";
            SendHandshake(request);
            platform::secrets::Wipe(request);
            return 0;
        }
        case 2: {
            uint32_t address = 0;
            if (int r = ResolveIPv4(host, address); r != 0) {
                const char* text = WinsockErrorText(r);
                return Fail(text ? text : "Host not found");
            }
            // SOCKS 4 request: version 4, command 1 (connect), port high byte first (443 gives
            // 0x01 0xBB), the address already in network order, the user id and a terminating NUL.
            std::string request = {4, 1, char(port >> 8), char(port & 0xff)};
            request.append(reinterpret_cast<const char*>(&address), 4);
            request += user_;
            request += '\0';
            owner_->FirewallSendsHandshake(platform::secrets::TrafficForm::Socks4Request);
            SendHandshake(request);
            platform::secrets::Wipe(request);
            return 0;
        }
        case 3:
            socks5Step_ = Socks5Step::MethodAnswer;
            // Greeting: version 5, method count, then method 0 (none) and, only when both user and
            // password are set, method 2 (user/password).
            SendHandshake(!user_.empty() && !password_.empty() ? std::string{5, 2, 0, 2}
                                                               : std::string{5, 1, 0});
            return 0;
        case 4:
        case 5:
            StartAuthTunnel();
            return 0;
        default:
            // An unknown kind of firewall cannot be spoken to; say so instead of waiting.
            return Fail(Format("unknown firewall type: %d", type_).c_str());
    }
}

int CFirewall::OnDisconnected(int error) {
    active_ = false;
    received_.clear();
    challenge_.clear();
    if (type_) owner_->OnConnectionStatus("Firewall host disconnected.", error);
    return owner_->OnDisconnected(error);
}

int CFirewall::OnData(const char* data, int length, bool endOfLine) {
    // Once the handshake is over, or with no firewall at all, bytes go to the owner untouched.
    if (type_ == 0 || !active_) return owner_->OnDataIn(data, length, endOfLine);
    if (length > 0) received_.append(data, static_cast<size_t>(length));
    // The check runs before parsing so that an answer that never completes cannot grow the buffer
    // without bound.
    if (received_.size() > kMaxAnswer) return Fail("firewall answer too long");
    switch (type_) {
        case 1:
            return TunnelData();
        case 2:
            return Socks4Data();
        case 3:
            return Socks5Data();
        case 4:
        case 5:
            return AuthTunnelData();
        default:
            return 0;
    }
}

void CFirewall::FailStatus(const std::string& statusLine, bool authTunnel) {
    active_ = false;
    // The whole raw answer goes to OnError before received_ is cleared further down.
    owner_->OnError(kFailed, received_.c_str());
    std::string text;
    if (authTunnel) {
        // "Firewall error: " code, blank, the reason after the second blank.
        const size_t first = statusLine.find(' ');
        const size_t second =
            first == std::string::npos ? std::string::npos : statusLine.find(' ', first + 1);
        text = "Firewall error: ";
        text += StatusCode(statusLine);
        // For "HTTP/1.1 403 Forbidden by rule" this gives "Firewall error: 403 Forbidden by rule".
        if (second != std::string::npos) text.append(" ").append(statusLine, second + 1);
    } else {
        // For example "Firewall error. HTTP/1.0 502 Bad Gateway." A period is added only when the
        // line lacks one.
        text = "Firewall error. " + statusLine;
        if (text.back() != '.') text += '.';
    }
    owner_->FirewallSetErrorText(text);
    received_.clear();
    owner_->OnConnectComplete(kFailed);
}

int CFirewall::TunnelData() {
    const size_t lf = received_.find('\n');
    if (lf == std::string::npos) return 0;  // the status line is not complete yet
    std::string status = received_.substr(0, lf);
    if (!status.empty() && status.back() == '\r') status.pop_back();
    const std::string code = StatusCode(status);
    // The status is judged as soon as its line is complete, so a refusal fails without waiting for
    // the headers to end.
    if (code.empty() || code[0] != '2') {
        FailStatus(status, false);
        return 0;
    }
    size_t end = received_.find("\r\n\r\n");
    size_t endLength = 4;
    // Whichever header terminator comes first wins. When "\r\n\r\n" is absent, end is npos, and
    // any "\n\n" compares below it.
    if (const size_t lflf = received_.find("\n\n"); lflf < end) {
        end = lflf;
        endLength = 2;
    }
    if (end == std::string::npos) return 0;
    // The headers and terminator are consumed; whatever follows goes to the owner.
    Succeed(end + endLength);
    return 0;
}

int CFirewall::Socks4Data() {
    // A SOCKS 4 reply is always 8 bytes, and the status is in byte 1.
    if (received_.size() < 8) return 0;
    active_ = false;
    const int code = static_cast<uint8_t>(received_[1]);
    switch (code) {
        case 90:
            Succeed(8);
            return 0;
        case 91:
            return Fail("firewall request rejected or failed");
        case 92:
            return Fail("firewall request rejected because identd is not available");
        case 93:
            return Fail("firewall request rejected because identd reports different user");
        default:
            // The byte is printed signed, so 0xC8 reads as -56.
            return Fail(
                Format("unknown firewall error: %d", static_cast<int8_t>(received_[1])).c_str());
    }
}

bool CFirewall::Socks5Connect() {
    const std::string& host = owner_->FirewallRemoteHost();
    const int port = owner_->FirewallRemotePort();
    std::string request = {5, 1, 0};
    // A host starting with '*' is sent as a domain name (address type 3) for the proxy to resolve.
    // The name's length must fit one byte, so "*peer.example" gives 3, 12, "peer.example".
    if (!host.empty() && host[0] == '*') {
        const std::string name = host.substr(1);
        if (name.size() > 255) {
            Fail("The RemoteHost name is too long for the firewall.");
            return false;
        }
        request += char(3);
        request += char(name.size());
        request += name;
    } else {
        uint32_t address = 0;
        // Any other host is resolved here and sent as address type 1 with 4 bytes in network
        // order.
        if (int r = ResolveIPv4(host, address); r != 0) {
            const char* text = WinsockErrorText(r);
            Fail(text ? text : "Host not found");
            return false;
        }
        request += char(1);
        request.append(reinterpret_cast<const char*>(&address), 4);
    }
    // The port goes high byte first.
    request += char(port >> 8);
    request += char(port & 0xff);
    return SendHandshake(request);
}

int CFirewall::Socks5Data() {
    // The loop lets several replies that arrive in one piece be handled in a single call. Each
    // step erases the bytes it used, and the loop stops once a step waits for data or ends the
    // handshake.
    for (;;) {
        if (!active_) return 0;
        switch (socks5Step_) {
            case Socks5Step::MethodAnswer: {
                if (received_.size() < 2) return 0;
                const uint8_t method = received_[1];
                if (method == 0) {
                    received_.erase(0, 2);
                    socks5Step_ = Socks5Step::ConnectAnswer;
                    if (!Socks5Connect()) return 0;
                } else if (method == 2) {
                    // User/password subnegotiation: version 1, then a length byte and the bytes
                    // for each of user and password. The setters' 255 cap keeps each length within
                    // one byte.
                    std::string request = {1, char(user_.size())};
                    request += user_;
                    request += char(password_.size());
                    request += password_;
                    socks5Step_ = Socks5Step::AuthAnswer;
                    received_.erase(0, 2);
                    owner_->FirewallSendsHandshake(platform::secrets::TrafficForm::Socks5Auth);
                    const bool sent = SendHandshake(request);
                    platform::secrets::Wipe(request);
                    if (!sent) return 0;
                } else if (method == 255) {
                    return Fail("no acceptable firewall authentication methods");
                } else {
                    return Fail("unknown firewall authentication method");
                }
                break;
            }
            case Socks5Step::AuthAnswer: {
                if (received_.size() < 2) return 0;
                // Byte 1 is the status, and only 0 means the credentials were accepted.
                if (received_[1] != 0)
                    return Fail(Format("firewall authentication failed: %d",
                                       static_cast<int8_t>(received_[1]))
                                    .c_str());
                received_.erase(0, 2);
                socks5Step_ = Socks5Step::ConnectAnswer;
                if (!Socks5Connect()) return 0;
                break;
            }
            case Socks5Step::ConnectAnswer: {
                if (received_.size() < 2) return 0;
                const uint8_t code = received_[1];
                if (code != 0) {
                    active_ = false;
                    // Codes 1 to 8 have table texts. Higher codes are printed signed.
                    if (code <= 8) return Fail(kSocks5Texts[code]);
                    return Fail(
                        Format("unknown firewall error: %d", static_cast<int8_t>(code)).c_str());
                }
                // The reply carries the bound address in the form its type says.
                if (received_.size() < 5) return 0;
                // The reply length depends on the address type in byte 3: IPv4 gives 10, IPv6
                // gives 22, and a domain gives 4 + 1 + its length byte + 2 (19 for a 12-byte
                // name). That is why byte 4 must be present first.
                size_t length = 0;
                switch (received_[3]) {
                    case 1:
                        length = 4 + 4 + 2;
                        break;
                    case 3:
                        length = 4 + 1 + static_cast<uint8_t>(received_[4]) + 2;
                        break;
                    case 4:
                        length = 4 + 16 + 2;
                        break;
                    default:
                        active_ = false;
                        return Fail(kSocks5Texts[8]);
                }
                if (received_.size() < length) return 0;
                Succeed(length);
                return 0;
            }
            default:
                return 0;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Authenticated tunnels

void CFirewall::StartAuthTunnel() {
    // The owner's session gets the identity before any token is asked for. A refusal ends the
    // handshake without text.
    if (owner_->FirewallSetIdentity(Package(), user_, password_) != 0) {
        Fail(nullptr);
        return;
    }
    // An empty challenge asks the session for its opening token. The step is set only after a
    // successful send, because Fail has already ended everything otherwise.
    if (!SendAuthRequest("")) return;
    tunnelStep_ = TunnelStep::FirstStatus;
}

bool CFirewall::SendAuthRequest(const std::string& challenge) {
    // The token is for the proxy's own service: it is the proxy that authenticates us.
    const std::string target = "HTTP@" + (hostName_.empty() ? GetHost() : hostName_);
    std::string token;
    // A nonzero result is either a challenge the library could not read, reported with words
    // naming the proxy, or another failure, reported without text.
    if (const int r = owner_->FirewallExchangeToken(token, Package(), target, challenge); r != 0) {
        if (r == SspiResult::UnreadableToken) {
            const bool an = type_ == 4;  // "an NTLM", "a Negotiate"
            Fail(("Firewall error: the proxy " + ProxyName() + " sent " + (an ? "an " : "a ") +
                  Package() + " challenge token that cannot be read.")
                     .c_str());
        } else {
            Fail(nullptr);
        }
        return false;
    }
    // The token exchange continues on the same connection, so the request asks the proxy to keep
    // it open.
    const std::string request = "CONNECT " + owner_->FirewallRemoteHost() + ":" +
                                std::to_string(owner_->FirewallRemotePort()) +
                                " HTTP/1.0\r\nProxy-Authorization: " + Package() + " " + token +
                                "\r\nProxy-Connection: Keep-Alive\r\n\r\n";
    if (!SendHandshake(request)) return false;
    // Body counters are reset for the answer this request will bring.
    contentLength_ = bodyCount_ = 0;
    return true;
}

std::string CFirewall::ProxyName() const {
    return (hostName_.empty() ? GetHost() : hostName_.substr(0, 255)) + ":" + std::to_string(port_);
}

bool CFirewall::AnswerChallenge() {
    // A challenge without a token is no step of the exchange: the security library is never
    // asked to go on from nothing.
    const std::string proxy = "Firewall error: the proxy " + ProxyName();
    // A 401/407 offering only other schemes is reported with the schemes it did offer, or "none".
    if (!schemeOffered_) {
        Fail((proxy + " does not offer " + Package() + " authentication (it offers " +
              (offered_.empty() ? std::string("none") : offered_) + ").")
                 .c_str());
        return false;
    }
    if (challenge_.empty()) {
        Fail((proxy + " asked for " + Package() + " authentication without a challenge token.")
                 .c_str());
        return false;
    }
    return SendAuthRequest(challenge_);
}

int CFirewall::AuthTunnelData() {
    std::string line;
    while (active_) {
        // In chunked mode with chunkLeft_ at -1, a size line or the trailer is due, so control
        // falls through to the line reading below.
        if (tunnelStep_ == TunnelStep::ChallengeBody && (chunked_ ? chunkLeft_ > 0 : true)) {
            // Body bytes are counted as they come; a body need not end with a line break.
            if (chunked_) {
                // chunkLeft_ includes the chunk's trailing CR LF, so the break after the data is
                // consumed here too.
                const long long take = std::min<long long>(chunkLeft_, received_.size());
                received_.erase(0, static_cast<size_t>(take));
                chunkLeft_ -= take;
                if (chunkLeft_ > 0) return 0;
                // At -1 the next line read is taken as a size line.
                chunkLeft_ = -1;
                continue;
            }
            // With Content-Length 5 and 3 bytes received, bodyCount_ becomes 3 and the call waits.
            // A later piece of 4 bytes gives 2 more, and the remaining 2 stay in received_.
            const long long take =
                std::min<long long>(contentLength_ - bodyCount_, received_.size());
            received_.erase(0, static_cast<size_t>(take));
            bodyCount_ += take;
            if (bodyCount_ < contentLength_) return 0;
            if (!AnswerChallenge()) return 0;
            tunnelStep_ = TunnelStep::SecondStatus;
            continue;
        }
        // The whole answer is kept for the error report until the status line is read.
        if (tunnelStep_ == TunnelStep::FirstStatus || tunnelStep_ == TunnelStep::SecondStatus) {
            const size_t lf = received_.find('\n');
            if (lf == std::string::npos) return 0;
            line.assign(received_, 0, lf);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const std::string code = StatusCode(line);
            // A success needs a three-character code starting with '2'.
            if (code.size() == 3 && code[0] == '2') {
                tunnelStep_ = TunnelStep::SuccessHeaders;
            } else if (tunnelStep_ == TunnelStep::FirstStatus && (code == "401" || code == "407")) {
                contentLength_ = bodyCount_ = 0;
                chunked_ = false;
                lastChunk_ = false;
                challenge_.clear();
                offered_.clear();
                schemeOffered_ = false;
                tunnelStep_ = TunnelStep::ChallengeHeaders;
            } else {
                FailStatus(line, true);
                return 0;
            }
            // The status line is erased only after it is accepted, so FailStatus sees the full
            // answer.
            received_.erase(0, lf + 1);
            continue;
        }
        // A line split across pieces stays in received_ until its LF arrives.
        if (!TakeLine(received_, line)) return 0;
        if (!AuthTunnelLine(line)) return 0;
    }
    return 0;
}

bool CFirewall::AuthTunnelLine(const std::string& line) {
    if (tunnelStep_ == TunnelStep::SuccessHeaders) {
        // The empty line ends the success headers. Bytes after it are already at the front of
        // received_, so Succeed(0) passes them all on. Returning active_ (now false) stops the
        // caller's loop.
        if (line.empty()) Succeed(0);
        return active_;
    }
    if (tunnelStep_ == TunnelStep::ChallengeBody) {  // chunked body: a size line, or the trailer
                                                     // after the last chunk
        if (lastChunk_) {
            // Trailer lines after the last chunk are skipped until the empty line that ends the
            // body.
            if (!line.empty()) return true;
            if (!AnswerChallenge()) return false;
            tunnelStep_ = TunnelStep::SecondStatus;
            return true;
        }
        // The size is hex, and strtoll stops at a chunk extension, so "1a;x=y" gives 26 and
        // chunkLeft_ becomes 28 with the CR LF.
        const long long size = std::strtoll(line.c_str(), nullptr, 16);
        if (size < 0 || size > (1LL << 40)) {
            Fail("Invalid chunk size in the firewall answer.");
            return false;
        }
        // A size of 0 marks the last chunk. Its trailer is read as lines.
        if (size == 0)
            lastChunk_ = true;
        else
            chunkLeft_ = size + 2;
        return true;
    }
    // the headers of a 401/407 answer
    if (line.empty()) {
        // Chunked encoding takes precedence over Content-Length. With neither, the answer ends at
        // the empty line.
        if (chunked_) {
            chunkLeft_ = -1;
            tunnelStep_ = TunnelStep::ChallengeBody;
        } else if (contentLength_ > 0) {
            bodyCount_ = 0;
            tunnelStep_ = TunnelStep::ChallengeBody;
        } else {
            // No body: the answer is complete at its empty line.
            if (!AnswerChallenge()) return false;
            tunnelStep_ = TunnelStep::SecondStatus;
        }
        return true;
    }
    const size_t colon = line.find(':');
    // Lines without a colon are ignored.
    if (colon == std::string::npos) return true;
    const std::string name = line.substr(0, colon);
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(" \t"));
    if (EqualNoCase(name, "Content-Length")) {
        // A negative length is clamped to 0, which means no body.
        contentLength_ = std::atoll(value.c_str());
        if (contentLength_ < 0) contentLength_ = 0;
        bodyCount_ = 0;
    } else if (EqualNoCase(name, "Transfer-Encoding")) {
        // The value is matched anywhere and case-insensitively, so "gzip, chunked" counts as
        // chunked.
        chunked_ = strcasestr(value.c_str(), "chunked") != nullptr;
    } else if (EqualNoCase(name, "Proxy-Authenticate")) {
        // Only a challenge of our own scheme; a proxy may offer Basic beside it.
        const size_t blank = value.find_first_of(" \t");
        const std::string scheme = value.substr(0, blank);
        // The scheme is compared case-insensitively with Package(). When the same scheme appears
        // again, the later header's challenge replaces the earlier one.
        if (EqualNoCase(scheme, Package())) {
            schemeOffered_ = true;
            // The challenge is trimmed of blanks and tabs on both sides. "Negotiate  abc " gives
            // "abc", and a bare "Negotiate" gives an empty challenge.
            challenge_ = blank == std::string::npos ? std::string() : value.substr(blank + 1);
            challenge_.erase(0, challenge_.find_first_not_of(" \t"));
            challenge_.erase(challenge_.find_last_not_of(" \t") + 1);
        } else if (!scheme.empty() && offered_.size() < 200) {
            offered_ += (offered_.empty() ? "" : ", ") + scheme.substr(0, 40);
        }
    }
    return true;
}

}  // namespace acctlink
