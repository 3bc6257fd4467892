/*
 * Implements an HTTP client over a message socket. The settings and SetUrl fill the target
 * (scheme, host, port, path) and the credentials, and DoAction runs one GET or POST. Request picks
 * the connection target (the server, a plain proxy, or a firewall tunnel through a proxy) and
 * connects if needed; SendRequest then builds and sends the head and any body. Socket callbacks
 * feed received bytes to the response parser until EndOfTransfer sets complete_, which ends
 * WaitForResponse, and Evaluate turns the status into a result. Passwords and authorization values
 * are cleansed whenever they are replaced or destroyed, and RebuildAuthorization follows each
 * credential change.
 */
#include "acctlink/http/httpclient.h"

#include <openssl/crypto.h>
#include <strings.h>

#include <cstdio>

#include "acctlink/base/dynstring.h"

namespace acctlink {

namespace {

// Size of each piece of POST body handed to SendInPieces.
constexpr int kPieceSize = 16384;

// Comparison ignores case, so "HTTPS" matches "https".
bool SameScheme(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// Overwrites the bytes with OPENSSL_cleanse before clearing, so the text is not left readable in
// the string's buffer.
void Wipe(std::string& secret) {
    if (!secret.empty()) OPENSSL_cleanse(secret.data(), secret.size());
    secret.clear();
}

// A value that goes into a request line or header must not end it early.
bool SafeValue(const std::string& text) {
    for (char c : text)
        if (c == '\r' || c == '\n' || c == '\0') return false;
    return true;
}

// Returns "Basic " plus the base64 of "user:password"; for example, user "a" and password "b"
// encode "a:b". With both empty it returns an empty string, which SendRequest's header helper then
// leaves out. The plain and encoded copies are cleansed, so only the returned value holds the
// credentials.
std::string BasicValue(const std::string& user, const std::string& password) {
    if (user.empty() && password.empty()) return {};
    std::string plain = user + ":" + password;
    CDynString encoded;
    encoded.AppendText("Basic ");
    encoded.AppendBase64(plain.data(), static_cast<int>(plain.size()), false);
    Wipe(plain);
    std::string value(encoded.GetBuffer(), static_cast<size_t>(encoded.GetLength()));
    OPENSSL_cleanse(encoded.GetBuffer(), static_cast<size_t>(encoded.GetLength()));
    return value;
}

bool ParsePort(const std::string& text, int& port) {
    // At most five digits, checked before the loop so the int cannot overflow. For example,
    // "08080" gives 8080, while "0" and "70000" fail the range test.
    if (text.empty() || text.size() > 5) return false;
    port = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        port = port * 10 + (c - '0');
    }
    return port > 0 && port <= 65535;
}

}  // namespace

CHttpClient::CHttpClient() = default;

// Credentials and the header values derived from them are cleansed on destruction.
CHttpClient::~CHttpClient() {
    Wipe(password_);
    Wipe(proxyPassword_);
    Wipe(Authorization);
    Wipe(ProxyAuthorization);
}

int CHttpClient::Failure(int code, const char* text) {
    SetErrorText(text);
    return code;
}

// Restores every setting to its default after the base reset and returns the base's result.
int CHttpClient::Reset() {
    const int ok = CMessageSocket::Reset();
    url_.clear();
    URLScheme = "http";
    host_.clear();
    port_ = 80;
    path_.clear();
    defaultScheme_ = "http";
    defaultPort_ = 80;
    user_.clear();
    Wipe(password_);
    Wipe(Authorization);
    ProxyServer.clear();
    ProxyPort = 80;
    proxyUser_.clear();
    Wipe(proxyPassword_);
    Wipe(ProxyAuthorization);
    proxySsl_ = 0;
    HTTPVersion = "1.1";
    UserAgent = "Orlimar HTTP Component";
    AcceptEncoding = "gzip, deflate";
    AllowHTTPCompression = true;
    KeepAlive = false;
    Accept.clear();
    From.clear();
    IfModifiedSince.clear();
    Referer.clear();
    Pragma.clear();
    Range.clear();
    ExtraHeaders.clear();
    ContentType.clear();
    PostData.clear();
    MaxTransferredData = 32768;
    action_ = 0;
    SetInBufferSize(65536);
    // The response is cut into lines by its own parser; the socket hands over what it reads.
    CTcpSocket::SetMaxLineLength(kMaxLineLength);
    // Uses the MaxTransferredData just set, 32768.
    response_.Reset(true, MaxTransferredData);
    return ok;
}

// Recomputes both header values from the current names and passwords, so each setter that changes
// one of them calls this. An empty name and password pair leaves that header empty.
void CHttpClient::RebuildAuthorization() {
    Wipe(Authorization);
    Authorization = BasicValue(user_, password_);
    Wipe(ProxyAuthorization);
    ProxyAuthorization = BasicValue(proxyUser_, proxyPassword_);
}

int CHttpClient::SetUser(const char* text) {
    // A null pointer becomes an empty name.
    user_ = text ? text : "";
    RebuildAuthorization();
    return 0;
}

int CHttpClient::SetPassword(const char* text) {
    // The old password is wiped before it is replaced.
    Wipe(password_);
    password_ = text ? text : "";
    RebuildAuthorization();
    return 0;
}

int CHttpClient::SetProxyUser(const char* text) {
    proxyUser_ = text ? text : "";
    RebuildAuthorization();
    return 0;
}

int CHttpClient::SetProxyPassword(const char* text) {
    Wipe(proxyPassword_);
    proxyPassword_ = text ? text : "";
    RebuildAuthorization();
    return 0;
}

int CHttpClient::SetTimeout(int value) {
    // Negative values are refused before the cast to unsigned, which would turn them into very
    // large time-outs.
    if (value < 0) return Failure(HttpResult::BadText, "The time-out cannot be negative.");
    return CMessageSocket::SetTimeout(static_cast<uint32_t>(value));
}

int CHttpClient::SetProxySsl(int mode) {
    proxySsl_ = mode;
    // Mode 3 sets the firewall to type 1 and any other mode to type 0; Tunnels and Request read
    // the stored mode.
    Firewall().SetType(mode == 3 ? 1 : 0);
    return 0;
}

// Merges an absolute, host-relative or relative URL with the current target. Parts the URL leaves
// out come from the present host, the default scheme and the scheme's default port. A change of
// scheme, host or port closes the connection before the new values are stored.
int CHttpClient::SetUrl(const char* text, int redirect) {
    (void)redirect;  // redirects are never followed
    const std::string u = text ? text : "";
    // Any byte at or below space, or DEL, rejects the whole URL before any state changes.
    for (char c : u) {
        const unsigned char b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b == 0x7F)
            return Failure(HttpResult::BadText, "The URL contains a blank or a control character.");
    }
    // An empty URL clears the target and the URL credentials and falls back to the default scheme
    // and port.
    if (u.empty()) {
        url_.clear();
        host_.clear();
        path_.clear();
        user_.clear();
        Wipe(password_);
        URLScheme = defaultScheme_;
        port_ = defaultPort_;
        RebuildAuthorization();
        return 0;
    }
    if (u.compare(0, 5, "http:") == 0) defaultPort_ = 80;
    if (u.compare(0, 6, "https:") == 0) defaultPort_ = 443;
    int candidatePort = defaultPort_;
    std::string rest = u, scheme, host, path, user, password;
    int port = 0;
    bool hasScheme = false, hasHost = false, hasUser = false, ipv6 = false;
    if (rest[0] != '/') {
        const size_t colon = rest.find(':');
        if (colon != std::string::npos) {
            scheme = rest.substr(0, colon);
            rest.erase(0, colon + 1);
            hasScheme = true;
            if (SameScheme(scheme, "http")) candidatePort = defaultPort_ = 80;
            else if (SameScheme(scheme, "https")) candidatePort = defaultPort_ = 443;
        }
    }
    // The authority ends at the first '/' or, failing that, the first '?'. The search starts after
    // any closing ']' so a bracketed host stays whole.
    if (rest.compare(0, 2, "//") == 0) {
        const std::string a = rest.substr(2);
        size_t from = 0;
        if (!a.empty() && a[0] == '[') {
            from = a.find(']');
            if (from == std::string::npos)
                return Failure(HttpResult::BadText, "The URL's host has no closing bracket.");
        }
        size_t end = a.find('/', from);
        if (end == std::string::npos) end = a.find('?', from);
        std::string authority = a.substr(0, end);
        path = end == std::string::npos ? "" : a.substr(end);
        // The last '@' splits off the user info, and the first ':' within it splits user from
        // password; for example, "u:p:q@h" gives user "u" and password "p:q".
        const size_t at = authority.rfind('@');
        if (at != std::string::npos) {
            const std::string info = authority.substr(0, at);
            const size_t c = info.find(':');
            user = info.substr(0, c);
            password = c == std::string::npos ? "" : info.substr(c + 1);
            hasUser = true;
            authority.erase(0, at + 1);
        }
        std::string portText;
        bool hasPort = false;
        // A bracketed host is IPv6. Only a ':' may follow the ']', and the text after it is the
        // port.
        if (!authority.empty() && authority[0] == '[') {
            const size_t close = authority.find(']');
            if (close == std::string::npos)
                return Failure(HttpResult::BadText, "The URL's host has no closing bracket.");
            host = authority.substr(1, close - 1);
            ipv6 = true;
            if (close + 1 < authority.size()) {
                if (authority[close + 1] != ':')
                    return Failure(HttpResult::BadText, "The URL's host is not valid.");
                portText = authority.substr(close + 2);
                hasPort = true;
            }
        } else {
            const size_t c = authority.find(':');
            host = authority.substr(0, c);
            if (c != std::string::npos) {
                portText = authority.substr(c + 1);
                hasPort = true;
            }
        }
        // An empty port after the colon is accepted and leaves port at 0, so the scheme's default
        // is used below.
        if (hasPort && !portText.empty() && !ParsePort(portText, port))
            return Failure(HttpResult::BadText, "The URL's port is not valid.");
        hasHost = true;
        // A query without a path asks for the root.
        if (!path.empty() && path[0] == '?') path.insert(0, "/");
    } else if (!rest.empty() && rest[0] == '/') {
        path = rest;
    } else {
        // A relative reference is resolved against the current path without its query, and only a
        // leading "./" is removed. For example, with the current path "/a/b?x", "c" gives "/a/c"
        // and "?y" gives "/a/b?y".
        if (rest.compare(0, 2, "./") == 0) rest.erase(0, 2);
        std::string base = path_.substr(0, path_.find('?'));
        if (!rest.empty() && rest[0] == '?') {
            path = (base.empty() ? "/" : base) + rest;
        } else {
            const size_t slash = base.rfind('/');
            base = slash == std::string::npos ? "/" : base.substr(0, slash + 1);
            path = base + rest;
        }
    }
    // Parts still missing are filled in: path "/", the current host, the default scheme, then the
    // scheme's port.
    if (path.empty()) path = "/";
    if (!hasHost) host = host_;
    if (!hasScheme) scheme = defaultScheme_;
    if (port == 0) port = candidatePort;

