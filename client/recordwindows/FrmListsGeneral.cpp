/*
 * One dialog serves two modes, built from three stacked panels: Fra1 manages a list, Fra2 takes
 * the title for Add or Edit, and Fra3 chooses an entry and edits its template text. AAManageList
 * and ChooseFromList each fill their list box from the named table through MListsGeneral, run the
 * dialog modally and unload it afterwards. In manage mode, additions and deletions reach the store
 * at once. Title edits and reordering stay in List1 until Exit writes every row back. Choose mode
 * tracks which entry's text is shown (currentEntry_) and whether it was edited (changed_), and
 * asks about saving before that text is left. showPanel keeps the default button and the window
 * buttons in step with the panel on show.
 */
#include "client/recordwindows/FrmListsGeneral.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <algorithm>

#include "client/records/MListsGeneral.h"
#include "client/records/programend.h"
#include "client/recordwindows/listbox.h"
#include "client/recordwindows/windowlook.h"
#include "platform/ui/accessnames.h"
#include "platform/ui/enterkey.h"
#include "platform/ui/forms.h"
#include "platform/ui/messagebox.h"

using namespace recordwindows;
using platform::ui::MsgBox;

namespace {

// Each row keeps its entry number under Qt::UserRole. The index is not checked, so callers pass
// only an existing row.
qint32 itemData(const QListWidget* list, int index) {
    return list->item(index)->data(Qt::UserRole).toInt();
}

}  // namespace

