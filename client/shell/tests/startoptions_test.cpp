/*
 * Checks ParseStartOptions against a table of command lines, one parameterized test per row named
 * by its name field, and checks that CommandLineOf joins arguments with single blanks. Each row
 * gives the line and the expected skip flag, second-copy command, tray flag and view.
 */
#include "client/shell/startoptions.h"

#include <gtest/gtest.h>

using shell::ParseStartOptions;
using shell::StartView;

namespace {

// Without any OPTION= word the expected second-copy command is "Show"; skipTest is the expected
// skipSecondCopyTest flag.
struct Case {
    const char* name;
    QString line;
    bool skipTest;
    QString command;
    bool inTray;
    StartView view;
};

class StartOptionsTest : public ::testing::TestWithParam<Case> {};

TEST_P(StartOptionsTest, ReadsTheSwitches) {
    const Case& c = GetParam();
    const auto o = ParseStartOptions(c.line);
    EXPECT_EQ(o.skipSecondCopyTest, c.skipTest);
    EXPECT_EQ(o.secondCopyCommand, c.command);
    EXPECT_EQ(o.startInTray, c.inTray);
    EXPECT_EQ(o.view, c.view);
}

// The rows show that only ResetTrayIcon in its exact case skips the second-copy test, that /M in
// any case starts in the tray even inside a word, that the command stops at the first blank, and
// that with two OPTION= words the command is the first while the view is Monet.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartOptionsTest,
    ::testing::Values(
        Case{"Nothing", "", false, "Show", false, StartView::None},
        // The key word is matched in its exact case for a second copy, in any case for a view.
        Case{"LowerCaseKeyWord", "option=HEARAID", false, "Show", false, StartView::HearAid},
        Case{"CutAtFirstBlank", "OPTION=HEARAID /x", false, "HEARAID", false, StartView::HearAid},
        Case{"CaseAsTyped", "OPTION=MONET", false, "MONET", false, StartView::Monet},
        Case{"MixedCaseCommand", "OPTION=Monet", false, "Monet", false, StartView::Monet},
        Case{"EmptyCommand", "/M OPTION=", false, "", true, StartView::None},
        Case{"UnknownCommand", "OPTION=Banana", false, "Banana", false, StartView::None},
        Case{"SimpleList", "OPTION=SimpleList", false, "SimpleList", false, StartView::SimpleList},
        Case{"Reset", "ResetTrayIcon", true, "Show", false, StartView::None},
        Case{"ResetLowerCaseDoesNotSkip", "resettrayicon", false, "Show", false, StartView::None},
        Case{"TrayAnyCase", "/m", false, "Show", true, StartView::None},
        Case{"TrayInsideAWord", "x/Mx", false, "Show", true, StartView::None},
        Case{"MonetIsTestedFirst", "OPTION=SIMPLELIST OPTION=MONET", false, "SIMPLELIST", false,
             StartView::Monet}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty argument list gives an empty line.
TEST(CommandLineOf, JoinsTheArgumentsWithBlanks) {
    EXPECT_EQ(shell::CommandLineOf({"/M", "OPTION=HEARAID"}), "/M OPTION=HEARAID");
    EXPECT_EQ(shell::CommandLineOf({}), "");
}

}  // namespace