    // A different scheme, host (compared without case) or port drops the connection, so the next
    // request reconnects.
    if (!SameScheme(scheme, URLScheme.c_str()) || strcasecmp(host.c_str(), host_.c_str()) != 0 || port != port_)
        Connect(0);
    url_ = u;
    URLScheme = scheme;
    host_ = host;
    port_ = port;
    path_ = path;
    // An IPv6 literal turns IPv6 on for the socket.
    if (ipv6) SetUseIPv6(true);
    // Only user info in the URL replaces the credentials; without it the earlier user and password
    // stay.
    if (hasUser) {
        user_ = user;
        Wipe(password_);
        password_ = password;
        Wipe(password);
    }
    RebuildAuthorization();
    return 0;
}

// ---------------------------------------------------------------------------------------------

int CHttpClient::DoAction(int action) {
    // One action at a time: a nonzero action_ means a request is still running.
    if (action_ != 0) return Failure(HttpResult::Busy, "Busy performing current action.");
    // The caller's absolute-timeout setting is saved and forced on, so the timer started here
    // bounds the whole action; the setting is restored afterwards.
    const bool absolute = AbsoluteTimeout();
    SetAbsoluteTimeout(true);
    StartTimer();
    response_.Reset(AllowHTTPCompression, MaxTransferredData);
    ClearInterruptRequest();
    SetErrorText("");
    action_ = action;
    // Actions other than GET and POST do nothing and return 0.
    int r = action == kGet || action == kPost ? Request(action == kPost) : 0;
    // The error text is copied so it can be put back if the steps below leave it empty.
    const std::string kept = ErrorText().GetBuffer();
    // An interrupt that let the request finish without an error still reports Interrupted.
    if (WasInterrupted() && r == 0) r = HttpResult::Interrupted;
    action_ = 0;
    SetAbsoluteTimeout(absolute);
    if (ErrorText().GetLength() == 0) SetErrorText(kept.c_str());
    return r;
}

