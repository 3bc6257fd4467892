// The pickup folder on a network share that two PCs mount: the practice program writes a file
// from the other PC, whose clock (or the server's) is minutes apart from this one's. A file is
// taken once this PC has seen it stay as it is for longer than a writer's pause, by this PC's own
// clock; never by comparing that clock with the times the server gives the file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <ctime>

#include "client/messaging/hosts.h"
#include "client/records/basGeneral.h"
#include "client/reminders/clock.h"
#include "client/reminders/pickuprun.h"
#include "platform/settings/settings.h"
#include "platform/testsupport/tempfolder.h"
#include "platform/testsupport/twopcs.h"
#include "platform/ui/messagebox.h"

namespace {

using testsupport::ShareKind;
using testsupport::TwoPcShare;

struct PauseCase {
    const char* name;
    ShareKind kind;
    qint64 serverAheadSeconds;  // how far the file's times run ahead of this PC's clock
};

class PickupOnAShare : public ::testing::TestWithParam<PauseCase> {
protected:
    PickupOnAShare() : previousQuiet_(qgetenv("ORLIMAR_PICKUP_QUIET_MS")) {
        // A writer's pause as the program knows it (the tests' other files take none).
        qputenv("ORLIMAR_PICKUP_QUIET_MS", "5000");
        platform::settings::DeleteSetting(MSMS::SettingsApp, QStringLiteral("ExternalApp"));
        basGeneral::SetProgramFolder(dir.path());
        reminders::SetClock([this] { return now; });
    }
    ~PickupOnAShare() override {
        qputenv("ORLIMAR_PICKUP_QUIET_MS", previousQuiet_);
        reminders::SetClock({});
        messaging::MainWindowLoaded() = false;
    }
    QByteArray previousQuiet_;
    testsupport::TempCurrentFolder dir;
    platform::ui::MsgBoxScript boxes;
    QDateTime now = QDateTime::currentDateTime();
};

// The other PC appends a piece and its times come out as the server's clock gives them.
void writePiece(const QString& path, const QByteArray& piece, qint64 serverAheadSeconds) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::Append));
    ASSERT_EQ(f.write(piece), piece.size());
    f.close();
    const timespec t{time(nullptr) + serverAheadSeconds, 0};
    const timespec times[2] = {t, t};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

TEST_P(PickupOnAShare, TakesAFileOnlyOnceThisPcSawItRestForAWritersPause) {
    const PauseCase& c = GetParam();
    TwoPcShare share(c.kind);
    if (!share.whyNot().isEmpty()) GTEST_SKIP() << share.whyNot().toStdString();
    QDir(share.pcA()).mkpath(QStringLiteral("exchange/Send"));
    platform::settings::SaveSetting(MSMS::SettingsApp, QStringLiteral("ExternalApp"),
                                    QStringLiteral("Folder"),
                                    share.pcA() + QStringLiteral("/exchange"));
    const QString mine = share.pcA() + QStringLiteral("/exchange/Send/SilentSend1.csv");
    const QString theirs = share.pcB() + QStringLiteral("/exchange/Send/SilentSend1.csv");

    // The first piece, ending in a whole record; the second comes after a pause shorter than
    // the writer's pause as this PC counts it.
    writePiece(theirs, "A1,0412000001,Ann,,Hi\r\n", c.serverAheadSeconds);
    EXPECT_FALSE(reminders::NextPickupFile()) << "taken as soon as it was seen";
    now = now.addSecs(3);
    EXPECT_FALSE(reminders::NextPickupFile());
    writePiece(theirs, "A2,0412000002,Bob,,Hi\r\n", c.serverAheadSeconds + 3);
    now = now.addSecs(3);
    EXPECT_FALSE(reminders::NextPickupFile()) << "taken while its writer was at it";
    // Left alone for longer than a writer's pause: taken whole, however far the clocks are.
    now = now.addSecs(6);
    const std::optional<reminders::PickedFile> taken = reminders::NextPickupFile();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->path, mine);
    EXPECT_EQ(taken->size, 46);
    // Nothing blamed the writer.
    EXPECT_EQ(boxes.prompts(), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Clocks, PickupOnAShare,
                         ::testing::Values(PauseCase{"BindfsSameClock", ShareKind::Bindfs, 0},
                                           PauseCase{"BindfsServerBehind", ShareKind::Bindfs, -240},
                                           PauseCase{"BindfsServerAhead", ShareKind::Bindfs, 240},
                                           PauseCase{"SshfsServerBehind", ShareKind::Sshfs, -240},
                                           PauseCase{"SshfsServerAhead", ShareKind::Sshfs, 240}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
