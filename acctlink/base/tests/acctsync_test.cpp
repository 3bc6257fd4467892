#include "acctlink/base/acctsync.h"

#include <gtest/gtest.h>

#include <string>

using namespace acctlink;

TEST(AcctSyncChecksum, EmptyBodyAndSkippedBytes) {
    EXPECT_EQ(AcctSyncChecksum(""), 4096);
    EXPECT_EQ(AcctSyncChecksum(nullptr), 4096);
    // A byte left out still moves the key of the bytes after it.
    EXPECT_EQ(AcctSyncChecksum("\n"), 4096);
    EXPECT_NE(AcctSyncChecksum("\nab"), AcctSyncChecksum("ab"));
    EXPECT_EQ(AcctSyncChecksum("ab\x80"), AcctSyncChecksum("ab\x01"));
    // a = 1 + ('A' ^ 7) = 71, b = 71.
    EXPECT_EQ(AcctSyncChecksum("A"), 71 * 4096 + 71);
    EXPECT_NE(AcctSyncChecksum("<Employee><FirstName>Ann</FirstName></Employee>"),
              AcctSyncChecksum("<Employee><FirstName>Anne</FirstName></Employee>"));
}
