/*
 * Stores a received SMS reply as a row of SMSReply and parses the service's reply text into its
 * fields. Save and TrySaveOn share fillAccount, which supplies missing account numbers, and
 * statement, which picks insert or update by the key. Save opens its own connection and logs
 * failures, while TrySaveOn writes on the caller's connection and hands the reason back.
 */
#include "client/records/clsReply.h"

#include <algorithm>

#include "client/records/basGeneral.h"
#include "client/records/columntable.h"
#include "client/records/recordfields.h"
#include "client/records/replytext.h"
#include "client/records/serviceclock.h"
#include "client/records/signedinaccount.h"
#include "platform/db/connection.h"

using namespace records::detail;

namespace {

// The error number mid throws for a bad start or length.
constexpr long InvalidProcedureCall = 5;

void logSaveFailure(const platform::RuntimeError& e) {
    // A log that cannot be written must not turn a failed save into a crash of the caller.
    Step([&] {
        basGeneral::WriteProgramLog(QStringLiteral("clsReply.save ") + e.description(), true);
    });
}

// The characters of `s` from 1-based `start`, `length` of them (all when negative length is
// not allowed: it is the caller's invalid argument).
QString mid(const QString& s, qsizetype start, qsizetype length) {
    // Example: mid("abc", 2, 5) is s.mid(1, 5), "bc"; mid("abc", 4, 1) is empty. A start below 1
    // or a negative length throws, which is how ServerReplyStr rejects a text whose marker
    // positions give a negative length.
    if (length < 0 || start < 1)
        throw platform::RuntimeError(InvalidProcedureCall,
                                     QStringLiteral("Invalid procedure call or argument"));
    if (start > s.size()) return QString();
    return s.mid(start - 1, length);
}

}  // namespace

// Starts from the same zero date that AAResetValues sets, so a new object and a reset one hold the
// same values.
clsReply::clsReply() : dateReceived_(platform::db::dateZero()) {}

void clsReply::AAResetValues() {
    dateReceived_ = platform::db::dateZero();
    repliedToMsgId_ = 0;
    repliedFromName_.clear();
    messageReply_.clear();
    repliedFromPhoneNo_.clear();
    info_.clear();
    smsAcNo_ = 0;
    smsSubAcNo_ = 0;
    replyId_ = 0;
    replyRead_ = false;
}

void clsReply::ServerReplyStr(const QString& s) {
    // Positions are 1-based, 0 when the marker is absent.
    const qsizetype F = s.indexOf(QLatin1String("From:")) + 1;
    const qsizetype M = records::ReplyMessageMarker(s) + 1;
    const qsizetype I = s.indexOf(QLatin1String("MessageID:")) + 1;

    // Everything is worked out first, so a text that fails changes no field.
    QString sender;
    // Without a MessageID the replied-to id stays as it was, and the time is now unless the
    // service's clock is read.
    qint32 msgId = repliedToMsgId_;
    QDateTime received = QDateTime::currentDateTime();
    if (I > 0) {
        sender = mid(s, F + 5, I - F - 5).trimmed();
        msgId = records::ToLong(records::LeadingNumber(mid(s, I + 10, 10).trimmed()));
        // The service's clock, in its zone.
        if (QDateTime t; records::ReadServiceClock(mid(s, I + 37, 18).trimmed(), t)) received = t;
    } else {
        sender = mid(s, F + 5, M - F - 5).trimmed();
    }
    QString phone = repliedFromPhoneNo_;
    // The name starts from the object's current value and keeps it when the sender gives none
    // after the dash.
    QString name = repliedFromName_;
    const qsizetype D = sender.indexOf(u'-') + 1;
    // D is 0 without a dash and 1 when the sender starts with one, and then the whole sender is
    // the phone; "555-Ann" gives D 4, phone "555" and name "Ann".
    if (D <= 1) {
        phone = sender.trimmed();
    } else {
        phone = sender.left(D - 1).trimmed();
        if (sender.size() > D) name = sender.mid(D).trimmed();
    }
    // A sender that holds no digit is no phone: nobody could be answered on it. Its words, when
    // no name came after them, are the name.
    if (std::none_of(phone.begin(), phone.end(), [](QChar c) { return c.isDigit(); })) {
        // Example: a sender "-Clinic" gives the phone "-Clinic", which has no digit, so the words
        // are "Clinic" and the phone is cleared.
        QString words = phone;
        while (words.startsWith(u'-') || words.startsWith(u' ')) words.remove(0, 1);
        if (name.isEmpty()) name = words.trimmed();
        phone.clear();
    }
    const QString reply = mid(s, M + 8, s.size());

    repliedFromPhoneNo_ = phone;
    repliedFromName_ = name;
    repliedToMsgId_ = msgId;
    dateReceived_ = received;
    messageReply_ = reply;
}

