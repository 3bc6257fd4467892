/*
 * Main window of the spreadsheet import into a contact group, laid out as four steps: find and
 * open a spreadsheet, link its columns to fields, choose a group, and import. Command1_Click opens
 * the workbook into workbook_. Each List1 row stands for one sheet column and keeps its linked
 * field code in Qt::UserRole; List2_Click sets that code and GenericExcel reads it. GenericExcel
 * walks the sheet row by row and runs events as it goes, so Stop, close and unload can reach it.
 * It writes each row with its progress in one transaction, and it can go on with an import that
 * was cut short. The flags importing_ and closeAsked_ and the Stop button's caption carry the stop
 * request between the handlers and the loop.
 */
#include "groupimport/FrmMain.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>
#include <map>
#include <optional>

#include "client/records/MListsGeneral.h"
#include "client/records/MPracticeOrlimar.h"
#include "client/records/signedinaccount.h"
#include "client/recordwindows/FrmListsGeneral.h"
#include "client/recordwindows/listbox.h"
#include "client/recordwindows/windowlook.h"
#include "groupimport/FrmInstructions.h"
#include "groupimport/MDataAccess.h"
#include "groupimport/filelists.h"
#include "groupimport/importprogress.h"
#include "groupimport/printout.h"
#include "groupimport/rowimport.h"
#include "platform/base/events.h"
#include "platform/db/connection.h"
#include "platform/ui/accessnames.h"
#include "platform/ui/forms.h"
#include "platform/ui/messagebox.h"
#include "platform/ui/steps.h"

using namespace recordwindows;
using platform::RuntimeError;
using platform::db::Connection;
using platform::ui::MsgBox;
using platform::ui::StepOutcome;

namespace {

// Name of the list table holding the groups. The combo box is filled from it and the list manager
// edits it.
const QString GroupTitles = QStringLiteral("GroupTitles");
// The Stop button's caption doubles as the stop flag: a press changes it to StoppingCaption, and
// the import loop checks for that text at each row.
const QString StopCaption = QStringLiteral("Stop Import");
const QString StoppingCaption = QStringLiteral("Stopping");

// A caption that names the box it stands over.
QLabel* caption(const QString& text, QWidget* parent, QWidget* box) {
    return platform::ui::LabelFor(PlainLabel(text, parent), box);
}

// A run of rows without anything to write longer than this ends the import.
constexpr int MaxRowsWithoutData = 50;
// The members imported after which the user is asked whether to go on.
constexpr int ConfirmAdded = 200;

}  // namespace

