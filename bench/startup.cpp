// Start-up time under a virtual X display: from starting the process to its first window shown,
// for smsorlimar against a bare Qt program that opens one empty window, in the same run. The
// bare program is this one, started with --bare-window.
#include <benchmark/benchmark.h>

#include <QDir>
#include <chrono>

#include "meanreporter.h"
#include "xsession.h"

namespace {

std::string self;
std::string smsorlimar;
bench::XSession* session = nullptr;

// Starts the program and returns the seconds until its window shows; the process is ended.
double timeToWindow(const std::vector<std::string>& argv) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = bench::XSession::start(argv);
    if (!pid) return -1;
    double seconds = -1;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
        if (session->windowShown(pid)) {
            seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            break;
        }
        usleep(1000);
    }
    bench::XSession::end(pid);
    return seconds;
}

// The mean milliseconds per start go into the counter `name`.
void run(benchmark::State& state, const std::vector<std::string>& argv, const char* name) {
    double total = 0;
    for (auto _ : state) {
        const double s = timeToWindow(argv);
        if (s < 0) {
            state.SkipWithError("no window appeared");
            return;
        }
        state.SetIterationTime(s);
        total += s;
    }
    state.counters[name] = benchmark::Counter(total * 1000, benchmark::Counter::kAvgIterations);
}

void BareQtWindow(benchmark::State& state) { run(state, {self, "--bare-window"}, "bare_ms"); }
void SmsOrlimar(benchmark::State& state) { run(state, {smsorlimar}, "smsorlimar_ms"); }

BENCHMARK(BareQtWindow)
    ->Iterations(10)
    ->Repetitions(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(SmsOrlimar)
    ->Iterations(10)
    ->Repetitions(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (int code = 0; bench::runBareWindow(argc, argv, code)) return code;
    self = bench::selfPath(argv[0]);
    smsorlimar = bench::smsorlimarPath(argv[0]);

    bench::XSession xsession;
    if (!xsession.ok()) return 1;
    session = &xsession;

    timeToWindow({smsorlimar});  // the first start makes the data folder and the database
    bench::RunWithClosingLine(&argc, argv, [](bench::Means& m) {
        const double bare = m["bare_ms"], client = m["smsorlimar_ms"];
        if (bare > 0 && client > 0)
            std::printf(
                "\nmean start-up to the first window: bare Qt window %.1f ms, "
                "smsorlimar %.1f ms; smsorlimar / bare = %.2f\n",
                bare, client, client / bare);
    });
    return 0;
}
