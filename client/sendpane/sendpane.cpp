/*
 * Builds the Send pane and runs what it does: writing a message, collecting recipients, sending,
 * and showing recent replies. build() makes every widget in a fixed order, places them and then
 * connects their commands. The constructor then creates the BatchFollower, which reports a
 * broken-off batch to BatchBrokeOff. A send goes Command2_Click → BuildRecords →
 * SendMessageRecords. BuildRecords makes one record for the typed number and one for each
 * recipient-list entry. BtnScheduledSend_Click leaves its chosen moment in ScheduledDelivery for
 * BuildRecords to read, and both send paths reset it afterwards. After a successful send,
 * sentText_, the single-shot timer and the event filter decide when the success notice goes.
 */
#include "client/sendpane/sendpane.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDrag>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>

#include "client/appointments/practicedata.h"
#include "client/contacts/FrmAddressBook.h"
#include "client/contacts/desktopcontacts.h"
#include "client/contacts/messagingadapter.h"
#include "client/contacts/sendlists.h"
#include "client/contacts/windowbits.h"
#include "client/messaging/contactlists.h"
#include "client/messaging/outbox.h"
#include "client/messaging/phonenumbers.h"
#include "client/messaging/sentrows.h"
#include "client/messaging/servicesettings.h"
#include "client/messaging/windownotices.h"
#include "client/records/MListsGeneral.h"
#include "client/records/clsContact.h"
#include "client/records/clsReply.h"
#include "client/records/datetext.h"
#include "client/records/programflags.h"
#include "client/recordwindows/FrmListsGeneral.h"
#include "client/recordwindows/windowlook.h"
#include "client/sendpane/panebits.h"
#include "client/sendpane/panes.h"
#include "client/setuppane/kivpanel.h"
#include "client/setuppane/setuppane.h"
#include "client/shell/FrmProcess.h"
#include "platform/base/error.h"
#include "platform/base/events.h"
#include "platform/db/connection.h"
#include "platform/settings/settings.h"
#include "platform/ui/accessnames.h"
#include "platform/ui/commandfocus.h"
#include "platform/ui/forms.h"
#include "platform/ui/grid.h"
#include "platform/ui/messagebox.h"
#include "platform/ui/selectionorder.h"
#include "platform/ui/textdrop.h"

namespace ui = platform::ui;

namespace sendpane {

namespace {

// Every settings read in this file goes through here, so all of them use the same application key,
// MSMS::SettingsApp; the fallback is passed on unchanged.
QString setting(const QString& section, const QString& key, const QString& fallback) {
    return platform::settings::GetSetting(MSMS::SettingsApp, section, key, fallback);
}

// Draws a recipient entry's separator as a blank; the entry's text keeps it, since sending
// parts phone and name there.
class RecipientEntryDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Only the drawn text changes. The item's own text keeps EntrySeparator, so the duplicate
    // test, SplitRecipientEntry and the callback rule in BuildRecords still find it.
    QString displayText(const QVariant& value, const QLocale& locale) const override {
        return QStyledItemDelegate::displayText(value, locale).replace(EntrySeparator, u' ');
    }
};

// The palette of the main window finds its labels by these names.
QLabel* NamedLabel(QWidget* parent, const char* name, const QString& text) {
    // The label is parented but not placed; each caller adds it to a layout itself.
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

}  // namespace

// setup_ is held by reference, so the SetupPane must outlive this pane. The follower's first
// argument is ignored; only the restGoesOn flag reaches BatchBrokeOff.
SendPane::SendPane(QWidget* parent, const setuppane::SetupPane& setup)
    : QObject(parent), setup_(setup) {
    setObjectName(QStringLiteral("SendPane"));
    build();
    sending_ = new messaging::BatchFollower(
        [this](const QList<QVariant>&, bool restGoesOn) { BatchBrokeOff(restGoesOn); }, this);
}

// The pane is built in the order its parts were always made in, which is the order their
// children come in (and Tab's order where none is set).
void SendPane::build() {
    // qobject_cast gives null when the parent is not a widget, and the pane then has no parent
    // widget.
    vsElastic1 = new QWidget(qobject_cast<QWidget*>(parent()));
    vsElastic1->setObjectName(QStringLiteral("vsElastic1"));
    vsElastic1->setAutoFillBackground(true);
    // Later steps need the widgets of earlier ones. buildMessageCommands styles TxtMessage and
    // marks Command3 and Command10 from buildRecipients. buildSideLists and buildReplyTab fill the
    // two tabs made by buildContactTabs. connectCommands comes last because it wires every widget.
    buildMessageBoxes();
    buildContactTabs();
    QGroupBox* to = buildRecipients();
    const MessageLabels labels = buildMessageCommands();
    buildSideLists();
    buildReplyTab();
    QWidget* recent = buildRecentReplies();
    placeParts(to, labels, recent);
    connectCommands();
}

void SendPane::buildMessageBoxes() {
    QWidget* pane = vsElastic1;
    // messageBox_ is what eventFilter clears when the success notice loses focus.
    TxtMessage = new QPlainTextEdit(pane);
    TxtMessage->setObjectName(QStringLiteral("TxtMessage"));
    messageBox_ = TxtMessage;
    // Index 0 is the end text and index 1 the start text; WindowAutoSign reads them the same way.
    const char* captions[2] = {"Msg End ", "Msg Start"};
    for (int i = 0; i < 2; ++i) {
        ChkAutoSign[i] = new QCheckBox(QString::fromLatin1(captions[i]), pane);
        ChkAutoSign[i]->setObjectName(QStringLiteral("ChkAutoSign%1").arg(i));
        TxtAutoSign[i] = new QLineEdit(pane);
        TxtAutoSign[i]->setObjectName(QStringLiteral("TxtAutoSign%1").arg(i));
        TxtAutoSign[i]->setToolTip(
            QStringLiteral(" What will be added to the message if Auto Sign is on. "));
    }
    TxtAutoSign[0]->setAccessibleName(QStringLiteral("Auto Sign text at the message end"));
    TxtAutoSign[1]->setAccessibleName(QStringLiteral("Auto Sign text at the message start"));
    ChkAutoSign[0]->setToolTip(
        QStringLiteral(" Automatically add the auto sign text to the end of sent messages "));
    ChkAutoSign[1]->setToolTip(
        QStringLiteral(" Automatically add the auto sign text to the start of sent messages "));
}

void SendPane::buildContactTabs() {
    // Tab 0 holds the list switcher and later the stacked side lists. Tab 1 is an empty page until
    // buildReplyTab fills it. VSFGAddresses is created here but placed by buildAddressBookList,
    // which moves it into the address book page.
    vsIndexTab1 = new QTabWidget(vsElastic1);
    vsIndexTab1->setObjectName(QStringLiteral("vsIndexTab1"));
    vsIndexTab1->setAccessibleName(QStringLiteral("Contact lists and the reply chosen"));
    auto* contactsTab = new QWidget;
    contactsTab->setObjectName(QStringLiteral("vsElastic5"));
    auto* side = new QVBoxLayout(contactsTab);
    cmdDropDown = new QPushButton(QStringLiteral("Address Book"), contactsTab);
    cmdDropDown->setObjectName(QStringLiteral("cmdDropDown"));
    cmdDropDown->setToolTip(QStringLiteral("Click To Change Contact List Displayed"));
    VSFGAddresses = new ui::NameSearchTable(contactsTab);
    VSFGAddresses->setObjectName(QStringLiteral("VSFGAddresses"));
    side->addWidget(cmdDropDown);
    vsIndexTab1->addTab(contactsTab, QStringLiteral("Contact List is"));
    vsIndexTab1->addTab(new QWidget, QStringLiteral("The Reply Message"));
}

QGroupBox* SendPane::buildRecipients() {
    auto* to = new QGroupBox(vsElastic1);
    to->setObjectName(QStringLiteral("vsElastic4"));
    to->setToolTip(
        QStringLiteral("The message is sent to the number in the To box and those on the "
                       "Recipient List"));
    // The number box takes at most 15 characters. The presence test and AAAAdd2Send2List also need
    // at least 8 characters after trimming.
    TxtNumber = new QLineEdit(to);
    TxtNumber->setObjectName(QStringLiteral("TxtNumber"));
    TxtNumber->setMaxLength(15);
    TxtNumber->setToolTip(
        QStringLiteral(" Phone No. Numbers only. NO formating such as ( ) - +  If Int'l send "
                       "start with the country code."));
    TxtToName = new QLineEdit(to);
    TxtToName->setObjectName(QStringLiteral("TxtToName"));
    TxtToName->setMaxLength(25);
    TxtToName->setToolTip(QStringLiteral(" Name of recipient "));
    // The name goes in a field of 25 characters: what does not fit is refused, never cut silently.
    connect(TxtToName, &QLineEdit::inputRejected, this, [this] { tellNameCut(); });
    QFont bold = TxtNumber->font();
    bold.setBold(true);
    TxtNumber->setFont(bold);
    // A dropped text goes to TxtNumber_Drop, which may fill both the name and the number boxes.
    platform::ui::AcceptTextDrops(TxtNumber, [this](const QString& text) { TxtNumber_Drop(text); });
    Command8 = recordwindows::NamedButton(to, "Command8", QStringLiteral("+"),
                                          QStringLiteral("Add Another Recipient"));
    Command3 = recordwindows::NamedButton(to, "Command3", QStringLiteral("-"),
                                          QStringLiteral(" Remove This Recipient from the List "));
    Command10 = recordwindows::NamedButton(to, "Command10", QStringLiteral("x"),
                                           QStringLiteral("Remove ALL Recipients from List"));
    // The buttons show signs; a screen reader says what they do.
    Command8->setAccessibleName(QStringLiteral("Add Another Recipient"));
    Command3->setAccessibleName(QStringLiteral("Remove This Recipient from the List"));
    Command10->setAccessibleName(QStringLiteral("Remove ALL Recipients from List"));
    // The title has the same blanks from the start as after every change of the list.
    LblCboSendListTitle = new QLabel(to);
    LblCboSendListTitle->setObjectName(QStringLiteral("LblCboSendListTitle"));
    CboSend2List = new QListWidget(to);
    CboSend2List->setObjectName(QStringLiteral("CboSend2List"));
    // The title is set at once, so an empty list reads "Recipient List   (0 entries)".
    CboSend2ListTitle();
    CboSend2List->setItemDelegate(new RecipientEntryDelegate(CboSend2List));
    // An entry is read as it is shown, its separator a blank, wherever the entry came from.
    connect(CboSend2List->model(), &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) {
                // first..last is inclusive. setData raises dataChanged, not rowsInserted, so this
                // handler does not call itself again.
                for (int i = first; i <= last; ++i)
                    if (QListWidgetItem* item = CboSend2List->item(i))
                        item->setData(Qt::AccessibleTextRole,
                                      item->text().replace(EntrySeparator, u' ').simplified());
            });
    CboSend2List->setAcceptDrops(true);
    platform::ui::AcceptTextDrops(CboSend2List->viewport(),
                                  [this](const QString& text) { CboSend2List_Drop(text); });
    auto* g = new QGridLayout(to);
    // Close rows: with a script's taller lines the send commands still come into view
    // under the message on a screen of 683x512 (1024x768 at 150 %).
    {
        const QMargins m = g->contentsMargins();
        g->setContentsMargins(m.left(), 4, m.right(), 4);
        g->setVerticalSpacing(4);
    }
    QLabel* numberLabel = NamedLabel(to, "Label1_0", QStringLiteral("To Phone No."));
    QLabel* nameLabel = NamedLabel(to, "Label1_1", QStringLiteral("To Name (optional)"));
    ui::LabelFor(numberLabel, TxtNumber);
    ui::LabelFor(nameLabel, TxtToName);
    ui::LabelFor(LblCboSendListTitle, CboSend2List);
    // Row 0 holds the number and "+", row 1 the name across two columns, and row 2 the list title.
    // The list spans rows 3–4 in columns 0–1, so "-" and "x" stack beside it, with "x" kept at the
    // top of its row.
    g->addWidget(numberLabel, 0, 0);
    g->addWidget(TxtNumber, 0, 1);
    g->addWidget(Command8, 0, 2);
    g->addWidget(nameLabel, 1, 0);
    g->addWidget(TxtToName, 1, 1, 1, 2);
    g->addWidget(LblCboSendListTitle, 2, 0, 1, 3);
    g->addWidget(CboSend2List, 3, 0, 2, 2);
    g->addWidget(Command3, 3, 2);
    g->addWidget(Command10, 4, 2, Qt::AlignTop);
    return to;
}

