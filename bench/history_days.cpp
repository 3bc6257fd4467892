// Every daily step on a clinic's five years of history (fiveyears.h) beside a fresh folder, in
// one run: start-up to the first window, the Sent list with a heading-click sort and a typed
// search, the Replies list and its sort, the address book, a batch of 200 messages logged and
// the batch's end, a replies collection of 50 replies naming their messages, the daily backup,
// and Exit. Each step's time is its manual time; "freeze_ms" is the longest gap a 5 ms timer
// saw on the window's thread while the step ran, "heap_mb" the heap after it. The lines at the
// end compare each step at five years with the fresh folder: within 2x, no freeze over 100 ms,
// memory under 200 MB. ORLIMAR_HISTORY_SCALE sets the size (CI's 0.01 unless set; 1 is five
// years in full).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench/fiveyears.h"
#include "bench/heapinuse.h"
#include "client/mainwindow/frmSMSClient.h"
#include "client/mainwindow/mainwindowhost.h"
#include "client/messaging/sentitems.h"
#include "client/messaging/servicesettings.h"
#include "client/records/clsReply.h"
#include "client/records/clsSentItem.h"
#include "client/records/historytrim.h"
#include "client/records/settingsapp.h"
#include "client/sendpane/historygrid.h"
#include "client/sendpane/repliespane.h"
#include "client/sendpane/sendpane.h"
#include "client/sendpane/sentpane.h"
#include "platform/db/connection.h"
#include "platform/settings/settings.h"
#include "platform/ui/forms.h"

namespace {

constexpr int kAccount = 1357;
constexpr int kSub = 2;

struct Measure {
    double ms = 0;
    double freezeMs = 0;
    double heapMb = 0;
};
std::map<std::string, Measure> measured;  // "<folder>/<step>"

QString& folderOf(const std::string& name) {
    static std::map<std::string, QString> folders;
    return folders[name];
}

frmSMSClient* window = nullptr;
int batchNo = 0;

// One message's row in the Sent log, as a batch writes it when its answer comes.
void logSent(qint32 msgId, const QDateTime& when, const QString& phone, const QString& name) {
    clsSentItem item;
    item.MsgID(msgId);
    item.DateSent(when);
    item.ToPhone(phone);
    item.ToName(name);
    item.MessageSent(QStringLiteral("Your appointment is tomorrow at 10:30."));
    item.Status(QStringLiteral("Sent"));
    item.AccountNo(kAccount);
    item.SubAccountNo(kSub);
    item.Save();
}

// Runs `step` from the event loop while a 5 ms timer ticks; gives its time and the longest gap
// between two ticks, the step's own and the events after it.
Measure probed(const std::function<void()>& step) {
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed(), worst = 0, began = 0, ended = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        worst = std::max(worst, now - last);
        last = now;
    });
    tick.start();
    bool done = false;
    QTimer::singleShot(0, [&] {
        began = clock.nsecsElapsed();
        step();
        ended = clock.nsecsElapsed();
        done = true;
    });
    QEventLoop loop;
    while (!done) loop.processEvents(QEventLoop::AllEvents, 5);
    QElapsedTimer after;
    after.start();
    while (after.elapsed() < 30) loop.processEvents(QEventLoop::AllEvents, 5);
    return {(ended - began) / 1e6, worst / 1e6, bench::HeapInUse() / 1048576.0};
}

void open(const std::string& folder) {
    platform::db::releaseIdleHandles();
    QDir::setCurrent(folderOf(folder));
    auto& a = MSMS::CurrentAccount();
    a.AcNoText = QString::number(kAccount);
    a.SubAcNo = kSub;
}

