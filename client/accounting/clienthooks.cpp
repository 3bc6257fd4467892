/*
 * Routes the accounting commands to the QuickBooks or MYOB chooser by link mode and passes picks
 * to the installed AccountingClient. With no client installed, Client() falls back to
 * NotBuiltClient, whose methods only show a notice. SetAccountingClient keeps a raw pointer, so
 * the client must outlive its installation.
 */
#include "client/accounting/clienthooks.h"

#include <QMessageBox>
#include <QPointer>

#include "client/accounting/FrmChooseQBContact.h"
#include "client/accounting/FrmMyob.h"
#include "client/accounting/frmQBSetup.h"
#include "platform/ui/messagebox.h"

namespace accounting {

namespace {

AccountingClient*& installed() {
    static AccountingClient* c = nullptr;
    return c;
}

// One box that does not hold up the chooser, showing the latest message.
void sayNotBuilt(const QString& what) {
    // The box deletes itself on close and QPointer then reads null, so the next call builds a new
    // one; while it is open, its text is replaced and it is raised.
    static QPointer<QMessageBox> box;
    const QString text = what + QStringLiteral(" is not built yet.");
    if (!box) {
        box = new QMessageBox(QMessageBox::Information, platform::ui::AppTitle, text,
                              QMessageBox::Ok);
        box->setObjectName(QStringLiteral("notBuiltBox"));
        box->setTextFormat(Qt::PlainText);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::NonModal);
    }
    box->setText(text);
    box->show();
    box->raise();
}

}  // namespace

void NotBuiltClient::AAAAdd2Send2List(const QString&, qint32) {
    sayNotBuilt(QStringLiteral("The main window's recipient list"));
}

void NotBuiltClient::aaaRefreshListDisplayed() {
    // The member is saved; only the group window that would show it is missing.
    sayNotBuilt(QStringLiteral("The group window"));
}

void NotBuiltClient::AAASupplyDetails(const QString&, const QString&) {
    sayNotBuilt(QStringLiteral("The message builder"));
}

void SetAccountingClient(AccountingClient* client) { installed() = client; }

AccountingClient& Client() {
    static NotBuiltClient notBuilt;
    return installed() ? *installed() : notBuilt;
}

// Any other mode does nothing.
void OpenLinkedProgramChooser(int linkMode) {
    if (linkMode == LinkModeQuickBooks)
        FrmChooseQBContact::ShowModeless();
    else if (linkMode == LinkModeMyob)
        FrmMyob::ShowModeless();
}

// Only MYOB has a pane; false tells the caller nothing was shown.
bool OpenLinkedProgramPane(int linkMode) {
    if (linkMode != LinkModeMyob) return false;
    FrmMyob::ShowModeless();
    return true;
}

void CmndQBSetup_Click(QWidget* owner) { frmQBSetup::ShowModal(owner); }

void AddGroupMembersFromLinkedProgram(int linkMode, qint32 groupNo) {
    // Group numbers of zero or below and other link modes return without asking.
    if (groupNo <= 0) return;
    if (linkMode != LinkModeQuickBooks && linkMode != LinkModeMyob) return;
    const QString question = QStringLiteral(
        "NB Continuing will cause the contact list to reload\r\n"
        "which will clear any changes you have made to the 'Include' status.\r\n"
        "\r\nContinue?");
    // The reload clears the ticks the user set: a stray Enter keeps them.
    if (!platform::ui::AskBeforeDestroying(question, platform::ui::Question)) return;
    if (linkMode == LinkModeQuickBooks)
        FrmChooseQBContact::AAAChooseGroupEntries(groupNo);
    else
        FrmMyob::AAAChooseGroup(groupNo);
    // The MYOB chooser is modal, so its additions are saved by the time the refresh runs; the
    // refresh runs even when nothing was picked.
    Client().aaaRefreshListDisplayed();
}

// Modes other than MYOB and QuickBooks do nothing.
void ChooseForMessageBuilder(int linkMode) {
    if (linkMode == LinkModeMyob)
        FrmMyob::AAAChoose4MsgBuilder();
    else if (linkMode == LinkModeQuickBooks)
        FrmChooseQBContact::AAAChoose4SendList();
}

}  // namespace accounting
