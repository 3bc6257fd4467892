#include "client/contacts/windowbits.h"

#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTextCursor>

#include "client/contacts/seams.h"
#include "client/recordwindows/windowlook.h"

namespace contacts {

void LimitText(QPlainTextEdit* box, int limit) {
    QObject::connect(box, &QPlainTextEdit::textChanged, box, [box, limit] {
        const QString text = box->toPlainText();
        if (text.size() <= limit) return;
        const QSignalBlocker block(box);
        box->setPlainText(text.left(limit));
        box->moveCursor(QTextCursor::End);
    });
}

void PaintUnlessSkinned(QWidget* w) {
    if (!SkinApplied()) recordwindows::PaintBackground(w, recordwindows::LightBlue());
}

}  // namespace contacts
