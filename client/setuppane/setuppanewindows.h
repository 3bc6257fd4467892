#pragma once
// The main window's seam, filled in for the Setup pane and the getting-started wizard. The
// program's own windows object derives from this and adds the windows of other work.
#include "client/mainwindow/otherwindows.h"

namespace setuppane {

class SetupPaneWindows : public virtual mainwindow::OtherWindows {
public:
    void AAAQuickSetup() override;
    void PlaceSettings(frmSMSClient& w) override;
    void BuildSettingsRecords(frmSMSClient& w) override;
    void LstLink_LoadList(frmSMSClient& w) override;
    void ShowLinkedProgramTab(frmSMSClient& w) override;
    void ToggleForward2Mobile(frmSMSClient& w, bool checked) override;
    void CmdSaveReplySettings_Click(frmSMSClient& w) override;
    void AAALinkedAppsControls(frmSMSClient& w, qint16 iApp, bool bAdd) override;
};

}  // namespace setuppane
