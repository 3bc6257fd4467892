#include "groupimport/spreadsheet.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "client/records/clsCSV_Read.h"
#include "client/records/phonetext.h"
#include "platform/base/error.h"
#include "platform/base/paths.h"
#include "platform/db/owndatabase.h"

namespace sheaflow {

std::unique_ptr<ISpreadsheet> OpenCsv(const QString& path) {
    clsCSV_Read reader;
    // A spreadsheet saves text with "," ";" or tab between cells by its locale and the kind of
    // save, whatever the file's name: the file tells which.
    reader.setSeparatorFromFile(true);
    reader.setFilename(path);
    auto cells = std::make_unique<SheetCells>();
    // A row the reader passes over would shift every row after it, and an import of the rest
    // would not be the sheet: the file is refused whole, as a workbook beyond a limit is.
    const auto refuse = [&] {
        if (reader.RefusedLines().empty()) return;
        throw platform::RuntimeError(
            ErrSheetTooLarge,
            reader.RefusedLinesText(QDir::toNativeSeparators(path)) +
                QStringLiteral(
                    ". Copy the rows to import into a smaller sheet and open that one."));
    };
    for (int row = 1; row <= MaxRows && reader.LoadNextLine(); ++row) {
        refuse();
        for (int column = 1; column <= reader.FieldCount() && column <= ColumnsRead; ++column) {
            // R and database tools write a missing value as an unquoted NA or \N.
            const QString cell = reader.GetField(column);
            const bool missing = !reader.FieldQuoted(column) && records::IsMissingValueMark(cell);
            cells->set(column, row, missing ? QString() : cell);
        }
    }
    refuse();
    // The rows before a read that kept failing are not the sheet.
    if (!reader.ReadFailure().isEmpty())
        throw platform::RuntimeError(platform::err::Unspecified, reader.ReadFailure());
    return cells;
}

std::unique_ptr<ISpreadsheet> OpenSpreadsheet(const QString& path) {
    const QString native = platform::paths::resolve(path);
    QFile file(native);
    if (path.trimmed().isEmpty() || QFileInfo(native).isDir() || !file.exists())
        throw platform::RuntimeError(
            ErrFileNotFound,
            QStringLiteral("File not found: %1").arg(QDir::toNativeSeparators(path)));
    // Groups.MDB, which this program has open, is read only by its database.
    platform::db::RefuseOpenDatabase(native);
    if (!file.open(QIODevice::ReadOnly))
        throw platform::RuntimeError(
            platform::err::PermissionDenied,
            QStringLiteral("Permission denied: %1").arg(QDir::toNativeSeparators(path)));
    const QByteArray head = file.read(8);
    if (file.error() != QFileDevice::NoError)
        throw platform::RuntimeError(platform::err::Unspecified,
                                     QStringLiteral("%1 could not be read: %2")
                                         .arg(QDir::toNativeSeparators(path), file.errorString()));
    file.close();
    if (head.startsWith("PK\x03\x04")) return OpenXlsx(native);
    if (head.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")) return OpenXls(native);
    const QString suffix = QFileInfo(native).suffix().toLower();
    if (suffix == u"csv" || suffix == u"txt") return OpenCsv(native);
    throw platform::RuntimeError(ErrBadFileFormat,
                                 QStringLiteral("%1 is not a spreadsheet this program can read.")
                                     .arg(QDir::toNativeSeparators(path)));
}

}  // namespace sheaflow
