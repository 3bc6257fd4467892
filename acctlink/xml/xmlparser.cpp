/*
 * Parses XML fed in pieces of any size and reports it as events to a CXmlEvents handler, builds a
 * CXmlDom tree, or both. ParseChar is a byte state machine whose position, pending text, name
 * buffers, open-element list and last two bytes carry over from one piece to the next. ParseRuns
 * and ParseSimpleElements take whole runs of bytes, and whole plain elements, in one step, and
 * leave exactly the state, events, positions and input copy that the machine would. A handler
 * wanting raw bytes gets every byte through ParseEachByte and may stop the parse at any of them. A
 * nonzero result from any handler call stops the parse and is returned.
 */
#include "acctlink/xml/xmlparser.h"

#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "acctlink/base/bytetext.h"
#include "acctlink/base/codepage.h"
#include "acctlink/base/resultcodes.h"
#include "acctlink/xml/xmlnames.h"

namespace acctlink {

namespace {

// The values are bit numbers in RunTable's 32-bit masks, so every state must stay below 32. The
// four reference states must stay consecutive and in this order, because ParseChar maps them back
// to their value states by subtraction.
enum State : uint8_t {
    kText = 0,
    kTagName = 1,
    kAfterLess = 2,
    kInStartTag = 3,
    kAttributeName = 4,
    kAfterAttributeName = 5,
    kAfterEquals = 6,
    kUnquotedValue = 7,
    kAfterMarkup = 8,
    kSingleQuotedValue = 9,
    kDoubleQuotedValue = 10,
    kAfterLessSlash = 11,
    kAfterEndTagName = 12,
    kReferenceInText = 13,
    kReferenceInUnquoted = 14,
    kReferenceInSingleQuoted = 15,
    kReferenceInDoubleQuoted = 16,
    kRestOfEndTag = 17,
    kAfterLessBangDash = 18,
    kComment = 19,
    kCommentDash = 20,
    kCommentDashDash = 21,
    kProcessingInstruction = 22,
    kAfterLessBang = 23,
    kDeclaration = 24,
    kMarkedSectionText = 25,
    kMarkedSectionKeyword = 26,
    kDeclarationSingleQuoted = 27,
    kDeclarationDoubleQuoted = 28,
    kDeclarationBracketed = 29,
    kDoubleByteTrail = 30,
    kHtmlComment = 31,
};

// An empty text is always held inline: emptying it again is only a call.
inline void Empty(CDynString& text) {
    if (text.GetLength()) text.Resize(0);
}

// Selects which handler call Emit makes.
enum EmitKind { kEmitComment, kEmitProcessingInstruction, kEmitSpecialSection };

constexpr char kXmlNamespaceUri[] = "http://www.w3.org/XML/1998/namespace";

// TAB, LF, VT, FF, CR and the space.
constexpr bool IsWhite(char c) { return (c >= 9 && c <= 13) || c == ' '; }

inline bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Compared without regard to case; only consulted when not validating, to know when script content
// starts and ends.
bool IsScript(const char* name) { return StrCompareNoCase(name, "SCRIPT") == 0; }

// -1 for a byte that is no hexadecimal digit; this ends the digit loop below.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The code point a character reference names; 0 when it names none. Hexadecimal digits of
// either case are read, and a value past the last code point stops the reading.
char32_t ReferenceCodePoint(const char* name) {
    // The name comes without "&" and ";". Example: "#x41" and "#65" both give 65, while "#-5",
    // "#x" and "#0" give 0. A leading "+" is accepted.
    if (name[0] != '#') return 0;
    if (name[1] == 'x' || name[1] == 'X') {
        unsigned long value = 0;
        int digits = 0;
        for (const char* p = name + 2; HexValue(*p) >= 0; ++p, ++digits) {
            value = value * 16 + static_cast<unsigned long>(HexValue(*p));
            // Checked after each digit, so the value stops before it can overflow.
            if (value > 0x10FFFF) return 0;
        }
        return digits ? static_cast<char32_t>(value) : 0;
    }
    const char* p = name + 1;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    unsigned long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + static_cast<unsigned long>(*p - '0');
        if (value > 0x10FFFF) return 0;
    }
    return negative ? 0 : static_cast<char32_t>(value);
}

}  // namespace

// ---- default handler operations: go on ------------------------------------------------------

int CXmlEvents::OnCharacters(const char*, int) { return 0; }
// The defaults go on at every event. Because WantsRawChars answers true, a handler that does not
// override it makes Parse go byte by byte, so none of the fast paths are used for it.
int CXmlEvents::OnComment(const char*) { return 0; }
int CXmlEvents::OnEndElement(const char*, const char*, const char*, bool) { return 0; }
int CXmlEvents::OnEndPrefixMapping(const char*) { return 0; }
int CXmlEvents::OnError(int, const char*) { return 0; }
int CXmlEvents::OnEvalEntity(const char*, CDynString&) { return 0; }
int CXmlEvents::OnIgnorableWhitespace(const char*) { return 0; }
int CXmlEvents::OnSpecialSection(const char*) { return 0; }
int CXmlEvents::OnProcessingInstruction(const char*) { return 0; }
int CXmlEvents::OnMarkedSection(const char*, const char*) { return 0; }
int CXmlEvents::OnStartElement(const char*, const char*, const char*, bool) { return 0; }
int CXmlEvents::OnStartPrefixMapping(const char*, const char*) { return 0; }
int CXmlEvents::OnRawChar(char) { return 0; }
bool CXmlEvents::WantsRawChars() const { return true; }
bool CXmlEvents::WantsIgnorableWhitespace() const { return true; }

// ---- set-up ---------------------------------------------------------------------------------

xmlpimpl::xmlpimpl() { Reset(); }

// Any pending text is delivered (mode 0) before every buffer, list and the tree are emptied. In
// the constructor there is nothing to deliver yet.
void xmlpimpl::Reset() {
    FlushText(0);
    m_state = kText;
    m_previous = m_beforePrevious = 0;
    m_position = m_tagStart = 0;
    m_inStartElement = m_inScript = m_prefixedName = false;
    for (CDynString* s : {&m_text, &m_referenceName, &m_name, &m_referenceValue, &m_elementName,
                          &m_attributeName, &m_currentPath, &m_input}) {
        s->Resize(0);
    }
    m_attributes.Clear();
    m_openElements.Clear();
    m_namespaces.Clear();
    m_dom.Clear();
}

// Ties the "256" in the error texts below to the limits they name.
static_assert(CXmlOpenElements::kCapacity == 256 && CXmlDom::kMaxDepth == 256 &&
                  CXmlAttrList::kCapacity == 256,
              "the limits' texts name 256");

// The same texts are passed to OnError when an ignored prefix is reported.
const char* xmlpimpl::ErrorText(int code) {
    switch (code) {
        case XmlResult::OutOfMemory:
            return "Out of memory.";
        case XmlResult::UnbalancedTag:
            return "Unbalanced element tag.";
        case XmlResult::UnknownElementPrefix:
            return "Unknown element prefix (can't find namespace).";
        case XmlResult::UnknownAttributePrefix:
            return "Unknown attribute prefix (can't find namespace).";
        case XmlResult::InvalidMarkup:
            return "Invalid XML markup.";
        case XmlResult::InvalidEndState:
            return "Invalid end state for parser.";
        case XmlResult::UnbalancedDocument:
            return "Document contains unbalanced elements.";
        case XmlResult::InvalidXPath:
            return "Invalid XPath.";
        case XmlResult::NoSuchChild:
            return "No such child.";
        case XmlResult::TopElementMismatch:
            return "Top element does not match start of path.";
        case XmlResult::DomUnavailable:
            return "DOM tree unavailable (set BuildDOM to true and reparse).";
        case XmlResult::MoreThanOneRoot:
            return "Invalid XML: the document has more than one root element.";
        case XmlResult::TextOutsideRoot:
            return "Invalid XML: the document contains text outside the root element.";
        case XmlResult::SubtreeUnavailable:
            return "Subtree not available unless KeepOriginalText is set.";
        case XmlResult::NestedTooDeep:
            return "Invalid XML: elements are nested more than 256 deep, past this parser's limit.";
        case XmlResult::TooManyAttributes:
            return "Invalid XML: an element has more than 256 attributes, past this parser's "
                   "limit.";
        case XmlResult::TooManyNamespaces:
            return "Invalid XML: more than 256 namespace declarations are in scope, past this "
                   "parser's limit.";
        default:
            return "xmlpimpl: unknown error";
    }
}

// Tree depths and element texts come from the open-element list, which only validation keeps, so
// turning validation off also turns off the tree.
void xmlpimpl::SetValidate(bool on) {
    m_validate = on;
    if (!on) m_buildDom = false;
}

void xmlpimpl::SetOption(Option option, bool on) {
    if (on) {
        m_options |= option;
    } else {
        m_options &= ~static_cast<uint32_t>(option);
    }
}

