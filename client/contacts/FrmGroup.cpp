/*
 * Runs the group and campaign window, whose first tab lists a chosen group's members from that
 * group's own table and sends a merged message to the ticked ones, and whose second tab shows past
 * campaigns and whom each reached. Most commands that change members end in LoadGroupList, which
 * empties the grid, reads the table off the window's thread and refills it, so unsaved Include
 * ticks are lost. The grid's Include column holds "-1" or "0" as text; selection commands, sending
 * and BatchBrokeOff all read or write that text. PendingDelivery carries a chosen delivery date
 * from the Delayed Send command into a single send and is reset to dateZero after every send
 * attempt. FrmClientAdd is the small dialog that saves one new member into the chosen group.
 */
#include "client/contacts/FrmGroup.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSet>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTextDocument>
#include <QVBoxLayout>
#include <optional>

#include "client/contacts/MCampaign.h"
#include "client/contacts/messagingadapter.h"
#include "client/contacts/seams.h"
#include "client/contacts/sendlists.h"
#include "client/messaging/sentrows.h"
#include "client/contacts/windowbits.h"
#include "client/messaging/clientlogs.h"
#include "client/messaging/outbox.h"
#include "client/records/MListsGeneral.h"
#include "client/records/MPracticeOrlimar.h"
#include "client/records/clsGroupContact.h"
#include "client/records/recordfields.h"
#include "client/recordwindows/FrmListsGeneral.h"
#include "client/recordwindows/windowlook.h"
#include "platform/db/connection.h"
#include "platform/base/events.h"
#include "platform/base/offthread.h"
#include "platform/ui/accessnames.h"
#include "platform/ui/commandfocus.h"
#include "platform/ui/enterkey.h"
#include "platform/ui/forms.h"
#include "platform/ui/grid.h"
#include "platform/ui/textgrid.h"
#include "platform/ui/messagebox.h"
#include "platform/ui/textdrop.h"

using platform::ui::MsgBox;
using recordwindows::Button;
using recordwindows::PlainLabel;
namespace ui = platform::ui;

namespace {

// Keeps the window's own changes of the grid apart from the user's edits.
struct Editing {
    // Counts rather than flags, so nested scopes (setInclude inside a command that already holds
    // one) leave editing_ above zero until the outermost ends; VSFlexGrid1_AfterEdit ignores every
    // edit made while it is above zero.
    explicit Editing(int& depth) : depth_(depth) { ++depth_; }
    ~Editing() { --depth_; }
    int& depth_;
};

// A delivery date counts as chosen only when it is valid and later than dateZero, the value
// PendingDelivery is reset to after each send.
bool isSet(const QDateTime& d) { return d.isValid() && d > platform::db::dateZero(); }

// The Include cell keeps "-1" or "0" for the commands that read it; the tick alone shows it.
class TickOnly : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Returning empty text hides the stored "-1" or "0", so only the tick column's check mark is
    // seen.
    QString displayText(const QVariant&, const QLocale&) const override { return {}; }
};

}  // namespace

FrmGroup::FrmGroup(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("FrmGroup"));
    setWindowTitle(QStringLiteral("Groups & Campaign Management"));
    platform::ui::EscapeClosesWindow(this);
    // Starts with no delivery date, so a plain Send is immediate until Delayed Send sets one.
    PendingDelivery = platform::db::dateZero();

    vsIndexTab1 = new QTabWidget(this);
    auto* tab1 = new QWidget;
    auto* tab2 = new QWidget;
    vsIndexTab1->addTab(tab1, QStringLiteral("Campaigns and Groups"));
    vsIndexTab1->addTab(tab2, QStringLiteral("Campaigns Completed/History"));
    (new QVBoxLayout(this))->addWidget(vsIndexTab1);

    buildCampaignTab(tab1);
    buildHistoryTab(tab2);

    // Opening.
    contacts::PaintUnlessSkinned(this);
    contacts::PaintUnlessSkinned(tab1);
    contacts::PaintUnlessSkinned(tab2);
    contacts::WearSkin(this);
    MListsGeneral::FillListFromTable(Combo1, QStringLiteral("GroupTitles"));
    // No group is chosen at first, so GroupNumber() is 0 and the grid holds only its heading row.
    Combo1->setCurrentIndex(-1);
    vsIndexTab1->setCurrentIndex(0);
    const int link = contacts::LinkMode();
    // Link mode 4 labels the import button for MYOB and every other mode for QB, but the button is
    // shown only in modes 4 and 7, the two that MyButton10_Click accepts.
    MyButton10->setText(link == 4 ? QStringLiteral("Add from MYOB")
                                  : QStringLiteral("Add from QB"));
    MyButton10->setVisible(link == 4 || link == 7);
    // Disabled until Combo1_Click finds a group chosen, since the import adds members to that
    // group.
    MyButton10->setEnabled(false);

    // Wires the commands only after every widget they use exists.
    connectCommands();
    // Room for the message and several members; the placement keeps it on a small screen.
    resize(790, 560);
}

