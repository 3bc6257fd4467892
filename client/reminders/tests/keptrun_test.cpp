// The daily reminder run over the kept outbox: killed anywhere and started again the same day;
// a service that drops at any answer of the batch, loses an acknowledgement or cannot be reached
// and comes back; two copies on one folder; patients whose names the line cannot carry.
#include <signal.h>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <iostream>
#include <map>

#include "client/messaging/batchsend.h"
#include "client/records/keptoutbox.h"
#include "client/reminders/FrmAutoSend.h"
#include "client/reminders/outboxrun.h"
#include "client/reminders/reminderrun.h"
#include "client/reminders/tests/reminderpeer.h"

namespace {

using namespace remindertest;
using reminders::AptSource;
namespace ui = platform::ui;

// A Thursday after the default 16:00 alarm: the run reminds Friday's appointments at once.
const QDateTime RunAt(QDate(2026, 12, 10), QTime(16, 6));
const QDate RunFriday(2026, 12, 11);

QString patientMobile(int i) { return QStringLiteral("0412%1").arg(100000 + i); }
QString wire(int i) { return QStringLiteral("61412%1").arg(100000 + i); }

// `count` patients on `day`, each with a mobile of their own (or the names given).
reminders::AptLoader patients(const QDate& day, int count, const QStringList& names = {}) {
    return [day, count, names](const QDate& d, AptDayArray& apts, bool, int) {
        if (d != day) return 0;
        AptDayArray filled(apts.layout());
        for (int i = 0; i < count; ++i)
            filled.appendRow({QTime(8, 0).addSecs(i * 300).toString(QStringLiteral("h:mm AP")),
                              i < names.size() ? names[i] : QStringLiteral("P%1").arg(i),
                              QStringLiteral("Dr B"), patientMobile(i)});
        return apts.takeRowsFrom(filled);
    };
}

void addReminderTemplate() {
    ASSERT_TRUE(MListsGeneral::EnsureListTable(QStringLiteral("Front_Desk")));
    ASSERT_GT(MListsGeneral::AddListEntry(QStringLiteral("Standard"), QStringLiteral("Front_Desk"),
                                          QStringLiteral("Hi <<Client Name>>, <<Day>> <<Time>>")),
              0);
}

// How many times each patient's number reached the service, from the first `from` messages on.
std::map<QString, int> perPhone(const QStringList& phones) {
    std::map<QString, int> n;
    for (const QString& p : phones) ++n[p];
    return n;
}
std::map<QString, int> eachOnce(int count) {
    std::map<QString, int> n;
    for (int i = 0; i < count; ++i) n[wire(i)] = 1;
    return n;
}

// The Sent Items rows of the folder's log, by number.
std::map<QString, int> sentItems() {
    platform::db::Connection cn;
    cn.open(QStringLiteral("SMSLog.MDB"));
    std::map<QString, int> n;
    for (auto rs = cn.query(QStringLiteral("SELECT ToPhone FROM SentSMSMessage")); !rs.eof();
         rs.moveNext())
        ++n[rs.text(QStringLiteral("ToPhone"))];
    return n;
}
std::map<QString, int> sentItemsOnce(int count) {
    std::map<QString, int> n;
    for (int i = 0; i < count; ++i) n[patientMobile(i)] = 1;
    return n;
}

// ---- Runs in this process, the service's faults through the in-process peer ------------------

class KeptRuns : public PeerTest {
protected:
    KeptRuns() {
        reminders::OutboxRun::SetRetryDelays(50, 400);
        reminders::SetClock([] { return RunAt; });
        addReminderTemplate();
    }
    ~KeptRuns() override { reminders::OutboxRun::SetRetryDelays(5000, 120000); }

