#include "client/mainwindow/frmSMSClient.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLocale>
#include <QMouseEvent>
#include <QPageSize>
#include <QPrinter>
#include <QPrinterInfo>
#include <QScrollArea>
#include <QStyle>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QVBoxLayout>
#include <algorithm>

#include "client/messaging/FrmCurrentBalance.h"
#include "client/messaging/FrmListen.h"
#include "client/messaging/FrmRepliesGet.h"
#include "client/messaging/FrmTestConnection.h"
#include "client/messaging/clientlogs.h"
#include "client/messaging/hosts.h"
#include "client/messaging/sockettrace.h"
#include "client/records/basGeneral.h"
#include "client/records/clsReplyForwardSettings.h"
#include "client/records/notices.h"
#include "client/records/foldernames.h"
#include "client/records/programend.h"
#include "client/records/phonetext.h"
#include "client/records/programflags.h"
#include "client/records/replayworker.h"
#include "client/records/signedinaccount.h"
#include "client/recordwindows/FrmConnectionSettings.h"
#include "client/recordwindows/frmLogin.h"
#include "client/sendpane/historygrid.h"
#include "client/sendpane/repliespane.h"
#include "client/sendpane/sendpane.h"
#include "client/sendpane/sentpane.h"
#include "client/setuppane/setuppane.h"
#include "client/shell/FrmProcess.h"
#include "client/shell/FrmSysTray.h"
#include "client/shell/frmAbout.h"
#include "client/shell/phoneicons.h"
#include "platform/base/error.h"
#include "platform/base/events.h"
#include "platform/base/paths.h"
#include "platform/db/connection.h"
#include "platform/settings/settings.h"
#include "platform/ui/commandfocus.h"
#include "platform/ui/enterkey.h"
#include "platform/ui/forms.h"
#include "platform/ui/messagebox.h"
#include "platform/ui/readablestyle.h"
#include "platform/ui/steps.h"

namespace ui = platform::ui;
using ui::MsgBox;

namespace mainwindow {

namespace {

// What the window shows that outlives an unload: a window closed to the tray and opened again
// comes back with its status texts and the message being written. Taken by the next load.
struct KeptWhileUnloaded {
    bool kept = false;
    QString panels[4];  // the status panels before the date and the time
    QString message;
    QRect geometry;  // where the window stood, so it comes back there
    // What the service says while no window hears it, kept for the next load.
    QMetaObject::Connection heard[2];
};

// A sound file named from the working folder (".\\MessageIn.Wav", as stored since the first
// versions) is shown as the file it is; "BEEP", nothing, or a full path show as stored.
QString ShownSoundFile(const QString& stored) {
    const QString t = stored.trimmed();
    if (!t.startsWith(QLatin1String(".\\")) && !t.startsWith(QLatin1String("./"))) return stored;
    return QDir::toNativeSeparators(QFileInfo(platform::paths::resolve(t)).absoluteFilePath());
}

QString connectionPanelText(bool connected) {
    return connected ? QStringLiteral("Connected") : QStringLiteral("Not Logged In");
}
KeptWhileUnloaded& keptWhileUnloaded() {
    static KeptWhileUnloaded k;
    return k;
}

QString*& commandLineOverride() {
    static QString* c = nullptr;
    return c;
}

QString setting(const QString& section, const QString& key, const QString& fallback = QString()) {
    return platform::settings::GetSetting(MSMS::SettingsApp, section, key, fallback);
}
void save(const QString& section, const QString& key, const QString& value) {
    platform::settings::SaveSetting(MSMS::SettingsApp, section, key, value);
}

}  // namespace

void SetCommandLine(const QString& commandLine) {
    delete commandLineOverride();
    commandLineOverride() = new QString(commandLine);
}

QString CommandLine() {
    if (commandLineOverride()) return *commandLineOverride();
    return QCoreApplication::arguments().mid(1).join(QLatin1Char(' '));
}

}  // namespace mainwindow

using namespace mainwindow;

namespace {

QWidget* pane(QWidget* parent, const QString& name) {
    auto* w = new QWidget(parent);
    w->setObjectName(name);
    w->setAutoFillBackground(true);
    return w;
}

// Settings the file did not take (a full disk, a folder that cannot be written), told with an
// offer to try again. False when the user gave up on them: they are forgotten, and what is read
// is what the file holds.
bool keptAfterTelling(QString why) {
    for (;;) {
        if (MsgBox(QStringLiteral("Your settings were not kept:\r\n") + why +
                       QStringLiteral("\r\n\r\nTry again? Cancel leaves them as they were before."),
                   ui::RetryCancel | ui::Exclamation) != ui::Retry) {
            platform::settings::DropUnkeptSettings();
            return false;
        }
        if (platform::settings::RetryUnkeptSettings(&why)) return true;
    }
}

}  // namespace

