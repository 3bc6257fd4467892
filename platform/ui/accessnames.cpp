#include "platform/ui/accessnames.h"

#include <QAbstractItemView>
#include <QLabel>

namespace platform::ui {

QString SpokenLabel(const QString& text) {
    QString s;
    s.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // "&x" shows x underlined, "&&" shows one "&".
        if (text.at(i) == u'&' && ++i == text.size()) break;
        s += text.at(i);
    }
    s = s.simplified();
    if (s.endsWith(u':')) s.chop(1);
    return s.trimmed();
}

QLabel* LabelFor(QLabel* label, QWidget* box) {
    label->setBuddy(box);
    // Named as well: lists and grids are read by their own name only, never by a buddy, and a
    // box inside an input control, or one whose label a layout has not yet put beside it, would
    // not find its buddy.
    NameControl(box, SpokenLabel(label->text()));
    return label;
}

void NameControl(QWidget* control, const QString& name) {
    for (QWidget* w = control; w; w = w->focusProxy()) w->setAccessibleName(name);
}

}  // namespace platform::ui
