/*
 * Builds the setup pane as a tab widget, vsIndexTab3. Its Account Setup page holds a second tab
 * widget with the reply, connection and sound, and other-options pages, and the pane owns the Kiv
 * side panel, passing that panel's signals on as its own. The pane edits three settings records it
 * holds by reference: PlaceSettings copies them into the boxes, BuildSettingsRecords copies the
 * boxes back, and CmdSaveReplySettings_Click stores all three and sends them on. Several boxes are
 * made in buildPages without a parent and later moved onto pages by the page builders, so they
 * must exist before those builders run. The sound picker and beeper are process-wide hooks set
 * from outside; when they are empty, the file dialog and the platform beep are used instead.
 */
#include "client/setuppane/setuppane.h"

#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

#include "client/messaging/FrmCurrentBalance.h"
#include "client/messaging/FrmQueryServerIP.h"
#include "client/messaging/FrmSendMyDetails.h"
#include "client/messaging/numbertext.h"
#include "client/messaging/phonenumbers.h"
#include "client/messaging/servicesettings.h"
#include "client/records/clsReplyForwardSettings.h"
#include "client/records/phonetext.h"
#include "client/records/programflags.h"
#include "client/recordwindows/FrmCreditCard.h"
#include "client/recordwindows/FrmSetupReplyForward.h"
#include "client/recordwindows/windowlook.h"
#include "client/setuppane/kivpanel.h"
#include "client/shell/FrmSysTray.h"
#include "client/shell/FrmUpdate.h"
#include "client/shell/MSound.h"
#include "client/shell/MWinMenusPaths.h"
#include "client/shell/shippedfiles.h"
#include "mycontrols/integerctrlm.h"
#include "platform/base/paths.h"
#include "platform/base/safefile.h"
#include "platform/settings/settings.h"
#include "platform/shell/sound.h"
#include "platform/ui/accessnames.h"
#include "platform/ui/choicelist.h"
#include "platform/ui/deferredicon.h"
#include "platform/ui/forms.h"
#include "platform/ui/messagebox.h"
#include "platform/ui/pickers.h"
#include "platform/ui/ribbon.h"

