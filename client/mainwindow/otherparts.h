#pragma once
// The windows of other parts the main window opens: the group, message-builder, appointment and
// accounting windows, the start wizard and the import of version-1 files. Each window starts
// with the real ones; a test puts its recorders in their place before the window loads.
#include <functional>

#include "client/shell/traywindows.h"
#include "platform/ui/forms.h"

namespace mainwindow {

// The window of type T, loaded when it is not, shown in front of the others.
template <typename T>
T* BringUp() {
    T* w = platform::ui::Forms::instance<T>();
    w->show();
    w->raise();
    w->activateWindow();
    return w;
}

struct OtherParts {
    std::function<void()> ShowGroups;            // FrmGroup
    std::function<void()> ShowMessageBuilder;    // FrmSendList
    std::function<void()> ShowSimpleList;        // FrmSendListSimple, then its AAABuildList
    std::function<void()> ShowMonet;             // FrmMonet
    std::function<void()> ShowNetHalvic;         // FrmNetHalvic
    std::function<void()> ShowMyob;              // FrmMyob, modeless, no owner
    std::function<void()> ShowFrontDesk;         // FrmFrontDesk
    std::function<void()> ShowChooseQBContact;   // FrmChooseQBContact, modeless, no owner
    std::function<void()> HearAidAptReminders;   // FrmHearAidBookings.AAAAptReminders
    std::function<void()> OpenPracticeLoadList;  // FrmExternalContactChoose.AAOpenPracticeLoadList
    std::function<void(int)> ExternalAptsShow;   // FrmExternalApts.AAAShow
    std::function<void()> AAAQuickSetup;         // FrmStartWizard.AAAQuickSetup
    std::function<void()> ImportVersion1;        // FrmV1Import.AAADoImport

    // The program's own windows.
    static OtherParts Real();
};

// The views the tray and a second copy ask for, opened on the real windows.
void ShowAddressBook();
void BringViewForward(shell::LinkedView view);
void BuildSimpleList();
// Loaded without being shown: it runs the day's rules from its own timer.
void LoadReminderScheduler();

}  // namespace mainwindow
