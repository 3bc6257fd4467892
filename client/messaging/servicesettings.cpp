#include "client/messaging/servicesettings.h"

#include <mutex>
#include <stdexcept>

#include "client/messaging/numbertext.h"
#include "client/records/signedinaccount.h"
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
qint32 get32(const QString& key, const QString& def) { return ToInt32(LeadingNumber(get(key, def))); }
qint16 get16(const QString& key, const QString& def) { return ToInt16(LeadingNumber(get(key, def))); }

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

void LoadServiceSettings(AccountSettings& a, ServerSettings& s, ReplySettings& r) {
    RegisterSecretSettings();
    a.AcNo = get32("AC1", "0");
    a.Password = get("AC2", "");
    a.SubAcNo = get32("AC3", "1");
    a.SubAcPassword = get("AC4", "");
    a.CallBack = get("CallBack", "");
    a.CallBackTestedOnly = get16("CallBackTestedOnly", "0");

    s.S1 = get("S1", DefaultServerHost1());
    if (s.S1.size() < 8) s.S1 = DefaultServerHost1();
    s.S2 = get("S2", DefaultServerHost2());
    if (s.S2.size() < 8) s.S2 = DefaultServerHost2();
    s.S3 = get("S3", "0.0.0.0");
    s.P1 = get32("P1", QString::number(DefaultServerPort));
    if (s.P1 == 0) s.P1 = DefaultServerPort;
    s.P2 = get32("P2", "0");
    if (s.P2 == 0) s.P2 = DefaultServerPort;
    s.P3 = get32("P3", "0");

    s.Proxy = get("Proxy", "");
    s.ProxyPort = get32("ProxyPort", "0");
    s.ProxyType = get16("ProxyType", "0");
    s.ProxyUserName = get("ProxyUserName", "");
    s.ProxyPassword = get("ProxyPassword", "");

    r.Reply2Email = get16("Reply2Email", "0");
    r.ReplyEmailAddress = get("ReplyEmailAddress", "");
    r.Reply2Computer = get16("Reply2Computer", "1");
    r.ReplyDirectly = LeadingNumber(get("ReplyDirectly", "0")) != 0.0;
    r.ReplyPort = get("ReplyPort", "0");
    r.Forward2Phone = WholeTextToInt16(get("Forward2Phone", "0"));
    r.Forward2PhoneNo = get("Forward2PhoneNo", "0");
}

void SaveServerSettings(const ServerSettings& s) {
    RegisterSecretSettings();
    put("S1", s.S1);
    put("S2", s.S2.trimmed());
    put("S3", s.S3.trimmed());
    put("P1", QString::number(s.P1));
    put("P2", QString::number(s.P2));
    put("P3", QString::number(s.P3));
    auto& table = ServerTable();
    table[1] = {s.S1.trimmed(), s.P1};
    table[2] = {s.S2.trimmed(), s.P2};
    table[3] = {s.S3.trimmed(), s.P3};
}

void SaveServiceSettings(const AccountSettings& a, const ServerSettings& s, const ReplySettings& r) {
    RegisterSecretSettings();
    put("AC1", QString::number(a.AcNo));
    put("AC2", a.Password.trimmed());
    put("AC3", QString::number(a.SubAcNo));
    put("AC4", a.SubAcPassword);
    put("CallBack", a.CallBack.trimmed());
    put("CallBackTestedOnly", QString::number(a.CallBackTestedOnly));

    SaveServerSettings(s);

    put("Proxy", s.Proxy);
    put("ProxyPort", QString::number(s.ProxyPort));
    put("ProxyType", QString::number(s.ProxyType));
    put("ProxyUserName", s.ProxyUserName);
    put("ProxyPassword", s.ProxyPassword);

    put("Reply2Email", QString::number(r.Reply2Email));
    put("ReplyEmailAddress", r.ReplyEmailAddress.trimmed());
    put("Reply2Computer", QString::number(r.Reply2Computer));
    put("ReplyDirectly", r.ReplyDirectly ? "-1" : "0");
    put("ReplyPort", r.ReplyPort);
    put("Forward2Phone", QString::number(r.Forward2Phone));
    put("Forward2PhoneNo", r.Forward2PhoneNo);
}

ServerSlot& ServerTableSlots::operator[](int slot) {
    if (slot < 1 || slot > Count) throw std::out_of_range("server slot");
    return slots_[slot - 1];
}
const ServerSlot& ServerTableSlots::operator[](int slot) const {
    if (slot < 1 || slot > Count) throw std::out_of_range("server slot");
    return slots_[slot - 1];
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

QString CountryZoneFromSetting(const QString& stored) {
    const QString t = stored.trimmed();
    return LeadingNumber(t) == 0.0 ? QStringLiteral("61") : t;
}

}  // namespace MSMS
