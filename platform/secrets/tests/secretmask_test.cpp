/*
 * Checks the maskers against tables of inputs and exact expected outputs. MaskSecrets is fed XML,
 * query and connection-string text. TrafficMasker is fed headers and SOCKS handshakes, both whole
 * and one byte at a time. The service masks get request lines and an answer split in two, and Wipe
 * gets a string's whole buffer.
 */
#include "platform/secrets/secretmask.h"

#include <gtest/gtest.h>

using platform::secrets::MaskSecrets;

TEST(MaskSecrets, Table) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Edge cases: a self-closing <SSN/> adds nothing, an unterminated ticket is hidden to the end,
    // a lone '<' passes through, and a query value ends at the next '&', so "a+b" is hidden but
    // "&d" stays.
    const Case cases[] = {
        {"<a>x</a>", "<a>x</a>"},
        {"<SessionTicket>t</SessionTicket>", "<SessionTicket>(hidden)</SessionTicket>"},
        {"<ssn attr=\"1\">9</ssn><SSN/>", "<ssn attr=\"1\">(hidden)</ssn><SSN/>"},
        {"/x?serviceid=2004&conntkt=a+b&sessiontkt=c&d",
         "/x?serviceid=2004&conntkt=(hidden)&sessiontkt=(hidden)&d"},
        {"user=\"u\" password=\"p w\" x=\"y\"", "user=\"u\" password=\"(hidden)\" x=\"y\""},
        {"<SessionTicket>unterminated", "<SessionTicket>(hidden)"},
        {"<", "<"},
        // Connection strings as a person types them: blanks around '=', any case.
        {"user = \"u\" password = \"s3cret\"", "user = \"u\" password = \"(hidden)\""},
        {"PassWord=\t\"s3cret\"\r\nx=\"1\"", "PassWord=\t\"(hidden)\"\r\nx=\"1\""},
        // Whatever stands between the '=' and the quoted value.
        {"password=x \"s3cret\" user=\"u\"", "password=\"(hidden)\" user=\"u\""},
        {"password='x' \"s3cret\"", "password=\"(hidden)\""},
        {"password=a&b?c \"s3cret\"", "password=\"(hidden)\""},
        {"<Login password='p' user=\"u\">", "<Login password='(hidden)' user=\"u\">"},
        // A ticket in a quoted URL's query ends where the URL does.
        {"url=\"https://h/rc?conntkt=abc\" user=\"u\"",
         "url=\"https://h/rc?conntkt=(hidden)\" user=\"u\""},
        // The connection's proxy and firewall secrets.
        {"proxyuser=\"p\" proxypassword=\"pp\" firewallpassword=\"fp\" "
         "proxyauthorization=\"Basic cDpwcA==\"",
         "proxyuser=\"p\" proxypassword=\"(hidden)\" firewallpassword=\"(hidden)\" "
         "proxyauthorization=\"(hidden)\""},
        // A '<' in a value starts no tag that hides what follows.
        {"applicationname=\"A<B\" password=\"s3cret\"",
         "applicationname=\"A<B\" password=\"(hidden)\""},
        {"applicationname=\"<A\" password=\"s3cret\" x=\">\"",
         "applicationname=\"<A\" password=\"(hidden)\" x=\">\""},
        // A tag's secret attributes, and an element whose tag has attributes.
        {"<Login password=\"p\" user=\"u\">x</Login>",
         "<Login password=\"(hidden)\" user=\"u\">x</Login>"},
        {"<Password kind=\"a\">p</Password>", "<Password kind=\"a\">(hidden)</Password>"},
    };
    for (const Case& c : cases) EXPECT_EQ(MaskSecrets(c.in), c.out) << c.in;
}

namespace {

using platform::secrets::TrafficForm;
using platform::secrets::TrafficMasker;

// Takes ints so length bytes and NULs can be written where a string literal would stop at its
// first NUL. Each int is narrowed to char and the tail is appended.
std::string Bytes(std::initializer_list<int> bytes, const std::string& tail = {}) {
    std::string s;
    for (int b : bytes) s += char(b);
    return s + tail;
}

}  // namespace