// m_sgmlTags is a list of names separated and framed by spaces, so IsSgmlTag can find " name " as
// a whole word. Example: adding "P" and then "BR" gives " P BR ". Empty names and names already
// listed are skipped. Once the list is non-empty, an element whose name is not on it is ended
// automatically (see EndLastSgmlElement).
int xmlpimpl::AddSGMLTag(const char* name) {
    if (!name || !*name || IsSgmlTag(name)) return Result::NoError;
    if (m_sgmlTags.GetLength() == 0) {
        if (int r = m_sgmlTags.AppendChar(' ')) return r;
    }
    if (int r = m_sgmlTags.AppendText(name)) return r;
    return m_sgmlTags.AppendChar(' ');
}

bool xmlpimpl::IsSgmlTag(const char* name) const {
    // The match is case-sensitive.
    std::string needle = std::string(" ") + name + " ";
    return std::strstr(m_sgmlTags.GetBuffer(), needle.c_str()) != nullptr;
}

// ---- attribute queries ----------------------------------------------------------------------

const char* xmlpimpl::GetAttrName(int index) const {
    // Only the low 16 bits of the index are used. Inside OnStartElement the pending attribute list
    // is read, with its prefix stripped; at other times the attributes of the tree's current node
    // are read.
    index &= 0xFFFF;
    if (m_inStartElement) {
        const char* name = m_attributes.GetName(index);
        if (!name) return nullptr;
        const char* colon = std::strchr(name, ':');
        return colon ? colon + 1 : name;
    }
    return m_dom.GetAttrName(m_dom.CurrentNode(), index);
}

const char* xmlpimpl::GetAttrValue(int index) const {
    index &= 0xFFFF;
    if (m_inStartElement) return m_attributes.GetValue(index);
    return m_dom.ItemValue(index);
}

int xmlpimpl::GetAttrCount() const {
    return m_inStartElement ? m_attributes.GetCount() : m_dom.GetAttrCount();
}

// ---- feeding --------------------------------------------------------------------------------

int xmlpimpl::ParseText(const char* text) {
    // A null text is no error and parses nothing.
    if (!text) return Result::NoError;
    return Parse(text, StrLength(text));
}

namespace {

// For each byte, the states in which it only extends the token being read (or is skipped):
// such a run needs no decision per byte and is taken in one step.
struct RunTable {
    // One bit per state, set when the byte only extends the token in that state. The machine
    // handles each byte left clear.
    uint32_t states[256] = {};

    constexpr RunTable() {
        for (int b = 0; b < 256; ++b) {
            const char c = static_cast<char>(b);
            const bool white = IsWhite(c);
            const auto add = [&](int state, bool on) {
                if (on) states[b] |= 1u << state;
            };
            // A line feed is kept out of text runs because the machine flushes text at each one
            // (FlushText mode 3).
            add(kText, c != '\n' && c != '&' && c != '<');
            add(kTagName, IsNameChar(c));
            add(kAfterLessSlash, IsNameChar(c));
            add(kInStartTag, white);
            add(kAttributeName, !white && c != '/' && c != '=' && c != '>');
            add(kAfterAttributeName, white);
            add(kAfterEquals, white);
            add(kUnquotedValue, !white && c != '&' && c != '>');
            add(kSingleQuotedValue, c != '&' && c != '\'');
            add(kDoubleQuotedValue, c != '&' && c != '"');
            add(kAfterMarkup, white);
            add(kAfterEndTagName, white);
            for (int s = kReferenceInText; s <= kReferenceInDoubleQuoted; ++s)
                add(s, IsNameChar(c) || c == '#');
            add(kComment, c != '-');
            add(kProcessingInstruction, c != '>');
            add(kDeclaration, c != '>' && c != '[' && c != '"' && c != '\'');
            add(kMarkedSectionText, c != '>');
            add(kHtmlComment, c != '>');
        }
    }
};

constexpr RunTable kRuns;

}  // namespace

// The bytes from data on that only extend the current token; 0 when the first needs the
// state machine.
int xmlpimpl::RunLength(const char* data, int count) const {
    const uint32_t bit = 1u << m_state;
    // Right after "</" the machine must see the first byte, since it decides whether this is a
    // tag; a digit, "-" or "." may continue a name but cannot start one.
    if (m_state == kAfterLessSlash && m_name.GetLength() == 0) return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    int n = 0;
    if (m_state == kText && m_charsetMode == 1) {
        // Lead bytes of double-byte characters change the state.
        while (n < count && p[n] < 0x80 && (kRuns.states[p[n]] & bit)) ++n;
        return n;
    }
    while (n < count && (kRuns.states[p[n]] & bit)) ++n;
    return n;
}

CDynString* xmlpimpl::RunTarget() {
    // The buffer a run joins mirrors where ParseChar appends the same bytes. Text states,
    // including white space after markup and marked-section text, go to m_text, and reference
    // states to m_referenceName. White space that the machine skips goes nowhere. Names, attribute
    // values, comments, instructions and declarations go to m_name.
    switch (m_state) {
        case kText:
        case kAfterMarkup:
        case kMarkedSectionText:
            return &m_text;
        case kReferenceInText:
        case kReferenceInUnquoted:
        case kReferenceInSingleQuoted:
        case kReferenceInDoubleQuoted:
            return &m_referenceName;
        case kInStartTag:
        case kAfterAttributeName:
        case kAfterEquals:
        case kAfterEndTagName:
            return nullptr;
        default:
            return &m_name;
    }
}

// Takes a run as the byte machine would, byte for byte: the raw-byte handler sees every byte
// first and may stop the parse at any of them.
int xmlpimpl::TakeRun(const char* run, int n) {
    // On a stop, the stopping byte counts in m_position but is neither copied nor parsed, just as
    // in FeedChar.
    int taken = n;
    int stop = 0;
    if (m_handler) {
        for (int i = 0; i < n; ++i) {
            if ((stop = m_handler->OnRawChar(run[i]))) {
                taken = i;
                break;
            }
        }
    }
    m_position += taken + (stop ? 1 : 0);
    if (taken > 0) {
        if (m_keepOriginalText) {
            if (int r = m_input.Append(run, taken)) return r;
        }
        if (CDynString* target = RunTarget()) {
            if (int r = target->Append(run, taken)) return r;
        }
        // The last two bytes are what the machine checks for the ends of "/>", "?>", "-->" and
        // "]]>".
        m_beforePrevious = taken > 1 ? run[taken - 2] : m_previous;
        m_previous = run[taken - 1];
    }
    return stop;
}

int xmlpimpl::Parse(const char* data, int count) {
    // Pieces may follow one another: a token cut by the end of one piece is finished by the next.
    if (m_handler && m_handler->WantsRawChars()) return ParseEachByte(data, count);
    int r = ParseRuns(data, count);
    // Between calls the store reads as if every text waited for its element's end.
    int gathered = GatherTextInPlace();
    return r ? r : gathered;
}

namespace {

// Which bytes go on a run of text, a name or white space.
struct ByteClasses {
    // Each table is indexed by byte value and used by Scan; plainName leaves out ':' so that a
    // prefixed name stops the scan.
    bool text[256] = {};
    bool name[256] = {};
    bool white[256] = {};
    bool plainName[256] = {};  // without a prefix

    constexpr ByteClasses() {
        for (int b = 0; b < 256; ++b) {
            const char c = static_cast<char>(b);
            text[b] = c != '\n' && c != '&' && c != '<';
            name[b] = IsNameChar(c);
            white[b] = IsWhite(c);
            plainName[b] = IsNameChar(c) && c != ':';
        }
    }
};

constexpr ByteClasses kBytes;

// Tests four bytes per step while at least four remain, then one at a time; returns the first byte
// outside the table, or end.
inline const char* Scan(const bool* table, const char* p, const char* end) {
    const auto at = [&](int k) { return table[static_cast<unsigned char>(p[k])]; };
    while (end - p >= 4 && at(0) && at(1) && at(2) && at(3)) p += 4;
    while (p < end && at(0)) ++p;
    return p;
}

// A run of text, to its first '<', '&' or line feed: sixteen bytes a step where the CPU can.
inline const char* ScanText(const char* p, const char* end) {
#if defined(__SSE2__)
    const __m128i less = _mm_set1_epi8('<');
    const __m128i amp = _mm_set1_epi8('&');
    const __m128i lineFeed = _mm_set1_epi8('\n');
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // Example: a block with '<' at its fifth byte sets bit 4 lowest in the mask, so the result
        // is p + 4.
        const __m128i hit =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, less), _mm_cmpeq_epi8(v, amp)),
                         _mm_cmpeq_epi8(v, lineFeed));
        if (int bits = _mm_movemask_epi8(hit))
            return p + __builtin_ctz(static_cast<unsigned>(bits));
        p += 16;
    }
