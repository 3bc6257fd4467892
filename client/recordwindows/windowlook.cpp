#include "client/recordwindows/windowlook.h"

#include <QPalette>
#include <QWidget>
#include <algorithm>

namespace recordwindows {

void PaintBackground(QWidget* w, const QColor& colour) {
    QPalette p = w->palette();
    p.setColor(QPalette::Window, colour);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

void MakeToolWindow(QWidget* w) {
    w->setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                      Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
}

void MakeFixedDialog(QWidget* w) {
    w->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                      Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
}

void FixSize(QWidget* w, int widthTwips, int heightTwips) {
    const QSize hint = w->sizeHint();
    w->setFixedSize(std::max(px(widthTwips), hint.width()), std::max(px(heightTwips), hint.height()));
}

}  // namespace recordwindows
