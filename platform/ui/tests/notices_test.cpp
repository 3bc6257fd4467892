#include "platform/ui/notices.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QStringList>
#include <QThread>
#include <QWidget>
#include <memory>

#include "platform/base/events.h"
#include "platform/ui/messagebox.h"

using namespace platform::ui;

namespace {

// The balloon installed for a test, taking what it is given unless told not to.
class Balloon {
public:
    explicit Balloon(bool takes) {
        SetNoticeBalloon([this, takes](const Notice& n) {
            shown << n.title + u'|' + n.text;
            return takes;
        });
    }
    ~Balloon() { SetNoticeBalloon({}); }
    QStringList shown;
};

struct ShownCase {
    const char* name;
    bool windowUp;
    bool tray;         // a balloon is installed
    bool trayTakes;    // and takes the notice
    bool inBalloon;    // where the notice is told
};

class NoticeShown : public ::testing::TestWithParam<ShownCase> {};

// A window of the program on the screen: a box in front of it; none: the tray's balloon when
// it takes the notice, else a box.
TEST_P(NoticeShown, ABoxBesideAWindowElseTheTraysBalloon) {
    const ShownCase& c = GetParam();
    MsgBoxScript boxes;
    std::unique_ptr<QWidget> window;
    if (c.windowUp) {
        window = std::make_unique<QWidget>();
        window->show();
    }
    std::unique_ptr<Balloon> tray;
    if (c.tray) tray = std::make_unique<Balloon>(c.trayTakes);
    PostNotice({QStringLiteral("Replies"), QStringLiteral("Nothing could be collected.")});
    if (c.inBalloon) {
        EXPECT_TRUE(boxes.shown().empty());
        EXPECT_EQ(tray->shown, QStringList{QStringLiteral("Replies|Nothing could be collected.")});
        return;
    }
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].prompt, QStringLiteral("Nothing could be collected."));
    EXPECT_EQ(boxes.shown()[0].title, QStringLiteral("Replies"));
    EXPECT_EQ(boxes.shown()[0].flags, Exclamation);
    EXPECT_FALSE(boxes.shown()[0].waits);
    if (tray && !c.trayTakes) EXPECT_EQ(tray->shown.size(), 1);
    if (tray && c.windowUp) EXPECT_TRUE(tray->shown.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Screens, NoticeShown,
    ::testing::Values(ShownCase{"NoWindowNoTray", false, false, false, false},
                      ShownCase{"NoWindowATray", false, true, true, true},
                      ShownCase{"NoWindowATrayThatDeclines", false, true, false, false},
                      ShownCase{"AWindowNoTray", true, false, false, false},
                      ShownCase{"AWindowATray", true, true, true, false}),
    [](const ::testing::TestParamInfo<ShownCase>& info) { return std::string(info.param.name); });

TEST(Notices, ABoxShowsTheNoticesIconAndTheProgramsTitleWhenItHasNone) {
    MsgBoxScript boxes;
    PostNotice({QString(), QStringLiteral("The log cannot be written.")});
    PostNotice({QStringLiteral("Reminders"), QStringLiteral("Sent."), Information});
    ASSERT_EQ(boxes.shown().size(), 2u);
    EXPECT_EQ(boxes.shown()[0].title, AppTitle);
    EXPECT_EQ(boxes.shown()[0].flags, Exclamation);
    EXPECT_EQ(boxes.shown()[1].title, QStringLiteral("Reminders"));
    EXPECT_EQ(boxes.shown()[1].flags, Information);
}

// Notices posted by a worker are told on the window's thread, each after the step that comes
// with it (its log line) and in the order posted; the worker never waits for them.
TEST(Notices, AWorkersNoticesAreToldOnTheWindowsThreadInTheirOrder) {
    MsgBoxScript boxes;
    QStringList steps;
    QThread* const windowThread = QThread::currentThread();
    bool allOnWindowThread = true;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        for (int i = 0; i < 5; ++i)
            PostNotice({QString(), QString::number(i)}, [&, i] {
                allOnWindowThread = allOnWindowThread && QThread::currentThread() == windowThread;
                steps << QStringLiteral("log %1").arg(i);
            });
    }));
    worker->start();
    ASSERT_TRUE(worker->wait(60000));
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_EQ(NoticesOnTheirWay(), 5);
    ASSERT_TRUE(platform::waitUntil([&] { return NoticesOnTheirWay() == 0; }, 60000));
    EXPECT_EQ(boxes.shown().size(), 5u);
    EXPECT_TRUE(allOnWindowThread);
    EXPECT_EQ(steps, (QStringList{"log 0", "log 1", "log 2", "log 3", "log 4"}));
    EXPECT_EQ(boxes.prompts(), (QStringList{"0", "1", "2", "3", "4"}));
}

struct ClaimCase {
    const char* name;
    // Claims and forgettings in order: "c:group:key" claims (its result after "="),
    // "f:group:key" forgets one key, "g:group" a whole group.
    std::vector<const char*> steps;
};

class NoticeClaims : public ::testing::TestWithParam<ClaimCase> {};

TEST_P(NoticeClaims, AKeyIsToldOnceUntilItIsForgotten) {
    for (const char* group : {"a", "b", "ab"}) ForgetNotices(QString::fromLatin1(group));
    for (const char* step : GetParam().steps) {
        SCOPED_TRACE(step);
        const QStringList parts = QString::fromLatin1(step).split(u':');
        if (parts[0] == u'c') {
            const QStringList keyAndResult = parts[2].split(u'=');
            EXPECT_EQ(ClaimNotice(parts[1], keyAndResult[0]), keyAndResult[1] == u'1');
        } else if (parts[0] == u'f') {
            ForgetNotice(parts[1], parts[2]);
        } else {
            ForgetNotices(parts[1]);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, NoticeClaims,
    ::testing::Values(
        ClaimCase{"OnceForAKey", {"c:a:x=1", "c:a:x=0", "c:a:x=0"}},
        ClaimCase{"KeysApart", {"c:a:x=1", "c:a:y=1", "c:a:x=0"}},
        ClaimCase{"GroupsApart", {"c:a:x=1", "c:b:x=1", "c:b:x=0"}},
        ClaimCase{"ForgottenKeyIsToldAgain", {"c:a:x=1", "f:a:x", "c:a:x=1", "c:a:x=0"}},
        ClaimCase{"ForgettingOneKeyKeepsTheOthers", {"c:a:x=1", "c:a:y=1", "f:a:x", "c:a:y=0"}},
        ClaimCase{"ForgettingAGroupKeepsTheOtherGroups",
                  {"c:a:x=1", "c:a:y=1", "c:b:x=1", "g:a", "c:a:x=1", "c:a:y=1", "c:b:x=0"}},
        // A group whose name begins another's is a group of its own.
        ClaimCase{"AGroupIsNoPrefixOfAnother", {"c:a:x=1", "c:ab:x=1", "g:a", "c:ab:x=0"}}),
    [](const ::testing::TestParamInfo<ClaimCase>& info) { return std::string(info.param.name); });

}  // namespace
