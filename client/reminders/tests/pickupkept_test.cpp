// The pickup of files sent without review, over the kept outbox: the program killed at any
// moment of taking and sending a file and started again; two copies on one folder taking the
// same file; a service that cannot take the messages when the file is taken.
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>
#include <iostream>
#include <map>
#include <optional>

#include "client/messaging/batchsend.h"
#include "client/messaging/outboxrun.h"
#include "client/records/basGeneral.h"
#include "client/records/keeprows.h"
#include "client/records/keptoutbox.h"
#include "client/records/replayworker.h"
#include "client/reminders/FrmSMSPickup.h"
#include "client/reminders/pickuprun.h"
#include "client/reminders/tests/reminderpeer.h"
#include "client/reminders/tests/runprocesses.h"

namespace pickupkept_test {

using namespace remindertest;
namespace ui = platform::ui;

constexpr int FileLines = 40;
QString mobile(int i) { return QStringLiteral("0412%1").arg(200000 + i); }
QString wire(int i) { return QStringLiteral("61412%1").arg(200000 + i); }

// A practice program's file of `lines` messages, each to a number of its own (from mobile(from)).
QByteArray silentFile(int lines, int from = 0) {
    QByteArray out;
    for (int i = 0; i < lines; ++i)
        out += QStringLiteral("F%1,%2,Patient %1,,Your results are in (%1)\r\n")
                   .arg(i)
                   .arg(mobile(from + i))
                   .toUtf8();
    return out;
}

void drop(const QString& folder, const QByteArray& bytes,
          const QString& name = QStringLiteral("SilentSend1.csv")) {
    QDir(folder).mkpath(QStringLiteral("Send"));
    QFile f(folder + QStringLiteral("/Send/") + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

std::map<QString, int> eachOnce(int count, QString (*number)(int)) {
    std::map<QString, int> n;
    for (int i = 0; i < count; ++i) n[number(i)] = 1;
    return n;
}

// The Sent Items rows of the folder's log, by number.
std::map<QString, int> sentItems(const QString& folder) {
    platform::db::Connection cn;
    cn.open(folder + QStringLiteral("/SMSLog.MDB"));
    std::map<QString, int> n;
    for (auto rs = cn.query(QStringLiteral("SELECT ToPhone FROM SentSMSMessage")); !rs.eof();
         rs.moveNext())
        ++n[rs.text(QStringLiteral("ToPhone"))];
    return n;
}

// What is left in the Send folder.
QStringList sendFolder(const QString& folder) {
    return QDir(folder + QStringLiteral("/Send")).entryList(QDir::Files);
}

// ---- A service that cannot take the messages --------------------------------------------------

class PickupWaits : public PeerTest {
protected:
    PickupWaits() {
        setSetting("ExternalApp", "Folder", folder.path());
        reminders::OutboxRun::SetRetryDelays(50, 400);
    }
    ~PickupWaits() override { reminders::OutboxRun::SetRetryDelays(5000, 120000); }
    QStringList phones() const {
        QStringList out;
        for (const auto& m : peer.messages()) out << m.line.phone;
        return out;
    }
    // Drops `bytes` as a file to review and scans: its review window, or nullptr.
    FrmSMSPickup* shownFile(const QByteArray& bytes) {
        drop(folder.path(), bytes, QStringLiteral("Send1.csv"));
        reminders::ScanCsvPickupFolder();
        FrmSMSPickup* review = nullptr;
        for (QWidget* top : ui::Forms::loaded())
            if (auto* p = qobject_cast<FrmSMSPickup*>(top)) review = p;
        return review;
    }
};

// Unreachable when the file is taken: the file is let go all the same, its messages kept; the
// user is told how many wait, why, and how long they may still go, and once the service answers they go, each once, and the
// user is told so. Wrong before: the batch gave up, the file was gone, and its messages were
// never sent, with a line in the program log alone.
TEST_F(PickupWaits, AServiceThatCannotBeReachedHoldsTheFilesMessagesUntilItAnswers) {
    constexpr int lines = 5;
    peer.setRefusing(1, true);
    drop(folder.path(), silentFile(lines));
    reminders::ScanCsvPickupFolder();
    ASSERT_TRUE(platform::waitUntil([&] { return !boxes.prompts().isEmpty(); }, 10000));
    EXPECT_EQ(boxes.prompts()[0],
              QStringLiteral("5 messages from message files have not been sent yet: the SMS "
                             "service could not be reached.\r\nThey are kept, and the program "
                             "sends them on its own as soon as the SMS service takes them. Each "
                             "goes only within 24 hours of the moment it was to go (or of when "
                             "its file was read); after that it is not sent."));
    EXPECT_EQ(boxes.shown()[0].title, QStringLiteral("Message files"));
    EXPECT_TRUE(peer.messages().empty());
    EXPECT_EQ(sendFolder(folder.path()), QStringList());
    // Later scans neither take the file again nor make a second run of it.
    for (int i = 0; i < 3; ++i) reminders::ScanCsvPickupFolder();
    peer.setRefusing(1, false);
    ASSERT_TRUE(waitForMessages(lines));
    ASSERT_TRUE(platform::waitUntil([&] { return boxes.prompts().size() >= 2; }, 10000));
    EXPECT_EQ(boxes.prompts()[1],
              QStringLiteral("The messages from message files that were waiting have now been "
                             "sent."));
    ASSERT_TRUE(SendsAtRest());
    EXPECT_EQ(perPhone(phones()), eachOnce(lines, wire));
    EXPECT_EQ(sentItems(folder.path()), eachOnce(lines, mobile));
}

// What the box says of how long the file's messages may still go holds: kept while the service
// cannot be reached, they go when it answers within 24 hours of their file's reading, and after
// that they are not sent and are named to her.
TEST_F(PickupWaits, AFilesKeptMessagesGoOnlyWithinTwentyFourHoursOfItsReading) {
    constexpr int lines = 3;
    struct Case {
        int secondsLater;
        bool sent;
    };
    const Case cases[] = {{24 * 3600 - 60, true}, {24 * 3600 + 60, false}};
    int from = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.secondsLater);
        const auto now = std::make_shared<QDateTime>(QDate(2026, 12, 11), QTime(9, 0));
        reminders::SetClock([now] { return *now; });
        boxes.clear();
        const qsizetype before = peer.messages().size();
        peer.setRefusing(1, true);
        drop(folder.path(), silentFile(lines, from),
             QStringLiteral("SilentSend%1.csv").arg(from));
        reminders::ScanCsvPickupFolder();
        ASSERT_TRUE(platform::waitUntil([&] { return !boxes.prompts().isEmpty(); }, 10000));
        ASSERT_TRUE(boxes.prompts()[0].contains(QStringLiteral("within 24 hours")))
            << boxes.prompts()[0].toStdString();
        *now = now->addSecs(c.secondsLater);
        peer.setRefusing(1, false);
        if (c.sent) {
            ASSERT_TRUE(waitForMessages(static_cast<int>(before) + lines));
        } else {
            ASSERT_TRUE(platform::waitUntil(
                [&] {
                    return !boxes.prompts().filter(QStringLiteral("moment had gone by")).isEmpty();
                },
                10000))
                << boxes.prompts().join(u'|').toStdString();
            const QString named = boxes.prompts().filter(QStringLiteral("moment had gone by"))[0];
            for (int i = 0; i < lines; ++i)
                EXPECT_TRUE(named.contains(mobile(from + i))) << named.toStdString();
        }
        ASSERT_TRUE(platform::waitUntil(
            [] {
                return !MSMS::BatchSends().busy() &&
                       records::KeptOutbox::Unfinished(reminders::PickupRunKind).isEmpty();
            },
            10000));
        ASSERT_TRUE(SendsAtRest());
        EXPECT_EQ(peer.messages().size(), before + (c.sent ? lines : 0));
        // Told they went only when they did.
        EXPECT_EQ(boxes.prompts().filter(QStringLiteral("have now been sent")).size(),
                  c.sent ? 1 : 0)
            << boxes.prompts().join(u'|').toStdString();
        from += lines;
    }
}

// The service breaks off during her Send on a file she reviewed: she sees the batch's box as
// before, then that the rest are kept and go on their own; they go, each once, without her
// pressing Send again (it stays off), and she is told once they went. Wrong before: the rest
// waited for a second press, and a stop before it lost them.
TEST_F(PickupWaits, ABreakDuringHerSendLeavesTheRestToGoOnTheirOwn) {
    constexpr int lines = 5;
    peer.addDrop({3, false, 0, 1});
    FrmSMSPickup* review = shownFile(silentFile(lines));
    ASSERT_NE(review, nullptr);
    review->Command7->click();
    EXPECT_EQ(sendFolder(folder.path()), QStringList());
    ASSERT_TRUE(waitForMessages(lines));
    ASSERT_TRUE(platform::waitUntil(
        [&] { return boxes.prompts().join(u'|').contains(QLatin1String("have now been sent")); },
        10000));
    const QStringList told = boxes.prompts();
    // One box for the break (her batch's own), one when the rest have gone.
    ASSERT_EQ(told.size(), 2) << told.join(u'\n').toStdString();
    // The one the break left in doubt is asked about, not sent again blindly.
    // Kept until the last moment her messages may go, which the box names.
    EXPECT_TRUE(told[0].startsWith(QStringLiteral(
        "The batch was not completed: 2 of 5 messages were sent. The connection broke before the "
        "service acknowledged message 3 (to 0412200002): the service is asked whether it has it "
        "before it goes again. The other 2 were not sent yet: they are kept, and the program "
        "sends them on its own once the SMS service takes them, until ")))
        << told[0].toStdString();
    EXPECT_TRUE(told[0].endsWith(QStringLiteral(" at the latest (after that they are not sent).")))
        << told[0].toStdString();
    EXPECT_EQ(told[1], QStringLiteral("The messages from message files that were waiting have "
                                      "now been sent."));
    EXPECT_FALSE(review->Command7->isEnabled());
    ASSERT_TRUE(SendsAtRest());
    EXPECT_EQ(perPhone(phones()), eachOnce(lines, wire));
    EXPECT_EQ(sentItems(folder.path()), eachOnce(lines, mobile));
}

// The Sent Items log refuses every row while a file's messages go: each acknowledged message's
// row waits in the journal, the user is told so, and once the log takes rows again each message
// has one row. Wrong before: the run asked the service about each acknowledged message whose
// row was in the journal and logged it again, so every message had two rows.
TEST_F(PickupWaits, AcknowledgedMessagesWhoseRowsWaitInTheJournalAreLoggedOnce) {
    constexpr int lines = 5;
    platform::db::Connection log;
    log.open(folder.path() + QStringLiteral("/SMSLog.MDB"));
    log.execute(
        QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON SentSMSMessage BEGIN "
                       "SELECT RAISE(ABORT, 'refused'); END"));
    int statusAsked = 0;
    QObject::connect(&peer, &testpeers::smsservice::SmsServicePeer::requestReceived, &peer,
                     [&](const testpeers::smsservice::Request& r) {
                         if (r.text.left(2) == QLatin1String("31")) ++statusAsked;
                     });
    drop(folder.path(), silentFile(lines));
    reminders::ScanCsvPickupFolder();
    ASSERT_TRUE(waitForMessages(lines));
    ASSERT_TRUE(platform::waitUntil([&] { return !boxes.prompts().isEmpty(); }, 10000));
    EXPECT_TRUE(boxes.prompts()[0].startsWith(
        QStringLiteral("5 messages from message files were sent, but the Sent Items database "
                       "cannot be written")))
        << boxes.prompts()[0].toStdString();
    // Tried again with the log still refusing: the run does not ask the service about them.
    const auto retried = [] {
        QFile f(basGeneral::ProgramLogPath());
        return f.open(QIODevice::ReadOnly) &&
               f.readAll().count("still wait: the Sent Items database cannot be written") >= 1;
    };
    ASSERT_TRUE(platform::waitUntil([&] { return retried() || statusAsked >= lines; }, 10000));
    log.execute(QStringLiteral("DROP TRIGGER refuse"));
    ASSERT_TRUE(platform::waitUntil(
        [&] { return records::KeptOutbox::Unfinished(reminders::PickupRunKind).isEmpty(); },
        10000));
    EXPECT_EQ(statusAsked, 0);
    EXPECT_EQ(perPhone(phones()), eachOnce(lines, wire));
    EXPECT_EQ(sentItems(folder.path()), eachOnce(lines, mobile));
}