frmSMSClient::frmSMSClient(QWidget* parent) : QWidget(parent) {
    // Before any control is made: the appearance profiles colour panels the desktop's check
    // marks would vanish on.
    ui::UseReadableStyle();
    setObjectName(QStringLiteral("frmSMSClient"));
    setWindowTitle(QStringLiteral("SMS Service"));
    // The program's own picture in the title bar from the start; the tray's flash changes it.
    setWindowIcon(shell::GreenPhoneIcon());
    setAutoFillBackground(true);
    resize(900, 640);
    CommandBars1 = new platform::ui::CommandBars(this);
    vsElasticBack = pane(this, QStringLiteral("vsElasticBack"));
    // A window smaller than its panes need (a small screen, a large scale) scrolls them rather
    // than squeezing their boxes.
    paneScroll_ = new QScrollArea(vsElasticBack);
    paneScroll_->setObjectName(QStringLiteral("vsElasticScroll"));
    paneScroll_->setFrameShape(QFrame::NoFrame);
    // Only a way to see the panes: no stop of the Tab order.
    paneScroll_->setFocusPolicy(Qt::NoFocus);
    paneScroll_->setWidgetResizable(true);
    vsElastic10 = pane(nullptr, QStringLiteral("vsElastic10"));
    paneScroll_->setWidget(vsElastic10);
    {
        auto* fill = new QVBoxLayout(vsElasticBack);
        fill->setContentsMargins(0, 0, 0, 0);
        fill->addWidget(paneScroll_);
    }
    vsElastic10->installEventFilter(this);
    buildPanes();
    // Enter presses the button the keyboard is on ("Send the Message" reached by Tab).
    ui::EnterPressesFocusedButton(this);
    // The batch window and its boxes take the focus; when they close it comes back.
    ui::GiveFocusBackOnReturn(this);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    for (int i = 0; i < 6; ++i) {
        Panel[i] = new QLabel(StatusBar1);
        Panel[i]->setObjectName(QStringLiteral("Panel%1").arg(i + 1));
        Panel[i]->setMinimumWidth(i == 0 || i == 2 ? 140 : 60);
        StatusBar1->addWidget(Panel[i], i == 1 || i == 3 ? 1 : 0);
    }
    clock.setSingleShot(true);
    clock.setTimerType(Qt::PreciseTimer);
    connect(&clock, &QTimer::timeout, this, &frmSMSClient::updateClock);
    updateClock();
    // Rows of copies that are gone are written on a thread of their own: the status bar says so.
    records::EarlierRowsReplay& replay = records::EarlierRowsReplay::instance();
    // The empty panel beside it makes room while it says something.
    const auto tell = [this](const QString& text) {
        Panel[1]->setText(text);
        Panel[1]->setToolTip(text);
        Panel[3]->setVisible(text.isEmpty());
    };
    connect(&replay, &records::EarlierRowsReplay::progress, this,
            [tell](qint64 done, qint64 rows) { tell(records::EarlierRowsText(done, rows)); });
    connect(&replay, &records::EarlierRowsReplay::finished, this,
            [this, tell](qint64 done, int left, const QString& why) {
                tell(records::EarlierRowsEndText(done, left, why));
                SentItemsStatusCheck();
            });

    connect(CommandBars1, &platform::ui::CommandBars::Execute, this,
            &frmSMSClient::CommandBars1_Execute);
    connect(CommandBars1, &platform::ui::CommandBars::ResizeClient, this,
            &frmSMSClient::CommandBars1_ResizeClient);
    hearNotices();
    // A change of settings the file did not take is not shown as if it were kept.
    platform::settings::setNotKeptHandler([this](const QString& why) {
        if (!keptAfterTelling(why)) ShowKeptSettings();
    });
    // Passwords kept in plain text for want of a keyring are said in words, once a run.
    platform::settings::setSecretsInFileHandler([this] {
        setupPane->ShowWhereSecretsAre();
        records::Tell(QStringLiteral("Your passwords"), setuppane::SetupPane::SecretsInFileText(), true,
                      ui::Information);
    });
}

frmSMSClient::~frmSMSClient() {
    platform::settings::setNotKeptHandler({});
    platform::settings::setSecretsInFileHandler({});
    // An unloaded window deleted late must not unflag the main window loaded after it.
    frmSMSClient* current = ui::Forms::loadedOrNull<frmSMSClient>();
    if (!unloading_ && (current == nullptr || current == this))
        messaging::MainWindowLoaded() = false;
}

