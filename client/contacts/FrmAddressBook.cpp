/*
 * Shows the current sub-account's contacts in a grid inside a tool window. Selected rows go out as
 * SMS recipients through a button, a double-click or Enter, or are dragged out as tab-joined text.
 * Add, Edit and Remove open FrmContactListEntry or delete through clsContact; each then reloads
 * the list, announces the change, moves to the contact worked on and takes the keyboard back.
 * FrmContactListEntry is a modal dialog: AAAContact builds it, Prepare chooses add or edit mode
 * and loads the record, and Finish saves unless the dialog was cancelled. Closing the book clears
 * the selection and announces the list once, guarded by unloaded_.
 */
#include "client/contacts/FrmAddressBook.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDrag>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

#include "client/contacts/messagingadapter.h"
#include "client/contacts/seams.h"
#include "client/contacts/sendlists.h"
#include "client/contacts/windowbits.h"
#include "client/records/clsContact.h"
#include "client/records/recordfields.h"
#include "client/recordwindows/windowlook.h"
#include "platform/base/events.h"
#include "platform/ui/accessnames.h"
#include "platform/ui/enterkey.h"
#include "platform/ui/forms.h"
#include "platform/ui/grid.h"
#include "platform/ui/messagebox.h"
#include "platform/ui/pagedtable.h"
#include "platform/db/connection.h"
#include "platform/base/error.h"

using platform::ui::MsgBox;
using recordwindows::Button;
using recordwindows::PlainLabel;
namespace ui = platform::ui;
namespace sending = contacts::sending;

namespace {

// A failed write of the address book is told, not thrown through the window.
void reportFailure(const std::exception& e) {
    // The exception's text is appended under a fixed first line, so the user sees which write
    // failed and why.
    MsgBox(
        QStringLiteral("The address book could not be updated.\r\n") + QString::fromUtf8(e.what()),
        ui::Exclamation);
}

}  // namespace

// A Qt::Tool window. The layout is built and the list filled before any signal is connected.
FrmAddressBook::FrmAddressBook(QWidget* parent) : QWidget(parent, Qt::Tool) {
    setObjectName(QStringLiteral("FrmAddressBook"));
    // The window manager and a screen reader name the window by its one page.
    setWindowTitle(QStringLiteral("Address Book"));
    SSTab1 = new QTabWidget(this);
    auto* page = new QWidget;
    SSTab1->addTab(page, QStringLiteral("Address Book"));
    (new QVBoxLayout(this))->addWidget(SSTab1);

    // Row 0 of TextMatrix holds the captions. The keys are what ColIndex looks up. The fourth
    // column, ContactID, is hidden but still read by ContactIdOf. Widths are converted through
    // recordwindows::px.
    VSFlexGrid2 = new ui::Grid(page);
    VSFlexGrid2->setCols(4);
    const char* headers[] = {"Name", "Phone No", "Personal Auto Sign", "ContactID"};
    const char* keys[] = {"Name", "PhoneNo", "EMail", "ContactID"};
    const int widths[] = {1350, 1305, 1500, 960};
    for (int c = 0; c < 4; ++c) {
        VSFlexGrid2->setTextMatrix(0, c, QLatin1String(headers[c]));
        VSFlexGrid2->setColKey(c, QLatin1String(keys[c]));
        VSFlexGrid2->setColumnWidth(c, recordwindows::px(widths[c]));
    }
    VSFlexGrid2->setColHidden(3, true);
    VSFlexGrid2->setMultiSelect(true);
    VSFlexGrid2->setEditTriggers(QAbstractItemView::NoEditTriggers);
    VSFlexGrid2->setToolTip(
        QStringLiteral("You can Drag and Drop entries to the Group and Campaign windows"));
    VSFlexGrid2->setAccessibleName(QStringLiteral("Address Book"));
    // Mouse presses arrive on the viewport and key presses on the grid itself, so both are
    // filtered; eventFilter tells them apart.
    VSFlexGrid2->viewport()->installEventFilter(this);
    VSFlexGrid2->installEventFilter(this);

    MyButton7 = Button(QStringLiteral("Add to SMS Recipient &List"), page);
    MyButton1 = Button(QStringLiteral("&Clear Selection"), page);
    MyButton5 = Button(QStringLiteral("&Add New"), page);
    MyButton8 = Button(QStringLiteral("&Edit"), page);
    MyButton2 = Button(QStringLiteral("&Remove"), page);
    CmdClose = Button(QStringLiteral("Close"), page);
    auto* v = new QVBoxLayout(page);
    auto* top = new QHBoxLayout;
    top->addWidget(MyButton7);
    top->addWidget(MyButton1);
    v->addLayout(top);
    v->addWidget(VSFlexGrid2, 1);
    auto* bottom = new QHBoxLayout;
    for (QPushButton* b : {MyButton5, MyButton8, MyButton2}) bottom->addWidget(b);
    bottom->addStretch();
    bottom->addWidget(CmdClose);
    v->addLayout(bottom);

    // The address book's own darker blue, while no appearance profile is applied.
    if (!contacts::SkinApplied())
        for (QWidget* w : std::initializer_list<QWidget*>{this, SSTab1, page})
            recordwindows::PaintBackground(w, QColor(32, 111, 175));
    contacts::WearSkin(this);
    SSTab1->setCurrentIndex(0);
    AddressListLoad();

    connect(MyButton7, &QPushButton::clicked, this, [this] { MyButton7_Click(); });
    connect(MyButton1, &QPushButton::clicked, this, [this] { MyButton1_Click(); });
    connect(MyButton5, &QPushButton::clicked, this, [this] { MyButton5_Click(); });
    connect(MyButton8, &QPushButton::clicked, this, [this] { MyButton8_Click(); });
    connect(MyButton2, &QPushButton::clicked, this, [this] { MyButton2_Click(); });
    connect(CmdClose, &QPushButton::clicked, this, [this] { close(); });
    // CmdClose is given as the cancel button, with no default button.
    platform::ui::SetWindowButtons(this, nullptr, CmdClose);
    connect(VSFlexGrid2, &QTableWidget::cellDoubleClicked, this,
            [this] { VSFlexGrid2_DblClick(); });
}

