#pragma once
// The program's start as far as its loaded main window, for tests: settings that keep every
// request on this machine, the working folder and the start hooks.
#include <gtest/gtest.h>

#include <QTextStream>

#include "client/app/startup.h"
#include "client/mainwindow/frmSMSClient.h"
#include "client/mainwindow/mainwindowhost.h"
#include "platform/settings/settings.h"

namespace apptest {

// The loaded main window; nullptr, with the test failed, when the working folder is unusable.
inline frmSMSClient* loadProgramMainWindow() {
    using platform::settings::SaveSetting;
    const QString app = QStringLiteral("SMSOrlimar");
    SaveSetting(app, QStringLiteral("SMS"), QStringLiteral("Wizard"), QStringLiteral("TRUE"));
    SaveSetting(app, QStringLiteral("SMS"), QStringLiteral("CountryZone"), QStringLiteral("61"));
    // No request may leave this machine: every slot names a closed local port.
    for (const char* key : {"S1", "S2", "S3"})
        SaveSetting(app, QStringLiteral("SMS"), QString::fromLatin1(key),
                    QStringLiteral("127.0.0.1"));
    for (const char* key : {"P1", "P2", "P3"})
        SaveSetting(app, QStringLiteral("SMS"), QString::fromLatin1(key), QStringLiteral("1"));
    QString said;
    QTextStream out(&said), err(&said);
    const int code = startup::prepareWorkingFolder(out, err);
    EXPECT_EQ(code, 0) << said.toStdString();
    if (code != 0) return nullptr;
    startup::installStartHooks();
    return mainwindow::MainWindowWindows::loaded();
}

}  // namespace apptest
