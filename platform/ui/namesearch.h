#pragma once
// Typing a name's first letters in a list or a grid goes to the next row whose name begins so,
// letters compared as the name's language pairs its capitals (platform::text::NameStartsWith):
// Qt's own search folds case by one rule only, so "ip" found no "İpek" and "ır" no "Irmak".
#include <QAbstractItemView>
#include <QElapsedTimer>
#include <QString>
#include <QTableWidget>
#include <functional>

namespace platform::ui {

class NameSearch {
public:
    // As QAbstractItemView::keyboardSearch: letters typed within the desktop's key interval
    // make one text, sought from the current row on (a new text, or one key repeated, from the
    // row after it), wrapping round; the first enabled row whose cell in `column` begins with
    // the text becomes current. `column` -1: the current cell's column.
    void search(QAbstractItemView* view, const QString& typed, int column = -1);
    // Where a list shows only part of its rows: asked for the text and column when no row in
    // the view begins so; true when it found one (and made it current).
    std::function<bool(const QString& text, int column)> further;

private:
    QString text_;
    QElapsedTimer typedAt_;
};

// A plain table whose type-ahead finds names as NameSearch does.
class NameSearchTable : public QTableWidget {
public:
    using QTableWidget::QTableWidget;
    void keyboardSearch(const QString& search) override { names_.search(this, search); }
    NameSearch& nameSearch() { return names_; }

private:
    NameSearch names_;
};

}  // namespace platform::ui