void frmSMSClient::buildPanes() {
    setupPane = new setuppane::SetupPane(vsElastic10, CommandBars1, account, servers, replies);
    sendPane = new sendpane::SendPane(vsElastic10, *setupPane);
    sentPane = new sendpane::SentPane(vsElastic10, *setupPane, *sendPane);
    repliesPane = new sendpane::RepliesPane(vsElastic10, CommandBars1, *sendPane);

    vsElastic1 = sendPane->vsElastic1;
    TxtMessage = sendPane->TxtMessage;
    for (int i = 0; i < 2; ++i) {
        ChkAutoSign[i] = sendPane->ChkAutoSign[i];
        TxtAutoSign[i] = sendPane->TxtAutoSign[i];
        OptSenderID[i] = setupPane->OptSenderID[i];
    }
    vsIndexTab1 = sendPane->vsIndexTab1;
    cmdDropDown = sendPane->cmdDropDown;
    VSFGAddresses = sendPane->VSFGAddresses;
    vsElastic2 = sentPane->vsElastic2;
    VSFGSent = sentPane->VSFGSent;
    vsElastic3 = repliesPane->vsElastic3;
    VSFGReplies = repliesPane->VSFGReplies;
    vsIndexTab3 = setupPane->vsIndexTab3;
    vsIndexTab4 = setupPane->vsIndexTab4;
    FraSenderID = setupPane->FraSenderID;
    cmbProxyType = setupPane->cmbProxyType;
    TxtMessageReceived = setupPane->TxtMessageReceived;
    IntCountryCode = setupPane->IntCountryCode;
    Label11 = setupPane->Label11;
    LstAppearance = setupPane->LstAppearance;
    LstLink = setupPane->LstLink;
    TxtKivPath = setupPane->TxtKivPath;
    CmdDevelopment = setupPane->CmdDevelopment;
    CmdGettingStartedWizard = setupPane->CmdGettingStartedWizard;
    Image1 = setupPane->Image1;
    txtOutput = setupPane->txtOutput;
    txtErrorLog = setupPane->txtErrorLog;
    Command1 = setupPane->Command1;
    Command5 = setupPane->Command5;
    Command6 = setupPane->Command6;
    for (QWidget* p : {vsElastic1, vsElastic2, vsElastic3, static_cast<QWidget*>(vsIndexTab3)})
        p->hide();
    linkPanes();
}

void frmSMSClient::linkPanes() {
    using setuppane::SetupPane;
    connect(setupPane, &SetupPane::settingsChanged, this, [this] { SettingsChanged = true; });
    connect(setupPane, &SetupPane::settingsStored, this, [this] { LoadUserSettings(); });
    connect(setupPane, &SetupPane::senderIdChanged, this, [this] { SenderIDChanged = true; });
    connect(setupPane, &SetupPane::senderIdStored, this, [this] { SenderIDChanged = false; });
    connect(setupPane, &SetupPane::kivListWanted, sendPane,
            [this] { sendPane->MnuContactListKiv(); });
    connect(setupPane, &SetupPane::recipientChosen, sendPane,
            [this](const QString& entry, qint32 id) { sendPane->AAAAdd2Send2List(entry, id); });
    connect(setupPane->CmdTestUserLogin, &QPushButton::clicked, this,
            [this] { CmdTestUserLogin_Click(); });
    connect(sentPane, &sendpane::SentPane::sendPaneWanted, this, [this] { MyBBar_Click(0); });
    connect(repliesPane, &sendpane::RepliesPane::sendPaneWanted, this, [this] { MyBBar_Click(0); });
    connect(repliesPane->Command9, &QPushButton::clicked, this, [this] { Command9_Click(); });

    connect(LstAppearance, &ui::ChoiceList::chosen, this, [this] { LstAppearance_Click(); });
    connect(CmdDevelopment, &QPushButton::clicked, this, &frmSMSClient::CmdDevelopment_Click);
    connect(CmdGettingStartedWizard, &QPushButton::clicked, this,
            [this] { others.AAAQuickSetup(); });
    Image1->installEventFilter(this);
    // The log page shows the logs as they stand each time it comes up.
    logPage_ = txtErrorLog->parentWidget();
    logPage_->installEventFilter(this);
    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    connect(Command5, &QPushButton::clicked, this, [this] { Command5_Click(); });
    connect(Command6, &QPushButton::clicked, this, [this] { Command6_Click(); });
    // Entries go in front, so keeping the first characters keeps the newest.
    for (QPlainTextEdit* box : {txtOutput, txtErrorLog})
        connect(box, &QPlainTextEdit::textChanged, this, [box] {
            const QString text = box->toPlainText();
            if (text.size() > 30000) box->setPlainText(TrimmedLog(text));
        });
}

// ---- Notices --------------------------------------------------------------------------------
void frmSMSClient::hearNotices() {
    using N = messaging::WindowNotices;
    N& n = messaging::Notices();
    connect(&n, &N::connectionStatusChanged, this, &frmSMSClient::AADoUpdateConectionStatus);
    connect(&n, &N::balanceChanged, this, &frmSMSClient::AADoUpdateBalance);
    connect(&n, &N::sentItemsChanged, this, &frmSMSClient::VSFGSent_Load);
    connect(&n, &N::repliesCollected, this, &frmSMSClient::VSFGReplies_LoadGrid);
    connect(&n, &N::replyReceived, this, &frmSMSClient::ReplyAdd2Recentlist);
    connect(&n, &N::batchSent, this, &frmSMSClient::AAAClearAfterSend);
    connect(&n, &N::lineSent, this, &frmSMSClient::AAALogSend);
    connect(&n, &N::serviceSettingsChanged, this, &frmSMSClient::AAAReloadSettingsTrigger);
    connect(&n, &N::settingsSaveWanted, this, &frmSMSClient::AAASaveUserSettings);
    connect(&n, &N::recipientChosen, this, &frmSMSClient::AAAAdd2Send2List);
    connect(&n, &N::addressListChanged, this, &frmSMSClient::VSFGAddressList_LoadGrid);
}

