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
#include <QProcess>
#include <QStyle>
#include <QTextDocument>
#include <QVBoxLayout>

#include "client/mainwindow/FrmProcess.h"
#include "client/mainwindow/flags/programflags.h"
#include "client/mainwindow/otherwindows.h"
#include "client/messaging/FrmCurrentBalance.h"
#include "client/messaging/FrmListen.h"
#include "client/messaging/FrmRepliesGet.h"
#include "client/messaging/FrmTestConnection.h"
#include "client/messaging/clientlogs.h"
#include "client/messaging/hosts.h"
#include "client/messaging/sockettrace.h"
#include "client/records/basGeneral.h"
#include "client/records/clsReplyForwardSettings.h"
#include "client/records/programend.h"
#include "client/records/signedinaccount.h"
#include "client/recordwindows/FrmConnectionSettings.h"
#include "client/recordwindows/frmLogin.h"
#include "client/shell/FrmSysTray.h"
#include "client/shell/frmAbout.h"
#include "platform/base/error.h"
#include "platform/base/events.h"
#include "platform/base/paths.h"
#include "platform/db/connection.h"
#include "platform/settings/settings.h"
#include "platform/shell/desktop.h"
#include "platform/ui/forms.h"
#include "platform/ui/messagebox.h"
#include "platform/ui/steps.h"

namespace ui = platform::ui;
using ui::MsgBox;

