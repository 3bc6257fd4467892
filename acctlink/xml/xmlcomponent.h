// An XML component with the settings channel: it parses a document into its store, keeping
// the input text, so the text of any selected element can be handed out as it was received.
#pragma once

#include "acctlink/base/configobject.h"
#include "acctlink/xml/xmlparser.h"

namespace acctlink {

class CXmlComponent : public CConfigObject {
public:
    CXmlComponent();

    int Config(CConfigItem& item, const char** answer) override;

    // Starts a new document: the parser is emptied and takes this component's text settings.
    void Reset();
    int Input(const char* text);
    int Select(const char* path);
    int AttrCount(int* count);
    int AttrName(int index, const char** name);
    int AttrValue(int index, const char** value);
    int XSubTree(const char** text);
    int XContents(const char** text);

    CXmlParser& Parser() { return m_parser; }

private:
    int Fail(int code);
    int CheckAttributeIndex(int index);
    int Slice(int fromField, int toField, CDynString& out, const char** text);

    CDynString m_subTree;
    CDynString m_contents;
    CXmlParser m_parser;
};

}  // namespace acctlink
