#pragma once
// One address-book contact: a row of Contact in SMSLog.MDB, with the signature texts put
// before and after messages to it. Each operation opens its own connection.
#include <QString>

namespace records::detail {
template <typename R>
class ColumnTable;
}

class clsContact {
public:
    void SubAccountNo(qint32 v) { subAccountNo_ = v; }
    // Writes a new row (key 0) or over the row of the key. The new key is not read back.
    // A database failure throws platform::RuntimeError to the caller.
    void Save();
    qint32 ContactID() const { return contactId_; }
    void ContactID(qint32 v) { contactId_ = v; }
    const QString& MsgEnd() const { return msgEnd_; }
    void MsgEnd(const QString& v) { msgEnd_ = v; }
    const QString& MsgStart() const { return msgStart_; }
    void MsgStart(const QString& v) { msgStart_ = v; }
    // Reads the absolute value, so a stored "yes" (-1) reads 1.
    qint16 AutoSign() const { return static_cast<qint16>(autoSign_ < 0 ? -autoSign_ : autoSign_); }
    void AutoSign(qint16 v) { autoSign_ = v; }
    const QString& EMail() const { return email_; }
    void EMail(const QString& v) { email_ = v; }
    const QString& Phone() const { return phone_; }
    void Phone(const QString& v) { phone_ = v; }
    const QString& Contact_Name() const { return name_; }
    void Contact_Name(const QString& v) { name_ = v; }
    // Fills the object from the row of the key (not cleared first). True only when found.
    bool LoadRecord(qint32 ContactID);
    // Deletes the row of the key. A database failure throws platform::RuntimeError.
    void Delete();

    qint32 SubAccountNo() const { return subAccountNo_; }

private:
    // The row's columns, from which its statements and its read are built.
    static const records::detail::ColumnTable<clsContact>& Columns();
    QString name_;
    QString phone_;
    QString email_;
    qint32 autoSign_ = 0;  // 16-bit values; wide enough that -32768 reads back whole
    QString msgStart_;
    QString msgEnd_;
    qint32 contactId_ = 0;
    qint32 subAccountNo_ = 0;
};
