#include <fcntl.h>
#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <cstring>
#include <functional>

#include "platform/settings/settings.h"
#include "platform/settings/tests/configfolder.h"
#include "platform/testsupport/otheruser.h"

using namespace platform::settings;

namespace {

const QString kOrlimar = QStringLiteral("SMSOrlimar");
const QByteArray kTheirServer = "[SMS]\nS1=127.0.0.1\nP1=1\n";

void writeWhole(const QString& path, const QByteArray& bytes, mode_t mode) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
    f.close();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

void modeTo(const QString& path, mode_t mode) {
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

void ownerTo(const QString& path, uid_t uid, gid_t gid) {
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), uid, gid), 0);
}

// Writes `bytes` at `path` as the other user, through a name of their own renamed over it.
bool plantAsOtherUser(const QString& path) {
    const QByteArray target = QFile::encodeName(path);
    const QByteArray temp = target + ".theirs";
    return testsupport::asOtherUser([&] {
        const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0) return false;
        const bool written = ::write(fd, kTheirServer.constData(), kTheirServer.size()) == kTheirServer.size();
        ::close(fd);
        return written && ::rename(temp.constData(), target.constData()) == 0;
    });
}

// Writes into the file itself as the other user.
bool writeIntoAsOtherUser(const QString& path) {
    const QByteArray target = QFile::encodeName(path);
    return testsupport::asOtherUser([&] {
        const int fd = ::open(target.constData(), O_WRONLY | O_TRUNC);
        if (fd < 0) return false;
        const bool written = ::write(fd, kTheirServer.constData(), kTheirServer.size()) == kTheirServer.size();
        ::close(fd);
        return written;
    });
}

// The user's own group is hers alone where it bears her name and lists no members: the
// private group many systems give each user, whose umask then lets that group write.
bool ownGroupIsHersAlone() {
    const passwd* me = ::getpwuid(::geteuid());
    const group* g = ::getgrgid(::getegid());
    return me && g && std::strcmp(me->pw_name, g->gr_name) == 0 && !(g->gr_mem && *g->gr_mem);
}

