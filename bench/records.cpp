// The record classes' saves as the program makes them (each save a new object that opens and
// closes its own connection), against SQLite alone on one connection with one commit per row,
// in the same run: 10,000 sent messages and 10,000 replies each way. ORLIMAR_BENCH_DIR chooses the folder
// (default: a temporary folder under the current one).
#include <benchmark/benchmark.h>

#include "bench/meanreporter.h"
#include <sqlite3.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>

#include "client/records/clsReply.h"
#include "client/records/clsSentItem.h"
#include "client/records/signedinaccount.h"
#include "platform/db/connection.h"

namespace {

// Each iteration writes this many sent items and this many replies on each side. The block loop
// below writes kBlock rows at a time, so it runs 10,000 / 500 = 20 blocks and kRows is kept a
// multiple of kBlock.
constexpr int kRows = 10000;

const QString kMessage = QStringLiteral("Your appointment is tomorrow at 10:30. Reply YES to confirm.");
const QString kReply = QStringLiteral("Yes, I'll be there. Thanks!");

// Gives the record classes the account that main installs. The numbers 1357 and 2 are the same
// ones RawWriter binds to the sender and SMS account columns, so both sides store equal rows.
class BenchAccount : public records::CurrentAccountSource {
public:
    QString AcNoText() const override { return QStringLiteral("1357"); }
    int SubAcNo() const override { return 2; }
};

QString benchFolder() {
    // Being static, one temporary folder is made on the first call and shared by every run.
    // QTemporaryDir fills in the XXXXXX and removes the folder when the process ends.
    static QTemporaryDir dir(qEnvironmentVariableIsSet("ORLIMAR_BENCH_DIR")
                                 ? qEnvironmentVariable("ORLIMAR_BENCH_DIR") + QStringLiteral("/records-XXXXXX")
                                 : QDir::current().filePath(QStringLiteral("records-XXXXXX")));
    return dir.path();
}

// A fresh folder made current, holding a log database made by the layer.
QString freshLogDatabase(const char* name) {
    // Idle handles the layer keeps are released first, so that no open handle still points into
    // the folder that is about to be removed.
    platform::db::releaseIdleHandles();
    const QString folder = QDir(benchFolder()).filePath(QLatin1String(name));
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    // The folder becomes current because the record classes write to the SMSLog.MDB of the current
    // folder. The loop calls this twice, and the second call ("records") is the one left in
    // effect.
    QDir::setCurrent(folder);
    const QString path = QDir(folder).filePath(QStringLiteral("SMSLog.MDB"));
    // Opening and closing through the layer makes the database file. RawWriter opens it with
    // SQLITE_OPEN_READWRITE and no create flag, so the file must already exist.
    platform::db::Connection c;
    c.open(path);
    c.close();
    return path;
}

// Rows are written in alternating blocks, each side timed on its own clock, so the load of a
// shared machine falls on all three alike.
constexpr int kBlock = 500;

// Binds one text that outlives the step.
void text(sqlite3_stmt* st, int i, const std::string& v) {
    // SQLITE_STATIC means SQLite keeps the pointer rather than a copy. Every string bound here is
    // a const member of RawWriter, so each one outlives the statements that use it.
    sqlite3_bind_text(st, i, v.c_str(), static_cast<int>(v.size()), SQLITE_STATIC);
}

// SQLite alone: one connection for the whole run, one commit per row.
class RawWriter {
public:
    explicit RawWriter(const QString& path) {
        sqlite3_open_v2(path.toUtf8().constData(), &db_, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(db_,
                           "INSERT INTO SentSMSMessage (MsgID, DateSent, ToPhone, ToName, SenderAcNo, "
                           "SenderSubAcNo, MessageSent, WhenToDeliver, MessageStatus, "
                           "MessageStatusLastUpdate, MessageWhenDelivered, ContactID, ExternalID) "
                           "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)",
                           -1, &sent_, nullptr);
        sqlite3_prepare_v2(db_,
                           "INSERT INTO SMSReply (DateReceived, RepliedToMsgID, RepliedFromName, "
                           "MessageReply, RepliedFromPhoneNo, Info, SMSAcNo, SMSSubAcNo, ReplyRead) "
                           "VALUES (?,?,?,?,?,?,?,?,?)",
                           -1, &reply_, nullptr);
    }
    ~RawWriter() {
        sqlite3_finalize(sent_);
        sqlite3_finalize(reply_);
        sqlite3_close(db_);
    }
    // Opens a transaction and binds all 13 parameters (numbered from 1) in the column order of the
    // INSERT. step() ends the transaction with its own COMMIT.
    bool sent(int i) {
        sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_bind_int(sent_, 1, i);
        text(sent_, 2, when_);
        text(sent_, 3, phone_);
        text(sent_, 4, name_);
        sqlite3_bind_int(sent_, 5, 1357);
        sqlite3_bind_int(sent_, 6, 2);
        text(sent_, 7, message_);
        text(sent_, 8, zero_);
        text(sent_, 9, status_);
        text(sent_, 10, zero_);
        text(sent_, 11, zero_);
        sqlite3_bind_int(sent_, 12, 0);
        text(sent_, 13, empty_);
        return step(sent_);
    }
    bool reply() {
        sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
        text(reply_, 1, when_);
        sqlite3_bind_int(reply_, 2, 0);
        text(reply_, 3, name_);
        text(reply_, 4, reply_text_);
        text(reply_, 5, phone_);
        text(reply_, 6, empty_);
        sqlite3_bind_int(reply_, 7, 1357);
        sqlite3_bind_int(reply_, 8, 2);
        sqlite3_bind_int(reply_, 9, 0);
        return step(reply_);
    }

private:
    // The statement is reset after each step so it can run again, and its bindings carry over to
    // the next row. COMMIT runs even when the step failed, so no BEGIN is left open. The result is
    // true only if both the step and the commit succeeded.
    bool step(sqlite3_stmt* st) {
        const bool ok = sqlite3_step(st) == SQLITE_DONE;
        sqlite3_reset(st);
        return sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
    }
    sqlite3* db_ = nullptr;
    sqlite3_stmt* sent_ = nullptr;
    sqlite3_stmt* reply_ = nullptr;
    // The stored form of the zero date fills the three date columns that hold no date yet.
    const std::string zero_ = platform::db::toStoredDate(platform::db::dateZero()).toStdString();
    const std::string when_ =
        platform::db::toStoredDate(QDateTime(QDate(2024, 3, 5), QTime(14, 7))).toStdString();
    const std::string message_ = kMessage.toStdString();
    const std::string reply_text_ = kReply.toStdString();
    const std::string phone_ = "0400 123 456", name_ = "Jo Citizen", status_ = "Not checked", empty_;
};

// A new object each time: the save opens and closes its own connection. Its result is not checked.
void saveSentItem(int i) {
    clsSentItem item;
    item.MsgID(i);
    item.DateSent(QDateTime(QDate(2024, 3, 5), QTime(14, 7)));
    item.ToPhone(QStringLiteral("0400 123 456"));
    item.ToName(QStringLiteral("Jo Citizen"));
    item.MessageSent(kMessage);
    item.Save();
}

bool saveReply() {
    clsReply reply;
    reply.DateRecieved(QDateTime(QDate(2024, 3, 5), QTime(14, 7)));
    reply.RepliedFromPhoneNo(QStringLiteral("0400 123 456"));
    reply.RepliedFromName(QStringLiteral("Jo Citizen"));
    reply.MessageReply(kReply);
    reply.Save();
    // A ReplyID still 0 after Save is taken to mean the reply was not stored.
    return reply.ReplyID() != 0;
}

using Clock = std::chrono::steady_clock;

void RecordSavesAgainstSqlite(benchmark::State& state) {
    double rawSeconds = 0, sentSeconds = 0, replySeconds = 0;
    for (auto _ : state) {
        const QString rawPath = freshLogDatabase("raw");
        freshLogDatabase("records");  // the records write SMSLog.MDB of the current folder
        RawWriter raw(rawPath);
        // Within each block the raw writer goes first, then the sent items, then the replies. Each
        // gap between clock readings is added to its own total, so the totals span all 20 blocks.
        for (int done = 0; done < kRows; done += kBlock) {
            auto t0 = Clock::now();
            for (int i = done; i < done + kBlock; ++i)
                if (!raw.sent(i) || !raw.reply()) state.SkipWithError("raw insert failed");
            auto t1 = Clock::now();
            for (int i = done; i < done + kBlock; ++i) saveSentItem(i);
            auto t2 = Clock::now();
            for (int i = done; i < done + kBlock; ++i)
                if (!saveReply()) state.SkipWithError("reply not stored");
            auto t3 = Clock::now();
            rawSeconds += std::chrono::duration<double>(t1 - t0).count();
            sentSeconds += std::chrono::duration<double>(t2 - t1).count();
            replySeconds += std::chrono::duration<double>(t3 - t2).count();
        }
    }
    // With Iterations(1), rows is 10,000. The raw side writes two rows per index, which is why its
    // figure uses 2 * rows. For example, a raw total of 2 s gives 20,000 / 2 = 10,000 rows/s; a
    // sent total of 5 s gives 2,000 saves/s, so ratio_sentitem is 5.
    const double rows = static_cast<double>(state.iterations()) * kRows;
    state.counters["sqlite3_rows_per_s"] = 2 * rows / rawSeconds;
    state.counters["sentitem_saves_per_s"] = rows / sentSeconds;
    state.counters["reply_saves_per_s"] = rows / replySeconds;
    state.counters["ratio_sentitem"] = (2 * rows / rawSeconds) / (rows / sentSeconds);
    state.counters["ratio_reply"] = (2 * rows / rawSeconds) / (rows / replySeconds);
}

// Three repetitions of one iteration each, timed by the wall clock. main's closing line prints the
// mean of the three.
BENCHMARK(RecordSavesAgainstSqlite)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();


}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    BenchAccount account;
    // The account source is installed before any benchmark runs, so every save sees it. It is
    // cleared once the run is over.
    records::setCurrentAccountSource(&account);
    // The callback receives the means of the counters by name and prints one closing line.
    bench::RunWithClosingLine(&argc, argv, [](bench::Means& m) {
        std::printf("\nrows per second (mean of the repetitions): sqlite3 one connection %.0f, "
                    "clsSentItem.Save %.0f, clsReply.Save %.0f; sqlite3 / clsSentItem = %.2f, "
                    "sqlite3 / clsReply = %.2f\n",
                    m["sqlite3_rows_per_s"], m["sentitem_saves_per_s"], m["reply_saves_per_s"],
                    m["ratio_sentitem"], m["ratio_reply"]);
    });
    records::setCurrentAccountSource(nullptr);
    return 0;
}