// Builds the three areas and ties every control to its handler. The calls at the end set the file
// mask before the folders, so the first file listing already applies it. They start from the
// current folder and fill the group list last, with no group chosen.
FrmMain::FrmMain(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("FrmMain"));
    setWindowTitle(QStringLiteral("Sheaflow"));
    PaintBackground(this, LightBlue());

    // Step 1: the spreadsheet.
    Frame1 = new QGroupBox(QStringLiteral("Find Data Source"), this);
    Label1 = PlainLabel(QStringLiteral("1. Find the Spreadsheet to be Imported"), Frame1, true);
    Text1 = new QLineEdit(Frame1);
    Drive1 = new sheaflow::DriveList(Frame1);
    Dir1 = new sheaflow::FolderList(Frame1);
    File1 = new sheaflow::FileList(Frame1);
    // Default mask; an edit takes effect only at editingFinished, which passes the trimmed text to
    // the file list.
    Text2 = new QLineEdit(QStringLiteral("*.xls"), Frame1);
    Command1 = Button(QStringLiteral("Link On (open)"), Frame1);
    Command2 = Button(QStringLiteral("List columns"), Frame1);
    // Hidden, because Command1_Click already lists the columns through Command2_Click.
    Command2->hide();
    auto* g1 = new QGridLayout(Frame1);
    g1->addWidget(Label1, 0, 0, 1, 3);
    g1->addWidget(caption(QStringLiteral("Data Source File"), Frame1, Text1), 1, 0, 1, 3);
    g1->addWidget(Text1, 2, 0, 1, 3);
    g1->addWidget(caption(QStringLiteral("Disk Drives"), Frame1, Drive1), 3, 0);
    g1->addWidget(caption(QStringLiteral("Files"), Frame1, File1), 3, 1);
    g1->addWidget(Drive1, 4, 0);
    g1->addWidget(caption(QStringLiteral("Folders"), Frame1, Dir1), 5, 0);
    g1->addWidget(Dir1, 6, 0);
    g1->addWidget(File1, 4, 1, 3, 1);
    g1->addWidget(caption(QStringLiteral("File Mask"), Frame1, Text2), 7, 1);
    g1->addWidget(Text2, 8, 1);
    g1->addWidget(Command1, 8, 0);
    g1->addWidget(Command2, 8, 2);

    // Step 2: the links.
    Label9 = PlainLabel(QStringLiteral("2.   <- Match The Columns ->"), this, true);
    List1 = new ListBox(this);
    SSTab1 = new QTabWidget(this);
    // Made without a parent; addTab gives it one.
    List2 = new ListBox;
    SSTab1->addTab(List2, QStringLiteral("Fields"));
    // Row n of List2 holds field code n in Qt::UserRole. List1_Click relies on this when it
    // selects a field's row by its code.
    for (int code = 0; code < sheaflow::FieldCodeCount; ++code) {
        auto* item = new QListWidgetItem(sheaflow::FieldCaption(code), List2);
        item->setData(Qt::UserRole, code);
    }
    // Wide enough for the widest caption plus frame and scroll bar, so no field name is cut off.
    List2->setMinimumWidth(List2->sizeHintForColumn(0) + 4 * List2->frameWidth() +
                           List2->verticalScrollBar()->sizeHint().width());
    Command6 = Button(QStringLiteral("Clear All Cross Links"), this);
    Command3 = Button(QStringLiteral("Print Column List"), this);
    auto* links = new QGridLayout;
    links->addWidget(Label9, 0, 0, 1, 2);
    links->addWidget(caption(QStringLiteral("Spreadsheet Columns"), this, List1), 1, 0);
    links->addWidget(List1, 2, 0);
    links->addWidget(SSTab1, 1, 1, 2, 1);
    links->addWidget(Command6, 3, 0);
    links->addWidget(Command3, 3, 1);

    // Steps 3 and 4: the group and the import.
    Frame2 = new QGroupBox(QStringLiteral("Import"), this);
    Label8 = PlainLabel(QStringLiteral("3. Choose the Group to Import Into"), Frame2, true);
    CboGroup = new QComboBox(Frame2);
    Command10 = Button(QStringLiteral("Start A  New Group"), Frame2);
    Command5 = Button(QStringLiteral("Empty This Groups Contact List"), Frame2);
    Command5->setToolTip(QStringLiteral(
        "If you wan this group cleared of current entries click here before importing"));
    Label10 = PlainLabel(QStringLiteral("4. Import The Records"), Frame2, true);
    Command4 = Button(QStringLiteral("Import"), Frame2);
    Label2 = PlainLabel(QStringLiteral("Start from Row "), Frame2);
    Text3 = new QLineEdit(QStringLiteral("1"), Frame2);
    const QString startTip =
        QStringLiteral("If you want to skip the top line(s) enter 2 or more here.");
    Label2->setToolTip(startTip);
    platform::ui::LabelFor(Label2, Text3);
    platform::ui::LabelFor(Label8, CboGroup);
    platform::ui::NameControl(List2, QStringLiteral("Fields"));
    Text3->setToolTip(startTip);
    Check1 = new QCheckBox(QStringLiteral("Create Salutation - Firstname"), Frame2);
    Check2 = new QCheckBox(QStringLiteral("Create Salutation - Title + Surname"), Frame2);
    Label4 = PlainLabel(QString(), Frame2);
    BtnStop = Button(StopCaption, Frame2);
    BtnStop->hide();
    Command7 = Button(QStringLiteral("What do I do??"), Frame2);
    // Step 3 at the left of the frame, step 4 at its right, so the frame runs as a strip under
    // steps 1 and 2 and the window fits an 800x600 screen.
    auto* g2 = new QGridLayout(Frame2);
    g2->addWidget(Label8, 0, 0, 1, 3);
    g2->addWidget(CboGroup, 1, 0, 1, 2);
    CboGroup->setMinimumContentsLength(16);
    g2->addWidget(Command10, 1, 2);
    g2->addWidget(Command5, 2, 0, 1, 3);
    g2->addWidget(Command7, 3, 0);
    g2->addWidget(Label10, 0, 4, 1, 3);
    g2->addWidget(Label2, 1, 4);
    g2->addWidget(Text3, 1, 5);
    g2->addWidget(Command4, 1, 6);
    g2->addWidget(Check1, 2, 4, 1, 3);
    g2->addWidget(Check2, 3, 4, 1, 3);
    g2->addWidget(Label4, 4, 4, 1, 2);
    g2->addWidget(BtnStop, 4, 6);
    g2->setColumnMinimumWidth(3, 24);
    g2->setColumnStretch(1, 1);
    g2->setColumnStretch(5, 1);

    auto* layout = new QGridLayout(this);
    layout->addWidget(Frame1, 0, 0);
    layout->addLayout(links, 0, 1);
    layout->addWidget(Frame2, 1, 0, 1, 2);
    layout->setColumnStretch(0, 1);
    layout->setColumnStretch(1, 1);
    layout->setRowStretch(0, 1);
    // List2's parent is the tab page that addTab made for it. The null check skips any widget
    // without one.
    for (QWidget* w : std::initializer_list<QWidget*>{Frame1, Frame2, SSTab1, List2->parentWidget(),
                                                      Check1, Check2})
        if (w) PaintBackground(w, LightBlue());

    // A new drive resets the folder list to that root. The file list then follows the folder
    // list's resulting path, not the root passed in.
    connect(Drive1, &sheaflow::DriveList::driveChanged, this, [this](const QString& root) {
        Dir1->setPath(root);
        File1->setPath(Dir1->path());
    });
    connect(Dir1, &sheaflow::FolderList::pathChanged, this,
            [this](const QString& folder) { File1->setPath(folder); });
    connect(Text2, &QLineEdit::editingFinished, this,
            [this] { File1->setPattern(Text2->text().trimmed()); });
    connect(File1, &QListWidget::itemClicked, this, [this] { File1_Click(); });
    // A double click both picks the file and opens it.
    connect(File1, &QListWidget::itemDoubleClicked, this, [this] {
        File1_Click();
        Command1_Click();
    });
    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    connect(Command2, &QPushButton::clicked, this, [this] { Command2_Click(); });
    connect(List1, &QListWidget::currentRowChanged, this, [this] { List1_Click(); });
    connect(List2, &QListWidget::currentRowChanged, this, [this] { List2_Click(); });
    connect(Command6, &QPushButton::clicked, this, [this] { Command6_Click(); });
    connect(Command3, &QPushButton::clicked, this, [this] { Command3_Click(); });
    connect(Command10, &QPushButton::clicked, this, [this] { Command10_Click(); });
    connect(Command5, &QPushButton::clicked, this, [this] { Command5_Click(); });
    connect(Command4, &QPushButton::clicked, this, [this] { Command4_Click(); });
    connect(BtnStop, &QPushButton::clicked, this, [this] { BtnStop_Click(); });
    connect(Command7, &QPushButton::clicked, this, [this] { Command7_Click(); });
    // The two salutation rules exclude each other. Checking one clears the other, and both may be
    // left clear, which means no salutation rule.
    connect(Check1, &QCheckBox::toggled, this, [this](bool on) {
        if (on) Check2->setChecked(false);
    });
    connect(Check2, &QCheckBox::toggled, this, [this](bool on) {
        if (on) Check1->setChecked(false);
    });

    // The mask is set before any path, so the first listing is already filtered. The drive, folder
    // and file lists all start from the current folder.
    File1->setPattern(Text2->text());
    Drive1->setDriveOf(QDir::currentPath());
    Dir1->setPath(QDir::currentPath());
    File1->setPath(Dir1->path());
    fillGroups();
}