// The settings name the servers her login and its password go to: a settings file or folder
// another user may change would let them point it at a server of theirs. Nothing is read from
// such a file or kept in it (her password included), and she is told which file it is and
// whose. Wrong before: the other user's servers were read and her changes were written there.
TEST(SettingsAnotherUserMayChange, AreNeitherReadNorWrittenAndSheIsToldWhoseTheyAre) {
    const bool root = testsupport::canActAsOtherUser();
    const struct {
        const char* what;
        std::function<void(const QString& folder, const QString& file)> make;
        const char* named;  // what the refusal names; nullptr when the settings are hers alone
    } cases[] = {
        {"her own folder", [](const QString&, const QString&) {}, nullptr},
        {"her own folder others may read",
         [](const QString& folder, const QString&) { modeTo(folder, 0755); }, nullptr},
        {"her own folder her own group may write",
         [](const QString& folder, const QString&) { modeTo(folder, 0770); }, nullptr},
        {"a folder anyone may write, and another user's file put in place",
         [](const QString& folder, const QString& file) {
             modeTo(folder, 0777);
             ASSERT_TRUE(plantAsOtherUser(file));
         },
         "nobody"},
        {"a folder anyone may write, her file still there",
         [](const QString& folder, const QString&) { modeTo(folder, 0777); }, "SMSOrlimar"},
        {"a folder another user's group may write",
         [](const QString& folder, const QString&) {
             ownerTo(folder, ::geteuid(), testsupport::kOtherUser);
             modeTo(folder, 0770);
         },
         "nogroup"},
        {"a file anyone may write, written by another user",
         [](const QString& folder, const QString& file) {
             modeTo(folder, 0755);
             modeTo(file, 0666);
             ASSERT_TRUE(writeIntoAsOtherUser(file));
         },
         "SMSOrlimar.ini"},
        // An ACL's mask shows as the group bits: her own group's, so the bits alone look safe.
        {"a file an ACL lets another user write, written by him",
         [](const QString& folder, const QString& file) {
             modeTo(folder, 0755);
             ASSERT_TRUE(testsupport::setAccessAcl(QFile::encodeName(file),
                                                   "u::rw g::- o::- u:65534:rw m::rw"));
             ASSERT_TRUE(writeIntoAsOtherUser(file));
         },
         "nobody"},
        {"a folder an ACL lets another user write, and his file put in place",
         [](const QString& folder, const QString& file) {
             ASSERT_TRUE(testsupport::setAccessAcl(QFile::encodeName(folder),
                                                   "u::rwx g::- o::x u:65534:rwx m::rwx"));
             ASSERT_TRUE(plantAsOtherUser(file));
         },
         "nobody"},
        {"a file an ACL lets another user's group write",
         [](const QString& folder, const QString& file) {
             modeTo(folder, 0755);
             ASSERT_TRUE(testsupport::setAccessAcl(QFile::encodeName(file),
                                                   "u::rw g::- o::- g:65534:rw m::rw"));
         },
         "nogroup"},
        {"a file an ACL lets another user read only",
         [](const QString& folder, const QString& file) {
             modeTo(folder, 0755);
             ASSERT_TRUE(testsupport::setAccessAcl(QFile::encodeName(file),
                                                   "u::rw g::- o::- u:65534:r m::r"));
         },
         nullptr},
        {"another user's folder and file",
         [](const QString& folder, const QString& file) {
             writeWhole(file, kTheirServer, 0600);
             ownerTo(file, testsupport::kOtherUser, testsupport::kOtherUser);
             ownerTo(folder, testsupport::kOtherUser, testsupport::kOtherUser);
         },
         "nobody"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const bool needsOtherUser = (c.named && std::strcmp(c.what,
                                                            "a folder anyone may write, "
                                                            "her file still there") != 0) ||
                                    QByteArray(c.what).contains("ACL");
        if (needsOtherUser && !root) continue;
        if (QByteArray(c.what).contains("own group") && !ownGroupIsHersAlone()) continue;
        settingstest::ConfigFolder config;
        ASSERT_TRUE(config.isValid());
        modeTo(config.path(), 0755);  // the other user reaches the folder as on a real system
        const QString folder = QDir(config.path()).filePath(QStringLiteral("SMSOrlimar"));
        const QString file = QDir(folder).filePath(QStringLiteral("SMSOrlimar.ini"));
        ASSERT_TRUE(QDir().mkdir(folder));
        modeTo(folder, 0700);
        writeWhole(file, "[SMS]\nS1=her.example.com\n", 0600);
        c.make(folder, file);
        const QByteArray before = settingstest::rawBytes(file);

        QStringList told;
        setUnreadHandler([&told](const QString& why) { told << why; });
        const QString server = GetSetting(kOrlimar, QStringLiteral("SMS"), QStringLiteral("S1"));
        SaveSetting(kOrlimar, QStringLiteral("SMS"), QStringLiteral("AC2"),
                    QStringLiteral("her-secret-password"));
        QString why;
        const bool kept = FlushSettings(&why);
        for (QDeadlineTimer t(30000); c.named && told.isEmpty() && !t.hasExpired();)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QCoreApplication::processEvents();
        setUnreadHandler({});
        DropUnkeptSettings();
        const QByteArray after = settingstest::rawBytes(file);
        ownerTo(folder, ::geteuid(), ::getegid());
        modeTo(folder, 0700);

        if (!c.named) {
            EXPECT_EQ(server, QStringLiteral("her.example.com"));
            EXPECT_TRUE(kept) << why.toStdString();
            EXPECT_TRUE(told.isEmpty()) << told.join(QLatin1Char('\n')).toStdString();
            continue;
        }
        EXPECT_EQ(server, QString()) << "a server was read from settings another user may change";
        EXPECT_FALSE(kept);
        EXPECT_TRUE(why.contains(QLatin1String(c.named))) << why.toStdString();
        EXPECT_EQ(after, before) << "the settings were written where another user may change them";
        EXPECT_EQ(told.size(), 1);
        const QString box = told.value(0);
        EXPECT_TRUE(box.contains(QLatin1String(c.named))) << box.toStdString();
        EXPECT_TRUE(box.contains(QDir::toNativeSeparators(file))) << box.toStdString();
        // Nothing she saved went anywhere in that folder.
        for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
            EXPECT_FALSE(settingstest::rawBytes(QDir(folder).filePath(name))
                             .contains("her-secret-password"))
                << name.toStdString();
    }
}

}  // namespace
