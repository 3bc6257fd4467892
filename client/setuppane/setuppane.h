#pragma once
// The main window's Setup pane: its "Account Setup" page (the account, the reply handling, the
// proxy and sound boxes, the sender id and the linked outside program, with the commands that
// save, upload and test them) and its connection-log page. The main window keeps the settings
// records and the load and save order; this pane places the records in its boxes, builds them
// back from the boxes, and runs the page's own buttons. It tells the window by signals.
#include <QObject>
#include <QString>
#include <functional>
#include <span>

#include "client/messaging/servicesettings.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QWidget;

namespace platform::ui {
class ChoiceList;
class CommandBars;
}  // namespace platform::ui

namespace tesmoor {
class IntegerCtrlM;
}

namespace setuppane {

class KivPanel;

// An outside program the pane links to: its entry in the list, the mode stored for it, and the
// caption of the ribbon's linked-program tab (its blanks centre the text on the tab).
struct LinkedProgram {
    const char* entry;
    qint16 mode;
    const char* caption;
};
// The programs in the order the list shows them.
std::span<const LinkedProgram> LinkedPrograms();

// A character set offered for the pickup's message files: its entry and the name stored for it
// ("" for Windows-1252, the reading with no set chosen).
struct PickupCodePageChoice {
    const char* entry;
    const char* name;
};
std::span<const PickupCodePageChoice> PickupCodePageChoices();

class SetupPane : public QObject {
    Q_OBJECT
public:
    // The settings records are the window's; the ribbon is read for the items this pane marks.
    SetupPane(QWidget* parent, platform::ui::CommandBars* ribbon, MSMS::AccountSettings& account,
              MSMS::ServerSettings& servers, MSMS::ReplySettings& replies);

    // ---- The settings (the main window's load and save call these) ----
    // The stored records, as the window has just read them, into the boxes. Setting a box runs
    // its change handler at once, as a user's change would.
    void PlaceSettings();
    // Shows, or hides, that her passwords are kept in the settings file in the clear.
    void ShowWhereSecretsAre();
    // What she is told when no keyring holds her passwords and the settings file does.
    static QString SecretsInFileText();
    // The window's records from the boxes, the server slots from the server table.
    void BuildSettingsRecords();
    // "Save Your Message Reply Settings": stores the records, reloads and uploads them.
    void CmdSaveReplySettings_Click();
    // The forward-to-handset box changed (by the user, by the load, by the ribbon or the tray).
    void ChkForward2Mobile_Click();
    // The ribbon's item 105 and the tray's item toggle the box as a click would.
    void ToggleForward2Mobile(bool checked);
    void CmdSaveSenderID_Click();
    void MyButton12_Click();  // "Select Sound"
    void MyButton13_Click();  // "Test"
    void CmdBalance_Click();
    void MyButtonCheckServer_Click();
    void MyButton1_Click();  // "Check for Program Updates"
    void MyButton8_Click();  // "Advanced - Replies Not Viewed Settings"
    void BtnCreditCard_Click();
    void CmdMoreSenderIDInfo_Click();
    void CmdAdd2StartUp_Click();

    // ---- The linked outside program ----
    void LstLink_LoadList();
    void LstLink_Click();
    void ShowLinkedProgramTab();
    void AAALinkedAppsControls(qint16 iApp, bool bAdd);
    void CmndQBSetup_Click();
    // The character sets offered for the pickup's message files, the stored one chosen; one not
    // offered (set by hand) is shown by its name.
    void PlacePickupCodePage();
    // Stores the chosen character set for the pickup at once, as the linked program is.
    void CmbPickupCodePage_Click();
    // The practice product's side panel of the Send pane (shown by the side-list menu).
    KivPanel& kivPanel() const { return *kiv_; }

