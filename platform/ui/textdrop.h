#pragma once
// Windows that take contact lines dragged in from other programs all want the same thing: the
// dropped text, and nothing else of the drag.
#include <QString>
#include <functional>

class QWidget;

namespace platform::ui {

// Hands text dropped on `target` (a box, or an item view's viewport) to `onDrop`. Drags that
// carry no text are left to the target's own handling. The filter lives as long as `target`.
void AcceptTextDrops(QWidget* target, std::function<void(const QString&)> onDrop);

}  // namespace platform::ui
