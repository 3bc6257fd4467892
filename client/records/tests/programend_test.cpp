/*
 * Checks that EndProgram unloads shown forms and ends the running event loop with its code, even
 * when asked before QCoreApplication::exec starts, and that a handler set through
 * setProgramEndHandler gets the code instead; ProgramEnding is true afterwards.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include "client/records/programend.h"
#include "platform/ui/forms.h"

namespace {

class ProbeWindow : public QWidget {};

TEST(EndProgram, UnloadsTheWindowsAndEndsTheEventLoop) {
    records::setProgramEndHandler({});
    platform::ui::Forms::instance<ProbeWindow>()->show();
    ASSERT_TRUE(platform::ui::Forms::isLoaded<ProbeWindow>());

    QEventLoop running;
    QTimer::singleShot(0, [] { records::EndProgram(3); });
    // The five-second timer exits with -1, so if EndProgram fails to end the loop the test fails
    // on a wrong code rather than hanging.
    QTimer::singleShot(5000, &running, [&] { running.exit(-1); });
    EXPECT_EQ(running.exec(), 3);
    EXPECT_FALSE(platform::ui::Forms::isLoaded<ProbeWindow>());
    EXPECT_TRUE(records::ProgramEnding());

    // Asked before the program's event loop runs, the request ends it as soon as it starts.
    records::EndProgram(4);
    QTimer::singleShot(5000, [] { QCoreApplication::exit(-1); });
    EXPECT_EQ(QCoreApplication::exec(), 4);
}

TEST(EndProgram, ATestHandlerReplacesIt) {
    std::vector<int> codes;
    records::setProgramEndHandler([&](int c) { codes.push_back(c); });
    EXPECT_FALSE(records::ProgramEnding());
    records::EndProgram();
    EXPECT_EQ(codes, std::vector<int>({1}));
    EXPECT_TRUE(records::ProgramEnding());
    records::setProgramEndHandler({});
}

}  // namespace