SendPane::MessageLabels SendPane::buildMessageCommands() {
    QWidget* pane = vsElastic1;
    // The message box has no tooltip. Its counter and description are spoken through the
    // accessible description that UpdateCounter keeps.
    TxtMessage->setToolTip(QString());
    QFont messageFont = TxtMessage->font();
    messageFont.setBold(true);
    TxtMessage->setFont(messageFont);
    // The scroll bar is always shown, so the box's width does not jump when the text first needs
    // scrolling.
    TxtMessage->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Two lines at least, rather than the height its scroll bar would ask: on a low screen
    // the send commands under it stay in view.
    TxtMessage->setMinimumHeight(2 * TxtMessage->fontMetrics().lineSpacing() +
                                 2 * TxtMessage->frameWidth() +
                                 2 * static_cast<int>(TxtMessage->document()->documentMargin()));
    // LimitText is given MessageLimit as the cap on what the box holds.
    contacts::LimitText(TxtMessage, MessageLimit);
    // This starting caption stays until the first change of the text, when UpdateCounter replaces
    // it with MessageCounterCaption's text.
    LblTypedSoFar = new QLabel(QStringLiteral("0(459)/(0 msgs)"), pane);
    LblTypedSoFar->setObjectName(QStringLiteral("LblTypedSoFar"));
    LblTypedSoFar->setToolTip(
        QStringLiteral("Msg Count. NB Any Auto sign text is addiitional to this count"));
    TxtMessage->setAccessibleDescription(MessageCounterDescription(QString()));
    BtnClearMsg = recordwindows::NamedButton(pane, "BtnClearMsg", QStringLiteral("Clear"),
                                             QStringLiteral("Clears the message"));
    // MarkDestructive is applied to Clear, "-" and "x". Command3 and Command10 already exist
    // because buildRecipients ran first.
    for (QWidget* b : {static_cast<QWidget*>(BtnClearMsg), static_cast<QWidget*>(Command3),
                       static_cast<QWidget*>(Command10)})
        ui::MarkDestructive(b);
    BtnClearMsg->setAccessibleDescription(
        QStringLiteral("Clears the message; Ctrl+Z in the message brings it back"));
    BtnTemplates =
        recordwindows::NamedButton(pane, "BtnTemplates", QStringLiteral("Templates"),
                                   QStringLiteral("Select and manage message templates"));
    Command2 =
        recordwindows::NamedButton(pane, "Command2", QStringLiteral("Send the Message"),
                                   QStringLiteral("Sends the Message for Immediate Delivery"));
    BtnScheduledSend = recordwindows::NamedButton(
        pane, "BtnScheduledSend", QStringLiteral("Send - Delayed Delivery"),
        QStringLiteral("Sends the Message BUT delivery to Recipient(s) is delayed until "
                       "the Date and Time you specify"));
    buildSuccessNotice();
    MessageLabels labels;
    labels.sign = NamedLabel(pane, "Label3", QStringLiteral("Message Auto Sign "));
    labels.sign->setToolTip(
        QStringLiteral("Text automatically added to the start or end of messages."));
    labels.signNote = NamedLabel(
        pane, "Label14", QStringLiteral("NB Auto Sign text will make the message above larger"));
    // The note is shown greyed as a hint; it takes no input.
    labels.signNote->setEnabled(false);
    return labels;
}

