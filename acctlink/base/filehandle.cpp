/*
 * Puts a CFileHandle over a POSIX file descriptor: open to read or write at an absolute offset,
 * read or write exact byte counts, query the size, move relative to the current position, and
 * close. A failed or short read, or a failed write, closes the descriptor, so every later Read or
 * Write returns NotOpen until the file is opened again.
 */
#include "acctlink/base/filehandle.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace acctlink {

int CFileHandle::OpenRead(const char* name, int64_t offset) {
    // Any file already open is closed first. A failed open therefore leaves the handle closed, not
    // holding the old file.
    Close();
    m_fd = name ? ::open(name, O_RDONLY | O_CLOEXEC) : -1;
    if (offset == 0) return m_fd < 0 ? FileResult::CannotOpenForReading : 0;
    // With a nonzero offset a failed open is reported as CannotReachOffset, not
    // CannotOpenForReading. A null name gives that same result.
    if (m_fd < 0 || ::lseek(m_fd, offset, SEEK_SET) < 0) return FileResult::CannotReachOffset;
    return 0;
}

int CFileHandle::OpenWrite(const char* name, int64_t offset) {
    Close();
    if (!name) return FileResult::CannotOpenForWriting;
    if (offset == 0) {
        m_fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        return m_fd < 0 ? FileResult::CannotOpenForWriting : 0;
    }
    // Opened without O_CREAT or O_TRUNC, so a missing file fails here and an existing file keeps
    // the bytes on either side of the write.
    m_fd = ::open(name, O_RDWR | O_CLOEXEC);
    if (m_fd < 0) return FileResult::CannotOpenForWriting;
    if (::lseek(m_fd, offset, SEEK_SET) < 0) return FileResult::CannotReachOffset;
    return 0;
}

int CFileHandle::Read(void* buffer, int count) {
    if (m_fd < 0) return FileResult::NotOpen;
    auto* at = static_cast<char*>(buffer);
    int done = 0;
    while (done < count) {
        ssize_t n = ::read(m_fd, at + done, static_cast<size_t>(count - done));
        // A read cut short by a signal is retried without counting anything.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            Close();
            return FileResult::ReadFailed;
        }
        // End of file before `count` bytes: asking 10 bytes of a 4-byte file gives ShortRead with
        // the 4 bytes already in the buffer.
        if (n == 0) {
            Close();
            return FileResult::ShortRead;
        }
        done += static_cast<int>(n);
    }
    return 0;
}

int CFileHandle::Write(const void* bytes, int count) {
    if (m_fd < 0) return FileResult::NotOpen;
    const auto* at = static_cast<const char*>(bytes);
    int done = 0;
    while (done < count) {
        ssize_t n = ::write(m_fd, at + done, static_cast<size_t>(count - done));
        if (n < 0 && errno == EINTR) continue;
        // A zero-byte write is treated as a failure; otherwise the loop could spin forever.
        if (n <= 0) {
            Close();
            return FileResult::WriteFailed;
        }
        done += static_cast<int>(n);
    }
    return 0;
}

int64_t CFileHandle::GetSize() const {
    struct stat st;
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0) return -1;
    return st.st_size;
}

int64_t CFileHandle::Seek(int64_t distance) {
    if (m_fd < 0) return -1;
    // Moves relative to the current position and returns the new absolute position, or -1 when the
    // handle is not open or the seek fails.
    off_t at = ::lseek(m_fd, distance, SEEK_CUR);
    return at < 0 ? -1 : at;
}

void CFileHandle::Close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

}  // namespace acctlink