const std::vector<std::pair<std::string, std::function<void()>>>& steps() {
    static const std::vector<std::pair<std::string, std::function<void()>>> all = {
        {"startup_to_window",
         [] {
             window = platform::ui::Forms::instance<frmSMSClient>();
             window->others.ImportVersion1 = [] {};
             window->Form_Load();
             window->show();
             window->grab();
         }},
        {"sent_pane_shown",
         [] {
             window->MyBBar_Click(2);
             window->sentPane->VSFGSent->viewport()->grab();
         }},
        {"sent_list",
         [] {
             window->VSFGSent_Load();
             window->sentPane->VSFGSent->viewport()->grab();
         }},
        {"sent_sort_by_name",
         [] {
             window->sentPane->VSFGSent->gridModel()->sort(3, Qt::AscendingOrder);
             window->sentPane->VSFGSent->viewport()->grab();
         }},
        {"sent_typed_search",
         [] {
             window->sentPane->VSFGSent->keyboardSearch(QStringLiteral("Patient 4"));
             window->sentPane->VSFGSent->viewport()->grab();
         }},
        {"replies_list_and_sort",
         [] {
             window->MyBBar_Click(1);
             window->VSFGReplies_LoadGrid(true);
             window->repliesPane->VSFGReplies->gridModel()->sort(3, Qt::AscendingOrder);
             window->repliesPane->VSFGReplies->viewport()->grab();
         }},
        {"address_book", [] { window->VSFGAddressList_LoadGrid(); }},
        {"batch_of_200",
         [] {
             const QDateTime now = QDateTime::currentDateTime();
             for (int i = 0; i < 200; ++i) {
                 logSent(9000000 + batchNo * 200 + i, now,
                         QStringLiteral("0413%1").arg(i, 6, 10, QLatin1Char('0')),
                         QStringLiteral("Batch %1").arg(i));
                 // Each message's row is written as its answer comes: the window runs between.
                 QCoreApplication::processEvents();
             }
             ++batchNo;
             window->MyBBar_Click(2);
             window->VSFGSent_Load();  // the batch's end
             window->sentPane->VSFGSent->viewport()->grab();
         }},
        {"replies_collection_naming_messages",
         [] {
             for (int i = 0; i < 50; ++i) {
                 clsReply reply;
                 reply.DateRecieved(QDateTime::currentDateTime());
                 reply.RepliedToMsgID(1000000 + i * 97);
                 reply.RepliedFromName(QStringLiteral("Patient %1").arg(i));
                 reply.RepliedFromPhoneNo(QStringLiteral("04%1").arg(10000000 + i));
                 reply.MessageReply(QStringLiteral("Y"));
                 reply.SMSAcNo(kAccount);
                 reply.SMSSubAcNo(kSub);
                 reply.Save();
                 MSMS::ExportReplyForExternalId(reply);
                 QCoreApplication::processEvents();
             }
             window->VSFGReplies_LoadGrid(true);
         }},
        {"daily_backup",
         [] {
             platform::db::backupDatabase(QDir::current().filePath(QStringLiteral("SMSLog.MDB")),
                                          QDir::current().filePath(QStringLiteral("SMSLog.BAK")));
         }},
        {"exit",
         [] {
             platform::ui::Forms::unloadAll();
             QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
             window = nullptr;
         }},
    };
    return all;
}

void BM_Step(benchmark::State& state, std::string folder, std::string step,
             std::function<void()> f) {
    Measure m;
    for (auto _ : state) {
        if (step == steps().front().first) open(folder);
        m = probed(f);
        state.SetIterationTime(m.ms / 1000.0);
    }
    state.counters["freeze_ms"] = m.freezeMs;
    // What the lists hold, to see they list the history.
    if (window) {
        state.counters["sent_held"] = window->sentPane->VSFGSent->Rows() - 1;
        state.counters["replies_held"] = window->repliesPane->VSFGReplies->Rows() - 1;
        state.counters["contacts"] = window->sendPane->VSFGAddresses->rowCount();
    }
    state.counters["heap_mb"] = m.heapMb;
    measured[folder + "/" + step] = m;
}

qint64 fileBytes(const QString& folder) {
    platform::db::releaseIdleHandles();  // folds the write-ahead log into the file
    return QFileInfo(QDir(folder).filePath(QStringLiteral("SMSLog.MDB"))).size();
}