int CHttpClient::Request(bool post) {
    response_.Reset(AllowHTTPCompression, MaxTransferredData);
    // Clearing complete_ makes WaitForResponse wait for this response's end.
    complete_ = false;
    if (host_.empty()) return Failure(HttpResult::NoServer, "No server specified in URL");
    const bool tunnel = Tunnels();
    // A plain proxy gets the full URL in the request line. A tunnel runs through the firewall, so
    // the request then goes out as if sent straight to the server.
    const bool viaProxy = !ProxyServer.empty() && !tunnel;
    // Without a plain proxy, only the default scheme or http is accepted.
    if (!viaProxy && !SameScheme(URLScheme, defaultScheme_.c_str()) && !SameScheme(URLScheme, "http"))
        return Failure(HttpResult::BadScheme, "Specified URLScheme is invalid.");
    const std::string& targetHost = viaProxy ? ProxyServer : host_;
    const int targetPort = viaProxy ? ProxyPort : port_;
    // An open socket to another host or port is closed so that a new one is made below.
    if (SocketExists() && (targetHost != RemoteHost() || targetPort != RemotePort())) Connect(0);
    bool tls = SameScheme(URLScheme, "https");
    // Proxy mode 1 forces TLS to the proxy and mode 2 turns it off; otherwise TLS follows the
    // URL's scheme.
    if (viaProxy && proxySsl_ == 1) tls = true;
    if (viaProxy && proxySsl_ == 2) tls = false;

    if (!SocketExists()) {
        // Without a tunnel the firewall stays as its settings made it: a SOCKS or CONNECT
        // firewall then carries the connection to the server or to the proxy.
        if (tunnel) {
            // The tunnel is a type-1 firewall aimed at the proxy, using the proxy credentials.
            Firewall().SetType(1);
            Firewall().SetHost(ProxyServer);
            Firewall().SetPort(ProxyPort);
            Firewall().SetUser(proxyUser_);
            Firewall().SetPassword(proxyPassword_);
        }
        SetSSL(tls);
        if (!tls) CTcpSocket::SetMaxLineLength(kMaxLineLength);
        SetServerName(targetHost);
        if (int r = SetRemoteHost(targetHost.c_str())) return r;
        if (int r = SetRemotePort(targetPort)) return r;
        // Each setup step returns its nonzero error code at once.
        if (int r = ConnectAndWait()) return r;
    }
    return SendRequest(post);
}