void FrmAddressBook::AddressListLoad() {
    // Keeps the rows chosen itself.
    sending::FillContactList(VSFlexGrid2);
}

void FrmAddressBook::AddressListSave() {
    try {
        // Any exception from the announcement is swallowed, so saving never ends the caller.
        sending::TellAddressListChanged();
    } catch (...) {
        // The main window's own grid reports its errors; nothing is stored here.
    }
}

void FrmAddressBook::AA_AddContact(const QString& strName, const QString& strPhoneNo,
                                   const QString& strEmail) {
    // An empty name adds nothing.
    if (strName.isEmpty()) return;
    // In this code a TextMatrix row is one above the table row (compare GoToContact), so inserting
    // table row 0 makes the new first data row, TextMatrix row 1. Cells are placed by matching the
    // header captions, not by column position.
    VSFlexGrid2->insertRow(0);
    for (int c = 0; c <= 2; ++c) {
        const QString h = VSFlexGrid2->TextMatrix(0, c);
        if (h == QLatin1String("Name")) VSFlexGrid2->setTextMatrix(1, c, strName);
        if (h == QLatin1String("Phone No")) VSFlexGrid2->setTextMatrix(1, c, strPhoneNo);
        if (h == QLatin1String("EMail")) VSFlexGrid2->setTextMatrix(1, c, strEmail);
    }
    VSFlexGrid2->setRow(1);
    AddressListSave();
}

QString FrmAddressBook::RecipientEntry(int row) const {
    // A row past the end gives empty text. The phone and name columns are found by their captions.
    if (row >= VSFlexGrid2->Rows()) return QString();
    QString phone, name;
    for (int c = 0; c <= 2; ++c) {
        const QString h = VSFlexGrid2->TextMatrix(0, c);
        if (h == QLatin1String("Phone No")) phone = VSFlexGrid2->TextMatrix(row, c).trimmed();
        if (h == QLatin1String("Name")) name = VSFlexGrid2->TextMatrix(row, c).trimmed();
    }
    // For example, phone "0400" and name "Mary" give "0400", a space, the character with code 23,
    // a space, and "Mary".
    return phone + u' ' + QChar(23) + u' ' + name;
}