    // Runs the reminders of `day` as the scheduler hands them over, and waits until the run is
    // finished (every message sent or refused).
    bool runDay(const QDate& day, int ms = 20000) {
        FrmThrane7::AAAAutoReminders(day, false, QDateTime());
        const QString key = reminders::ReminderRunKey(AptSource::Thrane, day, RunAt.date());
        return platform::waitUntil(
            [&] {
                return !reminders::OutboxRun::Running(key) && !MSMS::BatchSends().busy() &&
                       records::KeptOutbox::Look(key).outcome == records::ClaimOutcome::Finished;
            },
            ms);
    }
    QStringList phonesFrom(qsizetype from) const {
        QStringList out;
        for (qsizetype i = from; i < peer.messages().size(); ++i)
            out << peer.messages()[i].line.phone.trimmed();
        return out;
    }
};

// The service ends the connection at every answer of the batch in turn (the login's included),
// either before it takes the line that came or after taking it without a word; it answers again
// at once. Every patient is reminded once, the user is told what waits and then that it went.
TEST_F(KeptRuns, AServiceThatDropsAtAnyAnswerStillRemindsEveryPatientOnce) {
    constexpr int count = 6;
    int caseNo = 0;
    for (int at = 0; at <= count; ++at) {
        for (const bool taken : {false, true}) {
            if (taken && at == 0) continue;  // the login takes no message
            SCOPED_TRACE(QStringLiteral("connection ends at answer %1, line %2")
                             .arg(at)
                             .arg(taken ? "taken" : "not taken")
                             .toStdString());
            const QDate day = RunFriday.addDays(7 * ++caseNo);
            reminders::SetAptLoader(AptSource::Thrane, patients(day, count));
            peer.clearFaults();
            if (taken) {
                // The (at)th message is taken, but its acknowledgement never comes.
                testpeers::smsservice::AnswerRule lost;
                lost.code = 1;
                lost.skip = at - 1;
                lost.uses = 1;
                lost.text = QString();
                lost.resetAfterMs = 0;
                peer.addRule(lost);
            } else {
                peer.addDrop({at, false, 0, 1});
            }
            boxes.clear();
            const qsizetype from = peer.messages().size();
            ASSERT_TRUE(runDay(day)) << boxes.prompts().join(u'\n').toStdString();
            EXPECT_EQ(perPhone(phonesFrom(from)), eachOnce(count));
            ASSERT_TRUE(platform::waitUntil([&] { return boxes.prompts().size() >= 2; }, 5000));
            const QStringList told = boxes.prompts();
            ASSERT_EQ(told.size(), 2) << told.join(u'\n').toStdString();
            const int acked = taken ? at - 1 : std::max(0, at - 1);
            EXPECT_TRUE(
                told[0].startsWith(QStringLiteral("%1 appointment reminders have not been sent yet")
                                       .arg(count - acked)))
                << told[0].toStdString();
            EXPECT_TRUE(told[1].contains(QStringLiteral("have now been sent")))
                << told[1].toStdString();
        }
    }
    std::map<QString, int> logged;
    for (int i = 0; i < count; ++i) logged[patientMobile(i)] = caseNo;
    EXPECT_EQ(sentItems(), logged);
}

// Unreachable when the run is made: the user is told how many wait and why; the run sends them
// on its own once the service answers, and LastSend is only written then.
TEST_F(KeptRuns, AnUnreachableServiceHoldsTheRunUntilItAnswers) {
    constexpr int count = 5;
    reminders::SetAptLoader(AptSource::Thrane, patients(RunFriday, count));
    setSetting("Auto", "State", QStringLiteral("1"));
    setSetting("Auto", "Prompt", QStringLiteral("2"));
    peer.setRefusing(1, true);
    auto* scheduler = ui::Forms::instance<FrmAutoSend>();
    for (int i = 0; i < 6; ++i) scheduler->Timer1_Timer();
    ASSERT_TRUE(platform::waitUntil([&] { return !boxes.prompts().isEmpty(); }, 10000));
    EXPECT_EQ(boxes.prompts()[0],
              QStringLiteral("5 appointment reminders have not been sent yet: the SMS service "
                             "could not be reached.\r\nThey are kept, and the program sends them "
                             "on its own as soon as the SMS service takes them."));
    EXPECT_EQ(boxes.shown()[0].title, QStringLiteral("Appointment reminders"));
    EXPECT_TRUE(peer.messages().empty());
    EXPECT_TRUE(
        platform::settings::GetSetting(App, QStringLiteral("Auto"), QStringLiteral("LastSend"))
            .isEmpty());
    // A later test of the scheduler neither asks again nor makes a second run.
    for (int i = 0; i < 6; ++i) scheduler->Timer1_Timer();
    peer.setRefusing(1, false);
    ASSERT_TRUE(waitForMessages(count));
    ASSERT_TRUE(platform::waitUntil([&] { return boxes.prompts().size() >= 2; }, 10000));
    EXPECT_EQ(boxes.prompts()[1],
              QStringLiteral("The appointment reminders that were waiting have now been sent."));
    EXPECT_EQ(perPhone(phonesFrom(0)), eachOnce(count));
    EXPECT_FALSE(
        platform::settings::GetSetting(App, QStringLiteral("Auto"), QStringLiteral("LastSend"))
            .isEmpty());
    platform::pumpFor(200);
    EXPECT_EQ(peer.messages().size(), static_cast<qsizetype>(count));
}

// The log held by another program when the run is made: nothing goes and the user is told; the
// day is not marked made, so the scheduler's next test makes the run, and each patient is
// reminded once.
TEST_F(KeptRuns, ALogHeldByAnotherProgramWhenTheRunIsMadeIsMadeAtTheNextTest) {
    constexpr int count = 3;
    reminders::SetAptLoader(AptSource::Thrane, patients(RunFriday, count));
    setSetting("Auto", "State", QStringLiteral("1"));
    setSetting("Auto", "Prompt", QStringLiteral("2"));
    const auto lastSend = [] {
        return platform::settings::GetSetting(App, QStringLiteral("Auto"),
                                              QStringLiteral("LastSend"));
    };
    auto holder = std::make_unique<platform::db::Connection>();
    holder->open(QStringLiteral("SMSLog.MDB"));
    holder->beginTransaction();
    holder->execute(QStringLiteral("CREATE TABLE Held (x)"));
    auto* scheduler = ui::Forms::instance<FrmAutoSend>();
    for (int i = 0; i < 6; ++i) scheduler->Timer1_Timer();
    ASSERT_TRUE(platform::waitUntil([&] { return !boxes.prompts().isEmpty(); }, 10000));
    EXPECT_TRUE(boxes.prompts()[0].startsWith(
        QStringLiteral("3 appointment reminders were not sent: they could not be kept")))
        << boxes.prompts()[0].toStdString();
    EXPECT_TRUE(lastSend().isEmpty());
    holder->commit();
    holder.reset();
    for (int i = 0; i < 6; ++i) scheduler->Timer1_Timer();
    ASSERT_TRUE(waitForMessages(count));
    ASSERT_TRUE(platform::waitUntil([&] { return !lastSend().isEmpty(); }, 10000));
    EXPECT_EQ(perPhone(phonesFrom(0)), eachOnce(count));
    EXPECT_EQ(boxes.prompts().size(), 1);
}

// Greek letters and an emoji in names the template puts in the text: those patients are named
// to the user with the reason, the others are reminded once; with no window up, in the tray.
TEST_F(KeptRuns, PatientsWhoseNamesTheLineCannotCarryAreNamedToTheUser) {
    struct Tray : messaging::TrayHost {
        QStringList balloons;
        void BalloonTipShow(int, const QString& prompt, const QString& title, int) override {
            balloons << title + u'|' + prompt;
        }
        void StartFlashing() override {}
    };
    for (const bool inTray : {false, true}) {
        SCOPED_TRACE(inTray ? "in the tray" : "in a box");
        Tray tray;
        if (inTray) messaging::SetTrayHost(&tray);
        const QDate day = inTray ? RunFriday.addDays(7) : RunFriday;
        reminders::SetAptLoader(AptSource::Thrane,
                                patients(day, 3,
                                         {QStringLiteral("Ζωή"), QStringLiteral("Bo"),
                                          QStringLiteral("Ann \U0001F600")}));
        boxes.clear();
        const qsizetype from = peer.messages().size();
        ASSERT_TRUE(runDay(day));
        messaging::SetTrayHost(nullptr);
        EXPECT_EQ(phonesFrom(from), QStringList{wire(1)});
        platform::pumpFor(50);
        const QStringList told = inTray ? tray.balloons : boxes.prompts();
        ASSERT_EQ(told.size(), 1) << told.join(u'\n').toStdString();
        const QString text = told[0];
        EXPECT_TRUE(text.startsWith(QString::fromLatin1(inTray ? "Appointment reminders|" : "") +
                                    QStringLiteral("These patients were not reminded:\r\n")))
            << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Ζωή (0412100000): ")));
        EXPECT_TRUE(text.contains(QStringLiteral("Ann \U0001F600 (0412100002): ")));
        EXPECT_TRUE(text.contains(QStringLiteral("U+1F600"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("Bo (")));
        EXPECT_EQ(inTray ? boxes.prompts().size() : tray.balloons.size(), 0);
    }
}

// ---- The run in processes of its own, beside a service in a process of its own --------------

// The SMS service peer as its own program: it outlives every client killed beside it.
class ServiceProcess {
public:
    ServiceProcess() {
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start(QStringLiteral(SMS_SERVICE_PEER),
                       {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--account"),
                        QStringLiteral("%1:pw").arg(Account), QStringLiteral("--account"),
                        QStringLiteral("%1:pw:%2:subpw").arg(Account).arg(SubAccount),
                        QStringLiteral("--answer-delay"), QStringLiteral("10"),
                        QStringLiteral("--show-messages")});
        platform::waitUntil(
            [&] {
                read();
                return port_ != 0 || process_.state() == QProcess::NotRunning;
            },
            20000);
    }
    ~ServiceProcess() {
        process_.kill();
        process_.waitForFinished(5000);
    }
    quint16 port() const { return port_; }
    // The numbers of the messages taken so far, in order.
    QStringList taken() {
        read();
        return taken_;
    }

private:
    void read() {
        out_ += QString::fromUtf8(process_.readAllStandardOutput());
        qsizetype end;
        while ((end = out_.indexOf(u'\n')) >= 0) {
            const QString line = out_.left(end).trimmed();
            out_.remove(0, end + 1);
            const QStringList f = line.split(u' ');
            if (f.size() == 3 && f[0] == QLatin1String("taken")) taken_ << f[2];
            if (port_ == 0 && line.contains(QLatin1String("listening on")))
                port_ = static_cast<quint16>(
                    line.section(QStringLiteral(" ports "), 1).section(u' ', 0, 0).toUInt());
        }
    }
    QProcess process_;
    QString out_;
    quint16 port_ = 0;
    QStringList taken_;
};

constexpr int KilledPatients = 40;

// One start of the program in the folder, as the child of the tests below.
struct ClientStart {
    QString config;  // its settings folder
    QString folder;
    quint16 port = 0;
    int prompt = 2;
    int wait = 0;

    void start(QProcess& child) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ORLIMAR_RUN_CHILD_CONFIG"), config);
        env.insert(QStringLiteral("ORLIMAR_RUN_CHILD_FOLDER"), folder);
        env.insert(QStringLiteral("ORLIMAR_RUN_CHILD_PORT"), QString::number(port));
        env.insert(QStringLiteral("ORLIMAR_RUN_CHILD_PROMPT"), QString::number(prompt));
        env.insert(QStringLiteral("ORLIMAR_RUN_CHILD_WAIT"), QString::number(wait));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")),
                    {QStringLiteral("--gtest_filter=KeptRunChild.MakesTheDay")});
    }
};

