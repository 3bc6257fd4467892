/*
 * Builds SMS messages and sends them, either one at a time or as a list. On the first tab a
 * message is typed, or merged from a template, the two pick lists, the name and the date, and is
 * then sent at once or added as a row of the second tab's grid. The second tab sends every row
 * with a number, now or with a delivery date chosen first. SentRows follows the rows that were
 * sent and removes those the service reached. SelectedRow and MessageChanged track the grid row
 * whose message is open in TxtEditor, and askToSaveEdit runs before a new row is chosen and before
 * a send.
 */
#include "client/contacts/FrmSendList.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <optional>

#include "client/contacts/messagingadapter.h"
#include "client/contacts/seams.h"
#include "client/contacts/sendlists.h"
#include "client/contacts/windowbits.h"
#include "client/messaging/phonenumbers.h"
#include "client/messaging/sentrows.h"
#include "client/records/MListsGeneral.h"
#include "client/recordwindows/FrmListsGeneral.h"
#include "client/recordwindows/frmLogin.h"
#include "client/recordwindows/windowlook.h"
#include "mycontrols/datectrlm.h"
#include "platform/db/connection.h"
#include "platform/ui/accessnames.h"
#include "platform/ui/enterkey.h"
#include "platform/ui/forms.h"
#include "platform/ui/grid.h"
#include "platform/ui/messagebox.h"
#include "platform/ui/textdrop.h"

using platform::ui::MsgBox;
using recordwindows::Button;
using recordwindows::PlainLabel;
namespace ui = platform::ui;
namespace sending = contacts::sending;

namespace {

// Each pick list's table, indexed 0 or 1; handlers that take list numbers 1 and 2 subtract 1 to
// reach these arrays.
const QString ListTables[2] = {QStringLiteral("List_1"), QStringLiteral("List_2")};
// Setting keys under Section holding each list's title, shown on its label and saved by
// ChangeListTitle.
const QString TitleKeys[2] = {QStringLiteral("Label1"), QStringLiteral("Label2")};
// Titles used when no saved title exists for a list.
const QString TitleDefaults[2] = {QStringLiteral("Time List"), QStringLiteral("Duration")};
const QString Section = QStringLiteral("MsgBuild");

// Gives the first selected item's text, or an empty string when nothing is picked, so the merge
// gets an empty value for an unpicked list.
QString selectedText(const QListWidget* list) {
    const QList<QListWidgetItem*> chosen = list->selectedItems();
    return chosen.isEmpty() ? QString() : chosen.first()->text();
}

// A box's text with its line breaks as the program keeps them (CR LF).
QString boxText(const QPlainTextEdit* box) {
    // toPlainText gives LF breaks only, so "a\nb" becomes "a\r\nb".
    return box->toPlainText().replace(u'\n', QStringLiteral("\r\n"));
}

}  // namespace

// Both tabs are built before the opening loop, which uses LblTitle and LstPick made by
// buildMessagesTab; connectCommands runs last because it connects widgets from both builders.
FrmSendList::FrmSendList(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("FrmSendList"));
    setWindowTitle(QStringLiteral("Message Bulider"));
    // The zero date means "no delayed delivery" to CmdSendMessages_Click.
    DeliveryDate = platform::db::dateZero();
    // No Close or Cancel button: Esc closes the window as its close box does.
    ui::EscapeClosesWindow(this);

    SSTab1 = new QTabWidget(this);
    auto* build = new QWidget;
    auto* list = new QWidget;
    SSTab1->addTab(build, QStringLiteral("Build Messages"));
    SSTab1->addTab(list, QStringLiteral("Send List"));
    (new QVBoxLayout(this))->addWidget(SSTab1);

    QFrame* frame = buildMessagesTab(build);
    buildSendListTab(list);

    // Opening.
    for (int i = 0; i < 2; ++i) {
        // An empty saved title falls back on the list's default, e.g. "Time List" for the first
        // list.
        QString title = sending::Setting(Section, TitleKeys[i]);
        LblTitle[i]->setText(title.isEmpty() ? TitleDefaults[i] : title);
        // The label is bound to its list again after its text is set, so the label's access key
        // moves the focus to that list.
        platform::ui::LabelFor(LblTitle[i], LstPick[i]);
        MListsGeneral::FillListFromTable(LstPick[i], ListTables[i]);
    }
    SSTab1->setCurrentIndex(0);
    for (QWidget* w : std::initializer_list<QWidget*>{this, SSTab1, build, list, frame,
                                                      ChkDontClear, ChkClearSelection})
        contacts::PaintUnlessSkinned(w);
    // The date field opens on today, written as dd/MM/yyyy.
    DateField->setText(QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")));
    // Only link modes 4 and 7 show the picker button; PickMode is set to 1 for 4 and 2 for 7, and
    // CmdPicker_Click maps it back to the mode number. In any other mode the button stays hidden
    // and PickMode is left unchanged.
    const int link = contacts::LinkMode();
    if (link == 4 || link == 7) {
        CmdPicker->setText(link == 4 ? QStringLiteral("Add from MYOB")
                                     : QStringLiteral("Add from QB"));
        CmdPicker->setVisible(true);
        PickMode = link == 4 ? 1 : 2;
    }
    // Text dropped on either the phone box or the name box goes through DropContact.
    for (QLineEdit* e : {TxtToPhone, TxtToName})
        platform::ui::AcceptTextDrops(e, [this](const QString& text) { DropContact(text); });

    connectCommands();
}

