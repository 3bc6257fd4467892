// Feeds a document to the parser whole, in pieces and to the byte machine alone (the three must
// agree to the byte), builds the store, then runs path queries and writes content back. Input
// layout: one byte of options, the document up to the first NUL, then path queries separated by
// line feeds.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "acctlink/xml/xmlcomponent.h"
#include "acctlink/xml/xmlparser.h"

using namespace acctlink;

namespace {

struct Result {
    int code;
    std::string store;
    std::string input;
    std::string events;
};

enum class Listener { None, EveryByte, Events };

// Logs what the parser reports; a listener of every byte makes the parser take the byte machine
// alone, the reference for the steps that take runs and whole elements at once.
struct Log : CXmlEvents {
    std::string log;
    bool everyByte = true;
    int Add(char kind, const char* text, size_t length) {
        // Adjacent texts are joined: how text is cut into events is not a result.
        if (kind == 'C' && log.size() > 1 && log.back() == '\x01') {
            log.pop_back();
        } else {
            log += kind;
        }
        log.append(text, length);
        log += kind == 'C' ? '\x01' : '\x02';
        return 0;
    }
    int Add(char kind, const char* text) { return Add(kind, text, std::strlen(text)); }
    int OnCharacters(const char* text, int length) override {
        return Add('C', text, static_cast<size_t>(length));
    }
    int OnComment(const char* text) override { return Add('M', text); }
    int OnEndElement(const char* uri, const char* local, const char* qname, bool e) override {
        return Add('E', (std::string(uri) + "|" + local + "|" + qname + (e ? "|e" : "")).c_str());
    }
    int OnIgnorableWhitespace(const char* text) override { return Add('W', text); }
    int OnSpecialSection(const char* text) override { return Add('D', text); }
    int OnProcessingInstruction(const char* text) override { return Add('P', text); }
    int OnStartElement(const char* uri, const char* local, const char* qname, bool e) override {
        return Add('S', (std::string(uri) + "|" + local + "|" + qname + (e ? "|e" : "")).c_str());
    }
    bool WantsRawChars() const override { return everyByte; }
};

Result ParseWith(uint8_t options, const std::string& doc, size_t piece,
                 Listener listener = Listener::None) {
    static const int codePages[] = {0, 65001, 932, 1252};
    CXmlParser parser;
    Log log;
    log.everyByte = listener == Listener::EveryByte;
    if (listener != Listener::None) parser.SetHandler(&log);
    parser.SetValidate(!(options & 1));
    parser.SetBuildDOM(!(options & 2));
    parser.SetHTMLComments(options & 4);
    parser.SetCharsetMode((options >> 3) & 1);
    parser.SetOption(xmlpimpl::AllowTextOutsideRoot, options & 16);
    parser.SetCodePage(codePages[(options >> 5) & 3]);
    if (options & 128) parser.AddSGMLTag("p");
    // The copy of the input is made as a reader of events would have it.
    if (listener == Listener::Events) parser.SetKeepOriginalText(false);
    parser.Reset();
    Result r{0, {}, {}, {}};
    for (size_t at = 0; at < doc.size() && !r.code; at += piece) {
        r.code = parser.Parse(doc.data() + at, static_cast<int>(std::min(piece, doc.size() - at)));
    }
    r.store.assign(parser.Dom().Store().GetBuffer(), parser.Dom().Store().GetLength());
    r.input.assign(parser.InputCopy().GetBuffer(), parser.InputCopy().GetLength());
    r.events = log.log;
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    uint8_t options = data[0];
    const char* rest = reinterpret_cast<const char*>(data + 1);
    size_t restSize = size - 1;
    const void* nul = std::memchr(rest, 0, restSize);
    size_t docSize = nul ? static_cast<size_t>(static_cast<const char*>(nul) - rest) : restSize;
    std::string doc(rest, docSize);
    std::string queries = nul ? std::string(rest + docSize + 1, restSize - docSize - 1) : "";

    Result whole = ParseWith(options, doc, doc.size() + 1);
    Result pieces = ParseWith(options, doc, 1 + doc.size() % 5);
    Result bytes = ParseWith(options, doc, doc.size() + 1, Listener::EveryByte);
    if (whole.code != pieces.code || whole.store != pieces.store || whole.input != pieces.input ||
        whole.code != bytes.code || whole.store != bytes.store || whole.input != bytes.input) {
        __builtin_trap();
    }
    for (size_t piece : {doc.size() + 1, 1 + doc.size() % 5}) {
        Result events = ParseWith(options, doc, piece, Listener::Events);
        if (events.code != bytes.code || events.store != bytes.store ||
            events.events != bytes.events) {
            __builtin_trap();
        }
    }

    CXmlComponent component;
    component.Parser().SetCodePage((options >> 5) & 1 ? 65001 : 0);
    component.Reset();
    component.Input(doc.c_str());
    std::vector<std::string> paths{"/"};
    size_t start = 0;
    while (start <= queries.size()) {
        size_t end = queries.find('\n', start);
        if (end == std::string::npos) end = queries.size();
        paths.push_back(queries.substr(start, end - start));
        start = end + 1;
    }
    for (const std::string& path : paths) {
        component.Select(path.c_str());
        const char* text = nullptr;
        component.XSubTree(&text);
        component.XContents(&text);
        int count = 0;
        component.AttrCount(&count);
        for (int i = 0; i <= count; ++i) {
            component.AttrName(i, &text);
            component.AttrValue(i, &text);
        }
        CDynString out;
        component.Parser().WriteContent(out);
        // What was written must read back.
        CXmlParser again;
        again.SetBuildDOM(true);
        again.SetCodePage(component.Parser().CodePage());
        again.SetOption(xmlpimpl::IgnoreBadElementPrefixes, true);
        std::string wrapped = std::string("<r>") + out.GetBuffer() + "</r>";
        if (again.ParseText(wrapped.c_str()) != 0) __builtin_trap();
        CXmlDom& dom = component.Parser().Dom();
        (void)dom.GetQualifiedName();
        (void)dom.GetExpandedName();
        (void)dom.CurrentNodeValue();
    }
    return 0;
}
