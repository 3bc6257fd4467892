/*
 * Checks how service settings move between the "SMS" settings section and the account, server and
 * reply structs. LoadServiceSettings reads each key, parses numbers and puts defaults in place of
 * unusable hosts and ports, and it stops with a RuntimeError on a bad number. SaveServiceSettings
 * writes each key back, trimming some and not others, refreshes ServerTable, and sends the three
 * passwords to the secret store when one is in use. The file also covers app-wide settings, server
 * slot use, the shared signed-in account, and how the stored account number becomes the number a
 * sign-in carries. All tests share one settings file, so each one first clears the sections it
 * relies on.
 */
#include "client/messaging/servicesettings.h"

#include <gtest/gtest.h>

#include <QFile>

#include "client/records/signedinaccount.h"
#include "platform/base/error.h"
#include "platform/settings/secretstore.h"
#include "platform/settings/settings.h"

using namespace MSMS;
namespace ps = platform::settings;

namespace {

class ServiceSettings : public ::testing::Test {
protected:
    void SetUp() override {
        ps::setSecretBackend(ps::SecretBackend::FileOnly);
        // Clearing the whole section makes every key a test does not store read as absent, so
        // load() falls back to its defaults.
        ps::DeleteSetting(SettingsApp, "SMS");
        // A send earlier in the run records the day each server was last used.
        ps::DeleteSetting(SettingsApp, "ServerUsed");
    }
    void store(const QString& key, const QString& value) {
        ps::SaveSetting(SettingsApp, "SMS", key, value);
    }
    QString stored(const QString& key) {
        // The "<missing>" default tells an absent key apart from one saved as an empty string.
        return ps::GetSetting(SettingsApp, "SMS", key, "<missing>");
    }
    void load() { LoadServiceSettings(a, s, r); }
    AccountSettings a;
    ServerSettings s;
    ReplySettings r;
};

}  // namespace

TEST_F(ServiceSettings, EmptyStoreLoadsTheDefaults) {
    load();
    EXPECT_EQ(a.AcNo, 0);
    EXPECT_EQ(a.Password, "");
    EXPECT_EQ(a.SubAcNo, 1);
    EXPECT_EQ(a.SubAcPassword, "");
    EXPECT_EQ(a.CallBack, "");
    EXPECT_EQ(a.CallBackTestedOnly, 0);
    EXPECT_EQ(s.S1, DefaultServerHost1());
    EXPECT_EQ(s.S2, DefaultServerHost2());
    // Both default hosts have at least 8 characters. A stored S1 or S2 shorter than that is
    // replaced, so a default host always passes that check.
    EXPECT_GE(DefaultServerHost1().size(), 8);
    EXPECT_GE(DefaultServerHost2().size(), 8);
    EXPECT_EQ(s.S3, "0.0.0.0");
    EXPECT_EQ(s.P1, 5950);
    EXPECT_EQ(s.P2, 5950);
    // Unlike P1 and P2, P3 gets no default port: 0 stays 0.
    EXPECT_EQ(s.P3, 0);
    EXPECT_EQ(s.Proxy, "");
    EXPECT_EQ(s.ProxyPort, 0);
    EXPECT_EQ(s.ProxyType, 0);
    EXPECT_EQ(s.ProxyUserName, "");
    EXPECT_EQ(s.ProxyPassword, "");
    EXPECT_EQ(r.Reply2Email, 0);
    EXPECT_EQ(r.ReplyEmailAddress, "");
    EXPECT_EQ(r.Reply2Computer, 1);
    EXPECT_FALSE(r.ReplyDirectly);
    // ReplyPort and Forward2PhoneNo are strings, so their defaults are the text "0".
    EXPECT_EQ(r.ReplyPort, "0");
    EXPECT_EQ(r.Forward2Phone, 0);
    EXPECT_EQ(r.Forward2PhoneNo, "0");
}

