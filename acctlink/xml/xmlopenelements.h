// The names of the elements open at the parse position, innermost last, in one growing block,
// each with the text it has gathered so far. An element is opened and closed for every tag
// pair, so both steps are a copy into, and a cut of, that block.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

#include "acctlink/base/dynstring.h"
#include "acctlink/xml/xmlnames.h"

namespace acctlink {

class CXmlOpenElements {
public:
    static constexpr int kCapacity = 256;

    CXmlOpenElements() = default;
    ~CXmlOpenElements();
    CXmlOpenElements(const CXmlOpenElements&) = delete;
    CXmlOpenElements& operator=(const CXmlOpenElements&) = delete;

    int GetCount() const { return m_count; }
    // Opens an element of a name of length bytes; refused as nested too deep past kCapacity.
    int AddName(const char* name, int length) {
        const int at = m_ends[m_count];
        if (m_count >= kCapacity || length + 1 > m_size - at) return AddNameSlow(name, length);
        std::memcpy(m_names + at, name, static_cast<size_t>(length));
        m_names[at + length] = 0;
        m_ends[++m_count] = at + length + 1;
        return 0;
    }
    bool LastNameIs(const char* name, int length) const {
        if (m_count == 0 || m_ends[m_count] - m_ends[m_count - 1] != length + 1) return false;
        return SameNameBytes(m_names + m_ends[m_count - 1], name, length);
    }
    int LastNameLength() const { return m_ends[m_count] - m_ends[m_count - 1] - 1; }
    // The name of the element at index i (0: outermost), ended by a NUL.
    const char* GetName(int i) const { return m_names + m_ends[i]; }
    // The text gathered for the element at index i; made on first use and kept after.
    CDynString* ValueSlot(int i) {
        if (i < 0 || i >= m_count) return nullptr;
        return m_values[i] ? m_values[i].get() : MakeValueSlot(i);
    }
    void RemoveLast() {
        if (m_count == 0) return;
        --m_count;
        if (m_values[m_count] && m_values[m_count]->GetLength()) m_values[m_count]->Resize(0);
    }
    void Clear();

private:
    int AddNameSlow(const char* name, int length);
    CDynString* MakeValueSlot(int i);

    int m_count = 0;
    int32_t m_size = 0;
    char* m_names = nullptr;
    int32_t m_ends[kCapacity + 1] = {};  // m_ends[i]: where name i starts
    std::unique_ptr<CDynString> m_values[kCapacity];
};

}  // namespace acctlink
