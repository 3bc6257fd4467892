#pragma once
// What the Setup pane's tests share: the main window's own fixture (temporary settings and
// folder, scripted boxes, a standing clock, the background cycle recorded), the real Setup
// pane and wizard in its seam, the window reachable by the request windows, and the SMS
// service peer on 127.0.0.1 with the account the settings name.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QTcpServer>

#include "client/mainwindow/FrmStartWizard.h"
#include "client/mainwindow/frmSMSClient.h"
#include "client/mainwindow/mainwindowhost.h"
#include "client/mainwindow/tests/mainwindowtest.h"
#include "client/messaging/FrmSendGetAccount.h"
#include "client/messaging/FrmSendMyDetails.h"
#include "client/messaging/hosts.h"
#include "client/records/programflags.h"
#include "client/recordwindows/forwardsettingsupload.h"
#include "client/setuppane/setuppane.h"
#include "platform/base/events.h"
#include "testpeers/smsservice/smsservicepeer.h"

namespace setuptest {

constexpr int Account = 2345678;
const QString Password = QStringLiteral("pw123");

// What the pane asks of the Send pane, recorded.
struct SetupOthers {
    QStringList calls;
};

class SetupFixture : public mainwindowtest::MainWindowFixture {
protected:
    SetupFixture() {
        mainwindow::InstallStartWizardHost();
        recordwindows::InstallForwardSettingsUploader();
        messaging::ServiceContacted() = false;
        mainwindow::AppliedLinkMode() = 0;
        platform::settings::DeleteSetting(QCoreApplication::applicationName(),
                                          QStringLiteral("ThraneDataPath"));
        save(QStringLiteral("Wizard"), QStringLiteral("TRUE"));
        save(QStringLiteral("CountryZone"), QStringLiteral("61"));
        peer.addAccount({Account, Password, 0, {}});
        peer.addAccount({Account, Password, 1, {}});
    }
    ~SetupFixture() override {
        platform::ui::Forms::unloadAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        platform::doEvents();
        messaging::SetStartWizardHost(nullptr);
        setuppane::SetSoundPicker({});
        setuppane::SetBeeper({});
    }

    static void save(const QString& key, const QString& value) {
        mainwindowtest::saveSetting(QStringLiteral("SMS"), key, value);
    }
    static QString stored(const QString& key) {
        return mainwindowtest::setting(QStringLiteral("SMS"), key);
    }

    // The peer's first slot as server 1 and the account it knows, stored.
    void storeAccountAtPeer() {
        ASSERT_EQ(peer.addSlot(), 1);
        save(QStringLiteral("S1"), QStringLiteral("127.0.0.1"));
        save(QStringLiteral("P1"), QString::number(peer.port(1)));
        save(QStringLiteral("AC1"), QString::number(Account));
        save(QStringLiteral("AC2"), Password);
    }

    frmSMSClient* load() {
        auto* w = platform::ui::Forms::instance<frmSMSClient>();
        w->others.ImportVersion1 = [] {};
        QObject::connect(w->setupPane, &setuppane::SetupPane::kivListWanted, w,
                         [this] { setup.calls << QStringLiteral("KivList"); });
        QObject::connect(w->setupPane, &setuppane::SetupPane::recipientChosen, w,
                         [this](const QString& entry, qint32) {
                             setup.calls << QStringLiteral("Add(%1)").arg(entry);
                         });
        EXPECT_TRUE(w->Form_Load());
        return w;
    }
    static setuppane::SetupPane& pane(frmSMSClient* w) { return *w->setupPane; }

    // Uploads of the reply settings that reached the service, once `count` have come (or the
    // deadline passed) and the upload window has gone.
    int uploadsAfter(int count) {
        platform::waitUntil([&] { return peer.replySettingsUploads().size() >= count; }, 15000);
        platform::waitUntil([] { return !platform::ui::Forms::isLoaded<FrmSendMyDetails>(); },
                            15000);
        return static_cast<int>(peer.replySettingsUploads().size());
    }

    // A port nothing listens on now.
    static quint16 freePort() {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }

    SetupOthers setup;
    mainwindow::MainWindowWindows host;
    testpeers::smsservice::SmsServicePeer peer;
};

}  // namespace setuptest