qint32 FrmAddressBook::ContactIdOf(int row) const {
    // The hidden column is found by its key. A blank or non-numeric cell gives 0 through toInt,
    // and so does row 0, whose cell holds the caption.
    return VSFlexGrid2->TextMatrix(row, VSFlexGrid2->ColIndex(QStringLiteral("ContactID"))).toInt();
}

QString FrmAddressBook::DragText() const {
    QString text;
    // Each selected row's first two cells, name then phone, follow two empty leading fields, and
    // the rows are concatenated in selection order.
    for (int r : VSFlexGrid2->SelectedRows())
        text += sending::JoinTabFields(QString(), QString(), VSFlexGrid2->TextMatrix(r, 0),
                                       VSFlexGrid2->TextMatrix(r, 1));
    return text;
}

QMimeData* FrmAddressBook::DragData() const {
    // Created without a parent. The QDrag it is set on takes ownership of it.
    auto* data = new QMimeData;
    data->setText(DragText());
    return data;
}

void FrmAddressBook::MyButton7_Click() {
    // Every selected row is announced as a recipient before the selection is cleared, so nothing
    // is sent twice by a second click.
    for (int r : VSFlexGrid2->SelectedRows())
        sending::TellRecipientChosen(RecipientEntry(r), ContactIdOf(r));
    sending::ClearGridSelection(VSFlexGrid2);
}

void FrmAddressBook::VSFlexGrid2_DblClick() {
    const int r = VSFlexGrid2->Row();
    // Row 0 is the caption row, and a negative row means no current row.
    if (r <= 0) return;
    sending::TellRecipientChosen(RecipientEntry(r), ContactIdOf(r));
    sending::ClearGridSelection(VSFlexGrid2);
}

void FrmAddressBook::MyButton1_Click() { sending::ClearGridSelection(VSFlexGrid2); }

void FrmAddressBook::reloadBoth() {
    // The list is reloaded first, so listeners told of the change read the new rows.
    AddressListLoad();
    sending::TellAddressListChanged();
}

// The contact dialog and the question are windows of their own: as one closes, the desktop
// may give the keyboard to another window of the program (the main window), while the book
// stays in front. The next key belongs to the book.
void FrmAddressBook::takeBackKeyboard() {
    raise();
    activateWindow();
    VSFlexGrid2->setFocus(Qt::OtherFocusReason);
}

// The newest contact of the sub-account: the list holds only the pages in view, so what the
// contact dialog added is found in the log.
qint32 FrmAddressBook::NewestContactId() const {
    // Gives 0 when the log cannot be opened or the query throws. The caller then sees no new
    // contact.
    qint32 id = 0;
    try {
        platform::db::Connection cn;
        if (!cn.tryOpen(records::detail::SmsLogConnectionText())) return 0;
        platform::db::RowSet rs =
            cn.query(QStringLiteral("SELECT MAX(ContactID) AS Newest FROM Contact "
                                    "WHERE SubAccountNo = ?"),
                     {static_cast<int>(sending::CurrentSubAccount())});
        if (!rs.eof()) id = static_cast<qint32>(rs.number(QStringLiteral("Newest")));
    } catch (const platform::RuntimeError&) {
        // None found: the list stays where it is.
    }
    return id;
}

// The reload puts the rows in the list's own order: the row the user worked on stays the
// current one, so the next command (Edit, Remove) names that contact. A contact in a page not
// held is read with the rows after it.
void FrmAddressBook::GoToContact(qint32 id) {
    auto* pager = VSFlexGrid2->findChild<ui::PagedTable*>(QString(), Qt::FindDirectChildrenOnly);
    // Without the paging child, or when bringKey does not find the id, nothing moves. bringKey's
    // table row becomes grid row r + 1.
    const int r = pager ? pager->bringKey(QString::number(id)) : -1;
    if (r < 0) return;
    VSFlexGrid2->GoToRow(r + 1);
    VSFlexGrid2->scrollToItem(VSFlexGrid2->item(r, 0));
}

