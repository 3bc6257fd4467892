/*
 * Shows a window, lets its layouts settle, optionally saves a picture of it, and then fails the
 * test for controls whose geometry is wrong. collect walks the child widgets depth first, skips
 * windows and explicitly hidden widgets, and stops at composite controls, so their inner parts are
 * judged only as one control. Each gathered control gets the checks in expectControl. Then every
 * pair of siblings is checked for overlap. The contrast check from contrast.h runs last on the
 * whole window.
 */
#include "platform/testsupport/shownwindow.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTest>
#include <vector>

#include "platform/testsupport/contrast.h"

namespace testsupport {

namespace {

// A line edit whose max length is at or below this must show its whole text; QLineEdit's default
// max length is far larger, so ordinary free-text boxes are left to scroll.
constexpr int kShortEntry = 25;

std::string nameOf(const QWidget* w) {
    const QString name = w->objectName().isEmpty() ? QStringLiteral("(unnamed)") : w->objectName();
    QString text;
    if (auto* l = qobject_cast<const QLabel*>(w)) text = l->text();
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) text = b->text();
    if (auto* e = qobject_cast<const QLineEdit*>(w)) text = e->text();
    return QStringLiteral("%1 %2 \"%3\" in %4")
        .arg(QString::fromLatin1(w->metaObject()->className()), name, text.left(40),
             QString::fromLatin1(w->window()->metaObject()->className()))
        .toStdString();
}

std::string sizeText(const QSize& s) {
    return std::to_string(s.width()) + "x" + std::to_string(s.height());
}

// Widgets whose children are parts of their own, checked as one control.
bool composite(const QWidget* w) {
    // Scroll areas, combo boxes and spin boxes always count as composite. Any other widget counts
    // only when its focus proxy is one of its own descendants, such as an editor that forwards
    // focus to an inner line edit.
    if (qobject_cast<const QAbstractScrollArea*>(w) || qobject_cast<const QComboBox*>(w) ||
        qobject_cast<const QAbstractSpinBox*>(w))
        return true;
    const QWidget* proxy = w->focusProxy();
    return proxy && w->isAncestorOf(proxy);
}

void collect(QWidget* holder, std::vector<QWidget*>& controls) {
    for (QObject* o : holder->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        // isHidden is true only for widgets hidden explicitly, so a stack page that was hidden is
        // skipped together with all its children. Top-level children belong to other windows.
        if (!w || w->isWindow() || w->isHidden()) continue;
        controls.push_back(w);
        // The composite itself is kept, but its inner parts are not walked.
        if (!composite(w)) collect(w, controls);
    }
}

// The size a line edit needs to show `text` whole, measured as the line edit measures itself.
QSize lineEditNeeds(const QLineEdit* e, const QString& text) {
    // Mirrors QLineEdit's own size-hint arithmetic, so the result compares like for like with the
    // edit's real size.
    const QFontMetrics fm(e->font());
    const QMargins m = e->textMargins();
    QStyleOptionFrame opt;
    opt.initFrom(e);
    // The style adds a frame width only when the edit draws a frame.
    opt.lineWidth =
        e->hasFrame() ? e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, e) : 0;
    opt.midLineWidth = 0;
    opt.state |= QStyle::State_Sunken;
    opt.features = QStyleOptionFrame::None;
    // This is the text advance plus 1 for the cursor plus 2 px a side, and the font height plus 1
    // px a side, plus the text margins. For example, a 100 px text in a 16 px font with no margins
    // gives 105x18 before the style adds its frame.
    const QSize contents(fm.horizontalAdvance(text) + 1 + 2 * 2 + m.left() + m.right(),
                         fm.height() + 2 * 1 + m.top() + m.bottom());
    return e->style()->sizeFromContents(QStyle::CT_LineEdit, &opt, contents, e);
}

void expectShowsItsText(const QLineEdit* e) {
    // displayText rather than text, so a password box is measured by the mask characters it
    // actually draws.
    const QString shown = e->displayText();
    const QSize needs = lineEditNeeds(e, shown);
    EXPECT_GE(e->width(), needs.width())
        << nameOf(e) << " is too narrow for its text: " << sizeText(e->size()) << ", needs "
        << sizeText(needs);
    EXPECT_GE(e->height(), needs.height())
        << nameOf(e) << " is too low for its text: " << sizeText(e->size()) << ", needs "
        << sizeText(needs);
}

