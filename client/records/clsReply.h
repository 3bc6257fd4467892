#pragma once
// One received SMS reply: a row of SMSReply in SMSLog.MDB, and the parser of the reply text
// the service hands over. Made new for each operation; each operation opens its own
// connection and closes it before it returns.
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

class clsReply {
public:
    clsReply();

    // Writes a new row (key 0), after which ReplyID holds that row's key, or over the row of
    // the key. Failures go to the program log; nothing is shown.
    void Save();
    // Writes a new row (or over the row of the key) without logging, on a connection the caller
    // keeps open (inside its transaction); false, with the reason in `why`, when the database
    // could not take it.
    bool TrySaveOn(platform::db::Connection& cn, QString* why = nullptr);
    // Resets the object, then fills it from the row of the key. True only when the row was found.
    bool LoadRecord(qint32 ReplyID);

    void SMSSubAcNo(qint32 v) { smsSubAcNo_ = v; }
    void SMSAcNo(qint32 v) { smsAcNo_ = v; }
    const QString& RepliedFromPhoneNo() const { return repliedFromPhoneNo_; }
    void RepliedFromPhoneNo(const QString& v) { repliedFromPhoneNo_ = v; }
    const QString& MessageReply() const { return messageReply_; }
    void MessageReply(const QString& v) { messageReply_ = v; }
    const QString& RepliedFromName() const { return repliedFromName_; }
    void RepliedFromName(const QString& v) { repliedFromName_ = v; }
    qint32 RepliedToMsgID() const { return repliedToMsgId_; }
    void RepliedToMsgID(qint32 v) { repliedToMsgId_ = v; }
    const QDateTime& DateRecieved() const { return dateReceived_; }
    void DateRecieved(const QDateTime& v) { dateReceived_ = v; }
    qint32 ReplyID() const { return replyId_; }
    void ReplyID(qint32 v) { replyId_ = v; }

    // Deletes the row of the key; nothing when the key is 0 or below. Failures end it silently.
    void DeleteRecord();

    // Parses one reply text of the service into the object. A text without the markers that
    // end the sender throws platform::RuntimeError (5, invalid argument), an id beyond 32 bits
    // throws it with Overflow; either way before any field changes.
    void ServerReplyStr(const QString& text);

    bool ReplyRead() const { return replyRead_; }
    void ReplyRead(bool v) { replyRead_ = v; }
    // The row's note (column Info): what is known of the reply beside its fields, such as a
    // text that may be cut.
    const QString& Info() const { return info_; }
    void Info(const QString& v) { info_ = v; }

    void AAResetValues();

    // Read access for the callers that show a loaded reply.
    qint32 SMSAcNo() const { return smsAcNo_; }
    qint32 SMSSubAcNo() const { return smsSubAcNo_; }

private:
    // The row's columns, from which its statements and its read are built.
    static const records::detail::ColumnTable<clsReply>& Columns();
    void fillAccount();
    void statement(QString& sql, QVariantList& params) const;
    QDateTime dateReceived_;
    qint32 repliedToMsgId_ = 0;
    QString repliedFromName_;
    QString messageReply_;
    QString repliedFromPhoneNo_;
    QString info_;
    qint32 smsAcNo_ = 0;
    qint32 smsSubAcNo_ = 0;
    qint32 replyId_ = 0;
    bool replyRead_ = false;
};
