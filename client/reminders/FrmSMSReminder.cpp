/*
 * Builds SMS appointment reminders from a template and sends them from a three-tab window:
 * choosing or writing the template, reviewing the merged messages, and editing the stored
 * templates. The AA* entry points and ShowRun fill the grid with recipients through addRow, pick
 * the merge-field list, the hidden columns and the template category, and set which tabs show.
 * Next Step merges the template into each row's hidden Message cell, and Send or Delayed Send
 * passes every row to reminders::SendMessages. sourceMode_ decides how Next Step builds,
 * templateCategory_ names the stored template list, and dayKey_ ties a day's run to the window
 * until it is sent or closed, when ListDone releases it.
 */
#include "client/reminders/FrmSMSReminder.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTextCursor>
#include <QVBoxLayout>
#include <utility>

#include "client/appointments/practicedata.h"
#include "client/messaging/sentrows.h"
#include "client/records/MListsGeneral.h"
#include "client/records/basGeneral.h"
#include "client/records/signedinaccount.h"
#include "client/recordwindows/FrmListsGeneral.h"
#include "client/reminders/FrmDateTimePick.h"
#include "client/reminders/clock.h"
#include "client/reminders/messagingadapter.h"
#include "client/reminders/reminderlog.h"
#include "client/reminders/reminderrun.h"
#include "client/reminders/sendsteps.h"
#include "platform/ui/accessnames.h"
#include "platform/ui/enterkey.h"
#include "platform/ui/forms.h"
#include "platform/ui/grid.h"
#include "platform/ui/messagebox.h"

namespace ui = platform::ui;

namespace {

// Template category of the Front Desk and Monet modes; ShowRun uses it for both of its runs.
const QString FrontDesk = QStringLiteral("Front_Desk");
// File the Kiv mode reads its template from and writes it back to on each build.
const QString TemplateFile = QStringLiteral("Template1.TPL");
// Shown when the template has fewer than three characters.
const QString BuildRefusal = QStringLiteral(
    "Please select a template from the Template List.\r\nOR\r\nWrite a template in the Template "
    "Editor box.");

// Grid columns. The modes hide columns by number, so these values must stay in this order: 1 is
// Sent, 2 Client No, 4 Surname, 9 the merged Message, and 10 to 12 the appointment's diary row,
// column and a spare.
enum Col {
    ColNo,
    ColSent,
    ColClientNo,
    ColForenames,
    ColSurname,
    ColDate,
    ColTime,
    ColStaff,
    ColPhone,
    ColMessage,
    ColAptRow,
    ColAptCol,
    ColSpare,
    ColCount
};

// Day count from 30 Dec 1899, so 2 gives 1 Jan 1900; ShowRun turns a QDate back into this count
// with daysTo.
QDate dayOfNumber(qint32 d) { return QDate(1899, 12, 30).addDays(d); }

}  // namespace

// The order is the order of the values: MergeFields and MergeRow pair the i-th field with the i-th
// value.
const QStringList& ReminderMergeFields() {
    static const QStringList f{QStringLiteral("<<Day>>"), QStringLiteral("<<Date>>"),
                               QStringLiteral("<<Time>>"), QStringLiteral("<<Clinician>>"),
                               QStringLiteral("<<Client Name>>")};
    return f;
}
const QStringList& HearAidMergeFields() {
    static const QStringList f{
        QStringLiteral("<<Day>>"),         QStringLiteral("<<Date>>"),
        QStringLiteral("<<Time>>"),        QStringLiteral("<<Resource>>"),
        QStringLiteral("<<Client Name>>"), QStringLiteral("<<Client Surname>>")};
    return f;
}
const QStringList& KivMergeFields() {
    static const QStringList f{QStringLiteral("<<Day>>"),
                               QStringLiteral("<<Date>>"),
                               QStringLiteral("<<Time>>"),
                               QStringLiteral("<<Practitioner>>"),
                               QStringLiteral("<<Client Firstname>>"),
                               QStringLiteral("<<Client Surname>>")};
    return f;
}

// Replaces each of the first six fields with the value at the same place, case-sensitively. A
// field with no value is removed: fields {"<<Day>>", "<<Date>>"} with values {"Mon"} turn "<<Day>>
// <<Date>>" into "Mon ". Empty field names are skipped, because replacing an empty string would
// insert the value between every character.
QString MergeFields(QString text, const QStringList& fields, const QStringList& values) {
    for (int i = 0; i < 6; ++i) {
        const QString field = i < fields.size() ? fields[i] : QString();
        if (field.isEmpty()) continue;
        text.replace(field, i < values.size() ? values[i] : QString(), Qt::CaseSensitive);
    }
    return text;
}

