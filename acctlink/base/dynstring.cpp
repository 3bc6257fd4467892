/*
 * Growable byte strings and a packed list of strings. InlineString keeps up to Inline bytes in its
 * own array and longer texts in a heap block, NUL-terminated either way. Its appending, trimming,
 * Base64 and hex routines all change size through Resize. Routines that may read from the string's
 * own storage note the input's offset before a resize can move the block. CStringList packs its
 * entries into one CDynString, each as a 3-byte big-endian length, the bytes and a NUL, so
 * reaching entry i walks all earlier lengths.
 */
#include "acctlink/base/dynstring.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "acctlink/base/bytetext.h"
#include "acctlink/base/codepage.h"
#include "acctlink/base/resultcodes.h"

namespace acctlink {

namespace {

constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

// Returns -1 for any byte outside the alphabet, '=' and line breaks included. DecodeBase64 stops
// at '=' and skips the others.
int Base64Value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

template <int Inline>
void InlineString<Inline>::Clear() {
    // Frees any heap block and returns to the empty inline text with capacity Inline.
    std::free(m_heap);
    m_heap = nullptr;
    m_inline[0] = 0;
    m_length = 0;
    m_capacity = Inline;
}

template <int Inline>
bool InlineString<Inline>::Holds(const void* p) const {
    const char* c = static_cast<const char*>(p);
    const char* start = GetBuffer();
    // The range includes the terminator position, so a pointer just past the content still counts
    // as inside.
    return c >= start && c <= start + m_capacity;
}

template <int Inline>
int InlineString<Inline>::ResizeOutOfLine(int length, const char* source) {
    // A negative length is treated as zero.
    if (length < 0) length = 0;
    if (length > Inline) {
        if (m_capacity < length) {
            // Capacity grows to 1.5 times the requested length, capped below INT_MAX, and the
            // block gets one more byte for the NUL. For example, length 100 gives capacity 150 in
            // a 151-byte block.
            long long growth = static_cast<long long>(length) + length / 2;
            if (growth >= INT_MAX) growth = INT_MAX - 1;
            if (source) {
                // The new block is filled before the old one goes, so a source inside this
                // string's own storage stays readable.
                char* block = static_cast<char*>(std::malloc(static_cast<size_t>(growth) + 1));
                if (!block) return Result::OutOfMemory;
                std::memcpy(block, source, static_cast<size_t>(length));
                std::free(m_heap);
                m_heap = block;
            } else if (m_heap) {
                char* block =
                    static_cast<char*>(std::realloc(m_heap, static_cast<size_t>(growth) + 1));
                if (!block) return Result::OutOfMemory;
                m_heap = block;
            } else {
                // The first move from inline to heap storage copies the inline text with its NUL.
                char* block = static_cast<char*>(std::malloc(static_cast<size_t>(growth) + 1));
                if (!block) return Result::OutOfMemory;
                std::memcpy(block, m_inline, static_cast<size_t>(m_length) + 1);
                m_heap = block;
            }
            m_capacity = static_cast<int32_t>(growth);
        } else if (source) {
            MoveBytes(m_heap, source, length);
        }
        m_heap[length] = 0;
    } else {
        // Shrinking to Inline bytes or fewer returns to inline storage. The bytes come from the
        // source or from the old heap block, which is freed only after the copy.
        if (m_heap) {
            MoveBytes(m_inline, source ? source : m_heap, length);
            std::free(m_heap);
            m_heap = nullptr;
            m_capacity = Inline;
        } else if (source) {
            MoveBytes(m_inline, source, length);
        }
        m_inline[length] = 0;
    }
    // A failed allocation returns before this point, leaving the length and storage as they were.
    m_length = length;
    return Result::NoError;
}

template <int Inline>
int InlineString<Inline>::Assign(const char* text) {
    // A null text assigns the empty text.
    return Resize(StrLength(text), text ? text : "");
}

template <int Inline>
int InlineString<Inline>::AppendOutOfLine(const void* data, int count) {
    if (!data || count <= 0) return Result::NoError;
    // Keeps the length plus its terminator within an int; larger appends report OutOfMemory.
    if (count > INT_MAX - 1 - m_length) return Result::OutOfMemory;
    // Appending a part of this very string: the block may move while it grows.
    long long inside = Holds(data) ? static_cast<const char*>(data) - GetBuffer() : -1;
    int old = m_length;
    // Growing keeps the old content, so only the appended part is written after the resize.
    int r = Resize(old + count);
    if (r) return r;
    const void* from = inside >= 0 ? GetBuffer() + inside : data;
    MoveBytes(GetBuffer() + old, from, count);
    return Result::NoError;
}

template <int Inline>
int InlineString<Inline>::AppendText(const char* text) {
    return text ? Append(text, StrLength(text)) : Result::NoError;
}

template <int Inline>
int InlineString<Inline>::AppendInt(int n) {
    char digits[16];
    // snprintf returns the number of digits written, which Append copies without the NUL.
    int count = std::snprintf(digits, sizeof digits, "%d", n);
    return Append(digits, count);
}

template <int Inline>
int InlineString<Inline>::AppendHex(int n) {
    char digits[16];
    // Negative numbers print their unsigned bit pattern after "0x", e.g. -1 gives 0xffffffff with
    // a 32-bit unsigned.
    int count = std::snprintf(digits, sizeof digits, "0x%x", static_cast<unsigned>(n));
    return Append(digits, count);
}

template <int Inline>
bool InlineString<Inline>::Equals(const char* text, int count) const {
    if (!text) text = "";
    // A count of -1 compares up to the first NUL on both sides. Any other count needs that exact
    // length and compares the bytes, zeros included.
    if (count == -1) return std::strcmp(GetBuffer(), text) == 0;
    return m_length == count && std::memcmp(GetBuffer(), text, static_cast<size_t>(count)) == 0;
}

template <int Inline>
int InlineString<Inline>::FindChar(char c, int start) const {
    if (start < 0 || start >= m_length) return -1;
    const void* at = std::memchr(GetBuffer() + start, c, static_cast<size_t>(m_length - start));
    return at ? static_cast<int>(static_cast<const char*>(at) - GetBuffer()) : -1;
}

template <int Inline>
int InlineString<Inline>::Find(const char* text, int start) const {
    if (start < 0) return -1;
    int n = StrLength(text);
    // An empty needle matches at 0 whatever start is.
    if (n == 0) return 0;
    const char* buffer = GetBuffer();
    for (int i = start; i + n <= m_length; ++i) {
        if (buffer[i] == text[0] && std::memcmp(buffer + i, text, static_cast<size_t>(n)) == 0)
            return i;
    }
    return -1;
}

template <int Inline>
int InlineString<Inline>::Mid(int start, int end) {
    // Keeps the bytes from start up to end. start must lie inside the text, end is clamped to the
    // length, and an end before start leaves an empty text. For example, "abcdef" with Mid(2,4)
    // leaves "cd".
    if (start < 0 || end < 0 || start >= m_length) return Result::PositionOutOfRange;
    if (end > m_length) end = m_length;
    if (end < start) end = start;
    char* buffer = GetBuffer();
    MoveBytes(buffer, buffer + start, end - start);
    return Resize(end - start);
}

template <int Inline>
void InlineString<Inline>::DeleteLeft(int n) {
    if (n <= 0) return;
    if (n > m_length) n = m_length;
    char* buffer = GetBuffer();
    // Shifts the remaining bytes to the front, then shortens; n past the length empties the
    // string.
    MoveBytes(buffer, buffer + n, m_length - n);
    Resize(m_length - n);
}

template <int Inline>
void InlineString<Inline>::RemoveLast() {
    if (m_length > 0) Resize(m_length - 1);
}

template <int Inline>
void InlineString<Inline>::Trim(char c) {
    int lead = 0;
    while (lead < m_length && GetBuffer()[lead] == c) ++lead;
    // Removes every leading, then every trailing, copy of c.
    DeleteLeft(lead);
    while (m_length > 0 && GetBuffer()[m_length - 1] == c) RemoveLast();
}

template <int Inline>
void InlineString<Inline>::TrimBlanks() {
    // Blank means a byte of 32 or less read as signed char. Bytes from 0x80 up are negative that
    // way, so they are trimmed too.
    auto blank = [](char c) { return static_cast<signed char>(c) <= 32; };
    int lead = 0;
    while (lead < m_length && blank(GetBuffer()[lead])) ++lead;
    DeleteLeft(lead);
    int keep = m_length;
    while (keep > 0 && blank(GetBuffer()[keep - 1])) --keep;
    Resize(keep);
}

template <int Inline>
bool InlineString<Inline>::StartsWith(const char* text) const {
    int n = StrLength(text);
    return n <= m_length && std::memcmp(GetBuffer(), text ? text : "", static_cast<size_t>(n)) == 0;
}

template <int Inline>
bool InlineString<Inline>::EndsWith(const char* text) const {
    int n = StrLength(text);
    return n <= m_length &&
           std::memcmp(GetBuffer() + m_length - n, text ? text : "", static_cast<size_t>(n)) == 0;
}

template <int Inline>
char InlineString<Inline>::CharAt(int pos) const {
    return (pos < 0 || pos >= m_length) ? 0 : GetBuffer()[pos];
}

template <int Inline>
void InlineString<Inline>::MakeLower() {
    char* buffer = GetBuffer();
    for (int i = 0; i < m_length; ++i) {
        if (buffer[i] >= 'A' && buffer[i] <= 'Z') buffer[i] = static_cast<char>(buffer[i] + 32);
    }
}

template <int Inline>
int InlineString<Inline>::AppendBase64(const void* data, int length, bool lineBreaks) {
    if (!data || length <= 0) return Result::NoError;
    // Four characters per 3-byte group, plus CR LF before every 48 input bytes after the first.
    // For example, 100 bytes give 34 groups, 136 characters, plus (99/48)*2 = 4, so 140 in all.
    long long groups = (static_cast<long long>(length) + 2) / 3;
    long long size = groups * 4 + (lineBreaks ? (length - 1) / 48 * 2 : 0);
    if (size > INT_MAX - 1 - m_length) return Result::OutOfMemory;
    // The input may be this string's own content, which Resize can move.
    long long inside = Holds(data) ? static_cast<const char*>(data) - GetBuffer() : -1;
    int old = m_length;
    int r = Resize(old + static_cast<int>(size));
    if (r) return r;
    const auto* in = static_cast<const unsigned char*>(inside >= 0 ? GetBuffer() + inside : data);
    // Encode from a copy of the input when it lies inside the output.
    unsigned char* copy = nullptr;
    if (inside >= 0) {
        copy = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(length)));
        if (!copy) {
            // If the copy cannot be made, the string is shrunk back to its old length, so nothing
            // is appended.
            Resize(old);
            return Result::OutOfMemory;
        }
        std::memcpy(copy, in, static_cast<size_t>(length));
        in = copy;
    }
    char* out = GetBuffer() + old;
    for (int i = 0; i < length; i += 3) {
        // A break goes before each group that starts a new 48-byte line, never at the very start
        // or end.
        if (lineBreaks && i > 0 && i % 48 == 0) {
            *out++ = '\r';
            *out++ = '\n';
        }
        // Missing bytes of the last group count as zero, and their output places become '='. For
        // example, the single byte 'M' (0x4D) gives "TQ==".
        unsigned v = in[i] << 16;
        if (i + 1 < length) v |= in[i + 1] << 8;
        if (i + 2 < length) v |= in[i + 2];
        *out++ = kBase64Alphabet[(v >> 18) & 63];
        *out++ = kBase64Alphabet[(v >> 12) & 63];
        *out++ = i + 1 < length ? kBase64Alphabet[(v >> 6) & 63] : '=';
        *out++ = i + 2 < length ? kBase64Alphabet[v & 63] : '=';
    }
    std::free(copy);
    return Result::NoError;
}

