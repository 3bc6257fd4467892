#include "client/records/databasefiles.h"

#include <sys/stat.h>

#include <QFile>
#include <QRegularExpression>
#include <QStringList>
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

// One of the program's own tables: the statement that makes it, and each column's name and
// definition, so a table an earlier version made gets the columns added since.
struct OwnTable {
    QString statement;
    QString name;
    std::vector<std::pair<QString, QString>> columns;
};

std::vector<OwnTable> ownTables() {
    static const QRegularExpression head(
        QStringLiteral(R"(^CREATE\s+TABLE\s+IF\s+NOT\s+EXISTS\s+(\w+)\s*\()"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression constraint(
        QStringLiteral(R"(^(PRIMARY\s+KEY|UNIQUE|CHECK|FOREIGN|CONSTRAINT)\b)"),
        QRegularExpression::CaseInsensitiveOption);
    // The schema's statements after the heading of the program's own tables.
    const QString schema = QString::fromUtf8(detail::kLogSchema);
    const qsizetype own = schema.indexOf(QStringLiteral("-- The program's own tables."));
    std::vector<OwnTable> out;
    for (const QString& s : schema.mid(own).split(u';')) {
        QStringList code;
        for (const QString& line : s.split(u'\n'))
            if (!line.trimmed().startsWith(QStringLiteral("--"))) code << line;
        OwnTable t;
        t.statement = code.join(u'\n').trimmed();
        if (t.statement.isEmpty()) continue;
        const QRegularExpressionMatch m = head.match(t.statement);
        if (m.hasMatch()) {
            t.name = m.captured(1);
            // One column to a line, as the schema file writes them.
            for (const QString& line : code) {
                QString c = line.trimmed();
                if (c.endsWith(u',')) c.chop(1);
                if (c.isEmpty() || head.match(c).hasMatch() || c.startsWith(u')') ||
                    constraint.match(c).hasMatch() ||
                    c.contains(QStringLiteral("PRIMARY KEY"), Qt::CaseInsensitive))
                    continue;
                t.columns.emplace_back(c.section(u' ', 0, 0), c);
            }
        }
        out.push_back(std::move(t));
    }
    return out;
}

}  // namespace

void EnsureOwnTables(platform::db::Connection& cn) {
    static const std::vector<OwnTable> tables = ownTables();
    for (const OwnTable& t : tables) {
        cn.execute(t.statement);
        if (t.columns.empty()) continue;
        QStringList present;
        for (platform::db::RowSet rs =
                 cn.query(QStringLiteral("SELECT name FROM pragma_table_info(?)"), {t.name});
             !rs.eof(); rs.moveNext())
            present << rs.text(QStringLiteral("name")).toCaseFolded();
        for (const auto& [column, definition] : t.columns)
            if (!present.contains(column.toCaseFolded()))
                cn.execute(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2").arg(t.name, definition));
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