void SendPane::buildSuccessNotice() {
    CmdSuccessMessage = recordwindows::NamedButton(
        vsElastic1, "CmdSuccessMessage", QStringLiteral("Message Sent Successfully"), QString());
    // The notice's green reads only on a dark face: on black, and in bold, its strokes keep
    // 4.5:1 where a screen's smoothing leaves them at three quarters of their colour.
    CmdSuccessMessage->setStyleSheet(QStringLiteral(
        "color: rgb(0, 192, 0); background-color: rgb(0, 0, 0); font-weight: bold;"));
    // The notice starts hidden; AAAClearAfterSend shows it after a successful send. The event
    // filter hides it when it loses focus.
    CmdSuccessMessage->hide();
    CmdSuccessMessage->installEventFilter(this);
    // Its place is kept while it is hidden, so the pane does not move when it comes and goes.
    QSizePolicy keep = CmdSuccessMessage->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    CmdSuccessMessage->setSizePolicy(keep);
    // A single-shot timer runs EndSuccessNotice once, SuccessNoticeMs after AAAClearAfterSend
    // starts it.
    successShown_.setSingleShot(true);
    successShown_.setInterval(SuccessNoticeMs);
    connect(&successShown_, &QTimer::timeout, this, [this] { EndSuccessNotice(); });
}

// Side lists: the address book, the desktop contacts and the practice product's panel.
void SendPane::buildSideLists() {
    // Page order matters: 0 is the address book, 1 the desktop contacts and 2 the KivPanel page.
    // showPanel's callers and MnuContactListKiv switch pages by these numbers.
    VseAddressBook = new QStackedWidget;
    VseAddressBook->setObjectName(QStringLiteral("VseAddressBook"));
    buildAddressBookList();
    buildOutlookList();
    auto* kiv = new QWidget;
    kiv->setObjectName(QStringLiteral("VseAddressBook2"));
    auto* k = new QVBoxLayout(kiv);
    // The panel belongs to the setup pane. Adding it to this layout reparents it into this page.
    setuppane::KivPanel& side = setup_.kivPanel();
    k->addWidget(&side);
    side.show();  // built hidden until a side list takes it
    LblKivDatabase = side.LblKivDatabase;
    k->addStretch(1);
    VseAddressBook->addWidget(kiv);

    // This relies on buildContactTabs having given tab 0 a QVBoxLayout. With any other layout,
    // qobject_cast returns null.
    QWidget* contactsTab = vsIndexTab1->widget(0);
    auto* v = qobject_cast<QVBoxLayout*>(contactsTab->layout());
    v->addWidget(VseAddressBook, 1);
    MnuContactLists = new QMenu(cmdDropDown);
    MnuAddressBook = MnuContactLists->addAction(QStringLiteral("Address Book"));
    MnuOutlook = MnuContactLists->addAction(QStringLiteral("Outlook Contacts"));
    MnuContactListKivItem = MnuContactLists->addAction(QStringLiteral("Kiv Clients"));
    connect(MnuAddressBook, &QAction::triggered, this, [this] { MnuContactListAddressBook(); });
    connect(MnuOutlook, &QAction::triggered, this, [this] { MnuContactListOutlook(); });
    connect(MnuContactListKivItem, &QAction::triggered, this, [this] { MnuContactListKiv(); });
    // The visibility of the Kiv item is checked at each click, so a change of LinkMode shows on
    // the next popup. The menu opens just under the button.
    connect(cmdDropDown, &QPushButton::clicked, this, [this] {
        MnuContactListKivItem->setVisible(mainwindow::LinkMode() == 3);
        MnuContactLists->popup(cmdDropDown->mapToGlobal(QPoint(0, cmdDropDown->height())));
    });
}

void SendPane::buildAddressBookList() {
    auto* book = new QWidget;
    book->setObjectName(QStringLiteral("VseAddressBook0"));
    auto* v = new QVBoxLayout(book);
    v->setContentsMargins(0, 0, 0, 0);
    // Column 3 holds the contact's key and is hidden; contactKey reads it by position.
    // RecipientEntryText finds name and phone by heading text, while AddressDragText takes columns
    // 0 and 1 by position.
    VSFGAddresses->setColumnCount(4);
    VSFGAddresses->setHorizontalHeaderLabels(
        {QStringLiteral("Name"), QStringLiteral("Phone No"),
         QStringLiteral("Personal Auto Sign"), QStringLiteral("ContactID")});
    VSFGAddresses->setColumnHidden(3, true);
    // The signature column takes what is left, and never less than its heading.
    ui::WidenColumnsToFit(VSFGAddresses);
    VSFGAddresses->horizontalHeader()->setStretchLastSection(true);
    // A heading click orders the whole list in the log (the list holds only the pages in view);
    // until one is clicked the list stands in name order and no heading is marked.
    VSFGAddresses->horizontalHeader()->setSectionsClickable(true);
    VSFGAddresses->horizontalHeader()->setSortIndicatorShown(true);
    VSFGAddresses->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    VSFGAddresses->verticalHeader()->hide();
    VSFGAddresses->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Tab leaves the grid rather than stepping between its cells, so the pane's tab order stays
    // whole.
    VSFGAddresses->setTabKeyNavigation(false);
    // Several rows may be chosen. The selectionChanged connection keeps them in addressChosen_,
    // which "Add To Recipients" and dragging read.
    VSFGAddresses->setSelectionMode(QAbstractItemView::ExtendedSelection);
    VSFGAddresses->setEditTriggers(QAbstractItemView::NoEditTriggers);
    VSFGAddresses->setAccessibleName(QStringLiteral("Address Book"));
    VSFGAddresses->setToolTip(
        QStringLiteral(" Dbl Click to add to Recipient List  - Click Column Title to sort -  "
                       "See Button Below the list to manage the list"));
    // The viewport is filtered, not the grid, because mouse presses arrive there. eventFilter uses
    // the presses and moves to start drags.
    addressViewport_ = VSFGAddresses->viewport();
    addressViewport_->installEventFilter(this);
    MyButton2 = recordwindows::NamedButton(book, "MyButton2",
                                           QStringLiteral("<- Add To Recipients"), QString());
    MyButton5 = recordwindows::NamedButton(book, "MyButton5", QStringLiteral("Clear Selection"),
                                           QString());
    MyButton6 = recordwindows::NamedButton(
        book, "MyButton6", QStringLiteral("Add/Edit/View/Remove Address Book Entries"),
        QStringLiteral("Manage your address book"));
    auto* row = new QHBoxLayout;
    row->addWidget(MyButton2);
    row->addWidget(MyButton5);
    v->addWidget(VSFGAddresses);
    v->addLayout(row);
    v->addWidget(MyButton6);
    VseAddressBook->addWidget(book);
}

