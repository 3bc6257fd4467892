/*
 * Maps the contact's fields to the columns of Contact and saves, loads and deletes that row, each
 * call opening and closing its own connection from SmsLogConnectionText. All three go through the
 * one static column table, which builds the insert and update statements and the read of a row.
 */
#include "client/records/clsContact.h"

#include "client/records/columntable.h"
#include "client/records/recordfields.h"
#include "client/records/signedinaccount.h"
#include "platform/base/events.h"
#include "platform/db/connection.h"

using namespace records::detail;

const ColumnTable<clsContact>& clsContact::Columns() {
    // Built once, on first use, and shared by every contact.
    static const ColumnTable<clsContact> table([] {
        using R = clsContact;
        // A 16-bit value kept in a wider field: a stored value beyond 16 bits is not taken.
        Column<R> autoSign = Col("UseAutoSign", &R::autoSign_);
        autoSign.read = [](const platform::db::RowSet& rs, const QString& column, R& r,
                           platform::RuntimeError* e) {
            qint16 v = static_cast<qint16>(r.autoSign_);
            if (!ReadInteger(rs, column, v, e)) return false;
            // The field is assigned only after ReadInteger succeeds, so a failed read leaves it as
            // it was.
            r.autoSign_ = v;
            return true;
        };
        return std::vector<Column<R>>{
            Col("Name", &R::name_),
            Col("EMail", &R::email_),
            Col("PhoneNo", &R::phone_),
            autoSign,
            Col("MsgEnd", &R::msgEnd_),
            Col("MsgStart", &R::msgStart_),
            Col("SubAccountNo", &R::subAccountNo_),
            Col("ContactID", &R::contactId_, ColumnRole::AutoKey),
        };
    }());
    return table;
}

void clsContact::Save() {
    // A contact with no sub-account takes the signed-in one before it is written.
    if (subAccountNo_ == 0) subAccountNo_ = records::CurrentSubAcNo();
    const QString table = QStringLiteral("[Contact]");
    platform::db::Connection cn;
    cn.open(SmsLogConnectionText());
    // Key 0 means the row is new; any other key is updated in place.
    if (contactId_ == 0)
        cn.execute(Columns().insertSql(table), Columns().insertValues(*this));
    else
        cn.execute(Columns().updateSql(table), Columns().updateValues(*this));
    cn.close();
}

bool clsContact::LoadRecord(qint32 id) {
    bool result = false;
    platform::db::Connection cn;
    if (!cn.tryOpen(SmsLogConnectionText())) return false;
    Step([&] {
        platform::db::RowSet rs = cn.query(QStringLiteral("SELECT * FROM Contact WHERE ContactID = ?"), {id});
        if (!rs.eof()) {
            Columns().read(rs, *this);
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
