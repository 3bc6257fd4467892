#pragma once
// What these windows need of windows built elsewhere: the main window's program-wide values,
// the delivery date picker and the accounting contact pickers (the main window hears of chosen
// recipients and address-book changes through the messaging client's notices). Each installs itself
// here when it exists; until then a call does nothing or says plainly that the feature is not
// available.
#include <QDateTime>
#include <QString>

namespace contacts {

// Program-wide values the main window keeps: the linked program (4 MYOB, 7 QuickBooks) and
// whether an appearance profile is applied (then windows keep the profile's colours).
qint16& LinkMode();
bool& SkinApplied();

// The delivery date and time dialog: the moment chosen (it stores the chosen time zone in
// SMS\TimeZone as it closes), or the date 0 when cancelled.
class DeliveryDatePicker {
public:
    virtual ~DeliveryDatePicker() = default;
    virtual QDateTime AAASelectDate() = 0;
};
void SetDeliveryDatePicker(DeliveryDatePicker* p);
// Without a picker installed, a box says delayed delivery is not available and the date 0
// comes back, as a cancelled dialog.
QDateTime SelectDeliveryDate();
inline const QString NoDatePickerMessage =
    QStringLiteral("Choosing a delivery date is not available in this version.");

// The accounting programs' contact pickers. In group mode they store each chosen contact as a
// member of the group and call FrmGroup::aaaRefreshListDisplayed; in builder mode they hand it
// to FrmSendList::AAASupplyDetails.
class AccountingPickers {
public:
    virtual ~AccountingPickers() = default;
    virtual void AAAChooseGroup(int linkMode, qint32 group) = 0;
    virtual void AAAChoose4MsgBuilder(int linkMode) = 0;
};
void SetAccountingPickers(AccountingPickers* p);
AccountingPickers* Pickers();
inline const QString NoPickerMessage = QStringLiteral(
    "Choosing contacts from the accounting program is not available in this "
    "version.");

}  // namespace contacts