// A link reset during a file of 20 sent without review, at line 7: the service lost the line, or
// took it and its acknowledgement was lost. Asked whether it has line 7, the service answers in
// one of the forms its status report may take; only a report naming the line's own number says
// it has it. Every line reaches the service once and has one Sent Items row. Wrong before: any
// "31 OK" counted as taken, so line 7 and every later line were "found" and logged as sent
// though the service never had them.
TEST_F(PickupWaits, ALineLostInALinkResetIsSentOnceWhateverTheStatusAnswerSays) {
    constexpr int lines = 20;
    using testpeers::smsservice::AnswerRule;
    using testpeers::smsservice::DropRule;
    struct Case {
        const char* name;
        bool taken;                     // the service took line 7 before the reset
        std::optional<QString> status;  // its answer to the status request; none: its own
    };
    const std::vector<Case> cases{
        {"lost; \"31 OK ... Not found\"", false,
         QStringLiteral("31 OK STATUS reported as : Not found")},
        {"lost; the service's refusal for an id it does not know", false, std::nullopt},
        {"lost; a report naming another patient's number", false,
         QStringLiteral("31 OK STATUS reported as :Delivered to %1")},
        {"taken, its acknowledgement lost; the report names its number", true, std::nullopt},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++row;
        const auto number = [row](int i) { return mobile(1000 * row + i); };
        const auto onWire = [row](int i) { return wire(1000 * row + i); };
        peer.clearFaults();
        if (c.taken) {
            // Line 7 taken, the connection reset before a byte of its acknowledgement.
            AnswerRule ack;
            ack.code = 1;
            ack.skip = 6;
            ack.uses = 1;
            ack.endAt = 0;
            ack.endHow = AnswerRule::End::Reset;
            peer.addRule(ack);
        } else {
            // The login and six lines answered; line 7 arrives and the link resets.
            peer.addDrop(DropRule{7, true, 0, 1});
        }
        if (c.status) {
            AnswerRule status;
            status.code = 31;
            status.text =
                c.status->contains(QLatin1String("%1")) ? c.status->arg(onWire(0)) : *c.status;
            peer.addRule(status);
        }
        boxes.clear();
        const qsizetype from = peer.messages().size();
        drop(folder.path(), silentFile(lines, 1000 * row),
             QStringLiteral("SilentSend%1.csv").arg(row));
        reminders::ScanCsvPickupFolder();
        ASSERT_TRUE(platform::waitUntil(
            [&] { return records::KeptOutbox::Unfinished(reminders::PickupRunKind).isEmpty(); },
            20000))
            << boxes.prompts().join(u'\n').toStdString();
        ASSERT_TRUE(waitForMessages(static_cast<int>(from) + lines));
        ASSERT_TRUE(SendsAtRest());
        QStringList taken;
        for (qsizetype i = from; i < peer.messages().size(); ++i)
            taken << peer.messages()[i].line.phone;
        std::map<QString, int> once;
        for (int i = 0; i < lines; ++i) once[onWire(i)] = 1;
        EXPECT_EQ(perPhone(taken), once);
        std::map<QString, int> rows;
        for (const auto& [phone, n] : sentItems(folder.path()))
            if (phone.startsWith(number(0).left(7))) rows[phone] = n;
        std::map<QString, int> rowOnce;
        for (int i = 0; i < lines; ++i) rowOnce[number(i)] = 1;
        EXPECT_EQ(rows, rowOnce);
    }
}

