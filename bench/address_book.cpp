// The address book of a clinic's five years (fiveyears.h: 50,000 contacts at full size) in the
// send pane's contact list and the Address Book window's grid: the list made into rows whole, as
// it was loaded before (the reference), against the list read a page at a time (ours), each from
// an empty grid to its first screen drawn and on to the grid freed (Exit's part of it). Also a
// name typed that stands far down the list, and a heading click that orders the whole list, in
// the paged list; and the group window opened on the largest group (20,000 members at full
// size), which still makes every member a row, for the freeze and memory it costs.
// ORLIMAR_HISTORY_SCALE sets the size (0.01 unless set; 1 is five years).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHeaderView>
#include <QProcess>
#include <QTemporaryDir>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench/fiveyears.h"
#include "bench/freezeprobe.h"
#include "bench/heapinuse.h"
#include "bench/meanreporter.h"
#include "client/contacts/FrmGroup.h"
#include "client/messaging/contactlists.h"
#include "client/records/MListsGeneral.h"
#include "client/messaging/servicesettings.h"
#include "platform/db/connection.h"
#include "platform/ui/forms.h"
#include "platform/ui/grid.h"
#include "platform/ui/namesearch.h"

namespace {

constexpr int kAccount = 1357;
constexpr int kSub = 2;
int contacts = 0;

// The list as the window showed it before: every contact a row, made at once.
void wholeList(QTableWidget* grid) {
    std::vector<MSMS::ContactRow> rows;
    MSMS::LoadSubAccountContacts(rows);
    grid->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const MSMS::ContactRow& c = rows[static_cast<std::size_t>(r)];
        const QString cells[] = {c.Name, c.PhoneNo,
                                 c.UseAutoSign ? QStringLiteral("Yes") : QStringLiteral(" "),
                                 QString::number(c.ContactID)};
        for (int col = 0; col < 4; ++col) {
            auto* item = new QTableWidgetItem(cells[col]);
            item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
            grid->setItem(r, col, item);
        }
    }
    platform::ui::WidenColumnsToFit(grid, {0, 1});
}

void pagedList(QTableWidget* grid) { MSMS::FillContactList(grid); }

// From an empty grid to its first screen drawn, and the grid freed: its rows held meanwhile.
void BM_Open(benchmark::State& state, void (*fill)(QTableWidget*)) {
    double held = 0, heapMb = 0;
    for (auto _ : state) {
        const size_t before = bench::HeapInUse();
        auto grid = std::make_unique<platform::ui::NameSearchTable>(0, 4);
        grid->resize(400, 500);
        fill(grid.get());
        grid->viewport()->grab();
        held = grid->rowCount();
        heapMb = (static_cast<double>(bench::HeapInUse()) - static_cast<double>(before)) / 1048576.0;
        grid.reset();
    }
    state.counters["rows_held"] = held;
    state.counters["heap_mb"] = heapMb;
}
BENCHMARK_CAPTURE(BM_Open, whole, &wholeList)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Open, paged, &pagedList)->Unit(benchmark::kMillisecond)->UseRealTime();

// A name far down the list typed, and the whole list ordered by phone: the paged list only.
void BM_PagedTypedSearchAndSort(benchmark::State& state) {
    platform::ui::NameSearchTable grid(0, 4);
    grid.resize(400, 500);
    MSMS::FillContactList(&grid);
    const QString far = QStringLiteral("Patient %1").arg(contacts - 1);
    int turn = 0;
    for (auto _ : state) {
        grid.setCurrentCell(0, 0);
        // Typed as a new text, not more of the last round's (not timed).
        QThread::msleep(static_cast<unsigned long>(QApplication::keyboardInputInterval()) + 20);
        QElapsedTimer t;
        t.start();
        grid.keyboardSearch(far);
        grid.horizontalHeader()->setSortIndicator(1, turn++ % 2 ? Qt::AscendingOrder
                                                                : Qt::DescendingOrder);
        grid.viewport()->grab();
        state.SetIterationTime(static_cast<double>(t.nsecsElapsed()) / 1e9);
        grid.horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
    }
    state.counters["rows_held"] = grid.rowCount();
}
BENCHMARK(BM_PagedTypedSearchAndSort)->Unit(benchmark::kMillisecond)->UseManualTime();

