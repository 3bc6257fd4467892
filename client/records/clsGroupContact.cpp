#include "client/records/clsGroupContact.h"

#include "client/records/MPracticeOrlimar.h"
#include "client/records/basGeneral.h"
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
    QString digits;
    for (QChar c : v)
        if (c >= u'0' && c <= u'9') digits.append(c);
    mobilePhone_ = digits;
}

void clsGroupContact::SaveRecord() {
    const auto onFailure = [](const platform::RuntimeError& e) {
        logFailure(QStringLiteral("clsGroupContact.SaveRecord "), e);
    };
    platform::db::Connection cn;
    if (!MPracticeOrlimar::OpenJetDatabase(GroupsPath, cn)) return;
    if (clientId_ == 0) {
        Step(
            [&] {
                cn.execute(QStringLiteral("INSERT INTO ") + memberTable(listId_) +
                               QStringLiteral(" ([Surname],[Firstname],[MobilePhone],[Title],"
                                              "[Salutation],[ExternalID],[Notes],[SeqNo]) "
                                              "VALUES (?,?,?,?,?,?,?,?)"),
                           {surname_, firstname_, mobilePhone_, title_, salutation_, externalId_,
                            notes_, seqNo_});
                // This insert's own key: the group import may add rows to the same table.
                clientId_ = static_cast<qint32>(cn.lastInsertId());
            },
            onFailure);
    } else {
        Step(
            [&] {
                cn.execute(QStringLiteral("UPDATE ") + memberTable(listId_) +
                               QStringLiteral(" SET [Surname] = ?, [Firstname] = ?, "
                                              "[MobilePhone] = ?, [Title] = ?, [Salutation] = ?, "
                                              "[ExternalID] = ?, [Notes] = ?, [SeqNo] = ? "
                                              "WHERE ClientID = ?"),
                           {surname_, firstname_, mobilePhone_, title_, salutation_, externalId_,
                            notes_, seqNo_, clientId_});
            },
            onFailure);
    }
    cn.close();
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
                throw platform::RuntimeError(platform::err::Unspecified,
                                             QStringLiteral("No member %1 in group %2").arg(id).arg(group));
            }
            listId_ = group;
            platform::RuntimeError failure(0, QString());
            const auto text = [&](const char* column, QString& field) {
                if (!ReadText(rs, QString::fromLatin1(column), field, &failure)) onFailure(failure);
            };
            text("Surname", surname_);
            text("Firstname", firstname_);
            text("MobilePhone", mobilePhone_);
            text("Title", title_);
            text("Salutation", salutation_);
            text("ExternalID", externalId_);
            text("Notes", notes_);
            if (!ReadLong(rs, QStringLiteral("SeqNo"), seqNo_, &failure)) onFailure(failure);
            clientId_ = id;
            rs.close();
        },
        onFailure);
    cn.close();
}
