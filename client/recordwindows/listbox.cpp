/*
 * Makes a list widget that takes focus without making any item current, and keeps single selection
 * from being undone by a Ctrl+click. Both the focus fix and the click rule work on the base
 * class's own behaviour.
 */
#include "client/recordwindows/listbox.h"

#include <QSignalBlocker>

#include "platform/ui/grid.h"

namespace recordwindows {

void ListBox::focusInEvent(QFocusEvent* event) {
    const bool hadCurrent = currentIndex().isValid();
    {
        // Selection signals are blocked, so the current item the base class sets and then clears
        // never reaches the window's selection handlers.
        const QSignalBlocker quiet(selectionModel());
        QListWidget::focusInEvent(event);
        // The current index is cleared only when focusing created it; an item the user or program
        // had already chosen stays current.
        if (!hadCurrent && currentIndex().isValid()) selectionModel()->clearCurrentIndex();
    }
    // The view missed the blocked signals, so it is repainted to stay in line with the cleared
    // current item.
    viewport()->update();
}

QItemSelectionModel::SelectionFlags ListBox::selectionCommand(const QModelIndex& index,
                                                              const QEvent* event) const {
    // KeepSingleChoice decides from the selection mode and the base class's command for this index
    // and event.
    return platform::ui::KeepSingleChoice(selectionMode(),
                                          QListWidget::selectionCommand(index, event));
}

}  // namespace recordwindows
