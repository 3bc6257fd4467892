#pragma once
// How far an import into a group has come, kept in Groups.MDB in the transaction of each row it
// writes: an import cut short (a kill, a power cut, an error the user gave up on) is told at the
// next start and goes on from its first row not written, so no row is written twice.
#include <QString>
#include <optional>
#include <vector>

namespace platform::db {
class Connection;
}

namespace sheaflow {

struct CutImport {
    qint64 id = 0;
    qint32 group = 0;
    QString sheet;    // the spreadsheet's path
    int nextRow = 0;  // its first row not written
    int added = 0;    // rows written so far
};

// Makes the table when missing.
void EnsureImportProgress(platform::db::Connection& cn);
// Every import that was not finished, oldest first.
std::vector<CutImport> CutImports(platform::db::Connection& cn);
// The unfinished import of `sheet` into `group`, if any.
std::optional<CutImport> CutImportOf(platform::db::Connection& cn, qint32 group,
                                     const QString& sheet);
// A new import of `sheet` into `group` from `firstRow`; its id.
qint64 BeginImport(platform::db::Connection& cn, qint32 group, const QString& sheet, int firstRow);
// In the transaction of a written row: rows before `nextRow` are in, `added` of them.
void AdvanceImport(platform::db::Connection& cn, qint64 id, int nextRow, int added);
// The import ended as its user wanted (done, or stopped): nothing is left to tell.
void EndImport(platform::db::Connection& cn, qint64 id);
// What the next start says of a cut import.
QString CutImportText(const CutImport& cut, const QString& groupName);

}  // namespace sheaflow