bool CHttpClient::Tunnels() const {
    if (ProxyServer.empty()) return false;
    // A proxy without TLS would read an https request, its login included, in the clear:
    // such a request goes through the proxy as a tunnel, TLS end to end.
    return proxySsl_ == 3 || (proxySsl_ == 2 && SameScheme(URLScheme, "https"));
}

// Builds the head: the request line, then Host, credentials and the optional headers, cookies from
// earlier responses, ExtraHeaders and, for a POST, the content headers.
int CHttpClient::SendRequest(bool post) {
    const bool viaProxy = !ProxyServer.empty() && !Tunnels();
    const char* method = post ? "POST" : "GET";
    const std::string port = std::to_string(port_);
    std::string hostText = host_;
    // An IPv6 literal is bracketed for the request line and Host, with any zone after '%' dropped;
    // for example, "fe80::1%eth0" becomes "[fe80::1]".
    if (UseIPv6() && host_.find(':') != std::string::npos)
        hostText = "[" + host_.substr(0, host_.find('%')) + "]";

    std::string extra = ExtraHeaders;
    if (!extra.empty()) {
        // One CR LF after each line; a lone CR, a NUL or an empty line inside would let the
        // text end the header block early.
        std::string normal;
        // LF becomes CR LF, a CR is accepted only as part of CR LF (the LF then adds the pair),
        // and NUL fails. For example, "A: 1\nB: 2" becomes "A: 1\r\nB: 2".
        for (size_t i = 0; i < extra.size(); ++i) {
            const char c = extra[i];
            if (c == '\0') return Failure(HttpResult::BadText, "A header value contains a line break or NUL.");
            if (c == '\r') {
                if (i + 1 >= extra.size() || extra[i + 1] != '\n')
                    return Failure(HttpResult::BadText, "A header value contains a line break or NUL.");
                continue;
            }
            if (c == '\n') {
                normal += "\r\n";
                continue;
            }
            normal += c;
        }
        while (normal.size() >= 2 && normal.compare(normal.size() - 2, 2, "\r\n") == 0) normal.resize(normal.size() - 2);
        if (normal.find("\r\n\r\n") != std::string::npos || normal.compare(0, 2, "\r\n") == 0)
            return Failure(HttpResult::BadText, "A header value contains a line break or NUL.");
        extra = normal.empty() ? "" : normal + "\r\n";
    }

    std::string head = std::string(method) + " ";
    // Through a plain proxy the request line carries the absolute URL, with the port only when it
    // differs from the scheme's default.
    if (viaProxy) {
        head += URLScheme + "://" + hostText;
        if (port_ != defaultPort_) head += ":" + port;
    }
    head += path_ + " HTTP/" + HTTPVersion;
    // Adds a header only when its value is non-empty, so unset settings add nothing.
    const auto header = [&head](const char* name, const std::string& value) {
        if (!value.empty()) head += std::string("\r\n") + name + ": " + value;
    };
    // A Host line at the very start of ExtraHeaders replaces the generated one; the check is
    // case-sensitive.
    if (extra.compare(0, 5, "Host:") != 0)
        head += "\r\nHost: " + hostText + (port_ != defaultPort_ ? ":" + port : "");
    header("Authorization", Authorization);
    // Proxy credentials go to the proxy alone: never to the server, nor inside a tunnel
    // (the tunnel's CONNECT carries them).
    if (viaProxy) header("Proxy-Authorization", ProxyAuthorization);
    header("Accept", Accept);
    if (AllowHTTPCompression) header("Accept-Encoding", AcceptEncoding);
    header("From", From);
    header("User-Agent", UserAgent);
    header("If-Modified-Since", IfModifiedSince);
    header("Referer", Referer);
    header("Pragma", Pragma);
    if (!Range.empty()) header("Range", "bytes=" + Range);
    // Cookies kept by the parser from earlier responses are sent as one "name=value; name=value"
    // header.
    if (!response_.Cookies().empty()) {
        std::string cookies;
        for (const HttpCookie& c : response_.Cookies())
            cookies += (cookies.empty() ? "" : "; ") + c.name + "=" + c.value;
        header("Cookie", cookies);
    }
    // Each generated header starts with CR LF; this CR LF ends the last one, and ExtraHeaders
    // brings its own trailing CR LF.
    if (!KeepAlive) head += "\r\nConnection: close";
    head += "\r\n" + extra;
    if (post) {
        if (!ContentType.empty()) head += "Content-Type: " + ContentType + "\r\n";
        head += "Content-Length: " + std::to_string(PostData.size()) + "\r\n";
    }
    head += "\r\n";
    // Every value above came from settings: none may break a line (the head's own CR LF pairs
    // are the only ones, each followed by a header or the end).
    for (const std::string* v : {&HTTPVersion, &path_, &Authorization, &ProxyAuthorization, &Accept,
                                 &AcceptEncoding, &From, &UserAgent, &IfModifiedSince, &Referer,
                                 &Pragma, &Range, &ContentType, &host_}) {
        if (!SafeValue(*v)) {
            // The head may hold the authorization values, so it is cleansed before this failure
            // return, as it is after sending.
            OPENSSL_cleanse(head.data(), head.size());
            return Failure(HttpResult::BadText, "A header value contains a line break or NUL.");
        }
    }
    AddHeaders(head);
    SetAcceptData(true);
    // Sends the head, then sends any body in pieces of kPieceSize bytes.
    int r = SendData(head.data(), static_cast<int>(head.size()), true);
    OPENSSL_cleanse(head.data(), head.size());
    if (r == 0 && post && !PostData.empty())
        r = SendInPieces(PostData.data(), static_cast<int>(PostData.size()), kPieceSize);
    // A send error is returned only when no status has arrived. If the server has already
    // answered, its response is evaluated instead.
    if (r != 0 && !response_.HasStatus()) return r;
    return Evaluate(WaitForResponse());
}

