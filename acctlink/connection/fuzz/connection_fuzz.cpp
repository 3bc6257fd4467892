// The connection string's put and parse, the trace mask, and an answer's character set, on
// arbitrary text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "acctlink/connection/answertext.h"
#include "acctlink/connection/qbconnection.h"

namespace {

// The split pairs keys and values by their order alone, so a quoted value written before any
// key goes with a later key; the mask reads a value after its key, as people write them.
bool KeysBeforeValues(const std::string& text) {
    bool inValue = false;
    int open = 0;  // keys read whose value has not come yet
    for (char c : text) {
        if (c == '"') {
            if (inValue && --open < 0) return false;
            inValue = !inValue;
        } else if (c == '=' && !inValue) {
            if (++open > 1) return false;
        }
    }
    return true;
}

}  // namespace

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
    const bool split = acctlink::SplitConnectionString(text, keys, values);
    std::string masked = platform::secrets::MaskSecrets(text);
    // Every value the connection string reads under a secret key is hidden by the mask.
    std::vector<std::string> maskedKeys, maskedValues;
    if (split && KeysBeforeValues(text) &&
        acctlink::SplitConnectionString(masked, maskedKeys, maskedValues) && maskedKeys == keys) {
        for (size_t k = 0; k < keys.size(); ++k) {
            // Keys the connection knows are plain names.
            if (keys[k].empty() || keys[k].find_first_not_of(
                                       "abcdefghijklmnopqrstuvwxyz0123456789") != std::string::npos)
                continue;
            const std::string probe = keys[k] + "=\"x\"";
            const bool secret = platform::secrets::MaskSecrets(probe) != probe;
            if (secret && !values[k].empty() && maskedValues[k] != "(hidden)") __builtin_trap();
        }
    }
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
