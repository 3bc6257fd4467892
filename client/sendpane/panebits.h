#pragma once
// Small pieces the three panes build with.
#include <QPushButton>
#include <QString>
#include <exception>

namespace sendpane {

inline QPushButton* button(QWidget* parent, const char* name, const QString& caption,
                           const QString& tip = QString()) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    if (!tip.isEmpty()) b->setToolTip(tip);
    return b;
}

// Runs one step of a sequence whose next step goes on after a failure of this one.
template <typename F>
void tolerant(F&& step) {
    try {
        step();
    } catch (const std::exception&) {
    }
}

}  // namespace sendpane
