#include "acctlink/search/searchreader.h"

#include <cstring>

#include "acctlink/base/bytetext.h"
#include "acctlink/base/codepage.h"
#include "acctlink/xml/xmlescape.h"

namespace acctlink {

namespace {

constexpr size_t kStatusWindow = 1000;

// Most names differ in their first letter: that is looked at before a call.
inline bool Equal(const char* a, const char* b) {
    return (a[0] | 0x20) == (b[0] | 0x20) && StrCompareNoCase(a, b) == 0;
}

// The status after a marker: the code's text, or false when a piece cannot be found.
bool StatusAfter(const std::string& copy, const char* marker, std::string& code) {
    size_t at = copy.find(marker);
    if (at == std::string::npos) return false;
    at = copy.find("QueryRs", at);
    if (at == std::string::npos) return false;
    at = copy.find("statusCode=\"", at);
    if (at == std::string::npos) return false;
    at += 12;
    size_t end = copy.find('"', at);
    if (end == std::string::npos) return false;
    code = copy.substr(at, end - at);
    return true;
}

}  // namespace

int CQBSearchReader::CheckStatus(const char* text, bool online, std::string& message) {
    // Only the window is read: the answer may be megabytes long.
    if (!text) text = "";
    std::string copy(text, strnlen(text, kStatusWindow));
    message.clear();
    for (const char* marker : {"SignonMsgsRs", "QBXMLMsgsRs"}) {
        if (!online && std::strcmp(marker, "SignonMsgsRs") == 0) continue;
        std::string code;
        if (!StatusAfter(copy, marker, code)) {
            message = "Failure to parse string.";
            return 901;
        }
        if (code == "0") continue;
        size_t at = copy.find("statusMessage=\"");
        size_t end = at == std::string::npos ? at : copy.find('"', at + 15);
        if (end == std::string::npos) {
            message = "Failure to parse string.";
            return 901;
        }
        CDynString decoded;
        decoded.Assign(copy.substr(at + 15, end - at - 15).c_str());
        XmlUnescapeString(decoded, 0);
        message = decoded.GetBuffer();
        return StrToInt(code.c_str());
    }
    return 0;
}

int CQBSearchReader::Parse(const char* text) {
    m_parser.Reset();
    m_parser.SetCodePage(m_codePage);
    m_parser.SetBuildDOM(false);
    // The results are copied out as they pass: a copy of the whole answer is never read.
    m_parser.SetKeepOriginalText(false);
    m_parser.SetHandler(this);
    int r = m_parser.ParseText(text ? text : "");
    m_parser.SetHandler(nullptr);
    if (r) return r;
    // An answer cut off inside an element is broken, not short.
    if (m_depth != 0) return XmlResult::UnbalancedDocument;
    return error;
}

bool CQBSearchReader::IsResultElement(const char* name) const {
    if (m_expected == "Item*Ret") {
        size_t n = std::strlen(name);
        return n >= 7 && std::strncmp(name, "Item", 4) == 0 &&
               std::strcmp(name + n - 3, "Ret") == 0;
    }
    return std::strcmp(m_expected.c_str(), name) == 0;
}

void CQBSearchReader::AttributesOfResponse() {
    for (int i = 0; i < m_parser.GetAttrCount(); ++i) {
        const char* name = m_parser.GetAttrName(i);
        const char* value = m_parser.GetAttrValue(i);
        if (!name || !value) continue;
        if (Equal(name, "iteratorID")) iteratorId = value;
        if (Equal(name, "iteratorRemainingCount")) remaining = StrToInt(value);
    }
}

int CQBSearchReader::OnEvalEntity(const char* name, CDynString& value) {
    static const struct {
        const char* name;
        const char* value;
    } predefined[] = {{"lt", "<"}, {"gt", ">"}, {"amp", "&"}, {"apos", "'"}, {"quot", "\""}};
    for (const auto& entity : predefined)
        if (std::strcmp(name, entity.name) == 0) return value.Assign(entity.value);
    if (name[0] != '#') return 0;
    bool hex = name[1] == 'x' || name[1] == 'X';
    const char* digits = name + (hex ? 2 : 1);
    if (!*digits) return 0;
    char32_t codePoint = 0;
    for (const char* p = digits; *p; ++p) {
        int d = std::isdigit(static_cast<unsigned char>(*p)) ? *p - '0'
                : hex && std::isxdigit(static_cast<unsigned char>(*p))
                    ? std::tolower(static_cast<unsigned char>(*p)) - 'a' + 10
                    : -1;
        if (d < 0) return 0;
        codePoint = codePoint * (hex ? 16 : 10) + static_cast<char32_t>(d);
        if (codePoint > 0x10FFFF) return 0;
    }
    // One the code page cannot hold stays as written.
    std::string bytes;
    if (codePoint && EncodeCodePoint(codePoint, m_codePage, bytes))
        return value.AssignN(bytes.data(), static_cast<int>(bytes.size()));
    return 0;
}

void CQBSearchReader::CopyStartTag(const char* name, const char* qualifiedName) {
    // Without a prefix the name is the parser's open one, whose length it knows.
    const int known = name == qualifiedName ? m_parser.ReportedNameLength() : -1;
    const size_t length =
        known >= 0 && name[known] == 0 ? static_cast<size_t>(known) : std::strlen(name);
    char* out = results.Room(length + 2);
    *out = '<';
    std::memcpy(out + 1, name, length);
    out[length + 1] = '>';
    if (m_openNames.size() <= static_cast<size_t>(m_depth)) m_openNames.resize(m_depth + 16);
    m_openNames[m_depth] = {results.TextLength() + 1, length};
    results.Wrote(length + 2);
}

void CQBSearchReader::CopyEndTag() {
    // The start tag's name: an end tag naming another fails the parse right after its event,
    // and a failed parse keeps no copy.
    const NameInCopy open = m_openNames[m_depth + 1];
    char* out = results.Room(open.length + 3);
    out[0] = '<';
    out[1] = '/';
    // Read after the room is made: making it may move the copy.
    std::memcpy(out + 2, results.Text() + open.at, open.length);
    out[open.length + 2] = '>';
    results.Wrote(open.length + 3);
}

int CQBSearchReader::OnStartElement(const char*, const char* localName, const char* qualifiedName,
                                    bool) {
    const char* n = localName ? localName : "";
    ++m_depth;
    if (++m_elements == 3) AttributesOfResponse();
    if (!m_capturing) {
        if (!IsResultElement(n)) return 0;
        results.Restart();
        m_capturing = true;
        m_resultDepth = m_depth;
        m_id.clear();
        m_name.clear();
        m_haveId = m_idEmpty = m_nameFromName = false;
        m_lookForId = m_lookForName = true;
        m_collect = nullptr;
        m_collectDepth = 0;
    } else {
        bool idElement = Equal(n, "TxnID") || Equal(n, "ListID");
        if (m_lookForId && idElement) {
            m_lookForId = false;
            if (Equal(n, "TxnID")) m_lookForName = false;
            m_collect = &m_id;
            m_collectingId = true;
            m_collectDepth = m_depth;
        }
        if (m_nameFromName) {
            // A FullName right after a Name holds the parent's name too, and wins.
            m_nameFromName = false;
            if (Equal(n, "FullName")) {
                m_name.clear();
                m_collect = &m_name;
                m_collectingId = false;
                m_collectDepth = m_depth;
            }
        }
        if (m_lookForName && (Equal(n, "FullName") || Equal(n, "Name"))) {
            m_lookForName = false;
            m_nameFromName = Equal(n, "Name");
            m_collect = &m_name;
            m_collectingId = false;
            m_collectDepth = m_depth;
        }
    }
    CopyStartTag(n, qualifiedName);
    return 0;
}

int CQBSearchReader::OnCharacters(const char* text, int length) {
    if (!m_capturing || length <= 0) return 0;
    // The aggregate is loaded into a record later, so its text goes back in escaped. Most texts
    // need none: each is copied whole first, so that where the copy ends waits on no scan of
    // it, and the part from its first byte to escape is rewritten when there is one.
    char* out = results.Room(static_cast<size_t>(length));
    std::memcpy(out, text, static_cast<size_t>(length));
    results.Wrote(static_cast<size_t>(length));
    const int plain = XmlPlainLength(out, length);
    if (plain < length) {
        results.TakeBack(static_cast<size_t>(length - plain));
        if (m_escaped.GetLength()) m_escaped.Resize(0);
        if (int r = AppendXmlEscaped(text + plain, length - plain, m_codePage, m_escaped)) return r;
        const size_t escaped = static_cast<size_t>(m_escaped.GetLength());
        std::memcpy(results.Room(escaped), m_escaped.GetBuffer(), escaped);
        results.Wrote(escaped);
    }
    if (m_collect && m_depth == m_collectDepth)
        m_collect->append(text, static_cast<size_t>(length));
    return 0;
}

int CQBSearchReader::OnMarkedSection(const char* keyword, const char* text) {
    // A CDATA section is element text, as the document store reads it for a record.
    if (!keyword || std::strcmp(keyword, "CDATA") != 0 || !text) return 0;
    return OnCharacters(text, static_cast<int>(std::strlen(text)));
}

int CQBSearchReader::OnEndElement(const char*, const char* localName, const char*, bool) {
    const char* n = localName ? localName : "";
    int depth = m_depth--;
    if (!m_capturing) return 0;
    if (m_collect && depth == m_collectDepth) {
        if (m_collectingId) {
            m_haveId = true;
            m_idEmpty = m_id.empty();
        }
        m_collect = nullptr;
        m_collectDepth = 0;
    }
    CopyEndTag();
    if (depth != m_resultDepth || !IsResultElement(n)) return 0;
    if (m_haveId && m_idEmpty) {
        error = 901;
        message = "Internal Error: Failed to find ID.";
        return 0;
    }
    const char* aggregate = results.Finish();
    const char* id = results.Add(m_id.data(), m_id.size());
    results.Push(aggregate, id, results.Add(m_name.data(), m_name.size()));
    m_capturing = false;
    return 0;
}

}  // namespace acctlink