// The Sent Items database held by another program when an unattended file is taken: nothing
// goes, and she is told once, with when the file is read again; it is read again each minute,
// and once the database takes them the file's messages go, each once. Wrong before: the file
// stayed claimed and was passed over until the program started again.
TEST_F(PickupWaits, AFileWhoseMessagesCouldNotBeKeptIsReadAgainAMinuteLater) {
    constexpr int lines = 4;
    const auto now = std::make_shared<QDateTime>(QDate(2026, 12, 11), QTime(9, 0));
    reminders::SetClock([now] { return *now; });
    auto holder = std::make_unique<platform::db::Connection>();
    holder->open(folder.path() + QStringLiteral("/SMSLog.MDB"));
    holder->beginTransaction();
    holder->execute(QStringLiteral("CREATE TABLE Held (x)"));
    drop(folder.path(), silentFile(lines));
    reminders::ScanCsvPickupFolder();
    ASSERT_TRUE(platform::waitUntil([&] { return !boxes.prompts().isEmpty(); }, 10000));
    const QString told = boxes.prompts()[0];
    // The reason is a sentence of its own: its words in parentheses never nest in ours.
    EXPECT_TRUE(
        told.startsWith(QStringLiteral("4 messages from message files were not sent: "
                                       "they could not be kept in the Sent Items "
                                       "database. ")))
        << told.toStdString();
    EXPECT_TRUE(
        told.endsWith(QStringLiteral(". The file stays in the folder and is read again "
                                     "each minute until the database takes them.")))
        << told.toStdString();
    EXPECT_FALSE(told.contains(QLatin1String("))"))) << told.toStdString();
    EXPECT_EQ(sendFolder(folder.path()), QStringList{"SilentSend1.csv.taken"});

    // Within the minute it is not read again; after it, it is, and a second refusal for the
    // same cause is not told again.
    const auto scanAt = [&](int seconds) {
        *now = now->addSecs(seconds);
        reminders::ScanCsvPickupFolder();
        ASSERT_TRUE(SendsAtRest());
    };
    const auto tries = [] {
        QFile f(basGeneral::ProgramLogPath());
        return f.open(QIODevice::ReadOnly)
                   ? int(f.readAll().count("could not be kept in the Sent Items database"))
                   : -1;
    };
    scanAt(30);
    EXPECT_EQ(tries(), 1);
    scanAt(31);
    EXPECT_EQ(tries(), 2);
    EXPECT_EQ(boxes.prompts().size(), 1) << boxes.prompts().join(u'\n').toStdString();
    EXPECT_TRUE(peer.messages().empty());

    holder->commit();
    holder.reset();
    scanAt(61);
    ASSERT_TRUE(waitForMessages(lines));
    ASSERT_TRUE(SendsAtRest());
    EXPECT_EQ(perPhone(phones()), eachOnce(lines, wire));
    EXPECT_EQ(sentItems(folder.path()), eachOnce(lines, mobile));
    EXPECT_EQ(sendFolder(folder.path()), QStringList());
}

