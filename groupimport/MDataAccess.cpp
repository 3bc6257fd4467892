/*
 * Wraps the opening of the group database. The connection open loops on an Abort/Retry/Ignore box
 * until it succeeds or the user stops it. The catalog open and the group-table creation hand
 * straight over to the client's list module.
 */
#include "groupimport/MDataAccess.h"

#include "client/records/MListsGeneral.h"
#include "client/records/MPracticeOrlimar.h"
#include "platform/db/connection.h"
#include "platform/ui/messagebox.h"

namespace MDataAccess {

namespace {

// Writes one error as three lines. The number is shown again in upper-case hexadecimal of its
// unsigned 32-bit bits, so a negative code such as -1 reads FFFFFFFF.
QString errorLines(const platform::RuntimeError& e) {
    const quint32 bits = static_cast<quint32>(e.number());
    return QStringLiteral("Description: ") + e.description() + QStringLiteral("\r\n") +
           QStringLiteral("Number: ") + QString::number(e.number()) + QStringLiteral(" (") +
           QString::number(bits, 16).toUpper() + QStringLiteral(")\r\n") +
           QStringLiteral("JetErr: ") + e.sqlState() + QStringLiteral("\r\n");
}

}  // namespace

bool OpenJetDatabase(const QString& path, platform::db::Connection& cn) {
    using namespace platform::ui;
    // Each attempt's errors are added to those of the attempts before, so the box tells the
    // whole story of this open.
    QString message;
    for (;;) {
        if (cn.tryOpen(MPracticeOrlimar::JetConnectionText(path))) return true;
        message += errorLines(cn.lastError());
        // The message grows with each failed attempt, and any answer other than Retry or Ignore
        // counts as Abort.
        const int answer = MsgBox(QStringLiteral("Error \r\n") + message, AbortRetryIgnore);
        if (answer == Retry) continue;
        return answer == Ignore;
    }
}

platform::ui::StepOutcome OpenJetCatalog(platform::db::Connection& catalog, const QString& path) {
    return MListsGeneral::OpenListCatalog(catalog, path);
}

void CreateGroupTable(qint32 n) { MListsGeneral::CreateGroupTable(n); }

QString GroupTable(qint32 n) { return QStringLiteral("[G") + QString::number(n) + u']'; }

}  // namespace MDataAccess
