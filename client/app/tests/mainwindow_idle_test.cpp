// The whole program's main window, with every pane the program builds into it, left alone.
#include <gtest/gtest.h>

#include "client/app/tests/programstart.h"
#include "platform/testsupport/idlewindow.h"
#include "platform/ui/forms.h"
#include "platform/ui/messagebox.h"

TEST(ProgramMainWindow, ShownAndLeftAloneItHandlesOnlyAFewLayoutRequests) {
    platform::ui::MsgBoxScript boxes;
    frmSMSClient* w = apptest::loadProgramMainWindow();
    ASSERT_NE(w, nullptr);
    const int requests = testsupport::layoutRequestsOverIdleSecond(w);
    EXPECT_LT(requests, 20);
    EXPECT_TRUE(boxes.shown().empty());
    platform::ui::Forms::unloadAll();
}
