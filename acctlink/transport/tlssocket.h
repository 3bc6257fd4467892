#pragma once
// The TCP socket that can speak TLS. OpenSSL does the handshake and the records over memory
// buffers, so every encrypted byte still flows through the TCP socket's hooks (and through a
// firewall tunnel when one is set). The server's certificate is checked here, and the owner
// decides through the server-authentication hook; decrypted data is cut into lines by a line
// buffer of its own. With TLS off every hook passes straight through.
#include <cstdint>
#include <string>

#include "acctlink/security/certificates.h"
#include "acctlink/transport/linebuffer.h"
#include "acctlink/transport/tcpsocket.h"

struct ssl_st;
struct ssl_ctx_st;
struct bio_st;
struct ssl_session_st;

namespace acctlink {

namespace TlsResult {
constexpr int OutOfMemory = 200;
constexpr int LibraryMissing = 270;
constexpr int Credentials = 273;
constexpr int Handshake = 276;
constexpr int VerifyFailed = 280;
constexpr int NoServerCertificate = 281;
constexpr int Encrypt = 283;
constexpr int Decrypt = 284;
}  // namespace TlsResult

// Where a connection's TLS session stands.
enum class TlsPhase { None, Handshake, Connected };

class CTlsSocket : public CTcpSocket {
public:
    static constexpr int kRecordLimit = 16384;

    CTlsSocket();
    ~CTlsSocket() override;

    int Initialize();
    // Switches TLS for the next connection.
    int SetSSL(bool on);
    bool SSLEnabled() const { return TlsActive(); }
    // start != 0 connects; start == 0 disconnects, with the code when it is not 0.
    int Connect(int start, int code = 0);
    int Send(const char* data, int length, int flags = 0, bool throughFirewall = true);
    int BytesAccepted() const { return TlsActive() ? accepted_ : CTcpSocket::BytesAccepted(); }
    bool IsConnected() const;
    int SetAcceptData(bool on);
    int SetEOL(const char* text, int length);
    int SetMaxLineLength(int length);
    int AcquireCredentials(int use);
    int Shutdown();
    // "Negotiated SSL parameters: ..." with OpenSSL's names; 1 when not available.
    int GetNegotiatedParameters(std::string& text) const;

    // The name the certificate must match and the handshake announces (SNI).
    void SetServerName(const std::string& name) { serverName_ = name; }
    const std::string& ServerName() const { return serverName_; }
    // The certificate trusted without checks; empty data clears it.
    int SetAcceptedServerCertificate(const char* data, int length);
    const CCertificate& AcceptedServerCertificate() const { return accepted_cert_; }
    const std::string& ServerCertificateText() const { return serverCertText_; }
    const std::string& ServerCertificateStatus() const { return serverCertStatus_; }
    TlsPhase Phase() const { return state_; }
    bool HandshakeActive() const { return handshakeActive_; }
    bool HasPendingOutput() const { return !pending_.empty(); }

    int ProcessIncoming(int mode) override;

    // The TCP socket's hooks.
    int OnConnectComplete(int code) override;
    int OnDisconnected(int code) override;
    int OnDataIn(const char* data, int length, bool endOfLine) override;
    int OnError(int code, const char* text) override;
    int OnReadyToSend() override;
    int OnConnectionStatus(const char* text, int code) override;

    // The hooks of this layer for the ones above.
    virtual int OnConnectionEstablished(int code);
    virtual int OnPlainData(const char* data, int length, bool endOfLine);
    virtual int OnConnectionEnded(int code);

    // Events; empty here.
    virtual int FireConnected(int, const char*) { return 0; }
    virtual int FireDataIn(const char*, int, bool) { return 0; }
    virtual int FireDisconnected(int, const char*) { return 0; }
    virtual int FireError(int, const char*) { return 0; }
    virtual int FireReadyToSend() { return 0; }
    virtual int FireConnectionStatus(const char*, int, const char*) { return 0; }
    virtual int FireSSLStatus(const char*) { return 0; }
    virtual int FireSSLServerAuthentication(const char* certificate, int length,
                                            const char* subject, const char* issuer,
                                            const char* status, bool& accept) {
        (void)certificate, (void)length, (void)subject, (void)issuer, (void)status, (void)accept;
        return 0;
    }

private:
    void SSLStatus(const char* format, long value = 0);
    std::string Describe(int code, bool fill);
    void StartHandshake();
    bool HandshakeStep();
    bool DecryptStep();
    void CompleteHandshake();
    void HandOn(const char* data, int length);
    void FlushDecrypted();
    int FlushOutput(const char* statusFormat);
    int SendRaw(const char* data, int length);
    int SendPending();
    void FreeSsl();
    void ReleaseCredentials();

    std::string pending_;
    int accepted_ = 0;
    std::string serverName_;
    TlsPhase state_ = TlsPhase::None;
    bool handshakeActive_ = false;
    long lastStatus_ = 0;
    CLineBuffer decrypted_;
    std::string overflow_;
    bool tlsAcceptData_ = true;
    bool flushing_ = false;
    ssl_ctx_st* ctx_ = nullptr;
    ssl_st* ssl_ = nullptr;
    bio_st* in_ = nullptr;   // received records, owned by ssl_
    bio_st* out_ = nullptr;  // records to send, owned by ssl_
    ssl_session_st* session_ = nullptr;
    CCertificate accepted_cert_;
    std::string serverCertText_;
    std::string serverCertStatus_;
};

}  // namespace acctlink