// The first tab: the group, the campaign's message and the members it goes to.
void FrmGroup::buildCampaignTab(QWidget* tab1) {
    Combo1 = new QComboBox(tab1);
    BtnStartGroup = Button(QStringLiteral("Group Titles Setup"), tab1);
    BtnStartGroup->setToolTip(QStringLiteral("Add Remove Edit Group Titles"));
    TxtCampaignTitle = new QLineEdit(tab1);
    Text2 = new QPlainTextEdit(tab1);
    Text2->setTabChangesFocus(true);
    contacts::LimitText(Text2, MessageLimit);
    List1 = new QListWidget(tab1);
    List1->addItems(contacts::GroupMergeFields());
    BtnTemplate = Button(QStringLiteral("Choose/Edit Standard Templates"), tab1);
    VSFlexGrid1 = new ui::TextGrid(tab1);
    VSFlexGrid1->setCols(ColCount);
    // The Include column shows a tick for its text and ColManual cannot be edited in the grid.
    VSFlexGrid1->rows()->setTickColumn(ColInclude);
    VSFlexGrid1->rows()->setReadOnlyColumn(ColManual, true);
    const QStringList headings{QStringLiteral("Manual"),       QStringLiteral("Include"),
                               QStringLiteral("Surname"),      QStringLiteral("First Name"),
                               QStringLiteral("Title"),        QStringLiteral("Salutation"),
                               QStringLiteral("Mobile Phone"), QStringLiteral("ClientID")};
    // Row 0 is the heading row; the member rows start at 1, which is why every loop over the grid
    // starts at r = 1.
    for (int c = 0; c < ColCount; ++c) VSFlexGrid1->setTextMatrix(0, c, headings[c]);
    // The tick columns as wide as their headings, the rest as their names and numbers need
    // (widened as rows load), so the mobile phone is in view on an 800x600 screen.
    for (int c = 0; c < ColCount; ++c)
        VSFlexGrid1->setColumnWidth(c, c == ColTitle || c == ColSalutation ? 70 : 30);
    // Widens the narrow starting columns to fit their headings before any rows exist.
    ui::WidenColumnsToFit(VSFlexGrid1);
    // ClientID stays hidden but is the key every command uses to find the member a row stands for.
    VSFlexGrid1->setColHidden(ColClientID, true);
    VSFlexGrid1->setItemDelegateForColumn(ColInclude, new TickOnly(VSFlexGrid1));
    VSFlexGrid1->setSortByHeader(true);
    VSFlexGrid1->setToolTip(
        QStringLiteral("Click a Column Title to sort the list by that column."));
    VSFlexGrid1->setAccessibleName(QStringLiteral("Group Members"));
    // Text dropped on the grid, such as contacts dragged from the address book, is added to the
    // chosen group.
    platform::ui::AcceptTextDrops(VSFlexGrid1->viewport(),
                                  [this](const QString& text) { VSFlexGrid1_OLEDragDrop(text); });
    LblCount = PlainLabel(QString(), tab1);
    MyButton2 = Button(QStringLiteral("Select All"), tab1);
    MyButton3 = Button(QStringLiteral("Un Select All"), tab1);
    MyButton4 = Button(QStringLiteral("Reverse Selection"), tab1);
    MyButton9 = Button(QStringLiteral("Count 'Included' Rows"), tab1);
    MyButton9->setToolTip(QStringLiteral("Counts how many rows are currently marked as Included"));
    MyButton6 = Button(QStringLiteral("Add New Contact"), tab1);
    MyButton5 = Button(QStringLiteral("Update Contact Record"), tab1);
    MyButton5->setVisible(false);
    MyButton8 = Button(QStringLiteral("Permanently Delete Selected Contact"), tab1);
    MyButton10 = Button(QStringLiteral("Add from QB"), tab1);
    // The third argument marks Send SMS apart from the other buttons; its meaning lies in Button.
    MyButton1 = Button(QStringLiteral("Send SMS"), tab1, true);
    MyButton7 = Button(QStringLiteral("Delayed Send"), tab1);

    auto* g = new QGridLayout(tab1);
    g->addWidget(ui::LabelFor(PlainLabel(QStringLiteral("Client Group"), tab1), Combo1), 0, 0);
    g->addWidget(Combo1, 1, 0);
    g->addWidget(BtnStartGroup, 1, 1);
    g->addWidget(ui::LabelFor(PlainLabel(QStringLiteral("Campaign Title"), tab1), TxtCampaignTitle),
                 2, 0);
    g->addWidget(TxtCampaignTitle, 3, 0, 1, 2);
    g->addWidget(ui::LabelFor(PlainLabel(QStringLiteral("Message"), tab1), Text2), 4, 0);
    g->addWidget(Text2, 5, 0, 1, 2);
    g->addWidget(ui::LabelFor(PlainLabel(QStringLiteral("Merge Fields (Dbl Click)"), tab1), List1),
                 4, 2);
    g->addWidget(List1, 5, 2);
    g->addWidget(BtnTemplate, 6, 0);
    g->addWidget(LblCount, 7, 0);
    g->addWidget(VSFlexGrid1, 8, 0, 1, 3);
    auto* row1 = new QHBoxLayout;
    for (QPushButton* b : {MyButton2, MyButton3, MyButton4, MyButton9}) row1->addWidget(b);
    g->addLayout(row1, 9, 0, 1, 3);
    auto* row2 = new QHBoxLayout;
    for (QPushButton* b : {MyButton6, MyButton8, MyButton10, MyButton5}) row2->addWidget(b);
    row2->addStretch();
    row2->addWidget(MyButton7);
    row2->addWidget(MyButton1);
    g->addLayout(row2, 10, 0, 1, 3);
    g->setRowStretch(8, 1);
    // A message of the service's length fits in a few lines; the members get the rest (five
    // rows of them at 800x600 with a desktop's taller fonts too).
    const int lines = Text2->fontMetrics().lineSpacing() * 5 + 12;
    // Example: with a 16-pixel line spacing the message and merge-field boxes stop at 16*5+12 = 92
    // pixels high, and row 8, the grid, takes the stretch.
    Text2->setMaximumHeight(lines);
    List1->setMaximumHeight(lines);
}