// Each form of a secret on the wire, whole and in one-byte pieces.
TEST(TrafficMasker, HidesEverySecretFormWhateverThePieces) {
    struct Case {
        const char* name;
        TrafficForm form;
        std::string in;
        std::string out;
    };
    // Version 1, user length 4, "user", password length 6, "s3cret". The masker keeps only the
    // version byte and writes a single "***" for both lengths and both secrets, so "after" follows
    // it directly.
    const std::string socks5 = Bytes({1, 4}, "user") + Bytes({6}, "s3cret");
    const Case cases[] = {
        {"basic header", TrafficForm::Stream,
         "GET / HTTP/1.0\r\nProxy-Authorization: Basic c2VjcmV0\r\nHost: h\r\n",
         "GET / HTTP/1.0\r\nProxy-Authorization: ***\r\nHost: h\r\n"},
        {"any case", TrafficForm::Stream, "authorization: Bearer t0ken\r\n",
         "authorization: ***\r\n"},
        {"not a header name", TrafficForm::Stream, "X-Authorization: a\r\n",
         "X-Authorization: a\r\n"},
        {"socks5 user and password", TrafficForm::Socks5Auth, socks5 + "after",
         Bytes({1}, "***after")},
        {"socks5 empty password", TrafficForm::Socks5Auth, Bytes({1, 2}, "ab") + Bytes({0}, "x"),
         Bytes({1}, "***x")},
        {"socks5 empty user", TrafficForm::Socks5Auth, Bytes({1, 0, 2}, "pw"), Bytes({1}, "***")},
        {"socks4 user id", TrafficForm::Socks4Request,
         Bytes({4, 1, 0, 80, 127, 0, 0, 1}, "user") + Bytes({0}, "after"),
         Bytes({4, 1, 0, 80, 127, 0, 0, 1}, "***") + Bytes({0}, "after")},
        {"socks4 no user id", TrafficForm::Socks4Request, Bytes({4, 1, 0, 80, 127, 0, 0, 1, 0}),
         Bytes({4, 1, 0, 80, 127, 0, 0, 1, 0})},
    };
    for (const Case& c : cases) {
        // Each run gets a fresh masker, so the one-byte run shows that state carried between mask
        // calls gives the same output as a single call.
        for (const bool oneByOne : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (oneByOne ? " in one-byte pieces" : ""));
            TrafficMasker m;
            m.expect(c.form);
            std::string out;
            if (oneByOne)
                for (const char b : c.in) out += m.mask(&b, 1);
            else
                out = m.mask(c.in.data(), c.in.size());
            EXPECT_EQ(out, c.out);
        }
    }
}

TEST(ServiceLineMask, KeepsTheLayoutAndHidesThePasswordColumns) {
    struct Case {
        std::string request;
        std::string masked;
    };
    // Code "01" hides columns 17 to 36, the 20 bytes after the code and the 15-byte account. "05"
    // has no secret columns. "57" hides from column 3 to the end, giving 16 stars. "5" is shorter
    // than a code and is left alone.
    const Case cases[] = {
        {"01ACCOUNT12345678PASSWORD1PASSWORD2XXtail", "01ACCOUNT12345678********************tail"},
        {"05ACCOUNT12345678PASSWORD1PASSWORD2XXtail", "05ACCOUNT12345678PASSWORD1PASSWORD2XXtail"},
        {"57x4111111111111111", "57x****************"},
        {"5", "5"},
    };
    for (const Case& c : cases) {
        std::string s = c.request;
        platform::secrets::MaskServiceRequest(s.data(), s.size());
        EXPECT_EQ(s, c.masked) << c.request;
    }
    // An answer's password, split over two pieces.
    std::string first = "Ok 00000000000000 PASS", second = "WORD9 rest";
    platform::secrets::MaskServiceAnswer("51", 0, first.data(), first.size());
    platform::secrets::MaskServiceAnswer("51", 22, second.data(), second.size());
    EXPECT_EQ(first + second, "Ok 00000000000000 ********* rest");
}

TEST(Wipe, LeavesNothingOfTheSecretInItsBuffer) {
    std::string secret(64, 'p');
    const char* buffer = secret.data();
    const size_t capacity = secret.capacity();
    // Shrinking to 8 keeps the capacity, so 56 bytes of the old text still sit past the end. The
    // loop checks every byte up to that capacity is zero, in the buffer the ASSERT shows was kept.
    secret.resize(8);
    platform::secrets::Wipe(secret);
    EXPECT_TRUE(secret.empty());
    ASSERT_EQ(secret.data(), buffer);
    for (size_t i = 0; i < capacity; ++i) EXPECT_EQ(buffer[i], '\0') << i;
}
