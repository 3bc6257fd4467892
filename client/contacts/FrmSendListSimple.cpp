#include "client/contacts/FrmSendListSimple.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>

#include "client/contacts/messagingadapter.h"
#include "client/contacts/seams.h"
#include "client/contacts/sendlists.h"
#include "client/contacts/windowbits.h"
#include "client/messaging/sentrows.h"
#include "client/records/basGeneral.h"
#include "client/records/datetext.h"
#include "client/recordwindows/windowlook.h"
#include "platform/db/connection.h"
#include "platform/ui/accessnames.h"
#include "platform/ui/enterkey.h"
#include "platform/ui/forms.h"
#include "platform/ui/grid.h"
#include "platform/ui/messagebox.h"
#include "platform/ui/pickers.h"

using platform::ui::MsgBox;
using recordwindows::Button;
namespace ui = platform::ui;

FrmSendListSimple::FrmSendListSimple(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("FrmSendListSimple"));
    setWindowTitle(QStringLiteral("Simple Message List Send"));
    PendingDelivery = platform::db::dateZero();
    // No Close or Cancel button: Esc closes the window as its close box does.
    ui::EscapeClosesWindow(this);
    contacts::PaintUnlessSkinned(this);

    VSFlexGrid1 = new ui::Grid(this);
    VSFlexGrid1->setCols(3);
    // The first column only marks the rows: no heading of its own (not a number), and narrow.
    VSFlexGrid1->setTextMatrix(0, 0, QString());
    VSFlexGrid1->setColumnWidth(0, 16);
    VSFlexGrid1->setTextMatrix(0, 1, QStringLiteral("To Phone"));
    VSFlexGrid1->setTextMatrix(0, 2, QStringLiteral("Message"));
    VSFlexGrid1->setColumnWidth(
        1, VSFlexGrid1->fontMetrics().horizontalAdvance(QStringLiteral("+610411111111")) + 16);
    // The message takes the width the window has, on the two lines each row is given.
    VSFlexGrid1->horizontalHeader()->setStretchLastSection(true);
    VSFlexGrid1->setWordWrap(true);
    VSFlexGrid1->setToolTip(QStringLiteral("Click to see the full message below."));
    VSFlexGrid1->setAccessibleName(QStringLiteral("Messages to send"));
    VSFlexGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    VSFlexGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    VSFlexGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    Text1 = new QPlainTextEdit(this);
    Text1->setTabChangesFocus(true);
    Text1->setToolTip(
        QStringLiteral("You can change this message before it is sent by editing it here."));
    Command7 = Button(QStringLiteral("Send "), this, true);
    Command7->setToolTip(QStringLiteral("Send the messages for immediate delivery"));
    MyButton1 = Button(QStringLiteral("Delayed Msg Delivery"), this);
    MyButton1->setToolTip(
        QStringLiteral("Sends the messages but they are not delivered to the Recipients until at "
                       "a later date and time you speciify."));
    Command6 = Button(QStringLiteral("Delete "), this);
    Command6->setToolTip(QStringLiteral("Deletes the selected message from the list"));
    Command4 = Button(QStringLiteral("Update This Message"), this);
    Command4->setVisible(false);

    auto* v = new QVBoxLayout(this);
    v->addWidget(VSFlexGrid1, 1);
    v->addWidget(ui::LabelFor(
        recordwindows::PlainLabel(
            QStringLiteral(
                "Message Preview      (you can edit this message before sending if you like)"),
            this),
        Text1));
    v->addWidget(Text1);
    auto* h = new QHBoxLayout;
    h->addWidget(Command4);
    h->addWidget(Command6);
    h->addStretch();
    h->addWidget(MyButton1);
    h->addWidget(Command7);
    v->addLayout(h);
    resize(640, 480);  // room for a message's line beside its number

    ChooseFile = [this](const QString& start) {
        return ui::PickOpenFile(
            this, QString(), start,
            QStringLiteral("Message List File (.CSV) (*.CSV);;All Files (*.*)"));
    };
    connect(Command7, &QPushButton::clicked, this, [this] { Command7_Click(); });
    sentRows_ = new messaging::SentRows(
        VSFlexGrid1->model(),
        [this](const std::vector<int>& reached, bool restGoesOn) {
            SendBrokeOff(reached, restGoesOn);
        },
        this);
    connect(MyButton1, &QPushButton::clicked, this, [this] { MyButton1_Click(); });
    connect(Command6, &QPushButton::clicked, this, [this] { Command6_Click(); });
    connect(Command4, &QPushButton::clicked, this, [this] { Command4_Click(); });
    connect(VSFlexGrid1, &ui::Grid::RowColChange, this, [this] { VSFlexGrid1_RowColChange(); });
    connect(Text1, &QPlainTextEdit::textChanged, this, [this] {
        if (!showingRow_) Command4->setVisible(true);
    });
}

void FrmSendListSimple::closeEvent(QCloseEvent* event) {
    event->accept();
    ui::Forms::unload(this);
}