// The second tab: the campaigns sent, newest first, and whom each went to.
void FrmGroup::buildHistoryTab(QWidget* tab2) {
    List2 = new QListWidget(tab2);
    Text1 = new QPlainTextEdit(tab2);
    Text1->setTabChangesFocus(true);
    Text1->setReadOnly(true);
    LblWhen = PlainLabel(QString(), tab2);
    VSFlexGrid2 = new ui::Grid(tab2);
    VSFlexGrid2->setCols(3);
    // Column 0 is hidden; PrintList and the headings use only columns 1 and 2.
    VSFlexGrid2->setColHidden(0, true);
    VSFlexGrid2->setTextMatrix(0, 1, QStringLiteral("Surname"));
    VSFlexGrid2->setTextMatrix(0, 2, QStringLiteral("First Name and Title"));
    VSFlexGrid2->setSortByHeader(true);
    VSFlexGrid2->setToolTip(QStringLiteral("Click Top of Column to Sort List"));
    // History is read-only: nothing here writes back to the campaign log.
    VSFlexGrid2->setEditTriggers(QAbstractItemView::NoEditTriggers);
    LblItemsSent = PlainLabel(QString(), tab2);
    BtnPrintList = Button(QStringLiteral("Print The List"), tab2);
    auto* h = new QGridLayout(tab2);
    h->addWidget(
        ui::LabelFor(PlainLabel(QStringLiteral("Campaigns (Newest to Oldest)"), tab2), List2), 0,
        0);
    h->addWidget(List2, 1, 0, 5, 1);
    h->addWidget(ui::LabelFor(PlainLabel(QStringLiteral("Message Template Used"), tab2), Text1), 0,
                 1);
    h->addWidget(Text1, 1, 1);
    h->addWidget(PlainLabel(QStringLiteral("When Done"), tab2), 2, 1);
    h->addWidget(LblWhen, 3, 1);
    h->addWidget(ui::LabelFor(PlainLabel(QStringLiteral("Sent To"), tab2), VSFlexGrid2), 0, 2);
    h->addWidget(VSFlexGrid2, 1, 2, 3, 1);
    h->addWidget(LblItemsSent, 4, 2);
    h->addWidget(BtnPrintList, 5, 2);
}

void FrmGroup::connectCommands() {
    connect(Combo1, &QComboBox::activated, this, [this] { Combo1_Click(); });
    connect(BtnStartGroup, &QPushButton::clicked, this, [this] { BtnStartGroup_Click(); });
    connect(MyButton1, &QPushButton::clicked, this, [this] { MyButton1_Click(); });
    // Follows each message sent so BatchBrokeOff learns which members a batch reached; the bool it
    // is given is not used here.
    sentMembers_ = new messaging::BatchFollower(
        [this](const QList<QVariant>& reached, bool) { BatchBrokeOff(reached); }, this);
    connect(MyButton2, &QPushButton::clicked, this, [this] { MyButton2_Click(); });
    connect(MyButton3, &QPushButton::clicked, this, [this] { MyButton3_Click(); });
    connect(MyButton4, &QPushButton::clicked, this, [this] { MyButton4_Click(); });
    connect(MyButton5, &QPushButton::clicked, this, [this] { MyButton5_Click(); });
    connect(MyButton6, &QPushButton::clicked, this, [this] { MyButton6_Click(); });
    connect(MyButton7, &QPushButton::clicked, this, [this] { MyButton7_Click(); });
    connect(MyButton8, &QPushButton::clicked, this, [this] { MyButton8_Click(); });
    connect(MyButton9, &QPushButton::clicked, this, [this] { MyButton9_Click(); });
    connect(MyButton10, &QPushButton::clicked, this, [this] { MyButton10_Click(); });
    connect(BtnTemplate, &QPushButton::clicked, this, [this] { BtnTemplate_Click(); });
    connect(List1, &QListWidget::itemDoubleClicked, this, [this] { List1_DblClick(); });
    connect(VSFlexGrid1->rows(), &ui::TextRows::edited, this,
            [this](int row, int col) { VSFlexGrid1_AfterEdit(row + 1, col); });
    connect(vsIndexTab1, &QTabWidget::currentChanged, this,
            [this](int tab) { vsIndexTab1_Switch(tab); });
    connect(List2, &QListWidget::itemClicked, this, [this] { List2_Click(); });
    // Both signals lead to List2_Click so a mouse click and a keyboard move each show the
    // campaign.
    connect(List2, &QListWidget::currentRowChanged, this, [this] { List2_Click(); });
    connect(BtnPrintList, &QPushButton::clicked, this, [this] { BtnPrintList_Click(); });
}

void FrmGroup::closeEvent(QCloseEvent* event) {
    // Accepts the close and leaves it to Forms::unload, which LoadGroupList checks through
    // isUnloaded after its read.
    event->accept();
    ui::Forms::unload(this);
}

