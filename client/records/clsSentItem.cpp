#include "client/records/clsSentItem.h"

#include "client/records/MPracticeOrlimar.h"
#include "client/records/databasefiles.h"
#include "client/records/recordfields.h"
#include "client/records/sendlog.h"
#include "client/records/signedinaccount.h"
#include "platform/db/connection.h"
#include "platform/ui/messagebox.h"

using namespace records::detail;

namespace {
const QString& SmsLogPath = records::SmsLogFile;
}

clsSentItem::clsSentItem()
    : dateSent_(platform::db::dateZero()),
      statusUpdateDate_(platform::db::dateZero()),
      whenDelivered_(platform::db::dateZero()),
      whenToDeliver_(platform::db::dateZero()) {}

void clsSentItem::fillAccount() {
    if (accountNo_ == 0) {
        // An account text that does not fit leaves the field at 0 rather than losing the row.
        Step([&] { accountNo_ = records::CurrentAcNo(); },
             [](const platform::RuntimeError& e) {
                 records::AppendSendLog(QString(), 1,
                                        QStringLiteral("clsSentItem-save ") + e.description());
             });
    }
    if (subAccountNo_ == 0) subAccountNo_ = records::CurrentSubAcNo();
}

void clsSentItem::statement(QString& sql, QVariantList& params) const {
    if (sentItemRecordNo_ < 1) {
        sql = QStringLiteral(
            "INSERT INTO [SentSMSMessage] ([MsgID],[DateSent],[ToPhone],[ToName],[SenderAcNo],"
            "[SenderSubAcNo],[MessageSent],[WhenToDeliver],[MessageStatus],"
            "[MessageStatusLastUpdate],[MessageWhenDelivered],[ContactID],[ExternalID]) "
            "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)");
        const QString zero = StoredMinute(platform::db::dateZero());
        // A new row always starts unchecked, whatever the object's status fields hold.
        params = {msgId_,
                  StoredMinute(dateSent_),
                  toPhone_,
                  toName_,
                  accountNo_,
                  subAccountNo_,
                  messageSent_,
                  StoredMinute(whenToDeliver_),
                  QStringLiteral("Not checked"),
                  zero,
                  zero,
                  contactId_,
                  externalId_};
    } else {
        sql = QStringLiteral(
            "UPDATE [SentSMSMessage] SET [MsgID] = ?, [DateSent] = ?, [ToPhone] = ?, "
            "[ToName] = ?, [SenderAcNo] = ?, [SenderSubAcNo] = ?, [MessageSent] = ?, "
            "[WhenToDeliver] = ?, [MessageStatus] = ?, [MessageStatusLastUpdate] = ?, "
            "[MessageWhenDelivered] = ?, [ContactID] = ?, [ExternalID] = ? "
            "WHERE SentItemRecordNo = ?");
        params = {msgId_,
                  StoredMinute(dateSent_),
                  toPhone_,
                  toName_,
                  accountNo_,
                  subAccountNo_,
                  messageSent_,
                  StoredMinute(whenToDeliver_),
                  status_,
                  StoredMinute(statusUpdateDate_),
                  StoredMinute(whenDelivered_),
                  contactId_,
                  externalId_,
                  sentItemRecordNo_};
    }
}

void clsSentItem::Save() {
    fillAccount();
    QString sql;
    QVariantList params;
    statement(sql, params);

    platform::db::Connection cn;
    if (!MPracticeOrlimar::OpenJetDatabase(SmsLogPath, cn)) {
        platform::ui::MsgBox(QStringLiteral("Unable to save to the Sent Items log."),
                             platform::ui::OKOnly | platform::ui::Critical, platform::ui::AppTitle);
        return;
    }
    Step([&] { cn.execute(sql, params); },
         [](const platform::RuntimeError& e) {
             records::AppendSendLog(QString(), 1,
                                    QStringLiteral("clsSentItem-save ") + e.description());
         });
    cn.close();
}

bool clsSentItem::TrySave(QString* why) {
    fillAccount();
    platform::db::Connection cn;
    if (!cn.tryOpen(MPracticeOrlimar::JetConnectionText(SmsLogPath))) {
        if (why) *why = cn.lastError().description();
        return false;
    }
    const bool saved = TrySaveOn(cn, why);
    cn.close();
    return saved;
}

bool clsSentItem::TrySaveOn(platform::db::Connection& cn, QString* why) {
    QString sql;
    QVariantList params;
    statement(sql, params);
    try {
        cn.execute(sql, params);
        if (sentItemRecordNo_ < 1) sentItemRecordNo_ = static_cast<qint32>(cn.lastInsertId());
        return true;
    } catch (const platform::RuntimeError& e) {
        if (why) *why = e.description();
        return false;
    }
}

bool clsSentItem::LoadEntry(qint32 lDatabaseRecordNo, qint32 LMsgID) {
    QString sql;
    qint32 key = 0;
    if (lDatabaseRecordNo > 0) {
        sql = QStringLiteral("SELECT * FROM SentSMSMessage WHERE SentItemRecordNo = ?");
        key = lDatabaseRecordNo;
    } else if (LMsgID > 0) {
        sql = QStringLiteral(
            "SELECT * FROM SentSMSMessage WHERE MsgID = ? ORDER BY SentItemRecordNo");
        key = LMsgID;
    } else {
        return false;  // without a key or a message id any row would do: read none
    }

    platform::db::Connection cn;
    if (!MPracticeOrlimar::OpenJetDatabase(SmsLogPath, cn)) return false;
    bool result = false;
    Step([&] {
        platform::db::RowSet rs = cn.query(sql, {key});
        if (!rs.eof()) {
            ReadLong(rs, QStringLiteral("SenderAcNo"), accountNo_);
            ReadLong(rs, QStringLiteral("MsgID"), msgId_);
            ReadDate(rs, QStringLiteral("DateSent"), dateSent_);
            ReadText(rs, QStringLiteral("ToPhone"), toPhone_);
            ReadText(rs, QStringLiteral("ToName"), toName_);
            ReadText(rs, QStringLiteral("MessageSent"), messageSent_);
            ReadLong(rs, QStringLiteral("SentItemRecordNo"), sentItemRecordNo_);
            ReadText(rs, QStringLiteral("MessageStatus"), status_);
            ReadDate(rs, QStringLiteral("MessageStatusLastUpdate"), statusUpdateDate_);
            ReadLong(rs, QStringLiteral("SenderSubAcNo"), subAccountNo_);
            ReadDate(rs, QStringLiteral("MessageWhenDelivered"), whenDelivered_);
            ReadDate(rs, QStringLiteral("WhenToDeliver"), whenToDeliver_);
            ReadLong(rs, QStringLiteral("ContactID"), contactId_);
            ReadText(rs, QStringLiteral("ExternalID"), externalId_);
            result = true;
        }
        rs.close();
    });
    cn.close();
    return result;
}

void clsSentItem::Delete() {
    platform::db::Connection cn;
    if (!MPracticeOrlimar::OpenJetDatabase(SmsLogPath, cn)) return;
    cn.execute(QStringLiteral("DELETE FROM SentSMSMessage WHERE SentItemRecordNo = ?"),
               {sentItemRecordNo_});
    cn.close();
}
