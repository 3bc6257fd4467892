/*
 * Builds the Replies pane: a grid of the current account's SMS replies from the SMSLog database, a
 * read-only box for the chosen reply, and a row of buttons. VSFGReplies_LoadGrid either refreshes
 * the grid's row source or gives it a new one when the account changed, then refills the Send
 * pane's recent list with today's replies and recounts the unread ones. Read state is kept both in
 * the log's ReplyRead column and in the grid's Read cell. Each write goes through clsReply or a
 * single UPDATE or DELETE, and AAACountUnreadReplies then brings the ribbon tab and tray into
 * line. Signals from the Send pane make this pane reload or recount.
 */
#include "client/sendpane/repliespane.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "client/messaging/clientlogs.h"
#include "client/messaging/sentitems.h"
#include "client/messaging/servicesettings.h"
#include "client/records/MPracticeOrlimar.h"
#include "client/records/clsReply.h"
#include "client/records/recordfields.h"
#include "client/recordwindows/FrmReplyShow.h"
#include "client/recordwindows/windowlook.h"
#include "client/sendpane/csvexport.h"
#include "client/sendpane/historygrid.h"
#include "client/records/historyrows.h"
#include "client/sendpane/panebits.h"
#include "client/sendpane/panes.h"
#include "client/sendpane/sendpane.h"
#include "client/sendpane/sendtext.h"
#include "client/shell/FrmProcess.h"
#include "client/shell/FrmSysTray.h"
#include "platform/base/localmoment.h"
#include "platform/db/connection.h"
#include "platform/ui/forms.h"
#include "platform/ui/grid.h"
#include "platform/ui/messagebox.h"
#include "platform/ui/ribbon.h"

namespace ui = platform::ui;

