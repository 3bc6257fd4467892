#pragma once
// Keyboard codes as the controls' hosts see them: virtual-key codes with a shift mask for key
// down and up, and one-byte ANSI (Windows-1252) character codes for a typed character.
#include <QChar>
#include <QKeyEvent>

namespace tesmoor::keys {

// The virtual-key code of a key event; 0 when the key has none.
short keyCode(const QKeyEvent& e);
// Shift 1, Ctrl 2, Alt 4.
short shiftMask(Qt::KeyboardModifiers m);
Qt::KeyboardModifiers modifiersOf(short shift);
// The Qt key for a virtual-key code; Qt::Key_unknown when there is none.
int qtKey(short keyCode);
// The character code a key produces (backspace 8, Enter 13, Ctrl+letter 1-26...); -1 when the
// key produces no character.
int characterCode(const QKeyEvent& e);
// A character as a one-byte code (unrepresentable ones as "?"), and back.
short ansiCode(QChar c);
QChar fromAnsi(short code);

}  // namespace tesmoor::keys