FrmSMSReminder::FrmSMSReminder() {
    setWindowTitle(QStringLiteral("SMS Appointment Reminders"));
    // Closing does not delete the window; closeEvent hands it to Forms::unload instead.
    setAttribute(Qt::WA_DeleteOnClose, false);
    platform::ui::EscapeClosesWindow(this);
    auto* outer = new QVBoxLayout(this);
    SSTab1 = new QTabWidget(this);
    outer->addWidget(SSTab1);

    // The builders create the widgets that the connections below use, so they must run first. The
    // order they are added in gives the tab indices 0, 1 and 2 that the other methods use.
    QWidget* p0 = buildTemplatePage();
    QWidget* p1 = buildReviewPage();
    QWidget* p2 = buildSetupPage();
    SSTab1->addTab(p0, QStringLiteral("Select Template To Use"));
    SSTab1->addTab(p1, QStringLiteral("Review Messages/Recipients and Send"));
    SSTab1->addTab(p2, QStringLiteral("Template Setup"));

    // Index 0 is the setup page's field list and button, index 1 the template page's; a double
    // click on a field adds it just as the button does.
    for (int i = 0; i < 2; ++i) {
        connect(Command1[i], &QPushButton::clicked, this, [this, i] { Command1_Click(i); });
        connect(List1[i], &QListWidget::itemDoubleClicked, this, [this, i] { Command1_Click(i); });
    }
    connect(Command2, &QPushButton::clicked, this, &FrmSMSReminder::Command2_Click);
    connect(Command3, &QPushButton::clicked, this, &FrmSMSReminder::Command3_Click);
    review_ = {VSFlexGrid1, TxtMergeCtrl, Command4, ColMessage};
    review_.connect(this);
    // After each send step the Send buttons follow pressAgain, and the count is read again because
    // the rows may have changed.
    review_.followSends(this, [this](bool pressAgain) {
        Command7->setEnabled(pressAgain);
        MyButton1->setEnabled(pressAgain);
        LblItemCount->setText(QStringLiteral("( %1 Items)").arg(VSFlexGrid1->Rows() - 1));
    });
    connect(Command4, &QPushButton::clicked, this, &FrmSMSReminder::Command4_Click);
    connect(Command6, &QPushButton::clicked, this, &FrmSMSReminder::Command6_Click);
    connect(Command7, &QPushButton::clicked, this, &FrmSMSReminder::Command7_Click);
    connect(Command8, &QPushButton::clicked, this, &FrmSMSReminder::Command8_Click);
    connect(MyButton1, &QPushButton::clicked, this, &FrmSMSReminder::MyButton1_Click);
    connect(LstTemplate, &QListWidget::currentRowChanged, this, &FrmSMSReminder::LstTemplate_Click);
    connect(CboTemplates, &QListWidget::currentRowChanged, this,
            &FrmSMSReminder::CboTemplates_Click);
    // Each edit is cut back to TemplateLimit characters.
    connect(TxtTemplate, &QPlainTextEdit::textChanged, this, [this] { limitLength(TxtTemplate); });
    connect(TxtTemplateSetup, &QPlainTextEdit::textChanged, this,
            [this] { limitLength(TxtTemplateSetup); });
    resize(760, 520);
}

