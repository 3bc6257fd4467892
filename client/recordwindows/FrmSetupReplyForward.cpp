/*
 * Builds the reply forwarding dialog, fills it from the stored settings of the signed-in account,
 * and stores and uploads them on save. The constructor builds two group boxes whose four wait
 * boxes share one array, ties every edit to a changed flag, and then loads the record. Leaving a
 * wait box for another control of the window clamps its value, and saving clamps all four first.
 * Saving writes the local record and then sends it to the service; a failed send still counts as
 * saved. Closing with unsaved edits asks Yes, No or Cancel, and Cancel or a failed save keeps the
 * window open.
 */
#include "client/recordwindows/FrmSetupReplyForward.h"

#include <QCloseEvent>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "client/messaging/numbertext.h"
#include "client/messaging/servicesettings.h"
#include "client/records/clsReplyForwardSettings.h"
#include "client/recordwindows/windowlook.h"
#include "platform/ui/accessnames.h"
#include "platform/ui/enterkey.h"
#include "platform/ui/forms.h"
#include "platform/ui/messagebox.h"

using namespace recordwindows;
using platform::ui::MsgBox;

namespace {

// Both loading and saving go through this, so when the account number cannot be read they both
// work against account 0 rather than failing.
qint32 signedInAccountNo() {
    try {
        return MSMS::CurrentAccount().acNo().toInt32();
    } catch (const platform::RuntimeError&) {
        return 0;  // a number beyond any account is no account
    }
}

}  // namespace

FrmSetupReplyForward::FrmSetupReplyForward(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FrmSetupReplyForward"));
    platform::ui::EnterPressesFocusedButton(this);
    MakeToolWindow(this);
    setWindowTitle(QStringLiteral("Reply Forwarding"));

    // The forwarding frame must be built first: it creates all four wait boxes, including the
    // reminder's, which buildReminderFrame then moves into its own frame. In the other order
    // Label3[3] and IntegerCtrlM2[3] would still be null there.
    buildForwardingFrame();
    buildReminderFrame();
    CmdSaveReplySettings = Button(QStringLiteral("Save Your &Reply Forward Settings"), this, true);

    auto* v = new QVBoxLayout(this);
    v->addWidget(FraReplies);
    v->addWidget(Frame1);
    v->addWidget(CmdSaveReplySettings, 0, Qt::AlignHCenter);

    // This needs every box to exist, because it sets the tab order and connects the change signals
    // of all of them.
    connectCommands();

    FixSize(this, 9165, 6630);
    // Loading runs after the signals are connected, so the setText calls it makes raise changed_;
    // Form_Load therefore clears the flag as its last step.
    Form_Load();
}

