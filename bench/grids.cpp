// The Sent Messages and Replies panes opened on a clinic's years of history (100,000 sent
// messages and 100,000 replies of the signed-in account) until each grid can show its first
// screen, against a raw loop that reads the same rows with the same query through sqlite3 into
// memory, in one run. Also a heading-click sort of the loaded Sent grid. Peak memory (VmHWM)
// is printed at the end. ORLIMAR_BENCH_DIR chooses the folder (default: under the current one).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/fiveyears.h"
#include "bench/meanreporter.h"
#include "client/mainwindow/frmSMSClient.h"
#include "client/messaging/servicesettings.h"
#include "client/sendpane/historygrid.h"
#include "client/sendpane/panes.h"
#include "client/sendpane/repliespane.h"
#include "client/sendpane/sentpane.h"
#include "platform/db/connection.h"

namespace {

// ORLIMAR_BENCH_ROWS sets another history size, to see how time and memory grow with it.
const int kRows = qEnvironmentVariableIsSet("ORLIMAR_BENCH_ROWS")
                      ? qEnvironmentVariableIntValue("ORLIMAR_BENCH_ROWS")
                      : 100000;
// Every row fill writes carries this account and sub-account; the queries bind them, and main
// signs in as the same account.
constexpr int kAccount = 1357;
constexpr int kSub = 2;

// Both reference reads bind the first placeholder to kAccount and the second to kSub.
const char* kSentQuery =
    "SELECT DateSent, ToPhone, ToName, MessageSent, SentItemRecordNo, MessageStatus, "
    "MessageStatusLastUpdate, WhenToDeliver FROM SentSMSMessage WHERE SenderAcNo = ? AND "
    "SenderSubAcNo = ? ORDER BY DateSent DESC";
const char* kReplyQuery =
    "SELECT ReplyID, DateReceived, RepliedFromName, MessageReply, RepliedFromPhoneNo, ReplyRead "
    "FROM SMSReply WHERE SMSAcNo = ? AND SMSSubAcNo = ? ORDER BY DateReceived DESC";

// The folder is made on first call with the six X's replaced by unique characters, and it is
// removed at program exit; main makes it the current folder.
QString folder() {
    static QTemporaryDir dir(qEnvironmentVariableIsSet("ORLIMAR_BENCH_DIR")
                                 ? qEnvironmentVariable("ORLIMAR_BENCH_DIR") +
                                       QStringLiteral("/grids-XXXXXX")
                                 : QDir::current().filePath(QStringLiteral("grids-XXXXXX")));
    return dir.path();
}

// Day is capped at 28, so every stamp is a valid date in 2010 to 2024; i = 37 gives "2017-02-10
// 13:37:00".
std::string stamp(int i) {
    char b[32];
    std::snprintf(b, sizeof b, "20%02d-%02d-%02d %02d:%02d:00", 10 + i % 15, 1 + i % 12, 1 + i % 28,
                  i % 24, i % 60);
    return b;
}

// The history, written once through sqlite3 in one transaction.
void fill(const QString& path) {
    {
        // The database layer opens the file once, and releaseIdleHandles follows, before raw
        // sqlite3 writes to it.
        platform::db::Connection c;
        c.open(path);
    }
    platform::db::releaseIdleHandles();
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    // One transaction around all 2 × kRows inserts, committed once after the loop.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO SentSMSMessage (MsgID, DateSent, ToPhone, ToName, SenderAcNo, "
                       "SenderSubAcNo, MessageSent, WhenToDeliver, MessageStatus, "
                       "MessageStatusLastUpdate) VALUES (?,?,?,?,?,?,?,?,?,?)",
                       -1, &s, nullptr);
    sqlite3_stmt* r = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO SMSReply (DateReceived, RepliedToMsgID, RepliedFromName, "
                       "MessageReply, RepliedFromPhoneNo, SMSAcNo, SMSSubAcNo, ReplyRead) VALUES "
                       "(?,?,?,?,?,?,?,?)",
                       -1, &r, nullptr);
    for (int i = 0; i < kRows; ++i) {
        const std::string when = stamp(i), phone = "04" + std::to_string(10000000 + i),
                          name = "Client " + std::to_string(i);
        // Sent row i has MsgID i, and reply i names it through RepliedToMsgID = i, so every
        // message has one reply.
        sqlite3_bind_int(s, 1, i);
        sqlite3_bind_text(s, 2, when.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 3, phone.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 4, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(s, 5, kAccount);
        sqlite3_bind_int(s, 6, kSub);
        // Literals bind with SQLITE_STATIC because they outlive the statement; the per-row
        // std::strings, gone at the end of each pass, bind with SQLITE_TRANSIENT.
        sqlite3_bind_text(s, 7, "Your appointment is tomorrow at 10:30. Reply YES to confirm.", -1,
                          SQLITE_STATIC);
        // Only every fifth message has a WhenToDeliver; the rest store NULL.
        if (i % 5 == 0)
            sqlite3_bind_text(s, 8, when.c_str(), -1, SQLITE_TRANSIENT);
        else
            sqlite3_bind_null(s, 8);
        sqlite3_bind_text(s, 9, "Delivered", -1, SQLITE_STATIC);
        sqlite3_bind_text(s, 10, when.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(s);
        sqlite3_reset(s);
        sqlite3_bind_text(r, 1, when.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(r, 2, i);
        sqlite3_bind_text(r, 3, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(r, 4, "Yes, I'll be there. Thanks!", -1, SQLITE_STATIC);
        sqlite3_bind_text(r, 5, phone.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(r, 6, kAccount);
        sqlite3_bind_int(r, 7, kSub);
        // Every third reply gets 0 and the others -1.
        sqlite3_bind_int(r, 8, i % 3 == 0 ? 0 : -1);
        sqlite3_step(r);
        sqlite3_reset(r);
    }
    sqlite3_finalize(s);
    sqlite3_finalize(r);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// The reference: the same query's rows as texts in memory.
std::size_t rawRead(sqlite3* db, const char* sql) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    sqlite3_bind_int(st, 1, kAccount);
    sqlite3_bind_int(st, 2, kSub);
    std::vector<std::vector<std::string>> rows;
    // Each row is copied into its own strings and all rows are kept until return, so the reference
    // pays for holding the result in memory as a grid would.
    const int cols = sqlite3_column_count(st);
    while (sqlite3_step(st) == SQLITE_ROW) {
        std::vector<std::string> row;
        row.reserve(static_cast<std::size_t>(cols));
        for (int c = 0; c < cols; ++c) {
            const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
            // NULL columns, such as most WhenToDeliver values, become empty strings.
            row.emplace_back(t ? t : "");
        }
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(st);
    return rows.size();
}

// The window is built and shown at a fixed size on first call and is never deleted, so
// BM_OpenPanes and BM_SortSentByName work on the same grids.
frmSMSClient* window() {
    static frmSMSClient* w = [] {
        auto* win = new frmSMSClient;
        win->resize(1100, 720);
        win->show();
        return win;
    }();
    return w;
}

void BM_RawRead(benchmark::State& state) {
    const QString path = QDir(folder()).filePath(QStringLiteral("SMSLog.MDB"));
    sqlite3* db = nullptr;
    // The file is opened read-only once, outside the timed loop, so opening is not measured.
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    for (auto _ : state) {
        benchmark::DoNotOptimize(rawRead(db, kSentQuery));
        benchmark::DoNotOptimize(rawRead(db, kReplyQuery));
    }
    sqlite3_close(db);
}

void BM_OpenPanes(benchmark::State& state) {
    frmSMSClient* w = window();
    for (auto _ : state) {
        // Each pane is switched to, loaded, and its viewport grabbed; grab() paints the viewport,
        // so the time includes drawing the first screen.
        w->MyBBar_Click(2);
        w->sentPane->VSFGSent_Load();
        w->sentPane->VSFGSent->viewport()->grab();
        w->MyBBar_Click(1);
        w->repliesPane->VSFGReplies_LoadGrid(true);
        w->repliesPane->VSFGReplies->viewport()->grab();
    }
    // The counters come from the grids as the last pass left them.
    state.counters["sent_rows"] = w->sentPane->VSFGSent->Rows() - 1;
    state.counters["reply_rows"] = w->repliesPane->VSFGReplies->Rows() - 1;
}

// Where the panes' time goes: the same rows read through the program's database layer only.
void BM_LayerReadOnly(benchmark::State& state) {
    for (auto _ : state) {
        platform::db::Connection cn;
        // The relative name works only because main made folder() the current folder.
        cn.open(QStringLiteral("SMSLog.MDB"));
        std::size_t n = 0;
        for (const char* sql : {kSentQuery, kReplyQuery}) {
            platform::db::RowSet rs = cn.query(QString::fromLatin1(sql), {kAccount, kSub});
            const QStringList cols = rs.columns();
            for (; !rs.eof(); rs.moveNext())
                for (const QString& c : cols) n += static_cast<std::size_t>(rs.text(c).size());
        }
        benchmark::DoNotOptimize(n);
    }
}

// Registered after BM_OpenPanes, so it sorts the rows that run loaded into the shared window.
void BM_SortSentByName(benchmark::State& state) {
    frmSMSClient* w = window();
    auto* grid = w->sentPane->VSFGSent;
    bool up = true;
    for (auto _ : state) {
        // The direction flips each pass, so no pass sorts rows that are already in the order asked
        // for.
        grid->gridModel()->sort(3, up ? Qt::AscendingOrder : Qt::DescendingOrder);
        grid->viewport()->grab();
        up = !up;
    }
}

// Three fixed passes per benchmark, each reading the whole history.
BENCHMARK(BM_RawRead)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LayerReadOnly)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenPanes)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SortSentByName)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    // The offscreen platform lets the window be shown and grabbed without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The current folder and the filled file must be in place before any benchmark runs, since the
    // reads open "SMSLog.MDB" by relative path.
    QDir::setCurrent(folder());
    fill(QDir(folder()).filePath(QStringLiteral("SMSLog.MDB")));
    // The signed-in account is set before window() first builds the window, which happens in
    // BM_OpenPanes.
    auto& a = MSMS::CurrentAccount();
    a.AcNoText = QString::number(kAccount);
    a.SubAcNo = kSub;
    bench::RunWithComparisons(
        &argc, argv,
        {{"grids read, raw sqlite3 read", "BM_RawRead", "BM_LayerReadOnly"},
         {"grids opening the panes, raw sqlite3 read", "BM_RawRead", "BM_OpenPanes"}});
    // Printed after all benchmarks, so the peak also covers fill and the window.
    std::printf("peak memory (VmHWM): %ld kB\n", bench::PeakKb());
    return 0;
}