FrmMain::~FrmMain() = default;

// Sheet column letters for a 1-based index. 1 to 26 give A to Z, since 64 + 1 is 'A'. From 27 on
// the result is 'A' plus a letter: 27 gives "A" + char 65 = "AA", and 52 gives "AZ".
QString FrmMain::ColumnString(int i) {
    if (i < 27) return QString(QChar(char16_t(64 + i)));
    return QStringLiteral("A") + QChar(char16_t(38 + i));
}

// The field code linked to a List1 row. The index is 0-based, while sheet columns are 1-based.
int FrmMain::columnCode(int index) const { return List1->item(index)->data(Qt::UserRole).toInt(); }

// First visible row from 1, stopping at MaxRows. With rows 1 and 2 hidden, the headings are read
// from row 3.
int FrmMain::HeadingRow(const sheaflow::ISpreadsheet& sheet) {
    // The headings are those she sees first: a hidden row above them is none of hers.
    int row = 1;
    while (row < sheaflow::MaxRows && sheet.rowHidden(row)) ++row;
    return row;
}

// Builds the refusal text for formula cells whose results the file does not keep and that the
// import would read. Only cells from firstRow on count, in visible rows, in columns within List1
// that are linked. Returns an empty string when there are none.
QString FrmMain::unreadLinkedColumns(const sheaflow::ISpreadsheet& sheet, int firstRow) const {
    // The first such cell of each linked column, by column.
    std::map<int, sheaflow::UnreadCell> first;
    for (const sheaflow::UnreadCell& u : sheet.unreadCells()) {
        // u.column is 1-based, so u.column - 1 is its List1 row. A column beyond the list cannot
        // be linked.
        if (u.row < firstRow || u.column > List1->count() || sheet.rowHidden(u.row)) continue;
        if (columnCode(u.column - 1) == sheaflow::NotLinked) continue;
        const auto known = first.find(u.column);
        // Keeps the topmost such cell of each column. The map orders the message by column number.
        if (known == first.end() || u.row < known->second.row) first[u.column] = u;
    }
    if (first.empty()) return QString();
    QStringList named;
    for (const auto& [column, u] : first)
        named << QStringLiteral("column %1 (%2), linked to %3: %1%4 holds %5")
                     .arg(ColumnString(column), sheet.cell(column, HeadingRow(sheet)).trimmed(),
                          sheaflow::FieldCaption(columnCode(column - 1)))
                     .arg(u.row)
                     .arg(u.formula);
    return QStringLiteral(
               "Nothing was imported. The spreadsheet holds formulas whose results "
               "it does not keep, in %1.\r\n\r\nOpen the file in your spreadsheet "
               "program and save it there (so that it keeps the results), or unlink "
               "the column, and import again.")
        .arg(named.join(QStringLiteral("; ")));
}

