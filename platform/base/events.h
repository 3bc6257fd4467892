#pragma once
// The event pump: long work lets pending window events run instead of freezing the window.
//
// A window may be closed, unloaded or deleted (deleteLater) from an event that runs inside one
// of its own handlers' pumps, as when the tray's Exit unloads every window during a download.
// Its deletion is held until that handler returns, so the handler never runs on in a deleted
// object: every pump here, and every nested loop opened in a NestedLoop scope, holds it.
#include <functional>

namespace platform {

// A nested event loop run from inside a handler (a pump, a modal box's exec()). While one is
// open, widgets deleted with deleteLater() are held; when it closes they are handed back to
// the event loop at the level of the code that opened it, so they go once that code's handler
// has returned. Scopes nest.
class NestedLoop {
public:
    NestedLoop();
    ~NestedLoop();
    NestedLoop(const NestedLoop&) = delete;
    NestedLoop& operator=(const NestedLoop&) = delete;

private:
    bool active_ = false;
};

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
