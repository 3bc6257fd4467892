#pragma once
#include <vector>
// One sent SMS: a row of SentSMSMessage in SMSLog.MDB. Made new for each operation; each
// operation opens its own connection and closes it before it returns.
#include <QDateTime>
#include <QString>
#include <QVariantList>

namespace platform::db {
class Connection;
}

namespace records::detail {
template <typename R>
class ColumnTable;
}

class clsSentItem {
public:
    clsSentItem();

    // Deletes the row of SentItemRecordNo. A failing statement throws platform::RuntimeError
    // to the caller; a database the user gave up opening deletes nothing.
    void Delete();
    // Deletes the rows of these SentItemRecordNo values in one transaction: all of them, or
    // none when a statement fails (thrown as platform::RuntimeError). False when the user gave
    // up opening the database.
    static bool DeleteAll(const std::vector<qint32>& keys);

    void StatusUpdateDate(const QDateTime& v) { statusUpdateDate_ = v; }
    void Status(const QString& v) { status_ = v; }
    void WhenToDeliver(const QDateTime& v) { whenToDeliver_ = v; }
    const QString& MessageSent() const { return messageSent_; }
    void MessageSent(const QString& v) { messageSent_ = v; }
    const QString& ToName() const { return toName_; }
    void ToName(const QString& v) { toName_ = v; }
    const QString& ToPhone() const { return toPhone_; }
    void ToPhone(const QString& v) { toPhone_ = v; }
    void DateSent(const QDateTime& v) { dateSent_ = v; }
    qint32 MsgID() const { return msgId_; }
    void MsgID(qint32 v) { msgId_ = v; }
    void AccountNo(qint32 v) { accountNo_ = v; }
    void SubAccountNo(qint32 v) { subAccountNo_ = v; }

    // Inserts a new row (key below 1) or updates the row of the key. The account and
    // sub-account 0 become the signed-in account's first.
    void Save();
    // Writes the row as Save does, but without boxes, on a connection the caller keeps open for
    // many rows (a transaction of its own may be open on it); false, with the reason in `why`,
    // when the database could not take it. A new row's key is kept. The account is not filled
    // here: call fillAccount() first, on the thread that owns the signed-in account.
    bool TrySaveOn(platform::db::Connection& cn, QString* why = nullptr);
    // The account and sub-account 0 become the signed-in account's.
    void fillAccount();

    qint32 SentItemRecordNo() const { return sentItemRecordNo_; }
    void SentItemRecordNo(qint32 v) { sentItemRecordNo_ = v; }

    // Loads the row of the key (above 0) or else the first row of the message id (above 0).
    // True when a row was read; with neither, nothing is read and the result is false.
    bool LoadEntry(qint32 lDatabaseRecordNo, qint32 LMsgID);
    // Loads the newest row of the message id sent from the account and sub-account. Message
    // ids are unique within one run only, so an older run's row may carry the same id.
    bool LoadNewestOfAccount(qint32 LMsgID, qint32 accountNo, qint32 subAccountNo);

    qint32 ContactID() const { return contactId_; }
    void ContactID(qint32 v) { contactId_ = v; }
    const QString& ExternalID() const { return externalId_; }
    void ExternalID(const QString& v) { externalId_ = v; }
    // The kept outbox's message this row records (0 none): saving the row marks it sent, in the
    // same transaction. Not a column of the row.
    qint64 OutboxID() const { return outboxId_; }
    void OutboxID(qint64 v) { outboxId_ = v; }

    // Read access for the callers that show a loaded row (grids, status and cancel requests).
    qint32 AccountNo() const { return accountNo_; }
    qint32 SubAccountNo() const { return subAccountNo_; }
    const QDateTime& DateSent() const { return dateSent_; }
    const QString& Status() const { return status_; }
    const QDateTime& StatusUpdateDate() const { return statusUpdateDate_; }
    const QDateTime& WhenToDeliver() const { return whenToDeliver_; }
    const QDateTime& WhenDelivered() const { return whenDelivered_; }

private:
    bool loadFirst(const QString& sql, const QVariantList& params);

    // The row's columns, from which its statements and its read are built.
    static const records::detail::ColumnTable<clsSentItem>& Columns();
    void statement(QString& sql, QVariantList& params) const;
    qint32 accountNo_ = 0;
    qint32 msgId_ = 0;
    QDateTime dateSent_;
    QString toPhone_;
    QString toName_;
    QString messageSent_;
    qint32 sentItemRecordNo_ = 0;
    QString status_;
    QDateTime statusUpdateDate_;
    qint32 subAccountNo_ = 0;
    QDateTime whenDelivered_;
    QDateTime whenToDeliver_;
    qint32 contactId_ = 0;
    QString externalId_;
    qint64 outboxId_ = 0;
};