qint32 FrmGroup::GroupNumber() const {
    // With no entry chosen the item data is not read and the answer is 0, which every command
    // takes as no group.
    return Combo1->currentIndex() < 0 ? 0 : Combo1->currentData().toInt();
}

bool FrmGroup::ChooseGroup(qint32 group) {
    // An id not in the list gives index -1, which clears the choice; Combo1_Click then empties the
    // grid and the false result tells the caller.
    const int i = MListsGeneral::FindItemDataIndex(Combo1, group);
    Combo1->setCurrentIndex(i);
    Combo1_Click();
    return i >= 0;
}

void FrmGroup::setCell(int row, int col, const QString& text) {
    Editing e(editing_);
    VSFlexGrid1->setTextMatrix(row, col, text);
}

void FrmGroup::setInclude(int row, bool ticked) {
    setCell(row, ColInclude, ticked ? QStringLiteral("-1") : QStringLiteral("0"));
}

void FrmGroup::Combo1_Click() {
    // No group (0 or an entry whose data is not positive) empties the grid to its heading and
    // disables the import button.
    if (GroupNumber() <= 0) {
        Editing e(editing_);
        VSFlexGrid1->setRows(1);
        MyButton10->setEnabled(false);
        SelectedCount();
        return;
    }
    LoadGroupList();
    SelectedCount();
    MyButton10->setEnabled(true);
}

namespace {

// A group's members as the grid lists them, each ticked, in the order the table keeps them.
std::vector<QStringList> ReadGroupMembers(qint32 group) {
    std::vector<QStringList> rows;
    platform::db::Connection cn;
    if (!MPracticeOrlimar::OpenJetDatabase(records::detail::GroupsPath, cn)) return rows;
    try {
        // The group number is a whole number, so the table name is always safe in brackets.
        platform::db::RowSet rs = cn.query(QStringLiteral("SELECT * FROM [G%1]").arg(group));
        const QString ticked = QStringLiteral("-1");
        for (; !rs.eof(); rs.moveNext()) {
            QStringList row(FrmGroup::ColCount);
            // Every member starts ticked, so a freshly loaded group sends to all of them;
            // ColManual stays empty.
            row[FrmGroup::ColInclude] = ticked;
            const char* columns[] = {"Surname",    "Firstname",   "Title",
                                     "Salutation", "MobilePhone", "ClientID"};
            // Fills six consecutive columns from ColSurname on, so the grid's column order from
            // Surname to ClientID must match this list of field names.
            for (int c = 0; c < 6; ++c)
                row[FrmGroup::ColSurname + c] = rs.text(QLatin1String(columns[c]));
            rows.push_back(std::move(row));
        }
    } catch (const std::exception&) {
        // A group whose member table is missing shows as an empty group.
        rows.clear();
    }
    return rows;
}

}  // namespace

void FrmGroup::LoadGroupList() {
    // The same group loaded again keeps the member the user was on and the order sorted by.
    std::optional<ui::KeepChoice> keep;
    // Only a reload of the same group tries to keep the member and sort; a new group starts from
    // the top.
    if (GroupNumber() == loadedGroup_) keep.emplace(VSFlexGrid1, ColClientID);
    {
        Editing e(editing_);
        VSFlexGrid1->setRows(1);
    }
    const qint32 group = GroupNumber();
    // Set before the read so a load of another group started while this one waits changes
    // loadedGroup_, and the check after the read then drops these rows.
    loadedGroup_ = group;
    // Nothing is read for no group; the grid was already emptied above.
    if (group <= 0) return;
    // The window may be closed while the members are read: it goes once this returns.
    const platform::WindowAtWork atWork(this);
    std::vector<QStringList> rows;
    {
        // A group of thousands, or a file another program holds, takes a while to read: it is
        // read off the window's thread, which paints and answers meanwhile, and the commands on
        // the members wait for them.
        const ui::CommandAtWork atWork({VSFlexGrid1, MyButton1, MyButton2, MyButton3, MyButton4,
                                        MyButton6, MyButton7, MyButton8, MyButton9, MyButton10},
                                       Combo1);
        LblCount->setText(QStringLiteral("Loading the group please wait"));
        // The lambda writes rows by reference, so rows holds the members once this call returns.
        ui::RunOffWindowThread([&] { rows = ReadGroupMembers(group); });
    }
    // She chose another group meanwhile (its own load lists it), or closed the window.
    if (ui::Forms::isUnloaded(this) || GroupNumber() != group || loadedGroup_ != group) {
        if (keep) keep->drop();
        return;
    }
    Editing e(editing_);
    // The rows are put in under Editing, so filling the grid never asks to save an edit.
    VSFlexGrid1->rows()->setRows(std::move(rows));
    // Reapplies the order the user last sorted by, which the fresh rows do not have.
    VSFlexGrid1->Resort();
    ui::WidenColumnsToFit(VSFlexGrid1, {ColSurname, ColFirstName, ColMobile});
}

void FrmGroup::GoToMember(qint32 clientId) {
    for (int r = 1; r < VSFlexGrid1->Rows(); ++r)
        if (VSFlexGrid1->TextMatrix(r, ColClientID).toInt() == clientId) {
            VSFlexGrid1->GoToRow(r);
            // The model index has no heading row, so grid row r is model row r - 1.
            VSFlexGrid1->scrollTo(VSFlexGrid1->model()->index(r - 1, ColSurname));
            return;
        }
}

