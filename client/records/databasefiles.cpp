#include "client/records/databasefiles.h"

#include <sys/stat.h>

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "client/records/MPracticeOrlimar.h"
#include "client/records/recordfields.h"
#include "platform/db/connection.h"
#include "smslog_schema.h"

namespace records {

void RegisterDatabaseSchemas() {
    platform::db::SetFileSchema(SmsLogFile, QString::fromUtf8(detail::kLogSchema));
}

namespace {
// Every record opens SMSLog.MDB through SmsLogConnectionText below, so a program that uses a
// record links this file and its log database is created with its tables from the start.
[[maybe_unused]] const bool schemasRegistered = (RegisterDatabaseSchemas(), true);
}  // namespace

namespace {

// The program's own tables: the statements that make them (and their indexes), and each
// table's columns with their definitions, so a table an earlier version made gets the columns
// added since.
struct OwnTables {
    QStringList statements;
    std::vector<std::pair<QString, std::vector<std::pair<QString, QString>>>> columns;
};

// The statements of a piece of the schema, each without its comment lines.
QStringList statementsOf(const QString& sql) {
    QStringList out;
    for (const QString& s : sql.split(u';')) {
        QStringList code;
        for (const QString& line : s.split(u'\n'))
            if (!line.trimmed().startsWith(QStringLiteral("--"))) code << line;
        if (const QString statement = code.join(u'\n').trimmed(); !statement.isEmpty())
            out << statement;
    }
    return out;
}

QStringList tablesOf(platform::db::Connection& cn) {
    QStringList tables;
    for (platform::db::RowSet rs = cn.query(
             QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT "
                            "LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY rowid"));
         !rs.eof(); rs.moveNext())
        tables << rs.text(QStringLiteral("name"));
    return tables;
}

// The statements after the schema's heading of the program's own tables; their columns are
// learnt from SQLite itself: the whole schema is made once in a database of its own, and the
// tables the own statements made there are read as any file's are.
OwnTables ownTables() {
    const QString schema = QString::fromUtf8(detail::kLogSchema);
    const qsizetype own = schema.indexOf(QStringLiteral("-- The program's own tables."));
    OwnTables t;
    t.statements = statementsOf(schema.mid(own));
    QTemporaryDir dir;
    platform::db::Connection scratch;
    scratch.open(dir.filePath(QStringLiteral("own.sqlite")), true);
    for (const QString& statement : statementsOf(schema.left(own))) scratch.execute(statement);
    const QStringList before = tablesOf(scratch);
    for (const QString& statement : std::as_const(t.statements)) scratch.execute(statement);
    for (const QString& table : tablesOf(scratch)) {
        if (before.contains(table)) continue;
        std::vector<std::pair<QString, QString>> columns;
        for (platform::db::RowSet rs = scratch.query(
                 QStringLiteral("SELECT name, type, \"notnull\", dflt_value, pk FROM "
                                "pragma_table_info(?)"),
                 {table});
             !rs.eof(); rs.moveNext()) {
            if (rs.number(QStringLiteral("pk")) != 0) continue;  // a key is never added later
            const QString name = rs.text(QStringLiteral("name"));
            QString definition = name;
            if (const QString type = rs.text(QStringLiteral("type")); !type.isEmpty())
                definition += u' ' + type;
            if (rs.number(QStringLiteral("notnull")) != 0)
                definition += QStringLiteral(" NOT NULL");
            if (!rs.isNull(QStringLiteral("dflt_value")))
                definition += QStringLiteral(" DEFAULT ") + rs.text(QStringLiteral("dflt_value"));
            columns.emplace_back(name, definition);
        }
        t.columns.emplace_back(table, std::move(columns));
    }
    scratch.close();
    return t;
}

}  // namespace

void EnsureOwnTables(platform::db::Connection& cn) {
    static const OwnTables own = ownTables();
    for (const QString& statement : own.statements) cn.execute(statement);
    for (const auto& [table, columns] : own.columns) {
        QStringList present;
        for (platform::db::RowSet rs =
                 cn.query(QStringLiteral("SELECT name FROM pragma_table_info(?)"), {table});
             !rs.eof(); rs.moveNext())
            present << rs.text(QStringLiteral("name")).toCaseFolded();
        for (const auto& [column, definition] : columns)
            if (!present.contains(column.toCaseFolded()))
                cn.execute(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2").arg(table, definition));
    }
}

namespace {

// The file a connection has open as it stands now: its device, inode and schema's version. A
// file replaced (a restore, a copy from another PC) or whose schema changed is another.
struct OpenedFile {
    QString path;
    quint64 device = 0, inode = 0;
    qint64 schemaVersion = -1;
    bool operator==(const OpenedFile&) const = default;
};

OpenedFile openedFile(platform::db::Connection& cn) {
    OpenedFile f;
    platform::db::RowSet list =
        cn.query(QStringLiteral("SELECT file FROM pragma_database_list WHERE name = 'main'"));
    if (!list.eof()) f.path = list.text(QStringLiteral("file"));
    list.close();
    struct stat st {};
    if (!f.path.isEmpty() && ::stat(QFile::encodeName(f.path).constData(), &st) == 0) {
        f.device = static_cast<quint64>(st.st_dev);
        f.inode = static_cast<quint64>(st.st_ino);
    }
    platform::db::RowSet version = cn.query(QStringLiteral("PRAGMA schema_version"));
    if (!version.eof()) f.schemaVersion = version.number(QStringLiteral("schema_version"));
    return f;
}

std::mutex ensuredLock;
std::vector<OpenedFile>& ensuredFiles() {
    static std::vector<OpenedFile> files;
    return files;
}

}  // namespace

void EnsureOwnTablesOnce(platform::db::Connection& cn) {
    const OpenedFile before = openedFile(cn);
    {
        const std::lock_guard<std::mutex> hold(ensuredLock);
        const std::vector<OpenedFile>& done = ensuredFiles();
        if (!before.path.isEmpty() && std::find(done.begin(), done.end(), before) != done.end())
            return;
    }
    EnsureOwnTables(cn);
    const OpenedFile after = openedFile(cn);
    if (after.path.isEmpty()) return;
    const std::lock_guard<std::mutex> hold(ensuredLock);
    std::vector<OpenedFile>& done = ensuredFiles();
    // One entry a path: the file as it was last ensured.
    std::erase_if(done, [&](const OpenedFile& f) { return f.path == after.path; });
    done.push_back(after);
}

QString detail::SmsLogConnectionText() { return MPracticeOrlimar::JetConnectionText(SmsLogFile); }

}  // namespace records