// Waits in SelectWaitMillis steps until EndOfTransfer marks completion; if the socket is gone, the
// disconnect result is returned.
int CHttpClient::WaitForResponse() {
    const WindowId window = Window();
    EventLoop& loop = EventLoop::ForThread();
    while (!complete_) {
        if (!SocketExists()) return DisconnectResult();
        // If the wait fails and the window is gone, it returns at once. Otherwise the connection
        // is closed, and the error text is restored after Connect(0, 0).
        if (!Wait(static_cast<uint32_t>(SelectWaitMillis()), window)) {
            if (!loop.IsWindow(window)) return HttpResult::Interrupted;
            const std::string reason = ErrorText().GetBuffer();
            Connect(0, 0);
            SetErrorText(reason.c_str());
            return HttpResult::Interrupted;
        }
    }
    return 0;
}

int CHttpClient::Evaluate(int waitResult) {
    // No status, or a 2xx status, passes the wait result through unless the parser reports an
    // error. Any other status fails with the code and description; for example, 404 "Not Found"
    // gives "HTTP protocol error. 404 Not Found.".
    if (waitResult == HttpResult::Interrupted) return waitResult;
    const int code = response_.StatusCode();
    if (!response_.HasStatus() || (code >= 200 && code <= 299)) {
        if (response_.Error()) return Failure(response_.Error(), response_.ErrorText().c_str());
        return waitResult;
    }
    std::string text = "HTTP protocol error. " + std::to_string(code) + " " + response_.Description();
    // A period is added only when the text does not already end with one.
    if (text.empty() || text.back() != '.') text += '.';
    return Failure(HttpResult::Protocol, text.c_str());
}

