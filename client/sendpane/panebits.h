#pragma once
// Small pieces the three panes build with.
#include <QString>
#include <exception>

#include "platform/ui/messagebox.h"

namespace sendpane {

// Runs one step of a sequence whose next step goes on after a failure of this one.
template <typename F>
void tolerant(F&& step) {
    try {
        step();
    } catch (const std::exception&) {
    }
}

// A command on the chosen rows of a list, pressed with none chosen: she is told to choose one
// (`what`: "a reply") rather than left with a button that does nothing. True when none is.
inline bool NoneChosen(bool none, const QString& what) {
    if (none)
        platform::ui::MsgBox(QStringLiteral("Choose %1 in the list first.").arg(what),
                             platform::ui::OKOnly | platform::ui::Information);
    return none;
}

}  // namespace sendpane
