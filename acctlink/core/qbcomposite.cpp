/*
 * Implements the composite record fields: durations stored as minute counts, aggregates of child
 * fields, leave-hours groups, payroll blocks, repeating line items, addresses, and a name group
 * that splits a full name into parts. Values come in as text through SetValue, which parses XML
 * fragments by wrapping them in a dummy root and selecting each child's element. Values go out
 * through WriteXml, which chooses elements by request type and usage and fails when a required
 * field has no value. Version and edition checks on the owner decide which elements are written.
 * Each GetValue returns a scratch buffer that the next GetValue on the same field overwrites.
 */
#include "acctlink/core/qbcomposite.h"

#include <cstdlib>
#include <cstring>

#include "acctlink/base/bytetext.h"
#include "acctlink/base/resultcodes.h"
#include "acctlink/core/spacetrim.h"
#include "acctlink/xml/xmlescape.h"
#include "acctlink/xml/xmlparser.h"

namespace acctlink {

namespace {

// An empty string also returns true, so a caller that needs at least one digit must check the
// length itself.
bool AllDigits(const std::string& s) {
    for (char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// Accepts an optional leading minus followed by at least one digit: "7" and "-12" pass, while "",
// "-" and "+3" fail.
bool IsSignedNumber(const std::string& s) {
    size_t i = !s.empty() && s[0] == '-' ? 1 : 0;
    return i < s.size() && AllDigits(s.substr(i));
}

// Parses text wrapped in a root element of the given name into parser; 0 or the parser's code.
int ParseWrapped(CXmlParser& parser, const char* root, const char* text, int codePage) {
    parser.SetBuildDOM(true);
    parser.SetCodePage(codePage);
    parser.Reset();
    // Wrapping lets a fragment with several top-level elements, or plain text, parse as one
    // document; a null text gives an empty root.
    std::string doc = std::string("<") + root + ">" + (text ? text : "") + "</" + root + ">";
    return parser.ParseText(doc.c_str());
}

// The value of the selected element as the record layer reads it: its children written back as
// XML when it has any, else its text.
int SelectedValue(CXmlParser& parser, const std::string& path, CDynString& out) {
    out.Clear();
    // A failed selection leaves out empty and returns the parser's code, which callers treat as
    // the element being absent.
    if (int r = parser.SelectAbsolute(path.c_str())) return r;
    if (parser.ChildCount() > 0) return parser.WriteContent(out);
    return out.Assign(parser.Dom().CurrentNodeValue());
}

}  // namespace

// ---- duration -------------------------------------------------------------------------------

int CQBDurationField::SetValue(const char* text) {
    // Null or empty text clears the stored minutes and succeeds.
    if (!text || !*text) return m_minutes.Assign("");
    std::string given = text;
    // With an owner, a plain signed integer is taken as minutes already, so "90" is stored as it
    // is; any other text is parsed as an ISO 8601 duration.
    if (m_owner && IsSignedNumber(given)) return m_minutes.Assign(text);
    std::string s = TrimSpaces(text);
    bool negative = !s.empty() && s[0] == '-';
    std::string body = negative ? s.substr(1) : s;
    size_t t = body.find('T');
    // Hours start just after the T; with no T, scanning starts at index 2. start is clamped so the
    // substrings never run past the end. For "PT1H30M", hours is "1" and minutes is "30", so 90 is
    // stored.
    size_t start = t == std::string::npos ? 2 : t + 1;
    if (start > body.size()) start = body.size();
    size_t h = body.find('H', start);
    size_t minutesStart = h == std::string::npos ? start : h + 1;
    size_t m = body.find('M', minutesStart);
    // A missing H or M gives an empty part, which AllDigits accepts and atol reads as 0, so
    // "PT45M" stores 45.
    std::string hours = h == std::string::npos ? "" : body.substr(start, h - start);
    std::string minutes = m == std::string::npos ? "" : body.substr(minutesStart, m - minutesStart);
    if (!AllDigits(hours) || !AllDigits(minutes)) {
        // Clearing before failing means a refused text leaves no stale duration behind.
        m_minutes.Clear();
        return Fail(Result::BadStringFormat, "Invalid time interval representation ", text, ".");
    }
    long total = std::atol(hours.c_str()) * 60 + std::atol(minutes.c_str());
    std::string value = std::to_string(negative ? -total : total);
    return m_minutes.Assign(value.c_str());
}

// Rebuilds the text from the stored minutes on every call: -90 gives "-PT1H30M" and 5 gives
// "PT0H5M". The sign is taken from the first character because labs drops it.
const char* CQBDurationField::GetValue() {
    m_scratch.Clear();
    if (!m_minutes.GetLength()) return "";
    long minutes = std::labs(std::atol(m_minutes.GetBuffer()));
    std::string text = (m_minutes.CharAt(0) == '-' ? "-PT" : "PT") + std::to_string(minutes / 60) +
                       "H" + std::to_string(minutes % 60) + "M";
    m_scratch.Assign(text.c_str());
    return m_scratch.GetBuffer();
}

int CQBDurationField::WriteXml(CDynString& out) {
    // When HasValue is false, nothing is written, rather than an empty element.
    if (!HasValue()) return Result::NoError;
    return WriteElement(out, m_element.GetBuffer(), GetValue(), false);
}

// Accepts decimal hours or h:mm: "1.5" gives 90, "2:05" gives 125 and "-0.25" gives -15. The
// scaled fraction is truncated, so "0.01" gives 0. Returns false and leaves minutes untouched on
// bad text.
bool HoursToMinutes(const char* text, int& minutes) {
    std::string s = TrimSpaces(text);
    bool negative = !s.empty() && s[0] == '-';
    if (negative) s.erase(0, 1);
    size_t point = s.find('.');
    long total;
    if (point != std::string::npos) {
        std::string whole = s.substr(0, point), fraction = s.substr(point + 1);
        // The fraction is capped at nine digits, so scale stays at most 10^9. An empty whole part
        // passes, so ".5" gives 30.
        if (!AllDigits(whole) || !AllDigits(fraction) || fraction.size() > 9) return false;
        long scale = 1;
        for (size_t i = 0; i < fraction.size(); ++i) scale *= 10;
        total = std::atol(whole.c_str()) * 60 +
                (fraction.empty() ? 0 : std::atol(fraction.c_str()) * 60 / scale);
    } else {
        size_t colon = s.find(':');
        std::string hours = s.substr(0, colon);
        std::string mins = colon == std::string::npos ? "" : s.substr(colon + 1);
        // Unlike the decimal form, hours must not be empty here: ":30" is refused, while "3:"
        // gives 180.
        if (hours.empty() || !AllDigits(hours) || !AllDigits(mins)) return false;
        total = std::atol(hours.c_str()) * 60 + std::atol(mins.c_str());
    }
    minutes = static_cast<int>(negative ? -total : total);
    return true;
}

// ---- aggregate ------------------------------------------------------------------------------

int CQBAggregateField::AddChild(CQBField* child) {
    // At kMaxChildren children, a further child is refused and not recorded.
    if (static_cast<int>(m_children.size()) >= kMaxChildren) return Result::ArrayIndexOutOfBounds;
    m_children.push_back(child);
    return Result::NoError;
}

// A linear search by property name in which the first match wins; an unknown name gives null.
CQBField* CQBAggregateField::Child(const char* property) const {
    for (CQBField* child : m_children) {
        if (std::strcmp(child->PropertyName(), property) == 0) return child;
    }
    return nullptr;
}

int CQBAggregateField::UnsupportedField(const char* property) {
    return Fail(Result::AddressPartNotAllowed, "Unsupported field: ", property);
}

int CQBAggregateField::SetValue(const char* text) {
    // Null or empty text clears every child in order and stops at the first child that fails.
    if (!text || !*text) {
        for (CQBField* child : m_children) {
            if (int r = child->SetValue("")) return r;
        }
        return Result::NoError;
    }
    CXmlParser parser;
    // Text that does not parse is refused before any child changes.
    if (ParseWrapped(parser, "DummyTag", text, CodePage())) {
        return Fail(Result::MalformedXml, "Unable to parse input string. (Invalid XML)");
    }
    CDynString value;
    for (CQBField* child : m_children) {
        std::string path = std::string("/DummyTag/") + child->GetElementName();
        // A child whose element is absent from the text keeps its value, so a partial fragment
        // updates only the elements it names.
        if (SelectedValue(parser, path, value)) continue;
        if (int r = child->SetValue(value.GetBuffer())) return r;
    }
    return Result::NoError;
}

const char* CQBAggregateField::GetValue() {
    m_scratch.Clear();
    // A failed write, such as a required child without a value, also yields an empty string.
    return WriteXml(m_scratch) ? "" : m_scratch.GetBuffer();
}

bool CQBAggregateField::HasValue() const {
    // Only the first ValuedChildren children are consulted, so children after that point never
    // make the aggregate count as valued.
    int valued = ValuedChildren();
    for (int i = 0; i < valued && i < ChildCount(); ++i) {
        if (m_children[static_cast<size_t>(i)]->HasValue()) return true;
    }
    return false;
}

int CQBAggregateField::WriteOpenTag(CDynString& out) {
    if (int r = out.AppendChar('<')) return r;
    if (int r = out.AppendText(GetElementName())) return r;
    return out.AppendChar('>');
}

int CQBAggregateField::WriteCloseTag(CDynString& out) {
    if (int r = out.Append("</", 2)) return r;
    if (int r = out.AppendText(GetElementName())) return r;
    return out.AppendChar('>');
}

int CQBAggregateField::WriteXml(CDynString& out) {
    // The request type stored on the field picks each child's usage and the tag form; Mod requests
    // use the ForMod tags, which the payroll field overrides.
    int type = m_requestType;
    bool mod = type == Operation::Mod;
    if (int r = mod ? WriteOpenTagForMod(out) : WriteOpenTag(out)) return r;
    for (CQBField* child : m_children) {
        int usage = child->GetUsage(type);
        // The required check runs before the NotSent and IsIncluded skip, so a required child
        // without a value fails the whole write even if it would not be emitted.
        if (usage == Usage::Required && !child->HasValue()) {
            return Fail(Result::RequiredFieldUnspecified, "Required field ", child->PropertyName(),
                        " not specified.");
        }
        if (usage == Usage::NotSent || !child->IsIncluded(type)) continue;
        if (int r = child->Emit(out, type)) return r;
        if (int r = out.AppendChar('\n')) return r;
    }
    return mod ? WriteCloseTagForMod(out) : WriteCloseTag(out);
}

const char* CQBAggregateField::GetChildValue(const char* property) {
    CQBField* child = Child(property);
    // An unknown property reads as an empty string, while the setters below report it as an
    // unsupported field.
    return child ? child->GetValue() : "";
}

int CQBAggregateField::SetChildValue(const char* property, const char* text) {
    CQBField* child = Child(property);
    return child ? child->SetValue(text) : UnsupportedField(property);
}

int CQBAggregateField::SetChildNumber(const char* property, int n) {
    CQBField* child = Child(property);
    return child ? child->SetValue(std::to_string(n).c_str()) : UnsupportedField(property);
}

int CQBAggregateField::GetChildNumber(const char* property) {
    CQBField* child = Child(property);
    // An unknown property reads as 0, the same as a stored 0.
    return child ? StrToInt(child->GetValue()) : 0;
}

// ---- hours ----------------------------------------------------------------------------------

void CQBHoursField::Init(CQBFieldOwner* owner, const char* property, const char* element,
                         int addUsage, int modUsage, int access) {
    CQBField::Init(owner, property, element, addUsage, modUsage, access);
    static const char* const periods[] = {"None", "BeginningOfYear", "EveryHourOnPaycheck",
                                          "EveryPaycheck"};
    // The child list is emptied before children are added, so a repeated Init does not add
    // duplicate children.
    m_children.clear();
    m_available.Init(owner, "HoursAvailable", "HoursAvailable", 1, 1, 2);
    m_accrualPeriod.Init(owner, 0, "AccrualPeriod", "AccrualPeriod", 1, 1, 2, 3, periods);
    m_accrued.Init(owner, "HoursAccrued", "HoursAccrued", 1, 1, 2);
    m_maximum.Init(owner, "MaximumHours", "MaximumHours", 1, 1, 2);
    m_resetEachYear.Init(owner, "HoursResetEachYear", "IsResettingHoursEachNewYear", 1, 0, 2);
    m_used.Init(owner, "HoursUsed", "HoursUsed", 1, 1, 2);
    // Only HoursUsed and AccrualStartDate are given version 5.0 through SetVersions.
    m_used.SetVersions("5.0");
    m_accrualStart.Init(owner, "", "AccrualStartDate", "AccrualStartDate", 1, 1, 2);
    m_accrualStart.SetVersions("5.0");
    // The order of this list is the order in which WriteXml emits the children.
    for (CQBField* child :
         std::initializer_list<CQBField*>{&m_available, &m_accrualPeriod, &m_accrued, &m_maximum,
                                          &m_resetEachYear, &m_used, &m_accrualStart}) {
        AddChild(child);
    }
}

int CQBHoursField::SetChildHours(const char* property, const char* text) {
    // Only duration children accept hours; a name that is missing or belongs to another kind of
    // child is reported as unsupported.
    auto* child = dynamic_cast<CQBDurationField*>(Child(property));
    if (!child) return UnsupportedField(property);
    if (!text || !*text) return child->StoreMinutes("");
    int minutes = 0;
    if (!HoursToMinutes(text, minutes)) {
        return Fail(Result::BadStringFormat, "Invalid time interval representation ", text, ".");
    }
    // The hours text is stored as minutes, so "1:30" stores 90; empty text clears the child.
    return child->StoreMinutes(std::to_string(minutes).c_str());
}

// Formats the stored minutes as h:mm with two-digit minutes: 90 gives "1:30" and -5 gives "-0:05".
// A missing child, or one with no value, gives an empty string.
std::string CQBHoursField::GetChildHours(const char* property) {
    auto* child = dynamic_cast<CQBDurationField*>(Child(property));
    if (!child || !child->HasValue()) return "";
    long minutes = std::atol(child->Minutes());
    long magnitude = std::labs(minutes);
    std::string mins = std::to_string(magnitude % 60);
    if (mins.size() < 2) mins = "0" + mins;
    return (minutes < 0 ? "-" : "") + std::to_string(magnitude / 60) + ":" + mins;
}

// ---- payroll --------------------------------------------------------------------------------

int CQBPayrollField::SetValue(const char* text) {
    // The earnings line items, when present, receive the same text after the aggregate children,
    // so one payroll fragment fills both. An aggregate failure stops before earnings change.
    if (int r = CQBAggregateField::SetValue(text)) return r;
    return m_earnings ? m_earnings->SetValue(text) : Result::NoError;
}

// The Mod form appends Mod to the element name, so element X opens as <XMod> and closes as
// </XMod>.
int CQBPayrollField::WriteOpenTagForMod(CDynString& out) {
    if (int r = out.AppendChar('<')) return r;
    if (int r = out.AppendText(GetElementName())) return r;
    return out.AppendText("Mod>");
}

int CQBPayrollField::WriteCloseTagForMod(CDynString& out) {
    if (int r = out.Append("</", 2)) return r;
    if (int r = out.AppendText(GetElementName())) return r;
    return out.AppendText("Mod>");
}

// ---- line items -----------------------------------------------------------------------------

void CQBLineItemArray::Init(CQBFieldOwner* owner, const char* property, const char* element,
                            const char* itemElement, int addUsage, int modUsage, int access) {
    // Re-initializing drops all columns and lines and resets the clear flag.
    CQBField::Init(owner, property, element, addUsage, modUsage, access);
    m_itemElement = itemElement;
    m_definitions.clear();
    m_lines.clear();
    m_clear = false;
}

// Columns are kept in call order, which is also the order WriteLine writes them in.
int CQBLineItemArray::DefineColumn(const Definition& definition) {
    if (static_cast<int>(m_definitions.size()) >= kMaxDefinitions) {
        return Fail(Result::ArrayIndexOutOfBounds, "Internal error in DefineField.");
    }
    m_definitions.push_back(definition);
    return Result::NoError;
}

// Shrinking drops lines from the end. Growing appends lines that start with TxnLineID set to -1,
// so existing lines keep their fields.
int CQBLineItemArray::SetLineCount(int n) {
    if (n < 0) return Fail(Result::NegativeLineCount, "Negative line count is not allowed.");
    // The bound is 1024 lines; the text has always named 100.
    if (n > kMaxLines) {
        return Fail(Result::ArrayIndexOutOfBounds,
                    "No more than 100 line items allowed in a single object.");
    }
    while (static_cast<int>(m_lines.size()) > n) m_lines.pop_back();
    while (static_cast<int>(m_lines.size()) < n) {
        auto line = std::make_unique<Line>();
        if (line->names.Add("TxnLineID") || line->values.Add("-1")) {
            return Fail(Result::OutOfMemory, "Unable to allocate memory for new line items.");
        }
        m_lines.push_back(std::move(line));
    }
    return Result::NoError;
}

int CQBLineItemArray::CheckLine(int line) {
    // For example, index 3 on three lines fails with the range 0 - 2; with no lines, the upper
    // bound reads -1.
    if (line >= 0 && line < LineCount()) return Result::NoError;
    std::string text = "Array index " + std::to_string(line) + " out of bounds" + "(0 - " +
                       std::to_string(LineCount() - 1) + ")";
    return Fail(Result::ArrayIndexOutOfBounds, text.c_str());
}

// Every entry with that name is overwritten, not just the first. A name not yet on the line is
// appended with its value, so names and values stay aligned by index.
int CQBLineItemArray::SetLineField(int line, const char* name, const char* value) {
    if (int r = CheckLine(line)) return r;
    Line& l = *m_lines[static_cast<size_t>(line)];
    bool found = false;
    for (int i = 0; i < l.names.GetCount(); ++i) {
        if (std::strcmp(l.names.GetAt(i), name) == 0) {
            if (int r = l.values.SetAt(i, value)) return r;
            found = true;
        }
    }
    if (found) return Result::NoError;
    if (int r = l.names.Add(name)) return r;
    return l.values.Add(value);
}

const char* CQBLineItemArray::GetLineField(int line, const char* name) {
    // Out-of-range lines and missing names read as empty without recording an error, and Find
    // gives the first entry with that name.
    if (line < 0 || line >= LineCount()) return "";
    Line& l = *m_lines[static_cast<size_t>(line)];
    int i = l.names.Find(name);
    return i < 0 ? "" : l.values.GetAt(i);
}

// Splits the text into item elements by a plain text search for the item's open and close tags,
// sizes the line list to that count, then parses each item and appends each of its children as a
// name and a value.
int CQBLineItemArray::SetValue(const char* text) {
    std::string input = text ? text : "";
    std::string open = "<" + m_itemElement + ">";
    std::string close = "</" + m_itemElement + ">";
    std::vector<std::string> lines;
    for (size_t at = input.find(open); at != std::string::npos; at = input.find(open, at)) {
        size_t end = input.find(close, at);
        // An open tag with no close tag after it ends the scan, and text outside item elements is
        // ignored.
        if (end == std::string::npos) break;
        end += close.size();
        // The check runs before each push, so kMaxLines items are accepted and one more fails.
        if (static_cast<int>(lines.size()) == kMaxLines) {
            return Fail(Result::ArrayIndexOutOfBounds, "Max line items exceeded.");
        }
        lines.push_back(input.substr(at, end - at));
        at = end;
    }
    if (int r = SetLineCount(static_cast<int>(lines.size()))) return r;
    CXmlParser parser;
    CDynString value;
    for (size_t i = 0; i < lines.size(); ++i) {
        // The parser is reset and set up again before each item, so no DOM from the previous item
        // remains.
        parser.SetBuildDOM(true);
        parser.SetCodePage(CodePage());
        parser.Reset();
        if (parser.ParseText(lines[i].c_str()) || parser.SelectAbsolute("/")) {
            return Fail(Result::XmlParseFailure, "XML Parser Error (ParseLineRet).");
        }
        Line& line = *m_lines[i];
        int children = parser.ChildCount();
        std::string root = parser.CurrentPath().GetBuffer();
        // Children are selected by 1-based position, so repeated element names on one line are all
        // kept.
        for (int c = 1; c <= children; ++c) {
            std::string path = root + "/[" + std::to_string(c) + "]";
            if (SelectedValue(parser, path, value)) {
                return Fail(Result::XmlParseFailure, "XML Parser Error (ParseLineRet).");
            }
            std::string name = parser.Dom().GetQualifiedName();
            // On non-US editions, a child whose name equals a column's marker is stored under that
            // column's element, so later lookups by element find it.
            if (m_owner && m_owner->IsNonUSEdition()) {
                for (const Definition& d : m_definitions) {
                    if (!d.marker.empty() && d.marker == name) name = d.element;
                }
            }
            if (int r = line.names.Add(name.c_str())) return r;
            if (int r = line.values.Add(value.GetBuffer())) return r;
        }
    }
    return Result::NoError;
}

// Any line counts as a value, even one that holds only its TxnLineID.
bool CQBLineItemArray::HasValue() const { return LineCount() > 0; }

const char* CQBLineItemArray::GetValue() {
    m_scratch.Clear();
    return WriteXml(m_scratch) ? "" : m_scratch.GetBuffer();
}

int CQBLineItemArray::WriteXml(CDynString& out) {
    // When the clear flag is set, only the clear element is written and the lines are not.
    if (m_clear) return out.AppendText("<ClearEarnings>1</ClearEarnings>");
    for (int line = 0; line < LineCount(); ++line) {
        if (int r = WriteLine(line, m_requestType, out)) return r;
    }
    return Result::NoError;
}

int CQBLineItemArray::WriteLine(int line, int requestType, CDynString& out) {
    const char* element = m_element.GetBuffer();
    CDynString body;
    // A column takes its add usage for Add and both export kinds and its Mod usage for Mod. Any
    // other request type writes no columns, leaving each line as an empty element.
    for (const Definition& d : m_definitions) {
        int usage;
        if (requestType == Operation::Add || requestType == Operation::ExportWithId ||
            requestType == Operation::ExportWithoutId) {
            usage = d.addUsage;
        } else if (requestType == Operation::Mod) {
            usage = d.modUsage;
        } else {
            continue;
        }
        if (usage == Usage::NotSent) continue;
        const char* value = GetLineField(line, d.element.c_str());
        // An empty value is skipped unless the column is required. Because this check comes first,
        // a required empty value fails even when the version range would have dropped the column.
        if (!*value) {
            if (usage == Usage::Required) {
                return Fail(Result::RequiredFieldUnspecified, "Required field ", d.property.c_str(),
                            " not specified.");
            }
            continue;
        }
        // Columns outside the owner's version range are dropped without an error.
        if (m_owner && (!m_owner->VersionAtLeast(m_owner->QBXMLVersion(), d.minVersion.c_str()) ||
                        !m_owner->VersionAtMost(d.maxVersion.c_str()))) {
            continue;
        }
        // Each value goes through a field of its column's kind, which applies that kind's rule.
        std::unique_ptr<CQBField> field;
        switch (d.kind) {
            case Reference: {
                auto f = std::make_unique<CQBRefField>();
                f->Init(m_owner, "", d.property.c_str(), d.element.c_str(), 1, 1, 2);
                field = std::move(f);
                break;
            }
            case String: {
                auto f = std::make_unique<CQBStringField>();
                f->Init(m_owner, "", d.property.c_str(), d.element.c_str(), 1, 1, 2);
                f->InitMaxLength(d.maxLength);
                field = std::move(f);
                break;
            }
            case Number: {
                auto f = std::make_unique<CQBFloatField>();
                f->Init(m_owner, "", d.property.c_str(), d.element.c_str(), 1, 1, 2);
                field = std::move(f);
                break;
            }
            case Date: {
                auto f = std::make_unique<CQBDateField>();
                f->Init(m_owner, "", d.property.c_str(), d.element.c_str(), 1, 1, 2);
                field = std::move(f);
                break;
            }
            case Boolean: {
                auto f = std::make_unique<CQBBoolField>();
                f->Init(m_owner, d.property.c_str(), d.element.c_str(), 1, 1, 2);
                field = std::move(f);
                break;
            }
            case RawText:
            case RawText4: {
                auto f = std::make_unique<CQBTextField>();
                f->Init(m_owner, "", d.property.c_str(), d.element.c_str(), 1, 1, 2);
                field = std::move(f);
                break;
            }
            default:
                return Fail(Result::InternalError, "Invalid field type!");
        }
        // The field's own SetValue may refuse the value, and that fails the whole write.
        if (int r = field->SetValue(value)) return r;
        if (int r = field->WriteXml(body)) return r;
    }
    // The body is complete before the opening tag is appended, so a failed column adds no partial
    // element for this line to out.
    if (int r = out.AppendChar('<')) return r;
    if (int r = out.AppendText(element)) return r;
    if (int r = out.AppendChar('>')) return r;
    if (int r = out.Append(body.GetBuffer(), body.GetLength())) return r;
    if (int r = out.Append("</", 2)) return r;
    if (int r = out.AppendText(element)) return r;
    return out.AppendChar('>');
}

// ---- address --------------------------------------------------------------------------------

int CQBAddressField::SetValue(const char* text) {
    // Every part is cleared first, so parts missing from the new text end up empty instead of
    // keeping their old values.
    for (CDynString& part : m_parts) part.Clear();
    m_scratch.Clear();
    // Without an owner, the text is dropped and the address stays empty.
    if (!text || !*text || !m_owner) return Result::NoError;
    static const struct {
        const char* element;
        Part part;
    } kElements[] = {{"Addr1", Addr1},           {"Addr2", Addr2},     {"Addr3", Addr3},
                     {"Addr4", Addr4},           {"Addr5", Addr5},     {"City", City},
                     {"State", State},           {"Province", State},  {"County", State},
                     {"PostalCode", PostalCode}, {"Country", Country}, {"Note", Note}};
    CXmlParser parser;
    int r = ParseWrapped(parser, "Dummy", text, CodePage());
    if (r == 0) r = parser.SelectAbsolute("/Dummy");
    int children = r == 0 ? parser.ChildCount() : 0;
    // A selection failure stops the loop and is reported below with the parser's code; parts
    // already read stay set.
    for (int i = 1; r == 0 && i <= children; ++i) {
        r = parser.SelectAbsolute(("/Dummy/[" + std::to_string(i) + "]").c_str());
        if (r) break;
        const char* name = parser.Dom().GetQualifiedName();
        for (const auto& e : kElements) {
            if (std::strcmp(name, e.element) == 0) {
                // A repeated element overwrites the earlier one.
                if (int w = m_parts[e.part].Assign(parser.Dom().CurrentNodeValue())) return w;
            }
        }
    }
    if (r) {
        std::string message = "Error parsing XML in Address: " + std::to_string(r);
        return SetErrorWithDetail(m_owner->ErrorState(), Result::XmlParseFailure, message.c_str(),
                                  text);
    }
    return Result::NoError;
}

bool CQBAddressField::HasValue() const {
    for (const CDynString& part : m_parts) {
        if (part.GetLength()) return true;
    }
    return false;
}

const char* CQBAddressField::GetValue() {
    m_scratch.Clear();
    return GetText(m_scratch) ? "" : m_scratch.GetBuffer();
}

int CQBAddressField::GetText(CDynString& out) {
    if (!m_owner) return Result::NoError;
    const CQBFieldOwner& owner = *m_owner;
    // Addr4 is written from 2.0, and Addr5 and Note from 6.0. Before 7.0, a non-US edition spells
    // the state element Province, or County for UK, AU and OZ editions when not restricted.
    bool below7 = !owner.VersionAtLeast(owner.QBXMLVersion(), "7.0");
    bool from2 = owner.VersionAtLeast(owner.QBXMLVersion(), "2.0");
    bool from6 = owner.VersionAtLeast(owner.QBXMLVersion(), "6.0");
    const char* stateElement = "State";
    if (below7 && owner.IsNonUSEdition()) {
        if (!owner.IsUkAuOzEdition()) {
            stateElement = "Province";
        } else if (!m_restricted) {
            stateElement = "County";
        } else if (m_parts[State].GetLength()) {
            return Fail(Result::AddressPartNotAllowed,
                        "Address state/county is not allowed in UK, AU, or OZ Employee addresses.");
        }
    }
    // Escaping works on copies, so the stored parts stay unescaped and repeated GetValue calls
    // give the same text.
    CDynString escaped[kParts];
    for (int i = 0; i < kParts; ++i) {
        if (int r = escaped[i].AssignN(m_parts[i].GetBuffer(), m_parts[i].GetLength())) return r;
        if (int r = XmlEscapeString(escaped[i], CodePage())) return r;
    }
    auto write = [&](const char* element, Part part, bool always) {
        return WriteElement(out, element, escaped[part].GetBuffer(), always);
    };
    // The short form from 6.0 writes only the five address lines and skips every check below.
    if (m_shortForm && from6) {
        for (Part p : {Addr1, Addr2, Addr3, Addr4, Addr5}) {
            static const char* const names[] = {"Addr1", "Addr2", "Addr3", "Addr4", "Addr5"};
            if (int r = write(names[p], p, true)) return r;
        }
        return Result::NoError;
    }
    // A restricted address without Addr3 permission refuses Addr3 and Country values instead of
    // dropping them, and it writes no Addr3, Addr4 or Addr5.
    bool restrictLines = m_restricted && !m_addr3Allowed;
    if (restrictLines && m_parts[Addr3].GetLength()) {
        return Fail(Result::AddressPartNotAllowed,
                    "Address line 3 is not allowed for this operation.");
    }
    if (restrictLines && m_parts[Country].GetLength()) {
        return Fail(Result::AddressPartNotAllowed,
                    "Address country is not allowed for this operation.");
    }
    if (int r = write("Addr1", Addr1, true)) return r;
    if (int r = write("Addr2", Addr2, true)) return r;
    if (!restrictLines) {
        if (int r = write("Addr3", Addr3, true)) return r;
        if (from2) {
            if (int r = write("Addr4", Addr4, true)) return r;
        }
        if (from6) {
            if (int r = write("Addr5", Addr5, false)) return r;
        }
    }
    if (int r = write("City", City, true)) return r;
    if (int r = write(stateElement, State, true)) return r;
    if (int r = write("PostalCode", PostalCode, true)) return r;
    // Country is written from 6.0, or at any version when the address is not restricted.
    if (from6 || !m_restricted) {
        if (int r = write("Country", Country, true)) return r;
    }
    if (from6 && !m_restricted) {
        if (int r = write("Note", Note, false)) return r;
    }
    return Result::NoError;
}

int CQBAddressField::WriteXml(CDynString& out) {
    if (!m_owner) return Result::NoError;
    CDynString inner;
    // A GetText failure leaves out unchanged.
    if (int r = GetText(inner)) return r;
    return WriteOwnElement(out, inner.GetBuffer(), true);
}

// ---- person names ---------------------------------------------------------------------------

namespace {

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsUsable(char c) { return IsLetter(c) || c == ',' || c == '-' || c == '.'; }

// The usable words from the start of a part, at most nine; false when there is none or the
// first word already holds another character.
bool UsableWords(const std::string& part, std::vector<std::string>& words) {
    words.clear();
    size_t at = 0;
    // Runs of spaces are skipped, and a word containing any other character stops the scan, so
    // "Ann O'Neil" yields only Ann.
    while (words.size() < 9) {
        at = part.find_first_not_of(' ', at);
        if (at == std::string::npos) break;
        size_t end = part.find(' ', at);
        std::string word = part.substr(at, end == std::string::npos ? std::string::npos : end - at);
        bool usable = true;
        for (char c : word) usable = usable && IsUsable(c);
        if (!usable) break;
        words.push_back(word);
        if (end == std::string::npos) break;
        at = end;
    }
    return !words.empty();
}

bool IsInitial(const std::string& word) {
    // A single usable character, or one followed by a period: "J" and "J." count as initials, but
    // "Jo" does not.
    return (word.size() == 1 && IsUsable(word[0])) ||
           (word.size() == 2 && IsUsable(word[0]) && word[1] == '.');
}

std::string Join(const std::vector<std::string>& words, size_t from, size_t to) {
    std::string joined;
    for (size_t i = from; i < to; ++i) joined += (joined.empty() ? "" : " ") + words[i];
    return joined;
}

// A salutation at the start of the given names, kept with its "." or blank.
size_t SalutationLength(const std::string& given) {
    // The salutation must be followed by a period or a blank: "Mrs. Lee" gives 4, while "Mrsa"
    // gives 0 because neither "mrs" nor "mr" is followed by one.
    for (const char* word : {"miss", "mrs", "mr", "ms", "dr"}) {
        size_t n = std::strlen(word);
        if (given.size() > n && StrCompareNoCase(given.substr(0, n).c_str(), word) == 0 &&
            (given[n] == '.' || given[n] == ' ')) {
            return n + 1;
        }
    }
    return 0;
}

}  // namespace

int CQBNameGroup::SetFullName(const char* text) {
    for (CQBStringField* f : {m_name, m_first, m_middle, m_last, m_salutation}) f->SetIsSet(true);
    // Stores the whole text in the name field, then splits it: "Lee, Ann B." gives last Lee, first
    // Ann and middle B., and "Dr. Ann Lee" gives salutation "Dr.", first Ann and last Lee.
    if (int r = m_name->StoreValue(text)) return r;
    std::string whole = TrimSpaces(text);
    std::string surnamePart, given = whole;
    bool withSurname = false;
    size_t comma = whole.find(',');
    if (comma != std::string::npos) {
        withSurname = true;
        surnamePart = whole.substr(0, comma);
        given = whole.substr(comma + 1);
        // Strips leading blanks from the given names after the comma.
        given.erase(0, given.find_first_not_of(' ') == std::string::npos
                           ? given.size()
                           : given.find_first_not_of(' '));
    }
    std::string salutation;
    if (size_t n = SalutationLength(given)) {
        salutation = given.substr(0, n);
        size_t rest = given.find_first_not_of(' ', n);
        given = rest == std::string::npos ? "" : given.substr(rest);
    }
    std::vector<std::string> surnames, words;
    // If any part has no usable first word, the whole trimmed text becomes the first name and no
    // salutation is kept, so "3M Company" stays whole.
    bool split = UsableWords(given, words) && (!withSurname || UsableWords(surnamePart, surnames));
    std::string first, middle, last;
    if (!split) {
        first = whole;
        salutation.clear();
    } else if (withSurname) {
        last = Join(surnames, 0, surnames.size());
        if (words.size() >= 2 && IsInitial(words.back())) {
            middle = words.back();
            first = Join(words, 0, words.size() - 1);
        } else {
            first = Join(words, 0, words.size());
        }
    } else if (words.size() == 1) {
        (salutation.empty() ? first : last) = words[0];
    } else if (words.size() == 2) {
        first = words[0];
        last = words[1];
    } else {
        // Scanning back from the second-to-last word to index 1, the first initial found becomes
        // the middle name: "Ann Marie B. Lee" gives first "Ann Marie", middle B. and last Lee.
        // With no initial, the last word is the last name and all the others form the first name.
        size_t initial = 0;
        for (size_t k = words.size() - 2; k >= 1; --k) {
            if (IsInitial(words[k])) {
                initial = k;
                break;
            }
        }
        if (initial) {
            first = Join(words, 0, initial);
            middle = words[initial];
            last = Join(words, initial + 1, words.size());
        } else {
            first = Join(words, 0, words.size() - 1);
            last = words.back();
        }
    }
    if (int r = m_salutation->StoreValue(salutation.c_str())) return r;
    if (int r = m_first->StoreValue(first.c_str())) return r;
    if (int r = m_middle->StoreValue(middle.c_str())) return r;
    if (int r = m_last->StoreValue(last.c_str())) return r;
    // With an empty name, the parts are included only when valued. Otherwise they are always
    // included, unless the first name is set to Never, in which case the modes are left unchanged.
    int mode = -1;
    if (!m_name->HasValue()) {
        mode = Inclusion::WhenValued;
    } else if (m_first->InclusionMode() != Inclusion::Never) {
        mode = Inclusion::Always;
    }
    if (mode >= 0) {
        for (CQBStringField* f : {m_first, m_middle, m_last, m_salutation})
            f->SetInclusionMode(mode);
    }
    return Result::NoError;
}

}  // namespace acctlink