namespace sendpane {

using records::HistoryQuery;
using records::HistoryRows;

namespace {

using Kind = GridColumn::Kind;
// Red marks an unread row; Black is set once markRead has run on it.
const QColor Red(255, 0, 0);
const QString ChosenReply = QStringLiteral("a reply");
const QColor Black(0, 0, 0);
// RepliesTabId is the ribbon control that FindControl looks up to show the unread count;
// UnreadIcon is the icon that control shows while any reply is unread.
constexpr int RepliesTabId = 23;
constexpr int UnreadIcon = 1200;

// The columns come in the order the row builder fills its cells, so grid column numbers such as 1
// for Read, 3 for From and 4 for Reply are used by index throughout the pane. ReplyID is the key
// column.
std::vector<GridColumn> replyColumns() {
    return {
        {QString(), QString(), 210},
        {QStringLiteral("Read"), QStringLiteral("Read"), 555, Kind::Flag},
        {QStringLiteral("Date"), QStringLiteral("Date"),
         2100},  // a whole date and time in this font
        {QStringLiteral("From"), QStringLiteral("From"), 1755},
        {QStringLiteral("Reply"), QStringLiteral("Reply"), 960},
        {QStringLiteral("ReplyID"), QStringLiteral("ReplyID"), 960, Kind::Number, true},
    };
}

// Returns null when the tray form is not loaded, so every caller checks the result before using it
// or passes it on as it is.
shell::FrmSysTray* tray() { return ui::Forms::loadedOrNull<shell::FrmSysTray>(); }

// The account's replies, newest first; each column that can be sorted has an index of the
// account's replies by it (smslog.sql). "Date" sorts by the date received.
HistoryQuery replyQuery(const QVariantList& account) {
    HistoryQuery q;
    q.table = QStringLiteral("SMSReply");
    q.key = QStringLiteral("ReplyID");
    q.fields = QStringLiteral(
        "ReplyID, DateReceived, RepliedFromName, MessageReply, RepliedFromPhoneNo, ReplyRead");
    q.where = QStringLiteral("SMSAcNo = ? AND SMSSubAcNo = ?");
    q.params = account;
    // Read (column 1) sorts by read state and then by date. Reply (column 4) sorts by its first 20
    // characters ignoring case, then by the whole text to break ties.
    q.orderBy = {{1, {QStringLiteral("ReplyRead"), QStringLiteral("DateReceived")}},
                 {2, {QStringLiteral("DateReceived")}},
                 {3, {QStringLiteral("RepliedFromPhoneNo")}},
                 {4,
                  {QStringLiteral("substr(MessageReply, 1, 20) COLLATE NOCASE"),
                   QStringLiteral("MessageReply")}}};
    // Only From answers typed lookups. The starting order is column 2, Date, newest first.
    q.searchable = {3};
    q.column = 2;
    q.order = Qt::DescendingOrder;
    q.row = [](const platform::db::RowSet& rs) {
        const bool read = rs.flag(QStringLiteral("ReplyRead"));
        const QString phone = rs.text(QStringLiteral("RepliedFromPhoneNo"));
        const QString name = rs.text(QStringLiteral("RepliedFromName"));
        GridRow r;
        r.cells.reserve(6);
        // The cells follow replyColumns: blank, "True" or "False", date, sender, text and key. The
        // sender is "phone - name", or just the phone when there is no name; for example, "555"
        // and "Ann" give "555 - Ann".
        r.cells << QString() << (read ? QStringLiteral("True") : QStringLiteral("False"))
                << StoredDateToGrid(rs.text(QStringLiteral("DateReceived")))
                << (name.isEmpty() ? phone : phone + QStringLiteral(" - ") + name)
                << rs.text(QStringLiteral("MessageReply")) << rs.text(QStringLiteral("ReplyID"));
        if (!read) r.mark = Red;
        return r;
    };
    return q;
}

}  // namespace

RepliesPane::RepliesPane(QWidget* parent, platform::ui::CommandBars* ribbon, SendPane& send)
    : QObject(parent), ribbon_(ribbon), send_(send) {
    setObjectName(QStringLiteral("RepliesPane"));
    vsElastic3 = new QWidget(parent);
    vsElastic3->setObjectName(QStringLiteral("vsElastic3"));
    vsElastic3->setAutoFillBackground(true);
    QWidget* pane = vsElastic3;
    VSFGReplies = new HistoryGrid(replyColumns(), 1, pane);
    VSFGReplies->setObjectName(QStringLiteral("VSFGReplies"));
    VSFGReplies->setKeyColumn(VSFGReplies->ColIndex(QStringLiteral("ReplyID")));
    VSFGReplies->setToolTip(
        QStringLiteral("Dbl Click or Press Return or Space Bar on a message to mark it as read"));
    VSFGReplies->horizontalHeader()->setStretchLastSection(true);
    TxtReply = new QPlainTextEdit(pane);
    TxtReply->setTabChangesFocus(true);
    TxtReply->setObjectName(QStringLiteral("TxtReply"));
    TxtReply->setAccessibleName(QStringLiteral("The reply chosen"));
    VSFGReplies->setAccessibleName(QStringLiteral("Replies"));
    TxtReply->setReadOnly(true);
    TxtReply->setStyleSheet(QStringLiteral("background-color: #E0E0E0;"));
    MyButton9 =
        recordwindows::NamedButton(pane, "MyButton9", QStringLiteral("Delete Selected Reply"));
    MyButton10 =
        recordwindows::NamedButton(pane, "MyButton10", QStringLiteral("Delete All Replies"));
    MyButton11 = recordwindows::NamedButton(pane, "MyButton11", QStringLiteral("Mark All As Read"));
    MyButton14 = recordwindows::NamedButton(pane, "MyButton14", QStringLiteral("Reply"));
    Command9 = recordwindows::NamedButton(pane, "Command9", QStringLiteral("Check for Replies"));
    BtnReplyExport =
        recordwindows::NamedButton(pane, "BtnReplyExport", QStringLiteral("Export Replies"));

    auto* v = new QVBoxLayout(pane);
    auto* label = new QLabel(QStringLiteral("Message Replies"), pane);
    label->setObjectName(QStringLiteral("Label6"));
    v->addWidget(label);
    v->addWidget(VSFGReplies, 3);
    v->addWidget(TxtReply, 1);
    auto* row = new QHBoxLayout;
    // The order here is the buttons' order from left to right.
    for (QPushButton* b : {MyButton14, MyButton11, Command9, MyButton9, MyButton10, BtnReplyExport})
        row->addWidget(b);
    row->addStretch(1);
    v->addLayout(row);

    connect(VSFGReplies, &QAbstractItemView::clicked, this, [this] { VSFGReplies_ShowSelected(); });
    connect(VSFGReplies, &HistoryGrid::RowColChange, this, [this] { VSFGReplies_ShowSelected(); });
    connect(VSFGReplies, &HistoryGrid::openRequested, this, [this] { VSFGReplies_OpenReply(); });
    connect(MyButton9, &QPushButton::clicked, this, [this] { MyButton9_Click(); });
    connect(MyButton10, &QPushButton::clicked, this, [this] { MyButton10_Click(); });
    connect(MyButton11, &QPushButton::clicked, this, [this] { MyButton11_Click(); });
    connect(MyButton14, &QPushButton::clicked, this, [this] { MyButton14_Click(); });
    connect(BtnReplyExport, &QPushButton::clicked, this, [this] { BtnReplyExport_Click(); });
    connect(&send_, &SendPane::replyMarkedRead, this,
            [this] { tolerant([&] { VSFGReplies_LoadGrid(false); }); });
    connect(&send_, &SendPane::recentReplyViewed, this,
            [this] { tolerant([&] { AAACountUnreadReplies(); }); });
}

// Opens the log first, so a log that cannot be opened gives one message and an empty load. A
// database error is logged and returns before the recount and the balloon.
void RepliesPane::VSFGReplies_LoadGrid(bool bNoShowTrayBubble) {
    // A day whose midnight the clock skipped begins at its first moment.
    const QDateTime midnight =
        platform::LocalMoment(background::CurrentClock().now().date(), QTime(0, 0));
    Unread unread;
    try {
        platform::db::Connection cn;
        if (!MPracticeOrlimar::OpenJetDatabase(QStringLiteral("SMSLog.MDB"), cn)) {
            ui::MsgBox(QStringLiteral("Unable to access the Message Replies log."),
                       ui::OKOnly | ui::Critical);
        } else {
            const QVariantList account = accountParams();
            HistoryModel* model = VSFGReplies->gridModel();
            // For the same account on a paged model, the existing source is refreshed and keeps
            // its order. Otherwise a new source starts again at Date descending, and shownAccount_
            // records the account that the delete-all and mark-all statements use.
            if (model->paged() && account == shownAccount_) {
                VSFGReplies->refresh();
            } else {
                shownAccount_ = account;
                model->setSource(std::make_unique<HistoryRows>(replyQuery(account)),
                                 VSFGReplies->ColIndex(QStringLiteral("ReplyID")));
            }
            // The unread count and newest id are taken here for the balloon at the end.
            unread = unreadReplies(cn);
            VSFGReplies_ShowSelected();
            // The sender's number and name are read whole.
            ui::WidenColumnsToFit(VSFGReplies, {3});
            // Today's replies after midnight, newest first, along the account's date index.
            QVariantList params = account;
            // The recent list gets only replies received after today's local midnight; anything
            // from earlier days stays in the grid alone.
            params << platform::db::toStoredDate(midnight);
            SendPane* send = &send_;
            send->LstReplyMain->clear();
            for (platform::db::RowSet rs = cn.query(
                     QStringLiteral("SELECT ReplyID, DateReceived, RepliedFromName, "
                                    "RepliedFromPhoneNo, ReplyRead FROM SMSReply WHERE SMSAcNo = ? "
                                    "AND SMSSubAcNo = ? AND DateReceived > ? ORDER BY DateReceived "
                                    "DESC, ReplyID DESC"),
                     params);
                 !rs.eof(); rs.moveNext())
                send->ReplyAdd2Recentlist(
                    rs.text(QStringLiteral("RepliedFromPhoneNo")),
                    rs.text(QStringLiteral("RepliedFromName")),
                    static_cast<qint32>(rs.number(QStringLiteral("ReplyID"))),
                    platform::db::fromStoredDate(rs.text(QStringLiteral("DateReceived"))),
                    rs.flag(QStringLiteral("ReplyRead")), false);
        }
    } catch (const platform::RuntimeError& e) {
        MSMS::LogBatchError(QStringLiteral("MSOrlimarErr.log"), static_cast<qint32>(e.number()),
                            QStringLiteral("VSFGReplies_load - ") + e.description());
        return;
    }
    AAACountUnreadReplies();
    // bNoShowTrayBubble skips only the balloon; the recount above still runs.
    if (bNoShowTrayBubble) return;
    balloon(unread.count, unread.newest);
}

QVariantList RepliesPane::accountParams() const {
    // Gives the trimmed account number text and the sub-account as an int, in the order that every
    // "SMSAcNo = ? AND SMSSubAcNo = ?" pair takes.
    const auto& account = MSMS::CurrentAccount();
    return {account.AcNoText.trimmed(), static_cast<int>(account.SubAcNo)};
}

RepliesPane::Unread RepliesPane::unreadReplies(platform::db::Connection& cn) const {
    // Two searches of the account's read index, where one with OR would go through every reply.
    const QVariantList account = accountParams();
    // The account values are passed twice because each half of the UNION has its own pair of
    // placeholders.
    platform::db::RowSet rs = cn.query(
        QStringLiteral("SELECT COUNT(*) AS N, MAX(ReplyID) AS Newest FROM (SELECT ReplyID FROM "
                       "SMSReply WHERE SMSAcNo = ? AND SMSSubAcNo = ? AND ReplyRead = 0 UNION ALL "
                       "SELECT ReplyID FROM SMSReply WHERE SMSAcNo = ? AND SMSSubAcNo = ? AND "
                       "ReplyRead IS NULL)"),
        account + account);
    return {static_cast<int>(rs.number(QStringLiteral("N"))),
            static_cast<qint32>(rs.number(QStringLiteral("Newest")))};
}

// tray() may be null here; it is handed on unchecked.
void RepliesPane::balloon(int unread, qint32 newestUnread) {
    MSMS::AnnounceUnreadReplies(unread, newestUnread, tray());
}

// Returns the unread count and sets the Replies tab caption, style and icon and the tray tooltip
// and flashing to match. Each UI step runs through tolerant, so a failing or absent piece does not
// stop the rest.
qint32 RepliesPane::AAACountUnreadReplies() {
    qint32 n = 0;
    bool counted = false;
    if (VSFGReplies->gridModel()->paged()) {
        // The grid holds a page of the replies: the log counts them all.
        tolerant([&] {
            platform::db::Connection cn;
            cn.open(records::detail::SmsLogConnectionText());
            n = unreadReplies(cn).count;
            counted = true;
        });
    }
    // Runs only when the grid is not paged or the log count failed. It counts rows from 1, since
    // row 0 is the fixed row, whose Read cell reads FALSE in any case.
    for (int r = 1; !counted && r < VSFGReplies->Rows(); ++r)
        if (VSFGReplies->TextMatrix(r, 1).toUpper() == QLatin1String("FALSE")) ++n;
    platform::ui::CommandBarControl* tab = nullptr;
    tolerant([&] { tab = ribbon_->FindControl(RepliesTabId, true); });
    shell::FrmSysTray* t = tray();
    if (n > 0) {
        if (tab) {
            tolerant([&] { tab->setCaption(QStringLiteral(" Replies (%1 UnRead) ").arg(n)); });
            tolerant([&] { tab->setStyle(3); });
            tolerant([&] { tab->setIconId(UnreadIcon); });
        }
        if (t) {
            tolerant([&] { t->setToolTipText(QStringLiteral("%1 Unread SMS Replies").arg(n)); });
            t->TmrFlash.start();
        }
    } else {
        // With none unread, the caption goes back to IdleCaption, the icon is cleared, and the
        // tray stops flashing and shows its default icon.
        if (tab) {
            tolerant([&] { tab->setCaption(IdleCaption); });
            tolerant([&] { tab->setIconId(0); });
        }
        if (t) {
            tolerant([&] { t->setToolTipText(QString()); });
            t->TmrFlash.stop();
            tolerant([&] { t->setTrayIcon(QStringLiteral("Default")); });
        }
    }
    return n;
}

// Shows a pushed reply at once without reading the log. It goes in as a red row at 1 with Read "0"
// and an empty ReplyID, which reads as 0, so storeRead never writes that row back.
void RepliesPane::AAAReply2Grid(const QString& strMessage) {
    QString from, reply;
    PushedReplyParts(strMessage, from, reply);
    // The row's date is the local clock's present moment.
    const QString now = GridDateText(background::CurrentClock().now());
    VSFGReplies->insertRow(
        1, GridRow{{QString(), QStringLiteral("0"), now, from, reply, QString()}, Red, {}});
    const int n = AAACountUnreadReplies();
    SendPane* send = &send_;
    send->LstReplyMain->insertItem(
        0, QStringLiteral(">> ") + now + QStringLiteral("  From : ") + from);
    balloon(n, 0);
    // Enables and selects the Send pane's second tab so the new reply is in view.
    send_.vsIndexTab1->setTabEnabled(1, true);
    send_.vsIndexTab1->setCurrentIndex(1);
}

// Clears the text when only the fixed row exists or the fixed row is current. Otherwise it shows
// date, sender and text, with each "||" turned into a line break, so "Yes||Thanks" shows on two
// lines.
void RepliesPane::VSFGReplies_ShowSelected() {
    const int r = VSFGReplies->Row();
    if (VSFGReplies->Rows() < 2 || r == 0) {
        TxtReply->clear();
        return;
    }
    QString text = QStringLiteral("DATE: ") + VSFGReplies->TextMatrix(r, 2) +
                   QStringLiteral("       FROM: ") + VSFGReplies->TextMatrix(r, 3) +
                   QStringLiteral("\r\n\r\n") + VSFGReplies->TextMatrix(r, 4);
    TxtReply->setPlainText(text.replace(QStringLiteral("||"), QStringLiteral("\r\n")));
}

// Read cells come in several forms: "TRUE" is read and "FALSE" is unread, ignoring case and
// spaces. Any other text counts as unread when its number is 0, so "0" and "" are unread and "-1"
// is read.
bool RepliesPane::unreadValue(int row) const {
    const QString t = VSFGReplies->TextMatrix(row, 1).trimmed().toUpper();
    if (t == QLatin1String("TRUE")) return false;
    if (t == QLatin1String("FALSE")) return true;
    return t.toDouble() == 0;
}

void RepliesPane::markRead(int row) {
    // Only the grid changes here. "-1" is the value the mark-all UPDATE stores, and unreadValue
    // reads it as read.
    VSFGReplies->setTextMatrix(row, 1, QStringLiteral("-1"));
    VSFGReplies->setMark(row, Black);
}

// Stops for a row that is already read, has no positive key, or whose record cannot be loaded.
// Otherwise it saves the read state, updates the row and the count, and strips ">>" from the first
// recent-list item whose UserRole data equals this id.
void RepliesPane::storeRead(int r) {
    const int idCol = VSFGReplies->ColIndex(QStringLiteral("ReplyID"));
    const qint32 id = VSFGReplies->TextMatrix(r, idCol).toInt();
    if (!unreadValue(r) || id <= 0) return;
    clsReply reply;
    if (!reply.LoadRecord(id)) return;
    reply.ReplyRead(true);
    reply.Save();
    markRead(r);
    AAACountUnreadReplies();
    QListWidget* list = send_.LstReplyMain;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->data(Qt::UserRole).toInt() == id) {
            list->item(i)->setText(list->item(i)->text().remove(QStringLiteral(">>")).trimmed());
            break;
        }
}

