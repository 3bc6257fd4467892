/*
 * Wraps a CXmlParser that builds the DOM and keeps the input text, and exposes it through
 * component calls and the settings channel. Nonzero results from parsing and selecting become this
 * component's error, with the parser's text for the code. Attribute calls check the index against
 * the current element's attribute count. XSubTree and XContents cut the kept input between offsets
 * the DOM recorded for the current element. Config tries its own names in a fixed order and hands
 * any other name to CConfigObject.
 */
#include "acctlink/xml/xmlcomponent.h"

#include "acctlink/base/resultcodes.h"

namespace acctlink {

namespace {

constexpr int kInvalidAttributeIndex = 101;
constexpr int kNoAttributes = 102;

struct FlagSetting {
    const char* name;
    xmlpimpl::Option option;
};

// Four boolean parser options share one query and set path in Config.
constexpr FlagSetting kFlagSettings[] = {
    {"IgnoreBadAttributePrefixes", xmlpimpl::IgnoreBadAttributePrefixes},
    {"IgnoreBadElementPrefixes", xmlpimpl::IgnoreBadElementPrefixes},
    {"AllowMoreThanOneRoot", xmlpimpl::AllowMoreThanOneRoot},
    {"AllowTextOutsideRoot", xmlpimpl::AllowTextOutsideRoot},
};

}  // namespace

CXmlComponent::CXmlComponent() {
    // DOM building and text keeping are switched on before the first Reset, so the first document
    // is built with both.
    m_parser.SetBuildDOM(true);
    m_parser.SetKeepOriginalText(true);
    Reset();
}

void CXmlComponent::Reset() {
    m_parser.Reset();
    // The component's charset mode and code page are applied after the parser reset, so each new
    // document takes their current values.
    m_parser.SetCharsetMode(CharsetMode());
    m_parser.SetCodePage(CodePage());
}

int CXmlComponent::Fail(int code) {
    // Zero passes through without touching the error state.
    return code ? SetError(*this, code, xmlpimpl::ErrorText(code)) : code;
}

int CXmlComponent::Input(const char* text) { return Fail(m_parser.ParseText(text)); }

int CXmlComponent::Select(const char* path) { return Fail(m_parser.SelectAbsolute(path)); }

int CXmlComponent::AttrCount(int* count) {
    *count = m_parser.GetAttrCount();
    return Result::NoError;
}

int CXmlComponent::CheckAttributeIndex(int index) {
    int count = m_parser.GetAttrCount();
    // An element without attributes reports kNoAttributes for any index, including 0, before the
    // range check runs.
    if (count == 0) return SetError(*this, kNoAttributes, "No attributes available.");
    if (index < 0 || index >= count) {
        return SetError(*this, kInvalidAttributeIndex, "Invalid attribute index.");
    }
    return Result::NoError;
}

int CXmlComponent::AttrName(int index, const char** name) {
    *name = "";
    if (int r = CheckAttributeIndex(index)) return r;
    *name = m_parser.GetAttrName(index);
    return Result::NoError;
}

int CXmlComponent::AttrValue(int index, const char** value) {
    *value = "";
    if (int r = CheckAttributeIndex(index)) return r;
    *value = m_parser.GetAttrValue(index);
    return Result::NoError;
}

int CXmlComponent::Slice(int fromField, int toField, CDynString& out, const char** text) {
    *text = "";
    out.Resize(0);
    // Without kept input there is nothing to cut from, so this fails; with no current node the
    // result is empty text and success.
    if (!m_parser.KeepOriginalText()) return Fail(XmlResult::SubtreeUnavailable);
    const CXmlDom& dom = m_parser.Dom();
    int node = dom.CurrentNode();
    if (!node) return Result::NoError;
    const CDynString& input = m_parser.InputCopy();
    int from = dom.Field(node, fromField);
    int to = dom.Field(node, toField);
    // The end is clamped to the kept input. An element whose end offset was never written keeps 0
    // there, so from >= to and the result is empty. Example: offsets 5 and 12 give the 7 bytes
    // starting at 5.
    if (to > input.GetLength()) to = input.GetLength();
    if (from < 0 || from >= to) return Result::NoError;
    if (int r = out.AssignN(input.GetBuffer() + from, to - from)) return r;
    *text = out.GetBuffer();
    return Result::NoError;
}

int CXmlComponent::XSubTree(const char** text) {
    // XSubTree and XContents differ only in the pair of DOM fields and the string holding the
    // copy, so each result stays valid until the same call runs again.
    return Slice(CXmlDom::kOuterStart, CXmlDom::kOuterEnd, m_subTree, text);
}

int CXmlComponent::XContents(const char** text) {
    return Slice(CXmlDom::kInnerStart, CXmlDom::kInnerEnd, m_contents, text);
}

int CXmlComponent::Config(CConfigItem& item, const char** answer) {
    // The first matching name decides, and a query answers whether that option bit is set.
    for (const FlagSetting& flag : kFlagSettings) {
        if (!item.NameIs(flag.name)) continue;
        if (item.IsQuery()) {
            BoolToResult(answer, (m_parser.Options() & flag.option) != 0);
        } else {
            m_parser.SetOption(flag.option, item.BoolValue());
        }
        return Result::NoError;
    }
    // Both names read and set the same keep-text switch.
    if (item.NameIs("KeepOriginalText") || item.NameIs("CacheContent")) {
        if (item.IsQuery()) return IntToResult(answer, m_parser.KeepOriginalText() ? 1 : 0);
        m_parser.SetKeepOriginalText(item.BoolValue());
        return Result::NoError;
    }
    if (item.NameIs("HTMLComments")) {
        if (item.IsQuery()) return IntToResult(answer, m_parser.HTMLComments() ? 1 : 0);
        m_parser.SetHTMLComments(item.BoolValue());
        return Result::NoError;
    }
    if (item.NameIs("XSubTree") || item.NameIs("XContents")) {
        // Setting either name is accepted and ignored; only a query returns text.
        if (!item.IsQuery()) return Result::NoError;
        const char* text = "";
        int r = item.NameIs("XSubTree") ? XSubTree(&text) : XContents(&text);
        if (r) return r;
        return TextToResult(answer, text);
    }
    if (item.NameIs("AddSGMLTag")) {
        // A query returns the current tag list, and a set adds through the parser and returns its
        // result.
        if (item.IsQuery()) return TextToResult(answer, m_parser.SgmlTagList().GetBuffer());
        return m_parser.AddSGMLTag(item.Value().GetBuffer());
    }
    return CConfigObject::Config(item, answer);
}

}  // namespace acctlink
