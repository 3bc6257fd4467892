#pragma once
// The main window "SMS Service": the ribbon, one of four panes (Send, Replies, Sent Messages,
// Setup) and the status bar. It may be closed and loaded again while the program runs on in
// the tray; each load reads the settings, the grids and the appearance afresh.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "client/mainwindow/otherparts.h"
#include "client/mainwindow/statustext.h"
#include "client/messaging/servicesettings.h"
#include "platform/ui/choicelist.h"
#include "platform/ui/ribbon.h"

class QGroupBox;

namespace sendpane {
class SendPane;
class SentPane;
class RepliesPane;
}  // namespace sendpane
namespace setuppane {
class SetupPane;
}

namespace mainwindow {

// The command line the load reads ("debug", "/W", "TRACE=ON"); the program's own by default.
void SetCommandLine(const QString& commandLine);
QString CommandLine();

}  // namespace mainwindow

class frmSMSClient : public QWidget {
    Q_OBJECT
public:
    explicit frmSMSClient(QWidget* parent = nullptr);
    ~frmSMSClient() override;

    // The load steps in their fixed order, each under the "Main" Abort/Retry/Ignore handler.
    // False when the user chose Abort (the program is then ending).
    bool Form_Load();
    // The closing steps; the window is then unloaded. The program goes on in the tray.
    void Form_Unload();

    // ---- Public members other windows call ----
    bool Skin(const QString& strStyle);
    void MyBBar_Click(int Index);
    void AAASelectElastic(int Index);
    void AAAConnectionLogUpdate(const QString& strAdd2Log);
    void AAAConnectionErrorLogUpdate(const QString& strAdd2Log);
    void AAALogSend(const QString&) {}
    void AADoUpdateConectionStatus(bool bConnected);
    void AADoUpdateBalance(const QString& strBalance);
    void VSFGReplies_LoadGrid(bool bNoShowTrayBubble);
    void VSFGSent_Load();
    void VSFGAddressList_LoadGrid();
    void ReplyAdd2Recentlist(const QString& phone, const QString& name, qint32 replyId,
                             const QDateTime& received, bool read, bool addToTop);
    void AAAClearAfterSend(bool bSentSuccess);
    void AAAAdd2Send2List(const QString& strB, qint32 ContactID);
    bool AAACheckSend2List4Duplicate(const QString& strA);
    void CboSend2ListTitle();
    bool AAAMessagePresentToSendTest();
    QString RecipientListAutoSignText(qint32 lContactID, const QString& strCurrentMessage);
    void LoadSetupAddressbook();
    void AAAReply2Grid(const QString& strMessage);
    qint32 AAACountUnreadReplies();
    void SentItemsStatusCheck();
    void CmdSaveReplySettings_Click();
    void AAALinkedAppsControls(qint16 iApp, bool bAdd);
    void LstLink_LoadList();
    void AAAMarkMsgSendCancelled(qint32) {}
    void AAClickHearAid() {}
    void SetControlBackgroundcolour();
    void SetControlBackground2Neutral();
    void SetElasticAutosize();
    void SetControlStartPositionandSize();
    void LoadUserSettings();
    // Shows the settings as they are stored: the user's, the skin; after a change the settings
    // file did not take.
    void ShowKeptSettings();
    void ShowStoredSkin();
    void SaveUserSettings();
    // The settings records from the setup pane's boxes, the server slots from ServerTable.
    void BuildSettingsRecords();
    void AAASaveUserSettings() { SaveUserSettings(); }
    void AAAReloadSettingsTrigger() { LoadUserSettings(); }

    // ---- Commands ----
    void CommandBars1_Execute(platform::ui::CommandBarControl* control);
    void CommandBars1_ResizeClient();
    // Asks about unsaved setup changes (Yes saves them); the change flag is cleared.
    void AskUnsavedSettings();
    void BackupDatabases();
    void Restart();
    void ShowHelp();
    void RequestNewAccount();
    void CmdTestUserLogin_Click();
    void Command9_Click();
    void Image1_DblClick();
    void CmdDevelopment_Click();
    void LstAppearance_Click();
    void Command1_Click() { txtOutput->clear(); }
    void Command5_Click();  // prints the error logs
    // Fills the log page's boxes from the connection log and the error logs, newest first.
    void ShowLogs();
    void Command6_Click() { txtErrorLog->clear(); }
    // Prints a text through the printer, or into a PDF beside the program when no printer is
    // there; the file or printer name used.
    // `why` says why a file could not be saved under `pdfName` in the working folder.
    static QString PrintText(const QString& text, const QString& pdfName, QString* why = nullptr);
    // The message the user is writing: the Send pane's text, or the text kept while the window
    // is closed to the tray; empty when there is none, or when the text shown was just sent.
    static QString MessageBeingWritten();

    // The other parts' windows this window opens.
    mainwindow::OtherParts others = mainwindow::OtherParts::Real();

    // ---- Flags of this instance ----
    bool SettingsChanged = false;
    bool SenderIDChanged = false;

    // The settings as last loaded (the setup pane's controls show them).
    MSMS::AccountSettings account;
    MSMS::ServerSettings servers;
    MSMS::ReplySettings replies;

    // ---- Controls ----
    platform::ui::CommandBars* CommandBars1;
    QWidget* vsElasticBack;
    QWidget* vsElastic10;
    // The panes, built with the window; each builds its own controls.
    setuppane::SetupPane* setupPane;
    sendpane::SendPane* sendPane;
    sendpane::SentPane* sentPane;
    sendpane::RepliesPane* repliesPane;
    // The panes' controls the window's own steps read.
    QWidget* vsElastic1;      // Send
    QWidget* vsElastic2;      // Sent Messages
    QWidget* vsElastic3;      // Replies
    QTabWidget* vsIndexTab3;  // Setup
    QTabWidget* vsIndexTab4;
    QTabWidget* vsIndexTab1;
    QPlainTextEdit* TxtMessage;
    QTableView* VSFGReplies;
    QTableView* VSFGSent;
    QTableWidget* VSFGAddresses;
    QCheckBox* ChkAutoSign[2];
    QLineEdit* TxtAutoSign[2];
    QLineEdit* TxtKivPath;
    QPushButton* cmdDropDown;
    QLabel* Label11;
    platform::ui::ChoiceList* LstAppearance;
    QComboBox* cmbProxyType;
    QListWidget* LstLink;
    QLineEdit* TxtMessageReceived;
    QLineEdit* IntCountryCode;
    QGroupBox* FraSenderID;
    QRadioButton* OptSenderID[2];
    QLabel* Image1;
    QPushButton* CmdDevelopment;
    QPushButton* CmdGettingStartedWizard;
    QPlainTextEdit* txtOutput;
    QPlainTextEdit* txtErrorLog;
    QPushButton *Command1, *Command5, *Command6;
    QStatusBar* StatusBar1 = nullptr;
    QLabel* Panel[6];
    QTimer clock;

    // The id routing of the ribbon, for tests: every command id BuildRibbon creates.
    static QList<int> CommandIds();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* logPage_ = nullptr;  // the Setup pane's page of the two log boxes
    void BuildRibbon();
    // What the messaging client tells the main window reaches it until it unloads.
    void hearNotices();
    void stopHearingNotices();
    // The status texts and the message being written, kept over an unload for the next load.
    void keepState();
    void takeKeptState();
    void buildPanes();
    void linkPanes();
    void LinkedProgramCommand();
    void updateClock();
    void applySkinSheet(const QString& sheet);
    bool unloading_ = false;
    QString skinSheet_;
};