// The group window choosing the largest group, to its first screen drawn: a step of its own.
qint32 largestGroup = 0;
void BM_LargestGroupOpened(benchmark::State& state) {
    double rows = 0, heapMb = 0;
    for (auto _ : state) {
        const size_t before = bench::HeapInUse();
        auto* w = platform::ui::Forms::instance<FrmGroup>();
        w->ChooseGroup(largestGroup);
        w->VSFlexGrid1->viewport()->grab();
        rows = w->VSFlexGrid1->Rows() - 1;
        heapMb = (static_cast<double>(bench::HeapInUse()) - static_cast<double>(before)) / 1048576.0;
        platform::ui::Forms::unloadAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    state.counters["rows_held"] = rows;
    state.counters["heap_mb"] = heapMb;
}
BENCHMARK(BM_LargestGroupOpened)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same, in a process of its own that has opened no group yet (her first open of the day):
// the window shown first, then the group chosen from the event loop as her pick in the list
// would, to its first screen drawn. Each iteration runs a new process; "freeze_ms" is the
// longest gap a 5 ms timer saw on the window's thread from the pick to the drawn screen.
QString folderOfRun;
void BM_LargestGroupFirstOpen(benchmark::State& state) {
    double freeze = 0, worst = 0, rows = 0;
    for (auto _ : state) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--first-open"), folderOfRun, QString::number(largestGroup)});
        child.waitForFinished(-1);
        const QList<QByteArray> said = child.readAllStandardOutput().trimmed().split(' ');
        if (child.exitCode() != 0 || said.size() != 3) {
            state.SkipWithError("the child did not open the group");
            return;
        }
        state.SetIterationTime(said[0].toDouble() / 1000.0);
        freeze = said[1].toDouble();
        worst = std::max(worst, freeze);
        rows = said[2].toDouble();
    }
    state.counters["freeze_ms"] = freeze;
    state.counters["worst_freeze_ms"] = worst;
    state.counters["rows_held"] = rows;
}
BENCHMARK(BM_LargestGroupFirstOpen)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// The child's part: prints "<ms to drawn> <longest freeze ms> <rows>".
int firstOpen(const QString& folder, qint32 group) {
    QDir::setCurrent(folder);
    auto* w = platform::ui::Forms::instance<FrmGroup>();
    w->show();
    QEventLoop settle;
    QTimer::singleShot(200, &settle, &QEventLoop::quit);
    settle.exec();
    double ms = 0, freeze = 0;
    {
        bench::FreezeProbe probe;
        QElapsedTimer t;
        t.start();
        QEventLoop loop;
        QTimer::singleShot(0, &loop, [&] {
            w->ChooseGroup(group);
            w->VSFlexGrid1->viewport()->repaint();
            ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
            QTimer::singleShot(50, &loop, &QEventLoop::quit);
        });
        loop.exec();
        freeze = probe.longestMs();
    }
    std::printf("%.1f %.1f %d\n", ms, freeze, w->VSFlexGrid1->Rows() - 1);
    platform::ui::Forms::unloadAll();
    return 0;
}

void makeLargestGroup(int members) {
    MListsGeneral::CreateListTable(QStringLiteral("GroupTitles"));
    largestGroup =
        MListsGeneral::AddListEntry(QStringLiteral("Everyone"), QStringLiteral("GroupTitles"), {});
    MListsGeneral::CreateGroupTable(largestGroup);
    platform::db::Connection cn;
    cn.open(QStringLiteral("Groups.MDB"));
    cn.beginTransaction();
    for (int i = 0; i < members; ++i)
        cn.execute(QStringLiteral("INSERT INTO [G%1] (Title, Firstname, Surname, MobilePhone, "
                                  "Salutation) VALUES ('Ms', ?, ?, ?, 'Dear')")
                       .arg(largestGroup),
                   {QStringLiteral("First %1").arg(i), QStringLiteral("Patient %1").arg(i),
                    QStringLiteral("04%1").arg(20000000 + i)});
    cn.commit();
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc == 4 && QByteArray(argv[1]) == "--first-open")
        return firstOpen(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toInt());
    QTemporaryDir home;
    bench::UsePrivateHome(home);
    const QString folder = home.filePath(QStringLiteral("five"));
    QDir().mkpath(folder);
    bench::History h;
    h.contacts = bench::FiveYears(bench::HistoryScale()).contacts;
    contacts = h.contacts;
    bench::WriteHistory(folder, h, kAccount, kSub);
    QDir::setCurrent(folder);
    folderOfRun = folder;
    auto& a = MSMS::CurrentAccount();
    a.AcNoText = QString::number(kAccount);
    a.SubAcNo = kSub;
    const int members = std::max(1, static_cast<int>(20000 * bench::HistoryScale()));
    makeLargestGroup(members);
    std::printf("address book of %d contacts, largest group of %d members\n", contacts, members);
    bench::RunWithComparisons(
        &argc, argv,
        {{"address book opened and freed, whole list against pages", "BM_Open/whole",
          "BM_Open/paged"}});
    std::printf("peak memory (VmHWM): %ld kB\n", bench::PeakKb());
    return 0;
}
