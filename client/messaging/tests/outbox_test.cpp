// The outbox every sending window hands its messages to: each line built once from its record,
// the batch sent by the context given, and nothing kept in a queue beside the batch.
#include "client/messaging/outbox.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>
#include <map>

#include "client/messaging/FrmSendMessageArray.h"
#include "client/records/basGeneral.h"
#include "client/records/databasefiles.h"
#include "client/records/foldernames.h"
#include "client/records/historytrim.h"
#include "client/records/settingsapp.h"
#include "platform/settings/settings.h"
#include "platform/testsupport/noticestold.h"
#include "requestpeer.h"

using namespace requesttest;
namespace ui = platform::ui;

namespace {

class Outbox : public PeerTest {
protected:
    Outbox() {
        // The program's own tables point nowhere: whatever reaches the peer went by the context.
        for (int s = 1; s <= MSMS::ServerTableSlots::Count; ++s)
            MSMS::ServerTable()[s] = {QStringLiteral("0.0.0.0"), 0};
        MSMS::CurrentAccount() = MSMS::CurrentAccountValues();
        MSMS::CurrentAccount().CountryZone = account.CountryZone;
    }

    // A message as a sending window fills it: no request line yet.
    static MSMS::MessageRecord message(int id) {
        MSMS::MessageRecord r;
        r.MsgType = 2;
        r.AcNo = Account;
        r.SubAcNo = SubAccount;
        r.Password = QStringLiteral("secret");
        r.SubAcPassword = QStringLiteral("subpw");
        r.MsgID = id;
        r.ProgramCode = MSMS::ProgramCode;
        r.ToPhone = QStringLiteral("0412%1").arg(id, 6, 10, QLatin1Char('0'));
        r.ToName = QStringLiteral("Name %1").arg(id);
        r.Message = QStringLiteral("Message %1").arg(id);
        return r;
    }
    static QString lineOf(const MSMS::MessageRecord& r) {
        QString line;
        EXPECT_TRUE(MSMS::BuildRequestRecord(1, r, line));
        return line;
    }
    bool waitIdle(int ms = 15000) {
        return platform::waitUntil([] { return !MSMS::BatchSends().busy(); }, ms);
    }
    // Every batch of hers ended, and what her runs kept sent or given up.
    static bool waitRunsEnded() {
        return platform::waitUntil(
            [] {
                return records::KeptOutbox::Unfinished(MSMS::BatchRunKind).isEmpty() &&
                       !MSMS::BatchSends().busy();
            },
            60000);
    }
    // Her batch is kept, stopped, and she was told that it waits.
    static bool waitKeptAndTold(const ui::MsgBoxScript& script) {
        return platform::waitUntil(
            [&] {
                return !records::KeptOutbox::Unfinished(MSMS::BatchRunKind).isEmpty() &&
                       !MSMS::BatchSends().busy() &&
                       script.prompts().join(u'|').contains(QLatin1String("not sent yet"));
            },
            30000);
    }
    // The bytes of `copy` written over SMSLog.MDB in place, as cp does: the same node.
    static void writeOverLog(const QString& copy) {
        QFile from(copy);
        ASSERT_TRUE(from.open(QIODevice::ReadOnly));
        const QByteArray bytes = from.readAll();
        QFile log(QStringLiteral("SMSLog.MDB"));
        ASSERT_TRUE(log.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(log.write(bytes), bytes.size());
    }
    // Every connection ends at the first line, until the test clears the faults. With `takenFirst`
    // > 0 the first connection takes that many lines, the last of them without its answer, and
    // once her batch has told how it broke nothing more gets through.
    void breakUntilBack(ui::MsgBoxScript& script, int takenFirst) {
        peer.clearFaults();
        if (takenFirst == 0) {
            peer.addDrop(testpeers::smsservice::DropRule{1, false, 0, -1});
            return;
        }
        testpeers::smsservice::AnswerRule lost;
        lost.code = 1;
        lost.skip = takenFirst - 1;
        lost.uses = 1;
        lost.text = QString();
        lost.closeAfterMs = 0;
        peer.addRule(lost);
        script.onShow([this, broke = false](const ui::ShownBox&) mutable {
            if (!std::exchange(broke, true))
                peer.addDrop(testpeers::smsservice::DropRule{1, false, 0, -1});
        });
    }
};

TEST_F(Outbox, EachLineIsBuiltFromItsRecordAndGoesByTheContextWithNoQueueBeside) {
    openSlots(1);
    const std::vector<MSMS::MessageRecord> records{message(801), message(802)};
    const auto refused = MSMS::SendMessages(records, MSMS::BatchOptions{3, true, false, true},
                                            context, MSMS::OnRefusedLine::SendNothing);
    EXPECT_TRUE(refused.empty());
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(peer.requestTexts(1), (QStringList{lineOf(records[0]), lineOf(records[1])}));
    // The records went with the batch, and it left one blank record at its end.
    ASSERT_EQ(finishedQueues.size(), 1u);
    ASSERT_EQ(finishedQueues[0].size(), 1u);
    EXPECT_EQ(finishedQueues[0][0].MsgID, 0);
    EXPECT_FALSE(ui::Forms::isLoaded<FrmSendMessageArray>());
}

TEST_F(Outbox, ALineThatCannotBeLaidOutStopsTheBatchOrIsLeftOutAsTheSenderChooses) {
    struct Case {
        const char* name;
        MSMS::OnRefusedLine onRefused;
        QStringList sent;  // message ids that reached the service
    };
    const std::vector<Case> cases{
        {"send nothing", MSMS::OnRefusedLine::SendNothing, {}},
        {"send the rest", MSMS::OnRefusedLine::SendTheRest, {"811", "813"}},
    };
    openSlots(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = static_cast<int>(peer.requestTexts(1).size());
        std::vector<MSMS::MessageRecord> records{message(811), message(812), message(813)};
        records[1].CallBack = QString(26, u'1');  // wider than its column
        const auto refused = MSMS::SendMessages(records, MSMS::BatchOptions{3, true, false, true},
                                                context, c.onRefused);
        ASSERT_EQ(refused.size(), 1u);
        EXPECT_EQ(refused[0].index, 1);
        EXPECT_EQ(refused[0].toPhone, records[1].ToPhone);
        EXPECT_TRUE(refused[0].why.contains(QLatin1String("callback")));
        ASSERT_TRUE(waitIdle());
        const QStringList lines = peer.requestTexts(1);
        QStringList expected;
        for (const auto& r : records)
            if (c.sent.contains(QString::number(r.MsgID))) expected << lineOf(r);
        EXPECT_EQ(lines.mid(before), expected);
    }
}

// Whatever window hands it over, a message the gate stops is named and never reaches the
// service; the rest go or stay as the sender chose.
TEST_F(Outbox, TheGateStopsWhatMayNotGoAndNamesIt) {
    struct Case {
        const char* what;
        void (*spoil)(MSMS::MessageRecord&);
        const char* why;
    };
    const std::vector<Case> cases{
        {"no number", [](MSMS::MessageRecord& r) { r.ToPhone.clear(); }, "no phone number"},
        {"empty text", [](MSMS::MessageRecord& r) { r.Message.clear(); }, "empty"},
        {"^Z in the text", [](MSMS::MessageRecord& r) { r.Message += QChar(0x1A); },
         "control characters (U+001A)"},
        {"emoji", [](MSMS::MessageRecord& r) { r.Message += QStringLiteral("\U0001F600"); },
         "cannot carry: \U0001F600 (U+1F600)"},
    };
    openSlots(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto onRefused :
             {MSMS::OnRefusedLine::SendNothing, MSMS::OnRefusedLine::SendTheRest}) {
            const int before = static_cast<int>(peer.requestTexts(1).size());
            std::vector<MSMS::MessageRecord> records{message(821), message(822)};
            c.spoil(records[0]);
            const auto refused = MSMS::SendMessages(
                records, MSMS::BatchOptions{3, true, false, true}, context, onRefused);
            ASSERT_EQ(refused.size(), 1u);
            EXPECT_EQ(refused[0].index, 0);
            EXPECT_TRUE(refused[0].why.contains(QString::fromUtf8(c.why)))
                << refused[0].why.toStdString();
            ASSERT_TRUE(waitIdle());
            const QStringList sent = peer.requestTexts(1).mid(before);
            EXPECT_EQ(sent, onRefused == MSMS::OnRefusedLine::SendNothing
                                ? QStringList()
                                : QStringList{lineOf(records[1])});
        }
    }
}

// A batch she sent that stops part-way keeps what did not go, and its run sends that later on
// its own: the box that tells the stop says so, or she sends them again and they reach their
// people twice. Each row stops a batch of five in its own way.
TEST_F(Outbox, AStoppedBatchSaysThatWhatItKeepsGoesOnItsOwn) {
    struct Case {
        const char* name;
        AnswerRule rule;
        QString stop;  // how the box that tells the stop begins
        bool thirdRefused = false;
    };
    const std::vector<Case> cases{
        // Words the program does not know hold every message after it.
        {"the third refused",
         AnswerRule{.code = 1, .skip = 2, .uses = 1, .text = QStringLiteral("01 Error Service busy")},
         QStringLiteral("2 Sent IMPORTANT : Error Service busy")},
        {"the second acknowledged twice",
         AnswerRule{.code = 1, .skip = 1, .uses = 1, .againMs = 30},
         QStringLiteral("The service answered one message twice")},
        // The third is refused; its refusal comes where the fourth's answer is awaited, and,
        // asked, the service says it does not have the third, whose row the doubled
        // acknowledgement had written. Once the batch stopped it takes the third again.
        {"the second acknowledged twice, the third refused",
         AnswerRule{.code = 1, .skip = 1, .uses = 1, .againMs = 30},
         QStringLiteral("The service answered one message twice"), true},
    };
    openSlots(1);
    MSMS::OutboxRun::SetRetryDelays(200, 1000);
    int id = 7001;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui::MsgBoxScript script;
        peer.clearFaults();
        peer.addRule(c.rule);
        const QString third = QStringLiteral("61412%1").arg(id + 2, 6, 10, QLatin1Char('0'));
        if (c.thirdRefused) {
            peer.refuseNumber(third, QStringLiteral("Try again later"));
            script.onShow([&](const ui::ShownBox& box) {
                if (box.prompt.startsWith(c.stop)) peer.refuseNumber(third, QString());
            });
        }
        std::vector<MSMS::MessageRecord> records;
        for (int i = 0; i < 5; ++i) records.push_back(message(id + i));
        sendBatch(records);  // shown, as the Send pane sends
        ASSERT_TRUE(waitRunsEnded());
        const QString said = script.prompts().join(u'|');
        QString stopBox;
        for (const QString& p : script.prompts())
            if (p.startsWith(c.stop)) stopBox = p;
        EXPECT_TRUE(stopBox.contains(
            QStringLiteral("not sent yet: they are kept, and the program sends them on its own")))
            << said.toStdString();
        EXPECT_FALSE(stopBox.contains(QStringLiteral("were not sent.")));
        // The run went on by itself: the service holds each of the five once.
        std::map<int, int> taken;
        for (const auto& m : peer.messages())
            if (m.line.msgId >= id && m.line.msgId < id + 5) ++taken[m.line.msgId];
        EXPECT_EQ(taken,
                  (std::map<int, int>{{id, 1}, {id + 1, 1}, {id + 2, 1}, {id + 3, 1}, {id + 4, 1}}))
            << said.toStdString();
        // One Sent Items row for each, and none for a message the service does not have.
        std::map<int, int> rows;
        {
            platform::db::Connection cn;
            cn.open(QStringLiteral("SMSLog.MDB"));
            for (auto rs = cn.query(QStringLiteral("SELECT MsgID FROM SentSMSMessage WHERE MsgID "
                                                   ">= ? AND MsgID < ?"),
                                    {id, id + 5});
                 !rs.eof(); rs.moveNext())
                ++rows[static_cast<int>(rs.number(QStringLiteral("MsgID")))];
        }
        EXPECT_EQ(rows, taken) << said.toStdString();
        id += 10;
    }
    MSMS::OutboxRun::SetRetryDelays(5000, 120000);
}

