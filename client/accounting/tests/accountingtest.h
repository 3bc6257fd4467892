#pragma once
// What the accounting window tests share: a working folder with its own Groups.MDB, boxes
// answered from a script, settings with an in-process secret store, a client that records what
// the choosers hand it, and modal windows acted on once their loop runs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QListWidget>
#include <functional>
#include <memory>

#include "client/accounting/FrmChooseQBContact.h"
#include "client/accounting/accountinglinks.h"
#include "client/accounting/clienthooks.h"
#include "client/accounting/components.h"
#include "client/messaging/servicesettings.h"
#include "client/records/MListsGeneral.h"
#include "client/recordwindows/tests/windowstest.h"
#include "platform/db/connection.h"
#include "platform/settings/secretstore.h"
#include "platform/settings/settings.h"
#include "platform/testsupport/builtfiles.h"
#include "platform/testsupport/tempfolder.h"
#include "platform/ui/forms.h"
#include "platform/ui/grid.h"
#include "platform/ui/messagebox.h"
#include "platform/ui/readablestyle.h"
#include "platform/ui/textgrid.h"

namespace accttest {

inline const QString App = QStringLiteral("SMSOrlimar");

struct RecordingClient : accounting::AccountingClient {
    QStringList sendList;
    int refreshes = 0;
    QList<QPair<QString, QString>> supplied;  // phone, name
    bool classic = true;
    void AAAAdd2Send2List(const QString& strB, qint32 contactId) override {
        EXPECT_EQ(contactId, 0);
        sendList.append(strB);
    }
    void aaaRefreshListDisplayed() override { ++refreshes; }
    void AAASupplyDetails(const QString& phone, const QString& name) override {
        supplied.append({phone, name});
    }
    bool ClassicAppearance() const override { return classic; }
};

using windowstest::whenModal;

// The QuickBooks chooser as the main window's linked-program command opens it.
inline FrmChooseQBContact* openModeless() {
    accounting::OpenLinkedProgramChooser(accounting::LinkModeQuickBooks);
    auto* w = platform::ui::Forms::loadedOrNull<FrmChooseQBContact>();
    EXPECT_NE(w, nullptr);
    return w;
}
// A click on a card type, which runs the search.
inline void chooseCardType(FrmChooseQBContact* w, int index) {
    w->QBCardType()->setCurrentRow(index);
    emit w->QBCardType()->itemClicked(w->QBCardType()->item(index));
}
// One column of the chooser's data rows.
inline QStringList column(FrmChooseQBContact* w, int col) {
    QStringList out;
    for (int r = 1; r < w->VSFGQB()->Rows(); ++r) out.append(w->VSFGQB()->TextMatrix(r, col));
    return out;
}

class AccountingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The program's style and palette, as the program installs them before its first window.
        platform::ui::UseReadableStyle();
        using namespace platform::settings;
        secrets = std::make_shared<InProcessSecretStore>();
        setSecretStore(secrets);
        setSecretBackend(SecretBackend::Auto);
        DeleteSetting(App, QStringLiteral("SMS X"));
        DeleteSetting(App, QStringLiteral("ClientList"));
        accounting::SetAccountingClient(&client);
        // The company files of these tests are Australian.
        MSMS::CurrentAccount().CountryZone = QStringLiteral("61");
        accounting::SetSearchHostProgram(
            QString::fromStdString(testsupport::built(ORLIMAR_SEEKHOST)));
        accounting::QuickBooksConnectionText().clear();
        accounting::SetOpenFilePicker([this](QWidget*, const QString&, const QString& filter) {
            pickerFilters.append(filter);
            // A dialog that wanders off to another folder, as the system's may.
            QDir::setCurrent(QDir::rootPath());
            return pickedFile;
        });
    }
    void TearDown() override {
        platform::ui::Forms::unloadAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        accounting::SetOpenFilePicker({});
        accounting::SetAccountingClient(nullptr);
        MSMS::CurrentAccount().CountryZone.clear();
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
        QFile f(platform::settings::settingsFilePath(App));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Members of group n as "surname|mobile|notes|title|first|salutation|external id".
    static QStringList groupMembers(int n) {
        platform::db::Connection cn;
        cn.open(QStringLiteral("Groups.MDB"));
        QStringList out;
        for (auto rs = cn.query(QStringLiteral("SELECT * FROM G%1 ORDER BY ClientID").arg(n));
             !rs.eof(); rs.moveNext()) {
            QStringList f;
            for (const char* c : {"Surname", "MobilePhone", "Notes", "Title", "Firstname",
                                  "Salutation", "ExternalID"})
                f.append(rs.text(QLatin1String(c)));
            out.append(f.join(u'|'));
        }
        return out;
    }
    static void forget() {
        platform::ui::Forms::unloadAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    testsupport::TempCurrentFolder folder;
    platform::ui::MsgBoxScript boxes;
    std::shared_ptr<platform::settings::InProcessSecretStore> secrets;
    RecordingClient client;
    QString pickedFile;
    QStringList pickerFilters;
};

}  // namespace accttest
