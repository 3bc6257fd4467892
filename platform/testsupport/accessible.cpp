/*
 * Accessibility checks for widget tests: expectNamedControls walks every widget in a window that
 * Tab can reach and fails the test for any that a screen reader would read badly. It requires a
 * window title, and a non-empty name without control characters for each reachable control. Item
 * views must leave Tab to focus movement; tables are checked heading by heading and cell by cell,
 * and other views item by item. Both text box kinds must be read-only or let Tab move focus.
 * Failure messages name the widget by class, object name, tooltip and parent, with control
 * characters shown as escapes.
 */
#include "platform/testsupport/accessible.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTextEdit>
#include <QWidget>

namespace testsupport {

namespace {

// The cells of a long grid are read from the first rows only: they are all made alike.
constexpr int RowsRead = 30;

// Other_Control is the Unicode Cc category, which includes tab and newline; a name holding these
// reads oddly or breaks when spoken.
bool holdsControl(const QString& s) {
    for (const QChar c : s)
        if (c.category() == QChar::Other_Control) return true;
    return false;
}

// Blank padding is ignored, so " 3 " counts as a number, while an empty string does not, since its
// conversion fails.
bool isNumber(const QString& s) {
    bool ok = false;
    s.trimmed().toDouble(&ok);
    return ok;
}

std::string shown(const QString& s) {
    QString out;
    for (const QChar c : s)
        out += c.category() == QChar::Other_Control
                   ? QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'))
                   : QString(c);
    return out.toStdString();
}

std::string describe(const QWidget* w) {
    QString d = QString::fromLatin1(w->metaObject()->className()) + u' ' + w->objectName();
    // Only the first 50 characters of the tooltip are kept, to keep failure lines short.
    if (!w->toolTip().isEmpty()) d += QStringLiteral(" \"") + w->toolTip().left(50) + u'"';
    if (const QWidget* p = w->parentWidget()) d += QStringLiteral(" in ") + p->objectName();
    return d.toStdString();
}

// A control that hands its focus to another (a tab set to its bar, an input control to its
// box) is read as that one.
bool reachable(const QWidget* w, const QWidget* window) {
    // A widget must be shown within this window, enabled, accept Tab focus, have no focus proxy
    // and belong to this top-level window; controls of a separate child window are left to a check
    // of that window.
    return w->isVisibleTo(window) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) &&
           !w->focusProxy() && w->window() == window;
}

void expectNamedCells(QTableView* view) {
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(view);
    ASSERT_NE(table, nullptr);
    QAccessibleTableInterface* cells = table->tableInterface();
    ASSERT_NE(cells, nullptr) << describe(view);
    const QAbstractItemModel* model = view->model();
    if (!model) return;
    // A model with 1000 rows is read for its first 30 only; a model with 5 rows is read for all 5.
    const int rows = std::min(model->rowCount(), RowsRead);
    for (int c = 0; c < model->columnCount(); ++c) {
        // Hidden and zero-width columns need no heading; zero-width ones are still read below as
        // cells.
        if (view->isColumnHidden(c) || view->columnWidth(c) == 0) continue;
        // As the heading's accessible cell reads it.
        QString caption = model->headerData(c, Qt::Horizontal, Qt::AccessibleTextRole).toString();
        // The model's accessible text takes precedence over the description the table interface
        // derives.
        if (caption.isEmpty()) caption = cells->columnDescription(c);
        // A narrow column that shows nothing (a row's marker) needs no heading.
        bool holdsText = false;
        for (int r = 0; r < rows && !holdsText; ++r)
            holdsText = !model->data(model->index(r, c)).toString().trimmed().isEmpty();
        if (caption.isEmpty() && !holdsText) continue;
        // A heading says its column: a word, not the number of the column.
        if (!view->horizontalHeader()->isHidden()) {
            // A heading fails when it is blank, numeric such as "3", or holds control characters;
            // with the header hidden there is no heading to read.
            EXPECT_TRUE(!caption.trimmed().isEmpty() && !isNumber(caption) &&
                        !holdsControl(caption))
                << describe(view) << " column " << c << " heading \"" << shown(caption) << "\"";
        }
    }
    // Rows hidden in the view are skipped, but rows beyond RowsRead are never reached at all.
    for (int r = 0; r < rows; ++r) {
        if (view->isRowHidden(r)) continue;
        for (int c = 0; c < model->columnCount(); ++c) {
            if (view->isColumnHidden(c)) continue;
            QAccessibleInterface* cell = cells->cellAt(r, c);
            if (!cell) {
                ADD_FAILURE() << describe(view) << " has no cell at " << r << "," << c;
                continue;
            }
            const QString name = cell->text(QAccessible::Name);
            EXPECT_FALSE(holdsControl(name)) << describe(view) << " cell " << r << "," << c
                                             << " speaks \"" << shown(name) << "\"";
            // Only cells whose model gives a check state go on to the tick checks; the rest need
            // only a clean name.
            const QVariant tick = model->data(model->index(r, c), Qt::CheckStateRole);
            if (!tick.isValid()) continue;
            const QAccessible::State state = cell->state();
            EXPECT_TRUE(state.checkable)
                << describe(view) << " cell " << r << "," << c << " shows a tick it does not tell";
            // A partially checked cell is expected to report not checked, since only Qt::Checked
            // counts.
            EXPECT_EQ(bool(state.checked), tick.toInt() == Qt::Checked)
                << describe(view) << " cell " << r << "," << c;
            // A ticked cell's name must say what the tick is for; a blank or a bare number tells a
            // listener nothing.
            EXPECT_TRUE(!name.trimmed().isEmpty() && !isNumber(name))
                << describe(view) << " ticked cell " << r << "," << c << " is named \""
                << shown(name) << "\"";
        }
    }
}

void expectNamedItems(QAbstractItemView* view, QAccessibleInterface* list) {
    // Lists are read through the accessible children of the view, not through its model; children
    // that cannot be had are skipped.
    const int n = std::min(list->childCount(), RowsRead);
    for (int i = 0; i < n; ++i) {
        QAccessibleInterface* item = list->child(i);
        if (!item) continue;
        const QString name = item->text(QAccessible::Name);
        // Unlike controls and ticked cells, an item may have an empty name; only control
        // characters fail here.
        EXPECT_FALSE(holdsControl(name))
            << describe(view) << " item " << i << " speaks \"" << shown(name) << "\"";
    }
}

}  // namespace

