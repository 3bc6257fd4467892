// The default exchange through what stands between the component and the server: the firewall
// settings of the connection text (CONNECT, SOCKS 4, SOCKS 5) and a proxy without TLS in front
// of an https server. Real proxies (tinyproxy, microsocks) where installed, the scripted peers
// otherwise.
#include "acctlink/connection/qbhttpexchange.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "acctlink/base/dynstring.h"
#include "testpeers/http/daemon.h"
#include "testpeers/http/httppeer.h"
#include "testpeers/http/installed.h"
#include "testpeers/http/testpki.h"
#include "testpeers/proxies/proxypeers.h"

namespace acctlink {
namespace {

using testpeers::http::Daemon;
using testpeers::http::FreePort;
using testpeers::http::HttpPeer;
using HttpReply = testpeers::http::Reply;
using testpeers::http::TestPki;

const char kOk[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

std::string Base64(const std::string& text) {
    CDynString s;
    s.AppendBase64(text.data(), static_cast<int>(text.size()), false);
    return s.GetBuffer();
}

int Post(const HttpRequest& request, std::string& errorText, std::string* body = nullptr) {
    HttpResponse response;
    const int r = MakeQBHttpExchange()->Perform(request, response, errorText);
    if (body) *body = response.body;
    return r;
}

// A proxy program from the system on 127.0.0.1, in a folder of its own.
class SystemProxy {
public:
    explicit SystemProxy(const char* name)
        : dir_(std::filesystem::temp_directory_path() /
               ("orlimar-" + std::string(name) + "-" + std::to_string(getpid()))) {
        std::filesystem::create_directories(dir_);
    }
    ~SystemProxy() {
        daemon_.Stop();
        std::filesystem::remove_all(dir_);
    }
    // tinyproxy asking Basic credentials of every request, CONNECT to any port.
    bool StartTinyproxy(const std::string& user, const std::string& password) {
        port_ = FreePort();
        std::ofstream(dir_ / "tinyproxy.conf")
            << "Port " << port_ << "\nListen 127.0.0.1\nTimeout 30\nAllow 127.0.0.1\nBasicAuth "
            << user << " " << password << "\nLogLevel Warning\n"
            << (geteuid() == 0 ? "User nobody\nGroup nogroup\n" : "");
        return daemon_.Start({"/usr/bin/tinyproxy", "-d", "-c", (dir_ / "tinyproxy.conf").string()},
                             port_);
    }
    // microsocks, a SOCKS 5 server asking a user name and password.
    bool StartMicrosocks(const std::string& user, const std::string& password) {
        port_ = FreePort();
        return daemon_.Start({"/usr/bin/microsocks", "-i", "127.0.0.1", "-p", std::to_string(port_),
                              "-u", user, "-P", password},
                             port_);
    }
    uint16_t port() const { return port_; }

private:
    std::filesystem::path dir_;
    Daemon daemon_;
    uint16_t port_ = 0;
};

HttpRequest ToOrigin(uint16_t port) {
    HttpRequest request;
    request.url = "http://127.0.0.1:" + std::to_string(port) + "/rc";
    request.body = "<QBXML/>";
    request.timeoutSeconds = 10;
    return request;
}

void Firewall(HttpRequest& request, int type, uint16_t port, const std::string& user,
              const std::string& password) {
    request.proxy.firewallType = type;
    request.proxy.firewallHost = "127.0.0.1";
    request.proxy.firewallPort = port;
    request.proxy.firewallUser = user;
    request.proxy.firewallPassword = password;
}

// The firewall of the connection text carries the request: every kind, through a real program
// where there is one; a wrong password or a firewall that is not there fails the request rather
// than letting it go straight to the server.
TEST(QBHttpExchangeFirewall, EveryKindCarriesTheRequestOrFails) {
    enum Kind { Connect = 1, Socks4 = 2, Socks5 = 3 };
    struct Case {
        Kind kind;
        const char* password;
        bool closed;  // the firewall's port takes no connection
        bool reaches;
    };
    const Case cases[] = {
        {Connect, "fp", false, true},    {Connect, "wrong", false, false},
        {Connect, "fp", true, false},    {Socks4, "", false, true},
        {Socks4, "", true, false},       {Socks5, "fp", false, true},
        {Socks5, "wrong", false, false}, {Socks5, "fp", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.kind << " password " << c.password
                                        << (c.closed ? " closed" : ""));
        HttpPeer origin({.replies = {HttpReply{{kOk}}}});
        SystemProxy program(c.kind == Connect ? "tinyproxy" : "microsocks");
        std::unique_ptr<testpeers::proxies::Socks4Peer> socks4;
        uint16_t port = 0;
        if (c.closed) {
            port = FreePort();
        } else if (c.kind == Socks4) {
            socks4 = std::make_unique<testpeers::proxies::Socks4Peer>(
                testpeers::proxies::Socks4Peer::Options{.target = origin.port()});
            port = socks4->port();
        } else {
            const char* path = c.kind == Connect ? "/usr/bin/tinyproxy" : "/usr/bin/microsocks";
            const std::string missing =
                testpeers::NotInstalled(path, c.kind == Connect ? "tinyproxy" : "microsocks");
            if (!missing.empty()) {
                ADD_FAILURE() << missing;  // scripts/setup installs both
                continue;
            }
            ASSERT_TRUE(c.kind == Connect ? program.StartTinyproxy("fu", "fp")
                                          : program.StartMicrosocks("fu", "fp"));
            port = program.port();
        }
        HttpRequest request = ToOrigin(origin.port());
        Firewall(request, c.kind, port, "fu", c.password);
        std::string error, body;
        const int r = Post(request, error, &body);
        if (c.reaches) {
            EXPECT_EQ(r, 0) << error;
            EXPECT_EQ(body, "ok");
            ASSERT_EQ(origin.requests().size(), 1u);
            // The firewall's credentials stay with the firewall.
            EXPECT_EQ(origin.requests()[0].find("Proxy-Authorization"), std::string::npos);
        } else {
            EXPECT_NE(r, 0);
            EXPECT_FALSE(error.empty());
            EXPECT_TRUE(origin.requests().empty()) << "went past the firewall";
        }
        if (socks4) {
            ASSERT_TRUE(socks4->lastRequest().has_value());
            EXPECT_EQ(socks4->lastRequest()->user, "fu");
        }
    }
}

class HttpsBehindProxy : public ::testing::Test {
protected:
    testpeers::http::TrustTestCa trust;
};

// A proxy that speaks plain HTTP in front of an https server: the request and its login are
// never given to the proxy; it only sees the tunnel's CONNECT with its own credentials.
TEST_F(HttpsBehindProxy, PlainProxyOnlyCarriesATunnel) {
    HttpPeer origin({.replies = {HttpReply{{kOk}}}, .tls = &TestPki::Get().valid});
    testpeers::proxies::ConnectProxyPeer proxy({.target = origin.port()});
    HttpRequest request;
    request.url = "https://localhost:" + std::to_string(origin.port()) + "/qbxml";
    request.body = "<QBXML>secret body</QBXML>";
    request.user = "acct";
    request.password = "s3cret";
    request.timeoutSeconds = 10;
    request.proxy.server = "127.0.0.1";
    request.proxy.port = proxy.port();
    request.proxy.user = "pu";
    request.proxy.password = "pp";
    request.proxy.sslMode = 2;
    std::string error, body;
    ASSERT_EQ(Post(request, error, &body), 0) << error;
    EXPECT_EQ(body, "ok");
    ASSERT_EQ(proxy.requests().size(), 1u);
    const std::string seen = proxy.requests()[0];
    EXPECT_EQ(seen.rfind("CONNECT localhost:" + std::to_string(origin.port()) + " ", 0), 0u)
        << seen;
    EXPECT_NE(seen.find("Proxy-Authorization: Basic " + Base64("pu:pp")), std::string::npos);
    for (const std::string& secret : {Base64("acct:s3cret"), std::string("secret body")})
        EXPECT_EQ(seen.find(secret), std::string::npos) << seen;
    // The server had the request over TLS, with the login and without the proxy's.
    ASSERT_EQ(origin.requests().size(), 1u);
    EXPECT_EQ(origin.requests()[0].rfind("POST /qbxml HTTP/1.1\r\n", 0), 0u)
        << origin.requests()[0];
    EXPECT_NE(origin.requests()[0].find("Authorization: Basic " + Base64("acct:s3cret")),
              std::string::npos);
    EXPECT_EQ(origin.requests()[0].find("Proxy-Authorization"), std::string::npos);
}

// The same through tinyproxy with Basic credentials: a wrong proxy password stops the request
// at the proxy.
TEST_F(HttpsBehindProxy, TinyproxyTunnelsAndChecksItsCredentials) {
    const std::string missing = testpeers::NotInstalled("/usr/bin/tinyproxy", "tinyproxy");
    if (!missing.empty()) GTEST_SKIP() << missing;
    for (const char* password : {"pp", "wrong"}) {
        SCOPED_TRACE(password);
        HttpPeer origin({.replies = {HttpReply{{kOk}}}, .tls = &TestPki::Get().valid});
        SystemProxy tinyproxy("tinyproxy");
        ASSERT_TRUE(tinyproxy.StartTinyproxy("pu", "pp"));
        HttpRequest request;
        request.url = "https://localhost:" + std::to_string(origin.port()) + "/qbxml";
        request.body = "<QBXML/>";
        request.timeoutSeconds = 10;
        request.proxy.server = "127.0.0.1";
        request.proxy.port = tinyproxy.port();
        request.proxy.user = "pu";
        request.proxy.password = password;
        request.proxy.sslMode = 2;
        std::string error;
        const int r = Post(request, error);
        if (std::string(password) == "pp") {
            EXPECT_EQ(r, 0) << error;
            EXPECT_EQ(origin.requests().size(), 1u);
        } else {
            EXPECT_NE(r, 0);
            EXPECT_TRUE(origin.requests().empty());
        }
    }
}

}  // namespace
}  // namespace acctlink
