#pragma once
// What the main window's tests share: the windows of other work recorded instead of shown, the
// program's end recorded instead of done, every box answered from a script, a private current
// folder and a clock that stands still.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QStringList>
#include <vector>

#include "client/mainwindow/frmSMSClient.h"
#include "client/mainwindow/otherwindows.h"
#include "client/messaging/servicesettings.h"
#include "client/records/programend.h"
#include "client/shell/FrmProcess.h"
#include "platform/base/events.h"
#include "platform/settings/settings.h"
#include "platform/testsupport/tempfolder.h"
#include "platform/ui/forms.h"
#include "platform/ui/messagebox.h"

namespace mainwindowtest {

struct RecordingOthers : mainwindow::OtherWindows {
    QStringList calls;
    void ShowGroups() override { calls << QStringLiteral("ShowGroups"); }
    void ShowMessageBuilder() override { calls << QStringLiteral("ShowMessageBuilder"); }
    void ShowSimpleList() override { calls << QStringLiteral("ShowSimpleList"); }
    void ShowMonet() override { calls << QStringLiteral("ShowMonet"); }
    void ShowNetHalvic() override { calls << QStringLiteral("ShowNetHalvic"); }
    void ShowMyob() override { calls << QStringLiteral("ShowMyob"); }
    void ShowFrontDesk() override { calls << QStringLiteral("ShowFrontDesk"); }
    void ShowChooseQBContact() override { calls << QStringLiteral("ShowChooseQBContact"); }
    void HearAidAptReminders() override { calls << QStringLiteral("HearAidAptReminders"); }
    void OpenPracticeLoadList() override { calls << QStringLiteral("OpenPracticeLoadList"); }
    void ExternalAptsShow(int s) override {
        calls << QStringLiteral("ExternalAptsShow(%1)").arg(s);
    }
    void AAAQuickSetup() override { calls << QStringLiteral("AAAQuickSetup"); }
    void ShowAddressBook() override { calls << QStringLiteral("ShowAddressBook"); }
    void BringViewForward(shell::LinkedView) override {
        calls << QStringLiteral("BringViewForward");
    }
    void LoadReminderScheduler() override { calls << QStringLiteral("LoadReminderScheduler"); }
    void ImportVersion1() override { calls << QStringLiteral("ImportVersion1"); }
};

// Records what the background cycle starts.
struct RecordingActions : background::CycleActions {
    QStringList calls;
    qint16 unread = 0;
    bool backupsFail = false;
    bool realBackups = false;
    void GetMyReplies(qint16 server) override {
        calls << QStringLiteral("Replies(%1)").arg(server);
    }
    void SendMySettings(qint16 server) override {
        calls << QStringLiteral("Settings(%1)").arg(server);
    }
    void UploadForwardSettings() override { calls << QStringLiteral("Forward"); }
    void CurrentBalance() override { calls << QStringLiteral("Balance"); }
    void GetServerIPs() override { calls << QStringLiteral("ServerList"); }
    qint16 CountUnreadRepliesBefore(qint16 minutes) override {
        calls << QStringLiteral("Unread(%1)").arg(minutes);
        return unread;
    }
    void BalloonTipShow(const QString& prompt, const QString& title) override {
        calls << QStringLiteral("Balloon(%1|%2)").arg(prompt, title);
    }
    void ScanCsvPickupFolder() override { calls << QStringLiteral("Pickup"); }
    void BackupDatabase(const QString& source, const QString& target) override {
        calls << QStringLiteral("Backup(%1>%2)").arg(source, target);
        if (realBackups) return CycleActions::BackupDatabase(source, target);
        if (backupsFail) throw std::runtime_error("disk full");
    }
    void DoEvents() override {}
    int count(const QString& call) const { return static_cast<int>(calls.count(call)); }
};

struct FixedClock : background::Clock {
    QDateTime at;
    QDateTime now() const override { return at; }
};

inline void saveSetting(const QString& section, const QString& key, const QString& value) {
    platform::settings::SaveSetting(MSMS::SettingsApp, section, key, value);
}
inline QString setting(const QString& section, const QString& key) {
    return platform::settings::GetSetting(MSMS::SettingsApp, section, key,
                                          QStringLiteral("<none>"));
}

// The wizard counts as done and no request may leave this machine: every server slot names a
// closed local port. The load then opens no window of its own.
inline void settingsForAQuietLoad() {
    saveSetting(QStringLiteral("SMS"), QStringLiteral("Wizard"), QStringLiteral("TRUE"));
    for (const char* key : {"S1", "S2", "S3"})
        saveSetting(QStringLiteral("SMS"), QString::fromLatin1(key), QStringLiteral("127.0.0.1"));
    for (const char* key : {"P1", "P2", "P3"})
        saveSetting(QStringLiteral("SMS"), QString::fromLatin1(key), QStringLiteral("1"));
    mainwindow::SetCommandLine(QString());
}

class MainWindowFixture : public ::testing::Test {
protected:
    MainWindowFixture() {
        clock.at = QDateTime(QDate(2009, 3, 10), QTime(15, 7));
        background::SetClock(&clock);
        background::SetCycleActions(&actions);
        mainwindow::SetOtherWindows(&others);
        records::setProgramEndHandler([this](int code) { ended.push_back(code); });
        for (const char* section : {"SMS", "Setup", "Options", "ServerUsed", "SIP", "Location"})
            platform::settings::DeleteSetting(MSMS::SettingsApp, QString::fromLatin1(section));
    }
    ~MainWindowFixture() override {
        platform::ui::Forms::unloadAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        platform::pumpFor(20);
        mainwindow::SetOtherWindows(nullptr);
        background::SetCycleActions(nullptr);
        background::SetClock(nullptr);
        records::setProgramEndHandler({});
    }

    testsupport::TempCurrentFolder folder;
    platform::ui::MsgBoxScript boxes;
    RecordingOthers others;
    RecordingActions actions;
    FixedClock clock;
    std::vector<int> ended;
};

}  // namespace mainwindowtest
