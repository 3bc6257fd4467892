#include "client/sendpane/csvexport.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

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

bool ExportGrid(const HistoryGrid& grid, const QString& path, QString* why) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (why) *why = file.errorString();
        return false;
    }
    const int cols = grid.gridModel()->columnCount();
    for (int r = 0; r < grid.Rows(); ++r) {
        QStringList fields;
        for (int c = 1; c < cols; ++c) fields << grid.TextMatrix(r, c);
        file.write((CsvRecord(fields) + QStringLiteral("\r\n")).toUtf8());
    }
    if (!file.commit()) {
        if (why) *why = file.errorString();
        return false;
    }
    return true;
}

QString ExportFileName(const QString& prefix, const QDate& day) {
    return prefix + day.toString(QStringLiteral("yy-MM-dd")) + QStringLiteral(".csv");
}

void ExportGridAndSay(const HistoryGrid& grid, const QString& prefix) {
    namespace ui = platform::ui;
    const QString name = ExportFileName(prefix, QDate::currentDate());
    const QString folder = QDir::toNativeSeparators(QDir::currentPath());
    QString why;
    if (!ExportGrid(grid, QDir::current().filePath(name), &why)) {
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