// The three kinds of forwarding, each with its wait and where it goes.
void FrmSetupReplyForward::buildForwardingFrame() {
    FraReplies = new QGroupBox(QStringLiteral("[ Reply Fowarding ]"), this);
    Label1 = PlainLabel(QStringLiteral("If a message reply has not been collected from the SMS "
                                       "Orlimar Message Server  for this many minutes, forward "
                                       "the reply by . . . . . . . ."),
                        FraReplies, true);
    Label1->setWordWrap(true);
    Label2 = PlainLabel(QStringLiteral("NB Setting Minutes to 0 disables the option."), FraReplies);
    Label7 = PlainLabel(QStringLiteral("[ Minimum delay is 15 Mins ]"), FraReplies);
    // Indexes 0 to 2 here match IntegerCtrlM2 and Label4: e-mail, SMS, fax. Index 3 of waits and
    // limits is the reminder.
    const QString kinds[3] = {QStringLiteral("&EMAIL"), QStringLiteral("&SMS"),
                              QStringLiteral("&FAX")};
    const QString waits[4] = {QStringLiteral("Minutes to wait before sending"),
                              QStringLiteral("Minutes to wait before sending "),
                              QStringLiteral("Minutes to wait before sending"),
                              QStringLiteral("Minutes to wait before redisplay")};
    // These are the character limits of each wait box: 4 for the e-mail wait and 3 for the others.
    const int limits[4] = {4, 3, 3, 3};
    for (int i = 0; i < 4; ++i) {
        // The reminder row is made with the window as its parent and is moved into Frame1 later,
        // so that one loop can build all four wait boxes.
        QWidget* owner = i < 3 ? static_cast<QWidget*>(FraReplies) : this;
        if (i < 3) {
            Label4[i] = new QLabel(kinds[i], owner);  // the mnemonic leads to the wait box
            SetBold(Label4[i]);
        }
        Label3[i] = PlainLabel(waits[i], owner);
        IntegerCtrlM2[i] = new tesmoor::IntegerCtrlM(owner);
        IntegerCtrlM2[i]->setMaxLength(limits[i]);
        if (i < 3) {
            // The buddy is the inner text box, so the mnemonic of the kind label puts the caret in
            // the editor and not on the wrapper.
            Label4[i]->setBuddy(IntegerCtrlM2[i]->Text1());
            // The wait's own label repeats on every row: the kind of forwarding tells them apart.
            platform::ui::NameControl(
                IntegerCtrlM2[i],
                platform::ui::SpokenLabel(kinds[i]) + QStringLiteral(": ") + waits[i].trimmed());
        } else {
            // The reminder has a label of its own, so its wait label names the box directly.
            platform::ui::LabelFor(Label3[i], IntegerCtrlM2[i]);
        }
        // Focus leaving the inner editor is watched by eventFilter, which clamps the wait through
        // IntegerCtrlM2_LostFocus.
        IntegerCtrlM2[i]->Text1()->installEventFilter(this);
    }
    Label13 = PlainLabel(QStringLiteral("Email Address"), FraReplies);
    TxtReplyEmail = new QLineEdit(FraReplies);
    TxtReplyEmail->setMaxLength(150);
    platform::ui::LabelFor(Label13, TxtReplyEmail);
    Label19 = PlainLabel(QStringLiteral("Phone No."), FraReplies);
    TxtSMSPhone = new QLineEdit(FraReplies);
    TxtSMSPhone->setMaxLength(25);
    // The accessible name is set apart from the label, because "Phone No." on its own would not
    // say which of the two phone numbers it is.
    platform::ui::NameControl(TxtSMSPhone, QStringLiteral("SMS Phone No."));
    Label19->setBuddy(TxtSMSPhone);
    Label16 = PlainLabel(QStringLiteral("Fax No."), FraReplies);
    TxtFaxPhone = new QLineEdit(FraReplies);
    TxtFaxPhone->setMaxLength(25);
    platform::ui::LabelFor(Label16, TxtFaxPhone);
    Label6 = PlainLabel(QStringLiteral("(NB Include area code)"), FraReplies);

    // Row 0 holds the explanation across all five columns and row 1 the two notes. Rows 2 to 4
    // each hold one kind: kind, wait label, wait box, address label, address box. Row 5 puts the
    // area code note under the address column, which takes the spare width.
    auto* g = new QGridLayout(FraReplies);
    g->addWidget(Label1, 0, 0, 1, 5);
    g->addWidget(Label2, 1, 0, 1, 3);
    g->addWidget(Label7, 1, 3, 1, 2);
    QLabel* rowLabels[3] = {Label13, Label19, Label16};
    QLineEdit* rowBoxes[3] = {TxtReplyEmail, TxtSMSPhone, TxtFaxPhone};
    for (int i = 0; i < 3; ++i) {
        g->addWidget(Label4[i], 2 + i, 0);
        g->addWidget(Label3[i], 2 + i, 1);
        g->addWidget(IntegerCtrlM2[i], 2 + i, 2);
        g->addWidget(rowLabels[i], 2 + i, 3);
        g->addWidget(rowBoxes[i], 2 + i, 4);
    }
    g->addWidget(Label6, 5, 4);
    g->setColumnStretch(4, 1);
}

