#pragma once
// The event pump: long work lets pending window events run instead of freezing the window.
#include <functional>

namespace platform {

// Lets pending events run once (the program's DoEvents).
void doEvents();

// Runs the event loop until `done` returns true or `timeoutMs` passes; true when done.
// A timeout below 0 waits without limit.
bool waitUntil(const std::function<bool()>& done, int timeoutMs);

// Lets events run for about `ms` milliseconds.
void pumpFor(int ms);

}  // namespace platform
