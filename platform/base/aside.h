#pragma once
// Blocking work kept off the window's thread.
#include <functional>

namespace platform {

// Runs `work` on a thread of its own while this thread's events run, and returns once it has
// ended: a call that blocks (a disk sync, a library waiting on a server) leaves the window live.
// What `work` touches must not be touched by the events meanwhile.
void runAside(const std::function<void()>& work);

}  // namespace platform
