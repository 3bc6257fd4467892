// Every message the service acknowledged reaches the sent log once: when the program is killed
// in the middle of a batch and the rest is sent again after a restart, when SMSLog.MDB is
// replaced by another file while the batch is sent, and when two copies of the program send
// batches from one folder at once.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "client/messaging/FrmSendMessageArray.h"
#include "client/messaging/batchsend.h"
#include "client/records/smslogjournal.h"
#include "requestpeer.h"
#include "writelock.h"

using namespace requesttest;
namespace ui = platform::ui;

namespace {

// The killed program is this test program again, running only the batch below: "folder|port|
// first message id|count".
constexpr const char* kChildEnv = "ORLIMAR_KILLED_BATCH";

bool batchesIdle() { return !MSMS::BatchSends().busy() && MSMS::BatchSends().waiting() == 0; }

class KilledBatchChild : public ::testing::Test {
public:
    void TestBody() override {
        const QStringList args = QString::fromLocal8Bit(std::getenv(kChildEnv)).split(u'|');
        ASSERT_EQ(args.size(), 4);
        QDir::setCurrent(args[0]);
        MSMS::CurrentAccountValues account;
        account.AcNoText = QString::number(Account);
        account.Password = QStringLiteral("secret");
        account.SubAcNo = SubAccount;
        account.SubAcPassword = QStringLiteral("subpw");
        MSMS::ServerTableSlots servers;
        for (int s = 1; s <= 3; ++s) servers[s] = {QStringLiteral("0.0.0.0"), 0};
        servers[1] = {QStringLiteral("127.0.0.1"), args[1].toInt()};
        MSMS::ConversationLimits limits;
        messaging::Hosts hosts;
        MSMS::ConversationContext context;
        context.account = &account;
        context.servers = &servers;
        context.limits = &limits;
        context.hosts = &hosts;
        platform::ui::MsgBoxScript boxes;
        MSMS::SendBatch(BatchRecords(args[3].toInt(), args[2].toInt()), MSMS::BatchOptions{},
                        context);
        EXPECT_TRUE(platform::waitUntil(batchesIdle, 120000));
    }
};

// Only a child started by the test below has this test.
const bool childRegistered = [] {
    if (!std::getenv(kChildEnv)) return false;
    ::testing::RegisterTest("KilledBatchChild", "SendsItsBatch", nullptr, nullptr, __FILE__,
                            __LINE__, []() -> ::testing::Test* { return new KilledBatchChild; });
    return true;
}();

// A copy of the program sending a batch in its window, as the user sees it: "folder|port|first
// message id|count". It prints each box it shows on a line of its own after kBoxTag.
constexpr const char* kCopyEnv = "ORLIMAR_COPY_BATCH";
constexpr const char* kBoxTag = "box shown: ";

class CopyBatchChild : public PeerTest {
public:
    void TestBody() override {
        const QStringList args = QString::fromLocal8Bit(std::getenv(kCopyEnv)).split(u'|');
        ASSERT_EQ(args.size(), 4);
        QDir::setCurrent(args[0]);
        servers[1] = {QStringLiteral("127.0.0.1"), args[1].toInt()};
        // The sent log's own keeping, which the log held by a third program tests: no outbox
        // could keep the batch then.
        sendLaidOut(BatchRecords(args[3].toInt(), args[2].toInt()));
        EXPECT_TRUE(waitUnloaded<FrmSendMessageArray>(120000));
        EXPECT_TRUE(platform::waitUntil(batchesIdle, 10000));
        for (const QString& prompt : boxes.prompts())
            std::printf("%s%s\n", kBoxTag,
                        QString(prompt)
                            .replace(QStringLiteral("\r\n"), QStringLiteral(" / "))
                            .toUtf8()
                            .constData());
        std::fflush(stdout);
    }
};

const bool copyRegistered = [] {
    if (!std::getenv(kCopyEnv)) return false;
    ::testing::RegisterTest("CopyBatchChild", "SendsItsBatch", nullptr, nullptr, __FILE__, __LINE__,
                            []() -> ::testing::Test* { return new CopyBatchChild; });
    return true;
}();

class SentLogDurability : public PeerTest {
protected:
    SentLogDurability() {
        openSlots(1);
        platform::db::Connection cn;
        cn.open(QStringLiteral("SMSLog.MDB"));
        cn.close();
        platform::db::releaseIdleHandles();
    }
    // How often each message id of [first, first + count) is in the sent log.
    std::map<int, int> loggedCounts(int first, int count) {
        std::map<int, int> n;
        for (const QString& id : rows(QStringLiteral("SentSMSMessage"), {QStringLiteral("MsgID")},
                                      QStringLiteral("SentItemRecordNo")))
            if (id.toInt() >= first && id.toInt() < first + count) ++n[id.toInt()];
        return n;
    }
    // How often the service took each message id of [first, first + count).
    std::map<int, int> takenCounts(int first, int count) {
        std::map<int, int> n;
        for (const auto& m : peer.messages())
            if (m.line.msgId >= first && m.line.msgId < first + count) ++n[m.line.msgId];
        return n;
    }
    int linesReceived(int first, int count) {
        int n = 0;
        for (const QString& t : peer.requestTexts(1)) {
            const int id = testpeers::smsservice::parseRequestLine(t).msgId;
            n += id >= first && id < first + count ? 1 : 0;
        }
        return n;
    }
};

TEST_F(SentLogDurability, AKilledBatchSendsAtMostTheLineInFlightTwiceAndLogsEveryAcceptedOne) {
    constexpr int kRounds = 12;
    constexpr int kCount = 150;
    const quint32 seed = QRandomGenerator::system()->generate();
    QRandomGenerator random(seed);
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        const int first = 2000 + 200 * round;
        // A service answering at once, in half a millisecond's worth of event loop, and in 2 ms.
        peer.setAnswerDelay(round % 3 == 2 ? 2 : 0);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChildEnv), QStringLiteral("%1|%2|%3|%4")
                                                       .arg(folder.path())
                                                       .arg(peer.port(1))
                                                       .arg(first)
                                                       .arg(kCount));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=KilledBatchChild.SendsItsBatch")});
        ASSERT_TRUE(child.waitForStarted(10000));
        // Killed once the service has had a random number of its lines, at whatever point of
        // its work the program then is.
        const int killAt = 1 + static_cast<int>(random.bounded(kCount));
        ASSERT_TRUE(platform::waitUntil(
            [&] {
                return linesReceived(first, kCount) >= killAt ||
                       child.state() == QProcess::NotRunning;
            },
            90000));
        child.kill();
        ASSERT_TRUE(child.waitForFinished(10000));
        // The service reads what the program wrote before it died, then sees the connection go.
        ASSERT_TRUE(platform::waitUntil([&] { return peer.openConnections() == 0; }, 10000));

        // The line the service had last may have been in flight; every one before it was
        // acknowledged, and the program logged it before that last line went.
        const int received = linesReceived(first, kCount);
        ASSERT_GE(received, 1);
        // Restart: the journal goes into the log, and what the log lacks is sent again.
        records::ReplayJournal();
        std::map<int, int> logged = loggedCounts(first, kCount);
        for (int id = first; id < first + received - 1; ++id)
            EXPECT_EQ(logged[id], 1) << "acknowledged message " << id;
        std::vector<MSMS::MessageRecord> rest;
        for (MSMS::MessageRecord& r : BatchRecords(kCount, first))
            if (logged[r.MsgID] == 0) rest.push_back(r);
        if (!rest.empty()) {
            MSMS::SendBatch(std::move(rest), MSMS::BatchOptions{}, context);
            ASSERT_TRUE(platform::waitUntil(batchesIdle, 60000));
        }

        logged = loggedCounts(first, kCount);
        const std::map<int, int> taken = takenCounts(first, kCount);
        int twice = 0;
        for (int id = first; id < first + kCount; ++id) {
            EXPECT_EQ(logged[id], 1) << "message " << id;
            EXPECT_GE(taken.count(id) ? taken.at(id) : 0, 1) << "message " << id;
            if (taken.count(id) && taken.at(id) > 1) {
                ++twice;
                EXPECT_EQ(id, first + received - 1) << "only the line in flight goes twice";
            }
        }
        EXPECT_LE(twice, 1);
        EXPECT_EQ(records::JournalEntries(), 0);
    }
}