// A message the service refuses for its own number or text is named in the box that stops her
// batch, by the person and the number, and it is not among those the program sends later on its
// own: it would only be refused again. Refused for the account, every message left waits.
TEST_F(Outbox, HerBatchStoppedAtARefusedNumberNamesItAndKeepsOnlyTheRest) {
    struct Case {
        const char* name;
        QString why;        // the service's words for the second of three
        bool wholeAccount;  // the service takes nothing more until the box is up, then all
        QString named;      // the box's line naming the refused one; "" none
        QString keptNote;   // how the box tells what goes on its own
    };
    const std::vector<Case> cases{
        {"the number barred", QStringLiteral("Number barred"), false,
         QStringLiteral("Message 2, to Name 7102 (0412007102), was not sent: the SMS service "
                        "refused the number."),
         QStringLiteral("The other one was not sent yet: it is kept")},
        {"the text refused", QStringLiteral("Message text too long"), false,
         QStringLiteral("Message 2, to Name 7112 (0412007112), was not sent: the SMS service "
                        "refused the text."),
         QStringLiteral("The other one was not sent yet: it is kept")},
        {"no credit", QStringLiteral("Insufficient credit"), true, QString(),
         QStringLiteral("The other 2 were not sent yet: they are kept")},
    };
    openSlots(1);
    MSMS::OutboxRun::SetRetryDelays(200, 1000);
    int id = 7101;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui::MsgBoxScript script;
        peer.clearFaults();
        const QString second = QStringLiteral("61412%1").arg(id + 1, 6, 10, QLatin1Char('0'));
        if (c.wholeAccount) {
            peer.setMessageLimit(static_cast<int>(peer.messages().size()) + 1, c.why);
            script.onShow([&](const ui::ShownBox&) { peer.setMessageLimit(-1, QString()); });
        } else {
            peer.refuseNumber(second, c.why);
        }
        std::vector<MSMS::MessageRecord> records;
        for (int i = 0; i < 3; ++i) records.push_back(message(id + i));
        sendBatch(records);  // shown, as the Send pane sends
        ASSERT_TRUE(waitRunsEnded());
        peer.refuseNumber(second, QString());
        const QString said = script.prompts().join(u'|');
        ASSERT_FALSE(script.prompts().isEmpty());
        const QStringList box = script.prompts().first().split(QStringLiteral("\r\n"));
        EXPECT_EQ(box.value(0), QStringLiteral("1 Sent IMPORTANT : Error ") + c.why)
            << said.toStdString();
        EXPECT_EQ(box.size(), c.named.isEmpty() ? 2 : 3) << said.toStdString();
        if (!c.named.isEmpty()) {
            EXPECT_EQ(box.value(1), c.named);
        }
        EXPECT_TRUE(box.last().startsWith(c.keptNote)) << said.toStdString();
        // Told once: no later notice names the refused one again.
        EXPECT_EQ(said.count(QStringLiteral("Name %1").arg(id + 1)), c.named.isEmpty() ? 0 : 1)
            << said.toStdString();
        std::map<int, int> taken;
        for (const auto& m : peer.messages())
            if (m.line.msgId >= id && m.line.msgId < id + 3) ++taken[m.line.msgId];
        std::map<int, int> want{{id, 1}, {id + 2, 1}};
        if (c.wholeAccount) want[id + 1] = 1;
        EXPECT_EQ(taken, want) << said.toStdString();
        // A number refused for itself went to the service once only.
        int secondSent = 0;
        for (const QString& t : peer.requestTexts(1))
            if (testpeers::smsservice::parseRequestLine(t).msgId == id + 1) ++secondSent;
        EXPECT_EQ(secondSent, c.wholeAccount ? 2 : 1);
        id += 10;
    }
    MSMS::OutboxRun::SetRetryDelays(5000, 120000);
}

