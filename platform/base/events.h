#pragma once
// The event pump: long work lets pending window events run instead of freezing the window.
#include <functional>

namespace platform {

// Lets pending events run once (the program's DoEvents).
void doEvents();

// Lets pending events run when the last paced pump ran at least `intervalMs` ago. A loop that
// takes many small steps a second (a transfer's chunks) stays responsive this way without
// repainting its window at every step.
void doEventsPaced(int intervalMs = 15);

// Runs the event loop until `done` returns true or `timeoutMs` passes; true when done.
// A timeout below 0 waits without limit.
bool waitUntil(const std::function<bool()>& done, int timeoutMs);

// Lets events run for about `ms` milliseconds.
void pumpFor(int ms);

}  // namespace platform
