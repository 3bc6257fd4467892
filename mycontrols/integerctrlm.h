#pragma once
// The whole-number box: digits and backspace only, the number kept as `Val`.
#include "mycontrols/inputcontrol.h"

namespace tesmoor {

class IntegerCtrlM : public TextBoxControl {
    Q_OBJECT
public:
    explicit IntegerCtrlM(QWidget* parent = nullptr);

    // The box's text as it stands; writing it recomputes Val.
    QString Text() const;
    void setText(const QString& text);
    QString ToolTipText() const;
    void setToolTipText(const QString& text);
    // The number; reading throws platform::RuntimeError 6 when a loaded value does not fit.
    std::int32_t Val() const;
    void setVal(std::int32_t value);

    void InitProperties() override;
    void ReadProperties(const platform::com::PropertyBag& bag) override;
    void WriteProperties(platform::com::PropertyBag& bag) const override;

protected:
    void filterKey(short& keyAscii) override;
    QString longestText() const override;
    void onBoxTextChanged() override;
    void boxFocusIn() override;
    void boxFocusOut() override;

private:
    platform::com::Variant m_Val{std::int16_t(0)};
};

}  // namespace tesmoor
