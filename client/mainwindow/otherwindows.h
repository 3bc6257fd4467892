#pragma once
// The windows of other parts of the program the main window opens: the group, message-builder,
// appointment and accounting windows. The default says plainly what is not built yet: a command
// the user gives shows one box (that does not hold the program up). The program installs the
// real windows here. The panes are the window's own and are not reached through here.
#include <QString>

#include "client/shell/traywindows.h"

namespace mainwindow {

class OtherWindows {
public:
    virtual ~OtherWindows() = default;

    // ---- Windows of other subsystems, opened by commands ----
    virtual void ShowGroups();                  // FrmGroup
    virtual void ShowMessageBuilder();          // FrmSendList
    virtual void ShowSimpleList();              // FrmSendListSimple, then its AAABuildList
    virtual void ShowMonet();                   // FrmMonet
    virtual void ShowNetHalvic();               // FrmNetHalvic
    virtual void ShowMyob();                    // FrmMyob, modeless, no owner
    virtual void ShowFrontDesk();               // FrmFrontDesk
    virtual void ShowChooseQBContact();         // FrmChooseQBContact, modeless, no owner
    virtual void HearAidAptReminders();         // FrmHearAidBookings.AAAAptReminders
    virtual void OpenPracticeLoadList();        // FrmExternalContactChoose.AAOpenPracticeLoadList
    virtual void ExternalAptsShow(int source);  // FrmExternalApts.AAAShow
    virtual void AAAQuickSetup();               // FrmStartWizard.AAAQuickSetup (built)
    virtual void ShowAddressBook();             // the address book
    virtual void BringViewForward(shell::LinkedView view);
    virtual void LoadReminderScheduler();  // the unattended reminder scheduler

    // ---- Work the main window's load hands on ----
    virtual void ImportVersion1();  // FrmV1Import.AAADoImport (built)
};

// Installs the windows (not owned); nullptr goes back to the default.
void SetOtherWindows(OtherWindows* windows);
OtherWindows& Others();

}  // namespace mainwindow