void clsReply::fillAccount() {
    // Only missing numbers are filled; a failed lookup of the account number is logged and leaves
    // it 0, while the sub-account lookup is not wrapped.
    if (smsAcNo_ == 0) Step([&] { smsAcNo_ = records::CurrentAcNo(); }, logSaveFailure);
    if (smsSubAcNo_ == 0) smsSubAcNo_ = records::CurrentSubAcNo();
}

const ColumnTable<clsReply>& clsReply::Columns() {
    static const ColumnTable<clsReply> table([] {
        using R = clsReply;
        return std::vector<Column<R>>{
            Col("DateReceived", &R::dateReceived_),
            Col("RepliedToMsgID", &R::repliedToMsgId_),
            Col("RepliedFromName", &R::repliedFromName_),
            Col("MessageReply", &R::messageReply_),
            Col("RepliedFromPhoneNo", &R::repliedFromPhoneNo_),
            Col("Info", &R::info_),
            Col("SMSAcNo", &R::smsAcNo_),
            Col("SMSSubAcNo", &R::smsSubAcNo_),
            Col("ReplyRead", &R::replyRead_),
            Col("ReplyID", &R::replyId_, ColumnRole::AutoKey),
        };
    }());
    return table;
}

void clsReply::statement(QString& sql, QVariantList& params) const {
    static const QString insert = Columns().insertSql(QStringLiteral("[SMSReply]"));
    static const QString update = Columns().updateSql(QStringLiteral("[SMSReply]"));
    if (replyId_ == 0) {
        sql = insert;
        params = Columns().insertValues(*this);
    } else {
        sql = update;
        params = Columns().updateValues(*this);
    }
}

void clsReply::Save() {
    fillAccount();
    platform::db::Connection cn;
    bool open = false;
    Step(
        [&] {
            cn.open(SmsLogConnectionText());
            open = cn.isOpen();
        },
        logSaveFailure);
    // A connection that did not open was logged by logSaveFailure; nothing is written.
    if (!open) return;
    QString sql;
    QVariantList params;
    statement(sql, params);
    Step(
        [&] {
            cn.execute(sql, params);
            // The key of this insert, not the largest key: another writer may have added a row.
            if (replyId_ == 0) replyId_ = static_cast<qint32>(cn.lastInsertId());
        },
        logSaveFailure);
    cn.close();
}

bool clsReply::TrySaveOn(platform::db::Connection& cn, QString* why) {
    fillAccount();
    QString sql;
    QVariantList params;
    statement(sql, params);
    try {
        cn.execute(sql, params);
        if (replyId_ == 0) replyId_ = static_cast<qint32>(cn.lastInsertId());
        return true;
    } catch (const platform::RuntimeError& e) {
        if (why) *why = e.description();
        return false;
    }
}

bool clsReply::LoadRecord(qint32 id) {
    // Reset first, so a row that is not found, or a connection that does not open, leaves a blank
    // object.
    AAResetValues();
    bool result = false;
    platform::db::Connection cn;
    if (!cn.tryOpen(SmsLogConnectionText())) return false;
    Step([&] {
        platform::db::RowSet rs =
            cn.query(QStringLiteral("SELECT * FROM SMSReply WHERE ReplyID = ?"), {id});
        if (!rs.eof()) {
            Columns().read(rs, *this);
            result = true;
        }
        rs.close();
    });
    cn.close();
    return result;
}

void clsReply::DeleteRecord() {
    if (replyId_ <= 0) return;
    Step([&] {
        platform::db::Connection cn;
        cn.open(SmsLogConnectionText());
        cn.execute(QStringLiteral("DELETE FROM SMSReply WHERE ReplyID = ?"), {replyId_});
        cn.close();
    });
}