void FrmAddressBook::MyButton5_Click() {
    // The newest id is read before and after the dialog. Only a larger id moves the list, so
    // closing the dialog without adding anything leaves the current row alone.
    const qint32 before = NewestContactId();
    FrmContactListEntry::AAAContact(0, true, this);
    reloadBoth();
    // The newest of the contacts added (the dialog may add several).
    const qint32 added = NewestContactId();
    if (added > before) GoToContact(added);
    takeBackKeyboard();
}

void FrmAddressBook::MyButton8_Click() {
    const int r = VSFlexGrid2->Row();
    // Needs a data row: the caption row alone (Rows() == 1) gives nothing to edit.
    if (r <= 0 || VSFlexGrid2->Rows() < 2) return;
    const qint32 id = ContactIdOf(r);
    FrmContactListEntry::AAAContact(id, false, this);
    reloadBoth();
    // The edited contact's id is kept from before the reload, because the reload may reorder the
    // rows.
    GoToContact(id);
    takeBackKeyboard();
}

void FrmAddressBook::MyButton2_Click() {
    // Runs events while it works: the window stays until it returns.
    const platform::WindowAtWork atWork(this);
    const int r = VSFlexGrid2->Row();
    if (r <= 0 || VSFlexGrid2->Rows() < 2) return;
    // The question names the contact as name, two spaces, phone. A refusal still takes the
    // keyboard back, because the question was a window of its own.
    if (!ui::AskBeforeDestroying(QStringLiteral("Delete ") + VSFlexGrid2->TextMatrix(r, 0) +
                                     QStringLiteral("  ") + VSFlexGrid2->TextMatrix(r, 1),
                                 0, QString(), this)) {
        takeBackKeyboard();
        return;
    }
    // The contact that takes the removed one's place is the one the keyboard goes on with: after
    // the last row held, the contact after it in the book, read now.
    if (r + 1 >= VSFlexGrid2->Rows())
        if (auto* pager = VSFlexGrid2->findChild<ui::PagedTable*>(QString(), Qt::FindDirectChildrenOnly))
            pager->fetchMore();
    // The next contact is chosen before deleting: the row below, otherwise the row above. Deleting
    // the only data row (r = 1, Rows() = 2) reads row 0, the caption, which gives 0, so no move
    // follows.
    const qint32 next = ContactIdOf(r + 1 < VSFlexGrid2->Rows() ? r + 1 : r - 1);
    clsContact c;
    c.ContactID(ContactIdOf(r));
    // Stays true unless Delete throws. After a failure the list is still reloaded, but it does not
    // move.
    bool removed = true;
    try {
        c.Delete();
    } catch (const std::exception& e) {
        removed = false;
        reportFailure(e);
    }
    // Pending events run before the reload.
    platform::doEvents();
    reloadBoth();
    if (removed && next > 0) GoToContact(next);
    takeBackKeyboard();
}

