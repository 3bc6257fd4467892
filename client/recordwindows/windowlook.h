#pragma once
// Sizes and colours the windows were designed with.
#include <QColor>
#include <QString>

class QLabel;
class QPushButton;
class QWidget;

namespace recordwindows {

// Designs measure in twips; 15 to a pixel at the usual 96 dots per inch.
constexpr int px(int twips) { return twips / 15; }

// The light blue behind the program's own windows.
inline QColor LightBlue() { return QColor(182, 209, 245); }
void PaintBackground(QWidget* w, const QColor& colour);

// A fixed window with a title and a close box only (no minimise or maximise box), kept out
// of the taskbar.
void MakeToolWindow(QWidget* w);
// Fixes the size at the design's, or larger where the laid-out controls need more room.
void FixSize(QWidget* w, int widthTwips, int heightTwips);

// A label that shows its text as plain text whatever it holds (outside texts are never markup).
QLabel* PlainLabel(const QString& text, QWidget* parent, bool bold = false);
// A button that is no default button of its window unless made one; Enter presses it when it
// has the focus (platform::ui::EnterPressesFocusedButton).
QPushButton* Button(const QString& text, QWidget* parent, bool bold = false);
// The same with the object name by which code and tests find it, and a tip when one is given.
QPushButton* NamedButton(QWidget* parent, const char* name, const QString& caption,
                         const QString& tip = QString());
void SetBold(QWidget* w);

}  // namespace recordwindows
