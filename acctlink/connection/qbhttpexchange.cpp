/*
 * Runs one HTTP(S) exchange for the network roads: each Perform builds a fresh CQBHttp, loads it
 * from the HttpRequest, runs the action and copies status, reason, headers and body into the
 * HttpResponse. Prepare applies the settings in a fixed order and stops at the first nonzero code,
 * which Fail pairs with an error text. MakeQBHttpExchange hands out a new exchange object.
 */
#include "acctlink/connection/qbhttpexchange.h"

#include "acctlink/http/qbhttp.h"
#include "acctlink/transport/winsockerrors.h"

namespace acctlink {

namespace {

class QBHttpExchange final : public IHttpExchange {
public:
    int Perform(const HttpRequest& request, HttpResponse& response,
                std::string& errorText) override {
        // Both outputs are reset first, so a failure in Prepare leaves an empty response instead
        // of a previous call's.
        response = HttpResponse{};
        errorText.clear();
        CQBHttp http;
        http.ResetForHttps();
        http.SetOwner(request.sslOwner);
        if (int r = Prepare(http, request)) return Fail(http, r, errorText);
        // Only the exact text "GET" selects GET; any other method, including an empty one, posts.
        const int r =
            http.DoAction(request.method == "GET" ? CHttpClient::kGet : CHttpClient::kPost);
        // The response is filled even when DoAction fails, so a caller still sees the status and
        // any partial body next to the error.
        response.status = http.StatusCode();
        response.description = Reason(http.StatusLine());
        response.headers = http.ResponseHeaders();
        response.body = std::move(http.TransferredData());  // the object ends here
        return r ? Fail(http, r, errorText) : 0;
    }

private:
    static int Prepare(CQBHttp& http, const HttpRequest& request) {
        // Before the time-out, whose unit is one of them.
        if (request.socketSettings) http.TakeSocketSettings(*request.socketSettings);
        if (int r = http.SetTimeout(request.timeoutSeconds)) return r;
        const HttpProxySettings& proxy = request.proxy;
        if (!proxy.server.empty()) {
            http.ProxyServer = proxy.server;
            // A port of zero keeps the component's default port.
            if (proxy.port) http.ProxyPort = proxy.port;
            http.ProxyAuthorization = proxy.authorization;
            if (int r = http.SetProxyUser(proxy.user.c_str())) return r;
            if (int r = http.SetProxyPassword(proxy.password.c_str())) return r;
        }
        // This sits outside the server check, so the SSL mode is applied even when no proxy server
        // is named.
        if (int r = http.SetProxySsl(proxy.sslMode)) return r;
        if (!proxy.firewallHost.empty()) {
            CFirewall& firewall = http.Firewall();
            if (int r = firewall.SetType(proxy.firewallType)) return r;
            if (int r = firewall.SetHost(proxy.firewallHost)) return r;
            // As with the proxy, a firewall port of zero keeps the default.
            if (proxy.firewallPort) firewall.SetPort(proxy.firewallPort);
            if (int r = firewall.SetUser(proxy.firewallUser)) return r;
            if (int r = firewall.SetPassword(proxy.firewallPassword)) return r;
        }
        if (!proxy.localHost.empty())
            if (int r = http.SetLocalHost(proxy.localHost.c_str())) return r;
        if (proxy.localPort)
            if (int r = http.SetLocalPort(proxy.localPort)) return r;
        if (!request.acceptedServerCert.empty()) {
            if (int r = http.SetAcceptedServerCertificate(
                    request.acceptedServerCert.data(),
                    static_cast<int>(request.acceptedServerCert.size())))
                return r;
        }
        if (int r = http.SetUser(request.user.c_str())) return r;
        if (int r = http.SetPassword(request.password.c_str())) return r;
        http.ExtraHeaders = request.extraHeaders;
        if (!request.contentType.empty()) http.ContentType = request.contentType;
        http.PostData = request.body;
        // The roads read whole answers; no cap on what is kept.
        http.MaxTransferredData = 0;
        // The URL is set last, and its result becomes Prepare's result.
        return http.SetUrl(request.url.c_str());
    }

    static int Fail(CQBHttp& http, int code, std::string& errorText) {
        errorText = http.ErrorText().GetBuffer();
        if (errorText.empty()) {
            // The socket layers leave the text of a refused or dropped connection unset.
            const char* text = WinsockErrorText(code);
            // When WinsockErrorText returns null, say for code 5, the text becomes "Error 5.".
            errorText = text ? text : "Error " + std::to_string(code) + ".";
        }
        return code;
    }

    // "HTTP/1.1 404 Not Found" -> "Not Found".
    static std::string Reason(const std::string& statusLine) {
        size_t first = statusLine.find(' ');
        if (first == std::string::npos) return "";
        // A line with one space, such as "HTTP/1.1 200", has no second space and yields an empty
        // reason.
        size_t second = statusLine.find(' ', first + 1);
        return second == std::string::npos ? "" : statusLine.substr(second + 1);
    }
};

}  // namespace

std::unique_ptr<IHttpExchange> MakeQBHttpExchange() { return std::make_unique<QBHttpExchange>(); }

}  // namespace acctlink
