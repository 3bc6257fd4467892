#pragma once
// The event pump: long work lets pending window events run instead of freezing the window.
//
// A window may be closed, unloaded or deleted (deleteLater) from an event that runs while one
// of its own handlers runs events (a pump, a modal box), as when the tray's Exit unloads every
// window during a download. A handler that may do so holds the window in a WindowAtWork: the
// window's deletion then waits until the handler has returned, so the handler never runs on in
// a deleted object. Other windows go as usual meanwhile.
#include <functional>

class QObject;

namespace platform {

// Marks `window` as running a handler of its own that may run events. While one is open, a
// deferred delete of the window (or of a widget inside it) is held; when the last one for it
// closes, the deletion is handed back to the event loop at the level of that handler, so the
// window goes once control is back in the loop below it. Scopes nest; a null window is none.
class WindowAtWork {
public:
    explicit WindowAtWork(QObject* window);
    ~WindowAtWork();
    WindowAtWork(const WindowAtWork&) = delete;
    WindowAtWork& operator=(const WindowAtWork&) = delete;

private:
    QObject* window_ = nullptr;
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
