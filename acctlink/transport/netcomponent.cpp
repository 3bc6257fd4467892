/*
 * Common base of the network objects: socket and TLS settings, timeouts, local address lookup, the
 * blocking wait and named configuration. Wait is where blocking calls serve the thread's events,
 * notice an interrupt request and check the deadline that StartTimer set from timeout_. Initialize
 * resets the settings and creates the component's window once. Wait checks that window after
 * serving events, and the destructor destroys it. Authentication goes through the session object:
 * SetAuthIdentity first, then ExchangeToken for each round, with tokens as Base64 text.
 */
#include "acctlink/transport/netcomponent.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "acctlink/base/bytetext.h"
#include "acctlink/base/resultcodes.h"
#include "acctlink/security/challengetoken.h"
#include "acctlink/security/sspisession.h"
#include "acctlink/transport/winsockerrors.h"

namespace acctlink {

namespace {

// There is no Winsock to start here: the socket layer grants what its callers ask for.
int32_t g_winsockStatus = WSANOTINITIALISED;
// Stays 0 until InitSocketLayer sets it.
uint16_t g_winsockVersion = 0;

struct NamedTraffic {
    const char* name;
    int value;
};
// Names that the QOSTrafficType setting accepts in any case; any other value is read as a number.
constexpr NamedTraffic kTrafficTypes[] = {{"BestEffort", 0},      {"Background", 1},
                                          {"ExcellentEffort", 2}, {"AudioVideo", 3},
                                          {"Voice", 4},           {"Control", 5}};

}  // namespace

void InitSocketLayer() {
    // The version keeps the major number in the low byte. Config prints 0x0202 as "2.2".
    g_winsockStatus = 0;
    g_winsockVersion = 0x0202;
}

void TermSocketLayer() { g_winsockStatus = WSANOTINITIALISED; }

int32_t GetWinsockStatus() { return g_winsockStatus; }
uint16_t GetWinsockVersion() { return g_winsockVersion; }

// NTLM and Negotiate come from GSSAPI; a test may put another provider in its place.
CNetComponent::CNetComponent() : authSession_(std::make_unique<CSspiSession>()) {
    // The family is set at construction and after each reset, so an unset local IPv6 address still
    // reads as AF_INET6.
    localIPv6_.sin6_family = AF_INET6;
}

CNetComponent::~CNetComponent() {
    // A window exists only if Initialize made one.
    if (window_) EventLoop::ForThread().DestroyWindow(window_);
}

void CNetComponent::SetTlsDefaults() {
    sslProvider_ = "Microsoft Unified Security Protocol Provider";
    certificateStore_ = "MY";
    sslSecurityFlags_ = 0;
    sslCipherStrength_ = 40;
    sslEnabledProtocols_ = 255;
    useDefaultCredentials_ = false;
    reuseSSLSession_ = false;
}

// Copies only the timing, IPv6, recording and two TLS settings. Provider, store, cipher strength
// and credential flags stay as they are.
void CNetComponent::TakeSocketSettings(const CNetComponent& owner) {
    selectWaitMillis_ = owner.selectWaitMillis_;
    absoluteTimeout_ = owner.absoluteTimeout_;
    timeoutInMilliseconds_ = owner.timeoutInMilliseconds_;
    useIPv6_ = owner.useIPv6_;
    recordToFile_ = owner.recordToFile_;
    sslSecurityFlags_ = owner.sslSecurityFlags_;
    sslEnabledProtocols_ = owner.sslEnabledProtocols_;
}

// Always returns 1. The window is kept across calls, so a repeated Initialize does not create
// another.
int CNetComponent::Initialize() {
    ResetState();
    selectWaitMillis_ = 20;
    tlsActive_ = false;
    useIPv6_ = false;
    localIPv6_ = sockaddr_in6{};
    localIPv6_.sin6_family = AF_INET6;
    socket_ = -1;
    numericAddress_[0] = 0;
    deadline_ = 0;
    timeout_ = 0;
    absoluteTimeout_ = false;
    timeoutInMilliseconds_ = false;
    outBufferSize_ = inBufferSize_ = 65536;
    localIPv4_ = 0;
    interruptRequested_ = interrupted_ = dispatching_ = ignoreExternalEvents_ = false;
    if (!window_) window_ = EventLoop::ForThread().CreateWindow(this);
    qosTrafficType_ = 0;
    SetTlsDefaults();
    return 1;
}

// Only requests the interrupt. Wait turns the request into interrupted_ and returns 0 at its next
// check.
int CNetComponent::Interrupt() {
    interrupted_ = false;
    interruptRequested_ = true;
    return 0;
}

int CNetComponent::SetTimeout(uint32_t value) {
    // Kept in milliseconds: SetTimeout(30) in seconds mode stores 30000, and GetTimeout divides by
    // 1000 again. Switching the unit afterwards changes what is read back: the same 30000 reads as
    // 30000 in millisecond mode.
    timeout_ = timeoutInMilliseconds_ ? value : value * 1000u;
    deadline_ = 0;
    return 0;
}

uint32_t CNetComponent::GetTimeout() const {
    return timeoutInMilliseconds_ ? timeout_ : timeout_ / 1000u;
}

uint64_t CNetComponent::StartTimer() {
    // Deadline 0 means none, so a timeout of 0 never expires.
    deadline_ = timeout_ ? TickCount64() + timeout_ : 0;
    return deadline_;
}

// Interrupted and out-of-memory always set their own text. Other codes get the Winsock text only
// when no text is set yet, so an earlier text is kept.
int CNetComponent::SetErrorCode(int code) {
    if (code == 0) return 0;
    if (code == NetResult::Interrupted) {
        SetErrorText("Interrupted.");
    } else if (code == Result::OutOfMemory) {
        SetErrorText("Out of memory.");
    } else if (ErrorText().GetLength() == 0) {
        SetWinsockErrorText(code);
    }
    return code;
}

int CNetComponent::SetWinsockErrorText(int code) {
    const char* text = WinsockErrorText(code);
    SetErrorCodeValue(0);
    CDynString& e = ErrorText();
    e.Assign("[");
    e.AppendInt(code);
    e.AppendText("] ");
    e.AppendText(text ? text : "(no description available)");
    // An unknown code still gets a text, such as "[42] (no description available)", and returns 1.
    return text ? 0 : 1;
}

const char* CNetComponent::FormatDottedAddress(uint32_t address) {
    // Bytes are read in memory order. s_addr is in network order, so the first octet prints first.
    const auto* b = reinterpret_cast<const uint8_t*>(&address);
    std::snprintf(dotted_, sizeof dotted_, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
    return dotted_;
}

char* CNetComponent::FormatNumericAddress(const sockaddr_in6& address, char* buffer) {
    buffer[0] = 0;
    // The buffer must hold 60 bytes. It stays empty when getnameinfo fails.
    getnameinfo(reinterpret_cast<const sockaddr*>(&address), sizeof address, buffer, 60, nullptr, 0,
                NI_NUMERICHOST);
    return buffer;
}

int CNetComponent::ResolveIPv6(const char* name, sockaddr_in6& target, int flags, int socketType) {
    target = sockaddr_in6{};
    target.sin6_family = AF_INET6;
    // An empty name succeeds and leaves a zero address with the IPv6 family.
    if (!name || !*name) return 0;
    std::string host = name;
    uint32_t scope = 0;
    // A "%" suffix is read by StrToLong as the scope id and cut off before lookup, so "fe80::1%3"
    // is looked up as "fe80::1".
    if (size_t pct = host.find('%'); pct != std::string::npos) {
        scope = static_cast<uint32_t>(StrToLong(host.c_str() + pct + 1));
        host.resize(pct);
    }
    addrinfo hints{};
    hints.ai_flags = flags;
    hints.ai_family = AF_INET6;
    hints.ai_socktype = socketType;
    addrinfo* list = nullptr;
    const int r = getaddrinfo(host.c_str(), nullptr, &hints, &list);
    if (r != 0) return WinsockFromLookup(r);
    // Only the first result is used.
    std::memcpy(&target, list->ai_addr, sizeof target);
    // The scope from the name replaces the looked-up one only when it is non-zero.
    if (scope != 0) target.sin6_scope_id = scope;
    freeaddrinfo(list);
    return 0;
}

const char* CNetComponent::GetLocalHost() {
    localHost_[0] = 0;
    // With no local address set over IPv4, the machine's host name is returned. A failure leaves
    // it empty and sets the error text.
    if (localIPv4_ == 0 && !useIPv6_) {
        if (gethostname(localHost_, sizeof localHost_ - 1) != 0) {
            localHost_[0] = 0;
            SetWinsockErrorText(WinsockFromErrno(errno));
        }
        localHost_[sizeof localHost_ - 1] = 0;
        return localHost_;
    }
    // The IPv6 answer lives in numericAddress_, not in localHost_.
    if (useIPv6_) return FormatNumericAddress(localIPv6_, numericAddress_);
    std::snprintf(localHost_, sizeof localHost_, "%s", FormatDottedAddress(localIPv4_));
    return localHost_;
}

int CNetComponent::SetLocalHost(const char* name) {
    SetErrorText("");
    // An empty name clears both local addresses and succeeds.
    if (!name || !*name) {
        localIPv4_ = 0;
        localIPv6_ = sockaddr_in6{};
        localIPv6_.sin6_family = AF_INET6;
        numericAddress_[0] = 0;
        return 0;
    }
    if (useIPv6_) return ResolveIPv6(name, localIPv6_, 0, 0);
    in_addr a{};
    // Dotted text is parsed directly, without a lookup.
    if (inet_pton(AF_INET, name, &a) == 1) {
        localIPv4_ = a.s_addr;
        return 0;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* list = nullptr;
    const int r = getaddrinfo(name, nullptr, &hints, &list);
    if (r != 0) {
        const int code = WinsockFromLookup(r);
        // A not-initialised answer from the lookup counts as success and leaves localIPv4_
        // unchanged.
        return code == WSANOTINITIALISED ? 0 : code;
    }
    localIPv4_ = reinterpret_cast<sockaddr_in*>(list->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(list);
    return 0;
}

// Serves at most one event and then sleeps for at most milliseconds when none came. Returns 1 to
// keep waiting and 0 on interrupt, quit, close, a destroyed window or a passed deadline.
int CNetComponent::Wait(uint32_t milliseconds, WindowId window) {
    EventLoop& loop = EventLoop::ForThread();
    // The interrupt is checked before and after serving, so a request made by an event handler is
    // seen in the same call.
    if (interruptRequested_) {
        interruptRequested_ = false;
        interrupted_ = true;
        SetErrorText("Interrupted.");
        return 0;
    }
    Message m;
    if (loop.Take(m)) {
        if (m.message == kMsgQuit) {
            // The quit is posted again so that the outer message loop still ends.
            loop.PostQuit(static_cast<int>(m.wParam));
            return 0;
        }
        // dispatching_ is true while a handler runs. If the window went with the component, the
        // member is not touched again.
        dispatching_ = true;
        loop.Dispatch(m);
        // The handler may have destroyed this component with its window: look before touching.
        if (!loop.IsWindow(window)) return 0;
        dispatching_ = false;
        if (m.message == kMsgClose) return 0;
    } else if (HostPump* host = loop.Host()) {
        int exitCode = 0;
        dispatching_ = true;
        const HostPump::Result r = host->PumpOne(exitCode);
        if (!loop.IsWindow(window)) return 0;
        dispatching_ = false;
        if (r == HostPump::Result::Quit) {
            host->RepostQuit(exitCode);
            return 0;
        }
        if (r == HostPump::Result::Close) return 0;
        if (r == HostPump::Result::None && milliseconds != 0)
            loop.SleepForInput(static_cast<int>(milliseconds));
    } else if (milliseconds != 0) {
        loop.SleepForInput(static_cast<int>(milliseconds));
    }
    if (interruptRequested_) {
        interruptRequested_ = false;
        interrupted_ = true;
        SetErrorText("Interrupted.");
        return 0;
    }
    // The deadline applies only after StartTimer set one.
    if (deadline_ != 0 && TickCount64() > deadline_) {
        SetErrorText("Timeout.");
        return 0;
    }
    return loop.IsWindow(window) ? 1 : 0;
}

intptr_t CNetComponent::WindowProc(unsigned, uintptr_t, intptr_t) {
    // No message of its own: the socket classes answer theirs before this.
    return 0;
}

int CNetComponent::Config(CConfigItem& item, const char** answer) {
    // Each helper answers a query with the current value and otherwise takes the item's value.
    auto flag = [&](bool& value) {
        if (item.IsQuery())
            BoolToResult(answer, value);
        else
            value = item.BoolValue();
        return 0;
    };
    auto number = [&](uint32_t& value) {
        if (item.IsQuery()) return IntToResult(answer, static_cast<int>(value));
        value = static_cast<uint32_t>(item.HexOrIntValue());
        return 0;
    };
    auto text = [&](std::string& value) {
        if (item.IsQuery()) return TextToResult(answer, value.c_str());
        value.assign(item.Value().GetBuffer(), item.Value().GetLength());
        return 0;
    };
    // The wait in milliseconds that the blocking loops pass to each Wait.
    if (item.NameIs("SelectWaitMillis")) {
        if (item.IsQuery()) return IntToResult(answer, selectWaitMillis_);
        selectWaitMillis_ = item.IntValue();
        return 0;
    }
    if (item.NameIs("AbsoluteTimeout")) return flag(absoluteTimeout_);
    if (item.NameIs("TimeoutInMilliseconds")) {
        if (item.IsQuery()) return IntToResult(answer, timeoutInMilliseconds_ ? 1 : 0);
        timeoutInMilliseconds_ = item.BoolValue();
        return 0;
    }
    // Read-only: setting it does nothing and returns 0.
    if (item.NameIs("WinsockStatus")) {
        return item.IsQuery() ? IntToResult(answer, g_winsockStatus) : 0;
    }
    if (item.NameIs("IgnoreExternalEvents")) return flag(ignoreExternalEvents_);
    if (item.NameIs("WinsockVersion")) {
        if (!item.IsQuery()) return 0;
        char v[16];
        std::snprintf(v, sizeof v, "%d.%d", g_winsockVersion & 0xff, g_winsockVersion >> 8);
        return TextToResult(answer, v);
    }
    if (item.NameIs("QOSTrafficType")) {
        if (item.IsQuery()) return IntToResult(answer, qosTrafficType_);
        // Names match in any case; otherwise the value is read as an integer.
        for (const NamedTraffic& t : kTrafficTypes) {
            if (StrCompareNoCase(item.Value().GetBuffer(), t.name) == 0) {
                qosTrafficType_ = t.value;
                return 0;
            }
        }
        qosTrafficType_ = item.IntValue();
        return 0;
    }
    if (item.NameIs("SSLSecurityFlags")) return number(sslSecurityFlags_);
    if (item.NameIs("SSLEnabledProtocols")) return number(sslEnabledProtocols_);
    if (item.NameIs("SSLCipherStrength")) return number(sslCipherStrength_);
    if (item.NameIs("SSLProvider")) return text(sslProvider_);
    if (item.NameIs("UseDefaultCredentials")) return flag(useDefaultCredentials_);
    if (item.NameIs("ReuseSSLSession")) return flag(reuseSSLSession_);
    if (item.NameIs("UseIPv6")) return flag(useIPv6_);
    if (item.NameIs("KerberosSPN")) return text(kerberosSPN_);
    if (item.NameIs("RecordToFile")) return text(recordToFile_);
    // Unknown names go on to the base class.
    return CConfigObject::Config(item, answer);
}

// SSH keys cannot be decoded here: both calls always fail with this text.
int CNetComponent::DecodeSsh2PrivateKey(const char*, int, const char*, CDynString&, CDynString&) {
    SetErrorText("Cannot decode SSH2 private encrypted key.");
    return NetResult::SshKeyUnavailable;
}

int CNetComponent::DecodeSsh2PublicKey(const char*, int, CDynString&, CDynString&) {
    SetErrorText("Cannot decode SSH2 public key.");
    return NetResult::SshKeyUnavailable;
}

int CNetComponent::SetAuthIdentity(const std::string& package, const std::string& user,
                                   const std::string& password) {
    // Without a session, both authentication calls fail with the same text and code.
    if (!authSession_) {
        SetErrorText("The security library could not be loaded");
        return NetResult::SecurityLibraryMissing;
    }
    const int r = authSession_->SetIdentity(package, user, password);
    if (r != 0) SetErrorText(authSession_->ErrorText().c_str());
    return r;
}

int CNetComponent::ExchangeToken(std::string& token, const std::string& package,
                                 const std::string& target, const std::string& challenge) {
    // The token is emptied first, so it is empty on every failure.
    token.clear();
    if (!authSession_) {
        SetErrorText("The security library could not be loaded");
        return NetResult::SecurityLibraryMissing;
    }
    // The first request carries no challenge; an answer's challenge is read strictly, and one
    // that is no Base64 at all is said as unreadable, not taken for no challenge.
    std::string decoded;
    std::string raw;
    int r;
    if (challenge.empty()) {
        r = authSession_->FirstToken(target, raw);
    } else if (!DecodeStrictBase64(challenge, decoded)) {
        SetErrorText(("The " + package + " challenge token cannot be read.").c_str());
        return SspiResult::UnreadableToken;
    } else {
        r = authSession_->NextToken(target, decoded, raw);
    }
    if (r != 0) {
        SetErrorText(authSession_->ErrorText().c_str());
        return r;
    }
    CDynString encoded;
    // A non-zero result from AppendBase64 is returned as is, and the token stays empty.
    if (int e = encoded.AppendBase64(raw.data(), static_cast<int>(raw.size()), false)) return e;
    token.assign(encoded.GetBuffer(), encoded.GetLength());
    return 0;
}

}  // namespace acctlink