// "Build Messages": one message typed, or built from the template and the two pick lists;
// returns the frame of the typed one.
QFrame* FrmSendList::buildMessagesTab(QWidget* build) {
    auto* frame = new QFrame(build);
    TxtToPhone = new QLineEdit(frame);
    TxtToPhone->setMaxLength(20);
    CmdPaste = Button(QStringLiteral("Paste"), frame);
    TxtToName = new QLineEdit(frame);
    TxtMessage = new QPlainTextEdit(frame);
    // Tab moves the focus on instead of typing a tab into the message.
    TxtMessage->setTabChangesFocus(true);
    contacts::LimitText(TxtMessage, MessageLimit);
    ChkDontClear = new QCheckBox(QStringLiteral("Don't clear Message when 'Send' or 'Add'"), frame);
    CmdSendNow = Button(QStringLiteral("&Send Now"), frame, true);
    CmdAddToList = Button(QStringLiteral("&Add To List"), frame);
    CmdPicker = Button(QString(), frame);
    CmdPicker->setVisible(false);
    auto* f = new QGridLayout(frame);
    // Each caption's access key takes the focus to the box it names.
    const auto caption = [](const QString& text, QWidget* parent, QWidget* box) {
        return platform::ui::LabelFor(PlainLabel(text, parent), box);
    };
    f->addWidget(caption(QStringLiteral("&To Phone"), frame, TxtToPhone), 0, 0);
    f->addWidget(TxtToPhone, 0, 1);
    f->addWidget(CmdPaste, 0, 2);
    f->addWidget(caption(QStringLiteral("To Name (optional)"), frame, TxtToName), 1, 0);
    f->addWidget(TxtToName, 1, 1, 1, 2);
    f->addWidget(caption(QStringLiteral("&Message To Send"), frame, TxtMessage), 2, 0);
    f->addWidget(TxtMessage, 3, 0, 1, 3);
    f->addWidget(ChkDontClear, 4, 0, 1, 3);
    auto* fb = new QHBoxLayout;
    fb->addWidget(CmdPicker);
    fb->addStretch();
    fb->addWidget(CmdAddToList);
    fb->addWidget(CmdSendNow);
    f->addLayout(fb, 5, 0, 1, 3);

    // The template holds the merge text that AAABuildMessage turns into TxtMessage.
    TxtTemplate = new QPlainTextEdit(build);
    TxtTemplate->setTabChangesFocus(true);
    CmdTemplate = Button(QStringLiteral("Se&lect/Setup Template"), build);
    DateField = new tesmoor::DateCtrlM(build);
    ChkClearSelection =
        new QCheckBox(QStringLiteral("&Clear selection above when click 'Send' or 'Add'"), build);
    ChkClearSelection->setToolTip(QStringLiteral(
        "Will automatically unselect the items above when you click on Send or Add To List "
        "buttons."));
    auto* g = new QGridLayout(build);
    g->addWidget(frame, 0, 0, 6, 1);
    g->addWidget(caption(QStringLiteral("&Template"), build, TxtTemplate), 0, 1);
    g->addWidget(CmdTemplate, 0, 2);
    g->addWidget(TxtTemplate, 1, 1, 1, 2);
    for (int i = 0; i < 2; ++i) {
        LblTitle[i] = PlainLabel(QString(), build);
        LblTitle[i]->setToolTip(QStringLiteral(" Dbl click to change the List Title "));
        // This window's eventFilter watches each title label so that a click on it can change the
        // list title.
        LblTitle[i]->installEventFilter(this);
        LstPick[i] = new QListWidget(build);
        CmdSetup[i] = Button(QStringLiteral("Setup"), build);
        g->addWidget(LblTitle[i], 2, 1 + i);
        g->addWidget(LstPick[i], 3, 1 + i);
        g->addWidget(CmdSetup[i], 4, 1 + i);
    }
    g->addWidget(caption(QStringLiteral("Date (if used)"), build, DateField), 5, 1);
    g->addWidget(DateField, 5, 2);
    g->addWidget(ChkClearSelection, 6, 0, 1, 3);
    return frame;
}