    // ---- The pane, its tabs and the boxes the window's load and save read ----
    QTabWidget* vsIndexTab3;
    QTabWidget* vsIndexTab4;
    QComboBox* cmbProxyType;
    QLineEdit* TxtMessageReceived;
    QLineEdit* IntCountryCode;
    QLabel* LblCountry;  // the country of IntCountryCode's code, or that none is chosen
    QGroupBox* FraSenderID;
    QRadioButton* OptSenderID[2];
    QLabel* Label11;
    platform::ui::ChoiceList* LstAppearance;
    QListWidget* LstLink;
    QLineEdit* TxtKivPath;
    QPushButton* CmdDevelopment;
    QPushButton* CmdGettingStartedWizard;
    QLabel* Image1;
    // ---- Trouble Shooting - Connection Logs ----
    QPlainTextEdit* txtOutput;
    QPlainTextEdit* txtErrorLog;
    QPushButton *Command1, *Command5, *Command6;
    // ---- Account ----
    QLineEdit* TxtUser;
    QLineEdit* TxtPassword;
    tesmoor::IntegerCtrlM* ICtrlSubAccount;
    QLabel* LblSubAcPassword;
    QLineEdit* TxtSubAcPassword;
    tesmoor::IntegerCtrlM* IntMobileCallback;
    QLabel* LblMobileCallback;
    QCheckBox* ChkTestedOnly;
    QLabel* LblSecretsInFile;  // shown while no keyring holds her passwords and the file does
    QPushButton* CmdTestUserLogin;
    QPushButton* CmdBalance;
    QPushButton* BtnCreditCard;
    // ---- Message Reply Settings ----
    QGroupBox* FraReplies;
    QCheckBox* ChkComputerReplies;
    QWidget* FraRepliesCheck;
    QRadioButton* OptMessagePickup[2];
    QLabel* LblReceivePort;
    tesmoor::IntegerCtrlM* IntReceivePort;
    QCheckBox* ChkEmailReplies;
    QLabel* LblReplyEmail;
    QLineEdit* TxtReplyEmail;
    QCheckBox* ChkForward2Mobile;
    QLineEdit* IntMobile4Replies;
    QCheckBox* ChkForward2Fax;
    QLineEdit* TxtFax;
    QPushButton* CmdSaveReplySettings;
    QPushButton* CmdAdd2StartUp;
    QPushButton* MyButton8;
    // ---- Internet Connection and Sound Settings ----
    QGroupBox* Frame1;
    QLineEdit* TxtProxyServer;
    tesmoor::IntegerCtrlM* IntProxyPort;
    QLineEdit* TxtProxyServerUserName;
    QLineEdit* TxtProxyServerPassword;
    QPushButton* MyButton12;
    QPushButton* MyButton13;
    QPushButton* MyButton1;
    QPushButton* MyButtonCheckServer;
    // ---- Other Options ----
    QGroupBox* FraConnectionX;
    QLineEdit* TxtSenderID;
    QPushButton* CmdMoreSenderIDInfo;
    QPushButton* CmdSaveSenderID;
    QGroupBox* FraLink;
    QPushButton* CmndQBSetup;
    QComboBox* CmbPickupCodePage;

signals:
    // A box the user changed; the window asks about unsaved changes.
    void settingsChanged();
    // The reply settings were stored; the window loads them again.
    void settingsStored();
    // The sender id choice changed, or was stored.
    void senderIdChanged();
    void senderIdStored();
    // The practice product's list should show on the Send pane, or a client was chosen there.
    void kivListWanted();
    void recipientChosen(const QString& entry, qint32 contactId);

private:
    void buildPages();
    QWidget* buildLogPage();
    void buildAccount(QWidget* page);
    QWidget* buildReplyPage();
    QWidget* buildConnectionPage();
    QWidget* buildOtherPage();
    void trackChanges();
    void changed();

    platform::ui::CommandBars* ribbon_;
    MSMS::AccountSettings& account_;
    MSMS::ServerSettings& servers_;
    MSMS::ReplySettings& replies_;
    KivPanel* kiv_ = nullptr;
    qint16 appliedLinkMode_ = 0;  // to take the Open Practice group away when another follows
    QString lastSound_;           // the file dialog offers the name it gave last when cancelled
};

// ---- What tests put in place of the desktop ----
// The open-file dialog of "Select Sound": the chosen file, or "" when cancelled.
using SoundPicker = std::function<QString(QWidget* owner, const QString& filter)>;
void SetSoundPicker(SoundPicker picker);
// The system beep of "Test".
void SetBeeper(std::function<void()> beeper);

}  // namespace setuppane
