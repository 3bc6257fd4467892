/*
 * Shared helpers for the contacts windows: a character cap for multi-line boxes, plus the
 * background and style sheet that depend on whether a skin is applied, put on one window or on
 * each open group and address-book window when the skin changes.
 */
#include "client/contacts/windowbits.h"

#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTextCursor>

#include "client/contacts/FrmAddressBook.h"
#include "client/contacts/FrmGroup.h"
#include "client/contacts/seams.h"
#include "client/records/programflags.h"
#include "client/recordwindows/windowlook.h"
#include "platform/ui/forms.h"

namespace contacts {

void LimitText(QPlainTextEdit* box, int limit) {
    QObject::connect(box, &QPlainTextEdit::textChanged, box, [box, limit] {
        const QString text = box->toPlainText();
        if (text.size() <= limit) return;
        // The blocker stops the shortened text from firing this handler again. Moving the cursor
        // to the end means a paste past the limit leaves it after the last kept character.
        const QSignalBlocker block(box);
        box->setPlainText(text.left(limit));
        box->moveCursor(QTextCursor::End);
    });
}

void PaintUnlessSkinned(QWidget* w) {
    if (!SkinApplied()) recordwindows::PaintBackground(w, recordwindows::LightBlue());
}

void WearSkin(QWidget* window) {
    window->setStyleSheet(SkinApplied() ? mainwindow::SkinSheet() : QString());
}

void WearSkinInOpenWindows() {
    if (auto* w = platform::ui::Forms::loadedOrNull<FrmGroup>()) WearSkin(w);
    if (auto* w = platform::ui::Forms::loadedOrNull<FrmAddressBook>()) WearSkin(w);
}

}  // namespace contacts