void SendPane::buildOutlookList() {
    auto* outlook = new QWidget;
    outlook->setObjectName(QStringLiteral("VseAddressBook1"));
    auto* o = new QVBoxLayout(outlook);
    o->setContentsMargins(0, 0, 0, 0);
    // Row 0 of this grid holds the headings, so Rows() <= 1 means no contacts have been loaded yet
    // (see MnuContactListOutlook).
    VSFAddressBook1 = new ui::Grid(outlook);
    VSFAddressBook1->setObjectName(QStringLiteral("VSFAddressBook1"));
    VSFAddressBook1->setCols(2);
    VSFAddressBook1->setTextMatrix(0, 0, QStringLiteral("Name"));
    VSFAddressBook1->setTextMatrix(0, 1, QStringLiteral("Mobile"));
    VSFAddressBook1->setMultiSelect(true);
    VSFAddressBook1->setSortByHeader(true);
    // Cards are found by their names, as in the desktop's own contacts list.
    VSFAddressBook1->setSearchColumn(0);
    // The names take the width the numbers leave, rather than being cut beside empty room.
    VSFAddressBook1->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    VSFAddressBook1->setAccessibleName(QStringLiteral("Outlook Contacts"));
    VSFAddressBook1->setToolTip(QStringLiteral(
        "Click Column Title to Sort - Dbl Click entry to add to Recipient List"));
    MBtnAdd2ListOutlook = recordwindows::NamedButton(
        outlook, "MBtnAdd2ListOutlook", QStringLiteral("<- Add To Recipients"), QString());
    MBtnOutllokRefresh = recordwindows::NamedButton(
        outlook, "MBtnOutllokRefresh", QStringLiteral("Refresh the list"),
        QStringLiteral("Load List From Outlook Again"));
    // The bar is shown only on a refresh; LoadOutlookList hides it again when loading ends.
    Pg1 = new QProgressBar(outlook);
    Pg1->setToolTip(QStringLiteral("Progress Loading Outlook Contacts"));
    Pg1->hide();
    o->addWidget(VSFAddressBook1);
    o->addWidget(Pg1);
    auto* row = new QHBoxLayout;
    row->addWidget(MBtnAdd2ListOutlook);
    row->addWidget(MBtnOutllokRefresh);
    o->addLayout(row);
    VseAddressBook->addWidget(outlook);
}

void SendPane::buildReplyTab() {
    auto* replyTab = vsIndexTab1->widget(1);
    replyTab->setObjectName(QStringLiteral("vsElastic13"));
    auto* r = new QVBoxLayout(replyTab);
    TxtReplyMain = new QPlainTextEdit(replyTab);
    // The reply view is read-only, so Tab moves on rather than being typed.
    TxtReplyMain->setTabChangesFocus(true);
    TxtReplyMain->setObjectName(QStringLiteral("TxtReplyMain"));
    TxtReplyMain->setAccessibleName(QStringLiteral("The Reply Message"));
    TxtReplyMain->setReadOnly(true);
    CmdReplyMain = recordwindows::NamedButton(replyTab, "CmdReplyMain", QStringLiteral("Reply"),
                                              QStringLiteral("Send a Reply to This Message"));
    r->addWidget(TxtReplyMain);
    r->addWidget(CmdReplyMain, 0, Qt::AlignRight);
}

QWidget* SendPane::buildRecentReplies() {
    auto* recentList = new QWidget(vsElastic1);
    recentList->setObjectName(QStringLiteral("vsElasticMainReplyList"));
    auto* recentLabel =
        NamedLabel(recentList, "Label2", QStringLiteral("Recent Replies    (>> = Not Read Yet)"));
    LstReplyMain = new QListWidget(recentList);
    LstReplyMain->setObjectName(QStringLiteral("LstReplyMain"));
    ui::LabelFor(recentLabel, LstReplyMain);
    LstReplyMain->setToolTip(
        QStringLiteral(" Click to view Message Reply. Replies with >> haven't been viewed yet. "));
    auto* recent = new QVBoxLayout(recentList);
    recent->setContentsMargins(0, 0, 0, 0);
    recent->addWidget(recentLabel);
    recent->addWidget(LstReplyMain, 1);
    return recentList;
}

// Placing: the message side on the left, recent replies and side lists on the right.
void SendPane::placeParts(QGroupBox* to, const MessageLabels& labels, QWidget* recent) {
    QWidget* pane = vsElastic1;
    // Columns 0–3 hold the message side. Column 4 holds the right side, spanning rows 0–8. Column
    // 1 and column 4 share the spare width 2:3, and only row 2, the message, grows in height.
    auto* grid = new QGridLayout(pane);
    grid->setVerticalSpacing(2);
    grid->addWidget(to, 0, 0, 1, 4);
    QLabel* messageLabel = NamedLabel(pane, "Label1_2", QStringLiteral("Your Message"));
    ui::LabelFor(messageLabel, TxtMessage);
    grid->addWidget(messageLabel, 1, 0);
    grid->addWidget(LblTypedSoFar, 1, 1, 1, 3, Qt::AlignRight);
    grid->addWidget(TxtMessage, 2, 0, 1, 4);
    // The send commands right under the message, in the order Tab takes: on a small screen or
    // with a large font the pane scrolls, and they stay in view where the auto-sign rows go.
    auto* sends = new QHBoxLayout;
    sends->addWidget(Command2);
    sends->addWidget(BtnScheduledSend);
    sends->addStretch(1);
    grid->addLayout(sends, 3, 0, 1, 4);
    // The notice has a row of its own: beside the send commands it would squeeze their
    // captions on an 800x600 screen.
    grid->addWidget(CmdSuccessMessage, 4, 0, 1, 4, Qt::AlignLeft);
    grid->addWidget(BtnClearMsg, 5, 0);
    grid->addWidget(BtnTemplates, 5, 1);
    grid->addWidget(labels.sign, 6, 0);
    grid->addWidget(labels.signNote, 6, 1, 1, 3);
    grid->addWidget(ChkAutoSign[1], 7, 0);
    grid->addWidget(TxtAutoSign[1], 7, 1, 1, 3);
    grid->addWidget(ChkAutoSign[0], 8, 0);
    grid->addWidget(TxtAutoSign[0], 8, 1, 1, 3);
    // The lists beside the message ask three rows at least, not their scroll bars' height: the
    // side column then sets no height of its own to the pane, and on a low screen the send
    // commands under the message stay in view.
    for (QAbstractScrollArea* list : {static_cast<QAbstractScrollArea*>(LstReplyMain),
                                      static_cast<QAbstractScrollArea*>(VSFGAddresses),
                                      static_cast<QAbstractScrollArea*>(VSFAddressBook1)})
        list->setMinimumHeight(3 * list->fontMetrics().lineSpacing() + 2 * list->frameWidth());
    // The recent replies get one part of the right column's height and the contact/reply tabs get
    // three.
    auto* right = new QVBoxLayout;
    right->addWidget(recent, 1);
    right->addWidget(vsIndexTab1, 3);
    grid->addLayout(right, 0, 4, 9, 1);
    grid->setColumnStretch(1, 2);
    grid->setColumnStretch(4, 3);
    grid->setRowStretch(2, 1);
}

