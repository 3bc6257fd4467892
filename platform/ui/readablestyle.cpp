#include "platform/ui/readablestyle.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <cmath>

namespace platform::ui {

namespace {

double luminance(const QColor& c) {
    const auto channel = [](double v) {
        v /= 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

// Of the candidates, the first that keeps `least` against every colour of `against`; else the
// one that keeps the most against the worst of them.
QColor standingOut(std::initializer_list<QColor> candidates, std::initializer_list<QColor> against,
                   double least) {
    QColor best;
    double bestWorst = 0;
    for (const QColor& c : candidates) {
        double worst = 21;
        for (const QColor& a : against) worst = std::min(worst, Contrast(c, a));
        if (worst >= least) return c;
        if (worst > bestWorst) {
            bestWorst = worst;
            best = c;
        }
    }
    return best;
}

class ReadableStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    void drawPrimitive(PrimitiveElement pe, const QStyleOption* opt, QPainter* p,
                       const QWidget* w) const override {
        if (pe == PE_Frame && drawsThinFrame(w)) return drawFrameLines(opt, p);
        if (pe != PE_IndicatorCheckBox && pe != PE_IndicatorRadioButton)
            return QProxyStyle::drawPrimitive(pe, opt, p, w);
        drawIndicator(pe == PE_IndicatorRadioButton, opt, p);
    }

    // The push button the keyboard is on carries a ring in its text colour: the desktop's own
    // tint of the frame is too faint to find the focus by. (A button a style sheet draws takes
    // its ring from the sheet.)
    void drawControl(ControlElement ce, const QStyleOption* opt, QPainter* p,
                     const QWidget* w) const override {
        QProxyStyle::drawControl(ce, opt, p, w);
        if (ce == CE_PushButton) drawFocusRing(opt, QPalette::Button, p);
    }

    // A command button of a bar (flat until the pointer is over it) shows the keyboard is on
    // it the same way.
    void drawComplexControl(ComplexControl cc, const QStyleOptionComplex* opt, QPainter* p,
                            const QWidget* w) const override {
        QProxyStyle::drawComplexControl(cc, opt, p, w);
        if (cc == CC_ToolButton) drawFocusRing(opt, QPalette::Window, p);
    }

private:
    // The desktop's own style draws a list's or text box's frame as a line one pixel wide
    // along the middle of its outer pixels (a pop-up list's frame is a panel of its own).
    bool drawsThinFrame(const QWidget* w) const {
        return baseStyle()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) == 0 &&
               !(w && w->inherits("QComboBoxPrivateContainer"));
    }

    // The frame's four lines as bands a pixel wide inside the frame's edge, in the desktop
    // style's outline colour. A line stroked along the edge's middle falls between two screen
    // pixels at a scale of 1.25 or 1.5 and is clipped away on the side outside the widget or
    // painted over by the list's inside; a band inside the edge covers a whole pixel of its own.
    static void drawFrameLines(const QStyleOption* opt, QPainter* p) {
        const QColor line = opt->palette.window().style() == Qt::TexturePattern
                                ? QColor(0, 0, 0, 160)
                                : opt->palette.window().color().darker(140).lighter(108);
        const QRect& r = opt->rect;
        p->save();
        p->setRenderHint(QPainter::Antialiasing, false);
        p->fillRect(QRect(r.left(), r.top(), r.width(), 1), line);
        p->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), line);
        p->fillRect(QRect(r.left(), r.top(), 1, r.height()), line);
        p->fillRect(QRect(r.right(), r.top(), 1, r.height()), line);
        p->restore();
    }

    // Over the frame's own two outer lines, clear of the face and the caption: a ring in the
    // caption's colour, or black or white where that would not stand out from `face`.
    static void drawFocusRing(const QStyleOption* opt, QPalette::ColorRole face, QPainter* p) {
        if (!(opt->state & State_HasFocus) || !(opt->state & State_Enabled)) return;
        const QPalette& pal = opt->palette;
        const QColor ring =
            standingOut({pal.color(QPalette::ButtonText), QColor(Qt::black), QColor(Qt::white)},
                        {pal.color(face)}, 3.0);
        p->save();
        p->setRenderHint(QPainter::Antialiasing, false);
        p->setPen(QPen(ring, 1));
        p->setBrush(Qt::NoBrush);
        const QRect r = opt->rect;
        p->drawRect(r.adjusted(0, 0, -1, -1));
        p->drawRect(r.adjusted(1, 1, -2, -2));
        p->restore();
    }

