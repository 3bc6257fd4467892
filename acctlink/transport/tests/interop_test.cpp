// The socket against real proxies from Debian, each started here on 127.0.0.1 with a
// configuration of its own and stopped at the end.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "acctlink/transport/tests/harness.h"
#include "testpeers/http/daemon.h"
#include "testpeers/http/installed.h"
#include "testpeers/proxies/proxypeers.h"

extern char** environ;

namespace acctlink {
namespace {

using testing::ClosedPort;
using testing::Delivery;
using testing::PumpUntil;
using testing::RecordingSocket;
using testpeers::proxies::LinePeer;

// A proxy daemon in the foreground, ended (and waited for) with the test.
using testpeers::http::Daemon;

// The first executable found in these three directories, checked in order. An empty result makes
// the test skip instead of fail.
std::string Which(const char* name) {
    for (const char* dir : {"/usr/bin/", "/usr/sbin/", "/usr/local/bin/"}) {
        const std::string path = std::string(dir) + name;
        if (access(path.c_str(), X_OK) == 0) return path;
    }
    return {};
}

class Folder {
public:
    // The pid and tick count make the folder name unique per run, so parallel or repeated runs
    // never share a configuration.
    Folder() {
        path_ =
            std::filesystem::temp_directory_path() /
            ("acctlink-interop-" + std::to_string(getpid()) + "-" + std::to_string(TickCount64()));
        std::filesystem::create_directories(path_);
    }
    // The whole folder, configuration included, is removed when the test ends.
    ~Folder() { std::filesystem::remove_all(path_); }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// The echo peer answers a line sent through the tunnel.
void ExpectEcho(RecordingSocket& s) {
    // Requires a single successful connect-complete before sending anything. The caller must have
    // set "\r\n" as the end of line, since the delivery is expected with it stripped and marked as
    // a full line.
    ASSERT_EQ(s.completes, std::vector<int>{0}) << s.Text();
    const std::string line = "through a real proxy\r\n";
    ASSERT_EQ(s.SendData(line.data(), static_cast<int>(line.size()), false), 0);
    ASSERT_TRUE(PumpUntil([&] { return !s.data.empty(); }));
    EXPECT_EQ(s.data.front(), (Delivery{"through a real proxy", true}));
}

TEST(Interop, ConnectTunnelThroughTinyproxy) {
    const std::string program = Which("tinyproxy");
    if (program.empty()) GTEST_SKIP() << testpeers::NotInstalled("tinyproxy", "tinyproxy");
    Folder folder;
    LinePeer echo({});
    Daemon proxy;
    uint16_t port = 0;
    // Up to three tries, because ClosedPort releases its port and something else may take it
    // before the proxy binds. Each try rewrites the configuration with the new candidate port.
    for (int attempt = 0; attempt < 3 && port == 0; ++attempt) {
        const uint16_t candidate = ClosedPort();
        std::ofstream(folder / "tinyproxy.conf")
            << "Port " << candidate << "\nListen 127.0.0.1\nTimeout 30\nMaxClients 8\n"
            << "Allow 127.0.0.1\nLogLevel Warning\n"
            << (geteuid() == 0 ? "User nobody\nGroup nogroup\n" : "");
        if (proxy.Start({program, "-d", "-c", folder / "tinyproxy.conf"}, candidate))
            port = candidate;
    }
    ASSERT_NE(port, 0) << "tinyproxy did not start";
    RecordingSocket s;
    s.SetEOL("\r\n", 2);
    // The tunnel proxy sits in front as firewall type 1, while the target stays the echo peer's
    // port.
    s.Through(1, port);
    s.Target(echo.port());
    ASSERT_EQ(s.ConnectAndWait(), 0) << s.Text();
    ExpectEcho(s);
    s.Disconnect(0);
    proxy.Stop();
}

TEST(Interop, Socks5WithPasswordThroughMicrosocks) {
    const std::string program = Which("microsocks");
    if (program.empty()) GTEST_SKIP() << testpeers::NotInstalled("microsocks", "microsocks");
    LinePeer echo({});
    Daemon proxy;
    uint16_t port = 0;
    for (int attempt = 0; attempt < 3 && port == 0; ++attempt) {
        const uint16_t candidate = ClosedPort();
        if (proxy.Start({program, "-i", "127.0.0.1", "-p", std::to_string(candidate), "-u", "link",
                         "-P", "s3cret"},
                        candidate))
            port = candidate;
    }
    ASSERT_NE(port, 0) << "microsocks did not start";
    {
        RecordingSocket s;
        s.SetEOL("\r\n", 2);
        s.Through(3, port);
        s.Firewall().SetUser("link");
        s.Firewall().SetPassword("s3cret");
        s.Target(echo.port());
        ASSERT_EQ(s.ConnectAndWait(), 0) << s.Text();
        ExpectEcho(s);
        s.Disconnect(0);
    }
    {
        RecordingSocket s;
        s.Through(3, port);
        s.Firewall().SetUser("link");
        s.Firewall().SetPassword("wrong");
        s.Target(echo.port());
        // A refused password fails the whole connect with 118. rfind(..., 0) == 0 checks that the
        // error text starts with the given prefix.
        EXPECT_EQ(s.ConnectAndWait(), 118);
        EXPECT_EQ(s.Text().rfind("firewall authentication failed: ", 0), 0u) << s.Text();
    }
    proxy.Stop();
}

}  // namespace
}  // namespace acctlink
