// The pickup folder on a network share that two PCs mount: the practice program writes a file
// from the other PC, whose clock (or the server's) is minutes apart from this one's. A file is
// taken once this PC has seen it stay as it is for longer than a writer's pause, by this PC's own
// clock; never by comparing that clock with the times the server gives the file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <ctime>

#include "client/messaging/hosts.h"
#include "client/records/basGeneral.h"
#include "client/records/databasefiles.h"
#include "client/records/keptoutbox.h"
#include "client/reminders/clock.h"
#include "client/reminders/pickuprun.h"
#include "client/reminders/pickupshared.h"
#include "platform/base/events.h"
#include "platform/db/connection.h"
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

// A mount answers the folder's time and its listing from caches that expire apart: the folder
// may show the time it has now while the listing taken with it is older and lacks a file. The
// file moves no time of the folder's as it is written on, so a listing held until the folder's
// time moves would hold for good. Here the folder's time is put back after the file came (what
// this PC's mount showed then); the file is found at a later look all the same, and taken once
// it rested. Wrong before: never found, the file stayed, nothing was sent.
class PickupListingOnAShare : public PickupOnAShare {};

TEST_P(PickupListingOnAShare, AFileTheFoldersTimeDoesNotShowIsFoundAtALaterLook) {
    TwoPcShare share(GetParam().kind);
    if (!share.whyNot().isEmpty()) GTEST_SKIP() << share.whyNot().toStdString();
    QDir(share.server()).mkpath(QStringLiteral("exchange/Send"));
    platform::settings::SaveSetting(MSMS::SettingsApp, QStringLiteral("ExternalApp"),
                                    QStringLiteral("Folder"),
                                    share.pcA() + QStringLiteral("/exchange"));
    const QByteArray send = QFile::encodeName(share.server() + QStringLiteral("/exchange/Send"));
    // A folder last changed a minute ago: its listing is trusted at once.
    const timespec before{time(nullptr) - 60, 0};
    const timespec times[2] = {before, before};
    ASSERT_EQ(::utimensat(AT_FDCWD, send.constData(), times, 0), 0);
    EXPECT_FALSE(reminders::NextPickupFile());
    writePiece(QString::fromLocal8Bit(send) + QStringLiteral("/SilentSend1.csv"),
               "A1,0412000001,Ann,,Hi\r\n", 0);
    ASSERT_EQ(::utimensat(AT_FDCWD, send.constData(), times, 0), 0);
    std::optional<reminders::PickedFile> taken;
    // Bounded: the mount's own caches expire by the real clock (sshfs: 20 s).
    ASSERT_TRUE(platform::waitUntil(
        [&] {
            now = now.addSecs(6);
            taken = reminders::NextPickupFile();
            return taken.has_value();
        },
        90000))
        << "the file was never found";
    EXPECT_EQ(taken->path, share.pcA() + QStringLiteral("/exchange/Send/SilentSend1.csv"));
    EXPECT_EQ(taken->size, 23);
}

