#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QScopeGuard>
#include <QFile>
#include <QTemporaryDir>
#include <ostream>

#include "platform/settings/secretstore.h"
#include "platform/settings/settings.h"
#include "platform/settings/tests/configfolder.h"

using namespace platform::settings;

namespace platform::settings {
void PrintTo(InProcessSecretStore::Behaviour b, std::ostream* os) {
    *os << (b == InProcessSecretStore::Behaviour::Fail ? "fails" : "never answers");
}
}  // namespace platform::settings

namespace {

const QString kSecretsApp = QStringLiteral("SMSOrlimar");
constexpr auto kPrivate = QFile::ReadOwner | QFile::WriteOwner;

// A config folder of its own, the account and proxy passwords marked secret, and an
// in-process secret store that answers.
class Secrets : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(config_.isValid());
        markSecret("SMS", "AC2");
        markSecret("SMS", "AC4");
        markSecret("SMS", "ProxyPassword");
        setSecretStore(store_);
        setSecretBackend(SecretBackend::Auto);
        setSecretStoreDeadline(3000);
    }
    void TearDown() override {
        setSecretStore(nullptr);
        setSecretBackend(SecretBackend::FromEnvironment);
        setSecretStoreDeadline(3000);
    }

    static QByteArray rawIni() { return settingstest::rawBytes(settingsFilePath(kSecretsApp)); }
    static unsigned mode() { return settingstest::modeOf(settingsFilePath(kSecretsApp)); }

    settingstest::ConfigFolder config_;
    std::shared_ptr<InProcessSecretStore> store_ = std::make_shared<InProcessSecretStore>();
};

TEST(SecretMarks, AreCaseBlindAndPerSectionAndKey) {
    markSecret("Halvic", "7");
    EXPECT_TRUE(isSecret("halvic", "7"));
    EXPECT_TRUE(isSecret("HALVIC", "7"));
    EXPECT_FALSE(isSecret("Halvic", "6"));
    EXPECT_FALSE(isSecret("Other", "7"));
}

TEST_F(Secrets, FileOnlyKeepsTheSecretInAFileReadableByTheUserAlone) {
    // An older file that others could read.
    SaveSetting(kSecretsApp, "SMS", "AC1", "1234");
    ASSERT_TRUE(QFile::setPermissions(settingsFilePath(kSecretsApp),
                                      kPrivate | QFile::ReadGroup | QFile::ReadOther));
    setSecretBackend(SecretBackend::FileOnly);

    SaveSetting(kSecretsApp, "SMS", "AC2", "pa55-word");
    EXPECT_EQ(mode(), 0600u);
    EXPECT_EQ(GetSetting(kSecretsApp, "sms", "ac2"), "pa55-word");
    EXPECT_EQ(GetSetting(kSecretsApp, "SMS", "AC1"), "1234");
    EXPECT_EQ(store_->jobsStarted(), 0);
}

TEST_F(Secrets, TheEnvironmentCanForceTheFile) {
    const QByteArray previous = qgetenv("ORLIMAR_SECRETS");
    qputenv("ORLIMAR_SECRETS", "file");
    setSecretBackend(SecretBackend::FromEnvironment);
    SaveSetting(kSecretsApp, "SMS", "ProxyPassword", "proxy-secret");
    EXPECT_EQ(GetSetting(kSecretsApp, "SMS", "ProxyPassword"), "proxy-secret");
    EXPECT_EQ(store_->jobsStarted(), 0);
    EXPECT_EQ(mode(), 0600u);

    qputenv("ORLIMAR_SECRETS", "");
    SaveSetting(kSecretsApp, "SMS", "ProxyPassword", "proxy-secret-2");
    EXPECT_EQ(store_->value("SMSOrlimar", "smsorlimar/sms/proxypassword"), "proxy-secret-2");
    qputenv("ORLIMAR_SECRETS", previous);
}