// Page 0: the template to use.
QWidget* FrmSMSReminder::buildTemplatePage() {
    auto* p0 = new QWidget;
    auto* l0 = new QVBoxLayout(p0);
    StepLabels[0] = new QLabel(QStringLiteral(
        "STEP 1 Choose the message or type a new message to be used to build the appointment "
        "reminders"));
    StepLabels[1] = new QLabel(QStringLiteral("Select a Template to use for the Reminders"));
    StepLabels[2] = new QLabel(QStringLiteral("Edit OR Create Your Message Template below"));
    LstTemplate = new QListWidget;
    LstTemplate->setToolTip(QStringLiteral(
        "See Setup\\SMS Template Setup on the main menu to create your SMS Templates"));
    TxtTemplate = new QPlainTextEdit;
    TxtTemplate->setTabChangesFocus(true);
    // The step labels come and go; the list is named by what it holds.
    ui::NameControl(LstTemplate, QStringLiteral("Templates"));
    List1[1] = new QListWidget;
    Command1[1] = new QPushButton(QStringLiteral("<-- Add"));
    Command8 = new QPushButton(QStringLiteral("Next Step"));
    l0->addWidget(StepLabels[0]);
    l0->addWidget(StepLabels[1]);
    l0->addWidget(LstTemplate);
    l0->addWidget(StepLabels[2]);
    auto* row0 = new QHBoxLayout;
    auto* editor = new QVBoxLayout;
    editor->addWidget(ui::LabelFor(
        new QLabel(QStringLiteral("Appointment Reminder Template Editor")), TxtTemplate));
    editor->addWidget(TxtTemplate);
    auto* fields1 = new QVBoxLayout;
    fields1->addWidget(
        ui::LabelFor(new QLabel(QStringLiteral("Appointment Reminder Merge Fields")), List1[1]));
    fields1->addWidget(List1[1]);
    fields1->addWidget(Command1[1]);
    row0->addLayout(editor, 2);
    row0->addLayout(fields1, 1);
    l0->addLayout(row0);
    l0->addWidget(Command8);
    // The step prompts and the template list stay hidden until fillTemplatesAndShowPage0 shows
    // them for a list run.
    for (QLabel* l : StepLabels) l->hide();
    LstTemplate->hide();
    return p0;
}

// Page 1: review and send.
QWidget* FrmSMSReminder::buildReviewPage() {
    auto* p1 = new QWidget;
    auto* l1 = new QVBoxLayout(p1);
    auto* countRow = new QHBoxLayout;
    countRow->addWidget(new QLabel(QStringLiteral("List of Reminders that will be sent.")));
    LblItemCount = new QLabel;
    countRow->addWidget(LblItemCount);
    countRow->addStretch();
    l1->addLayout(countRow);
    VSFlexGrid1 = new ui::Grid;
    VSFlexGrid1->setAccessibleName(QStringLiteral("Reminders to send"));
    VSFlexGrid1->setCols(ColCount);
    VSFlexGrid1->setRows(1);
    // The Practitioner header is replaced by the mode's own header in prepareListMode; the blank
    // columns are hidden in every mode.
    const QStringList headers{QString(),
                              QStringLiteral("Sent"),
                              QStringLiteral("Client No"),
                              QStringLiteral("Forenames"),
                              QStringLiteral("Surname"),
                              QStringLiteral("Date"),
                              QStringLiteral("Time"),
                              QStringLiteral("Practitioner"),
                              QStringLiteral("Phone No"),
                              QString(),
                              QString(),
                              QString(),
                              QString()};
    for (int c = 0; c < ColCount; ++c) VSFlexGrid1->setTextMatrix(0, c, headers[c]);
    l1->addWidget(VSFlexGrid1, 1);
    auto* buttons = new QHBoxLayout;
    Command7 = new QPushButton(QStringLiteral("Send Reminders"));
    LblStep3 = new QLabel(QStringLiteral("Step 3 click here to send the reminders"));
    MyButton1 = new QPushButton(QStringLiteral("Delayed Send Of Reminders"));
    MyButton1->setToolTip(QStringLiteral(
        "Sends the messages but they are not delivered to the Recipients until at a later date "
        "and time you speciify."));
    Command6 = new QPushButton(QStringLiteral("Delete Reminder"));
    buttons->addWidget(LblStep3);
    buttons->addWidget(Command7);
    buttons->addWidget(MyButton1);
    buttons->addWidget(Command6);
    l1->addLayout(buttons);
    LblPreview = new QLabel(QStringLiteral(
        "Message Preview      (you can edit this message before sending if you like)"));
    TxtMergeCtrl = new QPlainTextEdit;
    TxtMergeCtrl->setTabChangesFocus(true);
    ui::LabelFor(LblPreview, TxtMergeCtrl);
    Command4 = new QPushButton(QStringLiteral("Update This Message"));
    Command4->hide();
    // Shown once Send is pressed; letSendAgain hides it again when nothing was kept.
    Label8 = new QLabel(QStringLiteral(
        "The reminders successfully sent are ticked and will be marked on the diary. (on return "
        "to the diary,  Click Refresh if you want to see the marks immediately)"));
    Label8->setWordWrap(true);
    Label8->hide();
    // Its text is also the running count: AAAMarkItemSent reads the leading number back and adds
    // one.
    LblSentCount = new QLabel;
    LblSentCount->hide();
    l1->addWidget(LblPreview);
    l1->addWidget(TxtMergeCtrl);
    l1->addWidget(Command4);
    l1->addWidget(Label8);
    l1->addWidget(LblSentCount);
    return p1;
}