namespace setuppane {

namespace ui = platform::ui;
using ui::MsgBox;

namespace {

// A function-local static that stays empty until SetSoundPicker is called; MyButton12_Click tests
// it and falls back to the open-file dialog while it is empty.
SoundPicker& soundPicker() {
    static SoundPicker p;
    return p;
}
// Empty until SetBeeper is called; MyButton13_Click then uses the platform beep for the BEEP test
// instead.
std::function<void()>& beeper() {
    static std::function<void()> b;
    return b;
}

// The box's own limit applies to typing; a longer stored value is shown whole, so a save never
// cuts it.
void placeText(QLineEdit* box, const QString& text) {
    // Example: with a typing limit of 7 and a stored text of 9 characters, the limit is raised to
    // 9 before setText, so the text is not cut when shown. A later call with a shorter text sets
    // it back to 7. Boxes made with no limit keep their default length.
    const int limit = box->property("typingLimit").toInt();
    if (limit > 0) box->setMaxLength(qMax(limit, static_cast<int>(text.size())));
    box->setText(text);
}

// A limit of 0 sets no maximum length and no typingLimit property, so placeText then leaves the
// box's length alone.
QLineEdit* textBox(QWidget* parent, const char* name, int limit, bool secret = false) {
    auto* box = new QLineEdit(parent);
    box->setObjectName(QString::fromLatin1(name));
    if (limit > 0) {
        box->setMaxLength(limit);
        box->setProperty("typingLimit", limit);
    }
    // Passwords are never shown on screen; they stay secret settings in the store.
    if (secret) box->setEchoMode(QLineEdit::Password);
    return box;
}

tesmoor::IntegerCtrlM* integerBox(QWidget* parent, const char* name, int digits) {
    auto* box = new tesmoor::IntegerCtrlM(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setMaxLength(digits);
    return box;
}

QCheckBox* checkBox(QWidget* parent, const char* name, const QString& caption) {
    auto* c = new QCheckBox(caption, parent);
    c->setObjectName(QString::fromLatin1(name));
    return c;
}

// A check box's stored 16-bit value: 1 ticked.
qint16 ticked(const QCheckBox* box) { return box->isChecked() ? 1 : 0; }

// Every setting written here goes to the MSMS::SettingsApp store, under the section given.
void saveSetting(const QString& section, const QString& key, const QString& value) {
    platform::settings::SaveSetting(MSMS::SettingsApp, section, key, value);
}

}  // namespace

// Replaces the process-wide picker; the last call wins for every pane.
void SetSoundPicker(SoundPicker picker) { soundPicker() = std::move(picker); }
void SetBeeper(std::function<void()> b) { beeper() = std::move(b); }

// Order matters here. buildPages creates every box and vsIndexTab3's pages. KivPanel takes
// vsIndexTab3 as its parent, so it comes after. trackChanges connects boxes that must already
// exist, so it comes last. The panel's two signals are forwarded unchanged as the pane's own.
SetupPane::SetupPane(QWidget* parent, platform::ui::CommandBars* ribbon,
                     MSMS::AccountSettings& account, MSMS::ServerSettings& servers,
                     MSMS::ReplySettings& replies)
    : QObject(parent), ribbon_(ribbon), account_(account), servers_(servers), replies_(replies) {
    setObjectName(QStringLiteral("SetupPane"));
    vsIndexTab3 = new QTabWidget(parent);
    vsIndexTab3->setObjectName(QStringLiteral("vsIndexTab3"));
    vsIndexTab3->setAutoFillBackground(true);
    buildPages();
    kiv_ = new KivPanel(*this);
    connect(kiv_, &KivPanel::kivListWanted, this, &SetupPane::kivListWanted);
    connect(kiv_, &KivPanel::recipientChosen, this, &SetupPane::recipientChosen);
    trackChanges();
}

// The widgets created without a parent here are adopted later by buildAccount, buildReplyPage,
// buildConnectionPage or buildOtherPage. They must therefore be created before the addTab calls
// that run those builders.
void SetupPane::buildPages() {
    auto* account = new QWidget;
    new QGridLayout(account);  // buildAccount places the page's parts in it
    vsIndexTab4 = new QTabWidget(account);
    vsIndexTab4->setObjectName(QStringLiteral("vsIndexTab4"));
    // The boxes the window's own load and save read, placed on the pages built below.
    FraSenderID = new QGroupBox(QStringLiteral("Sender ID"));
    FraSenderID->setObjectName(QStringLiteral("FraSenderID"));
    new QVBoxLayout(FraSenderID);
    OptSenderID[0] = new QRadioButton(QStringLiteral("SMS Orlimar Managed Replies"));
    OptSenderID[1] = new QRadioButton(QStringLiteral("No Replies Via SMS Orlimar"));
    // The first choice starts ticked. buildOtherPage then sets FraSenderID's enabled state from
    // the second choice.
    OptSenderID[0]->setChecked(true);
    for (int i = 0; i < 2; ++i) {
        OptSenderID[i]->setObjectName(QStringLiteral("OptSenderID%1").arg(i));
        // clicked fires only on user clicks, not on setChecked, so loading a stored value does not
        // emit senderIdChanged.
        connect(OptSenderID[i], &QRadioButton::clicked, this, &SetupPane::senderIdChanged);
    }
    cmbProxyType = new QComboBox;
    cmbProxyType->setObjectName(QStringLiteral("cmbProxyType"));
    TxtMessageReceived = new QLineEdit;
    TxtMessageReceived->setObjectName(QStringLiteral("TxtMessageReceived"));
    IntCountryCode = new QLineEdit;
    IntCountryCode->setObjectName(QStringLiteral("IntCountryCode"));
    // Four characters at most; buildAccount later adds a digits-only validator as well.
    IntCountryCode->setMaxLength(4);
    IntCountryCode->setToolTip(
        QStringLiteral("The phone no prefix for your country. Eg Aust'=61  New Zealand=64"));
    Label11 = new QLabel(QStringLiteral("Appearance Options"));
    Label11->setObjectName(QStringLiteral("Label11"));
    LstAppearance = new platform::ui::ChoiceList;
    LstAppearance->setObjectName(QStringLiteral("LstAppearance"));
    LstLink = new QListWidget;
    LstLink->setObjectName(QStringLiteral("LstLink"));
    vsIndexTab4->addTab(buildReplyPage(), QStringLiteral("Message Reply Settings"));
    vsIndexTab4->addTab(buildConnectionPage(),
                        QStringLiteral("Internet Connection and Sound Settings"));
    vsIndexTab4->addTab(buildOtherPage(), QStringLiteral("Other Options"));
    vsIndexTab4->setCurrentIndex(0);

    // These hidden controls sit on the account page so the code that uses them can find them, but
    // they are never placed in its grid.
    TxtKivPath = new QLineEdit(account);
    TxtKivPath->setObjectName(QStringLiteral("TxtKivPath"));
    TxtKivPath->hide();
    CmdDevelopment = new QPushButton(QStringLiteral("FrmDevelopment"), account);
    CmdDevelopment->setObjectName(QStringLiteral("CmdDevelopment"));
    CmdDevelopment->hide();
    CmdGettingStartedWizard = new QPushButton(QStringLiteral("Getting Started Wizard"), account);
    CmdGettingStartedWizard->setObjectName(QStringLiteral("CmdGettingStartedWizard"));
    CmdGettingStartedWizard->hide();
    Image1 = new QLabel(account);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setFixedSize(32, 32);
    // The icon is drawn only when the label is first shown, not during construction.
    ui::SetPixmapWhenShown(Image1, ui::DeferredStandardIcon(account, QStyle::SP_ComputerIcon),
                           QSize(32, 32));
    buildAccount(account);

    vsIndexTab3->addTab(account, QStringLiteral("Account Setup"));
    vsIndexTab3->addTab(new QWidget, QStringLiteral("Message Templates"));
    vsIndexTab3->addTab(buildLogPage(), QStringLiteral("Trouble Shooting - Connection Logs"));
    vsIndexTab3->addTab(new QWidget, QStringLiteral("External Addresses"));
    // The pages carry the names the main window's palette paints them by.
    const char* const pageNames[] = {"vsElastic7", "vsElastic6", "vsElastic12", "vsElastic8"};
    // The names follow the addTab order above, so adding or moving a page means updating this
    // array and the count of four.
    for (int i = 0; i < 4; ++i)
        vsIndexTab3->widget(i)->setObjectName(QString::fromLatin1(pageNames[i]));
}

QWidget* SetupPane::buildLogPage() {
    auto* logs = new QWidget;
    auto* grid = new QGridLayout(logs);
    txtOutput = new QPlainTextEdit(logs);
    // Tab moves the focus out of the log boxes instead of typing a tab character.
    txtOutput->setTabChangesFocus(true);
    txtOutput->setObjectName(QStringLiteral("txtOutput"));
    // The connection log is read-only; the error log stays editable.
    txtOutput->setReadOnly(true);
    txtErrorLog = new QPlainTextEdit(logs);
    txtErrorLog->setTabChangesFocus(true);
    txtErrorLog->setObjectName(QStringLiteral("txtErrorLog"));
    Command1 = new QPushButton(QStringLiteral("Clear Connection Log"), logs);
    Command5 = new QPushButton(QStringLiteral("Print the Error Log"), logs);
    Command6 = new QPushButton(QStringLiteral("Clear the Error Log"), logs);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command5->setObjectName(QStringLiteral("Command5"));
    Command6->setObjectName(QStringLiteral("Command6"));
    auto* outputLabel = new QLabel(QStringLiteral("Connection Log"), logs);
    outputLabel->setObjectName(QStringLiteral("Label8"));
    platform::ui::LabelFor(outputLabel, txtOutput);
    grid->addWidget(outputLabel, 0, 0);
    grid->addWidget(txtOutput, 1, 0);
    grid->addWidget(Command1, 2, 0, Qt::AlignLeft);
    auto* errorLabel = new QLabel(QStringLiteral("Error log"), logs);
    errorLabel->setObjectName(QStringLiteral("Label12"));
    platform::ui::LabelFor(errorLabel, txtErrorLog);
    grid->addWidget(errorLabel, 0, 1);
    grid->addWidget(txtErrorLog, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Command5);
    buttons->addWidget(Command6);
    buttons->addStretch(1);
    grid->addLayout(buttons, 2, 1);
    return logs;
}

void SetupPane::buildAccount(QWidget* page) {
    // This relies on buildPages having given the page a QGridLayout; any other layout makes the
    // cast return null.
    auto* grid = qobject_cast<QGridLayout*>(page->layout());

    auto* account = new QWidget(page);
    account->setObjectName(QStringLiteral("FraAccount"));
    auto* form = new QGridLayout(account);
    form->setContentsMargins(0, 0, 0, 0);
    // The account number takes seven characters and the passwords ten, which placeText may widen
    // to fit stored values.
    TxtUser = textBox(account, "TxtUser", 7);
    TxtPassword = textBox(account, "TxtPassword", 10, true);
    ICtrlSubAccount = integerBox(account, "ICtrlSubAccount", 3);
    LblSubAcPassword = new QLabel(QStringLiteral("Sub A/C Password"), account);
    TxtSubAcPassword = textBox(account, "TxtSubAcPassword", 10, true);
    IntCountryCode->setParent(account);
    // Zero to four digits are accepted, so an empty box is valid and shows the "not chosen" text.
    IntCountryCode->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9]{0,4}")), IntCountryCode));
    LblMobileCallback = new QLabel(QStringLiteral("Callback Mobile No (if any)"), account);
    IntMobileCallback = integerBox(account, "IntMobileCallback", 10);
    ChkTestedOnly = checkBox(account, "ChkTestedOnly", QStringLiteral("To Tested Numbers only"));
    const auto label = [account](const QString& text, QWidget* buddy) {
        auto* l = new QLabel(text, account);
        platform::ui::LabelFor(l, buddy);
        return l;
    };
    form->addWidget(label(QStringLiteral("Your Account No"), TxtUser), 0, 0);
    form->addWidget(TxtUser, 0, 1);
    form->addWidget(label(QStringLiteral("Your Account Password"), TxtPassword), 0, 2);
    form->addWidget(TxtPassword, 0, 3);
    form->addWidget(label(QStringLiteral("Sub A/C No"), ICtrlSubAccount), 1, 0);
    form->addWidget(ICtrlSubAccount, 1, 1, Qt::AlignLeft);
    form->addWidget(LblSubAcPassword, 1, 2);
    form->addWidget(TxtSubAcPassword, 1, 3);
    auto* countryLabel = label(QStringLiteral("Your International Country Code"), IntCountryCode);
    countryLabel->setToolTip(IntCountryCode->toolTip());
    form->addWidget(countryLabel, 2, 0);
    LblCountry = new QLabel(account);
    LblCountry->setObjectName(QStringLiteral("LblCountry"));
    // Three outcomes: a blank code shows "not chosen", a code ZoneCountry knows nothing of shows
    // "no country has this code", and any other code shows the country name it returns.
    const auto showCountry = [this](const QString& code) {
        const QString country = records::ZoneCountry(code);
        LblCountry->setText(code.trimmed().isEmpty()
                                ? QStringLiteral("not chosen: you will be asked")
                            : country.isEmpty() ? QStringLiteral("no country has this code")
                                                : country);
    };
    connect(IntCountryCode, &QLineEdit::textChanged, this, showCountry);
    // Sets the label's starting text before any stored code is placed.
    showCountry(QString());
    auto* countryRow = new QHBoxLayout;
    countryRow->addWidget(IntCountryCode);
    countryRow->addWidget(LblCountry);
    form->addLayout(countryRow, 2, 1, Qt::AlignLeft);
    // Enough width for five zero digits plus 16 pixels, so four digits always fit without
    // scrolling.
    IntCountryCode->setFixedWidth(
        IntCountryCode->fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 16);
    form->addWidget(LblMobileCallback, 2, 2);
    form->addWidget(IntMobileCallback, 2, 3);
    form->addWidget(ChkTestedOnly, 3, 3);
    // Hidden until ShowWhereSecretsAre finds the secrets kept in the settings file.
    LblSecretsInFile = new QLabel(SecretsInFileText(), account);
    LblSecretsInFile->setObjectName(QStringLiteral("LblSecretsInFile"));
    LblSecretsInFile->setWordWrap(true);
    LblSecretsInFile->hide();
    form->addWidget(LblSecretsInFile, 4, 0, 1, 5);
    // The boxes keep the width of what they hold; the room left stays at the right.
    for (QLineEdit* box : {TxtUser, TxtPassword, TxtSubAcPassword}) box->setMaximumWidth(200);
    // Column 4 is empty and takes all the spare width, so the boxes stay at the left.
    form->setColumnStretch(4, 1);
    // Sub-accounts and call-back numbers are kept but not offered on this page.
    for (QWidget* hidden :
         {static_cast<QWidget*>(LblSubAcPassword), static_cast<QWidget*>(TxtSubAcPassword),
          static_cast<QWidget*>(LblMobileCallback), static_cast<QWidget*>(IntMobileCallback),
          static_cast<QWidget*>(ChkTestedOnly)})
        hidden->hide();

