// Single-row inserts into SentSMSMessage the way the records make them (each insert opens and
// closes its own connection through platform/db), against SQLite alone on one connection with
// one commit per row. Both write the same row to a log database of their own, in the same run,
// once on disk and once on a RAM disk (/dev/shm).
// ORLIMAR_BENCH_DIR chooses the disk folder (default: a temporary folder under the current one).
#include <benchmark/benchmark.h>

#include "bench/meanreporter.h"
#include <sqlite3.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <map>
#include <string>

#include "client/records/databasefiles.h"
#include "platform/db/connection.h"

namespace {

constexpr int kRows = 10000;

const char* const kInsert =
    "INSERT INTO [SentSMSMessage] ([MsgID], [DateSent], [ToPhone], [ToName], [SenderAcNo], "
    "[SenderSubAcNo], [MessageSent], [WhenToDeliver], [MessageStatus], [MessageStatusLastUpdate], "
    "[MessageWhenDelivered], [ContactID], [ExternalID]) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

enum Medium { Disk = 0, RamDisk = 1 };

QString benchFolder(int medium) {
    static QTemporaryDir disk(qEnvironmentVariableIsSet("ORLIMAR_BENCH_DIR")
                                  ? qEnvironmentVariable("ORLIMAR_BENCH_DIR") + QStringLiteral("/db_insert-XXXXXX")
                                  : QDir::current().filePath(QStringLiteral("db_insert-XXXXXX")));
    static QTemporaryDir ram(QStringLiteral("/dev/shm/db_insert-XXXXXX"));
    return medium == RamDisk ? ram.path() : disk.path();
}

// A fresh log database made by the layer, so both sides insert into the same schema.
QString freshLogDatabase(int medium, const char* name) {
    const QString folder = QDir(benchFolder(medium)).filePath(QLatin1String(name));
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(records::SmsLogFile);
    records::RegisterDatabaseSchemas();
    platform::db::Connection c;
    c.open(path);
    return path;
}

QVariantList rowValues(int i) {
    // As a record holds it; the layer's part is to store it.
    static const QDateTime now(QDate(2024, 3, 5), QTime(14, 7));
    return {i,       now, QStringLiteral("0400 123 456"), QStringLiteral("Jo Citizen"), 1357, 2,
            QStringLiteral("Your appointment is tomorrow at 10:30. Reply YES to confirm."),
            platform::db::dateZero(), QStringLiteral("Not checked"), platform::db::dateZero(),
            platform::db::dateZero(), 0, QString(QLatin1String(""))};
}

void LayerConnectionPerInsert(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = freshLogDatabase(static_cast<int>(state.range(0)), "layer");
        // The records name the file relative to the current folder.
        const QString previous = QDir::currentPath();
        QDir::setCurrent(QFileInfo(path).path());
        const QString text = QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0; Data Source=SMSLog.MDB;");
        const QString sql = QString::fromLatin1(kInsert);
        state.ResumeTiming();
        for (int i = 0; i < kRows; ++i) {
            platform::db::Connection c;
            c.open(text);
            c.execute(sql, rowValues(i));
            c.close();
        }
        state.PauseTiming();
        platform::db::releaseIdleHandles();
        QDir::setCurrent(previous);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void SqliteOneConnectionCommitPerRow(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = freshLogDatabase(static_cast<int>(state.range(0)), "raw");
        platform::db::releaseIdleHandles();
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, kInsert, -1, &st, nullptr);
        const std::string zero = platform::db::toStoredDate(platform::db::dateZero()).toStdString();
        const std::string now =
            platform::db::toStoredDate(QDateTime(QDate(2024, 3, 5), QTime(14, 7))).toStdString();
        state.ResumeTiming();
        for (int i = 0; i < kRows; ++i) {
            sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
            sqlite3_bind_int(st, 1, i);
            sqlite3_bind_text(st, 2, now.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(st, 3, "0400 123 456", -1, SQLITE_STATIC);
            sqlite3_bind_text(st, 4, "Jo Citizen", -1, SQLITE_STATIC);
            sqlite3_bind_int(st, 5, 1357);
            sqlite3_bind_int(st, 6, 2);
            sqlite3_bind_text(st, 7, "Your appointment is tomorrow at 10:30. Reply YES to confirm.", -1,
                              SQLITE_STATIC);
            sqlite3_bind_text(st, 8, zero.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(st, 9, "Not checked", -1, SQLITE_STATIC);
            sqlite3_bind_text(st, 10, zero.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(st, 11, zero.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_int(st, 12, 0);
            sqlite3_bind_text(st, 13, "", -1, SQLITE_STATIC);
            if (sqlite3_step(st) != SQLITE_DONE) state.SkipWithError(sqlite3_errmsg(db));
            sqlite3_reset(st);
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        }
        state.PauseTiming();
        sqlite3_finalize(st);
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

// Argument 0: disk, 1: RAM disk.
BENCHMARK(SqliteOneConnectionCommitPerRow)->Arg(Disk)->Arg(RamDisk)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LayerConnectionPerInsert)->Arg(Disk)->Arg(RamDisk)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();


}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    bench::RunWithClosingLine(&argc, argv, [](bench::Means& m) {
        for (const auto& [arg, medium] : {std::pair{"0", "disk"}, std::pair{"1", "RAM disk"}}) {
            const double raw = m[std::string("SqliteOneConnectionCommitPerRow/") + arg];
            const double layer = m[std::string("LayerConnectionPerInsert/") + arg];
            // Rates to time: reference time / our time is our rate / the reference's.
            if (raw > 0 && layer > 0)
                std::printf("%s: inserts per second: sqlite3 one connection %.0f, layer connection per "
                            "insert %.0f; reference / ours = %.2f (ours within 1.3x: 0.77 or more)\n",
                            medium, raw, layer, layer / raw);
        }
    });
    return 0;
}
