#pragma once
// An icon whose pictures are made when they are first drawn or asked for. The style's stock
// pictures cost a look through the desktop's icon theme and a decode of every size they come
// in, which a window need not pay before it is on the screen.
#include <QIcon>
#include <QSize>
#include <QStyle>
#include <functional>

class QLabel;
class QWidget;

namespace platform::ui {

// `make` must give a picture (a non-null icon): the icon says it has one before it is made.
QIcon DeferredIcon(std::function<QIcon()> make);

// The stock picture `which` of `widget`'s style (of the application's once the widget is gone).
QIcon DeferredStandardIcon(const QWidget* widget, QStyle::StandardPixmap which);

// Gives `label` the icon's picture at `size` when the label is first shown, so a label on a page
// nobody opens never makes it.
void SetPixmapWhenShown(QLabel* label, QIcon icon, QSize size);

}  // namespace platform::ui