// Page 2: template setup.
QWidget* FrmSMSReminder::buildSetupPage() {
    auto* p2 = new QWidget;
    auto* l2 = new QHBoxLayout(p2);
    auto* c0 = new QVBoxLayout;
    CboTemplates = new QListWidget;
    c0->addWidget(ui::LabelFor(new QLabel(QStringLiteral("Template List")), CboTemplates));
    Command2 = new QPushButton(QStringLiteral("Add New Template"));
    c0->addWidget(CboTemplates);
    c0->addWidget(Command2);
    auto* c1 = new QVBoxLayout;
    TxtTemplateSetup = new QPlainTextEdit;
    c1->addWidget(ui::LabelFor(new QLabel(QStringLiteral("Template")), TxtTemplateSetup));
    TxtTemplateSetup->setTabChangesFocus(true);
    Command3 = new QPushButton(QStringLiteral("Save as Standard Template"));
    c1->addWidget(TxtTemplateSetup);
    c1->addWidget(Command3);
    auto* c2 = new QVBoxLayout;
    List1[0] = new QListWidget;
    c2->addWidget(ui::LabelFor(
        new QLabel(QStringLiteral("Merge Fields for Appointment Reminder Messages")), List1[0]));
    Command1[0] = new QPushButton(QStringLiteral("< Add To Template"));
    c2->addWidget(List1[0]);
    c2->addWidget(Command1[0]);
    l2->addLayout(c0);
    l2->addLayout(c1, 2);
    l2->addLayout(c2);
    return p2;
}

// Cutting the text raises textChanged again, but the text is then at the limit, so that second
// call returns at once. The cursor goes to the end because setPlainText moves it to the start.
void FrmSMSReminder::limitLength(QPlainTextEdit* box) {
    const QString t = box->toPlainText();
    if (t.size() <= TemplateLimit) return;
    box->setPlainText(t.left(TemplateLimit));
    QTextCursor c = box->textCursor();
    c.movePosition(QTextCursor::End);
    box->setTextCursor(c);
}

// Each value goes into its own cell, so a TAB inside a name cannot move the columns after it.
void FrmSMSReminder::addRow(qint32 CNo, const QString& surname, const QString& firstName,
                            qint32 dDate, const QString& time, const QString& staff,
                            const QString& phone, qint16 aptRow, qint16 aptCol) {
    // Row 0 is the header, so the current row count is both the new row's index and the number
    // shown in its first cell; the first recipient gets 1.
    const int r = VSFlexGrid1->Rows();
    VSFlexGrid1->setRows(r + 1);
    const QString cells[ColCount] = {QString::number(r),
                                     QString(),
                                     QString::number(CNo),
                                     firstName,
                                     surname,
                                     reminders::ReminderDateText(dayOfNumber(dDate)),
                                     time,
                                     staff,
                                     phone,
                                     QString(),
                                     QString::number(aptRow),
                                     QString::number(aptCol),
                                     QString()};
    for (int c = 0; c < ColCount; ++c) VSFlexGrid1->setTextMatrix(r, c, cells[c]);
}

void FrmSMSReminder::AAAAddMonetRecipient(qint32 CNo, const QString& strSurname,
                                          const QString& strFirstName, qint32 dDate,
                                          const QString& strtime, const QString& strStaffName,
                                          const QString& strPhoneNo, qint16 iAptRow,
                                          qint16 iAptCol) {
    addRow(CNo, strSurname, strFirstName, dDate, strtime, strStaffName, strPhoneNo, iAptRow,
           iAptCol);
}

void FrmSMSReminder::AAAAddFrontDeskRecipient(qint32 CNo, const QString& strSurname,
                                              const QString& strFirstName, qint32 dDate,
                                              const QString& strtime, const QString& strStaffName,
                                              const QString& strPhoneNo, qint16 iAptRow,
                                              qint16 iAptCol) {
    addRow(CNo, strSurname, strFirstName, dDate, strtime, strStaffName, strPhoneNo, iAptRow,
           iAptCol);
}

