/*
 * Runs a list's or table's type-ahead. Keys typed close together build one text, and the view's
 * current row moves to the next enabled row whose cell begins with it, compared by
 * platform::text::NameStartsWith. When no row in the view matches, the optional further hook is
 * asked instead.
 */
#include "platform/ui/namesearch.h"

#include <QApplication>

#include "platform/base/text.h"

namespace platform::ui {

void NameSearch::search(QAbstractItemView* view, const QString& typed, int column) {
    QAbstractItemModel* model = view->model();
    if (!model || model->rowCount(view->rootIndex()) == 0 ||
        model->columnCount(view->rootIndex()) == 0)
        return;
    const QModelIndex current = view->currentIndex();
    // An empty key, or one after the desktop's interval, starts a new text. The timer restarts
    // either way, so the next key is timed from this one.
    const bool going = typedAt_.isValid() && !typed.isEmpty() &&
                       typedAt_.elapsed() <= QApplication::keyboardInputInterval();
    typedAt_.start();
    bool fromNext = false;
    if (going) {
        text_ += typed;
    } else {
        text_ = typed;
        // A new text is sought from the row after the current one, so the current row's own letter
        // moves on.
        fromNext = current.isValid();
    }
    // "aaa": each key again goes on to the next name with that letter.
    const bool sameKey = text_.size() > 1 && text_.count(text_.back()) == text_.size();
    if (sameKey) fromNext = true;
    const QString sought = sameKey ? QString(text_.back()) : text_;
    const QModelIndex root = view->rootIndex();
    const int rows = model->rowCount(root);
    const int col = column >= 0 ? column : (current.isValid() ? current.column() : 0);
    if (col >= model->columnCount(root)) return;
    const int start = current.isValid() ? current.row() : 0;
    for (int k = 0; k < rows; ++k) {
        // Example: 5 rows, current row 3, fromNext: rows 4, 0, 1, 2, 3 are tried in turn.
        const int r = (start + (fromNext ? 1 : 0) + k) % rows;
        const QModelIndex at = model->index(r, col, root);
        if (!(model->flags(at) & Qt::ItemIsEnabled)) continue;
        if (platform::text::NameStartsWith(at.data(Qt::DisplayRole).toString(), sought)) {
            view->setCurrentIndex(at);
            return;
        }
    }
    if (further) further(sought, col);
}

}  // namespace platform::ui
