/*
 * Holds the one OtherWindows the main window reaches through Others(): a set installed with
 * SetOtherWindows, or else a static default. The default methods hand shell::SayNotBuilt the name
 * of the window asked for, except the quick setup and the version-1 import, which reach their
 * forms, and the two tray views, which go on to shell::NotBuiltWindows().
 */
#include "client/mainwindow/otherwindows.h"

#include "client/mainwindow/FrmStartWizard.h"
#include "client/shell/FrmV1Import.h"
#include "platform/ui/forms.h"

namespace mainwindow {

namespace {

// A reference to a function-local pointer, so SetOtherWindows can assign it; it is null until
// something is installed.
OtherWindows*& installed() {
    static OtherWindows* w = nullptr;
    return w;
}

}  // namespace

void OtherWindows::ShowGroups() { shell::SayNotBuilt(QStringLiteral("The Groups window")); }
void OtherWindows::ShowMessageBuilder() {
    shell::SayNotBuilt(QStringLiteral("The Message Builder window"));
}
void OtherWindows::ShowSimpleList() {
    shell::SayNotBuilt(QStringLiteral("The simple message list"));
}
void OtherWindows::ShowMonet() { shell::SayNotBuilt(QStringLiteral("The Monet appointment list")); }
void OtherWindows::ShowNetHalvic() {
    shell::SayNotBuilt(QStringLiteral("The networked edition's appointment list"));
}
void OtherWindows::ShowMyob() { shell::SayNotBuilt(QStringLiteral("The MYOB contact list")); }
void OtherWindows::ShowFrontDesk() {
    shell::SayNotBuilt(QStringLiteral("The Front Desk appointment list"));
}
void OtherWindows::ShowChooseQBContact() {
    shell::SayNotBuilt(QStringLiteral("The QuickBooks contact list"));
}
void OtherWindows::HearAidAptReminders() {
    shell::SayNotBuilt(QStringLiteral("The hearing-aid bookings list"));
}
void OtherWindows::OpenPracticeLoadList() {
    shell::SayNotBuilt(QStringLiteral("The Open Practice client list"));
}
void OtherWindows::ExternalAptsShow(int) {
    shell::SayNotBuilt(QStringLiteral("The Open Practice appointment reminders"));
}
void OtherWindows::AAAQuickSetup() {
    platform::ui::Forms::instance<FrmStartWizard>()->AAAQuickSetup();
}
void OtherWindows::ShowAddressBook() { shell::SayNotBuilt(QStringLiteral("The address book")); }
void OtherWindows::BringViewForward(shell::LinkedView view) {
    shell::NotBuiltWindows().BringViewForward(view);
}
void OtherWindows::LoadReminderScheduler() { shell::NotBuiltWindows().LoadReminderScheduler(); }

void OtherWindows::ImportVersion1() { FrmV1Import::AAADoImport(); }

// Only the pointer is kept: the caller must keep the object alive while it is installed, and
// nullptr sends Others() back to the default.
void SetOtherWindows(OtherWindows* windows) { installed() = windows; }

OtherWindows& Others() {
    static OtherWindows defaults;
    // The default is built on the first call and lasts the run.
    return installed() ? *installed() : defaults;
}

}  // namespace mainwindow
