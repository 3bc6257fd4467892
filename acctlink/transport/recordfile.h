#pragma once
// The record of a connection: every piece of traffic appended as one line of a script of the
// peer's side ("expect -exact" for what we sent, "send -nonewline" for what we received).
//
// The file is readable by its owner alone, and the values of Authorization and
// Proxy-Authorization headers never reach it.
#include <string>

namespace acctlink {

class CRecordFile {
public:
    ~CRecordFile() { Close(); }
    // Creates the file anew; an empty name records nothing. False when it cannot be created.
    bool Open(const std::string& name);
    bool IsOpen() const { return fd_ >= 0; }
    // A failed write closes the file and ends the recording.
    void Write(bool sent, const char* data, int length);
    void Close();

    // The escaped form of the bytes, credentials masked (exposed for tests).
    std::string Escape(bool sent, const char* data, int length);

private:
    struct Masker {
        int state = 0;  // 0 line start, 1 inside a header name, 2 rest of line, 3 masked value
        int matched = 0;
        bool plain = false, proxy = false;
    };
    int fd_ = -1;
    Masker masks_[2];  // per direction, so a header cut between two pieces is still masked
};

}  // namespace acctlink
