/*
 * Holds the slow paths of CXmlOpenElements: growing the name block when the inline AddName finds
 * no room, and making a text slot the first time it is used.
 */
#include "acctlink/xml/xmlopenelements.h"

#include <climits>
#include <cstdlib>
#include <new>

#include "acctlink/base/resultcodes.h"
#include "acctlink/xml/xmlresult.h"

namespace acctlink {

CXmlOpenElements::~CXmlOpenElements() { std::free(m_names); }

// Doubles the size, from 1024 or the present size, until the name and its NUL fit, then calls
// AddName again, which now takes its fast path. Example: 1000 bytes used and a 100-byte name grow
// 1024 to 2048.
int CXmlOpenElements::AddNameSlow(const char* name, int length) {
    if (m_count >= kCapacity) return XmlResult::NestedTooDeep;
    if (length < 0) return Result::OutOfMemory;
    const int at = m_ends[m_count];
    if (length + 1 > INT_MAX / 2 - at) return Result::OutOfMemory;
    int size = m_size ? m_size : 1024;
    while (size - at < length + 1) size *= 2;
    auto* block = static_cast<char*>(std::realloc(m_names, static_cast<size_t>(size)));
    if (!block) return Result::OutOfMemory;
    m_names = block;
    m_size = size;
    return AddName(name, length);
}

CDynString* CXmlOpenElements::MakeValueSlot(int i) {
    m_values[i].reset(new (std::nothrow) CDynString);
    return m_values[i].get();
}

void CXmlOpenElements::Clear() {
    while (m_count > 0) RemoveLast();
}

}  // namespace acctlink