// Waits for the child to end and gives its last line, "DONE ..." when it finished the day.
QString finishOf(QProcess& child, QString& output) {
    platform::waitUntil([&] { return child.state() == QProcess::NotRunning; }, 90000);
    output += QString::fromUtf8(child.readAll());
    const qsizetype at = output.lastIndexOf(QStringLiteral("DONE "));
    return at < 0 ? output.right(3000) : output.mid(at).section(u'\n', 0, 0);
}

// The child: the scheduler of one start of the program, under the settings folder and in the
// working folder its parent names, tested every few moments until the day's run is finished.
TEST(KeptRunChild, MakesTheDay) {
    const QString config = qEnvironmentVariable("ORLIMAR_RUN_CHILD_CONFIG");
    if (config.isEmpty()) GTEST_SKIP() << "only run as the child of the kept-run tests";
    qputenv("XDG_CONFIG_HOME", config.toUtf8());
    QDir::setCurrent(qEnvironmentVariable("ORLIMAR_RUN_CHILD_FOLDER"));
    SaveTestAccount();
    for (const auto& [key, value] :
         {std::pair{"State", QStringLiteral("1")},
          std::pair{"Prompt", qEnvironmentVariable("ORLIMAR_RUN_CHILD_PROMPT")},
          std::pair{"Prompt1Wait", qEnvironmentVariable("ORLIMAR_RUN_CHILD_WAIT")}})
        platform::settings::SaveSetting(App, QStringLiteral("Auto"), QLatin1String(key), value);
    MSMS::CurrentAccountValues signedIn = TestSignedIn();
    MSMS::ServerTableSlots serverSlots =
        TestSlots(static_cast<quint16>(qEnvironmentVariableIntValue("ORLIMAR_RUN_CHILD_PORT")));
    MSMS::ConversationLimits limits{1500, 8000, 250};
    MSMS::ConversationContext context;
    context.account = &signedIn;
    context.servers = &serverSlots;
    context.limits = &limits;
    reminders::SetSendContext(&context);
    reminders::SetClock([] { return RunAt; });
    reminders::SetAptLoader(AptSource::Thrane, patients(RunFriday, KilledPatients));
    reminders::SetWaitPrompt([](int seconds) {
        std::cout << "COUNTDOWN" << std::endl;
        FrmWait dialog(seconds);
        ui::exec(dialog);
        return static_cast<int>(dialog.answer());
    });
    ui::MsgBoxScript boxes;
    std::cout << "READY" << std::endl;
    auto* scheduler = ui::Forms::instance<FrmAutoSend>();
    const QString key = reminders::ReminderRunKey(AptSource::Thrane, RunFriday, RunAt.date());
    const auto lastSend = [] {
        return platform::settings::GetSetting(App, QStringLiteral("Auto"),
                                              QStringLiteral("LastSend"));
    };
    QElapsedTimer sinceTest;
    bool tested = false;
    const bool done = platform::waitUntil(
        [&] {
            if (!tested || sinceTest.elapsed() > 300) {
                for (int i = 0; i < 6; ++i) scheduler->Timer1_Timer();
                tested = true;
                sinceTest.start();
            }
            return !lastSend().isEmpty() && !reminders::OutboxRun::Running(key) &&
                   !MSMS::BatchSends().busy();
        },
        60000);
    std::cout << "DONE " << (done ? "finished" : "unfinished") << " boxes "
              << boxes.prompts().join(u'|').toStdString() << std::endl;
    ui::Forms::unloadAll();
    reminders::SetSendContext(nullptr);
}

