// The About box, the system version and the shortcuts.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <iterator>
#include <vector>

#include "client/shell/MWinMenusPaths.h"
#include "client/shell/frmAbout.h"
#include "client/shell/mSystemUtils.h"
#include "platform/base/events.h"
#include "platform/ui/messagebox.h"

namespace {

// A file that cannot be opened reads as an empty string, so a missing shortcut fails the contains
// checks instead of stopping the test.
QString readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Everything from the first NUL on is dropped, then blanks are trimmed: " Service Pack 3 " NUL
// "junk" gives "Service Pack 3", and a lone NUL gives an empty string.
TEST(TrimAtNul, CutsAtTheFirstNulAndTrims) {
    EXPECT_EQ(mSystemUtils::TrimAtNul(QStringLiteral(" Service Pack 3 ") + QChar(u'\0') + "junk"),
              "Service Pack 3");
    EXPECT_EQ(mSystemUtils::TrimAtNul("  plain  "), "plain");
    EXPECT_EQ(mSystemUtils::TrimAtNul(QString(QChar(u'\0'))), "");
}

// ReadOsVersion must run first, since OsVersion only returns the record it filled; the
// service-pack text is checked to hold no NUL character.
TEST(ReadOsVersion, FillsTheRecordFromThisSystem) {
    mSystemUtils::ReadOsVersion();
    const auto& v = mSystemUtils::OsVersion();
    EXPECT_GT(v.MajorVersion, 0);
    EXPECT_NE(v.PlatformId, 2);  // not the NT family
    EXPECT_FALSE(v.CSDVersion.contains(QChar(u'\0')));
}

// The picture vsElastic1 covers the whole box when it opens and is hidden once Timer1, set to 2000
// ms, runs out.
TEST(About, ShowsTheVersionAndCoversItselfWithThePictureForTwoSeconds) {
    shell::frmAbout about;
    about.show();
    EXPECT_EQ(about.windowTitle(), "About SMS Orlimar");
    EXPECT_EQ(about.lblVersion->text(), "Version 2.8\nBuild 9");
    EXPECT_EQ(about.cmdSysInfo->text(), "&System Info...");
    EXPECT_TRUE(about.cmdOK->isDefault());
    EXPECT_EQ(about.palette().color(QPalette::Window), QColor(182, 209, 245));
    EXPECT_TRUE(about.vsElastic1->isVisible());
    EXPECT_EQ(about.vsElastic1->geometry(), about.rect());
    EXPECT_EQ(about.Timer1.interval(), 2000);
    about.Timer1.start(1);  // the same timer, run out sooner
    // The wait gives up after 5000, well past the one-millisecond timer.
    EXPECT_TRUE(platform::waitUntil([&] { return !about.vsElastic1->isVisible(); }, 5000));
}

// SetUp saves PATH and TearDown puts it back, so each test can point PATH at its own empty
// temporary folder bin.
class SysInfo : public ::testing::Test {
protected:
    void SetUp() override { path_ = qgetenv("PATH"); }
    void TearDown() override { qputenv("PATH", path_); }
    QByteArray path_;
    QTemporaryDir bin;
};

// A shell script named as the last entry of SysInfoPrograms is written into bin and PATH is set to
// bin alone, so clicking System Info can only start that script, which touches the marker file; no
// message box may appear.
TEST_F(SysInfo, StartsTheToolFoundOnThePath) {
    const QString marker = bin.filePath("started");
    const QString tool = bin.filePath(shell::frmAbout::SysInfoPrograms().last());
    QFile f(tool);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("#!/bin/sh\n/usr/bin/touch '%1'\n").arg(marker).toUtf8());
    f.close();
    // The owner's execute right is what lets the script be started as a program.
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("PATH", bin.path().toUtf8());
    platform::ui::MsgBoxScript boxes;
    shell::frmAbout about;
    about.cmdSysInfo->click();
    EXPECT_TRUE(platform::waitUntil([&] { return QFile::exists(marker); }, 10000));
    EXPECT_TRUE(boxes.shown().empty());
}

// With PATH holding only the empty bin folder no tool is found, so exactly one OK-only box must
// appear with the unavailable message.
TEST_F(SysInfo, SaysItIsUnavailableWhenNoToolIsFound) {
    qputenv("PATH", bin.path().toUtf8());
    platform::ui::MsgBoxScript boxes;
    shell::frmAbout about;
    about.cmdSysInfo->click();
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].prompt, "System Information Is Unavailable At This Time");
    EXPECT_EQ(boxes.shown()[0].flags, platform::ui::OKOnly);
}