    // The mark in the rectangle the style gives it. What lies around it is the control's
    // window colour (a style sheet's background sets it too); the inside is the base colour
    // unless that would not stand out, the text colour's opposite then.
    static void drawIndicator(bool radio, const QStyleOption* opt, QPainter* p) {
        const QPalette& pal = opt->palette;
        const bool enabled = opt->state & QStyle::State_Enabled;
        const QColor around = pal.color(QPalette::Window);
        const QColor text = pal.color(QPalette::WindowText);
        QColor inside = pal.color(QPalette::Base);
        if (Contrast(inside, text) < 3)
            inside = Contrast(Qt::white, around) >= Contrast(Qt::black, around) ? QColor(Qt::white)
                                                                                : QColor(Qt::black);
        if (!enabled) inside = around;
        // The outline parts the inside from the panel: it keeps 3:1 against both when it can.
        const QColor outline = standingOut({text, QColor(Qt::black), QColor(Qt::white)},
                                           {around, inside}, enabled ? 3.0 : 1.5);
        const QColor mark =
            standingOut({pal.color(QPalette::Text), QColor(Qt::black), QColor(Qt::white)}, {inside},
                        enabled ? 4.5 : 1.5);

        const QRectF r = QRectF(opt->rect).adjusted(0.5, 0.5, -0.5, -0.5);
        p->save();
        p->setRenderHint(QPainter::Antialiasing, radio);
        p->setPen(QPen(outline, 1));
        p->setBrush(inside);
        if (radio) {
            const qreal side = std::min(r.width(), r.height());
            const QRectF circle(r.center().x() - side / 2, r.center().y() - side / 2, side, side);
            p->drawEllipse(circle);
            if (opt->state & QStyle::State_On) {
                p->setPen(Qt::NoPen);
                p->setBrush(mark);
                const qreal dot = side * 0.5;
                p->drawEllipse(
                    QRectF(circle.center().x() - dot / 2, circle.center().y() - dot / 2, dot, dot));
            }
        } else {
            p->drawRect(r);
            if (opt->state & QStyle::State_On) {
                p->setRenderHint(QPainter::Antialiasing, true);
                QPen pen(mark, std::max<qreal>(1.5, r.width() / 7));
                pen.setCapStyle(Qt::RoundCap);
                pen.setJoinStyle(Qt::RoundJoin);
                p->setPen(pen);
                p->setBrush(Qt::NoBrush);
                QPainterPath tick;
                tick.moveTo(r.left() + r.width() * 0.22, r.top() + r.height() * 0.52);
                tick.lineTo(r.left() + r.width() * 0.42, r.top() + r.height() * 0.72);
                tick.lineTo(r.left() + r.width() * 0.78, r.top() + r.height() * 0.28);
                p->drawPath(tick);
            } else if (opt->state & QStyle::State_NoChange) {
                p->fillRect(r.adjusted(r.width() * 0.25, r.height() * 0.42, -r.width() * 0.25,
                                       -r.height() * 0.42),
                            mark);
            }
        }
        p->restore();
    }
};

// `colour` moved toward `goal` step by step until it keeps `least` against `back` (or reaches
// the goal).
QColor movedUntilReadable(QColor colour, const QColor& goal, const QColor& back, double least) {
    for (int step = 1; step <= 16 && Contrast(colour, back) < least; ++step) {
        const double t = step / 16.0;
        colour = QColor::fromRgbF(colour.redF() + (goal.redF() - colour.redF()) * t,
                                  colour.greenF() + (goal.greenF() - colour.greenF()) * t,
                                  colour.blueF() + (goal.blueF() - colour.blueF()) * t);
    }
    return colour;
}

// The desktop's palette with what a person must read kept readable: the chosen row's text on
// its highlight (4.5:1 as drawn), the highlight (a progress bar's fill) against the window (3:1),
// and the text of a disabled label or box (an explanation in a group that is switched off)
// at 4.5:1, still fainter than the enabled text.
void makeReadable(QPalette& p) {
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        QColor highlight = p.color(group, QPalette::Highlight);
        const QColor text = p.color(group, QPalette::HighlightedText);
        // A margin over 4.5: the style lightens the selection it draws a shade.
        for (int i = 0; i < 40 && (Contrast(text, highlight) < 5.0 ||
                                   Contrast(highlight, p.color(group, QPalette::Window)) < 3.0);
             ++i)
            highlight = Contrast(text, Qt::black) > Contrast(text, Qt::white)
                            ? highlight.darker(106)
                            : highlight.lighter(106);
        p.setColor(group, QPalette::Highlight, highlight);
    }
    const struct {
        QPalette::ColorRole text, back;
    } pairs[] = {{QPalette::WindowText, QPalette::Window},
                 {QPalette::Text, QPalette::Base},
                 {QPalette::ButtonText, QPalette::Button}};
    for (const auto& r : pairs)
        p.setColor(QPalette::Disabled, r.text,
                   movedUntilReadable(p.color(QPalette::Disabled, r.text),
                                      p.color(QPalette::Active, r.text),
                                      p.color(QPalette::Disabled, r.back), 4.5));
}

}  // namespace

QColor ReadableFaded(const QColor& text, const QColor& back) {
    const QColor half((text.red() + back.red()) / 2, (text.green() + back.green()) / 2,
                      (text.blue() + back.blue()) / 2);
    return movedUntilReadable(half, text, back, 4.5);
}

double Contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

void UseReadableStyle() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    const QString base = QApplication::style() ? QApplication::style()->name() : QString();
    QApplication::setStyle(new ReadableStyle(QStyleFactory::create(base)));
    QPalette p = QApplication::palette();
    makeReadable(p);
    QApplication::setPalette(p);
}

}  // namespace platform::ui
