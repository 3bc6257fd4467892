/*
 * Reads the SMS log database for the current sub-account's contacts and for every sent message,
 * and fills QTableWidget grids with them. Contacts are either loaded whole into ContactRow values
 * or, for the list grid, given as a paged row source that a PagedTable attached to the grid reads.
 * FillContactList first checks that the contact table can be queried, then keeps the grid's pager
 * and source when the same sub-account is shown again. The sent-items grid is filled in one pass
 * with sorting switched off. Small helpers strip a contact's signature from message text, clear a
 * grid's selection and toggle a window's stay-on-top flag at its present geometry.
 */
#include "client/messaging/contactlists.h"

#include <QLocale>
#include <QTableWidget>

#include "client/messaging/messagerecord.h"
#include "client/messaging/servicesettings.h"
#include "client/records/MPracticeOrlimar.h"
#include "client/records/clsContact.h"
#include "client/records/databasefiles.h"
#include "client/records/historyrows.h"
#include "platform/base/error.h"
#include "platform/db/connection.h"
#include "platform/ui/grid.h"
#include "platform/ui/messagebox.h"
#include "platform/ui/pagedtable.h"

namespace MSMS {
namespace {

// Every cell is selectable and enabled but not editable, so these grids only display.
void setCell(QTableWidget* grid, int row, int column, const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    grid->setItem(row, column, item);
}

}  // namespace

int LoadSubAccountContacts(std::vector<ContactRow>& rows) {
    rows.clear();
    platform::db::Connection cn;
    // When the database does not open, `rows` stays empty from the clear above and 0 is returned;
    // a failing query is not caught here.
    if (!cn.tryOpen(MPracticeOrlimar::JetConnectionText(records::SmsLogFile))) return 0;
    platform::db::RowSet rs =
        cn.query(QStringLiteral("SELECT * FROM Contact WHERE SubAccountNo = ? ORDER BY Name"),
                 {static_cast<int>(CurrentAccount().SubAcNo)});
    // Only a starting capacity: the loop grows the vector past it as needed.
    rows.reserve(101);
    for (; !rs.eof(); rs.moveNext()) {
        ContactRow c;
        c.ContactID = static_cast<qint32>(rs.number(QStringLiteral("ContactID")));
        c.Name = rs.text(QStringLiteral("Name"));
        c.PhoneNo = rs.text(QStringLiteral("PhoneNo"));
        c.EMail = rs.text(QStringLiteral("EMail"));
        c.UseAutoSign = rs.flag(QStringLiteral("UseAutoSign"));
        c.MsgStart = rs.text(QStringLiteral("MsgStart"));
        c.MsgEnd = rs.text(QStringLiteral("MsgEnd"));
        rows.push_back(std::move(c));
    }
    rs.close();
    cn.close();
    return static_cast<int>(rows.size());
}

namespace {

// A row's tab-separated cells into its items.
void setRowCells(QTableWidget* grid, int row, const QString& cells) {
    // Extra pieces beyond the column count are dropped, and missing pieces leave their cells
    // untouched; "Ann\t555" in a 4-column grid sets columns 0 and 1 only.
    const QStringList pieces = cells.split(u'\t');
    for (int c = 0; c < pieces.size() && c < grid->columnCount(); ++c)
        setCell(grid, row, c, pieces[c]);
}

// The source reads without a box of its own as the view scrolls: a list that cannot be read is
// told once, as it is loaded, and the grid keeps what it showed.
bool ContactsReadable(int subAccount) {
    try {
        platform::db::Connection cn;
        // A database that does not open still returns true, so only a query that throws stops
        // FillContactList.
        if (!cn.tryOpen(MPracticeOrlimar::JetConnectionText(records::SmsLogFile))) return true;
        // The result is discarded: only whether the query throws matters, and LIMIT 1 keeps it to
        // one row.
        cn.query(QStringLiteral("SELECT Name, PhoneNo, UseAutoSign, ContactID FROM Contact "
                                "WHERE SubAccountNo = ? LIMIT 1"),
                 {subAccount});
        return true;
    } catch (const platform::RuntimeError& e) {
        platform::ui::MsgBox(QStringLiteral("Error loading contacts \r\nNo. ") +
                                 QString::number(e.number()) + QStringLiteral("  ") +
                                 e.description(),
                             platform::ui::OKOnly);
        return false;
    }
}

}  // namespace

// With 3 rows the new row is index 3 and the count becomes 4.
void AddGridRow(QTableWidget* grid, const QString& cells) {
    const int row = grid->rowCount();
    grid->setRowCount(row + 1);
    setRowCells(grid, row, cells);
}

std::unique_ptr<platform::ui::RowSource> SubAccountContactRows(int subAccount) {
    records::HistoryQuery q;
    q.table = QStringLiteral("Contact");
    q.key = QStringLiteral("ContactID");
    q.fields = QStringLiteral("Name, PhoneNo, UseAutoSign, ContactID");
    q.where = QStringLiteral("SubAccountNo = ?");
    q.params = {subAccount};
    // Each heading has an index of the sub-account's contacts by it (smslog.sql).
    q.orderBy = {{0, {QStringLiteral("Name")}},
                 {1, {QStringLiteral("PhoneNo")}},
                 {2, {QStringLiteral("UseAutoSign")}}};
    // Name and phone are searchable; the signature column can be ordered by but not searched.
    q.searchable = {0, 1};
    q.column = 0;
    q.order = Qt::AscendingOrder;
    // Cells follow the field order above, with the ContactID key as a number string in column 3; a
    // contact without automatic signature shows a single space, not an empty cell.
    q.row = [](const platform::db::RowSet& rs) {
        platform::ui::GridRow r;
        r.cells << rs.text(QStringLiteral("Name")) << rs.text(QStringLiteral("PhoneNo"))
                << (rs.flag(QStringLiteral("UseAutoSign")) ? QStringLiteral("Yes")
                                                           : QStringLiteral(" "))
                << QString::number(rs.number(QStringLiteral("ContactID")));
        return r;
    };
    return std::make_unique<records::HistoryRows>(std::move(q));
}

void FillContactList(QTableWidget* grid) {
    const int sub = static_cast<int>(CurrentAccount().SubAcNo);
    if (!ContactsReadable(sub)) return;
    // Fifty thousand contacts are never made into rows: the grid holds the pages in view.
    auto* pager = grid->findChild<platform::ui::PagedTable*>(QString(), Qt::FindDirectChildrenOnly);
    if (!pager) {
        pager = new platform::ui::PagedTable(grid, 3);
        // Both grid kinds are tried, and a match of either hands typed search on to pager->find
        // with the same text and column.
        if (auto* names = dynamic_cast<platform::ui::NameSearchTable*>(grid))
            names->nameSearch().further = [pager](const QString& text, int column) {
                return pager->find(text, column);
            };
        if (auto* names = dynamic_cast<platform::ui::Grid*>(grid))
            names->nameSearch().further = [pager](const QString& text, int column) {
                return pager->find(text, column);
            };
    }
    // The same sub-account again (a contact edited, added, removed): the rows where the list
    // stands are read again, so the user stays where she was.
    if (pager->source() && grid->property("contactsOf").toInt() == sub) {
        pager->reload();
    } else {
        grid->setProperty("contactsOf", sub);
        pager->setSource(SubAccountContactRows(sub));
    }
    // Names and numbers are read whole.
    platform::ui::WidenColumnsToFit(grid, {0, 1});
}

void FillSentItemsGrid(QTableWidget* grid) {
    grid->setRowCount(0);
    grid->setColumnCount(8);
    grid->setColumnHidden(7, true);
    grid->setHorizontalHeaderLabels({QString(), QStringLiteral("When Sent"),
                                     QStringLiteral("To Phone"), QStringLiteral("To Name"),
                                     QStringLiteral("Status"), QStringLiteral("Scheduled Delivery"),
                                     QStringLiteral("Message"), QString()});
    platform::db::Connection cn;
    // The headers are already set, so a database that does not open leaves an empty grid with its
    // titles.
    if (!MPracticeOrlimar::OpenJetDatabase(records::SmsLogFile, cn)) return;
    platform::db::RowSet rs =
        cn.query(QStringLiteral("SELECT * FROM SentSMSMessage ORDER BY DateSent DESC"));
    const QLocale locale = QLocale::system();
    // A sorting QTableWidget can move a row as its items are set, scattering one record's cells;
    // sorting is off while filling and the caller's setting is restored at the end.
    const bool sorting = grid->isSortingEnabled();
    grid->setSortingEnabled(false);
    int added = 0;
    int mark = 0;
    for (; !rs.eof(); rs.moveNext()) {
        // The row count grows 3000 at a time: the first record sets it to 3000, the 3001st to
        // 6000, and 4500 records end cut to 4500 below.
        if (added == mark) {
            mark += 3000;
            grid->setRowCount(mark);
        }
        const QDateTime when = rs.dateTime(QStringLiteral("WhenToDeliver"));
        // A null value, empty text or the database's zero date all mean no scheduled time, shown
        // as "Immediate".
        const bool immediate = rs.isNull(QStringLiteral("WhenToDeliver")) ||
                               rs.text(QStringLiteral("WhenToDeliver")).isEmpty() ||
                               when == platform::db::dateZero();
        setCell(grid, added, 1,
                locale.toString(rs.dateTime(QStringLiteral("DateSent")),
                                QStringLiteral("dd/MM/yyyy HH:mm")));
        setCell(grid, added, 2, rs.text(QStringLiteral("ToPhone")) + u' ');
        setCell(grid, added, 3, rs.text(QStringLiteral("ToName")) + u' ');
        setCell(grid, added, 4, rs.text(QStringLiteral("MessageStatus")) + u' ');
        setCell(grid, added, 5,
                immediate ? QStringLiteral("Immediate")
                          : locale.toString(when, QStringLiteral("dd/MM/yyyy hh:mm AP")));
        setCell(grid, added, 6, rs.text(QStringLiteral("MessageSent")) + u' ');
        // The hidden column keeps the message key.
        setCell(grid, added, 7, QString::number(rs.number(QStringLiteral("MsgID"))));
        ++added;
    }
    rs.close();
    cn.close();
    grid->setRowCount(added);
    grid->setSortingEnabled(sorting);
}

bool StripAutoSign(QString& text, qint32 contactId) {
    // A key of 0 or below is no contact: false without loading anything.
    if (contactId <= 0) return false;
    clsContact contact;
    contact.LoadRecord(contactId);
    // A contact without automatic signature leaves the text as it was.
    if (contact.AutoSign() == 0) return false;
    const QString start = contact.MsgStart() + LineBreakMark;
    // Each part goes only when it is non-empty and matches exactly at its end: start "Hi", end
    // "Bob" and text "Hi||Meet at 5||Bob" leave "Meet at 5". True is returned even when neither
    // part matched.
    if (!contact.MsgStart().isEmpty() && text.startsWith(start)) text.remove(0, start.size());
    const QString end = LineBreakMark + contact.MsgEnd();
    if (!contact.MsgEnd().isEmpty() && text.endsWith(end)) text.chop(end.size());
    return true;
}

}  // namespace MSMS

namespace MGlobal {

void ClearGridSelection(QTableWidget* grid) {
    // A null grid is ignored.
    if (!grid) return;
    // Taken once: the list shrinks as rows are unselected, so walking it by index would skip.
    const QList<QTableWidgetSelectionRange> ranges = grid->selectedRanges();
    for (const auto& range : ranges) grid->setRangeSelected(range, false);
}

}  // namespace MGlobal

void SetFormTopmost(QWidget* window, bool topmost) {
    if (!window) return;
    const QRect place = window->geometry();
    // A window never shown has no place yet: it opens where new windows open.
    const bool placed = window->testAttribute(Qt::WA_WState_Created);
    // Set before the show below so showing does not take focus from the active window.
    window->setAttribute(Qt::WA_ShowWithoutActivating, true);
    // Changing the window's flags hides it; it comes back where it was.
    window->setWindowFlag(Qt::WindowStaysOnTopHint, topmost);
    if (placed) window->setGeometry(place);
    // The window is shown at the end even if it was hidden before the call.
    window->show();
}
