// The folder object: names are taken only from its table, in any case, relative to the folder
// opened once, and each kind of name gets its checks.
#include "platform/base/sharedfolder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/testsupport/filebytes.h"
#include "platform/testsupport/otheruser.h"
#include "platform/testsupport/twopcs.h"

using platform::files::FileFault;
using platform::files::FolderName;
using platform::files::NameKind;
using platform::files::SharedFolder;

namespace sharedfolder_test {

std::vector<FolderName> table() {
    return {{QStringLiteral("Template1.TPL"), NameKind::Own, 100},
            {QStringLiteral("Sent_Msg_log_*.csv"), NameKind::Own, 0},
            {QStringLiteral("*Send*.csv"), NameKind::Drop, 1000},
            {QStringLiteral("Refused *"), NameKind::Drop, 0},
            {QStringLiteral("Updates"), NameKind::Folder, 0}};
}

TEST(SharedFolderNames, RowsAreFoundByExactNameOrPatternInAnyCase) {
    QTemporaryDir dir;
    const SharedFolder folder(dir.path(), table());
    struct Case {
        const char* name;
        bool known;
        NameKind kind;
    };
    for (const Case& c :
         {Case{"Template1.TPL", true, NameKind::Own}, Case{"template1.tpl", true, NameKind::Own},
          Case{"Sent_Msg_log_26-12-14.csv", true, NameKind::Own},
          Case{"SilentSend7.CSV", true, NameKind::Drop},
          Case{"Template1.TPL.bak", false, NameKind::Own},
          Case{"../Template1.TPL", false, NameKind::Own},
          Case{"sub/Template1.TPL", false, NameKind::Own}}) {
        const FolderName* row = folder.row(QString::fromUtf8(c.name));
        EXPECT_EQ(row != nullptr, c.known) << c.name;
        if (row) {
            EXPECT_EQ(row->kind, c.kind) << c.name;
        }
    }
}

// The program's names were always matched without regard to case: a file written as
// "template1.tpl" by an older copy is the template.
TEST(SharedFolderNames, AFileIsFoundUnderItsNameInAnotherCase) {
    QTemporaryDir dir;
    testsupport::putFileBytes(dir.filePath(QStringLiteral("template1.tpl")), "hello");
    const SharedFolder folder(dir.path(), table());
    const platform::files::FileBytes read = folder.read(QStringLiteral("Template1.TPL"));
    ASSERT_TRUE(read) << read.why.toStdString();
    EXPECT_EQ(read.bytes, QByteArray("hello"));
    QString why;
    ASSERT_TRUE(folder.write(QStringLiteral("Template1.TPL"), "new", &why)) << why.toStdString();
    EXPECT_EQ(testsupport::fileBytes(dir.filePath(QStringLiteral("template1.tpl"))),
              QByteArray("new"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("template1.tpl")});
}

// Of two spellings of a name, the user's own file is the one taken, whichever the folder lists
// first: something another user put there in other case does not hide it.
TEST(SharedFolderNames, TheUsersOwnFileIsTakenOverAnotherSpelling) {
    for (const bool ownFirst : {true, false}) {
        SCOPED_TRACE(ownFirst ? "own file made first" : "planted name made first");
        QTemporaryDir dir;
        const QByteArray planted = QFile::encodeName(dir.filePath(QStringLiteral("TEMPLATE1.TPL")));
        if (ownFirst)
            testsupport::putFileBytes(dir.filePath(QStringLiteral("template1.tpl")), "mine");
        ASSERT_EQ(::mkfifo(planted.constData(), 0666), 0);
        if (!ownFirst)
            testsupport::putFileBytes(dir.filePath(QStringLiteral("template1.tpl")), "mine");
        const SharedFolder folder(dir.path(), table());
        EXPECT_EQ(folder.spelled(QStringLiteral("Template1.TPL")), QStringLiteral("template1.tpl"));
        const platform::files::FileBytes read = folder.read(QStringLiteral("Template1.TPL"));
        ASSERT_TRUE(read) << read.why.toStdString();
        EXPECT_EQ(read.bytes, QByteArray("mine"));
    }
}

// One look for several names: each is found in any case, under what the folder holds (a link
// too, not followed), and a name outside the table is never looked for.
TEST(SharedFolderNames, PresentNamesAreFoundInAnyCaseWithOneLook) {
    QTemporaryDir dir;
    testsupport::putFileBytes(dir.filePath(QStringLiteral("template1.tpl")), "x");
    testsupport::putFileBytes(dir.filePath(QStringLiteral("Sent_Msg_log_1.csv")), "x");
    testsupport::putFileBytes(dir.filePath(QStringLiteral("notes.txt")), "x");
    ASSERT_EQ(::symlink("/nonexistent", QFile::encodeName(dir.filePath("SEND1.CSV")).constData()),
              0);
    const SharedFolder folder(dir.path(), table());
    QStringList found =
        folder.present({QStringLiteral("Template1.TPL"), QStringLiteral("Updates"),
                        QStringLiteral("Sent_Msg_log_1.csv"), QStringLiteral("Send1.csv"),
                        QStringLiteral("Refused Send1.csv")});
    found.sort();
    EXPECT_EQ(found, (QStringList{QStringLiteral("Send1.csv"), QStringLiteral("Sent_Msg_log_1.csv"),
                                  QStringLiteral("Template1.TPL")}));
    EXPECT_TRUE(folder.present({QStringLiteral("notes.txt")}).isEmpty());
    const SharedFolder missing(dir.filePath(QStringLiteral("gone")), table());
    EXPECT_TRUE(missing.present({QStringLiteral("Template1.TPL")}).isEmpty());
}

// A log is appended to in the folder opened: made the user's alone when new, its mode kept
// when there, and anything but a regular file of the user's under its name is refused with
// the file named, the link's target untouched.
TEST(SharedFolderAppends, ALogIsAppendedToOnlyWhenItIsTheUsersOwnFile) {
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    const SharedFolder folder(dir.path(), table());
    const QString log = dir.filePath(QStringLiteral("Template1.TPL"));
    for (const char* name : {"Template1.TPL", "template1.tpl"}) {
        QFile f;
        QString why;
        ASSERT_TRUE(folder.openToAppend(QString::fromUtf8(name), f, &why)) << why.toStdString();
        f.write(name[0] == 'T' ? "one\n" : "two\n");
    }
    EXPECT_EQ(testsupport::fileBytes(log), QByteArray("one\ntwo\n"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(log).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::chmod(QFile::encodeName(log).constData(), 0640), 0);
    {
        QFile f;
        ASSERT_TRUE(folder.openToAppend(QStringLiteral("Template1.TPL"), f));
    }
    ASSERT_EQ(::stat(QFile::encodeName(log).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    const QString target = elsewhere.filePath(QStringLiteral("mine"));
    testsupport::putFileBytes(target, "mine");
    ASSERT_EQ(::unlink(QFile::encodeName(log).constData()), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(log).constData()),
              0);
    QFile f;
    QString why;
    EXPECT_FALSE(folder.openToAppend(QStringLiteral("Template1.TPL"), f, &why));
    EXPECT_FALSE(f.isOpen());
    EXPECT_TRUE(why.contains(QDir::toNativeSeparators(log))) << why.toStdString();
    EXPECT_EQ(testsupport::fileBytes(target), QByteArray("mine"));
}

// A name outside the table is a mistake of the program's: in a debug build it stops there, in
// a release build it is refused, never opened.
TEST(SharedFolderNames, ANameOutsideTheTableIsNeverOpened) {
    QTemporaryDir dir;
    testsupport::putFileBytes(dir.filePath(QStringLiteral("notes.txt")), "x");
    const SharedFolder folder(dir.path(), table());
    EXPECT_DEBUG_DEATH(
        {
            const platform::files::FileBytes read = folder.read(QStringLiteral("notes.txt"));
            EXPECT_FALSE(read);
            EXPECT_TRUE(read.why.contains(QStringLiteral("notes.txt")));
        },
        "not a name of the folder's table");
}

// Files read whole are read to their row's cap at most: a huge sparse file is refused before a
// byte of it is read.
TEST(SharedFolderReads, AFileOverItsCapIsRefusedUnread) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Template1.TPL"));
    testsupport::putFileBytes(path, QByteArray(101, 'x'));
    const SharedFolder folder(dir.path(), table());
    const platform::files::FileBytes read = folder.read(QStringLiteral("Template1.TPL"));
    EXPECT_EQ(read.fault, FileFault::TooLarge);
    EXPECT_TRUE(read.why.contains(QDir::toNativeSeparators(path))) << read.why.toStdString();
    testsupport::putFileBytes(path, QByteArray(100, 'x'));
    EXPECT_TRUE(folder.read(QStringLiteral("Template1.TPL")));
}

// A log's newest part is read from its end, whatever the file's size; a link in its place is
// refused as for a whole read.
TEST(SharedFolderReads, TheTailOfALogIsItsLastBytes) {
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    const QString path = dir.filePath(QStringLiteral("Sent_Msg_log_1.csv"));
    QByteArray bytes;
    for (int i = 0; i < 50000; ++i) bytes += QByteArray::number(i % 10);
    testsupport::putFileBytes(path, bytes);
    const SharedFolder folder(dir.path(), table());
    const struct {
        qint64 max;
        QByteArray want;
    } cases[] = {
        {10, bytes.right(10)},
        {49999, bytes.right(49999)},
        {50000, bytes},
        {1 << 20, bytes},
    };
    for (const auto& c : cases) {
        const platform::files::FileBytes tail =
            folder.readTail(QStringLiteral("sent_msg_log_1.CSV"), c.max);
        ASSERT_TRUE(tail) << c.max << tail.why.toStdString();
        EXPECT_EQ(tail.bytes, c.want) << c.max;
    }
    const QString target = elsewhere.filePath(QStringLiteral("mine"));
    testsupport::putFileBytes(target, "mine");
    ASSERT_EQ(::unlink(QFile::encodeName(path).constData()), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()),
              0);
    const platform::files::FileBytes linked =
        folder.readTail(QStringLiteral("Sent_Msg_log_1.csv"), 10);
    EXPECT_FALSE(linked);
    EXPECT_TRUE(linked.bytes.isEmpty());
}

// Another program's drop may be another user's, but not a link or a second name of a file.
TEST(SharedFolderReads, ADropMayBeAnyUsersButOnlyARegularFileOfOneName) {
    if (!testsupport::canActAsOtherUser()) GTEST_SKIP() << testsupport::whyNoOtherUser();
    testsupport::SharedFolder shared;
    QTemporaryDir mine;
    const QString precious = mine.filePath(QStringLiteral("precious"));
    testsupport::putFileBytes(precious, "mine");
    ASSERT_TRUE(testsupport::asOtherUser([&] {
        const int fd = ::open(QFile::encodeName(shared.file(QStringLiteral("Send1.csv"))),
                              O_WRONLY | O_CREAT | O_EXCL, 0644);
        const bool ok = fd >= 0 && ::write(fd, "a,b\n", 4) == 4;
        ::close(fd);
        return ok;
    }));
    ASSERT_EQ(::symlink(QFile::encodeName(precious).constData(),
                        QFile::encodeName(shared.file(QStringLiteral("Send2.csv"))).constData()),
              0);
    ASSERT_EQ(::link(QFile::encodeName(precious).constData(),
                     QFile::encodeName(shared.file(QStringLiteral("Send3.csv"))).constData()),
              0);
    const SharedFolder folder(shared.path(), table());
    const platform::files::FileBytes theirs = folder.read(QStringLiteral("Send1.csv"));
    EXPECT_TRUE(theirs) << theirs.why.toStdString();
    EXPECT_EQ(folder.read(QStringLiteral("Send2.csv")).fault, FileFault::Link);
    EXPECT_EQ(folder.read(QStringLiteral("Send3.csv")).fault, FileFault::ManyLinks);
    // The user's own file of the same content is refused when another user's.
    ASSERT_TRUE(testsupport::asOtherUser([&] {
        const int fd = ::open(QFile::encodeName(shared.file(QStringLiteral("Template1.TPL"))),
                              O_WRONLY | O_CREAT | O_EXCL, 0666);
        ::close(fd);
        return fd >= 0;
    }));
    const platform::files::FileBytes other = folder.read(QStringLiteral("Template1.TPL"));
    EXPECT_EQ(other.fault, FileFault::OtherOwner);
    EXPECT_TRUE(other.why.contains(QStringLiteral("nobody (user id 65534)")) ||
                other.why.contains(QStringLiteral("user id 65534")))
        << other.why.toStdString();
    EXPECT_TRUE(other.why.contains(
        QStringLiteral("Ask nobody (user id 65534), or whoever looks after this computer")))
        << other.why.toStdString();
    EXPECT_EQ(testsupport::fileBytes(precious), QByteArray("mine"));
}

// Everything is done in the folder opened at first: a folder renamed meanwhile takes nothing
// elsewhere, and a rename never replaces what is under the new name.
TEST(SharedFolderNames, RenamesAndRemovalsStayInTheFolderOpened) {
    QTemporaryDir parent;
    const QString first = parent.filePath(QStringLiteral("wd"));
    ASSERT_TRUE(QDir().mkdir(first));
    testsupport::putFileBytes(first + QStringLiteral("/Send1.csv"), "one");
    testsupport::putFileBytes(first + QStringLiteral("/Refused Send1.csv"), "kept");
    const SharedFolder folder(first, table());
    ASSERT_TRUE(QDir().rename(first, parent.filePath(QStringLiteral("moved"))));
    ASSERT_TRUE(QDir().mkdir(first));
    QString why;
    EXPECT_FALSE(
        folder.rename(QStringLiteral("Send1.csv"), QStringLiteral("Refused Send1.csv"), &why));
    EXPECT_TRUE(why.contains(QStringLiteral("Send1.csv"))) << why.toStdString();
    EXPECT_TRUE(folder.remove(QStringLiteral("Send1.csv"), &why)) << why.toStdString();
    EXPECT_EQ(QDir(parent.filePath(QStringLiteral("moved"))).entryList(QDir::Files),
              QStringList{QStringLiteral("Refused Send1.csv")});
    EXPECT_TRUE(QDir(first).entryList(QDir::Files).isEmpty());
    ASSERT_TRUE(folder.write(QStringLiteral("Sent_Msg_log_26-12-14.csv"), "rows", &why))
        << why.toStdString();
    struct stat st {};
    ASSERT_EQ(
        ::stat(QFile::encodeName(parent.filePath(QStringLiteral("moved/Sent_Msg_log_26-12-14.csv")))
                   .constData(),
               &st),
        0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace sharedfolder_test

// A share that knows no rename refusing to replace (FUSE mounts answer EINVAL): a claim's rename
// is made another way the share has, still refused where the target stands, and of two PCs
// claiming one file through their own mounts exactly one has it.
class SharedFolderOnAShare : public ::testing::TestWithParam<testsupport::ShareKind> {};

TEST_P(SharedFolderOnAShare, ARenameThatMustNotReplaceIsMadeOnceAcrossPcs) {
    testsupport::TwoPcShare share(GetParam());
    if (!share.whyNot().isEmpty()) GTEST_SKIP() << share.whyNot().toStdString();
    const std::vector<FolderName> names = {{QStringLiteral("*.csv"), NameKind::Drop, 0},
                                           {QStringLiteral("*.csv.taken"), NameKind::Drop, 0}};
    const SharedFolder a(share.pcA(), names);
    const SharedFolder b(share.pcB(), names);
    testsupport::putFileBytes(share.server() + QStringLiteral("/One.csv"), "1\n");
    testsupport::putFileBytes(share.server() + QStringLiteral("/Two.csv"), "2\n");
    testsupport::putFileBytes(share.server() + QStringLiteral("/Two.csv.taken"), "before\n");

    EXPECT_TRUE(a.rename(QStringLiteral("One.csv"), QStringLiteral("One.csv.taken"), nullptr));
    errno = 0;
    EXPECT_FALSE(b.rename(QStringLiteral("One.csv"), QStringLiteral("One.csv.taken"), nullptr));
    EXPECT_EQ(errno, ENOENT);
    QString why;
    EXPECT_FALSE(b.rename(QStringLiteral("Two.csv"), QStringLiteral("Two.csv.taken"), &why));
    EXPECT_EQ(errno, EEXIST) << why.toStdString();
    EXPECT_EQ(QDir(share.server()).entryList(QDir::Files),
              (QStringList{QStringLiteral("One.csv.taken"), QStringLiteral("Two.csv"),
                           QStringLiteral("Two.csv.taken")}));
    EXPECT_EQ(testsupport::fileBytes(share.server() + QStringLiteral("/One.csv.taken")), "1\n");
    EXPECT_EQ(testsupport::fileBytes(share.server() + QStringLiteral("/Two.csv.taken")),
              "before\n");
}

INSTANTIATE_TEST_SUITE_P(Shares, SharedFolderOnAShare,
                         ::testing::Values(testsupport::ShareKind::LocalDisk,
                                           testsupport::ShareKind::Bindfs,
                                           testsupport::ShareKind::Sshfs),
                         [](const auto& info) { return testsupport::shareKindName(info.param); });
