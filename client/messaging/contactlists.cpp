#include "client/messaging/contactlists.h"

#include <QLocale>
#include <QTableWidget>

#include "client/messaging/messagerecord.h"
#include "client/messaging/servicesettings.h"
#include "client/records/MPracticeOrlimar.h"
#include "client/records/clsContact.h"
#include "client/records/databasefiles.h"
#include "platform/base/error.h"
#include "platform/db/connection.h"
#include "platform/ui/grid.h"
#include "platform/ui/messagebox.h"

namespace MSMS {
namespace {

void setCell(QTableWidget* grid, int row, int column, const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    grid->setItem(row, column, item);
}

QString contactListRow(const ContactRow& c) {
    return c.Name + u'\t' + c.PhoneNo + u'\t' +
           (c.UseAutoSign ? QStringLiteral("Yes") : QStringLiteral(" ")) + u'\t' +
           QString::number(c.ContactID);
}

}  // namespace

int LoadSubAccountContacts(std::vector<ContactRow>& rows) {
    rows.clear();
    platform::db::Connection cn;
    if (!cn.tryOpen(MPracticeOrlimar::JetConnectionText(records::SmsLogFile))) return 0;
    platform::db::RowSet rs =
        cn.query(QStringLiteral("SELECT * FROM Contact WHERE SubAccountNo = ? ORDER BY Name"),
                 {static_cast<int>(CurrentAccount().SubAcNo)});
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
    const QStringList pieces = cells.split(u'\t');
    for (int c = 0; c < pieces.size() && c < grid->columnCount(); ++c)
        setCell(grid, row, c, pieces[c]);
}

}  // namespace

void AddGridRow(QTableWidget* grid, const QString& cells) {
    const int row = grid->rowCount();
    grid->setRowCount(row + 1);
    setRowCells(grid, row, cells);
}

void FillContactList(QTableWidget* grid) {
    try {
        std::vector<ContactRow> contacts;
        LoadSubAccountContacts(contacts);
        grid->setRowCount(0);
        if (grid->isSortingEnabled()) {
            // A sorting table moves a row as its cells are set: one row at a time at its end.
            for (const ContactRow& c : contacts) AddGridRow(grid, contactListRow(c));
        } else {
            // Tens of thousands of contacts: the rows made at once, not one count change each.
            grid->setRowCount(static_cast<int>(contacts.size()));
            for (int row = 0; row < static_cast<int>(contacts.size()); ++row)
                setRowCells(grid, row, contactListRow(contacts[static_cast<std::size_t>(row)]));
        }
        // Names and numbers are read whole.
        platform::ui::WidenColumnsToFit(grid, {0, 1});
    } catch (const platform::RuntimeError& e) {
        platform::ui::MsgBox(QStringLiteral("Error loading contacts \r\nNo. ") +
                                 QString::number(e.number()) + QStringLiteral("  ") +
                                 e.description(),
                             platform::ui::OKOnly);
    }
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
    if (!MPracticeOrlimar::OpenJetDatabase(records::SmsLogFile, cn)) return;
    platform::db::RowSet rs =
        cn.query(QStringLiteral("SELECT * FROM SentSMSMessage ORDER BY DateSent DESC"));
    const QLocale locale = QLocale::system();
    const bool sorting = grid->isSortingEnabled();
    grid->setSortingEnabled(false);
    int added = 0;
    int mark = 0;
    for (; !rs.eof(); rs.moveNext()) {
        if (added == mark) {
            mark += 3000;
            grid->setRowCount(mark);
        }
        const QDateTime when = rs.dateTime(QStringLiteral("WhenToDeliver"));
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
        setCell(grid, added, 7, QString::number(rs.number(QStringLiteral("MsgID"))));
        ++added;
    }
    rs.close();
    cn.close();
    grid->setRowCount(added);
    grid->setSortingEnabled(sorting);
}

bool StripAutoSign(QString& text, qint32 contactId) {
    if (contactId <= 0) return false;
    clsContact contact;
    contact.LoadRecord(contactId);
    if (contact.AutoSign() == 0) return false;
    const QString start = contact.MsgStart() + LineBreakMark;
    if (!contact.MsgStart().isEmpty() && text.startsWith(start)) text.remove(0, start.size());
    const QString end = LineBreakMark + contact.MsgEnd();
    if (!contact.MsgEnd().isEmpty() && text.endsWith(end)) text.chop(end.size());
    return true;
}

}  // namespace MSMS

namespace MGlobal {

void ClearGridSelection(QTableWidget* grid) {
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
    window->setAttribute(Qt::WA_ShowWithoutActivating, true);
    // Changing the window's flags hides it; it comes back where it was.
    window->setWindowFlag(Qt::WindowStaysOnTopHint, topmost);
    if (placed) window->setGeometry(place);
    window->show();
}