// The reminder of a reply nobody looked at; its wait box was made with the others.
void FrmSetupReplyForward::buildReminderFrame() {
    Frame1 = new QGroupBox(QStringLiteral("[ &Not Viewed Reply Reminder ]"), this);
    SetBold(Frame1);
    Label5 = PlainLabel(QStringLiteral("When a message reply sits in SMS Orlimar on this computer "
                                       "for this many minutes, and nobody has looked at it. The "
                                       "tray icon 'Message Has Arrived' advice balloon will "
                                       "periodically pop up again until the message has been "
                                       "read."),
                        Frame1, true);
    Label5->setWordWrap(true);
    // Reparenting moves the reminder's wait label and box out of the window into this frame before
    // they are laid out.
    Label3[3]->setParent(Frame1);
    IntegerCtrlM2[3]->setParent(Frame1);
    Image1 = new QLabel(Frame1);
    // When the icon theme has no "mail-unread" icon, the icon is null and the label shows no
    // picture.
    Image1->setPixmap(QIcon::fromTheme(QStringLiteral("mail-unread")).pixmap(48, 48));
    Image1->setScaledContents(true);
    auto* f = new QGridLayout(Frame1);
    f->addWidget(Image1, 0, 0, 2, 1);
    f->addWidget(Label5, 0, 1, 1, 2);
    f->addWidget(Label3[3], 1, 1);
    f->addWidget(IntegerCtrlM2[3], 1, 2);
    f->setColumnStretch(1, 1);
}

void FrmSetupReplyForward::connectCommands() {
    // The order goes from each wait to its address and on to the reminder, ending on Save. It uses
    // the inner editors because that is where the focus lands.
    setTabOrder(IntegerCtrlM2[0]->Text1(), TxtReplyEmail);
    setTabOrder(TxtReplyEmail, IntegerCtrlM2[1]->Text1());
    setTabOrder(IntegerCtrlM2[1]->Text1(), TxtSMSPhone);
    setTabOrder(TxtSMSPhone, IntegerCtrlM2[2]->Text1());
    setTabOrder(IntegerCtrlM2[2]->Text1(), TxtFaxPhone);
    setTabOrder(TxtFaxPhone, IntegerCtrlM2[3]->Text1());
    setTabOrder(IntegerCtrlM2[3]->Text1(), CmdSaveReplySettings);

    // Any edit of any box sets changed_, which closeEvent checks. Only Form_Load and a successful
    // save clear it.
    for (auto* box : IntegerCtrlM2)
        connect(box, &tesmoor::IntegerCtrlM::Change, this, [this] { changed_ = true; });
    for (QLineEdit* box : {TxtReplyEmail, TxtSMSPhone, TxtFaxPhone})
        connect(box, &QLineEdit::textChanged, this, [this] { changed_ = true; });
    // The save result is dropped here; only closeEvent needs to know whether storing failed.
    connect(CmdSaveReplySettings, &QPushButton::clicked, this,
            [this] { CmdSaveReplySettings_Click(); });
}

void FrmSetupReplyForward::Form_Load() {
    clsReplyForwardSettings settings;
    // The record is chosen by account number and sub-account, the same pair that
    // CmdSaveReplySettings_Click writes.
    settings.LoadRecord(signedInAccountNo(), MSMS::CurrentAccount().SubAcNo);
    IntegerCtrlM2[0]->setVal(settings.EmailWait());
    IntegerCtrlM2[1]->setVal(settings.SMSWait());
    IntegerCtrlM2[2]->setVal(settings.FAXWait());
    IntegerCtrlM2[3]->setVal(settings.NagWait());
    TxtReplyEmail->setText(settings.EmailAddress());
    TxtSMSPhone->setText(settings.SMSPhone());
    TxtFaxPhone->setText(settings.FaxPhone());
    changed_ = false;
}

