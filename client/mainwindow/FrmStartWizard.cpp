/*
 * Builds the start wizard's window and its account, country and new-account controls, then fills
 * them from the saved account or from the main window's Setup pane. Ok writes the account,
 * password and chosen calling code back into that pane; Ok, Cancel and the close box all end in
 * Form_Unload, which saves the main window's settings and discards this window. Each `Saved` pair
 * remembers what a box first showed, so a value the box cannot display is kept unless the user
 * edits it. WizardHost lets the new-account request fill the two number boxes of the wizard
 * instance it obtains through Forms::instance.
 */
#include "client/mainwindow/FrmStartWizard.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTabWidget>
#include <QTimeZone>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "client/mainwindow/frmSMSClient.h"
#include "client/mainwindow/mainwindowhost.h"
#include "client/messaging/FrmSendGetAccount.h"
#include "client/messaging/contactlists.h"
#include "client/messaging/numbertext.h"
#include "client/messaging/servicesettings.h"
#include "client/records/phonetext.h"
#include "client/setuppane/setuppane.h"
#include "mycontrols/integerctrlm.h"
#include "platform/settings/settings.h"
#include "platform/ui/accessnames.h"
#include "platform/ui/enterkey.h"
#include "platform/ui/forms.h"
#include "platform/ui/messagebox.h"

namespace ui = platform::ui;
using ui::MsgBox;

namespace {

// 16110006: red 182, green 209, blue 245.
const QColor WizardColour(182, 209, 245);

// Setting autofill makes the widget fill its background with the palette's window colour set here.
void paint(QWidget* w) {
    QPalette p = w->palette();
    p.setColor(QPalette::Window, WizardColour);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

}  // namespace

// A tool window with only a title and a close button. Form_Load runs last, so every control it
// fills already exists.
FrmStartWizard::FrmStartWizard()
    : QWidget(nullptr, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("FrmStartWizard"));
    setWindowTitle(QStringLiteral("Getting Started Wizard"));
    auto* column = new QVBoxLayout(this);

    Frame2 = new QGroupBox(this);
    Frame2->setObjectName(QStringLiteral("Frame2"));
    auto* g = new QGridLayout(Frame2);
    Label3 = new QLabel(
        QStringLiteral("IMPORTANT : If you already have a Client Account Number and Password, "
                       "enter them below then click Ok. If not, use the Get Account from Server "
                       "button below, then click Ok"),
        Frame2);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setWordWrap(true);
    QFont bold = Label3->font();
    bold.setBold(true);
    Label3->setFont(bold);
    IntegerCtrlM1 = new tesmoor::IntegerCtrlM(Frame2);
    IntegerCtrlM1->setObjectName(QStringLiteral("IntegerCtrlM1"));
    IntegerCtrlM2 = new tesmoor::IntegerCtrlM(Frame2);
    IntegerCtrlM2->setObjectName(QStringLiteral("IntegerCtrlM2"));
    auto* acLabel = new QLabel(QStringLiteral("Client AC No"), Frame2);
    platform::ui::LabelFor(acLabel, IntegerCtrlM1);
    auto* pwLabel = new QLabel(QStringLiteral("Password"), Frame2);
    platform::ui::LabelFor(pwLabel, IntegerCtrlM2);
    CboCountry = new QComboBox(Frame2);
    CboCountry->setObjectName(QStringLiteral("CboCountry"));
    CboCountry->setToolTip(
        QStringLiteral("Phone numbers written without their country code are read as this "
                       "country's."));
    // Each item's data is the country's calling code: offerCountry matches on it, and Ok writes it
    // into the Setup pane's country code box.
    for (const records::PhoneCountry& c : records::PhoneCountries())
        CboCountry->addItem(QStringLiteral("%1 (+%2)").arg(c.name, c.zone), c.zone);
    auto* countryLabel = new QLabel(QStringLiteral("Your Country"), Frame2);
    platform::ui::LabelFor(countryLabel, CboCountry);
    Label7 = new QLabel(QStringLiteral("NB Don't forget to Keep a record of these Nos."), Frame2);
    Label7->setObjectName(QStringLiteral("Label7"));
    BtnOk = new QPushButton(QStringLiteral("Ok"), Frame2);
    BtnOk->setObjectName(QStringLiteral("BtnOk"));
    BtnCancel = new QPushButton(QStringLiteral("Cancel"), Frame2);
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
    Label6 = new QLabel(QStringLiteral("if you don't have an Account Number and Password, use this "
                                       "to ask the SMS Server to allocate you one."),
                        Frame2);
    Label6->setObjectName(QStringLiteral("Label6"));
    Label6->setWordWrap(true);
    Text2 = new QLineEdit(Frame2);
    Text2->setObjectName(QStringLiteral("Text2"));
    Text2->setMaxLength(200);
    Text3 = new QLineEdit(Frame2);
    Text3->setObjectName(QStringLiteral("Text3"));
    Text3->setMaxLength(200);
    auto* nameLabel = new QLabel(QStringLiteral("Name"), Frame2);
    nameLabel->setBuddy(Text2);
    auto* contactLabel = new QLabel(QStringLiteral("Contact (phone/email)"), Frame2);
    contactLabel->setBuddy(Text3);
    Btn = new QPushButton(QStringLiteral("Get Account from Server"), Frame2);
    Btn->setObjectName(QStringLiteral("Btn"));
    Btn->setToolTip(QStringLiteral("Contacts the SMS Server and starts a new account for you."));