#endif
    return Scan(kBytes.text, p, end);
}

// A plain name (no prefix), to its first byte that cannot go on one: one step for most names.
inline const char* ScanPlainName(const char* p, const char* end) {
#if defined(__SSE2__)
    // A signed test of low to high, inclusive. ORing 0x20 folds upper-case letters onto lower case
    // ('Q' becomes 'q'), so one range covers both.
    const auto in = [](__m128i v, char low, char high) {
        return _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(static_cast<char>(low - 1))),
                             _mm_cmplt_epi8(v, _mm_set1_epi8(static_cast<char>(high + 1))));
    };
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // Bytes from 0x80 compare as negative and fall outside every range.
        const __m128i name = _mm_or_si128(
            _mm_or_si128(in(_mm_or_si128(v, _mm_set1_epi8(0x20)), 'a', 'z'), in(v, '0', '9')),
            _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('_')),
                         _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('-')),
                                      _mm_cmpeq_epi8(v, _mm_set1_epi8('.')))));
        // The mask has a bit for each name byte; XOR with 0xFFFF leaves the others, and the lowest
        // of them is the first byte that ends the name. Example: "Name>" stops at p + 4.
        if (const int other = _mm_movemask_epi8(name) ^ 0xFFFF)
            return p + __builtin_ctz(static_cast<unsigned>(other));
        p += 16;
    }
#endif
    return Scan(kBytes.plainName, p, end);
}

// White space between tags: mostly a line end, sometimes an indent.
inline const char* ScanWhite(const char* p, const char* end) {
    // No white byte, or a single one, is answered without a scan; these are the common cases
    // between tags.
    if (p == end || !IsWhite(*p)) return p;
    if (p + 1 == end || !IsWhite(p[1])) return p + 1;
#if defined(__SSE2__)
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // Bytes 9 to 13 are found by "greater than 8 and less than 14".
        const __m128i white = _mm_or_si128(_mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(8)),
                                                         _mm_cmplt_epi8(v, _mm_set1_epi8(14))),
                                           _mm_cmpeq_epi8(v, _mm_set1_epi8(' ')));
        if (const int other = _mm_movemask_epi8(white) ^ 0xFFFF)
            return p + __builtin_ctz(static_cast<unsigned>(other));
        p += 16;
    }
#endif
    return Scan(kBytes.white, p, end);
}

}  // namespace

// Elements of the plain shape the accounting program writes, <Name>text</Name> with white space
// between, taken with what the machine would report and leave behind. It stops before anything
// else (attributes, prefixes, references, line feeds in text, markup other than tags, a tag cut
// by the end of the piece, a mismatched end tag), having taken nothing of it, and the machine
// takes that. It serves a parse with no prefix declared and no input copy made byte by byte,
// that either builds the tree without a handler or has a handler and builds none.
int xmlpimpl::ParseSimpleElements(const char* data, int count, int& i, int positionBase) {
    const char* p = data + i;
    const char* const end = data + count;
    // The position in the whole stream of a pointer into this piece.
    const auto at = [&](const char* q) { return positionBase + static_cast<int>(q - data); };
    int r = Result::NoError;
    // Asked once per call, not at every gap between tags.
    const bool tellWhite = m_handler && m_handler->WantsIgnorableWhitespace();
    for (;;) {
        if (m_state == kAfterMarkup) {
            const char* q = ScanWhite(p, end);
            if (q > p && tellWhite) {
                // Heard as ignorable once the next byte shows it ends.
                if (q == end || m_text.AssignN(p, static_cast<int>(q - p))) break;
                m_position = at(q);
                // On a stop the machine has already consumed the next byte, but it keeps its
                // state, the white space in m_text and the last two bytes from before that byte.
                // The same is left here.
                if ((r = m_handler->OnIgnorableWhitespace(m_text.GetBuffer()))) {
                    m_beforePrevious = q - p > 1 ? q[-2] : m_previous;
                    m_previous = q[-1];
                    p = q + 1;
                    break;
                }
                Empty(m_text);
            }
            if (q > p) {
                m_beforePrevious = q - p > 1 ? q[-2] : m_previous;
                m_previous = q[-1];
                p = q;
            }
            if (p == end) break;
            m_state = kText;
        }
        // Where the next tag starts, and where its name ends, are what each step waits for:
        // they are taken from what is known before the bytes are scanned wherever they can be.
        const char* less = *p == '<' ? p : ScanText(p, end);
        // Text that does not end at '<' in this piece, or a tag with fewer than four bytes left,
        // goes to the machine.
        if (end - less < 4 || *less != '<') break;
        const int depth = m_openElements.GetCount();
        bool endTag;
        const char* name;
        const char* nameEnd;
        int length;
        if (less[1] == '/') {
            endTag = true;
            name = less + 2;
            // An end tag with nothing open goes to the machine, which reports it.
            if (depth == 0) break;
            // Once any prefixed name has been met, the end tag is scanned as a plain name. One
            // that carries a prefix then fails the '>' test, so the machine resolves that prefix.
            if (m_prefixedName) {
                nameEnd = ScanPlainName(name, end);
                length = static_cast<int>(nameEnd - name);
                if (nameEnd == end || *nameEnd != '>' || !IsNameStart(*name) ||
                    !m_openElements.LastNameIs(name, length))
                    break;
            } else {
                // Only the open element's own name can end it here: its length is known.
                length = m_openElements.LastNameLength();
                if (end - name <= length || name[length] != '>' ||
                    !m_openElements.LastNameIs(name, length))
                    break;
                nameEnd = name + length;
            }
        } else {
            endTag = false;
            name = less + 1;
            // A prefix is refused here too: the scan stops at its ':', so the '>' test below
            // fails.
            if (!IsNameStart(*name) || *name == ':') break;
            nameEnd = ScanPlainName(name, end);
            // White space after the name means attributes may follow; the machine reads them.
            if (nameEnd == end || *nameEnd != '>') break;
            length = static_cast<int>(nameEnd - name);
        }
        int head = static_cast<int>(less - p);
        while (head > 0 && IsWhite(p[head - 1])) --head;
        // Trailing white space is heard as ignorable: the machine tells it.
        if (m_handler && head < less - p) break;
        if (head > 0) {
            // Text before the root goes to the machine, which either reports it or allows it, as
            // the options say.
            if (depth == 0) break;
            m_position = at(less + 1);
            if ((r = Deliver(p, head))) {
                // Left as the machine leaves it at a failed delivery.
                m_text.Append(p, static_cast<int>(less - p));
                p = less + 1;
                break;
            }
        }
        // The tag starts at its '<'; the position and p move past its '>'.
        m_tagStart = at(less);
        m_position = at(nameEnd + 1);
        p = nameEnd + 1;
        if (endTag) {
            if (m_handler) {
                // The handler hears an empty URI, the open name as both local and qualified name,
                // and isEmpty false.
                const char* open = m_openElements.GetName(depth - 1);
                r = m_handler->OnEndElement("", open, open, false);
            } else if (m_dom.TextInPlaceDepth() == depth) {
                r = m_dom.FinishTextInPlace();
            } else if (CDynString* collected = m_openElements.ValueSlot(depth - 1);
                       collected && collected->GetLength()) {
                r = m_dom.AddText(depth, collected->GetBuffer(), collected->GetLength());
                Empty(*collected);
            }
            if (!r) {
                // The element's outer end is past the '>' and its inner end is at the '<' of the
                // end tag.
                if (!m_handler) m_dom.EndElement(depth, m_position, m_tagStart);
                m_openElements.RemoveLast();
            }
        } else if (m_handler) {
            if (!(r = m_openElements.AddName(name, length))) {
                const char* open = m_openElements.GetName(depth);
                m_inStartElement = true;
                r = m_handler->OnStartElement("", open, open, false);
                m_inStartElement = false;
            }
        } else if (!(r = GatherTextInPlace())) {
            m_dom.MarkGroupStart();
            // A leaf whose text and end tag follow whole is written at once, never opened; its
            // records are those the machine writes, and the room for them is made first so
            // that nothing can stop the parse between them.
            const char* text = ScanWhite(p, end);
            const char* close = ScanText(text, end);
            int textLength = static_cast<int>(close - text);
            while (textLength > 0 && IsWhite(text[textLength - 1])) --textLength;
            // Example: "<Amt>12.50</Amt>" has a 3-byte name, text "12.50" and close at "</Amt>"
            // with close[5] == '>'. Both records are written, and p moves 3 + 3 bytes past close.
            // The depth test leaves nesting near the limit to the machine, which reports it.
            if (end - close > length + 2 && close[0] == '<' && close[1] == '/' &&
                close[length + 2] == '>' && SameNameBytes(close + 2, name, length) &&
                depth + 1 < CXmlOpenElements::kCapacity &&
                m_dom.Reserve(CXmlDom::ElementSize(length) +
                              (textLength ? CXmlDom::TextSize(textLength) : 0)) == 0) {
                m_dom.AddElement(name, length, depth + 1, 0, 0, false, 0, m_tagStart, m_position);
                if (textLength) m_dom.AddText(depth + 1, text, textLength);
                m_tagStart = at(close);
                p = close + length + 3;
                m_position = at(p);
                m_dom.EndElement(depth + 1, m_position, m_tagStart);
            } else if (!(r = m_openElements.AddName(name, length))) {
                r = m_dom.AddElement(name, length, depth + 1, 0, 0, false, 0, m_tagStart,
                                     m_position);
            }
        }
        if (r) {
            // Where the machine stops on a failed tag: the '>' taken, the name its last bytes.
            m_state = endTag ? kAfterEndTagName : kAfterMarkup;
            m_beforePrevious = length > 1 ? nameEnd[-2] : endTag ? '/' : '<';
            m_previous = nameEnd[-1];
            break;
        }
        // Success leaves the machine after markup, with '>' as the last byte and the last byte of
        // the name before it.
        m_state = kAfterMarkup;
        m_beforePrevious = nameEnd[-1];
        m_previous = '>';
    }
    // i and the position tell the caller how much was taken; the machine resumes there.
    i = static_cast<int>(p - data);
    m_position = positionBase + i;
    return r;
}