// A month of days (start, 300 messages and 50 replies, Exit) in a folder with a year of the
// kept outbox's runs behind it: what SMSLog.MDB grew by, beside the growth of a file of the same
// schema that took only the month's Sent rows and replies.
void monthOfDays(const QString& folder, const QString& reference) {
    QDir().mkpath(folder);
    QDir().mkpath(reference);
    bench::History year;
    year.runs = 365;
    year.messagesARun = 300;
    bench::WriteHistory(folder, year, kAccount, kSub);
    bench::WriteHistory(reference, bench::History{}, kAccount, kSub);
    const qint64 before = fileBytes(folder), referenceBefore = fileBytes(reference);
    for (int day = 0; day < 30; ++day) {
        QDir::setCurrent(folder);
        records::LogUpkeep();  // the start's upkeep
        for (const QString& where : {folder, reference}) {
            QDir::setCurrent(where);
            const QDateTime now = QDateTime::currentDateTime().addDays(day);
            for (int i = 0; i < 300; ++i)
                logSent(7000000 + day * 300 + i, now,
                        QStringLiteral("0414%1").arg(i, 6, 10, QLatin1Char('0')),
                        QStringLiteral("Patient %1").arg(i));
            for (int i = 0; i < 50; ++i) {
                clsReply reply;
                reply.DateRecieved(now);
                reply.RepliedToMsgID(7000000 + day * 300 + i);
                reply.RepliedFromPhoneNo(QStringLiteral("0414%1").arg(i, 6, 10, QLatin1Char('0')));
                reply.MessageReply(QStringLiteral("Y"));
                reply.SMSAcNo(kAccount);
                reply.SMSSubAcNo(kSub);
                reply.Save();
            }
        }
    }
    const double grew = (fileBytes(folder) - before) / 1048576.0;
    const double rows = (fileBytes(reference) - referenceBefore) / 1048576.0;
    std::printf(
        "a month of days: SMSLog.MDB grew %.2f MB; the month's Sent rows and replies "
        "alone take %.2f MB (%s)\n",
        grew, rows, grew <= rows * 1.1 ? "ok" : "it keeps more");
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    bench::UsePrivateHome(home);
    QApplication app(argc, argv);
    mainwindow::InstallMainWindow();
    // The first start's wizard is done.
    platform::settings::SaveSetting(MSMS::SettingsApp, QStringLiteral("SMS"),
                                    QStringLiteral("Wizard"), QStringLiteral("TRUE"));
    // The account whose history the folders hold signs in at the window's load.
    platform::settings::SaveSetting(MSMS::SettingsApp, QStringLiteral("SMS"), QStringLiteral("AC1"),
                                    QString::number(kAccount));
    platform::settings::SaveSetting(MSMS::SettingsApp, QStringLiteral("SMS"), QStringLiteral("AC3"),
                                    QString::number(kSub));
    const double scale = bench::HistoryScale();
    const bench::History years = bench::FiveYears(scale);
    // A first run on a fresh folder of its own warms the caches and the first window's making.
    for (const char* name : {"warm_up", "fresh", "five_years"}) {
        folderOf(name) = home.filePath(QString::fromLatin1(name));
        QDir().mkpath(folderOf(name));
        bench::WriteHistory(folderOf(name),
                            std::string(name) == "five_years" ? years : bench::History{}, kAccount,
                            kSub);
    }
    std::printf("five years at scale %g: %d sent, %d replies, %d contacts, %d finished runs\n",
                scale, years.sent, years.replies, years.contacts, years.runs);
    for (const char* name : {"warm_up", "fresh", "five_years"})
        for (const auto& [step, f] : steps())
            benchmark::RegisterBenchmark((std::string(name) + "/" + step).c_str(), BM_Step,
                                         std::string(name), step, f)
                ->Iterations(1)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\n%-36s %10s %10s %8s %12s %8s\n", "step", "fresh ms", "5y ms", "ratio",
                "5y freeze", "verdict");
    bool allWell = true;
    double freshSum = 0, fiveSum = 0, worstRatio = 0;
    std::string worstStep;
    double heapAtFive = 0;
    for (const auto& [step, f] : steps()) {
        if (!measured.contains("fresh/" + step) || !measured.contains("five_years/" + step))
            continue;  // not asked for in this run
        const Measure a = measured["fresh/" + step], b = measured["five_years/" + step];
        // Steps under 10 ms (two ticks of the probe) compare as 10 ms: below that the machine's
        // noise decides.
        const double ratio = std::max(b.ms, 10.0) / std::max(a.ms, 10.0);
        const bool well = ratio <= 2.0 && b.freezeMs <= 100.0;
        allWell = allWell && well;
        freshSum += std::max(a.ms, 10.0);
        fiveSum += std::max(b.ms, 10.0);
        if (ratio > worstRatio) {
            worstRatio = ratio;
            worstStep = step;
        }
        heapAtFive = std::max(heapAtFive, b.heapMb);
        std::printf("%-36s %10.1f %10.1f %8.2f %10.1fms %8s\n", step.c_str(), a.ms, b.ms, ratio,
                    b.freezeMs, well ? "ok" : "SLOW");
    }
    std::printf("heap at five years: %.1f MB (%s); peak memory (VmHWM): %ld kB\n", heapAtFive,
                heapAtFive < 200 ? "ok" : "OVER", bench::PeakKb());
    std::printf("%s\n", allWell ? "every step within 2x of fresh, no freeze over 100 ms"
                                : "some step is over 2x of fresh or froze over 100 ms");
    monthOfDays(home.filePath(QStringLiteral("month")), home.filePath(QStringLiteral("rows")));
    // Every step at 10 ms at least, as the verdicts count them; above 0.5 is within 2x.
    if (fiveSum > 0) {
        std::printf("history days, slowest step %s: reference / ours = %.2f\n", worstStep.c_str(),
                    1.0 / worstRatio);
        std::printf(
            "history days, every step: reference (fresh) %.1f ms, ours (five years) %.1f ms; "
            "reference / ours = %.2f\n",
            freshSum, fiveSum, freshSum / fiveSum);
    }
    return 0;
}