struct KillMoment {
    const char* name;
    enum { AfterStart, Countdown, Taken } trigger;
    int n;       // messages taken (Taken), or milliseconds after the trigger
    int prompt;  // 2 send without asking, 1 ask with a countdown
};

void PrintTo(const KillMoment& m, std::ostream* os) { *os << m.name << " " << m.n; }

// Moments before, during and after the send, in the countdown, and seeded ones.
std::vector<KillMoment> killMoments() {
    std::vector<KillMoment> m{
        {"at the start", KillMoment::AfterStart, 0, 2},
        {"in the countdown", KillMoment::Countdown, 300, 1},
        {"after the first message", KillMoment::Taken, 1, 2},
        {"after 2 messages", KillMoment::Taken, 2, 2},
        {"after 13 messages", KillMoment::Taken, 13, 2},
        {"after 27 messages, asked first", KillMoment::Taken, 27, 1},
        {"after 39 messages", KillMoment::Taken, 39, 2},
        {"after the last message", KillMoment::Taken, 40, 2},
    };
    QRandomGenerator seeded(7301);
    for (int i = 0; i < 6; ++i)
        m.push_back({"at a seeded moment", KillMoment::AfterStart,
                     static_cast<int>(seeded.bounded(200, 2500)), i % 2 ? 1 : 2});
    return m;
}