void FrmSMSReminder::AAAAddRecipient(qint32 CNo, const QString& strSurname,
                                     const QString& strFirstName, qint32 dDate,
                                     const QString& strtime, qint32 lStaffNo,
                                     const QString& strPhoneNo, qint16 iAptRow, qint16 iAptCol) {
    // A staff number of 0 or less leaves the practitioner cell empty.
    const QString staff = lStaffNo > 0 ? MPracticeOrlimar::StaffName(lStaffNo) : QString();
    addRow(CNo, strSurname, strFirstName, dDate, strtime, staff, strPhoneNo, iAptRow, iAptCol);
}

void FrmSMSReminder::appendMergeList(const QStringList& fields) {
    List1[0]->addItems(fields);
    List1[1]->addItems(fields);
}

// Every column not in the list is shown, so a mode run after another one does not keep the earlier
// mode's hidden columns.
void FrmSMSReminder::hideColumns(const QList<int>& columns) {
    for (int c = 0; c < ColCount; ++c) VSFlexGrid1->setColHidden(c, columns.contains(c));
}

// sourceMode_ 2 makes Next Step build through BuildMonetMessages. When the template list is
// already filled, selecting its first row loads that template through LstTemplate_Click.
void FrmSMSReminder::prepareListMode(const Mode& mode) {
    sourceMode_ = 2;
    templateCategory_ = mode.category;
    VSFlexGrid1->setTextMatrix(0, ColStaff, mode.header);
    appendMergeList(*mode.fields);
    if (LstTemplate->count() > 0) LstTemplate->setCurrentRow(0);
    hideColumns(mode.hidden);
}

// Going to -1 and then to 0 raises currentRowChanged even when row 0 was already current, so the
// freshly filled list's first template always reaches the editor.
void FrmSMSReminder::fillTemplatesAndShowPage0() {
    MListsGeneral::FillListFromTable(LstTemplate, templateCategory_);
    SSTab1->setTabVisible(0, true);
    SSTab1->setTabVisible(1, true);
    SSTab1->setCurrentIndex(0);
    for (QLabel* l : StepLabels) l->show();
    LstTemplate->show();
    if (LstTemplate->count() > 0) {
        LstTemplate->setCurrentRow(-1);
        LstTemplate->setCurrentRow(0);
    }
    SSTab1->setTabVisible(2, false);
}

// With bDesignTemplates only the setup tab shows, filled from the same category; otherwise the
// template and review tabs show.
void FrmSMSReminder::listTemplateMode(const Mode& mode, bool bDesignTemplates) {
    prepareListMode(mode);
    if (bDesignTemplates) {
        MListsGeneral::FillListFromTable(CboTemplates, templateCategory_);
        SSTab1->setTabVisible(2, true);
        SSTab1->setCurrentIndex(2);
        SSTab1->setTabVisible(0, false);
        SSTab1->setTabVisible(1, false);
    } else {
        fillTemplatesAndShowPage0();
    }
    show();
    raise();
}

// Front Desk also hides Surname (4), which Monet and hearing-aid runs keep visible.
void FrmSMSReminder::AAFrontDeskReminders(bool bDesignTemplates) {
    listTemplateMode(
        {FrontDesk, QStringLiteral("Clinician"), &ReminderMergeFields(), {1, 2, 4, 9, 10, 11, 12}},
        bDesignTemplates);
}

void FrmSMSReminder::AAMonetReminders(bool bDesignTemplates) {
    listTemplateMode(
        {FrontDesk, QStringLiteral("Clinician"), &ReminderMergeFields(), {1, 2, 9, 10, 11, 12}},
        bDesignTemplates);
}

void FrmSMSReminder::AAHearAidReminders(bool bDesignTemplates) {
    listTemplateMode({QStringLiteral("Hear_Aid"),
                      QStringLiteral("Resource"),
                      &HearAidMergeFields(),
                      {1, 2, 9, 10, 11, 12}},
                     bDesignTemplates);
}

// Kiv mode reads its template from TemplateFile rather than a stored list, and sets no header or
// category of its own.
void FrmSMSReminder::AAKivReminders() {
    sourceMode_ = 1;
    appendMergeList(KivMergeFields());
    if (LstTemplate->count() > 0) LstTemplate->setCurrentRow(0);
    hideColumns({1, 9, 10, 11, 12});
    SSTab1->setTabVisible(2, false);
    SSTab1->setCurrentIndex(0);
    TxtTemplate->setPlainText(MPracticeOrlimar::ReadKivTemplate(TemplateFile));
    show();
}

