/*
 * Performs one HTTP/1.1 exchange over a non-blocking socket. The URL and optional proxy are
 * checked first, then the host is resolved and connected to, the whole request is sent, and the
 * answer is read until its body is complete. Every wait is cut into 20 ms polls, with the thread's
 * host event loop served between them. Failures return a socket-style code or a protocol or
 * timeout code with text; only a 2xx answer returns 0.
 */
#include "testpeers/accounting/plainhttpexchange.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "acctlink/base/dynstring.h"
#include "acctlink/transport/eventloop.h"
#include "acctlink/transport/winsockerrors.h"

namespace testpeers::accounting {

using namespace acctlink;

namespace {

constexpr int kProtocolError = 151;
constexpr int kNoServer = 152;
constexpr int kBadScheme = 153;
constexpr int kTimeout = 301;
// This bounds how long the host's events wait between pumps during an exchange.
constexpr int kSliceMs = 20;

// Ignores case and compares the whole string, so strings of different lengths never match.
bool EqualsNoCase(const std::string& a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

std::string Basic(const std::string& user, const std::string& password) {
    std::string pair = user + ":" + password;
    CDynString encoded;
    encoded.AppendBase64(pair.data(), static_cast<int>(pair.size()));
    return std::string("Basic ") + encoded.GetBuffer();
}

// The text comes from the code table, or from strerror when the table has none.
int WinsockFailure(int err, std::string& errorText) {
    int code = WinsockFromErrno(err);
    const char* text = WinsockErrorText(code);
    errorText = text ? text : std::strerror(err);
    return code;
}

// Serves the host's events between waits, so a window stays alive during an exchange.
void PumpHost() {
    // A thread with no host does nothing. At most 16 events are handled per call, and an empty
    // queue ends it early. A Quit is posted again so the host's own loop still sees it after the
    // exchange.
    HostPump* host = EventLoop::ForThread().Host();
    if (!host) return;
    int exitCode = 0;
    for (int i = 0; i < 16; ++i) {
        HostPump::Result r = host->PumpOne(exitCode);
        if (r == HostPump::Result::Quit) {
            host->RepostQuit(exitCode);
            return;
        }
        if (r == HostPump::Result::None) return;
    }
}

// Owns the descriptor, so every return in Perform closes it.
class Socket {
public:
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    int fd_ = -1;
};

// Waits for the descriptor, pumping the host each slice; false on the deadline.
bool WaitFor(int fd, short events, uint64_t deadline) {
    // A zero deadline means no limit. The last slice is cut to what is left: with 7 ms left, poll
    // waits 7 ms. A poll that times out or is interrupted loops, pumping the host again.
    for (;;) {
        PumpHost();
        uint64_t now = TickCount64();
        if (deadline && now >= deadline) return false;
        int slice = kSliceMs;
        if (deadline && deadline - now < static_cast<uint64_t>(slice))
            slice = static_cast<int>(deadline - now);
        pollfd p{fd, events, 0};
        int r = ::poll(&p, 1, slice);
        if (r > 0) return true;
        if (r < 0 && errno != EINTR) return true;  // the next call reports the error
    }
}

// The head of an answer: status line and headers, and how its body ends.
struct AnswerHead {
    size_t bodyStart = 0;
    long length = -1;
    bool chunked = false;
};

// The status line needs the "HTTP/" prefix and a space: "HTTP/1.1 404 Not Found" gives 404 and
// "Not Found". A non-numeric code parses as 0, which Perform rejects.
bool ParseHead(const std::string& data, size_t end, HttpResponse& out, AnswerHead& head) {
    size_t lineEnd = data.find("\r\n");
    std::string status = data.substr(0, lineEnd);
    size_t s1 = status.find(' ');
    if (s1 == std::string::npos || status.compare(0, 5, "HTTP/") != 0) return false;
    size_t s2 = status.find(' ', s1 + 1);
    out.status = std::atoi(status.substr(s1 + 1, s2 - s1 - 1).c_str());
    out.description = s2 == std::string::npos ? "" : status.substr(s2 + 1);
    // When the blank line comes right after the status line there are no header lines, and headers
    // stays empty.
    out.headers = lineEnd < end ? data.substr(lineEnd + 2, end - lineEnd - 2) : "";
    size_t pos = 0;
    while (pos < out.headers.size()) {
        size_t next = out.headers.find("\r\n", pos);
        if (next == std::string::npos) next = out.headers.size();
        std::string line = out.headers.substr(pos, next - pos);
        size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            std::string value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.erase(0, 1);
            // A later Content-Length overrides an earlier one.
            if (EqualsNoCase(name, "content-length")) head.length = std::atol(value.c_str());
            if (EqualsNoCase(name, "transfer-encoding") && EqualsNoCase(value, "chunked"))
                head.chunked = true;
        }
        pos = next + 2;
    }
    // The body starts after the four bytes of the blank line.
    head.bodyStart = end + 4;
    return true;
}

// Decodes a chunked body; false while it is incomplete or when it is broken (bad set).
bool Dechunk(const std::string& data, size_t from, std::string& body, bool& bad) {
    body.clear();
    size_t p = from;
    for (;;) {
        size_t le = data.find("\r\n", p);
        if (le == std::string::npos) return false;
        char* endp = nullptr;
        long size = std::strtol(data.c_str() + p, &endp, 16);
        if (size < 0 || endp == data.c_str() + p) return bad = true;
        if (size == 0) return true;
        // Counts the size line, the data and the CR LF after the data.
        size_t need = le + 2 + static_cast<size_t>(size) + 2;
        if (data.size() < need) return false;
        body.append(data, le + 2, static_cast<size_t>(size));
        p = need;
    }
}

}  // namespace

std::unique_ptr<IHttpExchange> MakePlainHttpExchange() {
    return std::make_unique<PlainHttpExchange>();
}

int PlainHttpExchange::Perform(const HttpRequest& request, HttpResponse& response,
                               std::string& errorText) {
    // The response is reset first, so nothing from an earlier call remains in it on any return.
    response = HttpResponse{};
    errorText.clear();
    ParsedUrl url;
    if (!ParseHttpUrl(request.url, url) || url.host.empty()) {
        errorText = "No server specified in URL";
        return kNoServer;
    }
    // A proxy is used only when a server is named and sslMode is not 3.
    bool viaProxy = !request.proxy.server.empty() && request.proxy.sslMode != 3;
    if (!EqualsNoCase(url.scheme, "http")) {
        errorText = "Specified URLScheme is invalid.";
        return kBadScheme;
    }
    std::string host = viaProxy ? request.proxy.server : url.host;
    // A proxy port of 0 means 80; without a proxy the URL's own port is used.
    int port = viaProxy ? (request.proxy.port ? request.proxy.port : 80) : url.port;

    // A timeout of zero or less gives no deadline; 30 seconds sets it 30000 ms ahead.
    uint64_t deadline =
        request.timeoutSeconds > 0 ? TickCount64() + uint64_t(request.timeoutSeconds) * 1000 : 0;
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // The name lookup blocks, and the host is not pumped during it. Only the first address found
    // is tried.
    int lookup = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (lookup != 0) {
        int code = WinsockFromLookup(lookup);
        const char* text = WinsockErrorText(code);
        errorText = text ? text : "Host not found.";
        return code;
    }
    Socket s;
    s.fd_ = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s.fd_ < 0) {
        ::freeaddrinfo(found);
        return WinsockFailure(errno, errorText);
    }
    // The address list is freed only after connect has used ai_addr.
    int c = ::connect(s.fd_, found->ai_addr, found->ai_addrlen);
    ::freeaddrinfo(found);
    if (c != 0 && errno != EINPROGRESS) return WinsockFailure(errno, errorText);
    if (c != 0) {
        // The comma expression sets the text and returns kTimeout.
        if (!WaitFor(s.fd_, POLLOUT, deadline)) return errorText = "Timeout.", kTimeout;
        int err = 0;
        socklen_t len = sizeof err;
        ::getsockopt(s.fd_, SOL_SOCKET, SO_ERROR, &err, &len);
        if (err) return WinsockFailure(err, errorText);
    }

