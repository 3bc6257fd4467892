// A fixed table of up to 256 name/value pairs whose strings are made on first use and reused
// after the table is emptied, so a parser that is reset for every document stops allocating.
#pragma once

#include <cstring>
#include <memory>

#include "acctlink/base/dynstring.h"

namespace acctlink {

class CXmlAttrList {
public:
    static constexpr int kCapacity = 256;

    int GetCount() const { return m_count; }
    int Add(const char* name, const char* value = nullptr, int valueLength = -1);
    // Adds a name of length bytes with an empty value.
    int AddName(const char* name, int length);
    bool LastNameIs(const char* name, int length) const {
        if (m_count == 0) return false;
        const CDynString* n = m_names[m_count - 1].get();
        if (!n) return length == 0;
        return n->GetLength() == length && std::memcmp(n->GetBuffer(), name, length) == 0;
    }
    // Searches newest first or oldest first; null when absent.
    const char* FindName(const char* name, bool newestFirst, const char** nameOut = nullptr,
                         int* indexOut = nullptr) const;
    // Every element started takes one: the slot made once is found inline after.
    CDynString* ValueSlot(int i) {
        if (i < 0 || i >= m_count) return nullptr;
        return m_values[i] ? m_values[i].get() : MakeValueSlot(i);
    }
    CDynString* NameSlot(int i);
    const char* LastName() const;
    const char* GetName(int i) const;
    const char* GetValue(int i) const;
    void Clear(bool release = false);
    void RemoveLast();

private:
    CDynString* MakeValueSlot(int i);

    int m_count = 0;
    std::unique_ptr<CDynString> m_names[kCapacity];
    std::unique_ptr<CDynString> m_values[kCapacity];
};

}  // namespace acctlink
