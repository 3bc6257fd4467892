#include "testpeers/accounting/httpstandin.h"

#include <cctype>

#include "acctlink/base/acctsync.h"
#include "acctlink/base/dynstring.h"

namespace testpeers::accounting {

namespace {

// Casting to unsigned char keeps tolower defined for bytes above 127.
std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A '%' followed by two hex digits becomes one byte: "a%41b" gives "aAb". A '%' without two hex
// digits after it is kept as is, and '+' becomes a space, as in form encoding.
std::string PercentDecode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() &&
            std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else if (s[i] == '+') {
            out += ' ';
        } else {
            out += s[i];
        }
    }
    return out;
}

}  // namespace

// The lookup is exact, so the caller must pass the name already lower-cased.
std::string SeenRequest::Header(const std::string& lowerName) const {
    auto found = headers.find(lowerName);
    return found == headers.end() ? "" : found->second;
}

// The query is split at '&' and names are compared undecoded. The first match wins, and a pair
// with no '=' gives "". For "/p?a=1&b=x%20y", Query("b") gives "x y". The <= lets an empty last
// pair be checked; pos then passes the end and the loop stops.
std::string SeenRequest::Query(const std::string& name) const {
    size_t q = target.find('?');
    if (q == std::string::npos) return "";
    std::string query = target.substr(q + 1);
    size_t pos = 0;
    while (pos <= query.size()) {
        size_t amp = query.find('&', pos);
        if (amp == std::string::npos) amp = query.size();
        std::string pair = query.substr(pos, amp - pos);
        size_t eq = pair.find('=');
        if (pair.substr(0, eq) == name)
            return eq == std::string::npos ? "" : PercentDecode(pair.substr(eq + 1));
        pos = amp + 1;
    }
    return "";
}

// The peer starts serving inside the constructor, so m_handler has to be set before start() runs.
HttpStandIn::HttpStandIn(Handler handler) : m_handler(std::move(handler)) { start(); }

// Stopping first keeps serve from running while m_handler and m_requests are destroyed after this
// body.
HttpStandIn::~HttpStandIn() { stop(); }

std::string HttpStandIn::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port()) + path;
}

// Returns a copy taken under the lock, so the caller can read it while serve keeps appending.
std::vector<SeenRequest> HttpStandIn::Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return m_requests;
}

SeenRequest HttpStandIn::Last() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Gives a default-built SeenRequest when nothing has arrived yet.
    return m_requests.empty() ? SeenRequest{} : m_requests.back();
}

size_t HttpStandIn::Count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return m_requests.size();
}

// Without a complete head the connection is dropped unanswered and nothing is recorded. The
// request line is split at its first and last space: "POST /a?b HTTP/1.1" gives POST and "/a?b".
void HttpStandIn::serve(proxies::Connection& c) {
    std::string head;
    if (!c.readUntil("\r\n\r\n", head)) return;
    SeenRequest r;
    size_t lineEnd = head.find("\r\n");
    std::string line = head.substr(0, lineEnd);
    size_t s1 = line.find(' ');
    size_t s2 = line.rfind(' ');
    r.method = line.substr(0, s1);
    r.target = line.substr(s1 + 1, s2 - s1 - 1);
    // Taking the head to end with the CR LF CR LF it was read up to, the length leaves out that
    // terminator as well as the request line.
    r.headerBlock = head.substr(lineEnd + 2, head.size() - lineEnd - 6);
    size_t pos = 0;
    while (pos < r.headerBlock.size()) {
        size_t next = r.headerBlock.find("\r\n", pos);
        if (next == std::string::npos) next = r.headerBlock.size();
        std::string h = r.headerBlock.substr(pos, next - pos);
        size_t colon = h.find(':');
        if (colon != std::string::npos) {
            std::string value = h.substr(colon + 1);
            // One leading space is dropped from the value. A repeated header name keeps its last
            // value.
            if (!value.empty() && value[0] == ' ') value.erase(0, 1);
            r.headers[Lower(h.substr(0, colon))] = value;
        }
        pos = next + 2;
    }
    std::string length = r.Header("content-length");
    // A body is read only when Content-Length is given; otherwise it stays empty.
    if (!length.empty() && !c.readExact(std::stoul(length), r.body)) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The request is recorded before the handler runs, so it is counted even when the
        // handler's reply is an error.
        m_requests.push_back(r);
    }
    Reply reply = m_handler(r);
    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason +
                      "\r\nContent-Type: " + reply.contentType + "\r\nConnection: close\r\n";
    if (reply.chunked) {
        out += "Transfer-Encoding: chunked\r\n\r\n";
        // A 2500-byte body goes out as chunks of 3e8, 3e8 and 1f4 bytes in hex, then "0". An empty
        // body sends only the final zero chunk.
        for (size_t at = 0; at < reply.body.size(); at += 1000) {
            std::string piece = reply.body.substr(at, 1000);
            char size[16];
            std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
            out += size + piece + "\r\n";
        }
        out += "0\r\n\r\n";
    } else {
        out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n\r\n" + reply.body;
    }
    c.write(out);
}

