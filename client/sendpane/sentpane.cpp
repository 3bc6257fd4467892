/*
 * Builds and drives the Sent Messages pane: a HistoryGrid filled from the SentSMSMessage table of
 * SMSLog.MDB, a grey box with the current row's details, and two rows of command buttons.
 * VSFGSent_Load checks that the log can be opened. It then either refreshes the rows already held,
 * when the model is paged and the same account is shown, or gives the model a new source built by
 * sentQuery. Changing the row and every delete end in VSFGSent_ShowSelected, so the details follow
 * what is left. Re-send, cancel and status requests each read the stored item again through
 * clsSentItem before they act.
 */
#include "client/sendpane/sentpane.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "client/messaging/FrmSendCancelMessage.h"
#include "client/messaging/FrmSendStatusRequest.h"
#include "client/messaging/contactlists.h"
#include "client/messaging/messagerecord.h"
#include "client/messaging/servicesettings.h"
#include "client/records/MPracticeOrlimar.h"
#include "client/records/clsSentItem.h"
#include "client/records/signedinaccount.h"
#include "client/recordwindows/FrmRepliesView.h"
#include "client/recordwindows/FrmReplyShow.h"
#include "client/recordwindows/windowlook.h"
#include "client/sendpane/csvexport.h"
#include "client/sendpane/historygrid.h"
#include "client/records/historyrows.h"
#include "client/sendpane/panebits.h"
#include "client/sendpane/panes.h"
#include "client/sendpane/sendpane.h"
#include "client/shell/FrmProcess.h"
#include "platform/base/events.h"
#include "platform/db/connection.h"
#include "platform/ui/forms.h"
#include "platform/ui/grid.h"
#include "platform/ui/messagebox.h"

namespace ui = platform::ui;

