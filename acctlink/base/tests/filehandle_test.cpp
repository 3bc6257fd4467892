/*
 * Tests the file handle's open, write, read, seek and size calls and the result codes each one
 * returns, on real files inside a temporary folder that every test creates and removes.
 */
#include "acctlink/base/filehandle.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>

using namespace acctlink;

namespace {

// Makes a unique directory under /tmp when constructed, with mkdtemp filling in the X characters,
// and deletes it with everything inside when destroyed.
class TempFolder {
public:
    TempFolder() {
        char pattern[] = "/tmp/acctlink-file-XXXXXX";
        m_path = mkdtemp(pattern);
    }
    ~TempFolder() { std::system(("rm -rf '" + m_path + "'").c_str()); }
    std::string File(const char* name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Reads the whole file in binary mode, so the comparisons see the exact bytes written.
std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(CFileHandle, WritesReadsAndReportsShortReads) {
    TempFolder folder;
    std::string path = folder.File("f.bin");
    CFileHandle f;
    ASSERT_EQ(f.OpenWrite(path.c_str()), 0);
    ASSERT_EQ(f.Write("hello world", 11), 0);
    EXPECT_EQ(f.GetSize(), 11);
    // Opening for writing at offset 6 keeps the first six bytes, so the next write overwrites
    // "world" in place and leaves the size at 11.
    ASSERT_EQ(f.OpenWrite(path.c_str(), 6), 0);
    ASSERT_EQ(f.Write("WORLD", 5), 0);
    f.Close();
    // A second Close in a row is exercised here; the contents check below shows the file is still
    // intact.
    f.Close();
    EXPECT_EQ(Contents(path), "hello WORLD");
    char buffer[16] = {};
    ASSERT_EQ(f.OpenRead(path.c_str(), 6), 0);
    ASSERT_EQ(f.Read(buffer, 2), 0);
    EXPECT_EQ(std::string(buffer, 2), "WO");
    // Seek moves from the current position and returns the new offset: opened at 6, two bytes read
    // gives 8, one more gives 9.
    EXPECT_EQ(f.Seek(1), 9);
    // Asking for 5 bytes at offset 9 of an 11-byte file finds only 2, which reports ShortRead and
    // also closes the handle, as the next two checks show.
    EXPECT_EQ(f.Read(buffer, 5), FileResult::ShortRead);
    EXPECT_FALSE(f.IsOpen());
    EXPECT_EQ(f.Read(buffer, 1), FileResult::NotOpen);
    // Creating afresh empties the existing file.
    ASSERT_EQ(f.OpenWrite(path.c_str()), 0);
    f.Close();
    EXPECT_EQ(Contents(path), "");
}

TEST(CFileHandle, OpenFailures) {
    TempFolder folder;
    std::string missing = folder.File("missing");
    CFileHandle f;
    EXPECT_EQ(f.OpenRead(missing.c_str()), FileResult::CannotOpenForReading);
    // A missing file opened with an offset reports CannotReachOffset, not the plain open failure
    // above.
    EXPECT_EQ(f.OpenRead(missing.c_str(), 100), FileResult::CannotReachOffset);
    // Opening for writing at a nonzero offset does not create a missing file, unlike opening at
    // offset 0.
    EXPECT_EQ(f.OpenWrite(missing.c_str(), 5), FileResult::CannotOpenForWriting);
    EXPECT_EQ(f.OpenWrite(folder.File("no/such/dir").c_str()), FileResult::CannotOpenForWriting);
    EXPECT_EQ(f.Write("x", 1), FileResult::NotOpen);
    EXPECT_EQ(f.GetSize(), -1);
    EXPECT_EQ(f.Seek(0), -1);
}

TEST(CFileHandle, FullDeviceWriteIsReported) {
    // /dev/full opens for writing but fails every write, so it drives the WriteFailed path;
    // systems without it skip the test.
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    CFileHandle f;
    ASSERT_EQ(f.OpenWrite("/dev/full", 1), 0);
    EXPECT_EQ(f.Write("data", 4), FileResult::WriteFailed);
    EXPECT_FALSE(f.IsOpen());
}