void SendPane::connectCommands() {
    // The counter follows every change. The notice stays while the box still holds exactly the
    // text just sent, which AAAClearAfterSend saved in sentText_.
    connect(TxtMessage, &QPlainTextEdit::textChanged, this, [this] {
        UpdateCounter();
        // Writing the next message: the notice about the last one has had its day.
        if (!CmdSuccessMessage->isHidden() && TxtMessage->toPlainText() != sentText_)
            CmdSuccessMessage->hide();
    });
    // Tab leaves the message (a tab is no character of an SMS), and the keyboard reaches every
    // step in the order of the work: recipient, message, send.
    TxtMessage->setTabChangesFocus(true);
    // Return in either box acts like "+": the typed recipient goes onto the list.
    for (QLineEdit* box : {TxtNumber, TxtToName})
        connect(box, &QLineEdit::returnPressed, this, [this] { Command8_Click(); });
    QWidget* const order[] = {
        TxtNumber,      TxtToName,    Command8,       CboSend2List,     Command3,
        Command10,      TxtMessage,   Command2,       BtnScheduledSend, CmdSuccessMessage,
        BtnClearMsg,    BtnTemplates, ChkAutoSign[1], TxtAutoSign[1],   ChkAutoSign[0],
        TxtAutoSign[0], LstReplyMain, vsIndexTab1};
    // Each widget is chained to the one before it: 18 widgets give 17 links, from the number box
    // to the tabs.
    for (std::size_t i = 1; i < std::size(order); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
    connect(Command8, &QPushButton::clicked, this, [this] { Command8_Click(); });
    connect(Command3, &QPushButton::clicked, this, [this] { Command3_Click(); });
    connect(Command10, &QPushButton::clicked, this, [this] { Command10_Click(); });
    connect(BtnClearMsg, &QPushButton::clicked, this, [this] { BtnClearMsg_Click(); });
    connect(BtnTemplates, &QPushButton::clicked, this, [this] { BtnTemplates_Click(); });
    connect(Command2, &QPushButton::clicked, this, [this] { Command2_Click(); });
    connect(BtnScheduledSend, &QPushButton::clicked, this, [this] { BtnScheduledSend_Click(); });
    connectSideLists();
    connect(LstReplyMain, &QListWidget::itemClicked, this, [this] { LstReplyMain_Click(); });
    connect(CmdReplyMain, &QPushButton::clicked, this, [this] { CmdReplyMain_Click(); });
}

void SendPane::connectSideLists() {
    connect(MyButton2, &QPushButton::clicked, this, [this] { MyButton2_Click(); });
    // Clearing the selection also empties addressChosen_ through the selectionChanged connection.
    connect(MyButton5, &QPushButton::clicked, this,
            [this] { MGlobal::ClearGridSelection(VSFGAddresses); });
    // The address book window is one shared instance; each click shows it, brings it forward and
    // focuses it.
    connect(MyButton6, &QPushButton::clicked, this, [] {
        auto* book = ui::Forms::instance<FrmAddressBook>();
        book->show();
        book->raise();
        book->activateWindow();
    });
    connect(VSFGAddresses->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        platform::ui::FollowSelection(addressChosen_,
                                      VSFGAddresses->selectionModel()->selectedRows());
    });
    connect(VSFGAddresses, &QTableWidget::cellDoubleClicked, this,
            [this] { VSFGAddresses_DblClick(); });
    connect(MBtnAdd2ListOutlook, &QPushButton::clicked, this,
            [this] { MBtnAdd2ListOutlook_Click(); });
    // A double-click adds every chosen desktop contact, the same as the button, not only the cell
    // clicked.
    connect(VSFAddressBook1, &QTableWidget::cellDoubleClicked, this,
            [this] { MBtnAdd2ListOutlook_Click(); });
    // A refresh reloads whether or not the list is filled, and shows the progress bar while it
    // runs.
    connect(MBtnOutllokRefresh, &QPushButton::clicked, this, [this] { LoadOutlookList(true); });
}

// ---- Recipient list ----------------------------------------------------------------------------

void SendPane::ClearTypedRecipient() {
    TxtNumber->clear();
    TxtToName->clear();
}

// An entry needs more than 7 characters after trimming: "1234567" is refused and "12345678" is
// kept. ContactID goes in UserRole; 0 means no stored contact, so the window's auto sign is used.
// The title and counter are refreshed even when the entry is refused.
void SendPane::AAAAdd2Send2List(const QString& strB, qint32 ContactID) {
    const QString entry = strB.trimmed();
    if (entry.size() > 7 && !AAACheckSend2List4Duplicate(entry)) {
        auto* item = new QListWidgetItem(entry, CboSend2List);
        item->setData(Qt::UserRole, ContactID);
        // The first row is made current, not the one just added.
        CboSend2List->setCurrentRow(0);
    }
    CboSend2ListTitle();
    UpdateCounter();
}

// The whole entry text is compared, ignoring case. The same number under two different names gives
// two different texts, so both are kept.
bool SendPane::AAACheckSend2List4Duplicate(const QString& strA) const {
    const QString wanted = strA.toUpper();
    for (int i = 0; i < CboSend2List->count(); ++i)
        if (CboSend2List->item(i)->text().toUpper() == wanted) return true;
    return false;
}

void SendPane::CboSend2ListTitle() {
    const int n = CboSend2List->count();
    // Only a count of one takes the singular; 0 reads "(0 entries)".
    LblCboSendListTitle->setText(n == 1 ? QStringLiteral("Recipient List   (1 entry)")
                                        : QStringLiteral("Recipient List   (%1 entries)").arg(n));
}

void SendPane::UpdateCounter() {
    const QString text = TxtMessage->toPlainText();
    LblTypedSoFar->setText(MessageCounterCaption(text));
    const MessageParts parts = CountMessageParts(text);
    // The caption changes on every call. The description and the accessibility event follow only
    // when the number of parts or the alphabet changes from what was last announced.
    if (parts.parts == announcedParts_.parts && parts.unicode == announcedParts_.unicode) return;
    announcedParts_ = parts;
    // Said where she is writing: a screen reader speaks a change of the focused box's
    // description, and only when the count of parts (or the alphabet) changes, not at each key.
    TxtMessage->setAccessibleDescription(MessageCounterDescription(text));
    QAccessibleEvent said(TxtMessage, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&said);
}

void SendPane::Command8_Click() {
    QString entry = TxtNumber->text().trimmed();
    const QString name = TxtToName->text().trimmed();
    // Without a name the entry is the bare number. Such an entry has no separator, so BuildRecords
    // gives it the callback number.
    if (!name.isEmpty()) entry = RecipientEntry(entry, name);
    AAAAdd2Send2List(entry, 0);
    // Both boxes are cleared even when AAAAdd2Send2List refused the entry as too short or a
    // duplicate.
    TxtNumber->clear();
    TxtToName->clear();
    TxtNumber->setFocus();
    UpdateCounter();
}

void SendPane::Command3_Click() {
    // Only a current item that is also selected is removed. After that, the first remaining row is
    // selected if nothing is.
    if (QListWidgetItem* item = CboSend2List->currentItem(); item && item->isSelected())
        delete item;
    if (CboSend2List->count() > 0 && CboSend2List->selectedItems().isEmpty())
        CboSend2List->setCurrentRow(0);
    // The counter is refreshed only when the list has just become empty.
    if (CboSend2List->count() == 0) UpdateCounter();
    CboSend2ListTitle();
}

void SendPane::Command10_Click() {
    // A "no" leaves the list as it was.
    if (!ui::AskBeforeDestroying(QStringLiteral("Remove ALL Recipients from the list?"),
                                 ui::Question, QStringLiteral("Clear All Receipients")))
        return;
    CboSend2List->clear();
    CboSend2ListTitle();
    UpdateCounter();
}

void SendPane::BtnClearMsg_Click() {
    // One edit of the box, not a reset of it: Ctrl+Z there brings the message back.
    QTextCursor all(TxtMessage->document());
    all.select(QTextCursor::Document);
    all.removeSelectedText();
    TxtMessage->setFocus();
}

void SendPane::BtnTemplates_Click() {
    auto* chooser = ui::Forms::instance<FrmListsGeneral>();
    const qint32 entry = chooser->ChooseFromList(QStringLiteral("Templates"),
                                                 QStringLiteral("Templates"), 0, false, false);
    // A negative index means no template was chosen, and the message is left untouched.
    if (entry < 0) return;
    // The template text replaces the whole message; it is not inserted at the cursor.
    TxtMessage->setPlainText(MListsGeneral::GetEntryStrData(entry, QStringLiteral("Templates")));
    TxtMessage->setFocus();
}

void SendPane::tellNameCut() {
    // The tip appears just under the name box and gives its current maximum length.
    QToolTip::showText(TxtToName->mapToGlobal(QPoint(0, TxtToName->height())),
                       QStringLiteral("A name holds at most %1 characters: the rest was not taken.")
                           .arg(TxtToName->maxLength()),
                       TxtToName);
}

void SendPane::TxtNumber_Drop(const QString& text) {
    QString name, phone;
    // NumberBoxDrop reports whether the text gave a name and number; when it did not, both boxes
    // keep their contents.
    if (!NumberBoxDrop(text, name, phone)) return;
    TxtToName->setText(name);
    // setText cuts the box's text to its maximum length, but the local name keeps its full length.
    // A 30-character name is therefore stored as 25 characters and the tip is shown.
    if (name.size() > TxtToName->maxLength()) tellNameCut();
    TxtNumber->setText(phone);
}

void SendPane::CboSend2List_Drop(const QString& text) {
    // Each dropped entry goes through AAAAdd2Send2List, so short and duplicate entries are dropped
    // one by one, in their own tolerant call.
    for (const QString& entry : DroppedRecipientEntries(text))
        tolerant([&] { AAAAdd2Send2List(entry, 0); });
}

