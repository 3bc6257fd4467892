// Keeping sent messages and replies on a disk that fails: every path that keeps one runs as a
// program of its own (journaldriver.cpp) under the failing disk (testpeers/iofault), which fails
// one of its calls on SMSLog's files (the database, its side files, the journals, the backup),
// once or from then on, with EIO, ENOSPC or a short write. After one more start without faults
// every accepted message and reply is in SMSLog.MDB exactly once, unless the user was told it
// could not be kept. The Send pane's batch runs in the messaging folder's driver
// (client/messaging/tests/outboxdriver.cpp), with the log held by another program. A sample of the table runs here; ORLIMAR_FAULT_TABLE=all runs all of it
// (every call the path makes, one at a time and from each on).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "client/records/smslogjournal.h"
#include "platform/testsupport/builtfiles.h"
#include "platform/testsupport/powercut.h"

namespace faulttest {

struct Fault {
    QString call;
    long nth = 0;  // 0: only counted
    bool from = false;
    QString error = QStringLiteral("EIO");
    QString match = QStringLiteral("SMSLog");  // in the path of the files failed
};

QString describe(const Fault& f) {
    return QStringLiteral("%1 #%2%3 %4")
        .arg(f.call)
        .arg(f.nth)
        .arg(f.from ? QStringLiteral(" on") : QString(), f.error);
}

// What a run of the driver printed.
struct Output {
    QString text;
    QMap<int, QString> lost;    // rows a box said could not be kept, and why
    QMap<int, QString> unsure;  // rows a box said the disk did not confirm
    QList<int> boxes;           // the batch's boxes, by how many rows each named
    // The outbox driver's: whether the outbox kept the run, what the service took, what boxes
    // said.
    int kept = -1;
    QSet<int> taken;
    QStringList said;
    long lockWaits = -1;        // how often SQLite slept waiting for a lock
    bool finished = false;
};

// A working folder and a private data folder, and the driver run in them.
class Day {
public:
    Day() : folder_(dir_.filePath(QStringLiteral("work"))) {
        QDir().mkpath(folder_);
        QDir().mkpath(dir_.filePath(QStringLiteral("data")));
    }

    QString folder() const { return folder_; }
    // Every file the steps keep (the working folder, and the private data folder that holds
    // the journals), watched for a power cut.
    testsupport::PowerCut powerCut() const {
        return testsupport::PowerCut(QString::fromStdString(testsupport::built(ORLIMAR_POWERCUT)),
                                     {folder_, dir_.filePath(QStringLiteral("data"))});
    }

    QProcess* start(const QStringList& step, const Fault* fault = nullptr,
                    const QString& countFile = QString(),
                    const testsupport::PowerCut* cut = nullptr) const {
        auto* p = new QProcess;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir_.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   env.value(QStringLiteral("ASAN_OPTIONS")) +
                       QStringLiteral(":verify_asan_link_order=0:detect_leaks=0"));
        env.insert(QStringLiteral("ORLIMAR_COUNT_LOCK_WAITS"), QStringLiteral("1"));
        if (fault) {
            env.insert(QStringLiteral("LD_PRELOAD"),
                       QString::fromStdString(testsupport::built(ORLIMAR_IOFAULT)));
            env.insert(QStringLiteral("ORLIMAR_FAULT_CALLS"), fault->call);
            env.insert(QStringLiteral("ORLIMAR_FAULT_MATCH"), fault->match);
            env.insert(QStringLiteral("ORLIMAR_FAULT_NTH"), QString::number(fault->nth));
            env.insert(QStringLiteral("ORLIMAR_FAULT_MODE"),
                       fault->from ? QStringLiteral("from") : QStringLiteral("once"));
            env.insert(QStringLiteral("ORLIMAR_FAULT_ERROR"), fault->error);
            if (!countFile.isEmpty()) env.insert(QStringLiteral("ORLIMAR_FAULT_COUNT"), countFile);
        }
        if (cut) cut->into(env);
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const bool outbox = step.first().startsWith(QLatin1String("sendpane")) ||
                            step.first() == QLatin1String("menu-replies");
        p->start(outbox ? QString::fromStdString(testsupport::built(ORLIMAR_OUTBOX_DRIVER))
                        : QString::fromStdString(testsupport::built(ORLIMAR_JOURNAL_DRIVER)),
                 QStringList{folder_} + step);
        return p;
    }

