// Files opened in a folder other users may write: whatever was put under the name (a link, a
// FIFO, a folder, a second name of another file, another user's file) is refused before a byte
// is read or written, and a new file is made private and never through a name put there.
#include "platform/base/safefile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/testsupport/filebytes.h"
#include "platform/testsupport/otheruser.h"

using platform::files::FileFault;
using platform::files::openInSharedFolder;

namespace {

enum class Planted { Link, DanglingLink, Fifo, Folder, SecondName, OtherUsersFile };

struct PlantedCase {
    const char* name;
    Planted planted;
    FileFault fault;
};

void PrintTo(const PlantedCase& c, std::ostream* os) { *os << c.name; }

class SharedFolderFile : public ::testing::TestWithParam<PlantedCase> {
protected:
    SharedFolderFile() { testsupport::putFileBytes(precious(), "the user's own\n"); }
    QString precious() const { return mine.filePath(QStringLiteral("precious")); }
    QString at() const { return shared.file(QStringLiteral("Client Send Log.TXT")); }

    // Puts the case's thing under the name, as another user of the folder would.
    void plant(Planted what) {
        const QByteArray name = QFile::encodeName(at());
        const QByteArray target = QFile::encodeName(precious());
        switch (what) {
            case Planted::Link:
                ASSERT_EQ(::symlink(target.constData(), name.constData()), 0);
                break;
            case Planted::DanglingLink:
                ASSERT_EQ(
                    ::symlink(QFile::encodeName(mine.filePath(QStringLiteral("new"))).constData(),
                              name.constData()),
                    0);
                break;
            case Planted::Fifo:
                ASSERT_EQ(::mkfifo(name.constData(), 0666), 0);
                break;
            case Planted::Folder:
                ASSERT_EQ(::mkdir(name.constData(), 0777), 0);
                break;
            case Planted::SecondName:
                ASSERT_EQ(::link(target.constData(), name.constData()), 0);
                break;
            case Planted::OtherUsersFile:
                if (!testsupport::canActAsOtherUser())
                    GTEST_SKIP() << testsupport::whyNoOtherUser();
                ASSERT_TRUE(testsupport::asOtherUser([&] {
                    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL, 0666);
                    const bool ok =
                        fd >= 0 && ::fchmod(fd, 0666) == 0 && ::write(fd, "theirs\n", 7) == 7;
                    ::close(fd);
                    return ok;
                }));
                break;
        }
    }

    QTemporaryDir mine;
    testsupport::SharedFolder shared;
};

TEST_P(SharedFolderFile, WhatWasPutUnderTheNameIsRefusedAndLeftAsItWas) {
    plant(GetParam().planted);
    if (IsSkipped()) return;
    // A FIFO would hold an open or a write for good: the test ends rather than hang.
    ::alarm(30);
    for (const int flags : {O_RDONLY, O_WRONLY | O_APPEND | O_CREAT, O_RDWR | O_CREAT | O_TRUNC}) {
        SCOPED_TRACE(flags);
        const platform::files::OpenedFile f = openInSharedFolder(at(), flags);
        EXPECT_LT(f.fd, 0);
        if (f.fd >= 0) ::close(f.fd);
        EXPECT_EQ(f.fault, GetParam().fault);
        EXPECT_TRUE(f.why.contains(QDir::toNativeSeparators(at()))) << f.why.toStdString();
    }
    ::alarm(0);
    EXPECT_EQ(testsupport::fileBytes(precious()), "the user's own\n");
    EXPECT_FALSE(QFile::exists(mine.filePath(QStringLiteral("new"))));
    // The QFile form refuses the same way.
    QFile log(at());
    QString why;
    EXPECT_FALSE(openInSharedFolder(log, QIODevice::WriteOnly | QIODevice::Append, &why));
    EXPECT_FALSE(why.isEmpty());
}

const PlantedCase kPlanted[] = {
    {"LinkToAFileOfTheUsers", Planted::Link, FileFault::Link},
    {"LinkToWhereAFileWouldBeMade", Planted::DanglingLink, FileFault::Link},
    {"Fifo", Planted::Fifo, FileFault::NotRegular},
    {"Folder", Planted::Folder, FileFault::NotRegular},
    {"SecondNameOfAFileOfTheUsers", Planted::SecondName, FileFault::ManyLinks},
    {"AnotherUsersFile", Planted::OtherUsersFile, FileFault::OtherOwner},
};