void expectControl(const QWidget* w) {
    EXPECT_TRUE(w->isVisible()) << nameOf(w) << " is not visible";
    EXPECT_FALSE(w->size().isEmpty()) << nameOf(w) << " has no size: " << sizeText(w->size());
    const QWidget* holder = w->parentWidget();
    // geometry is in the parent's coordinates, so it must lie inside the parent's own rect. holder
    // is never null, because collect only gathers children of a widget.
    EXPECT_TRUE(holder->rect().contains(w->geometry()))
        << nameOf(w) << " sticks out of " << holder->metaObject()->className() << " "
        << holder->objectName().toStdString();

    auto* label = qobject_cast<const QLabel*>(w);
    // A word-wrapped label trades width for lines, so it is judged by the height heightForWidth
    // asks for at the width it actually got, not by a fixed minimum.
    if (label && label->wordWrap()) {
        EXPECT_GE(w->height(), label->heightForWidth(w->width()))
            << nameOf(w) << " is too short for its lines at its width " << w->width();
    } else {
        const QSize least = w->minimumSizeHint();
        // An invalid hint such as -1x-1 means the widget states no minimum, so nothing is
        // compared.
        if (least.isValid()) {
            EXPECT_GE(w->width(), least.width())
                << nameOf(w) << " is narrower than it needs: " << sizeText(w->size()) << ", needs "
                << sizeText(least);
            EXPECT_GE(w->height(), least.height())
                << nameOf(w) << " is lower than it needs: " << sizeText(w->size()) << ", needs "
                << sizeText(least);
        }
    }
    // A box for a short entry shows it whole; a longer free text scrolls, as any text box does.
    if (auto* e = qobject_cast<const QLineEdit*>(w); e && e->maxLength() <= kShortEntry)
        expectShowsItsText(e);
    // For composites that forward focus to an inner line edit, that edit must show its text
    // whatever its max length. Combo boxes and spin boxes are excluded here and are judged only by
    // their minimum size hint above.
    if (composite(w))
        if (auto* e = qobject_cast<const QLineEdit*>(w->focusProxy()))
            if (!qobject_cast<const QComboBox*>(w) && !qobject_cast<const QAbstractSpinBox*>(w))
                expectShowsItsText(e);
}

void expectClearOfNeighbours(const std::vector<QWidget*>& controls) {
    // Each unordered pair is compared once. Only siblings are compared, because widgets in
    // different holders have geometries in different coordinate systems.
    for (size_t i = 0; i < controls.size(); ++i)
        for (size_t j = i + 1; j < controls.size(); ++j) {
            const QWidget* a = controls[i];
            const QWidget* b = controls[j];
            if (a->parentWidget() != b->parentWidget()) continue;
            // QRect::intersects needs a shared area, so controls that merely touch edges pass.
            EXPECT_FALSE(a->geometry().intersects(b->geometry()))
                << nameOf(a) << " and " << nameOf(b) << " overlap";
        }
}

}  // namespace

void expectControlsShown(QWidget* window) {
    ASSERT_TRUE(window);
    window->show();
    // Exposure must come first, because the geometry checks below mean nothing for a window that
    // was never shown on the platform.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // Layouts settle through posted events.
    for (int i = 0; i < 3; ++i) {
        // Several rounds let layout requests that were posted while handling earlier events run as
        // well.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    // An unset or empty variable turns the pictures off. The file takes the object name, falling
    // back to the class name.
    const QString shots = qEnvironmentVariable("ORLIMAR_WINDOW_SHOTS");
    if (!shots.isEmpty()) {
        const QString name = window->objectName().isEmpty()
                                 ? QString::fromLatin1(window->metaObject()->className())
                                 : window->objectName();
        // The picture is taken before any check, so it exists even when checks fail. save's result
        // is ignored, so an unwritable folder simply leaves no picture.
        window->grab().save(QDir(shots).filePath(name + QStringLiteral(".png")));
    }
    std::vector<QWidget*> controls;
    collect(window, controls);
    for (const QWidget* w : controls) expectControl(w);
    expectClearOfNeighbours(controls);
    expectReadableTexts(window);
}

}  // namespace testsupport
