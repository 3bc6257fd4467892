/*
 * Routes a main window's side effects into recorders a test can read back. The fixture's
 * constructor installs a still clock, recording cycle actions and a handler that appends each exit
 * code to ended, then wipes six settings sections. Its destructor checks that no batch is still
 * running, unloads every form, flushes deferred deletions and events, and only then unhooks the
 * actions, the clock and the handler. The two recorders append one text per call to calls, so a
 * test compares what was started as strings. settingsForAQuietLoad is for a test to call before
 * loading the window.
 */
#pragma once
// What the main window's tests share: the windows of other parts recorded instead of shown, the
// program's end recorded instead of done, every box answered from a script, a private current
// folder and a clock that stands still.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QStringList>
#include <vector>

#include "client/mainwindow/frmSMSClient.h"
#include "client/mainwindow/otherparts.h"
#include "client/messaging/servicesettings.h"
#include "client/messaging/tests/runsatwork.h"
#include "client/records/programend.h"
#include "client/shell/FrmProcess.h"
#include "platform/base/events.h"
#include "platform/settings/settings.h"
#include "platform/testsupport/builtfiles.h"
#include "platform/testsupport/tempfolder.h"
#include "platform/ui/forms.h"
#include "platform/ui/messagebox.h"

namespace mainwindowtest {

// The other parts' windows a main window opens, recorded instead of shown.
struct RecordingOthers {
    QStringList calls;
    mainwindow::OtherParts parts() {
        // Each recorder captures name as a pointer to a string literal, which lives for the whole
        // program; it also captures this, so the returned OtherParts must not outlive the
        // recorder.
        auto record = [this](const char* name) {
            return [this, name] { calls << QString::fromLatin1(name); };
        };
        mainwindow::OtherParts p;
        p.ShowGroups = record("ShowGroups");
        p.ShowMessageBuilder = record("ShowMessageBuilder");
        p.ShowSimpleList = record("ShowSimpleList");
        p.ShowMonet = record("ShowMonet");
        p.ShowNetHalvic = record("ShowNetHalvic");
        p.ShowMyob = record("ShowMyob");
        p.ShowFrontDesk = record("ShowFrontDesk");
        p.ShowChooseQBContact = record("ShowChooseQBContact");
        p.HearAidAptReminders = record("HearAidAptReminders");
        p.OpenPracticeLoadList = record("OpenPracticeLoadList");
        // The only part with an argument, so the argument goes into the recorded text, e.g.
        // "ExternalAptsShow(2)".
        p.ExternalAptsShow = [this](int s) {
            calls << QStringLiteral("ExternalAptsShow(%1)").arg(s);
        };
        p.AAAQuickSetup = record("AAAQuickSetup");
        p.ImportVersion1 = record("ImportVersion1");
        return p;
    }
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
    // Whatever minutes is, this returns the unread value the test set.
    qint16 CountUnreadRepliesBefore(qint16 minutes) override {
        calls << QStringLiteral("Unread(%1)").arg(minutes);
        return unread;
    }
    void BalloonTipShow(const QString& prompt, const QString& title) override {
        calls << QStringLiteral("Balloon(%1|%2)").arg(prompt, title);
    }
    void ScanCsvPickupFolder() override { calls << QStringLiteral("Pickup"); }
    // The call is recorded before either branch, so a failing or real backup still shows in calls.
    // realBackups is checked before backupsFail, and with both false nothing is copied.
    void BackupDatabase(const QString& source, const QString& target) override {
        calls << QStringLiteral("Backup(%1>%2)").arg(source, target);
        if (realBackups) return CycleActions::BackupDatabase(source, target);
        if (backupsFail) throw std::runtime_error("disk full");
    }
    void DoEvents() override {}
    // Counts exact matches only, so a call with an argument must be given whole, e.g.
    // "Replies(1)".
    int count(const QString& call) const { return static_cast<int>(calls.count(call)); }
};

struct FixedClock : background::Clock {
    QDateTime at;
    // Returns at unchanged; time moves only when a test assigns at.
    QDateTime now() const override { return at; }
};

inline void saveSetting(const QString& section, const QString& key, const QString& value) {
    platform::settings::SaveSetting(MSMS::SettingsApp, section, key, value);
}
inline QString setting(const QString& section, const QString& key) {
    return platform::settings::GetSetting(MSMS::SettingsApp, section, key,
                                          QStringLiteral("<none>"));
}

// The wizard counts as done (the site's country chosen) and no request may leave this machine:
// every server slot names a closed local port. The load then opens no window of its own.
inline void settingsForAQuietLoad() {
    saveSetting(QStringLiteral("SMS"), QStringLiteral("Wizard"), QStringLiteral("TRUE"));
    saveSetting(QStringLiteral("SMS"), QStringLiteral("CountryZone"), QStringLiteral("61"));
    for (const char* key : {"S1", "S2", "S3"})
        saveSetting(QStringLiteral("SMS"), QString::fromLatin1(key), QStringLiteral("127.0.0.1"));
    for (const char* key : {"P1", "P2", "P3"})
        saveSetting(QStringLiteral("SMS"), QString::fromLatin1(key), QStringLiteral("1"));
    // An empty command line, so arguments set by an earlier test do not reach the load.
    mainwindow::SetCommandLine(QString());
}

class MainWindowFixture : public ::testing::Test {
protected:
    MainWindowFixture() {
        clock.at = QDateTime(QDate(2009, 3, 10), QTime(15, 7));
        background::SetClock(&clock);
        background::SetCycleActions(&actions);
        // Codes are kept in order, so a test can check both how many ends were asked for and which
        // codes they had.
        records::setProgramEndHandler([this](int code) { ended.push_back(code); });
        // With these sections gone, each test sees only the settings it saves itself.
        for (const char* section : {"SMS", "Setup", "Options", "ServerUsed", "SIP", "Location"})
            platform::settings::DeleteSetting(MSMS::SettingsApp, QString::fromLatin1(section));
    }
    ~MainWindowFixture() override {
        // Run before any teardown, so a leftover batch fails the test that started it.
        EXPECT_TRUE(requesttest::EndRunsAtWork()) << "a batch was still at work when the test ended";
        platform::ui::Forms::unloadAll();
        // Unloading may post deferred deletions; they are delivered here, before the recorders are
        // unhooked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        platform::doEvents();
        // Unhooked only after the forms are gone, because actions and clock are members destroyed
        // right after this body.
        background::SetCycleActions(nullptr);
        background::SetClock(nullptr);
        records::setProgramEndHandler({});
    }

    // The skins the program ships, in the working folder where the program looks first.
    void shipSkins() {
        // QFile::copy never overwrites, so a skin already in the folder is kept as it is.
        for (const QString& skin :
             QDir(QString::fromStdString(testsupport::inCheckout(ORLIMAR_SKINS_DIR)))
                 .entryList({"*.sty"}))
            QFile::copy(
                QString::fromStdString(testsupport::inCheckout(ORLIMAR_SKINS_DIR "/")) + skin,
                folder.file(skin));
    }

    // Declared first, so it is destroyed last, after every other member.
    testsupport::TempCurrentFolder folder;
    platform::ui::MsgBoxScript boxes;
    RecordingOthers others;
    RecordingActions actions;
    FixedClock clock;
    std::vector<int> ended;
};

}  // namespace mainwindowtest