// Shortcuts go under a home of the test's own, so one test's shortcuts are not another's.
class CreateShortcuts : public ::testing::Test {
protected:
    // The three variables are saved in kVariables order before any is changed, so the destructor
    // can put each back by its index.
    CreateShortcuts() {
        for (const char* name : kVariables) saved_.push_back(qgetenv(name));
        QDir(home_.path()).mkpath(QStringLiteral("config"));
        QDir(home_.path()).mkpath(QStringLiteral("data"));
        qputenv("HOME", home_.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", home_.filePath(QStringLiteral("config")).toUtf8());
        qputenv("XDG_DATA_HOME", home_.filePath(QStringLiteral("data")).toUtf8());
    }
    // saved_ holds one value per entry of kVariables, in the same order, which is what makes
    // restoring by index line up.
    ~CreateShortcuts() override {
        for (size_t i = 0; i < std::size(kVariables); ++i) qputenv(kVariables[i], saved_[i]);
    }

private:
    static constexpr const char* kVariables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"};
    QTemporaryDir home_;
    std::vector<QByteArray> saved_;
};

// Only the second flag asks for the autostart entry; with all three false the call still succeeds
// and no autostart folder is made.
TEST_F(CreateShortcuts, NoneChosenCreatesNothing) {
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    EXPECT_TRUE(MWinMenusPaths::CreateShortcuts("/opt/sms/smsorlimar", "/M", "SMS Orlimar", false,
                                                false, false));
    EXPECT_FALSE(QDir(config + "/autostart").exists());
}

// Blanks around the program, its arguments and the name are trimmed, and the program path holding
// a blank is quoted: " /opt/sms orlimar/smsorlimar " with " /M " becomes an Exec line of the
// quoted path followed by /M; neither the desktop nor the applications entry is written.
TEST_F(CreateShortcuts, StartupOnlyStartsTheProgramInTheTray) {
    const QString home = qEnvironmentVariable("HOME");
    EXPECT_TRUE(MWinMenusPaths::CreateShortcuts(" /opt/sms orlimar/smsorlimar ", " /M ",
                                                " SMS Orlimar ", false, true, false));
    const QString entry =
        readFile(qEnvironmentVariable("XDG_CONFIG_HOME") + "/autostart/SMS Orlimar.desktop");
    EXPECT_TRUE(entry.contains("\nExec=\"/opt/sms orlimar/smsorlimar\" /M\n"))
        << entry.toStdString();
    EXPECT_TRUE(entry.contains("\nName=SMS Orlimar\n"));
    EXPECT_FALSE(QFile::exists(home + "/Desktop/SMS Orlimar.desktop"));
    EXPECT_FALSE(
        QFile::exists(qEnvironmentVariable("XDG_DATA_HOME") + "/applications/SMS Orlimar.desktop"));
}

// Empty arguments still succeed, and with all three flags set both the desktop entry and the
// applications entry exist.
TEST_F(CreateShortcuts, AllThreePlaces) {
    EXPECT_TRUE(MWinMenusPaths::CreateShortcuts("/opt/sms/smsorlimar", "", "SMS Orlimar", true,
                                                true, true));
    EXPECT_TRUE(QFile::exists(qEnvironmentVariable("HOME") + "/Desktop/SMS Orlimar.desktop"));
    EXPECT_TRUE(
        QFile::exists(qEnvironmentVariable("XDG_DATA_HOME") + "/applications/SMS Orlimar.desktop"));
}

TEST_F(CreateShortcuts, AFolderThatCannotBeWrittenGivesFalse) {
    // A file where the autostart folder should be: it cannot be made, whatever the rights.
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    QDir(config + "/autostart").removeRecursively();
    QFile blocker(config + "/autostart");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Only the autostart entry is asked for, so the folder that cannot be made is enough to make
    // the call return false.
    EXPECT_FALSE(MWinMenusPaths::CreateShortcuts("/opt/sms/smsorlimar", "/M", "SMS Orlimar", false,
                                                 true, false));
    QFile::remove(config + "/autostart");
}

}  // namespace