// Marks the reply read before showing its date, sender and text in FrmReplyShow.
void RepliesPane::VSFGReplies_OpenReply() {
    const int r = VSFGReplies->Row();
    if (r <= 0) return;
    storeRead(r);
    ui::Forms::instance<FrmReplyShow>()->AAAReply(VSFGReplies->TextMatrix(r, 2),
                                                  VSFGReplies->TextMatrix(r, 3),
                                                  VSFGReplies->TextMatrix(r, 4), 0);
}

void RepliesPane::MyButton9_Click() {
    const auto chosen = VSFGReplies->SelectedRows();
    const int n = static_cast<int>(chosen.size());
    if (NoneChosen(n == 0, ChosenReply)) return;
    const int r = chosen.front();
    // With one row chosen, the question shows its sender, date and first 20 characters; with
    // several, only the count.
    const bool yes =
        n == 1 ? ui::AskBeforeDestroying(
                     QStringLiteral("FROM : ") + VSFGReplies->TextMatrix(r, 3) +
                         QStringLiteral("\r\nRECEIVED: ") + VSFGReplies->TextMatrix(r, 2) +
                         QStringLiteral("\r\n\r\n") + VSFGReplies->TextMatrix(r, 4).left(20),
                     ui::Question, QStringLiteral("DELETE MESSAGE REPLY?"))
               : ui::AskBeforeDestroying(
                     QStringLiteral("Delete the %1 selected replies from the list?").arg(n),
                     ui::Question, QStringLiteral("DELETE MESSAGE REPLIES?"));
    if (!yes) return;
    const int idCol = VSFGReplies->ColIndex(QStringLiteral("ReplyID"));
    // Deletes each chosen row by its key, then reloads, which also recounts and shows the balloon.
    for (int row : VSFGReplies->SelectedRows()) {
        clsReply reply;
        reply.ReplyID(VSFGReplies->TextMatrix(row, idCol).toInt());
        reply.DeleteRecord();
    }
    VSFGReplies_LoadGrid(false);
}