void FrmSMSReminder::LstTemplate_Click() {
    // Each item holds its entry's id under Qt::UserRole, which GetEntryStrData uses to look up the
    // template text.
    QListWidgetItem* it = LstTemplate->currentItem();
    if (!it) return;
    TxtTemplate->setPlainText(
        MListsGeneral::GetEntryStrData(it->data(Qt::UserRole).toInt(), templateCategory_));
}

void FrmSMSReminder::CboTemplates_Click() {
    QListWidgetItem* it = CboTemplates->currentItem();
    if (!it) return;
    TxtTemplateSetup->setPlainText(
        MListsGeneral::GetEntryStrData(it->data(Qt::UserRole).toInt(), templateCategory_));
}

// Index 0 adds to the setup editor, index 1 to the reminder editor. The trailing space keeps the
// field apart from whatever is typed next.
void FrmSMSReminder::Command1_Click(int index) {
    QListWidget* list = List1[index];
    QPlainTextEdit* box = index == 0 ? TxtTemplateSetup : TxtTemplate;
    if (QListWidgetItem* it = list->currentItem()) box->insertPlainText(it->text() + u' ');
    box->setFocus();
}

void FrmSMSReminder::Command2_Click() {
    ui::Forms::instance<FrmListsGeneral>()->AAManageList(templateCategory_,
                                                         QStringLiteral("SMS Templates"));
    MListsGeneral::FillListFromTable(CboTemplates, templateCategory_);
}

// Trailing spaces are dropped before saving. Nothing is saved until a heading in the Template List
// is selected.
void FrmSMSReminder::Command3_Click() {
    QListWidgetItem* it = CboTemplates->currentItem();
    if (!it) {
        ui::MsgBox(
            QStringLiteral("You need to select a template heading to save this template under."),
            ui::OKOnly, QString(), this);
        return;
    }
    QString text = TxtTemplateSetup->toPlainText();
    while (text.endsWith(u' ')) text.chop(1);
    MListsGeneral::SetEntryStrData(it->data(Qt::UserRole).toInt(), templateCategory_, text);
}

// With trimmed, leading and trailing spaces do not count: "  ab  " is refused (2 characters) but
// passes untrimmed (6). Next Step checks the trimmed text and the builders check the raw text.
bool FrmSMSReminder::buildChecked(bool trimmed) {
    const QString t = TxtTemplate->toPlainText();
    if ((trimmed ? t.trimmed() : t).size() < 3) {
        ui::MsgBox(BuildRefusal, ui::OKOnly | ui::Information, QString(), this);
        return false;
    }
    return true;
}

// The pattern matches "<<" and ">>" with no angle brackets or line breaks between them. Each
// unknown name is listed once, and No is the default button, so Enter cancels the build.
bool FrmSMSReminder::unfilledFieldsAccepted() {
    // A field of another program's list (<<Resource>> of the hearing-aid list in a Front Desk
    // template) is not merged: the patients would get it as written.
    QStringList fields, unfilled;
    for (int i = 0; i < List1[1]->count(); ++i) fields << List1[1]->item(i)->text();
    static const QRegularExpression field(QStringLiteral("<<[^<>\\r\\n]*>>"));
    for (auto it = field.globalMatch(TxtTemplate->toPlainText()); it.hasNext();) {
        const QString name = it.next().captured();
        if (!fields.contains(name) && !unfilled.contains(name)) unfilled << name;
    }
    if (unfilled.isEmpty()) return true;
    return ui::MsgBox(QStringLiteral("The template holds %1, which this list does not fill: "
                                     "the messages would carry %2 as written.\r\n\r\nThe "
                                     "fields this list fills are %3.\r\n\r\nBuild the "
                                     "messages anyway?")
                          .arg(unfilled.join(QStringLiteral(", ")),
                               unfilled.size() == 1 ? QStringLiteral("it")
                                                    : QStringLiteral("them"),
                               fields.join(QStringLiteral(", "))),
                      ui::YesNo | ui::Exclamation | ui::DefaultButton2, QString(),
                      this) == ui::Yes;
}

// When no mode set sourceMode_ (neither 1 nor 2), the checks run but nothing is built.
void FrmSMSReminder::Command8_Click() {
    if (!buildChecked(true)) return;
    if (!unfilledFieldsAccepted()) return;
    if (sourceMode_ == 2)
        BuildMonetMessages();
    else if (sourceMode_ == 1)
        BuildKivMessages();
}

