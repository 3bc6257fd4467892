#pragma once
// A private desktop session for benchmarks of the real program: its own home, settings, data,
// runtime and working folders, no session bus, a virtual X display and, when one is installed,
// a tray host. ORLIMAR_BENCH_DISPLAY names the display number to use; without it Xvfb picks a
// free one.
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
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Xlib's macros (Status, Bool) must come after Qt's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

extern char** environ;

namespace bench {

// The reference program of the benchmarks: the benchmark itself started with --bare-window
// shows one empty window until it is ended. Returns true, with the exit code, when asked to.
inline bool runBareWindow(int argc, char** argv, int& code) {
    if (argc < 2 || std::strcmp(argv[1], "--bare-window") != 0) return false;
    QApplication app(argc, argv);
    QWidget window;
    window.show();
    code = app.exec();
    return true;
}

// This program's own path, and smsorlimar's: ORLIMAR_SMSORLIMAR, else the one of this build.
inline std::string selfPath(const char* argv0) {
    return QFileInfo(QString::fromLocal8Bit(argv0)).absoluteFilePath().toStdString();
}
inline std::string smsorlimarPath(const char* argv0) {
    if (qEnvironmentVariableIsSet("ORLIMAR_SMSORLIMAR"))
        return qgetenv("ORLIMAR_SMSORLIMAR").toStdString();
    return QDir(QFileInfo(QString::fromLocal8Bit(argv0)).absolutePath())
        .filePath("../client/app/smsorlimar")
        .toStdString();
}

class XSession {
public:
    XSession() {
        for (const char* sub : {"config", "data", "runtime", "work"})
            QDir(home_.path()).mkpath(QLatin1String(sub));
        QFile::setPermissions(home_.filePath("runtime"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("HOME", home_.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", home_.filePath("config").toUtf8());
        qputenv("XDG_DATA_HOME", home_.filePath("data").toUtf8());
        qputenv("XDG_RUNTIME_DIR", home_.filePath("runtime").toUtf8());
        qputenv("ORLIMAR_SECRETS", "file");
        qputenv("QT_QPA_PLATFORM", "xcb");
        // No session bus, and none started on demand (the machine's own is no part of this run).
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orlimar-bench-bus");
        QDir::setCurrent(home_.filePath("work"));
        if (!startXvfb()) return;
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        display_ = XOpenDisplay(name_.c_str());
    }
    ~XSession() {
        if (display_) XCloseDisplay(display_);
        for (auto it = pids_.rbegin(); it != pids_.rend(); ++it) end(*it);
    }
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    bool ok() const { return display_ != nullptr; }
    QString home() const { return home_.path(); }
    QString configFolder() const { return home_.filePath("config"); }

    // Starts `argv` (searched on PATH) in the session; 0 when it cannot be started.
    static pid_t start(const std::vector<std::string>& argv) {
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        pid_t pid = 0;
        return posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) == 0 ? pid : 0;
    }
    static void end(pid_t pid) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }

    // Starts the tray host when one is installed (the client then docks its icon there).
    bool startTrayHost() {
        const pid_t pid = start({"trayer", "--edge", "bottom", "--align", "right", "--widthtype",
                                 "request", "--height", "24"});
        if (pid) pids_.push_back(pid);
        return pid != 0;
    }

    // A top-level window of process `pid` is mapped.
    bool windowShown(pid_t pid) const {
        static const Atom pidAtom = XInternAtom(display_, "_NET_WM_PID", False);
        Window root = DefaultRootWindow(display_), parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display_, root, &root, &parent, &children, &count)) return false;
        bool found = false;
        for (unsigned int i = 0; i < count && !found; ++i) {
            XWindowAttributes a;
            if (!XGetWindowAttributes(display_, children[i], &a) || a.map_state != IsViewable ||
                a.override_redirect || a.width <= 1)
                continue;
            Atom type;
            int format;
            unsigned long items, after;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(display_, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type,
                                   &format, &items, &after, &data) == Success &&
                data && items == 1)
                found = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid;
            if (data) XFree(data);
        }
        if (children) XFree(children);
        return found;
    }

private:
    bool startXvfb() {
        std::vector<std::string> argv = {"Xvfb"};
        const QByteArray fixed = qgetenv("ORLIMAR_BENCH_DISPLAY");
        int fds[2] = {-1, -1};
        if (!fixed.isEmpty()) {
            name_ = fixed.toStdString().insert(0, 1, ':');
            argv.push_back(name_);
        } else {
            if (pipe(fds) != 0) return false;
            argv.insert(argv.end(), {"-displayfd", std::to_string(fds[1])});
        }
        argv.insert(argv.end(), {"-screen", "0", "1024x768x24", "-nolisten", "tcp"});
        const pid_t server = start(argv);
        if (!server) {
            std::fprintf(stderr, "Xvfb cannot be started\n");
            return false;
        }
        pids_.push_back(server);
        if (fixed.isEmpty()) {
            close(fds[1]);
            char number[16] = {};
            const bool got = read(fds[0], number, sizeof number - 1) > 0;
            close(fds[0]);
            if (!got) return false;
            name_ = std::string(number, strcspn(number, "\n")).insert(0, 1, ':');
        } else {
            // The server is up once its socket takes connections.
            for (int i = 0; i < 200 && !display_; ++i) {
                if (Display* d = XOpenDisplay(name_.c_str())) {
                    XCloseDisplay(d);
                    break;
                }
                usleep(50000);
            }
        }
        setenv("DISPLAY", name_.c_str(), 1);
        return true;
    }

    QTemporaryDir home_;
    std::string name_;
    Display* display_ = nullptr;
    std::vector<pid_t> pids_;
};

}  // namespace bench
