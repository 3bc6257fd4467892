// The pickup run's scan of the exchange folder: which file it hands on, and when.
#include "client/reminders/pickuprun.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <ctime>

#include "client/messaging/hosts.h"
#include "client/messaging/servicesettings.h"
#include "client/messaging/tests/fakehosts.h"
#include "client/records/basGeneral.h"
#include "client/records/signedinaccount.h"
#include "client/reminders/clock.h"
#include "platform/settings/settings.h"
#include "platform/testsupport/tempfolder.h"
#include "platform/ui/messagebox.h"

namespace {

using reminders::NextPickupFile;

class PickupScan : public ::testing::Test {
protected:
    PickupScan() {
        platform::settings::DeleteSetting(MSMS::SettingsApp, QStringLiteral("ExternalApp"));
        basGeneral::SetProgramFolder(dir.path());
        reminders::SetClock([this] { return now; });
    }
    ~PickupScan() override {
        reminders::SetClock({});
        messaging::MainWindowLoaded() = false;
    }
    void setFolder(const QString& folder) {
        platform::settings::SaveSetting(MSMS::SettingsApp, QStringLiteral("ExternalApp"),
                                        QStringLiteral("Folder"), folder);
    }
    static void touch(const QString& path) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // The files the scan hands on over `ticks` ticks, each taken out of the folder as the run
    // takes it unless `stays`.
    static QStringList handedOn(int ticks, bool stays = false) {
        QStringList out;
        for (int tick = 0; tick < ticks; ++tick) {
            const std::optional<reminders::PickedFile> f = NextPickupFile();
            if (!f) continue;
            out << QDir(f->path).dirName() + (f->review ? QStringLiteral(" review") : QString());
            if (!stays) QFile::remove(f->path);
        }
        return out;
    }
    testsupport::TempCurrentFolder dir;
    platform::ui::MsgBoxScript boxes;
    QDateTime now{QDate(2026, 12, 11), QTime(9, 0)};
};

TEST_F(PickupScan, HandsOnFilesToReviewBeforeSilentOnes) {
    QDir(dir.path()).mkpath(QStringLiteral("exchange/Send"));
    const QString send = dir.file(QStringLiteral("exchange/Send"));
    for (const char* name : {"silentsend1.csv", "SEND2.CSV", "Other.csv", "Send3.txt"})
        touch(send + u'/' + QLatin1String(name));
    setFolder(dir.file(QStringLiteral("exchange")));
    EXPECT_EQ(handedOn(1), QStringList{"SEND2.CSV review"});
    setFolder(dir.file(QStringLiteral("exchange")) + u'/');
    EXPECT_EQ(handedOn(2), QStringList{"silentsend1.csv"});

    // A file to review still being written is there all the same: the silent one waits.
    touch(send + QStringLiteral("/SilentSend2.csv"));
    QFile writing(send + QStringLiteral("/Send4.csv"));
    ASSERT_TRUE(writing.open(QIODevice::WriteOnly));
    writing.write("A1,0412000001,Ann,,Hi\r\n");
    writing.flush();
    EXPECT_EQ(handedOn(2), QStringList());
    writing.close();
    EXPECT_EQ(handedOn(2), (QStringList{"Send4.csv review", "SilentSend2.csv"}));
}

TEST_F(PickupScan, PassesOverAFileThatCouldNotBeClaimed) {
    // Nothing is taken out of the folder, as when the folder is read-only.
    QDir(dir.path()).mkpath(QStringLiteral("stuck/Send"));
    const QString send = dir.file(QStringLiteral("stuck/Send"));
    for (const char* name : {"Send1.csv", "Send2.csv", "SilentSend1.csv"})
        touch(send + u'/' + QLatin1String(name));
    setFolder(dir.file(QStringLiteral("stuck")));
    EXPECT_EQ(handedOn(4, true),
              (QStringList{"Send1.csv review", "Send2.csv review", "SilentSend1.csv"}));
    // A file written anew under a name already handed on is a new file.
    {
        QFile f(send + QStringLiteral("/Send1.csv"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("0412,Ann,Hi\n");
    }
    EXPECT_EQ(handedOn(1, true), QStringList{"Send1.csv review"});
}

// A program that drops the same prepared file again (copied with its times kept, as file
// managers copy) right after the first was taken: a new file, handed on like any other. Wrong
// before: it had the name, size and time of the file handed on a moment before, so it was taken
// for that file still there, and never sent while the program ran.
TEST_F(PickupScan, AFileDroppedAgainWithTheSameBytesAndTimesIsANewFile) {
    QDir(dir.path()).mkpath(QStringLiteral("again/Send"));
    const QString path = dir.file(QStringLiteral("again/Send/SilentSend1.csv"));
    setFolder(dir.file(QStringLiteral("again")));
    const timespec kept{time(nullptr) - 600, 0};
    const timespec times[2] = {kept, kept};
    const auto dropPrepared = [&] {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("P1,0412000001,Ann,,Hi\r\n");
        f.close();
        ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    };
    dropPrepared();
    ASSERT_EQ(NextPickupFile()->path, path);
    // Taken out of the folder, and the same file dropped again before the next scan.
    const QString aside = dir.file(QStringLiteral("again/taken"));
    ASSERT_TRUE(QFile::rename(path, aside));
    dropPrepared();
    EXPECT_EQ(handedOn(1), QStringList{"SilentSend1.csv"});
}

TEST_F(PickupScan, SeesWhatArrivesWhereItFoundNothingBefore) {
    // An idle folder's time stamps are long past; each tick looks again only once they move.
    const auto stampAnHourBack = [](const QString& folder) {
        const timespec t{time(nullptr) - 3600, 0};
        const timespec times[2] = {t, t};
        return utimensat(AT_FDCWD, QFile::encodeName(folder).constData(), times, 0) == 0;
    };
    QDir(dir.path()).mkpath(QStringLiteral("idle"));
    const QString base = dir.file(QStringLiteral("idle"));
    setFolder(base);
    ASSERT_TRUE(stampAnHourBack(base));
    EXPECT_EQ(handedOn(2), QStringList());                  // no Send folder yet
    ASSERT_TRUE(QDir(base).mkdir(QStringLiteral("SEND")));  // any case will do
    EXPECT_EQ(handedOn(1), QStringList());
    ASSERT_TRUE(stampAnHourBack(base + QStringLiteral("/SEND")));
    EXPECT_EQ(handedOn(2), QStringList());  // found empty
    touch(base + QStringLiteral("/SEND/send1.csv"));
    EXPECT_EQ(handedOn(1), QStringList{"send1.csv review"});
}

TEST_F(PickupScan, UsesTheStartFolderWhenNoneIsSet) {
    QDir(dir.path()).mkpath(QStringLiteral("start/Send"));
    touch(dir.file(QStringLiteral("start/Send/Send.csv")));
    records::setStartFolder(dir.file(QStringLiteral("start")));
    const QStringList handed = handedOn(1);
    records::setStartFolder(QString());
    EXPECT_EQ(handed, QStringList{"Send.csv review"});
}

// A file to review that another program keeps writing holds the silent files back only for a
// while; then they go, and the user is told which file waits and why, once: in a box while the
// main window is up, else in the tray, and in the program log either way. Wrong before: the
// silent files waited for as long as the file was being written, and nobody was told.
TEST_F(PickupScan, AFileToReviewKeptBeingWrittenHoldsBackTheSilentOnesForAWhileAndIsNamed) {
    for (const bool windowUp : {false, true}) {
        SCOPED_TRACE(windowUp ? "main window up" : "in the tray");
        fakes::Tray tray;
        boxes.clear();
        messaging::MainWindowLoaded() = windowUp;
        const QString base = dir.file(windowUp ? QStringLiteral("up") : QStringLiteral("tray"));
        QDir(base).mkpath(QStringLiteral("Send"));
        setFolder(base);
        touch(base + QStringLiteral("/Send/SilentSend1.csv"));
        QFile writing(base + QStringLiteral("/Send/Send9.csv"));
        ASSERT_TRUE(writing.open(QIODevice::WriteOnly));
        writing.write("A1,0412000001,Ann,,Hi\r\n");
        writing.flush();
        EXPECT_EQ(handedOn(3), QStringList());
        now = now.addSecs(reminders::HeldBackSeconds - 1);
        EXPECT_EQ(handedOn(3), QStringList());
        EXPECT_TRUE(tray.balloons.empty());
        EXPECT_TRUE(boxes.prompts().isEmpty());
        now = now.addSecs(1);
        EXPECT_EQ(handedOn(3), QStringList{"SilentSend1.csv"});
        now = now.addSecs(reminders::HeldBackSeconds * 10);
        EXPECT_EQ(handedOn(3), QStringList());
        const QString expected = QStringLiteral(
                                     "The message file %1 has been changing for over 2 "
                                     "minutes")
                                     .arg(QDir::toNativeSeparators(base + "/Send/Send9.csv"));
        QStringList told = boxes.prompts();
        for (const auto& b : tray.balloons) told << b.prompt;
        ASSERT_EQ(told.size(), 1) << told.join(u'|').toStdString();
        EXPECT_TRUE(told[0].startsWith(expected)) << told[0].toStdString();
        EXPECT_EQ(windowUp ? boxes.prompts().size() : qsizetype(tray.balloons.size()), 1);
        if (windowUp) {
            EXPECT_FALSE(boxes.shown()[0].waits);
        }
        QFile log(basGeneral::ProgramLogPath());
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        EXPECT_EQ(QString::fromUtf8(log.readAll()).count(expected), 1);
        // Finished, it goes.
        writing.close();
        EXPECT_EQ(handedOn(1), QStringList{"Send9.csv review"});
    }
}

}  // namespace