TEST_F(ServiceSettings, StoredValuesAndTheirSubstitutions) {
    struct Case {
        const char* key;
        const char* value;
        std::function<bool(const AccountSettings&, const ServerSettings&, const ReplySettings&)>
            check;
    };
    // A host under 8 characters ("1234567", "10.0.01") falls back to the default, while one of 8
    // is kept. Port 0 becomes 5950 for P1 and P2 only. ReplyDirectly is true for any non-zero
    // number and false for text. Numbers keep their leading digits ("12ab" is 12) and lose inner
    // and outer spaces (" 2 5" is 25). AC2 keeps its spaces on load.
    const std::vector<Case> cases = {
        {"S1", "1234567", [](auto&, auto& s, auto&) { return s.S1 == DefaultServerHost1(); }},
        {"S1", "12345678", [](auto&, auto& s, auto&) { return s.S1 == "12345678"; }},
        {"S2", "10.0.0.1", [](auto&, auto& s, auto&) { return s.S2 == "10.0.0.1"; }},
        {"S2", "10.0.01", [](auto&, auto& s, auto&) { return s.S2 == DefaultServerHost2(); }},
        {"P1", "0", [](auto&, auto& s, auto&) { return s.P1 == 5950; }},
        {"P2", "0", [](auto&, auto& s, auto&) { return s.P2 == 5950; }},
        {"P2", "7000", [](auto&, auto& s, auto&) { return s.P2 == 7000; }},
        {"P3", "0", [](auto&, auto& s, auto&) { return s.P3 == 0; }},
        {"ReplyDirectly", "-1", [](auto&, auto&, auto& r) { return r.ReplyDirectly; }},
        {"ReplyDirectly", "2", [](auto&, auto&, auto& r) { return r.ReplyDirectly; }},
        {"ReplyDirectly", "abc", [](auto&, auto&, auto& r) { return !r.ReplyDirectly; }},
        {"AC1", "12ab", [](auto& a, auto&, auto&) { return a.AcNo == 12; }},
        {"AC3", " 2 5", [](auto& a, auto&, auto&) { return a.SubAcNo == 25; }},
        {"AC2", " pw ", [](auto& a, auto&, auto&) { return a.Password == " pw "; }},
        {"Forward2Phone", " 1 ", [](auto&, auto&, auto& r) { return r.Forward2Phone == 1; }},
    };
    for (const auto& c : cases) {
        // The fixture's SetUp runs once per test, so it is called again here to empty the section
        // before each case; each load then sees only that case's key.
        SetUp();
        store(c.key, c.value);
        load();
        EXPECT_TRUE(c.check(a, s, r)) << c.key << "=" << c.value;
    }
}

TEST_F(ServiceSettings, NumbersOutOfRangeOrNotNumbersFailTheLoadPartWay) {
    // A numeric key whose value has no digits at all stops the load with an error. ReplyDirectly
    // is different: there, text reads as false.
    store("Forward2Phone", "x");
    store("AC1", "77");
    store("Reply2Email", "1");
    r.Forward2PhoneNo = "untouched";
    try {
        load();
        FAIL() << "the load went through";
    } catch (const platform::RuntimeError& e) {
        EXPECT_EQ(e.number(), 13);
    }
    EXPECT_EQ(a.AcNo, 77);  // read before the failing key
    EXPECT_EQ(r.Reply2Email, 1);
    EXPECT_EQ(r.Forward2PhoneNo, "untouched");  // after it

    SetUp();
    // Values that parse but are out of range also stop the load: 40000 for CallBackTestedOnly and
    // 3000000000 for P1.
    store("CallBackTestedOnly", "40000");
    EXPECT_THROW(load(), platform::RuntimeError);
    SetUp();
    store("P1", "3000000000");
    EXPECT_THROW(load(), platform::RuntimeError);
}

