#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTimer>
#include <atomic>
#include <thread>

#include "platform/base/aside.h"
#include "platform/base/events.h"
#include "platform/base/paths.h"
#include "platform/base/text.h"
#include "platform/testsupport/tempfolder.h"

using namespace platform;

TEST(Windows1252, RoundTripsEveryDefinedCharacterOneBytePerCharacter) {
    const QString s = QStringLiteral("Caf\u00e9 \u20ac5 \u2019quoted\u2019 \u00fc");
    const QByteArray b = text::toWindows1252(s);
    EXPECT_EQ(b.size(), s.size());
    EXPECT_EQ(static_cast<unsigned char>(b[5]), 0x80);  // the euro sign
    EXPECT_EQ(text::fromWindows1252(b), s);
}

TEST(Windows1252, EveryByteReadsAsOneCharacterThatWritesBackAsTheSameByte) {
    QByteArray all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    const QString s = text::fromWindows1252(all);
    ASSERT_EQ(s.size(), 256);
    // The five codes the code page leaves undefined pass through as the same code point.
    for (const int undefined : {0x81, 0x8D, 0x8F, 0x90, 0x9D})
        EXPECT_EQ(s[undefined].unicode(), undefined);
    EXPECT_EQ(s[0x80], QChar(0x20AC));
    EXPECT_EQ(s[0x92], QChar(0x2019));
    EXPECT_EQ(s[0xE9], QChar(0xE9));
    QByteArray defined = all;
    QString definedText = s;
    for (const int undefined : {0x9D, 0x90, 0x8F, 0x8D, 0x81}) {
        defined.remove(undefined, 1);
        definedText.remove(undefined, 1);
    }
    EXPECT_EQ(text::toWindows1252(definedText), defined);
    EXPECT_EQ(text::toWindows1252(QStringLiteral("Plain text 0412 345 678")),
              QByteArray("Plain text 0412 345 678"));
}

TEST(Windows1252, UnrepresentableCharactersBecomeOneQuestionMarkEach) {
    const QString s = QStringLiteral("a\u4e2db\U0001F600c");
    EXPECT_EQ(text::toWindows1252(s), QByteArray("a?b?c"));
}

TEST(OutsideText, Utf8IsReadAsUtf8AndAnythingElseAsWindows1252) {
    EXPECT_EQ(text::decodeOutsideText(QByteArray("\xEF\xBB\xBF"
                                                 "caf\xC3\xA9")),
              QStringLiteral("caf\u00e9"));
    EXPECT_EQ(text::decodeOutsideText(QByteArray("caf\xE9")), QStringLiteral("caf\u00e9"));
}

TEST(Paths, ResolvesBackslashPathsCaseInsensitively) {
    testsupport::TempCurrentFolder tmp;
    QDir().mkpath(QStringLiteral("Sub"));
    QFile f(QStringLiteral("Sub/SMSLog.MDB"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_EQ(paths::resolve(QStringLiteral(".\\sub\\smslog.mdb")), tmp.file("Sub/SMSLog.MDB"));
    EXPECT_TRUE(paths::fileExists(QStringLiteral("SUB\\SMSLOG.mdb")));
    // A name that does not exist keeps its own spelling.
    EXPECT_EQ(paths::resolve(QStringLiteral("Groups.MDB")), tmp.file("Groups.MDB"));
    EXPECT_EQ(paths::withTrailingSeparator(QStringLiteral("/x")), QStringLiteral("/x/"));
    EXPECT_EQ(paths::withTrailingSeparator(QStringLiteral("/")), QStringLiteral("/"));
}

TEST(EventPump, WaitEndsWhenAnEventHandlerMeetsTheConditionAndGivesUpAtTheDeadline) {
    bool flag = false;
    QTimer::singleShot(10, [&] { flag = true; });
    EXPECT_TRUE(platform::waitUntil([&] { return flag; }, 10000));
    EXPECT_FALSE(platform::waitUntil([] { return false; }, 30));
}

// Work run aside may block until the window's own events have run: they run meanwhile.
TEST(EventPump, WorkRunAsideLeavesTheEventsRunning) {
    std::atomic<bool> eventRan = false;
    std::atomic<bool> sawEvent = false;
    std::thread::id workedOn;
    QTimer::singleShot(10, [&] { eventRan = true; });
    platform::runAside([&] {
        workedOn = std::this_thread::get_id();
        const QDeadlineTimer deadline(10000);
        while (!eventRan && !deadline.hasExpired()) std::this_thread::yield();
        sawEvent = eventRan.load();
    });
    EXPECT_TRUE(sawEvent);
    EXPECT_NE(workedOn, std::this_thread::get_id());
}
