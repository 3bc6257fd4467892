// The record classes' saves as the program makes them (each save a new object that opens and
// closes its own connection), against SQLite alone on one connection with one commit per row,
// in the same run: 10,000 sent messages, 10,000 replies. ORLIMAR_BENCH_DIR chooses the folder
// (default: a temporary folder under the current one).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdio>
#include <map>
#include <string>

#include "client/records/clsReply.h"
#include "client/records/clsSentItem.h"
#include "client/records/signedinaccount.h"
#include "platform/db/connection.h"

namespace {

constexpr int kRows = 10000;

const QString kMessage = QStringLiteral("Your appointment is tomorrow at 10:30. Reply YES to confirm.");
const QString kReply = QStringLiteral("Yes, I'll be there. Thanks!");

class BenchAccount : public records::CurrentAccountSource {
public:
    QString AcNoText() const override { return QStringLiteral("1357"); }
    int SubAcNo() const override { return 2; }
};

QString benchFolder() {
    static QTemporaryDir dir(qEnvironmentVariableIsSet("ORLIMAR_BENCH_DIR")
                                 ? qEnvironmentVariable("ORLIMAR_BENCH_DIR") + QStringLiteral("/records-XXXXXX")
                                 : QDir::current().filePath(QStringLiteral("records-XXXXXX")));
    return dir.path();
}

// A fresh folder made current, holding a log database made by the layer.
QString freshLogDatabase(const char* name) {
    platform::db::releaseIdleHandles();
    const QString folder = QDir(benchFolder()).filePath(QLatin1String(name));
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    QDir::setCurrent(folder);
    const QString path = QDir(folder).filePath(QStringLiteral("SMSLog.MDB"));
    platform::db::Connection c;
    c.open(path);
    c.close();
    return path;
}

void SentItemSave(benchmark::State& state) {
    const QDateTime sent(QDate(2024, 3, 5), QTime(14, 7));
    for (auto _ : state) {
        state.PauseTiming();
        freshLogDatabase("sent");
        state.ResumeTiming();
        for (int i = 0; i < kRows; ++i) {
            clsSentItem item;
            item.MsgID(i);
            item.DateSent(sent);
            item.ToPhone(QStringLiteral("0400 123 456"));
            item.ToName(QStringLiteral("Jo Citizen"));
            item.MessageSent(kMessage);
            item.Save();
        }
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void ReplySave(benchmark::State& state) {
    const QDateTime received(QDate(2024, 3, 5), QTime(14, 7));
    for (auto _ : state) {
        state.PauseTiming();
        freshLogDatabase("reply");
        state.ResumeTiming();
        for (int i = 0; i < kRows; ++i) {
            clsReply reply;
            reply.DateRecieved(received);
            reply.RepliedFromPhoneNo(QStringLiteral("0400 123 456"));
            reply.RepliedFromName(QStringLiteral("Jo Citizen"));
            reply.MessageReply(kReply);
            reply.Save();
            if (reply.ReplyID() == 0) state.SkipWithError("reply not stored");
        }
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

// Binds one text that outlives the step.
void text(sqlite3_stmt* st, int i, const std::string& v) {
    sqlite3_bind_text(st, i, v.c_str(), static_cast<int>(v.size()), SQLITE_STATIC);
}

void SqliteOneConnectionCommitPerRow(benchmark::State& state) {
    const std::string zero = platform::db::toStoredDate(platform::db::dateZero()).toStdString();
    const std::string when =
        platform::db::toStoredDate(QDateTime(QDate(2024, 3, 5), QTime(14, 7))).toStdString();
    const std::string message = kMessage.toStdString();
    const std::string reply = kReply.toStdString();
    const std::string phone = "0400 123 456", name = "Jo Citizen", status = "Not checked", empty;
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = freshLogDatabase("raw");
        platform::db::releaseIdleHandles();
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        sqlite3_stmt* sent = nullptr;
        sqlite3_prepare_v2(db,
                           "INSERT INTO SentSMSMessage (MsgID, DateSent, ToPhone, ToName, SenderAcNo, "
                           "SenderSubAcNo, MessageSent, WhenToDeliver, MessageStatus, "
                           "MessageStatusLastUpdate, MessageWhenDelivered, ContactID, ExternalID) "
                           "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)",
                           -1, &sent, nullptr);
        sqlite3_stmt* rep = nullptr;
        sqlite3_prepare_v2(db,
                           "INSERT INTO SMSReply (DateReceived, RepliedToMsgID, RepliedFromName, "
                           "MessageReply, RepliedFromPhoneNo, Info, SMSAcNo, SMSSubAcNo, ReplyRead) "
                           "VALUES (?,?,?,?,?,?,?,?,?)",
                           -1, &rep, nullptr);
        state.ResumeTiming();
        for (int i = 0; i < kRows; ++i) {
            sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
            sqlite3_bind_int(sent, 1, i);
            text(sent, 2, when);
            text(sent, 3, phone);
            text(sent, 4, name);
            sqlite3_bind_int(sent, 5, 1357);
            sqlite3_bind_int(sent, 6, 2);
            text(sent, 7, message);
            text(sent, 8, zero);
            text(sent, 9, status);
            text(sent, 10, zero);
            text(sent, 11, zero);
            sqlite3_bind_int(sent, 12, 0);
            text(sent, 13, empty);
            if (sqlite3_step(sent) != SQLITE_DONE) state.SkipWithError(sqlite3_errmsg(db));
            sqlite3_reset(sent);
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        }
        for (int i = 0; i < kRows; ++i) {
            sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
            text(rep, 1, when);
            sqlite3_bind_int(rep, 2, 0);
            text(rep, 3, name);
            text(rep, 4, reply);
            text(rep, 5, phone);
            text(rep, 6, empty);
            sqlite3_bind_int(rep, 7, 1357);
            sqlite3_bind_int(rep, 8, 2);
            sqlite3_bind_int(rep, 9, 0);
            if (sqlite3_step(rep) != SQLITE_DONE) state.SkipWithError(sqlite3_errmsg(db));
            sqlite3_reset(rep);
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        }
        state.PauseTiming();
        sqlite3_finalize(sent);
        sqlite3_finalize(rep);
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 2 * kRows);
}

BENCHMARK(SqliteOneConnectionCommitPerRow)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SentItemSave)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReplySave)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// Prints the mean rates and the ratios under the usual table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "mean")
                rates_[r.run_name.function_name] = r.counters.at("items_per_second");
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const double raw = rates_["SqliteOneConnectionCommitPerRow"];
        const double sent = rates_["SentItemSave"];
        const double reply = rates_["ReplySave"];
        if (raw > 0 && sent > 0 && reply > 0)
            std::printf("\nrows per second: sqlite3 one connection %.0f, clsSentItem.Save %.0f, "
                        "clsReply.Save %.0f; sqlite3 / clsSentItem = %.2f, sqlite3 / clsReply = %.2f\n",
                        raw, sent, reply, raw / sent, raw / reply);
    }

private:
    std::map<std::string, double> rates_;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    BenchAccount account;
    records::setCurrentAccountSource(&account);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    records::setCurrentAccountSource(nullptr);
    return 0;
}
