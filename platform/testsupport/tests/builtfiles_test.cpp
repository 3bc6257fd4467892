// The tests name the build's programs and the checkout's files by their paths from the build
// folder and the checkout, found from the running program.
#include "platform/testsupport/builtfiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

TEST(BuiltFiles, AreFoundFromTheRunningProgram) {
    // This program, by its own path from the build folder.
    EXPECT_EQ(fs::canonical(testsupport::built(ORLIMAR_TESTSUPPORT_TESTS)),
              fs::canonical("/proc/self/exe"));
    // A file of the checkout, and the checkout is the one the build folder was made from.
    EXPECT_TRUE(fs::is_regular_file(testsupport::inCheckout("platform/testsupport/builtfiles.h")));
    std::ifstream cache(testsupport::built("CMakeCache.txt"));
    const std::string key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
    std::string home;
    for (std::string line; std::getline(cache, line);)
        if (line.rfind(key, 0) == 0) home = line.substr(key.size());
    ASSERT_FALSE(home.empty());
    EXPECT_TRUE(fs::equivalent(home, testsupport::inCheckout("."))) << home;
    // A path that goes up and down again is made plain.
    EXPECT_EQ(testsupport::built("client/../client/app"), testsupport::built("client/app"));
}