void FrmSendListSimple::AAABuildList() {
    // Opened again while open: the window comes forward with the list it holds.
    show();
    raise();
    activateWindow();
    MsgBox(QStringLiteral("Please select the file that has the messages you want to send."),
           ui::Information);
    QString start = contacts::sending::Setting(SettingSection, SettingKey);
    if (start.isEmpty()) start = QStringLiteral("\\");
    // The setting keeps the last file itself; the dialog opens in its folder.
    const QFileInfo last(start);
    const QString startAt = last.exists()
                                ? last.absoluteFilePath()
                                : (last.absoluteDir().exists() ? last.absolutePath() : QString());
    const QString folder = QDir::currentPath();
    const QString path = ChooseFile(startAt);
    ClearPreview();
    QDir::setCurrent(folder);
    if (path.isEmpty()) return;
    {
        const QSignalBlocker block(Text1);
        Text1->setPlainText(path);
    }
    contacts::sending::SaveSetting(SettingSection, SettingKey, path);
    const QString shown = QDir::toNativeSeparators(path);
    // The same file listed twice would send each of its messages twice.
    const QString identity = QFileInfo(path).canonicalFilePath();
    if (!identity.isEmpty() && filesListed_.contains(identity)) {
        MsgBox(QStringLiteral("The messages of ") + shown +
                   QStringLiteral(" are already in the list; they are not added again."),
               ui::Information);
        ClearPreview();
        return;
    }
    QString text;
    std::vector<qsizetype> otherCodePage;
    try {
        text = basGeneral::ReadTextFile(path, &otherCodePage);
    } catch (const std::exception& e) {
        // An unreadable file adds nothing; the user hears why the list stays empty, and what
        // was wrong with the file where that is known (a list kept in the working folder is
        // refused there, and the refusal says where to move it).
        const auto* known = dynamic_cast<const platform::RuntimeError*>(&e);
        QString text = QStringLiteral("The file ") + shown + QStringLiteral(" could not be read.");
        if (known && !known->description().isEmpty())
            text += QStringLiteral("\r\n\r\n") + known->description();
        MsgBox(text, ui::Exclamation);
        ClearPreview();
        return;
    }
    // Text a DOS or Mac program wrote reads as punctuation among the letters in the Windows
    // code page: the writer of a list is not known, so no code page is guessed for it.
    if (!otherCodePage.empty()) {
        MsgBox(QStringLiteral("Line %1 of ").arg(otherCodePage.front()) + shown +
                   QStringLiteral(" is written in a DOS or Mac character set, which would turn "
                                  "its letters into other characters, so none of the file's "
                                  "messages was added.\r\n\r\nSave the file as UTF-8 (or "
                                  "Windows ANSI) text and open it again."),
               ui::Exclamation);
        ClearPreview();
        return;
    }
    const std::vector<contacts::MessageListEntry> entries = contacts::ParseMessageListText(text);
    // A list written in another layout reads as no message at all, or as entries run into
    // each other that would send one person's text to another: say which layout is read.
    if (entries.empty()) {
        MsgBox(QStringLiteral("No messages were found in ") + shown + QStringLiteral(".\r\n\r\n") +
                   ListLayoutHelp,
               ui::Information);
        ClearPreview();
        return;
    }
    const auto runOn = std::find_if(entries.begin(), entries.end(),
                                    [](const contacts::MessageListEntry& e) { return e.runOn; });
    if (runOn != entries.end()) {
        MsgBox(QStringLiteral("The message for +") + runOn->phone + QStringLiteral(" in ") + shown +
                   QStringLiteral(" is not in the layout this list reads, so none of the "
                                  "file's messages was added.\r\n\r\n") +
                   ListLayoutHelp,
               ui::Exclamation);
        ClearPreview();
        return;
    }
    // A file that ends inside its last entry is a copy that stopped short: what was read of
    // that message is not all of it, and adding the rest alone would send them again with
    // the whole file.
    const auto cut = std::find_if(entries.begin(), entries.end(),
                                  [](const contacts::MessageListEntry& e) { return e.cut; });
    if (cut != entries.end()) {
        MsgBox(QStringLiteral("The file ") + shown +
                   QStringLiteral(" ends inside the message for +") + cut->phone +
                   (cut->message.isEmpty() ? QStringLiteral(", before its text")
                                           : QStringLiteral(", before its closing quote")) +
                   QStringLiteral(": it was cut short, so none of its messages was added. Save or "
                                  "copy the whole file and open it again."),
               ui::Exclamation);
        ClearPreview();
        return;
    }
    // Each entry begins with "+": before a country code (no country's begins with 0) it is
    // the number's own and stays, so the number is never read as one of the site's country;
    // before a trunk 0 ("+0412...") it only marks the entry.
    for (const contacts::MessageListEntry& e : entries)
        AAAAddMessage(e.phone.isEmpty() || e.phone.startsWith(u'0') ? e.phone : u'+' + e.phone,
                      e.message);
    if (!identity.isEmpty()) filesListed_ << identity;
}

