#pragma once
// The receive buffer of a socket: bytes arrive at its end and leave as lines cut in place,
// by an end-of-line text or, in split mode, at any of CR, LF, CR LF and LF CR.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace acctlink {

class CLineBuffer {
public:
    // A new capacity allocates anew and empties; the same capacity only empties. False when
    // memory fails (capacity 0 then).
    bool SetCapacity(int capacity);
    int Capacity() const { return capacity_; }
    int Count() const { return count_; }
    void Empty() {
        offset_ = count_ = 0;
        complement_ = 0;
    }

    void SetEol(const char* text, int length) { eol_.assign(text ? text : "", text ? length : 0); }
    const std::string& Eol() const { return eol_; }
    void SetSplitMode(bool on) { split_ = on; }
    bool SplitMode() const { return split_; }

    // The next complete line, without its end; it stays valid until the buffer changes.
    bool GetLine(const char*& piece, int& length);
    // The line that starts `data`, as GetLine would cut it from these bytes put into this
    // buffer while it is empty: false when GetLine would not (split mode, no end-of-line text,
    // bytes already buffered, or no line end within the capacity). `used` counts its end too.
    bool LineAt(const char* data, int count, int& length, int& used) const {
        if (count_ != 0 || !storage_) return false;
        used = ThroughEol(data, std::min(count, capacity_));
        length = used - static_cast<int>(eol_.size());
        return used > 0;
    }
    // The bytes of data up to the end of its first end-of-line text; 0 when there is none, in
    // split mode and without an end-of-line text.
    int ThroughEol(const char* data, int count) const {
        if (split_ || eol_.empty()) return 0;
        const char* hit = FindEol(data, count);
        return hit ? static_cast<int>(hit - data) + static_cast<int>(eol_.size()) : 0;
    }
    // Every buffered byte as one piece (a partial line).
    bool TakeAll(const char*& piece, int& length);
    // A full buffer as a partial line, keeping back a start of the end-of-line text at its
    // end, so that a line end cut by the buffer's edge is still recognised.
    bool TakeFull(const char*& piece, int& length);
    // Room after the data, compacting first when the data does not start the storage; 0 when
    // the buffer is full. Received bytes are then handed to Commit.
    int FreeSpace(char*& at);
    void Commit(int n) { count_ += n; }
    // Fails, adding nothing, when the bytes do not fit.
    bool Add(const char* data, int length);

private:
    bool ReadLine(const char*& piece, int& length);
    // The first end-of-line text in data: a memchr for its first byte, then the rest compared
    // (most ends are one or two bytes: no call for those).
    const char* FindEol(const char* data, int count) const {
        const size_t size = eol_.size();
        const char first = eol_[0];
        const char* end = data + count;
        for (const char* p = data; static_cast<size_t>(end - p) >= size; ++p) {
            p = static_cast<const char*>(std::memchr(p, first, static_cast<size_t>(end - p)));
            if (!p || static_cast<size_t>(end - p) < size) return nullptr;
            if (size == 1 || (p[1] == eol_[1] &&
                              (size == 2 || std::memcmp(p + 2, eol_.data() + 2, size - 2) == 0)))
                return p;
        }
        return nullptr;
    }
    void Compact();
    char* Data() { return storage_.get() + offset_; }

    std::unique_ptr<char[]> storage_;
    int capacity_ = 0;
    int offset_ = 0;
    int count_ = 0;
    std::string eol_;
    bool split_ = false;
    char complement_ = 0;
};

}  // namespace acctlink
