// A replies collection stopped at a bad moment, in a process of its own beside a service in a
// process of its own: killed, or its power cut (each file of the working and journal folders as
// of its last sync, and then without the names they never synced), while it collects, shown as
// her command shows it or in the background as the tray's poll and the push notice start it;
// then started again. The program asks for the next reply only once the last is kept, so every
// reply it asked past is in SMSReply once; the one the service handed out as the program stopped
// is there at most once; the next start collects the rest once.
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <iostream>
#include <map>

#include "client/messaging/FrmRepliesGet.h"
#include "client/messaging/tests/childprocesses.h"
#include "client/records/databasefiles.h"
#include "client/records/keeprows.h"
#include "client/records/replayworker.h"
#include "client/records/smslogjournal.h"
#include "platform/testsupport/qtprint.h"
#include "requestpeer.h"

namespace replieskept_test {

using namespace requesttest;
using childtest::Stop;

constexpr int Replies = 20;
QString sender(int i) { return QStringLiteral("0413%1").arg(300000 + i); }

bool isChild() { return !qEnvironmentVariable("ORLIMAR_REPLIES_CHILD_FOLDER").isEmpty(); }

// The child: one start of the program in the folder its parent names, collecting replies until
// a collection finds none left and nothing waits in a journal.
class RepliesChild : public PeerTest {};

TEST_F(RepliesChild, Collects) {
    if (!isChild()) GTEST_SKIP() << "only run as the child of the replies tests";
    ASSERT_TRUE(QDir::setCurrent(qEnvironmentVariable("ORLIMAR_REPLIES_CHILD_FOLDER")));
    servers[1] = {QStringLiteral("127.0.0.1"),
                  static_cast<quint16>(qEnvironmentVariableIntValue("ORLIMAR_REPLIES_CHILD_PORT"))};
    // Her command comes from the main window; the background's with none.
    const bool shown = qEnvironmentVariable("ORLIMAR_REPLIES_CHILD_SHOWN") == QLatin1String("1");
    hosts.mainWindowLoaded = shown;
    // As the program does at its start: the log opened, journals tidied, and the rows of copies
    // that are gone written on a thread of their own.
    {
        platform::db::Connection cn;
        cn.open(records::SmsLogFile);
    }
    records::TidyJournals();
    if (records::DeadJournalsWaiting()) records::EarlierRowsReplay::instance().start();
    std::cout << "READY" << std::endl;
    const auto keptNow = [this] {
        return rows(QStringLiteral("SMSReply"), {QStringLiteral("ReplyID")},
                    QStringLiteral("ReplyID"))
            .size();
    };
    qsizetype kept = -1;
    bool done = false;
    for (QElapsedTimer t; !done && (!t.isValid() || t.elapsed() < 60000);) {
        if (!t.isValid()) t.start();
        requestWindow<FrmRepliesGet>()->AAAGetMyReplies(shown, 0, 1);
        waitUnloaded<FrmRepliesGet>(30000);
        platform::waitUntil([] { return !records::EarlierRowsReplay::instance().running(); },
                            30000);
        const qsizetype now = keptNow();
        done = now == kept && records::JournalEntries() == 0;
        kept = now;
    }
    std::cout << "DONE " << (done ? "finished" : "unfinished") << " boxes "
              << boxes.prompts().join(u'|').toStdString() << std::endl;
}

struct ReplyStop {
    const char* name;
    bool shown;
    enum { AfterReady, Handed } trigger;
    int n;  // Handed: replies the service handed out; AfterReady: milliseconds
    Stop stop;
};
void PrintTo(const ReplyStop& s, std::ostream* os) {
    *os << childtest::nameOf(s.stop) << (s.shown ? " shown " : " background ") << s.name << " "
        << s.n;
}

class StoppedCollections : public ::testing::TestWithParam<ReplyStop> {
protected:
    StoppedCollections() {
        // The log is there before, as in any working folder the program has used.
        platform::db::Connection cn;
        cn.open(folder.filePath(QStringLiteral("SMSLog.MDB")));
        cn.close();
        platform::db::releaseIdleHandles();
    }
    static QStringList serviceOptions() {
        QStringList o{QStringLiteral("--account"),
                      QStringLiteral("%1:secret").arg(Account),
                      QStringLiteral("--account"),
                      QStringLiteral("%1:secret:%2:subpw").arg(Account).arg(SubAccount)};
        for (int i = 0; i < Replies; ++i)
            o << QStringLiteral("--reply")
              << QStringLiteral("%1/%2:%3:Patient %4:Yes, see you (%4)")
                     .arg(Account)
                     .arg(SubAccount)
                     .arg(sender(i))
                     .arg(i);
        return o;
    }
    void start(QProcess& child, bool shown, const testsupport::PowerCut* cut) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ORLIMAR_REPLIES_CHILD_FOLDER"), folder.path());
        env.insert(QStringLiteral("ORLIMAR_REPLIES_CHILD_PORT"), QString::number(service.port()));
        env.insert(QStringLiteral("ORLIMAR_REPLIES_CHILD_SHOWN"),
                   shown ? QStringLiteral("1") : QStringLiteral("0"));
        childtest::startChild(child, "RepliesChild.Collects", env, cut);
    }
    // The rows of SMSReply, by sender.
    std::map<QString, int> kept() const {
        platform::db::Connection cn;
        cn.open(folder.filePath(QStringLiteral("SMSLog.MDB")));
        std::map<QString, int> n;
        for (auto rs = cn.query(QStringLiteral("SELECT RepliedFromPhoneNo FROM SMSReply"));
             !rs.eof(); rs.moveNext())
            ++n[rs.text(QStringLiteral("RepliedFromPhoneNo"))];
        return n;
    }

