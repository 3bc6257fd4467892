#include "client/records/clsContact.h"

#include "client/records/recordfields.h"
#include "client/records/signedinaccount.h"
#include "platform/base/events.h"
#include "platform/db/connection.h"

using namespace records::detail;

void clsContact::Save() {
    if (subAccountNo_ == 0) subAccountNo_ = records::CurrentSubAcNo();
    platform::db::Connection cn;
    cn.open(SmsLogConnectionText());
    if (contactId_ == 0) {
        cn.execute(QStringLiteral("INSERT INTO [Contact] ([Name],[EMail],[PhoneNo],[UseAutoSign],"
                                  "[MsgEnd],[MsgStart],[SubAccountNo]) VALUES (?,?,?,?,?,?,?)"),
                   {name_, email_, phone_, autoSign_, msgEnd_, msgStart_, subAccountNo_});
    } else {
        cn.execute(QStringLiteral("UPDATE Contact SET [Name] = ?, [EMail] = ?, [PhoneNo] = ?, "
                                  "[UseAutoSign] = ?, [MsgEnd] = ?, [MsgStart] = ?, "
                                  "[SubAccountNo] = ? WHERE ContactID = ?"),
                   {name_, email_, phone_, autoSign_, msgEnd_, msgStart_, subAccountNo_, contactId_});
    }
    cn.close();
}

bool clsContact::LoadRecord(qint32 id) {
    bool result = false;
    platform::db::Connection cn;
    if (!cn.tryOpen(SmsLogConnectionText())) return false;
    Step([&] {
        platform::db::RowSet rs = cn.query(QStringLiteral("SELECT * FROM Contact WHERE ContactID = ?"), {id});
        if (!rs.eof()) {
            qint16 autoSign = static_cast<qint16>(autoSign_);
            ReadText(rs, QStringLiteral("Name"), name_);
            ReadText(rs, QStringLiteral("PhoneNo"), phone_);
            ReadText(rs, QStringLiteral("EMail"), email_);
            if (ReadInteger(rs, QStringLiteral("UseAutoSign"), autoSign)) autoSign_ = autoSign;
            ReadText(rs, QStringLiteral("MsgStart"), msgStart_);
            ReadText(rs, QStringLiteral("MsgEnd"), msgEnd_);
            ReadLong(rs, QStringLiteral("ContactID"), contactId_);
            ReadLong(rs, QStringLiteral("SubAccountNo"), subAccountNo_);
            result = true;
        }
        rs.close();
    });
    cn.close();
    return result;
}

void clsContact::Delete() {
    platform::db::Connection cn;
    cn.open(SmsLogConnectionText());
    cn.execute(QStringLiteral("DELETE FROM Contact WHERE ContactID = ?"), {contactId_});
    platform::doEvents();
    cn.close();
    platform::doEvents();
}
