#pragma once
// Enter and Esc pressed on real windows, one table of cases at a time: the key goes to the
// control that has the focus, as a person's key would.
#include <Qt>
#include <functional>
#include <vector>

class QAbstractButton;
class QWidget;

namespace testsupport {

// A window opened for one case: the control that has the focus when the key goes (null: the
// one the window gives it), and the button the key must press. With no button the key must
// close the window, or, with `staysOpen`, press none of its buttons and leave it open.
struct Opened {
    QWidget* window = nullptr;
    QWidget* focus = nullptr;
    QAbstractButton* pressed = nullptr;
    bool staysOpen = false;
};

struct KeyCase {
    const char* name;
    std::function<Opened()> open;
    Qt::Key key;
};

// Runs every case, calling `cleanUp` after each to drop its window.
void expectKeysPress(const std::vector<KeyCase>& cases, const std::function<void()>& cleanUp);

}  // namespace testsupport
