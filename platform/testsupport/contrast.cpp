#include "platform/testsupport/contrast.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QGroupBox>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTextEdit>
#include <QToolButton>
#include <cmath>

namespace testsupport {

double relativeLuminance(const QColor& colour) {
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const QColor c = colour.toRgb();
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

double contrastRatio(const QColor& a, const QColor& b) {
    double la = relativeLuminance(a), lb = relativeLuminance(b);
    if (la < lb) std::swap(la, lb);
    return (la + 0.05) / (lb + 0.05);
}

namespace {

struct Text {
    QString shown;
    QPalette::ColorRole role;
    QRect area;  // in the widget's own coordinates
};

// What a widget writes, in which palette role, and where its background shows.
bool textOf(QWidget* w, Text& t) {
    // Frames and indicators are left out of the area the background is read from.
    const QRect inner = w->rect().adjusted(2, 2, -2, -2);
    if (auto* l = qobject_cast<QLabel*>(w)) {
        if (l->text().trimmed().isEmpty()) return false;
        t = {l->text(), l->foregroundRole(), inner};
        return true;
    }
    if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) {
        auto* b = static_cast<QAbstractButton*>(w);
        if (b->text().trimmed().isEmpty()) return false;
        t = {b->text(), QPalette::WindowText, inner};
        return true;
    }
    if (qobject_cast<QPushButton*>(w) || qobject_cast<QToolButton*>(w)) {
        auto* b = static_cast<QAbstractButton*>(w);
        if (b->text().trimmed().isEmpty()) return false;
        if (auto* tb = qobject_cast<QToolButton*>(w);
            tb && tb->toolButtonStyle() == Qt::ToolButtonIconOnly)
            return false;
        t = {b->text(), QPalette::ButtonText, inner};
        return true;
    }
    if (auto* g = qobject_cast<QGroupBox*>(w)) {
        if (g->title().trimmed().isEmpty()) return false;
        const int h = g->fontMetrics().height();
        t = {g->title(), QPalette::WindowText, QRect(0, 0, w->width(), h)};
        return true;
    }
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        if (e->displayText().isEmpty()) return false;
        t = {e->displayText(), QPalette::Text, inner};
        return true;
    }
    if (auto* e = qobject_cast<QTextEdit*>(w)) {
        if (e->toPlainText().isEmpty()) return false;
        t = {e->toPlainText(), QPalette::Text, e->viewport()->geometry().adjusted(2, 2, -2, -2)};
        return true;
    }
    if (auto* e = qobject_cast<QPlainTextEdit*>(w)) {
        if (e->toPlainText().isEmpty()) return false;
        t = {e->toPlainText(), QPalette::Text, e->viewport()->geometry().adjusted(2, 2, -2, -2)};
        return true;
    }
    return false;
}

std::string describe(const QWidget* w, const QString& text) {
    return QStringLiteral("%1 %2 \"%3\" in %4")
        .arg(QString::fromLatin1(w->metaObject()->className()),
             w->objectName().isEmpty() ? QStringLiteral("(unnamed)") : w->objectName(),
             text.left(40), QString::fromLatin1(w->window()->metaObject()->className()))
        .toStdString();
}

void expectReadable(const QWidget* w, const QString& text, const QColor& fore, const QColor& back,
                    double least) {
    const double ratio = contrastRatio(fore, back);
    EXPECT_GE(ratio, least) << describe(w, text) << ": " << fore.name().toStdString() << " on "
                            << back.name().toStdString() << " keeps " << ratio << ":1";
}

// Cells that carry colours of their own are measured with them; the rest with the view's.
void expectReadableCells(QAbstractItemView* view, const QImage& image, double least) {
    const QAbstractItemModel* model = view->model();
    if (!model) return;
    const QPalette p = view->palette();
    const QRect viewport(view->viewport()->mapTo(view->window(), QPoint()),
                         view->viewport()->size());
    for (int row = 0; row < model->rowCount(view->rootIndex()); ++row)
        for (int column = 0; column < model->columnCount(view->rootIndex()); ++column) {
            const QModelIndex index = model->index(row, column, view->rootIndex());
            const QString text = index.data(Qt::DisplayRole).toString();
            if (text.trimmed().isEmpty()) continue;
            const QRect cell = view->visualRect(index).translated(viewport.topLeft());
            if (!viewport.intersects(cell)) continue;
            const QVariant fore = index.data(Qt::ForegroundRole);
            const QVariant back = index.data(Qt::BackgroundRole);
            // A chosen row is drawn in the selection's colours, whatever the cell's own.
            const bool chosen =
                view->selectionModel() && view->selectionModel()->isSelected(index);
            if (chosen) {
                const auto group = view->isActiveWindow() ? QPalette::Active : QPalette::Inactive;
                expectReadable(view, text, p.color(group, QPalette::HighlightedText),
                               commonestColour(
                                   image, cell.intersected(viewport).adjusted(1, 1, -1, -1)),
                               least);
                continue;
            }
            const QColor f =
                fore.isValid() ? fore.value<QBrush>().color() : p.color(QPalette::Text);
            const QColor b =
                back.isValid()
                    ? back.value<QBrush>().color()
                    : commonestColour(image, cell.intersected(viewport).adjusted(1, 1, -1, -1));
            expectReadable(view, text, f, b, least);
        }
}

// A tab's caption is drawn by the style or a style sheet in colours no palette tells: its
// strongest pixel is measured against the tab's own face. A tab that cannot be chosen is read
// all the same (it says what the window holds).
void expectReadableTabs(QTabBar* bar, const QImage& image, double least) {
    const QPoint at = bar->mapTo(bar->window(), QPoint());
    for (int i = 0; i < bar->count(); ++i) {
        if (!bar->isTabVisible(i) || bar->tabText(i).trimmed().isEmpty()) continue;
        const QRect r = bar->tabRect(i).adjusted(4, 4, -4, -4).translated(at).intersected(
            image.rect());
        if (r.isEmpty()) continue;
        const QColor back = commonestColour(image, r);
        double strongest = 1;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                strongest = std::max(strongest, contrastRatio(QColor(image.pixel(x, y)), back));
        EXPECT_GE(strongest, least)
            << describe(bar, bar->tabText(i)) << (bar->isTabEnabled(i) ? "" : " (disabled)")
            << ": on " << back.name().toStdString() << " keeps " << strongest << ":1";
    }
}

}  // namespace

