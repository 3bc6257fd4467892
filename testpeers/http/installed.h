#pragma once
// Whether a system program that a test starts is installed and, when it is not, why: the test
// set-up (scripts/setup --tests) leaves out a package whose install would remove an installed
// one, and notes the package and what it would remove in the checkout's build folder.
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/testsupport/builtfiles.h"

namespace testpeers {

// Empty when `file` (a program or module of the Debian package `package`) is there; otherwise
// why not, for a skipped test's message.
inline std::string NotInstalled(
    const std::string& file, const std::string& package,
    const std::string& notes = testsupport::inCheckout(ORLIMAR_PACKAGES_LEFT_OUT)) {
    if (access(file.c_str(), F_OK) == 0) return {};
    std::ifstream in(notes);
    // A line: the package, a tab, the installed packages its install would remove.
    for (std::string line; std::getline(in, line);) {
        const auto tab = line.find('\t');
        if (tab != std::string::npos && line.compare(0, tab, package) == 0)
            return file + " is not installed: installing " + package + " would remove " +
                   line.substr(tab + 1) + ", so the test set-up left it out";
    }
    return file + " is not installed (scripts/setup --tests installs " + package + ")";
}

}  // namespace testpeers