void FrmMain::fillGroups() {
    // Each item's data is the group's number, which Command5_Click and Command4_Click read back.
    MListsGeneral::FillListFromTable(CboGroup, GroupTitles);
    // A group is chosen by the user, never by the filling.
    CboGroup->setCurrentIndex(-1);
}

// ---- step 1

void FrmMain::File1_Click() {
    // Without a file selected, the path box keeps what it holds.
    if (File1->fileName().isEmpty()) return;
    Text1->setText(QDir::toNativeSeparators(QDir(File1->path()).filePath(File1->fileName())));
}

// Opens the path in the box. On success it keeps the absolute path, which identifies this sheet in
// the import progress records, and lists the columns.
void FrmMain::Command1_Click() {
    try {
        // If OpenSpreadsheet throws, workbook_ is not assigned here and still holds the earlier
        // workbook, which is why the handler resets it.
        workbook_ = sheaflow::OpenSpreadsheet(Text1->text().trimmed());
        sheetPath_ = QFileInfo(Text1->text().trimmed()).absoluteFilePath();
    } catch (const RuntimeError& e) {
        MsgBox(QStringLiteral("Error ") + e.description() + QStringLiteral(" - ") +
               QString::number(e.number()));
        // A file refused or not found after another was linked must not leave that one to be
        // imported while the path names this one.
        workbook_.reset();
        // With workbook_ empty, Command2_Click only clears the column list, so every link goes
        // with it.
        Command2_Click();
        Label4->clear();
        return;
    }
    // Listing again resets every link to NotLinked, even when the same file is opened again.
    Command2_Click();
}

void FrmMain::Command2_Click() {
    List1->clear();
    if (!workbook_) return;
    // Lists the first ColumnCount columns by their heading cell, such as "A1" when row 1 is
    // visible. Empty headings are listed too, so List1 row i is always sheet column i + 1.
    for (int i = 1; i <= ColumnCount; ++i) {
        auto* item = new QListWidgetItem(
            workbook_->value(ColumnString(i) + QString::number(HeadingRow(*workbook_))), List1);
        item->setData(Qt::UserRole, int(sheaflow::NotLinked));
    }
}

// ---- step 2

void FrmMain::List1_Click() {
    const int i = List1->currentRow();
    if (i < 0) return;
    const int code = columnCode(i);
    // A negative code selects no field. clearingField_ keeps the resulting List2 row change from
    // being taken as a new link.
    if (code < 0) {
        clearingField_ = true;
        List2->setCurrentRow(-1);
        List2->clearSelection();
        clearingField_ = false;
        return;
    }
    // Switches to the Fields tab first, because List2_Click links only while tab 0 is current.
    SSTab1->setCurrentIndex(0);
    // Field row equals field code, so the code selects its own row. A code at or past
    // FieldCodeCount selects nothing.
    List2->setCurrentRow(sheaflow::FieldCodeCount > code ? code : -1);
}

void FrmMain::List2_Click() {
    // Links the current column to the clicked field. The click is ignored while a handler is
    // clearing the field list, when no column or field is current, or when another tab is showing.
    if (clearingField_) return;
    const int column = List1->currentRow();
    const int field = List2->currentRow();
    if (column < 0 || field < 0 || SSTab1->currentIndex() != 0) return;
    List1->item(column)->setData(Qt::UserRole, List2->item(field)->data(Qt::UserRole));
}

// Unlinks only the column current in List1, then clears the field selection without that change
// being taken as a link.
void FrmMain::Command6_Click() {
    const int i = List1->currentRow();
    if (i < 0) return;
    List1->item(i)->setData(Qt::UserRole, int(sheaflow::NotLinked));
    clearingField_ = true;
    List2->setCurrentRow(-1);
    List2->clearSelection();
    clearingField_ = false;
}

void FrmMain::Command3_Click() {
    if (List1->count() == 0) return;
    // The printout is the sheet's path, a blank line, then one column heading per line, in sheet
    // order.
    QStringList lines{Text1->text(), QString()};
    for (int i = 0; i < List1->count(); ++i) lines << List1->item(i)->text();
    sheaflow::Printer().printLines(lines, 12);
}

