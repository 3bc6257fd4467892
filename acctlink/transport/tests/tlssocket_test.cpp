// The TLS socket against the scripted TLS peer (certificates made at start) and against
// openssl s_server started here.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <vector>

#include "acctlink/transport/tests/harness.h"
#include "acctlink/transport/winsockerrors.h"
#include "testpeers/http/daemon.h"
#include "testpeers/http/httppeer.h"
#include "testpeers/http/testpki.h"
#include "testpeers/proxies/proxypeers.h"

namespace acctlink {
namespace {

using testing::PumpUntil;
using testpeers::http::HttpPeer;
using testpeers::http::Identity;
using testpeers::http::Reply;
using testpeers::http::TestPki;

// A message socket that keeps the events of the TLS layer.
class TlsRecorder : public CMessageSocket {
public:
    // Initialize is called here so that each recorder is ready to use as soon as it is built.
    TlsRecorder() { Initialize(); }

    std::vector<int> connected;
    std::vector<int> disconnected;
    std::vector<std::pair<int, std::string>> errors;
    std::vector<std::string> sslStatus;
    std::vector<std::string> authStatus;
    std::string data;
    // Left empty, the handler leaves accept as the socket set it from its own check; set, it
    // overrides that result.
    std::optional<bool> decision;  // what the server-authentication handler answers

    int FireConnected(int code, const char*) override {
        connected.push_back(code);
        return 0;
    }
    int FireDisconnected(int code, const char*) override {
        disconnected.push_back(code);
        return 0;
    }
    int FireError(int code, const char* text) override {
        errors.emplace_back(code, text);
        return 0;
    }
    // Appends a "|" after each complete line, so the data string shows where lines were cut; with
    // no end-of-line text each delivery is appended as it comes.
    int FireDataIn(const char* bytes, int length, bool endOfLine) override {
        data.append(bytes, static_cast<size_t>(length));
        if (endOfLine) data += "|";
        return 0;
    }
    int FireSSLStatus(const char* text) override {
        sslStatus.emplace_back(text);
        return 0;
    }
    int FireSSLServerAuthentication(const char* certificate, int length, const char*, const char*,
                                    const char* status, bool& accept) override {
        authStatus.emplace_back(status);
        certificateText.assign(certificate, static_cast<size_t>(length));
        if (decision) accept = *decision;
        return 0;
    }
    std::string certificateText;

