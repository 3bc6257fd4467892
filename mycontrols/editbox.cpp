/*
 * Implements the inner line edit of the controls and its masked variant. Each key goes to the
 * BoxHost first: key down, then its character as key press, then key up. The box acts only on the
 * code or character the host leaves, and rebuilds the Qt event when the host changed it. Typing,
 * pasting and erasing all pass through typeCharacter, eraseBackward and eraseForward, which the
 * masked box overrides to type over fixed positions instead of inserting. Each setter checks its
 * value, throws the invalid-property error for anything out of range, and then updates palette,
 * frame or alignment.
 */
#include "mycontrols/editbox.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

#include "mycontrols/keys.h"
#include "platform/com/hresult.h"

namespace tesmoor {

using platform::com::errors::invalidPropertyValue;

namespace {

// System colours by index, as the palette of this desktop gives them.
QColor systemColor(int index) {
    // The low byte of a system OLE colour picks a role of the current application palette; indices
    // without a case, such as 25 or 26, fall to the Base colour.
    const QPalette p = QApplication::palette();
    switch (index) {
        case 0:
            return p.color(QPalette::Mid);  // scroll bar
        case 1:
            return p.color(QPalette::Window);  // desktop
        case 2:
        case 27:
            return p.color(QPalette::Highlight);  // active caption
        case 3:
        case 28:
            return p.color(QPalette::Mid);  // inactive caption
        case 4:
            return p.color(QPalette::Window);  // menu
        case 5:
            return p.color(QPalette::Base);  // window background
        case 6:
            return p.color(QPalette::Shadow);  // window frame
        case 7:
            return p.color(QPalette::WindowText);  // menu text
        case 8:
            return p.color(QPalette::Text);  // window text
        case 9:
            return p.color(QPalette::HighlightedText);  // caption text
        case 10:
        case 11:
            return p.color(QPalette::Mid);  // borders
        case 12:
            return p.color(QPalette::Dark);  // application workspace
        case 13:
            return p.color(QPalette::Highlight);
        case 14:
            return p.color(QPalette::HighlightedText);
        case 15:
            return p.color(QPalette::Button);
        case 16:
            return p.color(QPalette::Dark);
        case 17:
            return p.color(QPalette::Disabled, QPalette::Text);
        case 18:
            return p.color(QPalette::ButtonText);
        case 19:
            return p.color(QPalette::Mid);
        case 20:
            return p.color(QPalette::Light);
        case 21:
            return p.color(QPalette::Shadow);
        case 22:
            return p.color(QPalette::Midlight);
        case 23:
            return p.color(QPalette::ToolTipText);
        case 24:
            return p.color(QPalette::ToolTipBase);
        default:
            return p.color(QPalette::Base);
    }
}

// A system colour needs the top bit, an index of 28 or less in the low byte and every other bit
// clear, so 0x80000005 passes and 0x80000105 fails. A plain colour needs its top byte zero, so
// 0x00FF0000 passes and 0x01000000 fails.
bool validColor(quint32 ole) {
    if (ole & 0x80000000u) return (ole & 0x7FFFFF00u) == 0 && (ole & 0xFFu) <= 28;
    return (ole & 0xFF000000u) == 0;
}

}  // namespace

QColor EditBox::toColor(quint32 ole) {
    // Plain colours keep red in the low byte: 0x000080FF gives red 0xFF, green 0x80 and blue 0.
    if (ole & 0x80000000u) return systemColor(static_cast<int>(ole & 0xFFu));
    return QColor(ole & 0xFF, (ole >> 8) & 0xFF, (ole >> 16) & 0xFF);
}

EditBox::EditBox(BoxHost* host, QWidget* parent) : QLineEdit(parent), host_(host) {
    setAcceptDrops(false);  // a drop would bypass the key filter
    // The default colours 0x80000005 and 0x80000008 give the palette's window background and
    // window text through systemColor.
    applyColours();
}

void EditBox::applyColours() {
    QPalette p = palette();
    p.setColor(QPalette::Base, toColor(backColor_));
    p.setColor(QPalette::Text, toColor(foreColor_));
    setPalette(p);
}

void EditBox::setAlignmentValue(short a) {
    // Values 0, 1 and 2 pick left, right and centre, and vertical centring is added to each.
    static const Qt::Alignment map[] = {Qt::AlignLeft, Qt::AlignRight, Qt::AlignHCenter};
    if (a < 0 || a > 2) throw invalidPropertyValue();
    alignment_ = a;
    setAlignment(map[a] | Qt::AlignVCenter);
}

void EditBox::setBackColor(quint32 ole) {
    if (!validColor(ole)) throw invalidPropertyValue();
    backColor_ = ole;
    applyColours();
}

void EditBox::setForeColor(quint32 ole) {
    if (!validColor(ole)) throw invalidPropertyValue();
    foreColor_ = ole;
    applyColours();
}

void EditBox::setBorderStyle(long b) {
    if (b < 0 || b > 1) throw invalidPropertyValue();
    borderStyle_ = static_cast<short>(b);
    // The Qt frame shows only for a bordered 3-D box; a bordered flat box gets its line from
    // paintEvent, and border style 0 gets none.
    setFrame(borderStyle_ == 1 && appearance_ == 1);
    update();
}

void EditBox::setAppearance(long a) {
    if (a < 0 || a > 1) throw invalidPropertyValue();
    appearance_ = static_cast<short>(a);
    // This is the same rule as in setBorderStyle, so the two setters may be called in either
    // order.
    setFrame(borderStyle_ == 1 && appearance_ == 1);
    update();
}

void EditBox::setTypedLimit(long n) {
    if (n < 0) throw invalidPropertyValue();
    // A limit lower than the text already there does not cut the text; it only stops further
    // typing.
    limit_ = static_cast<int>(n);
}

// With a selection this is its left end, and without one it is the caret, so SelStart and
// SelLength describe the same range.
int EditBox::selStart() const { return hasSelectedText() ? selectionStart() : cursorPosition(); }

void EditBox::setSelStart(long s) {
    if (s < 0) throw invalidPropertyValue();
    // A start past the end is clamped to the text length, so 10 on "abc" puts the caret at 3;
    // moving the caret also drops any selection.
    setCursorPosition(static_cast<int>(std::min<long>(s, text().size())));
}

int EditBox::selLength() const { return static_cast<int>(selectedText().size()); }

void EditBox::setSelLength(long n) {
    if (n < 0) throw invalidPropertyValue();
    const int start = selStart();
    // The length is clipped at the end of the text: start 2 on "abcde" with a length of 10 selects
    // "cde".
    setSelection(start, static_cast<int>(std::min<long>(n, text().size() - start)));
}

void EditBox::setSelText(const QString& s) { insert(s); }

QSize EditBox::sizeFor(const QString& text) const {
    // As the line edit measures itself: its margins of 2 across and 1 up and down around the
    // text, room for the caret, then the style's frame.
    const QFontMetrics fm(font());
    const QMargins m = textMargins();
    const int w = fm.horizontalAdvance(text) + 1 + 2 * 2 + m.left() + m.right();
    // The height counts at least 14 pixels for the line, whatever the font's own height.
    const int h = std::max(fm.height(), 14) + 2 * 1 + m.top() + m.bottom();
    QStyleOptionFrame opt;
    initStyleOption(&opt);
    return style()->sizeFromContents(QStyle::CT_LineEdit, &opt, QSize(w, h), this);
}

void EditBox::setTextAsProgram(const QString& t) {
    setText(t);
    setCursorPosition(0);
}

// The selection is subtracted because the typed character replaces it: with a limit of 5, "abcde"
// with "cd" selected counts as 3, and the key goes in.
void EditBox::typeCharacter(QChar c) {
    // The limit holds for typing only; text written by the program may be longer. A key the
    // full box refuses is heard, as on the desktop the controls came from.
    if (limit_ > 0 && text().size() - selectedText().size() >= limit_) {
        QApplication::beep();
        return;
    }
    insert(QString(c));
}

void EditBox::eraseBackward() { backspace(); }
void EditBox::eraseForward() { del(); }

void EditBox::pasteAsTyped() {
    // Clipboard text is typed one character at a time, so the limit applies, and in the masked box
    // so does the mask; tabs, line breaks and other codes below 32 are dropped.
    const QString t = QApplication::clipboard()->text();
    if (t.isEmpty()) return;
    for (QChar c : t)
        if (c.unicode() >= 32) typeCharacter(c);
}

// Acts on keys that type no character. Shift+Delete copies and then erases, Shift+Insert pastes
// through the typing path, Ctrl+Insert copies, and caret keys go to QLineEdit; every other key is
// ignored so that the window's shortcuts see it.
void EditBox::keyDownAction(QKeyEvent* e) {
    const auto m = e->modifiers();
    switch (e->key()) {
        case Qt::Key_Delete:
            if (m & Qt::ShiftModifier) copy();
            eraseForward();
            return;
        case Qt::Key_Insert:
            if (m & Qt::ShiftModifier)
                pasteAsTyped();
            else if (m & Qt::ControlModifier)
                copy();
            return;
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            QLineEdit::keyPressEvent(e);
            return;
        default:
            e->ignore();  // the window's own shortcuts
    }
}

void EditBox::keyPressEvent(QKeyEvent* e) {
    // keys::keyCode gives 0 for a key the host is not told about, and original keeps that case
    // apart from a host that cleared the code.
    const short original = keys::keyCode(*e);
    short code = original;
    short shift = keys::shiftMask(e->modifiers());
    if (code != 0) host_->boxKeyDown(code, shift);
    // Ctrl+A selects the whole text, as every text box of this desktop does, unless the host
    // took or changed the key; its character (code 1) still goes to the host after.
    if (code == 65 && shift == 2) selectAll();

    // A negative character code means the key types nothing, so only its key-down action runs.
    const int ch = keys::characterCode(*e);
    if (ch < 0) {
        // There are four outcomes. A key the host never saw is ignored, so it goes on to the
        // parent. One the host zeroed is consumed. One left unchanged is acted on as it is. One
        // the host changed is replayed as a new event.
        if (original == 0) {
            e->ignore();
        } else if (code == 0) {
            e->accept();  // the host took the key
        } else if (code == original && shift == keys::shiftMask(e->modifiers())) {
            keyDownAction(e);
        } else {
            // The replayed event is built only from the host's code and shift, so the action
            // follows the key the host asked for, not the key that was pressed.
            QKeyEvent changed(QEvent::KeyPress, keys::qtKey(code), keys::modifiersOf(shift));
            keyDownAction(&changed);
        }
        return;
    }

    // The host may change ascii or set it to 0, and applyTyped acts on whatever value is left.
    short ascii = static_cast<short>(ch);
    host_->boxKeyPress(ascii);
    const bool dialogKey =
        e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape;
    applyTyped(ascii);
    // Enter and Escape still belong to the window's default and cancel buttons.
    if (dialogKey)
        e->ignore();
    else
        e->accept();
}

void EditBox::applyTyped(short ascii) {
    // 8 erases back, codes below 32 other than 8 and 127 do nothing, and printable codes pass
    // through keys::fromAnsi, so the character shown is the one the host left.
    if (ascii == 8)
        eraseBackward();
    else if (ascii >= 32 && ascii != 127)
        typeCharacter(keys::fromAnsi(ascii));
}

void EditBox::inputMethodEvent(QInputMethodEvent* e) {
    // Text composed by an input method is typed character by character through the same
    // KeyPress and filter as keys; the composition in progress is not shown.
    for (QChar c : e->commitString()) {
        short ascii = keys::ansiCode(c);
        host_->boxKeyPress(ascii);
        applyTyped(ascii);
    }
    e->accept();
}

void EditBox::keyReleaseEvent(QKeyEvent* e) {
    // A release follows the same hand-off as a press. A key with no code goes straight to
    // QLineEdit, one the host zeroes in KeyUp is consumed, and otherwise a release rebuilt from
    // the host's code and shift goes on.
    short code = keys::keyCode(*e);
    short shift = keys::shiftMask(e->modifiers());
    if (code == 0) {
        QLineEdit::keyReleaseEvent(e);
        return;
    }
    host_->boxKeyUp(code, shift);
    if (code == 0) {
        e->accept();
        return;
    }
    QKeyEvent changed(QEvent::KeyRelease, keys::qtKey(code), keys::modifiersOf(shift));
    QLineEdit::keyReleaseEvent(&changed);
}

void EditBox::focusInEvent(QFocusEvent* e) {
    QLineEdit::focusInEvent(e);
    // host_ is null after releaseHost, which the focus-out sent from the control's destructor
    // depends on.
    if (host_) host_->boxFocusIn();
}

void EditBox::focusOutEvent(QFocusEvent* e) {
    QLineEdit::focusOutEvent(e);
    if (host_) host_->boxFocusOut();
}

void EditBox::paintEvent(QPaintEvent* e) {
    QLineEdit::paintEvent(e);
    if (borderStyle_ == 1 && appearance_ == 0) {  // flat: a plain line instead of the sunken frame
        QPainter p(this);
        p.setPen(palette().color(QPalette::WindowText));
        // The rectangle is shrunk by one pixel on the right and bottom so that the one-pixel pen
        // stays inside the widget.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

// ---------------------------------------------------------------------------------------------

MaskedEditBox::MaskedEditBox(BoxHost* host, QWidget* parent) : EditBox(host, parent) {
    // Pasting and dropping would bypass the mask.
    setContextMenuPolicy(Qt::NoContextMenu);
    setAcceptDrops(false);
}

void MaskedEditBox::setMask(const QString& mask) {
    // Each mask character except "<" and ">" becomes one slot, and the text holds exactly one
    // character per slot. "##/##" gives four placeholders and one literal, "\#9" gives a literal
    // "#" and a "9" placeholder, and a trailing backslash stays a literal backslash.
    std::vector<Slot> parsed;
    for (int i = 0; i < mask.size(); ++i) {
        const QChar c = mask[i];
        if (c == u'\\' && i + 1 < mask.size()) {
            parsed.push_back({true, mask[++i]});
        } else if (QStringLiteral("#9?Aa&C").contains(c)) {
            parsed.push_back({false, c});
        } else if (c == u'<' || c == u'>') {
            continue;  // case conversion marks take no position
        } else {
            parsed.push_back({true, c});
        }
    }
    mask_ = mask;
    slots_ = std::move(parsed);
    // The typed limit becomes the slot count. An empty mask keeps the previous limit and turns the
    // box back to plain editing, because every override checks slots_ first.
    if (!slots_.empty()) setTypedLimit(static_cast<long>(slots_.size()));
    setText(emptyText());
    setCursorPosition(0);
}

QString MaskedEditBox::emptyText() const {
    QString t;
    for (const Slot& s : slots_) t += s.literal ? s.ch : prompt_;
    return t;
}

QString MaskedEditBox::filledText(QChar c) const {
    QString t;
    for (const Slot& s : slots_) t += s.literal ? s.ch : c;
    return t;
}

bool MaskedEditBox::accepts(const Slot& s, QChar c) const {
    switch (s.ch.unicode()) {
        case u'#':
            // "#" wants an ASCII digit; "9" and "a" also take the prompt, so typing the prompt
            // there blanks the position.
            return c.isDigit() && c.unicode() < 128;
        case u'9':
            return (c.isDigit() && c.unicode() < 128) || c == prompt_;
        case u'?':
            return c.isLetter();
        case u'A':
            return c.isLetterOrNumber();
        case u'a':
            return c.isLetterOrNumber() || c == prompt_;
        default:
            return true;  // "&" and "C"
    }
}

bool MaskedEditBox::fits(const QString& t) const {
    // A text fits when it has one character per slot, each literal is in place, and every other
    // position holds the prompt or a character its class accepts. With "##/##" and a blank prompt,
    // "1 /23" fits and "12-34" does not.
    if (t.size() != static_cast<qsizetype>(slots_.size())) return false;
    for (size_t i = 0; i < slots_.size(); ++i) {
        const Slot& s = slots_[i];
        const QChar c = t[static_cast<qsizetype>(i)];
        if (s.literal ? c != s.ch : (c != prompt_ && !accepts(s, c))) return false;
    }
    return true;
}

void MaskedEditBox::setMaskedText(const QString& t) {
    // Without a mask, any text is written.
    if (!slots_.empty() && !fits(t)) throw invalidPropertyValue();
    setTextAsProgram(t);
}

void MaskedEditBox::clearRange(QString& t, int from, int to) const {
    // Literals are never cleared, and the range stops at the end of the text.
    for (int i = from; i < to && i < t.size(); ++i)
        if (!slots_[static_cast<size_t>(i)].literal) t[i] = prompt_;
}

void MaskedEditBox::setSelText(const QString& s) {
    if (slots_.empty()) {
        EditBox::setSelText(s);
        return;
    }
    for (QChar c : s) typeCharacter(c);
}

void MaskedEditBox::typeCharacter(QChar c) {
    if (slots_.empty()) {
        EditBox::typeCharacter(c);
        return;
    }
    QString t = text();
    // Text that no longer fits the mask, for example after a plain setText, is replaced by the
    // empty mask before typing on it.
    if (!fits(t)) t = emptyText();
    int pos = cursorPosition();
    if (hasSelectedText()) {
        pos = selectionStart();
        clearRange(t, pos, pos + static_cast<int>(selectedText().size()));
    }
    const int n = static_cast<int>(slots_.size());
    // Literals are skipped to reach the next slot the user fills, so typing while the caret is at
    // a "/" fills the position after it.
    int i = pos;
    while (i < n && slots_[static_cast<size_t>(i)].literal) ++i;
    if (i < n && accepts(slots_[static_cast<size_t>(i)], c)) {
        t[i] = c;
        // The caret also skips the literals that follow: with "##/##", typing "2" at position 1
        // leaves the caret at 3.
        int next = i + 1;
        while (next < n && slots_[static_cast<size_t>(next)].literal) ++next;
        setText(t);
        setCursorPosition(next);
        return;
    }
    // A typed literal: just behind the same literal it stays put, otherwise it jumps past the
    // next one, so "1/2/2010" and "01/02/2010" both land in the right places.
    if (pos > 0 && slots_[static_cast<size_t>(pos - 1)].literal &&
        slots_[static_cast<size_t>(pos - 1)].ch == c) {
        // The text is written back only when a cleared selection changed it.
        if (t != text()) setText(t);
        setCursorPosition(pos);
        return;
    }
    // The search starts at the caret, so a literal behind the caret is never the target of the
    // jump.
    for (int j = pos; j < n; ++j) {
        if (slots_[static_cast<size_t>(j)].literal && slots_[static_cast<size_t>(j)].ch == c) {
            if (t != text()) setText(t);
            setCursorPosition(j + 1);
            return;
        }
    }
    // Anything else does not fit the mask and is refused.
}

// Backspace blanks the nearest slot the user fills before the caret, stepping over literals. On
// "12/34" with the caret at 3, it blanks "2" at position 1 and leaves the caret there.
void MaskedEditBox::eraseBackward() {
    if (slots_.empty()) {
        EditBox::eraseBackward();
        return;
    }
    QString t = text();
    if (!fits(t)) t = emptyText();
    if (hasSelectedText()) {
        const int from = selectionStart();
        clearRange(t, from, from + static_cast<int>(selectedText().size()));
        setText(t);
        setCursorPosition(from);
        return;
    }
    int i = cursorPosition() - 1;
    while (i >= 0 && slots_[static_cast<size_t>(i)].literal) --i;
    // Nothing happens at the start, or when only literals lie before the caret.
    if (i < 0) return;
    t[i] = prompt_;
    setText(t);
    setCursorPosition(i);
}

void MaskedEditBox::eraseForward() {
    if (slots_.empty()) {
        EditBox::eraseForward();
        return;
    }
    QString t = text();
    if (!fits(t)) t = emptyText();
    // Delete blanks the first slot the user fills at or after the caret, or clears the selection,
    // and the caret stays at pos, unlike backspace.
    const int pos = hasSelectedText() ? selectionStart() : cursorPosition();
    if (hasSelectedText()) {
        clearRange(t, pos, pos + static_cast<int>(selectedText().size()));
    } else {
        int i = pos;
        while (i < static_cast<int>(slots_.size()) && slots_[static_cast<size_t>(i)].literal) ++i;
        // Only literals remain to the right, so there is nothing to erase.
        if (i >= static_cast<int>(slots_.size())) return;
        t[i] = prompt_;
    }
    setText(t);
    setCursorPosition(pos);
}

}  // namespace tesmoor