// Her own batch kept because the connection broke at its first line goes on its own only until the
// last moment the settings give it ([Options] KeptSendHours from when she sent it): the service
// back within it, each goes once; back only after it, none goes and she is told how many were
// not sent, each named.
TEST_F(Outbox, HerKeptBatchGoesOnlyUntilItsLastMoment) {
    struct Case {
        const char* name;
        int backAfterHours;  // when the service takes messages again, by the run's clock
        bool sent;
        int count = 3;
        const char* told = "3 messages whose moment had gone by were not sent:";
        // What her box says once the batch is kept: a lone message is the one in doubt.
        const char* kept = "at the latest";
        // > 0: the first connection takes the lines up to this one, the last of them without
        // its answer; it is found taken once the service is back, and only the others expire.
        int takenFirst = 0;
        // What she is told at the end of the run: its whole text, or none (empty).
        const char* ended = "";
    };
    const std::vector<Case> cases{
        {"back within its last moment", 1, true, 3, "", "at the latest", 0,
         "The messages that were waiting have now been sent."},
        {"one message, back within its last moment", 1, true, 1, "", "is asked whether it has it",
         0, "1 message that was waiting has now been sent."},
        {"back after its last moment", 3, false},
        {"one message, back after its last moment", 3, false, 1,
         "1 message whose moment had gone by was not sent:", "is asked whether it has it"},
        {"the first in doubt and found taken, the rest after their last moment", 3, false, 3,
         "2 messages whose moment had gone by were not sent:", "at the latest", 1,
         "1 of the 3 messages that were waiting has now been sent. The other 2 were not "
         "sent: their moment went by."},
        {"the first in doubt and found taken, the other after its last moment", 3, false, 2,
         "1 message whose moment had gone by was not sent:", "(after that it is not sent)", 1,
         "1 of the 2 messages that were waiting has now been sent. The other one was not "
         "sent: its moment went by."}};
    openSlots(1);
    platform::settings::SaveSetting(SettingsApp, QStringLiteral("Options"),
                                    QStringLiteral("KeptSendHours"), QStringLiteral("2"));
    MSMS::OutboxRun::SetRetryDelays(100, 400);
    int id = 7101;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui::MsgBoxScript script;
        MSMS::OutboxRun::SetClock({});
        breakUntilBack(script, c.takenFirst);
        std::vector<MSMS::MessageRecord> records;
        for (int i = 0; i < c.count; ++i) records.push_back(message(id + i));
        sendBatch(records);
        ASSERT_TRUE(platform::waitUntil(
            [&] {
                return !records::KeptOutbox::Unfinished(MSMS::BatchRunKind).isEmpty() &&
                       !MSMS::BatchSends().busy() &&
                       script.prompts().join(u'|').contains(QLatin1String(c.kept));
            },
            30000))
            << script.prompts().join(u'|').toStdString();
        const QDateTime back = QDateTime::currentDateTime().addSecs(c.backAfterHours * 3600);
        MSMS::OutboxRun::SetClock([back] { return back; });
        peer.clearFaults();
        ASSERT_TRUE(platform::waitUntil(
            [] {
                return records::KeptOutbox::Unfinished(MSMS::BatchRunKind).isEmpty() &&
                       !MSMS::BatchSends().busy();
            },
            30000))
            << script.prompts().join(u'|').toStdString();
        ASSERT_TRUE(testsupport::settled());
        std::map<int, int> taken;
        for (const auto& m : peer.messages())
            if (m.line.msgId >= id && m.line.msgId < id + c.count) ++taken[m.line.msgId];
        std::map<int, int> once;
        for (int i = 0; i < c.count; ++i) once[id + i] = 1;
        std::map<int, int> before;
        for (int i = 0; i < c.takenFirst; ++i) before[id + i] = 1;
        EXPECT_EQ(taken, c.sent ? once : before);
        const QStringList expired =
            script.prompts().filter(QStringLiteral("whose moment had gone by"));
        if (c.sent) {
            EXPECT_TRUE(expired.isEmpty()) << expired.join(u'|').toStdString();
        } else {
            ASSERT_EQ(expired.size(), 1) << script.prompts().join(u'|').toStdString();
            EXPECT_TRUE(expired[0].startsWith(QLatin1String(c.told))) << expired[0].toStdString();
            for (int i = 0; i < c.count; ++i)
                EXPECT_EQ(expired[0].contains(QStringLiteral("Name %1").arg(id + i)),
                          i >= c.takenFirst)
                    << expired[0].toStdString();
        }
        // What she hears as the run ends says what became of what waited, never "sent" of
        // what was not.
        const QStringList ended = script.prompts().filter(QStringLiteral("now been sent"));
        EXPECT_EQ(ended, *c.ended ? QStringList{QLatin1String(c.ended)} : QStringList())
            << script.prompts().join(u'|').toStdString();
        id += 10;
    }
    MSMS::OutboxRun::SetClock({});
    MSMS::OutboxRun::SetRetryDelays(5000, 120000);
    platform::settings::DeleteSetting(SettingsApp, QStringLiteral("Options"),
                                      QStringLiteral("KeptSendHours"));
}

