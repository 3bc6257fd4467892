#include "client/recordwindows/MaskEdBox.h"

namespace recordwindows {

MaskEdBox::MaskEdBox(QWidget* parent) : QLineEdit(parent) {}

void MaskEdBox::setMask(const QString& mask) {
    mask_ = mask;
    apply();
}

void MaskEdBox::setPromptChar(QChar c) {
    prompt_ = c;
    apply();
}

void MaskEdBox::apply() {
    // A digit place may stay empty while typing; the window checks the whole entry later.
    static const QString special = QStringLiteral("AaNnXx90Dd#HhBb><![]{}\\;");
    QString qtMask;
    for (QChar c : mask_) {
        if (c == u'#') {
            qtMask += u'9';
        } else {
            if (special.contains(c)) qtMask += u'\\';
            qtMask += c;
        }
    }
    setInputMask(mask_.isEmpty() ? QString() : qtMask + u';' + prompt_);
    setMaxLength(mask_.size());
    clear();
}

QString MaskEdBox::Text() const { return mask_.isEmpty() ? text() : displayText(); }

}  // namespace recordwindows