FrmListsGeneral::FrmListsGeneral(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FrmListsGeneral"));
    platform::ui::EnterPressesFocusedButton(this);
    // No control box: the modes end through their own buttons only.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setWindowTitle(QStringLiteral("List Setup"));
    PaintBackground(this, LightBlue());

    Label1 = PlainLabel(QString(), this, true);
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(Label1);
    panels_ = new QStackedLayout;
    outer->addLayout(panels_, 1);

    Fra1 = new QFrame(this);
    Fra1->setObjectName(QStringLiteral("Fra1"));
    List1 = new ListBox(Fra1);
    CmndExit = Button(QStringLiteral("E&xit"), Fra1);
    CmndEdit = Button(QStringLiteral("E&dit"), Fra1);
    CmndEdit->setEnabled(false);
    CmndAdd = Button(QStringLiteral("&Add"), Fra1);
    CmndDelete = Button(QStringLiteral("De&lete"), Fra1);
    CmndDelete->setEnabled(false);
    CmdSeq[0] = Button(QStringLiteral("Up"), Fra1);
    CmdSeq[1] = Button(QStringLiteral("Down"), Fra1);
    Label5 = PlainLabel(QString(), Fra1);
    Label3 = PlainLabel(QString(), Fra1);
    Label3->setWordWrap(true);
    // Two lines are reserved for the wrapped table-name note, so setting it does not change the
    // layout height.
    Label3->setMinimumHeight(2 * Label3->fontMetrics().lineSpacing());
    auto* g1 = new QGridLayout(Fra1);
    g1->addWidget(List1, 0, 0, 6, 1);
    g1->addWidget(CmndAdd, 0, 1);
    g1->addWidget(CmndEdit, 1, 1);
    g1->addWidget(CmndDelete, 2, 1);
    g1->addWidget(CmdSeq[0], 3, 1);
    g1->addWidget(CmdSeq[1], 4, 1);
    g1->addWidget(CmndExit, 5, 1, Qt::AlignBottom);
    g1->addWidget(Label5, 6, 0, 1, 2);
    g1->addWidget(Label3, 7, 0, 1, 2);
    g1->setColumnStretch(0, 1);

    Fra2 = new QFrame(this);
    Fra2->setObjectName(QStringLiteral("Fra2"));
    Label2 = PlainLabel(QStringLiteral("Title"), Fra2);
    Text1 = new QLineEdit(Fra2);
    Text1->setMaxLength(40);
    CmndTitleOk = Button(QStringLiteral("Save"), Fra2);
    CmndTitleCancel = Button(QStringLiteral("&Cancel"), Fra2);
    platform::ui::LabelFor(Label2, Text1);
    auto* g2 = new QGridLayout(Fra2);
    g2->addWidget(Label2, 0, 0);
    g2->addWidget(Text1, 0, 1, 1, 2);
    g2->addWidget(CmndTitleOk, 1, 1);
    g2->addWidget(CmndTitleCancel, 1, 2);
    g2->setRowStretch(2, 1);

    Fra3 = new QFrame(this);
    Fra3->setObjectName(QStringLiteral("Fra3"));
    List2 = new ListBox(Fra3);
    CmndSelectOk = Button(QStringLiteral("O&k"), Fra3);
    CmndSelectCancel = Button(QStringLiteral("Cancel"), Fra3);
    Command1 = Button(QStringLiteral("Add/Edit Heading"), Fra3);
    Label4 = PlainLabel(QString(), Fra3);
    Label7 = PlainLabel(QStringLiteral("Template Text"), Fra3);
    TxtTemplate = new QPlainTextEdit(Fra3);
    TxtTemplate->setTabChangesFocus(true);
    TxtTemplate->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Label6 = PlainLabel(QStringLiteral("Merge Field"), Fra3);
    // The merge field label and list stay hidden until AAMergeFieldsListLoad adds the first field.
    Label6->hide();
    LstMergeField = new ListBox(Fra3);
    LstMergeField->setToolTip(QStringLiteral("Dbl Cick to insert"));
    LstMergeField->hide();
    platform::ui::LabelFor(Label7, TxtTemplate);
    platform::ui::LabelFor(Label6, LstMergeField);
    auto* g3 = new QGridLayout(Fra3);
    g3->addWidget(List2, 0, 0, 4, 1);
    g3->addWidget(CmndSelectOk, 0, 1);
    g3->addWidget(CmndSelectCancel, 1, 1);
    g3->addWidget(Command1, 2, 1);
    g3->addWidget(Label4, 4, 0, 1, 2);
    g3->addWidget(Label7, 5, 0);
    g3->addWidget(Label6, 5, 1);
    g3->addWidget(TxtTemplate, 6, 0);
    g3->addWidget(LstMergeField, 6, 1);
    g3->setColumnStretch(0, 1);

    for (QWidget* panel : {Fra1, Fra2, Fra3}) {
        PaintBackground(panel, LightBlue());
        panels_->addWidget(panel);
    }
    showPanel(Fra1);

    // currentRowChanged drives the handler, so row changes made in code update the buttons and
    // Label5 just as clicks do.
    connect(List1, &QListWidget::currentRowChanged, this, [this] { List1_Click(); });
    connect(CmndAdd, &QPushButton::clicked, this, [this] { CmndAdd_Click(); });
    connect(CmndEdit, &QPushButton::clicked, this, [this] { CmndEdit_Click(); });
    connect(CmndTitleOk, &QPushButton::clicked, this, [this] { CmndTitleOk_Click(); });
    connect(CmndTitleCancel, &QPushButton::clicked, this, [this] { CmndTitleCancel_Click(); });
    connect(CmndDelete, &QPushButton::clicked, this, [this] { CmndDelete_Click(); });
    for (int i = 0; i < 2; ++i)
        connect(CmdSeq[i], &QPushButton::clicked, this,
                [this, i] { MListsGeneral::MoveListItem(List1, i); });
    connect(CmndExit, &QPushButton::clicked, this, [this] { CmndExit_Click(); });
    connect(List2, &QListWidget::currentRowChanged, this, [this] { List2_Click(); });
    connect(TxtTemplate, &QPlainTextEdit::textChanged, this, [this] { TxtTemplate_Change(); });
    connect(LstMergeField, &QListWidget::itemDoubleClicked, this,
            [this] { LstMergeField_DblClick(); });
    connect(CmndSelectOk, &QPushButton::clicked, this, [this] { CmndSelectOk_Click(); });
    connect(CmndSelectCancel, &QPushButton::clicked, this, [this] { CmndSelectCancel_Click(); });
    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });

    FixSize(this, 5220, 5325);
}

void FrmListsGeneral::showPanel(QWidget* panel) {
    panels_->setCurrentWidget(panel);
    // Fra3's Ok is the default button only while Fra3 is visible.
    CmndSelectOk->setDefault(panel == Fra3);
    // Manage mode ends only through Exit, which Esc presses too.
    if (panel == Fra1)
        platform::ui::SetWindowButtons(this, nullptr, CmndExit);
    else if (panel == Fra2)
        platform::ui::SetWindowButtons(this, CmndTitleOk, CmndTitleCancel);
    else
        platform::ui::SetWindowButtons(this, CmndSelectOk, CmndSelectCancel);
}

