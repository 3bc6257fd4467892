#pragma once
// Work that may wait on another program (a practice database another program has locked) runs
// on a thread of its own, so the window goes on painting and answering meanwhile. What that work
// shows (boxes, dialogs) still appears on the window's thread.
#include <functional>

namespace platform::ui {

// Runs `work` on a thread of its own and returns when it has ended, the window's thread taking
// its events in the meantime; an exception `work` throws is thrown here. Off the window's
// thread, with no application, or in a copy of the process made by fork(), `work` runs in place.
void RunOffWindowThread(const std::function<void()>& work);

// Runs `f` on the window's thread and returns when it has: at once when called there, else
// waiting while the window's thread (taking its events, as it does under RunOffWindowThread)
// runs it.
void OnWindowThread(const std::function<void()>& f);

// True on the window's thread, or with no application.
bool IsWindowThread();

}  // namespace platform::ui
