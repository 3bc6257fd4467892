#pragma once
// On this desktop, as on the one the program came from, Enter presses the push button that has
// the focus. A window's default button keeps its role: Enter in any other control presses it.
class QAbstractButton;
class QWidget;

namespace platform::ui {

// Makes Enter (Return or the keypad's Enter) press the focused push button of `window`, buttons
// added later included.
void EnterPressesFocusedButton(QWidget* window);

// The window's default and cancel buttons, for a window that is no dialog (or one whose buttons
// Qt would not pick itself): Enter in a one-line box presses `defaultButton`, Esc anywhere in
// the window presses `cancelButton`, and Enter on a focused push button presses that button.
// Either may be null; a button that is disabled or hidden is not pressed. Called again, it
// replaces the window's buttons.
void SetWindowButtons(QWidget* window, QAbstractButton* defaultButton,
                      QAbstractButton* cancelButton);
// For a window closed by its close box alone: Esc closes it as the close box does (a cancel
// button, when one is set, comes first).
void EscapeClosesWindow(QWidget* window);

}  // namespace platform::ui
