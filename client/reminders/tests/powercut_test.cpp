// Her batches cut by a power cut: the way every window hands its messages to the outbox (the Send
// pane, a group, a list) and the reminder window's Send, in a process of their own beside a service
// in a process of its own, cut after a seeded number of messages the service took: each file of the
// working and journal folders as of its last sync. The next start finishes the batch: every message
// the service took is in Sent Items once, none went twice, and the rest went.
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <iostream>

#include "client/messaging/batchsend.h"
#include "client/messaging/outbox.h"
#include "client/records/keptoutbox.h"
#include "client/reminders/tests/runprocesses.h"

namespace {

using remindertest::ClientStart;
using remindertest::finishOf;
namespace ui = platform::ui;

constexpr int Messages = 30;

using remindertest::perPhone;
using remindertest::sentItems;

// The numbers of the batch, as written and as the service reads them.
QString cutMobile(int i) { return QStringLiteral("0412%1").arg(200000 + i); }
QString cutWire(int i) { return QStringLiteral("61412%1").arg(200000 + i); }

// The child: one start of the program that sends the batch the way its parent names, or (with no
// way named) a later start, whose background cycle goes on with what a stop left.
TEST(PowerCutChild, SendsOrFinishesTheBatch) {
    if (!remindertest::ChildStart::isChild())
        GTEST_SKIP() << "only run as the child of the power-cut tests";
    const remindertest::ChildStart child;
    ui::MsgBoxScript boxes;
    const QString path = qEnvironmentVariable("ORLIMAR_RUN_CHILD_PATH");
    if (path == QLatin1String("outbox")) {
        MSMS::AccountSettings account;
        MSMS::ServerSettings servers;
        MSMS::ReplySettings replies;
        MSMS::LoadServiceSettings(account, servers, replies);
        std::vector<MSMS::MessageRecord> records;
        for (int i = 0; i < Messages; ++i) {
            records::OutgoingMessage m;
            m.toPhone = cutMobile(i);
            m.message = QStringLiteral("Message %1").arg(i);
            m.msgType = 3;
            records.push_back(MSMS::RecordOf(m, account));
        }
        MSMS::SendMessages(std::move(records), MSMS::BatchOptions{3, true, false, true},
                           reminders::SendContext(), MSMS::OnRefusedLine::SendNothing);
    } else if (path == QLatin1String("reminder list")) {
        std::vector<reminders::OutgoingMessage> messages;
        for (int i = 0; i < Messages; ++i) {
            reminders::OutgoingMessage m;
            m.toPhone = cutMobile(i);
            m.toName = QStringLiteral("Patient %1").arg(i);
            m.message = QStringLiteral("Reminder %1\r\nSee you then").arg(i);
            messages.push_back(m);
        }
        reminders::SendMessages(messages, false);
    }
    std::cout << "READY" << std::endl;
    const bool done = platform::waitUntil(
        [&] {
            MSMS::ResumeKeptBatches(reminders::SendContext());
            return records::KeptOutbox::Unfinished(MSMS::BatchRunKind).isEmpty() &&
                   !MSMS::BatchSends().busy();
        },
        60000);
    std::cout << "DONE " << (done ? "finished" : "unfinished") << std::endl;
    ui::Forms::unloadAll();
}

struct CutCase {
    const char* name;
    const char* path;  // as the child reads it
    int taken;         // the cut comes once the service took this many; -1 a seeded number
};

class PowerCutBatches : public remindertest::RunProcesses,
                        public ::testing::WithParamInterface<CutCase> {};

TEST_P(PowerCutBatches, TheNextStartLogsEveryMessageTakenOnceAndSendsTheRest) {
    const CutCase c = GetParam();
    ASSERT_NE(service.port(), 0);
    // The seed is printed, so that a failing cut can be made again.
    const quint32 seed = QRandomGenerator::global()->generate();
    const int after = c.taken >= 0 ? c.taken
                                   : 1 + static_cast<int>(QRandomGenerator(seed).bounded(
                                             static_cast<quint32>(Messages - 1)));
    SCOPED_TRACE(QStringLiteral("cut after %1 taken (seed %2)").arg(after).arg(seed).toStdString());
    const QString config = newConfig();
    // The log is there before the cut, as it is in any working folder.
    const testsupport::PowerCut cut = madeLogAndCut();
    ClientStart first{config, folder.path(), service.port()};
    first.child = "PowerCutChild.SendsOrFinishesTheBatch";
    first.sendPath = QString::fromLatin1(c.path);
    first.cut = &cut;
    QProcess sending;
    first.start(sending);
    QString output;
    const bool reached = platform::waitUntil(
        [&] {
            output += QString::fromUtf8(sending.readAll());
            return service.taken().size() >= after || sending.state() == QProcess::NotRunning;
        },
        60000);
    ASSERT_TRUE(reached) << output.toStdString();
    remindertest::killChild(sending);
    cut.cut();
    const qsizetype before = service.taken().size();

    QString nextOutput;
    EXPECT_TRUE(remindertest::startAgain(first, nextOutput).startsWith(QStringLiteral("DONE finished")))
        << nextOutput.toStdString();
    ASSERT_TRUE(platform::waitUntil([&] { return service.taken().size() >= Messages; }, 60000));
    std::map<QString, int> once;
    std::map<QString, int> logged;
    for (int i = 0; i < Messages; ++i) {
        once[cutWire(i)] = 1;
        logged[cutMobile(i)] = 1;
    }
    EXPECT_EQ(perPhone(service.taken()), once) << "cut after " << before << " taken";
    EXPECT_EQ(sentItems(), logged) << "cut after " << before << " taken";
}

const CutCase kCuts[] = {
    {"OutboxFirst", "outbox", 1},
    {"OutboxMiddle", "outbox", Messages / 2},
    {"OutboxLast", "outbox", Messages},
    {"OutboxSeeded", "outbox", -1},
    {"ReminderListMiddle", "reminder list", Messages / 3},
    {"ReminderListSeeded", "reminder list", -1},
};

INSTANTIATE_TEST_SUITE_P(Cuts, PowerCutBatches, ::testing::ValuesIn(kCuts),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