bool SendPane::eventFilter(QObject* watched, QEvent* event) {
    // Leaving the notice ends it: the notice hides and the message box is cleared, so the next
    // message starts empty.
    if (watched == CmdSuccessMessage && event->type() == QEvent::FocusOut &&
        CmdSuccessMessage->isVisible()) {
        CmdSuccessMessage->hide();
        if (messageBox_) messageBox_->clear();
    }
    if (watched == addressViewport_) {
        if (event->type() == QEvent::MouseButtonPress) {
            auto* e = static_cast<QMouseEvent*>(event);
            const int row = VSFGAddresses->rowAt(e->position().toPoint().y());
            // A drag is armed only by a plain left press on the current row while rows are chosen.
            // Any other press reaches the grid as usual.
            dragArmed_ = e->button() == Qt::LeftButton && e->modifiers() == Qt::NoModifier &&
                         row >= 0 && row == VSFGAddresses->currentRow() &&
                         !VSFGAddresses->selectedItems().isEmpty();
            dragStart_ = e->position().toPoint();
            // The press starts a drag of the chosen rows; it must not change the choice.
            if (dragArmed_) return true;
        } else if (event->type() == QEvent::MouseMove && dragArmed_) {
            auto* e = static_cast<QMouseEvent*>(event);
            // Example: with a drag distance of 10, a move from (10,10) to (13,12) is 5 and is
            // swallowed, while a move to (18,14), which is 12, starts the drag.
            if ((e->position().toPoint() - dragStart_).manhattanLength() >=
                QApplication::startDragDistance()) {
                dragArmed_ = false;
                auto* drag = new QDrag(VSFGAddresses);
                auto* data = new QMimeData;
                data->setText(AddressDragText());
                drag->setMimeData(data);
                // The drag copies AddressDragText; exec blocks until the drop ends. dragArmed_ is
                // cleared first, so the following moves reach the grid.
                drag->exec(Qt::CopyAction);
            }
            // Moves while armed are held back even below the distance, so the grid never turns
            // them into a change of selection.
            return true;
        } else if (event->type() == QEvent::MouseButtonRelease) {
            dragArmed_ = false;
        }
    }
    return QObject::eventFilter(watched, event);
}

// ---- Presence test, auto-sign and reset --------------------------------------------------------

bool SendPane::AAAMessagePresentToSendTest() {
    // Refused only when the typed number has fewer than 8 characters and the list is empty. A
    // typed number is not checked here when the list has entries.
    if (TxtNumber->text().trimmed().size() < 8 && CboSend2List->count() == 0) {
        ui::MsgBox(QStringLiteral("Please enter a Destination Phone Number."),
                   ui::OKOnly | ui::Exclamation);
        TxtNumber->setFocus();
        return false;
    }
    // A message of only blanks or line breaks counts as empty.
    if (TxtMessage->toPlainText().trimmed().isEmpty()) {
        ui::MsgBox(QStringLiteral("Please Enter a Message to send."), ui::OKOnly | ui::Exclamation);
        TxtMessage->setFocus();
        return false;
    }
    return true;
}

AutoSignTexts SendPane::WindowAutoSign() const {
    // Only a tick counts: the grey state is off.
    AutoSignTexts s;
    s.endOn = ChkAutoSign[0]->checkState() == Qt::Checked;
    s.endText = TxtAutoSign[0]->text();
    s.startOn = ChkAutoSign[1]->checkState() == Qt::Checked;
    s.startText = TxtAutoSign[1]->text();
    return s;
}

// A positive contact key whose record loads and has AutoSign set uses the contact's own start and
// end texts. Key 0, a record that fails to load, or AutoSign off falls back to the window's boxes.
QString SendPane::RecipientListAutoSignText(qint32 lContactID,
                                            const QString& strCurrentMessage) const {
    if (lContactID > 0) {
        clsContact contact;
        bool found = false;
        tolerant([&] { found = contact.LoadRecord(lContactID); });
        if (found && contact.AutoSign() != 0)
            return ContactSignedMessage(strCurrentMessage, contact.MsgStart(), contact.MsgEnd());
    }
    return WindowSignedMessage(strCurrentMessage, WindowAutoSign());
}

// The recipients always go. After a success the message stays, saved as sentText_, and the focused
// notice starts its timer. After a failure the timer stops, the notice hides and the message is
// cleared.
void SendPane::AAAClearAfterSend(bool bSentSuccess) {
    TxtNumber->clear();
    TxtToName->clear();
    CboSend2List->clear();
    CboSend2ListTitle();
    if (bSentSuccess) {
        sentText_ = TxtMessage->toPlainText();
        CmdSuccessMessage->show();
        CmdSuccessMessage->setFocus();
        successShown_.start();
    } else {
        successShown_.stop();
        TxtMessage->clear();
        CmdSuccessMessage->hide();
    }
}

// The notice has been read: it goes as when the user moves on (the sent text with it), unless
// a new message is already being written.
void SendPane::EndSuccessNotice() {
    // Focus is moved off the notice first. The event filter then hides it and clears the box, and
    // the return stops a second clear.
    if (CmdSuccessMessage->isHidden()) return;
    if (CmdSuccessMessage->hasFocus()) {
        TxtMessage->setFocus();  // its focus-out clears the sent text
        if (CmdSuccessMessage->isHidden()) return;
    }
    CmdSuccessMessage->hide();
    // When the user has already changed the text, the new text is kept and only the notice goes.
    if (TxtMessage->toPlainText() == sentText_) TxtMessage->clear();
}

QString SendPane::MessageBeingWritten() const {
    // While the notice shows, the box holds the message already sent, so it counts as nothing
    // being written.
    return CmdSuccessMessage->isHidden() ? TxtMessage->toPlainText() : QString();
}

QString SendPane::MessageText() const {
    QString t = TxtMessage->toPlainText();
    // Line breaks are first reduced to "\n" and then all widened to "\r\n". For example,
    // "a\r\nb\nc" becomes "a\r\nb\r\nc", not "a\r\r\nb\r\nc".
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(u'\n', QStringLiteral("\r\n"));
    return t;
}

// ---- Sending -----------------------------------------------------------------------------------

std::vector<MSMS::MessageRecord> SendPane::BuildRecords(bool& refused) {
    // refused is set only when no account number can be had, and the list is then empty. An empty
    // list with refused false means no recipient gave a record.
    refused = false;
    std::vector<MSMS::MessageRecord> records;
    const SetupBoxes boxes = ReadSetupBoxes(setup_);
    qint32 acNo = 0;
    if (!SetupAccountNumber(boxes, acNo, QStringLiteral("nothing was sent."))) {
        refused = true;
        return records;
    }
    MSMS::MessageRecord base;
    base.MsgType = 3;
    base.AcNo = acNo;
    base.SubAcNo = MSMS::CurrentAccount().SubAcNo;
    base.ProgramCode = MSMS::ProgramCode;
    base.Password = boxes.password.trimmed();
    base.SubAcPassword = boxes.subAcPassword.trimmed();
    base.TimeZone = DeliveryTimeZone;
    // A delivery time is set only when ScheduledDelivery is valid and later than dateZero.
    // BtnScheduledSend_Click sets it before calling Command2_Click, and both send paths clear it
    // afterwards.
    if (ScheduledDelivery.isValid() && ScheduledDelivery > platform::db::dateZero())
        MSMS::SetDelivery(base, ScheduledDelivery);
    const QString callback = boxes.callback.trimmed();
    const QString message = MessageText();
    const AutoSignTexts sign = WindowAutoSign();

    const QString typed = TxtNumber->text().trimmed();
    // Whether it is a number is the gate's to say, in the account's country, by name.
    if (!typed.isEmpty()) {
        // Every record gets a MsgID of its own; SendMessageRecords follows the batch by these ids.
        MSMS::MessageRecord r = base;
        r.MsgID = MSMS::NewMsgId();
        r.Message = TypedRecipientMessage(message, sign);
        r.ToPhone = typed;
        r.ToName = TxtToName->text().trimmed();
        r.CallBack = callback;
        records.push_back(r);
    }
    // List recipients get the right-trimmed message, passed through their contact's or the
    // window's auto sign. The typed number gets TypedRecipientMessage of the untrimmed text.
    const QString trimmedMessage = contacts::RightTrim(message);
    for (int i = 0; i < CboSend2List->count(); ++i) {
        const QListWidgetItem* item = CboSend2List->item(i);
        if (item->text().trimmed().isEmpty()) continue;
        MSMS::MessageRecord r = base;
        r.MsgID = MSMS::NewMsgId();
        r.ContactID = item->data(Qt::UserRole).toInt();
        r.Message = RecipientListAutoSignText(r.ContactID, trimmedMessage)
                        .replace(QStringLiteral("\r\n"), MSMS::LineBreakMark);
        SplitRecipientEntry(item->text(), r.ToPhone, r.ToName);
        // A bare-number entry from the desktop contacts has no name in its text, so the name comes
        // from ContactNameRole.
        if (r.ToName.isEmpty()) r.ToName = item->data(ContactNameRole).toString();
        // Only entries without a separator, the bare numbers, carry the callback number.
        if (!item->text().contains(EntrySeparator)) r.CallBack = callback;
        records.push_back(r);
    }
    return records;
}

