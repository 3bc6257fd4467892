// CPU time of the idle program under a virtual X display with a tray host: smsorlimar with its
// main window shown and left alone, against a bare Qt program that shows one empty window and
// smsorlimar hidden in the tray, in the same run. Each process is left to settle after its
// window shows, then its user and system time over 10 s is read from /proc. The bare program is
// this one, started with --bare-window.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QSettings>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "meanreporter.h"
#include "xsession.h"

namespace {

constexpr int kIdleSeconds = 10;
constexpr int kSettleSeconds = 3;

std::string self;
std::string smsorlimar;
bench::XSession* session = nullptr;

// User plus system CPU seconds of process `pid` so far, or -1.
double cpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return -1;
    // Fields after the command name, which is in parentheses and may hold blanks.
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Starts the program, waits for its window (or, with `windowed` false, for its start to
// settle), and returns the share of one core it used over the idle seconds; -1 on failure.
double idleShare(const std::vector<std::string>& argv, bool windowed) {
    const pid_t pid = bench::XSession::start(argv);
    if (!pid) return -1;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (windowed && !session->windowShown(pid)) {
        if (std::chrono::steady_clock::now() > limit) {
            bench::XSession::end(pid);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::seconds(kSettleSeconds));
    const double before = cpuSeconds(pid);
    std::this_thread::sleep_for(std::chrono::seconds(kIdleSeconds));
    const double after = cpuSeconds(pid);
    const bool shownThroughout = !windowed || session->windowShown(pid);
    bench::XSession::end(pid);
    if (before < 0 || after < 0 || !shownThroughout) return -1;
    return (after - before) / kIdleSeconds * 100.0;
}

// The mean share of a core, in per cent, goes into the counter `name`.
void run(benchmark::State& state, const std::vector<std::string>& argv, bool windowed,
         const char* name) {
    double total = 0;
    for (auto _ : state) {
        const double share = idleShare(argv, windowed);
        if (share < 0) {
            state.SkipWithError("the program did not start or its window did not stay");
            return;
        }
        state.SetIterationTime(kIdleSeconds);
        total += share;
    }
    state.counters[name] = benchmark::Counter(total, benchmark::Counter::kAvgIterations);
}

void BareQtWindow(benchmark::State& state) {
    run(state, {self, "--bare-window"}, true, "bare_cpu_pct");
}
void SmsOrlimarShown(benchmark::State& state) { run(state, {smsorlimar}, true, "shown_cpu_pct"); }
void SmsOrlimarInTray(benchmark::State& state) {
    run(state, {smsorlimar, "/M"}, false, "tray_cpu_pct");
}

BENCHMARK(BareQtWindow)->Iterations(1)->Repetitions(2)->UseManualTime();
BENCHMARK(SmsOrlimarShown)->Iterations(1)->Repetitions(3)->UseManualTime();
BENCHMARK(SmsOrlimarInTray)->Iterations(1)->Repetitions(2)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
    if (int code = 0; bench::runBareWindow(argc, argv, code)) return code;
    self = bench::selfPath(argv[0]);
    smsorlimar = bench::smsorlimarPath(argv[0]);

    bench::XSession xsession;
    if (!xsession.ok()) return 1;
    session = &xsession;
    xsession.startTrayHost();
    {
        // Set up already, so no wizard comes in between; the background cycle's requests may go
        // only to a closed port on this machine.
        QDir(xsession.configFolder()).mkpath("SMSOrlimar");
        QSettings ini(xsession.configFolder() + "/SMSOrlimar/SMSOrlimar.ini", QSettings::IniFormat);
        ini.setValue("SMS/Wizard", "TRUE");
        for (const char* key : {"SMS/S1", "SMS/S2"}) ini.setValue(key, "127.0.0.1");
        for (const char* key : {"SMS/P1", "SMS/P2"}) ini.setValue(key, "1");
        ini.setValue("SMS/S3", "0.0.0.0");
        ini.setValue("SMS/P3", "0");
    }

    bench::RunWithClosingLine(&argc, argv, [](bench::Means& m) {
        std::printf(
            "\nmean CPU of the idle process over %d s: bare Qt window %.2f %%, smsorlimar shown "
            "%.2f %%, smsorlimar in the tray %.2f %% of one core\n",
            kIdleSeconds, m["bare_cpu_pct"], m["shown_cpu_pct"], m["tray_cpu_pct"]);
    });
    return 0;
}