// ---- step 3

void FrmMain::Command10_Click() {
    // With bStartTable set, the list manager makes a member table for each group added. Afterwards
    // the group list is refilled, which leaves no group chosen, and CreateGroupTable is called.
    auto* lists = platform::ui::Forms::instance<FrmListsGeneral>();
    // Every group added here gets its member table at once.
    lists->bStartTable = true;
    lists->AAManageList(GroupTitles, QStringLiteral("Group List Titles"));
    fillGroups();
    MDataAccess::CreateGroupTable(1);
}

void FrmMain::Command5_Click() {
    const int i = CboGroup->currentIndex();
    if (i < 0) return;
    // The group is the item's data, not its position in the list; GroupTable turns it into the
    // name of its member table.
    const qint32 group = CboGroup->itemData(i).toInt();
    if (!platform::ui::AskBeforeDestroying(
            QStringLiteral("This will DELETE ALL Contacts currently in this group.\r\n"
                           "Are you SURE you want this?"),
            platform::ui::Question))
        return;
    Connection cn;
    MDataAccess::OpenJetDatabase(MDataAccess::GroupsPath, cn);
    // A database that does not open ends the method with nothing deleted and no further message.
    if (!cn.isOpen()) return;
    try {
        cn.execute(QStringLiteral("DELETE FROM ") + MDataAccess::GroupTable(group));
    } catch (const RuntimeError& e) {
        // Nothing was deleted; say so rather than "Done".
        cn.close();
        MsgBox(QStringLiteral("Error ") + e.description() + QStringLiteral("  ") +
                   QString::number(e.number()),
               platform::ui::Critical);
        return;
    }
    // Shown only when the DELETE ran without an error.
    MsgBox(QStringLiteral("Done"));
    cn.close();
}

// ---- step 4

void FrmMain::Command4_Click() {
    const int i = CboGroup->currentIndex();
    if (i < 0) {
        MsgBox(QStringLiteral("Please choose a group to import into."), platform::ui::Exclamation);
        return;
    }
    // The import runs events for each row: the window may be unloaded meanwhile (the program's
    // end), and stays until the import has stopped.
    const platform::WindowAtWork atWork(this);
    // Disabled for the run, so a second click cannot start another GenericExcel while events are
    // being run. A close asked for meanwhile is carried out once the import returns.
    Command4->setEnabled(false);
    GenericExcel(CboGroup->itemData(i).toInt());
    Command4->setEnabled(true);
    if (closeAsked_) close();
}

// Warns once for each import that was cut short. The group is named by its text in the list, or as
// "G" plus its number when it is not listed. A database that does not open shows nothing.
void FrmMain::TellCutImports() {
    Connection cn;
    if (!cn.tryOpen(MPracticeOrlimar::JetConnectionText(MDataAccess::GroupsPath))) return;
    std::vector<sheaflow::CutImport> cuts;
    try {
        cuts = sheaflow::CutImports(cn);
    } catch (const RuntimeError&) {
        return;  // an unreadable file is told when it is used
    }
    cn.close();
    for (const sheaflow::CutImport& cut : cuts) {
        const int at = CboGroup->findData(cut.group);
        MsgBox(sheaflow::CutImportText(
                   cut, at >= 0 ? CboGroup->itemText(at) : QStringLiteral("G%1").arg(cut.group)),
               platform::ui::Exclamation);
    }
}

// Only changes the caption; the import loop sees it at its next row and stops there.
void FrmMain::BtnStop_Click() { BtnStop->setText(StoppingCaption); }

void FrmMain::Command7_Click() {
    platform::ui::exec(*platform::ui::Forms::instance<FrmInstructions>());
}