// done(0) ends the modal loop with the rejected result, which neither mode's caller reads.
void FrmListsGeneral::finish() { done(0); }

// ---- manage mode

void FrmListsGeneral::AAManageList(const QString& strListName, const QString& strListTitle) {
    // Any name that cannot be a table name is refused here, before the store is asked.
    if (!MListsGeneral::IsValidListName(strListName)) {
        // A bad name still unloads the window, so a refused call leaves no hidden dialog behind.
        MsgBox(MListsGeneral::BadNameMessage);
        platform::ui::Forms::unload(this);
        return;
    }
    listName_ = strListName;
    // Label3 repeats the table name so the maintainer can find the underlying table.
    Label3->setText(QStringLiteral("(NB The table in the database is called ") + strListName);
    Label1->setText(strListTitle);
    platform::ui::NameControl(List1, strListTitle);
    platform::ui::NameControl(List2, strListTitle);
    showPanel(Fra1);
    // The dialog opens when the table could be read or, failing that, created. EnsureListTable is
    // tried only when filling fails.
    if (MListsGeneral::FillListFromTable(List1, listName_) ||
        MListsGeneral::EnsureListTable(listName_)) {
        // The dialog opens with no row chosen, so Edit and Delete stay disabled until the user
        // picks one.
        List1->setCurrentRow(-1);
        platform::ui::exec(*this);
    } else if (!records::ProgramEnding()) {  // after Abort the program is on its way out
        MsgBox(QStringLiteral("Unable to create a table to store ") + strListName +
               QStringLiteral(" entries."));
    }
    // Reached after the dialog closes and after a failed table setup alike, so manage mode always
    // unloads the window.
    platform::ui::Forms::unload(this);
}

void FrmListsGeneral::List1_Click() {
    const int i = List1->currentRow();
    CmndEdit->setEnabled(i >= 0);
    CmndDelete->setEnabled(i >= 0);
    // The label shows the list title and the entry number, e.g. "Groups - 12" for a row whose data
    // is 12, and is emptied when no row is chosen.
    Label5->setText(i < 0 ? QString()
                          : Label1->text() + QStringLiteral(" - ") +
                                QString::number(itemData(List1, i)));
}

void FrmListsGeneral::CmndAdd_Click() {
    showPanel(Fra2);
    // editMode_ tells CmndTitleOk_Click what to do with the title: 1 adds a new entry, 2 renames
    // the chosen row.
    editMode_ = 1;
    Text1->clear();
    Text1->setFocus();
}

void FrmListsGeneral::CmndEdit_Click() {
    const int i = List1->currentRow();
    if (i < 0) return;
    showPanel(Fra2);
    editMode_ = 2;
    Text1->setText(List1->item(i)->text());
    Text1->setFocus();
}

void FrmListsGeneral::CmndTitleOk_Click() {
    // The title is trimmed first, so a title of only spaces is refused like an empty one.
    const QString title = Text1->text().trimmed();
    if (title.isEmpty()) {
        MsgBox(QStringLiteral("Please enter a title for this entry."));
        return;
    }
    // The manage panel returns before the title is stored, so a failed add still leaves Fra1
    // showing.
    showPanel(Fra1);
    if (editMode_ == 1) {
        const qint32 n = MListsGeneral::AddListEntry(title, listName_, QString());
        // A number of zero or below means the store did not add the entry, and no row is created
        // for it.
        if (n <= 0) return;
        auto* item = new QListWidgetItem(title);
        item->setData(Qt::UserRole, n);
        List1->addItem(item);
        // The group member table is made only for entries added after bStartTable was set.
        if (bStartTable) MListsGeneral::CreateGroupTable(n);
    } else if (editMode_ == 2) {
        // A rename changes only the row's text here; the table gets it when Exit saves every row.
        if (QListWidgetItem* item = List1->currentItem()) item->setText(title);
    }
}

void FrmListsGeneral::CmndTitleCancel_Click() {
    showPanel(Fra1);
    Text1->clear();
}

