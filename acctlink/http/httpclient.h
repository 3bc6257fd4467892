#pragma once
// The HTTP/1.1 client of the accounting-link components: one target URL, one request at a
// time (GET or POST), over a plain or TLS connection, directly, through a proxy or through a
// tunnel, waiting for the response while the thread's events are served.
//
// Use: Reset (or the HTTPS preparation of the derived object), set the settings, SetUrl,
// PostData and ExtraHeaders, DoAction(2); then StatusCode(), ResponseHeaders(),
// TransferredData() and, on failure, the result code with ErrorText().
#include <cstdint>
#include <string>
#include <vector>

#include "acctlink/http/httpresponse.h"
#include "acctlink/transport/messagesocket.h"

namespace acctlink {

class CHttpClient : public CMessageSocket {
public:
    enum Action { kGet = 1, kPost = 2 };

    CHttpClient();
    ~CHttpClient() override;

    int Reset();
    int SetUrl(const char* url, int redirect = 0);
    int SetUser(const char* text);
    int SetPassword(const char* text);
    int SetProxyUser(const char* text);
    int SetProxyPassword(const char* text);
    // 0 automatic, 1 TLS to the proxy, 2 no TLS to the proxy (an https request then tunnels),
    // 3 a tunnel through the firewall layer.
    int SetProxySsl(int mode);
    virtual int DoAction(int action);
    // Seconds (or milliseconds, as the component is set); a negative time-out is refused.
    int SetTimeout(int value);

    // The request settings.
    std::string URLScheme = "http";
    std::string HTTPVersion = "1.1";
    std::string UserAgent;
    std::string AcceptEncoding;
    bool AllowHTTPCompression = true;
    bool KeepAlive = false;
    std::string Accept, From, IfModifiedSince, Referer, Pragma, Range;
    std::string ExtraHeaders;
    std::string ContentType;
    std::string PostData;
    int64_t MaxTransferredData = 32768;
    std::string ProxyServer;
    int ProxyPort = 80;
    std::string Authorization;
    std::string ProxyAuthorization;

    const std::string& Url() const { return url_; }
    const std::string& UrlHost() const { return host_; }
    int UrlPort() const { return port_; }
    const std::string& UrlPath() const { return path_; }
    const std::string& User() const { return user_; }
    const std::string& ProxyUser() const { return proxyUser_; }
    const std::string& DefaultScheme() const { return defaultScheme_; }
    int DefaultPort() const { return defaultPort_; }
    int ProxySsl() const { return proxySsl_; }
    int CurrentAction() const { return action_; }

    // The response of the last action.
    int StatusCode() const { return response_.StatusCode(); }
    const std::string& StatusLine() const { return response_.StatusLine(); }
    const std::string& ResponseHeaders() const { return response_.Headers(); }
    std::string& TransferredData() { return response_.TransferredData(); }
    const CHttpResponse& Response() const { return response_; }
    std::vector<HttpCookie>& Cookies() { return response_.Cookies(); }

    // Hooks of the layers below.
    int OnPlainData(const char* data, int length, bool endOfLine) override;
    int OnConnectionEnded(int code) override;
    int OnSendProgress(int sent) override;

protected:
    void SetDefaultScheme(const std::string& scheme, int port) {
        defaultScheme_ = scheme;
        defaultPort_ = port;
    }
    void SetUrlPort(int port) { port_ = port; }
    // May append header lines to the request; appends nothing here.
    virtual void AddHeaders(std::string&) {}

private:
    int Request(bool post);
    int SendRequest(bool post);
    // Whether this request goes through the proxy as a tunnel rather than to it.
    bool Tunnels() const;
    int WaitForResponse();
    int Evaluate(int waitResult);
    void EndOfTransfer();
    void RebuildAuthorization();
    int Failure(int code, const char* text);

    std::string url_;
    std::string host_;
    int port_ = 80;
    std::string path_ = "/";
    std::string defaultScheme_ = "http";
    int defaultPort_ = 80;
    std::string user_, password_;
    std::string proxyUser_, proxyPassword_;
    int proxySsl_ = 0;
    int action_ = 0;
    bool complete_ = false;
    CHttpResponse response_;
};

}  // namespace acctlink
