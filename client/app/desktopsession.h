#pragma once
// The program's application object, made on the desktop session.
#include <memory>

class QApplication;

namespace startup {

// Makes the application. Without a desktop session (no display, or one that cannot be reached)
// it says so in one line on standard error and ends the program with exit code 1, in place of
// the toolkit's own abort and its advice to reinstall.
std::unique_ptr<QApplication> openDesktopSession(int& argc, char** argv);

}  // namespace startup
