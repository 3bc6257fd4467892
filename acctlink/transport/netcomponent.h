#pragma once
// The base of every accounting-link component that talks over the network: a hidden window on
// the thread's event loop for its notifications, the blocking wait that keeps serving events
// (its time-out and interruption), the local address, the TLS and authentication settings, its
// part of the settings channel, and the Winsock error texts.
#include <netinet/in.h>

#include <cstdint>
#include <memory>
#include <string>

#include "acctlink/base/configobject.h"
#include "acctlink/base/dynstring.h"
#include "acctlink/security/authprovider.h"
#include "acctlink/transport/eventloop.h"

namespace acctlink {

// What every component of the loaded module shares: the socket layer's start result and
// version. Called when the module is loaded and unloaded.
void InitSocketLayer();
void TermSocketLayer();
int32_t GetWinsockStatus();
uint16_t GetWinsockVersion();

namespace NetResult {
constexpr int Interrupted = 301;  // also a time-out: the wait leaves "Timeout." as the text
constexpr int SshKeyUnavailable = 280;
constexpr int SecurityLibraryMissing = 270;
}  // namespace NetResult

class CNetComponent : public CConfigObject, public MessageTarget {
public:
    CNetComponent();
    ~CNetComponent() override;

    // Resets the error state and every setting to its default, creating the hidden window
    // when there is none; answers 1.
    int Initialize();

    int Interrupt();
    int SetTimeout(uint32_t value);
    uint32_t GetTimeout() const;
    // Starts the deadline from now (none when the time-out is 0) and answers it.
    uint64_t StartTimer();
    uint64_t Deadline() const { return deadline_; }
    // A completed send or receive starts the deadline afresh unless it is absolute.
    void RestartIdleDeadline() {
        if (!absoluteTimeout_) StartTimer();
    }

    int SetErrorCode(int code);
    int SetWinsockErrorText(int code);
    const char* FormatDottedAddress(uint32_t address);
    char* FormatNumericAddress(const sockaddr_in6& address, char* buffer);
    int ResolveIPv6(const char* name, sockaddr_in6& target, int flags, int socketType);

    virtual const char* GetLocalHost();
    virtual int SetLocalHost(const char* name);
    // One pass of waiting: answers 1 while the caller may go on waiting, 0 on an interrupt,
    // a quit or close message, the window gone (the component may be gone with it: the caller
    // must check before touching it) or a passed deadline.
    virtual int Wait(uint32_t milliseconds, WindowId window);
    intptr_t WindowProc(unsigned message, uintptr_t wParam, intptr_t lParam) override;
    int Config(CConfigItem& item, const char** answer) override;

    virtual int DecodeSsh2PrivateKey(const char*, int, const char*, CDynString&, CDynString&);
    virtual int DecodeSsh2PublicKey(const char*, int, CDynString&, CDynString&);

    // The authentication session: a token in Base64 for the package and target; with a
    // challenge (Base64) the answer to it, else the first token.
    int ExchangeToken(std::string& token, const std::string& package, const std::string& target,
                      const std::string& challenge);
    int SetAuthIdentity(const std::string& package, const std::string& user,
                        const std::string& password);
    void SetAuthProvider(std::unique_ptr<CAuthProvider> provider) {
        authSession_ = std::move(provider);
    }
    CAuthProvider* AuthProvider() const { return authSession_.get(); }

    WindowId Window() const { return window_; }
    bool WasInterrupted() const { return interrupted_; }
    bool InterruptRequested() const { return interruptRequested_; }
    void ClearInterruptRequest() { interruptRequested_ = false; }
    bool Dispatching() const { return dispatching_; }

    // Takes from `owner` what its host set for the sockets it has made for it: the pace of the
    // waits, the time-out's unit and kind, the address family, the record file and the checks
    // of the server certificate.
    void TakeSocketSettings(const CNetComponent& owner);

    int SelectWaitMillis() const { return selectWaitMillis_; }
    void SetSelectWaitMillis(int ms) { selectWaitMillis_ = ms; }
    int InBufferSize() const { return inBufferSize_; }
    int OutBufferSize() const { return outBufferSize_; }
    bool TimeoutInMilliseconds() const { return timeoutInMilliseconds_; }
    void SetTimeoutInMilliseconds(bool on) { timeoutInMilliseconds_ = on; }
    bool AbsoluteTimeout() const { return absoluteTimeout_; }
    void SetAbsoluteTimeout(bool on) { absoluteTimeout_ = on; }
    bool UseIPv6() const { return useIPv6_; }
    void SetUseIPv6(bool on) { useIPv6_ = on; }
    bool IgnoreExternalEvents() const { return ignoreExternalEvents_; }
    uint32_t LocalIPv4() const { return localIPv4_; }
    const sockaddr_in6& LocalIPv6() const { return localIPv6_; }
    bool TlsActive() const { return tlsActive_; }
    void SetTlsActive(bool on) { tlsActive_ = on; }
    const std::string& RecordToFile() const { return recordToFile_; }
    void SetRecordToFile(const std::string& name) { recordToFile_ = name; }
    const std::string& KerberosSPN() const { return kerberosSPN_; }
    const std::string& SSLProvider() const { return sslProvider_; }
    uint32_t SSLEnabledProtocols() const { return sslEnabledProtocols_; }
    uint32_t SSLCipherStrength() const { return sslCipherStrength_; }
    uint32_t SSLSecurityFlags() const { return sslSecurityFlags_; }
    bool UseDefaultCredentials() const { return useDefaultCredentials_; }
    bool ReuseSSLSession() const { return reuseSSLSession_; }
    int QOSTrafficType() const { return qosTrafficType_; }

protected:
    void SetInBufferSizeValue(int size) { inBufferSize_ = size; }
    void SetOutBufferSizeValue(int size) { outBufferSize_ = size; }

    int socket_ = -1;  // the connection's socket, used by the socket classes

private:
    void SetTlsDefaults();

    WindowId window_ = 0;
    uint32_t timeout_ = 0;
    uint64_t deadline_ = 0;
    char localHost_[101] = {};
    int selectWaitMillis_ = 20;
    int inBufferSize_ = 65536;
    int outBufferSize_ = 65536;
    bool timeoutInMilliseconds_ = false;
    uint32_t localIPv4_ = 0;
    sockaddr_in6 localIPv6_{};
    char numericAddress_[60] = {};
    bool useIPv6_ = false;
    bool tlsActive_ = false;
    bool absoluteTimeout_ = false;
    bool interruptRequested_ = false;
    bool interrupted_ = false;
    bool dispatching_ = false;
    bool ignoreExternalEvents_ = false;
    bool useDefaultCredentials_ = false;
    bool reuseSSLSession_ = false;
    std::string kerberosSPN_;
    std::unique_ptr<CAuthProvider> authSession_;
    std::string recordToFile_;
    char dotted_[16] = {};
    int qosTrafficType_ = 0;
    std::string sslProvider_;
    std::string certificateStore_;
    uint32_t sslEnabledProtocols_ = 255;
    uint32_t sslCipherStrength_ = 40;
    uint32_t sslSecurityFlags_ = 0;
};

}  // namespace acctlink
