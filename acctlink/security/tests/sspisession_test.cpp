// The authentication session over GSSAPI: the identity, and NTLM tokens made by gss-ntlmssp
// (which needs no domain to produce them).
#include <gtest/gtest.h>

#include <string>

#include "acctlink/security/sspisession.h"
#include "testpeers/http/httppeer.h"

namespace acctlink {
namespace {

bool NtlmAvailable() {
    CSspiSession s;
    return s.SetIdentity("NTLM", "ORLIMAR\\ann", "pw") == 0;
}

TEST(SspiSession, SplitsTheDomainAtTheFirstBackslash) {
    const struct {
        const char* text;
        const char* domain;
        const char* user;
    } table[] = {{"ORLIMAR\\ann", "ORLIMAR", "ann"}, {"a\\b\\c", "a", "b\\c"}, {"ann", "", "ann"}};
    for (const auto& c : table) {
        CSspiSession s;
        s.SetIdentity("NTLM", c.text, "pw");
        EXPECT_EQ(s.Domain(), c.domain);
        EXPECT_EQ(s.User(), c.user);
        EXPECT_EQ(s.Package(), "NTLM");
    }
}

TEST(SspiSession, NtlmTwoLegsThroughGssNtlmssp) {
    if (!NtlmAvailable()) GTEST_SKIP() << "gss-ntlmssp is not installed (scripts/setup)";
    CSspiSession s;
    ASSERT_EQ(s.SetIdentity("NTLM", "ORLIMAR\\ann", "pw"), 0) << s.ErrorText();
    std::string negotiate, authenticate;
    ASSERT_EQ(s.FirstToken("HTTP@proxy.example", negotiate), 0) << s.ErrorText();
    ASSERT_GE(negotiate.size(), 12u);
    EXPECT_EQ(negotiate.substr(0, 12), std::string("NTLMSSP\0\x01\0\0\0", 12));
    ASSERT_EQ(s.NextToken("HTTP@proxy.example", testpeers::http::NtlmChallenge(), authenticate), 0) << s.ErrorText();
    ASSERT_GE(authenticate.size(), 12u);
    EXPECT_EQ(authenticate.substr(0, 12), std::string("NTLMSSP\0\x03\0\0\0", 12));
    // The user's name travels in the answer (UTF-16), the password does not.
    EXPECT_NE(authenticate.find(std::string("a\0n\0n\0", 6)), std::string::npos);
    EXPECT_EQ(authenticate.find("pw"), std::string::npos);
}

TEST(SspiSession, RefusedChallengeGives881) {
    if (!NtlmAvailable()) GTEST_SKIP() << "gss-ntlmssp is not installed (scripts/setup)";
    CSspiSession s;
    ASSERT_EQ(s.SetIdentity("NTLM", "ORLIMAR\\ann", "pw"), 0);
    std::string token;
    ASSERT_EQ(s.FirstToken("HTTP@proxy.example", token), 0);
    // A whole challenge message the mechanism still refuses: a flag set it cannot agree to.
    std::string challenge = testpeers::http::NtlmChallenge();
    challenge[20] = challenge[21] = challenge[22] = challenge[23] = 0;
    EXPECT_EQ(s.NextToken("HTTP@proxy.example", challenge, token), SspiResult::CannotConsume);
    EXPECT_EQ(s.ErrorText().rfind("Error consuming security token (0x", 0), 0u) << s.ErrorText();
    EXPECT_TRUE(token.empty());
}

// What is not a whole challenge of the package never reaches the library: gss-ntlmssp reads
// from nothing when given a context and no token.
TEST(SspiSession, AChallengeThatIsNoWholeMessageIsRefusedBeforeTheLibrary) {
    if (!NtlmAvailable()) GTEST_SKIP() << "gss-ntlmssp is not installed (scripts/setup)";
    const std::string whole = testpeers::http::NtlmChallenge();
    std::string badPairs = whole;
    badPairs[whole.size() - 2] = 9;  // the end pair claims a value past the message
    // A challenge that says its target is a domain (or a server) and names none: the library
    // writes through a null pointer when it reads that name in Unicode.
    std::string unnamedTarget = whole;
    unnamedTarget.replace(12, 4, std::string(4, '\0'));
    std::string unnamedServer = unnamedTarget;
    unnamedServer[22] = static_cast<char>((unnamedServer[22] & ~0x01) | 0x02);  // a server's
    const struct {
        const char* name;
        std::string token;
    } cases[] = {
        {"empty", ""},
        {"not a message", "not a challenge"},
        {"signature only", std::string("NTLMSSP\0\x02\0\0\0", 12)},
        {"negotiate message", std::string("NTLMSSP\0\x01\0\0\0", 12) + std::string(20, '\0')},
        {"target information cut", whole.substr(0, whole.size() - 3)},
        {"target information pairs overrun", badPairs},
        {"a domain target without its name", unnamedTarget},
        {"a server target without its name", unnamedServer},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CSspiSession s;
        ASSERT_EQ(s.SetIdentity("NTLM", "ORLIMAR\\ann", "pw"), 0);
        std::string token = "left";
        ASSERT_EQ(s.FirstToken("HTTP@proxy.example", token), 0);
        EXPECT_EQ(s.NextToken("HTTP@proxy.example", c.token, token), SspiResult::UnreadableToken);
        EXPECT_TRUE(token.empty());
        EXPECT_FALSE(s.ErrorText().empty());
        // A first token again starts over rather than going on from the refused step.
        ASSERT_EQ(s.FirstToken("HTTP@proxy.example", token), 0) << s.ErrorText();
        EXPECT_EQ(token.substr(0, 12), std::string("NTLMSSP\0\x01\0\0\0", 12));
        EXPECT_EQ(s.NextToken("HTTP@proxy.example", whole, token), 0) << s.ErrorText();
    }
}

TEST(SspiSession, NegotiateWithoutTicketsFailsWithItsText) {
    CSspiSession s;
    // No Kerberos here: either the credentials or the first token are refused, with a text.
    int r = s.SetIdentity("Negotiate", "", "");
    std::string token;
    if (r == 0) r = s.FirstToken("HTTP@proxy.example", token);
    EXPECT_TRUE(r == SspiResult::CannotAcquire || r == SspiResult::CannotInitialize) << r;
    EXPECT_FALSE(s.ErrorText().empty());
    EXPECT_NE(s.ErrorText().find("(0x"), std::string::npos) << s.ErrorText();
}

}  // namespace
}  // namespace acctlink
