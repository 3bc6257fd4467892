#include "platform/shell/desktop.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <optional>

#include "platform/base/events.h"

using namespace platform::shell;

namespace {

struct QuoteCase {
    const char* name;
    QString argument;
    QString quoted;
};

class QuoteExecArgument : public ::testing::TestWithParam<QuoteCase> {};

// Worked case: a"$b is wrapped in quotes with the quote and dollar escaped by backslashes; 100%
// holds nothing reserved, so it stays unquoted with only the percent doubled.
TEST_P(QuoteExecArgument, QuotesReservedCharactersAsTheFormatRequires) {
    EXPECT_EQ(quoteExecArgument(GetParam().argument), GetParam().quoted);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QuoteExecArgument,
    ::testing::Values(QuoteCase{"Plain", "/opt/orlimar/smsorlimar", "/opt/orlimar/smsorlimar"},
                      QuoteCase{"Switch", "/M", "/M"},
                      QuoteCase{"Blank", "/home/a b/smsorlimar", "\"/home/a b/smsorlimar\""},
                      QuoteCase{"Empty", "", "\"\""},
                      QuoteCase{"QuoteAndDollar", "a\"$b", "\"a\\\"\\$b\""},
                      QuoteCase{"BackslashAndBacktick", "a\\`b", "\"a\\\\\\`b\""},
                      QuoteCase{"Semicolon", "a;rm", "\"a;rm\""},
                      QuoteCase{"Percent", "100%", "100%%"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ExecValue, EscapesTheQuotedLineAsAStringValue) {
    // The quoting's backslash is itself escaped in the file.
    EXPECT_EQ(execValue("/a b/p", {"/M"}), "\"/a b/p\" /M");
    // Worked case: /x\y/p is quoted as "/x\\y/p" because of its backslash, and the string value
    // escape then doubles each of those two backslashes into four.
    EXPECT_EQ(execValue("/x\\y/p", {}), "\"/x\\\\\\\\y/p\"");
}

TEST(WriteDesktopEntry, WritesAnApplicationEntry) {
    QTemporaryDir dir;
    const QString folder = dir.filePath("autostart");
    QString error;
    // The file name and the entry name are both "SMS Orlimar", with a blank in them; only the
    // program path, which also holds a blank, gets quoted in Exec.
    ASSERT_TRUE(writeDesktopEntry(folder, "SMS Orlimar", "SMS Orlimar", "/opt/o p/smsorlimar",
                                  {"/M"}, &error))
        << error.toStdString();
    QFile f(QDir(folder).filePath("SMS Orlimar.desktop"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The exact file content: a single group with Type, Name, Exec and Terminal, in that order,
    // each followed by a newline.
    EXPECT_EQ(QString::fromUtf8(f.readAll()),
              "[Desktop Entry]\nType=Application\nName=SMS Orlimar\n"
              "Exec=\"/opt/o p/smsorlimar\" /M\nTerminal=false\n");
}

TEST(WriteDesktopEntry, RefusesANameThatIsAPathAndAFolderItCannotWrite) {
    QTemporaryDir dir;
    QString error;
    // A file name holding a slash and a parent step is refused with a reason rather than written
    // outside the folder.
    EXPECT_FALSE(writeDesktopEntry(dir.path(), "../evil", "x", "/bin/true", {}, &error));
    EXPECT_FALSE(error.isEmpty());
    // A folder that cannot be made, whatever the rights the tests run with: a file stands in
    // its path.
    QFile blocker(dir.filePath("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    error.clear();
    // The folder path runs through an ordinary file, so making the folder fails however permissive
    // the user's rights are.
    EXPECT_FALSE(writeDesktopEntry(dir.filePath("blocker/autostart"), "SMS Orlimar", "x",
                                   "/bin/true", {}, &error));
    EXPECT_FALSE(error.isEmpty());
}

}  // namespace

namespace {

// A program on PATH standing in for a desktop tool: a shell script with this body.
void writeTool(const QString& folder, const QString& name, const QByteArray& body) {
    // The script's body follows a /bin/sh line; owner-only execute rights are enough for the test
    // process to run it from PATH.
    QFile f(QDir(folder).filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\n" + body + "\n");
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Sets an environment variable for one test and puts the old value back.
class EnvironmentValue {
public:
    // Records whether the variable was set at all, so the destructor can unset a variable that had
    // not existed rather than leave it empty.
    EnvironmentValue(const char* name, const QByteArray& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
        qputenv(name, value);
    }
    ~EnvironmentValue() {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

struct OpenCase {
    const char* name;
    const char* opener;   // body of the xdg-open on PATH; nullptr: none there, "real": the system's
    const char* browser;  // body of the program named by BROWSER; nullptr: none
    bool opened;
};

class OpenPath : public ::testing::TestWithParam<OpenCase> {};

TEST_P(OpenPath, SaysWhetherThePageOpened) {
    const OpenCase& c = GetParam();
    // One temporary folder serves as the PATH entry for the scripts, the home of the page and the
    // place of the browser's "shown" record.
    QTemporaryDir bin;
    const QString page = bin.filePath(QStringLiteral("help.html"));
    // Creates the page as an empty file so the path exists for the opener.
    QFile(page).open(QIODevice::WriteOnly);
    QString path = bin.path();
    if (c.opener && QByteArray(c.opener) == "real") {
        const QString system = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
        if (system.isEmpty()) GTEST_SKIP() << "no xdg-open on this machine";
        path += QStringLiteral(":/usr/bin:/bin");
    } else if (c.opener) {
        writeTool(bin.path(), QStringLiteral("xdg-open"), c.opener);
    }
    if (c.browser)
        writeTool(bin.path(), QStringLiteral("browser"),
                  QByteArray(c.browser) + " \"$1\" > " + bin.filePath("shown").toUtf8());
    EnvironmentValue pathValue("PATH", path.toUtf8());
    EnvironmentValue browserValue("BROWSER", c.browser ? bin.filePath("browser").toUtf8() : "");
    // Emptied so that the outcome does not depend on the desktop session the tests happen to run
    // under.
    EnvironmentValue desktopValue("XDG_CURRENT_DESKTOP", "");

    QObject context;
    std::optional<bool> opened;
    openPath(page, &context, [&](bool ok) { opened = ok; });
    // The answer comes through the event loop, so the test keeps the loop turning until the
    // callback has stored a value, within the given bound.
    ASSERT_TRUE(platform::waitUntil([&] { return opened.has_value(); }, 20000));
    EXPECT_EQ(*opened, c.opened);
    // Only a browser that was actually reached leaves a record to check.
    if (c.browser && c.opened) {
        QFile shown(bin.filePath("shown"));
        ASSERT_TRUE(shown.open(QIODevice::ReadOnly));
        EXPECT_TRUE(shown.readAll().contains("help.html"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenPath,
    ::testing::Values(OpenCase{"NoOpenerInstalled", nullptr, nullptr, false},
                      // xdg-open's answer when it finds no browser
                      OpenCase{"OpenerFindsNoProgram", "exit 3", nullptr, false},
                      OpenCase{"OpenerOpensIt", "exit 0", nullptr, true},
                      OpenCase{"TheSystemOpenerWithABrowser", "real", "echo", true}),
    [](const auto& info) { return std::string(info.param.name); });

// The answer goes to a window still there; one closed meanwhile is not called.
TEST(OpenPathContext, AContextGoneBeforeTheAnswerHearsNothing) {
    QTemporaryDir bin;
    writeTool(bin.path(), QStringLiteral("xdg-open"), "exit 3");
    EnvironmentValue pathValue("PATH", bin.path().toUtf8());
    bool told = false, witness = false;
    auto* context = new QObject;
    QObject other;
    // Both calls run the same failing opener; the second, on a context that stays alive, shows
    // when answers are being delivered.
    openPath(bin.filePath("x.html"), context, [&](bool) { told = true; });
    openPath(bin.filePath("x.html"), &other, [&](bool) { witness = true; });
    // Deleting the context before the event loop runs means its answer, when it arrives, finds no
    // receiver.
    delete context;
    ASSERT_TRUE(platform::waitUntil([&] { return witness; }, 20000));
    EXPECT_FALSE(told);
}

}  // namespace
