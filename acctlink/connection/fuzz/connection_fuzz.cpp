// The connection string's put and parse, and the trace mask, on arbitrary text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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
    return 0;
}
