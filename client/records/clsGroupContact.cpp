#include "client/records/clsGroupContact.h"

#include "client/records/MPracticeOrlimar.h"
#include "client/records/basGeneral.h"
#include "client/records/columntable.h"
#include "client/records/phonetext.h"
#include "client/records/recordfields.h"
#include "platform/db/connection.h"

using namespace records::detail;

namespace {

// The member table of a group; a number is always a safe name in brackets.
QString memberTable(qint32 group) { return QStringLiteral("[G") + QString::number(group) + u']'; }

void logFailure(const QString& routine, const platform::RuntimeError& e) {
    Step([&] { basGeneral::WriteProgramLog(routine + e.description(), true); });
}

}  // namespace

void clsGroupContact::MobilePhone(const QString& v) {
    // Kept as digits, with the "+" the writer put before a country code: without it a foreign
    // member's number would be read as one of the site's country.
    // Digits of other scripts are the same digits: dropped, the rest would be another number.
    const QString written = records::WesternDigits(v);
    QString digits;
    for (QChar c : written)
        if (c >= u'0' && c <= u'9') digits.append(c);
    mobilePhone_ = written.trimmed().startsWith(u'+') && !digits.isEmpty() ? u'+' + digits : digits;
}

const ColumnTable<clsGroupContact>& clsGroupContact::Columns() {
    static const ColumnTable<clsGroupContact> table([] {
        using R = clsGroupContact;
        return std::vector<Column<R>>{
            Col("Surname", &R::surname_),
            Col("Firstname", &R::firstname_),
            Col("MobilePhone", &R::mobilePhone_),
            Col("Title", &R::title_),
            Col("Salutation", &R::salutation_),
            Col("ExternalID", &R::externalId_),
            Col("Notes", &R::notes_),
            Col("SeqNo", &R::seqNo_),
            Col("ClientID", &R::clientId_, ColumnRole::AutoKey),
        };
    }());
    return table;
}

qint32 clsGroupContact::writeOn(platform::db::Connection& cn) const {
    if (clientId_ != 0) {
        cn.execute(Columns().updateSql(memberTable(listId_)), Columns().updateValues(*this));
        return clientId_;
    }
    cn.execute(Columns().insertSql(memberTable(listId_)), Columns().insertValues(*this));
    // This insert's own key: the group import may add rows to the same table.
    return static_cast<qint32>(cn.lastInsertId());
}

bool clsGroupContact::SaveRecord() {
    std::vector<clsGroupContact> one{*this};
    if (!SaveAll(one, clientId_ ? QStringLiteral("The change to the group member was not kept")
                                : QStringLiteral("The new group member was not kept")))
        return false;
    clientId_ = one.front().clientId_;
    return true;
}

bool clsGroupContact::SaveAll(std::vector<clsGroupContact>& members, const QString& notKept) {
    if (members.empty()) return true;
    return KeepOrTell(notKept, [&] {
        platform::db::Connection cn;
        cn.open(MPracticeOrlimar::JetConnectionText(GroupsPath));
        std::vector<qint32> keys;
        keys.reserve(members.size());
        cn.beginTransaction();
        try {
            for (const clsGroupContact& m : members) keys.push_back(m.writeOn(cn));
            cn.commit();
        } catch (...) {
            if (cn.inTransaction()) cn.rollback();
            throw;
        }
        // Keys only once they are the database's: a rolled-back insert's key is no one's.
        for (std::size_t i = 0; i < members.size(); ++i) members[i].clientId_ = keys[i];
    });
}

void clsGroupContact::LoadRecord(qint32 id, qint32 group) {
    if (id <= 0 || group <= 0) return;
    const auto onFailure = [](const platform::RuntimeError& e) {
        logFailure(QStringLiteral("clsGroupContact.Loadrecord "), e);
    };
    platform::db::Connection cn;
    if (!MPracticeOrlimar::OpenJetDatabase(GroupsPath, cn)) return;
    Step(
        [&] {
            platform::db::RowSet rs =
                cn.query(QStringLiteral("SELECT * FROM ") + memberTable(group) +
                             QStringLiteral(" WHERE ClientID = ?"),
                         {id});
            if (rs.eof()) {
                // Taking the keys of a row that is not there would make a later save update
                // nothing and report nothing.
                rs.close();
                throw platform::RuntimeError(
                    platform::err::Unspecified,
                    QStringLiteral("No member %1 in group %2").arg(id).arg(group));
            }
            listId_ = group;
            Columns().read(rs, *this, [&](int, bool ok, const platform::RuntimeError& failure) {
                if (!ok) onFailure(failure);
            });
            clientId_ = id;
            rs.close();
        },
        onFailure);
    cn.close();
}