void FrmListsGeneral::CmndDelete_Click() {
    const int i = List1->currentRow();
    if (i < 0) return;
    try {
        // The store is changed first, and the row is removed only after that succeeds.
        MListsGeneral::DeleteListEntry(itemData(List1, i), listName_);
    } catch (const platform::RuntimeError& e) {
        // The entry stays in the list, as it stays in the table.
        MsgBox(QStringLiteral("The entry could not be deleted.\r\n") + e.description(),
               platform::ui::Exclamation);
        return;
    }
    delete List1->takeItem(i);
    // After the row is removed, the selection is cleared and List1_Click is called directly. That
    // disables Edit and Delete and empties Label5 even when clearing the row emitted no signal.
    List1->setCurrentRow(-1);
    List1->clearSelection();
    List1_Click();
}

void FrmListsGeneral::CmndExit_Click() {
    for (int i = 0; i < List1->count(); ++i)
        MListsGeneral::SaveListEntry(itemData(List1, i), i + 1, List1->item(i)->text(), listName_);
    finish();
}

// ---- choose mode

qint32 FrmListsGeneral::ChooseFromList(const QString& strListName, const QString& strListTitle,
                                       qint32 lCurrentSelection, bool bAddNoSelectionLine,
                                       bool bLockEdits) {
    // The choose panel is shown first, so Fra3's Ok and Cancel act as the window buttons during
    // the modal run.
    showPanel(Fra3);
    listName_ = strListName;
    Label1->setText(strListTitle);
    platform::ui::NameControl(List1, strListTitle);
    platform::ui::NameControl(List2, strListTitle);
    {
        // Signals are blocked while the list is filled, so the fill and the inserted line do not
        // run List2_Click. That keeps it from asking about saving or loading template text for
        // passing rows.
        const QSignalBlocker quiet(List2);
        MListsGeneral::FillListFromTable(List2, listName_);
        if (bAddNoSelectionLine) {
            auto* item = new QListWidgetItem(NoSelectionLine);
            // The "(No Selection)" line carries data 0, which is what ChooseFromList returns when
            // it is chosen.
            item->setData(Qt::UserRole, 0);
            List2->insertItem(0, item);
        }
        List2->setCurrentRow(-1);
    }
    // This row change happens outside the blocker, so List2_Click runs and loads the template text
    // of the entry found for lCurrentSelection.
    List2->setCurrentRow(MListsGeneral::FindItemDataIndex(List2, lCurrentSelection));
    // Read-only also stops merge fields from being inserted, because LstMergeField_DblClick checks
    // it.
    if (bLockEdits) TxtTemplate->setReadOnly(true);
    setWindowTitle(strListTitle);
    platform::ui::exec(*this);
    // The result is read after the modal run ends. Cancel has already cleared the row by then,
    // which gives -1.
    const int i = List2->currentRow();
    const qint32 result = i < 0 ? -1 : itemData(List2, i);
    platform::ui::Forms::unload(this);
    return result;
}

void FrmListsGeneral::askToSaveTemplate(const QString& question) {
    // Nothing is asked when the text was not edited or no entry is shown.
    if (!changed_ || currentEntry_ < 0) return;
    if (MsgBox(question, platform::ui::YesNo | platform::ui::Question) == platform::ui::Yes)
        MListsGeneral::SetEntryStrData(currentEntry_, listName_, TxtTemplate->toPlainText());
    changed_ = false;  // answered once; the same edit is not asked about again
}

void FrmListsGeneral::List2_Click() {
    // Called from currentRowChanged, so the row has already moved while currentEntry_ still names
    // the entry whose text is on screen. A Yes therefore saves to the entry being left.
    askToSaveTemplate(QStringLiteral("The entry has changed.\r\nSave the change?"));
    const int i = List2->currentRow();
    if (i < 0) {
        CmndSelectOk->setEnabled(false);
        setTemplateText(QString());
        currentEntry_ = -1;
    } else {
        CmndSelectOk->setEnabled(true);
        const qint32 n = itemData(List2, i);
        Label4->setText(QStringLiteral("Selected item value is ") + QString::number(n));
        setTemplateText(MListsGeneral::GetEntryStrData(n, listName_));
        currentEntry_ = n;
    }
    // The freshly loaded text counts as unchanged.
    changed_ = false;
}

void FrmListsGeneral::setTemplateText(const QString& text) {
    // settingTemplate_ makes TxtTemplate_Change ignore text set in code, so loading an entry never
    // marks it changed.
    settingTemplate_ = true;
    // Stored text longer than TemplateLimit (459) is cut to 459 characters when shown.
    TxtTemplate->setPlainText(text.left(TemplateLimit));
    // lastTemplate_ is the last accepted text, which an over-limit edit is rolled back to.
    lastTemplate_ = TxtTemplate->toPlainText();
    settingTemplate_ = false;
}

