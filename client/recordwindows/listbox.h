#pragma once
// A list box that, like the program's lists always did, chooses nothing by itself: taking the
// focus does not make the first item current. Choosing runs the window's selection handling,
// which may ask questions, so only the user or the program may choose.
#include <QListWidget>

namespace recordwindows {

class ListBox : public QListWidget {
    Q_OBJECT
public:
    using QListWidget::QListWidget;

protected:
    void focusInEvent(QFocusEvent* event) override;
    // In single selection a click always chooses: Ctrl+click does not unchoose the current
    // entry, which would leave it current (and acted on) while no longer chosen.
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event) const override;
};

}  // namespace recordwindows