void CHttpClient::EndOfTransfer() {
    // Runs once per response. The connection closes unless keep-alive is on and the parser reports
    // no error.
    if (complete_) return;
    complete_ = true;
    if (!KeepAlive || response_.Error()) Connect(0);
}

int CHttpClient::OnPlainData(const char* data, int length, bool endOfLine) {
    (void)endOfLine;  // raw pieces: the response parser finds its own lines
    // Data that arrives outside an action, or after completion, is dropped.
    if (action_ == 0 || complete_) return 0;
    response_.Feed(data, static_cast<size_t>(length));
    if (response_.Complete() || response_.Error()) EndOfTransfer();
    return 0;
}

int CHttpClient::OnConnectionEnded(int code) {
    // A close during an action tells the parser the stream has ended, then finishes the transfer.
    if (action_ != 0 && !complete_) {
        response_.Closed();
        EndOfTransfer();
    }
    return CMessageSocket::OnConnectionEnded(code);
}

int CHttpClient::OnSendProgress(int sent) {
    (void)sent;
    // A server that answers with an error before the request is whole ends the action.
    const int code = response_.StatusCode();
    // Only a final non-2xx status counts, so 1xx interim replies do not stop the send; Evaluate's
    // failure code is returned to the sender.
    if (response_.HasStatus() && (code < 200 || code > 299) && !(code >= 100 && code <= 199))
        return Evaluate(0);
    return 0;
}

}  // namespace acctlink
