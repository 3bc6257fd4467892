// HTTP servers on 127.0.0.1 that play the accounting program's network side: a plain stand-in
// answering through a handler, the Remote Connector (it checks the AcctSync headers and the
// request's checksum before it answers) and the online service (gateway POST and login GET).
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "testpeers/proxies/proxypeers.h"

namespace testpeers::accounting {

struct SeenRequest {
    std::string method;
    std::string target;                          // as on the request line
    std::string headerBlock;                     // the header lines as received, CR LF joined
    std::map<std::string, std::string> headers;  // names lower-cased
    std::string body;

    std::string Header(const std::string& lowerName) const;
    // A query value, percent-decoded; "" when absent.
    std::string Query(const std::string& name) const;
};

struct Reply {
    int status = 200;
    std::string reason = "OK";
    std::string body;
    std::string contentType = "text/xml";
    bool chunked = false;
};

class HttpStandIn : public proxies::Peer {
public:
    using Handler = std::function<Reply(const SeenRequest&)>;
    explicit HttpStandIn(Handler handler);
    ~HttpStandIn() override;

    std::string Url(const std::string& path = "/") const;
    std::vector<SeenRequest> Requests() const;
    SeenRequest Last() const;
    size_t Count() const;

protected:
    void serve(proxies::Connection& c) override;

private:
    Handler m_handler;
    std::vector<SeenRequest> m_requests;
};

// The Remote Connector: the request's MIC must match its body, the AcctSync headers must be
// there in order, and with a user set the Basic authorisation must match. A failed check
// answers 400 (401 for authorisation) with the reason as body.
class RemoteConnectorStandIn : public HttpStandIn {
public:
    struct Options {
        std::string user;
        std::string password;
    };
    using Answer = std::function<std::string(const SeenRequest&)>;
    RemoteConnectorStandIn(Answer answer, Options options);
    RemoteConnectorStandIn(Answer answer) : RemoteConnectorStandIn(std::move(answer), Options{}) {}

    static std::string CheckHeaders(const SeenRequest& r);
};

// The online service: POSTs of qbXML to the gateway, and the final-ticket GET at the login
// path, which answers "000" and the ticket when the three query values match.
class OnlineStandIn : public HttpStandIn {
public:
    struct Options {
        std::string appId = "APP1";
        std::string connectionTicket;
        std::string sessionTicket;
        std::string finalTicket = "FINAL-1";
        std::string loginAnswer;  // when set, the login GET answers this instead
    };
    using Answer = std::function<Reply(const SeenRequest&)>;
    OnlineStandIn(Answer gateway, Options options);
};

}  // namespace testpeers::accounting