void FrmGroup::SelectedCount() {
    // Counts listed rows, not ticked ones: Rows() includes the heading, so 1 row means 0 listed;
    // MyButton9 counts the ticks.
    LblCount->setText(QString::number(VSFlexGrid1->Rows() - 1) + QStringLiteral(" Listed"));
}

void FrmGroup::aaaRefreshListDisplayed() {
    // Refreshes only when a group is chosen and leaves the empty grid as it is otherwise.
    if (GroupNumber() <= 0) return;
    LoadGroupList();
    SelectedCount();
    MyButton10->setEnabled(true);
}

void FrmGroup::BtnStartGroup_Click() {
    const qint32 before = GroupNumber();
    auto* lists = ui::Forms::instance<FrmListsGeneral>();
    // Lets the lists window work on the GroupTitles table before AAManageList shows it.
    lists->bStartTable = true;
    lists->AAManageList(QStringLiteral("GroupTitles"), QStringLiteral("Group List Titles"));
    MListsGeneral::FillListFromTable(Combo1, QStringLiteral("GroupTitles"));
    // Reselects the group chosen before the titles were managed; if its title was removed the
    // search gives -1 and no group is chosen.
    Combo1->setCurrentIndex(before > 0 ? MListsGeneral::FindItemDataIndex(Combo1, before) : -1);
    Combo1_Click();
}

void FrmGroup::MyButton2_Click() {
    Editing e(editing_);
    // Every Include cell becomes "-1", under Editing so none of the changes asks to be saved.
    VSFlexGrid1->rows()->setColumn(ColInclude, [](const QString&) { return QStringLiteral("-1"); });
}

void FrmGroup::MyButton3_Click() {
    Editing e(editing_);
    VSFlexGrid1->rows()->setColumn(ColInclude, [](const QString&) { return QStringLiteral("0"); });
}

void FrmGroup::MyButton4_Click() {
    Editing e(editing_);
    VSFlexGrid1->rows()->setColumn(ColInclude, [](const QString& was) {
        // Anything other than "-1", an empty cell too, becomes "-1", so a reversal of a reversal
        // may not give back the cell's text.
        return was == QLatin1String("-1") ? QStringLiteral("0") : QStringLiteral("-1");
    });
}

void FrmGroup::MyButton9_Click() {
    int n = 0;
    // Rows start at 1 to skip the heading; only cells holding exactly "-1" count.
    for (int r = 1; r < VSFlexGrid1->Rows(); ++r)
        if (VSFlexGrid1->TextMatrix(r, ColInclude) == QLatin1String("-1")) ++n;
    MsgBox(QString::number(n) + QStringLiteral(" Rows currently ticked 'Include'"),
           ui::Information);
}

void FrmGroup::VSFlexGrid1_AfterEdit(int row, int col) {
    // The tick is the Include cell's text: there is nothing to keep in step, and nothing to ask.
    if (editing_ > 0 || col < ColSurname) return;
    if (MsgBox(QStringLiteral("Permanently Save this Change?"), ui::YesNo | ui::Question) !=
        ui::Yes)
        return;
    // Hands the edited row to MyButton5_Click, which would otherwise use the current row, and
    // clears it after so a later click of that button uses the current row again.
    editedRow_ = row;
    MyButton5_Click();
    editedRow_ = -1;
}

void FrmGroup::MyButton5_Click() {
    // editedRow_ is -1 unless an edit is being saved, so this falls back to the grid's current
    // row.
    const int row = editedRow_ > 0 ? editedRow_ : VSFlexGrid1->Row();
    if (row < 1 || row >= VSFlexGrid1->Rows()) return;
    const qint32 id = VSFlexGrid1->TextMatrix(row, ColClientID).toInt();
    // A row without a positive ClientID, such as one whose id cell is empty, has no record to
    // update.
    if (id <= 0) return;
    clsGroupContact member;
    member.LoadRecord(id, GroupNumber());
    if (member.ClientID() != id) return;  // no longer in the group: nothing to update
    // Every editable field is copied from the row, not only the edited cell, trimmed as the dialog
    // trims them.
    member.Title(VSFlexGrid1->TextMatrix(row, ColTitle).trimmed());
    member.Surname(VSFlexGrid1->TextMatrix(row, ColSurname).trimmed());
    member.Firstname(VSFlexGrid1->TextMatrix(row, ColFirstName).trimmed());
    member.Salutation(VSFlexGrid1->TextMatrix(row, ColSalutation).trimmed());
    member.MobilePhone(VSFlexGrid1->TextMatrix(row, ColMobile).trimmed());
    // The grid shows what the group holds: an edit that was not kept goes back.
    if (!member.SaveRecord()) {
        LoadGroupList();
        GoToMember(id);
    }
}

