// The one HTTP exchange the two network roads need: a request goes out, a status, headers and
// body come back, or a result code with its text. The roads know nothing else of HTTP, so the
// full client (TLS, tunnels, content decoding) plugs in behind this interface.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace acctlink {

class CNetComponent;
class CSslAuthOwner;

struct HttpProxySettings {
    std::string server;
    int port = 0;
    std::string user;
    std::string password;
    std::string authorization;  // a ready "Basic ..." value; user and password replace it
    int sslMode = 0;
    std::string firewallHost;
    std::string firewallUser;
    std::string firewallPassword;
    int firewallType = 0;
    int firewallPort = 0;
    std::string localHost;
    int localPort = 0;
};

struct HttpRequest {
    std::string method = "POST";
    std::string url;
    // Extra header lines joined by CR LF, without a CR LF after the last one.
    std::string extraHeaders;
    std::string body;
    std::string contentType;  // "" gives the client's default
    std::string user;
    std::string password;
    int timeoutSeconds = 0;  // 0: no limit
    HttpProxySettings proxy;
    std::string acceptedServerCert;
    // Decides on a server certificate the TLS layer does not accept by itself; none: refused.
    CSslAuthOwner* sslOwner = nullptr;
    // The component whose socket settings the request's sockets take (its host's Config:
    // time-out unit and kind, waits, address family, record file, certificate checks); none:
    // the defaults.
    const CNetComponent* socketSettings = nullptr;
};

struct HttpResponse {
    int status = 0;
    std::string description;
    std::string headers;
    std::string body;
};

class IHttpExchange {
public:
    virtual ~IHttpExchange() = default;
    // 0 for a 2xx answer; otherwise the client's code with its text in errorText. A non-2xx
    // answer still leaves its body in the response.
    virtual int Perform(const HttpRequest& request, HttpResponse& response,
                        std::string& errorText) = 0;
};

// One exchange object per request, as the roads destroy theirs after the answer.
using HttpExchangeFactory = std::function<std::unique_ptr<IHttpExchange>()>;

// Parts of an http URL; false when it has no scheme separator.
struct ParsedUrl {
    std::string scheme;
    std::string host;
    int port = 0;
    std::string path;  // path and query, "/" at least
};
bool ParseHttpUrl(const std::string& url, ParsedUrl& out);

// Percent-encodes everything but unreserved characters, for query values.
std::string PercentEncode(const std::string& text);

}  // namespace acctlink
