/*
 * Fills in the main window's setup hooks by passing each call, unchanged, to the Setup pane
 * attached to the given frmSMSClient window through SetupPane::of. The quick-setup hook takes no
 * window and goes to the shared FrmStartWizard instance instead.
 */
#include "client/setuppane/setuppanewindows.h"

#include "client/setuppane/FrmStartWizard.h"
#include "client/setuppane/setuppane.h"
#include "platform/ui/forms.h"

namespace setuppane {

void SetupPaneWindows::AAAQuickSetup() {
    platform::ui::Forms::instance<FrmStartWizard>()->AAAQuickSetup();
}
void SetupPaneWindows::PlaceSettings(frmSMSClient& w) { SetupPane::of(w).PlaceSettings(); }
void SetupPaneWindows::BuildSettingsRecords(frmSMSClient& w) {
    SetupPane::of(w).BuildSettingsRecords();
}
void SetupPaneWindows::LstLink_LoadList(frmSMSClient& w) { SetupPane::of(w).LstLink_LoadList(); }
void SetupPaneWindows::ShowLinkedProgramTab(frmSMSClient& w) {
    SetupPane::of(w).ShowLinkedProgramTab();
}
void SetupPaneWindows::ToggleForward2Mobile(frmSMSClient& w, bool checked) {
    SetupPane::of(w).ToggleForward2Mobile(checked);
}
void SetupPaneWindows::CmdSaveReplySettings_Click(frmSMSClient& w) {
    SetupPane::of(w).CmdSaveReplySettings_Click();
}
// iApp and bAdd are passed through untouched; no checking happens here.
void SetupPaneWindows::AAALinkedAppsControls(frmSMSClient& w, qint16 iApp, bool bAdd) {
    SetupPane::of(w).AAALinkedAppsControls(iApp, bAdd);
}

}  // namespace setuppane
