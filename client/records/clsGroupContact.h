#pragma once
// One member of a contact group: a row of the group's member table G<n> in Groups.MDB.
// Made new for each operation; holds no connection between calls.
#include <QString>
#include <vector>

namespace platform::db {
class Connection;
}

namespace records::detail {
template <typename R>
class ColumnTable;
}

class clsGroupContact {
public:
    // Updates the row of ClientID, or inserts a row and takes its key into ClientID. A write the
    // database refused is told with an offer to try again; false when it was not kept.
    bool SaveRecord();
    // Saves the members together, in one transaction: all are kept or none, and a refusal is
    // told opening with `notKept`, with an offer to try again. False when none was kept.
    static bool SaveAll(std::vector<clsGroupContact>& members, const QString& notKept);
    // Reads the row `ClientID` of G<group> into the object; nothing unless both are above 0.
    // A row that is not there leaves the object, keys included, as it was.
    void LoadRecord(qint32 ClientID, qint32 group);

    void Notes(const QString& v) { notes_ = v; }
    void Salutation(const QString& v) { salutation_ = v; }
    void Title(const QString& v) { title_ = v; }
    // Keeps the ASCII digits of the value, in their order, after a "+" that began it.
    void MobilePhone(const QString& v);
    void Firstname(const QString& v) { firstname_ = v; }
    void Surname(const QString& v) { surname_ = v; }
    void ListID(qint32 v) { listId_ = v; }

    qint32 ListID() const { return listId_; }
    const QString& Surname() const { return surname_; }
    const QString& Firstname() const { return firstname_; }
    const QString& MobilePhone() const { return mobilePhone_; }
    const QString& Title() const { return title_; }
    const QString& Salutation() const { return salutation_; }
    const QString& ExternalID() const { return externalId_; }
    const QString& Notes() const { return notes_; }
    qint32 SeqNo() const { return seqNo_; }
    qint32 ClientID() const { return clientId_; }

private:
    // The row's columns, from which its statements and its read are built.
    static const records::detail::ColumnTable<clsGroupContact>& Columns();
    // Writes the row on `cn`; the key a new row got, or its own. Throws what the database
    // refused.
    qint32 writeOn(platform::db::Connection& cn) const;
    qint32 listId_ = 0;
    QString surname_;
    QString firstname_;
    QString mobilePhone_;
    QString title_;
    QString salutation_;
    QString externalId_;
    QString notes_;
    qint32 seqNo_ = 0;
    qint32 clientId_ = 0;
};
