#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/secrets/secretmask.h"

namespace {

std::string CorePattern() {
    std::ifstream in("/proc/sys/kernel/core_pattern");
    std::string pattern;
    std::getline(in, pattern);
    return pattern;
}

}  // namespace

// A process that crashes with core files allowed, before and after it keeps none: the kernel's
// own word (the wait status) says whether a core was written, and where the pattern is a plain
// file name, the folder says it too.
TEST(KeepNoCoreFile, ACrashAfterItLeavesNoCore) {
    const std::string pattern = CorePattern();
    if (pattern.empty() || pattern[0] == '|')
        GTEST_SKIP() << "cores go to a program here (" << pattern << "), not to a file";
    for (const bool kept : {false, true}) {
        SCOPED_TRACE(kept ? "kept none" : "allowed");
        const std::filesystem::path dir =
            std::filesystem::temp_directory_path() /
            ("nocore-" + std::to_string(getpid()) + (kept ? "-kept" : "-allowed"));
        std::filesystem::create_directories(dir);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
            const rlimit some{64 << 20, 64 << 20};
            if (setrlimit(RLIMIT_CORE, &unlimited) != 0) setrlimit(RLIMIT_CORE, &some);
            prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
            if (chdir(dir.c_str()) != 0) _exit(3);
            if (kept && !platform::secrets::KeepNoCoreFile()) _exit(4);
            rlimit after{};
            getrlimit(RLIMIT_CORE, &after);
            if (kept && (after.rlim_cur != 0 || prctl(PR_GET_DUMPABLE) != 0)) _exit(5);
            signal(SIGSEGV, SIG_DFL);
            raise(SIGSEGV);
            _exit(6);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), SIGSEGV);
        EXPECT_EQ(bool(WCOREDUMP(status)), !kept);
        if (pattern.find('/') == std::string::npos) {
            EXPECT_EQ(std::filesystem::is_empty(dir), kept);
        }
        std::filesystem::remove_all(dir);
    }
}