// SMSLog.MDB put back from a copy made before her batch (written over in place, or renamed over
// it) while the batch waits for the service: the run's record is gone from the file, but what
// waited still goes, each once; one that had reached the service is asked about, not sent again.
TEST_F(Outbox, AKeptBatchStillGoesOnceWhenItsLogIsPutBackFromAnOlderCopy) {
    struct Case {
        const char* name;
        bool inPlace;    // the copy's bytes written over the file, as cp does; else renamed over
        int takenFirst;  // > 0: the first connection takes this many, the last without an answer
    };
    const std::vector<Case> cases{
        {"written over in place", true, 0},
        {"renamed over", false, 0},
        {"written over in place, the first in doubt", true, 1},
    };
    openSlots(1);
    MSMS::OutboxRun::SetRetryDelays(100, 400);
    int id = 7201;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui::MsgBoxScript script;
        const QString older = QStringLiteral("older-%1.mdb").arg(id);
        {
            platform::db::Connection cn;
            cn.open(QStringLiteral("SMSLog.MDB"));
            cn.execute(QStringLiteral("VACUUM INTO ?"), {older});
        }
        breakUntilBack(script, c.takenFirst);
        std::vector<MSMS::MessageRecord> records;
        for (int i = 0; i < 3; ++i) records.push_back(message(id + i));
        sendBatch(records);
        ASSERT_TRUE(waitKeptAndTold(script)) << script.prompts().join(u'|').toStdString();
        const qint64 logBefore = QFileInfo(basGeneral::ProgramLogPath()).size();
        QFile copy(older);
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        const QByteArray bytes = copy.readAll();
        if (c.inPlace) {
            ASSERT_NO_FATAL_FAILURE(writeOverLog(older));
        } else {
            QFile put(QStringLiteral("SMSLog.MDB.put"));
            ASSERT_TRUE(put.open(QIODevice::WriteOnly));
            ASSERT_EQ(put.write(bytes), bytes.size());
            put.close();
            ASSERT_EQ(std::rename("SMSLog.MDB.put", "SMSLog.MDB"), 0);
        }
        peer.clearFaults();
        const auto taken = [&] {
            std::map<int, int> n;
            for (const auto& m : peer.messages())
                if (m.line.msgId >= id && m.line.msgId < id + 3) ++n[m.line.msgId];
            return n;
        };
        const std::map<int, int> once{{id, 1}, {id + 1, 1}, {id + 2, 1}};
        ASSERT_TRUE(platform::waitUntil(
            [&] {
                return taken().size() == once.size() &&
                       records::KeptOutbox::Unfinished(MSMS::BatchRunKind).isEmpty() &&
                       !MSMS::BatchSends().busy();
            },
            30000))
            << script.prompts().join(u'|').toStdString();
        ASSERT_TRUE(testsupport::settled());
        EXPECT_EQ(taken(), once) << script.prompts().join(u'|').toStdString();
        // Kept again, they go at once: no try waits on a database that opened.
        QFile programLog(basGeneral::ProgramLogPath());
        ASSERT_TRUE(programLog.open(QIODevice::ReadOnly));
        programLog.seek(std::max<qint64>(0, logBefore));
        EXPECT_FALSE(QString::fromUtf8(programLog.readAll())
                         .contains(QStringLiteral("database cannot be opened")));
        // She hears that the file was put back and that what waited goes all the same.
        EXPECT_EQ(script.prompts().filter(QStringLiteral("keeps them in it again")).size(), 1)
            << script.prompts().join(u'|').toStdString();
        id += 10;
    }
    MSMS::OutboxRun::SetRetryDelays(5000, 120000);
}

