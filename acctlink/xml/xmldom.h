// The document tree as variable-length records packed in one growing buffer and linked by
// byte offsets: building a tree costs no allocation per node and frees in one step.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "acctlink/base/dynstring.h"

namespace acctlink {

// The bytes of a document store. Its block outlives the document: emptying keeps it, and a
// store that goes hands it to the next one made on the same thread, so parsing one answer
// after another reuses memory already mapped instead of faulting in fresh pages each time.
class CXmlStore {
public:
    CXmlStore();
    ~CXmlStore();
    CXmlStore(const CXmlStore&) = delete;
    CXmlStore& operator=(const CXmlStore&) = delete;

    const char* GetBuffer() const { return m_data; }
    char* GetBuffer() { return m_data; }
    int GetLength() const { return m_length; }
    int GetCapacity() const { return m_capacity; }
    // Makes room for more bytes past the end, keeping the length.
    int Reserve(int more) { return more <= m_capacity - m_length ? 0 : ReserveMore(more); }
    // Sets the length, growing the block when needed; the byte after the end is always 0.
    int Resize(int length) {
        if (length > m_capacity) return Grow(length);
        m_length = length;
        m_data[length] = 0;
        return 0;
    }

private:
    int Grow(int length);
    int ReserveMore(int more);

    char* m_data;
    int32_t m_length = 0;
    int32_t m_capacity = -1;  // no block of its own
};

class CXmlDom {
public:
    static constexpr int kMaxDepth = 256;
    static constexpr int kMaxNamespaces = 256;
    static constexpr char kNamespaceRecord = 'P';
    static constexpr char kElementRecord = 'E';
    static constexpr char kAttributeRecord = 'A';
    static constexpr char kTextRecord = 'T';

    // Element record fields, as byte offsets from the record's start.
    enum ElementField {
        kNextSibling = 8,
        kChildCount = 12,
        kParent = 16,
        kNamespace = 20,
        kNamespaceCount = 24,
        kGroupStart = 28,
        kAttributeCount = 32,
        kText = 36,
        kOuterStart = 40,
        kOuterEnd = 44,
        kInnerStart = 48,
        kInnerEnd = 52,
        kElementHeader = 56,
    };

    CXmlDom() { Clear(); }

    // Writing, in document order.
    static constexpr int ElementSize(int nameLength) {
        return (kElementHeader + nameLength + 1 + 3) & ~3;
    }
    static constexpr int TextSize(int length) { return (8 + length + 1 + 3) & ~3; }
    // Room for records of these sizes, so that writing them cannot fail.
    int Reserve(int bytes) { return m_store.Reserve(bytes); }
    int Clear();
    int AddNamespace(const char* prefix, const char* uri, int k);
    int AddElement(const char* localName, int depth, int namespaceEntry, int namespaceCount,
                   bool empty, int attributeCount, int outerStart, int innerStart);
    // The same for a name of length bytes that need not end in a NUL.
    int AddElement(const char* localName, int length, int depth, int namespaceEntry,
                   int namespaceCount, bool empty, int attributeCount, int outerStart,
                   int innerStart);
    int AddAttribute(const char* localName, const char* value, int namespaceEntry);
    int AddText(int depth, const char* text, int length);
    void EndElement(int depth, int outerEnd, int innerEnd);
    void EndNamespaceScope(int k);
    // The text of the innermost open element may be written in place, at the store's end,
    // while nothing else follows it; the record is finished when the element ends. Before
    // anything else is written, or the store is read, the writer takes the text back out.
    bool TakesTextInPlace(int depth) const {
        return depth >= 1 && depth <= kMaxDepth && m_entries[depth + 1] != 0 &&
               (m_textInPlace == 0 || m_textInPlaceDepth == depth);
    }
    int AppendTextInPlace(int depth, const char* text, int length);
    int TextInPlaceDepth() const { return m_textInPlace ? m_textInPlaceDepth : 0; }
    const char* TextInPlace() const { return m_store.GetBuffer() + m_textInPlace + 8; }
    int TextInPlaceLength() const { return m_store.GetLength() - m_textInPlace - 8; }
    void DropTextInPlace();
    int FinishTextInPlace();
    void MarkGroupStart() { m_entries[1] = m_store.GetLength(); }
    int AlignStore();

