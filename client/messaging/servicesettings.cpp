#include "client/messaging/servicesettings.h"

#include <mutex>
#include <stdexcept>

#include "client/messaging/numbertext.h"
#include "client/records/signedinaccount.h"
#include "platform/net/clientsocket.h"
#include "platform/settings/settings.h"

namespace MSMS {
namespace {

const QString SMS = QStringLiteral("SMS");

QString get(const QString& key, const QString& def) {
    return platform::settings::GetSetting(SettingsApp, SMS, key, def);
}
void put(const QString& key, const QString& value) {
    platform::settings::SaveSetting(SettingsApp, SMS, key, value);
}

}  // namespace

QString DefaultServerHost1() { return QStringLiteral("sms1.orlimar.net"); }
QString DefaultServerHost2() { return QStringLiteral("203.0.113.50"); }

void RegisterSecretSettings() {
    static std::once_flag once;
    std::call_once(once, [] {
        platform::settings::markSecret(SMS, QStringLiteral("AC2"));
        platform::settings::markSecret(SMS, QStringLiteral("AC4"));
        platform::settings::markSecret(SMS, QStringLiteral("ProxyPassword"));
    });
}

namespace {
// Registered as the program starts too, so a direct read of these keys elsewhere finds them.
[[maybe_unused]] const bool secretsRegistered = (RegisterSecretSettings(), true);
}  // namespace

void SaveAppSetting(const QString& section, const QString& key, const QString& value) {
    RegisterSecretSettings();
    platform::settings::SaveSetting(SettingsApp, section, key, value);
}

QString GetAppSetting(const QString& section, const QString& key) {
    try {
        RegisterSecretSettings();
        return platform::settings::GetSetting(SettingsApp, section, key, QString());
    } catch (...) {
        return QString();
    }
}

namespace {

// The records one key of section SMS is read into and written from.
struct Bound {
    AccountSettings* a;
    ServerSettings* s;
    ReplySettings* r;
};

enum class Group { Account, Server, Proxy, Reply };

// One key: its default, how the stored text becomes the field (with the substitutions the
// program applies), and how the field is written back.
struct Field {
    const char* key;
    Group group;
    QString (*def)();
    void (*load)(const Bound&, const QString& stored);
    QString (*save)(const Bound&);
};

QString zero() { return QStringLiteral("0"); }
QString one() { return QStringLiteral("1"); }
QString none() { return QString(); }
QString defaultPort() { return QString::number(DefaultServerPort); }
QString unusedHost() { return QStringLiteral("0.0.0.0"); }
qint32 n32(const QString& t) { return ToInt32(LeadingNumber(t)); }
qint16 n16(const QString& t) { return ToInt16(LeadingNumber(t)); }
QString num(qint64 v) { return QString::number(v); }
QString orDefault(const QString& host, QString (*def)()) { return host.size() < 8 ? def() : host; }

// In the order the keys are read and written: a value that fails to load leaves the fields
// before it with their new values.
const Field kFields[] = {
    {"AC1", Group::Account, zero,
     [](const Bound& b, const QString& t) { b.a->AcNo = AccountNumber::FromText(t).toInt32(); },
     [](const Bound& b) { return num(b.a->AcNo); }},
    {"AC2", Group::Account, none, [](const Bound& b, const QString& t) { b.a->Password = t; },
     [](const Bound& b) { return b.a->Password.trimmed(); }},
    {"AC3", Group::Account, one, [](const Bound& b, const QString& t) { b.a->SubAcNo = n32(t); },
     [](const Bound& b) { return num(b.a->SubAcNo); }},
    {"AC4", Group::Account, none, [](const Bound& b, const QString& t) { b.a->SubAcPassword = t; },
     [](const Bound& b) { return b.a->SubAcPassword; }},
    {"CallBack", Group::Account, none, [](const Bound& b, const QString& t) { b.a->CallBack = t; },
     [](const Bound& b) { return b.a->CallBack.trimmed(); }},
    {"CallBackTestedOnly", Group::Account, zero,
     [](const Bound& b, const QString& t) { b.a->CallBackTestedOnly = n16(t); },
     [](const Bound& b) { return num(b.a->CallBackTestedOnly); }},

    {"S1", Group::Server, DefaultServerHost1,
     [](const Bound& b, const QString& t) { b.s->S1 = orDefault(t, DefaultServerHost1); },
     [](const Bound& b) { return b.s->S1; }},
    {"S2", Group::Server, DefaultServerHost2,
     [](const Bound& b, const QString& t) { b.s->S2 = orDefault(t, DefaultServerHost2); },
     [](const Bound& b) { return b.s->S2.trimmed(); }},
    {"S3", Group::Server, unusedHost, [](const Bound& b, const QString& t) { b.s->S3 = t; },
     [](const Bound& b) { return b.s->S3.trimmed(); }},
    {"P1", Group::Server, defaultPort,
     [](const Bound& b, const QString& t) {
         b.s->P1 = n32(t);
         if (b.s->P1 == 0) b.s->P1 = DefaultServerPort;
     },
     [](const Bound& b) { return num(b.s->P1); }},
    {"P2", Group::Server, zero,
     [](const Bound& b, const QString& t) {
         b.s->P2 = n32(t);
         if (b.s->P2 == 0) b.s->P2 = DefaultServerPort;
     },
     [](const Bound& b) { return num(b.s->P2); }},
    {"P3", Group::Server, zero, [](const Bound& b, const QString& t) { b.s->P3 = n32(t); },
     [](const Bound& b) { return num(b.s->P3); }},

    {"Proxy", Group::Proxy, none, [](const Bound& b, const QString& t) { b.s->Proxy = t; },
     [](const Bound& b) { return b.s->Proxy; }},
    {"ProxyPort", Group::Proxy, zero,
     [](const Bound& b, const QString& t) { b.s->ProxyPort = n32(t); },
     [](const Bound& b) { return num(b.s->ProxyPort); }},
    {"ProxyType", Group::Proxy, zero,
     [](const Bound& b, const QString& t) { b.s->ProxyType = n16(t); },
     [](const Bound& b) { return num(b.s->ProxyType); }},
    {"ProxyUserName", Group::Proxy, none,
     [](const Bound& b, const QString& t) { b.s->ProxyUserName = t; },
     [](const Bound& b) { return b.s->ProxyUserName; }},
    {"ProxyPassword", Group::Proxy, none,
     [](const Bound& b, const QString& t) { b.s->ProxyPassword = t; },
     [](const Bound& b) { return b.s->ProxyPassword; }},

    {"Reply2Email", Group::Reply, zero,
     [](const Bound& b, const QString& t) { b.r->Reply2Email = n16(t); },
     [](const Bound& b) { return num(b.r->Reply2Email); }},
    {"ReplyEmailAddress", Group::Reply, none,
     [](const Bound& b, const QString& t) { b.r->ReplyEmailAddress = t; },
     [](const Bound& b) { return b.r->ReplyEmailAddress.trimmed(); }},
    {"Reply2Computer", Group::Reply, one,
     [](const Bound& b, const QString& t) { b.r->Reply2Computer = n16(t); },
     [](const Bound& b) { return num(b.r->Reply2Computer); }},
    {"ReplyDirectly", Group::Reply, zero,
     [](const Bound& b, const QString& t) { b.r->ReplyDirectly = LeadingNumber(t) != 0.0; },
     [](const Bound& b) { return QString::fromLatin1(b.r->ReplyDirectly ? "-1" : "0"); }},
    {"ReplyPort", Group::Reply, zero, [](const Bound& b, const QString& t) { b.r->ReplyPort = t; },
     [](const Bound& b) { return b.r->ReplyPort; }},
    {"Forward2Phone", Group::Reply, zero,
     [](const Bound& b, const QString& t) { b.r->Forward2Phone = WholeTextToInt16(t); },
     [](const Bound& b) { return num(b.r->Forward2Phone); }},
    {"Forward2PhoneNo", Group::Reply, zero,
     [](const Bound& b, const QString& t) { b.r->Forward2PhoneNo = t; },
     [](const Bound& b) { return b.r->Forward2PhoneNo; }},
};

// Saving only reads through the bound records.
void saveFields(const Bound& b, bool serversOnly) {
    for (const Field& f : kFields)
        if (!serversOnly || f.group == Group::Server) put(QLatin1String(f.key), f.save(b));
    auto& table = ServerTable();
    table[1] = {b.s->S1.trimmed(), b.s->P1};
    table[2] = {b.s->S2.trimmed(), b.s->P2};
    table[3] = {b.s->S3.trimmed(), b.s->P3};
}

}  // namespace

void LoadServiceSettings(AccountSettings& a, ServerSettings& s, ReplySettings& r) {
    RegisterSecretSettings();
    const Bound b{&a, &s, &r};
    for (const Field& f : kFields) f.load(b, get(QLatin1String(f.key), f.def()));
}

void SaveServerSettings(const ServerSettings& s) {
    RegisterSecretSettings();
    saveFields({nullptr, const_cast<ServerSettings*>(&s), nullptr}, true);
}

void SaveServiceSettings(const AccountSettings& a, const ServerSettings& s,
                         const ReplySettings& r) {
    RegisterSecretSettings();
    saveFields({const_cast<AccountSettings*>(&a), const_cast<ServerSettings*>(&s),
                const_cast<ReplySettings*>(&r)},
               false);
}

ServerSlot& ServerTableSlots::operator[](int slot) {
    if (slot < 1 || slot > Count) throw std::out_of_range("server slot");
    return slots_[slot - 1];
}
const ServerSlot& ServerTableSlots::operator[](int slot) const {
    if (slot < 1 || slot > Count) throw std::out_of_range("server slot");
    return slots_[slot - 1];
}

bool ServerSlot::usable(int portOffset) const {
    return Host.size() >= 7 && Port >= 1 &&
           platform::net::ClientSocket::Reachable(Host, Port + portOffset);
}

ServerTableSlots& ServerTable() {
    static ServerTableSlots table;
    return table;
}

namespace {
// The records read the signed-in account through their own small interface.
class AccountForRecords : public records::CurrentAccountSource {
public:
    explicit AccountForRecords(const CurrentAccountValues& a) : account_(a) {}
    QString AcNoText() const override { return account_.AcNoText; }
    int SubAcNo() const override { return account_.SubAcNo; }

private:
    const CurrentAccountValues& account_;
};
}  // namespace

CurrentAccountValues& CurrentAccount() {
    static CurrentAccountValues account;
    static AccountForRecords forRecords(account);
    static const bool installed = (records::setCurrentAccountSource(&forRecords), true);
    (void)installed;
    return account;
}

void SignInFromSettings(const AccountSettings& stored, CurrentAccountValues& current) {
    // The number was read once, by AccountNumber's rule; the text is that number's, so every
    // later reading of it gives the same value.
    current.AcNoText = QString::number(stored.AcNo);
    current.Password = stored.Password;
    current.SubAcNo = static_cast<qint16>(stored.SubAcNo);
    current.SubAcPassword = stored.SubAcPassword;
}

QString CountryZoneFromSetting(const QString& stored) {
    const QString t = stored.trimmed();
    return LeadingNumber(t) == 0.0 ? QString() : t;
}

}  // namespace MSMS