// A group batch kept while the service is away is kept again only in the very log it was kept
// in. A working folder made current meanwhile (another practice's, with its own log and groups)
// never gets the run, nor sends it to the members its groups hold under the same keys: the run
// waits in its own folder and goes from there, once, to its own people. The program's own work
// on the log while the batch waits (the daily backup, the log's upkeep) is no put back either.
TEST_F(Outbox, AKeptGroupBatchIsKeptAgainOnlyInTheLogItWasKeptIn) {
    enum class Change { PutBackInPlace, OtherFolder, DailyBackup, Upkeep };
    struct Case {
        const char* name;
        Change change;
        bool toldPutBack;  // she is told the log was put back and what waited is kept again
    };
    const std::vector<Case> cases{
        {"an older copy written over the log", Change::PutBackInPlace, true},
        {"another practice's folder made the working folder", Change::OtherFolder, false},
        {"the daily backup made", Change::DailyBackup, false},
        {"the log's upkeep", Change::Upkeep, false},
    };
    openSlots(1);
    MSMS::OutboxRun::SetRetryDelays(100, 400);
    const QString home = QDir::currentPath();
    // Group 1 of a folder: the members `first`.. with numbers under `prefix`.
    const auto makeGroup = [](const QString& prefix, int first) {
        platform::db::Connection cn;
        cn.open(QStringLiteral("Groups.MDB"), true);
        cn.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS [G1] ([ClientID] INTEGER, [Surname] "
                                  "TEXT, [Firstname] TEXT, [MobilePhone] TEXT)"));
        for (int i = 0; i < 3; ++i)
            cn.execute(QStringLiteral("INSERT INTO [G1] VALUES (?, ?, ?, ?)"),
                       {first + i, QStringLiteral("Name"), QString::number(first + i),
                        prefix + QStringLiteral("%1").arg(first + i, 6, 10, QLatin1Char('0'))});
    };
    const auto countIn = [](const QString& sql, const QVariantList& params) {
        platform::db::Connection cn;
        cn.open(QStringLiteral("SMSLog.MDB"));
        for (const char* table : {"OutboxRun", "SentSMSMessage"})
            if (sql.contains(QLatin1String(table)) && !cn.tableExists(QLatin1String(table)))
                return qint64(0);
        auto rs = cn.query(sql, params);
        return rs.eof() ? qint64(-1) : rs.number(QStringLiteral("n"));
    };
    int id = 7301;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QDir::setCurrent(home));
        ui::MsgBoxScript script;
        makeGroup(QStringLiteral("0412"), id);
        const QString older = QStringLiteral("older-%1.mdb").arg(id);
        {
            platform::db::Connection cn;
            cn.open(QStringLiteral("SMSLog.MDB"));
            cn.execute(QStringLiteral("VACUUM INTO ?"), {older});
        }
        breakUntilBack(script, 0);
        std::vector<MSMS::MessageRecord> records;
        std::vector<QString> members;
        for (int i = 0; i < 3; ++i) {
            records.push_back(message(id + i));
            members.push_back(MSMS::MemberKey(1, id + i));
        }
        requestWindow<FrmSendMessageArray>();
        MSMS::SendMemberMessages(records, members, MSMS::BatchOptions{3, true, true, true},
                                 context, MSMS::OnRefusedLine::SendNothing);
        ASSERT_TRUE(waitKeptAndTold(script)) << script.prompts().join(u'|').toStdString();
        const QString key = records::KeptOutbox::Unfinished(MSMS::BatchRunKind).value(0);
        const QString other = QDir(home).filePath(QStringLiteral("other-%1").arg(id));
        switch (c.change) {
            case Change::PutBackInPlace:
                ASSERT_NO_FATAL_FAILURE(writeOverLog(older));
                break;
            case Change::OtherFolder: {
                // Her other practice: its own log, and its own people under the same keys.
                ASSERT_TRUE(QDir().mkpath(other));
                ASSERT_TRUE(QDir::setCurrent(other));
                makeGroup(QStringLiteral("0413"), id);
                platform::db::Connection cn;
                cn.open(QStringLiteral("SMSLog.MDB"), true);
                break;
            }
            case Change::DailyBackup:
                platform::db::backupDatabase(records::SmsLogFile, *records::WorkingFolderFiles(),
                                             records::SmsLogBackupFile);
                break;
            case Change::Upkeep:
                records::LogUpkeep();
                break;
        }
        peer.clearFaults();
        // Whoever got a message of this row: her members and the other folder's share keys.
        const auto taken = [&] {
            std::map<QString, int> n;
            for (const auto& m : peer.messages())
                for (int i = 0; i < 3; ++i)
                    if (m.line.phone.endsWith(
                            QStringLiteral("%1").arg(id + i, 6, 10, QLatin1Char('0'))))
                        ++n[m.line.phone];
            return n;
        };
        if (c.change == Change::OtherFolder) {
            // The run stops here, leaving this folder as it found it and sending nothing ...
            ASSERT_TRUE(platform::waitUntil(
                [&] { return !MSMS::OutboxRun::Running(key) && !MSMS::BatchSends().busy(); },
                30000))
                << script.prompts().join(u'|').toStdString();
            ASSERT_TRUE(testsupport::settled());
            EXPECT_EQ(countIn(QStringLiteral("SELECT COUNT(*) AS n FROM OutboxRun"), {}), 0);
            EXPECT_EQ(countIn(QStringLiteral("SELECT COUNT(*) AS n FROM SentSMSMessage"), {}), 0);
            EXPECT_EQ(taken(), (std::map<QString, int>{}));
            // ... and goes on from its own folder once the program works there again.
            ASSERT_TRUE(QDir::setCurrent(home));
            EXPECT_EQ(MSMS::OutboxRun::ResumeWaiting(MSMS::BatchRunKind, context), 1);
        }
        ASSERT_TRUE(platform::waitUntil(
            [&] {
                return taken().size() >= 3 &&
                       records::KeptOutbox::Unfinished(MSMS::BatchRunKind).isEmpty() &&
                       !MSMS::BatchSends().busy();
            },
            30000))
            << script.prompts().join(u'|').toStdString();
        ASSERT_TRUE(testsupport::settled());
        const std::map<QString, int> ownPeopleOnce{
            {QStringLiteral("61412%1").arg(id, 6, 10, QLatin1Char('0')), 1},
            {QStringLiteral("61412%1").arg(id + 1, 6, 10, QLatin1Char('0')), 1},
            {QStringLiteral("61412%1").arg(id + 2, 6, 10, QLatin1Char('0')), 1}};
        EXPECT_EQ(taken(), ownPeopleOnce) << script.prompts().join(u'|').toStdString();
        EXPECT_EQ(countIn(QStringLiteral("SELECT COUNT(*) AS n FROM SentSMSMessage WHERE MsgID >= ? "
                                         "AND MsgID < ?"),
                          {id, id + 3}),
                  3);
        EXPECT_EQ(script.prompts().filter(QStringLiteral("keeps them in it again")).size(),
                  c.toldPutBack ? 1 : 0)
            << script.prompts().join(u'|').toStdString();
        id += 10;
    }
    MSMS::OutboxRun::SetRetryDelays(5000, 120000);
}

