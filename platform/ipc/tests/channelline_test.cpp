/*
 * Table-driven checks of ReadChannelLine. Each Case gives the bytes received so far, whether the
 * peer has ended, and the expected state and text. One parameterized test runs every row, named
 * after the row.
 */
#include "platform/ipc/channelline.h"

#include <gtest/gtest.h>

using platform::ipc::LineState;
using platform::ipc::ReadChannelLine;

namespace {

// `name` becomes the test's suffix, so it must stay letters and digits and be unique per row.
struct Case {
    const char* name;
    QByteArray received;
    bool ended;
    LineState state;
    QString text;
};

class ChannelLineTest : public ::testing::TestWithParam<Case> {};

TEST_P(ChannelLineTest, ReadsOneShortPrintableLine) {
    const Case& c = GetParam();
    const auto line = ReadChannelLine(c.received, c.ended);
    EXPECT_EQ(line.state, c.state);
    // Only Complete carries text; the other states are checked by state alone.
    if (c.state == LineState::Complete) {
        EXPECT_EQ(line.text, c.text);
    }
}

// 63 bytes plus LF puts the LF at index 63, the last place accepted. One more byte moves it to 64,
// which is refused.
const QByteArray k63(63, 'a');

// NoEndWithinLimit is refused while the peer is still open: 64 bytes without an LF can never
// become a line.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChannelLineTest,
    ::testing::Values(Case{"Word", "Show\n", false, LineState::Complete, "Show"},
                      Case{"CrLf", "HEARAID\r\n", false, LineState::Complete, "HEARAID"},
                      Case{"OnlyFirstLine", "Show\nMonet\n", false, LineState::Complete, "Show"},
                      Case{"EndedWithoutLineEnd", "Monet", true, LineState::Complete, "Monet"},
                      Case{"NotYetEnded", "Mon", false, LineState::Incomplete, ""},
                      Case{"EmptyLine", "\n", false, LineState::Complete, ""},
                      Case{"LongestLine", k63 + '\n', false, LineState::Complete,
                           QString::fromLatin1(k63)},
                      Case{"OneByteTooLong", k63 + "a\n", false, LineState::Refused, ""},
                      Case{"NoEndWithinLimit", QByteArray(64, 'a'), false, LineState::Refused, ""},
                      Case{"NulByte", QByteArray("Sh\0w\n", 5), false, LineState::Refused, ""},
                      Case{"HighByte", "Sh\xffw\n", false, LineState::Refused, ""},
                      Case{"Tab", "Sh\tow\n", false, LineState::Refused, ""},
                      Case{"LoneCrInside", "Sh\row\n", false, LineState::Refused, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
