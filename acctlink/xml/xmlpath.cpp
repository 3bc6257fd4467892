// Path queries over the document store and the writing of a node's content as XML.
#include <cstring>
#include <string>

#include "acctlink/base/bytetext.h"
#include "acctlink/base/codepage.h"
#include "acctlink/base/resultcodes.h"
#include "acctlink/xml/xmlescape.h"
#include "acctlink/xml/xmlnames.h"
#include "acctlink/xml/xmlparser.h"

namespace acctlink {

namespace {

// True only for a non-empty run of ASCII digits, so an empty predicate such as "item[]" is refused
// rather than read as zero.
bool IsDigits(const char* begin, const char* end) {
    if (begin == end) return false;
    for (const char* p = begin; p < end; ++p) {
        if (*p < '0' || *p > '9') return false;
    }
    return true;
}

// Compares a NUL-terminated text with a counted range. The lengths must match, so "ab" against the
// range "abc" is false and no prefix match is possible.
bool Equal(const char* text, const char* begin, const char* end) {
    size_t n = static_cast<size_t>(end - begin);
    return std::strlen(text) == n && std::memcmp(text, begin, n) == 0;
}

// The end of a step: the next "/" outside brackets and quotes, or the end of the path.
char* StepEnd(char* p) {
    char quote = 0;
    int depth = 0;
    for (; *p; ++p) {
        if (quote) {
            if (*p == quote) quote = 0;
        } else if (*p == '\'' || *p == '"') {
            // A quote opens only inside brackets, so "a'b" outside a predicate stays ordinary
            // text. A slash inside a quoted value does not end the step: "a[@x='p/q']/b" ends at
            // the second slash.
            if (depth) quote = *p;
        } else if (*p == '[') {
            ++depth;
        } else if (*p == ']') {
            // A stray "]" at depth zero is ignored rather than driving the depth negative.
            if (depth) --depth;
        } else if (*p == '/' && depth == 0) {
            break;
        }
    }
    return p;
}

}  // namespace

int xmlpimpl::AppendPathStep(const char* text, int length) {
    // The separator is added only once the recorded path is longer than "/", so the root's name
    // after "/" gives "/Order", not "//Order".
    if (m_currentPath.GetLength() > 1) {
        if (int r = m_currentPath.AppendChar('/')) return r;
    }
    return m_currentPath.Append(text, length);
}

int xmlpimpl::SelectPath(const char* path, bool topLevel) {
    if (!path) path = "";
    if (!topLevel) return WalkPath(const_cast<char*>(path));
    // The walk writes into its copy of the path.
    CDynString copy;
    if (int r = copy.Assign(path)) return r;
    return WalkPath(copy.GetBuffer());
}

int xmlpimpl::WalkPath(char* path) {
    if (!*path) return Result::NoError;
    int root = m_dom.Root();
    if (!root) return XmlResult::DomUnavailable;
    // The "*N" form selects a store offset directly. An offset at or past the store length changes
    // nothing and still returns NoError, 0 means the root, and a negative offset or one that is
    // not an element is refused.
    if (*path == '*') {
        const char* number = path + 1;
        if (*number == '-') return XmlResult::InvalidXPath;
        long offset = StrToLong(number);
        if (offset >= m_dom.StoreLength()) return Result::NoError;
        if (offset == 0) {
            m_dom.SetCurrentNode(root);
            return Result::NoError;
        }
        if (offset < 0 || !m_dom.IsElementAt(static_cast<int>(offset)))
            return XmlResult::InvalidXPath;
        m_dom.SetCurrentNode(static_cast<int>(offset));
        return Result::NoError;
    }
    // A relative path walks from the current node and extends the recorded path as it stands.
    if (*path != '/') return WalkSteps(path);
    // An absolute path resets both the recorded path and the current node to the root before its
    // first step is checked.
    if (int r = m_currentPath.Assign("/")) return r;
    m_dom.SetCurrentNode(root);
    CDynString rootName;
    if (int r = m_dom.QualifiedName(root, rootName)) return r;
    char* step = path + 1;
    if (*step) {
        // The first step runs to the next slash with no bracket handling, so each of its
        // characters must pass IsNameChar.
        char* end = step;
        while (*end && *end != '/') ++end;
        if (!IsNameStart(*step)) return XmlResult::InvalidXPath;
        for (char* p = step; p < end; ++p) {
            if (!IsNameChar(*p)) return XmlResult::InvalidXPath;
        }
        // The first step may name the root in three ways: the DOM's expanded name, the root's
        // qualified name, or its local name. For example, "/p:Order" and "/Order" both match a
        // root written "p:Order".
        if (!Equal(m_dom.GetExpandedName(), step, end) && !Equal(rootName.GetBuffer(), step, end) &&
            !Equal(m_dom.LocalName(root), step, end)) {
            return XmlResult::TopElementMismatch;
        }
        step = end;
    }
    // The recorded path always takes the root's qualified name, whichever of the three forms
    // matched. A lone "/" still records it and leaves the root selected.
    if (int r = m_currentPath.Append(rootName.GetBuffer(), rootName.GetLength())) return r;
    return WalkSteps(step);
}

int xmlpimpl::WalkSteps(char* p) {
    for (;;) {
        while (*p == '/') ++p;
        if (!*p) return Result::NoError;
        int current = m_dom.CurrentNode();
        // With no current node the walk starts from the root. With no root it ends quietly with
        // NoError.
        if (!current) {
            current = m_dom.Root();
            if (!current) return Result::NoError;
            m_dom.SetCurrentNode(current);
        }
        char* end = StepEnd(p);
        // A bare "[n]" picks the n-th child whatever its name, and the closing bracket must end
        // the step exactly.
        if (*p == '[') {
            char* close = std::strchr(p, ']');
            if (!close || close + 1 != end) return XmlResult::InvalidXPath;
            int count = m_dom.Field(current, CXmlDom::kChildCount);
            // A negative count is treated as zero, so every index is then refused.
            if (count < 0) count = 0;
            long n;
            const char* inside = p + 1;
            // After "last()" an offset may follow but must not be positive. With 5 children,
            // "last()-1" selects child 4 and "last()+1" is refused.
            if (!std::strncmp(inside, "last()", 6) || !std::strncmp(inside, "Last()", 6) ||
                !std::strncmp(inside, "LAST()", 6)) {
                long k = StrToLong(inside + 6);
                if (k > 0) return XmlResult::InvalidXPath;
                n = count + k;
            } else {
                n = StrToLong(inside);
            }
            if (n < 1 || n > count) return XmlResult::InvalidXPath;
            int child = m_dom.NthChild(current, static_cast<int>(n));
            if (!child) return XmlResult::NoSuchChild;
            m_dom.SetCurrentNode(child);
            // The resolved number is recorded, so "[last()]" over 5 children is recorded as "[5]".
            std::string step = "[" + std::to_string(n) + "]";
            if (int r = AppendPathStep(step.data(), static_cast<int>(step.size()))) return r;
        } else if (p[0] == '.' && p[1] == '.') {
            // ".." must be a whole step, so "..x" is refused.
            if (p[2] != '/' && p[2] != 0) return XmlResult::InvalidXPath;
            int parent = m_dom.Field(current, CXmlDom::kParent);
            if (!parent) return XmlResult::NoSuchChild;
            m_dom.SetCurrentNode(parent);
            int slash = -1;
            for (int i = m_currentPath.GetLength() - 1; i >= 0; --i) {
                if (m_currentPath.CharAt(i) == '/') {
                    slash = i;
                    break;
                }
            }
            // The recorded path is cut at its last slash but never below "/", so "/Order" becomes
            // "/". A path with no slash is left as it is.
            if (slash >= 0) m_currentPath.Resize(slash > 0 ? slash : 1);
            // What follows is read afresh, as a path of its own.
            return WalkPath(p[2] ? p + 3 : p + 2);
        } else if (IsNameStart(*p)) {
            if (int r = SelectChildByName(p, end)) return r;
        } else {
            return XmlResult::InvalidXPath;
        }
        p = end;
    }
}

int xmlpimpl::SelectChildByName(char* p, char* end) {
    char* nameEnd = p;
    while (nameEnd < end && IsNameChar(*nameEnd)) ++nameEnd;
    long n = 1;
    const char* attribute = nullptr;
    const char* attributeEnd = nullptr;
    const char* value = nullptr;
    const char* valueEnd = nullptr;
    // Anything left in the step after the name must be a single bracketed predicate.
    if (nameEnd < end) {
        // name[n] or name[@attr] or name[@attr='v'], and nothing after the bracket.
        if (*nameEnd != '[' || end[-1] != ']') return XmlResult::InvalidXPath;
        const char* inside = nameEnd + 1;
        const char* close = end - 1;
        if (*inside == '@') {
            attribute = inside + 1;
            attributeEnd = attribute;
            while (attributeEnd < close && IsNameChar(*attributeEnd)) ++attributeEnd;
            if (attributeEnd == attribute) return XmlResult::InvalidXPath;
            // After the attribute name only ='v' or ="v" may follow, and the closing quote must
            // sit just before "]", as in "item[@id='7']".
            if (attributeEnd < close) {
                char quote = attributeEnd[1];
                if (*attributeEnd != '=' || (quote != '\'' && quote != '"')) {
                    return XmlResult::InvalidXPath;
                }
                value = attributeEnd + 2;
                valueEnd = value;
                while (valueEnd < close && *valueEnd != quote) ++valueEnd;
                if (valueEnd + 1 != close) return XmlResult::InvalidXPath;
            }
        } else if (IsDigits(inside, close)) {
            // "item[0]" sets n to 0, which the countdown below never brings to 1, so it ends in
            // NoSuchChild.
            n = StrToLong(inside);
        } else {
            return XmlResult::InvalidXPath;
        }
    }
    const long asked = n;
    int current = m_dom.CurrentNode();
    int count = m_dom.Field(current, CXmlDom::kChildCount);
    int selected = 0;
    CDynString qualified;
    CDynString expanded;
    // The scan stops at the child count or at the first missing child, whichever comes first.
    for (int i = 0, child = count > 0 ? m_dom.NthChild(current, 1) : 0; i < count && child;
         ++i, child = m_dom.NextChild(child)) {
        const char* uri = m_dom.NamespaceUri(child);
        // A child whose namespace URI followed directly by its local name equals the step is taken
        // at once, before any attribute test or index count.
        if (*uri) {
            if (int r = expanded.Assign(uri)) return r;
            if (int r = expanded.AppendText(m_dom.LocalName(child))) return r;
            if (Equal(expanded.GetBuffer(), p, nameEnd)) {
                selected = child;
                break;
            }
        }
        // Otherwise a child matches on its local name, or on its qualified name when it has a
        // prefix.
        bool match = Equal(m_dom.LocalName(child), p, nameEnd);
        if (!match && *m_dom.NamespacePrefix(child)) {
            if (int r = m_dom.QualifiedName(child, qualified)) return r;
            match = Equal(qualified.GetBuffer(), p, nameEnd);
        }
        if (!match) continue;
        if (attribute) {
            int attributes = m_dom.Field(child, CXmlDom::kAttributeCount);
            for (int a = 0; a < attributes; ++a) {
                int record = m_dom.AttributeRecord(child, a);
                // An attribute record at or past the store length ends that child's attribute
                // scan.
                if (record >= m_dom.StoreLength()) break;
                if (Equal(m_dom.AttributeName(record), attribute, attributeEnd) &&
                    (!value || Equal(m_dom.AttributeValue(record), value, valueEnd))) {
                    selected = child;
                    break;
                }
            }
            if (selected) break;
        } else if (n == 1) {
            selected = child;
            break;
        } else {
            --n;
        }
    }
    if (!selected) return XmlResult::NoSuchChild;
    m_dom.SetCurrentNode(selected);
    if (int r = m_dom.QualifiedName(selected, qualified)) return r;
    // An index is recorded only when one above 1 was asked for. Attribute predicates are not
    // recorded, so "item[@id='7']" is recorded as "item".
    if (asked > 1 && !attribute) {
        if (int r = qualified.AppendChar('[')) return r;
        if (int r = qualified.AppendInt(static_cast<int>(asked))) return r;
        if (int r = qualified.AppendChar(']')) return r;
    }
    return AppendPathStep(qualified.GetBuffer(), qualified.GetLength());
}

// ---- CXmlParser -----------------------------------------------------------------------------

int CXmlParser::SelectAbsolute(const char* path) {
    // The path is kept so that WriteContent can select it again later.
    if (int r = m_lastPath.Assign(path)) return r;
    return SelectPath(path, true);
}

int CXmlParser::ChildCount() {
    int count = Dom().ChildCount();
    return count < 0 ? 0 : count;
}

int CXmlParser::WriteContent(CDynString& out) {
    // The last absolute path is selected again first, so the output follows it rather than any
    // relative moves made since. The node's own tags are not written, only its children.
    if (int r = SelectPath(m_lastPath.GetBuffer(), true)) return r;
    int node = Dom().CurrentNode();
    if (!node) return Result::NoError;
    int count = Dom().Field(node, CXmlDom::kChildCount);
    for (int i = 1, child = count > 0 ? Dom().NthChild(node, 1) : 0; i <= count && child;
         ++i, child = Dom().NextChild(child)) {
        if (int r = WriteElement(child, out)) return r;
    }
    return Result::NoError;
}

// A child's text comes before its own children, whatever their order in the document.
int CXmlParser::WriteElement(int element, CDynString& out) {
    CDynString name;
    // Only the qualified name goes into the start and end tags; attributes are not written.
    if (int r = Dom().QualifiedName(element, name)) return r;
    if (int r = out.AppendChar('<')) return r;
    if (int r = out.Append(name.GetBuffer(), name.GetLength())) return r;
    if (int r = out.AppendChar('>')) return r;
    // The text is escaped in the parser's code page before any child element is written.
    if (int r = AppendEscaped(Dom().TextOf(element), out)) return r;
    int count = Dom().Field(element, CXmlDom::kChildCount);
    for (int i = 1, child = count > 0 ? Dom().NthChild(element, 1) : 0; i <= count && child;
         ++i, child = Dom().NextChild(child)) {
        if (int r = WriteElement(child, out)) return r;
    }
    if (int r = out.Append("</", 2)) return r;
    if (int r = out.Append(name.GetBuffer(), name.GetLength())) return r;
    return out.AppendChar('>');
}

int CXmlParser::AppendEscaped(const char* text, CDynString& out) {
    return AppendXmlEscaped(text, StrLength(text), CodePage(), out);
}

}  // namespace acctlink