    auto* commands = new QVBoxLayout;
    CmdTestUserLogin = recordwindows::NamedButton(page, "CmdTestUserLogin",
                                                  QStringLiteral("Save and Test Your Setup"));
    CmdTestUserLogin->setToolTip(
        QStringLiteral("Save your Account Details and test connect to the service"));
    CmdBalance =
        recordwindows::NamedButton(page, "CmdBalance", QStringLiteral("Check Your A/C  Balance"));
    auto* credit = new QHBoxLayout;
    // The button shows only an icon; the buddy label beside it carries the visible text.
    BtnCreditCard = recordwindows::NamedButton(page, "BtnCreditCard", QString());
    BtnCreditCard->setIcon(ui::DeferredStandardIcon(page, QStyle::SP_DialogApplyButton));
    BtnCreditCard->setIconSize(QSize(24, 24));
    BtnCreditCard->setToolTip(QStringLiteral("Add Credit"));
    auto* creditLabel = new QLabel(QStringLiteral("Add Credit"), page);
    creditLabel->setObjectName(QStringLiteral("LblAddCredit"));
    creditLabel->setBuddy(BtnCreditCard);
    credit->addWidget(BtnCreditCard);
    credit->addWidget(creditLabel);
    credit->addStretch(1);
    commands->addWidget(CmdTestUserLogin);
    commands->addWidget(CmdBalance);
    commands->addLayout(credit);
    commands->addStretch(1);

