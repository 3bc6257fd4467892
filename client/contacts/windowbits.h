#pragma once
// Small pieces the address book, group and send-list windows share.
class QPlainTextEdit;
class QWidget;

namespace contacts {

// Keeps a multi-line box at most `limit` characters, as a single-line box's maximum length.
void LimitText(QPlainTextEdit* box, int limit);
// The program's light blue behind the window while no appearance profile is applied.
void PaintUnlessSkinned(QWidget* w);
// The group and address-book windows wear the skin in force as the main window does.
void WearSkin(QWidget* window);
// The skin has changed: the group and address-book windows that are open wear the new one.
void WearSkinInOpenWindows();

}  // namespace contacts
