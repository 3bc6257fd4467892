// A copy of the program for the tests: the real start-up form over a tray and windows that
// print what is asked of them, one line each, on standard output:
//   "tray added", "tray removed", the windows' calls ("ShowMainWindow", ...), then "running",
//   "second copy" or "failed" after the start, and "ended <code>" at the end.
// Closing its standard input chooses "Exit" on the tray menu.
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QSocketNotifier>
#include <cstdio>

#include "client/records/basGeneral.h"
#include "client/shell/FrmSysTray.h"
#include "client/shell/tests/shelltest.h"
#include "platform/ui/forms.h"

namespace {
void say(const QString& line) {
    std::printf("%s\n", line.toLocal8Bit().constData());
    std::fflush(stdout);
}
}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    basGeneral::SetProgramFolder(QDir::currentPath());
    platform::shell::setTrayFactory([] {
        auto tray = std::make_unique<shelltest::FakeTray>();
        tray->onVisible = [](bool v) { say(v ? "tray added" : "tray removed"); };
        return tray;
    });
    shelltest::RecordingWindows windows;
    windows.onCall = say;
    shell::SetTrayWindows(&windows);
    shell::FrmSysTray::SetFolderStep([] { return true; });

    auto* tray = platform::ui::Forms::instance<shell::FrmSysTray>();
    switch (tray->Form_Load(shell::CommandLineOf(app.arguments().mid(1)))) {
        case shell::FrmSysTray::StartResult::SecondCopy:
            say("second copy");
            return 0;
        case shell::FrmSysTray::StartResult::Failed:
            say("failed");
            return 1;
        case shell::FrmSysTray::StartResult::Running:
            say("running");
            break;
    }
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            input.setEnabled(false);
            tray->mExit_Click();
        }
    });
    const int code = app.exec();
    say(QStringLiteral("ended %1").arg(code));
    return code;
}