// An older copy of the log written over it in place while her batch is under way: the messages
// still go once each, and each has one Sent Items row in the file now there. What went before the
// batch stopped and has its row there already is not asked about again (that wrote a second row),
// nor counted among those she is told still wait.
TEST_F(Outbox, HerBatchWrittenOverMidwayLogsEachMessageOnce) {
    openSlots(1);
    MSMS::OutboxRun::SetRetryDelays(100, 400);
    ui::MsgBoxScript script;
    const int id = 7401;
    const int count = 6;
    const QString older = QStringLiteral("older-%1.mdb").arg(id);
    {
        platform::db::Connection cn;
        cn.open(QStringLiteral("SMSLog.MDB"));
        cn.execute(QStringLiteral("VACUUM INTO ?"), {older});
    }
    testpeers::smsservice::AnswerRule slow;
    slow.code = 1;
    slow.delayMs = 200;
    peer.addRule(slow);
    std::vector<MSMS::MessageRecord> records;
    for (int i = 0; i < count; ++i) records.push_back(message(id + i));
    sendBatch(records, false);
    const auto taken = [&] {
        std::map<int, int> n;
        for (const auto& m : peer.messages())
            if (m.line.msgId >= id && m.line.msgId < id + count) ++n[m.line.msgId];
        return n;
    };
    ASSERT_TRUE(platform::waitUntil([&] { return taken().size() >= 2; }, 30000));
    ASSERT_NO_FATAL_FAILURE(writeOverLog(older));
    const qsizetype takenThen = qsizetype(taken().size());
    ASSERT_TRUE(waitRunsEnded()) << script.prompts().join(u'|').toStdString();
    ASSERT_TRUE(testsupport::settled());
    std::map<int, int> once;
    for (int i = 0; i < count; ++i) once[id + i] = 1;
    EXPECT_EQ(taken(), once) << script.prompts().join(u'|').toStdString();
    std::map<int, int> logged;
    for (const QString& row : rows(QStringLiteral("SentSMSMessage"), {QStringLiteral("MsgID")},
                                   QStringLiteral("MsgID")))
        ++logged[row.toInt()];
    EXPECT_EQ(logged, once) << script.prompts().join(u'|').toStdString();
    // Told at most once, and never of more than were still to go when the file was put back.
    const QStringList told = script.prompts().filter(QStringLiteral("keeps them in it again"));
    ASSERT_LE(told.size(), 1);
    if (!told.isEmpty()) EXPECT_LE(told[0].section(u' ', 0, 0).toInt(), count - takenThen + 1);
    MSMS::OutboxRun::SetRetryDelays(5000, 120000);
}

}  // namespace
