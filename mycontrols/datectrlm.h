#pragma once
// The date box: a masked box "##/##/####" that takes digits, "/" and backspace, offering the
// date as text (`Text`) and as a date value (`DateVal`); text that is no date reads as "" and
// as the date 0 (30 December 1899).
#include <QDateTime>

#include "mycontrols/inputcontrol.h"

namespace tesmoor {

class DateCtrlM : public InputControl {
    Q_OBJECT
public:
    explicit DateCtrlM(QWidget* parent = nullptr);

    MaskedEditBox* TxtDate() const { return static_cast<MaskedEditBox*>(box()); }

    // 2 and above are ignored: no change, no notice, no error.
    void setBorderStyle(int style) override;
    QString Mask() const;
    void setMask(const QString& mask);
    void Refresh();
    // The day the box shows, at midnight; 30 December 1899 when it shows no date.
    QDateTime DateVal() const;
    // Shows the day of `when` ("dd/MM/yyyy"), or the empty mask for the date 0 and before.
    void setDateVal(const QDateTime& when);
    // The box's text when it is a date, else "".
    QString Text() const;
    // Shows the day of `text` when it is a date, else the empty mask.
    void setText(const QString& text);

    void InitProperties() override;
    void ReadProperties(const platform::com::PropertyBag& bag) override;
    void WriteProperties(platform::com::PropertyBag& bag) const override;

protected:
    void filterKey(short& keyAscii) override;
    QString longestText() const override;
    void boxFocusIn() override;
    void boxFocusOut() override;

private:
    double dateValue() const;  // as a date number
    void putDateVal(double oleDate);

    double storedDateVal_ = 0;
    QString storedText_ = QStringLiteral("0");
};

}  // namespace tesmoor