int xmlpimpl::ParseRuns(const char* data, int count) {
    // Without a handler nothing can stop the parse between bytes or read the input copy
    // while it runs, so the copy takes the whole piece at once and is cut back on an error.
    // Automatic end tags write into the copy, so SGML tags keep the copy in step.
    const bool wholeCopy = m_keepOriginalText && !m_handler && m_sgmlTags.GetLength() == 0;
    // The copy is kept byte by byte when a handler could stop the parse or read it, or when
    // automatic end tags write into it.
    const bool stepCopy = m_keepOriginalText && !wholeCopy;
    const int copyBase = m_input.GetLength();
    if (wholeCopy && count > 0) {
        if (int r = m_input.Append(data, count)) return r;
    }
    // Cuts the whole-piece copy back to the bytes really taken before the error.
    const auto fail = [&](int r, int end) {
        if (wholeCopy) m_input.Resize(copyBase + end);
        return r;
    };
    const auto copy = [&](const char* from, int n) {
        return stepCopy ? m_input.Append(from, n) : Result::NoError;
    };
    // Records the last two bytes of a run taken, as the machine would after each of them.
    const auto note = [&](const char* from, int n) {
        m_beforePrevious = n > 1 ? from[n - 2] : m_previous;
        m_previous = from[n - 1];
    };
    const int positionBase = m_position;
    const char* const end = data + count;
    // The simple path needs exactly one of a handler and a tree, validation (for the open-element
    // list), no byte-by-byte copy, no SGML tags and no double-byte mode.
    const bool simple = (m_handler != nullptr) != m_buildDom && m_validate && !stepCopy &&
                        m_sgmlTags.GetLength() == 0 && m_charsetMode != 1;
    int i = 0;
    // Each step goes on to the next state's case directly: one dispatch per state change
    // through the switch costs a mispredicted jump, several per element.
#define ORLIMAR_NEXT_STEP(state, label)    \
    if (i < count && m_state == (state)) { \
        p = data + i;                      \
        goto label;                        \
    }                                      \
    continue
    while (i < count) {
        // Entered only when nothing waits: no text gathered, no namespace in scope, no attribute
        // pending.
        if (simple && (m_state == kText || m_state == kAfterMarkup) && m_text.GetLength() == 0 &&
            m_namespaces.GetCount() == 0 && m_attributes.GetCount() == 0) {
            if (int r = ParseSimpleElements(data, count, i, positionBase)) return fail(r, i);
            // Anything else continues with the machine at the byte where the simple path stopped.
            if (i == count) break;
        }
        const char* p = data + i;
        // The steps every element takes are made here; the machine takes the rest.
        switch (m_state) {
            case kText: {
            textStep:
                const char* q = ScanText(p, end);
                // Here the run stops at the first byte from 0x80 as well, so the machine can see
                // lead bytes.
                if (m_charsetMode == 1) {
                    // Lead bytes of double-byte characters change the state.
                    q = p;
                    while (q < end && kBytes.text[static_cast<unsigned char>(*q)] &&
                           static_cast<unsigned char>(*q) < 0x80) {
                        ++q;
                    }
                }
                int run = static_cast<int>(q - p);
                // A run that ends at '&', a line feed or the end of the piece goes on through
                // RunLength and the machine.
                if (q == end || *q != '<') break;
                // A text and its '<': delivered from the input when nothing waits before it.
                int head = run;
                while (head > 0 && IsWhite(p[head - 1])) --head;
                // Text already waiting, or trailing white space that a handler must hear as
                // ignorable, is left to the machine's FlushText.
                if (m_text.GetLength() || (head < run && m_handler)) break;
                // The copy takes the text and its '<'.
                if (int r = copy(p, run + 1)) return r;
                m_position = positionBase + i + run + 1;
                if (head > 0) {
                    if (int r = Deliver(p, head)) {
                        // Left as the machine leaves it: the text still waiting.
                        m_text.Append(p, run);
                        return fail(r, i + run + 1);
                    }
                }
                // The name buffer is emptied at '<', as the machine does.
                Empty(m_name);
                m_state = kAfterLess;
                note(p, run + 1);
                i += run + 1;
                ORLIMAR_NEXT_STEP(kAfterLess, afterLessStep);
            }
            case kAfterMarkup: {
            afterMarkupStep:
                const char* q = Scan(kBytes.white, p, end);
                int run = static_cast<int>(q - p);
                if (run) {
                    if (int r = copy(p, run)) return r;
                    // Only a handler hears the white space after markup.
                    if (m_handler) {
                        if (int r = m_text.Append(p, run)) return fail(r, i + run);
                    }
                    note(p, run);
                    i += run;
                    m_position = positionBase + i;
                    // White space at the end of a piece stays in m_text until the next piece shows
                    // what follows it.
                    if (q == end) continue;
                }
                // Handed on as text, as the machine would, without consuming the byte.
                if (m_text.GetLength()) {
                    // The white space is handed on as ignorable (mode 1), and the byte after it
                    // stays for the text step.
                    if (int r = FlushText(1)) {
                        // The machine had copied the byte before it stopped there.
                        if (stepCopy) m_input.AppendChar(*q);
                        m_position = positionBase + i + 1;
                        return fail(r, i + 1);
                    }
                }
                m_state = kText;
                ORLIMAR_NEXT_STEP(kText, textStep);
            }
            case kAfterLess: {
            afterLessStep:
                const char c = *p;
                // Only letters, '/', ':' and '_' are taken here; "<!", "<?" and anything else go
                // to the machine.
                if (!IsLetter(c) && c != '/' && c != ':' && c != '_') break;
                // i - 1 is the '<', the same place as the machine's m_position - 2.
                m_tagStart = positionBase + i - 1;
                // The tag's name, when it starts as a name must, up to the first other byte.
                const char* name = c == '/' ? p + 1 : p;
                // A name is scanned only when it starts as a name must; "</1" leaves the name
                // empty for the machine.
                const char* q =
                    name < end && IsNameStart(*name) ? Scan(kBytes.name, name, end) : name;
                m_state = c == '/' ? kAfterLessSlash : kTagName;
                int run = static_cast<int>(q - p);
                if (int r = copy(p, run)) return r;
                if (q > name) {
                    if (int r = m_name.Append(name, static_cast<int>(q - name))) {
                        return fail(r, i + run);
                    }
                }
                note(p, run);
                i += run;
                m_position = positionBase + i;
                if (i < count && (m_state == kTagName || m_state == kAfterLessSlash)) {
                    p = data + i;
                    goto tagNameStep;
                }
                continue;
            }
            case kTagName:
            case kAfterLessSlash: {
            tagNameStep:
                // The rest of a tag's name (cut by the end of a piece), and the byte after.
                if (m_state == kAfterLessSlash && m_name.GetLength() == 0) break;
                const char* q = Scan(kBytes.name, p, end);
                int run = static_cast<int>(q - p);
                // A name cut by the end of the piece is gathered through RunLength and finished in
                // the next piece.
                if (q == end) break;
                const char c = *q;
                const bool startTag = m_state == kTagName;
                // Only '>' ends an end tag here, and only '>' or white space ends a start tag;
                // '/', '!', '?' and the like go to the machine.
                if (c != '>' && !(startTag && IsWhite(c))) break;
                // In script content the machine decides whether '<' and a name is a tag or a
                // comparison.
                if (startTag && m_inScript && !m_validate) break;
                if (int r = copy(p, run + 1)) return r;
                if (run) {
                    if (int r = m_name.Append(p, run)) return fail(r, i + run);
                    note(p, run);
                }
                i += run + 1;
                m_position = positionBase + i;
                // The state is set first, so a failed EndElement leaves the machine where it would
                // stop.
                if (!startTag) {
                    m_state = kAfterEndTagName;
                    if (int r = EndElement(false, false)) return fail(r, i);
                    m_state = kAfterMarkup;
                } else if (int r = BeginStartTag()) {
                    return fail(r, i);
                } else if (c == '>') {
                    if (int r = EndOfStartTag()) return fail(r, i);
                } else {
                    m_state = kInStartTag;
                }
                m_beforePrevious = m_previous;
                m_previous = c;
                // Returning to the loop's top lets the simple path take over again after this tag.
                if (simple) continue;
                ORLIMAR_NEXT_STEP(kAfterMarkup, afterMarkupStep);
            }
            default:
                break;
        }
        // The fallback: a run of bytes that only extend the token, then one byte through the
        // machine.
        if (int run = RunLength(data + i, count - i)) {
            if (int r = copy(data + i, run)) return r;
            if (CDynString* target = RunTarget()) {
                if (int r = target->Append(data + i, run)) return fail(r, i + run);
            }
            note(data + i, run);
            i += run;
            m_position = positionBase + i;
            if (i == count) break;
        }
        const char c = data[i];
        // The position counts the byte before ParseChar sees it, so the machine reads the position
        // past c.
        m_position = positionBase + i + 1;
        ++i;
        if (stepCopy) {
            if (int r = m_input.AppendChar(c)) return r;
        }
        if (int r = ParseChar(c)) return fail(r, i);
    }
#undef ORLIMAR_NEXT_STEP
    return Result::NoError;
}