// An unloaded window lives on until control is back in the event loop; it must hear nothing
// meanwhile.
void frmSMSClient::stopHearingNotices() {
    disconnect(&messaging::Notices(), nullptr, this, nullptr);
}

// ---- Loading ------------------------------------------------------------------------------------
bool frmSMSClient::Form_Load() {
    // Its steps run events: the window stays until the load returns.
    const platform::WindowAtWork atWork(this);
    const QString commandLine = CommandLine();
    QString wizard;
    const std::vector<std::function<void()>> steps = {
        [] { messaging::MainWindowLoaded() = true; },
        [&] {
            messaging::DebugMode() = commandLine.contains(QLatin1String("debug"));
            CmdDevelopment->setVisible(messaging::DebugMode());
        },
        [this] {
            BuildRibbon();
            SettingsLoading() = true;
        },
        [] { platform::doEvents(); },
        [&] { MSMS::ReadTraceSwitch(commandLine); },
        [this] {
            const QString s = QStringLiteral("Setup");
            ChkAutoSign[0]->setChecked(records::LeadingNumber(setting(s, QStringLiteral("AutoSign"),
                                                                      QStringLiteral("0"))) != 0);
            TxtAutoSign[0]->setText(setting(s, QStringLiteral("AutoSignText")));
            ChkAutoSign[1]->setChecked(
                records::LeadingNumber(
                    setting(s, QStringLiteral("AutoSignStart"), QStringLiteral("0"))) != 0);
            TxtAutoSign[1]->setText(setting(s, QStringLiteral("AutoSignStartText")));
        },
        [] {
            const QFileInfo program(QCoreApplication::applicationFilePath());
            save(QStringLiteral("Location"), QStringLiteral("Path"), program.absolutePath());
            save(QStringLiteral("Location"), QStringLiteral("ExeName"), program.completeBaseName());
        },
        [this] {
            SetControlBackgroundcolour();
            SetControlStartPositionandSize();
            SetElasticAutosize();
        },
        [this] { ShowStoredSkin(); },
        [this] {
            const bool nt6 = basGeneral::WinVersionInfo(17);
            Label11->setVisible(!nt6);
            LstAppearance->setVisible(!nt6);
        },
        [this] {
            cmbProxyType->clear();
            cmbProxyType->addItem(QStringLiteral("No Proxy"), 0);
            cmbProxyType->addItem(QStringLiteral("SOCKS 4 Firewall Proxy"), 1);
            cmbProxyType->addItem(QStringLiteral("SOCKS 5 Firewall Proxy"), 2);
        },
        [this] { LoadUserSettings(); },
        [this] { others.ImportVersion1(); },
        [this] { VSFGAddressList_LoadGrid(); },
        [this] { VSFGSent_Load(); },
        [this] { VSFGReplies_LoadGrid(false); },
        [] {},  // the elastic back follows its container already; frames have no border here
        [this] {
            TxtMessageReceived->setText(
                ShownSoundFile(setting(QStringLiteral("SMS"), QStringLiteral("MInSound"),
                                       QStringLiteral(".\\MessageIn.Wav"))));
        },
        [] { platform::doEvents(); },
        [this] {
            // The reply tab opens to a reply of the recent list: while the list holds one
            // (unread ones come back with the window from the tray), the tab can be chosen.
            vsIndexTab1->setTabEnabled(1, sendPane->LstReplyMain->count() > 0);
            vsIndexTab1->setCurrentIndex(0);
            vsIndexTab3->setTabEnabled(1, false);
            vsIndexTab3->setCurrentIndex(0);
            vsIndexTab4->setCurrentIndex(0);
        },
        [&, this] {
            wizard = setting(QStringLiteral("SMS"), QStringLiteral("Wizard"));
            SettingsChanged = false;
        },
        [this] { sendPane->MnuContactListAddressBook(); },
        [&, this] {
            // A site that never chose its country is asked for it: numbers written without
            // their country code are read as that country's.
            if (wizard.toUpper() != QLatin1String("TRUE") ||
                commandLine.toUpper().contains(QLatin1String("/W")) ||
                MSMS::CurrentAccount().CountryZone.isEmpty()) {
                show();
                MyBBar_Click(5);
                others.AAAQuickSetup();
            }
        },
        [this] {
            sendPane->DeliveryTimeZone = static_cast<qint16>(records::LeadingNumber(
                setting(QStringLiteral("SMS"), QStringLiteral("TimeZone"), QStringLiteral("0"))));
        },
        [this] {
            IntCountryCode->setText(MSMS::CurrentAccount().CountryZone);
            SettingsLoading() = false;
        },
        [this] {
            clsReplyForwardSettings row;
            const auto& a = MSMS::CurrentAccount();
            if (row.LoadRecord(a.acNo().toInt32(), a.SubAcNo)) {
                NagWait() = row.NagWait();
                OptSenderID[row.NoReplySenderID() ? 1 : 0]->setChecked(true);
                SenderIDChanged = false;
            }
        },
        [this] {
            LstLink_LoadList();
            LinkMode() = static_cast<qint16>(records::LeadingNumber(
                setting(QStringLiteral("Options"), QStringLiteral("Link"), QStringLiteral("0"))));
            const int index = basGeneral::ListIndexOfItemData(LstLink, LinkMode());
            if (index >= 0) LstLink->setCurrentRow(index);
            setupPane->PlacePickupCodePage();
        },
        [this] { setupPane->ShowLinkedProgramTab(); },
        [this] { AAASelectElastic(0); },
        [] {
            if (!ui::Forms::isLoaded<FrmProcess>()) ui::Forms::instance<FrmProcess>()->Form_Load();
        },
        [this] { takeKeptState(); },
    };
    for (const auto& step : steps) {
        if (ui::RunStep(step, {}, QStringLiteral("Main")) == ui::StepOutcome::Aborted) {
            // Abort ends the program, through the orderly end: open databases are closed and
            // nothing is left half-written.
            SettingsLoading() = false;
            records::EndProgram(1);
            return false;
        }
    }
    return true;
}

