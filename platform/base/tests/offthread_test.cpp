#include "platform/base/offthread.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <thread>

namespace offthread_test {

// Where the work ran: on the caller's thread or another.
bool ranInPlace() {
    const std::thread::id caller = std::this_thread::get_id();
    std::thread::id ran;
    platform::ui::RunOffWindowThread([&] { ran = std::this_thread::get_id(); });
    return ran == caller;
}

// The window's thread waits for the work on a thread of its own; a copy of the process made by
// fork() shares the window's event loop wake-ups with its parent, so it runs the work in place.
TEST(OffWindowThread, AForkedCopyRunsTheWorkInPlace) {
    ASSERT_TRUE(QCoreApplication::instance());
    EXPECT_FALSE(ranInPlace());
    const pid_t copy = ::fork();
    ASSERT_GE(copy, 0);
    if (copy == 0) ::_exit(ranInPlace() ? 0 : 1);
    int status = -1;
    ASSERT_EQ(::waitpid(copy, &status, 0), copy);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The parent's own work still goes to a thread of its own.
    EXPECT_FALSE(ranInPlace());
}

}  // namespace offthread_test
