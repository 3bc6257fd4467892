#pragma once
// Readability of a shown window's texts: the contrast between each text's colour and what is
// painted behind it, by the relative-luminance rule of the web accessibility guidelines.
#include <QColor>

class QImage;
class QRect;
class QWidget;

namespace testsupport {

// 0 for black, 1 for white.
double relativeLuminance(const QColor& colour);

// The colour most of `area` of `image` shows: behind a line of text, its background.
QColor commonestColour(const QImage& image, const QRect& area);

// From 1:1 (the same colour) to 21:1 (black on white); the order of the two does not matter.
double contrastRatio(const QColor& a, const QColor& b);

// Fails the test for every visible text on `window` (labels, check boxes, radio and push
// buttons, group titles, text boxes, the cells of lists and grids, chosen rows in their
// selection colours, and the captions of tabs; of what is disabled, the labels, text boxes and
// tabs) whose colour keeps less than `least` contrast with the background it is drawn on. The
// background is read from the window as drawn, so palettes and style sheets both count; the
// text colour from the palette the widget ends with after its style sheet is applied (a tab's
// from its pixels).
void expectReadableTexts(QWidget* window, double least = 4.5);

}  // namespace testsupport