TEST_F(Secrets, WithAStoreTheIniHoldsNoTraceOfTheSecret) {
    SaveSetting(kSecretsApp, "SMS", "AC1", "1234");
    SaveSetting(kSecretsApp, "SMS", "AC2", "s3cr3t-Pa55");
    SaveSetting(kSecretsApp, "Sms", "Ac4", "sub-Secret");
    SaveSetting(kSecretsApp, "SMS", "ProxyPassword", "");

    const QByteArray ini = rawIni();
    EXPECT_TRUE(ini.contains("AC1=1234")) << ini.constData();
    EXPECT_FALSE(ini.contains("s3cr3t")) << ini.constData();
    EXPECT_FALSE(ini.contains("sub-Secret")) << ini.constData();
    EXPECT_FALSE(ini.toLower().contains("ac2")) << ini.constData();
    EXPECT_FALSE(ini.toLower().contains("proxypassword")) << ini.constData();

    EXPECT_EQ(GetSetting(kSecretsApp, "sms", "ac2"), "s3cr3t-Pa55");
    EXPECT_EQ(GetSetting(kSecretsApp, "SMS", "AC4"), "sub-Secret");
    EXPECT_EQ(GetSetting(kSecretsApp, "SMS", "ProxyPassword", "default"), "");

    // Another spelling writes the same entry.
    SaveSetting(kSecretsApp, "sms", "AC2", "changed");
    EXPECT_EQ(GetSetting(kSecretsApp, "SMS", "AC2"), "changed");
    EXPECT_EQ(store_->size(), 3);
    EXPECT_EQ(mode(), 0600u);
}

TEST_F(Secrets, MissingSecretGivesTheDefault) {
    EXPECT_EQ(GetSetting(kSecretsApp, "SMS", "AC2", "none"), "none");
    EXPECT_EQ(store_->jobsStarted(), 1);
}

TEST_F(Secrets, ASecretLeftInTheFileIsReadAndMovesToTheStoreOnTheNextWrite) {
    setSecretBackend(SecretBackend::FileOnly);
    SaveSetting(kSecretsApp, "SMS", "AC2", "old-secret");
    ASSERT_TRUE(rawIni().contains("old-secret"));

    setSecretBackend(SecretBackend::Auto);
    EXPECT_EQ(GetSetting(kSecretsApp, "SMS", "AC2"), "old-secret");

    SaveSetting(kSecretsApp, "SMS", "AC2", "new-secret");
    const QByteArray ini = rawIni();
    EXPECT_FALSE(ini.contains("old-secret")) << ini.constData();
    EXPECT_FALSE(ini.contains("new-secret")) << ini.constData();
    EXPECT_EQ(store_->value("SMSOrlimar", "smsorlimar/sms/ac2"), "new-secret");
    EXPECT_EQ(GetSetting(kSecretsApp, "SMS", "AC2"), "new-secret");
}

TEST_F(Secrets, DeletingASecretRemovesItFromTheStore) {
    SaveSetting(kSecretsApp, "SMS", "AC1", "1234");
    SaveSetting(kSecretsApp, "SMS", "AC2", "one");
    SaveSetting(kSecretsApp, "SMS", "ProxyPassword", "two");
    ASSERT_EQ(store_->size(), 2);

    DeleteSetting(kSecretsApp, "sms", "ac2");
    EXPECT_FALSE(store_->contains("SMSOrlimar", "smsorlimar/sms/ac2"));
    EXPECT_EQ(GetSetting(kSecretsApp, "SMS", "AC2", "gone"), "gone");
    EXPECT_EQ(GetSetting(kSecretsApp, "SMS", "ProxyPassword"), "two");

    DeleteSetting(kSecretsApp, "SMS");
    EXPECT_EQ(store_->size(), 0);
    EXPECT_EQ(GetSetting(kSecretsApp, "SMS", "AC1", "gone"), "gone");
}

class UnusableStore : public Secrets,
                      public ::testing::WithParamInterface<InProcessSecretStore::Behaviour> {};

TEST_P(UnusableStore, FallsBackToThePrivateFileAndIsNotAskedAgain) {
    store_->setBehaviour(GetParam());
    setSecretStoreDeadline(300);

    SaveSetting(kSecretsApp, "SMS", "AC2", "fallback-secret");
    // It waited for the deadline set, far below the default one; a store that never answers
    // ran it out, and no other call waited.
    EXPECT_EQ(store_->lastDeadlineMs(), 300);
    EXPECT_EQ(store_->callsTimedOut(),
              GetParam() == InProcessSecretStore::Behaviour::NeverAnswer ? 1 : 0);
    EXPECT_EQ(store_->jobsStarted(), 1);

    EXPECT_TRUE(rawIni().contains("fallback-secret"));
    EXPECT_EQ(mode(), 0600u);
    EXPECT_EQ(GetSetting(kSecretsApp, "SMS", "AC2"), "fallback-secret");

    // The rest of the run goes straight to the file.
    SaveSetting(kSecretsApp, "SMS", "ProxyPassword", "proxy");
    EXPECT_EQ(GetSetting(kSecretsApp, "SMS", "AC4", "none"), "none");
    DeleteSetting(kSecretsApp, "SMS", "ProxyPassword");
    EXPECT_EQ(store_->jobsStarted(), 1);

    // An answer that comes after the deadline changes nothing.
    store_->answerPending(SecretStore::Result::Ok);
    EXPECT_EQ(GetSetting(kSecretsApp, "SMS", "AC2"), "fallback-secret");
}

