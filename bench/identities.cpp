// The identities SMSLog.MDB keeps of the rows written through the journal's ways (SentLogRow):
// a working day (a batch of 200 through the sent-log writer, 100 Sent Items rows and 50 replies
// kept one at a time, and the replies collection's end) in a fresh folder and in one that holds
// the identities of five years of rows that earlier versions never trimmed (2,400,000 at
// ORLIMAR_HISTORY_SCALE=1; 0.01 unless set). Reported: the day's time, the longest trim of
// identities, and how many identities the day left behind. The closing line sets the rows the
// day wrote (what a log that never trims keeps) beside the identities it left.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <string>

#include "bench/fiveyears.h"
#include "client/records/clsReply.h"
#include "client/records/clsSentItem.h"
#include "client/records/keeprows.h"
#include "client/records/sentlogwriter.h"
#include "client/records/signedinaccount.h"
#include "platform/db/connection.h"

namespace {

constexpr int kAccount = 1357, kSub = 2;

class BenchAccount : public records::CurrentAccountSource {
public:
    QString AcNoText() const override { return QString::number(kAccount); }
    int SubAcNo() const override { return kSub; }
};

qint64 identities(const QString& folder) {
    sqlite3* db = nullptr;
    sqlite3_open(QDir(folder).filePath(QStringLiteral("SMSLog.MDB")).toUtf8().constData(), &db);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM SentLogRow", -1, &s, nullptr);
    const qint64 n = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
    sqlite3_finalize(s);
    sqlite3_close(db);
    return n;
}

// Five years of identities of runs long over, as an earlier version left them: a batch run per
// 300 rows, and a run of rows kept one at a time per start.
void writeOldIdentities(const QString& folder, qint64 rows) {
    sqlite3* db = nullptr;
    sqlite3_open(QDir(folder).filePath(QStringLiteral("SMSLog.MDB")).toUtf8().constData(), &db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO SentLogRow (Run, Seq) VALUES (?, ?)", -1, &s, nullptr);
    for (qint64 i = 0; i < rows; ++i) {
        const bool batch = i % 6 != 5;
        const std::string run = batch ? "b" + std::to_string(1000000000000000 + i / 300) + ".1"
                                      : "p" + std::to_string(2000000000000000 + i / 60);
        sqlite3_bind_text(s, 1, run.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(s, 2, batch ? i % 300 + 1 : i % 60 + 1);
        sqlite3_step(s);
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

double longestTrimMs = 0;
void timedTrim() {
    QElapsedTimer t;
    t.start();
    records::ForgetSettledIdentities();
    longestTrimMs = std::max(longestTrimMs, t.nsecsElapsed() / 1e6);
}

int rowsADay = 0;
qint64 leftFresh = -1, leftYears = -1;

void BM_WorkingDay(benchmark::State& state, bool fiveYears) {
    const double scale = bench::HistoryScale();
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    const QString folder = home.filePath(QStringLiteral("work"));
    QDir().mkpath(folder);
    bench::WriteHistory(folder, bench::History{}, kAccount, kSub);
    if (fiveYears) writeOldIdentities(folder, static_cast<qint64>(2400000 * scale));
    QDir::setCurrent(folder);
    qint64 msgId = 1;
    longestTrimMs = 0;
    qint64 left = 0;
    for (auto _ : state) {
        const qint64 before = identities(folder);
        QElapsedTimer day;
        day.start();
        int rows = 0;
        {
            records::SentLogWriter writer;
            for (int i = 0; i < 200; ++i, ++rows) {
                clsSentItem s;
                s.MsgID(static_cast<qint32>(msgId++));
                s.DateSent(QDateTime::currentDateTime());
                s.ToPhone(QStringLiteral("0413%1").arg(i, 6, 10, QLatin1Char('0')));
                s.ToName(QStringLiteral("Batch %1").arg(i));
                s.MessageSent(QStringLiteral("Your appointment is tomorrow at 10:30."));
                writer.add(s);
            }
            writer.finish();
        }
        for (int i = 0; i < 100; ++i, ++rows) {
            clsSentItem s;
            s.MsgID(static_cast<qint32>(msgId++));
            s.DateSent(QDateTime::currentDateTime());
            s.ToPhone(QStringLiteral("0414%1").arg(i, 6, 10, QLatin1Char('0')));
            s.MessageSent(QStringLiteral("Resent"));
            records::StoreSentItem(s);
        }
        for (int i = 0; i < 50; ++i, ++rows) {
            clsReply r;
            r.DateRecieved(QDateTime::currentDateTime());
            r.RepliedToMsgID(static_cast<qint32>(msgId - 1 - i));
            r.RepliedFromPhoneNo(QStringLiteral("0414%1").arg(i, 6, 10, QLatin1Char('0')));
            r.MessageReply(QStringLiteral("Y"));
            r.SMSAcNo(kAccount);
            r.SMSSubAcNo(kSub);
            records::StoreReply(r);
        }
        timedTrim();  // the replies collection's end
        state.SetIterationTime(day.nsecsElapsed() / 1e9);
        left += identities(folder) - before;
        rowsADay = rows;
    }
    state.counters["identities_left_a_day"] =
        static_cast<double>(left) / std::max<qint64>(1, state.iterations());
    state.counters["longest_trim_ms"] = longestTrimMs;
    state.counters["identities_before"] = static_cast<double>(identities(folder) - left);
    (fiveYears ? leftYears : leftFresh) = left / std::max<qint64>(1, state.iterations());
    QDir::setCurrent(QDir::tempPath());
    platform::db::releaseIdleHandles();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    BenchAccount account;
    records::setCurrentAccountSource(&account);
    benchmark::RegisterBenchmark("BM_WorkingDay/fresh", BM_WorkingDay, false)
        ->UseManualTime()
        ->Iterations(5)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_WorkingDay/five_years", BM_WorkingDay, true)
        ->UseManualTime()
        ->Iterations(5)
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf(
        "\na working day keeps %d rows; identities it leaves in SMSLog.MDB: fresh %lld, "
        "five years %lld (a log that never trims keeps one per row: %d)\n",
        rowsADay, leftFresh, leftYears, rowsADay);
    records::setCurrentAccountSource(nullptr);
    return 0;
}
