#pragma once
// Where windows open: centred on the window that owns them, or on the screen when they have no
// shown owner, and whole on the screen, title bar included.
#include <QMargins>
#include <QRect>

class QObject;

namespace platform::ui {

// The client rectangle a window of `size` opens at. `frame` is what the window frame adds
// around it (the title bar on top), `owner` the owner's frame rectangle (empty for none) and
// `screen` the screen's available area. A window larger than the screen keeps its top left
// corner, title bar included, on the screen.
QRect OpeningGeometry(const QSize& size, const QMargins& frame, const QRect& owner,
                      const QRect& screen);

// While it lives, places each window of the program by OpeningGeometry as it is first shown,
// at least as wide as its title; a window the code has placed itself keeps its place but is
// brought whole onto the screen. The program keeps one for its whole run.
class WindowPlacement {
public:
    WindowPlacement();
    ~WindowPlacement();
    WindowPlacement(const WindowPlacement&) = delete;
    WindowPlacement& operator=(const WindowPlacement&) = delete;

private:
    QObject* placer_;
};

}  // namespace platform::ui