// The colour most of `area` shows: behind a line of text that is the background, whatever
// palette, style sheet or parent painted it.
QColor commonestColour(const QImage& image, const QRect& area) {
    QHash<QRgb, int> counts;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) ++counts[image.pixel(x, y) | 0xff000000u];
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    return QColor::fromRgb(best);
}

void expectReadableTexts(QWidget* window, double least) {
    ASSERT_TRUE(window);
    const QImage image = window->grab().toImage();
    // The picture is in device pixels; widget geometry in logical ones.
    ASSERT_EQ(image.size(), window->size());
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisible() || w->window() != window) continue;
        // Of what is switched off, the labels and boxes are still read (an explanation, a
        // value shown for information); a control that cannot be used need only look so.
        const bool readWhenOff = qobject_cast<QLabel*>(w) || qobject_cast<QLineEdit*>(w) ||
                                 qobject_cast<QTabBar*>(w) ||
                                 qobject_cast<QTextEdit*>(w) || qobject_cast<QPlainTextEdit*>(w);
        if (!w->isEnabled() && !readWhenOff) continue;
        if (w->visibleRegion().isEmpty()) continue;
        if (auto* bar = qobject_cast<QTabBar*>(w)) {
            expectReadableTabs(bar, image, least);
            continue;
        }
        if (auto* view = qobject_cast<QAbstractItemView*>(w)) {
            expectReadableCells(view, image, least);
            continue;
        }
        Text t;
        if (!textOf(w, t)) continue;
        const QRect area = t.area.intersected(w->visibleRegion().boundingRect());
        if (area.isEmpty()) continue;
        const QColor back = commonestColour(image, area.translated(w->mapTo(window, QPoint())));
        const auto group = w->isEnabled() ? QPalette::Active : QPalette::Disabled;
        expectReadable(w, t.shown, w->palette().color(group, t.role), back, least);
    }
}

}  // namespace testsupport
