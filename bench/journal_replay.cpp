// The replay of a dead copy's journal of many rows (300,000 unless ORLIMAR_REPLAY_ROWS says
// otherwise), in the same run:
// - its speed against a reference that writes the same rows as the replay did before it was
//   split into bounded transactions: every line read as a row and saved, all in one transaction;
// - the window's thread while a worker replays: the longest stop of its event loop between two
//   turns, with a batch's start (ReplayOwnJournal) in the middle, against the same loop with no
//   replay;
// - what a start does on the window's thread beside such a journal (tidying and looking for
//   journals, handing them to the worker) against a start beside none.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>

#include "bench/meanreporter.h"
#include "client/records/clsSentItem.h"
#include "client/records/journallines.h"
#include "client/records/journalrows.h"
#include "client/records/replayworker.h"
#include "client/records/signedinaccount.h"
#include "client/records/smslogjournal.h"
#include "platform/base/events.h"
#include "platform/db/connection.h"

namespace {

class BenchAccount : public records::CurrentAccountSource {
public:
    QString AcNoText() const override { return QStringLiteral("1357"); }
    int SubAcNo() const override { return 2; }
};

int rows() {
    const int n = std::atoi(qgetenv("ORLIMAR_REPLAY_ROWS").constData());
    return n > 0 ? n : 300000;
}

const QString kRun = QStringLiteral("b00000000000000ab.0000000000000001");
const QString kJournal = QStringLiteral("SMSLog.00000000000000ab.journal");

QByteArray& journalBytes() {
    static QByteArray bytes = [] {
        QByteArray b;
        for (int i = 1; i <= rows(); ++i) {
            clsSentItem s;
            s.MsgID(i);
            s.DateSent(QDateTime(QDate(2024, 7, 1), QTime(8, 30)));
            s.ToPhone(QStringLiteral("0413%1").arg(i, 6, 10, QLatin1Char('0')));
            s.ToName(QStringLiteral("Sam Patient"));
            s.AccountNo(1357);
            s.SubAccountNo(2);
            s.MessageSent(
                QStringLiteral("Your appointment is tomorrow at 10:30. Reply Y to "
                               "confirm or call us on 9876 5432 to change it."));
            s.ContactID(i + 7);
            s.ExternalID(QStringLiteral("ext-%1").arg(i));
            b += records::JournalLine(s, kRun, i);
        }
        return b;
    }();
    return bytes;
}

// A fresh working folder with an empty log database, and the dead copy's journal when `journal`.
class Folder {
public:
    explicit Folder(bool journal) : previous_(QDir::currentPath()) {
        QDir::setCurrent(dir_.path());
        platform::db::Connection cn;
        cn.open(dir_.filePath(QStringLiteral("SMSLog.MDB")), true);
        cn.close();
        platform::db::releaseIdleHandles();
        if (journal) {
            QFile f(dir_.filePath(kJournal));
            f.open(QIODevice::WriteOnly);
            f.write(journalBytes());
        }
    }
    ~Folder() {
        platform::db::releaseIdleHandles();
        QDir::setCurrent(previous_);
    }

private:
    QTemporaryDir dir_;
    QString previous_;
};

// The seconds `body` takes in each iteration, in a fresh folder with the journal.
double timed(benchmark::State& state, const std::function<void()>& body) {
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Folder folder(true);
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        body();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    return seconds;
}

// Each line of the journal, read a piece at a time.
void eachLine(const records::journal::LineSplitter::Take& take) {
    records::journal::LineSplitter lines;
    QFile f(kJournal);
    f.open(QIODevice::ReadOnly);
    while (!f.atEnd()) {
        const QByteArray piece = f.read(65536);
        lines.feed(piece.constData(), piece.size(), take);
    }
    lines.end(take);
}

void ReplayInBoundedTransactions(benchmark::State& state) {
    const double seconds = timed(state, [&] {
        if (records::ReplayJournal(nullptr, nullptr, 0) != 0) state.SkipWithError("rows left");
    });
    state.counters["replay_rows_per_s"] =
        benchmark::Counter(double(rows()) * state.iterations() / seconds);
}

// What the replay did before: one transaction for the whole journal.
void ReplayInOneTransaction(benchmark::State& state) {
    const double seconds = timed(state, [] {
        platform::db::Connection cn;
        cn.open(QStringLiteral("SMSLog.MDB"));
        cn.beginTransaction();
        qint64 last = 0;
        eachLine([&](const QByteArray& line) {
            std::optional<records::journal::Row> row = records::journal::RowOf(line);
            if (!row) return;
            clsSentItem item = records::journal::SentOf(*row);
            if (item.TrySaveOn(cn)) last = row->seq;
        });
        records::SetLoggedUpTo(cn, kRun, last);
        cn.commit();
        cn.close();
        QFile::remove(kJournal);
    });
    state.counters["reference_rows_per_s"] =
        benchmark::Counter(double(rows()) * state.iterations() / seconds);
}

// The longest stop of the window's event loop, in ms, while `during` runs beside it until
// `over`; a batch starts (ReplayOwnJournal) a tenth of a second in.
double longestStop(const std::function<void()>& during, const std::function<bool()>& over) {
    QElapsedTimer since;
    qint64 longest = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longest = std::max(longest, since.nsecsElapsed());
        since.restart();
    });
    QTimer::singleShot(100, [] { records::ReplayOwnJournal(); });
    since.start();
    ticker.start(1);
    during();
    platform::waitUntil(over, 600000);
    ticker.stop();
    return double(longest) / 1e6;
}

