/*
 * Turns a click on an entry and any key that moves the current row into one chosen signal.
 */
#include "platform/ui/choicelist.h"

namespace platform::ui {

ChoiceList::ChoiceList(QWidget* parent) : QListWidget(parent) {
    connect(this, &QListWidget::itemClicked, this, &ChoiceList::chosen);
}

void ChoiceList::keyPressEvent(QKeyEvent* event) {
    const int before = currentRow();
    QListWidget::keyPressEvent(event);
    // Compared with the row before the key: an unchanged row, or no current row, is no choice.
    if (currentRow() >= 0 && currentRow() != before) emit chosen();
}

}  // namespace platform::ui
