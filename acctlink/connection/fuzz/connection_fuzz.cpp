// The connection string's put and parse, the trace mask, and an answer's character set, on
// arbitrary text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "acctlink/connection/answertext.h"
#include "acctlink/connection/qbconnection.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string cstring(text.c_str());
    acctlink::CQBConnection conn;
    if (conn.SetConnectionString(cstring.c_str()) == 0) {
        conn.ParseConnectionString();
        (void)conn.IsOnline();
        conn.SetConnectionStringKey("QBOEFinalSessionTicket", "x");
        conn.RemoveConnectionStringKey("QBOEFinalSessionTicket");
    }
    std::vector<std::string> keys, values;
    acctlink::SplitConnectionString(text, keys, values);
    std::string masked = acctlink::MaskSecrets(text);
    acctlink::ParsedUrl url;
    acctlink::ParseHttpUrl(text, url);
    (void)acctlink::PercentEncode(text);
    // The first line plays the headers, the rest the body.
    const size_t cut = text.find('\n');
    const std::string headers = cut == std::string::npos ? std::string() : text.substr(0, cut);
    for (int codePage : {0, 65001, 1251}) {
        std::string body = cut == std::string::npos ? text : text.substr(cut + 1);
        acctlink::AnswerToCodePage(body, headers, codePage);
    }
    return 0;
}