class KeptRunProcesses : public ::testing::Test {
protected:
    KeptRunProcesses() {
        QDir::setCurrent(folder.path());
        addReminderTemplate();
    }
    ~KeptRunProcesses() override { QDir::setCurrent(previous); }
    QString newConfig() {
        configs.push_back(std::make_unique<QTemporaryDir>());
        return configs.back()->path();
    }
    QString previous = QDir::currentPath();
    QTemporaryDir folder;
    std::vector<std::unique_ptr<QTemporaryDir>> configs;
    ServiceProcess service;
};

class KilledRuns : public KeptRunProcesses, public ::testing::WithParamInterface<KillMoment> {};

// Killed at the moment, then started again the same day: every patient exactly once, on the
// service and in the Sent Items log.
TEST_P(KilledRuns, AStartTheSameDaySendsExactlyTheUnsent) {
    const KillMoment moment = GetParam();
    ASSERT_NE(service.port(), 0);
    const ClientStart start{newConfig(), folder.path(), service.port(), moment.prompt, 2};
    QProcess first;
    start.start(first);
    QString output;
    const bool reached = platform::waitUntil(
        [&] {
            output += QString::fromUtf8(first.readAll());
            switch (moment.trigger) {
                case KillMoment::AfterStart:
                    return output.contains(QLatin1String("READY"));
                case KillMoment::Countdown:
                    return output.contains(QLatin1String("COUNTDOWN"));
                case KillMoment::Taken:
                    return service.taken().size() >= moment.n;
            }
            return false;
        },
        60000);
    ASSERT_TRUE(reached) << output.toStdString();
    if (moment.trigger != KillMoment::Taken && moment.n > 0) {
        QElapsedTimer t;
        t.start();
        platform::waitUntil([&] { return t.elapsed() >= moment.n; }, moment.n + 1000);
    }
    // A child that already ended has no id: kill(0) would end this test's whole process group.
    if (const qint64 pid = first.processId(); pid > 0) ::kill(static_cast<pid_t>(pid), SIGKILL);
    first.waitForFinished(10000);
    const int before = static_cast<int>(service.taken().size());

    QProcess second;
    start.start(second);
    QString secondOutput;
    const QString last = finishOf(second, secondOutput);
    EXPECT_TRUE(last.startsWith(QStringLiteral("DONE finished"))) << secondOutput.toStdString();
    // The service's own count first: a message it got twice would show here.
    platform::waitUntil([&] { return service.taken().size() >= KilledPatients; }, 5000);
    platform::pumpFor(100);
    EXPECT_EQ(perPhone(service.taken()), eachOnce(KilledPatients)) << "killed after " << before;
    EXPECT_EQ(sentItems(), sentItemsOnce(KilledPatients));
}