// "Send List": the messages added, one a row, and the commands that send them.
void FrmSendList::buildSendListTab(QWidget* list) {
    // Four columns: column 0 is a narrow blank column, then phone, name and message. Row 0 holds
    // the headers and entries start at row 1 in TextMatrix numbering.
    VSFlexGrid1 = new ui::Grid(list);
    VSFlexGrid1->setCols(4);
    VSFlexGrid1->setTextMatrix(0, 1, QStringLiteral("To Phone"));
    VSFlexGrid1->setTextMatrix(0, 2, QStringLiteral("To Name"));
    VSFlexGrid1->setTextMatrix(0, 3, QStringLiteral("Message"));
    VSFlexGrid1->setTextMatrix(0, 0, QString());
    VSFlexGrid1->setColumnWidth(0, 12);
    // Cells cannot be edited in the grid; a row's message is edited in TxtEditor below it.
    VSFlexGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    VSFlexGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    VSFlexGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    TxtEditor = new QPlainTextEdit(list);
    TxtEditor->setTabChangesFocus(true);
    VSFlexGrid1->setAccessibleName(QStringLiteral("Send List"));
    TxtEditor->setAccessibleName(QStringLiteral("The message of the entry chosen"));
    CmdSendMessages = Button(QStringLiteral("Send The Messages"), list, true);
    CmdSendDelayed = Button(QStringLiteral("Send With Delayed Delivery"), list);
    CmdDeleteEntry = Button(QStringLiteral("Delete Entry"), list);
    CmdDeleteAll = Button(QStringLiteral("Delete ALL Entries"), list);
    auto* v = new QVBoxLayout(list);
    v->addWidget(VSFlexGrid1, 1);
    v->addWidget(TxtEditor);
    auto* h = new QHBoxLayout;
    for (QPushButton* b : {CmdDeleteEntry, CmdDeleteAll}) h->addWidget(b);
    h->addStretch();
    for (QPushButton* b : {CmdSendDelayed, CmdSendMessages}) h->addWidget(b);
    v->addLayout(h);
}

void FrmSendList::connectCommands() {
    // Each change of the name rebuilds TxtMessage from the template and replaces whatever the box
    // held.
    connect(TxtToName, &QLineEdit::textChanged, this, [this] { AAABuildMessage(); });
    for (int i = 0; i < 2; ++i) {
        // The handlers take list numbers 1 and 2, not array indexes.
        connect(LstPick[i], &QListWidget::itemClicked, this, [this, i] { PickList_Click(i + 1); });
        connect(CmdSetup[i], &QPushButton::clicked, this, [this, i] { CmdSetup_Click(i + 1); });
    }
    connect(CmdTemplate, &QPushButton::clicked, this, [this] { CmdTemplate_Click(); });
    connect(CmdPaste, &QPushButton::clicked, this, [this] { CmdPaste_Click(); });
    connect(CmdPicker, &QPushButton::clicked, this, [this] { CmdPicker_Click(); });
    connect(CmdAddToList, &QPushButton::clicked, this, [this] { CmdAddToList_Click(); });
    connect(CmdSendNow, &QPushButton::clicked, this, [this] { CmdSendNow_Click(); });
    // cellClicked gives a 0-based table row and the handlers use TextMatrix numbering with the
    // header as 0, so table row 0 becomes row 1. A header click passes 0, which empties the
    // editor.
    connect(VSFlexGrid1, &QTableWidget::cellClicked, this,
            [this](int row, int) { VSFlexGrid1_Click(row + 1); });
    connect(VSFlexGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this] { VSFlexGrid1_Click(0); });
    // settingEditor_ keeps VSFlexGrid1_Click's own loading of a row's message from counting as a
    // user edit.
    connect(TxtEditor, &QPlainTextEdit::textChanged, this, [this] {
        if (!settingEditor_) MessageChanged = true;
    });
    connect(CmdDeleteEntry, &QPushButton::clicked, this, [this] { CmdDeleteEntry_Click(); });
    connect(CmdDeleteAll, &QPushButton::clicked, this, [this] { CmdDeleteAll_Click(); });
    connect(CmdSendMessages, &QPushButton::clicked, this, [this] { CmdSendMessages_Click(); });
    connect(CmdSendDelayed, &QPushButton::clicked, this, [this] { CmdSendDelayed_Click(); });
    // The callback gets the table rows the service reached, as recorded by sentRows_->add, and
    // removes them from the grid. When any row goes, the selection and any pending edit are
    // dropped because SelectedRow may no longer name the same entry.
    sentRows_ = new messaging::SentRows(
        VSFlexGrid1->model(),
        [this](const std::vector<int>& reached, bool) {
            for (int row : reached) VSFlexGrid1->removeRow(row);
            if (reached.empty()) return;
            SelectedRow = 0;
            MessageChanged = false;
        },
        this);
}

