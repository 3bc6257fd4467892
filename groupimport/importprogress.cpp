/*
 * Keeps one row per running import in the table SheaflowImport, so an import cut short can be
 * found and resumed. BeginImport adds the row with Added 0 and returns its ID. AdvanceImport moves
 * NextRow and Added forward as rows go in, and EndImport deletes the row. Any row still present is
 * a cut import.
 */
#include "groupimport/importprogress.h"

#include <QDir>

#include "platform/db/connection.h"

namespace sheaflow {

namespace {

const QString kTable = QStringLiteral("SheaflowImport");

CutImport readCut(const platform::db::RowSet& rs) {
    CutImport c;
    c.id = rs.number(QStringLiteral("ImportID"));
    c.group = static_cast<qint32>(rs.number(QStringLiteral("GroupNo")));
    c.sheet = rs.text(QStringLiteral("Sheet"));
    c.nextRow = static_cast<int>(rs.number(QStringLiteral("NextRow")));
    c.added = static_cast<int>(rs.number(QStringLiteral("Added")));
    return c;
}

}  // namespace

void EnsureImportProgress(platform::db::Connection& cn) {
    cn.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS ") + kTable +
               QStringLiteral(" (ImportID INTEGER PRIMARY KEY AUTOINCREMENT, GroupNo INTEGER, "
                              "Sheet TEXT, NextRow INTEGER, Added INTEGER)"));
}

std::vector<CutImport> CutImports(platform::db::Connection& cn) {
    std::vector<CutImport> cuts;
    // With no table no import has begun here, so the list comes back empty instead of the query
    // failing.
    if (!cn.tableExists(kTable)) return cuts;
    platform::db::RowSet rs =
        cn.query(QStringLiteral("SELECT * FROM ") + kTable + QStringLiteral(" ORDER BY ImportID"));
    for (; !rs.eof(); rs.moveNext()) cuts.push_back(readCut(rs));
    rs.close();
    return cuts;
}

// Returns the first cut, in ImportID order, whose group and sheet path both match exactly; the
// text comparison is case-sensitive.
std::optional<CutImport> CutImportOf(platform::db::Connection& cn, qint32 group,
                                     const QString& sheet) {
    for (CutImport& c : CutImports(cn))
        if (c.group == group && c.sheet == sheet) return c;
    return std::nullopt;
}

qint64 BeginImport(platform::db::Connection& cn, qint32 group, const QString& sheet, int firstRow) {
    cn.execute(QStringLiteral("INSERT INTO ") + kTable +
                   QStringLiteral(" (GroupNo, Sheet, NextRow, Added) VALUES (?, ?, ?, 0)"),
               {group, sheet, firstRow});
    // This is the ID that AdvanceImport and EndImport take.
    return cn.lastInsertId();
}

void AdvanceImport(platform::db::Connection& cn, qint64 id, int nextRow, int added) {
    cn.execute(QStringLiteral("UPDATE ") + kTable +
                   QStringLiteral(" SET NextRow = ?, Added = ? WHERE ImportID = ?"),
               {nextRow, added, id});
}

void EndImport(platform::db::Connection& cn, qint64 id) {
    cn.execute(QStringLiteral("DELETE FROM ") + kTable + QStringLiteral(" WHERE ImportID = ?"),
               {id});
}

// For example, a cut with nextRow 40 and added 35 says the rows before row 40 are in the group
// with 35 added, and tells the user to import again to go on from row 40.
QString CutImportText(const CutImport& cut, const QString& groupName) {
    return QStringLiteral(
               "The import of %1 into the group \"%2\" was cut short before it was done: the "
               "rows before row %3 are in the group (%4 added), the rest are not.\r\n\r\nImport "
               "the same spreadsheet into the same group again to go on from row %3.")
        .arg(QDir::toNativeSeparators(cut.sheet), groupName)
        .arg(cut.nextRow)
        .arg(cut.added);
}

}  // namespace sheaflow