    // Turns on TLS, sets the name sent in the handshake and the loopback target, then connects and
    // returns the result of ConnectAndWait.
    int Open(uint16_t port, const std::string& name) {
        SetSSL(true);
        SetServerName(name);
        SetRemoteHost("127.0.0.1");
        SetRemotePort(port);
        return ConnectAndWait();
    }
    // True if any recorded error has this code, wherever it is in the list.
    bool HasError(int code) const {
        for (const auto& e : errors)
            if (e.first == code) return true;
        return false;
    }
};

// The test CA is the trust store while a test runs.
class TlsSocket : public ::testing::Test {
protected:
    // Points the default trust file at the test CA, so chains issued by it verify; TearDown
    // removes the variable so later tests do not see it.
    void SetUp() override { setenv("SSL_CERT_FILE", TestPki::Get().ca.certFile.c_str(), 1); }
    void TearDown() override { unsetenv("SSL_CERT_FILE"); }
};

const std::string kReply = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";
const std::string kGet = "GET / HTTP/1.1\r\nHost: localhost\r\n\r\n";

struct CertCase {
    const char* name;
    // Picks which identity of the test PKI the peer presents.
    const Identity TestPki::*identity;
    std::string serverName;
    // When nonzero, passed to the socket as SSLSecurityFlags through a config item.
    uint32_t flags;
    std::optional<bool> decision;
    int result;
    // How many times the server authentication handler is expected to be called.
    size_t events;
    std::string status;  // start of the status text handed to the event
};

class CertificateTable : public TlsSocket, public ::testing::WithParamInterface<CertCase> {};

TEST_P(CertificateTable, DecidesByTheCheckAndTheHandler) {
    const CertCase& c = GetParam();
    HttpPeer peer({.replies = {Reply{{kReply}}}, .tls = &(TestPki::Get().*c.identity)});
    TlsRecorder s;
    if (c.flags) {
        CConfigItem item;
        item.Parse(("SSLSecurityFlags=" + std::to_string(c.flags)).c_str());
        const char* answer = nullptr;
        s.Config(item, &answer);
    }
    s.decision = c.decision;
    const int r = s.Open(peer.port(), c.serverName);
    // Shows the socket's error text when the result differs.
    EXPECT_EQ(r, c.result) << s.ErrorText().GetBuffer();
    ASSERT_EQ(s.authStatus.size(), c.events);
    if (c.events) {
        // The status must start with the expected text; rfind at 0 is a prefix check.
        EXPECT_EQ(s.authStatus[0].rfind(c.status, 0), 0u) << s.authStatus[0];
    }
    if (c.result == 0) {
        // A good chain raises no error; a bad one accepted by the handler still reports it.
        EXPECT_EQ(s.HasError(280), c.status != "[0x0] OK");
        ASSERT_EQ(s.SendData(kGet.data(), static_cast<int>(kGet.size()), false), 0);
        // The peer answers one request and closes, so the disconnect marks the end of the reply.
        ASSERT_TRUE(PumpUntil([&] { return !s.disconnected.empty(); }));
        EXPECT_EQ(s.data, kReply);
        EXPECT_EQ(peer.requests(), std::vector<std::string>{kGet});
    } else {
        EXPECT_EQ(std::string(s.ErrorText().GetBuffer()), "Server certificate verification failed. Connection aborted.");
        EXPECT_FALSE(s.IsConnected());
    }
}

INSTANTIATE_TEST_SUITE_P(
    TlsSocket, CertificateTable,
    ::testing::Values(
        CertCase{"ValidChain", &TestPki::valid, "localhost", 0, std::nullopt, 0, 1, "[0x0] OK"},
        CertCase{"ValidChainByAddress", &TestPki::valid, "127.0.0.1", 0, std::nullopt, 0, 1, "[0x0] OK"},
        CertCase{"SelfSignedRefused", &TestPki::selfSigned, "localhost", 0, std::nullopt, 276, 1,
                 "[0x800b0109] A certification chain processed correctly but terminated in a root "
                 "certificate not trusted by the trust provider."},
        CertCase{"SelfSignedAcceptedByHandler", &TestPki::selfSigned, "localhost", 0, true, 0, 1,
                 "[0x800b0109]"},
        CertCase{"GoodRefusedByHandler", &TestPki::valid, "localhost", 0, false, 276, 1, "[0x0] OK"},
        CertCase{"WrongName", &TestPki::wrongName, "localhost", 0, std::nullopt, 276, 1,
                 "[0x800b010f] The certificate's CN name does not match the passed value."},
        CertCase{"WrongNameWithNameCheckOff", &TestPki::wrongName, "localhost", 0x80000000u,
                 std::nullopt, 0, 1, "[0x0] OK"},
        CertCase{"Expired", &TestPki::expired, "localhost", 0, std::nullopt, 276, 1,
                 "[0x800b0101] A required certificate is not within its validity period."}),
    [](const auto& info) { return std::string(info.param.name); });

// On refusal, the verify error 280 with the status code comes before anything else, and the
// connected hook gets 276.
TEST_F(TlsSocket, RefusedCertificateRaisesTheVerifyErrorFirst) {
    HttpPeer peer({.replies = {Reply{{kReply}}}, .tls = &TestPki::Get().selfSigned});
    TlsRecorder s;
    EXPECT_EQ(s.Open(peer.port(), "localhost"), 276);
    ASSERT_FALSE(s.errors.empty());
    EXPECT_EQ(s.errors[0], (std::pair<int, std::string>{280, "error verifying server certificate: 0x800b0109"}));
    EXPECT_EQ(s.connected, std::vector<int>{276});
    // The certificate went to the handler as Base64 lines of 64 characters.
    EXPECT_EQ(s.certificateText.find("\r\n"), 64u);
}

// A server certificate given in advance, as PEM or as DER, is matched directly: the connection
// opens and the authentication handler is never called.
TEST_F(TlsSocket, AcceptedCertificateConnectsWithoutCheckOrEvent) {
    const Identity& self = TestPki::Get().selfSigned;
    for (const std::string& form : {self.certPem, testpeers::http::PemToDer(self.certPem)}) {
        HttpPeer peer({.replies = {Reply{{kReply}}}, .tls = &self});
        TlsRecorder s;
        ASSERT_EQ(s.SetAcceptedServerCertificate(form.data(), static_cast<int>(form.size())), 0);
        EXPECT_EQ(s.Open(peer.port(), "localhost"), 0) << s.ErrorText().GetBuffer();
        EXPECT_TRUE(s.authStatus.empty());
    }
}

// Each client closes right after connecting; the peer records the name each one sent in the
// handshake.
TEST_F(TlsSocket, SendsTheNameAsked) {
    HttpPeer peer({.replies = {Reply{{kReply}}}, .tls = &TestPki::Get().valid});
    TlsRecorder byName, byAddress;
    ASSERT_EQ(byName.Open(peer.port(), "localhost"), 0);
    byName.Connect(0);
    ASSERT_EQ(byAddress.Open(peer.port(), "127.0.0.1"), 0);
    byAddress.Connect(0);
    ASSERT_TRUE(PumpUntil([&] { return peer.serverNames().size() == 2; }));
    // A numeric address is never announced.
    EXPECT_EQ(peer.serverNames(), (std::vector<std::string>{"localhost", ""}));
}

// A peer that drops the connection mid-handshake gives 276 as the result and as an error, plus an
// error whose text starts with the early-disconnect message.
TEST_F(TlsSocket, CloseDuringHandshakeFailsWith276) {
    HttpPeer peer({.tls = &TestPki::Get().valid, .closeInHandshake = true});
    TlsRecorder s;
    EXPECT_EQ(s.Open(peer.port(), "localhost"), 276);
    ASSERT_TRUE(s.HasError(276));
    bool early = false;
    for (const auto& e : s.errors)
        early |= e.second.rfind("Server disconnected before handshake completion [", 0) == 0;
    EXPECT_TRUE(early);
    EXPECT_EQ(s.connected, std::vector<int>{276});
}

struct Framing {
    const char* name;
    // Nonzero: the peer writes its raw TLS bytes in pieces of this size; zero leaves writes as
    // they are.
    size_t rawPieceSize;
    // True: the peer puts several TLS records into one write, so one read holds more than one
    // record.
    bool recordsTogether;
    std::vector<std::string> pieces;
};

class FramingTable : public TlsSocket, public ::testing::WithParamInterface<Framing> {};

TEST_P(FramingTable, DecryptsHoweverRecordsArrive) {
    const Framing& f = GetParam();
    HttpPeer peer({.replies = {Reply{f.pieces}}, .tls = &TestPki::Get().valid,
                   .recordsTogether = f.recordsTogether, .rawPieceSize = f.rawPieceSize});
    TlsRecorder s;
    ASSERT_EQ(s.Open(peer.port(), "localhost"), 0) << s.ErrorText().GetBuffer();
    ASSERT_EQ(s.SendData(kGet.data(), static_cast<int>(kGet.size()), false), 0);
    // Longer timeout, since one-byte fragments make the reply slow.
    ASSERT_TRUE(PumpUntil([&] { return !s.disconnected.empty(); }, 20000));
    std::string all;
    for (const std::string& p : f.pieces) all += p;
    EXPECT_EQ(s.data, all);
    // No 284 error may appear, however the records are split or joined.
    EXPECT_FALSE(s.HasError(284));
}

INSTANTIATE_TEST_SUITE_P(
    TlsSocket, FramingTable,
    ::testing::Values(Framing{"OneByteFragments", 1, false, {"first record ", "second record"}},
                      Framing{"TwoRecordsInOneRead", 0, true, {"first record ", "second record"}},
                      Framing{"ManyRecordsInOneRead", 0, true,
                              std::vector<std::string>(40, std::string(1000, 'r'))}),
    [](const auto& info) { return std::string(info.param.name); });

// Decrypted data is cut by the end-of-line text even when a line spans two records; "rest" has no
// end and is delivered unmarked at the close.
TEST_F(TlsSocket, LinesOfDecryptedDataFollowTheEndOfLineText) {
    HttpPeer peer({.replies = {Reply{{"one\r\ntwo\r\nthr", "ee\r\nrest"}}}, .tls = &TestPki::Get().valid});
    TlsRecorder s;
    s.SetSSL(true);
    s.SetEOL("\r\n", 2);
    ASSERT_EQ(s.Open(peer.port(), "localhost"), 0);
    ASSERT_EQ(s.SendData(kGet.data(), static_cast<int>(kGet.size()), false), 0);
    ASSERT_TRUE(PumpUntil([&] { return !s.disconnected.empty(); }));
    EXPECT_EQ(s.data, "one|two|three|rest");
}

// A send larger than one TLS record takes one record's worth and returns WSAEWOULDBLOCK;
// BytesAccepted tells how much was taken and the caller sends the rest.
TEST_F(TlsSocket, SendOverOneRecordTakesOneRecordAndAsksForTheRest) {
    HttpPeer peer({.replies = {Reply{{kReply}}}, .tls = &TestPki::Get().valid});
    TlsRecorder s;
    ASSERT_EQ(s.Open(peer.port(), "localhost"), 0);
    const std::string body(40000, 'b');
    const std::string request = "POST / HTTP/1.1\r\nContent-Length: 40000\r\n\r\n" + body;
    EXPECT_EQ(s.Send(request.data(), static_cast<int>(request.size())), WSAEWOULDBLOCK);
    EXPECT_EQ(s.BytesAccepted(), CTlsSocket::kRecordLimit);
    const int first = s.BytesAccepted();
    ASSERT_EQ(s.SendData(request.data() + first, static_cast<int>(request.size()) - first, false), 0);
    ASSERT_TRUE(PumpUntil([&] { return !s.disconnected.empty(); }));
    // The peer must receive the request whole, the two parts joined in order.
    EXPECT_EQ(peer.requests(), std::vector<std::string>{request});
    EXPECT_EQ(s.data, kReply);
}

// With TLS on and no handshake done, sending is refused with WSAENOTCONN.
TEST_F(TlsSocket, SendBeforeTheHandshakeIsRefused) {
    TlsRecorder s;
    s.SetSSL(true);
    EXPECT_EQ(s.Send("x", 1), WSAENOTCONN);
}

TEST_F(TlsSocket, ReportsTheNegotiatedParameters) {
    HttpPeer peer({.replies = {Reply{{kReply}}}, .tls = &TestPki::Get().valid});
    TlsRecorder s;
    ASSERT_EQ(s.Open(peer.port(), "localhost"), 0);
    std::string text;
    EXPECT_EQ(s.GetNegotiatedParameters(text), 0);
    EXPECT_NE(text.find("Negotiated SSL parameters: Protocol: TLSv1.3 Cipher: TLS_"), std::string::npos) << text;
    bool reported = false;
    // The same text must also have been delivered as an SSL status event.
    for (const std::string& st : s.sslStatus) reported |= st == text;
    EXPECT_TRUE(reported);
}

TEST_F(TlsSocket, WorksWithOpensslServer) {
    const TestPki& pki = TestPki::Get();
    const uint16_t port = testpeers::http::FreePort();
    testpeers::http::Daemon server;
    // The -www option makes s_server answer a GET with a page describing the session.
    ASSERT_TRUE(server.Start({"/usr/bin/openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port),
                              "-cert", pki.valid.certFile, "-key", pki.valid.keyFile, "-www", "-quiet"},
                             port));
    TlsRecorder s;
    ASSERT_EQ(s.Open(port, "localhost"), 0) << s.ErrorText().GetBuffer();
    ASSERT_EQ(s.SendData(kGet.data(), static_cast<int>(kGet.size()), false), 0);
    // Stops on the end of the page or on a disconnect, whichever comes first.
    ASSERT_TRUE(PumpUntil([&] { return s.data.find("</HTML>") != std::string::npos || !s.disconnected.empty(); }, 10000));
    EXPECT_EQ(s.data.rfind("HTTP/1.0 200 ok", 0), 0u) << s.data.substr(0, 200);
    EXPECT_NE(s.data.find("New, TLSv1.3"), std::string::npos);
}

// A handshake that fails says why in words after its number: a plain HTTP server or proxy where
// TLS was asked, a server that offers only TLS 1.0.
TEST_F(TlsSocket, HandshakeFailuresSayWhyInWords) {
    const TestPki& pki = TestPki::Get();
    struct Case {
        const char* name;
        std::vector<std::string> server;  // a program from the system; empty: a plain HTTP peer
        const char* words;
    };
    const Case cases[] = {
        {"plain HTTP", {}, "does not answer in TLS"},
        {"TLS 1.0 only",
         {"/usr/bin/openssl", "s_server", "-tls1", "-cipher", "DEFAULT@SECLEVEL=0", "-cert",
          pki.valid.certFile, "-key", pki.valid.keyFile, "-www", "-quiet"},
         "older than this program accepts"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<testpeers::proxies::LinePeer> plain;
        testpeers::http::Daemon program;
        uint16_t port = 0;
        if (c.server.empty()) {
            plain.emplace(testpeers::proxies::LinePeer::Options{
                .greeting = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n",
                .echo = false});
            port = plain->port();
        } else {
            port = testpeers::http::FreePort();
            std::vector<std::string> argv = c.server;
            // Inserts the listening address right after "s_server" in the argument list.
            argv.insert(argv.begin() + 2, {"-accept", "127.0.0.1:" + std::to_string(port)});
            ASSERT_TRUE(program.Start(argv, port));
        }
        TlsRecorder s;
        EXPECT_NE(s.Open(port, "localhost"), 0);
        const std::string text = s.ErrorText().GetBuffer();
        // Failures are reported as a handshake error with a hex code, followed by the words that
        // say why.
        EXPECT_EQ(text.rfind("error during handshake[2]: 0x", 0), 0u) << text;
        EXPECT_NE(text.find(c.words), std::string::npos) << text;
    }
}

// Acquiring credentials with the default protocols reports no warning; enabling only older
// protocols through config reports exactly one status that starts with a warning.
TEST_F(TlsSocket, OlderProtocolsOnlyWhenAskedForAndLogged) {
    TlsRecorder s;
    s.SetSSL(true);
    ASSERT_EQ(s.AcquireCredentials(2), 0);
    for (const std::string& st : s.sslStatus) EXPECT_EQ(st.find("Warning"), std::string::npos);
    TlsRecorder old;
    CConfigItem item;
    item.Parse("SSLEnabledProtocols=192");  // TLS 1.0 alone
    const char* answer = nullptr;
    old.Config(item, &answer);
    ASSERT_EQ(old.AcquireCredentials(2), 0);
    ASSERT_EQ(old.sslStatus.size(), 1u);
    EXPECT_EQ(old.sslStatus[0].rfind("Warning: protocols older than TLS 1.2", 0), 0u);
}

// Without TLS the recorder acts as a plain socket: connect, data and line cutting pass through,
// and no SSL status is reported.
TEST(TlsSocketOff, PassesEveryHookThrough) {
    testpeers::proxies::LinePeer echo({});
    TlsRecorder s;
    s.SetEOL("\n", 1);
    s.SetRemoteHost("127.0.0.1");
    s.SetRemotePort(echo.port());
    ASSERT_EQ(s.ConnectAndWait(), 0);
    EXPECT_EQ(s.connected, std::vector<int>{0});
    ASSERT_EQ(s.SendData("plain\n", 6, false), 0);
    ASSERT_TRUE(PumpUntil([&] { return !s.data.empty(); }));
    EXPECT_EQ(s.data, "plain|");
    EXPECT_TRUE(s.sslStatus.empty());
}

}  // namespace
}  // namespace acctlink