template <int Inline>
int InlineString<Inline>::DecodeBase64() {
    char* buffer = GetBuffer();
    int produced = 0;
    unsigned bits = 0;
    int held = 0;
    // Decodes in place: four characters give three bytes, so the output never passes the input
    // being read. The first '=' ends decoding, and fewer than 8 leftover bits are dropped.
    for (int i = 0; i < m_length && buffer[i] != '='; ++i) {
        int v = Base64Value(static_cast<unsigned char>(buffer[i]));
        if (v < 0) continue;
        bits = (bits << 6) | static_cast<unsigned>(v);
        held += 6;
        if (held >= 8) {
            held -= 8;
            buffer[produced++] = static_cast<char>((bits >> held) & 0xFF);
        }
    }
    return Resize(produced);
}

template <int Inline>
int InlineString<Inline>::AppendHexBytes(const void* data, int length) {
    static const char digits[] = "0123456789abcdef";
    if (!data || length <= 0) return Result::NoError;
    // Doubling the length must still fit in an int with the terminator.
    if (length > (INT_MAX - 1 - m_length) / 2) return Result::OutOfMemory;
    long long inside = Holds(data) ? static_cast<const char*>(data) - GetBuffer() : -1;
    int old = m_length;
    int r = Resize(old + 2 * length);
    if (r) return r;
    const auto* in = static_cast<const unsigned char*>(inside >= 0 ? GetBuffer() + inside : data);
    // Backwards, so input that lies inside the output is read before it is overwritten.
    char* out = GetBuffer() + old;
    // Byte i becomes lower-case hex at positions 2i and 2i+1.
    for (int i = length - 1; i >= 0; --i) {
        unsigned char b = in[i];
        out[2 * i + 1] = digits[b & 15];
        out[2 * i] = digits[b >> 4];
    }
    return Result::NoError;
}