    static Output finish(QProcess* p) {
        Output out;
        out.finished = p->waitForFinished(180000) && p->exitStatus() == QProcess::NormalExit &&
                       p->exitCode() == 0;
        out.text = QString::fromUtf8(p->readAllStandardOutput());
        delete p;
        for (const QString& line : out.text.split(QLatin1Char('\n'))) {
            const QStringList w = line.split(QLatin1Char(' '));
            if (w.size() < 2) continue;
            const QString why = line.section(QLatin1Char(' '), 2);
            if (w[0] == QLatin1String("LOST")) out.lost.insert(w[1].toInt(), why);
            if (w[0] == QLatin1String("UNSURE")) out.unsure.insert(w[1].toInt(), why);
            if (w[0] == QLatin1String("BOX")) out.boxes << w[1].toInt();
            if (w[0] == QLatin1String("WAITS")) out.lockWaits = w[1].toLong();
            if (w[0] == QLatin1String("KEPT")) out.kept = w[1].toInt();
            if (w[0] == QLatin1String("TAKEN")) out.taken.insert(w[1].toInt());
            if (w[0] == QLatin1String("SAID")) out.said << line.section(QLatin1Char(' '), 1);
        }
        return out;
    }

    Output run(const QStringList& step, const Fault* fault = nullptr,
               const QString& countFile = QString(),
               const testsupport::PowerCut* cut = nullptr) const {
        return finish(start(step, fault, countFile, cut));
    }

    // How many calls of `call` on SMSLog's files the step makes.
    long count(const QStringList& step, const QString& call,
               const QString& match = QStringLiteral("SMSLog")) const {
        const QString file = dir_.filePath(QStringLiteral("count"));
        QFile::remove(file);
        Fault f;
        f.call = call;
        f.match = match;
        run(step, &f, file);
        QFile c(file);
        return c.open(QIODevice::ReadOnly) ? c.readAll().trimmed().toLong() : 0;
    }

    // Per message id, how often SMSLog.MDB holds it ('S') and a reply to it ('R').
    QMap<int, int> logged(char kind) const {
        QMap<int, int> n;
        const Output out = run({QStringLiteral("dump")});
        for (const QString& line : out.text.split(QLatin1Char('\n'))) {
            const QStringList w = line.split(QLatin1Char(' '));
            if (w.size() == 3 && w[0] == QLatin1Char(kind)) n[w[1].toInt()] = w[2].toInt();
        }
        return n;
    }

    // Per message id, the state of its message in the kept outbox ("to send", "sent"...).
    QMap<int, QString> outbox() const {
        QMap<int, QString> states;
        const Output out = run({QStringLiteral("dump")});
        for (const QString& line : out.text.split(QLatin1Char('\n'))) {
            const QStringList w = line.split(QLatin1Char(' '));
            if (w.size() == 3 && w[0] == QLatin1String("O"))
                states[w[1].toInt()] = QString(w[2]).replace(QLatin1Char('_'), QLatin1Char(' '));
        }
        return states;
    }

private:
    QTemporaryDir dir_;
    QString folder_;
};

QStringList step(const char* name, int first = 0, int count = 0) {
    QStringList s{QString::fromLatin1(name)};
    if (count > 0) s << QString::number(first) << QString::number(count);
    return s;
}

