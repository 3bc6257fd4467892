#include "acctlink/base/secretmask.h"

#include <gtest/gtest.h>

using acctlink::MaskSecrets;

TEST(MaskSecrets, Table) {
    struct Case {
        const char* in;
        const char* out;
    };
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