void WindowBesideAWorkerReplay(benchmark::State& state) {
    double worst = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Folder folder(true);
        bool ended = false;
        QObject context;
        QObject::connect(&records::EarlierRowsReplay::instance(),
                         &records::EarlierRowsReplay::finished, &context,
                         [&](qint64, int, const QString&) { ended = true; });
        state.ResumeTiming();
        worst = std::max(worst, longestStop([] { records::EarlierRowsReplay::instance().start(); },
                                            [&] { return ended; }));
    }
    state.counters["replay_window_stop_ms"] = worst;
}

void WindowWithNoReplay(benchmark::State& state) {
    double worst = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Folder folder(false);
        state.ResumeTiming();
        QElapsedTimer t;
        t.start();
        worst = std::max(worst, longestStop([] {}, [&] { return t.elapsed() > 3000; }));
    }
    state.counters["plain_window_stop_ms"] = worst;
}

// A start's steps on the window's thread beside a dead copy's journal, or beside none.
void start(benchmark::State& state, bool journal, const char* counter) {
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Folder folder(journal);
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        records::TidyJournals();
        if (records::DeadJournalsWaiting()) records::EarlierRowsReplay::instance().start();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.PauseTiming();
        records::EarlierRowsReplay::instance().stop();
        state.ResumeTiming();
    }
    state.counters[counter] = seconds * 1000 / double(state.iterations());
}
void StartBesideADeadJournal(benchmark::State& state) { start(state, true, "journal_start_ms"); }
void StartBesideNone(benchmark::State& state) { start(state, false, "plain_start_ms"); }

// A replay that meets SMSLog.MDB locked by another program, as a replies collection does at every
// poll for as long as the lock lasts: against reading every row of the journal, which a replay
// did before it asked the database first.
void LockedDatabaseReplay(benchmark::State& state) {
    Folder folder(true);
    sqlite3* other = nullptr;
    sqlite3_open_v2("SMSLog.MDB", &other, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);
    (void)records::JournalEntries();  // the rows are counted once, as the program does
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (records::ReplayJournal(nullptr, nullptr, 0) != rows()) state.SkipWithError("rows?");
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close_v2(other);
    state.counters["locked_replay_ms"] = seconds * 1000 / double(state.iterations());
}

void ReadingEveryRow(benchmark::State& state) {
    const double seconds = timed(state, [] {
        int n = 0;
        eachLine([&](const QByteArray& line) { n += records::journal::RowOf(line) ? 1 : 0; });
        benchmark::DoNotOptimize(n);
    });
    state.counters["reading_rows_ms"] = seconds * 1000 / double(state.iterations());
}

BENCHMARK(LockedDatabaseReplay)->Iterations(3)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadingEveryRow)->Iterations(3)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(ReplayInOneTransaction)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(ReplayInBoundedTransactions)
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(WindowWithNoReplay)->Iterations(1)->Repetitions(2)->Unit(benchmark::kMillisecond);
BENCHMARK(WindowBesideAWorkerReplay)->Iterations(1)->Repetitions(2)->Unit(benchmark::kMillisecond);
BENCHMARK(StartBesideNone)->Iterations(5)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(StartBesideADeadJournal)->Iterations(5)->Repetitions(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    BenchAccount account;
    records::setCurrentAccountSource(&account);
    bench::RunWithClosingLine(&argc, argv, [](bench::Means& m) {
        std::printf(
            "\nreplay of %d rows, rows per second: one transaction (reference) %.0f, bounded "
            "transactions %.0f; ours / reference = %.2f\n"
            "window's longest stop: no replay %.1f ms, beside a worker's replay with a batch "
            "starting %.1f ms\n"
            "a start's steps on the window's thread: beside no journal %.2f ms, beside the "
            "journal %.2f ms\n"
            "a replay that meets a locked database: %.1f ms; reading every row of the journal "
            "(reference) %.1f ms\n",
            rows(), m["reference_rows_per_s"], m["replay_rows_per_s"],
            m["replay_rows_per_s"] / m["reference_rows_per_s"], m["plain_window_stop_ms"],
            m["replay_window_stop_ms"], m["plain_start_ms"], m["journal_start_ms"],
            m["locked_replay_ms"], m["reading_rows_ms"]);
    });
    records::EarlierRowsReplay::instance().stop();
    records::setCurrentAccountSource(nullptr);
    return 0;
}
