/*
 * Tests the update service's helpers: version comparison, the time-left and speed texts, the
 * download-name filter, the reading of the settings file and of the update file's Version and
 * Manifest sections, and the check of a detached signature against a public key. Table tests run
 * one parameterized case per row; the signature fixture writes a file of about 100 KB to a
 * temporary folder and signs its bytes with a fresh KeyPair.
 */
#include "client/shell/updateinfo.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "client/shell/tests/keypair.h"
#include "client/shell/updatesignature.h"

using namespace updateservice;

namespace {

struct VersionCase {
    const char* a;
    const char* b;
    int expected;
};

class Versions : public ::testing::TestWithParam<VersionCase> {};

// Each row is checked in both orders, so the sign must flip: "2.0.9" against "2.0.10" is -1 one
// way and 1 the other.
TEST_P(Versions, ComparePartByPartAsNumbers) {
    const VersionCase& c = GetParam();
    EXPECT_EQ(CompareVersions(QLatin1String(c.a), QLatin1String(c.b)), c.expected);
    EXPECT_EQ(CompareVersions(QLatin1String(c.b), QLatin1String(c.a)), -c.expected);
}

// Missing parts count as 0 ("2.0" equals "2.0.0"), leading zeros go ("010" is 10, above 9),
// letters after the digits are compared as text ("3b" above "3a"), and digit runs too long for any
// integer are still compared as numbers.
INSTANTIATE_TEST_SUITE_P(
    Table, Versions,
    ::testing::Values(VersionCase{"2.0.35", "2.0.35", 0}, VersionCase{"2.0.9", "2.0.10", -1},
                      VersionCase{"2.1", "2.0.99", 1}, VersionCase{"2.0", "2.0.0", 0},
                      VersionCase{"2.0.1", "2.0", 1}, VersionCase{"10.0.0", "9.9.9", 1},
                      VersionCase{"2.0.010", "2.0.9", 1}, VersionCase{"", "0.0.1", -1},
                      VersionCase{"2.0.3b", "2.0.3a", 1},
                      VersionCase{"1.99999999999999999999", "1.100000000000000000000", -1}));

struct TimeCase {
    qint64 seconds;
    const char* text;
};

class TimeLeft : public ::testing::TestWithParam<TimeCase> {};

// Hours do not wrap at a day: 90000 seconds gives "25:00:00", and 360059 gives three digits of
// hours.
TEST_P(TimeLeft, ShowsHoursMinutesAndSeconds) {
    EXPECT_EQ(TimeLeftText(GetParam().seconds), QLatin1String(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(Table, TimeLeft,
                         ::testing::Values(TimeCase{0, "00:00:00"}, TimeCase{59, "00:00:59"},
                                           TimeCase{60, "00:01:00"}, TimeCase{3661, "01:01:01"},
                                           TimeCase{86399, "23:59:59"}, TimeCase{90000, "25:00:00"},
                                           TimeCase{360000 + 59, "100:00:59"}));

TEST(SpeedText, TwoDecimalsWithoutALeadingZero) {
    EXPECT_EQ(SpeedText(12.34), QStringLiteral("12.34"));
    EXPECT_EQ(SpeedText(0.5), QStringLiteral(".50"));
    EXPECT_EQ(SpeedText(0), QStringLiteral(".00"));
}

// An empty kept name means the given one is refused.
struct NameCase {
    const char* given;
    const char* kept;  // "" refused
};

class DownloadName : public ::testing::TestWithParam<NameCase> {};

TEST_P(DownloadName, KeepsOnlyPlainNames) {
    EXPECT_EQ(SafeDownloadName(QString::fromUtf8(GetParam().given)),
              QString::fromUtf8(GetParam().kept));
}

// Refused are any path separator, a drive colon, "..", a leading dot, an empty or blank-only name,
// and any control, format, line or paragraph separator character; accented and CJK names are kept.
INSTANTIATE_TEST_SUITE_P(
    Table, DownloadName,
    ::testing::Values(NameCase{"Setup.exe", "Setup.exe"}, NameCase{" Setup 2.exe ", "Setup 2.exe"},
                      NameCase{"../x", ""}, NameCase{"..", ""}, NameCase{"a/b.exe", ""},
                      NameCase{"a\\b.exe", ""}, NameCase{"/etc/passwd", ""},
                      NameCase{"C:x.exe", ""}, NameCase{".profile", ""}, NameCase{"", ""},
                      NameCase{"   ", ""}, NameCase{"a\tb", ""}, NameCase{"x..exe", ""},
                      // A right-to-left override shows "Updateexe.txt" as "Updatetxt.exe".
                      NameCase{"Update\u202Etxt.exe", ""}, NameCase{"a\u200Bb.exe", ""},
                      NameCase{"a\u0085b.exe", ""}, NameCase{"a\u2028b.exe", ""},
                      NameCase{"Mise \u00E0 jour.exe", "Mise \u00E0 jour.exe"},
                      NameCase{"\u66F4\u65B0.exe", "\u66F4\u65B0.exe"}));

struct SettingsCase {
    const char* text;
    const char* host;
    const char* folder;
    int port;
};

class SettingsFile : public ::testing::TestWithParam<SettingsCase> {};

// The three items may be split by line ends or commas, with quotes removed; a port that is not a
// number or lies outside 1 to 65535 reads as 0.
TEST_P(SettingsFile, ReadsThreeListItems) {
    const SettingsCase& c = GetParam();
    const UpdateSettings s = ReadUpdateSettings(QByteArray(c.text));
    EXPECT_EQ(s.host, QString::fromUtf8(c.host));
    EXPECT_EQ(s.folder, QString::fromUtf8(c.folder));
    EXPECT_EQ(SettingsPort(s.port), c.port);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SettingsFile,
    ::testing::Values(
        SettingsCase{"ftp.example.net\r\nFiles/\r\n2121\r\n", "ftp.example.net", "Files/", 2121},
        SettingsCase{"  \"ftp.example.net\" , \"Files/\",21", "ftp.example.net", "Files/", 21},
        SettingsCase{"host\nfolder/\n0\n", "host", "folder/", 0},
        SettingsCase{"host\nfolder/\nabc\n", "host", "folder/", 0},
        SettingsCase{"host\nfolder/\n70000\n", "host", "folder/", 0},
        SettingsCase{"host\n", "host", "", 0}, SettingsCase{"", "", "", 0},
        SettingsCase{"\"unclosed\nfolder/\n", "unclosed", "folder/", 0},
        // Every line end of an edited file: CR alone (an old Mac editor), CR CR LF.
        SettingsCase{"update.example.net\rFiles/\r21\r", "update.example.net", "Files/", 21},
        SettingsCase{"update.example.net\r\r\nFiles/\r\r\n21", "update.example.net", "Files/", 21},
        SettingsCase{"\"update.example.net\"\rFiles/\n2121\r\n", "update.example.net", "Files/",
                     2121}));

// The profile reader's lines end as every reader of outside text's do.
TEST(UpdateInfFile, ReadsEveryLineEnd) {
    // Each line end is tried in turn, and the failing one is printed with the failure.
    for (const char* end : {"\r\n", "\n", "\r", "\r\r\n"}) {
        const QByteArray text = QByteArray("[Version]") + end + "Version=2.1" + end +
                                "DownloadFile=Setup.exe" + end + "[Manifest]" + end +
                                "File=Setup.exe" + end + "SHA256=ab12" + end;
        EXPECT_EQ(ReadUpdateInf(text).Version, QStringLiteral("2.1")) << end;
        EXPECT_EQ(ReadUpdateInf(text).DownloadFile, QStringLiteral("Setup.exe")) << end;
        EXPECT_EQ(ReadUpdateManifest(text).SHA256, QStringLiteral("ab12")) << end;
    }
}

// The section name matches in any case with blanks inside the brackets, the Version of [Other] is
// not taken, comment lines are skipped, keys match in any case, values are trimmed and unquoted,
// and the first Version in the section wins over the later 1.0.
TEST(UpdateInfFile, ReadsTheVersionSectionLikeTheProfileReader) {
    const QByteArray text =
        "[Other]\r\nVersion=9.9.9\r\n"
        "[ version ]\r\n; a comment\r\n"
        "VERSION = 2.0.36 \r\nDOR=1/2/2024\r\nFilesize1=12\r\nFilesize2=MB\r\n"
        "Whatsnew=\"Faster sends\"\r\nDownloadSite=ftp.example.net\r\nDownloadPath=/pub\r\n"
        "DownloadFile=Setup.exe\r\nCloseProgramBeforeUpdate=Yes\r\nVersion=1.0\r\n";
    const UpdateInf u = ReadUpdateInf(text);
    EXPECT_EQ(u.Version, QStringLiteral("2.0.36"));
    EXPECT_EQ(u.DOR, QStringLiteral("1/2/2024"));
    EXPECT_EQ(u.Filesize1, QStringLiteral("12"));
    EXPECT_EQ(u.Filesize2, QStringLiteral("MB"));
    EXPECT_EQ(u.Whatsnew, QStringLiteral("Faster sends"));
    EXPECT_EQ(u.DownloadSite, QStringLiteral("ftp.example.net"));
    EXPECT_EQ(u.DownloadPath, QStringLiteral("/pub"));
    EXPECT_EQ(u.DownloadFile, QStringLiteral("Setup.exe"));
    EXPECT_EQ(u.CloseProgramBeforeUpdate, QStringLiteral("Yes"));
}

// A 3000-character value is cut to 1023, a missing key gives an empty value, and bytes with no
// readable section give empty fields.
TEST(UpdateInfFile, LongValuesAreCutAndMissingOnesEmpty) {
    const UpdateInf u = ReadUpdateInf("[Version]\nWhatsnew=" + QByteArray(3000, 'w') + "\n");
    EXPECT_EQ(u.Whatsnew.size(), 1023);
    EXPECT_TRUE(u.Version.isEmpty());
    EXPECT_TRUE(ReadUpdateInf(QByteArray("\0\xff[Version", 10)).DownloadFile.isEmpty());
}

// file is built from dir, so dir must stay declared before it: members are initialised in the
// order they are declared.
class Signature : public ::testing::Test {
protected:
    // f closes when it leaves SetUp, so the whole content is on disk before the test body reads
    // the file.
    void SetUp() override {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    QTemporaryDir dir;
    QString file = dir.filePath(QStringLiteral("Setup.bin"));
    QByteArray content = QByteArray(100000, 'i') + "installer";
    shelltest::KeyPair publisher;
};

// Only the publisher's key over exactly the file's bytes is accepted; another key, a signature
// over other bytes, an empty key or signature, junk, or a missing file all give false.
TEST_F(Signature, VerifiesOnlyTheSignedFileWithThePublishersKey) {
    EXPECT_TRUE(VerifyDetachedSignature(file, publisher.sign(content), publisher.publicPem()));
    shelltest::KeyPair other;
    EXPECT_FALSE(VerifyDetachedSignature(file, other.sign(content), publisher.publicPem()));
    EXPECT_FALSE(
        VerifyDetachedSignature(file, publisher.sign(content + "x"), publisher.publicPem()));
    EXPECT_FALSE(VerifyDetachedSignature(file, publisher.sign(content), QByteArray()));
    EXPECT_FALSE(VerifyDetachedSignature(file, QByteArray(), publisher.publicPem()));
    EXPECT_FALSE(VerifyDetachedSignature(file, "garbage", "not a key"));
    EXPECT_FALSE(VerifyDetachedSignature(dir.filePath(QStringLiteral("none")),
                                         publisher.sign(content), publisher.publicPem()));
}

}  // namespace