    // The account form spans three columns with the command buttons beside it, and the inner tab
    // widget fills the stretching row below.
    grid->addWidget(account, 0, 0, 1, 3);
    grid->addLayout(commands, 0, 3);
    grid->addWidget(vsIndexTab4, 1, 0, 1, 4);
    grid->addWidget(CmdDevelopment, 2, 0);
    grid->addWidget(Image1, 2, 3, Qt::AlignRight | Qt::AlignBottom);
    grid->setRowStretch(1, 1);

    connect(CmdBalance, &QPushButton::clicked, this, &SetupPane::CmdBalance_Click);
    connect(BtnCreditCard, &QPushButton::clicked, this, &SetupPane::BtnCreditCard_Click);
}

QWidget* SetupPane::buildReplyPage() {
    auto* page = new QWidget;
    auto* outer = new QVBoxLayout(page);
    FraReplies = new QGroupBox(page);
    FraReplies->setObjectName(QStringLiteral("FraReplies"));
    outer->addWidget(FraReplies);
    auto* g = new QGridLayout(FraReplies);

    ChkComputerReplies =
        checkBox(FraReplies, "ChkComputerReplies",
                 QStringLiteral("Send My Message Replies Directly To The  Computer"));
    FraRepliesCheck = new QWidget(FraReplies);
    FraRepliesCheck->setObjectName(QStringLiteral("FraRepliesCheck"));
    auto* pickup = new QHBoxLayout(FraRepliesCheck);
    // The 20-pixel left margin indents the pickup choices under the box that shows them.
    pickup->setContentsMargins(20, 0, 0, 0);
    OptMessagePickup[0] = new QRadioButton(
        QStringLiteral("Computer Checks Periodically With The Server"), FraRepliesCheck);
    OptMessagePickup[1] =
        new QRadioButton(QStringLiteral("Computer Is Actively Sent Replies"), FraRepliesCheck);
    LblReceivePort = new QLabel(QStringLiteral("on Port"), FraRepliesCheck);
    IntReceivePort = integerBox(FraRepliesCheck, "IntReceivePort", 5);
    LblReceivePort->setBuddy(IntReceivePort);
    for (int i = 0; i < 2; ++i) {
        OptMessagePickup[i]->setObjectName(QStringLiteral("OptMessagePickup%1").arg(i));
        pickup->addWidget(OptMessagePickup[i]);
    }
    OptMessagePickup[0]->setChecked(true);
    pickup->addWidget(LblReceivePort);
    pickup->addWidget(IntReceivePort);
    pickup->addStretch(1);
    // Shown while the box above is ticked, as the loaded value decides.
    FraRepliesCheck->hide();
    // Pushed replies are taken when stored, but not offered for choosing.
    OptMessagePickup[1]->hide();
    LblReceivePort->hide();
    IntReceivePort->hide();

    ChkEmailReplies =
        checkBox(FraReplies, "ChkEmailReplies", QStringLiteral("Email Me My Message Replies"));
    LblReplyEmail = new QLabel(QStringLiteral("Email Address"), FraReplies);
    // No length limit, since the limit passed is 0.
    TxtReplyEmail = textBox(FraReplies, "TxtReplyEmail", 0);
    LblReplyEmail->setBuddy(TxtReplyEmail);
    LblReplyEmail->hide();
    TxtReplyEmail->hide();

    ChkForward2Mobile = checkBox(FraReplies, "ChkForward2Mobile",
                                 QStringLiteral("Forward Replies to Mobile Phone"));
    // The forwarding to a mobile phone has its own borderless frame.
    auto* mobile = new QFrame(FraReplies);
    mobile->setObjectName(QStringLiteral("FraMobiReplyForward"));
    auto* phoneLabel = new QLabel(QStringLiteral("Phone No."), FraReplies);
    phoneLabel->setObjectName(QStringLiteral("Label10"));
    // IntMobile4Replies is a plain text box limited to 15 characters; ChkForward2Mobile_Click
    // reads and checks its number.
    IntMobile4Replies = textBox(FraReplies, "IntMobile4Replies", 15);
    phoneLabel->setBuddy(IntMobile4Replies);
    ChkForward2Fax =
        checkBox(FraReplies, "ChkForward2Fax", QStringLiteral("Forward Replies by Fax"));
    auto* faxLabel = new QLabel(QStringLiteral("Fax No."), FraReplies);
    TxtFax = textBox(FraReplies, "TxtFax", 15);
    faxLabel->setBuddy(TxtFax);

    g->addWidget(ChkComputerReplies, 0, 0, 1, 3);
    g->addWidget(FraRepliesCheck, 1, 0, 1, 3);
    g->addWidget(ChkEmailReplies, 2, 0);
    g->addWidget(LblReplyEmail, 2, 1);
    g->addWidget(TxtReplyEmail, 2, 2);
    auto* m = new QHBoxLayout(mobile);
    m->setContentsMargins(0, 0, 0, 0);
    m->addWidget(ChkForward2Mobile);
    m->addWidget(phoneLabel);
    m->addWidget(IntMobile4Replies, 1);
    g->addWidget(mobile, 3, 0, 1, 3);
    g->addWidget(ChkForward2Fax, 4, 0);
    g->addWidget(faxLabel, 4, 1);
    g->addWidget(TxtFax, 4, 2);
    g->setColumnStretch(2, 1);

    auto* buttons = new QHBoxLayout;
    CmdSaveReplySettings = recordwindows::NamedButton(
        page, "CmdSaveReplySettings", QStringLiteral("Save Your Message Reply Settings"));
    // The log-on start of the desktop session takes the place of the Startup menu.
    CmdAdd2StartUp = recordwindows::NamedButton(page, "CmdAdd2StartUp",
                                                QStringLiteral("Start SMS Orlimar When I Log In"));
    MyButton8 = recordwindows::NamedButton(
        page, "MyButton8", QStringLiteral("Advanced - Replies Not Viewed Settings"));
    buttons->addWidget(CmdSaveReplySettings);
    buttons->addWidget(CmdAdd2StartUp);
    buttons->addWidget(MyButton8);
    buttons->addStretch(1);
    outer->addLayout(buttons);
    outer->addStretch(1);

    // These toggles only show or hide the dependent boxes; their values are kept while hidden and
    // saved as they are.
    connect(ChkComputerReplies, &QCheckBox::toggled, this,
            [this](bool on) { FraRepliesCheck->setVisible(on); });
    connect(OptMessagePickup[1], &QRadioButton::toggled, this, [this](bool on) {
        LblReceivePort->setVisible(on);
        IntReceivePort->setVisible(on);
    });
    connect(ChkEmailReplies, &QCheckBox::toggled, this, [this](bool on) {
        LblReplyEmail->setVisible(on);
        TxtReplyEmail->setVisible(on);
    });
    // toggled also fires on setChecked, from PlaceSettings and ToggleForward2Mobile, so the
    // handler runs for programmatic changes too and checks SettingsLoading itself.
    connect(ChkForward2Mobile, &QCheckBox::toggled, this, [this] { ChkForward2Mobile_Click(); });
    connect(CmdSaveReplySettings, &QPushButton::clicked, this,
            &SetupPane::CmdSaveReplySettings_Click);
    connect(CmdAdd2StartUp, &QPushButton::clicked, this, &SetupPane::CmdAdd2StartUp_Click);
    connect(MyButton8, &QPushButton::clicked, this, &SetupPane::MyButton8_Click);
    return page;
}

QWidget* SetupPane::buildConnectionPage() {
    auto* page = new QWidget;
    auto* outer = new QVBoxLayout(page);
    Frame1 = new QGroupBox(page);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    outer->addWidget(Frame1);
    auto* g = new QGridLayout(Frame1);
    TxtProxyServer = textBox(Frame1, "TxtProxyServer", 0);
    IntProxyPort = integerBox(Frame1, "IntProxyPort", 5);
    // The combo made in buildPages moves into this frame; PlaceSettings and BuildSettingsRecords
    // read its items by data, not by position.
    cmbProxyType->setParent(Frame1);
    TxtProxyServerUserName = textBox(Frame1, "TxtProxyServerUserName", 0);
    TxtProxyServerPassword = textBox(Frame1, "TxtProxyServerPassword", 0, true);
    TxtMessageReceived->setParent(Frame1);
    TxtMessageReceived->setToolTip(
        QStringLiteral("Choose a .WAV sound file. For just a computer beep type BEEP. Leave blank "
                       "for no sound."));
    MyButton12 = recordwindows::NamedButton(Frame1, "MyButton12", QStringLiteral("Select Sound"));
    MyButton13 = recordwindows::NamedButton(Frame1, "MyButton13", QStringLiteral("Test"));
    // Every label made by this lambda belongs to Frame1 and is linked to its box through LabelFor.
    const auto label = [this](const QString& text, QWidget* buddy) {
        auto* l = new QLabel(text, Frame1);
        platform::ui::LabelFor(l, buddy);
        return l;
    };
    g->addWidget(label(QStringLiteral("Proxy Server (if used)"), TxtProxyServer), 0, 0);
    g->addWidget(TxtProxyServer, 0, 1);
    g->addWidget(label(QStringLiteral(":   Port"), IntProxyPort), 0, 2);
    g->addWidget(IntProxyPort, 0, 3);
    g->addWidget(label(QStringLiteral("Type"), cmbProxyType), 1, 0);
    g->addWidget(cmbProxyType, 1, 1);
    g->addWidget(label(QStringLiteral("User Name"), TxtProxyServerUserName), 2, 0);
    g->addWidget(TxtProxyServerUserName, 2, 1);
    g->addWidget(label(QStringLiteral("Password"), TxtProxyServerPassword), 3, 0);
    g->addWidget(TxtProxyServerPassword, 3, 1);
    auto* sound = label(QStringLiteral("Message Received Sound"), TxtMessageReceived);
    sound->setToolTip(TxtMessageReceived->toolTip());
    g->addWidget(sound, 4, 0);
    g->addWidget(TxtMessageReceived, 4, 1);
    auto* soundButtons = new QHBoxLayout;
    soundButtons->addWidget(MyButton12);
    soundButtons->addWidget(MyButton13);
    g->addLayout(soundButtons, 4, 2, 1, 2);
    // Column 1, holding the server, user and sound boxes, takes the spare width.
    g->setColumnStretch(1, 1);

    auto* buttons = new QHBoxLayout;
    MyButton1 =
        recordwindows::NamedButton(page, "MyButton1", QStringLiteral("Check for Program Updates"));
    MyButtonCheckServer = recordwindows::NamedButton(
        page, "MyButtonCheckServer", QStringLiteral("Check Server for Service Settings"));
    buttons->addWidget(MyButton1);
    buttons->addWidget(MyButtonCheckServer);
    buttons->addStretch(1);
    outer->addLayout(buttons);
    outer->addStretch(1);

    connect(MyButton12, &QPushButton::clicked, this, &SetupPane::MyButton12_Click);
    connect(MyButton13, &QPushButton::clicked, this, &SetupPane::MyButton13_Click);
    connect(MyButton1, &QPushButton::clicked, this, &SetupPane::MyButton1_Click);
    connect(MyButtonCheckServer, &QPushButton::clicked, this,
            &SetupPane::MyButtonCheckServer_Click);
    return page;
}

QWidget* SetupPane::buildOtherPage() {
    auto* page = new QWidget;
    auto* outer = new QHBoxLayout(page);
    FraConnectionX = new QGroupBox(page);
    FraConnectionX->setObjectName(QStringLiteral("FraConnectionX"));
    auto* sender = new QVBoxLayout(FraConnectionX);
    // The two choices stand outside the frame: the frame is disabled while the first is chosen.
    for (QRadioButton* option : OptSenderID) {
        // Reparenting moves the choices out of FraSenderID, so disabling that frame never disables
        // them.
        option->setParent(FraConnectionX);
        sender->addWidget(option);
    }
    FraSenderID->setParent(FraConnectionX);
    FraSenderID->setTitle(QStringLiteral("[ Sender ID ]"));
    // The frame keeps its layout; the choices it held have moved out above.
    auto* inner = qobject_cast<QBoxLayout*>(FraSenderID->layout());
    TxtSenderID = textBox(FraSenderID, "TxtSenderID", 0);
    // The sender ID shown is fixed text the user cannot edit.
    TxtSenderID->setText(QStringLiteral("NoReply"));
    TxtSenderID->setReadOnly(true);
    auto* note = new QLabel(
        QStringLiteral("NB If you choose this option, you will NOT be able to receive messsage "
                       "replies via the SMS Orlimar service. See More Information below"),
        FraSenderID);
    note->setObjectName(QStringLiteral("Label5"));
    note->setWordWrap(true);
    // A tab page does not pass on the height a wrapped text needs for its width: room for
    // the three lines it takes on an 800x600 screen is asked for outright.
    note->setMinimumHeight(note->fontMetrics().lineSpacing() * 3 + 2);
    inner->addWidget(TxtSenderID);
    inner->addWidget(note);
    sender->addWidget(FraSenderID);
    CmdMoreSenderIDInfo = recordwindows::NamedButton(FraConnectionX, "CmdMoreSenderIDInfo",
                                                     QStringLiteral("More Information"));
    CmdSaveSenderID = recordwindows::NamedButton(FraConnectionX, "CmdSaveSenderID",
                                                 QStringLiteral("Save Sender ID Setting"));
    auto* senderButtons = new QHBoxLayout;
    senderButtons->addWidget(CmdMoreSenderIDInfo);
    senderButtons->addWidget(CmdSaveSenderID);
    sender->addLayout(senderButtons);
    sender->addStretch(1);
    // Sets the starting state once; the toggled connection below only follows later changes.
    FraSenderID->setEnabled(OptSenderID[1]->isChecked());

    FraLink = new QGroupBox(QStringLiteral("[ External Program Linked ]"), page);
    FraLink->setObjectName(QStringLiteral("FraExtLink"));
    auto* link = new QVBoxLayout(FraLink);
    LstLink->setParent(FraLink);
    link->addWidget(LstLink);
    // The list has no visible label of its own, so it gets an accessible name instead.
    platform::ui::NameControl(LstLink, QStringLiteral("External Program Linked"));
    CmndQBSetup = recordwindows::NamedButton(FraLink, "CmndQBSetup",
                                             QStringLiteral("Setup QuickBooks Connection"));
    // Stays hidden until ShowLinkedProgramTab shows it for mode 7.
    CmndQBSetup->hide();
    link->addWidget(CmndQBSetup);
    // The linked program writes the message files the pickup reads: its character set is
    // chosen here, beside it.
    CmbPickupCodePage = new QComboBox(FraLink);
    CmbPickupCodePage->setObjectName(QStringLiteral("CmbPickupCodePage"));
    CmbPickupCodePage->setToolTip(QStringLiteral(
        "The character set of the message files the linked program drops in the Send folder. "
        "Text in them that is not Unicode is read in it; with Windows, a line that reads as a "
        "DOS or Mac character set is refused and named rather than sent."));
    auto* codePageLabel =
        new QLabel(QStringLiteral("Character set of its message &files"), FraLink);
    codePageLabel->setObjectName(QStringLiteral("LblPickupCodePage"));
    codePageLabel->setBuddy(CmbPickupCodePage);
    codePageLabel->setWordWrap(true);
    link->addWidget(codePageLabel);
    link->addWidget(CmbPickupCodePage);

    auto* appearance = new QVBoxLayout;
    Label11->setParent(page);
    LstAppearance->setParent(page);
    appearance->addWidget(Label11);
    appearance->addWidget(LstAppearance);
    platform::ui::LabelFor(Label11, LstAppearance);

    // The sender frame gets half the width; the link frame and appearance column share the rest.
    outer->addWidget(FraConnectionX, 2);
    outer->addWidget(FraLink, 1);
    outer->addLayout(appearance, 1);

    connect(OptSenderID[1], &QRadioButton::toggled, FraSenderID, &QWidget::setEnabled);
    connect(CmdMoreSenderIDInfo, &QPushButton::clicked, this,
            &SetupPane::CmdMoreSenderIDInfo_Click);
    connect(CmdSaveSenderID, &QPushButton::clicked, this, &SetupPane::CmdSaveSenderID_Click);
    // LstLink_Click saves on every row change. LstLink_LoadList blocks signals while filling, so a
    // rebuild stores nothing.
    connect(LstLink, &QListWidget::currentRowChanged, this, [this] { LstLink_Click(); });
    connect(CmndQBSetup, &QPushButton::clicked, this, &SetupPane::CmndQBSetup_Click);
    // PlacePickupCodePage blocks this combo's signals, so only a user's choice is saved.
    connect(CmbPickupCodePage, &QComboBox::currentIndexChanged, this,
            [this] { CmbPickupCodePage_Click(); });
    return page;
}

void SetupPane::changed() { emit settingsChanged(); }

// ChkForward2Mobile is not connected here; its own handler saves at once.
void SetupPane::trackChanges() {
    for (QLineEdit* box :
         {TxtUser, TxtPassword, TxtSubAcPassword, TxtReplyEmail, IntMobile4Replies, TxtProxyServer,
          TxtProxyServerUserName, TxtProxyServerPassword, TxtMessageReceived})
        connect(box, &QLineEdit::textChanged, this, &SetupPane::changed);
    for (tesmoor::IntegerCtrlM* box :
         {ICtrlSubAccount, IntMobileCallback, IntReceivePort, IntProxyPort})
        connect(box, &tesmoor::InputControl::Change, this, &SetupPane::changed);
    // The sub-account box also reports key presses, so one edit there can emit settingsChanged
    // more than once.
    connect(ICtrlSubAccount, &tesmoor::InputControl::KeyDown, this, &SetupPane::changed);
    for (QCheckBox* box : {ChkTestedOnly, ChkComputerReplies, ChkEmailReplies})
        connect(box, &QCheckBox::toggled, this, &SetupPane::changed);
    for (QRadioButton* option : OptMessagePickup)
        connect(option, &QRadioButton::toggled, this, &SetupPane::changed);
    connect(cmbProxyType, &QComboBox::currentIndexChanged, this, &SetupPane::changed);
}

// ---- Settings -----------------------------------------------------------------------------------
QString SetupPane::SecretsInFileText() {
    return QStringLiteral(
               "No keyring answered on this computer, so your passwords are kept in plain text "
               "in your settings file %1, which only you can read. With a keyring running (the "
               "desktop's password manager), they move there when you next save your setup.")
        .arg(QDir::toNativeSeparators(platform::settings::settingsFilePath(MSMS::SettingsApp)));
}

// The text is refreshed each time, and the label shows only while secrets are kept in the file.
void SetupPane::ShowWhereSecretsAre() {
    LblSecretsInFile->setText(SecretsInFileText());
    LblSecretsInFile->setVisible(platform::settings::SecretsKeptInFile());
}

// The Kiv and link lists are not placed here; this fills only the account, server and reply boxes
// from the three records.
void SetupPane::PlaceSettings() {
    ShowWhereSecretsAre();
    const auto& a = account_;
    placeText(TxtUser, QString::number(a.AcNo));
    placeText(TxtPassword, a.Password);
    ICtrlSubAccount->setVal(a.SubAcNo);
    placeText(TxtSubAcPassword, a.SubAcPassword);
    IntMobileCallback->setText(a.CallBack);
    ChkTestedOnly->setChecked(a.CallBackTestedOnly != 0);

    const auto& s = servers_;
    placeText(TxtProxyServer, s.Proxy);
    IntProxyPort->setVal(s.ProxyPort);
    // The proxy type is matched by item data. A type that no item carries leaves the current
    // selection unchanged.
    for (int i = 0; i < cmbProxyType->count(); ++i)
        if (cmbProxyType->itemData(i).toInt() == s.ProxyType) {
            cmbProxyType->setCurrentIndex(i);
            break;
        }
    placeText(TxtProxyServerUserName, s.ProxyUserName);
    placeText(TxtProxyServerPassword, s.ProxyPassword);

    // A nested save below reloads the window's records, so the stored values are copied first.
    const MSMS::ReplySettings r = replies_;
    IntReceivePort->setVal(MSMS::ToInt32(MSMS::LeadingNumber(r.ReplyPort)));
    // ReplyDirectly picks the second, hidden choice, whose toggled signal shows the port boxes.
    OptMessagePickup[r.ReplyDirectly ? 1 : 0]->setChecked(true);
    ChkEmailReplies->setChecked(r.Reply2Email != 0);
    placeText(TxtReplyEmail, r.ReplyEmailAddress.trimmed());
    // Ticking this shows FraRepliesCheck through the connection made in buildReplyPage.
    ChkComputerReplies->setChecked(r.Reply2Computer != 0);
    // The number is placed before the box below is ticked, because the forward handler that runs
    // on that tick reads it.
    placeText(IntMobile4Replies, r.Forward2PhoneNo);
    ChkForward2Mobile->setChecked(r.Forward2Phone != 0);
}

// The reverse of PlaceSettings. The account number is the leading number of TxtUser's text, and
// the passwords, user name and e-mail are trimmed while the proxy server is not.
void SetupPane::BuildSettingsRecords() {
    auto& a = account_;
    a.AcNo = MSMS::ToInt32(MSMS::LeadingNumber(TxtUser->text()));
    a.Password = TxtPassword->text().trimmed();
    a.SubAcNo = ICtrlSubAccount->Val();
    a.CallBack = IntMobileCallback->Text();
    a.CallBackTestedOnly = ticked(ChkTestedOnly);
    a.SubAcPassword = TxtSubAcPassword->text().trimmed();

    auto& s = servers_;
    s.Proxy = TxtProxyServer->text();
    s.ProxyPort = IntProxyPort->Val();
    s.ProxyUserName = TxtProxyServerUserName->text().trimmed();
    s.ProxyPassword = TxtProxyServerPassword->text().trimmed();

    // The three server hosts and ports come from rows 1 to 3 of the server table, not from any box
    // on the pane.
    const auto& table = MSMS::ServerTable();
    s.S1 = table[1].Host;
    s.P1 = table[1].Port;
    s.S2 = table[2].Host;
    s.P2 = table[2].Port;
    s.S3 = table[3].Host;
    s.P3 = table[3].Port;
    // With no proxy type selected, 0 is stored.
    s.ProxyType = static_cast<qint16>(
        cmbProxyType->currentIndex() < 0 ? 0 : cmbProxyType->currentData().toInt());

    auto& r = replies_;
    r.Reply2Email = ticked(ChkEmailReplies);
    r.ReplyEmailAddress = TxtReplyEmail->text().trimmed();
    r.Reply2Computer = ticked(ChkComputerReplies);
    r.ReplyDirectly = OptMessagePickup[1]->isChecked();
    // The port is stored as text, which PlaceSettings reads back through its leading number.
    r.ReplyPort = QString::number(IntReceivePort->Val());
    r.Forward2Phone = ticked(ChkForward2Mobile);
    r.Forward2PhoneNo = IntMobile4Replies->text().trimmed();
}

// All three records are rebuilt and stored, not only the reply settings. Listeners hear
// settingsStored before the details are sent to the service.
void SetupPane::CmdSaveReplySettings_Click() {
    BuildSettingsRecords();
    MSMS::SaveServiceSettings(account_, servers_, replies_);
    emit settingsStored();
    ui::Forms::instance<FrmSendMyDetails>()->AAASendMySettings(true, 0);
}

void SetupPane::ChkForward2Mobile_Click() {
    // The tray's forward menu check mirrors the box: it is set when the box is ticked and cleared
    // when it is not.
    auto* tray = ui::Forms::instance<shell::FrmSysTray>();
    bool mark = false;
    if (ChkForward2Mobile->isChecked()) {
        tray->setMnuForwardCheck(true);
        const QString number = IntMobile4Replies->text().trimmed();
        // A number of the account's country or one with its country code.
        if (!MSMS::ReadAccountPhone(number).digits.isEmpty()) {
            mark = true;
            // While settings are loading, no message is shown, so placing stored values stays
            // silent.
            if (!mainwindow::SettingsLoading())
                MsgBox(QStringLiteral("Your messages replies will be forwarded to \r\n the "
                                      "following Handset Phone No.\r\n\r\n") +
                           number +
                           QStringLiteral("\r\n\r\nNB Standard messaging fees apply to replies"
                                          "\r\nforwarded to a handset."),
                       ui::Information);
        } else {
            // Unticking runs this handler for the unticked state first (it saves at once).
            ChkForward2Mobile->setChecked(false);
            MsgBox(QStringLiteral("You need to enter a valid destination phone number\r\n(in "
                                  "setup) for the message forward\r\nbefore you turn 'Forward To "
                                  "Handset' on."),
                   ui::Exclamation);
        }
    } else {
        tray->setMnuForwardCheck(false);
    }
    // Outside loading, every toggle stores the whole setup at once through the reply-settings
    // save.
    if (!mainwindow::SettingsLoading()) CmdSaveReplySettings_Click();
    // The ribbon item ends checked only when the box was ticked with an accepted number.
    if (auto* item = ribbon_->FindControl(105, true)) item->setChecked(mark);
}

// The handler runs only if this changes the box's state, since toggled does not fire otherwise.
void SetupPane::ToggleForward2Mobile(bool checked) { ChkForward2Mobile->setChecked(checked); }

// The account and sub-account come from MSMS::CurrentAccount, not from the boxes. The choice is
// saved to the local record first, then sent to the server.
void SetupPane::CmdSaveSenderID_Click() {
    const auto& current = MSMS::CurrentAccount();
    clsReplyForwardSettings row;
    row.ClientAcNo(MSMS::ToInt32(MSMS::LeadingNumber(current.AcNoText)));
    row.ClientAcSubAcNo(current.SubAcNo);
    row.NoReplySenderID(OptSenderID[1]->isChecked());
    row.SaveRecord();
    row.ServerUpdate();
    emit senderIdStored();
}

// ---- Sound --------------------------------------------------------------------------------------
void SetupPane::MyButton12_Click() {
    const QString filter = QStringLiteral("*.wav|*.wav");
    QString chosen;
    // A hook that has been set gets the filter text as given; otherwise the open-file dialog is
    // used.
    if (soundPicker()) {
        chosen = soundPicker()(vsIndexTab3->window(), filter);
    } else {
        chosen = ui::PickOpenFile(vsIndexTab3->window(), QString(), QString(),
                                  QStringLiteral("Wave sounds (*.wav *.WAV)"));
        // Closed because the window was unloaded meanwhile: nothing more is stored.
        if (ui::Forms::isUnloaded(vsIndexTab3->window())) return;
    }
    // A cancelled or empty choice falls back to the last sound chosen in this session.
    if (chosen.isEmpty()) chosen = lastSound_;
    lastSound_ = chosen;
    TxtMessageReceived->setText(chosen);
    // Text shorter than five characters stores the default file path instead: a cancel with no
    // earlier choice leaves the box empty, length 0, so ".\MessageIn.Wav" is stored.
    const QString box = TxtMessageReceived->text();
    saveSetting(QStringLiteral("SMS"), QStringLiteral("MInSound"),
                box.size() < 5 ? QStringLiteral(".\\MessageIn.Wav") : box.trimmed());
}

void SetupPane::MyButton13_Click() {
    const QString t = TxtMessageReceived->text().trimmed();
    // BEEP in any letter case sounds the hook or the platform beep; an empty box plays nothing.
    if (t.compare(QLatin1String("BEEP"), Qt::CaseInsensitive) == 0) {
        if (beeper())
            beeper()();
        else
            platform::shell::beep();
    } else if (!t.isEmpty()) {
        // A sound file that is not there would play nothing at all: the test says why.
        const QString path = platform::paths::resolve(t);
        // The check uses the resolved path. stat tells something present but not a regular file
        // apart from nothing there, and the message differs for each.
        if (!QFileInfo(path).isFile()) {
            // A pipe or folder planted at the name is there, just not a sound: say what it is.
            struct stat st {};
            const bool there = ::stat(QFile::encodeName(path).constData(), &st) == 0;
            ui::MsgBox(QStringLiteral("The sound file\r\n") + QDir::toNativeSeparators(path) +
                           (there ? QStringLiteral("\r\nwas not opened: ") +
                                        platform::files::faultText(
                                            platform::files::FileFault::NotRegular, st) +
                                        QLatin1Char('.')
                                  : QStringLiteral("\r\ncould not be found.")),
                       ui::OKOnly | ui::Exclamation);
            return;
        }
        // The typed text is passed on, not the resolved path used for the check above.
        MSound::PlayWave(t);
    }
}

// ---- Other commands -----------------------------------------------------------------------------
void SetupPane::CmdBalance_Click() {
    ui::Forms::instance<FrmCurrentBalance>()->AAACurrentBalance(true);
}

void SetupPane::MyButtonCheckServer_Click() {
    ui::Forms::instance<FrmQueryServerIP>()->AAAGetServerIPs(false);
}

void SetupPane::MyButton1_Click() {
    // The account number and password are passed as typed, untrimmed, not as last saved.
    FrmUpdate::AAACheck4Updates(TxtUser->text(), TxtPassword->text());
}

void SetupPane::MyButton8_Click() {
    // The QPointer becomes null if the form is deleted while its dialog runs. The form is unloaded
    // only if it is still the loaded instance.
    QPointer<FrmSetupReplyForward> f = ui::Forms::instance<FrmSetupReplyForward>();
    platform::ui::exec(*f);
    if (f && ui::Forms::loadedOrNull<FrmSetupReplyForward>() == f) ui::Forms::unload(f);
}

void SetupPane::BtnCreditCard_Click() {
    // One shared form: a second click shows and raises the same window.
    auto* f = ui::Forms::instance<FrmCreditCard>();
    f->show();
    f->raise();
}

void SetupPane::CmdMoreSenderIDInfo_Click() {
    // The same message covers a help file not shipped and a failed open, which openWithDesktop
    // reports through this callback.
    const auto failed = [] {
        MsgBox(QStringLiteral("The help page sender-id.html could not be opened."),
               ui::OKOnly | ui::Exclamation);
    };
    const QString page = shell::ShippedFile(QStringLiteral("help/sender-id.html"));
    if (page.isEmpty())
        failed();
    else
        shell::openWithDesktop(page, this, failed);
}

void SetupPane::CmdAdd2StartUp_Click() {
    // The shortcut runs this program with /M, which the failure message tells the user to add by
    // hand for a minimized start.
    if (MWinMenusPaths::CreateShortcuts(QCoreApplication::applicationFilePath(),
                                        QStringLiteral("/M"), QStringLiteral("SMS Orlimar"), false,
                                        true, false))
        MsgBox(QStringLiteral("Done.\r\n\r\n(SMS Orlimar now starts in the tray whenever you log "
                              "in.)"),
               ui::Information);
    else
        MsgBox(QStringLiteral("Not Successfully Added\r\n\r\nYou can add SMS Orlimar to the "
                              "startup applications of your desktop by hand yourself.\r\nAdd /M "
                              "to the command line as well if you want the program minimized at "
                              "startup."),
               ui::Exclamation);
}

}  // namespace setuppane
