/*
 * Tests CMessageSocket through RecordingSocket against LinePeer servers on loopback. A peer can
 * echo, stay silent, read slowly or greet and close. The tests cover full delivery under
 * backpressure, progress reports and their power to stop a send, results of connects that succeed,
 * are refused, time out or are interrupted by a scripted host event, and how a peer-initiated
 * close is reported.
 */
#include "acctlink/transport/messagesocket.h"

#include <gtest/gtest.h>

#include "acctlink/transport/tests/harness.h"
#include "acctlink/transport/winsockerrors.h"
#include "testpeers/proxies/proxypeers.h"

namespace acctlink {
namespace {

using testing::ClosedPort;
using testing::FakePump;
using testing::HostPumpScope;
using testing::PumpUntil;
using testing::RecordingSocket;
using testpeers::proxies::LinePeer;

std::string Pattern(size_t n) {
    std::string s(n, '\0');
    // Gives varied bytes so loss or reordering shows in the final comparison. Because 7 and 26
    // share no factor, each run of 26 bytes covers every letter, e.g. i = 4 gives 28 % 26 = 2,
    // which is 'c'.
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7) % 26);
    return s;
}

TEST(MessageSocket, WholeBufferReachesASlowReader) {
    // A small receive buffer, 4096-byte reads and a 1 ms pause per read keep the peer slower than
    // the sender, so the 4096-byte out buffer fills.
    LinePeer reader({.echo = false, .receiveBuffer = 4096, .readChunk = 4096, .readPauseMs = 1});
    RecordingSocket s;
    s.SetOutBufferSize(4096);
    s.SetTimeout(20);
    s.StartTimer();
    s.Target(reader.port());
    ASSERT_EQ(s.ConnectAndWait(), 0);
    const std::string data = Pattern(100000);
    EXPECT_EQ(s.SendData(data.data(), static_cast<int>(data.size()), true), 0);
    // The reader could not take it all at once: the send waited for room in between.
    EXPECT_FALSE(s.progress.empty());
    // The 20 s limit covers the paced reader taking in all 100000 bytes.
    ASSERT_TRUE(PumpUntil([&] { return reader.receivedCount() >= data.size(); }, 20000));
    EXPECT_TRUE(reader.received() == data);
}

TEST(MessageSocket, SendInPiecesReportsProgressAfterEachPiece) {
    LinePeer reader({.echo = false});
    RecordingSocket s;
    s.Target(reader.port());
    ASSERT_EQ(s.ConnectAndWait(), 0);
    const std::string data = Pattern(100000);
    EXPECT_EQ(s.SendInPieces(data.data(), 100000, 16384), 0);
    // Cumulative byte counts, one per piece: six full pieces reach 98304, and the last piece of
    // 1696 bytes brings the total to 100000.
    EXPECT_EQ(s.progress, (std::vector<int>{16384, 32768, 49152, 65536, 81920, 98304, 100000}));
    ASSERT_TRUE(PumpUntil([&] { return reader.receivedCount() >= data.size(); }));
    EXPECT_TRUE(reader.received() == data);
}

TEST(MessageSocket, NothingToSendTouchesNoSocket) {
    RecordingSocket s;
    // A zero-length send returns 0 even with no connection, while one byte on an unconnected
    // socket gives WSAENOTCONN.
    EXPECT_EQ(s.SendData("x", 0, true), 0);
    EXPECT_EQ(s.SendData("x", 1, true), WSAENOTCONN);
}

TEST(MessageSocket, ConnectAndWaitOnAConnectedSocketAnswersAtOnce) {
    LinePeer peer({});
    RecordingSocket s;
    s.Target(peer.port());
    ASSERT_EQ(s.ConnectAndWait(), 0);
    EXPECT_TRUE(s.AcceptData());
    // A second ConnectAndWait on a live connection returns 0 without a new connect-complete.
    EXPECT_EQ(s.ConnectAndWait(), 0);
    EXPECT_EQ(s.completes.size(), 1u);
}

