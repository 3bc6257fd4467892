#pragma once
// The receive buffer of a socket: bytes arrive at its end and leave as lines cut in place,
// by an end-of-line text or, in split mode, at any of CR, LF, CR LF and LF CR.
#include <cstdint>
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
    const char* FindEol(const char* data, int count) const;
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
