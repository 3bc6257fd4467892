#pragma once
// One outgoing TCP connection that never blocks: connect completes later, and every read,
// write, connect and close event arrives as a notification on the component's hidden window,
// served while a request waits. Incoming bytes are cut into lines (or passed on unchanged),
// the peer can be reached through a firewall or proxy, the traffic can be recorded, and
// everything is reported through the notification hooks the layers above implement.
//
// A socket must not be destroyed from inside one of its own hooks: end it later instead.
#include <netinet/in.h>

#include <memory>
#include <string>

#include "acctlink/transport/firewall.h"
#include "acctlink/transport/linebuffer.h"
#include "acctlink/transport/netcomponent.h"
#include "acctlink/transport/recordfile.h"

namespace acctlink {

namespace SocketResult {
constexpr int RemotePortBusy = 100;
constexpr int RemoteHostBusy = 101;
constexpr int InvalidAddress = 102;
constexpr int AlreadyConnected = 104;
constexpr int LocalPortBusy = 106;
constexpr int MaxLineLengthBusy = 112;
constexpr int InvalidPort = 116;
constexpr int FirewallFailed = CFirewall::kFailed;
}  // namespace SocketResult

class CTcpSocket : public CNetComponent, public CFirewallOwner {
public:
    static constexpr int kDefaultLineLength = 2048;
    static constexpr int kMaxLineLength = 65536;

    CTcpSocket();
    ~CTcpSocket() override;

    // The network component's defaults, then the socket's; 0 when the line buffer cannot be
    // had.
    int Initialize();

    int Connect(int start);
    // The code carries a Winsock error in its high 16 bits when the connection broke.
    int Disconnect(int code);
    int Send(const char* data, int length, int flags, bool throughFirewall);

    int SetRemoteHost(const char* name);
    int SetRemotePort(int port);
    int SetLocalPort(int port);
    std::string GetRemoteHostText();
    const char* GetLocalHost() override;
    int SetAcceptData(bool on);
    int SetEOL(const char* text, int length);
    void SetSplitCRLF(bool on) { lines_.SetSplitMode(on); }
    int SetMaxLineLength(int length);
    int SetLinger(bool on);
    int SetKeepAlive(bool on);
    int SetTcpNoDelay(bool on);
    int SetOOBInline(bool on);
    int SetInBufferSize(int size);
    int SetOutBufferSize(int size);
    bool IsFirewallHandshakeActive() const { return firewall_.HandshakeActive(); }

    virtual int ProcessIncoming(int mode);
    intptr_t WindowProc(unsigned message, uintptr_t wParam, intptr_t lParam) override;
    int Config(CConfigItem& item, const char** answer) override;

    // Notification hooks; empty here, the layers above implement them.
    int OnConnectComplete(int) override { return 0; }
    int OnDisconnected(int) override { return 0; }
    int OnDataIn(const char*, int, bool) override { return 0; }
    int OnError(int, const char*) override { return 0; }
    int OnReadyToSend() override { return 0; }
    int OnConnectionStatus(const char*, int) override { return 0; }

    CFirewall& Firewall() { return firewall_; }
    const CFirewall& Firewall() const { return firewall_; }
    bool IsConnected() const { return connected_; }
    bool SocketExists() const { return socket_ >= 0; }
    int SocketHandle() const { return socket_; }
    int BytesAccepted() const { return bytesAccepted_; }
    bool AcceptData() const { return acceptData_; }
    int RemotePort() const { return remotePort_; }
    int LocalPort() const { return localPort_; }
    const std::string& RemoteHost() const { return remoteHost_; }
    int MaxLineLength() const { return lines_.Capacity(); }
    const std::string& EOL() const { return lines_.Eol(); }
    bool Linger() const { return linger_; }
    bool KeepAlive() const { return keepAlive_; }
    bool TcpNoDelay() const { return tcpNoDelay_; }

protected:
    // The TLS layer writes the plaintext into the record and counts plaintext bytes.
    CRecordFile& Record() { return record_; }
    bool InReceive() const { return inReceive_; }

    // CFirewallOwner
    const std::string& FirewallRemoteHost() const override { return remoteHost_; }
    int FirewallRemotePort() const override { return remotePort_; }
    bool FirewallSocketConnected() const override { return connected_; }
    int FirewallSend(const char* data, int length) override { return Send(data, length, 0, false); }
    void FirewallSendsHandshake(platform::secrets::TrafficForm form) override {
        record_.ExpectSent(form);
    }
    void FirewallKeep(const char* data, int length) override;
    void FirewallClose() override { Connect(0); }
    void FirewallSetErrorText(const std::string& text) override { SetErrorText(text.c_str()); }
    int FirewallSetIdentity(const std::string& package, const std::string& user,
                            const std::string& password) override {
        return SetAuthIdentity(package, user, password);
    }
    int FirewallExchangeToken(std::string& token, const std::string& package,
                              const std::string& target, const std::string& challenge) override {
        return ExchangeToken(token, package, target, challenge);
    }

private:
    void HandleNotice(uint32_t event, int error, intptr_t lParam);
    int Deliver(const char* data, int length, bool endOfLine);
    bool Receiving() const;
    void UpdateInterest();
    void CloseHandle();
    void PostReadNotice();
    int ApplyBufferSize(int option, int size);
    // Takes bytes for the line buffer: those received earlier first, else a fresh receive;
    // with toLineEnd, none past the first line end.
    ssize_t Receive(char* room, int space, bool toLineEnd);

    std::string remoteHost_;
    uint32_t remoteIPv4_ = 0;
    sockaddr_in6 remoteIPv6_{};
    int remotePort_ = 0;
    int localPort_ = 0;
    int pendingDisconnectCode_ = 0;
    int bytesAccepted_ = 0;
    int lastReceiveError_ = 0;
    CFirewall firewall_{this};
    bool connected_ = false;
    bool acceptData_ = true;
    bool inReceive_ = false;
    bool linger_ = true;
    bool keepAlive_ = false;
    bool disconnectPending_ = false;
    bool tcpNoDelay_ = false;
    CLineBuffer lines_;
    // Bytes taken from the socket that the line buffer had no room for yet: one large receive
    // feeds many lines instead of one receive per buffer's worth.
    static constexpr int kInboxSize = 65536;
    std::unique_ptr<char[]> inbox_;
    int inboxStart_ = 0;
    int inboxCount_ = 0;
    CRecordFile record_;
};

}  // namespace acctlink
