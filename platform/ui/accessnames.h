#pragma once
// Names a screen reader gives the controls of a window: the label that stands beside a box,
// or a name of its own for a control no label stands beside (a button showing a sign).
#include <QString>

class QLabel;
class QWidget;

namespace platform::ui {

// Makes `label` name `box`: its buddy (Alt and the label's underlined letter go to the box), and
// the box's accessible name as the label reads now (the accessibility layer finds a buddy only
// beside the box, never for a list or grid, nor for the box inside an input control).
// Returns the label, to be laid out.
QLabel* LabelFor(QLabel* label, QWidget* box);

// Names a control no label stands beside (or whose label is not its buddy), and the box it
// hands its focus to: an input control is read as the box inside it.
void NameControl(QWidget* control, const QString& name);

// The text a label shows, as a name is spoken: without its "&" marks and a closing colon.
QString SpokenLabel(const QString& text);

}  // namespace platform::ui