// The Sent Items database held by another program when she sends a file she reviewed: each
// press of Send that keeps nothing is answered with a box, and once the database takes them the
// next press sends each once. (An unattended file's refusal is told once; hers never goes
// unanswered.)
TEST_F(PickupWaits, EachSendSheMakesThatCannotBeKeptIsAnswered) {
    constexpr int lines = 3;
    auto holder = std::make_unique<platform::db::Connection>();
    holder->open(folder.path() + QStringLiteral("/SMSLog.MDB"));
    holder->beginTransaction();
    holder->execute(QStringLiteral("CREATE TABLE Held (x)"));
    FrmSMSPickup* review = shownFile(silentFile(lines));
    ASSERT_NE(review, nullptr);
    for (int press = 1; press <= 2; ++press) {
        review->Command7->click();
        ASSERT_TRUE(platform::waitUntil([&] { return boxes.prompts().size() >= press; }, 15000))
            << "press " << press;
        EXPECT_TRUE(boxes.prompts().last().endsWith(
            QStringLiteral("Nothing was sent; send them again once the database can be written.")))
            << boxes.prompts().last().toStdString();
        EXPECT_TRUE(review->Command7->isEnabled());
    }
    holder->commit();
    holder.reset();
    review->Command7->click();
    ASSERT_TRUE(waitForMessages(lines));
    ASSERT_TRUE(SendsAtRest());
    EXPECT_EQ(perPhone(phones()), eachOnce(lines, wire));
    EXPECT_EQ(sentItems(folder.path()), eachOnce(lines, mobile));
}

// ---- The program in processes of its own ------------------------------------------------------

