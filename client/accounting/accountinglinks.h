#pragma once
// What the accounting windows share: their settings, the QuickBooks connection text of this
// run, the group member they add and the company-file dialog.
#include <QList>
#include <QString>
#include <functional>

#include "platform/db/connectiontext.h"

class QWidget;

namespace accounting {

// Who a chooser hands its pick to.
enum class PickMode { RecipientList = 0, Group = 1, MessageBuilder = 2 };

// The connection text the QuickBooks chooser passes to every search; empty at start.
QString& QuickBooksConnectionText();

// "SMS X"\"B1" (the tested connection) and "B2" (the company-file box), kept scrambled as
// secret settings.
QString StoredQuickBooksConnection();
QString StoredQuickBooksCompanyFile();
void StoreQuickBooksConnection(const QString& connection, const QString& companyFile);
void ClearQuickBooksConnection();
// "ClientList"\"1": true for "QuickBooks And Orlimar Contacts" (any non-zero number; the
// default), false for "QuickBooks Only".
bool OrlimarContactsOffered();
void SetOrlimarContactsOffered(bool offered);

// "SMS X"\"A1": the MYOB connection text. Its password is kept apart as a secret setting and
// put back when read; a text stored with its password inside is read as it is.
QString MyobConnectionString();
void SaveMyobConnectionString(const QString& text);

// key=value; pairs in order. A value that could end itself or start another attribute (";",
// "=", a brace, blanks at its ends) goes in braces with "}" doubled; plain values go as they
// are, the form every driver reads.
QString JoinConnectionText(const QList<platform::db::ConnectionAttribute>& attributes);

// A new member of group `group` (table G<n>) with the name as surname, the phone's digits and
// the note "QB Contact"; a failing save is logged by the record.
void AddContactToGroup(const QString& name, const QString& phone, qint32 group);

// The open-file dialog: (owner, caption, filter) -> the chosen file, or "" when cancelled.
using OpenFilePicker =
    std::function<QString(QWidget* owner, const QString& caption, const QString& filter)>;
// Tests install their own; an empty one restores the dialog.
void SetOpenFilePicker(OpenFilePicker picker);
// Shows the dialog at the root folder; the working folder is the same afterwards whatever the
// dialog did, since the client's own databases are found relative to it.
QString PickCompanyFile(QWidget* owner, const QString& caption, const QString& filter);

}  // namespace accounting