template <int Inline>
int InlineString<Inline>::AppendHexDecoded(const char* text) {
    if (!text) return Result::NoError;
    // Reads two characters at a time. A pair that is not hex appends 255. An odd last character is
    // read with the NUL as its low digit, which also gives 255, and the loop ends there.
    for (const char* p = text; *p; p += 2) {
        char b = static_cast<char>(HexPairToByte(p));
        if (int r = AppendChar(b)) return r;
        if (!p[1]) break;
    }
    return Result::NoError;
}

// The member definitions live in this file, so only these inline sizes can be used.
template class InlineString<20>;
template class InlineString<30>;
template class InlineString<50>;
template class InlineString<99>;

int CDynString::AssignWide(const char16_t* wide, int codePage) {
    return WideToCodePage(wide, codePage, *this);
}

// start is clamped to the text and end to the length. An end before start leaves the destination
// empty.
void CDynString::CopyRange(CDynString& destination, int start, int end) const {
    destination.Clear();
    if (start < 0) start = 0;
    if (start > GetLength()) start = GetLength();
    if (end > GetLength()) end = GetLength();
    if (end < start) return;
    destination.Resize(end - start, GetBuffer() + start);
}

int CShortString::AppendQuoted(const char* text) {
    // A null text adds nothing, not even the quotes.
    if (!text) return Result::NoError;
    if (int r = AppendChar('"')) return r;
    if (int r = AppendText(text)) return r;
    return AppendChar('"');
}

