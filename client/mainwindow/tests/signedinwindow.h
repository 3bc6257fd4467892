#pragma once
// The main window of a test that sends through the SMS service peer (requestpeer.h): signed in
// to the peer's account, which is also the stored one the list, reminder and pickup senders
// read, and picking message files up from a folder of the test's.
#include <QString>

#include "client/mainwindow/frmSMSClient.h"
#include "client/mainwindow/mainwindowhost.h"
#include "client/messaging/hosts.h"
#include "client/messaging/servicesettings.h"
#include "client/messaging/tests/requestpeer.h"
#include "client/records/settingsapp.h"
#include "client/setuppane/setuppane.h"
#include "mycontrols/integerctrlm.h"
#include "platform/settings/settings.h"
#include "platform/ui/forms.h"

namespace mainwindowtest {

inline frmSMSClient* SignedInMainWindow(const QString& pickupFolder) {
    mainwindow::InstallMainWindow();
    MSMS::AccountSettings stored;
    stored.AcNo = requesttest::Account;
    stored.Password = QStringLiteral("secret");
    stored.SubAcNo = requesttest::SubAccount;
    stored.SubAcPassword = QStringLiteral("subpw");
    MSMS::ServerSettings servers;
    MSMS::ReplySettings replies;
    MSMS::SaveServiceSettings(stored, servers, replies);
    platform::settings::SaveSetting(MSMS::SettingsApp, QStringLiteral("ExternalApp"),
                                    QStringLiteral("Folder"), pickupFolder);
    auto* w = platform::ui::Forms::instance<frmSMSClient>();
    w->account.AcNo = requesttest::Account;
    w->account.Password = QStringLiteral("secret");
    w->account.SubAcNo = requesttest::SubAccount;
    w->account.SubAcPassword = QStringLiteral("subpw");
    w->setupPane->TxtUser->setText(QString::number(requesttest::Account));
    w->setupPane->TxtPassword->setText(QStringLiteral("secret"));
    w->setupPane->TxtSubAcPassword->setText(QStringLiteral("subpw"));
    w->setupPane->IntMobileCallback->setText(QStringLiteral("0400999999"));
    w->SettingsChanged = false;
    messaging::MainWindowLoaded() = true;
    return w;
}

}  // namespace mainwindowtest