void RepliesPane::MyButton10_Click() {
    // Errors derived from std::exception are logged instead of thrown, so the cursor is restored
    // after them.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const auto logged = [](const std::exception& e) {
        MSMS::LogBatchError(
            QString(), 0, QStringLiteral("Frmsmsclient.mybutton10 ") + QString::fromUtf8(e.what()));
    };
    try {
        if (ui::AskBeforeDestroying(QStringLiteral("Delete ALL Replies?"), ui::Question)) {
            // A paged grid holds only some rows, so a single DELETE for shownAccount_ removes them
            // all, and the row loop below does not run. An unpaged grid deletes row by row,
            // logging each failure and still trying the rest.
            if (VSFGReplies->gridModel()->paged()) {
                // Every reply the list holds, also those not read into the grid yet.
                try {
                    platform::db::Connection cn;
                    cn.open(records::detail::SmsLogConnectionText());
                    cn.execute(
                        QStringLiteral("DELETE FROM SMSReply WHERE SMSAcNo = ? AND SMSSubAcNo = ?"),
                        shownAccount_);
                } catch (const std::exception& e) {
                    logged(e);
                }
            }
            const int rows = VSFGReplies->Rows();
            const int idCol = VSFGReplies->ColIndex(QStringLiteral("ReplyID"));
            for (int r = 1; r < rows && !VSFGReplies->gridModel()->paged(); ++r) {
                try {
                    clsReply reply;
                    reply.ReplyID(VSFGReplies->TextMatrix(r, idCol).toInt());
                    reply.DeleteRecord();
                } catch (const std::exception& e) {
                    logged(e);
                }
            }
            VSFGReplies_LoadGrid(false);
        }
    } catch (const std::exception& e) {
        logged(e);
    }
    QApplication::restoreOverrideCursor();
}

