// CPU time and wake-ups of the idle program under a virtual X display with a tray host:
// smsorlimar with its main window shown and left alone, and hidden in the tray, against a bare
// Qt program whose one window holds a focused text box with its caret blinking (the main window
// has one too: its message box), in the same run. Each case runs on a quiet machine and on one
// kept busy by a spinning thread per core. Each process is left to settle after its window
// shows, then its user and system time and its threads' voluntary context switches (each one a
// wake-up from sleep) over 10 s are read from /proc. The bare program is this one, started with
// --text-box-window.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QPlainTextEdit>
#include <QSettings>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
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

// The reference program: one window with a focused multi-line text box, until it is ended.
bool runTextBoxWindow(int argc, char** argv, int& code) {
    if (argc < 2 || std::strcmp(argv[1], "--text-box-window") != 0) return false;
    QApplication app(argc, argv);
    QPlainTextEdit box;
    box.resize(400, 300);
    box.show();
    box.activateWindow();
    box.setFocus();
    code = app.exec();
    return true;
}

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

// The voluntary context switches of all threads of `pid` so far.
long long wakeUps(pid_t pid) {
    long long total = 0;
    std::error_code ec;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream in(task.path() / "status");
        for (std::string line; std::getline(in, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                total += std::stoll(line.substr(line.find(':') + 1));
    }
    return total;
}

// A spinning thread on every core while it lives.
class BusyMachine {
public:
    explicit BusyMachine(bool busy) {
        if (!busy) return;
        for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i)
            threads_.emplace_back([this] {
                volatile unsigned long n = 0;
                while (!stop_.load(std::memory_order_relaxed)) n = n + 1;
            });
    }
    ~BusyMachine() {
        stop_ = true;
        for (auto& t : threads_) t.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

struct Idle {
    double cpuPct = -1;
    double wakeUpsPerSecond = 0;
};

// Starts the program, waits for its window (or, with `windowed` false, for its start to
// settle), and measures it over the idle seconds; a negative share on failure.
Idle idle(const std::vector<std::string>& argv, bool windowed) {
    const pid_t pid = bench::XSession::start(argv);
    if (!pid) return {};
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (windowed && !session->windowShown(pid)) {
        if (std::chrono::steady_clock::now() > limit) {
            bench::XSession::end(pid);
            return {};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::seconds(kSettleSeconds));
    const double before = cpuSeconds(pid);
    const long long wokenBefore = wakeUps(pid);
    std::this_thread::sleep_for(std::chrono::seconds(kIdleSeconds));
    const double after = cpuSeconds(pid);
    const long long wokenAfter = wakeUps(pid);
    const bool shownThroughout = !windowed || session->windowShown(pid);
    bench::XSession::end(pid);
    if (before < 0 || after < 0 || !shownThroughout) return {};
    return {(after - before) / kIdleSeconds * 100.0,
            static_cast<double>(wokenAfter - wokenBefore) / kIdleSeconds};
}

// The mean share of a core, in per cent, and the wake-ups per second go into the counters
// `name` + "_cpu_pct" and `name` + "_wakeups", with "_loaded" after them on a busy machine.
void run(benchmark::State& state, const std::vector<std::string>& argv, bool windowed,
         const std::string& name) {
    const bool loaded = state.range(0) != 0;
    BusyMachine machine(loaded);
    double cpu = 0, woken = 0;
    for (auto _ : state) {
        const Idle measured = idle(argv, windowed);
        if (measured.cpuPct < 0) {
            state.SkipWithError("the program did not start or its window did not stay");
            return;
        }
        state.SetIterationTime(kIdleSeconds);
        cpu += measured.cpuPct;
        woken += measured.wakeUpsPerSecond;
    }
    const std::string suffix = loaded ? "_loaded" : "";
    state.counters[name + "_cpu_pct" + suffix] =
        benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
    state.counters[name + "_wakeups" + suffix] =
        benchmark::Counter(woken, benchmark::Counter::kAvgIterations);
}

void TextBoxWindow(benchmark::State& state) {
    run(state, {self, "--text-box-window"}, true, "bare");
}
void SmsOrlimarShown(benchmark::State& state) { run(state, {smsorlimar}, true, "shown"); }
void SmsOrlimarInTray(benchmark::State& state) { run(state, {smsorlimar, "/M"}, false, "tray"); }

// Argument 0: a quiet machine; 1: every core kept busy.
BENCHMARK(TextBoxWindow)->ArgName("busy")->Arg(0)->Arg(1)->Iterations(1)->Repetitions(2)->UseManualTime();
BENCHMARK(SmsOrlimarShown)->ArgName("busy")->Arg(0)->Arg(1)->Iterations(1)->Repetitions(3)->UseManualTime();
BENCHMARK(SmsOrlimarInTray)->ArgName("busy")->Arg(0)->Arg(1)->Iterations(1)->Repetitions(2)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
    if (int code = 0; runTextBoxWindow(argc, argv, code)) return code;
    self = bench::selfPath(argv[0]);
    smsorlimar = bench::smsorlimarPath(argv[0]);

    // A receptionist's locale, English in Australia, whose short time shows no seconds: the
    // status bar's clock changes once a minute (in the C locale it shows seconds).
    qputenv("LANG", "en_AU.UTF-8");
    for (const char* name : {"LC_ALL", "LC_TIME", "LANGUAGE"}) qunsetenv(name);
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
        for (const char* load : {"", "_loaded"}) {
            const auto v = [&](const std::string& key) { return m[key + load]; };
            std::printf(
                "\nidle over %d s, %s machine (share of one core, wake-ups per second): bare Qt "
                "window with a focused text box %.2f %% %.1f/s, smsorlimar shown %.2f %% %.1f/s, "
                "smsorlimar in the tray %.2f %% %.1f/s; reference / ours = %.2f (ours within 2x: "
                "0.5 or more)\n",
                kIdleSeconds, *load ? "busy" : "quiet", v("bare_cpu_pct"), v("bare_wakeups"),
                v("shown_cpu_pct"), v("shown_wakeups"), v("tray_cpu_pct"), v("tray_wakeups"),
                v("shown_cpu_pct") > 0 ? v("bare_cpu_pct") / v("shown_cpu_pct") : 0.0);
        }
    });
    return 0;
}
