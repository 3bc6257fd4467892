#include "client/sendpane/csvexport.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>

#include "client/records/foldernames.h"
#include "client/sendpane/historygrid.h"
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

bool ExportGrid(const HistoryGrid& grid, const QString& name, QString* why) {
    const std::shared_ptr<const platform::files::SharedFolder> folder =
        records::WorkingFolderFiles();
    const std::unique_ptr<platform::files::ReplacingFile> file = folder->replace(name);
    bool ok = file->open();
    const int cols = grid.gridModel()->columnCount();
    const auto write = [&](const QStringList& cells) {
        QStringList fields;
        for (int c = 1; c < cols; ++c) fields << cells.value(c);
        const QByteArray line = (CsvRecord(fields) + QStringLiteral("\r\n")).toUtf8();
        ok = file->write(line.constData(), line.size()) == line.size();
    };
    QStringList heading;
    for (int c = 0; c < cols; ++c) heading << grid.TextMatrix(0, c);
    if (ok) write(heading);
    if (RowSource* source = grid.gridModel()->source()) {
        // Every row of the list, in its order, a page at a time: the grid holds only some.
        constexpr int PageRows = 1000;
        for (int first = 0; ok; first += PageRows) {
            const std::vector<GridRow> page = source->read(first, PageRows);
            for (const GridRow& r : page)
                if (ok) write(r.cells);
            if (static_cast<int>(page.size()) < PageRows) break;
        }
    } else {
        for (int r = 1; ok && r < grid.Rows(); ++r) write(grid.gridModel()->row(r - 1).cells);
    }
    if (ok && file->commit()) return true;
    // A refusal of what stands under the name already says what to do about it.
    if (why) *why = file->errorString();
    return false;
}

QString ExportFileName(const QString& prefix, const QDate& day) {
    return prefix + day.toString(QStringLiteral("yy-MM-dd")) + QStringLiteral(".csv");
}

void ExportGridAndSay(const HistoryGrid& grid, const QString& prefix) {
    namespace ui = platform::ui;
    const QString name = ExportFileName(prefix, QDate::currentDate());
    const QString folder = QDir::toNativeSeparators(QDir::currentPath());
    QString why;
    if (!ExportGrid(grid, name, &why)) {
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
