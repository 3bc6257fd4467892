/*
 * Helpers that give the record windows their designed look: background colour, tool-window flags,
 * a fixed size from twips, bold text, and labels and buttons built in one call.
 */
#include "client/recordwindows/windowlook.h"

#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QWidget>
#include <algorithm>

namespace recordwindows {

void PaintBackground(QWidget* w, const QColor& colour) {
    QPalette p = w->palette();
    p.setColor(QPalette::Window, colour);
    w->setPalette(p);
    // Without autoFillBackground a child widget does not paint its Window colour.
    w->setAutoFillBackground(true);
}

void MakeToolWindow(QWidget* w) {
    w->setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                      Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
}

void FixSize(QWidget* w, int widthTwips, int heightTwips) {
    const QSize hint = w->sizeHint();
    // A design of 4500 by 3000 twips asks for 300 by 200 pixels. A size hint 320 wide keeps 320.
    w->setFixedSize(std::max(px(widthTwips), hint.width()),
                    std::max(px(heightTwips), hint.height()));
}

void SetBold(QWidget* w) {
    QFont f = w->font();
    f.setBold(true);
    w->setFont(f);
}

QLabel* PlainLabel(const QString& text, QWidget* parent, bool bold) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    if (bold) SetBold(l);
    return l;
}

QPushButton* Button(const QString& text, QWidget* parent, bool bold) {
    auto* b = new QPushButton(text, parent);
    // Not auto-default, so focusing the button in a dialog does not make it the default button.
    b->setAutoDefault(false);
    if (bold) SetBold(b);
    return b;
}

QPushButton* NamedButton(QWidget* parent, const char* name, const QString& caption,
                         const QString& tip) {
    QPushButton* b = Button(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    if (!tip.isEmpty()) b->setToolTip(tip);
    return b;
}

}  // namespace recordwindows