TEST(MessageSocket, RefusedConnectionIsTheResult) {
    RecordingSocket s;
    s.Target(ClosedPort());
    EXPECT_EQ(s.ConnectAndWait(), WSAECONNREFUSED);
    EXPECT_EQ(s.ConnectResult(), WSAECONNREFUSED);
    // The text is already set, so SetErrorCode keeps it and still returns the code.
    EXPECT_EQ(s.SetErrorCode(WSAECONNREFUSED), WSAECONNREFUSED);
    EXPECT_EQ(s.Text(), "[10061] Connection refused");
}

TEST(MessageSocket, HandshakeThatNeverEndsTimesOut) {
    LinePeer silent({.echo = false});  // a "firewall" that never answers
    RecordingSocket s;
    // The silent peer poses as a type-3 firewall and never answers the handshake, so only the
    // timer can end the connect.
    s.Through(3, silent.port());
    s.Target(80);
    s.SetTimeoutInMilliseconds(true);
    s.SetTimeout(150);
    s.StartTimer();
    const uint64_t start = TickCount64();
    EXPECT_EQ(s.ConnectAndWait(), 301);
    EXPECT_EQ(s.Text(), "Timeout.");
    // 140 rather than 150 allows for tick granularity; afterwards the socket itself has been torn
    // down.
    EXPECT_GE(TickCount64() - start, 140u);
    EXPECT_FALSE(s.SocketExists());
}

TEST(MessageSocket, HostCanInterruptAConnectionAttempt) {
    LinePeer silent({.echo = false});
    RecordingSocket s;
    s.Through(3, silent.port());
    s.Target(80);
    FakePump pump;
    HostPumpScope scope(&pump);
    // Five host events do nothing and the sixth interrupts, so ConnectAndWait must keep pumping
    // the host while it waits.
    for (int i = 0; i < 5; ++i) pump.events.push_back({HostPump::Result::Dispatched, 0, {}});
    pump.events.push_back({HostPump::Result::Dispatched, 0, [&s] { s.Interrupt(); }});
    EXPECT_EQ(s.ConnectAndWait(), 301);
    EXPECT_EQ(s.Text(), "Interrupted.");
    EXPECT_TRUE(s.WasInterrupted());
    EXPECT_FALSE(s.SocketExists());
}

TEST(MessageSocket, ProgressHookCanStopTheSend) {
    LinePeer reader({.echo = false, .receiveBuffer = 4096, .readChunk = 1024, .readPauseMs = 5});
    struct Stopper : RecordingSocket {
        int OnSendProgress(int sent) override {
            RecordingSocket::OnSendProgress(sent);
            // Any nonzero answer from the hook ends the send, and SendData returns that same
            // value.
            return 4242;
        }
    } s;
    s.SetOutBufferSize(4096);
    s.Target(reader.port());
    ASSERT_EQ(s.ConnectAndWait(), 0);
    const std::string data = Pattern(400000);
    EXPECT_EQ(s.SendData(data.data(), static_cast<int>(data.size()), true), 4242);
    // The send stopped at the first progress report.
    EXPECT_EQ(s.progress.size(), 1u);
}

TEST(MessageSocket, DisconnectResultKeepsHowTheConnectionEnded) {
    LinePeer closer({.greeting = "bye\r\n", .closeAfterGreeting = true});
    RecordingSocket s;
    s.SetEOL("\r\n", 2);
    s.Target(closer.port());
    // Settings are applied again after Reset, before connecting.
    ASSERT_EQ(s.Reset(), 1);
    s.SetEOL("\r\n", 2);
    s.Target(closer.port());
    ASSERT_EQ(s.ConnectAndWait(), 0);
    ASSERT_TRUE(PumpUntil([&] { return !s.disconnects.empty(); }));
    // A close begun by the peer after its greeting still gives a DisconnectResult of 0, and the
    // greeting arrives without its "\r\n".
    EXPECT_EQ(s.DisconnectResult(), 0);
    EXPECT_EQ(s.Joined(), "bye");
}

}  // namespace
}  // namespace acctlink
