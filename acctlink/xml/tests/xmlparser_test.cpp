/*
 * Tests CXmlParser by feeding documents whole, one byte at a time and in random pieces. The
 * listener takes every byte, takes only events, or is absent, and each combination must give the
 * same code, events, store and input copy. A table of snippets fixes the expected code, event log
 * and selected text. Further tests cover cuts into two pieces, ignorable white space, error texts,
 * handler return codes, entity evaluation, node positions, the store between pieces and reuse of
 * the store's block.
 */
#include "acctlink/xml/xmlparser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "acctlink/xml/tests/xmltesthelpers.h"

using namespace acctlink;
using acctlink::test::EventLog;

namespace {

// One table row. setup, if set, runs before Reset. code is the expected parse result, and text is
// the value of the node at path, compared only when path is set.
struct Snippet {
    const char* name;
    std::string input;
    std::function<void(xmlpimpl&)> setup;
    int code;
    std::string events;  // the whole event log, or "" to skip
    const char* path;    // selected after the parse; its text is compared
    std::string text;
};

// Most rows only need the tree built, so this plain function serves as their setup.
void Dom(xmlpimpl& p) { p.SetBuildDOM(true); }

// What one parse produced. dom holds the raw store; when a path is selected, "|select=" plus the
// select code and node value are appended to it.
struct Outcome {
    int code = 0;
    std::string events;
    std::string dom;
    std::string input;
};

enum class Feed { Whole, ByteByByte, RandomPieces };

// Who listens: a handler that sees every byte, one that leaves the bytes alone, or none.
enum class Listener { EveryByte, Events, None };

// Logs like EventLog but tells the parser it does not want each byte, which lets the parser take
// runs of bytes at once.
struct EventsOnly : EventLog {
    bool WantsRawChars() const override { return false; }
};

// Builds a fresh parser on each call, so runs never share state. RandomPieces draws piece sizes
// from a generator seeded with seed, so a failing cut can be reproduced.
Outcome ParseSnippet(const Snippet& s, Feed feed, unsigned seed = 1,
                     Listener listener = Listener::EveryByte) {
    CXmlParser parser;
    EventLog everyByte;
    EventsOnly eventsOnly;
    // Both logs live for the whole call. The reference picks the one whose WantsRawChars matches
    // listener. With None, the log is read but never attached, so it stays empty.
    EventLog& log = listener == Listener::Events ? eventsOnly : everyByte;
    log.parser = &parser;
    if (listener != Listener::None) parser.SetHandler(&log);
    // Options are set before Reset, the order every test here keeps when starting a document.
    if (s.setup) s.setup(parser);
    parser.Reset();
    Outcome out;
    const std::string& in = s.input;
    if (feed == Feed::Whole) {
        out.code = parser.ParseText(in.c_str());
    } else if (feed == Feed::ByteByByte) {
        // Stops at the first nonzero code, so bytes after an error are never fed. The random
        // pieces below stop the same way.
        for (size_t i = 0; i < in.size() && !out.code; ++i) out.code = parser.Parse(&in[i], 1);
    } else {
        std::mt19937 random(seed);
        size_t at = 0;
        while (at < in.size() && !out.code) {
            // random() % 7 gives 0 to 6, so pieces are 1 to 7 bytes, and the last piece is clipped
            // to what is left. For 10 bytes with draws giving 4 and then 7, the pieces are 4 and
            // 6.
            size_t n = std::min<size_t>(in.size() - at, 1 + random() % 7);
            // substr gives each piece its own NUL-terminated string, which ParseText needs.
            out.code = parser.ParseText(in.substr(at, n).c_str());
            at += n;
        }
    }
    out.events = log.log;
    out.dom = std::string(parser.Dom().Store().GetBuffer(), parser.Dom().Store().GetLength());
    out.input = std::string(parser.InputCopy().GetBuffer(), parser.InputCopy().GetLength());
    // The select result and node value go into dom, so comparing dom between feeds also compares
    // what the path finds.
    if (s.path) {
        int r = parser.SelectPath(s.path);
        out.dom += "|select=" + std::to_string(r) + "|" + parser.Dom().CurrentNodeValue();
    }
    return out;
}

// depth opening tags and no end tags. 257 crosses the 256 limit named by ErrorText(215).
std::string Nested(int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += "<e>";
    return s;
}

// n attributes named a0, a1 and so on. 257 is one past what the parser takes, giving 216.
std::string ManyAttributes(int n) {
    std::string s = "<e";
    for (int i = 0; i < n; ++i) s += " a" + std::to_string(i) + "='v'";
    return s + ">";
}

// n prefix declarations p0 to p(n-1), each bound to its own URI. 257 gives 217 with the tree
// built.
std::string ManyNamespaces(int n) {
    std::string s = "<e";
    for (int i = 0; i < n; ++i) s += " xmlns:p" + std::to_string(i) + "='urn:" + std::to_string(i) + "'";
    return s + ">";
}

std::vector<Snippet> Snippets() {
    // Validation off: "<a></b></a>" gives 0 where the validated parse gives 201, and "<a b=>"
    // gives an empty value instead of 204.
    auto lenient = [](xmlpimpl& p) { p.SetValidate(false); };
    return {
        {"DeclarationAndQbxmlInstruction",
         "<?xml version=\"1.0\" ?>\n<?qbxml version=\"2.0\"?>\n<QBXML/>", Dom, 0,
         "P(xml version=\"1.0\" )P(qbxml version=\"2.0\")S(|QBXML|QBXML|e)E(|QBXML|QBXML|e)", "/",
         ""},
        {"PredefinedReferencesWithDom", "<a>a &lt; b &amp; &quot;&apos;&gt;</a>", Dom, 0, "", "/a",
         "a < b & \"'>"},
        {"ReferencesStayWrittenWithoutDom", "<a>a &lt; b</a>", nullptr, 0,
         "S(|a|a)C(a )R(lt=&lt;)C(&lt; b)E(|a|a)", nullptr, ""},
        {"CharacterReferences", "<a>&#65;&#x41;&#x4A;&#x4a;&#0;&#256;&#-5;</a>", Dom, 0, "", "/a",
         "AAJJ&#0;&#256;&#-5;"},
        {"ReferenceToCodePointInUtf8", "<a>&#8364;&#x65E5;&#233;</a>",
         [](xmlpimpl& p) {
             // With code page 65001, references become UTF-8: &#8364; turns into E2 82 AC and
             // &#233; into C3 A9.
             p.SetBuildDOM(true);
             p.SetCodePage(65001);
         },
         0, "", "/a", "\xE2\x82\xAC\xE6\x97\xA5\xC3\xA9"},
        {"ReferenceToCodePointInWindows1252", "<a>&#8364;&#233;&#x65E5;&#128;</a>", Dom, 0, "",
         "/a", "\x80\xE9&#x65E5;&#128;"},
        {"ReferenceWithoutSemicolon", "<a>x & y &amp<b/></a>", Dom, 0, "", "/a", "x & y &"},
        {"ReferenceInAttributes", "<a q='&lt;1' r=\"&amp;\" s=&gt;x/>", Dom, 0,
         "R(lt=<)R(amp=&)R(gt=>)S(|a|a|e q=<1 r=& s=>x)E(|a|a|e)", nullptr, ""},
        {"UnbalancedTagValidated", "<a></b>", nullptr, 201, "S(|a|a)E(|b|b)", nullptr, ""},
        {"EndTagWithNothingOpen", "</a>", nullptr, 201, "E(|a|a)", nullptr, ""},
        {"UnbalancedTagLenient", "<a></b></a>", lenient, 0, "S(|a|a)E(|b|b)E(|a|a)", nullptr, ""},
        {"EmptyValueValidated", "<a b=>", nullptr, 204, "", nullptr, ""},
        {"EmptyValueLenient", "<a b=>", lenient, 0, "S(|a|a b=)", nullptr, ""},
        {"ValuelessAttributes", "<input checked disabled/>", lenient, 0,
         "S(|input|input|e checked= disabled=)E(|input|input|e)", nullptr, ""},
        {"RestOfEndTagValidated", "<a></a x>", nullptr, 204, "", nullptr, ""},
        {"Comment", "<a><!-- note - here --></a>", nullptr, 0, "S(|a|a)M( note - here )E(|a|a)",
         nullptr, ""},
        {"DoubleDashInComment", "<!-- a -- b -->", nullptr, 204, "M( a )", nullptr, ""},
        {"HtmlComment", "<!-- a -- b -->x", [](xmlpimpl& p) { p.SetHTMLComments(true); }, 0,
         "M( a -- b )", nullptr, ""},
        {"EmptyDeclarationAndDoctype", "<!><!DOCTYPE a [<!ENTITY x 'y>'>]><a/>", nullptr, 0,
         "D(DOCTYPE a [<!ENTITY x 'y>'>])S(|a|a|e)E(|a|a|e)", nullptr, ""},
        {"CData", "<a>x<![CDATA[<b>&amp;]]]>y</a>", Dom, 0,
         "S(|a|a)C(x)K(CDATA|<b>&amp;])C(y)E(|a|a)", "/a", "x<b>&amp;]y"},
        {"TextSplitByChildIsJoined", "<a>x<b/>y</a>", Dom, 0, "", "/a", "xy"},
        {"DepthOf256", Nested(256), Dom, 0, "", nullptr, ""},
        {"DepthOf257", Nested(257), Dom, 215, "", nullptr, ""},
        {"DepthOf257WithoutTree", Nested(257), nullptr, 215, "", nullptr, ""},
        {"AttributesOf256", ManyAttributes(256), nullptr, 0, "", nullptr, ""},
        {"AttributesOf257", ManyAttributes(257), nullptr, 216, "", nullptr, ""},
        {"AttributesOf257WithTree", ManyAttributes(257), Dom, 216, "", nullptr, ""},
        {"NamespacesOf256", ManyNamespaces(256), Dom, 0, "", nullptr, ""},
        {"NamespacesOf257", ManyNamespaces(257), Dom, 217, "", nullptr, ""},
        {"ScriptContent", "<script>if (a<b) x();</script><p>", lenient, 0,
         "S(|script|script)C(if (a<b) x();)E(|script|script)S(|p|p)", nullptr, ""},
        {"LessThanFollowedByDigitOrBlank", "<a>1 <2 < 3 </ x</a>", Dom, 0, "", "/a", "1<2< 3</ x"},
        {"CharsetModeOne", "<a>\x82<b\x82&c</a>",
         [](xmlpimpl& p) {
             // In charset mode 1, the whole "\x82<b\x82&c" stays text. The next row, in mode 0,
             // takes "<b/>" after the same byte as a tag.
             p.SetBuildDOM(true);
             p.SetCharsetMode(1);
         },
         0, "", "/a", "\x82<b\x82&c"},
        {"CharsetModeZeroTakesTheTag", "<a>\x82<b/></a>", Dom, 0,
         "S(|a|a)C(\x82)S(|b|b|e)E(|b|b|e)E(|a|a)", nullptr, ""},
        {"Namespaces", "<q:a xmlns:q='urn:q' xmlns='urn:d'><b xml:lang='en'/></q:a>", nullptr, 0,
         "N(q=urn:q)N(=urn:d)S(urn:q|a|q:a)S(urn:d|b|b|e "
         "lang=en)E(urn:d|b|b|e)E(urn:q|a|q:a)n()n(q)",
         nullptr, ""},
        {"UnknownElementPrefix", "<q:a/>", nullptr, 202, "", nullptr, ""},
        {"IgnoredElementPrefix", "<q:a/>",
         [](xmlpimpl& p) { p.SetOption(xmlpimpl::IgnoreBadElementPrefixes, true); }, 0,
         "X(202)S(|q:a|q:a|e)X(202)E(|q:a|q:a|e)", nullptr, ""},
        {"UnknownAttributePrefix", "<a p:x='1'/>", Dom, 203, "", nullptr, ""},
        {"TextOutsideRootAllowed", "<a/>tail\n", Dom, 0, "", nullptr, ""},
        {"TextOutsideRootRefused", "<a/>\n\n<!-- c -->\ntail\n",
         [](xmlpimpl& p) {
             // Text after the root is refused with 212 even when blank lines and a comment come
             // first. The row before shows the default accepting such text.
             p.SetBuildDOM(true);
             p.SetOption(xmlpimpl::AllowTextOutsideRoot, false);
         },
         212, "", nullptr, ""},
        {"SeveralRoots", "<a>1</a><b>2</b>", Dom, 0, "", "/a", "1"},
        {"SgmlTags", "<p>one<br><b>two</b></p>",
         [](xmlpimpl& p) {
             // Adding "p" twice is accepted. "<br>" is heard as a start followed at once by its
             // end, though only p and b are added here.
             p.SetBuildDOM(true);
             p.AddSGMLTag("p");
             p.AddSGMLTag("b");
             p.AddSGMLTag("p");
         },
         0, "S(|p|p)C(one)S(|br|br)E(|br|br)S(|b|b)C(two)E(|b|b)E(|p|p)", "/p/b", "two"},
        {"ProcessingInstructionLenient", "<?php echo 1 > 0 ?>", lenient, 0, "P(php echo 1 )",
         nullptr, ""},
        // Plain elements, as the accounting program writes them, mixed with every other shape.
        {"PlainRecord",
         "<?xml version=\"1.0\" ?>\n<R>\n<A>1</A>\n<B> x y \t</B>\n<C>\n<D>d</D>\n</C>\n<E></E>\n"
         "<a-1.b>t</a-1.b>\n</R>\n",
         Dom, 0, "", "/R/B", "x y"},
        {"PlainTextAroundChildren", "<a> x <b>y</b> z\n<c/>w<d>v</d></a>", Dom, 0, "", "/a", "xzw"},
        {"PlainTextWithReferencesAndLineFeeds", "<a><b>x\ny &amp; z</b><c>w </c></a>", Dom, 0, "",
         "/a/b", "x\ny & z"},
        {"PlainEndTagMismatched", "<a><b>x</c></a>", Dom, 201, "", nullptr, ""},
        {"PlainEndTagWithNothingOpen", "<a>x</a></b>", Dom, 201, "", nullptr, ""},
        {"PlainTextOutsideRootRefused", "<a>x</a>y<b/>",
         [](xmlpimpl& p) {
             p.SetBuildDOM(true);
             p.SetOption(xmlpimpl::AllowTextOutsideRoot, false);
         },
         212, "", nullptr, ""},
        {"PlainElementsAfterPrefixScope",
         "<q:r xmlns:q='urn:q'><a>1</a><q:b>2</q:b></q:r><c>3</c><d x='1'>4</d>", Dom, 0, "",
         "/r/a", "1"},
        {"PlainDepthOf257", Nested(256) + "<e>x", Dom, 215, "", nullptr, ""},
        // An end tag is matched against the open element's name before its bytes are scanned.
        {"PlainEndTagsLikeTheOpenName",
         "<Name><Nam>1</Nam><NameX>2</NameX><LongElementName>x</LongElementName><Long>y</Long >"
         "</Name>",
         nullptr, 0,
         "S(|Name|Name)S(|Nam|Nam)C(1)E(|Nam|Nam)S(|NameX|NameX)C(2)E(|NameX|NameX)S(|"
         "LongElementName|LongElementName)C(x)E(|LongElementName|LongElementName)S(|Long|Long)C(y)"
         "E(|Long|Long)E(|Name|Name)",
         nullptr, ""},
        {"PlainEndTagLongerThanTheOpenName", "<ab>x</abc></ab>", nullptr, 201,
         "S(|ab|ab)C(x)E(|abc|abc)", nullptr, ""},
        {"PlainEndTagShorterThanTheOpenName", "<LongElementName>x</LongElementNam></a>", nullptr,
         201, "S(|LongElementName|LongElementName)C(x)E(|LongElementNam|LongElementNam)", nullptr,
         ""},
        {"PlainEndTagCutShort", "<a><LongElementName>x</LongElementName", Dom, 0, "", nullptr, ""},
        {"PlainInsideAnIgnoredPrefix", "<q:a><b>1</b><q:c>2</q:c></q:a>",
         [](xmlpimpl& p) { p.SetOption(xmlpimpl::IgnoreBadElementPrefixes, true); }, 0,
         "X(202)S(|q:a|q:a)S(|b|b)C(1)E(|b|b)X(202)S(|q:c|q:c)C(2)X(202)E(|q:c|q:c)X(202)E(|q:a|"
         "q:a)",
         nullptr, ""},
        {"PlainAfterMarkedSection", "<a><![CDATA[x]]>  <b> y </b>\n <c></c></a>", nullptr, 0,
         "S(|a|a)K(CDATA|x)S(|b|b)C(y)E(|b|b)S(|c|c)E(|c|c)E(|a|a)", nullptr, ""},
    };
}

class XmlSnippet : public ::testing::TestWithParam<Snippet> {};

// The whole feed is checked against the row. The byte-by-byte feed must then match the whole feed
// in code, events, store and input copy. Three seeds of random pieces must match it in code,
// events and store.
TEST_P(XmlSnippet, SameResultWholeByteByByteAndInPieces) {
    const Snippet& s = GetParam();
    Outcome whole = ParseSnippet(s, Feed::Whole);
    EXPECT_EQ(whole.code, s.code);
    if (!s.events.empty()) {
        EXPECT_EQ(whole.events, s.events);
    }
    if (s.path) {
        // Only the part from "|select=" on is compared, because the row does not spell out the
        // store before it.
        EXPECT_EQ(whole.dom.substr(whole.dom.find("|select=")), "|select=0|" + s.text);
    }
    Outcome bytes = ParseSnippet(s, Feed::ByteByByte);
    EXPECT_EQ(bytes.code, whole.code);
    EXPECT_EQ(bytes.events, whole.events);
    EXPECT_EQ(bytes.dom, whole.dom);
    EXPECT_EQ(bytes.input, whole.input);
    for (unsigned seed : {1u, 2u, 3u}) {
        Outcome pieces = ParseSnippet(s, Feed::RandomPieces, seed);
        EXPECT_EQ(pieces.code, whole.code);
        EXPECT_EQ(pieces.events, whole.events);
        EXPECT_EQ(pieces.dom, whole.dom);
    }
}

// The parser takes runs of bytes in one step when nobody asks for each byte; the results must
// be those of the byte machine, however the input is cut.
TEST_P(XmlSnippet, SameResultWithoutRawByteListener) {
    // The reference is the whole document heard by the every-byte listener. An events-only
    // listener must match its log. With no listener there is no log, so only code, store and input
    // copy are compared.
    const Snippet& s = GetParam();
    Outcome reference = ParseSnippet(s, Feed::Whole);
    for (Listener listener : {Listener::Events, Listener::None}) {
        for (Feed feed : {Feed::Whole, Feed::ByteByByte, Feed::RandomPieces}) {
            // Labels each run as listener * 10 + feed, so 11 is the events-only listener fed byte
            // by byte.
            SCOPED_TRACE(static_cast<int>(listener) * 10 + static_cast<int>(feed));
            Outcome other = ParseSnippet(s, feed, 5, listener);
            EXPECT_EQ(other.code, reference.code);
            if (listener == Listener::Events) {
                EXPECT_EQ(other.events, reference.events);
            }
            EXPECT_EQ(other.dom, reference.dom);
            EXPECT_EQ(other.input, reference.input);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, XmlSnippet, ::testing::ValuesIn(Snippets()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// A piece may begin at any tag, so the step that takes whole elements may meet the end tag of an
// element the machine opened, a prefixed one among them: every cut into two pieces is heard as
// the machine hears the whole.
TEST(XmlParser, EveryCutIntoTwoPiecesIsHeardAsTheMachineHearsTheWhole) {
    // Lets the unbound q: prefix through in the first case instead of failing with 202.
    const auto ignorePrefixes = [](xmlpimpl& p) {
        p.SetOption(xmlpimpl::IgnoreBadElementPrefixes, true);
    };
    const struct {
        const char* doc;
        std::function<void(xmlpimpl&)> setup;
    } cases[] = {
        {"<q:a><b>1</b><q:c>2</q:c><q:LongName>3</q:LongName></q:a>", ignorePrefixes},
        {"<a xmlns:q='urn:q'><q:b>1</q:b><c>2</c></a>", nullptr},
        {"<R>\n<Name>A</Name>\n<Nam>B</Nam>\n<NameX>C</NameX >\n</R>\n", nullptr},
        {"<R><LongElementName>x</LongElementNam></R>", nullptr},
    };
    // For each document, the reference is one Parse of the whole with the every-byte listener.
    // Every cut from 0 to the full length is then fed as two Parse calls with the events-only
    // listener, and both code and log must match.
    for (const auto& c : cases) {
        const std::string doc = c.doc;
        const auto parse = [&](bool everyByte, size_t cut, std::string& log) {
            CXmlParser parser;
            test::EventLog bytes;
            EventsOnly events;
            test::EventLog& listener = everyByte ? bytes : events;
            listener.parser = &parser;
            parser.SetHandler(&listener);
            if (c.setup) c.setup(parser);
            // As a reader of events has it: no copy of the input.
            parser.SetKeepOriginalText(false);
            parser.Reset();
            // A cut of 0 makes the first call feed no bytes, and a cut at the full length does the
            // same for the second. The second call runs only if the first returned 0.
            int r = parser.Parse(doc.data(), static_cast<int>(cut));
            if (!r) r = parser.Parse(doc.data() + cut, static_cast<int>(doc.size() - cut));
            log = listener.log;
            return r;
        };
        std::string reference;
        const int code = parse(true, doc.size(), reference);
        for (size_t cut = 0; cut <= doc.size(); ++cut) {
            // The trace marks where the cut fell, e.g. "<a>|<b/>" for a cut after 3 bytes.
            SCOPED_TRACE(doc.substr(0, cut) + "|" + doc.substr(cut));
            std::string log;
            EXPECT_EQ(parse(false, cut, log), code);
            EXPECT_EQ(log, reference);
        }
    }
}

// White space the machine calls ignorable is heard in the same pieces and at the same places
// among the other events whether or not the listener takes every byte.
TEST(XmlParser, IgnorableWhiteSpaceHeardAsByTheByteMachine) {
    // Logs element starts and ends by local name, text, ignorable white space (W) and marked
    // sections, so the test sees where each W falls among them.
    struct WhiteSpaceLog : CXmlEvents {
        std::string log;
        bool wantsBytes = true;
        int Add(char kind, const char* text, int length) {
            // Adjacent texts are joined: how text is cut into events is not a result.
            if (kind == 'C' && log.size() > 2 && log[log.size() - 2] == 'C') {
                log.pop_back();
            } else {
                log += kind;
            }
            log.append(text, static_cast<size_t>(length));
            log += kind == 'C' ? "\x01" : ")";
            return 0;
        }
        int OnCharacters(const char* text, int length) override { return Add('C', text, length); }
        int OnIgnorableWhitespace(const char* text) override {
            return Add('W', text, static_cast<int>(std::strlen(text)));
        }
        int OnStartElement(const char*, const char* local, const char*, bool) override {
            return Add('S', local, static_cast<int>(std::strlen(local)));
        }
        int OnEndElement(const char*, const char* local, const char*, bool) override {
            return Add('E', local, static_cast<int>(std::strlen(local)));
        }
        int OnMarkedSection(const char*, const char* text) override {
            return Add('K', text, static_cast<int>(std::strlen(text)));
        }
        bool WantsRawChars() const override { return wantsBytes; }
    };
    // Blank runs placed after end tags, after a CDATA section, after text holding a reference, and
    // between record elements.
    const char* documents[] = {
        "<a>\n  <b>x</b>\n  <c> y \t</c>\n</a>\n",
        "<a><![CDATA[x]]>  <b>y</b></a>",
        "<a><![CDATA[x]]>z  <b>y</b></a>",
        "<a>x &amp; y  <b/>  \n  </a>",
        "<r>\n<CustomerRet>\n<ListID>1-2</ListID>\n<Name>A &amp; B</Name>\n</CustomerRet>\n</r>\n",
    };
    for (const char* doc : documents) {
        SCOPED_TRACE(doc);
        const auto parse = [&](bool wantsBytes, size_t piece) {
            CXmlParser parser;
            WhiteSpaceLog log;
            log.wantsBytes = wantsBytes;
            parser.SetHandler(&log);
            parser.SetKeepOriginalText(false);
            parser.Reset();
            std::string in = doc;
            // Every piece must give 0, since each of these documents parses without error.
            for (size_t at = 0; at < in.size(); at += piece) {
                EXPECT_EQ(
                    parser.Parse(in.data() + at, static_cast<int>(std::min(piece, in.size() - at))),
                    0);
            }
            return log.log;
        };
        // The reference is one piece heard by the every-byte listener. The same document is then
        // fed whole and in pieces of 1, 3 and 7 bytes to a listener that does not want each byte.
        std::string reference = parse(true, std::strlen(doc));
        for (size_t piece : {std::strlen(doc), size_t{1}, size_t{3}, size_t{7}})
            EXPECT_EQ(parse(false, piece), reference) << piece;
    }
}

// ErrorText is static. A code without a text of its own, such as 213, gets the generic "unknown
// error" text.
TEST(XmlParser, ErrorTexts) {
    EXPECT_STREQ(xmlpimpl::ErrorText(200), "Out of memory.");
    EXPECT_STREQ(xmlpimpl::ErrorText(215),
                 "Invalid XML: elements are nested more than 256 deep, past this parser's limit.");
    EXPECT_STREQ(xmlpimpl::ErrorText(212),
                 "Invalid XML: the document contains text outside the root element.");
    EXPECT_STREQ(xmlpimpl::ErrorText(213), "xmlpimpl: unknown error");
}

// A nonzero return from a handler ends the parse and becomes its result. The start of b returns
// 777, so ParseText gives 777 rather than a parser code.
TEST(XmlParser, HandlerCodeStopsTheParse) {
    struct Stopper : CXmlEvents {
        int OnStartElement(const char*, const char* local, const char*, bool) override {
            return std::string(local) == "b" ? 777 : 0;
        }
    } stopper;
    xmlpimpl parser;
    parser.SetHandler(&stopper);
    EXPECT_EQ(parser.ParseText("<a><b>"), 777);
}

TEST(XmlParser, EvalEntityReplacesTheValue) {
    struct Replacer : CXmlEvents {
        // The handler may fill value for a named entity. Returning 0 without touching value leaves
        // the reference as it was written, as "&you;" shows.
        int OnEvalEntity(const char* name, CDynString& value) override {
            return std::string(name) == "me" ? value.Assign("ME") : 0;
        }
    } replacer;
    CXmlParser parser;
    parser.SetHandler(&replacer);
    parser.SetBuildDOM(true);
    ASSERT_EQ(parser.ParseText("<a>&me;&you;</a>"), 0);
    ASSERT_EQ(parser.SelectPath("/a"), 0);
    EXPECT_STREQ(parser.Dom().CurrentNodeValue(), "ME&you;");
}

// Position fields are byte offsets into the input copy. Here <a starts at 4 and the outer span
// ends at 23. The inner span runs from 13 to 19, covering "in<b/>".
TEST(XmlParser, PositionsIndexTheInputCopy) {
    CXmlParser parser;
    parser.SetBuildDOM(true);
    const std::string doc = "<r> <a x='1'>in<b/></a></r>";
    ASSERT_EQ(parser.ParseText(doc.c_str()), 0);
    ASSERT_EQ(parser.SelectPath("/r/a"), 0);
    CXmlDom& dom = parser.Dom();
    int a = dom.CurrentNode();
    auto slice = [&](int from, int to) { return doc.substr(from, to - from); };
    EXPECT_EQ(slice(dom.Field(a, CXmlDom::kOuterStart), dom.Field(a, CXmlDom::kOuterEnd)),
              "<a x='1'>in<b/></a>");
    EXPECT_EQ(slice(dom.Field(a, CXmlDom::kInnerStart), dom.Field(a, CXmlDom::kInnerEnd)),
              "in<b/>");
    EXPECT_EQ(std::string(parser.InputCopy().GetBuffer()), doc);
}

namespace {

// Walks the store from offset 0, stepping by each record's size, and collects one kind letter per
// record.
std::string RecordKinds(const CXmlDom& dom) {
    std::string kinds;
    for (int at = 0; at < dom.StoreLength(); at += dom.RecordSize(at)) kinds += dom.Kind(at);
    return kinds;
}

}  // namespace

// Between pieces, an element's text is in the store only once the element has ended.
TEST(XmlParser, StoreBetweenPiecesHoldsFinishedTextOnly) {
    // As traced here, each started element adds an E, and each element with text adds a T when it
    // ends. "one two" spans the first two pieces but appears only after "/a>", and c, which has no
    // text, adds no T.
    struct Step {
        const char* piece;
        const char* kinds;
    };
    const std::vector<Step> steps = {
        {"<r><a>one", "PEE"},        {" two<", "PEE"},     {"/a>", "PEET"}, {"<b>three", "PEETE"},
        {"</b>rest<c/>", "PEETETE"}, {"</r>", "PEETETET"},
    };
    CXmlParser parser;
    parser.SetBuildDOM(true);
    parser.Reset();
    for (const Step& step : steps) {
        ASSERT_EQ(parser.ParseText(step.piece), 0) << step.piece;
        EXPECT_EQ(RecordKinds(parser.Dom()), step.kinds) << step.piece;
    }
    // Text after a child counts for the parent, so r's value is "rest". a's two pieces join to
    // "one two".
    ASSERT_EQ(parser.SelectPath("/r"), 0);
    EXPECT_STREQ(parser.Dom().CurrentNodeValue(), "rest");
    ASSERT_EQ(parser.SelectPath("/r/a"), 0);
    EXPECT_STREQ(parser.Dom().CurrentNodeValue(), "one two");
}

namespace {

// A document whose store takes a few megabytes.
std::string LargeDocument() {
    // 40000 items, each 22 bytes plus the digits of i, enough for the store to pass the 2 MiB
    // checked below.
    std::string doc = "<r>";
    for (int i = 0; i < 40000; ++i) doc += "<item n='" + std::to_string(i) + "'>text</item>";
    return doc + "</r>";
}

}  // namespace

// The store's block is reused: kept when the parser starts another document, and handed to the
// next parser on the thread; a block the last document hardly used is given back.
TEST(XmlStore, BlockOutlivesTheDocument) {
    const std::string large = LargeDocument();
    const char* block = nullptr;
    int capacity = 0;
    {
        CXmlParser parser;
        parser.SetBuildDOM(true);
        ASSERT_EQ(parser.ParseText(large.c_str()), 0);
        block = parser.Dom().Store().GetBuffer();
        capacity = parser.Dom().Store().GetCapacity();
        // 2 << 20 is 2,097,152 bytes.
        ASSERT_GT(capacity, 2 << 20);
        parser.Reset();
        // Reset keeps the block, and parsing the same document again fits in it without moving it.
        EXPECT_EQ(parser.Dom().Store().GetBuffer(), block) << "kept on reset";
        ASSERT_EQ(parser.ParseText(large.c_str()), 0);
        EXPECT_EQ(parser.Dom().Store().GetBuffer(), block) << "no growth the second time";
    }
    {
        CXmlParser next;
        // The next parser on this thread starts with that block and its capacity before it parses
        // anything.
        EXPECT_EQ(next.Dom().Store().GetBuffer(), block) << "handed to the next parser";
        EXPECT_EQ(next.Dom().Store().GetCapacity(), capacity);
        next.SetBuildDOM(true);
        ASSERT_EQ(next.ParseText("<small/>"), 0);
    }
    // After next parsed only "<small/>" and was destroyed, the block was given back, so a new
    // parser starts with less capacity.
    CXmlParser after;
    EXPECT_LT(after.Dom().Store().GetCapacity(), capacity) << "given back after a small one";
}
