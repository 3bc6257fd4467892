#pragma once
// The check every window test shares: once a window is shown, each control on it that is not
// hidden on purpose is visible, inside its parent, clear of its neighbours, and big enough to
// show its text.
class QWidget;

namespace testsupport {

// Shows `window`, waits until it is on screen and laid out, and fails the test for every
// control that
//  - is not visible, has no size, or sticks out of the widget that holds it;
//  - overlaps a neighbour in the same holder;
//  - is smaller than its own minimum size (a button's or label's text, the longest text an
//    input box allows), or, for a word-wrapped label, too short for its lines;
//  - is a text box for a short entry (25 characters at most) too narrow or too low for the
//    text it holds;
//  - writes a text that keeps too little contrast with what is drawn behind it
//    (expectReadableTexts).
// Controls hidden on purpose (and pages a stack does not show) are left out; composite
// controls (lists, grids, combo boxes, the input controls) are checked as a whole, and the text
// box inside them for its text. With ORLIMAR_WINDOW_SHOTS naming a folder, a picture of the
// window is saved there as <object name>.png.
void expectControlsShown(QWidget* window);

}  // namespace testsupport
