#pragma once
// How busy a shown window keeps itself when nobody touches it.
class QWidget;

namespace testsupport {

// Shows `window`, waits until it is on screen, lets what its showing posted be handled, and
// then counts the layout requests that reach the window and its controls during one second of
// the event loop. A window at rest handles a few (a clock in a status bar); one whose layout
// keeps undoing itself handles thousands.
int layoutRequestsOverIdleSecond(QWidget* window);

}  // namespace testsupport