// Save trims AC2, CallBack, S2, S3 and ReplyEmailAddress. It writes AC4, S1, the proxy fields,
// ReplyPort and Forward2PhoneNo as given. ReplyDirectly true is written as "-1", and every number
// is written as plain decimal.
TEST_F(ServiceSettings, SaveWritesEachKeyInItsForm) {
    a.AcNo = 12;
    a.Password = " pw ";
    a.SubAcNo = 2;
    a.SubAcPassword = " sp ";
    a.CallBack = " 0400 ";
    a.CallBackTestedOnly = 1;
    s.S1 = "  host.one.example  ";
    s.S2 = " 10.1.1.1 ";
    s.S3 = " 10.2.2.2 ";
    s.P1 = 1;
    s.P2 = 2;
    s.P3 = 3;
    s.Proxy = " proxy ";
    s.ProxyPort = 8080;
    s.ProxyType = 2;
    s.ProxyUserName = " user ";
    s.ProxyPassword = " ppw ";
    r.Reply2Email = 1;
    r.ReplyEmailAddress = " a@b.example ";
    r.Reply2Computer = 0;
    r.ReplyDirectly = true;
    r.ReplyPort = " 6000 ";
    r.Forward2Phone = 1;
    r.Forward2PhoneNo = " 0411 ";
    SaveServiceSettings(a, s, r);
    const std::vector<std::pair<const char*, const char*>> expected = {
        {"AC1", "12"},
        {"AC2", "pw"},
        {"AC3", "2"},
        {"AC4", " sp "},
        {"CallBack", "0400"},
        {"CallBackTestedOnly", "1"},
        {"S1", "  host.one.example  "},
        {"S2", "10.1.1.1"},
        {"S3", "10.2.2.2"},
        {"P1", "1"},
        {"P2", "2"},
        {"P3", "3"},
        {"Proxy", " proxy "},
        {"ProxyPort", "8080"},
        {"ProxyType", "2"},
        {"ProxyUserName", " user "},
        {"ProxyPassword", " ppw "},
        {"Reply2Email", "1"},
        {"ReplyEmailAddress", "a@b.example"},
        {"Reply2Computer", "0"},
        {"ReplyDirectly", "-1"},
        {"ReplyPort", " 6000 "},
        {"Forward2Phone", "1"},
        {"Forward2PhoneNo", " 0411 "},
    };
    for (const auto& [key, value] : expected) EXPECT_EQ(stored(key), value) << key;
    // S1 is stored untrimmed, yet the ServerTable entry it refreshes holds the trimmed host; slots
    // are numbered 1 to 3, as in the keys.
    EXPECT_EQ(ServerTable()[1].Host, "host.one.example");
    EXPECT_EQ(ServerTable()[2].Host, "10.1.1.1");
    EXPECT_EQ(ServerTable()[3].Port, 3);

    // A loaded "12ab" becomes the number 12, so saving again rewrites AC1 in its plain form.
    store("AC1", "12ab");
    load();
    SaveServiceSettings(a, s, r);
    EXPECT_EQ(stored("AC1"), "12");
}

TEST_F(ServiceSettings, PasswordsGoToTheSecretStoreNotTheIniFile) {
    // With an in-process secret store installed and the Auto backend, the three password keys are
    // marked secret and kept out of the ini file.
    auto store = std::make_shared<ps::InProcessSecretStore>();
    ps::setSecretStore(store);
    ps::setSecretBackend(ps::SecretBackend::Auto);
    a.Password = "AcctSecret1";
    a.SubAcPassword = "SubSecret22";
    s.ProxyPassword = "ProxySecret3";
    SaveServiceSettings(a, s, r);
    for (const char* key : {"AC2", "AC4", "ProxyPassword"})
        EXPECT_TRUE(ps::isSecret("SMS", key)) << key;
    QFile ini(ps::settingsFilePath(SettingsApp));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QByteArray text = ini.readAll();
    EXPECT_TRUE(text.contains("ProxyUserName"));  // the ordinary keys are there
    for (const char* secret : {"AcctSecret1", "SubSecret22", "ProxySecret3"})
        EXPECT_FALSE(text.contains(secret)) << secret;
    // Only the three passwords reach the store, and loading into fresh structs reads them back
    // from it.
    EXPECT_EQ(store->size(), 3);
    AccountSettings back;
    ServerSettings servers;
    ReplySettings replies;
    LoadServiceSettings(back, servers, replies);
    EXPECT_EQ(back.Password, "AcctSecret1");
    EXPECT_EQ(back.SubAcPassword, "SubSecret22");
    EXPECT_EQ(servers.ProxyPassword, "ProxySecret3");
    // The store and the backend are global, so they are set back to what SetUp expects for the
    // tests that follow.
    ps::setSecretStore(nullptr);
    ps::setSecretBackend(ps::SecretBackend::FileOnly);
}

