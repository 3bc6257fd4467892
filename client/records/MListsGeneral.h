#pragma once
// The named-list store: each list is a table of Groups.MDB named after the list, each entry a
// row; and the member tables G<n> of the contact groups. Every operation opens its own
// connection and closes it before it returns. List and table names reach SQL only when made
// of letters, digits and underscores; any other name is refused with a message.
#include <QString>
#include <vector>

#include "platform/ui/steps.h"

class QComboBox;
class QListWidget;

namespace platform::db {
class Connection;
}

// One entry of a named list.
struct ListEntry {
    QString Description;      // the title shown in lists
    qint32 SeqNo = 0;         // display position, ascending
    bool WasDeleted = false;  // deleted entries stay as rows, hidden for good
    QString StrData;          // the data text (a template's text)
    qint32 EntryNo = 0;       // the entry's number for good, given by the database
};

namespace MListsGeneral {

// The refusal shown for a name that cannot be a table name.
inline const QString BadNameMessage =
    QStringLiteral("No spaces or punctuation in table names. Just AlphaNumeric characters please.");
// True for a non-empty name of ASCII letters, digits and underscores.
bool IsValidListName(const QString& name);

// Creates the list table; an existing table, like any failure, goes to the list error box.
// False after Abort.
bool CreateListTable(const QString& name);
bool EnsureListTable(const QString& name);

// Opens (and creates when missing) the database the tables are created in. A failure asks
// Abort/Retry/Ignore: Ignore returns Ignored with the connection closed; Abort ends the
// program and returns Aborted.
platform::ui::StepOutcome OpenListCatalog(platform::db::Connection& catalog, const QString& path);

// Clears the control and fills it with the visible entries in ascending SeqNo (text: title,
// item data: entry number). A missing table returns false silently and leaves the control as
// it was.
bool FillListFromTable(QListWidget* control, const QString& name);
bool FillListFromTable(QComboBox* control, const QString& name);
// The visible entries with their data texts, in the order the list controls show them; none
// for a missing table.
std::vector<ListEntry> VisibleEntries(const QString& name);
// The same without a box, for work nobody watches: false, with the database's reason in `why`,
// when the list could not be read (a missing table is an empty list).
bool ReadVisibleEntries(const QString& name, std::vector<ListEntry>& entries, QString& why);

bool SetEntryStrData(qint32 entryNo, const QString& name, const QString& text);
bool SaveListEntry(qint32 entryNo, qint32 position, const QString& title, const QString& name);

// Creates the member table G<n>; an existing table is passed over silently.
void CreateGroupTable(qint32 n);

// Appends an entry after the last stored row; returns its entry number, 0 when abandoned.
qint32 AddListEntry(const QString& title, const QString& name, const QString& data);

// Moves the selected item up (0) or down (1) and selects it again; the database is untouched.
void MoveListItem(QListWidget* control, int direction);
void MoveListItem(QComboBox* control, int direction);

int FindItemDataIndex(const QListWidget* control, qint32 n);
int FindItemDataIndex(const QComboBox* control, qint32 n);

// Marks the entry deleted. A database failure throws platform::RuntimeError to the caller.
void DeleteListEntry(qint32 entryNo, const QString& name);

// The entry's data text, or an empty text.
QString GetEntryStrData(qint32 entryNo, const QString& name);

}  // namespace MListsGeneral