INSTANTIATE_TEST_SUITE_P(Behaviours, UnusableStore,
                         ::testing::Values(InProcessSecretStore::Behaviour::NeverAnswer,
                                           InProcessSecretStore::Behaviour::Fail),
                         [](const ::testing::TestParamInfo<InProcessSecretStore::Behaviour>& info) {
                             return info.param == InProcessSecretStore::Behaviour::Fail ? "Failing"
                                                                                        : "Silent";
                         });

// The desktop store through QtKeychain, with no session bus to reach: it must fail, not hang,
// and the secret must still be kept privately.
TEST_F(Secrets, DesktopStoreWithoutASessionBusFallsBackToTheFile) {
    QTemporaryDir nowhere;
    qputenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + nowhere.filePath("no-bus")).toUtf8());
    setSecretStore(nullptr);

    SaveSetting(kSecretsApp, "SMS", "AC2", "desktop-secret");
    EXPECT_EQ(GetSetting(kSecretsApp, "SMS", "AC2"), "desktop-secret");
    EXPECT_TRUE(rawIni().contains("desktop-secret"));
    EXPECT_EQ(mode(), 0600u);
}

// Whether her passwords sit in the file in the clear, as the program tells her: only where a
// store was meant to hold them and did not; the first written in a run is told once; a store
// that takes them again takes them out of the file, and out of what she is told.
TEST_F(Secrets, APasswordKeptInTheFileWhereAStoreWasMeantIsToldOnce) {
    int told = 0;
    setSecretsInFileHandler([&] { ++told; });
    const auto forget = qScopeGuard([] { setSecretsInFileHandler({}); });
    const auto settle = [] { QCoreApplication::processEvents(); };
    struct Case {
        const char* name;
        SecretBackend backend;
        InProcessSecretStore::Behaviour store;
        const char* password;
        bool inFile;
    };
    const Case cases[] = {
        {"a store that answers", SecretBackend::Auto, InProcessSecretStore::Behaviour::Answer,
         "pw-1", false},
        {"a store that fails", SecretBackend::Auto, InProcessSecretStore::Behaviour::Fail, "pw-2",
         true},
        {"an empty password, the store failing", SecretBackend::Auto,
         InProcessSecretStore::Behaviour::Fail, "", false},
        {"the file chosen", SecretBackend::FileOnly, InProcessSecretStore::Behaviour::Fail, "pw-3",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteSetting(kSecretsApp, "SMS");
        store_->setBehaviour(c.store);
        setSecretBackend(c.backend);
        settle();
        told = 0;
        SaveSetting(kSecretsApp, "SMS", "AC2", QLatin1String(c.password));
        SaveSetting(kSecretsApp, "SMS", "AC4", QLatin1String(c.password));
        settle();
        EXPECT_EQ(SecretsKeptInFile(), c.inFile);
        EXPECT_EQ(told, c.inFile ? 1 : 0);
    }

    // Kept in the file by a run without a store: read back in a run whose store answers, it is
    // still in the clear; saved again, the store takes it out of the file.
    DeleteSetting(kSecretsApp, "SMS");
    store_->setBehaviour(InProcessSecretStore::Behaviour::Fail);
    setSecretBackend(SecretBackend::Auto);
    SaveSetting(kSecretsApp, "SMS", "AC2", "left-behind");
    settle();
    store_->setBehaviour(InProcessSecretStore::Behaviour::Answer);
    setSecretBackend(SecretBackend::Auto);
    told = 0;
    EXPECT_EQ(GetSetting(kSecretsApp, "SMS", "AC2"), "left-behind");
    EXPECT_TRUE(SecretsKeptInFile());
    SaveSetting(kSecretsApp, "SMS", "AC2", "in-the-store");
    settle();
    EXPECT_FALSE(SecretsKeptInFile());
    EXPECT_FALSE(rawIni().contains("left-behind"));
    EXPECT_EQ(told, 0);
}

}  // namespace