void FrmGroup::MyButton8_Click() {
    // The reload clears the ticks the user set, and leads on to the delete: a stray Enter
    // stops both.
    if (!ui::AskBeforeDestroying(ReloadQuestion, ui::Question)) return;
    const int row = VSFlexGrid1->Row();
    if (row < 1 || row >= VSFlexGrid1->Rows()) return;
    const QString who = ui::RecordName(
        {VSFlexGrid1->TextMatrix(row, ColFirstName), VSFlexGrid1->TextMatrix(row, ColSurname)},
        VSFlexGrid1->TextMatrix(row, ColMobile));
    const qint32 id = VSFlexGrid1->TextMatrix(row, ColClientID).toInt();
    // The member that takes the deleted one's place is the one the user goes on with.
    const qint32 next =
        VSFlexGrid1->TextMatrix(row + 1 < VSFlexGrid1->Rows() ? row + 1 : row - 1, ColClientID)
            .toInt();
    bool deleted = false;
    if (ui::AskBeforeDestroying(
            QStringLiteral("Delete ") + who + QStringLiteral("\r\nfrom this group permanently?"),
            ui::Question) &&
        id > 0 && GroupNumber() > 0) {
        platform::db::Connection cn;
        if (MPracticeOrlimar::OpenJetDatabase(records::detail::GroupsPath, cn)) {
            // KeepOrTell returns whether the statement ran; a failure shows the message naming the
            // member and deleted stays false.
            deleted = records::detail::KeepOrTell(who + QStringLiteral(" was not removed"), [&] {
                cn.execute(
                    QStringLiteral("DELETE FROM [G%1] WHERE ClientID = ?").arg(GroupNumber()),
                    {id});
            });
            cn.close();
        }
    }
    LoadGroupList();
    // Moves to the neighbour only after a real delete; the reload alone leaves the position to
    // KeepChoice.
    if (deleted && next > 0) GoToMember(next);
    SelectedCount();
}

// A command that works on a group, given before any is chosen, says what to do first.
bool FrmGroup::GroupChosen() {
    if (GroupNumber() > 0) return true;
    MsgBox(NoGroupChosen, ui::OKOnly | ui::Information);
    // Focus goes to the group list, where the user must act next.
    Combo1->setFocus();
    return false;
}

void FrmGroup::MyButton6_Click() {
    if (!GroupChosen()) return;
    // Warns before the reload that follows the dialog, which clears ticks the user changed.
    if (!ui::AskBeforeDestroying(ReloadQuestion, ui::Question)) return;
    FrmClientAdd dialog(this);
    // The dialog saves the new member into this group.
    dialog.glGroup = GroupNumber();
    platform::ui::exec(dialog);
    // Reloads whether the dialog saved or was cancelled.
    LoadGroupList();
    SelectedCount();
}

void FrmGroup::MyButton10_Click() {
    if (!GroupChosen()) return;
    if (!ui::AskBeforeDestroying(
            QStringLiteral("NB Continuing will cause the contact list to reload\r\nwhich will "
                           "clear any changes you have made to the 'Include' status.\r\n\r\n"
                           "Continue?"),
            ui::Question))
        return;
    const int link = contacts::LinkMode();
    // Only modes 4 and 7 have an accounting import; any other mode returns after the question
    // without a reload.
    if (link != 4 && link != 7) return;
    if (contacts::AccountingPickers* p = contacts::Pickers())
        p->AAAChooseGroup(link, GroupNumber());
    else
        MsgBox(contacts::NoPickerMessage, ui::Information);
    aaaRefreshListDisplayed();
}

void FrmGroup::BtnTemplate_Click() {
    auto* lists = ui::Forms::instance<FrmListsGeneral>();
    // Passes this window's merge fields to the lists window before the templates are shown.
    for (int i = 0; i < List1->count(); ++i) lists->AAMergeFieldsListLoad(List1->item(i)->text());
    const qint32 entry = lists->ChooseFromList(QStringLiteral("GroupTemplate"),
                                               QStringLiteral("Templates"), -1, false, false);
    // A negative entry means no template was chosen, and the message is left as it was.
    if (entry >= 0)
        Text2->setPlainText(MListsGeneral::GetEntryStrData(entry, QStringLiteral("GroupTemplate")));
    Text2->setFocus();
}

void FrmGroup::List1_DblClick() {
    QListWidgetItem* it = List1->currentItem();
    if (!it) return;
    // One blank between the field and what stands before it: none is added after a blank,
    // a line break or at the start.
    const QTextCursor at = Text2->textCursor();
    // Example: before the cursor "Dear" gives "Dear <field>", while "Dear " or an empty message
    // adds no blank; any selection is replaced by the field.
    const QString before = Text2->toPlainText().left(at.selectionStart());
    const bool spaced = before.isEmpty() || before.back().isSpace();
    Text2->insertPlainText(spaced ? it->text() : u' ' + it->text());
    Text2->setFocus();
}

void FrmGroup::MyButton1_Click() {
    if (!GroupChosen()) {
        // Resets the delivery date even when nothing is sent, so a cancelled delayed send does not
        // linger into the next Send.
        PendingDelivery = platform::db::dateZero();
        return;
    }
    SendGroupMessages();
    // Each send uses PendingDelivery once; the next plain Send is immediate.
    PendingDelivery = platform::db::dateZero();
}

