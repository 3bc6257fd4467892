#pragma once
// The accounting windows and the rest of the client, both ways.
//
// Out: what a chooser hands its pick to (the main window's recipient list, the open group, the
// message builder) and the appearance the setup windows follow. The main window, the group
// window and the message builder install their implementation; until they do, each call says
// in a box that the window is not built yet.
//
// In: the commands of those windows that open the accounting windows.
#include <QString>

class QWidget;

namespace accounting {

class AccountingClient {
public:
    virtual ~AccountingClient() = default;
    // frmSMSClient.AAAAdd2Send2List: adds a send-list entry to the recipient list.
    virtual void AAAAdd2Send2List(const QString& strB, qint32 contactId) = 0;
    // FrmGroup.aaaRefreshListDisplayed: reloads the member grid of the selected group.
    virtual void aaaRefreshListDisplayed() = 0;
    // FrmSendList.AAASupplyDetails: the message builder's To Phone and To Name.
    virtual void AAASupplyDetails(const QString& strToPhone, const QString& strToName) = 0;
    // The main window runs the "Classic" appearance (no skin file).
    virtual bool ClassicAppearance() const = 0;
};

class NotBuiltClient : public AccountingClient {
public:
    void AAAAdd2Send2List(const QString& strB, qint32 contactId) override;
    void aaaRefreshListDisplayed() override;
    void AAASupplyDetails(const QString& strToPhone, const QString& strToName) override;
    bool ClassicAppearance() const override { return true; }
};

// Installs the client (not owned); nullptr goes back to NotBuiltClient.
void SetAccountingClient(AccountingClient* client);
AccountingClient& Client();

// The linked program of the setup pane ("LinkMode").
constexpr int LinkModeMyob = 4;
constexpr int LinkModeQuickBooks = 7;

// frmSMSClient.CommandBars1_Execute, the linked-program command: the QuickBooks or MYOB
// chooser, modeless and without owner.
void OpenLinkedProgramChooser(int linkMode);
// frmSMSClient.MyBBar_Click with pane 3: the MYOB chooser when MYOB is linked; QuickBooks is
// never opened from here. True when a chooser was opened.
bool OpenLinkedProgramPane(int linkMode);
// frmSMSClient.CmndQBSetup_Click: the QuickBooks setup, modal.
void CmndQBSetup_Click(QWidget* owner = nullptr);
// FrmGroup.MyButton10_Click ("Add From QB" / "Add from MYOB"): with a group chosen (above 0)
// asks whether to go on, runs the chooser modal for the group and reloads the group after.
void AddGroupMembersFromLinkedProgram(int linkMode, qint32 groupNo);
// FrmSendList.MyButton3_Click: the chooser for the message builder.
void ChooseForMessageBuilder(int linkMode);

}  // namespace accounting