struct PathCase {
    const char* name;
    std::vector<QStringList> before;  // without faults
    QStringList faulted;
    QStringList racing;  // run beside it, without faults
    int firstSent = 0, sent = 0;
    int firstReply = 0, replies = 0;
    // The Send pane's batch, ids firstSent .. firstSent + handed - 1: the service takes some of
    // them before it stops.
    int handed = 0;
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

const PathCase kPaths[] = {
    {"Batch", {}, step("batch", 1, 300), {}, 1, 300},
    {"BatchWithTheDatabaseLocked", {step("create")}, step("locked-batch", 1, 60), {}, 1, 60},
    {"SingleMessagesWithTheDatabaseLocked",
     {step("create")},
     step("locked-keep", 1, 20),
     {},
     1,
     20},
    {"WindowsReplay", {step("create")}, step("own-replay", 1, 20), {}, 1, 20},
    // More rows than one transaction of a replay takes.
    {"WorkersReplay", {step("dead", 1, 4500)}, step("worker"), {}, 1, 4500},
    {"ReplayRacingAnotherCopysBatch",
     {step("dead", 1, 3000)},
     step("worker"),
     step("batch", 6001, 100),
     1,
     3000},
    {"Backup", {step("batch", 1, 50)}, step("backup"), {}, 1, 50},
    {"RepliesCollection", {}, step("replies", 1, 30), {}, 0, 0, 1, 30},
    // The log held by another program once the outbox kept the batch, and the disk failing the
    // journal: both stores refusing.
    {"SendPaneWithBothStoresRefusing",
     {step("create")},
     step("sendpane-locked", 1, 5),
     {},
     1,
     0,
     0,
     0,
     5},
};

const char* const kCalls[] = {"write",     "writev",    "pwrite", "pread",  "fsync",
                              "fdatasync", "ftruncate", "rename", "openat", "unlink"};

bool wholeTable() { return qgetenv("ORLIMAR_FAULT_TABLE") == "all"; }

// The faults to try on a path: every call it makes, one at a time and from each on, with each
// error; or a sample of them, spread over the calls and their numbers.
std::vector<Fault> faultsOf(const PathCase& c, std::size_t pathIndex) {
    std::vector<Fault> faults;
    const std::size_t calls = std::size(kCalls);
    for (std::size_t i = 0; i < calls; ++i) {
        const QString call = QString::fromLatin1(kCalls[i]);
        const bool writes = call.contains(QLatin1String("write")) || call == QLatin1String("pread");
        if (!wholeTable()) {
            // Two calls a path, different ones on each path, and the journal's sync on half.
            if ((i + pathIndex) % calls >= 2 && !(i == 4 && pathIndex % 2 == 0)) continue;
        }
        // Counted on a day of its own: the step changes what it works on.
        const Day counter;
        for (const QStringList& s : c.before) counter.run(s);
        const long n = counter.count(c.faulted, call);
        if (n == 0) continue;
        std::vector<long> nths;
        if (wholeTable()) {
            for (long k = 1; k <= n; ++k) nths.push_back(k);
        } else {
            nths = {1, (n + 1) / 2, n};
            nths.erase(std::unique(nths.begin(), nths.end()), nths.end());
        }
        QStringList errors{QStringLiteral("EIO"), QStringLiteral("ENOSPC")};
        if (writes) errors << QStringLiteral("short");
        for (std::size_t k = 0; k < nths.size(); ++k)
            for (const bool from : {false, true}) {
                for (qsizetype e = 0; e < errors.size(); ++e) {
                    // The sample takes one error and one mode per number, in turn.
                    if (!wholeTable() &&
                        (e != static_cast<qsizetype>((k + pathIndex) % errors.size()) ||
                         from != ((k + i) % 2 == 1)))
                        continue;
                    faults.push_back({call, nths[k], from, errors[e]});
                }
            }
    }
    return faults;
}

// Each row `first` .. `first + count - 1` of `kind` is in the log once after the next start,
// unless the step told the user it could not be kept; a row told as unconfirmed is there once.
void expectLoggedOnce(const Day& day, char kind, int first, int count, const Output& told) {
    const QMap<int, int> logged = day.logged(kind);
    int missing = 0, twice = 0;
    for (int id = first; id < first + count; ++id) {
        const int n = logged.value(id);
        if (n > 1) ++twice;
        if (n == 0 && !told.lost.contains(id)) ++missing;
    }
    EXPECT_EQ(twice, 0) << kind << " logged twice";
    EXPECT_EQ(missing, 0) << kind << " missing without a word: " << told.text.toStdString();
    for (auto it = told.unsure.cbegin(); it != told.unsure.cend(); ++it)
        if (it.key() >= first && it.key() < first + count) {
            EXPECT_EQ(logged.value(it.key()), 1) << "unsure row " << it.key();
        }
}

// The words a box gives for the disk's error: the system's own.
QString errorWords(const QString& error) {
    if (error == QLatin1String("EIO")) return QString::fromLocal8Bit(std::strerror(EIO));
    if (error == QLatin1String("ENOSPC")) return QStringLiteral("full");
    return QString();
}

// The Send pane's batch, neither store taking its rows: each message the service took is in the
// log once after the next start, or is the one a box named (its run asks the service about it
// and writes its row); each it did not take is still kept to go; at most one went that no store
// kept, and the box names the disk's own error. Nothing went when the outbox could not keep the
// run, and she was told.
void expectSendPaneKept(const Day& day, const PathCase& c, const Fault* fault, const Output& out) {
    const QMap<int, int> logged = day.logged('S');
    const QMap<int, QString> outbox = day.outbox();
    const QString all = out.said.join(QLatin1Char('\n'));
    if (out.kept != 1) {
        EXPECT_TRUE(out.taken.isEmpty()) << out.text.toStdString();
        EXPECT_TRUE(all.contains(QLatin1String("could not be kept"))) << out.text.toStdString();
        return;
    }
    QList<int> unkept;
    for (int id = c.firstSent; id < c.firstSent + c.handed; ++id) {
        SCOPED_TRACE(id);
        EXPECT_LE(logged.value(id), 1) << "logged twice";
        if (!out.taken.contains(id)) {
            EXPECT_EQ(logged.value(id), 0) << "logged, never sent";
            EXPECT_EQ(outbox.value(id), QStringLiteral("to send")) << out.text.toStdString();
            continue;
        }
        if (logged.value(id) == 1) continue;
        unkept << id;
        EXPECT_EQ(outbox.value(id), QStringLiteral("to send")) << out.text.toStdString();
        EXPECT_TRUE(all.contains(QStringLiteral("0413%1").arg(id, 6, 10, QLatin1Char('0'))))
            << "sent, kept nowhere, not named: " << out.text.toStdString();
    }
    EXPECT_LE(unkept.size(), 1) << "went though no store kept the one before: "
                                << out.text.toStdString();
    const QString cause = fault ? errorWords(fault->error) : QString();
    if (!unkept.isEmpty() && !cause.isEmpty()) {
        EXPECT_TRUE(all.contains(cause, Qt::CaseInsensitive))
            << cause.toStdString() << " not told: " << out.text.toStdString();
    }
}

class FaultTable : public ::testing::TestWithParam<std::size_t> {};

TEST_P(FaultTable, EveryAcceptedRowIsLoggedOnceAfterTheNextStartOrTheUserWasTold) {
    const std::size_t index = GetParam();
    const PathCase& c = kPaths[index];
    const std::vector<Fault> faults = faultsOf(c, index);
    ASSERT_FALSE(faults.empty());
    for (const Fault& fault : faults) {
        SCOPED_TRACE(describe(fault).toStdString());
        const Day day;
        for (const QStringList& s : c.before) ASSERT_TRUE(day.run(s).finished);
        QProcess* racing = c.racing.isEmpty() ? nullptr : day.start(c.racing);
        const Output out = day.run(c.faulted, &fault);
        const Output raced = racing ? Day::finish(racing) : Output{};
        EXPECT_TRUE(out.finished) << out.text.toStdString();
        if (c.faulted.first() == QLatin1String("worker") && !racing && out.finished) {
            // What the worker says it wrote is what the database kept (a racing batch's rows
            // may be among them when it left them behind the dead copy's).
            const QMap<int, int> kept = day.logged('S');
            int rows = 0;
            for (auto it = kept.cbegin(); it != kept.cend(); ++it)
                if (it.key() < c.firstSent + c.sent) rows += it.value();
            EXPECT_TRUE(out.text.startsWith(QStringLiteral("written %1 ").arg(rows)))
                << out.text.toStdString();
        }
        const Output started = day.run(step("start"));
        EXPECT_TRUE(started.text.startsWith(QLatin1String("left 0"))) << started.text.toStdString();
        expectLoggedOnce(day, 'S', c.firstSent, c.sent, out);
        expectLoggedOnce(day, 'R', c.firstReply, c.replies, out);
        if (c.handed > 0) expectSendPaneKept(day, c, &fault, out);
        if (racing) expectLoggedOnce(day, 'S', 6001, 100, raced);
        if (HasFailure()) break;  // one case's story is enough
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, FaultTable, ::testing::Range(std::size_t{0}, std::size(kPaths)),
                         [](const auto& info) { return std::string(kPaths[info.param].name); });

// A power cut once a path has kept its rows and told the user so: each file of the working and
// journal folders as of its last sync. Every row the path did not call lost is in the log once
// after the next start, those it said wait in the journal included.
class PowerCutTable : public ::testing::TestWithParam<std::size_t> {};

TEST_P(PowerCutTable, EveryRowThePathSaidWasKeptIsLoggedOnceAfterACut) {
    const PathCase& c = kPaths[GetParam()];
    if (!c.racing.isEmpty()) GTEST_SKIP() << "a racing copy's files are cut by its own test";
    const Day day;
    for (const QStringList& s : c.before) ASSERT_TRUE(day.run(s).finished);
    const testsupport::PowerCut cut = day.powerCut();
    const Output out = day.run(c.faulted, nullptr, QString(), &cut);
    ASSERT_TRUE(out.finished) << out.text.toStdString();
    cut.cut();
    const Output started = day.run(step("start"));
    EXPECT_TRUE(started.text.startsWith(QLatin1String("left 0"))) << started.text.toStdString();
    expectLoggedOnce(day, 'S', c.firstSent, c.sent, out);
    expectLoggedOnce(day, 'R', c.firstReply, c.replies, out);
    if (c.handed > 0) expectSendPaneKept(day, c, nullptr, out);
}

INSTANTIATE_TEST_SUITE_P(Paths, PowerCutTable, ::testing::Range(std::size_t{0}, std::size(kPaths)),
                         [](const auto& info) { return std::string(kPaths[info.param].name); });

// The send log is what is read after a crash or a power cut: every line it took is there after
// a cut, in a log the run made too (its name is on the disk with its first line). Wrong before:
// it was never synced, and every cut left it empty; then a new log's name was not synced.
TEST(SendLogCut, EveryLineWrittenIsThereAfterACut) {
    const Day day;
    const testsupport::PowerCut cut = day.powerCut();
    ASSERT_FALSE(QFile::exists(QDir(day.folder()).filePath(QStringLiteral("Client Send Log.TXT"))));
    ASSERT_TRUE(day.run(step("sendlog", 1, 5), nullptr, QString(), &cut).finished);
    cut.cut();
    cut.cutNames();
    QFile log(QDir(day.folder()).filePath(QStringLiteral("Client Send Log.TXT")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = log.readAll().split('\n');
    ASSERT_EQ(lines.size(), 6);
    for (int n = 1; n <= 5; ++n)
        EXPECT_TRUE(lines[n - 1].endsWith(QStringLiteral("\tItem 1\tline %1\r").arg(n).toUtf8()))
            << lines[n - 1].toStdString();
}

// A message the log did not take, then a journal whose sync fails: the box's Retry journals it
// again under the same identity, and it is logged once; a box answered Abort after every sync
// failed does not call it lost, and the next start logs it once.
TEST(JournalSyncFailure, ARetryOrAnAbortLogsTheMessageOnce) {
    for (const bool every : {false, true}) {
        SCOPED_TRACE(every ? "every sync fails" : "one sync fails");
        const Day day;
        Fault f{QStringLiteral("fsync"), 1, every, QStringLiteral("EIO")};
        ASSERT_TRUE(day.run(step("create")).finished);
        const Output out = day.run(step("locked-keep", 1, 3), &f);
        ASSERT_TRUE(out.finished);
        EXPECT_TRUE(out.lost.isEmpty()) << out.text.toStdString();
        if (every) {
            EXPECT_EQ(out.unsure.size(), 3) << out.text.toStdString();
        } else {
            EXPECT_TRUE(out.unsure.isEmpty()) << out.text.toStdString();
        }
        day.run(step("start"));
        EXPECT_EQ(day.logged('S'), (QMap<int, int>{{1, 1}, {2, 1}, {3, 1}}));
    }
    const QString box = records::UnsyncedText(2, QStringLiteral("the disk failed"));
    EXPECT_FALSE(box.contains(QLatin1String("lost."))) << box.toStdString();
    EXPECT_TRUE(box.contains(QLatin1String("written into the Sent Items log at the next start")));
}

// One read of a dead copy's journal fails while the worker or a start replays it: the journal
// keeps what was not read, the result says so naming the error, and the next start writes every
// row once.
TEST(JournalReadFailure, TheUnreadRowsStayInTheJournalAndTheReplaySaysWhy) {
    // Reads of 4 KiB: a few hundred rows take as many reads as thousands took in 64 KiB.
    constexpr int kRows = 400;
    qputenv("ORLIMAR_JOURNAL_READ_BYTES", "4096");
    const std::shared_ptr<void> usualReads(nullptr,
                                           [](void*) { qunsetenv("ORLIMAR_JOURNAL_READ_BYTES"); });
    for (const char* replay : {"worker", "start"}) {
        SCOPED_TRACE(replay);
        const Day day;
        ASSERT_TRUE(day.run(step("dead", 1, kRows)).finished);
        // Counted on a day of its own; a read near the end is one of the pass that writes rows.
        const Day counter;
        ASSERT_TRUE(counter.run(step("dead", 1, kRows)).finished);
        const QString journals = QStringLiteral(".journal");
        const long reads = counter.count(step(replay), QStringLiteral("pread"), journals);
        ASSERT_GT(reads, 10);
        const Fault f{QStringLiteral("pread"), reads - 5, false, QStringLiteral("EIO"), journals};
        const Output out = day.run(step(replay), &f);
        EXPECT_TRUE(out.text.contains(QLatin1String("could not be read to its end")))
            << out.text.toStdString();
        EXPECT_TRUE(out.text.contains(QLatin1String("Input/output error")))
            << out.text.toStdString();
        EXPECT_FALSE(out.text.contains(QLatin1String("left 0"))) << out.text.toStdString();
        day.run(step("start"));
        const QMap<int, int> logged = day.logged('S');
        EXPECT_EQ(logged.size(), kRows);
        EXPECT_EQ(std::count_if(logged.cbegin(), logged.cend(), [](int v) { return v != 1; }), 0);
    }
}

// A write of the database fails part-way through the worker's replay of a dead copy's journal,
// at a commit or within a transaction: the rows of the transaction rolled back are not counted
// as written (the last progress had counted them), and the next start writes each row once.
TEST(WorkerReplayRollback, TheWorkerCountsOnlyTheRowsTheDatabaseKept) {
    // Transactions of a few hundred rows: three of them cost seconds, not minutes, and a fault
    // half-way still lands after a commit.
    constexpr int kPerTransaction = 200;
    constexpr int kRows = 2 * kPerTransaction + kPerTransaction / 2;
    qputenv("ORLIMAR_REPLAY_TRANSACTION_ROWS", QByteArray::number(kPerTransaction));
    const std::shared_ptr<void> usualPieces(
        nullptr, [](void*) { qunsetenv("ORLIMAR_REPLAY_TRANSACTION_ROWS"); });
    const Day counter;
    ASSERT_TRUE(counter.run(step("dead", 1, kRows)).finished);
    const QString database = QStringLiteral("SMSLog.MDB");
    const long writes = counter.count(step("worker"), QStringLiteral("pwrite"), database);
    ASSERT_GT(writes, 10);
    int cut = 0;
    for (const long nth : {writes / 2, writes - 2}) {
        SCOPED_TRACE(nth);
        const Day day;
        ASSERT_TRUE(day.run(step("dead", 1, kRows)).finished);
        Fault f{QStringLiteral("pwrite"), nth, true, QStringLiteral("ENOSPC"), database};
        const Output out = day.run(step("worker"), &f);
        ASSERT_TRUE(out.finished) << out.text.toStdString();
        const QMap<int, int> kept = day.logged('S');
        const int rows = static_cast<int>(kept.size());
        if (rows < kRows) ++cut;
        EXPECT_TRUE(out.text.startsWith(QStringLiteral("written %1 ").arg(rows)))
            << out.text.toStdString();
        day.run(step("start"));
        const QMap<int, int> logged = day.logged('S');
        EXPECT_EQ(logged.size(), kRows);
        EXPECT_EQ(std::count_if(logged.cbegin(), logged.cend(), [](int v) { return v != 1; }), 0);
    }
    EXPECT_GT(cut, 0) << "no write failed before the replay's end";
}

// The database locked and the journal's disk full: the rows of a batch that neither could take
// are named in one box, and each answer tries the database once, not once a row (each try waits
// out the lock first: 300 rows took minutes).
TEST(FullJournalWithTheDatabaseLocked, TheRowsLeftAreNamedInOneBoxAndWaitOutTheLockOnceAnAnswer) {
    const Fault full{QStringLiteral("writev"), 1, true, QStringLiteral("ENOSPC")};
    long waitsForOneRow = 0;
    for (const int rows : {1, 60}) {
        SCOPED_TRACE(rows);
        const Day day;
        ASSERT_TRUE(day.run(step("create")).finished);
        const Output out = day.run(step("locked-batch", 1, rows), &full);
        ASSERT_TRUE(out.finished) << out.text.toStdString();
        EXPECT_EQ(out.lost.size(), rows) << out.text.toStdString();
        EXPECT_TRUE(out.lost.value(rows).contains(QLatin1String("is full")))
            << out.text.toStdString();
        // Retry, then Abort.
        EXPECT_EQ(out.boxes, (QList<int>{rows, rows})) << out.text.toStdString();
        ASSERT_GT(out.lockWaits, 0);
        if (rows == 1)
            waitsForOneRow = out.lockWaits;
        else
            EXPECT_LT(out.lockWaits, 3 * waitsForOneRow);
    }
}

// The replies' journal cannot grow for a cause other than room (a failing disk, a stick pulled):
// she is told that cause, so she does not go freeing space on a disk that is failing.
TEST(JournalGrowthFailure, TheWordsNameTheDisksOwnError) {
    for (const QString& error : {QStringLiteral("EIO"), QStringLiteral("ENOSPC")}) {
        SCOPED_TRACE(error.toStdString());
        const Day day;
        ASSERT_TRUE(day.run(step("create")).finished);
        const Fault f{QStringLiteral("writev"), 1, true, error};
        const Output out = day.run(step("reply-room"), &f);
        ASSERT_TRUE(out.finished) << out.text.toStdString();
        EXPECT_TRUE(out.text.contains(QLatin1String("room 0 "))) << out.text.toStdString();
        EXPECT_TRUE(out.text.contains(errorWords(error))) << out.text.toStdString();
        if (error != QLatin1String("ENOSPC")) {
            EXPECT_FALSE(out.text.contains(QLatin1String("is full"))) << out.text.toStdString();
        }
    }
}

// Every rename of the journal fails with EIO: the row's box names the I/O error, not another
// program taking names.
TEST(JournalRenameFailure, TheBoxNamesTheIOError) {
    const Day day;
    ASSERT_TRUE(day.run(step("create")).finished);
    Fault f{QStringLiteral("rename"), 1, true, QStringLiteral("EIO")};
    const Output out = day.run(step("locked-keep", 1, 1), &f);
    ASSERT_TRUE(out.lost.contains(1)) << out.text.toStdString();
    EXPECT_TRUE(out.lost.value(1).contains(QLatin1String("Input/output error")))
        << out.text.toStdString();
    EXPECT_FALSE(out.lost.value(1).contains(QLatin1String("kept taking its name")))
        << out.text.toStdString();
}

// A replies collection asked for from the menu while the journal that keeps what it collects
// cannot be made, grown or locked, as a share or a disk refuses it: each cause is told as itself
// with what she can do about it (a lost share is no full disk), and the reply is not lost: it is
// kept, or the service still holds it.
TEST(ShareFaults, TheRepliesCollectionTellsEachCauseAndLosesNoReply) {
    struct Row {
        const char* error;
        const char* call;
        std::vector<const char*> told;
    };
    const Row rows[] = {
        {"ENOSPC", "openat", {"has no room to keep replies", "is full", "Make room there"}},
        {"ENOSPC", "writev", {"has no room to keep replies", "is full"}},
        {"EDQUOT", "openat", {"has no room to keep replies", "space on it is used up"}},
        {"EIO", "openat", {"cannot keep replies just now", "reported a fault", "Check the disk"}},
        {"EIO", "writev", {"cannot keep replies just now", "reported a fault"}},
        {"ENOTCONN",
         "openat",
         {"cannot be reached from this PC", "server ended", "Connect the shared folder again"}},
        {"ESTALE", "openat", {"cannot be reached from this PC", "Connect the shared folder again"}},
        {"EROFS", "openat", {"is read-only on this PC", "connect it for writing"}},
        {"EACCES", "openat", {"may not write in the folder", "give this user leave"}},
        {"ENOLCK", "flock", {"refused a lock", "turn file locking on"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(QStringLiteral("%1 on %2")
                         .arg(QLatin1String(r.error), QLatin1String(r.call))
                         .toStdString());
        const Day day;
        ASSERT_TRUE(day.run(step("create")).finished);
        const Fault f{QLatin1String(r.call), 1, true, QLatin1String(r.error),
                      QStringLiteral(".journal")};
        const Output out = day.run({QStringLiteral("menu-replies")}, &f);
        ASSERT_TRUE(out.finished) << out.text.toStdString();
        const QStringList told = out.said.filter(QStringLiteral("replies just now"));
        ASSERT_EQ(told.size(), 1) << out.text.toStdString();
        for (const char* words : r.told)
            EXPECT_TRUE(told.first().contains(QLatin1String(words))) << told.first().toStdString();
        if (QLatin1String(r.error) != QLatin1String("ENOSPC") &&
            QLatin1String(r.error) != QLatin1String("EDQUOT")) {
            EXPECT_FALSE(told.first().contains(QLatin1String("no room")))
                << told.first().toStdString();
            EXPECT_FALSE(told.first().contains(QLatin1String("has room again")))
                << told.first().toStdString();
        }
        EXPECT_FALSE(told.first().contains(QLatin1String(".."))) << told.first().toStdString();
        EXPECT_TRUE(out.text.contains(QLatin1String("WAITING 1")) ||
                    out.text.contains(QLatin1String("REPLIES 1")))
            << out.text.toStdString();
    }
}

}  // namespace faulttest