void frmSMSClient::LoadUserSettings() {
    MSMS::LoadServiceSettings(account, servers, replies);
    // The pane's numbers (the reply forward) are read in the site's country.
    MSMS::CurrentAccount().CountryZone =
        MSMS::CountryZoneFromSetting(setting(QStringLiteral("SMS"), QStringLiteral("CountryZone")));
    setupPane->PlaceSettings();
    auto* process = ui::Forms::loadedOrNull<FrmProcess>();
    if (!process) {
        process = ui::Forms::instance<FrmProcess>();
        process->Form_Load();
    }
    process->Timer1.start();
    auto& current = MSMS::CurrentAccount();
    MSMS::SignInFromSettings(account, current);
    auto& table = MSMS::ServerTable();
    table[1] = {servers.S1, servers.P1};
    if (servers.S1.size() < 7) table[1] = {MSMS::DefaultServerHost1(), MSMS::DefaultServerPort};
    table[2] = {servers.S2, servers.P2};
    table[3] = {servers.S3, servers.P3};
    current.ReplyPort = static_cast<qint32>(records::LeadingNumber(replies.ReplyPort));
    current.ReplyDirectly = replies.ReplyDirectly;
    current.Reply2Computer = replies.Reply2Computer != 0;
    process->Timer1.setInterval(replies.ReplyDirectly ? FrmProcess::PushedInterval
                                                      : FrmProcess::NormalInterval);
    if (replies.Reply2Computer == 1 && replies.ReplyDirectly)
        ui::Forms::instance<FrmListen>()->AAAListen();
    else
        ui::Forms::unload<FrmListen>();
    SettingsChanged = false;
}