// The preview holds messages: a file that gave none leaves no path in it to be sent.
void FrmSendListSimple::ClearPreview() {
    const QSignalBlocker block(Text1);
    Text1->clear();
}

void FrmSendListSimple::AAAAddMessage(const QString& strNo, const QString& strMsg) {
    const int r = VSFlexGrid1->Rows();
    VSFlexGrid1->setRows(r + 1);
    VSFlexGrid1->setTextMatrix(r, 1, strNo);
    VSFlexGrid1->setTextMatrix(r, 2, strMsg);
    VSFlexGrid1->setRowHeight(r - 1, 2 * VSFlexGrid1->verticalHeader()->defaultSectionSize());
}

void FrmSendListSimple::VSFlexGrid1_RowColChange() {
    const int r = VSFlexGrid1->Row();
    showingRow_ = true;
    Text1->setPlainText(r >= 1 ? VSFlexGrid1->TextMatrix(r, 2) : QString());
    showingRow_ = false;
    Command4->setVisible(false);
}

void FrmSendListSimple::Command4_Click() {
    const int r = VSFlexGrid1->Row();
    if (r >= 1) VSFlexGrid1->setTextMatrix(r, 2, Text1->toPlainText());
}

void FrmSendListSimple::Command6_Click() {
    const int r = VSFlexGrid1->Row();
    if (r < 1) return;
    if (ui::AskBeforeDestroying(
            QStringLiteral("Delete ") +
            ui::RecordName({VSFlexGrid1->TextMatrix(r, 2)}, VSFlexGrid1->TextMatrix(r, 1)) +
            QStringLiteral(" from the Recipient List?")))
        VSFlexGrid1->removeRow(r - 1);
}

void FrmSendListSimple::Command7_Click() {
    if (VSFlexGrid1->Rows() < 2) {
        MsgBox(QStringLiteral("Nothing to send"), ui::Information);
        return;
    }
    SendSimpleList();
}

void FrmSendListSimple::SendSimpleList() {
    const auto account = contacts::sending::StoredAccount();
    if (!account) return;  // refused with its reason; the list stays to be sent again
    for (QWidget* w : std::initializer_list<QWidget*>{Command7, Command6, MyButton1, Text1})
        w->setEnabled(false);
    const QDateTime zero = platform::db::dateZero();
    const bool delayed = PendingDelivery.isValid() && PendingDelivery > zero;
    std::vector<contacts::sending::Record> records;
    for (int r = 1; r < VSFlexGrid1->Rows(); ++r) {
        auto rec = contacts::sending::NewRecord(2, *account);
        rec.Message = contacts::SimpleListMessageText(VSFlexGrid1->TextMatrix(r, 2));
        rec.ToPhone = VSFlexGrid1->TextMatrix(r, 1).trimmed();
        if (delayed) MSMS::SetDelivery(rec, PendingDelivery);
        rec.TimeZone = PendingTimeZone;
        sentRows_->add(rec.MsgID, r - 1);
        records.push_back(rec);
    }
    // Nothing was kept (the gate refused a line, or the database the run): nothing went, and
    // the list is hers to send again.
    if (!contacts::sending::SendRecords(std::move(records))) letSendAgain();
}

void FrmSendListSimple::letSendAgain() {
    for (QWidget* w : std::initializer_list<QWidget*>{Command7, Command6, MyButton1, Text1})
        w->setEnabled(true);
}

void FrmSendListSimple::SendBrokeOff(const std::vector<int>& reached, bool restGoesOn) {
    for (int row : reached) VSFlexGrid1->removeRow(row);
    if (!restGoesOn) letSendAgain();
    VSFlexGrid1_RowColChange();
}

void FrmSendListSimple::MyButton1_Click() {
    const QDateTime d = contacts::SelectDeliveryDate();
    const QDateTime zero = platform::db::dateZero();
    if (!d.isValid() || d < zero.addDays(1)) {
        MsgBox(QStringLiteral("Delayed Send Cancelled"), ui::Information);
        return;
    }
    if (d < QDateTime::currentDateTime()) {
        MsgBox(
            QStringLiteral("The specified delivery Date/Time has already passed. Please choose "
                           "a later date/time."));
        return;
    }
    const QString when = records::DeliveryConfirmationText(d);
    if (MsgBox(QStringLiteral("Please Confirm\r\nSend the messages on :-\r\n\r\n") + when,
               ui::YesNo | ui::Question) != ui::Yes) {
        MsgBox(QStringLiteral("Delayed Send Cancelled"), ui::Information);
        return;
    }
    PendingDelivery = d;
    PendingTimeZone = contacts::sending::TimeZoneSetting(QStringLiteral("4"));
    Command7_Click();
    // The records carry the moment once built; a refused send must not leave it for the next
    // "Send ", which is for immediate delivery.
    PendingDelivery = zero;
    PendingTimeZone = 0;
}
