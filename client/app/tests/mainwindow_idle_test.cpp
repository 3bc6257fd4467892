// The whole program's main window, with every pane the program builds into it, left alone.
#include <gtest/gtest.h>

#include <QTextStream>

#include "client/app/startup.h"
#include "client/mainwindow/frmSMSClient.h"
#include "client/mainwindow/mainwindowhost.h"
#include "platform/settings/settings.h"
#include "platform/testsupport/idlewindow.h"
#include "platform/ui/forms.h"
#include "platform/ui/messagebox.h"

TEST(ProgramMainWindow, ShownAndLeftAloneItHandlesOnlyAFewLayoutRequests) {
    using platform::settings::SaveSetting;
    const QString app = QStringLiteral("SMSOrlimar");
    SaveSetting(app, QStringLiteral("SMS"), QStringLiteral("Wizard"), QStringLiteral("TRUE"));
    // No request may leave this machine: every slot names a closed local port.
    for (const char* key : {"S1", "S2", "S3"})
        SaveSetting(app, QStringLiteral("SMS"), QString::fromLatin1(key),
                    QStringLiteral("127.0.0.1"));
    for (const char* key : {"P1", "P2", "P3"})
        SaveSetting(app, QStringLiteral("SMS"), QString::fromLatin1(key), QStringLiteral("1"));
    QString said;
    QTextStream out(&said), err(&said);
    ASSERT_EQ(startup::prepareWorkingFolder(out, err), 0) << said.toStdString();
    startup::installStartHooks();

    platform::ui::MsgBoxScript boxes;
    frmSMSClient* w = mainwindow::MainWindowWindows::loaded();
    ASSERT_NE(w, nullptr);
    const int requests = testsupport::layoutRequestsOverIdleSecond(w);
    EXPECT_LT(requests, 20);
    EXPECT_TRUE(boxes.shown().empty());
    platform::ui::Forms::unloadAll();
}