// The child: one start of the program whose background cycle scans the exchange folder every
// few moments, until nothing is left to take or send; she presses Send in each review window as
// it shows. It stops (to be killed) at the step its
// parent names.
TEST(PickupChild, SendsTheDroppedFiles) {
    if (!ChildStart::isChild()) GTEST_SKIP() << "only run as the child of the pickup tests";
    const ChildStart child;
    platform::settings::SaveSetting(App, QStringLiteral("ExternalApp"), QStringLiteral("Folder"),
                                    QDir::currentPath());
    QString stopAt = qEnvironmentVariable("ORLIMAR_RUN_CHILD_STOP");
    // "live:<step>": the copy stays at work there (it scans on, her review window stays up)
    // until the parent kills it.
    const bool live = stopAt.startsWith(QStringLiteral("live:"));
    if (live) stopAt = stopAt.mid(5);
    bool holding = false;
    reminders::SetPickupStepWatch([stopAt, live, &holding](const char* step) {
        std::cout << "STEP " << step << std::endl;
        if (stopAt != QLatin1String(step)) return;
        if (live) {
            holding = true;
            return;
        }
        // Held here until the parent kills it; never longer than the parent waits.
        QThread::sleep(60);
        std::_Exit(3);
    });
    ui::MsgBoxScript boxes;
    // As the program does at its start: the rows a killed copy left in its journal are written
    // into the log.
    if (records::DeadJournalsWaiting()) records::EarlierRowsReplay::instance().start();
    std::cout << "READY" << std::endl;
    QElapsedTimer sinceStart;
    sinceStart.start();
    QElapsedTimer sinceScan;
    bool scanned = false;
    QElapsedTimer sinceLogRead;
    // Whether the log keeps a run of the kind that is still this copy's to finish: its own, or
    // one a stopped copy left (taken up at a later scan); another live copy finishes its own.
    // Read twice a second at most: on a share each read holds the whole file, and reading it
    // without pause would keep the other PC out of it. A log that cannot be read says nothing.
    const auto runsLeftHere = [&] {
        if (sinceLogRead.isValid() && sinceLogRead.elapsed() < 500) return true;
        sinceLogRead.start();
        QString why;
        const QStringList unfinished =
            records::KeptOutbox::Unfinished(reminders::PickupRunKind, &why);
        if (!why.isEmpty()) return true;
        for (const QString& key : unfinished)
            if (MSMS::OutboxRun::Running(key) ||
                records::KeptOutbox::Look(key).outcome != records::ClaimOutcome::HeldByOther)
                return true;
        return false;
    };
    // The next try one of this copy's runs waits for (the program spaces its tries out to
    // minutes while the log or the service cannot take them); -1 when none waits.
    const auto nextOwnTry = [] {
        int next = -1;
        for (const QString& key : records::KeptOutbox::Unfinished(reminders::PickupRunKind))
            if (const MSMS::OutboxRun* run = MSMS::OutboxRun::Running(key))
                if (const int in = run->nextTryInMs(); in >= 0 && (next < 0 || in < next))
                    next = in;
        return next;
    };
    const auto settled = [&] {
        if (!scanned || sinceScan.elapsed() > 300) {
            reminders::ScanCsvPickupFolder();
            scanned = true;
            sinceScan.start();
        }
        for (QWidget* top : ui::Forms::loaded())
            if (auto* review = qobject_cast<FrmSMSPickup*>(top);
                !holding && review && review->isVisible() && review->Command7->isEnabled())
                review->Command7->click();
        return !holding &&
               sendFolder(QDir::currentPath())
                   .filter(QRegularExpression(QStringLiteral("^(?!Refused )")))
                   .isEmpty() &&
               !MSMS::BatchSends().busy() && !records::EarlierRowsReplay::instance().running() &&
               !runsLeftHere();
    };
    // A copy whose claims stand longer waits longer for another's to go stale.
    bool done = platform::waitUntil(
        settled, 60000 + 3000 * qEnvironmentVariableIntValue("ORLIMAR_RUN_CHILD_STALE"));
    // Past that, while a run of this copy waits for its own next try: until a while after it,
    // within the few minutes the parent gives a child.
    constexpr qint64 kLongestMs = 240000;
    for (int next = nextOwnTry(); !done && next >= 0 && sinceStart.elapsed() + next < kLongestMs;
         next = nextOwnTry())
        done = platform::waitUntil(settled, next + 20000);
    std::cout << "DONE " << (done ? "finished" : "unfinished") << " boxes "
              << boxes.prompts().join(u'|').toStdString() << std::endl;
    reminders::SetPickupStepWatch({});
    ui::Forms::unloadAll();
}

class PickupProcesses : public RunProcesses {
protected:
    explicit PickupProcesses(const QString& file = QStringLiteral("SilentSend1.csv")) {
        drop(folder.path(), silentFile(FileLines), file);
    }
    ClientStart startIn(const QString& config, const QString& stopAt = {}) const {
        ClientStart s{config, folder.path(), service.port()};
        s.child = "PickupChild.SendsTheDroppedFiles";
        s.stopAt = stopAt;
        return s;
    }
    // Every line of the file reached the service once.
    void expectEveryLineOnce(const std::string& trace) {
        EXPECT_TRUE(platform::waitUntil([&] { return service.taken().size() >= FileLines; }, 60000)) << trace;
        EXPECT_EQ(perPhone(service.taken()), eachOnce(FileLines, wire)) << trace;
    }
};

struct PickupKill {
    const char* name;
    enum { Step, Taken, AfterReady } trigger;
    const char* step;  // Step: where the child stops
    int n;             // Taken: messages the service took; AfterReady: milliseconds
    childtest::Stop stop = childtest::Stop::Kill;
};
void PrintTo(const PickupKill& k, std::ostream* os) {
    *os << childtest::nameOf(k.stop) << " " << k.name << " " << k.n;
}

// Stops at `count` moments within 1.5 s of the child being ready, the same ones every run.
void addSeededMoments(std::vector<PickupKill>& k, quint32 seed, int count,
                      childtest::Stop stop = childtest::Stop::Kill) {
    QRandomGenerator seeded(seed);
    for (int i = 0; i < count; ++i)
        k.push_back({"at a seeded moment", PickupKill::AfterReady, nullptr,
                     static_cast<int>(seeded.bounded(0, 1500)), stop});
}

// Before the file is taken, with it claimed and nothing kept, with its messages kept and the
// file not let go, during and after the send, and at seeded moments.
std::vector<PickupKill> pickupKills() {
    std::vector<PickupKill> k{
        {"before the file is taken", PickupKill::Step, "claiming", 0},
        {"with the file claimed", PickupKill::Step, "claimed", 0},
        {"with its messages kept", PickupKill::Step, "kept", 0},
        {"after the first message", PickupKill::Taken, nullptr, 1},
        {"after 2 messages", PickupKill::Taken, nullptr, 2},
        {"after 17 messages", PickupKill::Taken, nullptr, 17},
        {"after 39 messages", PickupKill::Taken, nullptr, 39},
        {"after the last message", PickupKill::Taken, nullptr, 40},
    };
    addSeededMoments(k, 7303, 6);
    return k;
}

