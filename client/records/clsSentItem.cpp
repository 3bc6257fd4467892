/*
 * Stores one sent SMS as a row of SentSMSMessage. The column list maps each field to its column,
 * and statement() uses it to build an INSERT (key below 1) or an UPDATE (by the key). Save fills
 * in the account first and opens its own connection. TrySaveOn writes on the caller's connection
 * and leaves the account to the caller. The loads read the first row a query returns, and both
 * deletes clear the row's ForgetSentMessages entries in the same transaction as the DELETE.
 */
#include "client/records/clsSentItem.h"

#include "client/records/MPracticeOrlimar.h"
#include "client/records/columntable.h"
#include "client/records/databasefiles.h"
#include "client/records/historytrim.h"
#include "client/records/keptoutbox.h"
#include "client/records/recordfields.h"
#include "client/records/sendlog.h"
#include "client/records/signedinaccount.h"
#include "platform/db/connection.h"
#include "platform/ui/messagebox.h"

using namespace records::detail;

namespace {
const QString& SmsLogPath = records::SmsLogFile;
}

// The four dates start at dateZero, not at a null QDateTime, so DateSent and WhenToDeliver are
// stored as that value when they are never set.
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
    // This is filled outside the Step above, so when the account fails to fill and stays at 0 the
    // sub-account is still filled.
    if (subAccountNo_ == 0) subAccountNo_ = records::CurrentSubAcNo();
}

// The list is built once, on the first call. insertSql and insertValues walk the same list, so the
// column names and the parameters always line up in the same order.
const ColumnTable<clsSentItem>& clsSentItem::Columns() {
    static const ColumnTable<clsSentItem> table([] {
        using R = clsSentItem;
        // A new row always starts unchecked, whatever the object's status fields hold.
        const auto unchecked = [](Column<R> c, QVariant value) {
            // Only the INSERT takes this value. The UPDATE still writes the object's own status,
            // update date and delivery date through `value`.
            c.insertValue = [value](const R&) { return value; };
            return c;
        };
        // The stored-minute form of dateZero, worked out once when the table is built and given to
        // both unchecked dates.
        const QVariant zero = StoredMinute(platform::db::dateZero());
        return std::vector<Column<R>>{
            Col("MsgID", &R::msgId_),
            Col("DateSent", &R::dateSent_),
            Col("ToPhone", &R::toPhone_),
            Col("ToName", &R::toName_),
            Col("SenderAcNo", &R::accountNo_),
            Col("SenderSubAcNo", &R::subAccountNo_),
            Col("MessageSent", &R::messageSent_),
            Col("WhenToDeliver", &R::whenToDeliver_),
            unchecked(Col("MessageStatus", &R::status_), QStringLiteral("Not checked")),
            unchecked(Col("MessageStatusLastUpdate", &R::statusUpdateDate_), zero),
            unchecked(Col("MessageWhenDelivered", &R::whenDelivered_), zero),
            Col("ContactID", &R::contactId_),
            Col("ExternalID", &R::externalId_),
            Col("SentItemRecordNo", &R::sentItemRecordNo_, ColumnRole::AutoKey),
        };
    }());
    return table;
}

// The UPDATE has no `only` filter, so it rewrites every Field column, with SentItemRecordNo as the
// last parameter for its WHERE.
void clsSentItem::statement(QString& sql, QVariantList& params) const {
    // Built once: the batch send logs its rows one after another.
    static const QString insert = Columns().insertSql(QStringLiteral("[SentSMSMessage]"));
    static const QString update = Columns().updateSql(QStringLiteral("[SentSMSMessage]"));
    // A key below 1 means the row is not stored yet: after the constructor the key is 0, so the
    // statement is the INSERT, which leaves the AutoKey column out.
    if (sentItemRecordNo_ < 1) {
        sql = insert;
        params = Columns().insertValues(*this);
    } else {
        sql = update;
        params = Columns().updateValues(*this);
    }
}

void clsSentItem::Save() {
    // The account must be filled before statement(), because the parameters are copied from the
    // fields at that point.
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
    // A failing statement is logged to the send log and not thrown, so the caller of Save is not
    // told of it.
    Step([&] { cn.execute(sql, params); },
         [](const platform::RuntimeError& e) {
             records::AppendSendLog(QString(), 1,
                                    QStringLiteral("clsSentItem-save ") + e.description());
         });
    cn.close();
}

