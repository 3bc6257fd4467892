#pragma once
// A host window for the controls in tests: its own font (the ambient font), key typing into a
// control's box, focus changes, and a record of the controls' change notices.
#include <QApplication>
#include <QFocusEvent>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include "mycontrols/inputcontrol.h"
#include "platform/testsupport/qtprint.h"

namespace testhost {

inline QFont hostFont() {
    QFont f(QStringLiteral("Host Sans"));
    f.setPointSizeF(11);
    return f;
}

class HostWindow : public QWidget {
public:
    HostWindow() { setFont(hostFont()); }
};

inline void focusIn(QWidget* box) {
    QFocusEvent e(QEvent::FocusIn, Qt::MouseFocusReason);
    QApplication::sendEvent(box, &e);
}

inline void focusOut(QWidget* box) {
    QFocusEvent e(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(box, &e);
}

inline QStringList notices(const QSignalSpy& spy) {
    QStringList r;
    for (const auto& args : spy) r << args.at(0).toString();
    return r;
}

}  // namespace testhost
