// Start-up time under a virtual X display: from starting the process to its first window shown,
// for smsorlimar against a bare Qt program that opens one empty window, in the same run. The
// bare program is this one, started with --bare-window.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "meanreporter.h"

// Xlib's macros (Status, Bool) must come after Qt's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

extern char** environ;

namespace {

std::string self;
std::string smsorlimar;
Display* display = nullptr;

int ignoreXErrors(Display*, XErrorEvent*) { return 0; }

// A top-level window of process `pid` is mapped.
bool windowShown(pid_t pid) {
    static const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, root, &root, &parent, &children, &count)) return false;
    bool found = false;
    for (unsigned int i = 0; i < count && !found; ++i) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(display, children[i], &a) || a.map_state != IsViewable ||
            a.override_redirect || a.width <= 1)
            continue;
        Atom type;
        int format;
        unsigned long items, after;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type,
                               &format, &items, &after, &data) == Success &&
            data && items == 1)
            found = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid;
        if (data) XFree(data);
    }
    if (children) XFree(children);
    return found;
}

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
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
    double seconds = -1;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
        if (windowShown(pid)) {
            seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (cpu) *cpu = cpuSeconds(pid);
            break;
        }
        usleep(1000);
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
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
    if (argc > 1 && std::strcmp(argv[1], "--bare-window") == 0) {
        QApplication app(argc, argv);
        QWidget window;
        window.show();
        return app.exec();
    }
    self = QFileInfo(QString::fromLocal8Bit(argv[0])).absoluteFilePath().toStdString();
    const QString here = QFileInfo(QString::fromLocal8Bit(argv[0])).absolutePath();
    smsorlimar = qEnvironmentVariableIsSet("ORLIMAR_SMSORLIMAR")
                     ? qgetenv("ORLIMAR_SMSORLIMAR").toStdString()
                     : QDir(here).filePath("../client/app/smsorlimar").toStdString();

    // A private session: its own display, home and runtime folder.
    QTemporaryDir home;
    for (const char* sub : {"config", "data", "runtime", "work"}) QDir(home.path()).mkpath(sub);
    QFile::setPermissions(home.filePath("runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
    qputenv("XDG_RUNTIME_DIR", home.filePath("runtime").toUtf8());
    qputenv("ORLIMAR_SECRETS", "file");
    qputenv("QT_QPA_PLATFORM", "xcb");
    // No session bus, and none started on demand (the machine's own is no part of this run).
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orlimar-bench-bus");
    QDir::setCurrent(home.filePath("work"));

    int fds[2];
    if (pipe(fds) != 0) return 1;
    const std::string fd = std::to_string(fds[1]);
    std::vector<char*> xvfb = {const_cast<char*>("Xvfb"),
                               const_cast<char*>("-displayfd"),
                               const_cast<char*>(fd.c_str()),
                               const_cast<char*>("-screen"),
                               const_cast<char*>("0"),
                               const_cast<char*>("1024x768x24"),
                               const_cast<char*>("-nolisten"),
                               const_cast<char*>("tcp"),
                               nullptr};
    pid_t server = 0;
    if (posix_spawnp(&server, "Xvfb", nullptr, nullptr, xvfb.data(), environ) != 0) {
        std::fprintf(stderr, "Xvfb cannot be started\n");
        return 1;
    }
    close(fds[1]);
    char number[16] = {};
    if (read(fds[0], number, sizeof number - 1) <= 0) return 1;
    const std::string name = ":" + std::string(number, strcspn(number, "\n"));
    setenv("DISPLAY", name.c_str(), 1);
    XSetErrorHandler(ignoreXErrors);
    display = XOpenDisplay(name.c_str());
    if (!display) return 1;

    timeToWindow({smsorlimar});  // the first start makes the data folder and the database
    bench::RunWithClosingLine(&argc, argv, [](bench::Means& m) {
        const double bare = m["bare_ms"], client = m["smsorlimar_ms"];
        double load[3] = {-1, -1, -1};
        getloadavg(load, 3);
        if (bare > 0 && client > 0)
            std::printf(
                "\nmean start-up to the first window: bare Qt window %.1f ms, "
                "smsorlimar %.1f ms; smsorlimar / bare = %.2f (load %.1f %.1f %.1f)\n",
                bare, client, client / bare, load[0], load[1], load[2]);
        const double bareCpu = m["bare_cpu_ms"], clientCpu = m["smsorlimar_cpu_ms"];
        if (bareCpu > 0 && clientCpu > 0)
            std::printf(
                "main thread's processor time to the first window: bare Qt window %.1f ms, "
                "smsorlimar %.1f ms; smsorlimar / bare = %.2f\n",
                bareCpu, clientCpu, clientCpu / bareCpu);
    });
    XCloseDisplay(display);
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    return 0;
}