// The power cut at the steps of taking the file, after each message the service took and at
// seeded moments: every file as of its last sync and, every other row, the names its folders
// never synced gone too.
std::vector<PickupKill> pickupCuts() {
    std::vector<PickupKill> k;
    const auto cut = [&k] {
        return k.size() % 2 ? childtest::Stop::CutNames : childtest::Stop::Cut;
    };
    for (const char* step : {"claiming", "claimed", "kept"})
        k.push_back({"at a step", PickupKill::Step, step, 0, cut()});
    for (int taken = 1; taken <= FileLines; ++taken)
        k.push_back({"after a message", PickupKill::Taken, nullptr, taken, cut()});
    addSeededMoments(k, 7317, 3, childtest::Stop::Cut);
    addSeededMoments(k, 7319, 3, childtest::Stop::CutNames);
    return k;
}

class KilledPickups : public PickupProcesses, public ::testing::WithParamInterface<PickupKill> {
protected:
    using PickupProcesses::PickupProcesses;
    // Kills the first start (or cuts its power) at the moment and starts the program again:
    // every line of the file exactly once, on the service and in the Sent Items log, and the
    // file gone from the Send folder.
    void killAndStartAgain();
};

// Wrong before: a kill during the send lost the rest of the file, and one before the file was
// let go lost all of it, with no word.
TEST_P(KilledPickups, AStartAfterTheKillSendsEveryLineOnce) { killAndStartAgain(); }