INSTANTIATE_TEST_SUITE_P(Listings, PickupListingOnAShare,
                         ::testing::Values(PauseCase{"Bindfs", ShareKind::Bindfs, 0},
                                           PauseCase{"Sshfs", ShareKind::Sshfs, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// A claim on a share is a row of the working folder's log. While the other PC holds the log
// locked, nothing can be said of a claim: it is neither taken nor seen free, and the file waits
// for another look. Wrong before: the claim was taken on this PC's own lock of the file, which
// the other PC does not see, and both PCs sent the file.
TEST(ClaimsOnAShare, ALogTheOtherPcHoldsLockedNeitherGivesNorFreesAClaim) {
    TwoPcShare share(ShareKind::Bindfs);
    if (!share.whyNot().isEmpty()) GTEST_SKIP() << share.whyNot().toStdString();
    testsupport::TempCurrentFolder settings;
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(share.pcA()));
    const auto back = qScopeGuard([&] {
        platform::db::releaseIdleHandles();
        QDir::setCurrent(before);
    });
    const QString key = QStringLiteral("name|120|1797400000");
    {
        platform::db::Connection made;
        made.open(share.pcA() + QStringLiteral("/SMSLog.MDB"));
    }
    platform::db::Connection other;
    other.open(share.pcB() + QStringLiteral("/SMSLog.MDB"));
    other.beginTransaction();
    other.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS Busy (X INTEGER)"));
    {
        const platform::db::ShortLockWait brief(50);
        EXPECT_EQ(reminders::pickup::TakeSharedClaim(key), reminders::pickup::SharedClaim::Unknown);
        EXPECT_TRUE(reminders::pickup::SharedClaimHeldElsewhere(key));
    }
    other.rollback();
    other.close();
    EXPECT_EQ(reminders::pickup::TakeSharedClaim(key), reminders::pickup::SharedClaim::Held);
    EXPECT_FALSE(reminders::pickup::SharedClaimHeldElsewhere(key));
}

// A copy that died holding a claim leaves its row: once its owner is provably gone (its process
// ended or is another now, its PC started again, or, on another PC, its counter stood still for
// the while after which a claim is taken up), the row is forgotten; a live copy's stays. Wrong
// before: such rows stayed for good.
TEST(ClaimsOnAShare, ClaimsOfCopiesProvablyGoneAreForgotten) {
    testsupport::TempCurrentFolder folder;
    const int staleBefore = records::KeptOutbox::StaleAfterSeconds();
    const auto back = qScopeGuard([&] {
        records::KeptOutbox::SetStaleAfterSeconds(staleBefore);
        platform::db::releaseIdleHandles();
    });
    const QStringList me = records::KeptOutbox::ThisCopy().split(u'|');
    ASSERT_EQ(me.size(), 5);
    auto owner = [&](const QString& host, const QString& boot, const QString& start) {
        return QStringList{host, boot, me[2], start, me[4]}.join(u'|');
    };
    struct Row {
        const char* claim;
        QString owner;
        bool kept;  // at once; another PC's row goes only once its counter stood still
    };
    const Row rows[] = {
        {"mine", records::KeptOutbox::ThisCopy(), true},
        {"earlierBoot", owner(me[0], QStringLiteral("00000000-dead-boot"), me[3]), false},
        {"processIsAnotherNow", owner(me[0], me[1], QStringLiteral("1")), false},
        {"otherPc", owner(QStringLiteral("pc-b"), QStringLiteral("b00t"), me[3]), true},
    };
    {
        platform::db::Connection cn;
        cn.open(QStringLiteral("SMSLog.MDB"));
        records::EnsureOwnTablesOnce(cn);
        for (const Row& r : rows)
            cn.execute(
                QStringLiteral("INSERT INTO PickupClaim (Claim, Owner, Beats) VALUES (?, ?, 3)"),
                {QLatin1String(r.claim), r.owner});
    }
    auto claims = [] {
        platform::db::Connection cn;
        cn.open(QStringLiteral("SMSLog.MDB"));
        QStringList out;
        for (platform::db::RowSet rs =
                 cn.query(QStringLiteral("SELECT Claim FROM PickupClaim ORDER BY Claim"));
             !rs.eof(); rs.moveNext())
            out << rs.text(QStringLiteral("Claim"));
        return out;
    };
    reminders::pickup::PruneSharedClaims();
    QStringList kept;
    for (const Row& r : rows)
        if (r.kept) kept << QLatin1String(r.claim);
    kept.sort();
    EXPECT_EQ(claims(), kept);
    // The other PC's counter stands: gone once it stood for the while, by this PC's clock.
    records::KeptOutbox::SetStaleAfterSeconds(0);
    EXPECT_TRUE(platform::waitUntil(
        [&] {
            reminders::pickup::PruneSharedClaims();
            return claims() == QStringList{QStringLiteral("mine")};
        },
        5000))
        << claims().join(u' ').toStdString();
}

}  // namespace