void SendPane::SendMessageRecords(std::vector<MSMS::MessageRecord>& records) {
    const MSMS::BatchOptions options{3, true, true, false};
    // The ids are taken before the records are moved into SendMessages; after the move, records
    // must not be read.
    QList<qint32> ids;
    for (const MSMS::MessageRecord& r : records) ids << r.MsgID;
    const auto refused =
        MSMS::SendMessages(std::move(records), options, MSMS::ConversationContext::Program(),
                           MSMS::OnRefusedLine::SendNothing);
    // With OnRefusedLine::SendNothing, a refusal shows the box and no id is followed.
    if (!refused.empty()) {
        ui::MsgBox(contacts::sending::RefusedMessagesBox(refused), ui::OKOnly | ui::Exclamation);
        return;
    }
    for (qint32 id : std::as_const(ids)) sending_->follow(id);
}

void SendPane::BatchBrokeOff(bool restGoesOn) {
    // A batch that stops entirely keeps its recipients. Only when the rest goes on are the boxes
    // and the list emptied; the message stays.
    if (!restGoesOn) return;
    TxtNumber->clear();
    TxtToName->clear();
    CboSend2List->clear();
    CboSend2ListTitle();
}

void SendPane::Command2_Click() {
    if (!AAAMessagePresentToSendTest()) return;
    // While the send is handed over the focus waits in the message, never on Clear.
    const ui::CommandAtWork atWork({Command2, BtnScheduledSend}, TxtMessage);
    // When BuildRecords is refused or yields nothing, no send is made, but the fast poll below is
    // still set.
    bool refused = false;
    std::vector<MSMS::MessageRecord> records = BuildRecords(refused);
    if (!records.empty()) SendMessageRecords(records);
    // Replies and status changes to the new messages are looked for within seconds.
    background::FastPollTicks() = 300;
    // The process window is loaded once if it is not yet loaded, then switched to its fast
    // interval.
    auto* process = ui::Forms::loadedOrNull<FrmProcess>();
    if (!process) {
        process = ui::Forms::instance<FrmProcess>();
        process->Form_Load();
    }
    process->Timer1.setInterval(FrmProcess::FastInterval);
    // Clearing the moment here means the next plain send carries no delayed delivery.
    ScheduledDelivery = QDateTime();
}

void SendPane::BtnScheduledSend_Click() {
    if (!AAAMessagePresentToSendTest()) return;
    ScheduledDelivery = PickDeliveryTime();
    // The zone comes from SMS/TimeZone with "2" as the fallback. A value that is not a number
    // gives 0.
    DeliveryTimeZone = static_cast<qint16>(
        setting(QStringLiteral("SMS"), QStringLiteral("TimeZone"), QStringLiteral("2")).toInt());
    // A cancelled or invalid pick sends nothing. The presence test runs again inside
    // Command2_Click.
    if (ScheduledDelivery.isValid() && ScheduledDelivery > platform::db::dateZero()) {
        // A moment already gone (the minute picked is the one under way) is not what was asked
        // for: she says whether it goes now.
        if (ScheduledDelivery < QDateTime::currentDateTime()) {
            const bool now =
                ui::MsgBox(QStringLiteral("The delivery time chosen,%1, has already passed.\r\n"
                                          "\r\nSend the message now instead?")
                               .arg(records::DeliveryConfirmationText(ScheduledDelivery)
                                        .trimmed()
                                        .prepend(u' ')),
                           ui::YesNo | ui::Question | ui::DefaultButton2) == ui::Yes;
            // The moment is cleared before a "now" send, so BuildRecords sets no delivery time for
            // it.
            ScheduledDelivery = QDateTime();
            if (!now) return;
        }
        Command2_Click();
    }
    ScheduledDelivery = QDateTime();
}

// ---- Side lists --------------------------------------------------------------------------------

void SendPane::showPanel(int panel, const QString& caption) {
    // The button's caption names the list shown. The page number must match the order
    // buildSideLists stacked them in.
    cmdDropDown->setText(caption);
    VseAddressBook->setCurrentIndex(panel);
}

void SendPane::MnuContactListAddressBook() { showPanel(0, QStringLiteral("Address Book")); }

void SendPane::MnuContactListOutlook() {
    showPanel(1, QStringLiteral("Outlook Contacts"));
    // The list is loaded only the first time it is opened. After that, only "Refresh the list"
    // reloads it.
    if (VSFAddressBook1->Rows() <= 1) LoadOutlookList(false);
}

void SendPane::MnuContactListKiv() {
    cmdDropDown->setText(QStringLiteral("Thrane/Kiv Contacts"));
    QString database;
    // Any non-zero number in Options/KivEnteprise (for example "1" or "1.0") takes the database
    // name from Halvic/DName. Otherwise the practice data folder is used.
    if (setting(QStringLiteral("Options"), QStringLiteral("KivEnteprise"), QStringLiteral("0"))
            .toDouble() != 0)
        database = setting(QStringLiteral("Halvic"), QStringLiteral("DName"), QString());
    else
        database = MPracticeOrlimar::PracticeDataFolder(true);
    LblKivDatabase->setText(database.isEmpty()
                                ? QStringLiteral("No Database Selected")
                                : QStringLiteral("The Database connected is :- \r\n") + database);
    VseAddressBook->setCurrentIndex(2);
}

void SendPane::LoadSetupAddressbook() {
    const QString stored =
        setting(QStringLiteral("Setup"), QStringLiteral("AddressList"), QString());
    // The stored caption chooses the list. Any other value, or none, leaves the current page as it
    // is.
    if (stored == QLatin1String("Thrane/Kiv Contacts"))
        MnuContactListKiv();
    else if (stored == QLatin1String("Outlook Contacts"))
        MnuContactListOutlook();
    else if (stored == QLatin1String("Address Book"))
        MnuContactListAddressBook();
}

void SendPane::LoadOutlookList(bool showProgress) {
    // The list runs events for each contact: the window may be unloaded meanwhile, and stays
    // until the list is filled.
    const platform::WindowAtWork atWork(vsElastic1->window());
    // The bar is hidden afterwards whether or not it was shown.
    if (showProgress) Pg1->show();
    // The wait cursor is restored on the line after the tolerant call returns.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    tolerant([&] { contacts::LoadOutlookContacts(VSFAddressBook1, Pg1); });
    QApplication::restoreOverrideCursor();
    Pg1->hide();
}