TEST_F(ServiceSettings, AppSettingsReadEmptyWhenMissing) {
    // SetUp removed "ServerUsed", so the key is absent and reads as an empty string.
    EXPECT_EQ(GetAppSetting("ServerUsed", "1"), "");
    SaveAppSetting("ServerUsed", "1", "05/03/2024");
    EXPECT_EQ(GetAppSetting("ServerUsed", "1"), "05/03/2024");
}

TEST(ServerTable, SlotIsUsableWithSevenHostCharactersAndAPort) {
    EXPECT_TRUE((ServerSlot{"1.2.3.4", 1}).usable());
    EXPECT_FALSE((ServerSlot{"1.2.3.", 5950}).usable());
    EXPECT_FALSE((ServerSlot{"10.0.0.1", 0}).usable());
}

TEST(CurrentAccount, IsWhatTheRecordsSeeAsTheSignedInAccount) {
    // CurrentAccount() returns one shared object that the records code reads, turning AcNoText
    // "4321" into 4321; the test leaves it set.
    CurrentAccount().AcNoText = "4321";
    CurrentAccount().SubAcNo = 7;
    EXPECT_EQ(records::CurrentAcNo(), 4321);
    EXPECT_EQ(records::CurrentSubAcNo(), 7);
}

TEST(CurrentAccount, CountryZoneFromTheSetting) {
    // The setting is trimmed, and an empty, blank or "0" setting gives no zone; a leading "+" is
    // kept as it is.
    EXPECT_EQ(CountryZoneFromSetting(" 64 "), "64");
    // Never chosen (as shipped) or cleared: no country is taken for the site's.
    EXPECT_EQ(CountryZoneFromSetting(""), "");
    EXPECT_EQ(CountryZoneFromSetting("0"), "");
    EXPECT_EQ(CountryZoneFromSetting("  "), "");
    EXPECT_EQ(CountryZoneFromSetting("+61"), "+61");
}

// The stored account number is read once, by the one rule every request uses, and the signed-in
// account carries that number: the login line and the request header cannot differ.
TEST_F(ServiceSettings, TheStoredAccountNumberSignsInAsTheNumberEveryRequestCarries) {
    struct Case {
        const char* stored;
        qint32 number;
    };
    // Fractions round half up, so 1234.5 gives 1235 and 1233.5 gives 1234. Trailing text is
    // dropped, and an empty value gives 0. AC1 to AC4 are all rewritten on each pass, so no SetUp
    // is needed between cases.
    for (const Case& c : {Case{"1234.5", 1235}, Case{"1233.5", 1234}, Case{" 42 ", 42},
                          Case{"12x", 12}, Case{"", 0}}) {
        SCOPED_TRACE(c.stored);
        store("AC1", QString::fromLatin1(c.stored));
        store("AC2", "pw");
        store("AC3", "7");
        store("AC4", "sub");
        load();
        EXPECT_EQ(a.AcNo, c.number);
        CurrentAccountValues signedIn;
        SignInFromSettings(a, signedIn);
        // The signed-in account holds the rounded number as decimal text, and acNo() reads that
        // text back as the same number.
        EXPECT_EQ(signedIn.AcNoText, QString::number(c.number));
        EXPECT_EQ(signedIn.acNo().value(), c.number);
        EXPECT_EQ(signedIn.Password, "pw");
        EXPECT_EQ(signedIn.SubAcNo, 7);
        EXPECT_EQ(signedIn.SubAcPassword, "sub");
    }
}
