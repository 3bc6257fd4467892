/*
 * Keeps received bytes in one allocation as a window of count_ bytes starting at offset_. Lines
 * leave by moving offset_ forward, and the bytes are moved to the front only when room is needed
 * at the end or a line end is still missing. Bytes come in through Add, or through FreeSpace and
 * then Commit. They leave through GetLine, through TakeFull when the buffer is full and through
 * TakeAll at the end. In split mode, a CR or LF that is the last buffered byte sets complement_,
 * so its partner at the start of the next bytes is dropped as part of the same line end.
 */
#include "acctlink/transport/linebuffer.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace acctlink {

bool CLineBuffer::SetCapacity(int capacity) {
    Empty();
    if (capacity == capacity_ && storage_) return true;
    storage_.reset();
    capacity_ = 0;
    // Capacity 0 succeeds and leaves no storage; a negative capacity fails.
    if (capacity <= 0) return capacity == 0;
    storage_.reset(new (std::nothrow) char[static_cast<size_t>(capacity) + 1]);
    if (!storage_) return false;
    capacity_ = capacity;
    return true;
}

void CLineBuffer::Compact() {
    if (offset_ == 0) return;
    if (count_ > 0) std::memmove(storage_.get(), storage_.get() + offset_, count_);
    offset_ = 0;
}

bool CLineBuffer::TakeAll(const char*& piece, int& length) {
    piece = Data();
    length = count_;
    offset_ = count_ = 0;
    return length > 0;
}

// Keeps back the longest part of the end-of-line text that ends the data. With CR LF, "abc\r"
// returns "abc" and keeps "\r". Because k stops at count_ - 1, at least one byte always leaves.
bool CLineBuffer::TakeFull(const char*& piece, int& length) {
    int keep = 0;
    if (!split_ && eol_.size() > 1) {
        const char* data = Data();
        for (int k = std::min<int>(static_cast<int>(eol_.size()) - 1, count_ - 1); k > 0; --k) {
            if (std::memcmp(data + count_ - k, eol_.data(), k) == 0) {
                keep = k;
                break;
            }
        }
    }
    piece = Data();
    length = count_ - keep;
    offset_ += length;
    count_ = keep;
    return length > 0;
}

bool CLineBuffer::GetLine(const char*& piece, int& length) {
    if (count_ == 0 || !storage_) return false;
    if (split_) return ReadLine(piece, length);
    if (eol_.empty()) return TakeAll(piece, length);
    const char* data = Data();
    const char* hit = FindEol(data, count_);
    if (!hit) {
        Compact();
        return false;
    }
    length = static_cast<int>(hit - data);
    piece = data;
    const int used = length + static_cast<int>(eol_.size());
    offset_ += used;
    count_ -= used;
    // An empty buffer restarts at the front, so no later compaction has to move anything.
    if (count_ == 0) offset_ = 0;
    return true;
}

bool CLineBuffer::ReadLine(const char*& piece, int& length) {
    if (complement_) {
        // Only the byte right after a line end can complete it.
        if (*Data() == complement_) {
            ++offset_;
            --count_;
        }
        complement_ = 0;
        if (count_ == 0) {
            offset_ = 0;
            return false;
        }
    }
    const char* data = Data();
    int end = 0;
    while (end < count_ && data[end] != '\r' && data[end] != '\n') ++end;
    if (end == count_) {
        Compact();
        return false;
    }
    piece = data;
    length = end;
    int used = end + 1;
    if (end + 1 < count_) {
        // The sum catches CR LF and LF CR, since 13 + 10 = 23. CR CR gives 26 and LF LF gives 20,
        // so no other pair matches.
        if (data[end] + data[end + 1] == '\r' + '\n') used = end + 2;
    } else {
        // The line end is the last buffered byte, so its partner may arrive with the next bytes.
        complement_ = data[end] == '\r' ? '\n' : '\r';
    }
    offset_ += used;
    count_ -= used;
    if (count_ == 0) offset_ = 0;
    return true;
}

int CLineBuffer::FreeSpace(char*& at) {
    if (!storage_) return 0;
    // Moves the data only when it reaches the end of storage; otherwise the room after it is given
    // as is.
    if (offset_ + count_ == capacity_) Compact();
    at = storage_.get() + offset_ + count_;
    return capacity_ - offset_ - count_;
}

bool CLineBuffer::Add(const char* data, int length) {
    if (length <= 0) return true;
    if (!storage_ || capacity_ - count_ < length) return false;
    // The bytes fit in total but not after the data, so the data moves to the front first.
    if (capacity_ - offset_ - count_ < length) Compact();
    std::memcpy(storage_.get() + offset_ + count_, data, length);
    count_ += length;
    return true;
}

}  // namespace acctlink