// The close is accepted, and the window is then unloaded through Forms.
void FrmSendList::closeEvent(QCloseEvent* event) {
    event->accept();
    ui::Forms::unload(this);
}

// An empty date field passes a null QDate; otherwise the field's date is passed along with its
// text. The template (in CRLF form), both lists' picks and the name are merged into TxtMessage.
void FrmSendList::AAABuildMessage() {
    const QString dateText = DateField->Text();
    const QDate day = dateText.isEmpty() ? QDate() : DateField->DateVal().date();
    TxtMessage->setPlainText(
        contacts::MergeBuilderTemplate(boxText(TxtTemplate), selectedText(LstPick[0]),
                                       selectedText(LstPick[1]), TxtToName->text(), dateText, day));
}

void FrmSendList::AAASupplyDetails(const QString& strToPhone, const QString& strToName) {
    TxtToName->setText(strToName);
    TxtToPhone->setText(strToPhone);
}

// Either list's click rebuilds the message. An empty template brings a warning, but the message is
// still rebuilt.
void FrmSendList::PickList_Click(int list) {
    Q_UNUSED(list);
    if (TxtTemplate->toPlainText().isEmpty())
        MsgBox(QStringLiteral("Please select a template for the messages."));
    AAABuildMessage();
}

// The builder's merge fields are loaded into the lists window before the choice, so the template
// setup can offer them. A negative entry means nothing was chosen, and the template is left as it
// was.
void FrmSendList::CmdTemplate_Click() {
    auto* lists = ui::Forms::instance<FrmListsGeneral>();
    for (const QString& field : contacts::BuilderMergeFields()) lists->AAMergeFieldsListLoad(field);
    const qint32 entry = lists->ChooseFromList(QStringLiteral("Template_Send_List"),
                                               QStringLiteral("Templates"), -1, false, false);
    if (entry >= 0)
        TxtTemplate->setPlainText(
            MListsGeneral::GetEntryStrData(entry, QStringLiteral("Template_Send_List")));
}

// The list is filled again from its table after managing, so entries added or removed there show
// at once.
void FrmSendList::CmdSetup_Click(int list) {
    const int i = list - 1;
    ui::Forms::instance<FrmListsGeneral>()->AAManageList(ListTables[i], LblTitle[i]->text());
    MListsGeneral::FillListFromTable(LstPick[i], ListTables[i]);
}

void FrmSendList::ChangeListTitle(int list) {
    const int i = list - 1;
    const QString title = ui::Forms::instance<frmLogin>()->AAAListTitle(LblTitle[i]->text());
    LblTitle[i]->setText(title);
    platform::ui::LabelFor(LblTitle[i], LstPick[i]);
    // The new title is saved under the list's key, so the next opening shows it.
    sending::SaveSetting(Section, TitleKeys[i], title);
}

void FrmSendList::CmdPaste_Click() {
    // An empty clipboard leaves the phone box as it was.
    const QString text = QApplication::clipboard()->text();
    if (!text.isEmpty()) TxtToPhone->setText(text);
}

void FrmSendList::CmdPicker_Click() {
    // PickMode 0 means no accounting link, so there is nothing to pick from. Modes 1 and 2 ask the
    // pickers for link modes 4 and 7; without pickers the user gets an information message.
    if (PickMode == 0) return;
    if (contacts::AccountingPickers* p = contacts::Pickers())
        p->AAAChoose4MsgBuilder(PickMode == 1 ? 4 : 7);
    else
        MsgBox(contacts::NoPickerMessage, ui::Information);
}

