#pragma once
// What the main window's Send, Sent Messages and Replies panes share: the account as the Setup
// pane's boxes hold it, and the delivery date dialog.
#include <QDateTime>
#include <QString>
#include <functional>

namespace setuppane {
class SetupPane;
}

namespace sendpane {

// The Setup pane's account boxes as they stand now: sends, cancels and status requests use
// them even when not saved.
struct SetupBoxes {
    QString user;
    QString password;
    QString subAcPassword;
    QString callback;
};
SetupBoxes ReadSetupBoxes(const setuppane::SetupPane& setup);
// The account number of the boxes as a whole number of up to 7 digits. Otherwise a box names
// the text and says `consequence`, and the result is false.
bool SetupAccountNumber(const SetupBoxes& boxes, qint32& acNo, const QString& consequence);

// The delivery date and time dialog: the moment chosen, or an invalid value when cancelled
// (the dialog stores the zone chosen as SMS\TimeZone). By default FrmDateTimePick.
using DeliveryPicker = std::function<QDateTime()>;
void SetDeliveryPicker(DeliveryPicker picker);  // empty: the default
QDateTime PickDeliveryTime();

}  // namespace sendpane