// The byte machine with the raw-byte handler seeing every byte first.
int xmlpimpl::ParseEachByte(const char* data, int count) {
    // Runs still go through TakeRun, which passes each of their bytes to OnRawChar.
    for (int i = 0; i < count;) {
        if (int run = RunLength(data + i, count - i)) {
            if (int r = TakeRun(data + i, run)) return r;
            i += run;
            continue;
        }
        ++m_position;
        if (int r = FeedChar(data[i])) return r;
        ++i;
    }
    return Result::NoError;
}

// When the raw-byte handler stops the parse, the byte is neither copied nor parsed.
int xmlpimpl::FeedChar(char c) {
    if (m_handler) {
        if (int r = m_handler->OnRawChar(c)) return r;
    }
    if (m_keepOriginalText) {
        if (int r = m_input.AppendChar(c)) return r;
    }
    return ParseChar(c);
}

// ---- text delivery --------------------------------------------------------------------------

int xmlpimpl::Deliver(const char* text, int length) {
    // The handler hears the text before the tree gets it. With a tree, text while no element is
    // open is refused unless AllowTextOutsideRoot is set.
    if (m_handler) {
        if (int r = m_handler->OnCharacters(text, length)) return r;
    }
    if (!m_buildDom) return Result::NoError;
    if (m_openElements.GetCount() == 0) {
        return (m_options & AllowTextOutsideRoot) ? Result::NoError : XmlResult::TextOutsideRoot;
    }
    return AddElementText(text, length);
}

// Text of the innermost open element: gathered until the element ends, straight in the store
// when nothing can come between. A handler may read the store at any event, so with one the
// text always waits.
int xmlpimpl::AddElementText(const char* text, int length) {
    int depth = m_openElements.GetCount();
    CDynString* collected = m_openElements.ValueSlot(depth - 1);
    if (!collected) return XmlResult::OutOfMemory;
    // In place only without a handler, when nothing is gathered yet for this element and the tree
    // can take it at this depth. Otherwise the text joins the element's slot.
    if (!m_handler && collected->GetLength() == 0 && m_dom.TakesTextInPlace(depth))
        return m_dom.AppendTextInPlace(depth, text, length);
    return collected->Append(text, length);
}

// Takes text written in place back out, before other records or a reader would see it.
int xmlpimpl::GatherTextInPlace() {
    int depth = m_dom.TextInPlaceDepth();
    if (!depth) return Result::NoError;
    CDynString* collected = m_openElements.ValueSlot(depth - 1);
    if (!collected) return XmlResult::OutOfMemory;
    // The text joins the element's slot, which was empty when the in-place writing began, so later
    // text appended there keeps document order.
    int r = collected->Append(m_dom.TextInPlace(), m_dom.TextInPlaceLength());
    m_dom.DropTextInPlace();
    return r;
}

// Mode 0 delivers all the text. Mode 1 reports all of it as ignorable white space. Mode 2 delivers
// what comes before the trailing white space and reports that white space as ignorable. Mode 3, at
// a line feed, delivers what comes before the trailing white space and keeps the white space
// waiting. Example: "ab  \n" in mode 3 delivers "ab" and keeps "  \n". If '<' follows, mode 2
// reports the kept part as ignorable.
int xmlpimpl::FlushText(int mode) {
    int length = m_text.GetLength();
    if (length == 0) return Result::NoError;
    const char* text = m_text.GetBuffer();
    if (mode == 0) {
        if (int r = Deliver(text, length)) return r;
        Empty(m_text);
        return Result::NoError;
    }
    if (mode == 1) {
        if (m_handler) {
            if (int r = m_handler->OnIgnorableWhitespace(text)) return r;
        }
        Empty(m_text);
        return Result::NoError;
    }
    int head = length;
    while (head > 0 && IsWhite(text[head - 1])) --head;
    if (mode == 2) {
        if (head > 0) {
            if (int r = Deliver(text, head)) return r;
        }
        // Without a handler the trailing white space is dropped.
        if (head < length && m_handler) {
            if (int r = m_handler->OnIgnorableWhitespace(text + head)) return r;
        }
        Empty(m_text);
        return Result::NoError;
    }
    // At a line feed: deliver what stands before the trailing white space and keep the rest.
    if (head == 0) return Result::NoError;
    if (int r = Deliver(text, head)) return r;
    m_text.DeleteLeft(head);
    return Result::NoError;
}

// ---- references -----------------------------------------------------------------------------

int xmlpimpl::ResolveEntity(char terminator) {
    // Text before the reference is delivered first, so events keep document order.
    if (int r = FlushText(0)) return r;
    Empty(m_referenceValue);
    const char* name = m_referenceName.GetBuffer();
    // The five entities and character references are replaced only when a tree is built.
    // Otherwise, and for any other name, the value is the reference as written: "&foo;" stays
    // "&foo;". With another terminator, "&foo " gives "&foo" and the space is handed on. The
    // handler's OnEvalEntity may still change the value.
    if (m_buildDom) {
        static const struct {
            const char* name;
            const char* value;
        } predefined[] = {{"lt", "<"}, {"gt", ">"}, {"amp", "&"}, {"apos", "'"}, {"quot", "\""}};
        for (const auto& entity : predefined) {
            if (std::strcmp(name, entity.name) == 0) {
                if (int r = m_referenceValue.Assign(entity.value)) return r;
            }
        }
        if (name[0] == '#') {
            // A character reference names a code point: it is written in the document's code
            // page, and one the code page cannot hold stays as written.
            std::string bytes;
            char32_t codePoint = ReferenceCodePoint(name);
            if (codePoint && EncodeCodePoint(codePoint, m_codePage, bytes)) {
                if (int r =
                        m_referenceValue.AssignN(bytes.data(), static_cast<int>(bytes.size()))) {
                    return r;
                }
            }
        }
    }
    if (m_referenceValue.GetLength() == 0) {
        if (int r = m_referenceValue.AppendChar('&')) return r;
        if (int r = m_referenceValue.AppendText(name)) return r;
        if (terminator == ';') {
            if (int r = m_referenceValue.AppendChar(';')) return r;
        }
    }
    if (m_handler) {
        if (int r = m_handler->OnEvalEntity(name, m_referenceValue)) return r;
    }
    return Result::NoError;
}

// ---- tags -----------------------------------------------------------------------------------

int xmlpimpl::BeginStartTag() {
    // The order matters. Pending text goes out first, then the last unlisted element is ended,
    // then text in place is gathered before the group start is marked. Only then does m_name
    // become the element name, because EndLastSgmlElement uses m_name while it works.
    if (m_text.GetLength()) {
        if (int r = FlushText(0)) return r;
    }
    if (m_sgmlTags.GetLength() && m_elementName.GetLength()) {
        if (int r = EndLastSgmlElement()) return r;
    }
    if (m_buildDom) {
        if (int r = GatherTextInPlace()) return r;
        m_dom.MarkGroupStart();
    }
    if (int r = m_elementName.AssignN(m_name.GetBuffer(), m_name.GetLength())) return r;
    Empty(m_name);
    Empty(m_attributeName);
    return Result::NoError;
}

