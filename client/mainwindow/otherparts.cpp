/*
 * Fills the main window's OtherParts table with the program's real windows, and opens the views
 * the tray asks for. Entries built on BringUp load the form through ui::Forms when needed and
 * bring it to the front; the other entries point straight at static functions of the forms.
 */
#include "client/mainwindow/otherparts.h"

#include <QWidget>

#include "client/accounting/clienthooks.h"
#include "client/contacts/FrmAddressBook.h"
#include "client/contacts/FrmGroup.h"
#include "client/contacts/FrmSendList.h"
#include "client/contacts/FrmSendListSimple.h"
#include "client/mainwindow/FrmStartWizard.h"
#include "client/reminders/FrmAppointmentList.h"
#include "client/reminders/FrmAutoSend.h"
#include "client/reminders/FrmChooseKivPat.h"
#include "client/shell/FrmV1Import.h"

namespace mainwindow {

using platform::ui::Forms;

OtherParts OtherParts::Real() {
    OtherParts p;
    p.ShowGroups = [] { BringUp<FrmGroup>(); };
    p.ShowMessageBuilder = [] { BringUp<FrmSendList>(); };
    // The same function the tray's BuildSimpleList uses: it brings up the simple list and then has
    // it build its list.
    p.ShowSimpleList = BuildSimpleList;
    p.ShowMonet = FrmMonet::Open;
    p.ShowNetHalvic = FrmNetHalvic::Open;
    p.ShowMyob = [] { accounting::OpenLinkedProgramChooser(accounting::LinkModeMyob); };
    p.ShowFrontDesk = FrmFrontDesk::Open;
    p.ShowChooseQBContact = [] {
        accounting::OpenLinkedProgramChooser(accounting::LinkModeQuickBooks);
    };
    p.HearAidAptReminders = FrmHearAidBookings::AAAAptReminders;
    p.OpenPracticeLoadList = FrmExternalContactChoose::AAOpenPracticeLoadList;
    p.ExternalAptsShow = FrmExternalApts::AAAShow;
    p.AAAQuickSetup = [] { Forms::instance<FrmStartWizard>()->AAAQuickSetup(); };
    p.ImportVersion1 = FrmV1Import::AAADoImport;
    return p;
}

void ShowAddressBook() { BringUp<FrmAddressBook>(); }

void BringViewForward(shell::LinkedView view) {
    // A view not named in the switch does nothing.
    switch (view) {
        case shell::LinkedView::Monet:
            FrmMonet::Open();
            break;
        case shell::LinkedView::HearAid:
            BringUp<FrmHearAidBookings>();
            break;
        case shell::LinkedView::SimpleList:
            BringUp<FrmSendListSimple>();
            break;
    }
}

void BuildSimpleList() { BringUp<FrmSendListSimple>()->AAABuildList(); }

// Forms::instance loads the scheduler form without showing it; the returned pointer is not kept.
void LoadReminderScheduler() { Forms::instance<FrmAutoSend>(); }

}  // namespace mainwindow
