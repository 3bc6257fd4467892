/*
 * Exercises the TCP socket against a local peer through the test harness, mostly by checking what
 * the recording socket collected in its data, disconnect and completion lists. A table of line
 * cases checks how received bytes are cut by the end-of-line text, the split mode and the line
 * buffer capacity, with any unfinished piece delivered when the peer closes. The other tests cover
 * connect errors and their texts, settings refused while connected, holding back input, the record
 * file, and socket options. Settings go in before the connection is opened, because several of
 * them are refused once connected.
 */
#include "acctlink/transport/tcpsocket.h"

#include <gtest/gtest.h>
#include <netinet/tcp.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "acctlink/transport/tests/harness.h"
#include "acctlink/transport/winsockerrors.h"

namespace acctlink {
namespace {

using testing::ClosedPort;
using testing::Delivery;
using testing::Loopback;
using testing::PumpUntil;
using testing::RecordingSocket;

// One row of the line table; the name becomes the test name, so it must be a valid gtest
// identifier.
struct LineCase {
    const char* name;
    std::string eol;
    bool split;
    // Line buffer size passed to SetMaxLineLength; a line longer than this is delivered in
    // unmarked pieces of this size.
    int capacity;
    std::vector<std::string> packets;  // each taken in by the socket before the next is sent
    std::vector<Delivery> expected;    // after the peer has closed
};

class LineTable : public ::testing::TestWithParam<LineCase> {};

// A case passes only if every expected piece arrives and the close is reported once with code 0,
// after which the socket no longer exists.
TEST_P(LineTable, CutsWhatArrivesIntoLinesAndDeliversTheRestAtTheClose) {
    const LineCase& line = GetParam();
    testing::Connected c;
    auto& server = c.server;
    auto& s = c.s;
    // Must come before Open, since the maximum line length is refused while connected.
    ASSERT_EQ(s.SetMaxLineLength(line.capacity), 0);
    s.SetEOL(line.eol.data(), static_cast<int>(line.eol.size()));
    s.SetSplitCRLF(line.split);
    ASSERT_TRUE(c.Open());
    for (const std::string& p : line.packets) {
        ASSERT_TRUE(server.Write(p));
        // Waiting until the socket has taken in each packet keeps packets as separate receives, so
        // an end-of-line text cut between packets really tests the buffering.
        ASSERT_TRUE(server.Drained(s.SocketHandle()));
    }
    server.Close();
    // The close is what flushes the last unterminated piece, so the data list is only complete
    // once a disconnect is recorded.
    ASSERT_TRUE(PumpUntil([&] { return !s.disconnects.empty(); }));
    EXPECT_EQ(s.data, line.expected);
    EXPECT_EQ(s.disconnects, std::vector<int>{0});
    EXPECT_FALSE(s.SocketExists());
}

// Reading the cases: in EndOfLineCutByTheBufferEdge with capacity 4, "abcd" fills the buffer and
// goes out unmarked; "efg\r" fills it again with the CR as a possible line end, so "efg" goes out
// unmarked and the completed CRLF comes as an empty marked line. With end-of-line "ab", "xaaab"
// gives "xaa" because only the last "a" starts the match.
const std::string CRLF = "\r\n";

INSTANTIATE_TEST_SUITE_P(
    TcpSocket, LineTable,
    ::testing::Values(
        LineCase{"CrLfLineThenPartialAtClose",
                 CRLF,
                 false,
                 2048,
                 {"ab\r\nc"},
                 {{"ab", true}, {"c", false}}},
        LineCase{"CrLfSplitBetweenPackets",
                 CRLF,
                 false,
                 2048,
                 {"ab\r", "\ncd\r\n"},
                 {{"ab", true}, {"cd", true}}},
        LineCase{"SplitModeCrThenLfInNextPacket",
                 "",
                 true,
                 2048,
                 {"a\r", "\nb\r\n"},
                 {{"a", true}, {"b", true}}},
        LineCase{"SplitModeLfCrAndLoneEnds",
                 "",
                 true,
                 2048,
                 {"a\n\rb\nc\r", "d"},
                 {{"a", true}, {"b", true}, {"c", true}, {"d", false}}},
        LineCase{"SplitModeEmptyLineAfterCompletedEnd",
                 "",
                 true,
                 2048,
                 {"a\r", "\n\r\n"},
                 {{"a", true}, {"", true}}},
        LineCase{"NoEndOfLineEveryPieceWhole",
                 "",
                 false,
                 2048,
                 {"abc", "de"},
                 {{"abc", false}, {"de", false}}},
        LineCase{"LineLongerThanTheBuffer",
                 CRLF,
                 false,
                 4,
                 {"abcdefghi\r\n"},
                 {{"abcd", false}, {"efgh", false}, {"i", true}}},
        LineCase{"EndOfLineCutByTheBufferEdge",
                 CRLF,
                 false,
                 4,
                 {"abcdefg\r\n"},
                 {{"abcd", false}, {"efg", false}, {"", true}}},
        LineCase{"NoEndOfLineBeforeTheClose", CRLF, false, 2048, {"xy", "z"}, {{"xyz", false}}},
        LineCase{"OnePacketOfManyBufferfuls",
                 CRLF,
                 false,
                 8,
                 {"ab\r\ncdefghijk\r\nlm\r\nnopqrstu\r\n\r\nv"},
                 {{"ab", true},
                  {"cdefghij", false},
                  {"k", true},
                  {"lm", true},
                  {"nopqrstu", false},
                  {"", true},
                  {"", true},
                  {"v", false}}},
        LineCase{"BufferedStartCompletedThenLinesAndALongOneFromOnePacket",
                 CRLF,
                 false,
                 8,
                 {"ab", "c\r\nde\r\nfghijklmnop\r\nq"},
                 {{"abc", true}, {"de", true}, {"fghijklm", false}, {"nop", true}, {"q", false}}},
        LineCase{"LineEndJustPastTheBufferInOnePacket",
                 CRLF,
                 false,
                 4,
                 {"abc\r\nd"},
                 {{"abc", false}, {"", true}, {"d", false}}},
        LineCase{"EndOfLineFirstByteRepeated",
                 "ab",
                 false,
                 2048,
                 {"xaaab", "yaba"},
                 {{"xaa", true}, {"y", true}, {"a", false}}},
        LineCase{"OwnEndOfLineText",
                 "|",
                 false,
                 2048,
                 {"one|tw", "o|three"},
                 {{"one", true}, {"two", true}, {"three", false}}}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return info.param.name; });

// Nested event serving inside a data hook must not tear the socket down under the loop that is
// still delivering lines; the disconnect waits for that loop to finish.
TEST(TcpSocket, DisconnectArrivingDuringAReceiveIsDeferredUntilTheLoopIsDone) {
    testing::Connected c;
    auto& server = c.server;
    auto& s = c.s;
    s.SetEOL("\r\n", 2);
    ASSERT_TRUE(c.Open());
    bool existedAfterNestedPump = false;
    // Starts at 99 so that a hook that never ran cannot pass for zero disconnects.
    size_t disconnectsInside = 99;
    s.onData = [&](const Delivery& d) {
        // Only the first line runs the nested pump; "second" must still be delivered afterwards,
        // before the disconnect.
        if (d.text != "first") return;
        // Serve events from inside the hook, as a host does while the line is handled: the
        // peer's close is dispatched here.
        for (int i = 0; i < 20; ++i) s.Wait(5, s.Window());
        existedAfterNestedPump = s.SocketExists();
        disconnectsInside = s.disconnects.size();
    };
    ASSERT_TRUE(server.Write("first\r\nsecond\r\n"));
    server.Close();
    ASSERT_TRUE(PumpUntil([&] { return !s.disconnects.empty(); }));
    EXPECT_TRUE(existedAfterNestedPump);
    EXPECT_EQ(disconnectsInside, 0u);
    EXPECT_EQ(s.data, (std::vector<Delivery>{{"first", true}, {"second", true}}));
    EXPECT_EQ(s.disconnects, std::vector<int>{0});
    EXPECT_FALSE(s.SocketExists());
}

// A Wait inside the hook must really sleep while the rest of the input sits in the socket, rather
// than waking again and again for the same pending input.
TEST(TcpSocket, WaitInsideADataHookSleepsWhileTheRestOfTheInputWaits) {
    testing::Connected c;
    auto& s = c.s;
    s.SetMaxLineLength(8);  // the first receive leaves most of the input in the socket
    s.SetEOL("\r\n", 2);
    ASSERT_TRUE(c.Open());
    uint64_t nestedMs = 0;
    s.onData = [&](const Delivery& d) {
        if (d.text != "first") return;
        const uint64_t start = TickCount64();
        // Five waits of 20 ms, so the check below expects at least 80 of the nominal 100 ms to
        // pass.
        for (int i = 0; i < 5; ++i) s.Wait(20, s.Window());
        nestedMs = TickCount64() - start;
    };
    ASSERT_TRUE(c.server.Write("first\r\nsecond line\r\nthird\r\n"));
    ASSERT_TRUE(PumpUntil([&] { return s.data.size() >= 4; }));
    EXPECT_GE(nestedMs, 80u);  // five idle passes, not five wake-ups for the same input
    // With capacity 8, "second line" is cut into "second l" unmarked and "ine" marked.
    EXPECT_EQ(s.data, (std::vector<Delivery>{
                          {"first", true}, {"second l", false}, {"ine", true}, {"third", true}}));
}

TEST(TcpSocket, ResetByThePeerReachesTheDisconnectedHookAs10054) {
    testing::Connected c;
    auto& server = c.server;
    auto& s = c.s;
    ASSERT_TRUE(c.Open());
    // Linger on with a zero timeout makes the close reset the connection instead of ending it
    // normally, which the socket must report as WSAECONNRESET.
    linger l{1, 0};
    setsockopt(server.peer(), SOL_SOCKET, SO_LINGER, &l, sizeof l);
    server.Close();
    ASSERT_TRUE(PumpUntil([&] { return !s.disconnects.empty(); }));
    EXPECT_EQ(s.disconnects, std::vector<int>{WSAECONNRESET});
}

// Connect itself returns 0; the refusal comes only through the completion hook, and no disconnect
// is reported for a connection that never opened.
TEST(TcpSocket, RefusedConnectionReaches10061ThroughTheHook) {
    RecordingSocket s;
    s.Target(ClosedPort());
    ASSERT_EQ(s.Connect(1), 0);
    ASSERT_TRUE(s.Connected());
    EXPECT_EQ(s.completes, std::vector<int>{WSAECONNREFUSED});
    EXPECT_FALSE(s.SocketExists());
    EXPECT_TRUE(s.disconnects.empty());
}

// While connected, a second Connect and each of the target and buffer setters are refused with
// their own result code; Connect(0) then closes the socket.
TEST(TcpSocket, SecondConnectIsRefusedWith104) {
    Loopback server;
    RecordingSocket s;
    s.Target(server.port());
    ASSERT_EQ(s.Connect(1), 0);
    EXPECT_EQ(s.Connect(1), SocketResult::AlreadyConnected);
    EXPECT_EQ(s.Text(),
              "Already connected. If you want to reconnect, close the current connection first.");
    EXPECT_EQ(s.SetRemotePort(1), SocketResult::RemotePortBusy);
    EXPECT_EQ(s.SetLocalPort(1), SocketResult::LocalPortBusy);
    EXPECT_EQ(s.SetRemoteHost("127.0.0.1"), SocketResult::RemoteHostBusy);
    EXPECT_EQ(s.SetMaxLineLength(10), SocketResult::MaxLineLengthBusy);
    EXPECT_EQ(s.Connect(0), 0);
    EXPECT_FALSE(s.SocketExists());
}

// Each row leaves out one part of the target and checks the code and the exact text naming it; a
// nonzero firewall type makes the firewall host and port the ones checked.
TEST(TcpSocket, ConnectWithoutATargetNamesWhatIsMissing) {
    struct Case {
        const char* name;
        int firewallType;
        const char* host;
        int port;
        int code;
        const char* text;
    };
    const Case cases[] = {
        {"no host", 0, "", 80, 102, "The RemoteHost address is invalid (0.0.0.0)."},
        {"no port", 0, "127.0.0.1", 0, 116,
         "RemotePort can't be zero. Please specify a valid service port number."},
        {"no firewall host", 2, "", 1080, 102, "The FirewallHost address is invalid (0.0.0.0)."},
        {"no firewall port", 2, "127.0.0.1", 0, 116, "The FirewallPort is invalid (0)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingSocket s;
        if (c.firewallType) {
            // A valid remote port, so only the firewall settings can be missing.
            s.Target(80);
            s.Firewall().SetType(c.firewallType);
            s.Firewall().SetHost(c.host);
            s.Firewall().SetPort(c.port);
        } else {
            s.SetRemoteHost(c.host);
            s.SetRemotePort(c.port);
        }
        EXPECT_EQ(s.Connect(1), c.code);
        EXPECT_EQ(s.Text(), c.text);
        EXPECT_FALSE(s.SocketExists());
    }
}

// Values above 65536 are accepted but clamped to 65536; zero and negative values are refused and
// leave the earlier value in place.
TEST(TcpSocket, MaxLineLengthIsCappedAndZeroIsRefused) {
    RecordingSocket s;
    EXPECT_EQ(s.SetMaxLineLength(100000), 0);
    EXPECT_EQ(s.MaxLineLength(), 65536);
    EXPECT_NE(s.SetMaxLineLength(0), 0);
    EXPECT_NE(s.SetMaxLineLength(-5), 0);
    EXPECT_EQ(s.MaxLineLength(), 65536);
}

// Both values of the last argument give WSAENOTCONN when nothing is connected.
TEST(TcpSocket, SendWithoutAConnectionIs10057) {
    RecordingSocket s;
    EXPECT_EQ(s.Send("x", 1, 0, true), WSAENOTCONN);
    EXPECT_EQ(s.Send("x", 1, 0, false), WSAENOTCONN);
}

// While data is not accepted the socket leaves input unread and drops read interest from the event
// loop, so nothing wakes it until acceptance is turned back on.
TEST(TcpSocket, DataHeldBackWhileNotAcceptedArrivesWhenAcceptedAgain) {
    testing::Connected c;
    auto& server = c.server;
    auto& s = c.s;
    s.SetEOL("\n", 1);
    ASSERT_TRUE(c.Open());
    s.SetAcceptData(false);
    ASSERT_TRUE(server.Write("held\n"));
    // Not read: the input stays in the system's buffer and the loop does not wake for it.
    EXPECT_FALSE(PumpUntil([&] { return !s.data.empty(); }, 100));
    EXPECT_EQ(EventLoop::ForThread().Interest(s.SocketHandle()) & kSocketRead, 0u);
    s.SetAcceptData(true);
    ASSERT_TRUE(PumpUntil([&] { return !s.data.empty(); }));
    EXPECT_EQ(s.data, (std::vector<Delivery>{{"held", true}}));
}

// Lines of 80 bytes; with "\r\n" each takes 82 of the buffer.
std::string EightyByteLines(int count) {
    std::string all;
    for (int i = 0; i < count; ++i) all += std::string(78, char('a' + i % 26)) + "\r\n";
    return all;
}

// Input already read past the line buffer must also wait while acceptance is off, then come out in
// full and in order once it is back on.
TEST(TcpSocket, InputTakenPastTheBufferWaitsWhileNotAcceptedAndArrivesWhenAcceptedAgain) {
    testing::Connected c;
    auto& server = c.server;
    auto& s = c.s;
    s.SetEOL("\r\n", 2);
    s.onData = [&](const Delivery&) {
        // Stops acceptance from inside the hook, right after the first line, while more lines are
        // already taken in.
        if (s.data.size() == 1) s.SetAcceptData(false);
    };
    ASSERT_TRUE(c.Open());
    ASSERT_TRUE(server.Write(EightyByteLines(100)));
    ASSERT_TRUE(PumpUntil([&] { return !s.data.empty(); }));
    EXPECT_FALSE(PumpUntil([&] { return s.data.size() > 1; }, 100));
    s.SetAcceptData(true);
    // All 100 lines arrive, each marked as complete and in the order sent.
    ASSERT_TRUE(PumpUntil([&] { return s.data.size() == 100; }));
    for (size_t i = 0; i < s.data.size(); ++i) {
        EXPECT_EQ(s.data[i], (Delivery{std::string(78, char('a' + i % 26)), true})) << i;
    }
}

// Changing the end-of-line text re-cuts bytes already held in the buffer, without waiting for new
// input.
TEST(TcpSocket, NewEndOfLineTextRecutsWhatIsBuffered) {
    testing::Connected c;
    auto& server = c.server;
    auto& s = c.s;
    s.SetEOL("\r\n", 2);
    ASSERT_TRUE(c.Open());
    ASSERT_TRUE(server.Write("a;b;"));
    // With "\r\n" as the end, "a;b;" is held whole and nothing is delivered.
    ASSERT_TRUE(server.Drained(s.SocketHandle()));
    EXPECT_TRUE(s.data.empty());
    s.SetEOL(";", 1);
    ASSERT_TRUE(PumpUntil([&] { return s.data.size() == 2; }));
    EXPECT_EQ(s.data, (std::vector<Delivery>{{"a", true}, {"b", true}}));
}

// Reads the whole file as raw bytes; a missing file gives an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The record file is rewritten from the start with mode 0600 and written as a script from the
// peer's side: bytes the socket sends appear under expect -exact, bytes it receives under send
// -nonewline, with octal and backslash escapes.
TEST(TcpSocket, RecordFileIsAPrivateScriptOfThePeerWithCredentialsMasked) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("acctlink-record-" + std::to_string(getpid())))
            .string();
    {
        std::ofstream old(path);
        old << "old content";
    }
    // The old file starts readable by others, so the later 0600 check shows the mode is set, not
    // inherited.
    chmod(path.c_str(), 0644);
    testing::Connected c;
    auto& server = c.server;
    auto& s = c.s;
    s.SetRecordToFile(path);
    ASSERT_TRUE(c.Open());
    // Three bytes with a NUL and a quote, recorded as a\000 and \" inside the quoted expect line.
    const std::string sent("a\0\"", 3);
    ASSERT_EQ(s.Send(sent.data(), 3, 0, true), 0);
    const std::string header = "GET / HTTP/1.0\r\nProxy-Authorization: Basic c2VjcmV0\r\n";
    ASSERT_EQ(s.Send(header.data(), static_cast<int>(header.size()), 0, true), 0);
    // A header cut between two sends is masked all the same.
    ASSERT_EQ(s.Send("Author", 6, 0, true), 0);
    ASSERT_EQ(s.Send("ization: Bearer t0ken\r\n", 23, 0, true), 0);
    // The received bytes show up as \310 and \$ in the send line.
    ASSERT_TRUE(server.Write("\xc8$"));
    ASSERT_TRUE(PumpUntil([&] { return !s.data.empty(); }));
    s.Disconnect(0);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string record = ReadFile(path);
    EXPECT_EQ(record.find("old content"), std::string::npos);
    EXPECT_NE(record.find("\r\nexpect -exact \"a\\000\\\"\"\r\n"), std::string::npos) << record;
    EXPECT_NE(record.find("\r\nsend -nonewline \"\\310\\$\"\r\n"), std::string::npos) << record;
    // Credential values in authorization headers are replaced by *** while the rest of the request
    // stays.
    EXPECT_NE(record.find("Proxy-Authorization: ***"), std::string::npos) << record;
    EXPECT_EQ(record.find("c2VjcmV0"), std::string::npos) << record;
    EXPECT_EQ(record.find("t0ken"), std::string::npos) << record;
    EXPECT_NE(record.find("GET / HTTP/1.0"), std::string::npos) << record;
    std::filesystem::remove(path);
}

// The record holds one block per receive: input waiting in the system is taken in one
// receive, not one per line buffer's worth.
TEST(TcpSocket, OneReceiveTakesMoreThanTheLineBufferHolds) {
    // The record counts receives: input much larger than the line buffer must be read in a single
    // receive and show up as a single send block.
    const std::string path =
        (std::filesystem::temp_directory_path() / ("acctlink-receives-" + std::to_string(getpid())))
            .string();
    testing::Connected c;
    auto& server = c.server;
    auto& s = c.s;
    s.SetEOL("\r\n", 2);
    s.SetRecordToFile(path);
    ASSERT_TRUE(c.Open());
    const std::string lines = EightyByteLines(100);
    // Makes sure the input is over three buffers long, so one receive per buffer would show as
    // several blocks.
    ASSERT_GT(lines.size(), static_cast<size_t>(3 * s.MaxLineLength()));
    ASSERT_TRUE(server.Write(lines));
    ASSERT_TRUE(PumpUntil([&] { return s.data.size() == 100; }));
    s.Disconnect(0);
    const std::string record = ReadFile(path);
    size_t receives = 0;
    for (size_t at = 0; (at = record.find("\r\nsend -nonewline", at)) != std::string::npos; ++at)
        ++receives;
    EXPECT_EQ(receives, 1u) << record;
    std::filesystem::remove(path);
}

// Options set before the connection are applied when it opens, and changing TCP_NODELAY on an open
// socket takes effect at once.
TEST(TcpSocket, SocketOptionsAreKeptAndAppliedToTheOpenSocket) {
    testing::Connected c;
    auto& s = c.s;
    s.SetKeepAlive(true);
    s.SetTcpNoDelay(true);
    ASSERT_TRUE(c.Open());
    int value = 0;
    // The same length is reused, since each option read here is an int.
    socklen_t len = sizeof value;
    getsockopt(s.SocketHandle(), SOL_SOCKET, SO_KEEPALIVE, &value, &len);
    EXPECT_EQ(value, 1);
    getsockopt(s.SocketHandle(), IPPROTO_TCP, TCP_NODELAY, &value, &len);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(s.SetTcpNoDelay(false), 0);
    getsockopt(s.SocketHandle(), IPPROTO_TCP, TCP_NODELAY, &value, &len);
    EXPECT_EQ(value, 0);
    // Both ends are on the loopback address in the harness.
    EXPECT_EQ(std::string(s.GetLocalHost()), "127.0.0.1");
    EXPECT_EQ(s.GetRemoteHostText(), "127.0.0.1");
}

}  // namespace
}  // namespace acctlink
