#pragma once
// How wide a window must be for its title bar to show its title whole.
#include <QString>

namespace platform::ui {

// The title drawn bold (as title bars commonly draw it) and room for the frame's icon and
// buttons.
int TitleBarWidth(const QString& title);

}  // namespace platform::ui