// Ends the last element started when its name is not listed as one that has content.
int xmlpimpl::EndLastSgmlElement() {
    // m_name is saved, set to the last element's name for EndElement, and then restored.
    // m_elementName is emptied first, so that element is not ended twice.
    CDynString last;
    if (int r = last.AssignN(m_elementName.GetBuffer(), m_elementName.GetLength())) return r;
    Empty(m_elementName);
    if (IsSgmlTag(last.GetBuffer())) return Result::NoError;
    CDynString pending;
    if (int r = pending.AssignN(m_name.GetBuffer(), m_name.GetLength())) return r;
    if (int r = m_name.AssignN(last.GetBuffer(), last.GetLength())) return r;
    if (int r = EndElement(false, true)) return r;
    return m_name.AssignN(pending.GetBuffer(), pending.GetLength());
}

int xmlpimpl::TakeAttributeName() {
    if (int r = m_attributeName.AssignN(m_name.GetBuffer(), m_name.GetLength())) return r;
    Empty(m_name);
    return Result::NoError;
}

int xmlpimpl::AddAttribute() {
    const char* name = m_attributeName.GetBuffer();
    // Under validation "xmlns" declares the default namespace (prefix "") and "xmlns:q" declares
    // "q". The declaration belongs to the element whose tag is being read, one deeper than the
    // open count. Entries count from 1; EndElement closes the declarations whose depth matches the
    // element it ends.
    if (m_validate && m_attributeName.GetLength() >= 5 && std::strncmp(name, "xmlns", 5) == 0) {
        const char* prefix = name + 5;
        if (*prefix == ':') ++prefix;
        if (m_namespaces.GetCount() >= CXmlAttrList::kCapacity)
            return XmlResult::TooManyNamespaces;
        if (int r = m_namespaces.Add(prefix, m_name.GetBuffer(), m_name.GetLength())) return r;
        int k = m_namespaces.GetCount();
        m_declarationDepths[k] = m_openElements.GetCount() + 1;
        if (m_handler) {
            if (int r = m_handler->OnStartPrefixMapping(prefix, m_name.GetBuffer())) return r;
        }
        if (m_buildDom) {
            if (int r = GatherTextInPlace()) return r;
            if (int r = m_dom.AddNamespace(prefix, m_name.GetBuffer(), k)) return r;
        }
    } else if (m_attributes.GetCount() >= CXmlAttrList::kCapacity) {
        return XmlResult::TooManyAttributes;
    } else if (int r = m_attributes.Add(name, m_name.GetBuffer(), m_name.GetLength())) {
        return r;
    }
    Empty(m_attributeName);
    Empty(m_name);
    return Result::NoError;
}

namespace {

// The newest declaration of prefix (length bytes), as a 1-based entry; 0 when none.
int FindNamespace(const CXmlAttrList& namespaces, const char* prefix, size_t length) {
    // Searched from the newest entry, so an inner declaration of a prefix hides outer ones.
    for (int i = namespaces.GetCount() - 1; i >= 0; --i) {
        const char* declared = namespaces.GetName(i);
        if (std::strlen(declared) == length && std::memcmp(declared, prefix, length) == 0)
            return i + 1;
    }
    return 0;
}

}  // namespace

namespace {

// Names are short: a plain loop beats a library call here.
inline const char* FindColon(const char* name) {
    for (; *name; ++name) {
        if (*name == ':') return name;
    }
    return nullptr;
}

// The same for a name of known length, read as text: up to its first NUL byte.
inline const char* FindColon(const char* name, int length) {
    const char* colon = static_cast<const char*>(std::memchr(name, ':', length));
    if (colon && std::memchr(name, 0, static_cast<size_t>(colon - name))) return nullptr;
    return colon;
}

// Resolves the prefix before the colon to the newest declaration of it: false when undeclared.
bool LookUpPrefix(const CXmlAttrList& namespaces, const char* name, const char* colon,
                  const char** uri, const char** localName, int* entry) {
    *entry = FindNamespace(namespaces, name, static_cast<size_t>(colon - name));
    if (!*entry) return false;
    *uri = namespaces.GetValue(*entry - 1);
    *localName = colon + 1;
    return true;
}

}  // namespace

// Under an ignore option the handler's OnError result decides whether the parse goes on.
int xmlpimpl::ReportIgnoredPrefix(int code) {
    return m_handler ? m_handler->OnError(code, ErrorText(code)) : Result::NoError;
}

int xmlpimpl::ResolveElementPrefix(const char* name, int length, const char** uri,
                                   const char** localName, int* entry) {
    *uri = "";
    *localName = name;
    // A name without a colon takes the newest default namespace, if one is in scope.
    const char* colon = FindColon(name, length);
    if (!colon) {
        *entry = m_namespaces.GetCount() ? FindNamespace(m_namespaces, "", 0) : 0;
        if (*entry) *uri = m_namespaces.GetValue(*entry - 1);
        return Result::NoError;
    }
    // Read by ParseSimpleElements when it checks end tags.
    m_prefixedName = true;
    if (LookUpPrefix(m_namespaces, name, colon, uri, localName, entry)) return Result::NoError;
    if (!(m_options & IgnoreBadElementPrefixes)) return XmlResult::UnknownElementPrefix;
    return ReportIgnoredPrefix(XmlResult::UnknownElementPrefix);
}

// Unlike an element, an attribute without a prefix takes no namespace. The "xml" prefix means the
// fixed XML namespace unless it has been declared.
int xmlpimpl::ResolveAttributePrefix(const char* name, const char** uri, const char** localName,
                                     int* entry) {
    *entry = 0;
    *uri = "";
    *localName = name;
    const char* colon = FindColon(name);
    if (!colon || LookUpPrefix(m_namespaces, name, colon, uri, localName, entry)) {
        return Result::NoError;
    }
    if (colon - name == 3 && std::strncmp(name, "xml", 3) == 0) {
        *uri = kXmlNamespaceUri;
        *localName = colon + 1;
        return Result::NoError;
    }
    if (!(m_options & IgnoreBadAttributePrefixes)) return XmlResult::UnknownAttributePrefix;
    return ReportIgnoredPrefix(XmlResult::UnknownAttributePrefix);
}

int xmlpimpl::StartElement(bool isEmpty) {
    const char* qualified = m_elementName.GetBuffer();
    const char* uri = "";
    const char* local = qualified;
    int entry = 0;
    if (m_validate) {
        // Pushed before the prefix is resolved, so EndElement finds the name on top when it checks
        // balance.
        if (int r = m_openElements.AddName(qualified, m_elementName.GetLength())) return r;
        if (int r =
                ResolveElementPrefix(qualified, m_elementName.GetLength(), &uri, &local, &entry))
            return r;
    } else if (IsScript(qualified)) {
        m_inScript = true;
    }
    if (m_handler) {
        // While the handler runs, attribute queries read the pending list instead of the tree.
        m_inStartElement = true;
        int r = m_handler->OnStartElement(uri, local, qualified, isEmpty);
        m_inStartElement = false;
        if (r) return r;
    }
    if (m_buildDom) {
        // Every attribute prefix is resolved before any record is written, so a refused
        // prefix never leaves an element record without the attribute records it counts.
        int count = m_attributes.GetCount();
        // AddAttribute keeps the count within the capacity, so these arrays always hold it.
        int entries[CXmlAttrList::kCapacity];
        const char* locals[CXmlAttrList::kCapacity];
        for (int i = 0; i < count; ++i) {
            const char* attributeUri;
            if (int r = ResolveAttributePrefix(m_attributes.GetName(i), &attributeUri, &locals[i],
                                               &entries[i])) {
                return r;
            }
        }
        if (int r = GatherTextInPlace()) return r;
        if (int r =
                m_dom.AddElement(local, m_openElements.GetCount(), entry, m_namespaces.GetCount(),
                                 isEmpty, count, m_tagStart, m_position)) {
            return r;
        }
        for (int i = 0; i < count; ++i) {
            if (int r = m_dom.AddAttribute(locals[i], m_attributes.GetValue(i), entries[i])) {
                return r;
            }
        }
    }
    // With SGML tags the name is kept, so that the next start tag can end the element
    // automatically.
    if (m_sgmlTags.GetLength() == 0) Empty(m_elementName);
    m_attributes.Clear();
    return Result::NoError;
}

int xmlpimpl::EmptyElement() {
    // EndElement reads the name from m_name.
    if (int r = m_name.AssignN(m_elementName.GetBuffer(), m_elementName.GetLength())) return r;
    if (int r = StartElement(true)) return r;
    // An element without content is over: nothing is left to end automatically.
    Empty(m_elementName);
    return EndElement(true, false);
}

int xmlpimpl::EndOfStartTag() {
    // A '/' just before '>' makes "<a/>" an empty element; the start-tag states skip that '/', so
    // it is the last byte seen. The state is set even when the call fails.
    int r = m_previous == '/' ? EmptyElement() : StartElement(false);
    m_state = kAfterMarkup;
    return r;
}