void FrmSendList::DropContact(const QString& text) {
    if (text.isEmpty()) return;
    // Only the dropped text up to its first CR is read, so a drop of several contacts takes just
    // the first.
    const QString line = text.split(u'\r').first();
    QString surname, firstName, display, phone;
    // Plain text that is not a contact line is ignored.
    if (!sending::SplitTabFields(line, surname, firstName, display, phone)) return;
    // A contact with a blank phone is ignored, and both boxes keep what they held. Otherwise the
    // display name goes to the name box.
    if (phone.trimmed().isEmpty()) return;
    TxtToName->setText(display);
    TxtToPhone->setText(phone);
}

bool FrmSendList::eventFilter(QObject* watched, QEvent* event) {
    // Returning true consumes the event on a title label; events on any other object go on to the
    // base filter.
    if (watched == LblTitle[0] && event->type() == QEvent::MouseButtonDblClick) {
        ChangeListTitle(1);
        return true;
    }
    if (watched == LblTitle[1] && event->type() == QEvent::MouseButtonPress) {
        ChangeListTitle(2);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

bool FrmSendList::checkEntry() {
    // The number is read as the gate will read it, in the account's country: a length of our
    // own refused Singapore's eight digits and let short numbers on to be dropped unsaid.
    const QString phone = TxtToPhone->text().trimmed();
    // An empty phone gives the plain request; a refusal from the phone reading is added on a new
    // line below it.
    const QString refusal = MSMS::ReadAccountPhone(phone).refusal;
    if (phone.isEmpty() || !refusal.isEmpty()) {
        MsgBox(refusal.isEmpty() ? QStringLiteral("Valid phone no please.")
                                 : QStringLiteral("Valid phone no please.\r\n") + refusal,
               ui::Exclamation);
        return false;
    }
    if (TxtMessage->toPlainText().isEmpty()) {
        MsgBox(QStringLiteral("Message to send please"), ui::Exclamation);
        return false;
    }
    return true;
}

// Phone and name are always cleared. The picks are cleared only when ChkClearSelection is ticked,
// and the message is kept when ChkDontClear is ticked.
void FrmSendList::clearAfterAdd() {
    TxtToPhone->clear();
    TxtToName->clear();
    if (ChkClearSelection->isChecked())
        for (QListWidget* l : LstPick) l->clearSelection();
    if (!ChkDontClear->isChecked()) TxtMessage->clear();
}

void FrmSendList::CmdAddToList_Click() {
    if (!checkEntry()) return;
    // The new entry goes at the old row count: with the header and two entries Rows() is 3, so the
    // entry is written at row 3 and the grid grows to 4 rows.
    const int r = VSFlexGrid1->Rows();
    VSFlexGrid1->setRows(r + 1);
    VSFlexGrid1->setTextMatrix(r, 0, QString());
    VSFlexGrid1->setTextMatrix(r, 1, TxtToPhone->text());
    VSFlexGrid1->setTextMatrix(r, 2, TxtToName->text());
    VSFlexGrid1->setTextMatrix(r, 3, boxText(TxtMessage));
    clearAfterAdd();
}

void FrmSendList::CmdSendNow_Click() {
    // Nothing is cleared when the number is refused, so the user sees what was not sent.
    if (!checkEntry()) return;
    // With no signed-in account the send stops and the boxes keep their text.
    const auto account = sending::SignedInAccount();
    if (!account) return;
    // Record type 3 is filled from the account with callback "0" and the saved time zone (default
    // "0").
    auto rec = sending::NewRecord(3, *account);
    rec.CallBack = QStringLiteral("0");
    rec.ToPhone = TxtToPhone->text().trimmed();
    rec.Message = contacts::ServiceMessageText(boxText(TxtMessage));
    rec.TimeZone = sending::TimeZoneSetting(QStringLiteral("0"));
    rec.ToName = TxtToName->text().trimmed();
    // The boxes are cleared only when SendRecords reports success.
    if (sending::SendRecords({rec})) clearAfterAdd();
    // Brings this window back to the front after the send.
    activateWindow();
}

void FrmSendList::askToSaveEdit() {
    // Only an edited message of a real entry is offered for saving. Yes writes the right-trimmed
    // editor text into the message column; No leaves the row as it was, and callers then reset
    // MessageChanged.
    if (!MessageChanged || SelectedRow <= 0 || SelectedRow >= VSFlexGrid1->Rows()) return;
    if (MsgBox(ChangedQuestion, ui::YesNo | ui::Question) == ui::Yes)
        VSFlexGrid1->setTextMatrix(SelectedRow, 3, contacts::RightTrim(boxText(TxtEditor)));
}

void FrmSendList::VSFlexGrid1_Click(int row) {
    // A pending edit of the previous row is offered for saving before another row's message
    // replaces it in the editor.
    askToSaveEdit();
    SelectedRow = row;
    settingEditor_ = true;
    TxtEditor->setPlainText(row > 0 ? VSFlexGrid1->TextMatrix(row, 3) : QString());
    settingEditor_ = false;
    MessageChanged = false;
}

void FrmSendList::CmdDeleteEntry_Click() {
    if (SelectedRow <= 0 || SelectedRow >= VSFlexGrid1->Rows()) return;
    if (!ui::AskBeforeDestroying(
            QStringLiteral("Are you sure you want to delete\r\nthe selected entry") +
                VSFlexGrid1->TextMatrix(SelectedRow, 1) + QStringLiteral(" ?"),
            ui::Question))
        return;
    // SelectedRow counts the header as row 0, while removeRow takes a 0-based table row, hence the
    // -1.
    VSFlexGrid1->removeRow(SelectedRow - 1);
    SelectedRow = 0;
    MessageChanged = false;
}

void FrmSendList::CmdDeleteAll_Click() {
    if (!ui::AskBeforeDestroying(
            QStringLiteral("Are you sure you want to delete\r\nALL of the listed messages?"),
            ui::Question))
        return;
    // One row left means the header only.
    VSFlexGrid1->setRows(1);
    SelectedRow = 0;
    MessageChanged = false;
}

void FrmSendList::CmdSendMessages_Click() {
    askToSaveEdit();
    const qint16 zone = sending::TimeZoneSetting(QStringLiteral("0"));
    const QDateTime zero = platform::db::dateZero();
    // finish resets the delivery date on every way out, so a date chosen for a delayed send
    // applies to that one send only.
    const auto finish = [&] {
        DeliveryDate = zero;
        MessageChanged = false;
    };
    // Fewer than two rows means the grid holds only the header, so there is nothing to send.
    if (VSFlexGrid1->Rows() < 2) {
        finish();
        return;
    }
    // Delivery is delayed only when the date is valid and later than the zero date.
    const bool delayed = DeliveryDate.isValid() && DeliveryDate > zero;
    std::vector<sending::Record> records;
    std::optional<sending::Account> account;
    for (int r = 1; r < VSFlexGrid1->Rows(); ++r) {
        // A row without a number is no message; one the gate cannot read is named by it.
        if (VSFlexGrid1->TextMatrix(r, 1).trimmed().isEmpty()) continue;
        // The account is looked up once, at the first row with a number. Without an account
        // nothing is sent, including rows already made into records.
        if (!account) {
            account = sending::SignedInAccount();
            if (!account) {
                finish();
                return;
            }
        }
        auto rec = sending::NewRecord(3, *account);
        rec.ToPhone = VSFlexGrid1->TextMatrix(r, 1).trimmed();
        rec.Message = contacts::ServiceMessageText(VSFlexGrid1->TextMatrix(r, 3));
        if (delayed) MSMS::SetDelivery(rec, DeliveryDate);
        rec.TimeZone = zone;
        rec.ToName = contacts::RightTrim(VSFlexGrid1->TextMatrix(r, 2));
        // Each message id is tied to its 0-based table row, so the rows the service reaches can be
        // removed later by the SentRows callback.
        sentRows_->add(rec.MsgID, r - 1);
        records.push_back(rec);
    }
    // All records go in a single call; the rows stay in the grid until SentRows reports them
    // reached.
    if (!records.empty()) sending::SendRecords(std::move(records));
    activateWindow();
    finish();
}

void FrmSendList::CmdSendDelayed_Click() {
    askToSaveEdit();
    MessageChanged = false;
    // CmdSendMessages_Click reads DeliveryDate, so it must be set before the send. A cancelled or
    // zero date sends nothing.
    DeliveryDate = contacts::SelectDeliveryDate();
    if (DeliveryDate.isValid() && DeliveryDate > platform::db::dateZero()) CmdSendMessages_Click();
    // Resetting here keeps the date from reaching a later plain send.
    DeliveryDate = platform::db::dateZero();
}