namespace mainwindow {

namespace {

Launcher& launcher() {
    static Launcher l;
    return l;
}
Opener& opener() {
    static Opener o;
    return o;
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

void SetLauncher(Launcher l) { launcher() = std::move(l); }
void SetOpener(Opener o) { opener() = std::move(o); }

void SetCommandLine(const QString& commandLine) {
    delete commandLineOverride();
    commandLineOverride() = new QString(commandLine);
}

QString CommandLine() {
    if (commandLineOverride()) return *commandLineOverride();
    return QCoreApplication::arguments().mid(1).join(QLatin1Char(' '));
}

QString ShippedFile(const QString& relativePath) {
    const QString dir = QCoreApplication::applicationDirPath();
    for (const QString& candidate :
         {dir + QLatin1Char('/') + relativePath,
          dir + QStringLiteral("/../share/smsorlimar/") + relativePath}) {
        if (QFileInfo(candidate).isFile()) return QFileInfo(candidate).canonicalFilePath();
    }
    return {};
}

bool launchDetached(const QString& program, const QStringList& arguments) {
    if (launcher()) return launcher()(program, arguments);
    return QProcess::startDetached(program, arguments);
}

bool openWithDesktop(const QString& path) {
    if (opener()) return opener()(path);
    return platform::shell::openPath(path);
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

}  // namespace

frmSMSClient::frmSMSClient(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmSMSClient"));
    setWindowTitle(QStringLiteral("SMS Service"));
    setAutoFillBackground(true);
    resize(900, 640);
    CommandBars1 = new platform::ui::CommandBars(this);
    vsElasticBack = pane(this, QStringLiteral("vsElasticBack"));
    vsElastic10 = pane(vsElasticBack, QStringLiteral("vsElastic10"));
    vsElasticBack->installEventFilter(this);
    vsElastic10->installEventFilter(this);
    buildPanes();

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    for (int i = 0; i < 6; ++i) {
        Panel[i] = new QLabel(StatusBar1);
        Panel[i]->setObjectName(QStringLiteral("Panel%1").arg(i + 1));
        Panel[i]->setMinimumWidth(i == 0 || i == 2 ? 140 : 60);
        StatusBar1->addWidget(Panel[i], i == 1 || i == 3 ? 1 : 0);
    }
    // The connection and balance are known only after a request: until then they say so.
    AADoUpdateConectionStatus(false);
    Panel[2]->setText(QStringLiteral(" Balance not checked "));
    connect(&clock, &QTimer::timeout, this, &frmSMSClient::updateClock);
    clock.start(1000);
    updateClock();

    connect(CommandBars1, &platform::ui::CommandBars::Execute, this,
            &frmSMSClient::CommandBars1_Execute);
    connect(CommandBars1, &platform::ui::CommandBars::ResizeClient, this,
            &frmSMSClient::CommandBars1_ResizeClient);
}

frmSMSClient::~frmSMSClient() {
    // An unloaded window deleted late must not unflag the main window loaded after it.
    frmSMSClient* current = ui::Forms::loadedOrNull<frmSMSClient>();
    if (!unloading_ && (current == nullptr || current == this))
        messaging::MainWindowLoaded() = false;
}

void frmSMSClient::buildPanes() {
    // Send
    vsElastic1 = pane(vsElastic10, QStringLiteral("vsElastic1"));
    {
        auto* grid = new QGridLayout(vsElastic1);
        auto* message = new QLabel(QStringLiteral("Message"), vsElastic1);
        TxtMessage = new QPlainTextEdit(vsElastic1);
        TxtMessage->setObjectName(QStringLiteral("TxtMessage"));
        grid->addWidget(message, 0, 0, 1, 3);
        grid->addWidget(TxtMessage, 1, 0, 1, 3);
        const char* captions[2] = {"Msg End ", "Msg Start"};
        for (int i = 0; i < 2; ++i) {
            ChkAutoSign[i] = new QCheckBox(QString::fromLatin1(captions[i]), vsElastic1);
            ChkAutoSign[i]->setObjectName(QStringLiteral("ChkAutoSign%1").arg(i));
            TxtAutoSign[i] = new QLineEdit(vsElastic1);
            TxtAutoSign[i]->setObjectName(QStringLiteral("TxtAutoSign%1").arg(i));
            grid->addWidget(ChkAutoSign[i], 2 + i, 0);
            grid->addWidget(TxtAutoSign[i], 2 + i, 1, 1, 2);
        }
        ChkAutoSign[0]->setToolTip(
            QStringLiteral(" Automatically add the auto sign text to the end of sent messages "));
        ChkAutoSign[1]->setToolTip(
            QStringLiteral(" Automatically add the auto sign text to the start of sent messages "));
        for (auto* t : TxtAutoSign)
            t->setToolTip(
                QStringLiteral(" What will be added to the message if Auto Sign is on. "));
        vsIndexTab1 = new QTabWidget(vsElastic1);
        vsIndexTab1->setObjectName(QStringLiteral("vsIndexTab1"));
        auto* contacts = new QWidget;
        auto* side = new QVBoxLayout(contacts);
        cmdDropDown = new QPushButton(QStringLiteral("Address Book"), contacts);
        cmdDropDown->setObjectName(QStringLiteral("cmdDropDown"));
        cmdDropDown->setToolTip(QStringLiteral("Click To Change Contact List Displayed"));
        VSFGAddresses = new QTableWidget(contacts);
        VSFGAddresses->setObjectName(QStringLiteral("VSFGAddresses"));
        side->addWidget(cmdDropDown);
        side->addWidget(VSFGAddresses);
        vsIndexTab1->addTab(contacts, QStringLiteral("Contact List is"));
        vsIndexTab1->addTab(new QWidget, QStringLiteral("The Reply Message"));
        grid->addWidget(vsIndexTab1, 0, 3, 4, 1);
        grid->setColumnStretch(1, 2);
        grid->setColumnStretch(3, 1);
    }
    // Sent Messages and Replies
    vsElastic2 = pane(vsElastic10, QStringLiteral("vsElastic2"));
    VSFGSent = new QTableView(vsElastic2);
    VSFGSent->setObjectName(QStringLiteral("VSFGSent"));
    (new QVBoxLayout(vsElastic2))->addWidget(VSFGSent);
    vsElastic3 = pane(vsElastic10, QStringLiteral("vsElastic3"));
    VSFGReplies = new QTableView(vsElastic3);
    VSFGReplies->setObjectName(QStringLiteral("VSFGReplies"));
    (new QVBoxLayout(vsElastic3))->addWidget(VSFGReplies);

    // Setup
    vsIndexTab3 = new QTabWidget(vsElastic10);
    vsIndexTab3->setObjectName(QStringLiteral("vsIndexTab3"));
    vsIndexTab3->setAutoFillBackground(true);
    auto* account = new QWidget;
    {
        auto* grid = new QGridLayout(account);
        vsIndexTab4 = new QTabWidget(account);
        vsIndexTab4->setObjectName(QStringLiteral("vsIndexTab4"));
        auto* replyPage = new QWidget;
        auto* replyForm = new QVBoxLayout(replyPage);
        FraSenderID = new QGroupBox(QStringLiteral("Sender ID"), replyPage);
        FraSenderID->setObjectName(QStringLiteral("FraSenderID"));
        auto* senderForm = new QVBoxLayout(FraSenderID);
        OptSenderID[0] =
            new QRadioButton(QStringLiteral("SMS Orlimar Managed Replies"), FraSenderID);
        OptSenderID[1] =
            new QRadioButton(QStringLiteral("No Replies Via SMS Orlimar"), FraSenderID);
        OptSenderID[0]->setChecked(true);
        for (int i = 0; i < 2; ++i) {
            OptSenderID[i]->setObjectName(QStringLiteral("OptSenderID%1").arg(i));
            senderForm->addWidget(OptSenderID[i]);
            connect(OptSenderID[i], &QRadioButton::clicked, this,
                    [this] { SenderIDChanged = true; });
        }
        replyForm->addWidget(FraSenderID);
        replyForm->addStretch(1);
        auto* connectionPage = new QWidget;
        auto* connectionForm = new QFormLayout(connectionPage);
        cmbProxyType = new QComboBox(connectionPage);
        cmbProxyType->setObjectName(QStringLiteral("cmbProxyType"));
        TxtMessageReceived = new QLineEdit(connectionPage);
        TxtMessageReceived->setObjectName(QStringLiteral("TxtMessageReceived"));
        IntCountryCode = new QLineEdit(connectionPage);
        IntCountryCode->setObjectName(QStringLiteral("IntCountryCode"));
        IntCountryCode->setMaxLength(4);
        IntCountryCode->setToolTip(
            QStringLiteral("The phone no prefix for your country. Eg Aust'=61  New Zealand=64"));
        connectionForm->addRow(QStringLiteral("Proxy"), cmbProxyType);
        connectionForm->addRow(QStringLiteral("Reply sound"), TxtMessageReceived);
        connectionForm->addRow(QStringLiteral("Your International Country Code"), IntCountryCode);
        auto* otherPage = new QWidget;
        auto* otherForm = new QGridLayout(otherPage);
        Label11 = new QLabel(QStringLiteral("Appearance Options"), otherPage);
        Label11->setObjectName(QStringLiteral("Label11"));
        LstAppearance = new QListWidget(otherPage);
        LstAppearance->setObjectName(QStringLiteral("LstAppearance"));
        auto* linkLabel = new QLabel(QStringLiteral("Linked program"), otherPage);
        LstLink = new QListWidget(otherPage);
        LstLink->setObjectName(QStringLiteral("LstLink"));
        otherForm->addWidget(Label11, 0, 0);
        otherForm->addWidget(LstAppearance, 1, 0);
        otherForm->addWidget(linkLabel, 0, 1);
        otherForm->addWidget(LstLink, 1, 1);
        connect(LstAppearance, &QListWidget::itemClicked, this, [this] { LstAppearance_Click(); });
        vsIndexTab4->addTab(replyPage, QStringLiteral("Message Reply Settings"));
        vsIndexTab4->addTab(connectionPage,
                            QStringLiteral("Internet Connection and Sound Settings"));
        vsIndexTab4->addTab(otherPage, QStringLiteral("Other Options"));
        grid->addWidget(vsIndexTab4, 0, 0, 1, 4);

        TxtKivPath = new QLineEdit(account);
        TxtKivPath->setObjectName(QStringLiteral("TxtKivPath"));
        TxtKivPath->hide();
        CmdDevelopment = new QPushButton(QStringLiteral("FrmDevelopment"), account);
        CmdDevelopment->setObjectName(QStringLiteral("CmdDevelopment"));
        CmdDevelopment->hide();
        connect(CmdDevelopment, &QPushButton::clicked, this, &frmSMSClient::CmdDevelopment_Click);
        CmdGettingStartedWizard =
            new QPushButton(QStringLiteral("Getting Started Wizard"), account);
        CmdGettingStartedWizard->setObjectName(QStringLiteral("CmdGettingStartedWizard"));
        CmdGettingStartedWizard->hide();
        connect(CmdGettingStartedWizard, &QPushButton::clicked, this,
                [] { Others().AAAQuickSetup(); });
        Image1 = new QLabel(account);
        Image1->setObjectName(QStringLiteral("Image1"));
        Image1->setFixedSize(32, 32);
        Image1->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32));
        Image1->installEventFilter(this);
        grid->addWidget(CmdDevelopment, 1, 0);
        grid->setColumnStretch(2, 1);
        grid->addWidget(Image1, 1, 3, Qt::AlignRight | Qt::AlignBottom);
    }
    auto* logs = new QWidget;
    {
        auto* grid = new QGridLayout(logs);
        txtOutput = new QPlainTextEdit(logs);
        txtOutput->setObjectName(QStringLiteral("txtOutput"));
        txtOutput->setReadOnly(true);
        txtErrorLog = new QPlainTextEdit(logs);
        txtErrorLog->setObjectName(QStringLiteral("txtErrorLog"));
        Command1 = new QPushButton(QStringLiteral("Clear Connection Log"), logs);
        Command5 = new QPushButton(QStringLiteral("Print the Error Log"), logs);
        Command6 = new QPushButton(QStringLiteral("Clear the Error Log"), logs);
        Command1->setObjectName(QStringLiteral("Command1"));
        Command5->setObjectName(QStringLiteral("Command5"));
        Command6->setObjectName(QStringLiteral("Command6"));
        grid->addWidget(new QLabel(QStringLiteral("Connection Log"), logs), 0, 0);
        grid->addWidget(txtOutput, 1, 0);
        grid->addWidget(Command1, 2, 0, Qt::AlignLeft);
        grid->addWidget(new QLabel(QStringLiteral("Error log"), logs), 0, 1);
        grid->addWidget(txtErrorLog, 1, 1);
        auto* buttons = new QHBoxLayout;
        buttons->addWidget(Command5);
        buttons->addWidget(Command6);
        buttons->addStretch(1);
        grid->addLayout(buttons, 2, 1);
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
    vsIndexTab3->addTab(account, QStringLiteral("Account Setup"));
    vsIndexTab3->addTab(new QWidget, QStringLiteral("Message Templates"));
    vsIndexTab3->addTab(logs, QStringLiteral("Trouble Shooting - Connection Logs"));
    vsIndexTab3->addTab(new QWidget, QStringLiteral("External Addresses"));

    for (QWidget* p : {vsElastic1, vsElastic2, vsElastic3, static_cast<QWidget*>(vsIndexTab3)})
        p->hide();
}

// ---- Loading ------------------------------------------------------------------------------------
bool frmSMSClient::Form_Load() {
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
        [this] {
            const QString stored =
                setting(QStringLiteral("Setup"), QStringLiteral("Skin"), QStringLiteral("Classic"));
            const auto found =
                LstAppearance->findItems(stored, Qt::MatchExactly | Qt::MatchCaseSensitive);
            if (!found.isEmpty()) {
                LstAppearance->setCurrentItem(found.first());
                LstAppearance_Click();
            }
        },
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
        [] { Others().ImportVersion1(); },
        [this] { VSFGAddressList_LoadGrid(); },
        [this] { VSFGSent_Load(); },
        [this] { VSFGReplies_LoadGrid(false); },
        [] {},  // the elastic back follows its container already; frames have no border here
        [this] {
            TxtMessageReceived->setText(setting(QStringLiteral("SMS"), QStringLiteral("MInSound"),
                                                QStringLiteral(".\\MessageIn.Wav")));
        },
        [] { platform::doEvents(); },
        [this] {
            vsIndexTab1->setTabEnabled(1, false);
            vsIndexTab1->setCurrentIndex(0);
            vsIndexTab3->setTabEnabled(1, false);
            vsIndexTab3->setCurrentIndex(0);
            vsIndexTab4->setCurrentIndex(0);
        },
        [&, this] {
            wizard = setting(QStringLiteral("SMS"), QStringLiteral("Wizard"));
            SettingsChanged = false;
        },
        [this] { Others().MnuContactListAddressBook(*this); },
        [&, this] {
            if (wizard.toUpper() != QLatin1String("TRUE") ||
                commandLine.toUpper().contains(QLatin1String("/W"))) {
                show();
                MyBBar_Click(5);
                Others().AAAQuickSetup();
            }
        },
        [this] {
            DeliveryTimeZone = static_cast<qint16>(records::LeadingNumber(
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
        [this] { VSFGAddresses->setSortingEnabled(true); },
        [this] {
            LstLink_LoadList();
            LinkMode() = static_cast<qint16>(records::LeadingNumber(
                setting(QStringLiteral("Options"), QStringLiteral("Link"), QStringLiteral("0"))));
            const int index = basGeneral::ListIndexOfItemData(LstLink, LinkMode());
            if (index >= 0) LstLink->setCurrentRow(index);
        },
        [this] { Others().ShowLinkedProgramTab(*this); },
        [this] { AAASelectElastic(0); },
        [] {
            if (!ui::Forms::isLoaded<FrmProcess>()) ui::Forms::instance<FrmProcess>()->Form_Load();
        },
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
    Others().PlaceSettings(*this);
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
    current.CountryZone = MSMS::CountryZoneFromSetting(
        setting(QStringLiteral("SMS"), QStringLiteral("CountryZone"), QStringLiteral("61")));
    SettingsChanged = false;
}

void frmSMSClient::BuildSettingsRecords() {
    Others().BuildSettingsRecords(*this);
    const auto& table = MSMS::ServerTable();
    servers.S1 = table[1].Host;
    servers.P1 = table[1].Port;
    servers.S2 = table[2].Host;
    servers.P2 = table[2].Port;
    servers.S3 = table[3].Host;
    servers.P3 = table[3].Port;
    servers.ProxyType = static_cast<qint16>(
        cmbProxyType->currentIndex() < 0 ? 0 : cmbProxyType->currentData().toInt());
}

void frmSMSClient::SaveUserSettings() {
    BuildSettingsRecords();
    auto& current = MSMS::CurrentAccount();
    current.SubAcNo = static_cast<qint16>(account.SubAcNo);
    current.SubAcPassword = account.SubAcPassword;
    MSMS::SaveServiceSettings(account, servers, replies);
    save(QStringLiteral("SMS"), QStringLiteral("CountryZone"), IntCountryCode->text().trimmed());
    LoadUserSettings();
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
    hide();
    messaging::MainWindowLoaded() = false;
    ui::Forms::unload(this);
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
                    Others().ShowMonet();
                    break;
                case 2:
                    Others().ShowNetHalvic();
                    break;
                case 3:
                    Others().MnuContactListKiv(*this);
                    break;
                case 4:
                    Others().ShowMyob();
                    break;
                case 8:
                    Others().HearAidAptReminders();
                    break;
                default:
                    break;
            }
            break;
        case 4:
        case 6:
            break;
        case 263:
            Others().ShowSimpleList();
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
}

// ---- Status bar and logs ------------------------------------------------------------------------
void frmSMSClient::AADoUpdateConectionStatus(bool bConnected) {
    Panel[0]->setText(bConnected ? QStringLiteral("Connected") : QStringLiteral("Not Logged In"));
}

void frmSMSClient::AADoUpdateBalance(const QString& strBalance) {
    Panel[2]->setText(BalancePanelText(strBalance));
}

void frmSMSClient::updateClock() {
    const QDateTime now = background::CurrentClock().now();
    Panel[4]->setText(QLocale().toString(now.date(), QLocale::ShortFormat));
    Panel[5]->setText(QLocale().toString(now.time(), QLocale::ShortFormat));
}

void frmSMSClient::AAAConnectionLogUpdate(const QString& strAdd2Log) {
    txtOutput->setPlainText(strAdd2Log + QStringLiteral("\r\n") + txtOutput->toPlainText());
    MSMS::LogSendItem(QString(), 1, strAdd2Log);
}

void frmSMSClient::AAAConnectionErrorLogUpdate(const QString& strAdd2Log) {
    txtErrorLog->setPlainText(strAdd2Log + QStringLiteral("\r\n") + txtErrorLog->toPlainText());
    MSMS::LogClientError(QString(), 1, strAdd2Log);
}

void frmSMSClient::Command5_Click() {
    const QString used = PrintText(txtErrorLog->toPlainText(), QStringLiteral("SMS Error Log.pdf"));
    if (used.isEmpty())
        MsgBox(QStringLiteral("The error log could not be printed."), ui::OKOnly | ui::Exclamation);
    else if (used.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        MsgBox(QStringLiteral("No printer is set up: the error log was saved as ") +
                   QDir::toNativeSeparators(used),
               ui::OKOnly | ui::Information);
}

QString frmSMSClient::PrintText(const QString& text, const QString& pdfName) {
    QPrinter printer(QPrinter::HighResolution);
    QString used;
    if (QPrinterInfo::defaultPrinter().isNull()) {
        used = QFileInfo(platform::paths::resolve(pdfName)).absoluteFilePath();
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(used);
    } else {
        used = printer.printerName();
    }
    QTextDocument document;
    document.setPlainText(text);
    document.print(&printer);
    if (printer.printerState() == QPrinter::Error) return {};
    return used;
}

// ---- Forwards to later panes and windows --------------------------------------------------------
void frmSMSClient::VSFGReplies_LoadGrid(bool b) { Others().VSFGReplies_LoadGrid(*this, b); }
void frmSMSClient::VSFGSent_Load() { Others().VSFGSent_Load(*this); }
void frmSMSClient::VSFGAddressList_LoadGrid() { Others().VSFGAddressList_LoadGrid(*this); }
void frmSMSClient::ReplyAdd2Recentlist(const QString& phone, const QString& name, qint32 replyId,
                                       const QDateTime& received, bool read, bool addToTop) {
    Others().ReplyAdd2Recentlist(*this, phone, name, replyId, received, read, addToTop);
}
void frmSMSClient::AAAClearAfterSend(bool ok) { Others().AAAClearAfterSend(*this, ok); }
void frmSMSClient::AAAAdd2Send2List(const QString& strB, qint32 ContactID) {
    Others().AAAAdd2Send2List(*this, strB, ContactID);
}
bool frmSMSClient::AAACheckSend2List4Duplicate(const QString& strA) {
    return Others().AAACheckSend2List4Duplicate(*this, strA);
}
void frmSMSClient::CboSend2ListTitle() { Others().CboSend2ListTitle(*this); }
bool frmSMSClient::AAAMessagePresentToSendTest() {
    return Others().AAAMessagePresentToSendTest(*this);
}
QString frmSMSClient::RecipientListAutoSignText(qint32 lContactID,
                                                const QString& strCurrentMessage) {
    return Others().RecipientListAutoSignText(*this, lContactID, strCurrentMessage);
}
void frmSMSClient::LoadSetupAddressbook() { Others().LoadSetupAddressbook(*this); }
void frmSMSClient::AAAReply2Grid(const QString& strMessage) {
    Others().AAAReply2Grid(*this, strMessage);
}
qint32 frmSMSClient::AAACountUnreadReplies() { return Others().AAACountUnreadReplies(*this); }
void frmSMSClient::SentItemsStatusCheck() { Others().SentItemsStatusCheck(*this); }
void frmSMSClient::CmdSaveReplySettings_Click() { Others().CmdSaveReplySettings_Click(*this); }
void frmSMSClient::AAALinkedAppsControls(qint16 iApp, bool bAdd) {
    Others().AAALinkedAppsControls(*this, iApp, bAdd);
}
void frmSMSClient::LstLink_LoadList() { Others().LstLink_LoadList(*this); }

// ---- Layout -------------------------------------------------------------------------------------
void frmSMSClient::SetElasticAutosize() {
    // Children follow their container: each pane fills vsElastic10, which fills the back.
    CommandBars1_ResizeClient();
}

void frmSMSClient::SetControlStartPositionandSize() {
    vsElastic10->setGeometry(0, 0, vsElasticBack->width(), vsElasticBack->height());
    for (QWidget* p : {vsElastic1, vsElastic2, vsElastic3, static_cast<QWidget*>(vsIndexTab3)})
        p->setGeometry(0, 0, vsElastic10->width(), vsElastic10->height());
    LstAppearance->clear();
    for (const char* name :
         {"Classic", "Princess", "Royale", "Vista", "Office2007", "Prince", "Luna"})
        LstAppearance->addItem(QString::fromLatin1(name));
    vsIndexTab3->setTabEnabled(3, false);
}

void frmSMSClient::CommandBars1_ResizeClient() {
    const QRect r = CommandBars1->GetClientRect();
    const int statusHeight = StatusBar1 ? StatusBar1->sizeHint().height() : 0;
    // The status bar takes the bottom of what the command bars leave.
    vsElasticBack->setGeometry(r.left(), r.top(), r.width(), qMax(0, r.height() - statusHeight));
    if (StatusBar1) StatusBar1->setGeometry(0, height() - statusHeight, width(), statusHeight);
}

bool frmSMSClient::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == vsElasticBack || watched == vsElastic10) && event->type() == QEvent::Resize) {
        if (watched == vsElasticBack)
            vsElastic10->setGeometry(0, 0, vsElasticBack->width(), vsElasticBack->height());
        for (QWidget* p : {vsElastic1, vsElastic2, vsElastic3, static_cast<QWidget*>(vsIndexTab3)})
            p->setGeometry(0, 0, vsElastic10->width(), vsElastic10->height());
    }
    if (watched == Image1 && event->type() == QEvent::MouseButtonDblClick) {
        Image1_DblClick();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
