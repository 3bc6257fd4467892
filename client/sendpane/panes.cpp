/*
 * Reads the account from the Setup pane's boxes and checks its number, showing a box when the
 * number is not valid. The delivery date dialog goes through a picker that SetDeliveryPicker can
 * replace; an empty picker falls back to FrmDateTimePick.
 */
#include "client/sendpane/panes.h"

#include <QLineEdit>

#include "client/reminders/FrmDateTimePick.h"
#include "client/setuppane/setuppane.h"
#include "mycontrols/integerctrlm.h"
#include "platform/ui/messagebox.h"

namespace sendpane {

namespace {

// One picker shared by every caller, built empty on first use; while it stays empty,
// PickDeliveryTime uses the dialog.
DeliveryPicker& picker() {
    static DeliveryPicker p;
    return p;
}

}  // namespace

SetupBoxes ReadSetupBoxes(const setuppane::SetupPane& setup) {
    return {setup.TxtUser->text(), setup.TxtPassword->text(), setup.TxtSubAcPassword->text(),
            setup.IntMobileCallback->Text()};
}

bool SetupAccountNumber(const SetupBoxes& boxes, qint32& acNo, const QString& consequence) {
    bool numeric = false;
    // The trimmed text must parse whole as an integer from 0 to 9999999. For example, " 1234567 "
    // gives 1234567 and true, while "12345678" or "-5" shows the box and leaves acNo unchanged.
    const qint64 n = boxes.user.trimmed().toLongLong(&numeric);
    if (numeric && n >= 0 && n <= 9999999) {
        acNo = static_cast<qint32>(n);
        return true;
    }
    platform::ui::MsgBox(QStringLiteral("The account number \"%1\" of the Account Setup is not a "
                                        "number of up to 7 digits, so %2")
                             .arg(boxes.user.trimmed(), consequence),
                         platform::ui::OKOnly | platform::ui::Exclamation);
    return false;
}

void SetDeliveryPicker(DeliveryPicker p) { picker() = std::move(p); }

QDateTime PickDeliveryTime() {
    if (picker()) return picker()();
    return FrmDateTimePick::AAASelectDate();
}

}  // namespace sendpane