    g->addWidget(Label3, 0, 0, 1, 3);
    g->addWidget(acLabel, 1, 0);
    g->addWidget(IntegerCtrlM1, 1, 1, Qt::AlignLeft);
    g->addWidget(pwLabel, 2, 0);
    g->addWidget(IntegerCtrlM2, 2, 1, Qt::AlignLeft);
    g->addWidget(countryLabel, 3, 0);
    g->addWidget(CboCountry, 3, 1, 1, 2, Qt::AlignLeft);
    g->addWidget(Label7, 4, 0, 1, 3);
    auto* okCancel = new QHBoxLayout;
    okCancel->addStretch(1);
    okCancel->addWidget(BtnOk);
    okCancel->addWidget(BtnCancel);
    g->addLayout(okCancel, 5, 0, 1, 3);
    g->addWidget(Label6, 6, 0, 1, 3);
    g->addWidget(nameLabel, 7, 0);
    g->addWidget(Text2, 7, 1, 1, 2);
    g->addWidget(contactLabel, 8, 0);
    g->addWidget(Text3, 8, 1, 1, 2);
    g->addWidget(Btn, 9, 1, 1, 2, Qt::AlignLeft);
    // Only the third column stretches, so the number boxes and the button keep their natural width
    // at the left.
    g->setColumnStretch(2, 1);
    Frame2Scroll = new QScrollArea(this);
    Frame2Scroll->setObjectName(QStringLiteral("Frame2Scroll"));
    // A screen reader names the region it scrolls by what it holds.
    Frame2Scroll->setAccessibleName(QStringLiteral("Your account"));
    Frame2Scroll->setFrameShape(QFrame::NoFrame);
    // The frame follows the area's size. When the area is smaller than the frame, fitScreen has
    // made room for the scroll bars.
    Frame2Scroll->setWidgetResizable(true);
    Frame2Scroll->setWidget(Frame2);
    column->addWidget(Frame2Scroll);

    Check1 = new QCheckBox(QStringLiteral("Keep Me On Top"), this);
    Check1->setObjectName(QStringLiteral("Check1"));
    Check1->setToolTip(QStringLiteral("Untick this if the wizard window is getting in the way."));
    Check1->setChecked(true);
    column->addWidget(Check1);
    Label3->setMinimumWidth(420);
    Label6->setMinimumWidth(420);

