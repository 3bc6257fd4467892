#pragma once
// One client of the Open Practice legal-practice program, read by matter number or key.
#include <QString>

namespace platform::db {
class Connection;
}

class clsOpenPracticeClient {
public:
    // Loads the client of a matter on the caller's open connection; nothing happens when the
    // connection is closed or the matter number empty. A matter or client that has no row
    // leaves the fields as they were.
    void LoadRecordExistingConn(const QString& MatterNo, platform::db::Connection& conn);
    // Loads a client by key on a connection of its own.
    void LoadRecordCLIENT_ID(const QString& CLIENT_ID);
    // Loads the client of a matter on a connection of its own.
    void LoadRecordMatterNo(const QString& MatterNo);

    QString MobilePhoneNo() const { return mobilePhoneNo_; }
    void setMobilePhoneNo(const QString& v) { mobilePhoneNo_ = v; }
    QString Title() const { return title_; }
    void setTitle(const QString& v) { title_ = v; }
    QString Salutation() const { return salutation_; }
    void setSalutation(const QString& v) { salutation_ = v; }
    QString SimpleName() const { return simpleName_; }
    void setSimpleName(const QString& v) { simpleName_ = v; }
    QString Surname() const { return surname_; }
    void setSurname(const QString& v) { surname_ = v; }
    QString ChristanNames() const { return christanNames_; }
    void setChristanNames(const QString& v) { christanNames_ = v; }
    QString MatterNo() const { return matterNo_; }
    void setMatterNo(const QString& v) { matterNo_ = v; }
    QString ClientID() const { return clientID_; }
    void setClientID(const QString& v) { clientID_ = v; }

private:
    // The client's fields from its CLIENT row; false when there is none.
    bool loadClient(const QString& clientId, platform::db::Connection& conn);

    QString clientID_ = QStringLiteral("0");
    QString matterNo_;
    QString christanNames_;
    QString surname_;
    QString simpleName_;
    QString salutation_;
    QString title_;
    QString mobilePhoneNo_;
};