int xmlpimpl::EndElement(bool isEmpty, bool automatic) {
    // The steps run in this order: pending text goes out, SGML elements are settled, an automatic
    // end tag is written into the copy, the prefix is resolved, the handler is called, and the
    // tree gets the element's text and end. Then balance is checked, the element's namespace
    // declarations are closed newest first, and the name is popped.
    if (m_text.GetLength()) {
        if (int r = FlushText(0)) return r;
    }
    if (!automatic && m_sgmlTags.GetLength() && m_elementName.GetLength()) {
        if (m_elementName.Equals(m_name.GetBuffer())) {
            Empty(m_elementName);
        } else if (int r = EndLastSgmlElement()) {
            return r;
        }
    }
    const char* qualified = m_name.GetBuffer();
    // An element ended automatically gets a written "</name>" in the copy, so the copy reads as
    // balanced.
    if (m_keepOriginalText && automatic) {
        if (int r = m_input.AppendText("</")) return r;
        if (int r = m_input.AppendText(qualified)) return r;
        if (int r = m_input.AppendChar('>')) return r;
    }
    const char* uri = "";
    const char* local = qualified;
    int entry = 0;
    if (!m_validate) {
        if (IsScript(qualified)) m_inScript = false;
    } else if (int r = ResolveElementPrefix(qualified, m_name.GetLength(), &uri, &local, &entry)) {
        return r;
    }
    if (m_handler) {
        if (int r = m_handler->OnEndElement(uri, local, qualified, isEmpty)) return r;
    }
    int depth = m_openElements.GetCount();
    if (m_buildDom && depth > 0) {
        CDynString* collected = m_openElements.ValueSlot(depth - 1);
        if (m_dom.TextInPlaceDepth() == depth) {
            if (int r = m_dom.FinishTextInPlace()) return r;
        } else if (collected && collected->GetLength()) {
            if (int r = m_dom.AddText(depth, collected->GetBuffer(), collected->GetLength()))
                return r;
            Empty(*collected);
        }
        m_dom.EndElement(depth, m_position, m_tagStart);
    }
    if (m_validate) {
        if (depth == 0 || !m_openElements.LastNameIs(qualified, m_name.GetLength())) {
            return XmlResult::UnbalancedTag;
        }
        int k = m_namespaces.GetCount();
        // Every declaration made on this element's tag is closed, each with OnEndPrefixMapping.
        while (k > 0 && m_declarationDepths[k] == depth) {
            if (m_handler) {
                if (int r = m_handler->OnEndPrefixMapping(m_namespaces.GetName(k - 1))) return r;
            }
            if (m_buildDom) m_dom.EndNamespaceScope(k);
            m_namespaces.RemoveLast();
            --k;
        }
        m_openElements.RemoveLast();
    }
    Empty(m_name);
    return Result::NoError;
}

int xmlpimpl::Emit(int kind) {
    // Text before the markup goes out first (mode 2), so events keep document order.
    if (int r = FlushText(2)) return r;
    if (m_handler) {
        const char* text = m_name.GetBuffer();
        int r = kind == kEmitComment                 ? m_handler->OnComment(text)
                : kind == kEmitProcessingInstruction ? m_handler->OnProcessingInstruction(text)
                                                     : m_handler->OnSpecialSection(text);
        if (r) return r;
    }
    Empty(m_name);
    return Result::NoError;
}

int xmlpimpl::EmitMarkedSection() {
    if (m_handler) {
        if (int r = m_handler->OnMarkedSection(m_name.GetBuffer(), m_text.GetBuffer())) return r;
    }
    // Only a CDATA section inside an element becomes element text; m_name holds the keyword and
    // m_text the content.
    if (m_buildDom && m_openElements.GetCount() > 0 && m_name.Equals("CDATA", 5)) {
        if (int r = AddElementText(m_text.GetBuffer(), m_text.GetLength())) return r;
    }
    Empty(m_name);
    Empty(m_text);
    return Result::NoError;
}

int xmlpimpl::AppendReferenceValue(int targetState) {
    // A reference value joins the text in text, and the attribute value in m_name inside a tag;
    // the machine then returns to the state it came from.
    CDynString& target = targetState == kText ? m_text : m_name;
    if (int r = target.Append(m_referenceValue.GetBuffer(), m_referenceValue.GetLength())) return r;
    m_state = static_cast<uint8_t>(targetState);
    return Result::NoError;
}

// ---- the state machine ----------------------------------------------------------------------

