#include "client/records/MPracticeOrlimar.h"

#include "client/records/databasefiles.h"
#include "platform/db/connection.h"
#include "platform/ui/messagebox.h"

namespace MPracticeOrlimar {

QString JetConnectionText(const QString& path) {
    // Every open of the client's own files comes through here: the log database's tables are
    // with the database layer before the first one.
    [[maybe_unused]] static const bool schemas = (records::RegisterDatabaseSchemas(), true);
    return QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0; Data Source=") + path +
           QLatin1Char(';');
}

bool OpenJetDatabase(const QString& path, platform::db::Connection& cn) {
    using namespace platform::ui;
    for (;;) {
        if (cn.tryOpen(JetConnectionText(path))) return true;
        // No limit on retries: the user decides.
        const int answer = MsgBox(QStringLiteral("Error \r\n") + cn.lastError().description(),
                                  AbortRetryIgnore, AppTitle);
        if (answer != Retry) return false;
    }
}

}  // namespace MPracticeOrlimar
