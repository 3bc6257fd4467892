#include "acctlink/transport/firewall.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>

#include "acctlink/security/sspisession.h"
#include "acctlink/transport/tests/harness.h"
#include "testpeers/http/httppeer.h"
#include "testpeers/proxies/proxypeers.h"

namespace acctlink {
namespace {

using testing::Delivery;
using testing::FakeTokenProvider;
using testing::PumpUntil;
using testing::RecordingSocket;
using testpeers::proxies::ConnectProxyPeer;
using testpeers::proxies::LinePeer;
using testpeers::proxies::Pacing;
using testpeers::proxies::Socks4Peer;
using testpeers::proxies::Socks5Peer;

const Pacing kOneByte{1, 1};

// A socket through a firewall of the type to the echo peer, handshake done (or failed).
struct Tunnel {
    LinePeer echo{LinePeer::Options{}};
    RecordingSocket s;
    Tunnel(int type, uint16_t proxyPort, const std::string& host = "127.0.0.1") {
        s.SetEOL("\r\n", 2);
        s.Through(type, proxyPort);
        s.SetRemoteHost(host.c_str());
        s.SetRemotePort(echo.port());
    }
    ::testing::AssertionResult Run() {
        if (int r = s.Connect(1)) return ::testing::AssertionFailure() << "Connect gave " << r;
        if (!s.Connected()) return ::testing::AssertionFailure() << "no connect-complete";
        return ::testing::AssertionSuccess();
    }
    // A line through the tunnel comes back from the echo peer.
    ::testing::AssertionResult Echoes(const std::string& line) {
        const size_t before = s.data.size();
        const std::string wire = line + "\r\n";
        if (int r = s.Send(wire.data(), static_cast<int>(wire.size()), 0, true))
            return ::testing::AssertionFailure() << "Send gave " << r;
        if (!PumpUntil([&] { return s.data.size() > before; }))
            return ::testing::AssertionFailure() << "no echo";
        if (s.data.back() != Delivery{line, true})
            return ::testing::AssertionFailure() << "echo was " << s.data.back().text;
        return ::testing::AssertionSuccess();
    }
    // A failed handshake: code 118 to both hooks, the text as the error text.
    void ExpectFailure(const std::string& text, bool closed = true) {
        EXPECT_EQ(s.completes, std::vector<int>{118});
        ASSERT_FALSE(s.errors.empty());
        EXPECT_EQ(s.errors.back().first, 118);
        EXPECT_EQ(s.Text(), text);
        EXPECT_EQ(s.SocketExists(), !closed);
    }
};

TEST(Firewall, SetTypeStoresItsDefaultPort) {
    struct Case {
        int type;
        int port;
    };
    for (const Case& c : {Case{0, 0}, Case{1, 80}, Case{2, 1080}, Case{3, 1080}, Case{4, 80},
                          Case{5, 80}, Case{9, 0}}) {
        RecordingSocket s;
        s.Firewall().SetPort(4444);
        s.Firewall().SetType(c.type);
        EXPECT_EQ(s.Firewall().Port(), c.port) << c.type;
        s.Firewall().SetPort(1234);
        EXPECT_EQ(s.Firewall().Port(), 1234);
    }
}

TEST(Firewall, Socks4InOneBytePiecesReachesThePeer) {
    Socks4Peer proxy({.replyCode = 90, .afterReply = "", .target = 0, .pacing = kOneByte});
    Tunnel t(2, proxy.port());
    t.s.Firewall().SetUser("alice");
    ASSERT_TRUE(t.Run());
    EXPECT_EQ(t.s.completes, std::vector<int>{0});
    auto r = proxy.lastRequest();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->version, 4);
    EXPECT_EQ(r->command, 1);
    EXPECT_EQ(r->port, t.echo.port());
    EXPECT_EQ(r->host, "127.0.0.1");
    EXPECT_EQ(r->user, "alice");
    EXPECT_TRUE(t.Echoes("through socks4"));
}

TEST(Firewall, Socks4RefusalsFailWithTheirTexts) {
    struct Case {
        uint8_t code;
        const char* text;
    };
    const Case cases[] = {
        {91, "firewall request rejected or failed"},
        {92, "firewall request rejected because identd is not available"},
        {93, "firewall request rejected because identd reports different user"},
        {200, "unknown firewall error: -56"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        Socks4Peer proxy({.replyCode = c.code, .afterReply = "", .target = 0, .pacing = kOneByte});
        Tunnel t(2, proxy.port());
        ASSERT_TRUE(t.Run());
        t.ExpectFailure(c.text);
    }
}

TEST(Firewall, BytesFollowingTheFirewallsAnswerReachTheOwner) {
    struct Case {
        const char* name;
        int type;
        std::function<std::unique_ptr<testpeers::proxies::Peer>()> proxy;
    };
    const Case cases[] = {
        {"connect", 1,
         [] {
             return std::make_unique<ConnectProxyPeer>(ConnectProxyPeer::Options{
                 .answers = {"HTTP/1.0 200 Connection established\r\n\r\nbanner\r\n"}});
         }},
        {"socks4", 2,
         [] {
             return std::make_unique<Socks4Peer>(
                 Socks4Peer::Options{.replyCode = 90, .afterReply = "banner\r\n"});
         }},
        {"socks5", 3,
         [] {
             return std::make_unique<Socks5Peer>(Socks5Peer::Options{.afterReply = "banner\r\n"});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto proxy = c.proxy();
        Tunnel t(c.type, proxy->port());
        ASSERT_TRUE(t.Run());
        EXPECT_EQ(t.s.completes, std::vector<int>{0});
        ASSERT_TRUE(PumpUntil([&] { return !t.s.data.empty(); }));
        EXPECT_EQ(t.s.data.front(), (Delivery{"banner", true}));
    }
}

TEST(Firewall, Socks5WithoutAuthenticationInOneBytePieces) {
    Socks5Peer proxy({.pacing = kOneByte});
    Tunnel t(3, proxy.port());
    ASSERT_TRUE(t.Run());
    EXPECT_EQ(t.s.completes, std::vector<int>{0});
    auto r = proxy.lastRequest();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->methods, std::vector<uint8_t>{0});
    EXPECT_EQ(r->addressType, 1);
    EXPECT_EQ(r->host, "127.0.0.1");
    EXPECT_EQ(r->port, t.echo.port());
    EXPECT_TRUE(t.Echoes("through socks5"));
}

TEST(Firewall, Socks5UserAndPasswordAreOfferedAndSent) {
    Socks5Peer proxy({.wantAuth = true, .pacing = kOneByte});
    Tunnel t(3, proxy.port());
    t.s.Firewall().SetUser(std::string(300, 'u'));
    t.s.Firewall().SetPassword("pw");
    ASSERT_TRUE(t.Run());
    EXPECT_EQ(t.s.completes, std::vector<int>{0});
    auto r = proxy.lastRequest();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->methods, (std::vector<uint8_t>{0, 2}));
    EXPECT_EQ(r->user, std::string(255, 'u'));  // cut to what one length byte can say
    EXPECT_EQ(r->password, "pw");
    EXPECT_TRUE(t.Echoes("authenticated"));
}

// The connection's record holds no credential of any firewall handshake: the SOCKS 4 user id,
// the SOCKS 5 user and password, the HTTP proxy's Basic credentials. Wrong before: the SOCKS
// handshakes went into the record as they were sent.
TEST(Firewall, TheRecordHoldsNoCredentialOfAnyHandshake) {
    struct Case {
        const char* name;
        int type;
        std::function<std::unique_ptr<testpeers::proxies::Peer>()> proxy;
        const char* hidden;  // what the record must not hold besides the password
    };
    const Case cases[] = {
        {"connect", 1, [] { return std::make_unique<ConnectProxyPeer>(ConnectProxyPeer::Options{}); },
         "Proxy-Authorization: ***"},
        {"socks4", 2,
         [] { return std::make_unique<Socks4Peer>(Socks4Peer::Options{.replyCode = 90}); }, "***"},
        {"socks5", 3,
         [] { return std::make_unique<Socks5Peer>(Socks5Peer::Options{.wantAuth = true}); },
         "***"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (std::filesystem::temp_directory_path() /
                                  ("acctlink-firewall-record-" + std::to_string(getpid())))
                                     .string();
        auto proxy = c.proxy();
        Tunnel t(c.type, proxy->port());
        t.s.Firewall().SetUser("AliceTheUser");
        t.s.Firewall().SetPassword("S3cretPassw0rd");
        t.s.SetRecordToFile(path);
        ASSERT_TRUE(t.Run());
        EXPECT_TRUE(t.Echoes("through the firewall"));
        t.s.Disconnect(0);
        std::ifstream in(path, std::ios::binary);
        const std::string record((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
        std::filesystem::remove(path);
        EXPECT_NE(record.find("through the firewall"), std::string::npos) << record;
        EXPECT_NE(record.find(c.hidden), std::string::npos) << record;
        EXPECT_EQ(record.find("S3cretPassw0rd"), std::string::npos) << record;
        EXPECT_EQ(record.find("AliceTheUser"), std::string::npos) << record;
        // Basic credentials are the pair in base64.
        EXPECT_EQ(record.find("QWxpY2VUaGVVc2VyOlMzY3JldFBhc3N3MHJk"), std::string::npos);
    }
}

TEST(Firewall, Socks5NameWithAStarIsResolvedByTheFirewall) {
    Socks5Peer proxy({.pacing = kOneByte});
    Tunnel t(3, proxy.port(), "*relay.test.x");
    ASSERT_TRUE(t.Run());
    auto r = proxy.lastRequest();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->addressType, 3);
    EXPECT_EQ(r->host, "relay.test.x");
    const std::string expectedTail = std::string{3, 12} + "relay.test.x";
    EXPECT_NE(r->raw.find(expectedTail), std::string::npos);
    EXPECT_TRUE(t.Echoes("by name"));
}

TEST(Firewall, Socks5FailuresGiveTheirTexts) {
    struct Case {
        const char* name;
        Socks5Peer::Options options;
        const char* user;
        const char* text;
    };
    const Case cases[] = {
        {"no acceptable method",
         {.method = 255},
         "",
         "no acceptable firewall authentication methods"},
        {"unknown method", {.method = 7}, "", "unknown firewall authentication method"},
        {"authentication refused",
         {.wantAuth = true, .authStatus = 1},
         "u",
         "firewall authentication failed: 1"},
        {"general failure", {.replyCode = 1}, "", "general SOCKS server failure"},
        {"ruleset", {.replyCode = 2}, "", "connection not allowed by ruleset"},
        {"network", {.replyCode = 3}, "", "network unreachable"},
        {"host", {.replyCode = 4}, "", "host unreachable"},
        {"refused", {.replyCode = 5}, "", "connection refused"},
        {"ttl", {.replyCode = 6}, "", "TTL expired"},
        {"command", {.replyCode = 7}, "", "command not supported"},
        {"address type", {.replyCode = 8}, "", "address type not supported"},
        {"unknown", {.replyCode = 0xF0}, "", "unknown firewall error: -16"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Socks5Peer::Options options = c.options;
        options.pacing = kOneByte;
        Socks5Peer proxy(options);
        Tunnel t(3, proxy.port());
        t.s.Firewall().SetUser(c.user);
        t.s.Firewall().SetPassword(c.user);
        ASSERT_TRUE(t.Run());
        t.ExpectFailure(c.text);
    }
}

TEST(Firewall, Socks5ReplyIsReadByItsAddressTypeSoThePayloadArrivesIntact) {
    struct Case {
        const char* name;
        uint8_t addressType;
        Pacing pacing;
    };
    const Case cases[] = {{"ipv4", 1, {}},
                          {"domain", 3, {}},
                          {"domain in one-byte pieces", 3, kOneByte},
                          {"ipv6", 4, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Socks5Peer proxy({.replyAddressType = c.addressType,
                          .replyDomain = "bound.proxy.example",
                          .afterReply = "HELLO 1\r\nHELLO 2\r\n",
                          .pacing = c.pacing});
        Tunnel t(3, proxy.port());
        ASSERT_TRUE(t.Run());
        EXPECT_EQ(t.s.completes, std::vector<int>{0});
        ASSERT_TRUE(PumpUntil([&] { return t.s.data.size() >= 2; }));
        EXPECT_EQ(t.s.data, (std::vector<Delivery>{{"HELLO 1", true}, {"HELLO 2", true}}));
    }
}

TEST(Firewall, ConnectTunnelWithBasicAuthenticationInOneBytePieces) {
    ConnectProxyPeer proxy({.answers = {"HTTP/1.0 200 Connection established\r\n"
                                        "Proxy-agent: test\r\n\r\n"},
                            .pacing = kOneByte});
    Tunnel t(1, proxy.port());
    t.s.Firewall().SetUser("Aladdin");
    t.s.Firewall().SetPassword("open sesame");
    ASSERT_TRUE(t.Run());
    EXPECT_EQ(t.s.completes, std::vector<int>{0});
    ASSERT_EQ(proxy.requests().size(), 1u);
    EXPECT_EQ(proxy.requests()[0],
              "CONNECT 127.0.0.1:" + std::to_string(t.echo.port()) +
                  " HTTP/1.0\r\nProxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n\r\n");
    EXPECT_TRUE(t.Echoes("tunnelled"));
}

TEST(Firewall, ConnectTunnelRefusalNamesTheStatusLineAndLeavesTheSocketOpen) {
    for (const Pacing& pacing : {Pacing{}, kOneByte}) {
        ConnectProxyPeer proxy(
            {.answers = {"HTTP/1.0 403 Forbidden\r\nContent-Length: 0\r\n\r\n"}, .pacing = pacing});
        Tunnel t(1, proxy.port());
        ASSERT_TRUE(t.Run());
        t.ExpectFailure("Firewall error. HTTP/1.0 403 Forbidden.", false);
        t.s.Disconnect(0);
    }
}

TEST(Firewall, UnknownTypeFailsInsteadOfWaitingForever) {
    LinePeer silent({.echo = false});
    Tunnel t(6, silent.port());
    ASSERT_TRUE(t.Run());
    t.ExpectFailure("unknown firewall type: 6");
}

std::string ChallengeAnswer(const std::string& headers, const std::string& body) {
    return "HTTP/1.1 407 Proxy Authentication Required\r\n" + headers + "\r\n" + body;
}

TEST(Firewall, AuthenticatedTunnelAnswersTheChallengeWhateverTheBodyLooksLike) {
    // "server-challenge" in Base64.
    const std::string challenge = "c2VydmVyLWNoYWxsZW5nZQ==";
    const std::string offer =
        "Proxy-Authenticate: Basic realm=\"x\"\r\n"
        "Proxy-Authenticate: NTLM " +
        challenge + "\r\n";
    struct Case {
        const char* name;
        std::string answer;
        Pacing pacing;
    };
    const Case cases[] = {
        {"counted body", ChallengeAnswer(offer + "Content-Length: 12\r\n", "denied\r\nmore"), {}},
        {"counted body in one-byte pieces",
         ChallengeAnswer(offer + "Content-Length: 8\r\n", "denied\r\n"), kOneByte},
        {"no body at all", ChallengeAnswer(offer, ""), {}},
        {"empty counted body", ChallengeAnswer(offer + "Content-Length: 0\r\n", ""), kOneByte},
        {"chunked body",
         ChallengeAnswer(offer + "Transfer-Encoding: chunked\r\n",
                         "5\r\nden\r\n\r\n3;ext=1\r\nied\r\n0\r\nTrailer: x\r\n\r\n"),
         kOneByte},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectProxyPeer proxy({.answers = {c.answer,
                                            "HTTP/1.1 200 Connection established\r\n"
                                            "Via: test\r\n\r\n"},
                                .pacing = c.pacing});
        Tunnel t(4, proxy.port());
        FakeTokenProvider::Log log;
        t.s.SetAuthProvider(std::make_unique<FakeTokenProvider>(&log));
        t.s.Firewall().SetUser("DOMAIN\\bob");
        t.s.Firewall().SetPassword("pw");
        ASSERT_TRUE(t.Run());
        EXPECT_EQ(t.s.completes, std::vector<int>{0});
        EXPECT_EQ(log.package, "NTLM");
        EXPECT_EQ(log.user, "DOMAIN\\bob");
        EXPECT_EQ(log.challenges, std::vector<std::string>{"server-challenge"});
        const auto requests = proxy.requests();
        ASSERT_EQ(requests.size(), 2u);
        const std::string head =
            "CONNECT 127.0.0.1:" + std::to_string(t.echo.port()) + " HTTP/1.0\r\n";
        // "first:NTLM" and "answer:server-challenge" in Base64.
        EXPECT_EQ(requests[0], head +
                                   "Proxy-Authorization: NTLM Zmlyc3Q6TlRMTQ==\r\n"
                                   "Proxy-Connection: Keep-Alive\r\n\r\n");
        EXPECT_EQ(requests[1], head +
                                   "Proxy-Authorization: NTLM "
                                   "YW5zd2VyOnNlcnZlci1jaGFsbGVuZ2U=\r\n"
                                   "Proxy-Connection: Keep-Alive\r\n\r\n");
        EXPECT_TRUE(t.Echoes("authenticated tunnel"));
    }
}

TEST(Firewall, NegotiateTokenIsAskedForTheProxysService) {
    ConnectProxyPeer proxy(
        {.answers = {ChallengeAnswer("Proxy-Authenticate: Negotiate b2s=\r\n", ""),
                     "HTTP/1.1 200 OK\r\n\r\n"}});
    Tunnel t(5, proxy.port(), "peer.example");
    t.s.Firewall().SetHost("localhost");
    FakeTokenProvider::Log log;
    t.s.SetAuthProvider(std::make_unique<FakeTokenProvider>(&log));
    ASSERT_TRUE(t.Run());
    EXPECT_EQ(t.s.completes, std::vector<int>{0});
    EXPECT_EQ(log.package, "Negotiate");
    EXPECT_EQ(log.targets, (std::vector<std::string>{"HTTP@localhost", "HTTP@localhost"}));
    EXPECT_EQ(proxy.requests().at(0).rfind("CONNECT peer.example:", 0), 0u);
}

TEST(Firewall, AuthenticatedTunnelFailures) {
    struct Case {
        const char* name;
        std::vector<std::string> answers;
        int failAt;
        const char* text;
        bool closed;
    };
    const Case cases[] = {
        {"refused at once",
         {"HTTP/1.1 502 Bad Gateway\r\n\r\n"},
         0,
         "Firewall error: 502 Bad Gateway",
         false},
        {"refused after the challenge",
         {ChallengeAnswer("Proxy-Authenticate: NTLM b2s=\r\n", ""),
          "HTTP/1.1 403 Access Denied Here\r\n\r\n"},
         0,
         "Firewall error: 403 Access Denied Here",
         false},
        {"chunk size beyond reason",
         {ChallengeAnswer("Proxy-Authenticate: NTLM b2s=\r\nTransfer-Encoding: chunked\r\n",
                          "FFFFFFFFFFFFFFFFFFFF\r\n")},
         0,
         "Invalid chunk size in the firewall answer.",
         true},
        {"no credentials", {}, 1, "fake provider refused", true},
        {"no first token", {}, 2, "fake provider refused", true},
        {"no answer token",
         {ChallengeAnswer("Proxy-Authenticate: NTLM b2s=\r\n", "")},
         3,
         "fake provider refused",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectProxyPeer proxy({.answers = c.answers, .pacing = kOneByte});
        Tunnel t(4, proxy.port());
        FakeTokenProvider::Log log;
        t.s.SetAuthProvider(std::make_unique<FakeTokenProvider>(&log, c.failAt));
        ASSERT_TRUE(t.Run());
        t.ExpectFailure(c.text, c.closed);
        t.s.Disconnect(0);
    }
}

TEST(Firewall, AuthenticatedTunnelWithoutASecurityPackageFails) {
    ConnectProxyPeer proxy({});
    Tunnel t(5, proxy.port());
    t.s.SetAuthProvider(nullptr);
    ASSERT_TRUE(t.Run());
    t.ExpectFailure("The security library could not be loaded");
}

TEST(Firewall, NtlmTunnelWithTheSystemsSecurityPackage) {
    CSspiSession probe;
    if (probe.SetIdentity("NTLM", "ORLIMAR\\bob", "pw") != 0) GTEST_SKIP() << "gss-ntlmssp is not installed";
    CDynString challenge;
    const std::string raw = testpeers::http::NtlmChallenge();
    challenge.AppendBase64(raw.data(), static_cast<int>(raw.size()), false);
    ConnectProxyPeer proxy({.answers = {ChallengeAnswer(std::string("Proxy-Authenticate: NTLM ") +
                                                            challenge.GetBuffer() + "\r\n",
                                                        ""),
                                        "HTTP/1.1 200 Connection established\r\n\r\n"}});
    Tunnel t(4, proxy.port());
    t.s.Firewall().SetUser("ORLIMAR\\bob");
    t.s.Firewall().SetPassword("pw");
    ASSERT_TRUE(t.Run());
    EXPECT_EQ(t.s.completes, std::vector<int>{0}) << t.s.Text();
    const auto requests = proxy.requests();
    ASSERT_EQ(requests.size(), 2u);
    // Base64 of the NTLM negotiate (type 1) and authenticate (type 3) message heads.
    EXPECT_NE(requests[0].find("Proxy-Authorization: NTLM TlRMTVNTUAABAAAA"), std::string::npos) << requests[0];
    EXPECT_NE(requests[1].find("Proxy-Authorization: NTLM TlRMTVNTUAADAAAA"), std::string::npos) << requests[1];
    EXPECT_TRUE(t.Echoes("through NTLM"));
}

// A proxy whose challenge holds no token, or one that is not a challenge of its scheme, ends
// the request with words naming the proxy and the scheme; the system's security library is
// never handed it.
TEST(Firewall, AChallengeWithoutAReadableTokenEndsTheRequestNamingTheProxyAndScheme) {
    CSspiSession probe;
    if (probe.SetIdentity("NTLM", "ORLIMAR\\bob", "pw") != 0)
        GTEST_SKIP() << "gss-ntlmssp is not installed";
    const std::string ntlm = testpeers::http::NtlmChallenge();
    const auto base64 = [](const std::string& raw) {
        CDynString text;
        text.AppendBase64(raw.data(), static_cast<int>(raw.size()), false);
        return std::string(text.GetBuffer(), text.GetLength());
    };
    struct Case {
        const char* name;
        int type;
        std::string headers;
        const char* said;  // what the error says after the proxy's name
    };
    const Case cases[] = {
        {"bare NTLM", 4, "Proxy-Authenticate: NTLM\r\n",
         "asked for NTLM authentication without a challenge token"},
        {"NTLM and blanks", 4, "Proxy-Authenticate: NTLM   \r\n",
         "asked for NTLM authentication without a challenge token"},
        {"bare Negotiate", 5, "Proxy-Authenticate: Negotiate\r\n",
         "asked for Negotiate authentication without a challenge token"},
        {"only Basic offered", 4, "Proxy-Authenticate: Basic realm=\"x\"\r\n",
         "does not offer NTLM authentication (it offers Basic)"},
        {"no scheme offered", 5, "", "does not offer Negotiate authentication (it offers none)"},
        {"NTLM token not Base64", 4, "Proxy-Authenticate: NTLM ***\r\n",
         "sent an NTLM challenge token that cannot be read"},
        {"NTLM token of another message", 4, "Proxy-Authenticate: NTLM " + base64("ok") + "\r\n",
         "sent an NTLM challenge token that cannot be read"},
        {"NTLM challenge cut short", 4,
         "Proxy-Authenticate: NTLM " + base64(ntlm.substr(0, 40)) + "\r\n",
         "sent an NTLM challenge token that cannot be read"},
        {"NTLM target info past its end", 4,
         "Proxy-Authenticate: NTLM " + base64(ntlm.substr(0, ntlm.size() - 4)) + "\r\n",
         "sent an NTLM challenge token that cannot be read"},
        {"Negotiate token not DER", 5,
         "Proxy-Authenticate: Negotiate " + base64("\xa1\x30garbage") + "\r\n",
         "sent a Negotiate challenge token that cannot be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectProxyPeer proxy({.answers = {ChallengeAnswer(c.headers, ""),
                                            "HTTP/1.1 200 Connection established\r\n\r\n"}});
        Tunnel t(c.type, proxy.port());
        t.s.Firewall().SetUser("ORLIMAR\\bob");
        t.s.Firewall().SetPassword("pw");
        ASSERT_TRUE(t.Run());
        const std::string proxyName = "127.0.0.1:" + std::to_string(proxy.port());
        t.ExpectFailure("Firewall error: the proxy " + proxyName + " " + c.said + ".");
        // The first request went; nothing answered the empty or unreadable challenge.
        EXPECT_LE(proxy.requests().size(), 1u);
    }
}

TEST(Firewall, StatusOfTheFirewallConnectionIsReported) {
    Socks5Peer proxy({});
    Tunnel t(3, proxy.port());
    ASSERT_TRUE(t.Run());
    t.s.Disconnect(0);
    EXPECT_EQ(t.s.statuses, (std::vector<std::string>{"Firewall connection complete.",
                                                      "Firewall host disconnected."}));
    RecordingSocket refused;
    refused.Through(3, testing::ClosedPort());
    refused.Target(80);
    ASSERT_EQ(refused.Connect(1), 0);
    ASSERT_TRUE(refused.Connected());
    EXPECT_EQ(refused.completes, std::vector<int>{10061});
    EXPECT_EQ(refused.statuses, std::vector<std::string>{"Firewall connection failed."});
}

// Restores an environment variable when the test ends.
struct EnvScope {
    std::string name;
    std::string old;
    bool had;
    EnvScope(const char* n, const char* value) : name(n) {
        const char* v = std::getenv(n);
        had = v != nullptr;
        if (had) old = v;
        if (value)
            setenv(n, value, 1);
        else
            unsetenv(n);
    }
    ~EnvScope() {
        if (had)
            setenv(name.c_str(), old.c_str(), 1);
        else
            unsetenv(name.c_str());
    }
};

TEST(Firewall, AutoDetectTakesASocksProxyFromTheEnvironment) {
    struct Case {
        const char* lower;
        const char* upper;
        int type;
        const char* host;
        int port;
    };
    const Case cases[] = {
        {"socks5://127.0.0.1:1085", nullptr, 3, "127.0.0.1", 1085},
        {nullptr, "socks5h://user:pw@127.0.0.1:1090/", 3, "127.0.0.1", 1090},
        {"socks://127.0.0.1:0", nullptr, 3, "127.0.0.1", 0},
        {"http://127.0.0.1:3128", nullptr, 1, "", 0},  // not a SOCKS proxy: type kept
        {"socks5://127.0.0.1", nullptr, 1, "", 0},     // no port
        {nullptr, nullptr, 1, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lower ? c.lower : (c.upper ? c.upper : "none"));
        EnvScope lower("all_proxy", c.lower);
        EnvScope upper("ALL_PROXY", c.upper);
        CFirewall fw(nullptr);
        fw.SetType(1);
        fw.SetHost("127.0.0.1");
        EXPECT_EQ(fw.SetAutoDetect(true), 0);
        EXPECT_TRUE(fw.GetAutoDetect());
        EXPECT_EQ(fw.Type(), c.type);
        EXPECT_EQ(fw.GetHost(), c.host);
        EXPECT_EQ(fw.Port(), c.port);
    }
    CFirewall fw(nullptr);
    fw.SetHost("127.0.0.1");
    fw.SetPort(99);
    EXPECT_EQ(fw.SetAutoDetect(false), 0);
    EXPECT_EQ(fw.GetHost(), "");
    EXPECT_EQ(fw.Port(), 0);
}

TEST(Firewall, SettingsTravelThroughTheSocketsConfig) {
    RecordingSocket s;
    const char* answer = nullptr;
    EXPECT_EQ(s.ConfigText("firewalltype=2", &answer), 0);
    EXPECT_EQ(s.ConfigText("FirewallPort", &answer), 0);
    EXPECT_STREQ(answer, "1080");
    EXPECT_EQ(s.ConfigText("FirewallHost=127.0.0.1", &answer), 0);
    EXPECT_EQ(s.ConfigText("FirewallHost", &answer), 0);
    EXPECT_STREQ(answer, "127.0.0.1");
    EXPECT_EQ(s.ConfigText("FirewallPassword=secret", &answer), 0);
    EXPECT_EQ(s.ConfigText("FirewallPassword", &answer), 0);
    EXPECT_STREQ(answer, "");
    EXPECT_EQ(s.Firewall().Password(), "secret");
}

}  // namespace
}  // namespace acctlink