// Two copies of the program started in one folder (two computers in one shared folder), each
// sending a batch in its window, the second while the first one's is under way, with a service
// that answers at once; in one round of each pair the log is write-locked by a third program
// while the batches begin.
// ORLIMAR_TWO_COPIES_ROUNDS sets how many pairs of rounds run.
TEST_F(SentLogDurability, TwoCopiesSendingFromOneFolderLogEveryAcceptedMessageOnce) {
    const int rounds = qEnvironmentVariableIsSet("ORLIMAR_TWO_COPIES_ROUNDS")
                           ? qEnvironmentVariableIntValue("ORLIMAR_TWO_COPIES_ROUNDS")
                           : 2;
    constexpr int kCount = 2000;
    const QString log = folder.file(QStringLiteral("SMSLog.MDB"));
    for (int round = 0; round < 2 * rounds; ++round) {
        const bool locked = round % 2 == 1;
        SCOPED_TRACE(testing::Message() << "round " << round << (locked ? ", locked" : ""));
        const int firsts[2] = {100000 + 2 * kCount * round, 100000 + 2 * kCount * round + kCount};
        WriteLock lock;
        if (locked) lock.take(log);
        if (HasFatalFailure()) return;
        int lines[2] = {0, 0};  // the lines of each copy the service has taken
        const QMetaObject::Connection counting = QObject::connect(
            &peer, &testpeers::smsservice::SmsServicePeer::requestReceived, &peer,
            [&](const testpeers::smsservice::Request& r) {
                if (!r.text.startsWith(QLatin1String("01"))) return;
                const int id = testpeers::smsservice::parseRequestLine(r.text).msgId;
                for (int c = 0; c < 2; ++c)
                    lines[c] += id >= firsts[c] && id < firsts[c] + kCount ? 1 : 0;
            });
        std::unique_ptr<QProcess> copies[2];
        const auto finished = [&] {
            return copies[0]->state() == QProcess::NotRunning &&
                   copies[1]->state() == QProcess::NotRunning;
        };
        // The second copy starts once the first one's batch is half sent, so that the first
        // ends while the second is still sending.
        for (int c = 0; c < 2; ++c) {
            if (c == 1) {
                ASSERT_TRUE(platform::waitUntil(
                    [&] {
                        return lines[0] >= kCount / 2 || copies[0]->state() == QProcess::NotRunning;
                    },
                    120000));
            }
            copies[c] = std::make_unique<QProcess>();
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QString::fromLatin1(kCopyEnv), QStringLiteral("%1|%2|%3|%4")
                                                          .arg(folder.path())
                                                          .arg(peer.port(1))
                                                          .arg(firsts[c])
                                                          .arg(kCount));
            copies[c]->setProcessEnvironment(env);
            copies[c]->setProcessChannelMode(QProcess::SeparateChannels);
            copies[c]->start(QCoreApplication::applicationFilePath(),
                             {QStringLiteral("--gtest_filter=CopyBatchChild.SendsItsBatch")});
            ASSERT_TRUE(copies[c]->waitForStarted(10000));
        }
        if (locked) {
            // Held until the second batch is under way too.
            ASSERT_TRUE(
                platform::waitUntil([&] { return lines[1] >= kCount / 8 || finished(); }, 120000));
            lock.release();
        }
        ASSERT_TRUE(platform::waitUntil(finished, 180000));
        QObject::disconnect(counting);
        for (int c = 0; c < 2; ++c) {
            SCOPED_TRACE(testing::Message() << "copy " << c);
            EXPECT_EQ(copies[c]->exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(copies[c]->exitCode(), 0) << copies[c]->readAllStandardError().toStdString();
            QStringList told;
            for (const QByteArray& line : copies[c]->readAllStandardOutput().split('\n'))
                if (line.startsWith(kBoxTag))
                    told << QString::fromUtf8(line.mid(static_cast<int>(std::strlen(kBoxTag))));
            // Told either that all went into the log, or how many wait in its journal.
            ASSERT_EQ(told.size(), 1) << told.join(u'|').toStdString();
            EXPECT_TRUE(told.first() == QStringLiteral("SMS Send completed. All messages sent.") ||
                        told.first().startsWith(
                            QStringLiteral("SMS Send completed. %1 messages sent. / ").arg(kCount)))
                << told.first().toStdString();
        }
        // What a copy left waiting goes in at the next start.
        records::ReplayJournal();
        for (const int first : firsts) {
            const std::map<int, int> logged = loggedCounts(first, kCount);
            const std::map<int, int> taken = takenCounts(first, kCount);
            int missing = 0;
            int twice = 0;
            for (int id = first; id < first + kCount; ++id) {
                ASSERT_EQ(taken.count(id) ? taken.at(id) : 0, 1) << "message " << id;
                const int n = logged.count(id) ? logged.at(id) : 0;
                missing += n == 0 ? 1 : 0;
                twice += n > 1 ? 1 : 0;
            }
            EXPECT_EQ(missing, 0) << "accepted messages from " << first << " missing in the log";
            EXPECT_EQ(twice, 0) << "accepted messages from " << first << " logged twice";
        }
        EXPECT_EQ(records::JournalEntries(), 0);
    }
}

