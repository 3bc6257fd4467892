#pragma once
// On this desktop, as on the one the program came from, Enter presses the push button that has
// the focus. A window's default button keeps its role: Enter in any other control presses it.
class QWidget;

namespace platform::ui {

// Makes Enter (Return or the keypad's Enter) press the focused push button of `window`, buttons
// added later included.
void EnterPressesFocusedButton(QWidget* window);

}  // namespace platform::ui
