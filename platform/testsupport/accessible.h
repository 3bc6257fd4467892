#pragma once
// What a screen reader makes of a shown window, read through Qt's accessibility interface (the
// tree the platform's accessibility bridge hands to a screen reader).
class QWidget;

namespace testsupport {

// Fails the test for every control of `window` a user reaches by keyboard (shown, enabled,
// taking the focus by Tab) whose accessible name is empty or holds a control character; for
// every item of a list or cell of a grid in view whose name holds a control character; for
// every shown heading of a grid without a name that says its column; for every cell that
// shows a check mark without saying, as its state, whether it is ticked; and for every grid
// that takes Tab for itself or multi-line box that takes Tab as a character (Tab must lead on
// to the next control). A window without a title fails too.
void expectNamedControls(QWidget* window);

}  // namespace testsupport
