// The HTTP client against the scripted HTTP peer (plain and TLS), the CONNECT proxy peer, and
// Python's http.server started here.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "acctlink/http/qbhttp.h"
#include "testpeers/http/daemon.h"
#include "testpeers/http/installed.h"
#include "testpeers/http/httppeer.h"
#include "testpeers/http/testpki.h"
#include "testpeers/proxies/proxypeers.h"

namespace acctlink {
namespace {

using testpeers::http::Chunked;
using testpeers::http::Deflate;
using testpeers::http::Gzip;
using testpeers::http::HttpPeer;
using testpeers::http::Reply;
using testpeers::http::Split;
using testpeers::http::TestPki;

// Builds the expected Basic credentials through the same CDynString Base64 encoding.
std::string Base64(const std::string& text) {
    CDynString s;
    s.AppendBase64(text.data(), static_cast<int>(text.size()), false);
    return s.GetBuffer();
}

// A test client prepared for HTTPS or plain at construction, with MaxTransferredData 0 so whole
// bodies are kept and a 10-second time-out; onProgress lets a test act while the request body is
// being sent.
class Client : public CQBHttp {
public:
    explicit Client(bool https = false) {
        if (https) ResetForHttps();
        else Reset();
        MaxTransferredData = 0;
        SetTimeout(10);
    }
    std::string Text() const { return ErrorText().GetBuffer(); }
    std::function<void(int)> onProgress;
    // The test's hook runs before the normal progress handling, so DoAction can be re-entered from
    // inside a running action.
    int OnSendProgress(int sent) override {
        if (onProgress) onProgress(sent);
        return CQBHttp::OnSendProgress(sent);
    }
};

// A loopback URL for a peer's port.
std::string Local(uint16_t port, const std::string& path = "/") {
    return "http://127.0.0.1:" + std::to_string(port) + path;
}

// ---------------------------------------------------------------------------------------------
// URLs

struct UrlCase {
    const char* name;
    bool https;
    std::vector<std::string> urls;  // given in order; the last one is checked
    int result;
    std::string scheme, host;
    int port;
    std::string path, user, authorization;
};

class UrlTable : public ::testing::TestWithParam<UrlCase> {};

// The URLs are set in order, so later cases check how a relative URL resolves against the previous
// one. The parsed parts are then compared; a failing case checks only the result code.
TEST_P(UrlTable, SplitsTheUrl) {
    const UrlCase& c = GetParam();
    Client client(c.https);
    int r = 0;
    for (const std::string& u : c.urls) r = client.SetUrl(u.c_str());
    ASSERT_EQ(r, c.result) << client.Text();
    if (r != 0) return;
    EXPECT_EQ(client.URLScheme, c.scheme);
    EXPECT_EQ(client.UrlHost(), c.host);
    EXPECT_EQ(client.UrlPort(), c.port);
    EXPECT_EQ(client.UrlPath(), c.path);
    EXPECT_EQ(client.User(), c.user);
    EXPECT_EQ(client.Authorization, c.authorization);
}

// In UserInfoWithColonAndAt the host follows the last '@' and the user ends at the first colon,
// giving user "us@er" and password "p@ss:w". DotSlashRelative resolves "./c" against "/a/b" to
// "/a/c", and QueryAlone keeps the path and swaps the query. Line breaks, blanks, an unclosed
// bracket or port 99999 fail with 155.
INSTANTIATE_TEST_SUITE_P(
    HttpClient, UrlTable,
    ::testing::Values(
        UrlCase{"HttpsPrepared", true, {"https://qb.example/x"}, 0, "https", "qb.example", 443, "/x", "", ""},
        UrlCase{"ExplicitPortNoPath", false, {"http://qb.example:8080"}, 0, "http", "qb.example", 8080, "/", "", ""},
        UrlCase{"UserInfoWithColonAndAt", false, {"http://us@er:p@ss:w@qb.example/a"}, 0, "http",
                "qb.example", 80, "/a", "us@er", "Basic " + Base64("us@er:p@ss:w")},
        UrlCase{"LaterUrlKeepsTheUser", false, {"http://ann:pw@qb.example/a", "http://qb.example/b"}, 0,
                "http", "qb.example", 80, "/b", "ann", "Basic " + Base64("ann:pw")},
        UrlCase{"RelativeAfterAbsolute", false, {"http://qb.example:8080/dir/page", "other?x=1"}, 0,
                "http", "qb.example", 80, "/dir/other?x=1", "", ""},
        UrlCase{"DotSlashRelative", true, {"https://qb.example/a/b", "./c"}, 0, "https", "qb.example",
                443, "/a/c", "", ""},
        UrlCase{"AbsolutePathKeepsHost", false, {"http://qb.example/a", "/z/y"}, 0, "http", "qb.example",
                80, "/z/y", "", ""},
        UrlCase{"QueryWithoutPath", false, {"http://qb.example?q=1"}, 0, "http", "qb.example", 80,
                "/?q=1", "", ""},
        UrlCase{"QueryAlone", false, {"http://qb.example/a/b?old", "?q"}, 0, "http", "qb.example", 80,
                "/a/b?q", "", ""},
        UrlCase{"BracketedAddress", false, {"http://[::1]:8080/x"}, 0, "http", "::1", 8080, "/x", "", ""},
        UrlCase{"UnclosedBracket", false, {"http://[::1:8080/x"}, 155},
        UrlCase{"LineBreakInUrl", false, {"http://qb.example/a\r\nX-Injected: 1"}, 155},
        UrlCase{"BlankInUrl", false, {"http://qb.example/a HTTP/1.0"}, 155},
        UrlCase{"BadPort", false, {"http://qb.example:99999/"}, 155}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty URL clears host, user and authorization but keeps the HTTPS default port; the next
// action then fails with 152 because there is no host.
TEST(HttpClient, EmptyUrlClearsAndTakesTheDefaults) {
    Client client(true);
    ASSERT_EQ(client.SetUrl("https://ann:pw@qb.example:444/x"), 0);
    ASSERT_EQ(client.SetUrl(""), 0);
    EXPECT_EQ(client.UrlHost(), "");
    EXPECT_EQ(client.UrlPort(), 443);
    EXPECT_EQ(client.Authorization, "");
    EXPECT_EQ(client.DoAction(1), 152);
    EXPECT_EQ(client.Text(), "No server specified in URL");
}

// ---------------------------------------------------------------------------------------------
// Request text

const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

struct RequestCase {
    const char* name;
    std::function<void(Client&)> setUp;
    int action;
    std::string expected;  // with PORT for the peer's port
};

class RequestTable : public ::testing::TestWithParam<RequestCase> {};

// The peer's received request is compared byte for byte after PORT in the expected text is
// replaced, so header order is part of the check.
TEST_P(RequestTable, WritesTheHeadersInOrder) {
    const RequestCase& c = GetParam();
    HttpPeer peer({.replies = {Reply{{kOk}}}});
    Client client;
    ASSERT_EQ(client.SetUrl(Local(peer.port(), "/p?q=1").c_str()), 0);
    c.setUp(client);
    ASSERT_EQ(client.DoAction(c.action), 0) << client.Text();
    EXPECT_EQ(client.TransferredData(), "ok");
    std::string expected = c.expected;
    const std::string port = std::to_string(peer.port());
    // Replaces every PORT, not only the first.
    for (size_t at; (at = expected.find("PORT")) != std::string::npos;) expected.replace(at, 4, port);
    ASSERT_EQ(peer.requests().size(), 1u);
    EXPECT_EQ(peer.requests()[0], expected);
}

const std::string kUa = "User-Agent: Orlimar HTTP Component\r\n";

// PlainGet shows the default set: Host with port, Accept-Encoding while compression is allowed,
// the User-Agent, and Connection: close unless KeepAlive is set.
INSTANTIATE_TEST_SUITE_P(
    HttpClient, RequestTable,
    ::testing::Values(
        RequestCase{"PlainGet", [](Client&) {}, 1,
                    "GET /p?q=1 HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nAccept-Encoding: gzip, deflate\r\n" + kUa +
                        "Connection: close\r\n\r\n"},
        RequestCase{"EveryHeader",
                    [](Client& c) {
                        c.SetUser("ann");
                        c.SetPassword("s3cret");
                        c.Accept = "text/xml";
                        c.From = "a@b.example";
                        c.IfModifiedSince = "Sat, 01 Jan 2000 00:00:00 GMT";
                        c.Referer = "http://r.example/";
                        c.Pragma = "no-cache";
                        // The Range value is sent as "bytes=0-99"; the client adds the prefix.
                        c.Range = "0-99";
                        // Extra headers ended by LF are sent with CR LF and the trailing empty
                        // lines are dropped, so they cannot end the header block early.
                        c.ExtraHeaders = "X-One: 1\nX-Two: 2\n\n";
                    },
                    1,
                    "GET /p?q=1 HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nAuthorization: Basic " + Base64("ann:s3cret") +
                        "\r\nAccept: text/xml\r\nAccept-Encoding: gzip, deflate\r\nFrom: a@b.example\r\n" + kUa +
                        "If-Modified-Since: Sat, 01 Jan 2000 00:00:00 GMT\r\nReferer: http://r.example/\r\n"
                        "Pragma: no-cache\r\nRange: bytes=0-99\r\nConnection: close\r\nX-One: 1\r\nX-Two: 2\r\n\r\n"},
        RequestCase{"ExtraHostReplacesOurs",
                    [](Client& c) {
                        // A Host among the extra headers replaces the client's own; with
                        // compression off and KeepAlive on, Accept-Encoding and Connection: close
                        // are left out as well.
                        c.ExtraHeaders = "Host: qb.example\r\n";
                        c.AllowHTTPCompression = false;
                        c.KeepAlive = true;
                    },
                    1, "GET /p?q=1 HTTP/1.1\r\n" + kUa + "Host: qb.example\r\n\r\n"},
        RequestCase{"EmptyPost", [](Client&) {}, 2,
                    "POST /p?q=1 HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nAccept-Encoding: gzip, deflate\r\n" + kUa +
                        "Connection: close\r\nContent-Length: 0\r\n\r\n"},
        RequestCase{"PostWithBody",
                    [](Client& c) {
                        c.ContentType = "application/x-qbxml";
                        c.ExtraHeaders = "SOAPAction: x\r\n";
                        // A 40000-byte body must arrive whole after its Content-Length header.
                        c.PostData = std::string(40000, 'q');
                    },
                    2,
                    "POST /p?q=1 HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nAccept-Encoding: gzip, deflate\r\n" + kUa +
                        "Connection: close\r\nSOAPAction: x\r\nContent-Type: application/x-qbxml\r\n"
                        "Content-Length: 40000\r\n\r\n" + std::string(40000, 'q')},
        RequestCase{"ProxyCredentialsNeverGoDirect",
                    [](Client& c) {
                        // Proxy credentials set without a ProxyServer must not appear in a direct
                        // request, so the expected text equals PlainGet.
                        c.SetProxyUser("proxy");
                        c.SetProxyPassword("pw");
                    },
                    1,
                    "GET /p?q=1 HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nAccept-Encoding: gzip, deflate\r\n" + kUa +
                        "Connection: close\r\n\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each injection puts CR, LF or NUL into a value the client writes into the request. DoAction must
// refuse with 155 before sending, so the peer sees no request at all.
TEST(HttpClient, RefusesLineBreaksInHeaderValues) {
    HttpPeer peer({.replies = {Reply{{kOk}}}});
    const std::vector<std::function<void(Client&)>> injections = {
        [](Client& c) { c.UserAgent = "x\r\nX-Injected: 1"; },
        [](Client& c) { c.ContentType = "text/xml\nX-Injected: 1"; },
        [](Client& c) { c.ExtraHeaders = "X-A: 1\r\n\r\nGET /other HTTP/1.1"; },
        [](Client& c) { c.ExtraHeaders = "X-A: 1\rX-B: 2"; },
        [](Client& c) { c.ExtraHeaders = std::string("X-A: 1\0", 7); },
        [](Client& c) { c.HTTPVersion = "1.1\r\nX-Injected: 1"; },
    };
    for (const auto& inject : injections) {
        Client client;
        ASSERT_EQ(client.SetUrl(Local(peer.port()).c_str()), 0);
        inject(client);
        EXPECT_EQ(client.DoAction(2), 155);
    }
    EXPECT_TRUE(peer.requests().empty());
}

TEST(HttpClient, NegativeTimeoutIsRefused) {
    Client client;
    // A negative time-out returns 155 and leaves the 10 seconds set by the constructor.
    EXPECT_EQ(client.SetTimeout(-1), 155);
    EXPECT_EQ(client.GetTimeout(), 10u);
}

// SetUrl accepts an https URL, but DoAction refuses it with 153 when ResetForHttps was not called.
TEST(HttpClient, HttpsWithoutTheHttpsPreparationIsRefused) {
    Client client;
    ASSERT_EQ(client.SetUrl("https://127.0.0.1:9/"), 0);
    EXPECT_EQ(client.DoAction(1), 153);
    EXPECT_EQ(client.Text(), "Specified URLScheme is invalid.");
}

TEST(HttpClient, NestedActionIsBusy) {
    HttpPeer peer({.replies = {Reply{{kOk}}}});
    Client client;
    ASSERT_EQ(client.SetUrl(Local(peer.port()).c_str()), 0);
    client.PostData = "body";
    std::vector<int> nested;
    // The hook starts a second action while the POST body is being sent; it gets 143, and the
    // outer action still completes with the peer's answer.
    client.onProgress = [&](int) { nested.push_back(client.DoAction(1)); };
    EXPECT_EQ(client.DoAction(2), 0);
    ASSERT_FALSE(nested.empty());
    EXPECT_EQ(nested[0], 143);
    EXPECT_EQ(client.TransferredData(), "ok");
}

// ---------------------------------------------------------------------------------------------
// Responses

struct ResponseCase {
    const char* name;
    std::vector<std::string> pieces;
    int result;
    std::string data;
    std::string text;  // the error text, when the result is not 0
    bool compression = true;
};

class ResponseTable : public ::testing::TestWithParam<ResponseCase> {};

// Each case runs one GET against a peer that sends the pieces; a success checks the body, a
// failure the error text.
TEST_P(ResponseTable, ReadsEveryTransferForm) {
    const ResponseCase& c = GetParam();
    HttpPeer peer({.replies = {Reply{c.pieces, 5}}});
    Client client;
    client.AllowHTTPCompression = c.compression;
    ASSERT_EQ(client.SetUrl(Local(peer.port()).c_str()), 0);
    EXPECT_EQ(client.DoAction(1), c.result) << client.Text();
    if (c.result == 0) {
        EXPECT_EQ(client.TransferredData(), c.data);
    } else {
        EXPECT_EQ(client.Text(), c.text);
    }
}

const std::string kXml = "<?xml version=\"1.0\"?>\r\n<QBXML>\r\n<Ok/>\r\n</QBXML>\r\n";
// The gzip body carries a file name, a comment and an extra field, so every optional header field
// is skipped by the parser.
const std::string kGz = Gzip(kXml, "reply.xml", "made for the test", "AB\x02\x00xy");
const std::string kGzHead = "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " +
                            std::to_string(kGz.size()) + "\r\n\r\n";

// GzipWithNameCommentExtraSplitHeader cuts the stream at bytes 5 and 17, so the gzip header
// arrives in parts, and OneByteDrip sends everything one byte at a time. OverflowingLength has 20
// digits, more than ParseSize takes, and HugeChunk passes the body cap within its digits.
// TruncatedGzip never reaches the stream's end and fails at the close, and BadGzipHeader's second
// byte differs from the magic, giving 102.
INSTANTIATE_TEST_SUITE_P(
    HttpClient, ResponseTable,
    ::testing::Values(
        ResponseCase{"ContentLength", {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhelloEXTRA"}, 0, "hello"},
        ResponseCase{"ChunkedWithCrLfInData",
                     {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" +
                      Chunked("line one\r\nline two\r\n", 7, ";name=x", "X-Trailer: t\r\n")},
                     0, "line one\r\nline two\r\n"},
        ResponseCase{"ChunkSizeWithExtension",
                     {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1a;name=x\r\n" +
                      std::string(26, 'z') + "\r\n0\r\n\r\n"},
                     0, std::string(26, 'z')},
        ResponseCase{"CloseDelimited", {"HTTP/1.0 200 OK\r\nX-A: 1\r\n\r\nuntil", " the close"}, 0, "until the close"},
        ResponseCase{"HeaderContinuation",
                     {"HTTP/1.1 200 OK\r\nX-Long: a\r\n  b\r\nContent-Length: 2\r\n\r\nok"}, 0, "ok"},
        ResponseCase{"GzipWithNameCommentExtraSplitHeader",
                     {kGzHead + kGz.substr(0, 5), kGz.substr(5, 12), kGz.substr(17)}, 0, kXml},
        ResponseCase{"GzipChunked",
                     {"HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n" +
                      Chunked(Gzip(kXml), 9)},
                     0, kXml},
        ResponseCase{"DeflateZlib",
                     {"HTTP/1.1 200 OK\r\nContent-Encoding: deflate\r\n\r\n" + Deflate(kXml, true)}, 0, kXml},
        ResponseCase{"DeflateRaw",
                     {"HTTP/1.1 200 OK\r\nContent-Encoding: deflate\r\n\r\n" + Deflate(kXml, false)}, 0, kXml},
        ResponseCase{"GzipKeptWhenCompressionOff", {kGzHead + kGz}, 0, kGz, "", false},
        ResponseCase{"InterimContinueSkipped",
                     {"HTTP/1.1 100 Continue\r\n\r\n", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}, 0, "ok"},
        ResponseCase{"NoStatusLineIsAllBody", {"<QBXML/>\n", "more"}, 0, "<QBXML/>\nmore"},
        ResponseCase{"OneByteDrip", Split(kGzHead + kGz, 1), 0, kXml},
        ResponseCase{"NotFound", {"HTTP/1.1 404 Not Found\r\nContent-Length: 2\r\n\r\nno"}, 151, "",
                     "HTTP protocol error. 404 Not Found."},
        ResponseCase{"DescriptionEndingWithDot", {"HTTP/1.1 500 Server broke.\r\nContent-Length: 0\r\n\r\n"},
                     151, "", "HTTP protocol error. 500 Server broke."},
        ResponseCase{"RedirectNotFollowed", {"HTTP/1.1 302 Found\r\nLocation: /x\r\nContent-Length: 0\r\n\r\n"},
                     151, "", "HTTP protocol error. 302 Found."},
        ResponseCase{"EarlyCloseBeforeLength", {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhalf"}, 151,
                     "", "The connection closed before the response was complete."},
        ResponseCase{"EarlyCloseBeforeLastChunk",
                     {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n"}, 151, "",
                     "The connection closed before the response was complete."},
        ResponseCase{"CloseWithoutAnswer", {""}, 151, "", "The server closed the connection without an answer."},
        ResponseCase{"NegativeLength", {"HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\nhello"}, 151, "",
                     "Invalid Content-Length."},
        ResponseCase{"OverflowingLength",
                     {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\nhello"}, 151, "",
                     "Invalid Content-Length."},
        ResponseCase{"NegativeChunk", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n-5\r\nhello\r\n0\r\n\r\n"},
                     151, "", "Invalid chunk size."},
        ResponseCase{"HugeChunk",
                     {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffff\r\nhello\r\n"}, 151,
                     "", "Invalid chunk size."},
        ResponseCase{"CorruptGzip",
                     {"HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n\r\n" + kGz.substr(0, 40) +
                      std::string(30, '\xff')},
                     151, "", "Could not decompress content."},
        ResponseCase{"TruncatedGzip", {"HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n\r\n" + kGz.substr(0, kGz.size() / 2)},
                     151, "", "Could not decompress content."},
        ResponseCase{"BadGzipHeader", {"HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n\r\n\x1f\x8c\x08\x00rest"}, 102,
                     "", "The GZIP header is invalid."}),
    [](const auto& info) { return std::string(info.param.name); });

// Content-Length 10 with MaxTransferredData 4 succeeds and keeps only the first 4 bytes; the rest
// is read and dropped.
TEST(HttpClient, KeepsPartOfTheBodyUpToTheCap) {
    HttpPeer peer({.replies = {Reply{{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123456789"}}}});
    Client client;
    client.MaxTransferredData = 4;
    ASSERT_EQ(client.SetUrl(Local(peer.port()).c_str()), 0);
    EXPECT_EQ(client.DoAction(1), 0);
    EXPECT_EQ(client.TransferredData(), "0123");
}

// Compressed content unpacks only to what its size can honestly hold: a list of customers of a
// few megabytes comes whole, a name of hundreds of megabytes packed into kilobytes is refused
// before it is unpacked.
TEST(HttpClient, CompressedAnswersUnpackWithinARatioOfTheirSize) {
    // About 6 MiB of varied XML, which packs at an ordinary ratio and must unpack whole.
    std::string list;
    for (long long i = 0; list.size() < (6u << 20); ++i)
        list += "<CustomerRet><ListID>" + std::to_string(i * 7919) + "-" + std::to_string(i) +
                "</ListID><Name>Customer " + std::to_string(i * 104729 % 99991) +
                "</Name></CustomerRet>\n";
    // 200 MiB of one letter packs very small, so its output passes the 1 MiB floor plus 100 times
    // the input early in the unpacking.
    const std::string bomb = "<Name>" + std::string(200u << 20, 'A') + "</Name>";
    struct Case {
        const char* name;
        std::string content;
        int result;
    };
    for (const Case& c : {Case{"list", list, 0}, Case{"bomb", bomb, 151}}) {
        SCOPED_TRACE(c.name);
        HttpPeer peer({.replies = {Reply{{"HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n"
                                          "Connection: close\r\n\r\n" +
                                          Gzip(c.content)}}}});
        Client client;
        ASSERT_EQ(client.SetUrl(Local(peer.port()).c_str()), 0);
        EXPECT_EQ(client.DoAction(1), c.result) << client.Text();
        if (c.result == 0) {
            EXPECT_EQ(client.TransferredData(), c.content);
        } else {
            EXPECT_EQ(client.Text(),
                      "The compressed response unpacks to more than 100 times its size.");
            // The failure comes during unpacking, so far less than the full 200 MiB is kept.
            EXPECT_LT(client.TransferredData().size(), 100u << 20);
        }
    }
}

TEST(HttpClient, StalledServerTimesOut) {
    // The peer sends 3 of the 10 announced bytes and stalls; with a 1-second time-out DoAction
    // returns 301 with "Timeout.".
    HttpPeer peer({.replies = {Reply{{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhal"}, 0, false, true}}});
    Client client;
    client.SetTimeout(1);
    ASSERT_EQ(client.SetUrl(Local(peer.port()).c_str()), 0);
    EXPECT_EQ(client.DoAction(1), 301);
    EXPECT_EQ(client.Text(), "Timeout.");
}

// The third cookie matches the first by name, domain and path in any case, so it updates it. Two
// cookies remain: the first keeps the name sid with value 2 and the expiry, and the second request
// sends both back in order as "sid=2; other=x".
TEST(HttpClient, KeepsCookiesAndSendsThemBack) {
    HttpPeer peer({.replies = {Reply{{"HTTP/1.1 200 OK\r\nSet-Cookie: sid=1; Path=/; Domain=qb.example\r\n"
                                      "Set-Cookie: other=x; secure\r\nSet-Cookie: SID=2; path=/; domain=QB.example; "
                                      "Expires=Wed, 09 Jun 2100 10:18:14 GMT\r\nContent-Length: 0\r\n\r\n"}},
                               Reply{{kOk}}}});
    Client client;
    ASSERT_EQ(client.SetUrl(Local(peer.port()).c_str()), 0);
    ASSERT_EQ(client.DoAction(1), 0);
    ASSERT_EQ(client.Cookies().size(), 2u);
    EXPECT_EQ(client.Cookies()[0].value, "2");
    EXPECT_EQ(client.Cookies()[0].expires, "Wed, 09 Jun 2100 10:18:14 GMT");
    EXPECT_TRUE(client.Cookies()[1].secure);
    ASSERT_EQ(client.DoAction(1), 0);
    ASSERT_EQ(peer.requests().size(), 2u);
    EXPECT_NE(peer.requests()[1].find("\r\nCookie: sid=2; other=x\r\n"), std::string::npos) << peer.requests()[1];
}

TEST(HttpClient, CookieWithControlCharactersIsDropped) {
    // TakeLine splits only on LF, so the bare CR stays inside the Set-Cookie value and the whole
    // cookie is dropped.
    HttpPeer peer({.replies = {Reply{{"HTTP/1.1 200 OK\r\nSet-Cookie: a=b\rX-Injected: 1\r\nContent-Length: 0\r\n\r\n"}}}});
    Client client;
    ASSERT_EQ(client.SetUrl(Local(peer.port()).c_str()), 0);
    ASSERT_EQ(client.DoAction(1), 0);
    EXPECT_TRUE(client.Cookies().empty());
}

TEST(HttpClient, ErrorStatusBeforeTheBodyIsSentEndsThePost) {
    // The server answers at once without reading the body.
    HttpPeer peer({.replies = {Reply{{"HTTP/1.1 413 Too Large\r\nContent-Length: 0\r\n\r\n"}}}});
    Client client;
    ASSERT_EQ(client.SetUrl(Local(peer.port()).c_str()), 0);
    // The server never reads this 200000-byte body; the early 413 still becomes the result, 151
    // with its status text.
    client.PostData = std::string(200000, 'x');
    EXPECT_EQ(client.DoAction(2), 151);
    EXPECT_EQ(client.Text(), "HTTP protocol error. 413 Too Large.");
}

// ---------------------------------------------------------------------------------------------
// Proxies

TEST(HttpClient, ForwardProxyGetsTheAbsoluteFormAndItsCredentials) {
    // Through a forward proxy the request line carries the absolute URL, and the credentials go in
    // Proxy-Authorization right after Host.
    HttpPeer proxy({.replies = {Reply{{kOk}}}});
    Client client;
    client.ProxyServer = "127.0.0.1";
    client.ProxyPort = proxy.port();
    client.SetProxyUser("pu");
    client.SetProxyPassword("pp");
    ASSERT_EQ(client.SetUrl("http://qb.example:8080/rc"), 0);
    ASSERT_EQ(client.DoAction(1), 0) << client.Text();
    ASSERT_EQ(proxy.requests().size(), 1u);
    const std::string r = proxy.requests()[0];
    EXPECT_EQ(r.rfind("GET http://qb.example:8080/rc HTTP/1.1\r\nHost: qb.example:8080\r\n"
                      "Proxy-Authorization: Basic " + Base64("pu:pp") + "\r\n", 0),
              0u)
        << r;
}

TEST(HttpClientInterop, ForwardProxyTinyproxyChecksTheProxyCredentials) {
    const std::string missing = testpeers::NotInstalled("/usr/bin/tinyproxy", "tinyproxy");
    if (!missing.empty()) GTEST_SKIP() << missing;
    HttpPeer origin({.replies = {Reply{{kOk}}}});
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("orlimar-tinyproxy-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const uint16_t port = testpeers::http::FreePort();
    // The proxy accepts only user pu with password pp; when run as root it switches to an
    // unprivileged user.
    std::ofstream(dir / "tinyproxy.conf") << "Port " << port << "\nListen 127.0.0.1\nTimeout 30\n"
                                          << "Allow 127.0.0.1\nBasicAuth pu pp\nLogLevel Warning\n"
                                          << (geteuid() == 0 ? "User nobody\nGroup nogroup\n" : "");
    testpeers::http::Daemon proxy;
    ASSERT_TRUE(proxy.Start({"/usr/bin/tinyproxy", "-d", "-c", (dir / "tinyproxy.conf").string()}, port));
    struct Case {
        const char* password;
        int result;
    };
    // The right password passes through to the origin; the wrong one is refused by the proxy and
    // surfaces as an HTTP status failure, 151.
    for (const Case& c : {Case{"pp", 0}, Case{"wrong", 151}}) {
        Client client;
        client.ProxyServer = "127.0.0.1";
        client.ProxyPort = port;
        client.SetProxyUser("pu");
        client.SetProxyPassword(c.password);
        ASSERT_EQ(client.SetUrl(Local(origin.port(), "/rc").c_str()), 0);
        EXPECT_EQ(client.DoAction(1), c.result) << client.Text();
        if (c.result) {
            // tinyproxy refuses with 401 rather than 407.
            EXPECT_EQ(client.Text().rfind("HTTP protocol error. 40", 0), 0u) << client.Text();
        }
    }
    // Only the good request reached the server, and without the proxy's credentials.
    ASSERT_EQ(origin.requests().size(), 1u);
    EXPECT_EQ(origin.requests()[0].find("Proxy-Authorization"), std::string::npos) << origin.requests()[0];
    proxy.Stop();
    std::filesystem::remove_all(dir);
}

class Https : public ::testing::Test {
protected:
    testpeers::http::TrustTestCa trust;
};

// Mode 3 tunnels through CONNECT. The proxy's credentials appear only in the CONNECT request, the
// origin sees the request inside TLS without them, and the TLS server name sent is localhost.
TEST_F(Https, TunnelCarriesProxyCredentialsOnlyInTheConnect) {
    HttpPeer origin({.replies = {Reply{{kOk}}}, .tls = &TestPki::Get().valid});
    testpeers::proxies::ConnectProxyPeer proxy({.target = origin.port()});
    Client client(true);
    client.ProxyServer = "127.0.0.1";
    client.ProxyPort = proxy.port();
    client.SetProxySsl(3);
    client.SetProxyUser("pu");
    client.SetProxyPassword("pp");
    ASSERT_EQ(client.SetUrl(("https://localhost:" + std::to_string(origin.port()) + "/x").c_str()), 0);
    ASSERT_EQ(client.DoAction(1), 0) << client.Text();
    EXPECT_EQ(client.TransferredData(), "ok");
    ASSERT_EQ(proxy.requests().size(), 1u);
    EXPECT_NE(proxy.requests()[0].find("Proxy-Authorization: Basic " + Base64("pu:pp")), std::string::npos);
    ASSERT_EQ(origin.requests().size(), 1u);
    EXPECT_EQ(origin.requests()[0].find("Proxy-Authorization"), std::string::npos) << origin.requests()[0];
    EXPECT_EQ(origin.serverNames(), std::vector<std::string>{"localhost"});
}

// ---------------------------------------------------------------------------------------------
// HTTPS and the owner's decision

class Owner : public CSslAuthOwner {
public:
    // Records each status it is asked about and, when a decision is set, puts it into accept; with
    // none, accept keeps the value it came with.
    std::optional<bool> decision;
    std::vector<std::string> statuses;
    int FireSSLServerAuthentication(const char*, int, const char*, const char*, const char* status,
                                    bool& accept) override {
        statuses.emplace_back(status);
        if (decision) accept = *decision;
        return 0;
    }
};

TEST_F(Https, PostsOverTlsWithTheDefaultPortLeftOut) {
    // The peer answers chunked and gzip-encoded over TLS, and the POST must decode to kXml.
    HttpPeer peer({.replies = {Reply{{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Encoding: gzip\r\n\r\n" +
                                      Chunked(Gzip(kXml), 100)}}},
                   .tls = &TestPki::Get().valid});
    Client client(true);
    ASSERT_EQ(client.SetUrl(("https://localhost:" + std::to_string(peer.port()) + "/qbxml").c_str()), 0);
    client.PostData = "<QBXML/>";
    ASSERT_EQ(client.DoAction(2), 0) << client.Text();
    EXPECT_EQ(client.TransferredData(), kXml);
    ASSERT_EQ(peer.requests().size(), 1u);
    // The peer's port is not 443, so it stays in the Host header.
    EXPECT_EQ(peer.requests()[0].rfind("POST /qbxml HTTP/1.1\r\nHost: localhost:" + std::to_string(peer.port()) + "\r\n", 0), 0u);
    EXPECT_EQ(client.URLScheme, "https");
}

TEST_F(Https, OwnerDecidesOnAnUntrustedCertificate) {
    struct Case {
        bool hasOwner;
        std::optional<bool> decision;
        int result;
    };
    // The peer presents a self-signed certificate. With no owner nobody is asked and the action
    // fails with 276. An owner without a decision is asked once and the action still fails with
    // 276. An owner that accepts lets the request succeed.
    for (const Case& c : {Case{false, std::nullopt, 276}, Case{true, std::nullopt, 276}, Case{true, true, 0}}) {
        HttpPeer peer({.replies = {Reply{{kOk}}}, .tls = &TestPki::Get().selfSigned});
        Owner owner;
        owner.decision = c.decision;
        Client client(true);
        if (c.hasOwner) client.SetOwner(&owner);
        ASSERT_EQ(client.SetUrl(("https://localhost:" + std::to_string(peer.port()) + "/").c_str()), 0);
        EXPECT_EQ(client.DoAction(1), c.result) << client.Text();
        EXPECT_EQ(owner.statuses.size(), c.hasOwner ? 1u : 0u);
        if (c.result == 0) {
            EXPECT_EQ(client.TransferredData(), "ok");
        }
    }
}

// Constructing and preparing the client opens no socket.
TEST(HttpClient, DestroyedUnusedOpensNothing) {
    Client client(true);
    EXPECT_FALSE(client.SocketExists());
}

// ---------------------------------------------------------------------------------------------
// Python's http.server

TEST(HttpClientInterop, PythonHttpServer) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("orlimar-http-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "reply.xml") << kXml;
    // The script serves files from dir on GET. On POST it echoes the body and Content-Type back
    // gzip-compressed in 50-byte chunks, so chunking and decoding are checked against a server not
    // written for these tests.
    std::ofstream(dir / "echo.py") << R"(import gzip, http.server, sys
class Echo(http.server.SimpleHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    def do_POST(self):
        body = self.rfile.read(int(self.headers['Content-Length']))
        out = gzip.compress(b'echo:' + body + b':' + self.headers['Content-Type'].encode())
        self.send_response(200)
        self.send_header('Content-Encoding', 'gzip')
        self.send_header('Transfer-Encoding', 'chunked')
        self.end_headers()
        for i in range(0, len(out), 50):
            c = out[i:i + 50]
            self.wfile.write(b'%x\r\n' % len(c) + c + b'\r\n')
        self.wfile.write(b'0\r\n\r\n')
    def log_message(self, *args):
        pass
http.server.ThreadingHTTPServer(('127.0.0.1', int(sys.argv[1])), Echo).serve_forever()
)";
    const uint16_t port = testpeers::http::FreePort();
    testpeers::http::Daemon server;
    ASSERT_TRUE(server.Start({"/usr/bin/python3", (dir / "echo.py").string(), std::to_string(port)}, port,
                             dir.string()));
    Client get;
    ASSERT_EQ(get.SetUrl(Local(port, "/reply.xml").c_str()), 0);
    EXPECT_EQ(get.DoAction(1), 0) << get.Text();
    EXPECT_EQ(get.TransferredData(), kXml);
    Client missing;
    ASSERT_EQ(missing.SetUrl(Local(port, "/none.xml").c_str()), 0);
    EXPECT_EQ(missing.DoAction(1), 151);
    // The 404's description comes from the server, so the error text carries its wording.
    EXPECT_EQ(missing.Text(), "HTTP protocol error. 404 File not found.");
    Client post;
    ASSERT_EQ(post.SetUrl(Local(port, "/rc").c_str()), 0);
    post.ContentType = "application/x-qbxml";
    post.PostData = std::string(50000, 'p');
    EXPECT_EQ(post.DoAction(2), 0) << post.Text();
    // 50000 bytes sent and echoed back check both the Content-Length request body and the decoded
    // chunked reply.
    EXPECT_EQ(post.TransferredData(), "echo:" + std::string(50000, 'p') + ":application/x-qbxml");
    server.Stop();
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace acctlink