int xmlpimpl::ParseChar(char c) {
    // handOn means the current state did not take the byte: the loop gives it again to the new
    // state. The last two bytes are updated only after the byte has been fully handled without
    // error.
    for (;;) {
        bool handOn = false;
        switch (m_state) {
            case kText:
                if (c == '\n') {
                    if (int r = m_text.AppendChar(c)) return r;
                    // The line feed joins the text, and then everything before the trailing white
                    // space is delivered.
                    if (int r = FlushText(3)) return r;
                } else if (c == '&') {
                    Empty(m_referenceName);
                    m_state = kReferenceInText;
                } else if (c == '<') {
                    if (int r = FlushText(2)) return r;
                    Empty(m_name);
                    m_state = kAfterLess;
                } else {
                    if (int r = m_text.AppendChar(c)) return r;
                    auto b = static_cast<unsigned char>(c);
                    // After a lead byte in these ranges, the next byte is taken as its trail
                    // whatever it is.
                    if (m_charsetMode == 1 &&
                        ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xEF))) {
                        m_state = kDoubleByteTrail;
                    }
                }
                break;
            case kDoubleByteTrail:
                if (int r = m_text.AppendChar(c)) return r;
                m_state = kText;
                break;
            case kAfterLess:
                // The '<' is the byte before c.
                m_tagStart = m_position - 2;
                // '!' and '?' go on to the tag-name state, which turns them into a declaration or
                // an instruction.
                if (IsLetter(c) || c == '!' || c == '/' || c == ':' || c == '?' || c == '_') {
                    m_state = kTagName;
                } else {
                    if (int r = m_text.AppendChar('<')) return r;
                    m_state = kText;
                }
                handOn = true;
                break;
            case kTagName:
                if (IsNameChar(c)) {
                    if (int r = m_name.AppendChar(c)) return r;
                } else if (c == '!') {
                    Empty(m_name);
                    m_state = kAfterLessBang;
                } else if (c == '?') {
                    Empty(m_name);
                    m_state = kProcessingInstruction;
                } else if (c == '/' && m_name.GetLength() == 0) {
                    m_state = kAfterLessSlash;
                } else if (m_inScript && !m_validate) {
                    // Script code: a < followed by a name is a comparison, not a tag.
                    if (int r = m_text.AppendChar('<')) return r;
                    if (int r = m_text.Append(m_name.GetBuffer(), m_name.GetLength())) return r;
                    Empty(m_name);
                    m_state = kText;
                    handOn = true;
                } else {
                    // The name ends at white space, '>' or any other byte that cannot go on a
                    // name.
                    if (int r = BeginStartTag()) return r;
                    if (c == '>') {
                        if (int r = EndOfStartTag()) return r;
                    } else {
                        m_state = kInStartTag;
                    }
                }
                break;
            case kInStartTag:
                if (c == '>') {
                    if (int r = EndOfStartTag()) return r;
                } else if (!IsWhite(c) && c != '/') {
                    if (int r = m_name.AppendChar(c)) return r;
                    m_state = kAttributeName;
                }
                break;
            case kAttributeName:
                if (!IsWhite(c) && c != '/' && c != '=' && c != '>') {
                    if (int r = m_name.AppendChar(c)) return r;
                    break;
                }
                // A name ended by '/' or '>' is an attribute with an empty value: "<input
                // checked>" gives checked = "".
                if (int r = TakeAttributeName()) return r;
                if (IsWhite(c)) {
                    m_state = kAfterAttributeName;
                } else if (c == '=') {
                    m_state = kAfterEquals;
                } else if (c == '/') {
                    if (int r = AddAttribute()) return r;
                    m_state = kInStartTag;
                } else {
                    if (int r = AddAttribute()) return r;
                    if (int r = EndOfStartTag()) return r;
                }
                break;
            case kAfterAttributeName:
                if (IsWhite(c)) break;
                if (c == '=') {
                    m_state = kAfterEquals;
                    break;
                }
                // An attribute name still waiting without '=' is added with an empty value before
                // the next one starts.
                if (m_attributeName.GetLength()) {
                    if (int r = AddAttribute()) return r;
                }
                if (c == '>') {
                    if (int r = EndOfStartTag()) return r;
                } else if (c == '/') {
                    m_state = kInStartTag;
                } else {
                    if (int r = m_name.AppendChar(c)) return r;
                    m_state = kAttributeName;
                }
                break;
            case kAfterEquals:
                if (IsWhite(c)) break;
                if (c == '"') {
                    m_state = kDoubleQuotedValue;
                } else if (c == '\'') {
                    m_state = kSingleQuotedValue;
                } else if (c == '&') {
                    Empty(m_referenceName);
                    m_state = kReferenceInUnquoted;
                } else if (c == '>') {
                    // "a=>" is invalid under validation; otherwise it gives an empty value.
                    if (m_validate) return XmlResult::InvalidMarkup;
                    if (int r = AddAttribute()) return r;
                    if (int r = EndOfStartTag()) return r;
                } else {
                    if (int r = m_name.AppendChar(c)) return r;
                    m_state = kUnquotedValue;
                }
                break;
            case kUnquotedValue:
                if (c == '&') {
                    Empty(m_referenceName);
                    m_state = kReferenceInUnquoted;
                } else if (IsWhite(c)) {
                    if (int r = AddAttribute()) return r;
                    m_state = kInStartTag;
                } else if (c == '>') {
                    // In "<a b=c/>" the '/' has joined the value: it is taken off, so the value is
                    // "c", and EndOfStartTag makes an empty element.
                    if (m_previous == '/') m_name.RemoveLast();
                    if (int r = AddAttribute()) return r;
                    if (int r = EndOfStartTag()) return r;
                } else if (int r = m_name.AppendChar(c)) {
                    return r;
                }
                break;
            case kSingleQuotedValue:
            case kDoubleQuotedValue: {
                char quote = m_state == kSingleQuotedValue ? '\'' : '"';
                if (c == '&') {
                    Empty(m_referenceName);
                    m_state = m_state == kSingleQuotedValue ? kReferenceInSingleQuoted
                                                            : kReferenceInDoubleQuoted;
                } else if (c == quote) {
                    if (int r = AddAttribute()) return r;
                    m_state = kInStartTag;
                } else if (int r = m_name.AppendChar(c)) {
                    return r;
                }
                break;
            }
            case kAfterMarkup:
                // The white space waits in m_text. The first other byte reports it as ignorable
                // and is handed on to text.
                if (IsWhite(c)) {
                    if (int r = m_text.AppendChar(c)) return r;
                } else {
                    if (int r = FlushText(1)) return r;
                    m_state = kText;
                    handOn = true;
                }
                break;
            case kAfterLessSlash:
                // "</" followed by a byte that cannot start a name, as in "</ ", is text.
                if (m_name.GetLength() == 0 && !IsNameStart(c)) {
                    if (int r = m_text.Append("</", 2)) return r;
                    m_state = kText;
                    handOn = true;
                } else if (IsNameChar(c)) {
                    if (int r = m_name.AppendChar(c)) return r;
                } else {
                    m_state = kAfterEndTagName;
                    handOn = true;
                }
                break;
            case kAfterEndTagName:
                if (IsWhite(c)) break;
                // The first byte after the name that is not white space ends the element. Any byte
                // but '>' is consumed and leads to the rest of the end tag.
                if (int r = EndElement(false, false)) return r;
                m_state = c == '>' ? kAfterMarkup : kRestOfEndTag;
                break;
            case kRestOfEndTag:
                // Without validation the rest of the end tag is skipped up to '>', after which
                // text follows.
                if (m_validate) return XmlResult::InvalidMarkup;
                if (c == '>') m_state = kText;
                break;
            case kReferenceInText:
            case kReferenceInUnquoted:
            case kReferenceInSingleQuoted:
            case kReferenceInDoubleQuoted: {
                if (IsNameChar(c) || c == '#') {
                    if (int r = m_referenceName.AppendChar(c)) return r;
                    break;
                }
                // A ';' is taken with the reference; any other terminator is handed on. Example:
                // "&lt;x" gives "<" and then "x" as text.
                if (int r = ResolveEntity(c)) return r;
                // Indexed by the reference state minus kReferenceInText.
                static constexpr uint8_t back[] = {kText, kUnquotedValue, kSingleQuotedValue,
                                                   kDoubleQuotedValue};
                if (int r = AppendReferenceValue(back[m_state - kReferenceInText])) return r;
                handOn = c != ';';
                break;
            }
            case kAfterLessBang:
                // "<![" starts a marked section, or a declaration when HTML comments are on.
                if (c == '[') {
                    if (m_htmlComments) {
                        if (int r = m_name.AppendChar(c)) return r;
                        m_state = kDeclaration;
                    } else {
                        m_state = kMarkedSectionKeyword;
                    }
                } else if (c == '-') {
                    if (int r = m_name.AppendChar(c)) return r;
                    m_state = kAfterLessBangDash;
                } else if (c == '>') {
                    m_state = kAfterMarkup;
                } else {
                    if (int r = m_name.AppendChar(c)) return r;
                    m_state = kDeclaration;
                }
                break;
            case kAfterLessBangDash:
                if (c == '-') {
                    Empty(m_name);
                    m_state = kComment;
                } else {
                    if (int r = m_name.AppendChar(c)) return r;
                    m_state = kDeclaration;
                }
                break;
            case kComment:
                // In XML mode the comment is emitted at "--" and must then close with '>'. With
                // HTML comments any '-' switches to a state that ends only at "-->".
                if (c != '-') {
                    if (int r = m_name.AppendChar(c)) return r;
                } else if (m_htmlComments) {
                    if (int r = m_name.AppendChar(c)) return r;
                    m_state = kHtmlComment;
                } else {
                    m_state = kCommentDash;
                }
                break;
            case kCommentDash:
                if (c == '-') {
                    if (int r = Emit(kEmitComment)) return r;
                    m_state = kCommentDashDash;
                } else {
                    if (int r = m_name.AppendChar('-')) return r;
                    if (int r = m_name.AppendChar(c)) return r;
                    m_state = kComment;
                }
                break;
            case kCommentDashDash:
                if (c != '>') return XmlResult::InvalidMarkup;
                m_state = kAfterMarkup;
                break;
            case kHtmlComment:
                // Example: "<!--a-->" gathers "a--", drops the two dashes and emits "a".
                if (c == '>' && m_previous == '-' && m_beforePrevious == '-') {
                    for (int i = 0; i < 2 && m_name.EndsWith("-"); ++i) m_name.RemoveLast();
                    if (int r = Emit(kEmitComment)) return r;
                    m_state = kAfterMarkup;
                } else if (int r = m_name.AppendChar(c)) {
                    return r;
                }
                break;
            case kProcessingInstruction:
                // "<?xml version='1.0'?>" gathers "xml version='1.0'?", drops the '?' and emits
                // the rest. Without validation any '>' ends the instruction.
                if (c == '>' && (m_previous == '?' || !m_validate)) {
                    if (m_name.EndsWith("?")) m_name.RemoveLast();
                    if (int r = Emit(kEmitProcessingInstruction)) return r;
                    m_state = kAfterMarkup;
                } else if (int r = m_name.AppendChar(c)) {
                    return r;
                }
                break;
            case kDeclaration:
                // A '>' inside quotes or brackets does not end the declaration: in "<!DOCTYPE a [
                // <!ENTITY x 'y'> ]>" the inner '>' is part of it.
                if (c == '>') {
                    if (int r = Emit(kEmitSpecialSection)) return r;
                    m_state = kAfterMarkup;
                    break;
                }
                if (int r = m_name.AppendChar(c)) return r;
                if (c == '[') m_state = kDeclarationBracketed;
                if (c == '"') m_state = kDeclarationDoubleQuoted;
                if (c == '\'') m_state = kDeclarationSingleQuoted;
                break;
            case kDeclarationSingleQuoted:
            case kDeclarationDoubleQuoted:
            case kDeclarationBracketed: {
                if (int r = m_name.AppendChar(c)) return r;
                char close = m_state == kDeclarationSingleQuoted   ? '\''
                             : m_state == kDeclarationDoubleQuoted ? '"'
                                                                   : ']';
                if (c == close) m_state = kDeclaration;
                break;
            }
            case kMarkedSectionKeyword:
                // White space in the keyword is skipped; "<![CDATA[" gathers "CDATA".
                if (c == '[') {
                    m_state = kMarkedSectionText;
                } else if (!IsWhite(c)) {
                    if (int r = m_name.AppendChar(c)) return r;
                }
                break;
            case kMarkedSectionText:
                // "<![CDATA[x]]>" ends with m_text "x]]"; the two brackets are cut and "x" is
                // emitted.
                if (c == '>' && m_previous == ']' && m_beforePrevious == ']' &&
                    m_text.EndsWith("]]")) {
                    m_text.Resize(m_text.GetLength() - 2);
                    if (int r = EmitMarkedSection()) return r;
                    m_state = kText;
                } else if (int r = m_text.AppendChar(c)) {
                    return r;
                }
                break;
            default:
                return XmlResult::InvalidMarkup;
        }
        if (!handOn) break;
    }
    m_beforePrevious = m_previous;
    m_previous = c;
    return Result::NoError;
}

}  // namespace acctlink
