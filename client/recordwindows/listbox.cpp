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

}  // namespace recordwindows