namespace sendpane {

using records::HistoryQuery;
using records::HistoryRows;

namespace {

// Passed to NoneChosen as the thing the user must pick when no row is chosen.
const QString ChosenMessage = QStringLiteral("a sent message");

using Kind = GridColumn::Kind;

// The grid's ten columns, in the order in which the row builder of sentQuery fills its cells. The
// other methods read some of them by index: 1 is When Sent, 2 Sent To, 3 Name, 4 the message, 5
// SentItemRecordNo, 6 the status and 8 When To Deliver. The first and last columns have no field
// and are always filled with empty text.
std::vector<GridColumn> sentColumns() {
    return {
        {QString(), QString(), 315},
        {QStringLiteral("WhenSent"), QStringLiteral("When Sent"), 1695, Kind::Date},
        {QStringLiteral("SentTo"), QStringLiteral("Sent To"), 1365},
        {QStringLiteral("Name"), QStringLiteral("Name"), 1020},
        {QString(), QStringLiteral("Message"), 3315},
        {QStringLiteral("SentItemRecordNo"), QStringLiteral("SentItemRecordNo"), 960, Kind::Number,
         true},
        {QStringLiteral("CurrentStatus"), QStringLiteral("Current Status"), 2640},
        {QStringLiteral("StatusLastChecked"), QStringLiteral("Status Last Checked"), 1800,
         Kind::Date},
        {QStringLiteral("WhenToDeliver"), QStringLiteral("When To Deliver"), 1800, Kind::Date},
        {QString(), QStringLiteral("MsgID"), 960, Kind::Text, true},
    };
}

// The record of a cancel or status request for one sent message; every other field empty.
MSMS::MessageRecord requestRecord(qint32 acNo, const SetupBoxes& boxes, qint32 msgId) {
    MSMS::MessageRecord r;
    // Cancel and status requests both use MsgType 3; the request code given later to
    // BuildRequestRecord (21 for a cancel, 31 for a status request) is what sets them apart.
    r.MsgType = 3;
    r.AcNo = acNo;
    // Only the sub-account comes from the signed-in account; the account number is the caller's,
    // read from the setup boxes for a cancel and from the account's text for a status request.
    r.SubAcNo = MSMS::CurrentAccount().SubAcNo;
    r.Password = boxes.password.trimmed();
    r.SubAcPassword = boxes.subAcPassword.trimmed();
    r.MsgID = msgId;
    r.ProgramCode = MSMS::ProgramCode;
    return r;
}

// Turns the "||" that stored messages use for line breaks back into CR LF for display, the reverse
// of WireMessage; for example "a||b" shows as two lines.
QString breaks(QString text) { return text.replace(QStringLiteral("||"), QStringLiteral("\r\n")); }

// The account's Sent Items, newest first; each column that can be sorted has an index of the
// account's rows by it (smslog.sql).
HistoryQuery sentQuery(const QVariantList& account) {
    HistoryQuery q;
    q.table = QStringLiteral("SentSMSMessage");
    q.key = QStringLiteral("SentItemRecordNo");
    q.fields = QStringLiteral(
        "DateSent, ToPhone, ToName, MessageSent, SentItemRecordNo, MessageStatus, "
        "MessageStatusLastUpdate, WhenToDeliver");
    q.where = QStringLiteral("SenderAcNo = ? AND SenderSubAcNo = ?");
    q.params = account;
    // Maps a grid column index to the SQL expressions it sorts by. The Message column sorts first
    // by its first 20 characters, ignoring case, and then by the full text. Columns 0, 5 and 9
    // have no entry.
    q.orderBy = {{1, {QStringLiteral("DateSent")}},
                 {2, {QStringLiteral("ToPhone")}},
                 {3, {QStringLiteral("ToName")}},
                 {4,
                  {QStringLiteral("substr(MessageSent, 1, 20) COLLATE NOCASE"),
                   QStringLiteral("MessageSent")}},
                 {6, {QStringLiteral("MessageStatus")}},
                 {7, {QStringLiteral("MessageStatusLastUpdate")}},
                 {8, {QStringLiteral("WhenToDeliver")}}};
    // Only the Sent To, Name and Status columns take part in a search.
    q.searchable = {2, 3, 6};
    // Starts sorted on When Sent (column 1), newest first.
    q.column = 1;
    q.order = Qt::DescendingOrder;
    // Builds one grid row per record, cell by cell in the order of sentColumns. Stored dates go
    // through StoredDateToGrid, which skips a date parse for the common stored form.
    q.row = [](const platform::db::RowSet& rs) {
        const QString deliver = rs.text(QStringLiteral("WhenToDeliver"));
        GridRow r;
        r.cells.reserve(10);
        // A delivery year of 2000 or earlier shows as "Immediate". That covers the unset date
        // 1899-12-30 and an empty field, whose year is 0, and CancelRefusal later refuses such
        // rows. For example, "2024-03-05 14:07:00" shows as "05/03/2024 02:07 PM".
        r.cells << QString() << StoredDateToGrid(rs.text(QStringLiteral("DateSent")))
                << rs.text(QStringLiteral("ToPhone")) << rs.text(QStringLiteral("ToName"))
                << rs.text(QStringLiteral("MessageSent"))
                << rs.text(QStringLiteral("SentItemRecordNo"))
                << rs.text(QStringLiteral("MessageStatus"))
                << StoredDateToGrid(rs.text(QStringLiteral("MessageStatusLastUpdate")))
                << (StoredYear(deliver) > 2000 ? StoredDateToGrid(deliver)
                                               : QStringLiteral("Immediate"))
                << QString();
        return r;
    };
    return q;
}

}  // namespace

// Builds the widgets on a pane parented to the given widget, lays them out and wires the grid and
// button signals to their handlers. setup and send are held by reference, so both must outlive
// this object.
SentPane::SentPane(QWidget* parent, const setuppane::SetupPane& setup, SendPane& send)
    : QObject(parent), setup_(setup), send_(send) {
    setObjectName(QStringLiteral("SentPane"));
    vsElastic2 = new QWidget(parent);
    vsElastic2->setObjectName(QStringLiteral("vsElastic2"));
    vsElastic2->setAutoFillBackground(true);
    QWidget* pane = vsElastic2;
    VSFGSent = new HistoryGrid(sentColumns(), -1, pane);
    VSFGSent->setObjectName(QStringLiteral("VSFGSent"));
    // The key column is looked up by field name, so it stays right if the columns in sentColumns
    // are reordered.
    VSFGSent->setKeyColumn(VSFGSent->ColIndex(QStringLiteral("SentItemRecordNo")));
    VSFGSent->setToolTip(QStringLiteral("Dbl Click or press Return or Space Bar to View"));
    Text4 = new QPlainTextEdit(pane);
    Text4->setTabChangesFocus(true);
    Text4->setObjectName(QStringLiteral("Text4"));
    Text4->setAccessibleName(QStringLiteral("The message chosen"));
    VSFGSent->setAccessibleName(QStringLiteral("Sent Messages"));
    Text4->setStyleSheet(QStringLiteral("background-color: #E0E0E0;"));
    BnExportSent =
        recordwindows::NamedButton(pane, "BnExportSent", QStringLiteral("Export Sent Messages"));
    MyButton3 = recordwindows::NamedButton(pane, "MyButton3", QStringLiteral("Delete Selected"));
    MyButton4 = recordwindows::NamedButton(pane, "MyButton4", QStringLiteral("Delete All"));
    BtnCancelSend =
        recordwindows::NamedButton(pane, "BtnCancelSend", QStringLiteral("Cancel Delayed Send"));
    BtnCheckStatus =
        recordwindows::NamedButton(pane, "BtnCheckStatus", QStringLiteral("Check Status"));
    MyButton15 = recordwindows::NamedButton(pane, "MyButton15", QStringLiteral("Re-Send Selected"));
    MyButton16 = recordwindows::NamedButton(pane, "MyButton16", QStringLiteral("View Replies"));

    auto* v = new QVBoxLayout(pane);
    auto* label = new QLabel(QStringLiteral("Sent Messages"), pane);
    label->setObjectName(QStringLiteral("Label24"));
    v->addWidget(label);
    v->addWidget(VSFGSent, 3);
    v->addWidget(Text4, 1);
    // Two rows of commands, so each caption is whole on an 800x600 screen: those about one
    // message, then those that delete or export.
    for (const auto& commands :
         {std::initializer_list<QPushButton*>{MyButton15, MyButton16, BtnCancelSend,
                                              BtnCheckStatus},
          std::initializer_list<QPushButton*>{MyButton3, MyButton4, BnExportSent}}) {
        auto* row = new QHBoxLayout;
        for (QPushButton* b : commands) row->addWidget(b);
        row->addStretch(1);
        v->addLayout(row);
    }

    connect(VSFGSent, &HistoryGrid::RowColChange, this, [this] { VSFGSent_ShowSelected(); });
    connect(VSFGSent, &HistoryGrid::openRequested, this, [this] { VSFGSent_OpenItem(); });
    // Any change that leaves more than 30000 characters empties the whole box, not just the
    // excess.
    connect(Text4, &QPlainTextEdit::textChanged, this, [this] {
        if (Text4->toPlainText().size() > 30000) Text4->clear();
    });
    connect(BnExportSent, &QPushButton::clicked, this, [this] { BnExportSent_Click(); });
    connect(MyButton3, &QPushButton::clicked, this, [this] { MyButton3_Click(); });
    connect(MyButton4, &QPushButton::clicked, this, [this] { MyButton4_Click(); });
    connect(BtnCancelSend, &QPushButton::clicked, this, [this] { BtnCancelSend_Click(); });
    connect(BtnCheckStatus, &QPushButton::clicked, this, [this] { SentItemsStatusCheck(); });
    connect(MyButton15, &QPushButton::clicked, this, [this] { MyButton15_Click(); });
    connect(MyButton16, &QPushButton::clicked, this, [this] { MyButton16_Click(); });
}

// Reads a row's cell by the column's field name, so callers need not know its index.
QString SentPane::cell(int row, const QString& key) const {
    return VSFGSent->TextMatrix(row, VSFGSent->ColIndex(key));
}

void SentPane::VSFGSent_Load() {
    platform::db::Connection cn;
    // The connection is opened only to check that the log can be reached and is closed again at
    // once; the rows come through HistoryRows. On failure the grid keeps what it showed.
    if (!MPracticeOrlimar::OpenJetDatabase(QStringLiteral("SMSLog.MDB"), cn)) {
        ui::MsgBox(QStringLiteral("Unable to access the Sent Items log."),
                   ui::OKOnly | ui::Critical);
    } else {
        cn.close();
        const auto& account = MSMS::CurrentAccount();
        // The trimmed account number text and the sub-account number are the two parameters of
        // sentQuery's where clause. Comparing them with shownAccount_ decides between a refresh
        // and a new source.
        const QVariantList params{account.AcNoText.trimmed(), static_cast<int>(account.SubAcNo)};
        HistoryModel* model = VSFGSent->gridModel();
        if (model->paged() && params == shownAccount_) {
            // Her rows stay where they are: a batch's new messages come in on top, and the
            // rows held are read again for their status.
            VSFGSent->refresh();
        } else {
            shownAccount_ = params;
            // On a first load or a change of account, the model gets a query for this account,
            // keyed by SentItemRecordNo.
            model->setSource(std::make_unique<HistoryRows>(sentQuery(params)),
                             VSFGSent->ColIndex(QStringLiteral("SentItemRecordNo")));
        }
        // Sent To and Name (columns 2 and 3) are widened to fit their text.
        ui::WidenColumnsToFit(VSFGSent, {2, 3});
    }
    // The details follow the row the reload kept, and clear when its message is gone.
    VSFGSent_ShowSelected();
}

// Clears the details when the grid holds only its header row (Rows() below 2) or the current row
// is row 0. Otherwise it shows the date sent, delivery time, status, phone and name, then the
// message with its "||" breaks turned into lines.
void SentPane::VSFGSent_ShowSelected() {
    const int r = VSFGSent->Row();
    if (VSFGSent->Rows() < 2 || r == 0) {
        Text4->clear();
        return;
    }
    const auto c = [&](int col) { return VSFGSent->TextMatrix(r, col); };
    Text4->setPlainText(QStringLiteral("When Sent : ") + c(1) +
                        QStringLiteral("     For Delivery At : ") + c(8) +
                        QStringLiteral("    Status : ") + c(6) + QStringLiteral("\r\n") +
                        QStringLiteral("Sent To      : ") + c(2) + QStringLiteral(" - ") + c(3) +
                        QStringLiteral("\r\n\r\n") + breaks(c(4)));
}

// Opens the shared FrmReplyShow with the When Sent, Sent To and message cells of the current row;
// a current row of 0 or less only clears the details.
void SentPane::VSFGSent_OpenItem() {
    const int r = VSFGSent->Row();
    if (r <= 0) {
        Text4->clear();
        return;
    }
    ui::Forms::instance<FrmReplyShow>()->AAAReply(VSFGSent->TextMatrix(r, 1),
                                                  VSFGSent->TextMatrix(r, 2),
                                                  breaks(VSFGSent->TextMatrix(r, 4)), 1);
}

// Delete Selected. It asks once, naming the contact for a single row or giving the count for
// several, then deletes each chosen row from the log and from the grid.
void SentPane::MyButton3_Click() {
    const auto chosen = VSFGSent->SelectedRows();
    const int n = static_cast<int>(chosen.size());
    // With none chosen she is told so, and the details below are shown afresh all the same.
    NoneChosen(n == 0, ChosenMessage);
    bool yes = false;
    if (n == 1)
        yes = ui::AskBeforeDestroying(
            QStringLiteral("Are you SURE you want to delete ") +
            ui::RecordName({VSFGSent->TextMatrix(chosen.front(), 3)},
                           VSFGSent->TextMatrix(chosen.front(), 2)));
    else if (n >= 2)
        yes = ui::AskBeforeDestroying(
            QStringLiteral("Are you SURE you want to delete the %1 selected Sent Messages?")
                .arg(n));
    if (yes) {
        try {
            // Rows go from the bottom up, so the numbers of those still to go stay put.
            auto rows = VSFGSent->SelectedRows();
            std::sort(rows.begin(), rows.end(), std::greater<>());
            for (int row : rows) {
                clsSentItem item;
                // Column 5 holds SentItemRecordNo, the key by which the log record is deleted.
                item.SentItemRecordNo(VSFGSent->TextMatrix(row, 5).toInt());
                item.Delete();
                // Each row leaves the grid right after its own delete, so if a delete throws, the
                // grid and the log still agree: the rows not yet reached stay listed.
                VSFGSent->removeRow(row);
            }
        } catch (const platform::RuntimeError& e) {
            ui::MsgBox(
                QStringLiteral("The message could not be deleted from the Sent Items log.\r\n") +
                    e.description(),
                ui::OKOnly | ui::Critical);
        }
    }
    VSFGSent_ShowSelected();
}

// Delete All. It deletes every row the grid holds or can still fetch, in runs, and says afterwards
// that the daily backup still holds them.
void SentPane::MyButton4_Click() {
    // Runs events while it works: the window stays until it returns.
    const platform::WindowAtWork atWork(VSFGSent->window());
    if (ui::AskBeforeDestroying(
            QStringLiteral("Are you SURE you want to delete ALL displayed items from the log?"))) {
        bool deleted = false;
        try {
            // From the bottom up, a transaction for each run of rows: the grid loses a run only
            // once the log has, so a stop between runs (the window unloaded, the program's
            // Exit) leaves the two agreeing, with the rows still listed still kept.
            constexpr int RunOfRows = 500;
            // With only the header left, the grid is asked to fetch further rows; the loop ends
            // when it brings none.
            while (VSFGSent->Rows() > 1 || VSFGSent->fetchFurther()) {
                const int last = VSFGSent->Rows() - 1;
                // With 1201 rows (header plus 1200), the runs are rows 1200 down to 701, then 700
                // down to 201, then 200 down to 1. first never goes below 1, so the header row is
                // never removed.
                const int first = std::max(1, last - RunOfRows + 1);
                std::vector<qint32> keys;
                for (int r = last; r >= first; --r)
                    keys.push_back(VSFGSent->TextMatrix(r, 5).toInt());
                // When DeleteAll returns false, the loop ends with that run still listed. The
                // backup note still shows if an earlier run was deleted.
                if (!clsSentItem::DeleteAll(keys)) break;
                deleted = true;
                for (int r = last; r >= first; --r) VSFGSent->removeRow(r);
                platform::doEvents();
                // If the window was unloaded while events ran, the method returns at once, without
                // the backup note or a refresh of the details.
                if (ui::Forms::isUnloaded(VSFGSent->window())) return;
            }
        } catch (const platform::RuntimeError& e) {
            ui::MsgBox(QStringLiteral(
                           "The messages could not all be deleted from the Sent Items log.\r\n") +
                           e.description(),
                       ui::OKOnly | ui::Critical);
        }
        if (deleted) ui::MsgBox(BackupHoldsDeleted, ui::OKOnly | ui::Information);
    }
    VSFGSent_ShowSelected();
}

// Re-Send Selected. It reloads the current row's item, adds its recipient to the Send pane's list,
// puts the message back without its signature texts and asks for the Send pane to be shown.
void SentPane::MyButton15_Click() {
    const int r = VSFGSent->Row();
    if (NoneChosen(VSFGSent->Rows() < 2 || r < 1, ChosenMessage)) return;
    clsSentItem item;
    item.LoadEntry(cell(r, QStringLiteral("SentItemRecordNo")).toInt(), 0);
    // When the stored phone has fewer than four characters, nothing is added and no message is
    // shown.
    if (item.ToPhone().size() < 4) return;
    SendPane* send = &send_;
    // Built as phone, blank, separator, blank and name, with the separator kept even when the name
    // is empty.
    send->AAAAdd2Send2List(item.ToPhone() + u' ' + EntrySeparator + u' ' + item.ToName(),
                           item.ContactID());
    QString text = item.MessageSent();
    // The contact's own signature texts are tried first; only when StripAutoSign returns false are
    // the window's texts, as they are now, taken off instead.
    if (!MSMS::StripAutoSign(text, item.ContactID()))
        text = StripWindowAutoSign(text, send->WindowAutoSign());
    send->TxtMessage->setPlainText(breaks(text));
    emit sendPaneWanted();
    send->TxtMessage->setFocus();
}

// View Replies. It uses only the first chosen row and passes its message ID and the details box's
// current text to the replies window; if the item no longer loads, nothing happens.
void SentPane::MyButton16_Click() {
    const auto chosen = VSFGSent->SelectedRows();
    if (NoneChosen(chosen.empty(), ChosenMessage)) return;
    clsSentItem item;
    if (!item.LoadEntry(VSFGSent->TextMatrix(chosen.front(), 5).toInt(), 0)) return;
    ui::Forms::instance<FrmRepliesView>()->AAAShowReplies(item.MsgID(), Text4->toPlainText());
}

void SentPane::BnExportSent_Click() { ExportGridAndSay(*VSFGSent, ExportPrefix); }

// ---- Cancel and status requests ----------------------------------------------------------------

void SentPane::BtnCancelSend_Click() {
    const int r = VSFGSent->Row();
    const QString refusal =
        CancelRefusal(cell(r, QStringLiteral("WhenToDeliver")), background::CurrentClock().now());
    if (refusal == NotDelayedMessage) {
        ui::MsgBox(refusal, ui::OKOnly | ui::Exclamation);
        return;
    }
    if (!refusal.isEmpty()) {
        ui::MsgBox(refusal, ui::OKOnly);
        return;
    }
    const qint32 key = cell(r, QStringLiteral("SentItemRecordNo")).toInt();
    clsSentItem item;
    // The item is read again from the log by its key, so a message deleted meanwhile is reported
    // instead of a request being sent.
    if (!item.LoadEntry(key, 0)) {
        ui::MsgBox(VanishedMessage, ui::OKOnly | ui::Exclamation);
        return;
    }
    const SetupBoxes boxes = ReadSetupBoxes(setup_);
    qint32 acNo = 0;
    // On false the cancel ends here; the account number is taken from the setup boxes.
    if (!SetupAccountNumber(boxes, acNo, QStringLiteral("the cancel request cannot be sent.")))
        return;
    const MSMS::MessageRecord record = requestRecord(acNo, boxes, item.MsgID());
    QString line, why;
    // Request code 21 builds the cancel line; if it fails, the box shows the reason
    // BuildRequestRecord gave.
    if (!MSMS::BuildRequestRecord(21, record, line, &why)) {
        ui::MsgBox(QStringLiteral("The cancel request cannot be sent: ") + why,
                   ui::OKOnly | ui::Exclamation);
        return;
    }
    // The line, the service's message ID and the log key go to the single cancel window.
    ui::Forms::instance<FrmSendCancelMessage>()->AAASendCancelMessage(false, line, item.MsgID(),
                                                                      key);
}

void SentPane::SentItemsStatusCheck() {
    const auto chosen = VSFGSent->SelectedRows();
    if (NoneChosen(chosen.empty(), ChosenMessage)) return;
    const int col = VSFGSent->ColIndex(QStringLiteral("SentItemRecordNo"));
    // Every answered request reloads the grid, so the keys are read before the first goes.
    std::vector<qint32> keys;
    for (int r : chosen) keys.push_back(VSFGSent->TextMatrix(r, col).toInt());
    int vanished = 0;
    // Each key gets its own request. Keys whose items are gone are counted and reported in one box
    // at the end; for example, 3 gone out of 5 chosen gives one box saying 3.
    for (qint32 key : keys)
        if (!RequestSentItemStatus(key)) ++vanished;
    if (vanished > 0)
        ui::MsgBox(vanished == 1 ? VanishedMessage
                                 : QStringLiteral("%1 of the chosen messages are no longer in the "
                                                  "Sent Items log (deleted meanwhile); no status "
                                                  "was asked for them.")
                                       .arg(vanished),
                   ui::OKOnly | ui::Exclamation);
}

bool SentPane::RequestSentItemStatus(qint32 SentItemRecordNo) {
    clsSentItem item;
    if (!item.LoadEntry(SentItemRecordNo, 0)) return false;
    // The account number here is the leading number of the signed-in account's text, not a number
    // from the setup boxes, so no check of the setup boxes can stop the request.
    const qint32 acNo = records::ToLong(records::LeadingNumber(MSMS::CurrentAccount().AcNoText));
    const MSMS::MessageRecord record = requestRecord(acNo, ReadSetupBoxes(setup_), item.MsgID());
    QString line;
    // When the status line cannot be built, nothing is sent or shown, yet the item counts as
    // present, so it is not reported as vanished.
    if (!MSMS::BuildRequestRecord(31, record, line)) return true;
    // A new status window is made for each request, so several chosen messages each get their own
    // window.
    auto* window = new FrmSendStatusRequest();
    window->AAASendStatusRequest(false, line, item.SentItemRecordNo(), 0,
                                 item.ToPhone() + u' ' + item.ToName());
    return true;
}

}  // namespace sendpane
