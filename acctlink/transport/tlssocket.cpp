/*
 * Adds TLS to the TCP socket by running OpenSSL over two memory buffers. Records the server sends
 * reach OnDataIn, go into the input buffer and drive either the handshake or decryption. Whatever
 * OpenSSL writes to the output buffer is drained by FlushOutput into SendRaw, which queues in
 * pending_ any bytes the TCP socket does not take. Decrypted bytes wait in overflow_ and are cut
 * into lines by decrypted_ before OnPlainData hands them on. The phase in state_, together with
 * handshakeActive_, decides which path each hook takes; with TLS off every hook falls through to
 * the TCP socket.
 */
#include "acctlink/transport/tlssocket.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "acctlink/transport/winsockerrors.h"

namespace acctlink {

namespace {

// Formats a single long into a 160-byte buffer, so longer output is cut short by snprintf.
std::string FormatLong(const char* format, long value) {
    char text[160];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The handshake's failure with what it means in words: the bare number tells a user nothing.
std::string HandshakeFailure(unsigned long code) {
    // A code of 0 still yields text: it gets the closing note that the connection ended during the
    // handshake.
    std::string text = FormatLong("error during handshake[2]: 0x%lx", static_cast<long>(code));
    const char* words = nullptr;
    // Only a few reasons from the SSL library get words of their own; any other code falls back to
    // OpenSSL's reason string below.
    if (ERR_GET_LIB(code) == ERR_LIB_SSL) {
        switch (ERR_GET_REASON(code)) {
            case SSL_R_WRONG_VERSION_NUMBER:
            case SSL_R_PACKET_LENGTH_TOO_LONG:
                words =
                    "the other side does not answer in TLS; it may be a plain HTTP server "
                    "or proxy";
                break;
            case SSL_R_UNSUPPORTED_PROTOCOL:
            case SSL_R_NO_PROTOCOLS_AVAILABLE:
            case SSL_R_TLSV1_ALERT_PROTOCOL_VERSION:
                words =
                    "the server offers only a TLS version older than this program accepts "
                    "(TLS 1.0 or 1.1), which is refused";
                break;
            case SSL_R_NO_SHARED_CIPHER:
            case SSL_R_SSLV3_ALERT_HANDSHAKE_FAILURE:
                words = "the server and this program have no encryption in common";
                break;
            default:
                break;
        }
    }
    // ERR_reason_error_string may return null for an unknown code, which leaves the bare number
    // alone.
    if (!words && code) words = ERR_reason_error_string(code);
    if (words)
        text += std::string(" (") + words + ")";
    else if (!code)
        text += " (the connection ended during the handshake)";
    return text;
}

// An IP literal is not sent as the SNI name, so both address families are tried; the buffer is
// large enough for either.
bool IsNumericAddress(const std::string& name) {
    unsigned char buf[sizeof(in6_addr)];
    return inet_pton(AF_INET, name.c_str(), buf) == 1 || inet_pton(AF_INET6, name.c_str(), buf) == 1;
}

// Protocol bits of the enabled-protocols setting (client and server bit of each version).
struct ProtocolBits {
    uint32_t bits;
    int version;
};
// Each entry pairs two bits of the setting with one version, in ascending order, which the loop in
// AcquireCredentials relies on to find the lowest and highest.
constexpr ProtocolBits kProtocols[] = {{0x30, SSL3_VERSION},     {0xC0, TLS1_VERSION},
                                       {0x300, TLS1_1_VERSION},  {0xC00, TLS1_2_VERSION},
                                       {0x3000, TLS1_3_VERSION}};

}  // namespace

// The line buffer gets its default size at construction; Initialize sets it again on each reset.
CTlsSocket::CTlsSocket() { decrypted_.SetCapacity(kDefaultLineLength); }

CTlsSocket::~CTlsSocket() {
    FreeSsl();
    ReleaseCredentials();
}

// Brings every TLS field back to its idle state. The TCP result is returned only if the line
// buffer could be resized; otherwise 0 is returned.
int CTlsSocket::Initialize() {
    const int ok = CTcpSocket::Initialize();
    FreeSsl();
    pending_.clear();
    overflow_.clear();
    accepted_ = 0;
    serverName_.clear();
    state_ = TlsPhase::None;
    handshakeActive_ = false;
    lastStatus_ = 0;
    tlsAcceptData_ = true;
    SetTlsActive(false);
    decrypted_.SetEol(nullptr, 0);
    decrypted_.SetSplitMode(false);
    if (!decrypted_.SetCapacity(kDefaultLineLength)) return 0;
    return ok;
}

void CTlsSocket::SSLStatus(const char* format, long value) {
    FireSSLStatus(FormatLong(format, value).c_str());
}

// Code 0 is always "OK". Otherwise the current error text is used, and winsock text is filled in
// only when that text is empty and fill is set.
std::string CTlsSocket::Describe(int code, bool fill) {
    if (code == 0) return "OK";
    if (ErrorText().GetLength() == 0 && fill) SetWinsockErrorText(code);
    return ErrorText().GetBuffer();
}

// The line terminator moves between layers: with TLS on, the TCP socket must pass encrypted
// records unsplit, so its EOL is cleared and decrypted_ takes it over; turning TLS off gives it
// back.
int CTlsSocket::SetSSL(bool on) {
    if (on == TlsActive()) return 0;
    if (on) {
        decrypted_.SetEol(EOL().data(), static_cast<int>(EOL().size()));
        decrypted_.SetSplitMode(false);
        CTcpSocket::SetEOL(nullptr, 0);
        // Records pass whole; a large buffer takes several of them per read.
        if (!SocketExists()) CTcpSocket::SetMaxLineLength(kMaxLineLength);
    } else {
        CTcpSocket::SetEOL(decrypted_.Eol().data(), static_cast<int>(decrypted_.Eol().size()));
        // The maximum line length is changed only while no socket exists, matching the refusal in
        // SetMaxLineLength.
        if (!SocketExists()) CTcpSocket::SetMaxLineLength(decrypted_.Capacity());
    }
    SetTlsActive(on);
    return 0;
}

bool CTlsSocket::IsConnected() const {
    // With TLS on, a finished TCP connection does not count as connected until the handshake
    // completes.
    return TlsActive() ? state_ == TlsPhase::Connected : CTcpSocket::IsConnected();
}

// The wish is stored either way. During the handshake the TCP socket keeps accepting so handshake
// records still flow; CompleteHandshake applies the stored value.
int CTlsSocket::SetAcceptData(bool on) {
    tlsAcceptData_ = on;
    if (!TlsActive() || state_ == TlsPhase::Connected) return CTcpSocket::SetAcceptData(on);
    return 0;
}

int CTlsSocket::SetEOL(const char* text, int length) {
    if (!TlsActive()) return CTcpSocket::SetEOL(text, length);
    // The length is masked to 16 bits. The flush right after cuts plaintext that is already
    // buffered by the new terminator.
    decrypted_.SetEol(text, length & 0xFFFF);
    if (state_ == TlsPhase::Connected) FlushDecrypted();
    return 0;
}

int CTlsSocket::SetMaxLineLength(int length) {
    if (!TlsActive()) return CTcpSocket::SetMaxLineLength(length);
    if (SocketExists()) {
        SetErrorText("You cannot change MaxLineLength at this time. A connection is in progress.");
        return SocketResult::MaxLineLengthBusy;
    }
    // A zero or negative length is reported with the same out-of-memory code as a failed resize.
    if (length <= 0 || !decrypted_.SetCapacity(length)) {
        SetErrorText("Out of memory.");
        return TlsResult::OutOfMemory;
    }
    return 0;
}

// On failure the loader's message becomes the error text, and its code is returned.
int CTlsSocket::SetAcceptedServerCertificate(const char* data, int length) {
    std::string text;
    const int r = accepted_cert_.Load(data, length, false, text);
    if (r) SetErrorText(text.c_str());
    return r;
}

// ---------------------------------------------------------------------------------------------
// Credentials and connection

void CTlsSocket::ReleaseCredentials() {
    // Both pointers are set to null after freeing, so calling this twice frees nothing twice.
    SSL_SESSION_free(session_);
    session_ = nullptr;
    SSL_CTX_free(ctx_);
    ctx_ = nullptr;
}

int CTlsSocket::AcquireCredentials(int use) {
    (void)use;  // only the client side exists here
    // With session reuse on, an existing context is kept so the saved session_ still matches it.
    if (ReuseSSLSession() && ctx_) return 0;
    ReleaseCredentials();
    ctx_ = SSL_CTX_new(TLS_client_method());
    // TLS 1.2 at least with the library's ciphers at security level 2; an older floor only
    // when the enabled protocols name older versions and nothing newer is wanted alone.
    int minVersion = TLS1_2_VERSION, maxVersion = 0;
    const uint32_t enabled = SSLEnabledProtocols();
    // A setting of 0 or 255 keeps the default floor of TLS 1.2 with no ceiling (0 as the maximum
    // leaves it open). For example, 0xC00|0x3000 gives min TLS 1.2 and max TLS 1.3, while 0xC0
    // alone gives TLS 1.0 for both. Bits outside the table leave lowest at 0, which keeps the
    // default.
    if (enabled != 0 && enabled != 255) {
        int lowest = 0, highest = 0;
        for (const ProtocolBits& p : kProtocols) {
            if (!(enabled & p.bits)) continue;
            if (!lowest) lowest = p.version;
            highest = p.version;
        }
        if (lowest) {
            minVersion = lowest;
            maxVersion = highest;
        }
    }
    bool ok = ctx_ != nullptr;
    if (ok) {
        ok = SSL_CTX_set_min_proto_version(ctx_, minVersion) == 1 &&
             SSL_CTX_set_max_proto_version(ctx_, maxVersion) == 1;
        if (minVersion < TLS1_2_VERSION) {
            // Older protocols need the weaker algorithms of security level 0.
            SSL_CTX_set_security_level(ctx_, 0);
            SSLStatus("Warning: protocols older than TLS 1.2 are enabled (setting 0x%lx).",
                      static_cast<long>(enabled));
        } else {
            SSL_CTX_set_security_level(ctx_, 2);
        }
        // The certificate is examined by this class once the handshake is done.
        SSL_CTX_set_verify(ctx_, SSL_VERIFY_NONE, nullptr);
        SSL_CTX_set_session_cache_mode(ctx_, SSL_SESS_CACHE_CLIENT);
    }
    if (!ok) {
        // ERR_get_error can be 0 when only SSL_CTX_new failed without queuing an error, so the
        // text may read error 0x0.
        const unsigned long e = ERR_get_error();
        ERR_clear_error();
        ReleaseCredentials();
        SetErrorText(FormatLong("Could not acquire security credentials: error 0x%lx.", static_cast<long>(e)).c_str());
        return TlsResult::Credentials;
    }
    return 0;
}

int CTlsSocket::Connect(int start, int code) {
    // Without TLS the call maps directly to the TCP connect or disconnect.
    if (!TlsActive()) return start ? CTcpSocket::Connect(1) : CTcpSocket::Disconnect(code);
    if (start) {
        if (state_ != TlsPhase::None) {
            SetErrorText(
                "Already connected. If you want to reconnect, close the current connection "
                "first.");
            return SocketResult::AlreadyConnected;
        }
        if (int r = AcquireCredentials(2)) return r;
        // lastStatus_ is set to -1 so that a disconnect before any OpenSSL error is recorded shows
        // -1 rather than a value from an earlier connection.
        lastStatus_ = -1;
        state_ = TlsPhase::Handshake;
        SSLStatus("Attempting to connect to server.");
        const int r = CTcpSocket::Connect(1);
        // If the TCP connect fails at once, the phase returns to None so a new attempt is not
        // refused as already connected.
        if (r) state_ = TlsPhase::None;
        return r;
    }
    if (state_ == TlsPhase::Connected) {
        // With linger on, queued records are pushed first. If some still remain, the call reports
        // WSAEWOULDBLOCK and the connection stays up.
        if (!pending_.empty() && Linger()) {
            SendPending();
            if (!pending_.empty()) {
                SetErrorText("Operation would block. (To force disconnection, set Linger false).");
                return WSAEWOULDBLOCK;
            }
        }
        state_ = TlsPhase::None;
        // A nonzero code skips the TLS close message and goes to the TCP layer in the upper 16
        // bits; for example, 276 becomes 0x1140000.
        if (code != 0) return CTcpSocket::Disconnect(static_cast<int>(static_cast<uint32_t>(code) << 16));
        Shutdown();
        return CTcpSocket::Disconnect(0);
    }
    // This branch is reached during the handshake or when idle. A nonzero code is reported as a
    // failed connect, with only its low 16 bits passed on.
    state_ = TlsPhase::None;
    if (code != 0) {
        OnConnectionStatus("SSL handshake failed.", code);
        OnConnectionEstablished(code & 0xFFFF);
    }
    FreeSsl();
    return CTcpSocket::Disconnect(0);
}

int CTlsSocket::Shutdown() {
    if (ssl_) {
        // SSL_shutdown only writes the close message into out_; FlushOutput is what sends it.
        SSL_shutdown(ssl_);
        FlushOutput(nullptr);
    }
    FreeSsl();
    return static_cast<int>(lastStatus_);
}

void CTlsSocket::FreeSsl() {
    if (!ssl_) return;
    // A session is kept for reuse only after a finished handshake. SSL_get1_session takes its own
    // reference, which replaces the previously stored one.
    if (ReuseSSLSession() && state_ != TlsPhase::Handshake) {
        if (SSL_SESSION* s = SSL_get1_session(ssl_)) {
            SSL_SESSION_free(session_);
            session_ = s;
        }
    }
    // SSL_set_bio gave ownership of both buffers to ssl_, so in_ and out_ are only cleared here,
    // not freed.
    SSL_free(ssl_);  // frees both memory buffers
    ssl_ = nullptr;
    in_ = out_ = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Hooks of the TCP socket

int CTlsSocket::OnConnectComplete(int code) {
    if (!TlsActive()) return OnConnectionEstablished(code);
    OnConnectionStatus(code ? "Remote host connection failed." : "Remote host connection complete.", code);
    if (code != 0) {
        // A failed TCP connect drops the context and any saved session as well.
        ReleaseCredentials();
        state_ = TlsPhase::None;
        OnConnectionStatus("Connection to host failed.", code);
        return OnConnectionEstablished(code);
    }
    SSLStatus("Socket connection established.");
    StartHandshake();
    return 0;
}

void CTlsSocket::StartHandshake() {
    pending_.clear();
    overflow_.clear();
    decrypted_.Empty();
    SSLStatus("Starting secure channel handshake.");
    handshakeActive_ = true;
    FreeSsl();
    // The buffers are freed one by one on failure because SSL_set_bio has not yet handed them to
    // ssl_.
    ssl_ = ctx_ ? SSL_new(ctx_) : nullptr;
    in_ = BIO_new(BIO_s_mem());
    out_ = BIO_new(BIO_s_mem());
    if (!ssl_ || !in_ || !out_) {
        if (ssl_) {
            SSL_free(ssl_);
            ssl_ = nullptr;
        }
        BIO_free(in_);
        BIO_free(out_);
        in_ = out_ = nullptr;
        handshakeActive_ = false;
        OnError(TlsResult::OutOfMemory, "Out of memory. Aborting connection...");
        Connect(0, TlsResult::OutOfMemory);
        return;
    }
    // Without this, an empty input buffer would look like end of stream and fail the handshake
    // instead of asking for more data.
    BIO_set_mem_eof_return(in_, -1);  // an empty input means "wait for more"
    SSL_set_bio(ssl_, in_, out_);
    SSL_set_connect_state(ssl_);
    // The name to check and to announce is the one asked for, never the address it resolved to.
    const std::string name = serverName_.empty() ? RemoteHost() : serverName_;
    if (!name.empty() && !IsNumericAddress(name)) SSL_set_tlsext_host_name(ssl_, name.c_str());
    if (ReuseSSLSession() && session_) SSL_set_session(ssl_, session_);
    const int r = SSL_do_handshake(ssl_);
    const int e = SSL_get_error(ssl_, r);
    // The first step must write the client's opening records and then wait for the server. Any
    // other outcome fails at once, since nothing is left to drive the handshake forward.
    if (e == SSL_ERROR_WANT_READ && BIO_ctrl_pending(out_) > 0) {
        FlushOutput("Sending %d bytes of handshake data.");
        return;
    }
    // Nothing to send and no loud failure either: nothing could ever complete this handshake.
    lastStatus_ = static_cast<long>(ERR_peek_last_error());
    ERR_clear_error();
    handshakeActive_ = false;
    SetErrorText(HandshakeFailure(static_cast<unsigned long>(lastStatus_)).c_str());
    OnError(TlsResult::Handshake, ErrorText().GetBuffer());
    Connect(0, TlsResult::Handshake);
}

int CTlsSocket::OnDataIn(const char* data, int length, bool endOfLine) {
    if (!TlsActive()) return OnPlainData(data, length, endOfLine);
    // Data that arrives after the session was freed is dropped.
    if (!ssl_) return 0;
    if (handshakeActive_) SSLStatus("Receiving %d bytes of handshake data.", length);
    // The memory buffer takes every received byte. A short write can only mean allocation failed,
    // so the connection is dropped.
    if (length > 0 && BIO_write(in_, data, length) != length) {
        OnError(TlsResult::OutOfMemory, "Out of memory [ssllb]. Aborting connection.");
        Connect(0, 0);
        return 0;
    }
    // Each step returns true only while more buffered input remains to process. The ssl_ check
    // stops the loop when a handler closed the connection part way through.
    for (;;) {
        if (!ssl_) break;
        if (handshakeActive_) {
            if (!HandshakeStep()) break;
        } else if (state_ == TlsPhase::Connected) {
            if (!DecryptStep()) break;
        } else {
            break;
        }
    }
    return 0;
}

bool CTlsSocket::HandshakeStep() {
    const int r = SSL_do_handshake(ssl_);
    const int e = SSL_get_error(ssl_, r);
    // Output is flushed on every step, including the one that finishes the handshake, because the
    // last flight of records must still be sent.
    FlushOutput("Sending %d handshake bytes.");
    if (!ssl_) return false;
    if (r == 1) {
        CompleteHandshake();
        // Application data that arrived together with the final handshake records stays in in_, so
        // the loop moves on to decryption.
        return ssl_ && state_ == TlsPhase::Connected && BIO_ctrl_pending(in_) > 0;
    }
    // Waiting for more data is not a failure; the next OnDataIn resumes the handshake.
    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) return false;
    lastStatus_ = static_cast<long>(ERR_peek_last_error());
    char reason[256] = "";
    ERR_error_string_n(static_cast<unsigned long>(lastStatus_), reason, sizeof reason);
    ERR_clear_error();
    // The session is freed while handshakeActive_ is still true, so FreeSsl does not keep a
    // session from the failed attempt.
    FreeSsl();
    handshakeActive_ = false;
    FireSSLStatus(reason);
    SetErrorText(HandshakeFailure(static_cast<unsigned long>(lastStatus_)).c_str());
    OnError(TlsResult::Handshake, ErrorText().GetBuffer());
    Connect(0, TlsResult::Handshake);
    return false;
}

void CTlsSocket::CompleteHandshake() {
    bool accept = false;
    X509* peer = SSL_get0_peer_certificate(ssl_);
    if (!peer) {
        OnError(TlsResult::NoServerCertificate, "can't find server certificate (error 0x0)");
    } else if (!accepted_cert_.Empty() && accepted_cert_.Der() == CertificateDer(peer)) {
        accept = true;  // the certificate the user accepted before: no check, no event
    } else {
        const std::string name = serverName_.empty() ? RemoteHost() : serverName_;
        const CertCheck check =
            VerifyServerCertificate(peer, SSL_get_peer_cert_chain(ssl_), name, SSLSecurityFlags());
        // A nonzero result takes precedence over the detailed status bits; either one being
        // nonzero rejects the certificate.
        const uint32_t status = check.result ? static_cast<uint32_t>(check.result) : check.status;
        if (status != 0) {
            SetErrorText(FormatLong("error verifying server certificate: 0x%lx", static_cast<long>(status)).c_str());
            OnError(TlsResult::VerifyFailed, ErrorText().GetBuffer());
        }
        accept = status == 0;
        const std::string der = CertificateDer(peer);
        CDynString text;
        text.AppendBase64(der.data(), static_cast<int>(der.size()), true);
        serverCertText_.assign(text.GetBuffer(), static_cast<size_t>(text.GetLength()));
        serverCertStatus_ = check.statusText;
        // The handler receives accept by reference and may overturn the verdict in either
        // direction, and its result decides below.
        FireSSLServerAuthentication(serverCertText_.c_str(), static_cast<int>(serverCertText_.size()),
                                    check.subject.c_str(), check.issuer.c_str(),
                                    serverCertStatus_.c_str(), accept);
        if (!ssl_) return;  // the handler closed the connection
    }
    if (!accept) {
        SSLStatus("Server certificate verification failed. Aborting connection...");
        SetErrorText("Server certificate verification failed. Connection aborted.");
        handshakeActive_ = false;
        Connect(0, TlsResult::Handshake);
        return;
    }
    handshakeActive_ = false;
    state_ = TlsPhase::Connected;
    std::string parameters;
    GetNegotiatedParameters(parameters);
    FireSSLStatus(parameters.c_str());
    // The acceptance wish stored during the handshake now reaches the TCP socket.
    CTcpSocket::SetAcceptData(tlsAcceptData_);
    OnConnectionStatus("SSL handshake complete.", 0);
    OnConnectionEstablished(0);
    // The handler for the established connection may have disconnected already, so ready-to-send
    // fires only if the connection survived.
    if (state_ == TlsPhase::Connected) FireReadyToSend();
}

bool CTlsSocket::DecryptStep() {
    // The buffer holds one full TLS plaintext record of 16384 bytes. The loop reads until OpenSSL
    // needs more input.
    char buffer[kRecordLimit];
    for (;;) {
        if (!ssl_ || state_ != TlsPhase::Connected) return false;
        const int n = SSL_read(ssl_, buffer, sizeof buffer);
        if (n > 0) {
            Record().Write(false, buffer, n);
            HandOn(buffer, n);
            continue;
        }
        const int e = SSL_get_error(ssl_, n);
        // A renegotiation or key update may have produced records to answer with.
        FlushOutput(nullptr);
        if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) return false;
        if (e == SSL_ERROR_ZERO_RETURN) {
            SSLStatus("Server signaled end of session.");
            // The close message ends the stream even where the server keeps the TCP connection
            // open: answer it and close, so a body read to the end is complete now.
            SSL_shutdown(ssl_);
            FlushOutput(nullptr);
            // The TCP disconnect then leads to OnDisconnected, which hands over any plaintext
            // still buffered.
            CTcpSocket::Disconnect(0);
            return false;
        }
        const long status = static_cast<long>(ERR_peek_last_error());
        ERR_clear_error();
        OnError(TlsResult::Decrypt, FormatLong("error decrypting data (error 0x%lx)", status).c_str());
        // A decryption failure drops the connection with code 0, so only the TCP disconnect
        // follows.
        Connect(0, 0);
        return false;
    }
}

void CTlsSocket::HandOn(const char* data, int length) {
    overflow_.append(data, static_cast<size_t>(length));
    FlushDecrypted();
}

void CTlsSocket::FlushDecrypted() {
    // A handler inside OnPlainData may call SetEOL or ProcessIncoming, which land here again. The
    // guard keeps the outer loop as the only consumer.
    if (flushing_) return;  // the outer loop goes on with what arrives meanwhile
    flushing_ = true;
    // The end-of-line flag passed with a piece reports only whether a terminator is configured.
    const auto lineEnded = [this] { return !decrypted_.Eol().empty(); };
    const char* piece = nullptr;
    int length = 0;
    // The loop stops as soon as a handler pauses acceptance; what is left stays in decrypted_ and
    // overflow_ until ProcessIncoming resumes.
    while (tlsAcceptData_) {
        if (decrypted_.GetLine(piece, length)) {
            OnPlainData(piece, length, lineEnded());
            continue;
        }
        if (overflow_.empty()) break;
        char* room = nullptr;
        const int space = decrypted_.FreeSpace(room);
        if (space > 0) {
            const int n = std::min<int>(space, static_cast<int>(overflow_.size()));
            std::memcpy(room, overflow_.data(), static_cast<size_t>(n));
            decrypted_.Commit(n);
            overflow_.erase(0, static_cast<size_t>(n));
        } else if (decrypted_.TakeFull(piece, length)) {
            OnPlainData(piece, length, false);
        }
    }
    if (tlsAcceptData_ && overflow_.empty()) {
        char* room = nullptr;
        // A partial line is kept only when a terminator is set and more than 255 bytes are free.
        // With no terminator, or with 255 bytes free or fewer, everything buffered is handed on at
        // once.
        const bool keep = !decrypted_.Eol().empty() && decrypted_.FreeSpace(room) > 255;
        if (!keep && decrypted_.TakeAll(piece, length)) OnPlainData(piece, length, false);
    }
    flushing_ = false;
}

int CTlsSocket::ProcessIncoming(int mode) {
    // Plaintext held back while acceptance was paused is delivered before the TCP layer processes
    // new input.
    if (TlsActive() && state_ == TlsPhase::Connected && tlsAcceptData_) FlushDecrypted();
    return CTcpSocket::ProcessIncoming(mode);
}

int CTlsSocket::OnDisconnected(int code) {
    if (!TlsActive()) return OnConnectionEnded(code);
    OnConnectionStatus("Remote host disconnected.", code);
    const TlsPhase state = state_;
    // Remaining plaintext is delivered even if the owner had paused it, because the connection
    // will not resume; the pause is then restored.
    if (state == TlsPhase::Connected) {
        const bool keep = tlsAcceptData_;
        tlsAcceptData_ = true;
        FlushDecrypted();
        const char* piece = nullptr;
        int length = 0;
        if (decrypted_.TakeAll(piece, length)) OnPlainData(piece, length, false);
        tlsAcceptData_ = keep;
    }
    // A drop during the handshake is reported as a failed connect rather than as a disconnect.
    if (state == TlsPhase::Handshake) {
        SetErrorText(FormatLong("Server disconnected before handshake completion [0x%lx].", lastStatus_).c_str());
        OnError(TlsResult::Handshake, ErrorText().GetBuffer());
        handshakeActive_ = false;
        state_ = TlsPhase::None;
        FreeSsl();
        OnConnectionStatus("SSL handshake failed.", static_cast<int>(lastStatus_));
        OnConnectionEstablished(TlsResult::Handshake);
    } else {
        state_ = TlsPhase::None;
        FreeSsl();
        OnConnectionStatus("SSL connection terminated.", code);
        OnConnectionEnded(code);
    }
    // Both branches end with the same reset, so no phase is left set after a disconnect.
    state_ = TlsPhase::None;
    handshakeActive_ = false;
    FreeSsl();
    return 0;
}

int CTlsSocket::OnError(int code, const char* text) { return FireError(code, text); }

int CTlsSocket::OnReadyToSend() {
    if (TlsActive()) {
        // Queued records go out first. While the handshake runs, the owner is not told it may
        // send.
        SendPending();
        if (state_ != TlsPhase::Connected) return 0;
    }
    return FireReadyToSend();
}

int CTlsSocket::OnConnectionStatus(const char* text, int code) {
    const std::string description = Describe(code, true);
    return FireConnectionStatus(text, code, description.c_str());
}

int CTlsSocket::OnConnectionEstablished(int code) {
    // For a firewall failure, winsock text is not filled in for the description.
    const std::string description = Describe(code, code != SocketResult::FirewallFailed);
    return FireConnected(code, description.c_str());
}

int CTlsSocket::OnPlainData(const char* data, int length, bool endOfLine) {
    return FireDataIn(data, length, endOfLine);
}

int CTlsSocket::OnConnectionEnded(int code) {
    const std::string description = Describe(code, code != SocketResult::FirewallFailed);
    return FireDisconnected(code, description.c_str());
}

// ---------------------------------------------------------------------------------------------
// Sending

int CTlsSocket::FlushOutput(const char* statusFormat) {
    if (!out_) return 0;
    // Everything OpenSSL has written so far is drained in one read. The status line, when
    // requested, gives the byte count.
    const size_t n = BIO_ctrl_pending(out_);
    if (n == 0) return 0;
    std::string bytes(n, '\0');
    const int got = BIO_read(out_, bytes.data(), static_cast<int>(n));
    if (got <= 0) return 0;
    bytes.resize(static_cast<size_t>(got));
    if (statusFormat) SSLStatus(statusFormat, got);
    return SendRaw(bytes.data(), got);
}

int CTlsSocket::SendPending() {
    if (pending_.empty()) return 0;
    const int r = CTcpSocket::Send(pending_.data(), static_cast<int>(pending_.size()), 0, true);
    if (r == 0) {
        pending_.clear();
    } else if (r == WSAEWOULDBLOCK) {
        // On a partial send, the accepted prefix is removed so only unsent bytes stay queued.
        pending_.erase(0, static_cast<size_t>(CTcpSocket::BytesAccepted()));
    }
    return r;
}

int CTlsSocket::SendRaw(const char* data, int length) {
    // Encrypted bytes can never be taken back: whatever the socket does not take waits.
    if (!pending_.empty()) {
        const int r = SendPending();
        if (r != 0) {
            pending_.append(data, static_cast<size_t>(length));
            return r;
        }
    }
    const int r = CTcpSocket::Send(data, length, 0, true);
    // On would-block, the rest is queued and 0 is returned, because the record is committed and
    // will go out later.
    if (r == WSAEWOULDBLOCK) {
        const int taken = CTcpSocket::BytesAccepted();
        pending_.append(data + taken, static_cast<size_t>(length - taken));
        return 0;
    }
    // On any other error, the whole record is queued as well, and the error is returned.
    if (r != 0) pending_.append(data, static_cast<size_t>(length));
    return r;
}

int CTlsSocket::Send(const char* data, int length, int flags, bool throughFirewall) {
    if (!TlsActive()) return CTcpSocket::Send(data, length, flags, throughFirewall);
    SetErrorText("");
    accepted_ = 0;
    // A call with zero or negative length only drains the queue. While the queue held data, it
    // reports WSAEWOULDBLOCK even when the drain succeeded.
    if (length <= 0) {
        if (pending_.empty()) return 0;
        const int r = SendPending();
        return r == 0 || r == WSAEWOULDBLOCK ? WSAEWOULDBLOCK : r;
    }
    if (state_ != TlsPhase::Connected || !ssl_) return WSAENOTCONN;
    if (handshakeActive_) return WSAEWOULDBLOCK;
    if (!pending_.empty()) {
        const int r = SendPending();
        if (r != 0) return r;
        if (!pending_.empty()) return WSAEWOULDBLOCK;
    }
    // At most one record's worth is encrypted per call. For example, a call with 40000 bytes
    // encrypts 16384, sets BytesAccepted to 16384 and returns WSAEWOULDBLOCK, so the caller sends
    // the rest from that offset.
    const int take = std::min(length, kRecordLimit);
    Record().Write(true, data, take);
    if (SSL_write(ssl_, data, take) != take) {
        const unsigned long e = ERR_get_error();
        ERR_clear_error();
        SetErrorText(FormatLong("error encrypting data 0x%lx.", static_cast<long>(e)).c_str());
        return TlsResult::Encrypt;
    }
    // The idle deadline restarts only after SSL_write accepted the data.
    accepted_ = take;
    RestartIdleDeadline();
    if (int r = FlushOutput(nullptr)) return r;
    return take < length ? WSAEWOULDBLOCK : 0;
}

// ---------------------------------------------------------------------------------------------

int CTlsSocket::GetNegotiatedParameters(std::string& text) const {
    text = "Negotiated SSL parameters: ";
    const SSL_CIPHER* cipher = ssl_ ? SSL_get_current_cipher(ssl_) : nullptr;
    if (!cipher) {
        text += "Connection info not available.";
        // Returns 1 with the "not available" text when there is no session or no cipher has been
        // agreed.
        return 1;
    }
    char part[200];
    std::snprintf(part, sizeof part, "Protocol: %s ", SSL_get_version(ssl_));
    text += part;
    std::snprintf(part, sizeof part, "Cipher: %s ", SSL_CIPHER_get_name(cipher));
    text += part;
    std::snprintf(part, sizeof part, "Cipher strength: %d ", SSL_CIPHER_get_bits(cipher, nullptr));
    text += part;
    const EVP_MD* md = SSL_CIPHER_get_handshake_digest(cipher);
    std::snprintf(part, sizeof part, "Hash: %s ", md ? EVP_MD_get0_name(md) : "none");
    text += part;
    // The hash strength is the digest size in bits; for example, a 32-byte digest gives 256.
    std::snprintf(part, sizeof part, "Hash strength: %d ", md ? EVP_MD_get_size(md) * 8 : 0);
    text += part;
    const int kx = SSL_CIPHER_get_kx_nid(cipher);
    // A cipher that names no particular key exchange, as in TLS 1.3, falls back to the type of the
    // server's temporary key.
    const char* kxName = kx == NID_kx_any ? nullptr : OBJ_nid2sn(kx);
    EVP_PKEY* key = nullptr;
    int kxBits = 0;
    if (SSL_get_peer_tmp_key(ssl_, &key) == 1) {
        if (!kxName) kxName = EVP_PKEY_get0_type_name(key);
        kxBits = EVP_PKEY_get_bits(key);
        // SSL_get_peer_tmp_key hands out a reference of its own, which is released here after
        // reading.
        EVP_PKEY_free(key);
    }
    std::snprintf(part, sizeof part, "Key exchange: %s ", kxName ? kxName : "unknown");
    text += part;
    std::snprintf(part, sizeof part, "Key exchange strength: %d ", kxBits);
    text += part;
    return 0;
}

}  // namespace acctlink
