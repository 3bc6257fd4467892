// What unattended work tells the user takes one way, whatever tells it and from whatever thread:
// with a window of the program up, a box; in the tray, a balloon; the text as it was written.
#include <gtest/gtest.h>

#include <QThread>
#include <QWidget>
#include <functional>
#include <memory>

#include "client/messaging/tests/fakehosts.h"
#include "client/records/foldernames.h"
#include "client/records/notices.h"
#include "platform/base/events.h"
#include "platform/testsupport/tempfolder.h"
#include "platform/ui/messagebox.h"

namespace {

// One way of telling the user something, with the title and text its notice must carry. An empty
// title means a box falls back to the program's title, while a balloon keeps the title empty.
struct Teller {
    const char* name;
    std::function<void()> tell;
    QString title;
    QString text;
};

// The text a refused log gives: the log's name and what stopped it, joined into sentences exactly
// as written.
const QString LogRefused = QStringLiteral(
    "The log Activity.log cannot be written, so what it would record is lost until this is put "
    "right. The disk is full.");

std::vector<Teller> tellers() {
    return {
        {"Tell",
         [] { records::Tell(QStringLiteral("Replies"), QStringLiteral("None collected."), false); },
         QStringLiteral("Replies"), QStringLiteral("None collected.")},
        {"TellUntilMended",
         [] {
             // The first call, with true, comes before the one with false that carries the title
             // and text. Exactly one notice, with that title and text, is expected from the pair.
             records::TellUntilMended(QStringLiteral("notices test"), true);
             records::TellUntilMended(QStringLiteral("notices test"), false,
                                      QStringLiteral("Backup"), QStringLiteral("Not made."),
                                      false);
         },
         QStringLiteral("Backup"), QStringLiteral("Not made.")},
        {"ARefusedLog",
         [] {
             records::BeginLogBatch();
             records::NoteLogRefused(QStringLiteral("Activity.log"),
                                     QStringLiteral("The disk is full."));
         },
         QString(), LogRefused},
    };
}

TEST(UnattendedNotices, EveryKindIsToldInTheTrayWithNoWindowUpAndInABoxBesideOne) {
    testsupport::TempCurrentFolder folder;
    for (const Teller& t : tellers()) {
        // Three tellers, with or without a window, from this thread or a worker, make twelve runs,
        // each with its own box script and fake tray.
        for (const bool windowUp : {false, true}) {
            for (const bool fromWorker : {false, true}) {
                SCOPED_TRACE(std::string(t.name) + (windowUp ? ", a window up" : ", in the tray") +
                             (fromWorker ? ", from a worker" : ""));
                platform::ui::MsgBoxScript boxes;
                fakes::Tray tray;
                // Destroyed at the end of each run, so the next run starts with no window up
                // unless it shows one.
                std::unique_ptr<QWidget> window;
                if (windowUp) {
                    window = std::make_unique<QWidget>();
                    window->show();
                }
                if (fromWorker) {
                    // QThread::create runs the teller on a new thread, and the wait lets it finish
                    // before anything is checked.
                    std::unique_ptr<QThread> worker(QThread::create(t.tell));
                    worker->start();
                    ASSERT_TRUE(worker->wait(60000));
                } else {
                    t.tell();
                }
                // A notice told from a worker may arrive later through the event loop, so the
                // checks wait until a box or balloon shows up.
                ASSERT_TRUE(platform::waitUntil(
                    [&] { return boxes.shown().size() + tray.balloons.size() > 0; }, 60000));
                if (windowUp) {
                    // Beside a window there must be exactly one box and no balloon; in the tray it
                    // is the reverse.
                    ASSERT_EQ(boxes.shown().size(), 1u);
                    EXPECT_TRUE(tray.balloons.empty());
                    EXPECT_EQ(boxes.shown()[0].prompt, t.text);
                    EXPECT_EQ(boxes.shown()[0].title,
                              t.title.isEmpty() ? platform::ui::AppTitle : t.title);
                } else {
                    ASSERT_EQ(tray.balloons.size(), 1u);
                    EXPECT_TRUE(boxes.shown().empty()) << boxes.prompts().join(u'|').toStdString();
                    EXPECT_EQ(tray.balloons[0].prompt, t.text);
                    EXPECT_EQ(tray.balloons[0].title, t.title);
                    // Every balloon here is expected with icon 2.
                    EXPECT_EQ(tray.balloons[0].icon, 2);
                }
            }
        }
    }
}

}  // namespace