    // Through a proxy the full URL is the target. Host always names the origin, with its port only
    // when it is not 80.
    std::string target = viaProxy ? request.url : url.path;
    std::string text = request.method + " " + target + " HTTP/1.1\r\nHost: " + url.host;
    if (url.port != 80) text += ":" + std::to_string(url.port);
    text += "\r\n";
    if (!request.user.empty())
        text += "Authorization: " + Basic(request.user, request.password) + "\r\n";
    if (viaProxy) {
        std::string auth = request.proxy.authorization;
        if (!request.proxy.user.empty()) auth = Basic(request.proxy.user, request.proxy.password);
        if (!auth.empty()) text += "Proxy-Authorization: " + auth + "\r\n";
    }
    // Only a POST gets Content-Type, Content-Length and the body; for other methods the body is
    // not sent.
    if (request.method == "POST") {
        text += "Content-Type: " +
                (request.contentType.empty() ? std::string("application/x-www-form-urlencoded")
                                             : request.contentType) +
                "\r\nContent-Length: " + std::to_string(request.body.size()) + "\r\n";
    }
    // The extra headers go in as given, with one CR LF added after them.
    if (!request.extraHeaders.empty()) text += request.extraHeaders + "\r\n";
    // With Connection: close, an answer without a length ends when the server closes the
    // connection.
    text += "Connection: close\r\n\r\n";
    if (request.method == "POST") text += request.body;

