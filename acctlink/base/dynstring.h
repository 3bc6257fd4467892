// Byte texts with a small inline buffer: most field values, names and settings fit inline and
// cost no heap block. Every operation that can allocate returns 0 or a result code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace acctlink {

// The value of a Base64 character, -1 for any other byte.
int Base64Value(unsigned char c);

// Texts of up to Inline bytes live in the object; longer ones in one heap block that grows by
// half the requested length. The length is authoritative: the content may hold NUL bytes.
template <int Inline>
class InlineString {
public:
    InlineString() { Clear(); }
    ~InlineString() { Clear(); }
    InlineString(const InlineString&) = delete;
    InlineString& operator=(const InlineString&) = delete;

    void Clear();
    char* GetBuffer() { return m_heap ? m_heap : m_inline; }
    const char* GetBuffer() const { return m_heap ? m_heap : m_inline; }
    int GetLength() const { return m_length; }
    int GetCapacity() const { return m_capacity; }
    bool IsInline() const { return m_heap == nullptr; }

    // Parsers resize and append many short texts: what fits where the text already lives is
    // done inline, the rest out of line.
    int Resize(int length, const char* source = nullptr) {
        if (m_heap || length < 0 || length > Inline) return ResizeOutOfLine(length, source);
        if (source) std::memmove(m_inline, source, static_cast<size_t>(length));
        m_inline[length] = 0;
        m_length = length;
        return 0;
    }
    int Assign(const char* text);
    int AssignN(const char* data, int count) { return Resize(count, data); }
    int Append(const void* data, int count) {
        if (!data || count <= 0 || count > m_capacity - m_length)
            return AppendOutOfLine(data, count);
        // Room is there: nothing moves, so even a part of this string can be copied directly.
        char* buffer = GetBuffer();
        std::memmove(buffer + m_length, data, static_cast<size_t>(count));
        m_length += count;
        buffer[m_length] = 0;
        return 0;
    }
    int AppendText(const char* text);
    // Byte-at-a-time appends (parsers, builders) mostly land in room already there.
    int AppendChar(char c) {
        if (m_length < m_capacity) {
            char* buffer = GetBuffer();
            buffer[m_length++] = c;
            buffer[m_length] = 0;
            return 0;
        }
        return Append(&c, 1);
    }
    int AppendInt(int n);
    int AppendNumber(int n) { return AppendInt(n); }
    int AppendHex(int n);
    bool Equals(const char* text, int count = -1) const;
    int FindChar(char c, int start = 0) const;
    int Find(const char* text, int start = 0) const;
    int Mid(int start, int end);
    void DeleteLeft(int n);
    void RemoveLast();
    void Trim(char c);
    bool StartsWith(const char* text) const;
    bool EndsWith(const char* text) const;
    char CharAt(int pos) const;
    void MakeLower();
    int AppendBase64(const void* data, int length, bool lineBreaks = false);
    int DecodeBase64();
    int AppendHexBytes(const void* data, int length);
    int AppendHexDecoded(const char* text);
    void TrimBlanks();

private:
    bool Holds(const void* p) const;
    int ResizeOutOfLine(int length, const char* source);
    int AppendOutOfLine(const void* data, int count);

    char m_inline[Inline + 1];
    char* m_heap = nullptr;
    int32_t m_length = 0;
    int32_t m_capacity = Inline;
};

extern template class InlineString<20>;
extern template class InlineString<30>;
extern template class InlineString<50>;
extern template class InlineString<99>;

class CDynString : public InlineString<99> {
public:
    // Converts a NUL-terminated UTF-16 text into the code page (0: the system ANSI code page).
    int AssignWide(const char16_t* wide, int codePage);
    // Empties the destination, then copies bytes [start, end) of this text, clipped to it.
    void CopyRange(CDynString& destination, int start, int end) const;
};

class CShortString : public InlineString<20> {
public:
    int AppendQuoted(const char* text);
};

class CString30 : public InlineString<30> {};
class CString50 : public InlineString<50> {};

// Entries packed back to back in one store: a 3-byte big-endian length, the bytes, a NUL.
class CStringList {
public:
    static constexpr int kMaxEntryLength = 0xFFFFFF;

    int GetCount() const { return m_count; }
    const CDynString& Store() const { return m_store; }
    int SetCount(int n);
    const char* GetAt(int i) const;
    int GetLengthAt(int i) const;
    int SetAt(int i, const char* text);
    int SetAtN(int i, const char* data, int length);
    int SetAtInt(int i, int n);
    int Add(const char* text);
    int AddInt(int n);
    int AddN(const char* data, int length);
    int AppendToLast(const char* text);
    int RemoveAt(int i);
    int Find(const char* text, int start = 0) const;

private:
    int CopyIfInside(const char*& data, int length, CDynString& copy) const;
    int Offset(int i) const;
    int EntryLength(int offset) const;
    void WriteLength(int offset, int length);

    int32_t m_count = 0;
    CDynString m_store;
};

}  // namespace acctlink
