#include "client/records/clsReplyExport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <vector>

#include "platform/base/safefile.h"
#include "platform/settings/settings.h"
#include "platform/testsupport/otheruser.h"
#include "recordsfixture.h"

using recordstest::RecordsTest;

namespace {

class ReplyExportTest : public RecordsTest {
protected:
    ReplyExportTest() {
        exchange = folder.file(QStringLiteral("Exchange"));
        QDir().mkpath(exchange + QStringLiteral("/Received"));
        platform::settings::SaveSetting(QStringLiteral("SMSOrlimar"), QStringLiteral("ExternalApp"),
                                        QStringLiteral("Folder"), exchange);
    }
    ~ReplyExportTest() override {
        platform::settings::DeleteSetting(QStringLiteral("SMSOrlimar"), QStringLiteral("ExternalApp"));
    }
    QString received(const QString& name) const { return exchange + QStringLiteral("/Received/") + name; }
    void touch(int n) const {
        QFile f(received(QStringLiteral("ReplyReceived_%1.CSV").arg(n)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QByteArray bytes(int n) const {
        QFile f(received(QStringLiteral("ReplyReceived_%1.CSV").arg(n)));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static clsReplyExport sample() {
        clsReplyExport e;
        e.ExternalID(QStringLiteral("A-1047"));
        e.FromPhone(QStringLiteral("0400 000 000"));
        e.FromName(QStringLiteral("Jo Smith"));
        e.WhenReceived(QStringLiteral("05/03/2024 14:07:00"));
        e.Reply(QStringLiteral("Yes see you then"));
        return e;
    }
    QString exchange;
};

TEST_F(ReplyExportTest, CleanReplyIsWrittenByteForByte) {
    clsReplyExport e = sample();
    e.Save();
    EXPECT_EQ(bytes(1), QByteArray("A-1047,0400 000 000, Jo Smith,05/03/2024 14:07, \"Yes see you then\""));
}

TEST_F(ReplyExportTest, TakesTheLowestFreeNumber) {
    touch(1);
    touch(2);
    sample().Save();
    EXPECT_FALSE(bytes(3).isEmpty());
    QFile::remove(received(QStringLiteral("ReplyReceived_1.CSV")));
    sample().Save();
    EXPECT_FALSE(bytes(1).isEmpty());
    // Names compare without case, as the exchange folder's owner may write them.
    QFile::rename(received(QStringLiteral("ReplyReceived_2.CSV")), received(QStringLiteral("replyreceived_2.csv")));
    sample().Save();
    EXPECT_FALSE(bytes(4).isEmpty());
}

TEST_F(ReplyExportTest, WhenAllNumbersAreTakenTheOldFilesGo) {
    for (int n = 1; n <= 9999; ++n) touch(n);
    touch(12345);  // matches the pattern too
    QFile other(received(QStringLiteral("keep.txt")));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();
    sample().Save();
    QStringList left = QDir(exchange + QStringLiteral("/Received")).entryList(QDir::Files);
    left.sort();
    EXPECT_EQ(left, QStringList({QStringLiteral("ReplyReceived_1.CSV"), QStringLiteral("keep.txt")}));
    EXPECT_FALSE(bytes(1).isEmpty());
}

struct FieldCase {
    const char* name;
    QString id, phone, fromName, when, reply;
    QByteArray expected;
};

class ReplyExportFields : public ReplyExportTest, public ::testing::WithParamInterface<FieldCase> {};

TEST_P(ReplyExportFields, QuotesOnlyWhatNeedsIt) {
    const FieldCase& c = GetParam();
    clsReplyExport e;
    e.ExternalID(c.id);
    e.FromPhone(c.phone);
    e.FromName(c.fromName);
    e.WhenReceived(c.when);
    e.Reply(c.reply);
    e.Save();
    EXPECT_EQ(bytes(1), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ReplyExportFields,
    ::testing::Values(
        FieldCase{"QuoteInReply", "7", "0400", "Al", "5/03/2024 9:05:00 AM", "He said \"hi\"",
                  "7,0400, Al,05/03/2024 09:05, \"He said \"\"hi\"\"\""},
        FieldCase{"LineBreakInReply", "7", "0400", "Al", "05/03/2024", "one\r\ntwo",
                  "7,0400, Al,05/03/2024 00:00, \"one\r\ntwo\""},
        FieldCase{"CommaInNameAndId", "A,1", "0400", "Smith, Jo", "05/03/2024 14:07", "ok",
                  "\"A,1\",0400, \"Smith, Jo\",05/03/2024 14:07, \"ok\""},
        FieldCase{"TimeThatIsNoDate", "7", "0400", "Al", "soon", "ok", "7,0400, Al,soon, \"ok\""}),
    [](const ::testing::TestParamInfo<FieldCase>& i) { return std::string(i.param.name); });

TEST_F(ReplyExportTest, FolderTextsWithAndWithoutSeparator) {
    for (const QString& setting : {exchange, exchange + u'/', QDir::toNativeSeparators(exchange) + u'\\'}) {
        platform::settings::SaveSetting(QStringLiteral("SMSOrlimar"), QStringLiteral("ExternalApp"),
                                        QStringLiteral("Folder"), setting);
        clsReplyExport e = sample();
        e.Save();
        EXPECT_TRUE(e.SavedFile().endsWith(QStringLiteral("Received\\ReplyReceived_1.CSV")))
            << e.SavedFile().toStdString();
        EXPECT_FALSE(bytes(1).isEmpty());
        QFile::remove(received(QStringLiteral("ReplyReceived_1.CSV")));
    }
}

// The start folder is the working folder entered at start: its own Received folder.
TEST_F(ReplyExportTest, EmptySettingUsesTheStartFolder) {
    platform::settings::SaveSetting(QStringLiteral("SMSOrlimar"), QStringLiteral("ExternalApp"),
                                    QStringLiteral("Folder"), QString());
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("Received")));
    records::setStartFolder(folder.path());
    clsReplyExport e = sample();
    e.Save();
    records::setStartFolder(QString());
    QFile f(folder.file(QStringLiteral("Received/ReplyReceived_1.CSV")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().startsWith("A-1047,"));
    EXPECT_EQ(e.SavedFile(), QDir::toNativeSeparators(folder.path()) +
                                 QStringLiteral("\\Received\\ReplyReceived_1.CSV"));
}

// The working folder renamed while the program runs and a link to another folder put at its old
// name: the program log and the replies handed on stay in the folder entered at start.
TEST_F(ReplyExportTest, ARenamedWorkingFolderKeepsItsLogAndItsReplies) {
    platform::settings::SaveSetting(QStringLiteral("SMSOrlimar"), QStringLiteral("ExternalApp"),
                                    QStringLiteral("Folder"), QString());
    const QString work = folder.file(QStringLiteral("work"));
    const QString renamed = folder.file(QStringLiteral("work-renamed"));
    const QString other = folder.file(QStringLiteral("other"));
    for (const QString& f :
         {work + QStringLiteral("/Received"), other + QStringLiteral("/Received")}) {
        ASSERT_TRUE(QDir().mkpath(f));
    }
    ASSERT_TRUE(QDir::setCurrent(work));
    // As start-up does: the folder entered, remembered, and the program log placed in it.
    records::setStartFolder(QDir::currentPath());
    basGeneral::SetProgramFolder(QDir::currentPath());
    sample().Save();
    basGeneral::WriteProgramLog(QStringLiteral("before"), false);
    ASSERT_EQ(::rename(QFile::encodeName(work).constData(), QFile::encodeName(renamed).constData()),
              0);
    ASSERT_EQ(::symlink(QFile::encodeName(other).constData(), QFile::encodeName(work).constData()),
              0);
    sample().Save();
    basGeneral::WriteProgramLog(QStringLiteral("after"), false);
    // The start folder, which the message pickup reads too, is the folder by its new name.
    EXPECT_EQ(records::StartFolder(), QDir::toNativeSeparators(renamed));
    records::setStartFolder(QString());
    ASSERT_TRUE(QDir::setCurrent(folder.path()));
    basGeneral::SetProgramFolder(folder.path());

    EXPECT_EQ(QDir(other).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Received")});
    EXPECT_TRUE(QDir(other + QStringLiteral("/Received"))
                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                    .isEmpty());
    QStringList handed = QDir(renamed + QStringLiteral("/Received")).entryList(QDir::Files);
    handed.sort();
    EXPECT_EQ(handed, (QStringList{QStringLiteral("ReplyReceived_1.CSV"),
                                   QStringLiteral("ReplyReceived_2.CSV")}));
    QFile log(renamed + QStringLiteral("/SMSOrlimar.LOG"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll(), QByteArray("before\r\nafter\r\n"));
}

// Names in the Received folder that are not the user's own export files (another user's files,
// links) are passed over, never replaced nor removed; only the user's own count as taken and
// are cleared when every number is held. When others hold every number, the user is told
// once whose files they are and what to do, and the replies stay in the Replies log.
TEST_F(ReplyExportTest, OnlyTheUsersOwnFilesCountAsTaken) {
    const QDir receivedDir(exchange + QStringLiteral("/Received"));
    const bool asOther = testsupport::canActAsOtherUser();
    if (asOther) {
        for (const QString& f : {folder.path(), exchange})
            ASSERT_EQ(::chmod(QFile::encodeName(f).constData(), 0755), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(receivedDir.path()).constData(), 0777), 0);
    }
    // Another user's file where a second user can be had, else a link (not the user's file).
    const auto plantRange = [&](int from, int to, int step) {
        const QByteArray dir = QFile::encodeName(receivedDir.path());
        const auto plant = [&]() {
            for (int n = from; n <= to; n += step) {
                const QByteArray at = dir + "/ReplyReceived_" + QByteArray::number(n) + ".CSV";
                if (asOther) {
                    const int fd = ::open(at.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
                    if (fd < 0) return false;
                    ::close(fd);
                } else if (::symlink("/nonexistent", at.constData()) != 0) {
                    return false;
                }
            }
            return true;
        };
        return asOther ? testsupport::asOtherUser(plant) : plant();
    };
    const QString whose = asOther ? QStringLiteral("user id 65534") : QString();

    // Others' files at 1 to 3: the first free number is taken.
    ASSERT_TRUE(plantRange(1, 3, 1));
    sample().Save();
    EXPECT_FALSE(bytes(4).isEmpty());
    EXPECT_TRUE(bytes(1).isEmpty());
    // Others' at every odd number, the user's own at every even one: the user's go, others' stay.
    ASSERT_TRUE(plantRange(5, 9999, 2));
    for (int n = 6; n <= 9999; n += 2) touch(n);
    sample().Save();
    EXPECT_FALSE(bytes(4).isEmpty());
    EXPECT_FALSE(QFileInfo(received(QStringLiteral("ReplyReceived_6.CSV"))).exists());
    EXPECT_TRUE(QFileInfo(received(QStringLiteral("ReplyReceived_9999.CSV"))).isSymLink() ||
                QFileInfo(received(QStringLiteral("ReplyReceived_9999.CSV"))).exists());
    EXPECT_TRUE(boxes.shown().empty());
    // Others' at every number: nothing is written, and that is told once.
    ASSERT_TRUE(QFile::remove(received(QStringLiteral("ReplyReceived_4.CSV"))));
    ASSERT_TRUE(plantRange(4, 9998, 2));
    sample().Save();
    sample().Save();
    ASSERT_EQ(boxes.prompts().size(), 1u) << boxes.prompts().join(u'\n').toStdString();
    const QString told = boxes.prompts()[0];
    EXPECT_TRUE(told.contains(QDir::toNativeSeparators(receivedDir.path()))) << told.toStdString();
    EXPECT_TRUE(told.contains(whose)) << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("Replies log"))) << told.toStdString();
    EXPECT_EQ(receivedDir.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size(),
              9999);
}

// The other program may clear its Received folder by making it anew: the new one is used.
TEST_F(ReplyExportTest, AReceivedFolderMadeAnewIsUsed) {
    sample().Save();
    ASSERT_FALSE(bytes(1).isEmpty());
    ASSERT_TRUE(QDir(exchange + QStringLiteral("/Received")).removeRecursively());
    ASSERT_TRUE(QDir().mkpath(exchange + QStringLiteral("/Received")));
    sample().Save();
    EXPECT_FALSE(bytes(1).isEmpty());
    EXPECT_TRUE(programLog().isEmpty()) << programLog().join(u'\n').toStdString();
}

// Ways the other program clears its Received folder and leaves a new, empty one under the name:
// the reply goes into the folder it reads from now, never into the one it put aside.
struct MadeAnew {
    const char* way;
    std::function<bool(const QString& received)> make;
};

TEST_F(ReplyExportTest, EveryWayOfMakingReceivedAnewIsFollowed) {
    const std::vector<MadeAnew> ways = {
        {"renamed aside, then made anew",
         [](const QString& r) {
             return QDir().rename(r, r + QStringLiteral(".old")) && QDir().mkpath(r);
         }},
        {"an empty folder renamed over it",
         [](const QString& r) {
             return QDir().mkpath(r + QStringLiteral(".new")) &&
                    QDir().rename(r, r + QStringLiteral(".old")) &&
                    QDir().rename(r + QStringLiteral(".new"), r);
         }},
        {"renamed aside, then a link to a new folder put in its place",
         [](const QString& r) {
             return QDir().rename(r, r + QStringLiteral(".old")) &&
                    QDir().mkpath(r + QStringLiteral(".new")) &&
                    QFile::link(r + QStringLiteral(".new"), r);
         }},
    };
    for (const MadeAnew& w : ways) {
        SCOPED_TRACE(w.way);
        const QString r = exchange + QStringLiteral("/Received");
        sample().Save();
        ASSERT_FALSE(bytes(1).isEmpty());
        ASSERT_TRUE(w.make(r));
        sample().Save();
        const bool link = QFileInfo(r).isSymLink();
        // A link is not followed: the reply stays out of the folder put aside all the same.
        if (!link) {
            EXPECT_FALSE(bytes(1).isEmpty());
        }
        EXPECT_FALSE(QFileInfo::exists(r + QStringLiteral(".old/ReplyReceived_2.CSV")))
            << "the reply went into the folder put aside";
        QFile::remove(r);
        QDir(r).removeRecursively();
        QDir(r + QStringLiteral(".old")).removeRecursively();
        QDir(r + QStringLiteral(".new")).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(r));
    }
}

TEST_F(ReplyExportTest, FailedWriteIsLogged) {
    QDir(exchange + QStringLiteral("/Received")).removeRecursively();
    sample().Save();
    const QStringList log = programLog();
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].contains(QStringLiteral("\tclsReplyExport.Save "))) << log[0].toStdString();
    EXPECT_TRUE(boxes.shown().empty());
}

}  // namespace

namespace {

// The hand-over file is read by the other program, which may run as another user of the
// Received folder's group: it is readable by that group where the folder is shared by a group
// the user is in, as the files the group's programs leave there are, and private otherwise.
// Wrong before: it was 0600 whatever the folder, so the other program could not read it.
TEST_F(ReplyExportTest, TheHandOverIsReadableByTheFoldersGroupWhereTheUserSharesIt) {
    const struct {
        const char* what;
        mode_t folderMode;
        bool ourGroup;  // the folder's group is the user's own
        int fileMode;
    } cases[] = {
        {"a folder of the user alone", 0700, true, 0600},
        {"a folder shared by the user's group", 02770, true, 0640},
        {"a folder its group may read but not search", 0740, true, 0600},
        {"a folder of a group the user is not in", 02770, false, 0600},
    };
    const QString r = exchange + QStringLiteral("/Received");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const gid_t group = c.ourGroup ? ::getegid() : gid_t(testsupport::kOtherUser);
        if (!c.ourGroup && ::getegid() == group) GTEST_SKIP();
        if (::chown(QFile::encodeName(r).constData(), uid_t(-1), group) != 0) {
            ASSERT_TRUE(c.ourGroup) << "the folder's group cannot be changed here";
        }
        ASSERT_EQ(::chmod(QFile::encodeName(r).constData(), c.folderMode), 0);
        QFile::remove(received(QStringLiteral("ReplyReceived_1.CSV")));
        sample().Save();
        struct stat st {};
        ASSERT_EQ(
            ::stat(QFile::encodeName(received(QStringLiteral("ReplyReceived_1.CSV"))).constData(),
                   &st),
            0);
        EXPECT_EQ(int(st.st_mode & 07777), c.fileMode);
        if (c.fileMode == 0640) {
            EXPECT_EQ(st.st_gid, group);
        }
    }
    EXPECT_TRUE(boxes.shown().empty());
}

// What another user puts under "Received" (a link, a folder of theirs anyone may write, a file)
// is not given the replies: the user is told once, with the name of its owner, until it is
// mended, and each reply not handed on leaves a line in the log. Wrong before: a link stopped
// every hand-over with a line in the log alone, and another user's open folder got the replies.
TEST_F(ReplyExportTest, APlantedReceivedIsToldOnceNamingItsOwner) {
    if (!testsupport::canActAsOtherUser()) GTEST_SKIP() << testsupport::whyNoOtherUser();
    const QString r = exchange + QStringLiteral("/Received");
    QTemporaryDir elsewhere;
    const QString owner = platform::files::ownerText(testsupport::kOtherUser);
    const auto clear = [&] {
        if (QFileInfo(r).isSymLink() || !QFileInfo(r).isDir())
            QFile::remove(r);
        else
            QDir(r).removeRecursively();
    };
    const struct {
        const char* what;
        std::function<bool()> plant;
        const char* told;
    } cases[] = {
        {"a link another user put there",
         [&] {
             const QByteArray at = QFile::encodeName(r);
             return ::symlink(QFile::encodeName(elsewhere.path()).constData(), at.constData()) ==
                        0 &&
                    ::lchown(at.constData(), testsupport::kOtherUser, testsupport::kOtherUser) == 0;
         },
         "is a link that %1 put there"},
        {"another user's folder anyone may write",
         [&] {
             const QByteArray at = QFile::encodeName(r);
             return ::mkdir(at.constData(), 0777) == 0 && ::chmod(at.constData(), 0777) == 0 &&
                    ::chown(at.constData(), testsupport::kOtherUser, testsupport::kOtherUser) == 0;
         },
         "is a folder of %1 that anyone may write"},
        {"another user's file",
         [&] {
             QFile f(r);
             return f.open(QIODevice::WriteOnly) &&
                    ::chown(QFile::encodeName(r).constData(), testsupport::kOtherUser,
                            testsupport::kOtherUser) == 0;
         },
         "is not a folder but a file of %1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.clear();
        clear();
        ASSERT_TRUE(c.plant());
        const qsizetype logged = programLog().size();
        sample().Save();
        sample().Save();
        ASSERT_EQ(boxes.prompts().size(), 1) << boxes.prompts().join(u'\n').toStdString();
        const QString told = boxes.prompts()[0];
        EXPECT_TRUE(told.contains(QDir::toNativeSeparators(r) + QStringLiteral(" ") +
                                  QString::fromUtf8(c.told).arg(owner)))
            << told.toStdString();
        EXPECT_TRUE(told.contains(QStringLiteral("Ask ") + owner)) << told.toStdString();
        EXPECT_EQ(programLog().size(), logged + 2);
        EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
        EXPECT_FALSE(QFileInfo::exists(received(QStringLiteral("ReplyReceived_1.CSV"))));
        // Mended, the replies are handed on again; planted once more, it is told again.
        clear();
        ASSERT_TRUE(QDir().mkpath(r));
        sample().Save();
        EXPECT_FALSE(bytes(1).isEmpty());
        clear();
        ASSERT_TRUE(c.plant());
        sample().Save();
        EXPECT_EQ(boxes.prompts().size(), 2);
        clear();
        ASSERT_TRUE(QDir().mkpath(r));
        sample().Save();  // mended again
    }
}

}  // namespace
