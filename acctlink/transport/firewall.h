#pragma once
// The firewall or proxy between a socket and its peer: the settings, and the handshake that
// turns a connection to the firewall into one to the peer (HTTP CONNECT, plain or with Basic,
// NTLM or Negotiate authentication; SOCKS 4; SOCKS 5 with or without user and password).
//
// Every handshake reads the firewall's raw bytes, so it completes however they are cut into
// pieces, and bytes that follow the firewall's answer reach the owner.
#include <cstdint>
#include <string>

#include "platform/secrets/secretmask.h"

namespace acctlink {

class CLineBuffer;

// What the firewall needs of the socket that holds it.
class CFirewallOwner {
public:
    virtual const std::string& FirewallRemoteHost() const = 0;
    virtual int FirewallRemotePort() const = 0;
    virtual bool FirewallSocketConnected() const = 0;
    // Sends handshake bytes directly; 0 or a Winsock code.
    virtual int FirewallSend(const char* data, int length) = 0;
    // The next handshake bytes carry a user or password in this form, for what records the
    // traffic to mask.
    virtual void FirewallSendsHandshake(platform::secrets::TrafficForm) {}
    // Bytes that followed the handshake, for the owner to deliver from its own loop.
    virtual void FirewallKeep(const char* data, int length) = 0;
    virtual void FirewallClose() = 0;
    virtual void FirewallSetErrorText(const std::string& text) = 0;
    // Token exchange of the owner's authentication session.
    virtual int FirewallSetIdentity(const std::string& package, const std::string& user,
                                    const std::string& password) = 0;
    virtual int FirewallExchangeToken(std::string& token, const std::string& package,
                                      const std::string& target, const std::string& challenge) = 0;
    // The owner's notification hooks.
    virtual int OnConnectComplete(int code) = 0;
    virtual int OnDisconnected(int code) = 0;
    virtual int OnDataIn(const char* data, int length, bool endOfLine) = 0;
    virtual int OnError(int code, const char* text) = 0;
    virtual int OnReadyToSend() = 0;
    virtual int OnConnectionStatus(const char* text, int code) = 0;

protected:
    ~CFirewallOwner() = default;
};

class CFirewall {
public:
    static constexpr int kFailed = 118;

    explicit CFirewall(CFirewallOwner* owner) : owner_(owner) {}

    int SetHost(const std::string& name);
    int SetType(int type);
    int SetPort(int port) {
        port_ = port;
        return 0;
    }
    int SetUser(const std::string& text);
    int SetPassword(const std::string& text);
    // From the all_proxy / ALL_PROXY environment, in place of the system's proxy settings.
    int SetAutoDetect(bool on);

    std::string GetHost() const;
    const std::string& GetHostName() const { return hostName_; }
    uint32_t HostAddress() const { return host_; }  // network order
    int Port() const { return port_; }
    int Type() const { return type_; }
    const std::string& User() const { return user_; }
    const std::string& Password() const { return password_; }
    bool GetAutoDetect() const { return autoDetect_; }

    bool HandshakeActive() const { return active_; }
    bool IsConnected() const { return !active_ && owner_->FirewallSocketConnected(); }

    int OnConnect(int error);
    int OnDisconnected(int error);
    int OnData(const char* data, int length, bool endOfLine);
    int OnError(int code, const char* text) { return owner_->OnError(code, text); }
    int OnReadyToSend() { return owner_->OnReadyToSend(); }
    int Fail(const char* text);

private:
    bool SendHandshake(const std::string& bytes);
    void Succeed(size_t consumed);
    int TunnelData();
    int Socks4Data();
    int Socks5Data();
    int AuthTunnelData();
    bool AuthTunnelLine(const std::string& line);
    void StartAuthTunnel();
    bool SendAuthRequest(const std::string& challenge);
    // Answers the 401/407 just read, or ends the request when it holds nothing to answer.
    bool AnswerChallenge();
    // The proxy as the user named it, with its port, for the words of a failure.
    std::string ProxyName() const;
    bool Socks5Connect();
    void FailStatus(const std::string& statusLine, bool authTunnel);
    const char* Package() const { return type_ == 4 ? "NTLM" : "Negotiate"; }

    CFirewallOwner* owner_;
    int port_ = 0;
    int type_ = 0;
    // Where a SOCKS5 handshake and an authenticating tunnel stand: the answer awaited next.
    enum class Socks5Step { None, MethodAnswer, AuthAnswer, ConnectAnswer };
    enum class TunnelStep {
        None,
        FirstStatus,
        ChallengeHeaders,
        ChallengeBody,
        SecondStatus,
        SuccessHeaders
    };
    Socks5Step socks5Step_ = Socks5Step::None;
    TunnelStep tunnelStep_ = TunnelStep::None;
    bool active_ = false;
    long long contentLength_ = 0;
    long long bodyCount_ = 0;
    bool chunked_ = false;
    long long chunkLeft_ = -1;  // bytes of the current chunk and its CR LF; -1 at a size line
    bool lastChunk_ = false;
    std::string received_;
    std::string challenge_;
    bool schemeOffered_ = false;  // the answer offered our scheme, with or without a token
    std::string offered_;         // the other schemes it offered, for the words of a failure
    std::string user_;
    std::string password_;
    bool autoDetect_ = false;
    uint32_t host_ = 0;
    std::string hostName_;
};

// The IPv4 address (network order) of a dotted text or host name; 0 and a Winsock code when
// it cannot be had.
int ResolveIPv4(const std::string& name, uint32_t& address);

}  // namespace acctlink
