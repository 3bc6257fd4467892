/*
 * Gives the contacts and accounting parts their real windows. It implements their seam interfaces
 * with small classes that forward each call to the main window, the group list, the send list, the
 * date picker or the accounting link functions. `installProgramWindows` registers one instance of
 * each, then installs the start wizard host and the pickup reviewer.
 */
#include "client/app/programwindows.h"

#include <QWidget>

#include "client/accounting/clienthooks.h"
#include "client/contacts/FrmGroup.h"
#include "client/contacts/FrmSendList.h"
#include "client/contacts/seams.h"
#include "client/mainwindow/FrmStartWizard.h"
#include "client/mainwindow/frmSMSClient.h"
#include "client/mainwindow/mainwindowhost.h"
#include "client/mainwindow/otherparts.h"
#include "client/records/programflags.h"
#include "client/reminders/FrmDateTimePick.h"
#include "client/reminders/FrmSMSPickup.h"
#include "platform/db/connection.h"
#include "platform/ui/forms.h"

namespace startup {

namespace {

using platform::ui::Forms;

// The recipient list lives on the main window, which is loaded for it when needed.
void addToRecipients(const QString& entry, qint32 contactId) {
    mainwindow::MainWindowWindows::loaded()->AAAAdd2Send2List(entry, contactId);
}

// An invalid `QDateTime` from the picker, when nothing was chosen, is returned as the database's
// zero date.
class DatePicker : public contacts::DeliveryDatePicker {
public:
    QDateTime AAASelectDate() override {
        const QDateTime chosen = FrmDateTimePick::AAASelectDate();
        return chosen.isValid() ? chosen : platform::db::dateZero();
    }
};

// Passes the link mode and group unchanged to the accounting functions.
class Pickers : public contacts::AccountingPickers {
public:
    void AAAChooseGroup(int linkMode, qint32 group) override {
        accounting::AddGroupMembersFromLinkedProgram(linkMode, group);
    }
    void AAAChoose4MsgBuilder(int linkMode) override {
        accounting::ChooseForMessageBuilder(linkMode);
    }
};

// Accounting calls land here. The group list is refreshed only if `FrmGroup` is already loaded,
// while `AAASupplyDetails` brings up `FrmSendList`.
class AccountingClient : public accounting::AccountingClient {
public:
    void AAAAdd2Send2List(const QString& strB, qint32 contactId) override {
        addToRecipients(strB, contactId);
    }
    void aaaRefreshListDisplayed() override {
        if (auto* w = Forms::loadedOrNull<FrmGroup>()) w->aaaRefreshListDisplayed();
    }
    void AAASupplyDetails(const QString& strToPhone, const QString& strToName) override {
        mainwindow::BringUp<FrmSendList>()->AAASupplyDetails(strToPhone, strToName);
    }
    // Classic appearance means no skin has been applied.
    bool ClassicAppearance() const override { return !mainwindow::SkinApplied(); }
};

}  // namespace

void installProgramWindows() {
    // The seams keep pointers to these objects, so they are function statics that last until the
    // program ends.
    static DatePicker datePicker;
    static Pickers pickers;
    static AccountingClient accountingClient;
    contacts::SetDeliveryDatePicker(&datePicker);
    contacts::SetAccountingPickers(&pickers);
    accounting::SetAccountingClient(&accountingClient);
    mainwindow::InstallStartWizardHost();
    FrmSMSPickup::RegisterAsPickupReviewer();
}

}  // namespace startup