    // keepOnTop depends on this handler to apply the topmost state whenever it changes the tick.
    connect(Check1, &QCheckBox::toggled, this, [this](bool on) { SetFormTopmost(this, on); });
    connect(BtnOk, &QPushButton::clicked, this, &FrmStartWizard::BtnOk_Click);
    connect(BtnCancel, &QPushButton::clicked, this, &FrmStartWizard::BtnCancel_Click);
    connect(Btn, &QPushButton::clicked, this, &FrmStartWizard::Btn_Click);
    platform::ui::SetWindowButtons(this, BtnOk, BtnCancel);
    Form_Load();
}

void FrmStartWizard::Form_Load() {
    // The Wizard flag is written as "True" each time the wizard is built.
    platform::settings::SaveSetting(MSMS::SettingsApp, QStringLiteral("SMS"),
                                    QStringLiteral("Wizard"), QStringLiteral("True"));
    // Opened again on a configured machine it shows the account in use, so Ok keeps it.
    savedAccount_.text = MSMS::CurrentAccount().AcNoText;
    // The current account is the default. When the main window is loaded, its Setup pane boxes
    // override it.
    savedPassword_.text = MSMS::CurrentAccount().Password;
    if (frmSMSClient* w = mainwindow::MainWindowWindows::loaded()) {
        w->MyBBar_Click(5);
        w->vsIndexTab3->setCurrentIndex(0);
        savedAccount_.text = w->setupPane->TxtUser->text();
        savedPassword_.text = w->setupPane->TxtPassword->text();
    }
    offerCountry();
    // Each box shows the leading number of its saved text as a whole number. `shown` records what
    // the box then displays, so Ok can tell an untouched box from an edited one.
    for (auto [saved, box] :
         {std::pair{&savedAccount_, IntegerCtrlM1}, std::pair{&savedPassword_, IntegerCtrlM2}}) {
        box->setVal(MSMS::ToInt32(MSMS::LeadingNumber(saved->text.trimmed())));
        saved->shown = box->Text();
    }
    // Check1 starts ticked, so this applies the topmost state directly instead of through the
    // toggle handler.
    keepOnTop(true);
    for (QWidget* part : {static_cast<QWidget*>(this), static_cast<QWidget*>(Check1),
                          static_cast<QWidget*>(Frame2), Frame2Scroll->viewport()})
        paint(part);
    // The window is not shown yet, so only the style's estimate of its decoration is known.
    // AAAQuickSetup fits it again once it is shown.
    fitScreen();
}

// The wizard's whole size where the screen has room for it; else as much as it has, the frame
// scrolling, so that a large scale or a script with tall lines never cuts off its Ok and Cancel.
void FrmStartWizard::fitScreen(QSize decoration) {
    // The natural size is the frame's hint, plus the check box below it, the spacing between them
    // and the layout's margins. For example, a 440x380 frame, 9-pixel margins, 6 spacing and a
    // 20-high check box give 458x424.
    const QMargins margins = layout()->contentsMargins();
    const QSize frame = Frame2->sizeHint();
    QSize whole(frame.width() + margins.left() + margins.right(),
                frame.height() + std::max(0, layout()->spacing()) +
                    Check1->sizeHint().height() + margins.top() + margins.bottom());
    whole = whole.expandedTo(Check1->sizeHint());
    const QScreen* shownOn = screen() ? screen() : QGuiApplication::primaryScreen();
    // With no screen to measure, the natural size is used as it is.
    if (!shownOn) {
        setFixedSize(whole);
        return;
    }
    // Room for the title bar and borders the window manager puts around it: as the window
    // system says once it is shown, else as the style draws them.
    const int border = 2 * style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    // The decoration is never taken as smaller than two style frame widths across, and a title bar
    // plus those frame widths down. For example, a frame width of 2 and a title bar of 20 give at
    // least 4x24.
    decoration = decoration.expandedTo(
        QSize(border, style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this) + border));
    const QSize room = shownOn->availableGeometry().size() - decoration;
    QSize fits = whole;
    // A vertical overflow first widens the window by the scroll bar's width; only then is the
    // width checked. A vertical bar can therefore also bring in the horizontal one. For example,
    // with 800x600 of room, 458x700 becomes 474x700 and is then bounded to 474x600.
    if (fits.height() > room.height())
        fits.rwidth() += Frame2Scroll->verticalScrollBar()->sizeHint().width();
    if (fits.width() > room.width())
        fits.rheight() += Frame2Scroll->horizontalScrollBar()->sizeHint().height();
    setFixedSize(fits.boundedTo(room));
}