void FrmMain::closeEvent(QCloseEvent* event) {
    // The import still runs below this event: it is asked to stop, and the window closes
    // once it has.
    if (importing_) {
        closeAsked_ = true;
        BtnStop_Click();
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

bool FrmMain::event(QEvent* event) {
    // Unloaded during an import (the program's end): the import stops at its next row.
    if (event->type() == platform::ui::Forms::unloadingEvent() && importing_) BtnStop_Click();
    return QWidget::event(event);
}

// ---- the row import

namespace {

using sheaflow::ImportField;
using sheaflow::ImportRecord;

// A table column name and the ImportRecord member it maps to, by pointer to member. Reading and
// writing walk the same six fields in the same order.
struct Column {
    const char* name;
    ImportField ImportRecord::*field;
};
const Column Columns[] = {
    {"Title", &ImportRecord::Title},           {"Surname", &ImportRecord::Surname},
    {"Firstname", &ImportRecord::Firstname},   {"Salutation", &ImportRecord::Salutation},
    {"ExternalID", &ImportRecord::ExternalID}, {"MobilePhone", &ImportRecord::MobilePhone},
};

// The row as it stands in the table, so a matched contact keeps what the sheet does not give.
ImportRecord loadRecord(const platform::db::RowSet& rs) {
    ImportRecord r;
    // Only each field's value is filled in; whether a field is written back depends on its set
    // flag, which the import rules decide.
    for (const Column& c : Columns) (r.*c.field).value = rs.text(QLatin1String(c.name));
    return r;
}

// Writes the fields the import set: a new row, or the row `key`.
void writeRecord(Connection& cn, const QString& table, const ImportRecord& r, qint64 key) {
    // With Surname and MobilePhone set and key 7, this builds "UPDATE t SET [Surname] = ?,
    // [MobilePhone] = ? WHERE ClientID = ?" with the values surname, phone, 7. With no key it
    // builds "INSERT INTO t ([Surname], [MobilePhone]) VALUES (?, ?)".
    QStringList names;
    QVariantList values;
    for (const Column& c : Columns) {
        const ImportField& f = r.*c.field;
        if (!f.set) continue;
        names << u'[' + QLatin1String(c.name) + u']';
        values << f.value;
    }
    // With no field set, nothing is written, not even an empty row.
    if (names.isEmpty()) return;
    // A key of 0 or less means no member was matched, so a new row is inserted.
    if (key > 0) {
        values << key;
        cn.execute(QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ") +
                       names.join(QStringLiteral(" = ?, ")) +
                       QStringLiteral(" = ? WHERE ClientID = ?"),
                   values);
    } else {
        cn.execute(QStringLiteral("INSERT INTO ") + table + QStringLiteral(" (") +
                       names.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (") +
                       QStringList(names.size(), QStringLiteral("?")).join(QStringLiteral(", ")) +
                       u')',
                   values);
    }
}

}  // namespace

// Imports the visible rows of the linked sheet into the group's member table, from the start row
// or from where a cut-short import stopped. Every return goes through end.
void FrmMain::GenericExcel(qint32 group) {
    // Held for the whole import: opening another file meanwhile does not pull it away.
    const std::shared_ptr<sheaflow::ISpreadsheet> sheet = workbook_;
    if (!sheet) {
        MsgBox(QStringLiteral("Please link on to the spreadsheet to import first."),
               platform::ui::Exclamation);
        return;
    }
    importing_ = true;
    // Set to the cell being worked on before each step, so a failure box names it.
    QString handled;  // the cell text the error box names
    // `what` the step does, said in the box when it fails: the error's own text may name only
    // the disk's trouble, not what the import was doing.
    const auto step = [&handled](const QString& what, const std::function<void()>& fn) {
        return platform::ui::RunStep(
            [&fn] {
                try {
                    fn();
                } catch (const RuntimeError& e) {
                    // A null where a text was wanted is no failure worth a question.
                    if (e.number() != platform::err::InvalidUseOfNull) throw;
                }
            },
            [&handled, &what](const RuntimeError& e) {
                QString why = e.description().trimmed();
                if (!why.endsWith(u'.')) why += u'.';
                return QStringLiteral("Error ") + what + QStringLiteral(": ") + why +
                       QStringLiteral("  ") + QString::number(e.number()) +
                       QStringLiteral("  (") + handled + u')';
            });
    };

    // When several columns are linked to External ID, the last one wins.
    int idColumn = -1;
    for (int c = 0; c < List1->count(); ++c)
        if (columnCode(c) == sheaflow::CodeExternalID) idColumn = c;

    const QString table = MDataAccess::GroupTable(group);
    Connection cn;
    MDataAccess::OpenJetDatabase(MDataAccess::GroupsPath, cn);
    int added = 0;
    int hiddenPassed = 0;  // rows the sheet hides, passed over
    // Closes the connection, hides Stop and clears importing_, so closeEvent lets the window go.
    // finished is false for a failed step, Cancel or a refusal, which say nothing more here. An
    // example of the finished text with 3 hidden rows: "3 rows hidden ... were not imported."
    const auto end = [&](bool finished) {
        cn.close();
        BtnStop->hide();
        importing_ = false;
        // Stopped because the window was unloaded: the program is ending, nothing more is said.
        if (platform::ui::Forms::isUnloaded(this)) return;
        if (finished && added == 0)
            MsgBox(QStringLiteral("Nothing was imported: no row of the spreadsheet from the start "
                                  "row on has data in the linked columns."),
                   platform::ui::Information);
        else if (finished)
            MsgBox(
                QStringLiteral("Finished.\r\nYou can now access this group from your SMS "
                               "Orlimar system.") +
                    (hiddenPassed == 0
                         ? QString()
                         : QStringLiteral("\r\n\r\n%1 hidden in the spreadsheet (by a "
                                          "filter or by hand) %2 not imported.")
                               .arg(hiddenPassed == 1 ? QStringLiteral("1 row")
                                                      : QStringLiteral("%1 rows").arg(hiddenPassed),
                                    hiddenPassed == 1 ? QStringLiteral("was")
                                                      : QStringLiteral("were"))),
                platform::ui::Information);
    };
    // The member table must be there before any row is read.
    if (step(QStringLiteral("reading the group's members in Groups.MDB"), [&] {
            // "WHERE 0" matches no row, so the query only shows that the table is there and can be
            // read.
            cn.query(QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" WHERE 0")).close();
        }) == StepOutcome::Aborted)
        return end(false);

    // Each row goes in with the import's progress, in one transaction: an import cut short goes
    // on from its first row not written.
    qint64 importId = 0;
    int resumeRow = 0;
    std::optional<sheaflow::CutImport> cut;
    if (step(QStringLiteral("reading how far an earlier import of this spreadsheet came"), [&] {
            sheaflow::EnsureImportProgress(cn);
            cut = sheaflow::CutImportOf(cn, group, sheetPath_);
        }) == StepOutcome::Aborted)
        return end(false);
    if (cut) {
        const int answer = MsgBox(
            QStringLiteral("An import of this spreadsheet into this group was cut short: the rows "
                           "before row %1 are in the group (%2 added).\r\n\r\nYes goes on from "
                           "row %1. No imports from the start row again, adding those rows a "
                           "second time.")
                .arg(cut->nextRow)
                .arg(cut->added),
            platform::ui::YesNoCancel | platform::ui::Question);
        // Cancel leaves the earlier progress record as it is, so the same question comes up next
        // time.
        if (answer == platform::ui::Cancel) return end(false);
        // Yes takes over the earlier id, next row and count, so the count and the 200 question
        // carry on. No ends that record, and a new one is begun below.
        if (answer == platform::ui::Yes) {
            importId = cut->id;
            resumeRow = cut->nextRow;
            added = cut->added;
        } else if (step(QStringLiteral("setting the earlier import aside"),
                        [&] { sheaflow::EndImport(cn, cut->id); }) == StepOutcome::Aborted) {
            return end(false);
        }
    }

    BtnStop->show();
    // The headings' row (row 1, unless the sheet hides it) is never imported; rows
    // above the start row are passed over without counting toward the run of empty rows.
    const double start = records::LeadingNumber(Text3->text());
    const int startRow = start < 1 ? 1 : start > sheaflow::MaxRows ? sheaflow::MaxRows : int(start);
    const int firstRow = std::max(resumeRow ? resumeRow : startRow, HeadingRow(*sheet) + 1);
    // A linked column made by formulas whose values the file does not hold would import its
    // members without them (or without the members): the import does not begin.
    if (const QString unread = unreadLinkedColumns(*sheet, firstRow); !unread.isEmpty()) {
        MsgBox(unread, platform::ui::Exclamation);
        return end(false);
    }
    // Only a new import gets a progress record here; a resumed one keeps the id it took over.
    if (!importId && step(QStringLiteral("noting the import's start in Groups.MDB"), [&] {
                         importId = sheaflow::BeginImport(cn, group, sheetPath_, firstRow);
                     }) == StepOutcome::Aborted)
        return end(false);
    // Ended as the user wanted (done, stopped, or "stop now"): nothing is left to tell.
    const auto ended = [&] {
        step(QStringLiteral("noting the import's end in Groups.MDB"),
             [&] { sheaflow::EndImport(cn, importId); });
    };
    const sheaflow::SalutationRule salutation =
        Check1->isChecked()   ? sheaflow::SalutationRule::Firstname
        : Check2->isChecked() ? sheaflow::SalutationRule::TitleSurname
                              : sheaflow::SalutationRule::None;
    // The column last seen linked to a name code. It starts at 0 and carries over from row to row;
    // it is used for the blank-name test and for the cell the error box names.
    int nameColumn = 0;
    int withoutData = 0;
    bool askToStop = added < ConfirmAdded;  // an import gone on from a cut one may be past it
    // column is the 0-based List1 row. For example, column 0 and row 5 read "A5".
    const auto cellOf = [&sheet](int column, int row) {
        return sheet->value(ColumnString(column + 1) + QString::number(row));
    };

    // r always runs from 1, even when resuming. Rows before firstRow are skipped only after the
    // stop and 200 checks, so Stop works there too.
    for (int r = 1;; ++r) {
        // Events run once per row, so Stop presses, closes and unloads are seen here.
        platform::doEvents();
        if (BtnStop->text() == StoppingCaption) {
            BtnStop->setText(QStringLiteral("Stop"));
            BtnStop->hide();
            break;
        }
        // Asked once, when the 200th member is in: the words say "200 imported".
        if (askToStop && added >= ConfirmAdded) {
            askToStop = false;
            if (MsgBox(QStringLiteral("200 imported - stop now (otherwise will import all data)"),
                       platform::ui::YesNo) == platform::ui::Yes)
                break;
        }
        // Passing MaxRows ends the import as finished.
        if (r > sheaflow::MaxRows) break;
        if (r < firstRow) continue;
        // The user sees only the rows a filter leaves; a hidden run of rows is no end of data.
        if (sheet->rowHidden(r)) {
            // A hidden row with any linked cell filled adds one to hiddenPassed for the closing
            // message. Hidden rows never touch the empty-row run.
            for (int c = 0; c < List1->count(); ++c)
                if (columnCode(c) != sheaflow::NotLinked && !cellOf(c, r).trimmed().isEmpty()) {
                    ++hiddenPassed;
                    break;
                }
            continue;
        }
        // Every visible row read adds one to the run, and a row with text in any column resets it.
        // So the 51st visible empty row in a row ends the import as finished.
        if (++withoutData > MaxRowsWithoutData) break;
        // Only a run of truly empty rows ends the data; a row with a phone is a contact
        // whatever names it has.
        bool rowHasText = false, rowHasPhone = false;
        for (int c = 0; c < List1->count(); ++c) {
            if (cellOf(c, r).trimmed().isEmpty()) continue;
            rowHasText = true;
            rowHasPhone = rowHasPhone || columnCode(c) == sheaflow::CodeMobilePhone;
        }
        if (!rowHasText) continue;
        withoutData = 0;
        handled = cellOf(nameColumn, r);
        // From startRow + 2 on, a row with a blank name cell and no phone is passed over. The rows
        // before that take no such test.
        if (r >= startRow + 2 && handled.trimmed().isEmpty() && !rowHasPhone) continue;
        platform::doEvents();

        ImportRecord record;
        qint64 key = 0;
        // With an External ID column, a member already stored with the same ID is loaded and its
        // ClientID kept as key, so the row updates that member instead of adding one.
        if (idColumn >= 0) {
            handled = cellOf(idColumn, r);
            const QString id = sheaflow::StoredExternalID(handled);
            if (!id.isEmpty() &&
                step(QStringLiteral("looking up External ID %1 in the group").arg(id), [&] {
                                     platform::db::RowSet rs =
                                         cn.query(QStringLiteral("SELECT * FROM ") + table +
                                                      QStringLiteral(" WHERE ExternalID = ?"),
                                                  {id});
                                     // No match leaves the record empty and the key 0, so the row
                                     // is inserted.
                                     if (rs.eof()) return;
                                     record = loadRecord(rs);
                                     key = rs.number(QStringLiteral("ClientID"));
                                 }) == StepOutcome::Aborted)
                return end(false);
        }

        bool marked = false;
        for (int c = 0; c < List1->count(); ++c) {
            const int code = columnCode(c);
            handled = cellOf(c, r);
            const QString v = handled.trimmed();
            platform::doEvents();
            if (sheaflow::IsNameCode(code)) nameColumn = c;
            // marked becomes true when any column's rule returns true. A row that no rule marks is
            // not written.
            if (sheaflow::ApplyImportRule(code, v, record)) marked = true;
        }
        // Applied before the marked test, so a salutation alone does not get a row written.
        sheaflow::ApplySalutation(salutation, record);

        if (!marked) continue;
        // handled goes back to the name cell, so a write error names the member rather than the
        // last cell read.
        handled = cellOf(nameColumn, r);
        bool written = false;
        if (step(QStringLiteral("writing row %1 of the spreadsheet into the group").arg(r), [&] {
                // The member row and the progress record go in one transaction. Next row r + 1 and
                // count added + 1 are stored only with the member they describe, so a resume
                // starts right after the last row written.
                cn.beginTransaction();
                try {
                    writeRecord(cn, table, record, key);
                    sheaflow::AdvanceImport(cn, importId, r + 1, added + 1);
                    cn.commit();
                } catch (...) {
                    // A failure rolls back both writes and rethrows, so RunStep shows the error
                    // and the import can end.
                    if (cn.inTransaction()) cn.rollback();
                    throw;
                }
                written = true;
            }) == StepOutcome::Aborted)
            return end(false);
        // added grows only after a commit, and the label shows the running total.
        if (written) Label4->setText(QStringLiteral("Added ") + QString::number(++added));
    }
    // Reached by Stop, "stop now", MaxRows or the run of empty rows. The progress record is ended
    // here, while the end(false) returns above leave it in place for a resume.
    ended();
    end(true);
}