void expectNamedControls(QWidget* window) {
    ASSERT_NE(window, nullptr);
    QAccessibleInterface* top = QAccessible::queryAccessibleInterface(window);
    ASSERT_NE(top, nullptr);
    // The window's accessible name is its title; a blank one fails.
    EXPECT_FALSE(top->text(QAccessible::Name).trimmed().isEmpty())
        << describe(window) << " has no title";
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!reachable(w, window)) continue;
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        if (!a) {
            ADD_FAILURE() << describe(w) << " has no accessible interface";
            continue;
        }
        const QString name = a->text(QAccessible::Name);
        EXPECT_TRUE(!name.trimmed().isEmpty() && !holdsControl(name))
            << describe(w) << " (role " << a->role() << ") is named \"" << shown(name) << "\"";
        // Item views also get their own name checked above, before their contents are read.
        if (auto* view = qobject_cast<QAbstractItemView*>(w)) {
            EXPECT_FALSE(view->tabKeyNavigation()) << describe(w) << " keeps Tab to itself";
            if (auto* table = qobject_cast<QTableView*>(view))
                expectNamedCells(table);
            else
                expectNamedItems(view, a);
        }
        if (auto* box = qobject_cast<QPlainTextEdit*>(w)) {
            // A read-only box takes no typed Tab, so only an editable one must pass Tab on to
            // focus movement.
            EXPECT_TRUE(box->isReadOnly() || box->tabChangesFocus())
                << describe(w) << " takes Tab as a character";
        }
        if (auto* box = qobject_cast<QTextEdit*>(w)) {
            EXPECT_TRUE(box->isReadOnly() || box->tabChangesFocus())
                << describe(w) << " takes Tab as a character";
        }
    }
}

}  // namespace testsupport