// The country the site chose, else the one its system's time zone or locale names; none is
// chosen for her when neither does.
void FrmStartWizard::offerCountry() {
    // The country code is chosen in this order: the account's saved zone, then the Setup pane's
    // non-empty code, then, if that zone names no country, the one offered from the system's time
    // zone and locale.
    QString zone = MSMS::CurrentAccount().CountryZone;
    if (frmSMSClient* w = mainwindow::MainWindowWindows::loaded())
        if (const QString shown = w->setupPane->IntCountryCode->text().trimmed(); !shown.isEmpty())
            zone = shown;
    if (records::ZoneCountry(zone).isEmpty())
        zone = records::OfferedZone(QTimeZone::systemTimeZone().territory(),
                                    QLocale::system().territory());
    // A calling code shared by several countries offers the one the system names.
    const QStringList names{QLocale::territoryToString(QTimeZone::systemTimeZone().territory()),
                            QLocale::territoryToString(QLocale::system().territory()),
                            records::ZoneCountry(zone)};
    // Among items whose code equals `zone`, the first one found is kept unless a later one starts
    // with a better-ranked name followed by " (". `rank` starts past the last name, meaning "no
    // name matched". For example, if the time zone's territory is Canada, "Canada (+1)" ranks 0
    // and wins over an earlier "+1" item.
    int index = -1, rank = int(names.size());
    for (int i = 0; i < CboCountry->count(); ++i) {
        if (CboCountry->itemData(i).toString() != zone) continue;
        const QString text = CboCountry->itemText(i);
        int r = 0;
        while (r < rank && !text.startsWith(names.at(r) + QStringLiteral(" ("))) ++r;
        if (index < 0 || r < rank) {
            index = i;
            rank = r;
        }
    }
    // An index of -1 leaves no country selected; BtnOk then asks for one before it does anything
    // else.
    CboCountry->setCurrentIndex(index);
}

void FrmStartWizard::keepOnTop(bool on) {
    // Changing the tick applies the state only once, through the toggle handler.
    if (Check1->isChecked() != on)
        Check1->setChecked(on);  // its handler applies it
    else
        SetFormTopmost(this, on);
}

void FrmStartWizard::AAAQuickSetup() {
    Frame2->show();
    Check1->setEnabled(false);
    show();
    // Once the window is shown, the frame geometry minus the client size is the decoration the
    // window system actually added.
    fitScreen(frameGeometry().size() - size());
    // Placed where all of it is on the screen, the title bar included.
    if (const QScreen* shownOn = screen()) {
        const QRect room = shownOn->availableGeometry();
        if (!room.contains(frameGeometry())) {
            const QRect at = frameGeometry();
            // The window is moved only as far as needed to fit. std::max keeps each clamp's upper
            // bound at least the lower one when the window is bigger than the room. For example,
            // room 0..1919 and a width of 500 allow a left edge of 0 to 1420.
            move(std::clamp(at.left(), room.left(), std::max(room.left(), room.right() - at.width() + 1)),
                 std::clamp(at.top(), room.top(), std::max(room.top(), room.bottom() - at.height() + 1)));
        }
    }
    raise();
    // At start the main window is raised after its load opened this one; without a window
    // manager to keep this above it, come up again once that is done.
    QTimer::singleShot(0, this, [this] {
        if (!isVisible()) return;
        raise();
        activateWindow();
    });
}

void FrmStartWizard::Btn_Click() {
    // Boxes would be hidden behind a window that stays on top.
    keepOnTop(false);
    // A non-empty result is a message for the user, and no request is sent.
    const QString problem = FrmSendGetAccount::CheckApplicant(Text2->text(), Text3->text());
    if (!problem.isEmpty()) {
        MsgBox(problem, ui::Information);
        return;
    }
    // The account the server grants comes back into this window's boxes through WizardHost.
    ui::Forms::instance<FrmSendGetAccount>()->AAASendMessage(
        0, 0, false, true, FrmSendGetAccount::ApplicantDetails(Text2->text(), Text3->text()));
}

