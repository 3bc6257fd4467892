// Feeds a proxy's 407 answers (headers, body, challenge tokens) to an authenticating tunnel
// whose owner answers through the real GSSAPI session (gss-ntlmssp for NTLM, SPNEGO for
// Negotiate). The first byte picks the scheme and whether the rest is a whole answer or a raw
// token to put into one. Nothing a proxy sends may end the process; a failure must be told
// once, in words naming the proxy.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "acctlink/base/dynstring.h"
#include "acctlink/security/challengetoken.h"
#include "acctlink/transport/firewall.h"
#include "acctlink/transport/netcomponent.h"

namespace {

using acctlink::CFirewall;
using acctlink::CFirewallOwner;

class Owner : public CFirewallOwner {
public:
    acctlink::CNetComponent session;
    std::string host = "peer.example";
    std::string errorText;
    int completes = 0;
    int code = -1;
    bool closed = false;

    const std::string& FirewallRemoteHost() const override { return host; }
    int FirewallRemotePort() const override { return 443; }
    bool FirewallSocketConnected() const override { return !closed; }
    int FirewallSend(const char*, int) override { return closed ? 10057 : 0; }
    void FirewallKeep(const char*, int) override {}
    void FirewallClose() override { closed = true; }
    void FirewallSetErrorText(const std::string& text) override { errorText = text; }
    int FirewallSetIdentity(const std::string& package, const std::string& user,
                            const std::string& password) override {
        return session.SetAuthIdentity(package, user, password);
    }
    int FirewallExchangeToken(std::string& token, const std::string& package,
                              const std::string& target, const std::string& challenge) override {
        return session.ExchangeToken(token, package, target, challenge);
    }
    int OnConnectComplete(int c) override {
        ++completes;
        code = c;
        return 0;
    }
    int OnDisconnected(int) override { return 0; }
    int OnDataIn(const char*, int, bool) override { return 0; }
    int OnError(int, const char*) override { return 0; }
    int OnReadyToSend() override { return 0; }
    int OnConnectionStatus(const char*, int) override { return 0; }
};

std::string Base64(const std::string& raw) {
    acctlink::CDynString text;
    text.AppendBase64(raw.data(), static_cast<int>(raw.size()), false);
    return std::string(text.GetBuffer(), text.GetLength());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t mode = data[0];
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const bool negotiate = mode & 1;
    const char* scheme = negotiate ? "Negotiate" : "NTLM";
    std::string answer;
    if (mode & 2) {
        // The rest is the token's bytes, put into a well-formed 407.
        answer = std::string("HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: ") +
                 scheme + " " + Base64(rest) + "\r\nContent-Length: 0\r\n\r\n";
    } else {
        answer = "HTTP/1.1 407 Proxy Authentication Required\r\n" + rest;
    }
    Owner owner;
    CFirewall fw(&owner);
    fw.SetType(negotiate ? 5 : 4);
    fw.SetHost("127.0.0.1");
    fw.SetUser("ORLIMAR\\bob");
    fw.SetPassword("pw");
    fw.OnConnect(0);
    if (!owner.closed) fw.OnData(answer.data(), static_cast<int>(answer.size()), false);
    if (owner.completes > 1) std::abort();
    // A refusal of the challenge names the proxy.
    if (owner.completes == 1 && owner.code != 0 &&
        owner.errorText.find("the proxy") != std::string::npos &&
        owner.errorText.find("127.0.0.1:80") == std::string::npos)
        std::abort();
    // What the checks let through is what the library was handed; it must not have read past it.
    (void)acctlink::ReadableChallenge(scheme, rest);
    return 0;
}
