// The streaming reader of a search answer: it checks the answer's status in its first 1000
// characters, then takes the parser's notifications and copies every result element out of
// the stream (its aggregate, id and name) without building the document.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "acctlink/search/searchresults.h"
#include "acctlink/xml/xmlparser.h"

namespace acctlink {

class CQBSearchReader : public CXmlEvents {
public:
    // expected: the result element's name, or "Item*Ret" for any element named Item...Ret.
    CQBSearchReader(std::string expected, int codePage)
        : m_expected(std::move(expected)), m_codePage(codePage) {}

    // The status of the answer: 0 passes; otherwise the status code (901 when none can be
    // found) with its message.
    static int CheckStatus(const char* text, bool online, std::string& message);

    // Parses the whole answer: the parser's code, else the reader's own (901 for a result
    // whose id element is empty), else 0.
    int Parse(const char* text);

    CSearchResults results;
    std::string iteratorId;
    int remaining = 0;
    std::string message;
    int error = 0;

    int OnStartElement(const char* uri, const char* localName, const char* qualifiedName,
                       bool isEmpty) override;
    int OnEndElement(const char* uri, const char* localName, const char* qualifiedName,
                     bool isEmpty) override;
    int OnCharacters(const char* text, int length) override;
    int OnMarkedSection(const char* keyword, const char* text) override;
    // The parser leaves references to its sink when it builds no document.
    int OnEvalEntity(const char* name, CDynString& value) override;
    bool WantsRawChars() const override { return false; }
    bool WantsIgnorableWhitespace() const override { return false; }

private:
    bool IsResultElement(const char* name) const;
    void AttributesOfResponse();
    void CopyStartTag(const char* name, const char* qualifiedName);
    void CopyEndTag();

    std::string m_expected;
    int m_codePage;
    CXmlParser m_parser;
    int m_elements = 0;
    int m_depth = 0;
    bool m_capturing = false;
    // Where each open element's name stands in the copy of the result being read (by depth):
    // an end tag copies the name its start tag wrote.
    struct NameInCopy {
        size_t at, length;
    };
    std::vector<NameInCopy> m_openNames;
    CDynString m_escaped;
    int m_resultDepth = 0;
    // The id and name of the result being copied; a text is collected whole, however the
    // parser cuts it, while its element is open.
    std::string m_id, m_name;
    bool m_haveId = false, m_idEmpty = false;
    bool m_lookForId = false, m_lookForName = false, m_nameFromName = false;
    int m_collectDepth = 0;  // depth of the id or name element being collected, 0 none
    std::string* m_collect = nullptr;
    bool m_collectingId = false;
};

}  // namespace acctlink