void FrmStartWizard::BtnOk_Click() {
    keepOnTop(false);
    if (CboCountry->currentIndex() < 0) {
        MsgBox(QStringLiteral("Please choose your country: phone numbers written without their "
                              "country code are read as its numbers."),
               ui::Information);
        CboCountry->setFocus();
        return;
    }
    // A box still showing what Form_Load put there gives back the full saved text; an edited box
    // gives back its own text.
    const auto taken = [](const Saved& saved, const tesmoor::IntegerCtrlM* box) {
        return box->Text() == saved.shown ? saved.text : box->Text();
    };
    const QString account = taken(savedAccount_, IntegerCtrlM1);
    const QString password = taken(savedPassword_, IntegerCtrlM2);
    // The Setup pane is written only when the main window is loaded. Otherwise the values appear
    // only in the reminder below.
    if (frmSMSClient* w = mainwindow::MainWindowWindows::loaded()) {
        auto& pane = *w->setupPane;
        pane.TxtUser->setText(account);
        pane.TxtPassword->setText(password);
        pane.IntCountryCode->setText(CboCountry->currentData().toString());
    }
    MsgBox(QStringLiteral("Don't forget to keep a note of your account and password details.\r\n"
                          "If you haven't already done so, note them down NOW before closing "
                          "this message.\r\nAccount Number : ") +
               account + QStringLiteral("\r\nPassword : ") + password,
           ui::Information);
    MsgBox(QStringLiteral("You can now send 3 test messages without adding any credit.\r\n"
                          "The message body will read SMS Orlimar Test Message\r\n"
                          "NOT what you type in as the message.\r\n"
                          "You can reply to these messages to test replies."),
           ui::Information);
    // The wizard is hidden before the last message, so that message is read over the Setup window
    // it mentions.
    hide();
    MsgBox(QStringLiteral("You will now be left in the Setup window.\r\n"
                          "Click the 'Save and Test Your Setup' button\r\n"
                          "to complete the initial setup."),
           ui::Information);
    Form_Unload();
}

void FrmStartWizard::BtnCancel_Click() {
    hide();
    Form_Unload();
}

// Closing by the title bar ends the same way as Cancel.
void FrmStartWizard::closeEvent(QCloseEvent* event) {
    event->accept();
    Form_Unload();
}

void FrmStartWizard::Form_Unload() {
    // Every call after the first returns at once, so the main window's settings are saved once
    // however Ok, Cancel and the close box combine.
    if (unloading_) return;
    unloading_ = true;
    if (frmSMSClient* w = mainwindow::MainWindowWindows::loaded()) {
        w->AAASelectElastic(5);
        w->AAASaveUserSettings();
    }
    // The next opener builds a fresh window.
    ui::Forms::unload(this);
}

namespace mainwindow {

namespace {

// Both setters reduce the given text to its leading number as a 32-bit integer, because the boxes
// hold whole numbers. Forms::instance provides the wizard whether or not one is open.
class WizardHost : public messaging::StartWizardHost {
public:
    void SetClientAcNo(const QString& accountNumber) override {
        ui::Forms::instance<FrmStartWizard>()->IntegerCtrlM1->setVal(
            MSMS::ToInt32(MSMS::LeadingNumber(accountNumber)));
    }
    void SetPassword(const QString& password) override {
        ui::Forms::instance<FrmStartWizard>()->IntegerCtrlM2->setVal(
            MSMS::ToInt32(MSMS::LeadingNumber(password)));
    }
};

}  // namespace

void InstallStartWizardHost() {
    // The host is static, so the pointer handed to messaging stays valid for the rest of the run.
    static WizardHost host;
    messaging::SetStartWizardHost(&host);
}

}  // namespace mainwindow
