#pragma once
// Shared services of the windows around the messaging client: the address-book contacts of
// the current sub-account in a list grid, the full sent-messages grid, the automatic signature
// taken off a message before it is sent again, clearing a grid's selection and keeping a
// window on top.
//
// Grids are QTableWidgets whose horizontal header holds the titles, so "only the title row"
// is a row count of 0 and data row n is table row n - 1.
#include <QString>
#include <QtGlobal>
#include <memory>
#include <vector>

#include "platform/ui/rowsource.h"

class QTableWidget;
class QWidget;

namespace MSMS {

struct ContactRow {
    qint32 ContactID = 0;
    QString Name;
    QString PhoneNo;
    QString EMail;
    bool UseAutoSign = false;
    QString MsgStart;
    QString MsgEnd;
};

// The contacts of CurrentAccount's sub-account ordered by name (no letter case), replacing
// `rows`; the result is their number, 0 when SMSLog.MDB does not open. Empty columns read as
// "" and 0. Errors go to the caller.
int LoadSubAccountContacts(std::vector<ContactRow>& rows);

// Adds one row whose cells are the TAB-separated pieces of `cells`, from the first column;
// pieces beyond the grid's columns are dropped.
void AddGridRow(QTableWidget* grid, const QString& cells);

// The contacts of a sub-account as a long list's source: name, phone, "Yes" or a blank for
// automatic signatures, the contact's key; ordered by name (no letter case), phone or
// signature, and searched by name or phone.
std::unique_ptr<platform::ui::RowSource> SubAccountContactRows(int subAccount);

// The grid shows the contacts of the current sub-account a page at a time (the rows in view
// and those scrolled over), ordered by the heading clicked and searched by typing. Loaded
// again for the same sub-account, it reads the rows where it stands again and keeps the
// rows chosen.
void FillContactList(QTableWidget* grid);

// 8 columns (the 8th, the message id, hidden) with every sent message of all accounts, newest
// first. Grows in steps of 3000 rows and is cut to size at the end. Errors go to the caller.
void FillSentItemsGrid(QTableWidget* grid);

// Takes the contact's start text + "||" off the front and "||" + end text off the end of the
// message (exact case). True when the contact uses automatic signatures.
bool StripAutoSign(QString& text, qint32 contactId);

}  // namespace MSMS

namespace MGlobal {
// Unselects every selected row; errors are ignored.
void ClearGridSelection(QTableWidget* grid);
}  // namespace MGlobal

// Puts the window above all others (or back among normal windows) at its present place and
// size, showing it without activating it.
void SetFormTopmost(QWidget* window, bool topmost);
