#pragma once
// The inner boxes of the controls: a one-line edit that hands every key to its control first
// (key down, typed character, key up) and acts only on what the control leaves, keeps the box
// settings the controls pass through (colours as OLE colour values, border, 3-D look, typed
// length limit), and a masked variant for the date box.
#include <QLineEdit>
#include <vector>

namespace tesmoor {

// What the box tells its control.
class BoxHost {
public:
    virtual ~BoxHost() = default;
    virtual void boxKeyDown(short& keyCode, short& shift) = 0;
    // Raises the host's KeyPress and applies the control's key filter; 0 swallows the key.
    virtual void boxKeyPress(short& keyAscii) = 0;
    virtual void boxKeyUp(short& keyCode, short& shift) = 0;
    virtual void boxFocusIn() {}
    virtual void boxFocusOut() {}
};

class EditBox : public QLineEdit {
    Q_OBJECT
public:
    EditBox(BoxHost* host, QWidget* parent);

    // The host is going: the box tells it nothing more. A control destroyed while its box has
    // the focus still hands the box a focus-out from the widget's own destructor.
    void releaseHost() { host_ = nullptr; }

    // Settings; each setter throws platform::RuntimeError 380 for a value the box refuses.
    short alignmentValue() const { return alignment_; }
    void setAlignmentValue(short a);
    quint32 backColor() const { return backColor_; }
    void setBackColor(quint32 ole);
    quint32 foreColor() const { return foreColor_; }
    void setForeColor(quint32 ole);
    short borderStyle() const { return borderStyle_; }
    void setBorderStyle(long b);
    short appearance() const { return appearance_; }
    void setAppearance(long a);
    int typedLimit() const { return limit_; }  // 0: no limit
    void setTypedLimit(long n);
    int selStart() const;
    void setSelStart(long s);
    int selLength() const;
    void setSelLength(long n);
    QString selText() const { return selectedText(); }
    virtual void setSelText(const QString& s);

    // The size that shows `text` whole in this box's font and frame.
    QSize sizeFor(const QString& text) const;

    // Text written by the program: the caret goes back to the start, as after any such write.
    void setTextAsProgram(const QString& t);

    // Editing as typing does it.
    virtual void typeCharacter(QChar c);
    virtual void eraseBackward();
    virtual void eraseForward();

    // An OLE colour (0x00BBGGRR, or 0x800000nn for a system colour) as the screen shows it.
    static QColor toColor(quint32 ole);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void applyColours();

private:
    void keyDownAction(QKeyEvent* e);
    void applyTyped(short keyAscii);
    void pasteAsTyped();

    BoxHost* host_;
    short alignment_ = 0;
    quint32 backColor_ = 0x80000005;
    quint32 foreColor_ = 0x80000008;
    short borderStyle_ = 1;
    short appearance_ = 1;
    int limit_ = 0;
};

// The masked box: "#" a digit, "9" an optional digit, "?" a letter, "A"/"a" a letter or digit,
// "&"/"C" any character, "\" makes the next character literal, anything else is a literal.
// Each position is typed over; the prompt character fills empty positions.
class MaskedEditBox : public EditBox {
    Q_OBJECT
public:
    MaskedEditBox(BoxHost* host, QWidget* parent);

    QString mask() const { return mask_; }
    // Sets the mask and empties the box to it.
    void setMask(const QString& mask);
    QChar promptChar() const { return prompt_; }
    // The text of an empty box: literals in place, prompts elsewhere.
    QString emptyText() const;
    // The mask's text with `c` in every place the user fills.
    QString filledText(QChar c) const;
    // Writes the whole text; throws RuntimeError 380 when it does not fit the mask.
    void setMaskedText(const QString& t);

    void setSelText(const QString& s) override;
    void typeCharacter(QChar c) override;
    void eraseBackward() override;
    void eraseForward() override;

private:
    struct Slot {
        bool literal;
        QChar ch;  // the literal, or the placeholder's class
    };
    bool accepts(const Slot& s, QChar c) const;
    bool fits(const QString& t) const;
    void clearRange(QString& t, int from, int to) const;

    QString mask_;
    QChar prompt_ = u' ';
    std::vector<Slot> slots_;
};

}  // namespace tesmoor