INSTANTIATE_TEST_SUITE_P(Planted, SharedFolderFile, ::testing::ValuesIn(kPlanted),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SharedFolderFiles, AFileOfTheUsersOwnOpensAndANewOneIsMadePrivate) {
    testsupport::SharedFolder shared;
    const QString path = shared.file(QStringLiteral("SMS_Error_Log.TXT"));
    const ::mode_t before = ::umask(022);
    platform::files::OpenedFile made = openInSharedFolder(path, O_WRONLY | O_APPEND | O_CREAT);
    ::umask(before);
    ASSERT_GE(made.fd, 0) << made.why.toStdString();
    struct stat st {};
    ASSERT_EQ(::fstat(made.fd, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600U);
    EXPECT_EQ(::fcntl(made.fd, F_GETFL) & O_NONBLOCK, 0);  // blocking again once checked
    EXPECT_NE(::fcntl(made.fd, F_GETFD) & FD_CLOEXEC, 0);
    ASSERT_EQ(::write(made.fd, "one\n", 4), 4);
    ::close(made.fd);

    platform::files::OpenedFile again = openInSharedFolder(path, O_WRONLY | O_APPEND | O_CREAT);
    ASSERT_GE(again.fd, 0);
    ASSERT_EQ(::write(again.fd, "two\n", 4), 4);
    ::close(again.fd);
    EXPECT_EQ(testsupport::fileBytes(path), "one\ntwo\n");

    // O_EXCL refuses a file that is there; O_TRUNC empties only a file that passed.
    const platform::files::OpenedFile exclusive =
        openInSharedFolder(path, O_WRONLY | O_CREAT | O_EXCL);
    EXPECT_LT(exclusive.fd, 0);
    EXPECT_EQ(exclusive.fault, FileFault::Failed);
    const platform::files::OpenedFile emptied = openInSharedFolder(path, O_WRONLY | O_TRUNC);
    ASSERT_GE(emptied.fd, 0);
    ::close(emptied.fd);
    EXPECT_EQ(testsupport::fileBytes(path), "");

    const platform::files::OpenedFile missing =
        openInSharedFolder(shared.file(QStringLiteral("none")), O_RDONLY);
    EXPECT_EQ(missing.fault, FileFault::Missing);
}

TEST(SharedFolderFiles, AFileNameIsTheFileOnlyWhileTheNameLeadsToItWithoutALink) {
    testsupport::SharedFolder shared;
    const QString path = shared.file(QStringLiteral("a"));
    const platform::files::OpenedFile f = openInSharedFolder(path, O_RDWR | O_CREAT);
    ASSERT_GE(f.fd, 0);
    EXPECT_TRUE(platform::files::isFileAt(f.fd, path));
    // Moved away and a link to it put in its place: the name no longer is the file.
    ASSERT_TRUE(QFile::rename(path, shared.file(QStringLiteral("b"))));
    ASSERT_EQ(::symlink(QFile::encodeName(shared.file(QStringLiteral("b"))).constData(),
                        QFile::encodeName(path).constData()),
              0);
    EXPECT_FALSE(platform::files::isFileAt(f.fd, path));
    ::close(f.fd);
}

}  // namespace

namespace {

// A name is bytes: whatever a folder holds turns into a name and back into the same bytes, and
// is shown with the bytes that are not UTF-8 escaped.
TEST(NameBytes, EveryNameTurnsBackIntoItsBytesAndShowsWhatIsNotUtf8) {
    const struct {
        QByteArray bytes;
        const char16_t* shown;
    } cases[] = {
        {"SilentSend_Caf\xe9.csv", u"SilentSend_Caf\\xE9.csv"},
        {"Send_Caf\xc3\xa9.csv", u"Send_Caf\u00e9.csv"},
        {"overlong \xc0\xaf", u"overlong \\xC0\\xAF"},
        {"surrogate \xed\xa0\x80", u"surrogate \\xED\\xA0\\x80"},
        {"cut \xe2\x82", u"cut \\xE2\\x82"},
        {"emoji \xf0\x9f\x98\x80 end", u"emoji \U0001F600 end"},
        {"past Unicode \xf4\x90\x80\x80", u"past Unicode \\xF4\\x90\\x80\\x80"},
        {"lone \x80\xff", u"lone \\x80\\xFF"},
        {"", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes.toStdString());
        const QString name = platform::files::nameFromBytes(c.bytes);
        EXPECT_EQ(platform::files::bytesOfName(name), c.bytes);
        EXPECT_EQ(platform::files::shownName(name), QString::fromUtf16(c.shown));
    }
    // Every single byte and every pair of bytes.
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b) {
            const QByteArray bytes{char(a), char(b)};
            ASSERT_EQ(platform::files::bytesOfName(platform::files::nameFromBytes(bytes)), bytes)
                << a << ' ' << b;
        }
}

}  // namespace

namespace {

// What she is told to do about a name of her own that is not a plain file: another user is
// blamed only where another user could have put it there.
TEST(WhatToDo, BlamesOtherUsersOnlyWhereOthersMayWriteTheFolder) {
    const struct {
        const char* name;
        bool fifo;  // else a link
        mode_t folderMode;
        const char* says;
    } cases[] = {
        {"a FIFO in her own folder", true, 0700, "is not a regular file"},
        {"a link in her own folder", false, 0755, "is a link, which is not followed"},
        {"a FIFO in a folder anyone may write", true, 01777, "Other users can put files in"},
        {"a link in a folder anyone may write", false, 0777, "Other users can put files in"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QByteArray at = QFile::encodeName(folder.filePath(QStringLiteral("SMSLog.MDB")));
        if (c.fifo)
            ASSERT_EQ(::mkfifo(at.constData(), 0600), 0);
        else
            ASSERT_EQ(::symlink("/nowhere", at.constData()), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), c.folderMode), 0);
        const QString said = platform::files::whatToDo(
            c.fifo ? FileFault::NotRegular : FileFault::Link, ::geteuid(),
            QStringLiteral("SMSLog.MDB"), folder.path());
        EXPECT_TRUE(said.contains(QLatin1String(c.says))) << said.toStdString();
        EXPECT_TRUE(said.contains(QDir::toNativeSeparators(folder.path()))) << said.toStdString();
        if (c.folderMode & 0022) continue;
        EXPECT_FALSE(said.contains(QLatin1String("Other users"))) << said.toStdString();
    }
}

}  // namespace