void KilledPickups::killAndStartAgain() {
    const PickupKill kill = GetParam();
    ASSERT_NE(service.port(), 0);
    const QString config = newConfig();
    ClientStart watched =
        startIn(config, kill.trigger == PickupKill::Step ? QLatin1String(kill.step) : QString());
    const childtest::ChildStop stopping(kill.stop, watched.keptIn());
    watched.cut = stopping.cut();
    QProcess first;
    watched.start(first);
    QString output;
    ASSERT_TRUE(childtest::waitForMoment(
        first, output,
        [&](const QString& out) {
            switch (kill.trigger) {
                case PickupKill::Step:
                    return out.contains(QStringLiteral("STEP ") + QLatin1String(kill.step));
                case PickupKill::Taken:
                    return service.taken().size() >= kill.n;
                case PickupKill::AfterReady:
                    return out.contains(QLatin1String("READY"));
            }
            return false;
        },
        kill.trigger == PickupKill::AfterReady ? kill.n : 0))
        << output.toStdString();
    stopping.stop(first);
    const auto before = service.taken().size();

    QProcess second;
    startIn(config).start(second);
    QString secondOutput;
    EXPECT_TRUE(finishOf(second, secondOutput).startsWith(QStringLiteral("DONE finished")))
        << secondOutput.toStdString();
    const std::string stopped =
        childtest::nameOf(kill.stop) + std::string(" after ") + std::to_string(before);
    expectEveryLineOnce(stopped);
    EXPECT_EQ(sentItems(folder.path()), eachOnce(FileLines, mobile)) << stopped;
    EXPECT_EQ(sendFolder(folder.path()), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Moments, KilledPickups, ::testing::ValuesIn(pickupKills()),
                         MomentName<PickupKill>);
INSTANTIATE_TEST_SUITE_P(PowerCuts, KilledPickups, ::testing::ValuesIn(pickupCuts()),
                         MomentName<PickupKill>);

// A file handed over for review ("Send1.csv"), killed with its window up and before she pressed
// Send: the next start takes up the claim the killed one left (once it is old enough to be a
// stopped copy's), shows the file again, and her Send there sends every line once. Wrong before:
// the file was removed as its window showed, and a kill then lost every line of it. Killed
// after her Send, with her messages kept or during their batch: the next start does not show
// the file again and sends the ones still to send. Wrong before: her Send let the file go with
// the messages in the batch alone, and a kill during it lost the rest (4 of 40 sent).
class KilledReviewPickups : public KilledPickups {
protected:
    KilledReviewPickups() : KilledPickups(QStringLiteral("Send1.csv")) {}
};

TEST_P(KilledReviewPickups, AStartAfterTheKillShowsTheFileAgainAndSendsEveryLineOnce) {
    killAndStartAgain();
}

// Before and after her Send, during its batch, and at seeded moments.
std::vector<PickupKill> reviewKills() {
    std::vector<PickupKill> k{
        {"with the review window shown", PickupKill::Step, "shown", 0},
        {"with the file claimed for review", PickupKill::Step, "claimed", 0},
        {"with her messages kept", PickupKill::Step, "kept", 0},
        {"after Send, the first message", PickupKill::Taken, nullptr, 1},
        {"after Send, 3 messages", PickupKill::Taken, nullptr, 3},
        {"after Send, 39 messages", PickupKill::Taken, nullptr, 39},
        {"after Send, the last message", PickupKill::Taken, nullptr, 40},
    };
    addSeededMoments(k, 7374, 3);
    return k;
}

INSTANTIATE_TEST_SUITE_P(Moments, KilledReviewPickups, ::testing::ValuesIn(reviewKills()),
                         MomentName<PickupKill>);

struct PickupCopies {
    const char* name;
    bool oneSettingsFolder;
    bool together;
    bool firstKilled;  // a copy killed during the send before the two start
};
void PrintTo(const PickupCopies& c, std::ostream* os) { *os << c.name; }
class TwoPickupCopies : public PickupProcesses,
                        public ::testing::WithParamInterface<PickupCopies> {};

// Two copies on one working folder and one exchange folder, with one settings folder or one
// each, started at once or one after the other, and after a third was killed during the send:
// every line of the file once, and both see nothing left.
TEST_P(TwoPickupCopies, OnOneFolderSendEveryLineOnce) {
    const PickupCopies c = GetParam();
    ASSERT_NE(service.port(), 0);
    const QString config = newConfig();
    if (c.firstKilled) {
        QProcess killed;
        startIn(config).start(killed);
        ASSERT_TRUE(platform::waitUntil([&] { return service.taken().size() >= 11; }, 60000));
        killChild(killed);
    }
    expectBothFinish(startIn(config), startIn(c.oneSettingsFolder ? config : newConfig()),
                     c.together);
    expectEveryLineOnce(c.name);
    EXPECT_EQ(sendFolder(folder.path()), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Starts, TwoPickupCopies,
                         ::testing::Values(PickupCopies{"OneSettingsApart", true, false, false},
                                           PickupCopies{"OneSettingsTogether", true, true, false},
                                           PickupCopies{"TwoSettingsApart", false, false, false},
                                           PickupCopies{"TwoSettingsTogether", false, true, false},
                                           PickupCopies{"AfterAKillTogether", true, true, true},
                                           PickupCopies{"AfterAKillTwoSettings", false, true,
                                                        true}),
                         [](const ::testing::TestParamInfo<PickupCopies>& info) {
                             return std::string(info.param.name);
                         });

// A day's files at two front desks on one network folder: the folder through two mounts of one
// share (or a local disk), the second PC in namespaces of its own with its own boot id and its
// clock four minutes ahead; the PCs one after the other or at once, with a line the gate refuses
// in the first file. The share renames no file without replacing, so each claim falls back to one
// the share has. Every other line reaches the service once and has its Sent Items row once, a
// file with a refused line is kept aside and not sent again, the log checks sound and its backup
// is made.
struct TwoPcsDay {
    std::string name;
    testsupport::ShareKind kind;
    bool together;
    int files;
    bool refusedLine;
};
void PrintTo(const TwoPcsDay& d, std::ostream* os) { *os << d.name; }

std::vector<TwoPcsDay> twoPcsDays() {
    std::vector<TwoPcsDay> days;
    for (const testsupport::ShareKind kind :
         {testsupport::ShareKind::LocalDisk, testsupport::ShareKind::Bindfs,
          testsupport::ShareKind::Sshfs})
        for (const bool together : {false, true})
            days.push_back({std::string(testsupport::shareKindName(kind)) +
                                (together ? "AtOnce" : "OneAfterTheOther"),
                            kind, together, together ? 3 : 1, true});
    return days;
}

class TwoPcsPickup : public RunProcesses, public ::testing::WithParamInterface<TwoPcsDay> {};

TEST_P(TwoPcsPickup, EveryLineGoesOnceAndTheLogStaysSound) {
    const TwoPcsDay& day = GetParam();
    testsupport::TwoPcShare share(day.kind);
    if (!share.whyNot().isEmpty()) GTEST_SKIP() << share.whyNot().toStdString();
    ASSERT_NE(service.port(), 0);
    constexpr int kLines = 6;
    std::map<QString, int> wired, logged;
    for (int f = 0; f < day.files; ++f) {
        QByteArray bytes;
        for (int i = f * kLines; i < (f + 1) * kLines; ++i) {
            bytes += QStringLiteral("F%1,%2,Patient %1,,Your results are in (%1)\r\n")
                         .arg(i)
                         .arg(mobile(i))
                         .toUtf8();
            wired[wire(i)] = 1;
            logged[mobile(i)] = 1;
        }
        if (f == 0 && day.refusedLine) bytes += "R1,12,Nobody,,Not a number\r\n";
        drop(share.server(), bytes, QStringLiteral("SilentSend%1.csv").arg(f + 1));
    }
    ClientStart a{newConfig(), share.pcA(), service.port()};
    a.child = "PickupChild.SendsTheDroppedFiles";
    ClientStart b{newConfig(), share.pcB(), service.port()};
    b.child = "PickupChild.SendsTheDroppedFiles";
    if (day.kind != testsupport::ShareKind::LocalDisk)
        b.otherPc = {&share, share.pcB(), QStringLiteral("pc-b"), QStringLiteral("+4m")};
    expectBothFinish(a, b, day.together);
    ASSERT_TRUE(platform::waitUntil([&] { return service.taken().size() >= wired.size(); }, 60000));
    EXPECT_EQ(perPhone(service.taken()), wired);
    EXPECT_EQ(sendFolder(share.server()),
              day.refusedLine ? QStringList{QStringLiteral("Refused SilentSend1.csv")}
                              : QStringList());
    // Looked at as the first PC sees it.
    EXPECT_EQ(sentItems(share.pcA()), logged);
    {
        platform::db::Connection cn;
        cn.open(share.pcA() + QStringLiteral("/SMSLog.MDB"));
        EXPECT_EQ(cn.query(QStringLiteral("PRAGMA quick_check")).text(QStringLiteral("quick_check")),
                  QStringLiteral("ok"));
    }
    platform::db::releaseIdleHandles();
    platform::db::backupDatabase(share.pcA() + QStringLiteral("/SMSLog.MDB"),
                                 share.pcA() + QStringLiteral("/SMSLog.BAK"));
    platform::db::Connection backup;
    backup.open(share.pcA() + QStringLiteral("/SMSLog.BAK"));
    EXPECT_EQ(backup.query(QStringLiteral("SELECT count(*) AS n FROM SentSMSMessage"))
                  .number(QStringLiteral("n")),
              qint64(logged.size()));
    backup.close();
    platform::db::releaseIdleHandles();
}

INSTANTIATE_TEST_SUITE_P(Days, TwoPcsPickup, ::testing::ValuesIn(twoPcsDays()),
                         [](const auto& info) { return info.param.name; });

struct HeldClaim {
    const char* name;
    const char* file;  // "Send1.csv" is shown for review, "SilentSend1.csv" goes unattended
    const char* step;  // where the first copy stays, alive, with the file claimed
};
void PrintTo(const HeldClaim& h, std::ostream* os) { *os << h.name; }
class HeldClaims : public PickupProcesses, public ::testing::WithParamInterface<HeldClaim> {
protected:
    HeldClaims() : PickupProcesses(QLatin1String(GetParam().file)) {}
};

// One copy has claimed the file and is still at it (her review window up, or the messages not
// kept yet) while a second copy of the program, on another desk, watches the same folder: the
// second sends nothing of it, however long the first takes; once the first is gone, the second
// takes the file up and every line goes once. Wrong before: a claim on a file to review was
// taken up as a stopped copy's once 30 s old, and a silent file's at once, so both desks showed
// or sent the same file and each message went twice.
TEST_P(HeldClaims, AClaimOfACopyStillAtWorkIsNeverTakenUp) {
    const HeldClaim h = GetParam();
    ASSERT_NE(service.port(), 0);
    QProcess first;
    startIn(newConfig(), QLatin1String(h.step)).start(first);
    QString firstOutput;
    ASSERT_TRUE(childtest::waitForMoment(first, firstOutput, [&](const QString& out) {
        return out.contains(QStringLiteral("STEP ") + QLatin1String(h.step));
    })) << firstOutput.toStdString();
    QElapsedTimer claimed;
    claimed.start();
    QProcess second;
    startIn(newConfig()).start(second);
    // Past the age at which a claim of a stopped copy is taken up, with the second copy looking
    // at the folder every few moments meanwhile.
    EXPECT_FALSE(platform::waitUntil([&] { return !service.taken().isEmpty(); },
                                     36000 - int(claimed.elapsed())))
        << service.taken().join(u' ').toStdString();
    killChild(first);
    QString secondOutput;
    EXPECT_TRUE(finishOf(second, secondOutput).startsWith(QStringLiteral("DONE finished")))
        << secondOutput.toStdString();
    expectEveryLineOnce(h.name);
    EXPECT_EQ(sendFolder(folder.path()), QStringList());
}

INSTANTIATE_TEST_SUITE_P(
    Copies, HeldClaims,
    ::testing::Values(HeldClaim{"ReviewWindowUp", "Send1.csv", "shown"},
                      HeldClaim{"SilentFileBeingKept", "SilentSend1.csv", "claimed"}),
    [](const ::testing::TestParamInfo<HeldClaim>& info) { return std::string(info.param.name); });

// The same across two PCs on a share, whose locks one PC does not see of the other's: her review
// window is up on the first PC while the second watches the folder; the second shows and sends
// nothing of the file while the first is at work, and once the first is gone (its claim's counter
// standing still) it takes the file up, and every line goes once. Wrong before: the claim was a
// lock of the first PC's alone, and the second took the file up as a stopped copy's and sent it.
class HeldClaimsOnAShare : public RunProcesses,
                           public ::testing::WithParamInterface<testsupport::ShareKind> {};

TEST_P(HeldClaimsOnAShare, AReviewOnOnePcIsNeverTakenUpByTheOther) {
    testsupport::TwoPcShare share(GetParam());
    if (!share.whyNot().isEmpty()) GTEST_SKIP() << share.whyNot().toStdString();
    ASSERT_NE(service.port(), 0);
    drop(share.server(), silentFile(FileLines), QStringLiteral("Send1.csv"));
    {
        platform::db::Connection cn;
        cn.open(share.pcA() + QStringLiteral("/SMSLog.MDB"));
    }
    platform::db::releaseIdleHandles();
    // Long beside the first PC's beat (a quarter of it), however slowly a loaded machine runs it.
    constexpr int kStale = 20;
    ClientStart a{newConfig(), share.pcA(), service.port()};
    a.child = "PickupChild.SendsTheDroppedFiles";
    a.stopAt = QStringLiteral("live:shown");
    a.staleAfter = kStale;
    QProcess first;
    a.start(first);
    QString firstOutput;
    ASSERT_TRUE(childtest::waitForMoment(first, firstOutput, [&](const QString& out) {
        return out.contains(QStringLiteral("STEP shown"));
    })) << firstOutput.toStdString();
    ClientStart b{newConfig(), share.pcB(), service.port()};
    b.child = "PickupChild.SendsTheDroppedFiles";
    b.staleAfter = kStale;
    b.otherPc = {&share, share.pcB(), QStringLiteral("pc-b"), QStringLiteral("+4m")};
    QProcess second;
    b.start(second);
    // Twice the while after which a claim whose counter stands is left behind, with the second
    // PC looking at the folder every few moments meanwhile.
    EXPECT_FALSE(platform::waitUntil([&] { return !service.taken().isEmpty(); }, 2 * kStale * 1000))
        << service.taken().join(u' ').toStdString();
    killChild(first);
    QString secondOutput;
    EXPECT_TRUE(finishOf(second, secondOutput).startsWith(QStringLiteral("DONE finished")))
        << secondOutput.toStdString();
    ASSERT_TRUE(platform::waitUntil([&] { return service.taken().size() >= FileLines; }, 60000));
    EXPECT_EQ(perPhone(service.taken()), eachOnce(FileLines, wire));
    EXPECT_EQ(sendFolder(share.server()), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Shares, HeldClaimsOnAShare,
                         ::testing::Values(testsupport::ShareKind::Bindfs,
                                           testsupport::ShareKind::Sshfs),
                         [](const auto& info) { return testsupport::shareKindName(info.param); });

}  // namespace pickupkept_test