    // Reading the current node (0: none).
    int Root() const { return m_entries[0]; }
    int CurrentNode() const { return m_current; }
    void SetCurrentNode(int offset) { m_current = offset; }
    int StoreLength() const { return m_store.GetLength(); }
    const CXmlStore& Store() const { return m_store; }
    const char* GetName() const { return m_current ? LocalName(m_current) : ""; }
    const char* GetQualifiedName();
    const char* GetExpandedName();
    const char* CurrentNodeValue() const { return m_current ? TextOf(m_current) : ""; }
    int GetAttrCount() const { return m_current ? Field(m_current, kAttributeCount) : 0; }
    const char* GetAttrName(int node, int i) const;
    const char* ItemValue(int i) const;
    int ChildCount() const { return m_current ? Field(m_current, kChildCount) : 0; }

    // Record access by offset, for the path queries and writers.
    int32_t Field(int record, int field) const {
        return GetField(m_store.GetBuffer() + record + field);
    }
    char Kind(int record) const { return m_store.GetBuffer()[record]; }
    int RecordSize(int record) const { return Field(record, 4); }
    const char* LocalName(int element) const {
        return m_store.GetBuffer() + element + kElementHeader;
    }
    const char* TextOf(int element) const;
    const char* NamespacePrefix(int element) const;
    const char* NamespaceUri(int element) const;
    int AttributeRecord(int element, int i) const;
    const char* AttributeName(int attribute) const { return m_store.GetBuffer() + attribute + 12; }
    const char* AttributeValue(int attribute) const;
    int NthChild(int element, int n) const;
    // The element after child under the same parent; 0 when the store ends first.
    int NextChild(int child) const;
    bool IsElementAt(int offset) const;
    // Writes prefix ":" local name (or the local name alone) into out.
    int QualifiedName(int element, CDynString& out) const;

private:
    int AppendHeader(char kind, int size);
    char* AddRecord(char kind, int size);
    // Adds a record with its kind and size and its last word zeroed; null when memory fails.
    // The last word goes first (the end of the name or text and the padding): the caller writes
    // the rest over what lies between.
    char* BeginRecord(char kind, int size) {
        const int at = m_store.GetLength();
        if (m_store.Resize(at + size) != 0) return nullptr;
        char* record = m_store.GetBuffer() + at;
        PutField(record + size - 4, 0);
        PutField(record, kind);
        PutField(record + 4, size);
        return record;
    }
    int AppendText(const char* text, int length);
    void SetField(int record, int field, int32_t value) {
        PutField(m_store.GetBuffer() + record + field, value);
    }
    // Fields are little-endian whatever the host.
    static int32_t GetField(const char* at) {
        uint32_t v;
        std::memcpy(&v, at, 4);
        if constexpr (std::endian::native == std::endian::big) v = ByteSwap(v);
        return static_cast<int32_t>(v);
    }
    static void PutField(char* at, int32_t value) {
        auto v = static_cast<uint32_t>(value);
        if constexpr (std::endian::native == std::endian::big) v = ByteSwap(v);
        std::memcpy(at, &v, 4);
    }
    static constexpr uint32_t ByteSwap(uint32_t v) {
        return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
    }
    int SkipNamespaces(int offset) const;

    CXmlStore m_store;
    int32_t m_current = 0;
    int32_t m_textInPlace = 0;  // the open text record, 0: none
    int32_t m_textInPlaceDepth = 0;
    int32_t m_entries[2 + kMaxDepth + kMaxNamespaces] = {};
    CShortString m_qualifiedScratch;
    CShortString m_expandedScratch;
};

}  // namespace acctlink
