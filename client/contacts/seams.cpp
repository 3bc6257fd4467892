/*
 * Keeps the date picker and accounting pickers that other windows install, and gives access to the
 * main window's shared values by reference.
 */
#include "client/contacts/seams.h"

#include "client/records/programflags.h"
#include "platform/db/connection.h"
#include "platform/ui/messagebox.h"

namespace contacts {
namespace {
DeliveryDatePicker* datePicker = nullptr;
AccountingPickers* pickers = nullptr;
}  // namespace

qint16& LinkMode() { return mainwindow::AppliedLinkMode(); }

bool& SkinApplied() { return mainwindow::SkinApplied(); }

void SetDeliveryDatePicker(DeliveryDatePicker* p) { datePicker = p; }

QDateTime SelectDeliveryDate() {
    if (datePicker) return datePicker->AAASelectDate();
    platform::ui::MsgBox(NoDatePickerMessage, platform::ui::Information);
    // With no picker installed, the user is told so and the zero date comes back, the same as a
    // cancelled choice.
    return platform::db::dateZero();
}

void SetAccountingPickers(AccountingPickers* p) { pickers = p; }
AccountingPickers* Pickers() { return pickers; }

}  // namespace contacts
