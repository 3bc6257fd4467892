/*
 * Holds attribute name/value pairs in two parallel fixed arrays of strings made on first use. Add
 * fills the next slot and counts it only when both strings were written. Clear without release and
 * RemoveLast just empty the strings so later Adds reuse them, while Clear(true) frees them.
 * Getters return pointers into the stored strings, which stay valid until that slot is changed or
 * freed.
 */
#include "acctlink/xml/xmlattrlist.h"

#include <cstring>
#include <new>

#include "acctlink/base/resultcodes.h"

namespace acctlink {

namespace {

// An empty text is always held inline: emptying it again is only a call.
inline void EmptyText(CDynString& text) {
    if (text.GetLength()) text.Resize(0);
}

// The nothrow allocation yields null on failure, which Add turns into OutOfMemory; an existing
// string is returned as is.
CDynString* Slot(std::unique_ptr<CDynString>& slot) {
    if (!slot) slot.reset(new (std::nothrow) CDynString);
    return slot.get();
}

}  // namespace

int CXmlAttrList::Add(const char* name, const char* value, int valueLength) {
    // The table never grows, so the 257th Add fails with OutOfMemory.
    if (m_count >= kCapacity) return Result::OutOfMemory;
    CDynString* n = Slot(m_names[m_count]);
    CDynString* v = Slot(m_values[m_count]);
    if (!n || !v) return Result::OutOfMemory;
    // A failed write leaves m_count unchanged, so the half-written pair is not counted and the
    // next Add overwrites it.
    if (int r = n->Assign(name)) return r;
    if (value) {
        // A negative length copies the whole C string; a null value stores empty text.
        int r = valueLength < 0 ? v->Assign(value) : v->AssignN(value, valueLength);
        if (r) return r;
    } else {
        EmptyText(*v);
    }
    ++m_count;
    return Result::NoError;
}

const char* CXmlAttrList::FindName(const char* name, bool newestFirst, const char** nameOut,
                                   int* indexOut) const {
    size_t length = std::strlen(name);
    for (int k = 0; k < m_count; ++k) {
        // With three pairs, newestFirst visits 2, 1, 0, so the last added of two equal names is
        // found first.
        int i = newestFirst ? m_count - 1 - k : k;
        const CDynString* n = m_names[i].get();
        // Lengths are compared before bytes, so "ab" does not match a stored "abc".
        if (!n || static_cast<size_t>(n->GetLength()) != length ||
            std::memcmp(n->GetBuffer(), name, length) != 0) {
            continue;
        }
        if (nameOut) *nameOut = n->GetBuffer();
        if (indexOut) *indexOut = i;
        return m_values[i] ? m_values[i]->GetBuffer() : "";
    }
    return nullptr;
}

// Makes the string if it was freed, so a caller can write the name in place; returns null outside
// 0 to m_count - 1.
CDynString* CXmlAttrList::NameSlot(int i) {
    if (i < 0 || i >= m_count) return nullptr;
    return Slot(m_names[i]);
}

const char* CXmlAttrList::LastName() const { return m_count ? GetName(m_count - 1) : nullptr; }

const char* CXmlAttrList::GetName(int i) const {
    if (i < 0 || i >= m_count) return nullptr;
    return m_names[i] ? m_names[i]->GetBuffer() : "";
}

const char* CXmlAttrList::GetValue(int i) const {
    if (i < 0 || i >= m_count) return nullptr;
    return m_values[i] ? m_values[i]->GetBuffer() : "";
}

void CXmlAttrList::Clear(bool release) {
    for (int i = 0; i < m_count; ++i) {
        if (release) {
            m_names[i].reset();
            m_values[i].reset();
        } else {
            if (m_names[i]) EmptyText(*m_names[i]);
            if (m_values[i]) EmptyText(*m_values[i]);
        }
    }
    m_count = 0;
}

void CXmlAttrList::RemoveLast() {
    if (m_count == 0) return;
    --m_count;
    if (m_names[m_count]) EmptyText(*m_names[m_count]);
    if (m_values[m_count]) EmptyText(*m_values[m_count]);
}

}  // namespace acctlink
