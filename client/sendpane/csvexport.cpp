#include "client/sendpane/csvexport.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QProgressDialog>
#include <QTimer>
#include <atomic>
#include <memory>

#include "client/records/foldernames.h"
#include "client/sendpane/historygrid.h"
#include "platform/db/connection.h"
#include "platform/base/offthread.h"
#include "platform/ui/messagebox.h"

namespace sendpane {

QString CsvRecord(const QStringList& fields) {
    QStringList out;
    out.reserve(fields.size());
    for (const QString& f : fields) {
        if (f.contains(u',') || f.contains(u'"') || f.contains(u'\r') || f.contains(u'\n')) {
            QString q = f;
            q.replace(QStringLiteral("\""), QStringLiteral("\"\""));
            out << QStringLiteral("\"") + q + QStringLiteral("\"");
        } else {
            out << f;
        }
    }
    return out.join(u',');
}

namespace {

// What an export writes, taken from the grid on the window's thread: the heading, and either
// the list's own source (read a page at a time) or the rows the grid holds.
struct ExportJob {
    QStringList heading;
    std::unique_ptr<RowSource> source;
    std::vector<QStringList> held;
    int cols = 0;
};

ExportJob jobOf(const HistoryGrid& grid) {
    ExportJob job;
    job.cols = grid.gridModel()->columnCount();
    for (int c = 0; c < job.cols; ++c) job.heading << grid.TextMatrix(0, c);
    if (RowSource* source = grid.gridModel()->source())
        job.source = source->copy();
    else
        for (int r = 1; r < grid.Rows(); ++r) job.held.push_back(grid.gridModel()->row(r - 1).cells);
    return job;
}

// Writes the job; runs on any thread. `written` counts the rows as they go, `stop` ends it
// with nothing saved.
bool writeJob(const ExportJob& job, const QString& name, QString* why,
              std::atomic<qint64>& written, const std::atomic<bool>& stop) {
    const std::shared_ptr<const platform::files::SharedFolder> folder =
        records::WorkingFolderFiles();
    const std::unique_ptr<platform::files::ReplacingFile> file = folder->replace(name);
    bool ok = file->open();
    const auto write = [&](const QStringList& cells) {
        QStringList fields;
        for (int c = 1; c < job.cols; ++c) fields << cells.value(c);
        const QByteArray line = (CsvRecord(fields) + QStringLiteral("\r\n")).toUtf8();
        ok = file->write(line.constData(), line.size()) == line.size();
    };
    if (ok) write(job.heading);
    if (job.source) {
        // Every row of the list, in its order, a page at a time from where the last ended.
        constexpr int PageRows = 1000;
        std::vector<GridRow> page = job.source->read(0, PageRows);
        while (ok && !stop) {
            for (const GridRow& r : page)
                if (ok) write(r.cells);
            written += static_cast<qint64>(page.size());
            if (static_cast<int>(page.size()) < PageRows) break;
            page = job.source->readNear(page.back(), RowSource::Side::After, PageRows);
        }
        platform::db::releaseIdleHandles();
    } else {
        for (const QStringList& cells : job.held) {
            if (!ok || stop) break;
            write(cells);
            ++written;
        }
    }
    if (stop) {
        if (why) *why = QStringLiteral("The export was cancelled.");
        return false;
    }
    if (ok && file->commit()) return true;
    // A refusal of what stands under the name already says what to do about it.
    if (why) *why = file->errorString();
    return false;
}

}  // namespace

bool ExportGrid(const HistoryGrid& grid, const QString& name, QString* why) {
    const ExportJob job = jobOf(grid);
    std::atomic<qint64> written{0};
    const std::atomic<bool> stop{false};
    return writeJob(job, name, why, written, stop);
}

bool ExportGridAside(const HistoryGrid& grid, const QString& name, QString* why,
                     bool* cancelled) {
    const ExportJob job = jobOf(grid);
    std::atomic<qint64> written{0};
    std::atomic<bool> stop{false};
    bool ok = false;
    QString reason;
    // The window paints and answers while the rows are written; a box counts them after a
    // moment and can stop them.
    QProgressDialog progress(QStringLiteral("Exporting the list..."), QStringLiteral("Cancel"), 0,
                             0, grid.window());
    progress.setWindowTitle(QStringLiteral("Export"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    progress.setAutoReset(false);
    progress.setAutoClose(false);
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &progress, [&] {
        progress.setLabelText(QStringLiteral("Exporting the list... %1 rows written")
                                  .arg(written.load()));
        progress.setValue(0);
    });
    QObject::connect(&progress, &QProgressDialog::canceled, &progress, [&] { stop = true; });
    tick.start(100);
    platform::ui::RunOffWindowThread([&] { ok = writeJob(job, name, &reason, written, stop); });
    tick.stop();
    if (cancelled) *cancelled = stop;
    if (why) *why = reason;
    return ok;
}

QString ExportFileName(const QString& prefix, const QDate& day) {
    return prefix + day.toString(QStringLiteral("yy-MM-dd")) + QStringLiteral(".csv");
}

void ExportGridAndSay(const HistoryGrid& grid, const QString& prefix) {
    namespace ui = platform::ui;
    const QString name = ExportFileName(prefix, QDate::currentDate());
    const QString folder = QDir::toNativeSeparators(QDir::currentPath());
    QString why;
    bool cancelled = false;
    if (!ExportGridAside(grid, name, &why, &cancelled)) {
        if (cancelled) return;  // she stopped it: nothing was saved, as she asked
        ui::MsgBox(QStringLiteral("The file") + QStringLiteral("\r\n") + name +
                       QStringLiteral("\r\ncould not be saved in the folder\r\n") + folder +
                       QStringLiteral("\r\n\r\n") + why,
                   ui::OKOnly | ui::Critical);
        return;
    }
    ui::MsgBox(QStringLiteral("The file\r\n") + name +
                   QStringLiteral("\r\nhas been saved in the folder\r\n") + folder,
               ui::OKOnly | ui::Information);
}

}  // namespace sendpane