void RepliesPane::MyButton11_Click() {
    const int idCol = VSFGReplies->ColIndex(QStringLiteral("ReplyID"));
    const bool paged = VSFGReplies->gridModel()->paged();
    // When paged, one UPDATE covers the log and the rows are changed in the grid only. When not
    // paged, each unread row's record is saved in turn. Either way, every unread grid row is
    // marked read, including keyless pushed rows.
    if (paged)
        // Every reply of the list in one statement, also those not read into the grid yet.
        tolerant([&] {
            platform::db::Connection cn;
            cn.open(records::detail::SmsLogConnectionText());
            cn.execute(QStringLiteral("UPDATE SMSReply SET ReplyRead = -1 WHERE SMSAcNo = ? AND "
                                      "SMSSubAcNo = ? AND (ReplyRead = 0 OR ReplyRead IS NULL)"),
                       shownAccount_);
        });
    clsReply reply;
    for (int r = 1; r < VSFGReplies->Rows(); ++r) {
        if (!unreadValue(r)) continue;
        if (!paged)
            tolerant([&] {
                // A row added by a pushed reply has no key: saving the empty object would store a
                // blank reply, so only a row that was found is written back.
                if (reply.LoadRecord(VSFGReplies->TextMatrix(r, idCol).toInt())) {
                    reply.ReplyRead(true);
                    reply.Save();
                }
            });
        markRead(r);
    }
    AAACountUnreadReplies();
}

void RepliesPane::MyButton14_Click() {
    const int r = VSFGReplies->Row();
    // Nothing happens without a current row below the fixed one.
    if (NoneChosen(VSFGReplies->Rows() < 2 || r == 0, ChosenReply)) return;
    SendPane* send = &send_;
    // Clears any typed recipient, then puts the From cell's sender first in the Send pane's
    // recipient list with UserRole 0 and selects it.
    send->ClearTypedRecipient();
    auto* item = new QListWidgetItem(ReplyFromCellEntry(VSFGReplies->TextMatrix(r, 3)));
    item->setData(Qt::UserRole, 0);
    send->CboSend2List->insertItem(0, item);
    send->CboSend2ListTitle();
    send->CboSend2List->setCurrentRow(0);
    // Answering a reply is reading it.
    storeRead(r);
    // sendPaneWanted is emitted before focusing the message box so that the Send pane is shown
    // when it takes the focus.
    emit sendPaneWanted();
    send->TxtMessage->setFocus();
}

// Writes the grid's rows as they stand, with ExportPrefix passed on for the file.
void RepliesPane::BtnReplyExport_Click() { ExportGridAndSay(*VSFGReplies, ExportPrefix); }

}  // namespace sendpane
