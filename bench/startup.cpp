// Start-up time under a virtual X display: from starting the process to its first window shown,
// for smsorlimar against a bare Qt program that opens one empty window, in the same run. The
// bare program is this one, started with --bare-window. ORLIMAR_SMSORLIMAR_BEFORE may name a
// build of the program from before a change, measured in the same run as the current one.
#include <benchmark/benchmark.h>

#include <QDir>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "meanreporter.h"
#include "xsession.h"

namespace {

std::string self;
std::string smsorlimar;
std::string before;  // "" unless a build from before a change is compared too
bench::XSession* session = nullptr;

// The processor time the main thread of `pid` has used so far, in seconds: what the start costs
// apart from how busy the machine is.
double cpuSeconds(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/schedstat";
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return 0;
    unsigned long long ns = 0;
    if (std::fscanf(f, "%llu", &ns) != 1) ns = 0;
    std::fclose(f);
    return static_cast<double>(ns) / 1e9;
}

// Starts the program and returns the seconds until its window shows, and in `cpu` its main
// thread's processor seconds by then; the process is ended.
double timeToWindow(const std::vector<std::string>& argv, double* cpu = nullptr) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = bench::XSession::start(argv);
    if (!pid) return -1;
    double seconds = -1;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
        if (session->windowShown(pid)) {
            seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (cpu) *cpu = cpuSeconds(pid);
            break;
        }
        usleep(1000);
    }
    bench::XSession::end(pid);
    return seconds;
}

// The mean milliseconds per start go into the counter `name`, its main thread's processor
// milliseconds into `name` with "_cpu" added.
void run(benchmark::State& state, const std::vector<std::string>& argv, const std::string& name) {
    double total = 0, totalCpu = 0;
    for (auto _ : state) {
        double cpu = 0;
        const double s = timeToWindow(argv, &cpu);
        if (s < 0) {
            state.SkipWithError("no window appeared");
            return;
        }
        state.SetIterationTime(s);
        total += s;
        totalCpu += cpu;
    }
    state.counters[name + "_ms"] =
        benchmark::Counter(total * 1000, benchmark::Counter::kAvgIterations);
    state.counters[name + "_cpu_ms"] =
        benchmark::Counter(totalCpu * 1000, benchmark::Counter::kAvgIterations);
}

void BareQtWindow(benchmark::State& state) { run(state, {self, "--bare-window"}, "bare"); }
void SmsOrlimar(benchmark::State& state) { run(state, {smsorlimar}, "smsorlimar"); }
void SmsOrlimarBefore(benchmark::State& state) {
    if (before.empty()) return state.SkipWithError("ORLIMAR_SMSORLIMAR_BEFORE is not set");
    run(state, {before}, "before");
}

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
BENCHMARK(SmsOrlimarBefore)
    ->Iterations(10)
    ->Repetitions(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (int code = 0; bench::runBareWindow(argc, argv, code)) return code;
    self = bench::selfPath(argv[0]);
    smsorlimar = bench::smsorlimarPath(argv[0]);
    before = qgetenv("ORLIMAR_SMSORLIMAR_BEFORE").toStdString();

    bench::XSession xsession;
    if (!xsession.ok()) return 1;
    session = &xsession;

    timeToWindow({smsorlimar});  // the first start makes the data folder and the database
    bench::RunWithClosingLine(&argc, argv, [](bench::Means& m) {
        const double bare = m["bare_ms"], client = m["smsorlimar_ms"];
        double load[3] = {-1, -1, -1};
        getloadavg(load, 3);
        if (bare > 0 && client > 0)
            std::printf(
                "\nmean start-up to the first window: bare Qt window %.1f ms, "
                "smsorlimar %.1f ms; smsorlimar / bare = %.2f (load %.1f %.1f %.1f)\n"
                "start-up to the first window: reference / ours = %.2f\n",
                bare, client, client / bare, load[0], load[1], load[2], bare / client);
        const double bareCpu = m["bare_cpu_ms"], clientCpu = m["smsorlimar_cpu_ms"];
        if (bareCpu > 0 && clientCpu > 0)
            std::printf(
                "main thread's processor time to the first window: bare Qt window %.1f ms, "
                "smsorlimar %.1f ms; smsorlimar / bare = %.2f\n"
                "processor time to the first window: reference / ours = %.2f\n",
                bareCpu, clientCpu, clientCpu / bareCpu, bareCpu / clientCpu);
        const double beforeCpu = m["before_cpu_ms"];
        if (bareCpu > 0 && beforeCpu > 0 && clientCpu > 0)
            std::printf(
                "the build before the change: %.1f ms, before / bare = %.2f; "
                "processor time, before (reference) / ours = %.2f\n",
                beforeCpu, beforeCpu / bareCpu, beforeCpu / clientCpu);
    });
    return 0;
}