// The filter is installed only on the four inner editors of the wait boxes.
bool FrmSetupReplyForward::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut) {
        // Leaving the box for another control of this window, not for another window.
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        // Focus lost because the whole window was deactivated, or because a popup opened, is not
        // the user leaving the box, so the value is left as typed.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            for (int i = 0; i < 4; ++i)
                if (watched == IntegerCtrlM2[i]->Text1()) IntegerCtrlM2_LostFocus(i);
        }
    }
    // Passing the event to the base class lets the focus-out still reach the box, since this
    // method never consumes it.
    return QDialog::eventFilter(watched, event);
}

// Examples with MinimumWait 15 and MaximumWait 1440: 7 becomes 0, and so does any negative value;
// 0 and 15 stay as they are; 2000 becomes 1440.
void FrmSetupReplyForward::IntegerCtrlM2_LostFocus(int index) {
    // 1 to 14 switch the option off rather than being raised to the minimum.
    tesmoor::IntegerCtrlM* box = IntegerCtrlM2[index];
    const qint32 v = box->Val();
    if (v < MinimumWait && v != 0)
        box->setVal(0);
    else if (v > MaximumWait)
        box->setVal(MaximumWait);
}

bool FrmSetupReplyForward::CmdSaveReplySettings_Click() {
    // The button's shortcut saves without the box being left: hold every wait to its limits.
    for (int i = 0; i < 4; ++i) IntegerCtrlM2_LostFocus(i);
    clsReplyForwardSettings settings;
    settings.ClientAcNo(signedInAccountNo());
    settings.ClientAcSubAcNo(MSMS::CurrentAccount().SubAcNo);
    settings.EmailWait(static_cast<qint16>(IntegerCtrlM2[0]->Val()));
    settings.SMSWait(static_cast<qint16>(IntegerCtrlM2[1]->Val()));
    settings.FAXWait(static_cast<qint16>(IntegerCtrlM2[2]->Val()));
    settings.NagWait(static_cast<qint16>(IntegerCtrlM2[3]->Val()));
    settings.EmailAddress(TxtReplyEmail->text());
    settings.SMSPhone(TxtSMSPhone->text());
    settings.FaxPhone(TxtFaxPhone->text());
    // A failed local save returns false, and closeEvent then keeps the window open.
    try {
        settings.SaveRecord();
    } catch (const platform::RuntimeError& e) {
        // Nothing is sent and the edits stay, so the user can try again.
        MsgBox(
            QStringLiteral("Unable to save the reply forwarding settings.\r\n") + e.description(),
            platform::ui::Exclamation);
        return false;
    }
    // A failed upload only warns: the record is already stored, so the method goes on to clear
    // changed_ and report success.
    try {
        settings.ServerUpdate();
    } catch (const platform::RuntimeError& e) {
        MsgBox(QStringLiteral("The settings were saved but could not be sent to the SMS Orlimar "
                              "service.\r\n") +
                   e.description(),
               platform::ui::Exclamation);
    }
    changed_ = false;
    return true;
}

// Answering No falls through and closes without saving, so the edits are lost.
void FrmSetupReplyForward::closeEvent(QCloseEvent* event) {
    if (changed_) {
        const int answer = MsgBox(QStringLiteral("You have changed the settings. Do you want to "
                                                 "save the changed settings?"),
                                  platform::ui::YesNoCancel | platform::ui::Question);
        // Because of the short-circuit, saving runs only on Yes, and a failed save cancels the
        // close just as Cancel does.
        if (answer == platform::ui::Cancel ||
            (answer == platform::ui::Yes && !CmdSaveReplySettings_Click())) {
            event->ignore();
            return;
        }
    }
    event->accept();
    QDialog::closeEvent(event);
    // The window is unloaded after the base close handling, so the next opening builds a new
    // instance and loads the stored settings again.
    platform::ui::Forms::unload(this);
}