INSTANTIATE_TEST_SUITE_P(Moments, KilledRuns, ::testing::ValuesIn(killMoments()),
                         [](const ::testing::TestParamInfo<KillMoment>& info) {
                             QString name = QString::fromLatin1(info.param.name);
                             name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")),
                                          QString());
                             return QStringLiteral("%1_%2").arg(info.index).arg(name).toStdString();
                         });

struct CopiesCase {
    const char* name;
    bool oneSettingsFolder;
    bool together;
};
void PrintTo(const CopiesCase& c, std::ostream* os) { *os << c.name; }
class TwoCopies : public KeptRunProcesses, public ::testing::WithParamInterface<CopiesCase> {};

// Two copies on one working folder, with one settings folder or one each, started at once or
// one after the other: one run of the day, every patient once, and both know the day is done.
TEST_P(TwoCopies, OnOneFolderRemindEveryPatientOnce) {
    const CopiesCase c = GetParam();
    ASSERT_NE(service.port(), 0);
    const QString config = newConfig();
    const ClientStart a{config, folder.path(), service.port(), 2, 0};
    const ClientStart b{c.oneSettingsFolder ? config : newConfig(), folder.path(), service.port(),
                        2, 0};
    QProcess first;
    QProcess second;
    QString firstOutput;
    QString secondOutput;
    a.start(first);
    if (!c.together) {
        EXPECT_TRUE(finishOf(first, firstOutput).startsWith(QStringLiteral("DONE finished")));
    }
    b.start(second);
    EXPECT_TRUE(finishOf(second, secondOutput).startsWith(QStringLiteral("DONE finished")))
        << secondOutput.toStdString();
    if (c.together) {
        EXPECT_TRUE(finishOf(first, firstOutput).startsWith(QStringLiteral("DONE finished")))
            << firstOutput.toStdString();
    }
    platform::pumpFor(100);
    EXPECT_EQ(perPhone(service.taken()), eachOnce(KilledPatients));
    EXPECT_EQ(sentItems(), sentItemsOnce(KilledPatients));
}

INSTANTIATE_TEST_SUITE_P(Starts, TwoCopies,
                         ::testing::Values(CopiesCase{"OneSettingsApart", true, false},
                                           CopiesCase{"OneSettingsTogether", true, true},
                                           CopiesCase{"TwoSettingsApart", false, false},
                                           CopiesCase{"TwoSettingsTogether", false, true}),
                         [](const ::testing::TestParamInfo<CopiesCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