bool FrmAddressBook::eventFilter(QObject* watched, QEvent* event) {
    if (watched == VSFlexGrid2->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto* e = static_cast<QMouseEvent*>(event);
        // rowAt gives the table row, and + 1 turns it into a grid row. A press below the last row
        // gives -1 + 1 = 0 and fails the check that follows.
        const int under = VSFlexGrid2->rowAt(e->position().toPoint().y()) + 1;
        // A drag starts only when the press lands on the current row while rows are selected. Any
        // other press reaches the grid and changes the selection as usual.
        if (e->button() == Qt::LeftButton && under >= 1 && under == VSFlexGrid2->Row() &&
            !VSFlexGrid2->SelectedRows().empty()) {
            // The drag keeps the selection as it is: the press does not reach the grid.
            auto* drag = new QDrag(VSFlexGrid2);
            drag->setMimeData(DragData());
            // exec runs until the drop ends. Returning true keeps the press from the grid.
            drag->exec(Qt::CopyAction);
            return true;
        }
    }
    if (watched == VSFlexGrid2 && event->type() == QEvent::KeyPress) {
        auto* e = static_cast<QKeyEvent*>(event);
        // Return and Enter act as a double-click on the current row.
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            VSFlexGrid2_DblClick();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FrmAddressBook::unloading() {
    // unloaded_ keeps the selection clearing and the announcements to one run, however many times
    // this is reached.
    if (unloaded_) return;
    unloaded_ = true;
    sending::ClearGridSelection(VSFlexGrid2);
    AddressListSave();
    sending::TellAddressListChanged();
}

void FrmAddressBook::closeEvent(QCloseEvent* event) {
    // The close is accepted before the clean-up, then the form is removed from the list that Forms
    // keeps.
    event->accept();
    unloading();
    ui::Forms::unload(this);
}

// ---- FrmContactListEntry --------------------------------------------------------------------

FrmContactListEntry::FrmContactListEntry(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FrmContactListEntry"));
    setWindowTitle(QStringLiteral("Contact Details"));
    // A fixed tool window without a close box: it ends through its buttons.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    TxtName = new QLineEdit(this);
    TxtPhone = new QLineEdit(this);
    TxtEMail = new QLineEdit(this);
    // Made in the order they are shown, which is the order Tab takes: the check box before
    // the two boxes it enables.
    ChkAutoSign = new QCheckBox(QStringLiteral("Use Personal Message Auto Sign"), this);
    ChkAutoSign->setToolTip(
        QStringLiteral(" Automatically add the auto sign text to the start of sent messages "));
    TxtMsgStart = new QLineEdit(this);
    TxtMsgEnd = new QLineEdit(this);
    // Limited to 50 characters and disabled until the check box is ticked; the toggled connection
    // below enables both fields.
    for (QLineEdit* e : {TxtMsgStart, TxtMsgEnd}) {
        e->setMaxLength(50);
        e->setEnabled(false);
        e->setToolTip(QStringLiteral(" What will be added to the message if Auto Sign is on. "));
    }
    CmdAdd = Button(QStringLiteral("&Add"), this);
    CmdAdd->setToolTip(QStringLiteral("Adds the displayed entry to the contact list"));
    CmdOk = Button(QStringLiteral("O&k"), this);
    CmdOk->setToolTip(QStringLiteral("Updates the entry shown"));
    CmdExit = Button(QStringLiteral("E&xit"), this);
    CmdExit->setToolTip(QStringLiteral("Closes this window"));
    auto* heading =
        PlainLabel(QStringLiteral("Auto Sign added to messages sent to this contact."), this, true);
    heading->setToolTip(
        QStringLiteral("Text automatically added to the start or end of messages."));

    // Grid rows in order: three captioned fields, the heading, the check box, two more captioned
    // fields, then the button row.
    auto* g = new QGridLayout(this);
    int r = 0;
    for (auto [label, w] : std::initializer_list<std::pair<const char*, QWidget*>>{
             {"Name", TxtName}, {"Phone No.", TxtPhone}, {"EMail", TxtEMail}}) {
        QLabel* caption = PlainLabel(QLatin1String(label), this);
        // Ties each caption to its field.
        platform::ui::LabelFor(caption, w);
        g->addWidget(caption, r, 0);
        g->addWidget(w, r++, 1);
    }
    g->addWidget(heading, r++, 0, 1, 2);
    g->addWidget(ChkAutoSign, r++, 0, 1, 2);
    for (auto [label, w] : std::initializer_list<std::pair<const char*, QWidget*>>{
             {"Msg Start", TxtMsgStart}, {"Msg End", TxtMsgEnd}}) {
        QLabel* caption = PlainLabel(QLatin1String(label), this);
        platform::ui::LabelFor(caption, w);
        g->addWidget(caption, r, 0);
        g->addWidget(w, r++, 1);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton* b : {CmdAdd, CmdOk, CmdExit}) buttons->addWidget(b);
    g->addLayout(buttons, r, 0, 1, 2);

    connect(ChkAutoSign, &QCheckBox::toggled, this, [this](bool on) {
        TxtMsgStart->setEnabled(on);
        TxtMsgEnd->setEnabled(on);
    });
    connect(CmdAdd, &QPushButton::clicked, this, [this] { CmdAdd_Click(); });
    connect(CmdOk, &QPushButton::clicked, this, [this] { CmdOk_Click(); });
    connect(CmdExit, &QPushButton::clicked, this, [this] { CmdExit_Click(); });
}

void FrmContactListEntry::Prepare(qint32 ContactID, bool bAddFlag) {
    // Reset on every call, so a dialog object never carries an id or a cancel over from an earlier
    // use.
    ShownID = 0;
    Cancelled = false;
    // "O&k" is the cancel button: Escape stores an edit. In add mode it is hidden, and Escape
    // leaves as "E&xit" does.
    platform::ui::SetWindowButtons(this, bAddFlag ? CmdAdd : CmdOk, CmdOk);
    if (bAddFlag) {
        CmdOk->setVisible(false);
        CmdAdd->setVisible(true);
        CmdExit->setVisible(true);
        return;
    }
    CmdAdd->setVisible(false);
    CmdExit->setText(QStringLiteral("&Cancel"));
    // An edit without a positive id keeps empty fields and ShownID 0.
    if (ContactID <= 0) return;
    clsContact c;
    bool found = false;
    // A load that throws is treated like one that returns false: the fields stay empty and ShownID
    // stays 0.
    try {
        found = c.LoadRecord(ContactID);
    } catch (const std::exception&) {
        found = false;
    }
    if (!found) return;
    ShownID = c.ContactID();
    TxtName->setText(c.Contact_Name());
    TxtPhone->setText(c.Phone());
    TxtEMail->setText(c.EMail());
    TxtMsgStart->setText(c.MsgStart());
    TxtMsgEnd->setText(c.MsgEnd());
    ChkAutoSign->setChecked(c.AutoSign() != 0);
}

void FrmContactListEntry::AAAContact(qint32 ContactID, bool bAddFlag, QWidget* owner) {
    // Built on the stack and run modally. Finish runs after the modal loop ends, whatever ended
    // it.
    FrmContactListEntry dialog(owner);
    dialog.Prepare(ContactID, bAddFlag);
    platform::ui::exec(dialog);
    dialog.Finish();
}

// Names, phone and email are trimmed at both ends, while the message texts are trimmed only on the
// right, so their leading spaces stay. Returns whether KeepOrTell kept the record.
bool FrmContactListEntry::save() {
    clsContact c;
    c.ContactID(ShownID);
    c.Contact_Name(TxtName->text().trimmed());
    c.Phone(TxtPhone->text().trimmed());
    c.EMail(TxtEMail->text().trimmed());
    c.MsgStart(contacts::RightTrim(TxtMsgStart->text()));
    c.MsgEnd(contacts::RightTrim(TxtMsgEnd->text()));
    c.AutoSign(ChkAutoSign->isChecked() ? 1 : 0);
    c.SubAccountNo(sending::CurrentSubAccount());
    return records::detail::KeepOrTell(QStringLiteral("The contact was not kept"),
                                       [&] { c.Save(); });
}

void FrmContactListEntry::CmdAdd_Click() {
    // Not kept: what was typed stays for another try.
    if (!save()) return;
    // Clearing the fields and setting ShownID to 0 makes the next Add store another new contact
    // instead of overwriting this one.
    for (QLineEdit* e : {TxtName, TxtPhone, TxtEMail, TxtMsgStart, TxtMsgEnd}) e->clear();
    ChkAutoSign->setChecked(false);
    ShownID = 0;
    TxtName->setFocus();
}

// Only ends the dialog. The edit is stored by Finish, because Cancelled stays false.
void FrmContactListEntry::CmdOk_Click() { done(QDialog::Accepted); }

void FrmContactListEntry::CmdExit_Click() {
    Cancelled = true;
    done(QDialog::Rejected);
}

// Escape and window-close requests go through Exit, so they set Cancelled.
void FrmContactListEntry::reject() { CmdExit_Click(); }

void FrmContactListEntry::Finish() {
    // Runs once after the dialog closes. Save's result is not checked here.
    if (!Cancelled) save();
}
