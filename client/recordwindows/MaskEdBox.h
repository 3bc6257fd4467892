#pragma once
// The masked edit box of the card window: each "#" of the mask takes one digit, every other
// character stands as typed; empty places show the prompt character, and Text reads them too.
#include <QLineEdit>

namespace recordwindows {

class MaskEdBox : public QLineEdit {
    Q_OBJECT
public:
    explicit MaskEdBox(QWidget* parent = nullptr);

    QString Mask() const { return mask_; }
    // Sets the mask and empties the box to it; MaxLength follows the mask.
    void setMask(const QString& mask);
    QChar PromptChar() const { return prompt_; }
    void setPromptChar(QChar c);
    // The box as shown: digits typed, literals, and the prompt character in every empty place.
    QString Text() const;
    int MaxLength() const { return maxLength(); }

private:
    void apply();
    QString mask_;
    QChar prompt_ = u'_';
};

}  // namespace recordwindows
