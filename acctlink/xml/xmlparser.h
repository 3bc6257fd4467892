// The byte-fed XML push parser: a character state machine that reports what it recognises to
// an optional event handler and, with BuildDOM, writes the tree into its document store, which
// the path queries then walk. Input may arrive in pieces of any size with the same results.
#pragma once

#include <cstdint>

#include "acctlink/base/dynstring.h"
#include "acctlink/xml/xmlattrlist.h"
#include "acctlink/xml/xmldom.h"
#include "acctlink/xml/xmlopenelements.h"
#include "acctlink/xml/xmlresult.h"

namespace acctlink {

// Every operation returns 0 to go on, or a code that stops the parse and reaches the caller.
class CXmlEvents {
public:
    virtual ~CXmlEvents() = default;
    virtual int OnCharacters(const char* text, int length);
    virtual int OnComment(const char* text);
    virtual int OnEndElement(const char* uri, const char* localName, const char* qualifiedName,
                             bool isEmpty);
    virtual int OnEndPrefixMapping(const char* prefix);
    virtual int OnError(int code, const char* text);
    // The value may be replaced; the replacement becomes the reference's value.
    virtual int OnEvalEntity(const char* name, CDynString& value);
    virtual int OnIgnorableWhitespace(const char* text);
    virtual int OnSpecialSection(const char* text);
    virtual int OnProcessingInstruction(const char* text);
    virtual int OnMarkedSection(const char* keyword, const char* text);
    virtual int OnStartElement(const char* uri, const char* localName, const char* qualifiedName,
                               bool isEmpty);
    virtual int OnStartPrefixMapping(const char* prefix, const char* uri);
    virtual int OnRawChar(char c);
    // False when OnRawChar is left as it is: runs of bytes are then taken without a call each.
    virtual bool WantsRawChars() const;
    // False lets the parser pass white space between tags over without a call where it can.
    virtual bool WantsIgnorableWhitespace() const;
};

class xmlpimpl {
public:
    enum Option : uint32_t {
        IgnoreBadAttributePrefixes = 1,
        IgnoreBadElementPrefixes = 2,
        AllowMoreThanOneRoot = 4,
        AllowTextOutsideRoot = 8,
    };

    xmlpimpl();
    virtual ~xmlpimpl() = default;
    xmlpimpl(const xmlpimpl&) = delete;
    xmlpimpl& operator=(const xmlpimpl&) = delete;

    void Reset();
    int ParseText(const char* text);
    int Parse(const char* data, int count);
    int FeedChar(char c);
    int ParseChar(char c);
    static const char* ErrorText(int code);

    // Options, set by the owner before parsing.
    void SetValidate(bool on);
    bool Validate() const { return m_validate; }
    void SetBuildDOM(bool on) { m_buildDom = on; }
    bool BuildDOM() const { return m_buildDom; }
    void SetKeepOriginalText(bool on) { m_keepOriginalText = on; }
    bool KeepOriginalText() const { return m_keepOriginalText; }
    void SetHTMLComments(bool on) { m_htmlComments = on; }
    bool HTMLComments() const { return m_htmlComments; }
    uint32_t Options() const { return m_options; }
    void SetOptions(uint32_t options) { m_options = options; }
    void SetOption(Option option, bool on);
    int CharsetMode() const { return m_charsetMode; }
    void SetCharsetMode(int mode) { m_charsetMode = mode; }
    // The code page of the document's bytes: character references are encoded in it and
    // written content is escaped by its code points. 0 is the system ANSI code page.
    int CodePage() const { return m_codePage; }
    void SetCodePage(int codePage) { m_codePage = codePage; }
    void SetHandler(CXmlEvents* handler) { m_handler = handler; }
    int AddSGMLTag(const char* name);
    const CDynString& SgmlTagList() const { return m_sgmlTags; }

    // Attributes of the start tag being reported, else of the current node.
    const char* GetAttrName(int index) const;
    const char* GetAttrValue(int index) const;
    int GetAttrCount() const;
    // While an element's start or end is reported: the length of its qualified name, or -1
    // when the parse keeps no open elements (without validation).
    int ReportedNameLength() const {
        return m_validate && m_openElements.GetCount() ? m_openElements.LastNameLength() : -1;
    }

    // Path queries over the store.
    int SelectPath(const char* path, bool topLevel = true);
    const CDynString& CurrentPath() const { return m_currentPath; }
    CXmlDom& Dom() { return m_dom; }
    const CDynString& InputCopy() const { return m_input; }
    int Position() const { return m_position; }

private:
    int WalkPath(char* path);
    int WalkSteps(char* path);
    int SelectChildByName(char* step, char* end);
    int AppendPathStep(const char* text, int length);

private:
    int ParseEachByte(const char* data, int count);
    int RunLength(const char* data, int count) const;
    CDynString* RunTarget();
    int TakeRun(const char* run, int n);
    int ParseRuns(const char* data, int count);
    int ParseSimpleElements(const char* data, int count, int& i, int positionBase);
    int Deliver(const char* text, int length);
    int AddElementText(const char* text, int length);
    int GatherTextInPlace();
    int FlushText(int mode);
    int ResolveEntity(char terminator);
    int BeginStartTag();
    int TakeAttributeName();
    int AddAttribute();
    int ResolveElementPrefix(const char* name, int length, const char** uri, const char** localName,
                             int* entry);
    int ResolveAttributePrefix(const char* name, const char** uri, const char** localName,
                               int* entry);
    int ReportIgnoredPrefix(int code);
    int StartElement(bool isEmpty);
    int EmptyElement();
    int EndOfStartTag();
    int EndElement(bool isEmpty, bool automatic);
    int EndLastSgmlElement();
    bool IsSgmlTag(const char* name) const;
    int Emit(int kind);
    int EmitMarkedSection();
    int AppendReferenceValue(int targetState);

    CXmlDom m_dom;
    CXmlEvents* m_handler = nullptr;
    uint8_t m_state = 0;
    char m_previous = 0;
    char m_beforePrevious = 0;
    bool m_inStartElement = false;
    bool m_inScript = false;
    // Set once an element name with a prefix is met: end tags are then scanned, not
    // matched against the open name alone.
    bool m_prefixedName = false;
    CDynString m_text;
    CDynString m_referenceName;
    CDynString m_name;
    CDynString m_referenceValue;
    CDynString m_elementName;
    CDynString m_attributeName;
    int32_t m_charsetMode = 0;
    int32_t m_position = 0;
    int32_t m_tagStart = 0;
    CDynString m_currentPath;
    CDynString m_input;
    CXmlAttrList m_attributes;
    CXmlOpenElements m_openElements;
    CXmlAttrList m_namespaces;
    uint32_t m_options = AllowMoreThanOneRoot | AllowTextOutsideRoot;
    bool m_validate = true;
    bool m_buildDom = false;
    bool m_keepOriginalText = true;
    bool m_htmlComments = false;
    int32_t m_declarationDepths[CXmlAttrList::kCapacity + 1] = {};
    CDynString m_sgmlTags;
    int32_t m_codePage = 0;
};

// The parser as the record objects use it: it remembers the last absolute path so that the
// content of the selected node can be written back as XML.
class CXmlParser : public xmlpimpl {
public:
    int SelectAbsolute(const char* path);
    int ChildCount();
    int WriteContent(CDynString& out);
    const CDynString& LastPath() const { return m_lastPath; }

private:
    int WriteElement(int element, CDynString& out);
    int AppendEscaped(const char* text, CDynString& out);

    CDynString m_lastPath;
};

}  // namespace acctlink
