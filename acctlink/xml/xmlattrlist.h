// A fixed table of up to 256 name/value pairs whose strings are made on first use and reused
// after the table is emptied, so a parser that is reset for every document stops allocating.
#pragma once

#include <memory>

#include "acctlink/base/dynstring.h"

namespace acctlink {

class CXmlAttrList {
public:
    static constexpr int kCapacity = 256;

    int GetCount() const { return m_count; }
    int Add(const char* name, const char* value = nullptr, int valueLength = -1);
    // Searches newest first or oldest first; null when absent.
    const char* FindName(const char* name, bool newestFirst, const char** nameOut = nullptr,
                         int* indexOut = nullptr) const;
    CDynString* NameSlot(int i);
    const char* LastName() const;
    const char* GetName(int i) const;
    const char* GetValue(int i) const;
    void Clear(bool release = false);
    void RemoveLast();

private:
    int m_count = 0;
    std::unique_ptr<CDynString> m_names[kCapacity];
    std::unique_ptr<CDynString> m_values[kCapacity];
};

}  // namespace acctlink
