#pragma once
// The connection to the SMS service as the user's settings keep it: the account, the three
// server slots, the proxy details and the reply handling, plus the two program-wide tables
// every request reads (ServerTable, CurrentAccount).
#include <QString>
#include <QtGlobal>

#include "client/records/settingsapp.h"
#include "client/records/signedinaccount.h"

namespace MSMS {

// The service operator's endpoints: the defaults of server slots 1 and 2 and of the first port.
// Both hosts have 8 or more characters, so the "fewer than 8" substitution keeps them.
QString DefaultServerHost1();
QString DefaultServerHost2();
constexpr qint32 DefaultServerPort = 5950;

struct AccountSettings {
    qint32 AcNo = 0;
    QString Password;
    qint32 SubAcNo = 0;
    QString SubAcPassword;
    QString CallBack;
    qint16 CallBackTestedOnly = 0;
};

struct ServerSettings {
    qint32 P1 = 0, P2 = 0, P3 = 0;
    QString S1, S2, S3;
    QString Proxy;
    qint32 ProxyPort = 0;
    qint16 ProxyType = 0;  // 0 no proxy, 1 SOCKS 4, 2 SOCKS 5; stored and shown only
    QString ProxyUserName;
    QString ProxyPassword;
};

struct ReplySettings {
    qint16 Reply2Email = 0;
    QString ReplyEmailAddress;
    qint16 Reply2Computer = 0;
    bool ReplyDirectly = false;
    QString ReplyPort;
    qint16 Forward2Phone = 0;
    QString Forward2PhoneNo;
};

// The passwords of section SMS (AC2, AC4, ProxyPassword) are secret settings. Every routine
// here registers them before it touches the store; the program may call this at start-up too.
void RegisterSecretSettings();

void SaveAppSetting(const QString& section, const QString& key, const QString& value);
// "" when the key is missing or the store cannot be read; never fails.
QString GetAppSetting(const QString& section, const QString& key);

// Reads every key of section SMS with its default and substitutions, in a fixed order, into
// the records. A stored number out of its field's range, or a Forward2Phone that is not a
// number, throws platform::RuntimeError; the fields read before it keep their new values.
void LoadServiceSettings(AccountSettings& account, ServerSettings& servers, ReplySettings& replies);
void SaveServiceSettings(const AccountSettings& account, const ServerSettings& servers,
                         const ReplySettings& replies);
// S1-S3 and P1-P3, then ServerTable := the trimmed hosts and the ports.
void SaveServerSettings(const ServerSettings& servers);

struct ServerSlot {
    QString Host;
    qint32 Port = 0;
    // A request uses a slot only when it has a plausible host and a port (plus the request's
    // offset) that a connection can be tried at.
    bool usable(int portOffset = 0) const;
};

// The three server slots, numbered 1 to 3.
class ServerTableSlots {
public:
    ServerSlot& operator[](int slot);
    const ServerSlot& operator[](int slot) const;
    static constexpr int Count = 3;

private:
    ServerSlot slots_[Count];
};
ServerTableSlots& ServerTable();

// The signed-in account as the setup pane last loaded it.
struct CurrentAccountValues {
    QString AcNoText;
    QString Password;
    qint16 SubAcNo = 0;
    QString SubAcPassword;
    // The calling code of the site's country; "" until the site chose one.
    QString CountryZone;
    qint32 ReplyPort = 0;
    bool ReplyDirectly = false;
    bool Reply2Computer = false;

    // The account number every request line, header and row carries.
    records::AccountNumber acNo() const { return records::AccountNumber::FromText(AcNoText); }
};
CurrentAccountValues& CurrentAccount();

// Signs in the account of the stored settings (AC1-AC4): the account number as AC1 was read.
void SignInFromSettings(const AccountSettings& stored,
                        CurrentAccountValues& current = CurrentAccount());

// The country code as CurrentAccount keeps it: the trimmed setting, "" (not chosen) when its
// number is 0.
QString CountryZoneFromSetting(const QString& stored);

}  // namespace MSMS
