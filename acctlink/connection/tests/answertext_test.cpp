// An answer's text is read by the character set it declares before the component's code page.
#include "acctlink/connection/answertext.h"

#include <gtest/gtest.h>

#include <string>

namespace acctlink {
namespace {

// The same text in two byte forms, as the cases use them: UTF-8, and the single-byte code page
// 1252. Each case expects whichever form its conversion should produce.
const std::string kZoeUtf8 = "Zo\xc3\xab \xc3\x85sa";
const std::string kZoe1252 = "Zo\xeb \xc5sa";

// Each case gives a body, the HTTP header text, the component's code page (0 for an ANSI
// component, 1252, or 65001 for UTF-8) and the expected body. The XML declaration wins over the
// HTTP charset, a byte-order mark is removed and read as UTF-8, a set the program does not know
// leaves the bytes alone, and a character the code page lacks becomes a question mark.
TEST(AnswerText, ReadByWhatItDeclares) {
    const struct {
        const char* name;
        std::string body;
        std::string headers;
        int codePage;
        std::string read;  // the body afterwards
    } cases[] = {
        {"XML says UTF-8, ANSI component",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><N>" + kZoeUtf8 + "</N>", "", 0,
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><N>" + kZoe1252 + "</N>"},
        {"XML says UTF-8, UTF-8 component",
         "<?xml version='1.0' encoding='utf-8' ?><N>" + kZoeUtf8 + "</N>", "", 65001,
         "<?xml version='1.0' encoding='utf-8' ?><N>" + kZoeUtf8 + "</N>"},
        {"XML says windows-1252, UTF-8 component",
         "<?xml version=\"1.0\" encoding=\"windows-1252\"?><N>" + kZoe1252 + "</N>", "", 65001,
         "<?xml version=\"1.0\" encoding=\"windows-1252\"?><N>" + kZoeUtf8 + "</N>"},
        {"HTTP charset when XML says none", "<?xml version=\"1.0\" ?><N>" + kZoe1252 + "</N>",
         "HTTP/1.1 200 OK\r\nContent-Type: application/xml; charset=ISO-8859-1\r\n", 65001,
         "<?xml version=\"1.0\" ?><N>" + kZoeUtf8 + "</N>"},
        {"XML's declaration wins over HTTP",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?><N>" + kZoeUtf8 + "</N>",
         "Content-Type: text/xml; charset=windows-1252\r\n", 65001,
         "<?xml version=\"1.0\" encoding=\"utf-8\"?><N>" + kZoeUtf8 + "</N>"},
        {"undeclared UTF-8", "<N>" + kZoeUtf8 + "</N>", "", 1252, "<N>" + kZoe1252 + "</N>"},
        {"undeclared, not UTF-8: the code page's own", "<N>" + kZoe1252 + "</N>", "", 1252,
         "<N>" + kZoe1252 + "</N>"},
        {"a byte-order mark is UTF-8", "\xEF\xBB\xBF<N>" + kZoeUtf8 + "</N>", "", 1252,
         "<N>" + kZoe1252 + "</N>"},
        {"beyond the code page: a question mark", "<N>Smile \xf0\x9f\x98\x80</N>", "", 1252,
         "<N>Smile ?</N>"},
        {"a set this program does not know stays",
         "<?xml version=\"1.0\" encoding=\"x-unknown\"?><N>" + kZoe1252 + "</N>", "", 65001,
         "<?xml version=\"1.0\" encoding=\"x-unknown\"?><N>" + kZoe1252 + "</N>"},
        {"plain ASCII is left alone", "<N>Plain</N>", "", 65001, "<N>Plain</N>"},
    };
    // SCOPED_TRACE names the failing case. The body is copied because AnswerToCodePage rewrites it
    // in place.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string body = c.body;
        AnswerToCodePage(body, c.headers, c.codePage);
        EXPECT_EQ(body, c.read);
    }
}

}  // namespace
}  // namespace acctlink