// Every row's message is merged again from the current template, which overwrites any edits made
// earlier in the preview. The review tab is enabled here, after being disabled by
// AAAReminderProcess.
void FrmSMSReminder::buildRows() {
    const int rows = VSFlexGrid1->Rows();
    for (int r = 1; r < rows; ++r) VSFlexGrid1->setTextMatrix(r, ColMessage, MergeRow(r));
    SSTab1->setTabEnabled(1, true);
    SSTab1->setCurrentIndex(1);
    LblItemCount->setText(QStringLiteral("( %1 Items)").arg(rows - 1));
}

void FrmSMSReminder::BuildMonetMessages() {
    if (!buildChecked(false)) return;
    buildRows();
}

// The template is saved before building. A failed save is reported and the build still goes on,
// because the messages come from the text on screen.
void FrmSMSReminder::BuildKivMessages() {
    if (!buildChecked(false)) return;
    try {
        MPracticeOrlimar::WriteKivTemplate(TemplateFile, TxtTemplate->toPlainText());
    } catch (const platform::RuntimeError& e) {
        // The messages are built from the text shown; only keeping it for next time failed.
        ui::MsgBox(e.description(), ui::OKOnly | ui::Exclamation);
    }
    buildRows();
}

// Rows outside the data rows give an empty message. The date goes to the merge as the grid's date
// text, and only the first six fields of the template page's list are used.
QString FrmSMSReminder::MergeRow(int row) const {
    if (row <= 0 || row >= VSFlexGrid1->Rows()) return QString();
    reminders::ReminderRow values;
    values.time = VSFlexGrid1->TextMatrix(row, ColTime);
    values.staff = VSFlexGrid1->TextMatrix(row, ColStaff);
    values.firstName = VSFlexGrid1->TextMatrix(row, ColForenames);
    values.surname = VSFlexGrid1->TextMatrix(row, ColSurname);
    QStringList fields;
    for (int i = 0; i < List1[1]->count() && i < 6; ++i) fields << List1[1]->item(i)->text();
    return reminders::MergeReminder(TxtTemplate->toPlainText(), fields,
                                    VSFlexGrid1->TextMatrix(row, ColDate), values);
}

void FrmSMSReminder::Command4_Click() { review_.UpdateCurrentMessage(); }

void FrmSMSReminder::Command6_Click() { review_.DeleteCurrentRow({ColForenames, ColSurname}, ColPhone, this); }

// Both Send buttons are turned off before sending so a second press cannot start another send;
// letSendAgain and the followSends callback turn them back on.
void FrmSMSReminder::Command7_Click() {
    Command7->setEnabled(false);
    MyButton1->setEnabled(false);
    LblPreview->hide();
    LblStep3->hide();
    TxtMergeCtrl->hide();
    Label8->show();
    if (VSFlexGrid1->Rows() > 1) SendAll();
}

// Every row carries the same delivery moment and zone, set by Delayed Send or by ShowRun. The name
// is forenames and surname joined by a space.
void FrmSMSReminder::SendAll() {
    std::vector<reminders::OutgoingMessage> messages;
    for (int r = 1; r < VSFlexGrid1->Rows(); ++r) {
        reminders::OutgoingMessage m;
        m.message = VSFlexGrid1->TextMatrix(r, ColMessage);
        m.toPhone = VSFlexGrid1->TextMatrix(r, ColPhone);
        m.toName = VSFlexGrid1->TextMatrix(r, ColForenames) + u' ' +
                   VSFlexGrid1->TextMatrix(r, ColSurname);
        m.deliverAt = sendAt_;
        m.timeZone = timeZone_;
        messages.push_back(m);
    }
    QStringList refused;
    std::vector<qint32> ids;
    reminders::RunStart started = reminders::RunStart::Failed;
    // The day's list goes as the day's run: the transaction that keeps it records the day.
    reminders::SendMessages(messages, showSendForm_, &refused, &ids, &started, dayKey_);
    reminders::ReportRefused(refused, QStringLiteral("Reminders not sent"), showSendForm_, this);
    if (started == reminders::RunStart::Failed) {
        // Nothing was kept, so nothing went (she was told why).
        letSendAgain();
        return;
    }
    // Each returned id is recorded against its place among the data rows, so ids must come back in
    // grid order.
    for (std::size_t i = 0; i < ids.size(); ++i) review_.sent->add(ids[i], int(i));
    // A list with no day run ends here. A day run is reported when another copy already finished
    // or holds it. Taking dayKey_ empties it, so closeEvent does not release the run a second
    // time.
    if (dayKey_.isEmpty()) return;
    if (started == reminders::RunStart::Finished || started == reminders::RunStart::HeldByOther)
        ui::MsgBox(QStringLiteral("These reminders were not sent again: the reminders of this "
                                  "day have been sent already, or are being sent, by another "
                                  "copy of SMS Orlimar working in the same folder."),
                   ui::OKOnly | ui::Information, windowTitle(), this);
    reminders::ListDone(std::exchange(dayKey_, {}));
}

