/*
 * Builds the DOM as one byte store of 4-byte aligned records, each starting with a kind byte and a
 * size field at offset 4. Links between records are offsets into the store, with 0 meaning none.
 * m_entries records positions: [0] the first element, [depth + 1] the element open at each depth
 * and [257 + k] namespace entry k. An element record is written at its start tag with its
 * attribute records right after it; its text, end offsets, sibling link and its parent's child
 * count are patched in later. CXmlStore owns the bytes and passes a freed block to the next store
 * made on the same thread.
 */
#include "acctlink/xml/xmldom.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "acctlink/base/bytetext.h"
#include "acctlink/base/resultcodes.h"
#include "acctlink/xml/xmlresult.h"

namespace acctlink {

namespace {

// Rounds up to a multiple of 4, e.g. 14 becomes 16 and 16 stays 16.
int RoundUp4(int n) { return (n + 3) & ~3; }

// A block is kept for the next store only while documents keep filling it: one whose last
// document used less than a quarter of it goes back to the system, so a single huge answer
// does not pin its memory once the answers are small again.
constexpr int kAlwaysKept = 1 << 20;

// Example: an 8 MiB block whose last document used 1 MiB is under a quarter and is freed, while
// any block of 1 MiB or less is kept.
bool WorthKeeping(int length, int capacity) {
    return capacity <= kAlwaysKept || length >= capacity / 4;
}

// Stores destroyed after their thread's spare (statics at exit) free their own blocks.
struct SpareBlock {
    char* data = nullptr;
    int capacity = 0;
    bool gone = false;
    ~SpareBlock() {
        std::free(data);
        data = nullptr;
        capacity = 0;
        gone = true;
    }
};

// There is one spare per thread, so a store takes only a block given up on its own thread.
thread_local SpareBlock t_spare;

// What a store without a block reads as; never written, since such a store has no capacity.
char s_none[1] = {0};

}  // namespace

CXmlStore::CXmlStore() : m_data(s_none) {
    // A new store takes the spare whole and empties it, so two stores never share a block; writing
    // 0 at the start makes the reused block read as empty text.
    if (t_spare.data) {
        m_data = t_spare.data;
        m_capacity = t_spare.capacity;
        t_spare.data = nullptr;
        t_spare.capacity = 0;
        m_data[0] = 0;
    }
}

CXmlStore::~CXmlStore() {
    // A negative capacity marks a block this store does not own, so it frees nothing.
    if (m_capacity < 0) return;
    // The block becomes the spare only while this thread's spare still exists, the block is worth
    // keeping and it is bigger than the current spare, which is then freed. Otherwise the block
    // itself is freed.
    if (!t_spare.gone && WorthKeeping(m_length, m_capacity) && m_capacity > t_spare.capacity) {
        std::free(t_spare.data);
        t_spare.data = m_data;
        t_spare.capacity = m_capacity;
    } else {
        std::free(m_data);
    }
}

int CXmlStore::ReserveMore(int more) {
    const int length = m_length;
    // The check keeps length + more + 1, the terminator included, within int.
    if (more > INT_MAX - 1 - length) return Result::OutOfMemory;
    if (int r = Grow(length + more)) return r;
    // Grow sets the length to the new size, so the old length is put back and only capacity is
    // added.
    m_length = length;
    m_data[length] = 0;
    return Result::NoError;
}

int CXmlStore::Grow(int length) {
    // Capacity starts at 4096 or double the current one and doubles until it covers length: from
    // 4096, a length of 10000 gives 8192 then 16384.
    long long capacity = std::max<long long>(4096, 2LL * m_capacity);
    while (capacity < length) capacity *= 2;
    // One byte stays free for the terminator, which is why realloc asks for capacity + 1.
    if (capacity >= INT_MAX) capacity = INT_MAX - 1;
    if (length > capacity) return Result::OutOfMemory;
    // A block not owned by this store is never handed to realloc; a null pointer makes realloc
    // allocate afresh.
    char* old = m_capacity < 0 ? nullptr : m_data;
    auto* block = static_cast<char*>(std::realloc(old, static_cast<size_t>(capacity) + 1));
    if (!block) return Result::OutOfMemory;
    m_data = block;
    m_capacity = static_cast<int32_t>(capacity);
    m_length = length;
    m_data[length] = 0;
    return Result::NoError;
}

// Adds a whole record, zeroed but for its kind and size, and returns it; null when memory
// fails. The store grows in steps of at least half its size, so records rarely move it.
char* CXmlDom::AddRecord(char kind, int size) {
    // The offset is taken before Resize and the pointer after it, since growing may move the
    // block.
    const int at = m_store.GetLength();
    if (m_store.Resize(at + size) != 0) return nullptr;
    char* record = m_store.GetBuffer() + at;
    std::memset(record, 0, static_cast<size_t>(size));
    record[0] = kind;
    PutField(record + 4, size);
    return record;
}

int CXmlDom::AppendHeader(char kind, int size) {
    int at = m_store.GetLength();
    // The header's fixed part is zeroed here; each writer fills its fields next.
    int fixed = kind == kElementRecord ? kElementHeader : (kind == kTextRecord ? 8 : 12);
    // Only the fixed part is added here; the size written is the record's full rounded size, which
    // the text and padding appended next must reach.
    if (int r = m_store.Resize(at + fixed)) return r;
    std::memset(m_store.GetBuffer() + at, 0, static_cast<size_t>(fixed));
    m_store.GetBuffer()[at] = kind;
    SetField(at, 4, size);
    return Result::NoError;
}

int CXmlDom::AppendText(const char* text, int length) {
    int at = m_store.GetLength();
    // The terminator is written too, so a prefix and URI appended back to back read as two C
    // strings.
    if (int r = m_store.Resize(at + length + 1)) return r;
    if (length > 0) std::memcpy(m_store.GetBuffer() + at, text, static_cast<size_t>(length));
    m_store.GetBuffer()[at + length] = 0;
    return Result::NoError;
}

int CXmlDom::AlignStore() {
    int at = m_store.GetLength();
    // Pads with zero bytes, e.g. a length of 30 gets 2 bytes and becomes 32.
    int aligned = RoundUp4(at);
    if (aligned == at) return Result::NoError;
    if (int r = m_store.Resize(aligned)) return r;
    std::memset(m_store.GetBuffer() + at, 0, static_cast<size_t>(aligned - at));
    return Result::NoError;
}

int CXmlDom::Clear() {
    m_current = 0;
    m_textInPlace = 0;
    m_entries[0] = 0;
    m_entries[1] = 0;
    m_store.Resize(0);
    // The first record is a namespace entry with empty prefix and URI, passed k = 0 so it is not
    // registered; the first element therefore starts at 16.
    return AddNamespace("", "", 0);
}

// The record holds a 12-byte header, the prefix and its terminator, then the URI and its
// terminator, padded; prefix q with URI urn: takes RoundUp4(12 + 2 + 5) = 20 bytes. Only k from 1
// to kMaxNamespaces is registered, and field 8 stays 0 until EndNamespaceScope writes the end of
// its scope.
int CXmlDom::AddNamespace(const char* prefix, const char* uri, int k) {
    int at = m_store.GetLength();
    int p = StrLength(prefix), u = StrLength(uri);
    if (int r = AppendHeader(kNamespaceRecord, RoundUp4(12 + p + 1 + u + 1))) return r;
    if (int r = AppendText(prefix, p)) return r;
    if (int r = AppendText(uri, u)) return r;
    if (k >= 1 && k <= kMaxNamespaces) m_entries[257 + k] = at;
    return AlignStore();
}

int CXmlDom::AddElement(const char* localName, int depth, int namespaceEntry, int namespaceCount,
                        bool empty, int attributeCount, int outerStart, int innerStart) {
    return AddElement(localName, StrLength(localName), depth, namespaceEntry, namespaceCount, empty,
                      attributeCount, outerStart, innerStart);
}

int CXmlDom::AddElement(const char* localName, int n, int depth, int namespaceEntry,
                        int namespaceCount, bool empty, int attributeCount, int outerStart,
                        int innerStart) {
    // The depth is checked before anything is written, so a refused element leaves the store
    // unchanged.
    if (depth < 1 || depth > kMaxDepth) return XmlResult::NestedTooDeep;
    const int at = m_store.GetLength();
    char* record = BeginRecord(kElementRecord, ElementSize(n));
    if (!record) return Result::OutOfMemory;
    // Field by field: a header built aside and copied in stalls on reading back its halves.
    PutField(record + kNextSibling, 0);
    // -1 marks an empty-element tag; otherwise the count starts at 0 and each child's EndElement
    // adds one.
    PutField(record + kChildCount, empty ? -1 : 0);
    // A depth-1 element has no parent; deeper ones link to the element open one level up.
    PutField(record + kParent, depth > 1 ? m_entries[depth] : 0);
    PutField(record + kNamespace, namespaceEntry >= 1 && namespaceEntry <= kMaxNamespaces
                                      ? m_entries[257 + namespaceEntry]
                                      : 0);
    PutField(record + kNamespaceCount, namespaceCount);
    PutField(record + kGroupStart, m_entries[1]);
    PutField(record + kAttributeCount, attributeCount);
    PutField(record + kText, 0);
    PutField(record + kOuterStart, outerStart);
    // The sibling link and end offsets stay 0 until EndElement patches them.
    PutField(record + kOuterEnd, 0);
    PutField(record + kInnerStart, innerStart);
    PutField(record + kInnerEnd, 0);
    if (n) std::memcpy(record + kElementHeader, localName, static_cast<size_t>(n));
    // Only the first element ever written becomes the root.
    if (m_entries[0] == 0) m_entries[0] = at;
    // Children and text at depth + 1 find this element through this entry.
    m_entries[depth + 1] = at;
    return Result::NoError;
}

int CXmlDom::AddAttribute(const char* localName, const char* value, int namespaceEntry) {
    int n = StrLength(localName), v = StrLength(value);
    // The layout matches a namespace record: a 12-byte header, then name, terminator, value and
    // terminator; x='1' takes RoundUp4(12 + 2 + 2) = 16 bytes. AddRecord zeroes the record, so
    // field 8 stays 0 when the namespace entry is out of range.
    char* record = AddRecord(kAttributeRecord, RoundUp4(12 + n + 1 + v + 1));
    if (!record) return Result::OutOfMemory;
    if (namespaceEntry >= 1 && namespaceEntry <= kMaxNamespaces) {
        PutField(record + 8, m_entries[257 + namespaceEntry]);
    }
    if (n) std::memcpy(record + 12, localName, static_cast<size_t>(n));
    if (v) std::memcpy(record + 12 + n + 1, value, static_cast<size_t>(v));
    return Result::NoError;
}

int CXmlDom::AddText(int depth, const char* text, int length) {
    // Text with no open element at this depth is dropped and still reports success.
    if (depth < 1 || depth > kMaxDepth || m_entries[depth + 1] == 0) return Result::NoError;
    int at = m_store.GetLength();
    if (length > 0 && text >= m_store.GetBuffer() &&
        text < m_store.GetBuffer() + m_store.GetCapacity()) {
        // Text from the store itself may move while the store grows.
        CDynString copy;
        // The copy lies outside the store, so the recursive call takes the plain path.
        if (int r = copy.AssignN(text, length)) return r;
        return AddText(depth, copy.GetBuffer(), length);
    }
    // A negative length writes an empty record.
    length = std::max(length, 0);
    char* record = BeginRecord(kTextRecord, TextSize(length));
    if (!record) return Result::OutOfMemory;
    if (length > 0) std::memcpy(record + 8, text, static_cast<size_t>(length));
    // The element's text field points to this record, and a later AddText for the same element
    // replaces the link.
    SetField(m_entries[depth + 1], kText, at);
    return Result::NoError;
}

// Opens a text record with its 8-byte header and size left 0, and later calls append their bytes
// directly after it; the depth of the first call is the one used. No other record may be added
// before FinishTextInPlace, since the finished size covers everything up to the end of the store.
int CXmlDom::AppendTextInPlace(int depth, const char* text, int length) {
    if (length <= 0) return Result::NoError;
    int at = m_store.GetLength();
    if (m_textInPlace == 0) {
        if (int r = m_store.Resize(at + 8 + length)) return r;
        char* record = m_store.GetBuffer() + at;
        std::memset(record, 0, 8);
        record[0] = kTextRecord;
        m_textInPlace = at;
        m_textInPlaceDepth = depth;
        at += 8;
    } else if (int r = m_store.Resize(at + length)) {
        return r;
    }
    std::memcpy(m_store.GetBuffer() + at, text, static_cast<size_t>(length));
    return Result::NoError;
}

void CXmlDom::DropTextInPlace() {
    if (!m_textInPlace) return;
    // Cutting the store back to the record's start discards all text gathered so far.
    m_store.Resize(m_textInPlace);
    m_textInPlace = 0;
}

// Finishes the open text record as AddText would have written it whole.
int CXmlDom::FinishTextInPlace() {
    if (!m_textInPlace) return Result::NoError;
    int at = m_textInPlace;
    int end = m_store.GetLength();
    // The size takes in the terminator: a record at 100 with 5 text bytes ends at 113, 113 - 100 +
    // 1 = 14 rounds to 16, and bytes 113 to 115 are zeroed.
    int size = RoundUp4(end - at + 1);
    if (int r = m_store.Resize(at + size)) return r;
    std::memset(m_store.GetBuffer() + end, 0, static_cast<size_t>(at + size - end));
    SetField(at, 4, size);
    SetField(m_entries[m_textInPlaceDepth + 1], kText, at);
    m_textInPlace = 0;
    return Result::NoError;
}

void CXmlDom::EndElement(int depth, int outerEnd, int innerEnd) {
    if (depth < 1 || depth > kMaxDepth || m_entries[depth + 1] == 0) return;
    int element = m_entries[depth + 1];
    // The store's current length is where the record after this element's whole subtree will be
    // written, which NextChild reads as the next sibling.
    SetField(element, kNextSibling, m_store.GetLength());
    SetField(element, kOuterEnd, outerEnd);
    SetField(element, kInnerEnd, innerEnd);
    if (depth > 1 && m_entries[depth]) {
        int parent = m_entries[depth];
        int count = Field(parent, kChildCount);
        // A parent written as an empty-element tag cannot have children; keep its marker.
        if (count >= 0) SetField(parent, kChildCount, count + 1);
    }
}

void CXmlDom::EndNamespaceScope(int k) {
    if (k >= 1 && k <= kMaxNamespaces && m_entries[257 + k]) {
        // Field 8 receives the store length, marking the end of this namespace's scope.
        SetField(m_entries[257 + k], 8, m_store.GetLength());
    }
}

const char* CXmlDom::TextOf(int element) const {
    int text = Field(element, kText);
    // 0 means no text; otherwise the bytes start after the 8-byte header.
    return text ? m_store.GetBuffer() + text + 8 : "";
}

const char* CXmlDom::NamespacePrefix(int element) const {
    int ns = Field(element, kNamespace);
    return ns ? m_store.GetBuffer() + ns + 12 : "";
}

const char* CXmlDom::NamespaceUri(int element) const {
    int ns = Field(element, kNamespace);
    if (!ns) return "";
    const char* prefix = m_store.GetBuffer() + ns + 12;
    // The URI starts after the prefix's terminator.
    return prefix + std::strlen(prefix) + 1;
}

int CXmlDom::QualifiedName(int element, CDynString& out) const {
    out.Resize(0);
    const char* prefix = NamespacePrefix(element);
    if (*prefix) {
        if (int r = out.AppendText(prefix)) return r;
        if (int r = out.AppendChar(':')) return r;
    }
    return out.AppendText(LocalName(element));
}

const char* CXmlDom::GetQualifiedName() {
    // The result lives in a scratch string reused by each call, so it holds only until the next
    // call.
    m_qualifiedScratch.Resize(0);
    if (!m_current) return "";
    const char* prefix = NamespacePrefix(m_current);
    if (*prefix) {
        m_qualifiedScratch.AppendText(prefix);
        m_qualifiedScratch.AppendChar(':');
    }
    m_qualifiedScratch.AppendText(LocalName(m_current));
    return m_qualifiedScratch.GetBuffer();
}

const char* CXmlDom::GetExpandedName() {
    m_expandedScratch.Resize(0);
    if (!m_current) return "";
    // The URI and local name are joined with no separator, so q:b bound to urn: gives urn:b.
    m_expandedScratch.AppendText(NamespaceUri(m_current));
    m_expandedScratch.AppendText(LocalName(m_current));
    return m_expandedScratch.GetBuffer();
}

int CXmlDom::AttributeRecord(int element, int i) const {
    int at = element;
    // Steps over i + 1 records from the element, so i = 0 gives the record just after it and i
    // equal to the attribute count gives the first record past all attributes. The walk stops at
    // the end of the store.
    for (int k = 0; k <= i && at < StoreLength(); ++k) at += RecordSize(at);
    return at;
}

const char* CXmlDom::AttributeValue(int attribute) const {
    const char* name = AttributeName(attribute);
    return name + std::strlen(name) + 1;
}

// A parse that stopped inside a start tag may have written fewer attribute records than the
// element counts: only records that lie inside the store are read.
const char* CXmlDom::GetAttrName(int node, int i) const {
    if (!node || i < 0 || i >= Field(node, kAttributeCount)) return nullptr;
    int record = AttributeRecord(node, i);
    return record < StoreLength() && Kind(record) == kAttributeRecord ? AttributeName(record)
                                                                      : nullptr;
}

const char* CXmlDom::ItemValue(int i) const {
    if (!m_current || i < 0 || i >= GetAttrCount()) return nullptr;
    int record = AttributeRecord(m_current, i);
    return record < StoreLength() && Kind(record) == kAttributeRecord ? AttributeValue(record)
                                                                      : nullptr;
}

int CXmlDom::SkipNamespaces(int offset) const {
    while (offset < m_store.GetLength() && Kind(offset) == kNamespaceRecord)
        offset += RecordSize(offset);
    return offset;
}

int CXmlDom::NthChild(int element, int n) const {
    int count = Field(element, kChildCount);
    // n counts from 1, so an element marked -1 or having no children gives 0.
    if (n < 1 || n > count) return 0;
    // The children follow the element record and its attribute records.
    int at = SkipNamespaces(AttributeRecord(element, Field(element, kAttributeCount)));
    // Namespace records after the attributes are skipped; any record other than an element there
    // means no child.
    if (at >= m_store.GetLength() || Kind(at) != kElementRecord) return 0;
    for (int k = 1; k < n && at; ++k) at = NextChild(at);
    return at;
}

int CXmlDom::NextChild(int child) const {
    int next = Field(child, kNextSibling);
    // A sibling link not past the child is 0, left by an element that never got its end, so there
    // is no next child.
    if (next <= child) return 0;
    next = SkipNamespaces(next);
    // Any record other than an element there ends the children.
    return next < m_store.GetLength() && Kind(next) == kElementRecord ? next : 0;
}

bool CXmlDom::IsElementAt(int offset) const {
    int at = 0;
    while (at < m_store.GetLength() && at < offset) at += RecordSize(at);
    return at == offset && at < m_store.GetLength() && Kind(at) == kElementRecord;
}

}  // namespace acctlink