bool clsSentItem::TrySaveOn(platform::db::Connection& cn, QString* why) {
    QString sql;
    QVariantList params;
    statement(sql, params);
    qint64 key = 0;
    // The same write runs either directly or inside the outbox's transaction, and it takes the
    // inserted key in both cases.
    const auto write = [&] {
        cn.execute(sql, params);
        key = cn.lastInsertId();
    };
    try {
        // A kept message's row is written by its outbox, with its state, in one transaction.
        if (outboxId_ > 0) {
            if (!records::KeptOutbox::WriteSentRow(cn, outboxId_, msgId_, write, why))
                return false;
        } else {
            write();
        }
        // Only a new row takes the database's key. An updated row keeps its own key, and a key of
        // 0 from lastInsertId changes nothing.
        if (sentItemRecordNo_ < 1 && key > 0) sentItemRecordNo_ = static_cast<qint32>(key);
        return true;
    } catch (const platform::RuntimeError& e) {
        if (why) *why = e.description();
        return false;
    }
}

bool clsSentItem::LoadEntry(qint32 lDatabaseRecordNo, qint32 LMsgID) {
    if (lDatabaseRecordNo > 0)
        return loadFirst(
            QStringLiteral("SELECT * FROM SentSMSMessage WHERE SentItemRecordNo = ?"),
            {lDatabaseRecordNo});
    // ORDER BY SentItemRecordNo picks the lowest key, that is the first stored row of that message
    // id.
    if (LMsgID > 0)
        return loadFirst(
            QStringLiteral("SELECT * FROM SentSMSMessage WHERE MsgID = ? ORDER BY SentItemRecordNo"),
            {LMsgID});
    return false;  // without a key or a message id any row would do: read none
}

bool clsSentItem::LoadNewestOfAccount(qint32 LMsgID, qint32 accountNo, qint32 subAccountNo) {
    if (LMsgID <= 0) return false;
    // A row kept back in the journal is stored late, so its key says nothing of its age.
    return loadFirst(QStringLiteral("SELECT * FROM SentSMSMessage WHERE MsgID = ? AND SenderAcNo = ? "
                                    "AND SenderSubAcNo = ? "
                                    "ORDER BY DateSent DESC, SentItemRecordNo DESC"),
                     {LMsgID, accountNo, subAccountNo});
}

bool clsSentItem::loadFirst(const QString& sql, const QVariantList& params) {
    platform::db::Connection cn;
    if (!MPracticeOrlimar::OpenJetDatabase(SmsLogPath, cn)) return false;
    bool result = false;
    // result turns true only after the row has been read, so a query that fails first leaves it
    // false.
    Step([&] {
        platform::db::RowSet rs = cn.query(sql, params);
        if (!rs.eof()) {
            // A column that cannot be read keeps the value the object already held.
            Columns().read(rs, *this);
            result = true;
        }
        rs.close();
    });
    cn.close();
    return result;
}

bool clsSentItem::DeleteAll(const std::vector<qint32>& keys) {
    platform::db::Connection cn;
    if (!MPracticeOrlimar::OpenJetDatabase(SmsLogPath, cn)) return false;
    try {
        cn.beginTransaction();
        // The forgetting runs in the same transaction as the deletes, so a failure rolls both back
        // together. With an empty list no DELETE runs.
        records::ForgetSentMessages(cn, keys);
        for (qint32 key : keys)
            cn.execute(QStringLiteral("DELETE FROM SentSMSMessage WHERE SentItemRecordNo = ?"),
                       {key});
        cn.commit();
    } catch (...) {
        if (cn.inTransaction()) cn.rollback();
        cn.close();
        throw;
    }
    cn.close();
    return true;
}

void clsSentItem::Delete() {
    platform::db::Connection cn;
    if (!MPracticeOrlimar::OpenJetDatabase(SmsLogPath, cn)) return;
    cn.beginTransaction();
    try {
        // The same forget-then-delete order as DeleteAll, under one transaction for this row's
        // key.
        records::ForgetSentMessages(cn, {sentItemRecordNo_});
        cn.execute(QStringLiteral("DELETE FROM SentSMSMessage WHERE SentItemRecordNo = ?"),
                   {sentItemRecordNo_});
        cn.commit();
    } catch (...) {
        if (cn.inTransaction()) cn.rollback();
        throw;
    }
    cn.close();
}