void frmSMSClient::ShowStoredSkin() {
    const QString stored =
        setting(QStringLiteral("Setup"), QStringLiteral("Skin"), QStringLiteral("Classic"));
    const auto found = LstAppearance->findItems(stored, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (found.isEmpty() || LstAppearance->currentItem() == found.first()) return;
    LstAppearance->setCurrentItem(found.first());
    LstAppearance_Click();
}

void frmSMSClient::ShowKeptSettings() {
    LoadUserSettings();
    ShowStoredSkin();
}

void frmSMSClient::BuildSettingsRecords() { setupPane->BuildSettingsRecords(); }

namespace {

// What she is told when the country code she typed was not saved and `kept` stays.
QString countryCodeNotSavedText(const QString& code, const QString& kept) {
    QString text = code.isEmpty()
                       ? QStringLiteral("Your International Country Code is empty, so it was not "
                                        "saved.")
                       : QStringLiteral("No country has the International Country Code ") + code +
                             QStringLiteral(", so it was not saved.");
    if (kept.isEmpty())
        return text + QStringLiteral(
                          "\r\n\r\nYour country is not chosen yet: phone numbers written without "
                          "their country code are not sent until it is. You will be asked for it "
                          "when SMS Orlimar next starts.");
    return text + QStringLiteral("\r\n\r\nPhone numbers written without their country code are "
                                 "still read as numbers of ") +
           records::ZoneCountry(kept) + QStringLiteral(" (") + kept + QStringLiteral(").");
}

}  // namespace

void frmSMSClient::SaveUserSettings() {
    BuildSettingsRecords();
    auto& current = MSMS::CurrentAccount();
    current.SubAcNo = static_cast<qint16>(account.SubAcNo);
    current.SubAcPassword = account.SubAcPassword;
    MSMS::SaveServiceSettings(account, servers, replies);
    const QString code = IntCountryCode->text().trimmed();
    const QString kept =
        MSMS::CountryZoneFromSetting(setting(QStringLiteral("SMS"), QStringLiteral("CountryZone")));
    // A code no country has would leave every number written without its country code unsent:
    // the country she had stays, and she is told.
    const bool refused = code != kept && records::ZoneCountry(code).isEmpty();
    if (!refused) save(QStringLiteral("SMS"), QStringLiteral("CountryZone"), code);
    // Written now, so what the window shows next is what was kept.
    QString why;
    if (!platform::settings::FlushSettings(&why)) keptAfterTelling(why);
    LoadUserSettings();
    if (!refused) return;
    IntCountryCode->setText(kept);
    MsgBox(countryCodeNotSavedText(code, kept), ui::Exclamation);
}

// ---- Closing ------------------------------------------------------------------------------------
void frmSMSClient::closeEvent(QCloseEvent* event) {
    // Closing is never refused; the program goes on in the tray.
    event->accept();
    if (!unloading_) Form_Unload();
}

void frmSMSClient::Form_Unload() {
    if (unloading_) return;
    unloading_ = true;
    if (SettingsChanged) {
        if (MsgBox(QStringLiteral(
                       "You have un-saved changes in your settings.\r\n\r\nSave these changes?"),
                   ui::YesNo | ui::Question) == ui::Yes)
            SaveUserSettings();
        SettingsChanged = false;
    }
    const QString s = QStringLiteral("Setup");
    save(s, QStringLiteral("AutoSign"),
         ChkAutoSign[0]->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    save(s, QStringLiteral("AutoSignText"), TxtAutoSign[0]->text());
    save(s, QStringLiteral("AutoSignStart"),
         ChkAutoSign[1]->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    save(s, QStringLiteral("AutoSignStartText"), TxtAutoSign[1]->text());
    save(s, QStringLiteral("KivPath"), TxtKivPath->text().trimmed());
    save(s, QStringLiteral("AddressList"), cmdDropDown->text());
    if (SenderIDChanged) {
        clsReplyForwardSettings row;
        row.ClientAcNo(MSMS::CurrentAccount().acNo().toInt32());
        row.ClientAcSubAcNo(MSMS::CurrentAccount().SubAcNo);
        row.NoReplySenderID(OptSenderID[1]->isChecked());
        row.SaveRecord();
        row.ServerUpdate();
        SenderIDChanged = false;
    }
    keepState();
    hide();
    messaging::MainWindowLoaded() = false;
    stopHearingNotices();
    ui::Forms::unload(this);
}

void frmSMSClient::keepState() {
    KeptWhileUnloaded& k = keptWhileUnloaded();
    k.kept = true;
    for (int i = 0; i < 4; ++i) k.panels[i] = Panel[i]->text();
    k.message = sendPane->MessageBeingWritten();
    k.geometry = normalGeometry();
    using N = messaging::WindowNotices;
    N& n = messaging::Notices();
    k.heard[0] = connect(&n, &N::connectionStatusChanged, &n, [](bool connected) {
        keptWhileUnloaded().panels[0] = connectionPanelText(connected);
    });
    k.heard[1] = connect(&n, &N::balanceChanged, &n, [](const QString& balance) {
        keptWhileUnloaded().panels[2] = BalancePanelText(balance);
    });
}

QString frmSMSClient::MessageBeingWritten() {
    if (frmSMSClient* w = ui::Forms::loadedOrNull<frmSMSClient>())
        return w->sendPane->MessageBeingWritten();
    const KeptWhileUnloaded& k = keptWhileUnloaded();
    return k.kept ? k.message : QString();
}

void frmSMSClient::takeKeptState() {
    KeptWhileUnloaded& k = keptWhileUnloaded();
    for (QMetaObject::Connection& c : k.heard) disconnect(c);
    if (!k.kept) return;
    k.kept = false;
    // A notice heard during this load is newer than what the window showed before.
    for (int i = 0; i < 4; ++i)
        if (Panel[i]->text().isEmpty()) Panel[i]->setText(k.panels[i]);
    if (TxtMessage->toPlainText().isEmpty()) TxtMessage->setPlainText(k.message);
    if (k.geometry.isValid()) setGeometry(k.geometry);
}

// ---- Panes --------------------------------------------------------------------------------------
void frmSMSClient::AskUnsavedSettings() {
    if (!SettingsChanged) return;
    if (MsgBox(QStringLiteral("You have unsaved settings changes.\r\n\r\nSave these changes?"),
               ui::YesNo | ui::Question, ui::AppTitle) == ui::Yes)
        SaveUserSettings();
    SettingsChanged = false;
}

void frmSMSClient::MyBBar_Click(int Index) {
    show();
    AskUnsavedSettings();
    switch (Index) {
        case 3:
            switch (LinkMode()) {
                case 1:
                    others.ShowMonet();
                    break;
                case 2:
                    others.ShowNetHalvic();
                    break;
                case 3:
                    sendPane->MnuContactListKiv();
                    break;
                case 4:
                    others.ShowMyob();
                    break;
                case 8:
                    others.HearAidAptReminders();
                    break;
                default:
                    break;
            }
            break;
        case 4:
        case 6:
            break;
        case 263:
            others.ShowSimpleList();
            break;
        default:
            AAASelectElastic(Index);
    }
    if (Index == 1) VSFGReplies->setFocus();
    if (Index == 2) VSFGSent->setFocus();
}

void frmSMSClient::AAASelectElastic(int Index) {
    for (QWidget* p : {vsElastic1, vsElastic2, vsElastic3, static_cast<QWidget*>(vsIndexTab3)})
        p->hide();
    switch (Index) {
        case 0:
            vsElastic1->show();
            TxtMessage->setFocus();
            break;
        case 1:
            vsElastic3->show();
            break;
        case 2:
            vsElastic2->show();
            break;
        case 5:
            vsIndexTab3->show();
            break;
        default:
            break;
    }
    keepPanesWhole();
}

// ---- Status bar and logs ------------------------------------------------------------------------
void frmSMSClient::AADoUpdateConectionStatus(bool bConnected) {
    Panel[0]->setText(connectionPanelText(bConnected));
}

void frmSMSClient::AADoUpdateBalance(const QString& strBalance) {
    Panel[2]->setText(BalancePanelText(strBalance));
}

void frmSMSClient::updateClock() {
    const QDateTime now = background::CurrentClock().now();
    const QLocale locale;
    const QString date = locale.toString(now.date(), QLocale::ShortFormat);
    const QString time = locale.toString(now.time(), QLocale::ShortFormat);
    // Each new text lays the status bar out again: only a changed one is set.
    if (Panel[4]->text() != date) Panel[4]->setText(date);
    if (Panel[5]->text() != time) Panel[5]->setText(time);
    // The texts change with the minute (with the second where the short time shows seconds),
    // so the window wakes only then; a little after, so that the new one has begun.
    const bool seconds = locale.timeFormat(QLocale::ShortFormat).contains(u's');
    const int intoStep =
        seconds ? now.time().msec() : now.time().second() * 1000 + now.time().msec();
    clock.start((seconds ? 1000 : 60000) - intoStep + 20);
}

void frmSMSClient::AAAConnectionLogUpdate(const QString& strAdd2Log) {
    txtOutput->setPlainText(strAdd2Log + QStringLiteral("\r\n") + txtOutput->toPlainText());
    MSMS::LogSendItem(QString(), 1, strAdd2Log);
}

void frmSMSClient::AAAConnectionErrorLogUpdate(const QString& strAdd2Log) {
    txtErrorLog->setPlainText(strAdd2Log + QStringLiteral("\r\n") + txtErrorLog->toPlainText());
    MSMS::LogClientError(QString(), 1, strAdd2Log);
}

// Room for the newest lines, short of the length at which a log box cuts itself down.
constexpr qsizetype LogBoxChars = 28000;

void frmSMSClient::ShowLogs() {
    txtOutput->setPlainText(MSMS::NewestLogLines({MSMS::SendLogFile}, LogBoxChars));
    txtErrorLog->setPlainText(MSMS::NewestLogLines(MSMS::ErrorLogFiles(), LogBoxChars));
}

void frmSMSClient::Command5_Click() {
    QString why;
    // What the logs hold, not only what the box has room for.
    const QString used = PrintText(MSMS::NewestLogLines(MSMS::ErrorLogFiles(), 1'000'000),
                                   QStringLiteral("SMS Error Log.pdf"), &why);
    if (used.isEmpty())
        MsgBox(QStringLiteral("The error log could not be printed.") +
                   (why.isEmpty() ? QString() : QStringLiteral("\r\n") + why),
               ui::OKOnly | ui::Exclamation);
    else if (used.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        MsgBox(QStringLiteral("No printer is set up: the error log was saved as ") +
                   QDir::toNativeSeparators(used),
               ui::OKOnly | ui::Information);
}

QString frmSMSClient::PrintText(const QString& text, const QString& pdfName, QString* why) {
    QPrinter printer(QPrinter::HighResolution);
    QString used;
    // The printer writes by path, so it writes into a private folder of the program's own; the
    // file then takes its name in the working folder through the folder's table.
    QTemporaryDir scratch;
    const bool toFile = QPrinterInfo::defaultPrinter().isNull();
    if (toFile) {
        if (!scratch.isValid()) return {};
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(scratch.filePath(QStringLiteral("print.pdf")));
    } else {
        used = printer.printerName();
    }
    QTextDocument document;
    document.setPlainText(text);
    document.print(&printer);
    if (printer.printerState() == QPrinter::Error) return {};
    if (!toFile) return used;
    QFile printed(scratch.filePath(QStringLiteral("print.pdf")));
    const std::shared_ptr<const platform::files::SharedFolder> folder =
        records::WorkingFolderFiles();
    const QString name = folder->spelled(pdfName);
    QString failed;
    if (!printed.open(QIODevice::ReadOnly) || !folder->write(name, printed.readAll(), &failed)) {
        if (why) *why = failed;
        return {};
    }
    return folder->shown(name);
}

// ---- Members of the panes -----------------------------------------------------------------------
void frmSMSClient::VSFGReplies_LoadGrid(bool b) { repliesPane->VSFGReplies_LoadGrid(b); }
void frmSMSClient::VSFGSent_Load() { sentPane->VSFGSent_Load(); }
void frmSMSClient::VSFGAddressList_LoadGrid() { sendPane->VSFGAddressList_LoadGrid(); }
void frmSMSClient::ReplyAdd2Recentlist(const QString& phone, const QString& name, qint32 replyId,
                                       const QDateTime& received, bool read, bool addToTop) {
    sendPane->ReplyAdd2Recentlist(phone, name, replyId, received, read, addToTop);
}
void frmSMSClient::AAAClearAfterSend(bool ok) { sendPane->AAAClearAfterSend(ok); }
void frmSMSClient::AAAAdd2Send2List(const QString& strB, qint32 ContactID) {
    sendPane->AAAAdd2Send2List(strB, ContactID);
}
bool frmSMSClient::AAACheckSend2List4Duplicate(const QString& strA) {
    return sendPane->AAACheckSend2List4Duplicate(strA);
}
void frmSMSClient::CboSend2ListTitle() { sendPane->CboSend2ListTitle(); }
bool frmSMSClient::AAAMessagePresentToSendTest() { return sendPane->AAAMessagePresentToSendTest(); }
QString frmSMSClient::RecipientListAutoSignText(qint32 lContactID,
                                                const QString& strCurrentMessage) {
    return sendPane->RecipientListAutoSignText(lContactID, strCurrentMessage);
}
void frmSMSClient::LoadSetupAddressbook() { sendPane->LoadSetupAddressbook(); }
void frmSMSClient::AAAReply2Grid(const QString& strMessage) {
    repliesPane->AAAReply2Grid(strMessage);
}
qint32 frmSMSClient::AAACountUnreadReplies() { return repliesPane->AAACountUnreadReplies(); }
void frmSMSClient::SentItemsStatusCheck() { sentPane->SentItemsStatusCheck(); }
void frmSMSClient::CmdSaveReplySettings_Click() { setupPane->CmdSaveReplySettings_Click(); }
void frmSMSClient::AAALinkedAppsControls(qint16 iApp, bool bAdd) {
    setupPane->AAALinkedAppsControls(iApp, bAdd);
}
void frmSMSClient::LstLink_LoadList() { setupPane->LstLink_LoadList(); }

// ---- Layout -------------------------------------------------------------------------------------
void frmSMSClient::SetElasticAutosize() {
    // Children follow their container: each pane fills vsElastic10, which fills the back.
    CommandBars1_ResizeClient();
}

void frmSMSClient::SetControlStartPositionandSize() {
    for (QWidget* p : {vsElastic1, vsElastic2, vsElastic3, static_cast<QWidget*>(vsIndexTab3)})
        p->setGeometry(0, 0, vsElastic10->width(), vsElastic10->height());
    LstAppearance->clear();
    for (const char* name :
         {"Classic", "Princess", "Royale", "Vista", "Office2007", "Prince", "Luna"})
        LstAppearance->addItem(QString::fromLatin1(name));
    vsIndexTab3->setTabEnabled(3, false);
    for (QWidget* p : {vsElastic1, vsElastic2, vsElastic3, static_cast<QWidget*>(vsIndexTab3)})
        p->installEventFilter(this);
    keepPanesWhole();
}

void frmSMSClient::keepPanesWhole() {
    // The panes lie over each other in the area. Its width is the largest least width, but
    // never wider than an 800x600 screen leaves them (less a window manager's frame): they are
    // made to be worked in whole at that width, and only a narrower screen scrolls them. Its
    // height is the least height of the pane shown: a window lower than that scrolls it rather
    // than crushing its boxes, which a desktop's fonts (Thai, Noto) or scale set higher than
    // the panes were measured with would do to every row.
    QSize least(0, 0);
    const QWidget* const panes[] = {vsElastic1, vsElastic2, vsElastic3, vsIndexTab3};
    bool anyShown = false;
    for (const QWidget* p : panes) anyShown = anyShown || !p->isHidden();
    for (const QWidget* p : panes) {
        const QSize hint = p->minimumSizeHint();
        least.setWidth(std::max(least.width(), hint.width()));
        if (!anyShown || !p->isHidden()) least.setHeight(std::max(least.height(), hint.height()));
    }
    least.setWidth(std::min(least.width(), 800 - 8));
    if (vsElastic10->minimumSize() != least) vsElastic10->setMinimumSize(least);
}

void frmSMSClient::CommandBars1_ResizeClient() {
    const QRect r = CommandBars1->GetClientRect();
    const int statusHeight = StatusBar1 ? StatusBar1->sizeHint().height() : 0;
    // The window is never so low that the status bar would be drawn over the commands.
    if (minimumHeight() != r.top() + statusHeight) setMinimumHeight(r.top() + statusHeight);
    // The status bar takes the bottom of what the command bars leave.
    vsElasticBack->setGeometry(r.left(), r.top(), r.width(), qMax(0, r.height() - statusHeight));
    if (StatusBar1) StatusBar1->setGeometry(0, height() - statusHeight, width(), statusHeight);
}

bool frmSMSClient::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::LayoutRequest &&
        (watched == vsElastic1 || watched == vsElastic2 || watched == vsElastic3 ||
         watched == vsIndexTab3))
        keepPanesWhole();
    if (watched == vsElastic10 && event->type() == QEvent::Resize) {
        for (QWidget* p : {vsElastic1, vsElastic2, vsElastic3, static_cast<QWidget*>(vsIndexTab3)})
            p->setGeometry(0, 0, vsElastic10->width(), vsElastic10->height());
    }
    if (watched == logPage_ && logPage_ && event->type() == QEvent::Show) ShowLogs();
    if (watched == Image1 && event->type() == QEvent::MouseButtonDblClick) {
        Image1_DblClick();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
