/*
 * Writes each piece of connection traffic to a record file as one line of an expect-style script,
 * after the direction's masker has hidden credentials. Open resets both maskers and truncates the
 * file; Write escapes a piece through Escape and appends it, and a failed write closes the file.
 */
#include "acctlink/transport/recordfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace acctlink {

namespace {

// NUL becomes \000, and CR, LF and printable ASCII stay as they are, with a backslash before
// script-special characters; any other byte becomes three octal digits, so byte 200 gives \310 (3,
// 1, 0).
void AppendEscaped(std::string& out, unsigned char b) {
    if (b == 0) {
        out += "\\000";
    } else if (b == '\r' || b == '\n' || (b >= 32 && b <= 126)) {
        if (std::strchr("\\$\"{}[]", b)) out += '\\';
        out += char(b);
    } else {
        out += '\\';
        out += char('0' + ((b >> 6) & 7));
        out += char('0' + ((b >> 3) & 7));
        out += char('0' + (b & 7));
    }
}

}  // namespace

bool CRecordFile::Open(const std::string& name) {
    Close();
    // Fresh maskers keep a header half-seen on the previous connection from masking bytes of the
    // next one.
    masks_[0] = masks_[1] = platform::secrets::TrafficMasker{};
    // True with nothing open: Write then returns at once.
    if (name.empty()) return true;
    fd_ = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd_ < 0) return false;
    // An existing file keeps its mode through O_TRUNC; the record may hold private traffic.
    if (fchmod(fd_, 0600) != 0) {
        Close();
        return false;
    }
    return true;
}

void CRecordFile::Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

std::string CRecordFile::Escape(bool sent, const char* data, int length) {
    // Sent bytes use masker 0, so the handshake form that ExpectSent announces applies to them
    // only.
    const std::string masked = masks_[sent ? 0 : 1].mask(data, static_cast<size_t>(length));
    std::string out;
    out.reserve(masked.size() + 32);
    out += sent ? "\r\nexpect -exact \"" : "\r\nsend -nonewline \"";
    for (const char c : masked) AppendEscaped(out, static_cast<unsigned char>(c));
    out += "\"\r\n";
    return out;
}

void CRecordFile::Write(bool sent, const char* data, int length) {
    if (fd_ < 0 || length <= 0) return;
    const std::string record = Escape(sent, data, length);
    const char* p = record.data();
    size_t left = record.size();
    // write may take part of the record: the loop goes on from where it stopped and retries when a
    // signal interrupts it.
    while (left > 0) {
        ssize_t n = write(fd_, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            Close();
            return;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
}

}  // namespace acctlink
