/*
 * Checks ReplyReader, which gathers the lines of an FTP reply until a line with the opening code
 * followed by a space ends it, and FolderOfPwdReply, which takes the quoted folder from a PWD
 * answer. The parameterised cases feed lines one at a time and compare the code and text of the
 * last finished reply. Separate tests check the length cap on long replies.
 */
#include "platform/ftp/ftpreplies.h"

#include <gtest/gtest.h>

using platform::ftp::FolderOfPwdReply;
using platform::ftp::ReplyReader;

namespace {

struct ReplyCase {
    const char* name;
    // Each entry is passed to addLine on its own, with its line end still attached.
    std::vector<const char*> lines;
    int code;  // of the last whole reply
    const char* text;
};

class Replies : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(Replies, CollectWholeReplies) {
    ReplyReader r;
    for (const char* l : GetParam().lines) r.addLine(QByteArray(l));
    EXPECT_EQ(r.lastCode(), GetParam().code);
    EXPECT_EQ(r.lastReply(), QString::fromLatin1(GetParam().text));
}

// Each instance is named after its case's name.
INSTANTIATE_TEST_SUITE_P(
    Table, Replies,
    ::testing::Values(
        ReplyCase{"One", {"530 Authentication failed.\r\n"}, 530, "530 Authentication failed."},
        ReplyCase{"Several",
                  {"211-Features:\r\n", " MDTM\r\n", "200 not the end\r\n", "211 End\r\n"},
                  211,
                  "211-Features:\r\n MDTM\r\n200 not the end\r\n211 End"},
        ReplyCase{"CurlsOwnLinesPassedOver",
                  {"213 300\r\n", "Content-Length: 300\r\n", "Accept-ranges: bytes\r\n"},
                  213,
                  "213 300"},
        ReplyCase{"Open", {"150-Opening\r\n"}, 0, ""},
        ReplyCase{"BareCode", {"226\n"}, 226, "226"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Replies, AnEndlessReplyKeepsItsStart) {
    ReplyReader r;
    r.addLine("220-Welcome");
    // These 10000 lines of 100 bytes, a million bytes in all, go far past the 8192 cap.
    for (int i = 0; i < 10000; ++i) r.addLine(QByteArray(100, 'x'));
    ASSERT_TRUE(r.addLine("220 ok"));
    EXPECT_LE(r.lastReply().size(), 8192);
    EXPECT_TRUE(r.lastReply().startsWith(QStringLiteral("220-Welcome\r\nxxx")));
}

// The line separator can take a reply to its cap, or past it, before the next line is cut.
TEST(Replies, ALineAfterAReplyNearItsCapAddsNothingBeyondIt) {
    for (const int filled : {8189, 8190, 8191, 8192}) {
        ReplyReader r;
        // The first line is `filled` characters long. The CRLF separator takes 8189 to 8191, 8190
        // exactly to the cap, and 8191 to 8193.
        const QByteArray first = "220-" + QByteArray(filled - 4, 'w');
        r.addLine(first);
        r.addLine(QByteArray(300, 'y'));
        ASSERT_TRUE(r.addLine("220 ok"));
        EXPECT_LE(r.lastReply().size(), 8192) << filled;
        EXPECT_TRUE(r.lastReply().startsWith(QString::fromLatin1(first))) << filled;
    }
}

TEST(PwdReply, FolderBetweenQuotes) {
    EXPECT_EQ(FolderOfPwdReply(QStringLiteral("257 \"/a b\" is the current directory.")),
              QStringLiteral("/a b"));
    // A doubled quote inside the quotes stands for one quote.
    EXPECT_EQ(FolderOfPwdReply(QStringLiteral("257 \"/say \"\"hi\"\"\" here")),
              QStringLiteral("/say \"hi\""));
    EXPECT_EQ(FolderOfPwdReply(QStringLiteral("257 \"/open")), QString());
    EXPECT_EQ(FolderOfPwdReply(QStringLiteral("257 no quotes")), QString());
}

}  // namespace