// SMSLog.MDB replaced while the batch is sent, as a restore or a sync tool does.
struct ReplacementCase {
    const char* name;
    bool database;  // a database of the program (a restored copy), or a file that is none
};

void PrintTo(const ReplacementCase& c, std::ostream* os) { *os << c.name; }

class ReplacedLog : public SentLogDurability,
                    public ::testing::WithParamInterface<ReplacementCase> {};

TEST_P(ReplacedLog, TheRowsGoToTheFileNowAtThePathOrElseToTheJournal) {
    constexpr int kCount = 120;
    const QString log = folder.file(QStringLiteral("SMSLog.MDB"));
    const QString replacement = folder.file(QStringLiteral("replacement.MDB"));
    if (GetParam().database) {
        ASSERT_TRUE(QFile::copy(log, replacement));  // an empty log, as a backup could be
    } else {
        QFile f(replacement);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("Synced notes, not a database. ").repeated(100));
    }
    peer.setAnswerDelay(2);
    int lines = 0;
    QObject::connect(&peer, &testpeers::smsservice::SmsServicePeer::requestReceived, &peer,
                     [&](const testpeers::smsservice::Request& r) {
                         if (!r.text.startsWith(QLatin1String("01")) || ++lines != kCount / 3)
                             return;
                         QFile::remove(log + QStringLiteral("-wal"));
                         QFile::remove(log + QStringLiteral("-shm"));
                         ASSERT_EQ(::rename(QFile::encodeName(replacement).constData(),
                                            QFile::encodeName(log).constData()),
                                   0);
                     });
    MSMS::SendBatch(BatchRecords(kCount, 500), MSMS::BatchOptions{.show = true}, context);
    ASSERT_TRUE(platform::waitUntil(batchesIdle, 60000));
    ASSERT_GE(lines, kCount / 3);
    EXPECT_EQ(peer.messages().size(), kCount);

    if (GetParam().database) {
        const std::map<int, int> logged = loggedCounts(500, kCount);
        for (int id = 500; id < 500 + kCount; ++id)
            EXPECT_EQ(logged.count(id) ? logged.at(id) : 0, 1) << id;
        EXPECT_EQ(records::JournalEntries(), 0);
        EXPECT_EQ(boxes.prompts(),
                  QStringList{QStringLiteral("SMS Send completed. All messages sent.")});
    } else {
        // Nothing of the batch is in the file now at the path: all of it waits in the journal.
        EXPECT_EQ(records::JournalEntries(), kCount);
        ASSERT_EQ(boxes.prompts().size(), 1) << boxes.prompts().join(u'|').toStdString();
        EXPECT_TRUE(boxes.prompts().first().startsWith(
            QStringLiteral("SMS Send completed. %1 messages sent.\r\n%1 of them could not be "
                           "written to the Sent Items log (")
                .arg(kCount)))
            << boxes.prompts().first().toStdString();
    }
}

const ReplacementCase kReplacements[] = {
    {"RestoredCopy", true},
    {"NotADatabase", false},
};

INSTANTIATE_TEST_SUITE_P(Replacements, ReplacedLog, ::testing::ValuesIn(kReplacements),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