    QTemporaryDir folder;
    childtest::ServiceProcess service{serviceOptions()};
};

TEST_P(StoppedCollections, EveryReplyAskedPastIsKeptOnceAndTheNextStartCollectsTheRest) {
    const ReplyStop s = GetParam();
    ASSERT_NE(service.port(), 0);
    const childtest::ChildStop stopping(
        s.stop, {folder.path(), qEnvironmentVariable("ORLIMAR_TEST_DATA_HOME")});
    QProcess first;
    start(first, s.shown, stopping.cut());
    QString output;
    ASSERT_TRUE(childtest::waitForMoment(
        first, output,
        [&](const QString& out) {
            if (s.trigger == ReplyStop::Handed) return service.handed().size() >= s.n;
            return out.contains(QLatin1String("READY"));
        },
        s.trigger == ReplyStop::AfterReady ? s.n : 0))
        << output.toStdString();
    stopping.stop(first);
    // What reached the service before the stop is answered by it still.
    platform::pumpFor(200);
    const QStringList askedPast = service.askedPast();
    const QStringList handed = service.handed();
    const std::string trace = childtest::nameOf(s.stop) + std::string(" after ") +
                              std::to_string(handed.size()) + " handed out, " +
                              std::to_string(askedPast.size()) + " asked past";

    QProcess next;
    start(next, s.shown, nullptr);
    QString nextOutput;
    EXPECT_TRUE(childtest::finishOf(next, nextOutput).startsWith(QStringLiteral("DONE finished")))
        << nextOutput.toStdString();
    std::map<QString, int> all;
    for (int i = 0; i < Replies; ++i) all[sender(i)] = 1;
    EXPECT_EQ(childtest::perPhone(service.handed()), all) << trace;
    // Every reply once, but the one the service handed out as the program stopped, which is
    // there once or not at all.
    std::map<QString, int> once = all;
    std::map<QString, int> keptNow = kept();
    if (handed.size() > askedPast.size()) {
        ASSERT_EQ(handed.size(), askedPast.size() + 1) << trace;
        const QString inFlight = handed.last();
        EXPECT_LE(keptNow[inFlight], 1) << trace;
        once.erase(inFlight);
        keptNow.erase(inFlight);
    }
    EXPECT_EQ(keptNow, once) << trace;
}

// Kills at the start, after the first, a middle and the last reply and at seeded moments; the
// power cut after every reply the service handed out, shown and in the background, and at
// seeded moments. Every other cut loses the names its folders never synced as well.
std::vector<ReplyStop> replyStops() {
    std::vector<ReplyStop> v;
    for (const bool shown : {false, true}) {
        v.push_back({"at the start", shown, ReplyStop::AfterReady, 0, Stop::Kill});
        for (const int n : {1, Replies / 2, Replies})
            v.push_back({"after a reply", shown, ReplyStop::Handed, n, Stop::Kill});
    }
    QRandomGenerator seeded(7331);
    for (int i = 0; i < 8; ++i)
        v.push_back({"at a seeded moment", i % 2 == 1, ReplyStop::AfterReady,
                     static_cast<int>(seeded.bounded(0, 2000)),
                     i < 2 ? Stop::Kill : i % 3 ? Stop::Cut : Stop::CutNames});
    for (const bool shown : {false, true})
        for (int n = 1; n <= Replies; ++n)
            v.push_back({"after a reply", shown, ReplyStop::Handed, n,
                         n % 2 ? Stop::Cut : Stop::CutNames});
    return v;
}

INSTANTIATE_TEST_SUITE_P(Moments, StoppedCollections, ::testing::ValuesIn(replyStops()),
                         childtest::MomentName<ReplyStop>);

}  // namespace replieskept_test
