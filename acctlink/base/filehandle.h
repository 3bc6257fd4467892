// The owner of one open file, with small result codes of its own instead of exceptions.
#pragma once

#include <cstdint>

namespace acctlink {

namespace FileResult {
constexpr int CannotOpenForReading = 3;
constexpr int CannotOpenForWriting = 4;
constexpr int NotOpen = 5;
constexpr int ReadFailed = 6;
constexpr int WriteFailed = 7;
constexpr int CannotReachOffset = 8;
constexpr int ShortRead = 10;
}  // namespace FileResult

class CFileHandle {
public:
    CFileHandle() = default;
    virtual ~CFileHandle() { Close(); }
    CFileHandle(const CFileHandle&) = delete;
    CFileHandle& operator=(const CFileHandle&) = delete;

    int OpenRead(const char* name, int64_t offset = 0);
    // Offset 0 creates the file afresh; any other offset opens the existing file there.
    int OpenWrite(const char* name, int64_t offset = 0);
    int Read(void* buffer, int count);
    // Every byte is written or the write fails: a full disk is reported, not passed over.
    int Write(const void* bytes, int count);
    int64_t GetSize() const;
    int64_t Seek(int64_t distance);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

}  // namespace acctlink