    size_t sent = 0;
    while (sent < text.size()) {
        // MSG_NOSIGNAL makes a closed peer return an error rather than raise SIGPIPE.
        ssize_t n = ::send(s.fd_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) return WinsockFailure(errno, errorText);
        if (!WaitFor(s.fd_, POLLOUT, deadline)) return errorText = "Timeout.", kTimeout;
    }

    std::string data;
    char buffer[65536];
    AnswerHead head;
    bool haveHead = false, complete = false, bad = false;
    // The next search for the blank line starts three bytes before the end, so a terminator split
    // across reads is still found: after 100 bytes it resumes at 97.
    size_t searched = 0;
    for (;;) {
        ssize_t n = ::recv(s.fd_, buffer, sizeof buffer, 0);
        // A reset counts as a close, so a body that runs until the close can still complete.
        bool closed = n == 0 || (n < 0 && errno == ECONNRESET);
        if (n > 0) data.append(buffer, static_cast<size_t>(n));
        if (n < 0 && !closed) {
            if (errno != EAGAIN && errno != EINTR) return WinsockFailure(errno, errorText);
            if (!WaitFor(s.fd_, POLLIN, deadline)) return errorText = "Timeout.", kTimeout;
            continue;
        }
        if (!haveHead) {
            size_t end = data.find("\r\n\r\n", searched);
            searched = data.size() > 3 ? data.size() - 3 : 0;
            if (end != std::string::npos) {
                haveHead = true;
                if (!ParseHead(data, end, response, head)) bad = true;
            }
        }
        if (haveHead && !bad) {
            // Dechunk is run only at close or when the data ends in the last chunk, not after
            // every read.
            if (head.chunked) {
                // Decoded once the last chunk is there.
                if (closed ||
                    (data.size() >= 5 && data.compare(data.size() - 5, 5, "0\r\n\r\n") == 0))
                    complete = Dechunk(data, head.bodyStart, response.body, bad);
            } else if (head.length >= 0) {
                // Bytes past the stated length are ignored.
                complete = data.size() >= head.bodyStart + static_cast<size_t>(head.length);
                if (complete)
                    response.body = data.substr(head.bodyStart, static_cast<size_t>(head.length));
            } else if (closed) {
                response.body = data.substr(head.bodyStart);
                complete = true;
            }
        }
        if (complete || bad) break;
        // A close before the answer is complete is a reset error if recv failed; otherwise the
        // answer ended early.
        if (closed) {
            if (n < 0) return WinsockFailure(ECONNRESET, errorText);
            bad = true;
            break;
        }
    }
    // Status 0 means no head was parsed or its code was not a number.
    if (bad || response.status == 0) {
        errorText = "HTTP protocol error. The answer is not HTTP or ended early.";
        return kProtocolError;
    }
    // The response stays filled in, but a non-2xx status still fails: 404 gives "HTTP protocol
    // error. 404 Not Found." A period is added only when the text lacks one.
    if (response.status < 200 || response.status > 299) {
        errorText =
            "HTTP protocol error. " + std::to_string(response.status) + " " + response.description;
        if (errorText.back() != '.') errorText += ".";
        return kProtocolError;
    }
    return 0;
}

}  // namespace testpeers::accounting