void FrmGroup::SendGroupMessages() {
    const auto account = contacts::sending::SignedInAccount();
    // Without a signed-in account nothing is sent and no campaign is logged.
    if (!account) return;
    const qint16 zone = contacts::sending::TimeZoneSetting(QStringLiteral("0"));
    const bool delayed = isSet(PendingDelivery);
    const QDateTime moment = QDateTime::currentDateTime();
    const QString title = TxtCampaignTitle->text().trimmed();
    // The message is stored with \r\n line ends and its trailing blanks trimmed; List2_Click turns
    // the ends back for display.
    const QString tpl = contacts::RightTrim(Text2->toPlainText().replace(u'\n', "\r\n"));
    // The campaign summary is written before any message, and its id is used for every recipient
    // entry below; an id of 0 or less skips them.
    const qint32 campaign = MCampaign::AddCampaignSummary(0, title, moment, tpl, GroupNumber());

    std::vector<contacts::sending::Record> records;
    std::vector<QString> members;
    // Members chosen for the send whose number does not qualify are named, not dropped.
    QStringList leftOut;
    for (int r = 1; r < VSFlexGrid1->Rows(); ++r) {
        const auto cell = [&](int c) { return VSFlexGrid1->TextMatrix(r, c); };
        if (!contacts::QualifiesForGroupSend(cell(ColInclude), cell(ColMobile))) {
            const QString why = contacts::GroupSendLeftOut(cell(ColInclude), cell(ColMobile));
            const QString name = (cell(ColSurname) + u' ' + cell(ColFirstName)).trimmed();
            // A member whose GroupSendLeftOut reason is empty is skipped silently, and one without
            // a name is listed by the reason alone.
            if (!why.isEmpty())
                leftOut << (name.isEmpty() ? why : QStringLiteral("%1: %2").arg(name, why));
            continue;
        }
        // Each record is a new message from the signed-in account; its text is the template merged
        // with this member's own fields.
        auto rec = contacts::sending::NewRecord(3, *account);
        rec.Message = contacts::MergeGroupTemplate(tpl, cell(ColSurname), cell(ColFirstName),
                                                   cell(ColTitle), cell(ColSalutation));
        // The gate reads the number as it was written, and names one it cannot take.
        rec.ToPhone = cell(ColMobile).trimmed();
        rec.ToName = cell(ColSurname) + u' ' + cell(ColFirstName);
        if (delayed) MSMS::SetDelivery(rec, PendingDelivery);
        rec.TimeZone = zone;
        // Ties this message's id to the member's ClientID, so BatchBrokeOff can untick the members
        // a batch reached.
        sentMembers_->follow(rec.MsgID, cell(ColClientID));
        records.push_back(rec);
        // members and records are filled in step, one entry each per qualifying row, in the same
        // order.
        members.push_back(MSMS::MemberKey(GroupNumber(), cell(ColClientID).toInt()));
        // Without its summary the log has nothing to hang recipients on; the warning was shown.
        if (campaign > 0)
            MCampaign::AddCampaignRecipient(cell(ColClientID).toInt(), title, moment, campaign);
    }
    // An empty list never calls SendRecords, for example when no row is ticked.
    if (!records.empty()) contacts::sending::SendRecords(std::move(records), members);
    if (leftOut.isEmpty()) return;
    // The box names only the first few of a long list; the error log keeps every one, where
    // the user reads and prints it from the Setup pane.
    for (const QString& member : leftOut)
        MSMS::LogSendItem(
            MSMS::SendErrorLogFile, 5,
            QStringLiteral("Group \"%1\" send, not sent to %2").arg(Combo1->currentText(), member));
    MsgBox(contacts::GroupSendLeftOutBox(leftOut), ui::OKOnly | ui::Exclamation);
}

void FrmGroup::BatchBrokeOff(const QList<QVariant>& reached) {
    QSet<QString> members;
    for (const QVariant& v : reached) members.insert(v.toString());
    // An empty or all-blank list changes nothing in the grid.
    if (members.isEmpty()) return;
    for (int r = 1; r < VSFlexGrid1->Rows(); ++r)
        if (members.contains(VSFlexGrid1->TextMatrix(r, ColClientID))) setInclude(r, false);
}

void FrmGroup::MyButton7_Click() {
    PendingDelivery = platform::db::dateZero();
    // A send with no group returns before the date is asked for.
    if (!GroupChosen()) return;  // no date is asked for a send that cannot go
    PendingDelivery = contacts::SelectDeliveryDate();
    // A cancelled date choice leaves PendingDelivery unset, and nothing is sent.
    if (isSet(PendingDelivery)) MyButton1_Click();
    PendingDelivery = platform::db::dateZero();
}

void FrmGroup::VSFlexGrid1_OLEDragDrop(const QString& text) {
    const qint32 group = GroupNumber();
    // A drop with no group chosen is ignored, since the members would have no group.
    if (group <= 0) return;
    // One transaction: a drop cut short (a kill, a lock, a full disk) leaves none of it, so
    // dropping the same contacts again never doubles any.
    std::vector<clsGroupContact> members;
    for (const contacts::DroppedMember& d : contacts::ParseGroupDrop(text)) {
        clsGroupContact member;
        member.Firstname(d.firstName);
        member.MobilePhone(d.phone);
        member.Surname(d.surname);
        // Each dropped contact gets only a first name, surname and phone, and is put in the chosen
        // group.
        member.ListID(group);
        members.push_back(member);
    }
    clsGroupContact::SaveAll(
        members, members.size() == 1
                     ? QStringLiteral("The dropped contact was not kept")
                     : QStringLiteral("The %1 dropped contacts were not kept").arg(members.size()));
    // Reloads even after a failed save so the grid shows what the group holds.
    LoadGroupList();
    SelectedCount();
}