void FrmListsGeneral::TxtTemplate_Change() {
    if (settingTemplate_) return;
    // Example: with 455 characters accepted, pasting 10 makes 465, which is over 459. With the
    // caret at 110 after the paste, over is 10, so the text returns to the 455 characters and the
    // caret to 100, where the paste began.
    if (TxtTemplate->toPlainText().size() > TemplateLimit) {
        // Over the limit: the edit is refused, as a box of limited length refuses the key.
        const int caret = TxtTemplate->textCursor().position();
        const int over = TxtTemplate->toPlainText().size() - lastTemplate_.size();
        settingTemplate_ = true;
        TxtTemplate->setPlainText(lastTemplate_);
        QTextCursor c = TxtTemplate->textCursor();
        // The clamp keeps the caret inside the restored text when the computed position falls
        // outside it.
        c.setPosition(std::clamp(caret - over, 0, int(lastTemplate_.size())));
        TxtTemplate->setTextCursor(c);
        settingTemplate_ = false;
        return;
    }
    lastTemplate_ = TxtTemplate->toPlainText();
    // Only an accepted user edit marks the text changed.
    changed_ = true;
}

void FrmListsGeneral::LstMergeField_DblClick() {
    QListWidgetItem* item = LstMergeField->currentItem();
    if (!item || TxtTemplate->isReadOnly()) return;
    // Inserting at the caret runs TxtTemplate_Change, so the field marks the text changed and is
    // refused if it would pass the limit.
    TxtTemplate->insertPlainText(item->text() + QLatin1Char(' '));
    TxtTemplate->setFocus();
}

void FrmListsGeneral::AAMergeFieldsListLoad(const QString& strTitle) {
    // Each call adds one field name. The list and its label show from the first call on.
    LstMergeField->addItem(strTitle);
    LstMergeField->show();
    Label6->show();
}

void FrmListsGeneral::CmndSelectOk_Click() {
    askToSaveTemplate(QStringLiteral("The Template has changed.\r\nSave this Change?"));
    // Any unsaved edit is asked about before the dialog closes as accepted.
    done(QDialog::Accepted);
}

void FrmListsGeneral::CmndSelectCancel_Click() {
    // Clearing the row makes ChooseFromList return -1. When a row was chosen, the row change also
    // runs List2_Click, which asks about an unsaved edit first.
    List2->setCurrentRow(-1);
    List2->clearSelection();
    done(QDialog::Rejected);
}

void FrmListsGeneral::Command1_Click() {
    askToSaveTemplate(QStringLiteral("The entry has changed.\r\nSave the change?"));
    // The entry is forgotten because the manager may delete or change it, and no later prompt may
    // save to it.
    changed_ = false;
    currentEntry_ = -1;
    // Whether the "(No Selection)" line is present is noted now, because refilling List2 removes
    // it.
    const bool hadNoSelectionLine =
        List2->count() > 0 && List2->item(0)->text() == NoSelectionLine && itemData(List2, 0) == 0;
    // A nested manage-mode dialog works on the same table and unloads itself when it ends.
    auto* manager = new FrmListsGeneral(this);
    // windowTitle() holds the list title that ChooseFromList set.
    manager->AAManageList(listName_, windowTitle());
    setTemplateText(QString());
    // Refilling chooses nothing, so it is no selection to handle.
    const QSignalBlocker quiet(List2);
    // The "(No Selection)" line is put back only when the refill succeeded and the line was there
    // before.
    if (MListsGeneral::FillListFromTable(List2, listName_) && hadNoSelectionLine) {
        auto* item = new QListWidgetItem(NoSelectionLine);
        item->setData(Qt::UserRole, 0);
        List2->insertItem(0, item);
    }
    // After the refill nothing is chosen, and with signals blocked List2_Click does not run for
    // it.
    List2->setCurrentRow(-1);
    List2->clearSelection();
}

void FrmListsGeneral::reject() {
    // click() runs CmndSelectCancel_Click, which ends the dialog. On the other panels reject does
    // nothing, so they end only through their own buttons.
    if (panels_->currentWidget() == Fra3) CmndSelectCancel->click();
}

// Closing from the title bar is always ignored.
void FrmListsGeneral::closeEvent(QCloseEvent* event) { event->ignore(); }
