#include "client/recordwindows/listbox.h"

#include <QSignalBlocker>

namespace recordwindows {

void ListBox::focusInEvent(QFocusEvent* event) {
    const bool hadCurrent = currentIndex().isValid();
    {
        const QSignalBlocker quiet(selectionModel());
        QListWidget::focusInEvent(event);
        if (!hadCurrent && currentIndex().isValid()) selectionModel()->clearCurrentIndex();
    }
    viewport()->update();
}

QItemSelectionModel::SelectionFlags ListBox::selectionCommand(const QModelIndex& index,
                                                              const QEvent* event) const {
    const auto flags = QListWidget::selectionCommand(index, event);
    if (selectionMode() == SingleSelection && (flags & QItemSelectionModel::Deselect))
        return QItemSelectionModel::NoUpdate;
    return flags;
}

}  // namespace recordwindows
