#pragma once
// The start-up form's reading of the command line. The line is the program's arguments joined
// by single blanks, as the switches were always matched within one text.
#include <QString>
#include <QStringList>

namespace shell {

// A view to open at start, named by "OPTION=".
enum class StartView { None, Monet, HearAid, SimpleList };

struct StartOptions {
    // "ResetTrayIcon", exact case, anywhere: start although another copy runs.
    bool skipSecondCopyTest = false;
    // What a second copy hands to the running one: the text after "OPTION=" (exact case) up to
    // its first blank, as typed; "Show" when the line has no "OPTION=".
    QString secondCopyCommand;
    // "/M", any case, anywhere: start in the tray.
    bool startInTray = false;
    // The first of "OPTION=MONET", "OPTION=HEARAID", "OPTION=SIMPLELIST" (any case) found.
    StartView view = StartView::None;
};

StartOptions ParseStartOptions(const QString& commandLine);

// The command line of a program started with `arguments` (the program itself excluded).
QString CommandLineOf(const QStringList& arguments);

}  // namespace shell