// Each name is searched case-sensitively, with ": " after it, from where the previous one was
// found, so all must appear in this order. An empty result means every check passed.
std::string RemoteConnectorStandIn::CheckHeaders(const SeenRequest& r) {
    static const char* order[] = {"X-AcctSyncVersion",       "X-AcctSyncInteractionType",
                                  "X-AcctSyncApplicationId", "X-AcctSyncApplicationName",
                                  "X-AcctSyncCompanyFile",   "X-AcctSyncConnectionMode",
                                  "X-QBXMLVersion",          "X-AcctSyncMIC"};
    if (r.method != "POST") return "not a POST";
    size_t at = 0;
    for (const char* name : order) {
        size_t found = r.headerBlock.find(std::string(name) + ": ", at);
        if (found == std::string::npos) return std::string("missing or out of order: ") + name;
        at = found;
    }
    if (r.Header("x-acctsyncversion") != "1.0.2") return "wrong version";
    // The checksum is compared as decimal text. It is taken from the body read as a C string.
    std::string mic = std::to_string(acctlink::AcctSyncChecksum(r.body.c_str()));
    if (r.Header("x-acctsyncmic") != mic) return "MIC does not match the body";
    return "";
}

// Credentials are checked before the headers, so a wrong login gets 401 even when the headers are
// wrong too. The error replies keep the default text/xml content type.
RemoteConnectorStandIn::RemoteConnectorStandIn(Answer answer, Options options)
    : HttpStandIn([answer = std::move(answer), options](const SeenRequest& r) {
          if (!options.user.empty()) {
              std::string pair = options.user + ":" + options.password;
              acctlink::CDynString expected;
              expected.AppendBase64(pair.data(), static_cast<int>(pair.size()));
              if (r.Header("authorization") != std::string("Basic ") + expected.GetBuffer())
                  return Reply{401, "Unauthorized", "authorisation required"};
          }
          std::string problem = CheckHeaders(r);
          if (!problem.empty()) return Reply{400, "Bad Request", problem};
          return Reply{200, "OK", answer(r)};
      }) {}

OnlineStandIn::OnlineStandIn(Answer gateway, Options options)
    : HttpStandIn([gateway = std::move(gateway), options](const SeenRequest& r) {
          // Any GET whose target contains "/connauth" counts as the login. It always answers 200
          // and tells success or refusal in the body.
          if (r.method == "GET" && r.target.find("/connauth") != std::string::npos) {
              if (!options.loginAnswer.empty()) return Reply{200, "OK", options.loginAnswer};
              bool ok = r.Query("serviceid") == "2004" && r.Query("appid") == options.appId &&
                        r.Query("conntkt") == options.connectionTicket &&
                        r.Query("sessiontkt") == options.sessionTicket;
              return Reply{200, "OK", ok ? "000 " + options.finalTicket : "100 refused"};
          }
          // Anything else must be a POST with this exact content type; a type with parameters
          // added gets 415. The gateway's Reply is then returned unchanged, status included.
          if (r.method != "POST") return Reply{405, "Method Not Allowed", ""};
          if (r.Header("content-type") != "application/x-qbxml")
              return Reply{415, "Unsupported Media Type", "content type"};
          return gateway(r);
      }) {}

}  // namespace testpeers::accounting