void SendPane::VSFGAddressList_LoadGrid() {
    try {
        // After the grid is filled its selection is cleared, so no row starts out chosen. Only
        // platform::RuntimeError is caught, and shown with its number and description.
        MSMS::FillContactList(VSFGAddresses);
        MGlobal::ClearGridSelection(VSFGAddresses);
    } catch (const platform::RuntimeError& e) {
        ui::MsgBox(QStringLiteral("Error loading contacts \r\nNo. ") + QString::number(e.number()) +
                       QStringLiteral("  ") + e.description(),
                   ui::OKOnly);
    }
}

QString SendPane::RecipientEntryText(int row) const {
    // A row outside the grid gives an empty entry, which AAAAdd2Send2List refuses as shorter than
    // 8 characters.
    if (row < 0 || row >= VSFGAddresses->rowCount()) return {};
    QString phone, name;
    for (int c = 0; c <= 2; ++c) {
        const QTableWidgetItem* head = VSFGAddresses->horizontalHeaderItem(c);
        const QTableWidgetItem* cell = VSFGAddresses->item(row, c);
        const QString text = cell ? cell->text().trimmed() : QString();
        if (head && head->text() == QLatin1String("Phone No")) phone = text;
        if (head && head->text() == QLatin1String("Name")) name = text;
    }
    // Example: phone "0412345678" and name "Ann" give "0412345678 " + EntrySeparator + " Ann". An
    // empty name still leaves the separator, so such an entry gets no callback number.
    return phone + u' ' + EntrySeparator + u' ' + name;
}

namespace {

// A missing cell or a non-number reads as 0, which RecipientListAutoSignText treats as no stored
// contact.
qint32 contactKey(const QTableWidget* grid, int row) {
    const QTableWidgetItem* cell = grid->item(row, 3);
    return cell ? cell->text().trimmed().toInt() : 0;
}

}  // namespace

std::vector<int> SendPane::chosenAddressRows() const {
    std::vector<int> rows;
    // The persistent indexes follow rows that move; those whose rows were removed become invalid
    // and are skipped.
    for (const QPersistentModelIndex& i : addressChosen_)
        if (i.isValid()) rows.push_back(i.row());
    return rows;
}

void SendPane::MyButton2_Click() {
    // Each chosen row is added with its contact key, so a contact's own auto sign can apply when
    // sending.
    for (int row : chosenAddressRows())
        AAAAdd2Send2List(RecipientEntryText(row), contactKey(VSFGAddresses, row));
    MGlobal::ClearGridSelection(VSFGAddresses);
}

void SendPane::VSFGAddresses_DblClick() {
    // A double-click adds only the current row, not the whole selection.
    const int row = VSFGAddresses->currentRow();
    if (row < 0) return;
    AAAAdd2Send2List(RecipientEntryText(row), contactKey(VSFGAddresses, row));
    MGlobal::ClearGridSelection(VSFGAddresses);
}

QString SendPane::AddressDragText() const {
    QString text;
    for (int row : chosenAddressRows()) {
        const QTableWidgetItem* name = VSFGAddresses->item(row, 0);
        const QTableWidgetItem* phone = VSFGAddresses->item(row, 1);
        // Names and numbers are taken from columns 0 and 1 by position. Each row becomes one
        // JoinTabFields record with two empty leading fields, and the records are joined one after
        // another.
        text += MSMS::JoinTabFields(QString(), QString(), name ? name->text() : QString(),
                                    phone ? phone->text() : QString());
    }
    return text;
}

void SendPane::MBtnAdd2ListOutlook_Click() {
    for (int row : VSFAddressBook1->SelectedRows()) {
        const QString phone = VSFAddressBook1->TextMatrix(row, 1).trimmed();
        // The duplicate test compares the bare number with whole entry texts, so it matches only
        // entries that are that number alone.
        if (phone.size() > 7 && !AAACheckSend2List4Duplicate(phone)) {
            auto* item = new QListWidgetItem(phone, CboSend2List);
            item->setData(Qt::UserRole, 0);
            // The entry stays the bare number (it keeps the callback number), but the sent
            // message still says whom it went to.
            item->setData(ContactNameRole, VSFAddressBook1->TextMatrix(row, 0).trimmed());
            CboSend2List->setCurrentRow(0);
        }
        // The counter is refreshed once for each chosen row, and the title once at the end.
        UpdateCounter();
    }
    CboSend2ListTitle();
}

// ---- Recent replies ----------------------------------------------------------------------------

void SendPane::ReplyAdd2Recentlist(const QString& phone, const QString& name, qint32 replyId,
                                   const QDateTime& received, bool read, bool addToTop) {
    auto* item = new QListWidgetItem(RecentReplyText(phone, name, received, read));
    item->setData(Qt::UserRole, replyId);
    // The reply's id goes in UserRole; LstReplyMain_Click loads the reply by it. addToTop puts the
    // newest first.
    LstReplyMain->insertItem(addToTop ? 0 : LstReplyMain->count(), item);
    vsIndexTab1->setTabEnabled(1, true);
    // Called for each reply of a list: the window stays while the events run.
    const platform::WindowAtWork atWork(vsIndexTab1->window());
    // Events run after each added reply, so a long list stays responsive while it fills.
    platform::doEvents();
}

void SendPane::LstReplyMain_Click() {
    // RecentListBusy stops a second click, arriving while events run, from re-entering before this
    // one ends.
    if (RecentListBusy) return;
    RecentListBusy = true;
    TxtReplyMain->clear();
    const int position = LstReplyMain->currentRow();
    QListWidgetItem* item = LstReplyMain->currentItem();
    // With nothing selected, the reply tab is still shown, but left empty.
    if (!item || !item->isSelected()) {
        vsIndexTab1->setTabEnabled(1, true);
        vsIndexTab1->setCurrentIndex(1);
        RecentListBusy = false;
        return;
    }
    clsReply reply;
    bool found = false;
    tolerant([&] { found = reply.LoadRecord(item->data(Qt::UserRole).toInt()); });
    const QString text = reply.MessageReply().trimmed();
    // Example: an item reading ">> 10:15 From : Ann" becomes "10:15 From : Ann". "From :" sits at
    // index 6, so the line becomes "10:15 \r\nFrom : Ann" and is shown after "Rcvd : ".
    QString line = item->text().remove(QStringLiteral(">>")).trimmed();
    const qsizetype from = line.indexOf(QLatin1String("From :"));
    if (from > 4) line = line.left(from) + QStringLiteral("\r\n") + line.mid(from);
    TxtReplyMain->setPlainText(QStringLiteral("Rcvd : ") + line + QStringLiteral("\r\n\r\n") +
                               text);
    vsIndexTab1->setTabEnabled(1, true);
    vsIndexTab1->setCurrentIndex(1);
    // A reply is stored as read only when it loaded and was unread. The signal is emitted only
    // then.
    if (found && !reply.ReplyRead()) {
        tolerant([&] {
            reply.ReplyRead(true);
            reply.Save();
        });
        emit replyMarkedRead();
        // The same position is chosen again after the signal's handlers have run, as long as the
        // list still has that row.
        if (position >= 0 && position < LstReplyMain->count())
            LstReplyMain->setCurrentRow(position);
    }
    // Emitted for every selected reply shown, read before or not.
    emit recentReplyViewed();
    RecentListBusy = false;
}

void SendPane::CmdReplyMain_Click() {
    const QListWidgetItem* item = LstReplyMain->currentItem();
    if (!item || !item->isSelected()) return;
    // RecentReplyEntry takes the sender's entry from the item's text; an empty result adds
    // nothing.
    const QString entry = RecentReplyEntry(item->text());
    if (entry.isEmpty()) return;
    ClearTypedRecipient();
    // The sender is added directly, without the length and duplicate checks of AAAAdd2Send2List,
    // and with contact key 0.
    auto* added = new QListWidgetItem(entry, CboSend2List);
    added->setData(Qt::UserRole, 0);
    CboSend2ListTitle();
    CboSend2List->setCurrentRow(0);
    TxtMessage->setFocus();
}

}  // namespace sendpane
