#pragma once
// What the appointment-source tests share: a working folder, a private settings store with an
// in-process secret store, scripted message boxes, the test's ODBC sources, and fixture
// databases made with SQLite itself under the outside programs' file and table names.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include "client/appointments/AptDayArray.h"
#include "client/appointments/MExternaPrgmLinks.h"
#include "client/messaging/servicesettings.h"
#include "platform/db/tests/dbtestfiles.h"
#include "platform/settings/secretstore.h"
#include "platform/settings/settings.h"
#include "platform/testsupport/odbcsources.h"
#include "platform/testsupport/qtprint.h"
#include "platform/testsupport/tempfolder.h"
#include "platform/ui/messagebox.h"

namespace apttest {

inline const QString App = QStringLiteral("SMSOrlimar");

class SourcesTest : public ::testing::Test {
protected:
    void SetUp() override {
        using namespace platform::settings;
        secrets = std::make_shared<InProcessSecretStore>();
        setSecretStore(secrets);
        setSecretBackend(SecretBackend::Auto);
        for (const char* section : {"Op", "Fd", "Mt", "Halvic", "NetXXXDataPath", "Options"})
            DeleteSetting(App, QLatin1String(section));
        DeleteSetting(QCoreApplication::applicationName(), QStringLiteral("ThraneDataPath"));
        // An Australian practice unless a test says otherwise.
        MSMS::CurrentAccount().CountryZone = QStringLiteral("61");
        MExternaPrgmLinks::SetSqlLoginPrompt([this](MExternaPrgmLinks::SqlLogin& login) {
            ++prompts;
            promptedWith.push_back(login);
            if (logins.empty()) return false;
            login = logins.front();
            logins.erase(logins.begin());
            return true;
        });
    }
    void TearDown() override {
        MSMS::CurrentAccount().CountryZone.clear();
        MExternaPrgmLinks::SetSqlLoginPrompt({});
        MExternaPrgmLinks::SetSqlOpener({});
        MExternaPrgmLinks::SetMonetProcedure({});
        platform::settings::setSecretStore(nullptr);
        platform::settings::setSecretBackend(platform::settings::SecretBackend::FromEnvironment);
    }

    static QString get(const char* section, const char* key) {
        return platform::settings::GetSetting(App, QLatin1String(section), QLatin1String(key),
                                              QStringLiteral("<missing>"));
    }
    static void set(const char* section, const char* key, const QString& value) {
        platform::settings::SaveSetting(App, QLatin1String(section), QLatin1String(key), value);
    }
    static QByteArray rawSettings() {
        return dbtest::readFile(platform::settings::settingsFilePath(App));
    }

    // A connection text that reaches a fixture file through the SQLite ODBC driver.
    static QString odbcText(const QString& file) {
        return QStringLiteral("DRIVER={%1};Database=%2;")
            .arg(testsupport::TestOdbcSources::driverName(), file);
    }
    QString fixture(const QString& name, const char* sql) {
        const QString path = folder.file(name);
        QDir().mkpath(QFileInfo(path).path());
        dbtest::runSql(path, sql);
        return path;
    }

    testsupport::TempCurrentFolder folder;
    testsupport::TestOdbcSources odbc;
    std::shared_ptr<platform::settings::InProcessSecretStore> secrets;
    platform::ui::MsgBoxScript boxes;
    // Answers the login dialog gives, in order; none left means Cancel.
    std::vector<MExternaPrgmLinks::SqlLogin> logins;
    std::vector<MExternaPrgmLinks::SqlLogin> promptedWith;
    int prompts = 0;
};

// The rows of a table as lines of cells joined by "|".
inline QStringList rowsOf(const AptDayArray& t) {
    QStringList out;
    for (int r = 0; r < t.rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < t.columnCount(); ++c) cells << t.cell(c, r);
        out << cells.join(QLatin1Char('|'));
    }
    return out;
}

}  // namespace apttest
