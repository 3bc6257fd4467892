#pragma once
// The amount box: digits and one decimal point, shown with two decimals once the user leaves
// it, handed to the host as currency by CVal().
#include "mycontrols/inputcontrol.h"

namespace tesmoor {

class MoneyCtrlM : public TextBoxControl {
    Q_OBJECT
public:
    explicit MoneyCtrlM(QWidget* parent = nullptr);

    // The amount of the box's text with two decimals (the box itself is left as it is).
    QString Text() const;
    // Shows the amount of `text` with two decimals.
    void setText(const QString& text);
    // The amount rounded to four decimals; throws platform::RuntimeError 6 ("Overflow") outside
    // the currency range.
    platform::com::Currency CVal() const;

    void ReadProperties(const platform::com::PropertyBag& bag) override;
    void WriteProperties(platform::com::PropertyBag& bag) const override;

protected:
    void filterKey(short& keyAscii) override;
    QString longestText() const override;
    void boxFocusIn() override;
    void boxFocusOut() override;
};

}  // namespace tesmoor
