/*
 * Tests the per-application settings store through SaveSetting, GetSetting, DeleteSetting,
 * settingsFilePath and the flush and retry calls. The fixture tests each run in a config folder of
 * their own. They check that sections and keys meet whatever their case while the file keeps one
 * spelling, that values come back exactly and a plain QSettings reader sees them too, and that
 * saves of one event-loop turn reach the file together with mode 0600. The file is checked apart
 * from the store: by raw bytes, by a separate QSettings, and by inode and modification time. The
 * full-disk test points XDG_CONFIG_HOME at a small mounted disk instead.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <cctype>
#include <ostream>
#include <string>
#include <utility>

#include "platform/settings/settings.h"
#include "platform/settings/tests/configfolder.h"
#include "platform/testsupport/smalldisk.h"

using namespace platform::settings;

namespace {

const QString kApp = QStringLiteral("SMSOrlimar");

// Every test gets a config folder of its own.
class SettingsStore : public ::testing::Test {
protected:
    // Asserting here stops each test before its first save when the folder could not be set up.
    void SetUp() override { ASSERT_TRUE(config_.isValid()); }

    static QByteArray rawIni(const QString& app = kApp) {
        // settingsFilePath writes pending saves out first, so these bytes include what the current
        // turn saved.
        return settingstest::rawBytes(settingsFilePath(app));
    }
    // How the file itself spells things, read apart from the store under test.
    static QStringList storedKeys(const QString& app = kApp) {
        // allKeys lists "section/key" as the file spells them, so a second spelling of one key
        // shows up as a second entry.
        return QSettings(settingsFilePath(app), QSettings::IniFormat).allKeys();
    }
    // The file as a version on disk: every write replaces it whole, under a new inode.
    using FileId = std::pair<qint64, qint64>;
    // An inode and the nanosecond part of the modification time; a write that replaces the file
    // changes at least one of them, and {-1, -1} means stat failed, for example because there is
    // no file.
    static FileId fileId(const QString& path) {
        struct stat st {};
        if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {-1, -1};
        return {static_cast<qint64>(st.st_ino), static_cast<qint64>(st.st_mtim.tv_nsec)};
    }
    static int countIgnoringCase(const QStringList& list, const QString& wanted) {
        int n = 0;
        // Counts matches regardless of case, so {"SMS/AC1", "sms/ac1"} searched for "Sms/Ac1"
        // gives 2, which exposes a key stored twice.
        for (const QString& s : list) n += s.compare(wanted, Qt::CaseInsensitive) == 0 ? 1 : 0;
        return n;
    }
    static QStringList sectionsOf(const QStringList& keys) {
        QStringList sections;
        for (const QString& k : keys) {
            // The text before the first slash; the comparison below is case-sensitive, so "SMS"
            // and "sms" both appear when the file holds two spellings of one section.
            const QString s = k.section(QLatin1Char('/'), 0, 0);
            if (!sections.contains(s)) sections.append(s);
        }
        return sections;
    }

    settingstest::ConfigFolder config_;
};

// One section and key written in one spelling and read back in another.
struct Spelling {
    const char* writeSection;
    const char* writeKey;
    const char* readSection;
    const char* readKey;
};

// gtest uses this to show a parameter in failure messages, as "SMS\ReplyPort as sms\replyport".
void PrintTo(const Spelling& s, std::ostream* os) {
    *os << s.writeSection << '\\' << s.writeKey << " as " << s.readSection << '\\' << s.readKey;
}

class SettingsSpelling : public SettingsStore, public ::testing::WithParamInterface<Spelling> {};

// Writes in one spelling, reads in the other, then writes back the other way. Example:
// SMS/ReplyPort then sms/replyport should leave only SMS/ReplyPort=second and SMS/Other=x.
TEST_P(SettingsSpelling, SectionsAndKeysMeetWhateverTheirCase) {
    const Spelling& c = GetParam();
    const QString ws = QString::fromUtf8(c.writeSection), wk = QString::fromUtf8(c.writeKey);
    const QString rs = QString::fromUtf8(c.readSection), rk = QString::fromUtf8(c.readKey);

    SaveSetting(kApp, ws, wk, QStringLiteral("first"));
    EXPECT_EQ(GetSetting(kApp, rs, rk, QStringLiteral("default")), QStringLiteral("first"));

    SaveSetting(kApp, rs, rk, QStringLiteral("second"));
    EXPECT_EQ(GetSetting(kApp, ws, wk), QStringLiteral("second"));

    // A new key under the other spelling joins the section already in the file.
    SaveSetting(kApp, rs, QStringLiteral("Other"), QStringLiteral("x"));

    const QStringList keys = storedKeys();
    EXPECT_EQ(countIgnoringCase(keys, ws + QLatin1Char('/') + wk), 1)
        << keys.join(' ').toStdString();
    // The key written twice plus Other; a second stored spelling would make three.
    EXPECT_EQ(keys.size(), 2);
    EXPECT_EQ(sectionsOf(keys), QStringList{ws}) << keys.join(' ').toStdString();
}

// The cases cover changed ASCII case, a section with a space, a numeric key, non-ASCII letters, a
// key with a space and a key holding '=' and ';'.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsSpelling,
    ::testing::Values(Spelling{"SMS", "ReplyPort", "sms", "replyport"},
                      Spelling{"sms", "AC1", "SMS", "ac1"},
                      Spelling{"Sms", "CountryZone", "SMS", "COUNTRYZONE"},
                      Spelling{"SMS X", "B1", "sms x", "b1"},
                      Spelling{"ServerUsed", "1", "SERVERUSED", "1"},
                      Spelling{"ExternalApp", "Folder", "externalapp", "FOLDER"},
                      Spelling{"Réglages", "Clé", "RÉGLAGES", "CLÉ"},
                      Spelling{"General", "Last Folder", "GENERAL", "last folder"},
                      Spelling{"Options", "a=b;c", "OPTIONS", "A=B;C"}),
    [](const ::testing::TestParamInfo<Spelling>& info) {
        // Test names may hold only letters, digits and '_'. Each other byte becomes '_', so "SMS
        // X" + "B1" gives "SMS_X_B1", and each UTF-8 byte of "é" becomes its own '_'.
        std::string name = std::string(info.param.writeSection) + "_" + info.param.writeKey;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

// Reads on an absent file must not create it; after the empty Wizard save, other missing keys and
// whole sections still give their defaults.
TEST_F(SettingsStore, MissingValuesGiveTheDefaultAndReadingCreatesNothing) {
    EXPECT_EQ(GetSetting(kApp, "SMS", "AC1", "0"), "0");
    EXPECT_EQ(GetSetting(kApp, "SMS", "AC1"), QString());
    EXPECT_FALSE(QFile::exists(settingsFilePath(kApp)));

    SaveSetting(kApp, "SMS", "Wizard", "");
    EXPECT_EQ(GetSetting(kApp, "SMS", "AC1", "0"), "0");
    EXPECT_EQ(GetSetting(kApp, "SIP", "Check", "none"), "none");
    // A stored empty text is a value, not a missing key.
    EXPECT_EQ(GetSetting(kApp, "SMS", "Wizard", "default"), "");
}

// A section of a lone backslash is refused like an empty one; none of the three saves creates the
// file.
TEST_F(SettingsStore, EmptySectionOrKeyIsNeverStored) {
    SaveSetting(kApp, "", "Key", "v");
    SaveSetting(kApp, "SMS", "", "v");
    SaveSetting(kApp, "\\", "Key", "v");
    EXPECT_FALSE(QFile::exists(settingsFilePath(kApp)));
    EXPECT_EQ(GetSetting(kApp, "", "Key", "d"), "d");
    EXPECT_EQ(GetSetting(kApp, "SMS", "", "d"), "d");
}

// Each value holds something INI text or QSettings treats specially: edge spaces, commas, a
// leading '@', a newline, quotes, '=', ';', backslashes, non-ASCII, '%' and brackets.
TEST_F(SettingsStore, ValuesComeBackExactlyAsWritten) {
    const QStringList values = {QStringLiteral("5950"),
                                QStringLiteral("  padded host  "),
                                QStringLiteral("a, b,c"),
                                QStringLiteral("@at the start"),
                                QStringLiteral("line1\nline2"),
                                QStringLiteral("quote \" and ; and ="),
                                QStringLiteral(".\\MessageIn.Wav"),
                                QStringLiteral("Zoë 10€"),
                                QStringLiteral("%20 [x]"),
                                QStringLiteral("-1")};
    for (int i = 0; i < values.size(); ++i)
        SaveSetting(kApp, "Values", QString::number(i), values[i]);
    // Reading with the section spelled "values" also checks that the lookup ignores case here.
    for (int i = 0; i < values.size(); ++i) {
        SCOPED_TRACE(values[i].toStdString());
        EXPECT_EQ(GetSetting(kApp, "values", QString::number(i), "missing"), values[i]);
        // and as another reader of the file sees it
        EXPECT_EQ(QSettings(settingsFilePath(kApp), QSettings::IniFormat)
                      .value("Values/" + QString::number(i))
                      .toString(),
                  values[i]);
    }
}

TEST_F(SettingsStore, DeletingAKeyKeepsTheRestOfItsSection) {
    SaveSetting(kApp, "SMS", "AC1", "12");
    SaveSetting(kApp, "SMS", "AC3", "1");
    // A lower-case spelling deletes the key stored as SMS/AC1.
    DeleteSetting(kApp, "sms", "ac1");
    EXPECT_EQ(GetSetting(kApp, "SMS", "AC1", "gone"), "gone");
    EXPECT_EQ(GetSetting(kApp, "SMS", "AC3"), "1");
    EXPECT_EQ(storedKeys(), QStringList{"SMS/AC3"});
    DeleteSetting(kApp, "SMS", "NoSuchKey");  // nothing to delete is no error
    EXPECT_EQ(storedKeys(), QStringList{"SMS/AC3"});
}

// ServerUsedToo shares the prefix of ServerUsed; it survives only if the section delete matches
// whole section names.
TEST_F(SettingsStore, DeletingASectionRemovesEveryKeyOfItInAnyCase) {
    SaveSetting(kApp, "ServerUsed", "1", "01/02/2026");
    SaveSetting(kApp, "serverused", "2", "02/02/2026");
    SaveSetting(kApp, "ServerUsedToo", "1", "kept");
    SaveSetting(kApp, "SIP", "Check", "03/02/2026");
    DeleteSetting(kApp, "SERVERUSED");
    EXPECT_EQ(GetSetting(kApp, "ServerUsed", "1", "gone"), "gone");
    EXPECT_EQ(GetSetting(kApp, "ServerUsed", "2", "gone"), "gone");
    EXPECT_EQ(GetSetting(kApp, "ServerUsedToo", "1"), "kept");
    EXPECT_EQ(GetSetting(kApp, "SIP", "Check"), "03/02/2026");
    // The second save joined the first spelling's section, so any remaining header for it would
    // read "[ServerUsed]".
    EXPECT_FALSE(rawIni().contains("ServerUsed]"));
}

TEST_F(SettingsStore, WritesReachTheFileAtOnceAndOtherWritersAreSeen) {
    SaveSetting(kApp, "SMS", "ReplyPort", "5951");
    EXPECT_TRUE(rawIni().contains("ReplyPort=5951"));

    // Another program rewrites the file (its own spelling); the next read sees it.
    EXPECT_EQ(GetSetting(kApp, "SMS", "ReplyPort"), "5951");
    {
        QFile f(settingsFilePath(kApp));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Truncating and rewriting in place imitates an outside writer with its own lower-case
        // spelling.
        f.write("[sms]\nreplyport=7000\n[ExternalApp]\nFolder=/srv/exchange\n");
    }
    EXPECT_EQ(GetSetting(kApp, "SMS", "ReplyPort"), "7000");
    EXPECT_EQ(GetSetting(kApp, "externalapp", "folder"), "/srv/exchange");

    // Our next write keeps the other writer's values and spelling.
    SaveSetting(kApp, "SMS", "ReplyPort", "7001");
    // Both the outside section and the outside spelling "sms/replyport" must survive our rewrite.
    EXPECT_EQ(storedKeys(), (QStringList{"ExternalApp/Folder", "sms/replyport"}));
    EXPECT_EQ(GetSetting(kApp, "SMS", "ReplyPort"), "7001");
}

TEST_F(SettingsStore, SavesOfOneTurnOfTheEventLoopReachTheFileTogether) {
    SaveSetting(kApp, "SMS", "AC1", "12");
    const QString path = settingsFilePath(kApp);
    // From here on the kept path is read directly; calling settingsFilePath again would write the
    // pending changes and hide the batching.
    const QByteArray before = settingstest::rawBytes(path);
    ASSERT_TRUE(before.contains("AC1=12"));

    SaveSetting(kApp, "SMS", "AC1", "13");
    SaveSetting(kApp, "SMS", "AC3", "2");
    DeleteSetting(kApp, "SMS", "AC4");
    // Seen at once by this process, not yet written one by one.
    EXPECT_EQ(GetSetting(kApp, "sms", "ac1"), "13");
    EXPECT_EQ(GetSetting(kApp, "SMS", "AC3"), "2");
    EXPECT_EQ(settingstest::rawBytes(path), before);

    // Delivers the posted write that gathers this turn's saves and the delete.
    QCoreApplication::sendPostedEvents();
    const QByteArray after = settingstest::rawBytes(path);
    EXPECT_TRUE(after.contains("AC1=13")) << after.toStdString();
    EXPECT_TRUE(after.contains("AC3=2")) << after.toStdString();
    EXPECT_EQ(settingstest::modeOf(path), 0600u);
}

TEST_F(SettingsStore, SavingWhatIsStoredAlreadyLeavesTheFileAlone) {
    SaveSetting(kApp, "Location", "ExeName", "smsorlimar");
    SaveSetting(kApp, "Setup", "Skin", "Classic");
    const QString path = settingsFilePath(kApp);
    const FileId before = fileId(path);

    SaveSetting(kApp, "LOCATION", "exename", "smsorlimar");
    SaveSetting(kApp, "Setup", "Skin", "Classic");
    // Saving values already stored, even under another spelling, must not replace the file; an
    // unchanged inode and time prove no write happened.
    EXPECT_EQ(fileId(settingsFilePath(kApp)), before);

    SaveSetting(kApp, "Setup", "Skin", "Office");
    EXPECT_NE(fileId(settingsFilePath(kApp)), before);
    EXPECT_EQ(GetSetting(kApp, "Setup", "Skin"), "Office");

    // Unless others can read the file: then the save closes it up all the same.
    ASSERT_TRUE(QFile::setPermissions(
        path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    // The value is unchanged, but the wider mode alone makes the save rewrite the file with mode
    // 0600.
    SaveSetting(kApp, "Setup", "Skin", "Office");
    EXPECT_EQ(settingstest::modeOf(settingsFilePath(kApp)), 0600u);
}

TEST_F(SettingsStore, AWriteFoldsSpellingsThatAnotherWriterLeftTwice) {
    SaveSetting(kApp, "SIP", "Check", "01/01/2026");
    {
        QFile f(settingsFilePath(kApp));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Two headers differing only in case, both holding AC1, with AC3 only under the first.
        f.write("[SMS]\nAC1=1\nAC3=1\n[sms]\nac1=2\n");
    }
    const QString before = GetSetting(kApp, "Sms", "Ac1");
    // Either copy may win the read; only the write that follows must leave a single AC1.
    EXPECT_TRUE(before == "1" || before == "2") << before.toStdString();

    SaveSetting(kApp, "Sms", "Ac1", "3");
    EXPECT_EQ(GetSetting(kApp, "SMS", "AC1"), "3");
    const QStringList keys = storedKeys();
    EXPECT_EQ(countIgnoringCase(keys, "SMS/AC1"), 1) << keys.join(' ').toStdString();
    // Folding must not drop AC3, which only one spelling held.
    EXPECT_EQ(countIgnoringCase(keys, "SMS/AC3"), 1) << keys.join(' ').toStdString();
}

TEST_F(SettingsStore, TheFileIsReadableByTheUserAlone) {
    SaveSetting(kApp, "SMS", "AC1", "12");
    const QString path = settingsFilePath(kApp);  // which writes what is saved
    EXPECT_EQ(settingstest::modeOf(path), 0600u);

    // A file left readable by an older copy is closed up on the next write.
    ASSERT_TRUE(QFile::setPermissions(
        path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    SaveSetting(kApp, "SMS", "AC3", "2");
    EXPECT_EQ(settingstest::modeOf(settingsFilePath(kApp)), 0600u);
}

TEST_F(SettingsStore, ApplicationsHaveFilesOfTheirOwnWithCaseBlindNames) {
    SaveSetting(kApp, "SMS", "AC1", "12");
    SaveSetting("GroupImport", "SMS", "AC1", "99");
    EXPECT_EQ(GetSetting("smsorlimar", "SMS", "AC1"), "12");
    EXPECT_EQ(GetSetting("GROUPIMPORT", "SMS", "AC1"), "99");
    EXPECT_NE(settingsFilePath(kApp), settingsFilePath("GroupImport"));
    EXPECT_TRUE(settingsFilePath(kApp).startsWith(config_.path() + "/"));
    // An empty application name names no file, so the read gives the default.
    EXPECT_EQ(GetSetting("", "SMS", "AC1", "d"), "d");
}

// A save on a full disk is told, not kept in memory as if it were on disk, and kept once tried
// again with room; what is given up on is forgotten. The same for changes written at the end of
// the event loop's turn: the handler hears of them.
TEST(SettingsOnAFullDisk, ASaveThatIsNotKeptIsToldAndNotShownAsKept) {
    // A 64 KiB disk; the test is skipped where it cannot be mounted.
    testsupport::SmallDisk disk(64 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << disk.whyNot().toStdString();
    const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
    // The settings file is placed on the small disk through the XDG config location instead of a
    // ConfigFolder.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(disk.path()));
    SaveSetting(kApp, "Setup", "Skin", "Classic");
    ASSERT_TRUE(FlushSettings());
    const QByteArray before = settingstest::rawBytes(settingsFilePath(kApp));

    // Fill the disk, leaving no free bytes.
    ASSERT_TRUE(disk.leaveFree(0));
    SaveSetting(kApp, "Setup", "Skin", "Princess");
    // A 3000-character value makes the rewritten file larger than the one already on disk.
    SaveSetting(kApp, "Setup", "Signature", QString(3000, u's'));
    QString why;
    EXPECT_FALSE(FlushSettings(&why));
    EXPECT_TRUE(why.contains("disk is full")) << why.toStdString();
    // A failed flush rolls the in-memory value back to what the file holds.
    EXPECT_EQ(GetSetting(kApp, "Setup", "Skin"), "Classic");
    EXPECT_EQ(GetSetting(kApp, "Setup", "Signature", "none"), "none");
    EXPECT_EQ(settingstest::rawBytes(settingsFilePath(kApp)), before);
    // Still no room: not kept again.
    EXPECT_FALSE(RetryUnkeptSettings(&why));
    EXPECT_EQ(GetSetting(kApp, "Setup", "Skin"), "Classic");

    disk.unfill();
    // With room again the unkept changes are written, so Skin becomes Princess in memory and in
    // the file.
    EXPECT_TRUE(RetryUnkeptSettings(&why)) << why.toStdString();
    EXPECT_EQ(GetSetting(kApp, "Setup", "Skin"), "Princess");
    EXPECT_TRUE(settingstest::rawBytes(settingsFilePath(kApp)).contains("Skin=Princess"));

    // Written at the end of the turn: the handler hears why, and what it drops is gone.
    QStringList told;
    // The handler drops the unkept changes, so the later retry has nothing to write.
    setNotKeptHandler([&](const QString& w) {
        told << w;
        DropUnkeptSettings();
    });
    ASSERT_TRUE(disk.leaveFree(0));
    SaveSetting(kApp, "Setup", "Skin", "Prince");
    SaveSetting(kApp, "Setup", "Signature", QString(6000, u't'));
    // The end-of-turn write runs here, fails, and calls the handler once.
    QCoreApplication::processEvents();
    setNotKeptHandler({});
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].contains("disk is full")) << told[0].toStdString();
    EXPECT_EQ(GetSetting(kApp, "Setup", "Skin"), "Princess");
    disk.unfill();
    EXPECT_TRUE(RetryUnkeptSettings());
    // Dropped changes are not resurrected by a retry once room returns.
    EXPECT_EQ(GetSetting(kApp, "Setup", "Skin"), "Princess");
    qputenv("XDG_CONFIG_HOME", previous);
}

}  // namespace
