// SMS Orlimar: a desktop SMS client that lives in the tray.
#include <QApplication>

#include "client/app/desktopsession.h"
#include "client/app/startup.h"
#include "platform/secrets/secretmask.h"
#include "platform/ui/placement.h"

int main(int argc, char** argv) {
    // Passwords and patients' messages live in this process's memory: a crash leaves no core
    // file of them, and no other process of the user's may read them.
    platform::secrets::KeepNoCoreFile();
    const auto app = startup::openDesktopSession(argc, argv);
    QApplication::setApplicationName(QStringLiteral("SMSOrlimar"));
    // Closing the main window leaves the program in the tray; only Exit ends it.
    QApplication::setQuitOnLastWindowClosed(false);
    const platform::ui::WindowPlacement placement;
    return startup::run(QApplication::arguments().mid(1));
}