void FrmGroup::vsIndexTab1_Switch(int newTab) {
    // The history list is reloaded each time its tab is shown, so campaigns sent since appear; tab
    // 0 needs no load.
    if (newTab == 1) MCampaign::LoadCampaignList(List2);
}

void FrmGroup::List2_Click() {
    // Clears the details first so a list with no current item leaves them blank.
    Text1->clear();
    LblWhen->clear();
    LblItemsSent->clear();
    QListWidgetItem* it = List2->currentItem();
    if (!it) return;
    // The campaign id is kept in the item's UserRole data.
    const qint32 id = it->data(Qt::UserRole).toInt();
    QString tpl;
    QDateTime when;
    qint32 group = 0;
    MCampaign::LoadCampaignSummary(id, tpl, when, group);
    // Shows the stored \r\n line ends as \n, undoing the change SendGroupMessages makes.
    Text1->setPlainText(QString(tpl).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    if (when.isValid()) LblWhen->setText(QLocale().toString(when, QLocale::ShortFormat));
    MCampaign::LoadCampaignRecipients(id, group, VSFlexGrid2);
    // Rows() counts the heading row, hence the minus one.
    LblItemsSent->setText(QString::number(VSFlexGrid2->Rows() - 1) + QStringLiteral(" Items Sent"));
}

void FrmGroup::PrintList(QPrinter& printer) {
    printer.setDocName(QStringLiteral("List"));
    QString html = QStringLiteral("<table>");
    // Prints surname and first name columns from the recipients grid; the hidden column 0 is left
    // out and each cell is HTML-escaped so names with < or & print as typed.
    for (int r = 1; r < VSFlexGrid2->Rows(); ++r)
        html += QStringLiteral("<tr><td>%1</td><td>%2</td></tr>")
                    .arg(VSFlexGrid2->TextMatrix(r, 1).toHtmlEscaped(),
                         VSFlexGrid2->TextMatrix(r, 2).toHtmlEscaped());
    html += QStringLiteral("</table>");
    QTextDocument doc;
    doc.setHtml(html);
    doc.print(&printer);
}

void FrmGroup::BtnPrintList_Click() {
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    // Prints only when the print dialog is accepted.
    if (platform::ui::exec(dialog) == QDialog::Accepted) PrintList(printer);
}

// ---- FrmClientAdd ---------------------------------------------------------------------------

FrmClientAdd::FrmClientAdd(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FrmClientAdd"));
    setWindowTitle(QStringLiteral("Add New Client"));
    recordwindows::PaintBackground(this, recordwindows::LightBlue());
    const auto box = [this](int limit) {
        auto* e = new QLineEdit(this);
        // Each box's maximum length is given where it is made: 25 for the title and 50 for the
        // rest.
        e->setMaxLength(limit);
        return e;
    };
    TxtTitle = box(25);
    TxtSurname = box(50);
    TxtFirstname = box(50);
    TxtSalutation = box(50);
    TxtMobile = box(50);
    TxtNotes = new QPlainTextEdit(this);
    TxtNotes->setTabChangesFocus(true);
    TxtNotes->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Notes are capped at NotesLimit characters; its ScrollBarAlwaysOn keeps the scroll bar in
    // place even for a short note.
    contacts::LimitText(TxtNotes, NotesLimit);
    MyButton1 = Button(QStringLiteral("O&k"), this);
    MyButton2 = Button(QStringLiteral("Cancel"), this);
    auto* g = new QGridLayout(this);
    int r = 0;
    for (auto [label, w] :
         std::initializer_list<std::pair<const char*, QWidget*>>{{"Title (Ms Miss etc)", TxtTitle},
                                                                 {"Surname", TxtSurname},
                                                                 {"Firstname", TxtFirstname},
                                                                 {"Salutation", TxtSalutation},
                                                                 {"Mobile Phone", TxtMobile},
                                                                 {"Notes", TxtNotes}}) {
        QLabel* caption = PlainLabel(QLatin1String(label), this);
        // Ties each caption to its field, so the caption names the field it stands beside.
        platform::ui::LabelFor(caption, w);
        g->addWidget(caption, r, 0);
        g->addWidget(w, r++, 1);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(MyButton1);
    buttons->addWidget(MyButton2);
    g->addLayout(buttons, r, 0, 1, 2);
    connect(MyButton1, &QPushButton::clicked, this, [this] { MyButton1_Click(); });
    connect(MyButton2, &QPushButton::clicked, this, [this] { MyButton2_Click(); });
    // Makes the two buttons answer as the dialog's own OK and Cancel.
    platform::ui::SetWindowButtons(this, MyButton1, MyButton2);
}

void FrmClientAdd::MyButton1_Click() {
    clsGroupContact member;
    member.Title(TxtTitle->text().trimmed());
    member.Surname(TxtSurname->text().trimmed());
    member.Firstname(TxtFirstname->text().trimmed());
    member.Salutation(TxtSalutation->text().trimmed());
    member.MobilePhone(TxtMobile->text().trimmed());
    member.Notes(TxtNotes->toPlainText().trimmed());
    // glGroup is set by the caller before exec, and puts the new member in that group.
    member.ListID(glGroup);
    // Not kept: the window stays with what was typed, for another try or Cancel.
    if (member.SaveRecord()) accept();
}

void FrmClientAdd::MyButton2_Click() { reject(); }
