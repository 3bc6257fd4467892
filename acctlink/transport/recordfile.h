#pragma once
// The record of a connection: every piece of traffic appended as one line of a script of the
// peer's side ("expect -exact" for what we sent, "send -nonewline" for what we received).
//
// The file is readable by its owner alone, and no secret reaches it: the one masker finds
// credential headers, and the firewall says where its handshakes carry a user and password.
#include <string>

#include "platform/secrets/secretmask.h"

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
    // The next bytes sent are a handshake of this form.
    void ExpectSent(platform::secrets::TrafficForm form) { masks_[0].expect(form); }

    // The escaped form of the bytes, credentials masked (exposed for tests).
    std::string Escape(bool sent, const char* data, int length);

private:
    int fd_ = -1;
    platform::secrets::TrafficMasker masks_[2];  // per direction, so a header cut between two pieces is still masked
};

}  // namespace acctlink