// ---- CStringList ---------------------------------------------------------------------------

int CStringList::EntryLength(int offset) const {
    const auto* p = reinterpret_cast<const unsigned char*>(m_store.GetBuffer() + offset);
    // The three length bytes are big-endian, e.g. 00 01 02 gives 258.
    return (p[0] << 16) | (p[1] << 8) | p[2];
}

void CStringList::WriteLength(int offset, int length) {
    char* p = m_store.GetBuffer() + offset;
    p[0] = static_cast<char>((length >> 16) & 0xFF);
    p[1] = static_cast<char>((length >> 8) & 0xFF);
    p[2] = static_cast<char>(length & 0xFF);
}

// Data taken from this list's own store would move or be overwritten while the store changes.
int CStringList::CopyIfInside(const char*& data, int length, CDynString& copy) const {
    const char* store = m_store.GetBuffer();
    // The end position counts as inside. A pointer outside the store is used as it is.
    if (!data || data < store || data > store + m_store.GetLength()) return Result::NoError;
    if (int r = copy.AssignN(data, length)) return r;
    data = copy.GetBuffer();
    return Result::NoError;
}

int CStringList::Offset(int i) const {
    int offset = 0;
    // Each entry takes its length plus 4 bytes (3 length bytes and a NUL), so finding entry i
    // walks i entries.
    for (int k = 0; k < i; ++k) offset += EntryLength(offset) + 4;
    return offset;
}

int CStringList::SetCount(int n) {
    // A negative n, or the current count, changes nothing.
    if (n < 0 || n == m_count) return Result::NoError;
    if (n < m_count) {
        // Shrinking cuts the store just before entry n.
        int r = m_store.Resize(Offset(n));
        if (r == 0) m_count = n;
        return r;
    }
    // Growing appends empty entries one at a time. A failure keeps the ones already added.
    while (m_count < n) {
        if (int r = AddN("", 0)) return r;
    }
    return Result::NoError;
}

const char* CStringList::GetAt(int i) const {
    // An index out of range gives an empty literal rather than failing.
    if (i < 0 || i >= m_count) return "";
    // Skips the three length bytes to reach the entry's text.
    return m_store.GetBuffer() + Offset(i) + 3;
}

int CStringList::GetLengthAt(int i) const {
    if (i < 0 || i >= m_count) return 0;
    return EntryLength(Offset(i));
}

int CStringList::SetAt(int i, const char* text) {
    return SetAtN(i, text ? text : "", StrLength(text));
}