void FrmSMSReminder::letSendAgain() {
    Command7->setEnabled(true);
    MyButton1->setEnabled(true);
    LblPreview->show();
    LblStep3->show();
    TxtMergeCtrl->show();
    Label8->hide();
}

// An empty key leaves any day run already held in place.
void FrmSMSReminder::TakeDayList(const QString& dayKey) {
    if (!dayKey.isEmpty()) dayKey_ = dayKey;
}

void FrmSMSReminder::MyButton1_Click() {
    if (reminders::AskDeliveryMoment(this, sendAt_, timeZone_)) Command7_Click();
}

// The review tab stays disabled until Next Step builds the messages.
void FrmSMSReminder::AAAReminderProcess() {
    Command7->setEnabled(true);
    MyButton1->setEnabled(true);
    SSTab1->setTabVisible(2, false);
    SSTab1->setTabEnabled(1, false);
    SSTab1->setCurrentIndex(0);
    show();
}

void FrmSMSReminder::AADesignTemplates() {
    SSTab1->setTabVisible(2, true);
    SSTab1->setCurrentIndex(2);
    SSTab1->setTabVisible(0, false);
    SSTab1->setTabVisible(1, false);
    show();
}

void FrmSMSReminder::AAAClearList() { VSFlexGrid1->setRows(1); }

// iItem counts data rows from 0, so its grid row is iItem + 1. A label reading "3 Items Sent"
// becomes "4 Items Sent".
void FrmSMSReminder::AAAMarkItemSent(qint16 iItem) {
    VSFlexGrid1->setTextMatrix(iItem + 1, ColSent, QStringLiteral("1"));
    const int n = static_cast<int>(records::LeadingNumber(LblSentCount->text())) + 1;
    LblSentCount->setText(QStringLiteral("%1 Items Sent").arg(n));
    LblSentCount->show();
}

void FrmSMSReminder::ShowRun(const std::vector<reminders::ReminderRow>& rows, const QDate& day,
                             const QDateTime& WhenToDeliver, bool hearAid, const QString& dayKey) {
    TakeDayList(dayKey);
    // The day goes through the same day count addRow uses, so each row shows that day. The rows
    // get client number 0 and diary position 0, 0.
    const qint32 d = static_cast<qint32>(QDate(1899, 12, 30).daysTo(day));
    for (const reminders::ReminderRow& r : rows)
        addRow(0, r.surname, r.firstName, d, r.time, r.staff, r.phone, 0, 0);
    // Both runs take their template from the Front Desk list.
    prepareListMode(
        {FrontDesk, QStringLiteral("Clinician"),
         hearAid ? &HearAidMergeFields() : &ReminderMergeFields(),
         hearAid ? QList<int>{1, 2, 9, 10, 11, 12} : QList<int>{1, 2, 4, 9, 10, 11, 12}});
    fillTemplatesAndShowPage0();
    // When the first stored template has at least three non-space characters, the messages are
    // built at once and the window opens on the review tab. The delivery moment is set after the
    // build; it is only read when sending.
    if (LstTemplate->count() > 0 && TxtTemplate->toPlainText().trimmed().size() >= 3)
        BuildMonetMessages();
    sendAt_ = WhenToDeliver;
    timeZone_ = reminders::StoredTimeZone();
    showSendForm_ = true;
    show();
    raise();
}

// A day run still held here was never sent, so it is released before the window is unloaded.
void FrmSMSReminder::closeEvent(QCloseEvent* event) {
    event->accept();
    // Closed unsent: she chose not to send the day's list.
    if (!dayKey_.isEmpty()) reminders::ListDone(std::exchange(dayKey_, {}));
    ui::Forms::unload(this);
}
