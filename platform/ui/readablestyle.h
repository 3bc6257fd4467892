#pragma once
// The program's style: the desktop's own, except that the marks of check boxes and option
// buttons always stand out from what they are drawn on. An appearance profile may colour a
// panel so that the desktop's outline (a shade of that panel) all but vanishes; here the box's
// outline, its inside and its tick or dot each keep at least 3:1 against what surrounds them.
class QColor;

namespace platform::ui {

// Installs the style for the application once; later calls do nothing.
void UseReadableStyle();

// A disabled text's colour on `back`: half way from `text` to `back`, so it looks switched off,
// but no fainter than 4.5:1, so it can still be read.
QColor ReadableFaded(const QColor& text, const QColor& back);

// The contrast of two colours by the relative-luminance rule (1 to 21).
double Contrast(const QColor& a, const QColor& b);

}  // namespace platform::ui