int CStringList::SetAtN(int i, const char* data, int length) {
    if (i < 0 || i >= m_count) return Result::PositionOutOfRange;
    // A null text or a negative length stores an empty entry.
    if (!data || length < 0) length = 0;
    // Longer entries cannot be told apart from shorter ones in the 3-byte length.
    if (length > kMaxEntryLength) return Result::StringTooLong;
    CDynString copy;
    if (int r = CopyIfInside(data, length, copy)) return r;
    int offset = Offset(i);
    int oldLength = EntryLength(offset);
    // The tail holds the entries after i and shifts by delta. Growing resizes before the move;
    // shrinking moves first, so no tail bytes are cut off. For example, replacing "ab" with "abcd"
    // grows the store by 2 and shifts the tail 2 bytes right.
    int tailFrom = offset + oldLength + 4;
    int tailSize = m_store.GetLength() - tailFrom;
    int delta = length - oldLength;
    if (delta > 0) {
        if (int r = m_store.Resize(m_store.GetLength() + delta)) return r;
    }
    char* store = m_store.GetBuffer();
    MoveBytes(store + tailFrom + delta, store + tailFrom, tailSize);
    if (delta < 0) m_store.Resize(m_store.GetLength() + delta);
    // The buffer is fetched again because a resize may have moved it.
    store = m_store.GetBuffer();
    WriteLength(offset, length);
    MoveBytes(store + offset + 3, data, length);
    store[offset + 3 + length] = 0;
    return Result::NoError;
}

int CStringList::SetAtInt(int i, int n) {
    char digits[16];
    int count = std::snprintf(digits, sizeof digits, "%d", n);
    return SetAtN(i, digits, count);
}

int CStringList::Add(const char* text) { return AddN(text ? text : "", StrLength(text)); }

int CStringList::AddInt(int n) {
    char digits[16];
    int count = std::snprintf(digits, sizeof digits, "%d", n);
    return AddN(digits, count);
}

int CStringList::AddN(const char* data, int length) {
    if (length > kMaxEntryLength) return Result::StringTooLong;
    CDynString copy;
    if (int r = CopyIfInside(data, length, copy)) return r;
    // An empty entry (zero length and a NUL) is appended, then SetAtN fills it. On failure the
    // count and the store both return to their old state.
    int offset = m_store.GetLength();
    if (int r = m_store.Resize(offset + 4)) return r;
    WriteLength(offset, 0);
    m_store.GetBuffer()[offset + 3] = 0;
    ++m_count;
    int r = SetAtN(m_count - 1, data, length);
    if (r) {
        --m_count;
        m_store.Resize(offset);
    }
    return r;
}

int CStringList::AppendToLast(const char* text) {
    // An empty list gets the text as its first entry.
    if (m_count == 0) return Add(text);
    int n = StrLength(text);
    if (n == 0) return Result::NoError;
    int offset = Offset(m_count - 1);
    int old = EntryLength(offset);
    if (n > kMaxEntryLength - old) return Result::StringTooLong;
    CDynString copy;
    // The text is copied first, since it may point into the store that is about to change.
    if (int r = copy.AssignN(text, n)) return r;
    // The last entry ends at the store's end: drop its NUL, append the text and a new NUL.
    if (int r = m_store.Resize(m_store.GetLength() - 1)) return r;
    if (int r = m_store.Append(copy.GetBuffer(), n)) return r;
    if (int r = m_store.AppendChar(0)) return r;
    WriteLength(offset, old + n);
    return Result::NoError;
}

int CStringList::RemoveAt(int i) {
    if (i < 0 || i >= m_count) return Result::PositionOutOfRange;
    // The entry's bytes leave the store with it, so a later Add lands at the new last index.
    int offset = Offset(i);
    int size = EntryLength(offset) + 4;
    char* store = m_store.GetBuffer();
    // The following entries move down over the removed one, keeping the packed layout.
    MoveBytes(store + offset, store + offset + size, m_store.GetLength() - offset - size);
    int r = m_store.Resize(m_store.GetLength() - size);
    if (r == 0) --m_count;
    return r;
}

int CStringList::Find(const char* text, int start) const {
    if (start < 0) start = 0;
    if (!text) text = "";
    // Starts at entry start, or at the end when start is past the count. Each entry is compared up
    // to its first NUL.
    int offset = Offset(start < m_count ? start : m_count);
    for (int i = start; i < m_count; ++i) {
        if (std::strcmp(m_store.GetBuffer() + offset + 3, text) == 0) return i;
        offset += EntryLength(offset) + 4;
    }
    return -1;
}

}  // namespace acctlink
