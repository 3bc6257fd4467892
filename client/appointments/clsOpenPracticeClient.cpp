#include "client/appointments/clsOpenPracticeClient.h"

#include "client/appointments/MExternaPrgmLinks.h"
#include "platform/db/connection.h"

// Matter numbers and keys are compared whole, as bound values: a "'" or a "%" in a matter
// number is part of it, not SQL or a pattern.
bool clsOpenPracticeClient::loadClient(const QString& clientId, platform::db::Connection& conn) {
    platform::db::RowSet rows =
        conn.query(QStringLiteral("Select * from CLIENT where ID = ?"), {clientId});
    if (rows.eof()) return false;
    // A Null column reads as an empty text; it neither stops the load nor keeps an old value.
    clientID_ = clientId;
    christanNames_ = rows.text(QStringLiteral("CHRISTIAN_NAMES"));
    surname_ = rows.text(QStringLiteral("Surname"));
    simpleName_ = christanNames_ + QLatin1Char(' ') + surname_;
    salutation_ = rows.text(QStringLiteral("Salutation"));
    title_ = rows.text(QStringLiteral("Title"));
    mobilePhoneNo_ = rows.text(QStringLiteral("MOBILE_PHONE_NO"));
    return true;
}

void clsOpenPracticeClient::LoadRecordExistingConn(const QString& MatterNo,
                                                   platform::db::Connection& conn) {
    if (!conn.isOpen() || MatterNo.isEmpty()) return;
    matterNo_ = MatterNo;
    QString clientId;
    {
        platform::db::RowSet rows = conn.query(
            QStringLiteral("Select CLIENT_ID from Matter where MATTER_NO = ?"), {MatterNo});
        if (rows.eof()) return;
        clientId = rows.text(QStringLiteral("CLIENT_ID"));
    }
    loadClient(clientId, conn);
}

void clsOpenPracticeClient::LoadRecordCLIENT_ID(const QString& CLIENT_ID) {
    platform::db::Connection conn;
    if (!MExternaPrgmLinks::ConnectOpenPractice(conn, false) || !conn.isOpen()) return;
    loadClient(CLIENT_ID, conn);
}

void clsOpenPracticeClient::LoadRecordMatterNo(const QString& MatterNo) {
    matterNo_ = MatterNo;
    platform::db::Connection conn;
    if (!MExternaPrgmLinks::ConnectOpenPractice(conn, false) || !conn.isOpen()) return;
    LoadRecordExistingConn(MatterNo, conn);
}
