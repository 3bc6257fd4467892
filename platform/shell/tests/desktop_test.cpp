#include "platform/shell/desktop.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace platform::shell;

namespace {

struct QuoteCase {
    const char* name;
    QString argument;
    QString quoted;
};

class QuoteExecArgument : public ::testing::TestWithParam<QuoteCase> {};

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
    EXPECT_EQ(execValue("/x\\y/p", {}), "\"/x\\\\\\\\y/p\"");
}

TEST(WriteDesktopEntry, WritesAnApplicationEntry) {
    QTemporaryDir dir;
    const QString folder = dir.filePath("autostart");
    QString error;
    ASSERT_TRUE(writeDesktopEntry(folder, "SMS Orlimar", "SMS Orlimar", "/opt/o p/smsorlimar",
                                  {"/M"}, &error))
        << error.toStdString();
    QFile f(QDir(folder).filePath("SMS Orlimar.desktop"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()),
              "[Desktop Entry]\nType=Application\nName=SMS Orlimar\n"
              "Exec=\"/opt/o p/smsorlimar\" /M\nTerminal=false\n");
}

TEST(WriteDesktopEntry, RefusesANameThatIsAPathAndAFolderItCannotWrite) {
    QTemporaryDir dir;
    QString error;
    EXPECT_FALSE(writeDesktopEntry(dir.path(), "../evil", "x", "/bin/true", {}, &error));
    EXPECT_FALSE(error.isEmpty());
    // A folder that cannot be made, whatever the rights the tests run with: a file stands in
    // its path.
    QFile blocker(dir.filePath("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    error.clear();
    EXPECT_FALSE(writeDesktopEntry(dir.filePath("blocker/autostart"), "SMS Orlimar", "x",
                                   "/bin/true", {}, &error));
    EXPECT_FALSE(error.isEmpty());
}

}  // namespace
